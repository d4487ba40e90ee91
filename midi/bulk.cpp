#include "midi/bulk.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>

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
void Failed(const std::string& text, bool reject = true) {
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

namespace {

// What a DAT of the dump is to the receiver.
enum class PacketCheck : uint8_t { Good, Damaged, Wrong };

// Checks the message in ReceivedMessage as the next packet of a dump, due
// at bank offset `received`: a DAT whose checksum fits, at exactly that
// address, whose data stay inside the dump area. A damaged checksum can be
// sent again; anything else wrong ends the dump with `why`.
PacketCheck CheckPacket(uint32_t received, SysexMessage& packet, std::string& why) {
  const std::span<const uint8_t> bytes(Msg.ReceivedMessage.data() + 1, static_cast<size_t>(Msg.ReceivedLength));
  const SysexError e = ParseSysex(bytes, packet);
  if (e == SysexError::BadChecksum && packet.Command == CmdDat) return PacketCheck::Damaged;
  why = "INCORRECT  Message !";
  if (e != SysexError::None || packet.Command != CmdDat) return PacketCheck::Wrong;
  const uint32_t due = BulkDumpAddress + received;
  if (packet.Address != due) {
    why = "WRONG ADDRESS  " + AddressText(packet.Address) + " (" + AddressText(due) + " Due) !";
    return PacketCheck::Wrong;
  }
  if (received + packet.Data.size() > static_cast<size_t>(BulkDumpSize)) return PacketCheck::Wrong;
  return PacketCheck::Good;
}

// The end of a dump that did not complete: its own error has been shown
// (and the D-50 told); the bank and its name are as before, and the
// command line says so for as long as an error stays.
void DumpKept() {
  Handshake.HandshakeFailed = true;
  ShowMessage("DUMP FAILED :  Bank " + std::to_string(Lib.CurrentBank) + " Kept As It Was");
  Delay(TransferNoticeMs);
}

}  // namespace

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
  // The dump lands here; the bank changes only when it is complete.
  auto dump = std::make_unique<Bank>();
  uint32_t received = 0;
  int damaged = 0;   // ERR answers to the packet now due
  bool resend = false;
  for (;;) {
    if (resend) SendErr();
    else SendAck();
    resend = false;
    WaitHandshake(HandshakeLimitMs);
    if (Handshake.HandshakeFailed) return DumpKept();
    if (Handshake.GotEod) {
      if (received == static_cast<uint32_t>(BulkDumpSize)) break;
      Failed("DUMP INCOMPLETE  " + std::to_string(received) + " of " + std::to_string(BulkDumpSize) + " Bytes !");
      return DumpKept();
    }
    SysexMessage packet;
    std::string why;
    switch (CheckPacket(received, packet, why)) {
      case PacketCheck::Damaged:
        if (++damaged > HandshakeRetries) {
          Failed("CHECKSUM ERROR  Data at " + AddressText(BulkDumpAddress + received) + " !");
          return DumpKept();
        }
        resend = true;
        break;
      case PacketCheck::Wrong:
        Failed(why);
        return DumpKept();
      case PacketCheck::Good:
        std::copy(packet.Data.begin(), packet.Data.end(), dump->begin() + received);
        received += static_cast<uint32_t>(packet.Data.size());
        damaged = 0;
        break;
    }
    FillReceivedMessage();
    Delay(15);
  }
  Delay(20);
  SendAck();   // the answer to the EOD
  std::copy_n(dump->begin(), BulkDumpSize, CurrentBankData().begin());
  Lib.BankName[Lib.CurrentBank - 1] = "D50 BANK";
  FillBankTail(BankBlocks, BulkDumpSize - (BankBlocks - 1) * PatchSize);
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
    // An ERR asks for the same packet again, a few times at most.
    for (int tries = 0;; ++tries) {
      SendBlock(CmdDat, address[0], static_cast<uint16_t>(address[1] * 128 + address[2]),
                static_cast<uint8_t>(n - 1));
      WaitHandshake(HandshakeLimitMs);
      const bool err = !Handshake.HandshakeFailed && Msg.ReceivedLength >= 6 && Msg.ReceivedMessage[5] == CmdErr;
      if (!err || tries == HandshakeRetries) break;
      Delay(20);
    }
    if (!Handshake.GotAck || Handshake.HandshakeFailed) {
      // An ERR too often or another answer: the load stops here, and the D-50
      // is told (a failed wait has told it already and shown its error).
      if (!Handshake.HandshakeFailed) {
        SendReject(static_cast<uint8_t>(Mpu.MidiChannel));
        Beep();
      }
      ShowMessage("No Acknowledge or Cancel");
      Delay(TransferNoticeMs);
      return;
    }
    Delay(20);
  }
  SendEod();
  // The D-50's answer. The data are all there, so nothing is given up any
  // more; a wait that fails has shown its error.
  Handshake.RejectOnGiveUp = false;
  WaitHandshake(HandshakeLimitMs);
  if (Handshake.GotAck) {
    ShowMessage("BULK LOAD COMPLETE  155 Packets Sent");
    Delay(TransferNoticeMs);
  }
}
