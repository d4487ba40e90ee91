// Redrawing the graphs: the partial screen's two envelopes, and the patch
// screen's four thumbnails with both equalizer curves, on the headless VGA
// screen with the vibraphone patch in the EditBuffer.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "editor/layout.h"
#include "editor/screens.h"
#include "gfx/errors.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "graphs/editstate.h"
#include "graphs/envelope.h"
#include "graphs/eqcurve.h"
#include "midi/syxfile.h"
#include "model/bank.h"
#include "platform/graph.h"
#include "platform/machine.h"

namespace {

// The recordings lie in shared/data beside the project's root.
std::string SharedDataPath(const std::string& name) {
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path();
  return (root.parent_path() / "shared" / "data" / name).string();
}

bool StartScreens() {
  Machine = MachineOptions{};
  Machine.Adapter = "vga";
  Machine.Headless = true;
  MachineStart();
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
  Err.ErrorsFatal = false;
  Err.ErrorPause = false;
  SetupGraphWindows();
  PreDrawScreens();
  SyxImage image;
  std::string error;
  if (!ReadSyxFile(SharedDataPath("vibraphone-patch.syx"), image, error) ||
      image.Patches.empty()) {
    return false;
  }
  Lib.EditBuffer = image.Patches.front();
  return true;
}

void StopScreens() {
  ReleaseAllImages();
  MachineStop();
}

void BM_PartialEnvelopes(benchmark::State& state) {
  if (!StartScreens()) {
    state.SkipWithError("vibraphone patch not readable");
    return;
  }
  Screens.PreDrawMode = false;
  Ed.BlockBase = UpperPartial1;
  DrawPartialScreen();
  for (auto _ : state) RedrawPartialEnvelopes();
  StopScreens();
}
BENCHMARK(BM_PartialEnvelopes)->Unit(benchmark::kMicrosecond);

void BM_PatchThumbnailsAndEqs(benchmark::State& state) {
  if (!StartScreens()) {
    state.SkipWithError("vibraphone patch not readable");
    return;
  }
  Screens.PreDrawMode = false;
  DrawPatchScreen();
  for (auto _ : state) {
    DrawThumbnails();
    DrawPatchEqs();
  }
  StopScreens();
}
BENCHMARK(BM_PatchThumbnailsAndEqs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
