// The librarian's response to a cursor key: from the key in the buffer to the
// cursor row redrawn (the old row unhighlighted, the new one drawn and
// inverted) and its program change taken by the simulated D-50, as the
// command cycle does it for Up and Down. Host time per key; it should stay
// well under 5 ms. "program" is the last program change the D-50 took (6 or
// 7; 255 when none arrived) and "interface" 1 when the MPU-401 answered, so
// a run that sent nothing shows at once.
#include <benchmark/benchmark.h>

#include "app/libops.h"
#include "editor/layout.h"
#include "gfx/errors.h"
#include "gfx/input.h"
#include "gfx/screen.h"
#include "midi/d50msg.h"
#include "midi/d50sim.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "machine/machine.h"
#include "tests/fresh_machine.h"

namespace {

void StartLibraryWithSimulator() {
  StartFreshMachine("vga", "sim");
  TextConsole.EchoToStdout = false;
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
  Err.ErrorsFatal = false;
  Err.ErrorPause = false;
  SetupGraphWindows();
  AllocateBanks();
  for (int i = 0; i < BankSize; ++i) BankOf(1)[i] = static_cast<uint8_t>(i % 64);
  MpuInstall();
  MpuStartup();
  DetectMouse();
  Lib.CursorRow = 10;   // patch 7: the keys move between programs 6 and 7
  DrawList();
  DrawEntry(EntryMode::Highlight);
}

void BM_CursorKeyToRowAndProgramChange(benchmark::State& state) {
  StartLibraryWithSimulator();
  bool down = true;
  for (auto _ : state) {
    PushExtendedKey(down ? ScanDown : ScanUp);
    WaitKey(0);
    if (KeyPressed()) In.LastKey = ReadKey();
    DrawEntry(EntryMode::Unhighlight);
    Lib.CursorRow = static_cast<uint8_t>(Lib.CursorRow + (In.LastKey == ScanDown ? 1 : -1));
    DrawEntry(EntryMode::Highlight);
    Delay(1);   // the simulator takes the bytes at the next poll point
    down = !down;
  }
  state.counters["program"] = Sim.LastProgram;
  state.counters["interface"] = Mpu.MpuPresent;
  MpuRemove();
  MachineStop();
}
BENCHMARK(BM_CursorKeyToRowAndProgramChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
