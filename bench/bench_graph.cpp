// Speed of the graphics library's main primitives on the VGA 640 x 350 screen.
#include <benchmark/benchmark.h>

#include "platform/graph.h"
#include "machine/machine.h"

namespace {

// Each benchmark resets the graphics state and sets its own style before the timed loop, so only
// drawing is measured and no style carries over from an earlier run.
void StartVga() {
  Graph = GraphState{};
  Machine.Adapter = "vga";
  int16_t driver = Detect, mode = 0;
  InitGraph(driver, mode, "");
  // Mode 1 has 350 lines, which the benchmarks' largest coordinates, 639 and 349, rely on.
  SetGraphMode(1);
}

void BM_BarWholeScreen(benchmark::State& state) {
  StartVga();
  SetFillStyle(static_cast<uint16_t>(state.range(0)), 15);
  for (auto _ : state) Bar(0, 0, 639, 349);
  benchmark::DoNotOptimize(FramebufferRow(0)[0]);
}
BENCHMARK(BM_BarWholeScreen)->Arg(SolidFill)->Arg(InterleaveFill);

void BM_LinesAcross(benchmark::State& state) {
  StartVga();
  SetLineStyle(static_cast<uint16_t>(state.range(0)), 0, NormWidth);
  // One iteration is 35 lines, from (0,0)-(639,349) to (0,340)-(639,9), each at another slope.
  for (auto _ : state)
    for (int16_t y = 0; y < 350; y += 10) Line(0, y, 639, int16_t(349 - y));
}
BENCHMARK(BM_LinesAcross)->Arg(SolidLn)->Arg(DottedLn);

void BM_TextLine(benchmark::State& state) {
  StartVga();
  SetTextJustify(LeftText, BottomText);
  const auto font = static_cast<uint16_t>(state.range(0));
  SetTextStyle(font, HorizDir, font == SmallFont ? 4 : 1);
  // In the 8-pixel default font at size 1, 80 characters span all 640 pixels.
  const std::string text(80, 'W');
  for (auto _ : state) OutTextXY(0, 100, text);
}
BENCHMARK(BM_TextLine)->Arg(DefaultFont)->Arg(SmallFont);

}  // namespace

BENCHMARK_MAIN();
