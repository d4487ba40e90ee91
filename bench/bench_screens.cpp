// Time to show each screen from its saved image: one restore plus the texts
// and diagrams that change (each should stay well under 2 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "editor/layout.h"
#include "editor/screens.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "graphs/editstate.h"
#include "model/bank.h"
#include "platform/graph.h"
#include "machine/machine.h"
#include "tests/fresh_machine.h"

namespace {

// Headless machine on `adapter`, started up to the pre-drawn screens.
struct ScreensUp {
  // The constructor does all the slow work, the pre-drawing of the screens above all, so that a
  // benchmark which holds a ScreensUp times only what it shows afterwards.
  explicit ScreensUp(const std::string& adapter) {
    StartFreshMachine(adapter);
    GraphicsStart();
    SetTextJustify(LeftText, BottomText);
    SetupGraphWindows();
    PreDrawScreens();
    // A plain fill first, then the bytes the diagrams are drawn from. The two structures get
    // different values, 3 and 5, so the upper and lower diagrams are not the same drawing.
    Lib.EditBuffer.fill(1);
    Lib.EditBuffer[UpperCommon + 10] = 3;
    Lib.EditBuffer[LowerCommon + 10] = 5;
    Lib.EditBuffer[PatchBlock + 29] = 1;
    Lib.BankName = {"INITBANK", "D50 BANK"};
  }
  // The images go before the machine they were taken on is stopped.
  ~ScreensUp() {
    ReleaseAllImages();
    MachineStop();
  }
};

void ShowPatch() {
  DrawPatchScreen();
  DrawStructure(Lib.EditBuffer[UpperCommon + 10], static_cast<uint8_t>(UpperStructureY()));
  DrawStructure(Lib.EditBuffer[LowerCommon + 10], static_cast<uint8_t>(LowerStructureY()));
  DrawOutputMode(Lib.EditBuffer[PatchBlock + 29]);
  ShowPatchName();
}

void ShowTone() {
  // Set before the drawing calls, so that the tone shown is the upper one on each pass, whatever
  // ran before.
  Ed.BlockBase = UpperCommon;
  DrawToneScreen();   // with the mutes box
  DrawStructure(Lib.EditBuffer[LowerCommon + 10], static_cast<uint8_t>(LowerStructureY()));
  DrawStructure(Lib.EditBuffer[UpperCommon + 10], static_cast<uint8_t>(UpperStructureY()));
  ShowToneName();
}

void ShowPartial() {
  DrawPartialScreen();
  ShowPartialType();
}

void ShowLibrary() { DrawLibraryScreen(); }

void ShowStatus() {
  Screens.StatusSaved = true;   // the area under it is saved once per screen
  DrawStatusLine(1, static_cast<int16_t>(-TextRowY(7, 0)));
}

// One body for all the screens: the registrations below pass the function to time and the adapter.
// The machine is started before the loop and stopped by the destructor of ScreensUp after it, both
// outside the timing; reading a pixel keeps the drawn result in use.
void BM_Show(benchmark::State& state, void (*show)(), const char* adapter) {
  ScreensUp up(adapter);
  for (auto _ : state) {
    show();
    benchmark::DoNotOptimize(FramebufferRow(0)[0]);
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Show, patch_vga, ShowPatch, "vga")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Show, tone_vga, ShowTone, "vga")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Show, partial_vga, ShowPartial, "vga")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Show, library_vga, ShowLibrary, "vga")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Show, status_vga, ShowStatus, "vga")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Show, patch_cga, ShowPatch, "cga")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Show, library_herc, ShowLibrary, "herc")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
