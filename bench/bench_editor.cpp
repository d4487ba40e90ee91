// Editing latency on the partial screen, measured inside the running level
// loop on the headless VGA machine with the vibraphone patch: from a value
// key entering the key buffer to its DT1 reaching the port behind the
// emulated MPU-401, and to the new value being on the screen (for an
// envelope field, after the envelope graph has been drawn again, which the
// level does before it writes the value). Host time; each well under 2 ms.
//
// One run of the level plays Steps keys, alternately Up and Down so that
// every key changes the value shown; the reported time is the mean per key,
// with the slowest key as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/bank.h"
#include "gfx/input.h"
#include "editor/catalogue.h"
#include "editor/history.h"
#include "graphs/editstate.h"
#include "editor/layout.h"
#include "editor/levels.h"
#include "editor/screens.h"
#include "gfx/errors.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "graphs/envstate.h"
#include "midi/d50msg.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "midi/syxfile.h"
#include "platform/clock.h"
#include "platform/graph.h"
#include "platform/harness.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "tests/fresh_machine.h"
#include "platform/midiport.h"

namespace {

using HostClock = std::chrono::steady_clock;
constexpr int Steps = 400;
constexpr uint8_t Dt1Command = 0x12;

// The vibraphone recording when shared/data lies beside the project's root,
// else the project's own patch made in the build (a bare clone has no
// recordings).
std::string BenchPatchPath() {
  const std::string recorded = std::string(SHARED_DATA_DIR) + "/vibraphone-patch.syx";
  return std::filesystem::exists(recorded) ? recorded : std::string(OWN_DATA_DIR) + "/own-patch.syx";
}

// The far end of the cable: notes when a DT1 arrives.
struct TimingPort final : MidiPort {
  HostClock::time_point LastDt1{};
  int Dt1s = 0;
  bool Send(const uint8_t* bytes, size_t count) override {
    if (count > 4 && bytes[4] == Dt1Command) {
      LastDt1 = HostClock::now();
      ++Dt1s;
    }
    return true;
  }
  void Close() override {}
  bool MachineClocked() const override { return true; }
};

struct Probe {
  TimingPort* Port = nullptr;
  int16_t Field = 0;            // the partial field edited
  bool UpFirst = true;          // Up on even steps, Down on odd ones (else the reverse)
  uint32_t PressedAtMs = 0;     // machine time of the key, to give up on a key not taken
  int Step = 0;
  int Phase = 0;                // 0 waiting to press, 1 key in, 2 DT1 out, 3 done
  int Dt1sBefore = 0;
  HostClock::time_point Pressed{};
  std::vector<uint8_t> ValueCell;   // the value's pixels before the key
  std::vector<double> ToDt1Us, ToScreenUs;
};
Probe P;

// The pixels of the current field's value cells (the text row above its baseline).
std::vector<uint8_t> ValuePixels() {
  const FieldEntry& f = FieldOf(EditLevel::Partial, P.Field);
  std::vector<uint8_t> px;
  const int top = (f.Row - 1) * Scr.CellHeight, bottom = f.Row * Scr.CellHeight;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* row = FramebufferRow(static_cast<int16_t>(y));
    px.insert(px.end(), row + f.Column * 8, row + (f.Column + 3) * 8);
  }
  return px;
}

double Us(HostClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void ProbeHook() {
  if ((P.Phase == 1 || P.Phase == 2) && NowMs() - P.PressedAtMs > 2000) {
    PushKey(KeyEsc);   // the key had no effect: end the run, which then reports the failure
    P.Phase = 3;
    return;
  }
  switch (P.Phase) {
    case 0:
      if (!ProgramIdleFor(2)) return;
      if (P.Step == Steps) {
        PushKey(KeyEsc);
        P.Phase = 3;
        return;
      }
      P.ValueCell = ValuePixels();
      P.Dt1sBefore = P.Port->Dt1s;
      P.Phase = 1;
      P.PressedAtMs = NowMs();
      P.Pressed = HostClock::now();
      PushExtendedKey((P.Step % 2 == 0) == P.UpFirst ? ScanUp : ScanDown);
      return;
    case 1:
      if (P.Port->Dt1s == P.Dt1sBefore) return;
      P.ToDt1Us.push_back(Us(P.Port->LastDt1 - P.Pressed));
      P.Phase = 2;
      [[fallthrough]];
    case 2:
      if (ValuePixels() == P.ValueCell) return;
      P.ToScreenUs.push_back(Us(HostClock::now() - P.Pressed));
      ++P.Step;
      P.Phase = 0;
      return;
    default:
      return;
  }
}

bool StartEditorMachine() {
  StartFreshMachine("vga", "none");
  if (!AllocateBanks()) return false;
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
  Err.ErrorsFatal = false;
  Err.ErrorPause = false;
  SetupGraphWindows();
  DetectMouse();
  ResetMouse();
  PreDrawScreens();
  auto port = std::make_unique<TimingPort>();
  P = Probe{};
  P.Port = port.get();
  SetMidiPort(std::move(port));
  MpuInstall();
  MpuStartup();
  SyxImage image;
  std::string error;
  if (!Mpu.MpuPresent || !ReadSyxFile(BenchPatchPath(), image, error) ||
      image.Patches.empty())
    return false;
  Lib.EditBuffer = image.Patches.front();
  In.EditorKeysLive = true;
  return true;
}

// With this set, the edit history holds 1,000 steps before the level starts.
bool FullHistory = false;
constexpr int PrefilledSteps = 1000;
// A byte of the patch block no field shows: the prefilled steps change it.
constexpr int UnshownByte = PatchBlock + 60;

void PrefillHistory() {
  StartHistory();
  for (int i = 0; i < PrefilledSteps; ++i) {
    BeginEditStep();
    Lib.EditBuffer[UnshownByte] = static_cast<uint8_t>(i % 2 == 0 ? 1 : 0);
    EndEditStep();
  }
}

// Runs upper partial 1 with the cursor on `field` (reached with Right) and
// the probe stepping its value.
bool MeasureField(int16_t field, bool upFirst) {
  if (!StartEditorMachine()) return false;
  if (FullHistory) PrefillHistory();
  // Left from field 0 wraps to the last field; the key buffer holds 16 keys.
  const int16_t lefts = static_cast<int16_t>(LastFieldOf(EditLevel::Partial) + 1 - field);
  if (lefts > 16) return false;
  for (int16_t i = 0; i < lefts; ++i) PushExtendedKey(ScanLeft);
  P.Field = field;
  P.UpFirst = upFirst;
  AddPollHook(ProbeHook);
  PartialLevel(0);
  RemovePollHook(ProbeHook);
  ReleaseAllImages();
  MachineStop();
  return P.ToScreenUs.size() == static_cast<size_t>(Steps);
}

void Report(benchmark::State& state, const std::vector<double>& us) {
  double sum = 0;
  for (double u : us) sum += u;
  const double mean = us.empty() ? 0 : sum / static_cast<double>(us.size());
  state.SetIterationTime(mean / 1e6);
  state.counters["mean_us"] = mean;
  state.counters["max_us"] = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
}

// The field's value must change with each key in both directions: TVA AFTER
// (a plain field) stands at 7, TVA LEVEL1 (an envelope field) at 100, so it
// goes down first.
constexpr int16_t TvaAfterField = 41, TvaLevel1Field = 49;

void BM_UpKeyToDt1(benchmark::State& state) {
  for (auto _ : state) {
    if (!MeasureField(TvaAfterField, true)) {
      state.SkipWithError("the level did not take every key");
      return;
    }
    Report(state, P.ToDt1Us);
  }
}
BENCHMARK(BM_UpKeyToDt1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_UpKeyToRedrawnValue(benchmark::State& state) {
  for (auto _ : state) {
    if (!MeasureField(TvaAfterField, true)) {
      state.SkipWithError("the level did not take every key");
      return;
    }
    Report(state, P.ToScreenUs);
  }
}
BENCHMARK(BM_UpKeyToRedrawnValue)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeKeyToDt1(benchmark::State& state) {
  for (auto _ : state) {
    if (!MeasureField(TvaLevel1Field, false)) {
      state.SkipWithError("the level did not take every key");
      return;
    }
    Report(state, P.ToDt1Us);
  }
}
BENCHMARK(BM_EnvelopeKeyToDt1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeKeyToRedrawnGraphAndValue(benchmark::State& state) {
  for (auto _ : state) {
    if (!MeasureField(TvaLevel1Field, false)) {
      state.SkipWithError("the level did not take every key");
      return;
    }
    Report(state, P.ToScreenUs);
  }
}
BENCHMARK(BM_EnvelopeKeyToRedrawnGraphAndValue)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// The same keys with 1,000 steps in the history (the goal: no measurable
// change from the runs above), and the history's whole memory as a counter.
void BM_UpKeyToRedrawnValueWithFullHistory(benchmark::State& state) {
  for (auto _ : state) {
    FullHistory = true;
    const bool done = MeasureField(TvaAfterField, true);
    FullHistory = false;
    if (!done || UndoStepsLeft() < PrefilledSteps) {
      state.SkipWithError("the level did not take every key, or the history lost its steps");
      return;
    }
    Report(state, P.ToScreenUs);
    state.counters["history_bytes"] = static_cast<double>(sizeof(EditHistoryState));
  }
}
BENCHMARK(BM_UpKeyToRedrawnValueWithFullHistory)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeKeyToRedrawnGraphAndValueWithFullHistory(benchmark::State& state) {
  for (auto _ : state) {
    FullHistory = true;
    const bool done = MeasureField(TvaLevel1Field, false);
    FullHistory = false;
    if (!done) {
      state.SkipWithError("the level did not take every key");
      return;
    }
    Report(state, P.ToScreenUs);
  }
}
BENCHMARK(BM_EnvelopeKeyToRedrawnGraphAndValueWithFullHistory)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

// One recorded step alone (open, one byte changed, close) on a full ring,
// which forgets its oldest step each time.
void BM_HistoryStepOnAFullRing(benchmark::State& state) {
  Lib.EditBuffer = PatchData{};
  StartHistory();
  uint8_t v = 0;
  for (int i = 0; i < HistoryStates; ++i) {
    BeginEditStep();
    Lib.EditBuffer[UnshownByte] = v = static_cast<uint8_t>(v ^ 1);
    EndEditStep();
  }
  for (auto _ : state) {
    BeginEditStep();
    Lib.EditBuffer[UnshownByte] = v = static_cast<uint8_t>(v ^ 1);
    EndEditStep();
  }
  state.counters["steps_held"] = UndoStepsLeft();
  state.counters["history_bytes"] = static_cast<double>(sizeof(EditHistoryState));
}
BENCHMARK(BM_HistoryStepOnAFullRing)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
