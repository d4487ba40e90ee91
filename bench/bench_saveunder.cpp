// Saved images: restoring a whole 640 x 350 screen and inverting a window of
// 40 x 14 cells, each timed per call.
#include <benchmark/benchmark.h>

#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "platform/graph.h"
#include "machine/machine.h"

namespace {

// Puts the saved images and the machine options back to their defaults, so nothing the previous
// benchmark left carries over. The old machine stops before its options are replaced.
void StartVga() {
  Saved = SaveUnderState{};
  MachineStop();
  Machine = MachineOptions{};
  Machine.Adapter = "vga";
  Machine.Headless = true;
  MachineStart();
  GraphicsStart();
}

void WholeScreenRestore(benchmark::State& state) {
  StartVga();
  DefineWindow(2, 0, 0, Scr.ColumnLimit, Scr.MaxY);
  // Saved once, outside the loop, so that only the restore is timed.
  SaveUnder(2);
  for (auto _ : state) {
    RestoreUnder(2, 0, 0);
    benchmark::DoNotOptimize(FramebufferRow(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{FramebufferWidth()} * FramebufferHeight());
  ReleaseAllImages();
}
BENCHMARK(WholeScreenRestore)->Unit(benchmark::kMicrosecond);

void InvertCells40x14(benchmark::State& state) {
  StartVga();
  // Columns 20 to 59 make 40 cells; the bottom edge lies one pixel above row 19, so rows 5 to 18
  // make 14.
  DefineWindow(2, 20, TextRowY(5, 0), 59, static_cast<int16_t>(TextRowY(19, 0) - 1));   // 40 x 14 cells
  SelectWindow(2);
  for (auto _ : state) {
    InvertWindow();
    benchmark::DoNotOptimize(FramebufferRow(100));
  }
}
BENCHMARK(InvertCells40x14)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
