// The messages the system sends to the D-50: DT1 parameter and block
// messages, RQ1 data requests with their DT1 replies, the handshake
// messages ACK, EOD and RJC, and program change. Each is built on the
// driver's SendStack, last byte first, and sent with MpuSend (0xDF for
// system exclusive, 0xD0 for program change). The framing arithmetic
// (checksum, addresses) is midi/d50sysex's.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "model/bank.h"

constexpr int ReceivedMessageSize = 271;   // index 0 unused, message bytes at 1..270
constexpr int SendDataSize = 256;
constexpr int BlockDataMax = 224;          // data bytes of the longest block message

template <size_t N>
constexpr std::array<uint8_t, N> FilledBytes() {
  std::array<uint8_t, N> a{};
  a.fill(0xFF);
  return a;
}

struct D50MsgState {
  std::array<uint8_t, SendDataSize> SendData = FilledBytes<SendDataSize>();
  std::array<uint8_t, ReceivedMessageSize> ReceivedMessage = FilledBytes<ReceivedMessageSize>();
  bool NoResponse = false;
  int16_t ReceivedLength = 0;   // bytes of the last message read, its F0 and F7 included
};
inline D50MsgState Msg;

void SendParameter(uint16_t offset, uint8_t value);
void SendBlock(uint8_t command, uint8_t high, uint16_t low, uint8_t last);
void SendAck();
void SendEod();
void SendErr();   // the receiver's answer to a packet that came damaged: send it again
void SendReject(uint8_t unit);
void RequestData(uint8_t high, uint16_t low, uint8_t size);
void FetchEditBuffer();
void SendEditBuffer();
// The whole of `patch` to the temporary area, as SendEditBuffer sends the EditBuffer.
void SendPatchData(const PatchData& patch);
void SendProgramChange(uint8_t program);
void FillReceivedMessage();   // all 271 bytes 0xFF

// Reads one system-exclusive message after its 0xFF mark into
// ReceivedMessage from index 1 up to its 0xF7. At most indices 1..270 are
// stored; the rest of a longer message is taken up to its 0xF7 and dropped.
enum class BodyResult : uint8_t {
  Complete,
  TimedOut,   // stopped half-way: no byte within the wait bound, or the whole
              // message took longer than the bound
  CutOff,     // another status byte broke into it
  Overlong,   // complete, but longer than ReceivedMessage holds
};
BodyResult ReadSysexBody();
