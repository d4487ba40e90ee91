// The MPU-401 driver: the receive interrupt and its 256-byte ring, MPU-401
// commands with their acknowledge, and outgoing MIDI messages built on a
// byte stack, last byte first. In demonstration mode (no interface answered
// at start) every operation returns at once and nothing is sent or received.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/ports.h"

// A byte shared by the receive interrupt and the main flow. The handler
// publishes a stored byte by a release store of the write index; the main
// flow reads the index with acquire before it reads the byte. Copyable so
// that the driver's record can be reset by assignment (only while the
// handler is not installed).
struct SharedByte {
  std::atomic<uint8_t> Value;
  constexpr SharedByte(uint8_t v = 0xFF) : Value(v) {}
  SharedByte(const SharedByte& other) : Value(other.Value.load(std::memory_order_relaxed)) {}
  SharedByte& operator=(const SharedByte& other) {
    Value.store(other.Value.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
};

// Time bounds on the waits (ms). The original counted 30,000 status polls;
// a D-50 over a USB interface needs far more time than that was.
constexpr uint16_t DefaultPollLimitMs = 2000;   // interface ready, reply to a request
constexpr uint16_t DefaultWaitLimitMs = 2000;   // acknowledge, next byte of a message

// The longest message sent: a DT1 of 256 data bytes (a one-way send's
// largest), 266 bytes with its frame, address and checksum.
constexpr int SendStackSize = 272;

constexpr std::array<uint8_t, SendStackSize> FilledStack() {
  std::array<uint8_t, SendStackSize> s{};
  s.fill(0xFF);
  return s;
}

struct MpuState {
  std::array<SharedByte, 256> ReceiveRing{};   // all 0xFF
  SharedByte RingWrite{0};                      // written only by the handler
  uint8_t RingRead = 0;                         // written only by the main flow (atomically: the handler reads it)
  // 1 while the handler has left a byte in the interface because the ring
  // was full: IRQ 2 is masked until the main flow has made room.
  SharedByte RingHeld{0};
  uint8_t LastMidiByte = 0xFF;
  std::array<uint8_t, SendStackSize> SendStack = FilledStack();
  int16_t StackTop = -1;                        // -1 = empty
  uint16_t PollLimitMs = DefaultPollLimitMs;
  uint16_t WaitLimitMs = DefaultWaitLimitMs;
  bool MpuPresent = true;                       // false = demonstration mode
  bool MidiThru = false;
  bool TakeTimedOut = false;   // the last MpuTakeByte gave up waiting (nothing taken)
  InterruptHandler SavedVector = nullptr;
  int16_t MidiChannel = 0;                      // 0..15, also the D-50's unit byte
};
inline MpuState Mpu;

void MpuReceiveHandler();   // the IRQ 2 handler MpuInstall puts on vector 0x0A
void MpuInstall();
void MpuRemove();
bool MpuDataWaiting();
// A byte other than an acknowledge waits in the ring: MIDI input that
// IdlePoll would take (it skips the acknowledges MpuSend leaves behind).
bool MpuInputWaiting();
// Waits (bounded by WaitLimitMs) for a byte and takes it into LastMidiByte.
// On the bound nothing is taken, LastMidiByte is unchanged and TakeTimedOut
// is set; callers in the middle of a message give it up.
void MpuTakeByte();
void MpuCommand(uint8_t command);
void MpuPush(uint8_t byte);
void MpuSend(uint8_t command);
void MpuDetect();
void MidiThruOff();
void MidiThruOn();
[[noreturn]] void MpuNotFound();
// The interface's start-up sequence, run when the librarian starts: detection,
// the demonstration notice, thru off, data in stop mode, exclusive to host.
void MpuStartup();
