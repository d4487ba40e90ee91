// The rests of the editor's loops on the harness's clock, which passes time
// in a rest exactly as a window's real clock does: a value key reaches the
// D-50 the moment it is read (not at the next blink), also under a flood of
// pointer events and during a held drag; the cursor blinks at its period
// however many events cut its rests short; the time bar keeps its pace while
// a drag is held still.
#include "editor_fixture.h"

namespace {

// A user moving the pointer at 4 kHz: four events a millisecond, each at a
// poll point (the harness's clock counts whole milliseconds, so the events of
// one millisecond come without time passing between them).
void FloodPointer() {
  static int16_t step = 0;
  static uint32_t ms = 0;
  static int inThisMs = 0;
  if (NowMs() != ms) {
    ms = NowMs();
    inThisMs = 0;
  }
  if (inThisMs == 4) return;
  ++inThisMs;
  step = static_cast<int16_t>(step ^ 1);
  MouseHostMove(static_cast<int16_t>(300 + step), 100);
}

// The machine time of the first message sent at or after `from` (or -1).
int64_t FirstSentFrom(uint32_t from) {
  for (const auto& m : Rig.Sent)
    if (m.AtMs >= from) return m.AtMs;
  return -1;
}

TEST_P(EditorTest, AValueKeyReachesTheD50AtOnceOnEveryScreen) {
  struct Case {
    const char* Name;
    std::function<void()> Level;
    std::string ToField;            // keys to a field whose value changes
    std::function<void()> During;   // what the pointer does meanwhile
    std::function<void()> Before;   // a press before the keys (a drag held still)
  };
  auto grab = [](EditLevel level, int16_t f) {
    return [level, f] {
      const FieldEntry& e = Field(level, f);
      MouseHostMove(CellX(static_cast<int16_t>(e.Column + 1)), CellY(static_cast<int16_t>(e.Row - 1)));
      MouseHostButtons(MouseLeft);
    };
  };
  const std::vector<Case> cases = {
      {"patch screen", RunPatchLevel, "RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT", nullptr, nullptr},
      {"tone screen", RunUpperTone, "RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT", nullptr, nullptr},
      {"partial screen", RunPartial(0), "", nullptr, nullptr},
      {"patch screen under a flood of pointer events", RunPatchLevel, "RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT",
       FloodPointer, nullptr},
      {"patch screen with a drag held still", RunPatchLevel, "", nullptr, grab(EditLevel::Patch, 6)},
      {"partial screen with a drag held still", RunPartial(0), "", nullptr, grab(EditLevel::Partial, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    Harness.TimeLimitMs = 20000;
    std::vector<uint32_t> pressed;
    std::vector<Step> steps = {{c.ToField, c.Before, nullptr, 400}};
    // Keys at different moments of the blink's period, each pressed while
    // the loop rests, as a window's key event wakes it.
    for (const uint32_t after : {37u, 61u, 113u, 150u, 89u}) {
      steps.push_back({"",
                       [&pressed] {
                         pressed.push_back(NowMs());
                         PushExtendedKey(ScanUp);
                       },
                       nullptr, after, c.During});
    }
    steps.push_back({"", [] { MouseHostButtons(0); }, nullptr, 100});
    steps.push_back({"ESC"});
    Rig.Sent.clear();
    Play(c.Level, steps);
    ASSERT_EQ(pressed.size(), 5u);
    for (const uint32_t at : pressed) {
      const int64_t sent = FirstSentFrom(at);
      ASSERT_GE(sent, 0) << "nothing was sent after the key at " << at << " ms";
      // A loose bound: the blink's rest is 151 ms; the key's own pass takes
      // a millisecond or two.
      EXPECT_LE(sent - at, 3) << "the key at " << at << " ms";
    }
  }
}

TEST_P(EditorTest, TheCursorBlinksAtItsPeriodUnderAFloodOfPointerEvents) {
  std::vector<uint32_t> turns;
  bool shown = false;
  auto watch = [&] {
    FloodPointer();
    if (In.CursorShown != shown) {
      shown = In.CursorShown;
      turns.push_back(NowMs());
    }
  };
  Play(RunPatchLevel, {{"", [&] { shown = In.CursorShown; }, nullptr, 1300, watch}, {"ESC"}});
  ASSERT_GE(turns.size(), 7u) << "it blinks";
  for (size_t i = 1; i < turns.size(); ++i) {
    EXPECT_GE(turns[i] - turns[i - 1], 150u) << i;
    EXPECT_LE(turns[i] - turns[i - 1], 153u) << i;
  }
}

TEST_P(EditorTest, TheTimeBarKeepsItsPaceWhileADragIsHeldStill) {
  constexpr uint32_t StepMs = 105, Steps = 42;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a drag held still on field 0" : "no button");
    StartEditor();
    Env.EnvTimeScale = 128;      // 42 steps
    Ed.TimebarDelay = StepMs;
    const FieldEntry& e = Field(EditLevel::Partial, 0);
    Play(RunPartial(0),
         {{"F4", [&] {
             if (!held) return;
             MouseHostMove(CellX(static_cast<int16_t>(e.Column + 1)), CellY(static_cast<int16_t>(e.Row - 1)));
             MouseHostButtons(MouseLeft);
           },
           nullptr, 300},
          {"4", nullptr, nullptr, Steps * StepMs + 600},
          {"", [] { MouseHostButtons(0); }, nullptr, 100},
          {"ESC"}});
    // The test note goes on with the bar's first step and off after its last.
    int64_t on = -1, off = -1;
    for (const auto& m : Rig.Sent) {
      if (m.Hex == "90 45 3C") on = m.AtMs;
      if (m.Hex == "80 45 40") off = m.AtMs;
    }
    ASSERT_GE(on, 0);
    ASSERT_GT(off, on);
    EXPECT_GE(off - on, int64_t{Steps * StepMs});
    EXPECT_LE(off - on, int64_t{Steps * StepMs + StepMs}) << "the bar took its 42 x 105 ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Patches, EditorTest, ::testing::Values(PatchSource::Recorded, PatchSource::Own),
                         PatchSourceName);

}  // namespace
