#include "midi/bulk.h"

#include <algorithm>

#include "gfx/input.h"
#include "midi/d50msg.h"
#include "midi/d50sysex.h"
#include "midi/mpu.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace {

constexpr uint8_t SystemMark = 0xFF;

// The wait ends without a message to act on. Giving up a transfer, the
// program first tells the D-50 with RJC (before the 2-second error), as the
// side that stops does in Roland's handshake; `reject` is false where the
// D-50 itself ended it or gets its RJC elsewhere.
void Failed(const char* text, bool reject = true) {
  Handshake.HandshakeFailed = true;
  if (reject && Handshake.RejectOnGiveUp) SendReject(static_cast<uint8_t>(Mpu.MidiChannel));
  ShowError(text);
}

// Marks a bulk transfer as running for as long as it lives.
struct TransferRunning {
  TransferRunning() { Handshake.RejectOnGiveUp = true; }
  ~TransferRunning() { Handshake.RejectOnGiveUp = false; }
};

// Bank offset of (block, position), block counted from 1.
int BankIndex(int16_t block, int16_t position) { return (block - 1) * PatchSize + position; }

}  // namespace

void WaitHandshake(uint16_t limitMs) {
  const bool reject = Handshake.RejectOnGiveUp;
  Handshake = HandshakeState{};
  Handshake.RejectOnGiveUp = reject;
  uint32_t start = NowMs();
  for (;;) {
    // Nothing to take: the pass rests until a byte, a key or the time limit.
    if (!MpuDataWaiting()) RestForInput(limitMs != 0 ? start + limitMs : NoDeadline);
    if (KeyPressed()) {
      In.LastKey = ReadKey();
      if (In.LastKey == 0 && KeyPressed()) ReadKey();   // the scan code of an extended key
      return Failed("CANCELLED  By User !");
    }
    // The bound holds on every pass: a pass takes one byte at most (the key
    // test waits), so other MIDI coming in steadily could keep the ring from
    // ever running empty.
    if (limitMs != 0 && NowMs() - start >= limitMs) return Failed("NO RESPONSE FROM TARGET !");
    if (MpuDataWaiting()) {
      MpuTakeByte();
      if (Mpu.LastMidiByte == SystemMark) break;
    }
  }
  switch (ReadSysexBody()) {
    case BodyResult::Complete: break;
    case BodyResult::TimedOut: return Failed("NO RESPONSE FROM TARGET !");
    case BodyResult::CutOff:
    case BodyResult::Overlong: return Failed("INCORRECT  Message !");
  }
  const auto& m = Msg.ReceivedMessage;
  if (m[2] != RolandId) return Failed("INCORRECT  Device !");
  // Unit, model and command must lie before the F7: past it are an older
  // message's bytes, or the F7 itself would be taken as the unit to reject.
  if (Msg.ReceivedLength < 6) return Failed("INCORRECT  Message !");
  if (m[3] != Mpu.MidiChannel) {
    Failed("INCORRECT  Channel !", false);
    SendReject(m[3]);   // to the unit that sent it, after the error
    return;
  }
  switch (m[5]) {
    case CmdRjc: return Failed("CANCEL Received !", false);   // the D-50 has stopped already
    case CmdEod: Handshake.GotEod = true; break;
    case CmdWsd: Handshake.GotWsd = true; break;
    case CmdAck: Handshake.GotAck = true; break;
    default: break;
  }
}

void ReceiveBank() {
  if (!Mpu.MpuPresent) return;
  TransferRunning running;
  WaitHandshake();
  FillReceivedMessage();
  if (Handshake.HandshakeFailed) return;
  if (!Handshake.GotWsd) {
    // Not the start of a dump (the D-50 may be in Bulk Load, waiting): it
    // is told that nothing follows. No message, as before.
    SendReject(static_cast<uint8_t>(Mpu.MidiChannel));
    return;
  }
  ShowMessage("LOADING FROM TARGET  Please Stand-By ....");
  Delay(20);
  Bank& bank = CurrentBankData();
  int16_t block = 0, position = 0;
  for (;;) {
    SendAck();
    WaitHandshake(HandshakeLimitMs);
    if (Handshake.HandshakeFailed) return;   // the bytes stored so far stay, the name stays
    if (Handshake.GotEod) {
      Lib.BankName[Lib.CurrentBank - 1] = "D50 BANK";
      break;
    }
    // Data bytes run from index 9 to the one before the checksum, which
    // stands just before the F7. The packet's address is not looked at.
    int lastData = Msg.ReceivedLength - 2;
    for (int i = 9; i <= lastData; ++i) {
      position = static_cast<int16_t>(position % PatchSize);
      if (position == 0) ++block;
      if (block <= BankBlocks) bank[BankIndex(block, position)] = Msg.ReceivedMessage[i];
      else block = BankBlocks + 1;   // past the bank's end: dropped
      ++position;
    }
    FillReceivedMessage();
    Delay(15);
  }
  Delay(20);
  SendAck();   // the answer to the EOD
  FillBankTail(block, position);
}

void FillBankTail(int16_t block, int16_t position) {
  Bank& bank = CurrentBankData();
  for (;;) {
    position = static_cast<int16_t>(position % PatchSize);
    if (position == 0) ++block;
    if (block > BankBlocks || block < 1) return;   // the bank is full
    bank[BankIndex(block, position)] = ShortDumpFill;
    ++position;
  }
}

int16_t FillPacket(int16_t packet, std::array<uint8_t, 3>& address) {
  packet = std::clamp<int16_t>(packet, 0, BulkLoadPackets - 1);
  const int16_t n = packet < BulkLoadPackets - 1 ? BulkPacketSize : BulkLastPacketSize;
  const int first = BulkPacketSize * packet;
  const Bank& bank = CurrentBankData();
  std::copy_n(bank.begin() + first, n, Msg.SendData.begin());
  address = AddressOf(BulkDumpAddress + static_cast<uint32_t>(first));
  return n;
}

void SendBank() {
  if (!Mpu.MpuPresent) return;
  TransferRunning running;
  WaitHandshake();   // the D-50's RQD: any message that passes the checks starts the load
  if (Handshake.HandshakeFailed) return;
  ShowMessage("SENDING TO TARGET  Please Stand By ....");
  for (int16_t p = 0; p < BulkLoadPackets; ++p) {
    std::array<uint8_t, 3> address;
    int16_t n = FillPacket(p, address);
    SendBlock(CmdDat, address[0], static_cast<uint16_t>(address[1] * 128 + address[2]),
              static_cast<uint8_t>(n - 1));
    WaitHandshake(HandshakeLimitMs);
    if (!Handshake.GotAck || Handshake.HandshakeFailed) {
      // An ERR or another answer: the load stops here, and the D-50 is told
      // (a failed wait has told it already).
      if (!Handshake.HandshakeFailed) SendReject(static_cast<uint8_t>(Mpu.MidiChannel));
      ShowMessage("No Acknowledge or Cancel");
      return;
    }
    Delay(20);
  }
  SendEod();
  // The D-50's answer; its outcome is not examined. The data are all there,
  // so nothing is given up any more.
  Handshake.RejectOnGiveUp = false;
  WaitHandshake(HandshakeLimitMs);
}
