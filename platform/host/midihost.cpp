#include "platform/host/midihost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/machine.h"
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
  CurrentPort.store(nullptr, std::memory_order_release);
  OwnedPort = std::move(port);
  MpuModelReset(OwnedPort != nullptr);
  if (OwnedPort) {
    OwnedPort->Receiver = MpuModelReceive;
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

int64_t PaceLeadUs(RealTimePace& pace) {
  if (!Clock.Virtual) {
    pace.Started = false;
    return 0;
  }
  const int64_t realUs = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
  const uint32_t virtualMs = Clock.VirtualMs;
  if (!pace.Started) {
    pace = RealTimePace{true, virtualMs, realUs, 0};
    return 0;
  }
  // The clock may lag behind real time (the program computed without
  // waiting); that is not made up later, or a Delay after it would pass
  // without a pause.
  pace.LeadUs += int64_t{static_cast<uint32_t>(virtualMs - pace.LastVirtualMs)} * 1000 - (realUs - pace.LastRealUs);
  if (pace.LeadUs < 0) pace.LeadUs = 0;
  pace.LastVirtualMs = virtualMs;
  pace.LastRealUs = realUs;
  return pace.LeadUs;
}

void InputSignal::Notify() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    ++Count;
  }
  Arrived.notify_all();
}

void InputSignal::KeepPace(RealTimePace& pace, const MidiPort& port) {
  constexpr int64_t EarlyEndLimitUs = 5000;   // input ends a wait only while the clock is this close
  const int64_t lead = PaceLeadUs(pace);
  if (lead <= 0) return;
  std::unique_lock<std::mutex> lock(Lock);
  const auto wait = std::chrono::microseconds(lead);
  if (!Clock.SleptSinceIdleWait && lead <= EarlyEndLimitUs) {
    Arrived.wait_for(lock, wait, [&] { return Count != Seen || port.Lost(); });
  } else {
    Arrived.wait_for(lock, wait, [&] { return port.Lost(); });
  }
  Seen = Count;
}

void SetSimPortOpener(SimPortOpener opener) { SimOpener = opener; }

bool MidiMachineStart(std::string& error) {
  AddPollHook(MpuModelPoll);
  ResetPorts();
  const std::string& choice = Machine.Midi;
  std::unique_ptr<MidiPort> port;
  if (choice == "none" || (choice.empty() && Machine.Headless)) {
    // No interface: demonstration mode. A headless run never looks for real
    // ports on its own, so that what it does does not depend on the host.
  } else if (choice == "sim" || choice.rfind("sim:", 0) == 0) {
    if (SimOpener == nullptr) {
      error = "--midi " + choice + ": this program has no simulated D-50";
      return false;
    }
    port = SimOpener(choice.size() > 4 ? choice.substr(4) : std::string(), error);
    if (!port) return false;
  } else if (choice.rfind("/dev/", 0) == 0 || choice.rfind("./", 0) == 0 || choice.rfind("/", 0) == 0) {
    port = OpenRawMidiPort(choice, error);
    if (!port) return false;
  } else {
    port = OpenRtMidiPort(choice, error);
    // Without a choice, no usable port is not an error: demonstration mode.
    if (!port && !choice.empty()) return false;
    error.clear();
    // The default rule took one: the user is told which (M in the library chooses another).
    if (port && choice.empty()) std::printf("d50edit: MIDI port %s (the first found; M in the library chooses)\n",
                                            port->Name.c_str());
  }
  SetMidiPort(std::move(port));
  return true;
}

void MidiMachineStop() { SetMidiPort(nullptr); }

bool MidiNextDueMs(uint32_t& inMs) {
  MidiPort* port = CurrentMidiPort();
  if (port == nullptr || port->Lost()) return false;
  bool any = false;
  // Bytes for the host count only while an interrupt can bring them in.
  const bool hostCanTake = (PortIn(PicMaskPort) & Irq2MaskBit) == 0 && GetIntVec(Irq2Vector) != nullptr;
  if (uint64_t us = 0; MpuModelNextDueUs(hostCanTake, us)) {
    inMs = static_cast<uint32_t>(std::min<uint64_t>((us + 999) / 1000, UINT32_MAX));
    any = true;
  }
  if (uint32_t at = 0; port->NextDueMs(at)) {
    const uint32_t now = NowMs();
    const uint32_t in = static_cast<int32_t>(at - now) > 0 ? at - now : 0;
    inMs = any ? std::min(inMs, in) : in;
    any = true;
  }
  return any;
}

std::string ListMidiPorts() { return ListRtMidiPorts(); }

std::vector<MidiPortCandidate> MidiPortCandidates() { return RtMidiPortCandidates(); }

bool MidiMachineReopen(const std::string& choice, std::string& error) {
  std::unique_ptr<MidiPort> port;
  if (choice == "sim" || choice.rfind("sim:", 0) == 0) {
    if (SimOpener != nullptr) port = SimOpener(choice.size() > 4 ? choice.substr(4) : std::string(), error);
    else error = "this program has no simulated D-50";
  } else if (choice.rfind("/", 0) == 0) {
    port = OpenRawMidiPort(choice, error);
  } else {
    port = OpenRtMidiPort(choice, error);
    if (!port && error.empty()) error = "no MIDI port matches \"" + choice + "\"";
  }
  if (!port) return false;
  SetMidiPort(std::move(port));
  return true;
}

void MidiTrafficLine(const std::string& kind, const std::string& hex) { TranscriptLine(kind, hex); }
