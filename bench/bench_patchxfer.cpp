// The transfers without the user at the instrument against the simulated
// D-50 with wire timing (31,250 baud both ways), on the machine's virtual
// clock. "ratio" is the transfer's machine time over the wire's lower bound:
// every byte of every message at 320 us plus the transfer's fixed pauses
// ("machine_s": the machine time itself).
// - A patch-by-patch fetch: per patch a program change (2 bytes), the pause
//   the D-50 takes to copy the patch (20 ms), two requests (14 bytes) and
//   their answers (234 bytes).
// - A one-way send of each size: the bank's 34,688 bytes in DT1 messages of
//   that many data bytes (10 more of frame), each followed by the pause
//   (25 ms), then the fetch of slot 1 that checks it arrived.
#include <benchmark/benchmark.h>

#include "gfx/screen.h"
#include "midi/mpu.h"
#include "midi/patchxfer.h"
#include "platform/clock.h"
#include "platform/mpu401.h"
#include "tests/fresh_machine.h"

namespace {

void StartMachine() {
  StartFreshMachine("vga", "sim");
  GraphicsStart();
  AllocateBanks();
  MpuInstall();
  MpuStartup();
  for (size_t i = 0; i < Sim.Memory.size(); ++i) Sim.Memory[i] = static_cast<uint8_t>((i * 7) & 0x7F);
}

double WireMs(double bytes) { return bytes * MpuWireByteUs / 1000.0; }
constexpr double PatchFetchBytes = 2 + 2 * (14 + 234);
constexpr double SettleMs = 20;

void BM_FetchPatchByPatch(benchmark::State& state) {
  double ratio = 0, seconds = 0;
  for (auto _ : state) {
    StartMachine();
    Bank bank{};
    TransferReport report;
    const uint32_t start = NowMs();
    FetchPatches(bank, report);
    const double took = NowMs() - start;
    if (report.Outcome != XferOutcome::Done) state.SkipWithError("the fetch did not complete");
    ratio = took / (PatchesPerBank * (WireMs(PatchFetchBytes) + SettleMs));
    seconds = took / 1000;
  }
  state.counters["ratio"] = ratio;
  state.counters["machine_s"] = seconds;
}
BENCHMARK(BM_FetchPatchByPatch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SendOneWay(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  double ratio = 0, seconds = 0;
  for (auto _ : state) {
    StartMachine();
    Xfer.PayloadSize = static_cast<uint16_t>(size);
    Bank bank;
    for (size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<uint8_t>((i * 11) & 0x7F);
    TransferReport report;
    const uint32_t start = NowMs();
    SendBankOneWay(bank, report);
    const double took = NowMs() - start;
    if (report.Outcome != XferOutcome::Done) state.SkipWithError("the send did not complete");
    const int messages = (BulkDumpSize + size - 1) / size;
    const double bound = WireMs(BulkDumpSize + 10.0 * messages) + messages * double(Xfer.PauseMs) +
                         WireMs(PatchFetchBytes) + SettleMs;
    ratio = took / bound;
    seconds = took / 1000;
  }
  state.counters["ratio"] = ratio;
  state.counters["machine_s"] = seconds;
}
BENCHMARK(BM_SendOneWay)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
