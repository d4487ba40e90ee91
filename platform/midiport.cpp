/*
 * Keeps the one MIDI port behind the interface model. OwnedPort holds its lifetime, while
 * CurrentPort is the atomic view that callers load, null while a swap is under way. A swap or
 * machine reset restarts the model first.
 */
#include "platform/midiport.h"

#include <algorithm>
#include <atomic>

#include "platform/clock.h"
#include "platform/mpu401.h"
#include "platform/ports.h"
#include "platform/transcript.h"

namespace {

std::atomic<MidiPort*> CurrentPort{nullptr};
std::unique_ptr<MidiPort> OwnedPort;

SimPortOpener SimOpener = nullptr;

}  // namespace

MidiPort* CurrentMidiPort() { return CurrentPort.load(std::memory_order_acquire); }

void SetMidiPort(std::unique_ptr<MidiPort> port) {
  if (OwnedPort) OwnedPort->Close();   // its input thread has stopped after this
  // Cleared before the assignment below destroys the old port, so a later load cannot return it.
  CurrentPort.store(nullptr, std::memory_order_release);
  OwnedPort = std::move(port);
  MpuModelReset(OwnedPort != nullptr);
  if (OwnedPort) {
    OwnedPort->Receiver = MpuModelReceive;
    // Must follow MpuModelReset, which assigns a fresh state with TxByteUs 0.
    Mpu401.TxByteUs = OwnedPort->WireTimeUs;
  }
  CurrentPort.store(OwnedPort.get(), std::memory_order_release);
}

void MidiMachineReset() {
  ResetPorts();
  MidiPort* port = CurrentMidiPort();
  MpuModelReset(port != nullptr);
  if (port != nullptr) Mpu401.TxByteUs = port->WireTimeUs;
}

void SetSimPortOpener(SimPortOpener opener) { SimOpener = opener; }

SimPortOpener RegisteredSimPortOpener() { return SimOpener; }

void MidiMachineStop() { SetMidiPort(nullptr); }

bool MidiNextDueMs(uint32_t& inMs) {
  MidiPort* port = CurrentMidiPort();
  if (port == nullptr || port->Lost()) return false;
  bool any = false;
  // Bytes for the host count only while an interrupt can bring them in.
  const bool hostCanTake = (PortIn(PicMaskPort) & Irq2MaskBit) == 0 && GetIntVec(Irq2Vector) != nullptr;
  if (uint64_t us = 0; MpuModelNextDueUs(hostCanTake, us)) {
    // Rounded up so the wait does not end early: 1 us gives 1 ms.
    inMs = static_cast<uint32_t>(std::min<uint64_t>((us + 999) / 1000, UINT32_MAX));
    any = true;
  }
  if (uint32_t at = 0; port->NextDueMs(at)) {
    const uint32_t now = NowMs();
    // The signed difference survives the 32-bit clock's wrap: at 5 with now 0xFFFFFFFB gives 10,
    // and a past time gives 0.
    const uint32_t in = static_cast<int32_t>(at - now) > 0 ? at - now : 0;
    inMs = any ? std::min(inMs, in) : in;
    any = true;
  }
  return any;
}

void MidiTrafficLine(const std::string& kind, const std::string& hex) { TranscriptLine(kind, hex); }
