#include "platform/ports.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/mpu401.h"

namespace {

// The controller's state is shared with whatever thread raises IRQ 2, so it
// is held in atomics; the vectors other than 0x0A are kept only to be given back.
struct PicState {
  std::atomic<uint8_t> Mask{0xB8};        // timer, keyboard and IRQ 2 open, as a BIOS leaves it
  std::atomic<bool> InService{false};     // IRQ 2 handler running, no end of interrupt yet
  std::atomic<uint32_t> Delivered{0};
  std::array<std::atomic<InterruptHandler>, 256> Vectors{};
};
PicState Pic;
// One handler call at a time, whichever thread raises the line.
std::recursive_mutex DeliveryLock;

}  // namespace

uint8_t PortIn(uint16_t port) {
  switch (port) {
    case PicMaskPort: return Pic.Mask.load(std::memory_order_acquire);
    case MpuDataPort:
    case MpuStatusPort: return MpuModelRead(port);
    default: return 0xFF;
  }
}

void PortOut(uint16_t port, uint8_t value) {
  switch (port) {
    case PicCommandPort:
      // Only the non-specific end of interrupt is used: it ends the IRQ 2 in service.
      if (value == PicEndOfInterrupt) Pic.InService.store(false, std::memory_order_release);
      break;
    case PicMaskPort:
      Pic.Mask.store(value, std::memory_order_release);
      DeliverInterrupts();   // bytes that waited behind the mask come in now
      break;
    case MpuDataPort:
    case MpuStatusPort: MpuModelWrite(port, value); break;
    default: break;
  }
}

InterruptHandler GetIntVec(uint8_t vector) { return Pic.Vectors[vector].load(std::memory_order_acquire); }

void SetIntVec(uint8_t vector, InterruptHandler handler) {
  Pic.Vectors[vector].store(handler, std::memory_order_release);
}

void DeliverInterrupts() {
  // A handler that writes the mask re-enters here on the same thread; the
  // in-service flag keeps that from nesting a second handler call.
  std::lock_guard<std::recursive_mutex> guard(DeliveryLock);
  // Bounded so that a handler which never takes its byte cannot hold us here.
  for (int n = 0; n < 4096; ++n) {
    if (Pic.InService.load(std::memory_order_acquire)) return;
    if (Pic.Mask.load(std::memory_order_acquire) & Irq2MaskBit) return;
    InterruptHandler handler = Pic.Vectors[Irq2Vector].load(std::memory_order_acquire);
    if (handler == nullptr || !MpuModelIrqRaised()) return;
    Pic.InService.store(true, std::memory_order_release);
    Pic.Delivered.fetch_add(1, std::memory_order_relaxed);
    handler();
  }
}

void ResetPorts() {
  std::lock_guard<std::recursive_mutex> guard(DeliveryLock);
  Pic.Mask.store(0xB8);
  Pic.InService.store(false);
  Pic.Delivered.store(0);
  for (auto& v : Pic.Vectors) v.store(nullptr);
}

uint32_t InterruptsDelivered() { return Pic.Delivered.load(std::memory_order_relaxed); }
