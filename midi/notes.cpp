#include "midi/notes.h"

#include <algorithm>
#include <utility>

#include "gfx/input.h"
#include "midi/d50msg.h"
#include "midi/d50sysex.h"
#include "midi/mpu.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace {

void (*EditorKeys)() = nullptr;

void SendChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  Mpu.StackTop = -1;
  MpuPush(data2);
  MpuPush(data1);
  MpuPush(status);
  MpuSend(0xD0);
}

// Takes the next byte of a message; false when it did not come in time.
bool TakeNext() {
  MpuTakeByte();
  return !Mpu.TakeTimedOut;
}

}  // namespace

void StepVelocity() {
  Notes.TestVelocity = static_cast<uint8_t>(Notes.TestVelocity + 30);
  if (Notes.TestVelocity > 120) Notes.TestVelocity = 30;
}

void NoteToggle() {
  if (Notes.TestNoteOn) {
    NoteOff();
    return;
  }
  Notes.TestNote = static_cast<uint8_t>((In.LastKey - '0') * 12 + 21);
  SendChannelMessage(static_cast<uint8_t>(0x90 + Mpu.MidiChannel), Notes.TestNote, Notes.TestVelocity);
  Notes.NoteSounding = true;
  Notes.TestNoteOn = true;
  Notes.NoteVelocity = Notes.TestVelocity;
}

void NoteOff() {
  Notes.TestNoteOn = false;
  Notes.NoteSounding = false;
  if (In.LastKey == '0') StepVelocity();
  if (KeyPressed()) In.LastKey = ReadKey();
  SendChannelMessage(static_cast<uint8_t>(0x80 + Mpu.MidiChannel), Notes.TestNote, 0x40);
}

void AuditionPatch(int16_t patch) {
  if (patch < 1 || patch > PatchesPerBank) return;
  if (!Lib.Audition) {
    SendProgramChange(static_cast<uint8_t>(patch - 1));
    return;
  }
  const Bank& bank = CurrentBankData();
  const int first = PatchOffset(patch);
  std::copy_n(bank.begin() + first, BlockDataMax, Msg.SendData.begin());
  SendBlock(CmdDt1, 0, 0, BlockDataMax - 1);
  Delay(20);
  std::copy_n(bank.begin() + first + BlockDataMax, BlockDataMax, Msg.SendData.begin());
  SendBlock(CmdDt1, 0, BlockDataMax, BlockDataMax - 1);
  Delay(20);
}

void SetEditorKeyHandler(void (*handler)()) { EditorKeys = handler; }

void IdlePoll() {
  if (In.MousePresent) PollMouse();
  // While the editor runs, a waiting key goes to its key handler and the pass ends.
  if (In.EditorKeysLive && KeyPressed()) {
    if (EditorKeys != nullptr) EditorKeys();
    return;
  }

  // One incoming message. Acknowledges left in the ring by MpuSend are skipped.
  if (!Mpu.MpuPresent) return;   // demonstration mode: nothing arrives, nothing is taken
  do {
    if (!MpuDataWaiting()) return;
    MpuTakeByte();
  } while (Mpu.LastMidiByte == 0xFE);
  if (Mpu.LastMidiByte >= 0x80) {
    Notes.RunningStatus = Mpu.LastMidiByte;
    if (!TakeNext()) return;   // its data did not come: the message is given up
  }
  const uint8_t status = Notes.RunningStatus;
  if (status >= 0x80 && status <= 0x8F) {
    Notes.NoteSounding = false;
    TakeNext();   // the release velocity
  } else if (status >= 0x90 && status <= 0x9F) {
    if (!TakeNext()) return;
    Notes.NoteVelocity = Mpu.LastMidiByte;
    Notes.NoteSounding = Notes.NoteVelocity != 0;
  } else if (status >= 0xE0) {
    // Pitch bend, and system bytes (the interface's 0xFF mark among them),
    // whose pieces pass through here without effect.
    TakeNext();
  }
  Notes.MoreWaiting = MpuInputWaiting();   // the next pass comes at once for them
}

bool IdlePollPending(uint32_t interruptsDelivered) {
  const bool fresh = interruptsDelivered != Notes.InterruptsSeen;
  Notes.InterruptsSeen = interruptsDelivered;
  return (fresh || std::exchange(Notes.MoreWaiting, false)) && Mpu.MpuPresent && MpuInputWaiting();
}
