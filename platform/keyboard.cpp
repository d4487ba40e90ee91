/*
 * Keeps key codes in a ring buffer that the host side fills and the program empties. Pushes check
 * the room first and then report the input to the clock; reads pump events and rest while the
 * buffer is empty.
 */
#include "platform/keyboard.h"

#include "platform/clock.h"

namespace {
void (*MachineKeyHandler)(int fkey) = nullptr;   // a registration: survives MachineReset

void Store(uint8_t code) {
  // Callers have checked for room. The index wraps: with Head 30 and Count 3 the code goes to slot
  // 1.
  Keyboard.Codes[(Keyboard.Head + Keyboard.Count) % KeyBufferSize] = code;
  ++Keyboard.Count;
}
}  // namespace

bool KeyPressed() {
  PumpEvents();
  if (Keyboard.Count > 0) return true;
  NoteInputWait();
  IdleWait();
  // Counted again because a key may have arrived during the idle wait.
  return Keyboard.Count > 0;
}

uint8_t ReadKey() {
  while (!KeyPressed()) RestUntil(NoDeadline);   // only a key can end this wait
  const uint8_t code = Keyboard.Codes[Keyboard.Head];
  Keyboard.Head = (Keyboard.Head + 1) % KeyBufferSize;
  --Keyboard.Count;
  return code;
}

void PushKey(uint8_t code) {
  if (KeyBufferRoom() < 1) {
    ++Keyboard.Dropped;
    return;
  }
  Store(code);
  NoteInputArrived();
}

void PushExtendedKey(uint8_t scanCode) {
  if (KeyBufferRoom() < 2) {   // both codes or neither: half a key would confuse every reader
    ++Keyboard.Dropped;
    return;
  }
  Store(0);
  Store(scanCode);
  NoteInputArrived();
}

void ClearKeyBuffer() {
  Keyboard.Head = 0;
  Keyboard.Count = 0;
}

bool KeyBufferEmpty() { return Keyboard.Count == 0; }

int KeyBufferRoom() { return KeyBufferSize - Keyboard.Count; }

void SetMachineKeyHandler(void (*handler)(int fkey)) { MachineKeyHandler = handler; }

void MachineKey(int fkey) {
  NoteActivity();
  if (MachineKeyHandler != nullptr) MachineKeyHandler(fkey);
}
