// MIDI throughput and latency.
// - A bulk load and a bulk dump against the simulated D-50 with wire timing
//   (31,250 baud both ways), on the machine's virtual clock. "ratio" is the
//   transfer's machine time over the wire's lower bound: every byte of every
//   message at 320 us plus the transfer's fixed pauses. It should stay at or
//   below 1.05.
// - The time from a value change to its DT1 reaching the port (host time).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gfx/input.h"
#include "gfx/screen.h"
#include "midi/bulk.h"
#include "midi/d50msg.h"
#include "midi/d50sim.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/midiport.h"
#include "platform/mpu401.h"
#include "tests/fresh_machine.h"

namespace {

void StartMachine(const char* midi) {
  StartFreshMachine("vga", midi);
  GraphicsStart();
  AllocateBanks();
  MpuInstall();
  MpuStartup();
}

double WireMs(double bytes) { return bytes * MpuWireByteUs / 1000.0; }

void BM_BulkLoadOverTheWire(benchmark::State& state) {
  double ratio = 0;
  for (auto _ : state) {
    StartMachine("sim");
    for (size_t i = 0; i < Sim.Memory.size(); ++i) CurrentBankData()[i] = static_cast<uint8_t>(i & 0x7F);
    uint32_t start = NowMs();
    SimStartBulkLoad(NowMs());
    SendBank();
    Delay(0);
    // The notice of a complete load stands for TransferNoticeMs after it:
    // the user's reading time, not the transfer's.
    double took = NowMs() - start - TransferNoticeMs;
    // RQD (the D-50's 13 bytes) in; 154 DAT of 224 and one of 192 out, each
    // answered by an ACK with a 20 ms pause after it; EOD out and its ACK in.
    double bytesIn = 13 + 155 * 6 + 6;
    double bytesOut = 154 * (224 + 10) + (192 + 10) + 6;
    double bound = WireMs(bytesIn + bytesOut) + 155 * 20;
    ratio = took / bound;
    if (Sim.LoadsDone != 1) state.SkipWithError("the bulk load did not complete");
  }
  state.counters["ratio"] = ratio;
}
BENCHMARK(BM_BulkLoadOverTheWire)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BulkDumpOverTheWire(benchmark::State& state) {
  double ratio = 0;
  for (auto _ : state) {
    StartMachine("sim");
    uint32_t start = NowMs();
    SimStartBulkDump(NowMs());
    ReceiveBank();
    double took = NowMs() - start;
    // WSD (13 bytes) in; 135 DAT of 256 and one of 128 in, each after an ACK
    // out; EOD in, its ACK out. Pauses: 20 ms before the first ACK, 15 ms
    // after each packet, 20 ms before the last ACK.
    double bytesIn = 13 + 135 * (256 + 10) + (128 + 10) + 6;
    double bytesOut = (1 + 136) * 6 + 6;
    double bound = WireMs(bytesIn + bytesOut) + 20 + 136 * 15 + 20;
    ratio = took / bound;
    if (Lib.BankName[0] != "D50 BANK") state.SkipWithError("the bulk dump did not complete");
  }
  state.counters["ratio"] = ratio;
}
BENCHMARK(BM_BulkDumpOverTheWire)->Unit(benchmark::kMillisecond)->Iterations(3);

// A device that only counts what reaches it.
struct CountingPort final : MidiPort {
  uint64_t Messages = 0;
  bool Send(const uint8_t*, size_t) override {
    ++Messages;
    return true;
  }
  void Close() override {}
  bool MachineClocked() const override { return true; }
};

void BM_ValueChangeToPort(benchmark::State& state) {
  StartMachine("none");
  auto port = std::make_unique<CountingPort>();
  CountingPort* counting = port.get();
  SetMidiPort(std::move(port));
  Mpu = MpuState{};   // detection again, now with an interface on the bus
  MpuInstall();
  MpuStartup();
  uint8_t value = 0;
  for (auto _ : state) {
    Lib.EditBuffer[320] = value;
    SendParameter(320, value);
    value = static_cast<uint8_t>((value + 1) & 0x7F);
  }
  if (counting->Messages != static_cast<uint64_t>(state.iterations())) {
    state.SkipWithError("a DT1 did not reach the port");
  }
}
BENCHMARK(BM_ValueChangeToPort)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
