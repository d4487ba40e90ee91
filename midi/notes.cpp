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

// Passes over the bytes of a system exclusive that have arrived, up to its
// F7; true when it has ended. Another status byte breaking into it ends it
// too: the interface's mark starts the next system exclusive, a channel
// status becomes the running status of the message whose data follow.
bool SkipSysex() {
  while (MpuDataWaiting()) {
    MpuTakeByte();
    const uint8_t b = Mpu.LastMidiByte;
    if (b < 0x80 || b == 0xFE || b == SysexStart) continue;   // its data, an acknowledge
    if (b == 0xFF) continue;                                   // the next one begins
    Notes.InSysex = false;
    if (b != SysexEnd) Notes.RunningStatus = b;
    return true;
  }
  return false;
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

namespace {

// One incoming message, or the rest of a system exclusive begun on an
// earlier pass. Acknowledges left in the ring by MpuSend are skipped.
void TakeOneMessage() {
  if (Notes.InSysex) {   // the rest of one that began on an earlier pass
    SkipSysex();
    return;
  }
  do {
    if (!MpuDataWaiting()) return;
    MpuTakeByte();
  } while (Mpu.LastMidiByte == 0xFE);
  if (Mpu.LastMidiByte == 0xFF || Mpu.LastMidiByte == SysexStart) {
    // The interface's mark of a system message (or its F0): a system
    // exclusive of any length, a handshake message the D-50 sends before the
    // user has asked for it among them, is passed over up to its F7 without
    // waiting for bytes that have not come; the next passes go on with it.
    // It has no effect, and it cancels running status as on a MIDI line.
    Notes.RunningStatus = 0;
    Notes.InSysex = true;
    SkipSysex();
    return;
  }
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
  } else if (status >= 0xE0 && status <= 0xEF) {
    TakeNext();   // pitch bend: its second byte
  }
  // 0xF1..0xF7 never reach the host from the interface; an F7 with no
  // system exclusive before it ends nothing and changes nothing.
}

}  // namespace

void IdlePoll() {
  if (In.MousePresent) PollMouse();
  // While the editor runs, a waiting key goes to its key handler and the pass
  // ends; after a drag's change, on the next pass (the key would replace it).
  if (In.EditorKeysLive && In.ValueDelta == 0 && KeyPressed()) {
    if (EditorKeys != nullptr) EditorKeys();
    return;
  }
  if (!Mpu.MpuPresent) return;   // demonstration mode: nothing arrives, nothing is taken
  TakeOneMessage();
  Notes.MoreWaiting = MpuInputWaiting();   // the next pass comes at once for them
}

bool IdlePollPending(uint32_t interruptsDelivered) {
  const bool fresh = interruptsDelivered != Notes.InterruptsSeen;
  Notes.InterruptsSeen = interruptsDelivered;
  return (fresh || std::exchange(Notes.MoreWaiting, false)) && Mpu.MpuPresent && MpuInputWaiting();
}
