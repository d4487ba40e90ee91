// The emulated Roland MPU-401 in its intelligent mode, seen from the bus
// through ports 0x330 (data) and 0x331 (command/status), with its MIDI in and
// out on a MidiPort (midiport.h).
//
// - Every command byte is acknowledged with 0xFE for the host; reset (0xFF)
//   first empties its buffers and restores its power-on switches.
// - After a want-to-send command (0xD0 channel message, 0xDF system message)
//   the data bytes written to 0x330 are collected into one MIDI message,
//   which is handed to the port when it is complete.
// - From MIDI in it passes channel messages to the host as received (running
//   status kept) once "data in stop mode" (0x8B) is on, and a system-exclusive
//   message as 0xFF followed by F0 ... F7 once "exclusive to host" (0x97) is
//   on; real-time and system-common bytes are not passed on. With MIDI thru on
//   (0x89; the power-on state) received channel messages are echoed to MIDI out.
// - Bytes from MIDI in are for the host as soon as they arrive: a port hands
//   them over after their wire time (a USB interface, the host's MIDI system a
//   whole message after its last byte), so pacing them again would only
//   delay the answer. The host's handler keeps its 256-byte ring from
//   overrunning by leaving a byte here (masking IRQ 2) while the ring is full.
// - With wire timing (every port but the simulator without it) MIDI out
//   takes 320 us a byte as well: the host may run 16 bytes ahead of the
//   wire, a message is handed to the port when its last byte has left, and
//   the status says "not ready" until then, so the host's pauses between
//   messages are gaps on the line.
// - A system exclusive from MIDI in that is cut off by another status byte,
//   or gets no byte for MpuInGiveUpUs, is given up: its traffic line is
//   written then, with the reason.
// - Each byte for the host raises IRQ 2; reading 0x330 takes it.
// - Status bit 0x40 set = not ready for a command or data byte; bit 0x80 set
//   = no byte waits for the host. With no interface (or one whose port was
//   lost) the bus floats: 0x331 and 0x330 read 0xFF and writes vanish.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

constexpr uint8_t MpuAck = 0xFE;
constexpr uint8_t MpuSystemMark = 0xFF;
constexpr uint8_t MpuStatusNotReady = 0x40;
constexpr uint8_t MpuStatusNoData = 0x80;
constexpr uint8_t MpuCmdReset = 0xFF;
constexpr uint8_t MpuCmdWantToSend = 0xD0;
constexpr uint8_t MpuCmdWantToSendSystem = 0xDF;
constexpr uint8_t MpuCmdThruOff = 0x88;
constexpr uint8_t MpuCmdThruOn = 0x89;
constexpr uint8_t MpuCmdDataInStop = 0x8B;
constexpr uint8_t MpuCmdExclusiveToHost = 0x97;
constexpr uint32_t MpuWireByteUs = 320;        // 10 bits at 31,250 baud
constexpr size_t MpuHostQueueLimit = 16384;    // bytes waiting for the host
constexpr size_t MpuOutMessageLimit = 1024;    // longest message taken from the host
constexpr size_t MpuLogLimit = 4096;           // bytes of one message kept for the log
constexpr uint64_t MpuInGiveUpUs = 2000000;    // a system exclusive silent this long is given up (as the driver does)

struct MpuHostByte {
  uint8_t Byte = 0;
  uint64_t DueUs = 0;   // not handed to the host before this time
};
struct MpuTimedMessage {
  std::vector<uint8_t> Bytes;
  uint64_t DueUs = 0;   // its last byte has left the wire
};

struct Mpu401State {
  // The interface's presence and its faults (for tests).
  bool Installed = false;        // an interface sits on the bus
  bool NeverInterrupts = false;  // answers "ready" but its IRQ line is dead
  bool NeverAcknowledges = false;  // takes commands but sends no 0xFE

  // Switches set by commands (power-on values).
  bool Thru = true;
  bool DataInStop = false;
  bool ExclusiveToHost = false;

  // Outgoing message after a want-to-send command.
  uint8_t WantToSend = 0;        // 0, 0xD0 or 0xDF
  std::vector<uint8_t> Outgoing;
  uint8_t OutRunningStatus = 0;
  uint32_t TxByteUs = 0;         // wire time per outgoing byte (0: no wire timing)
  uint64_t TxFreeUs = 0;         // when MIDI out is free again
  std::deque<MpuTimedMessage> TxQueue;   // complete messages still on the wire

  // Bytes for the host.
  std::deque<MpuHostByte> ToHost;
  uint8_t DataLatch = 0xFF;      // what 0x330 reads when nothing waits
  uint32_t HostByteUs = 0;       // pacing of MIDI bytes for the host (0: as they arrive)
  uint64_t HostFreeUs = 0;       // earliest time for the next MIDI byte

  // MIDI in.
  uint8_t InStatus = 0;          // running status of MIDI in (0: none)
  bool InStatusSent = false;     // the current message's status byte was on the wire
  std::vector<uint8_t> InMessage;   // channel message being assembled
  bool InSysex = false;
  bool InSysexToHost = false;    // the current system exclusive goes to the host
  uint8_t InSkip = 0;            // data bytes of a system-common message left to skip
  std::vector<uint8_t> InLog;    // the current system exclusive, for the log
  uint64_t InLastUs = 0;         // when its last byte came

  // Lines of traffic not yet written (written on the main flow).
  std::vector<std::pair<std::string, std::string>> PendingLines;

  // Counters (for tests and the log).
  uint32_t HostOverflow = 0;     // bytes dropped because the host never read them
  uint32_t StrayData = 0;        // data bytes written with no want-to-send
  uint32_t OverlongOut = 0;      // outgoing messages dropped for their length
  uint32_t MessagesOut = 0;
  uint32_t MessagesIn = 0;
};
inline Mpu401State Mpu401;

// Power-on state; `installed` puts the interface on the bus.
void MpuModelReset(bool installed);

// Port accesses (called by ports.cpp).
uint8_t MpuModelRead(uint16_t port);
void MpuModelWrite(uint16_t port, uint8_t value);
// A byte is due for the host and the IRQ line is up.
bool MpuModelIrqRaised();

// Bytes from MIDI in (any thread, pieces of any size).
void MpuModelReceive(const uint8_t* bytes, size_t count);
// Main-flow poll point: the port's poll, messages whose wire time is over
// handed to the port, traffic lines written, interrupts delivered.
void MpuModelPoll();
// Time of the interface's clock in microseconds.
uint64_t MpuModelNowUs();
// When the interface next has something to do on its own, in microseconds
// from now: a byte due for the host (counted only with `hostCanTake`: the
// interrupt can reach a handler), a message whose wire time ends, MIDI out
// free again. False when nothing waits (a waiting main flow may sleep).
bool MpuModelNextDueUs(bool hostCanTake, uint64_t& inUs);
