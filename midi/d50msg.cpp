#include "midi/d50msg.h"

#include <algorithm>
#include <span>

#include "gfx/input.h"
#include "midi/d50sysex.h"
#include "midi/mpu.h"
#include "model/bank.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t SystemMark = 0xFF;
const char* const NoResponseText = "NO RESPONSE FROM TARGET !";

uint8_t UnitByte() { return static_cast<uint8_t>(Mpu.MidiChannel & 0xFF); }

// Pushes a whole system-exclusive message, last byte first, and sends it.
// A body byte above 0x7F (0x80 marks bank data that a short dump never
// filled) would end the message on the wire and turn the bytes after it into
// channel messages for the D-50; it goes out as its low 7 bits instead, which
// leaves the checksum (a sum modulo 128) as it was.
void SendSysex(uint8_t unit, uint8_t command, std::span<const uint8_t> body, bool withChecksum) {
  Mpu.StackTop = -1;
  MpuPush(SysexEnd);
  if (withChecksum) MpuPush(RolandChecksum(body));
  for (size_t i = body.size(); i-- > 0;) MpuPush(static_cast<uint8_t>(body[i] & 0x7F));
  MpuPush(command);
  MpuPush(D50ModelId);
  MpuPush(unit);
  MpuPush(RolandId);
  MpuPush(SysexStart);
  MpuSend(0xDF);
}

void Fail() {
  Msg.NoResponse = true;
  ShowError(NoResponseText);
}

// The reply to an RQ1 must be the D-50's DT1 of exactly the bytes asked for;
// anything else (cut short, garbled, another address) would put wrong bytes
// into the patch being edited.
bool ReplyMatches(uint32_t address, uint8_t size) {
  std::span<const uint8_t> bytes(Msg.ReceivedMessage.data() + 1, static_cast<size_t>(Msg.ReceivedLength));
  SysexMessage reply;
  if (ParseSysex(bytes, reply) != SysexError::None) return false;
  return reply.Command == CmdDt1 && reply.Address == address && reply.Data.size() == size;
}

}  // namespace

void FillReceivedMessage() { Msg.ReceivedMessage.fill(0xFF); }

void SendParameter(uint16_t offset, uint8_t value) {
  const uint8_t body[] = {0, static_cast<uint8_t>(offset / 128), static_cast<uint8_t>(offset % 128), value};
  SendSysex(UnitByte(), CmdDt1, body, true);
}

void SendBlock(uint8_t command, uint8_t high, uint16_t low, uint8_t last) {
  std::array<uint8_t, 3 + SendDataSize> body;
  body[0] = high;
  body[1] = static_cast<uint8_t>(low / 128);
  body[2] = static_cast<uint8_t>(low % 128);
  std::copy_n(Msg.SendData.begin(), last + 1, body.begin() + 3);
  SendSysex(UnitByte(), command, std::span<const uint8_t>(body.data(), 4 + last), true);
}

void SendAck() { SendSysex(UnitByte(), CmdAck, {}, false); }
void SendEod() { SendSysex(UnitByte(), CmdEod, {}, false); }
void SendErr() { SendSysex(UnitByte(), CmdErr, {}, false); }
void SendReject(uint8_t unit) { SendSysex(unit, CmdRjc, {}, false); }

BodyResult ReadSysexBody() {
  uint32_t start = NowMs();
  int index = 0;
  Msg.ReceivedLength = 0;
  for (;;) {
    MpuTakeByte();
    if (Mpu.TakeTimedOut) return BodyResult::TimedOut;
    uint8_t b = Mpu.LastMidiByte;
    // A status byte other than the end inside the message means it was cut off.
    if (index > 0 && b >= 0x80 && b != SysexEnd) return BodyResult::CutOff;
    if (index < 32767) ++index;
    if (index < ReceivedMessageSize) Msg.ReceivedMessage[index] = b;   // the rest is dropped
    Msg.ReceivedLength = static_cast<int16_t>(index);
    if (b == SysexEnd) return index < ReceivedMessageSize ? BodyResult::Complete : BodyResult::Overlong;
    if (NowMs() - start >= Mpu.WaitLimitMs) return BodyResult::TimedOut;
  }
}

void RequestData(uint8_t high, uint16_t low, uint8_t size) {
  if (!Mpu.MpuPresent) return;
  const uint8_t body[] = {high, static_cast<uint8_t>(low / 128), static_cast<uint8_t>(low % 128),
                          0, static_cast<uint8_t>(size / 128), static_cast<uint8_t>(size % 128)};
  SendSysex(UnitByte(), CmdRq1, body, true);
  // Bytes before the interface's system mark (the acknowledge among them) are dropped.
  uint32_t start = NowMs();
  for (;;) {
    if (MpuDataWaiting()) {
      MpuTakeByte();
      if (Mpu.LastMidiByte == SystemMark) break;
    } else {
      if (NowMs() - start >= Mpu.PollLimitMs) return Fail();
      IdleWait();
    }
  }
  if (ReadSysexBody() != BodyResult::Complete) return Fail();
  if (Msg.ReceivedMessage[2] != RolandId || Msg.ReceivedMessage[5] == CmdRjc) return Fail();
  if (!ReplyMatches(LinearOfHighLow(high, low), size)) return Fail();
}

void FetchEditBuffer() {
  if (!Mpu.MpuPresent) return;
  // Both halves are read before the EditBuffer changes, so a failed second
  // request leaves the patch as it was instead of half old, half new.
  PatchData fetched = Lib.EditBuffer;
  RequestData(0, 0, BlockDataMax);
  if (Msg.NoResponse) return;
  std::copy_n(Msg.ReceivedMessage.begin() + 9, BlockDataMax, fetched.begin());
  FillReceivedMessage();
  RequestData(0, BlockDataMax, BlockDataMax);
  if (Msg.NoResponse) return;
  std::copy_n(Msg.ReceivedMessage.begin() + 9, BlockDataMax, fetched.begin() + BlockDataMax);
  FillReceivedMessage();
  Lib.EditBuffer = fetched;
}

void SendEditBuffer() { SendPatchData(Lib.EditBuffer); }

void SendPatchData(const PatchData& patch) {
  std::copy_n(patch.begin(), BlockDataMax, Msg.SendData.begin());
  SendBlock(CmdDt1, 0, 0, BlockDataMax - 1);
  Delay(25);
  std::copy_n(patch.begin() + BlockDataMax, BlockDataMax, Msg.SendData.begin());
  SendBlock(CmdDt1, 0, BlockDataMax, BlockDataMax - 1);
}

void SendProgramChange(uint8_t program) {
  Mpu.StackTop = -1;
  MpuPush(program);
  MpuPush(static_cast<uint8_t>(0xC0 + Mpu.MidiChannel));
  MpuSend(0xD0);
}
