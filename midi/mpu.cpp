#include "midi/mpu.h"

#include "gfx/input.h"
#include "gfx/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace {

constexpr uint8_t Ack = 0xFE;
constexpr uint16_t DemoNoticeMs = 5000;   // "MPU not present !  DEMO mode active"

uint8_t RingWriteIndex() { return Mpu.RingWrite.Value.load(std::memory_order_acquire); }

// Ms since `start` on the machine clock (wraps harmlessly).
uint32_t Since(uint32_t start) { return NowMs() - start; }

// Waits until the interface's status shows it ready for a byte; false when
// it did not within PollLimitMs.
bool WaitReady() {
  uint32_t start = NowMs();
  while (PortIn(MpuStatusPort) & 0x40) {
    if (Since(start) >= Mpu.PollLimitMs) return false;
    IdleWait();
  }
  return true;
}

// The read index, shared with the handler (which may run on a port's thread).
uint8_t RingReadIndex() { return std::atomic_ref<uint8_t>(Mpu.RingRead).load(std::memory_order_acquire); }
void AdvanceRingRead() {
  std::atomic_ref<uint8_t>(Mpu.RingRead).store(static_cast<uint8_t>(Mpu.RingRead + 1), std::memory_order_release);
}

// The ring has room again: the interrupt the handler held back may come.
// Bytes that waited in the interface come in at once.
void ReleaseHeldInput() {
  if (Mpu.RingHeld.Value.exchange(0, std::memory_order_acq_rel) == 0) return;
  PortOut(PicMaskPort, PortIn(PicMaskPort) & ~Irq2MaskBit);
}

}  // namespace

void MpuReceiveHandler() {
  uint8_t w = static_cast<uint8_t>(Mpu.RingWrite.Value.load(std::memory_order_relaxed) + 1);
  if (w == RingReadIndex()) {
    // The ring is full (255 unread bytes): storing would overwrite them. The
    // byte stays in the interface and IRQ 2 is masked until the main flow
    // has taken one (mask first, then the flag, so the main flow that sees
    // the flag always finds the line masked).
    PortOut(PicMaskPort, PortIn(PicMaskPort) | Irq2MaskBit);
    Mpu.RingHeld.Value.store(1, std::memory_order_release);
    PortOut(PicCommandPort, PicEndOfInterrupt);
    return;
  }
  Mpu.ReceiveRing[w].Value.store(PortIn(MpuDataPort), std::memory_order_relaxed);
  Mpu.RingWrite.Value.store(w, std::memory_order_release);   // publishes the byte
  PortOut(PicCommandPort, PicEndOfInterrupt);
}

void MpuInstall() {
  for (auto& b : Mpu.ReceiveRing) b.Value.store(0xFF, std::memory_order_relaxed);
  Mpu.RingHeld.Value.store(0, std::memory_order_relaxed);
  Mpu.SendStack.fill(0xFF);
  Mpu.SavedVector = GetIntVec(Irq2Vector);
  SetIntVec(Irq2Vector, MpuReceiveHandler);
  PortOut(PicMaskPort, PortIn(PicMaskPort) & ~Irq2MaskBit);
}

void MpuRemove() {
  Mpu.RingHeld.Value.store(0, std::memory_order_release);   // the line stays masked now
  PortOut(PicMaskPort, PortIn(PicMaskPort) | Irq2MaskBit);
  SetIntVec(Irq2Vector, Mpu.SavedVector);
}

bool MpuDataWaiting() {
  const bool waiting = RingWriteIndex() != Mpu.RingRead;
  if (!waiting) ReleaseHeldInput();   // emptied while the handler was holding a byte back
  return waiting || RingWriteIndex() != Mpu.RingRead;
}

bool MpuInputWaiting() {
  const uint8_t w = RingWriteIndex();
  for (uint8_t r = Mpu.RingRead; r != w;) {
    ++r;
    if (Mpu.ReceiveRing[r].Value.load(std::memory_order_relaxed) != Ack) return true;
  }
  return false;
}

void MpuTakeByte() {
  Mpu.TakeTimedOut = false;
  if (!Mpu.MpuPresent) return;
  uint32_t start = NowMs();
  while (!MpuDataWaiting()) {
    if (Since(start) >= Mpu.WaitLimitMs) {
      Mpu.TakeTimedOut = true;
      return;
    }
    IdleWait();
  }
  const uint8_t r = static_cast<uint8_t>(Mpu.RingRead + 1);
  Mpu.LastMidiByte = Mpu.ReceiveRing[r].Value.load(std::memory_order_relaxed);
  AdvanceRingRead();   // the slot is free for the handler only after it has been read
  ReleaseHeldInput();
}

void MpuCommand(uint8_t command) {
  if (!Mpu.MpuPresent) return;
  Mpu.LastMidiByte = 0xFF;
  if (!WaitReady()) MpuNotFound();
  PortOut(MpuStatusPort, command);
  Delay(30);
  // Every byte before the acknowledge is taken and dropped. An interface that
  // takes the command but never acknowledges it has stopped answering.
  uint32_t start = NowMs();
  while (Mpu.LastMidiByte != Ack) {
    if (MpuDataWaiting()) {
      MpuTakeByte();
    } else {
      if (Since(start) >= Mpu.WaitLimitMs) MpuNotFound();
      IdleWait();
    }
  }
}

void MpuPush(uint8_t byte) {
  if (Mpu.StackTop >= static_cast<int16_t>(Mpu.SendStack.size()) - 1) return;   // never past the stack
  ++Mpu.StackTop;
  Mpu.SendStack[Mpu.StackTop] = byte;
}

void MpuSend(uint8_t command) {
  if (!Mpu.MpuPresent) return;
  if (!WaitReady()) MpuNotFound();
  uint8_t seen = RingWriteIndex();
  PortOut(MpuStatusPort, command);
  // The acknowledge stays in the ring for later readers to skip. Besides the
  // byte received last, every byte that came in after the command counts, so
  // that a note arriving just behind the acknowledge does not hide it.
  uint32_t start = NowMs();
  for (;;) {
    uint8_t w = RingWriteIndex();
    if (Mpu.ReceiveRing[w].Value.load(std::memory_order_relaxed) == Ack) break;
    bool found = false;
    while (seen != w) {
      ++seen;
      if (Mpu.ReceiveRing[seen].Value.load(std::memory_order_relaxed) == Ack) found = true;
    }
    if (found) break;
    if (Mpu.RingHeld.Value.load(std::memory_order_acquire) != 0) {
      // A full ring nobody reads would keep the acknowledge out: the oldest
      // unread byte makes room for it (a loss the old ring had too, there
      // of all 256 bytes at once).
      AdvanceRingRead();
      ReleaseHeldInput();
      continue;
    }
    if (Since(start) >= Mpu.WaitLimitMs) MpuNotFound();
    IdleWait();
  }
  while (Mpu.StackTop >= 0) {
    if (!WaitReady()) MpuNotFound();
    PortOut(MpuDataPort, Mpu.SendStack[Mpu.StackTop]);
    --Mpu.StackTop;
  }
  // Returns when the message has left the wire, as the original's did when
  // it wrote the last byte at wire speed: a pause the caller makes next is a
  // real gap on the line (the D-50 needs it to digest a patch).
  if (!WaitReady()) MpuNotFound();
}

void MpuDetect() {
  Mpu.LastMidiByte = 0xFF;
  if (!WaitReady()) {
    Mpu.MpuPresent = false;
    return;
  }
  PortOut(MpuStatusPort, 0xFF);
  Delay(60);
  if (MpuDataWaiting()) {
    MpuTakeByte();
  } else {
    Mpu.MpuPresent = false;
  }
  MpuCommand(0xFF);
}

void MidiThruOff() {
  MpuCommand(0x33);
  MpuCommand(0x88);
  MpuCommand(0x81);
  MpuCommand(0x90);
  Mpu.MidiThru = false;
}

void MidiThruOn() {
  MpuCommand(0x89);
  MpuCommand(0x82);
  MpuCommand(0x91);
  Mpu.MidiThru = true;
}

void MpuNotFound() {
  const int code = RunFatalEndHook();   // the user's work is written to recovery files first
  ClearDevice();
  MpuRemove();
  GraphicsEnd();
  CloseGraph();
  GotoXY(2, 1);
  WriteText("**  MPU-401 not found  **    ( press any key to exit ) ");
  In.LastKey = ReadKey();
  if (KeyPressed()) In.LastKey = ReadKey();
  Halt(code);
}

void MpuStartup() {
  MpuDetect();
  if (!Mpu.MpuPresent) {
    ShowMessage("MPU not present !  DEMO mode active");
    Delay(StartNoticeMs(DemoNoticeMs));
  }
  MidiThruOff();
  MpuCommand(0x8B);
  MpuCommand(0x97);
}
