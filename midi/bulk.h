// The D-50's handshake bulk dump (ReceiveBank: WSD, DAT/ACK..., EOD) and
// bulk load (SendBank: RQD, DAT/ACK x 155, EOD) between the current bank and
// the instrument. Outcomes show on the message line; nothing is returned.
//
// Both sides check as Roland's handshake has it. A dump packet whose
// checksum does not fit is answered with ERR (the D-50 sends it again), one
// at another address than the next one due with RJC. The dump is received
// into a buffer of its own: the bank and its name change only when EOD ends
// a complete, checked dump, and on every other end the command line says
// the bank was kept. A load packet answered with ERR is sent again. Each
// give-up is shown with the beep and the pause of the program's errors.
#pragma once
#include <array>
#include <cstdint>

constexpr int BulkLoadPackets = 155;        // 154 of 224 data bytes, the last of 192
constexpr int BulkPacketSize = 224;
constexpr int BulkLastPacketSize = 192;
// Bound on the D-50's answer in the middle of a transfer (it answers within
// milliseconds; the wait for the user to start the transfer has none).
constexpr uint16_t HandshakeLimitMs = 2000;
// ERR answers to one packet (either way) before the transfer is given up.
constexpr int HandshakeRetries = 3;
// How long the outcome of a transfer stays readable (as an error does).
constexpr uint16_t TransferNoticeMs = 2000;

struct HandshakeState {
  bool HandshakeFailed = false;
  bool GotEod = false;
  bool GotWsd = false;
  bool GotAck = false;
  // Set while a bulk dump or load runs (kept across the waits): a wait that
  // gives the transfer up first sends RJC to the D-50's unit, so that the
  // instrument leaves its Bulk Dump or Bulk Load mode instead of waiting.
  bool RejectOnGiveUp = false;
};
inline HandshakeState Handshake;

// Waits for one system-exclusive message or a key and classifies it. With
// limitMs > 0, no message within that time (or a message that stops
// half-way) fails the wait with "NO RESPONSE FROM TARGET !".
void WaitHandshake(uint16_t limitMs = 0);
void ReceiveBank();
void SendBank();
// Writes 0x80 from (block, position) as ReceiveBank left them to the end of
// the current bank; writes nothing when the bank is already full.
void FillBankTail(int16_t block, int16_t position);
// SendData[0..n-1] := the packet's bank bytes; gives n and the address of
// its first byte (b1, b2, b3).
int16_t FillPacket(int16_t packet, std::array<uint8_t, 3>& address);
