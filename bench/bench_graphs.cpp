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
#include "machine/machine.h"

namespace {

// The vibraphone recording when shared/data lies beside the project's root,
// else the project's own patch made in the build (a bare clone has no
// recordings).
std::string BenchPatchPath() {
  const std::string recorded = std::string(SHARED_DATA_DIR) + "/vibraphone-patch.syx";
  return std::filesystem::exists(recorded) ? recorded : std::string(OWN_DATA_DIR) + "/own-patch.syx";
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
  if (!ReadSyxFile(BenchPatchPath(), image, error) ||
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
