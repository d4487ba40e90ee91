#include "midi/simport.h"

#include <cstdio>
#include <vector>

#include "midi/d50sim.h"
#include "platform/clock.h"
#include "platform/scriptwords.h"
#include "platform/keyboard.h"
#include "platform/mpu401.h"

namespace {

// The simulated D-50 is driven by the machine clock on the main flow: what it
// receives it answers at once, what it sends comes out at poll points when due.
struct SimPort final : MidiPort {
  bool Send(const uint8_t* bytes, size_t count) override {
    SimReceive(bytes, count, NowMs());
    return true;
  }
  void Poll() override {
    std::vector<uint8_t> bytes;
    if (SimTakeOutput(bytes, NowMs())) Deliver(bytes.data(), bytes.size());
  }
  void Close() override {}
  bool MachineClocked() const override { return true; }
  bool NextDueMs(uint32_t& atMs) const override { return SimNextDue(atMs); }
};

bool SimConnected() {
  MidiPort* port = CurrentMidiPort();
  return port != nullptr && dynamic_cast<SimPort*>(port) != nullptr;
}

// "d50 ..." in a harness script: the user's actions on the simulated D-50.
bool SimScriptDirective(const std::string& args) {
  std::string error;
  if (!SimConnected()) {
    error = "d50 " + args + ": no simulated D-50 is connected (--midi sim)";
  } else if (SimDirective(args, NowMs(), error)) {
    return true;
  }
  std::fprintf(stderr, "%s\n", error.c_str());
  return false;
}

// Ctrl+F11 and Ctrl+F12 in the window: bulk dump and bulk load on the D-50.
void SimMachineKey(int fkey) {
  if (!SimConnected()) return;
  if (fkey == 11) SimStartBulkDump(NowMs());
  if (fkey == 12) SimStartBulkLoad(NowMs());
}

// sim:FILE starts the simulated D-50 with its memory from a .D50 or .syx
// file, as a real instrument comes with its own patches.
std::unique_ptr<MidiPort> OpenSimPortWithMemory(const std::string& memoryFile, std::string& error) {
  std::unique_ptr<MidiPort> port = OpenSimPort(true);
  if (!memoryFile.empty() && !SimLoadMemory(memoryFile, error)) return nullptr;
  return port;
}

}  // namespace

std::unique_ptr<MidiPort> OpenSimPort(bool wireTiming) {
  auto port = std::make_unique<SimPort>();
  port->Name = "sim";
  port->WireTimeUs = wireTiming ? MpuWireByteUs : 0;
  Sim.WireTiming = wireTiming;
  return port;
}

void InstallSimPort() {
  SetSimPortOpener(OpenSimPortWithMemory);
  AddScriptDirective("d50", SimScriptDirective);
  SetMachineKeyHandler(SimMachineKey);
}
