// The edit history in the running editor: every kind of change applied,
// undone and redone (the EditBuffer's bytes and the messages sent, against a
// computation of their own), undo and redo past the ends, 20 mixed changes
// undone and redone against the simulated D-50's temporary area, compare,
// and the ring itself.
#include "editor/history.h"

#include "editor/initbank.h"
#include "editor_fixture.h"
#include "midi/d50sim.h"
#include "platform/transcript.h"

namespace {

// What an undo or redo from `before` to `after` must send: one DT1 per
// changed byte (ascending) for at most 8 bytes, else the whole area in two
// halves.
std::vector<std::string> ChangeMessages(const PatchData& before, const PatchData& after) {
  std::vector<std::string> out;
  int changed = 0;
  for (int i = 0; i < PatchSize; ++i) changed += before[i] != after[i];
  if (changed > 8) {
    out.push_back(Hex(BuildDt1(0, 0, std::span<const uint8_t>(after.data(), 224))));
    out.push_back(Hex(BuildDt1(0, 224, std::span<const uint8_t>(after.data() + 224, 224))));
    return out;
  }
  for (int i = 0; i < PatchSize; ++i)
    if (before[i] != after[i]) out.push_back(ParameterHex(static_cast<uint16_t>(i), after[i]));
  return out;
}

size_t Notes(const std::string& text) {
  const std::string& t = TranscriptText();
  size_t n = 0;
  for (size_t at = t.find("msg " + text); at != std::string::npos; at = t.find("msg " + text, at + 1)) ++n;
  return n;
}

std::string Keys(const std::string& name, int n) { return Repeat(name, n); }

// The tone `t` of `p` (0 upper, 1 lower) set to `bytes`.
void PutTone(PatchData& p, int t, const uint8_t* bytes) { std::copy_n(bytes, 192, p.begin() + 192 * t); }

TEST_P(EditorTest, EveryKindOfChangeIsUndoneAndRedone) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::vector<Step> Apply;                         // the change, the level left where it was
    std::function<void(PatchData&)> Expect;          // computes the edited patch from the original
    std::function<std::vector<std::string>(const PatchData&, const PatchData&)> Sent;   // nullptr: ChangeMessages
    std::string Leave = "ESC";
  };
  const PatchData init = MakeInitPatch(1);
  PatchData other = MakeInitPatch(9);   // bank 2, patch 9: a tone to take
  other[192 + 13] = 33;
  other[320 + 30] = 77;
  const auto one = [](uint16_t offset) {
    return [offset](const PatchData&, const PatchData& after) {
      return std::vector<std::string>{ParameterHex(offset, after[offset])};
    };
  };
  const auto whole = [](const PatchData&, const PatchData& after) {
    return std::vector<std::string>{Hex(BuildDt1(0, 0, std::span<const uint8_t>(after.data(), 224))),
                                    Hex(BuildDt1(0, 224, std::span<const uint8_t>(after.data() + 224, 224)))};
  };
  constexpr uint16_t balance = 384 + 31;
  const std::vector<Case> cases = {
      {"a value step on the partial screen", RunPartial(0), {{"PGDN"}},
       [](PatchData& p) { p[0] = static_cast<uint8_t>(std::max(0, p[0] - 10)); }, one(0)},
      {"a value step on the tone screen", RunUpperTone, {{Keys("RIGHT", 5) + "UP"}},
       [](PatchData& p) {
         p[128 + 37] = static_cast<uint8_t>(std::min<int>(RangeMaximum(FieldOf(EditLevel::Tone, 5).Code), p[128 + 37] + 1));
       },
       one(128 + 37)},
      {"a drag is one step", RunPatchLevel,
       {{"",
         [] {
           MouseHostMove(CellX(61), CellY(19));
           MouseHostButtons(MouseLeft);
         },
         nullptr, 400, MoveMouse(+1)},
        {"", [] { MouseHostButtons(0); }}},
       // Computed after the drag: 8 more for each of its samples (the 7
       // pixels of the sample and the one that ended the rest before it).
       [](PatchData& p) { p[balance] = static_cast<uint8_t>(std::min<size_t>(100, 48 + 8 * Rig.Sent.size())); },
       [](const PatchData&, const PatchData& after) {
         std::vector<std::string> out;
         for (int v = 48 + 8; v <= after[balance]; v += 8) out.push_back(ParameterHex(balance, static_cast<uint8_t>(v)));
         EXPECT_GE(out.size(), 3u);
         return out;
       }},
      {"a name is one step", RunPatchLevel, {{"ALT-N A b 1 ENTER"}},
       [](PatchData& p) {
         p[384] = 1;
         p[385] = 28;
         p[386] = 53;
       },
       [](const PatchData&, const PatchData&) {
         return std::vector<std::string>{ParameterHex(384, 1), ParameterHex(385, 28), ParameterHex(386, 53)};
       }},
      {"a tone copy", RunPatchLevel, {{"SPACE ENTER ESC RIGHT SPACE ENTER Y"}},
       [](PatchData& p) { std::copy_n(p.begin(), 192, p.begin() + 192); }, whole, "ESC ESC"},
      {"a mute on the tone screen", RunUpperTone, {{"W"}}, [](PatchData& p) { p[128 + 46] ^= 2; }, one(128 + 46)},
      {"a mute on the patch screen", RunPatchLevel, {{"r"}}, [](PatchData& p) { p[320 + 46] ^= 2; },
       one(320 + 46)},
      {"tones swapped", RunUpperTone, {{"ALT-S"}},
       [](PatchData& p) { std::swap_ranges(p.begin(), p.begin() + 192, p.begin() + 192); }, nullptr},
      {"partials swapped", [] { ToneLevel(1); }, {{"ALT-P S"}},
       [](PatchData& p) { std::swap_ranges(p.begin() + 192, p.begin() + 256, p.begin() + 256); }, nullptr},
      {"partial 1 copied onto 2", RunUpperTone, {{"ALT-P x F1 1"}},
       [](PatchData& p) { std::copy_n(p.begin(), 64, p.begin() + 64); }, nullptr},
      {"partial 2 copied onto 1", RunUpperTone, {{"ALT-P 2"}},
       [](PatchData& p) { std::copy_n(p.begin() + 64, 64, p.begin()); }, nullptr},
      {"a partial initialised", RunPartial(3), {{"ALT-I"}},
       [&](PatchData& p) { std::copy_n(init.begin() + 256, 64, p.begin() + 256); }, nullptr},
      {"a tone initialised", [] { ToneLevel(1); }, {{"ALT-I"}},
       [&](PatchData& p) { std::copy_n(init.begin() + 192, 192, p.begin() + 192); }, nullptr},
      {"a tone taken from bank 2", RunPatchLevel,
       {{"", [&] { std::copy(other.begin(), other.end(), BankOf(2).begin() + PatchOffset(9)); }},
        {"ALT-T 2 0 9 L U"}},
       [&](PatchData& p) { PutTone(p, 0, other.data() + 192); }, nullptr},
      {"a tone taken with Roland numbering, one digit and Enter refused", RunPatchLevel,
       {{"", [&] {
           Lib.RolandNumbering = true;
           std::copy(other.begin(), other.end(), BankOf(1).begin() + PatchOffset(9));   // "22"
         }},
        {"ALT-T 1 9 ENTER 2 2 1 u l"}},
       [&](PatchData& p) { PutTone(p, 1, other.data()); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    Lib.EditBuffer[balance] = 48;
    const PatchData original = Lib.EditBuffer;
    PatchData edited = original;
    const size_t undoNotes = Notes("Nothing To Undo"), redoNotes = Notes("Nothing To Redo");
    std::vector<Step> steps = c.Apply;
    steps.back().Check = [&] {
      c.Expect(edited);
      ASSERT_NE(edited, original);
      EXPECT_EQ(Lib.EditBuffer, edited);
      EXPECT_EQ(SentHex(), c.Sent ? c.Sent(original, edited) : ChangeMessages(original, edited));
      EXPECT_EQ(UndoStepsLeft(), 1);
      Rig.Sent.clear();
    };
    // One key moving the buffer from `from` to `to`, then the same key at
    // the end of the history: nothing changes or is sent, and a note says so.
    const auto there_and_past = [&](const char* key, const PatchData& from, const PatchData& to, const char* note,
                                    size_t notesBefore) {
      steps.push_back({key, nullptr, [&, key] {
                         EXPECT_EQ(Lib.EditBuffer, to) << key;
                         EXPECT_EQ(SentHex(), ChangeMessages(from, to)) << key;
                         Rig.Sent.clear();
                       }});
      steps.push_back({key, nullptr, [&, key, note, notesBefore] {
                         EXPECT_EQ(Lib.EditBuffer, to) << key << " past the end";
                         EXPECT_TRUE(SentHex().empty());
                         EXPECT_EQ(Notes(note), notesBefore + 1);
                       }});
    };
    there_and_past("CTRL-Z", edited, original, "Nothing To Undo", undoNotes);
    there_and_past("CTRL-Y", original, edited, "Nothing To Redo", redoNotes);
    steps.push_back({c.Leave});
    Play(c.Run, steps);
    EXPECT_TRUE(Lib.PatchCopied);
    Lib.RolandNumbering = false;
  }
}

// Esc at any question of Alt+T and Alt+P, and a tone that never arrived
// whole, change nothing and send nothing.
TEST_P(EditorTest, QuestionsAnsweredWithEscChangeNothing) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::string Keys;
  };
  const std::vector<Case> cases = {
      {"Alt+P, Esc", RunUpperTone, "ALT-P ESC"},
      {"Alt+T at the bank", RunPatchLevel, "ALT-T ESC"},
      {"Alt+T at the number, after a patch that does not exist", RunPatchLevel, "ALT-T 1 6 5 ESC"},
      {"Alt+T at the tone", RunPatchLevel, "ALT-T 1 0 1 ESC"},
      {"Alt+T at the destination", RunPatchLevel, "ALT-T 1 0 1 U ESC"},
      {"Alt+T on a tone of 0x80 filler", RunPatchLevel, "ALT-T 2 6 4 U U"},
      {"Alt+S, Alt+P, Alt+T where they do not act", RunPartial(0), "ALT-S ALT-P ALT-T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    std::fill(BankOf(2).begin() + PatchOffset(64), BankOf(2).begin() + PatchOffset(64) + PatchSize, 0x80);
    const PatchData before = Lib.EditBuffer;
    PlayKeys(c.Run, c.Keys + " ESC");
    EXPECT_EQ(Lib.EditBuffer, before);
    EXPECT_TRUE(SentHex().empty());
    EXPECT_EQ(UndoStepsLeft(), 0);
  }
}

// The mutes box shows a mute at once; the door field stays where it is.
TEST_P(EditorTest, MuteLettersSwitchTheMutesBox) {
  StartEditor();
  Lib.EditBuffer[128 + 46] = 3;
  Lib.EditBuffer[320 + 46] = 3;
  std::vector<uint8_t> before;
  Play(RunUpperTone, {{"", [&] { before = Screenshot(); }},
                      {"q e", nullptr,
                       [&] {
                         const std::vector<uint8_t> after = Screenshot();
                         EXPECT_GT(ChangedIn(before, after, CellBox(37, 23, 39, 23)), 0) << "PARTIAL 1 shows OFF";
                         EXPECT_EQ(ChangedIn(before, after, CellBox(48, 23, 50, 23)), 0);
                         EXPECT_GT(ChangedIn(before, after, CellBox(61, 23, 63, 23)), 0) << "PARTIAL 3 shows OFF";
                         EXPECT_EQ(ChangedIn(before, after, CellBox(72, 23, 74, 23)), 0);
                       }},
                      {"ESC"}});
  EXPECT_EQ(Lib.EditBuffer[128 + 46], 2);
  EXPECT_EQ(Lib.EditBuffer[320 + 46], 2);
  EXPECT_EQ(SentHex(), (std::vector<std::string>{ParameterHex(128 + 46, 2), ParameterHex(320 + 46, 2)}));
}

// An undo on the partial screen of a structure changed on the tone screen:
// the partial's title names its kind by the structure it has again.
TEST_P(EditorTest, AnUndoOnThePartialScreenRenamesThePartialsKind) {
  StartEditor();
  Lib.EditBuffer[128 + 10] = 1;   // structure 2: both partials WAVE
  Play(RunUpperTone, {{"UP RIGHT SPACE", nullptr, [] { EXPECT_EQ(Screens.PartialTypeNames[0], "PCM "); }},
                      {"CTRL-Z", nullptr, [] {
                         EXPECT_EQ(Lib.EditBuffer[128 + 10], 1);
                         EXPECT_EQ(Screens.PartialTypeNames[0], "WAVE");
                         EXPECT_TRUE(Screens.PartialScreenActive);
                       }},
                      {"ESC ESC"}});
}

INSTANTIATE_TEST_SUITE_P(Patches, EditorTest, ::testing::Values(PatchSource::Recorded, PatchSource::Own),
                         PatchSourceName);

// ---- With the simulated D-50 -----------------------------------------------

using SimHistoryTest = SimEditorTest;

// What the D-50 holds once the last message has crossed the cable.
PatchData SimTemp() {
  Delay(100);
  PatchData p;
  std::copy(Sim.Temp.begin(), Sim.Temp.end(), p.begin());
  return p;
}

TEST_P(SimHistoryTest, TwentyMixedChangesAreUndoneAndRedone) {
  if (!Started) return;
  const PatchData opened = Lib.EditBuffer;
  PatchData edited{};
  // 20 changes: 11 value steps on three levels, a drag, a patch name, a tone
  // copy, a partial swap, two mutes, a tone swap, an initialised partial and
  // a tone name.
  const std::vector<Step> changes = {
      {"UP"}, {"RIGHT RIGHT PGDN"},                                   // patch level: 2 steps
      {"", [] {
         MouseHostMove(CellX(61), CellY(19));
         MouseHostButtons(MouseLeft);
       }, nullptr, 300, MoveMouse(+1)},
      {"", [] { MouseHostButtons(0); }},                              // a drag on field 6
      {"ALT-N T w e n t y ENTER"},                                    // the patch name
      {Keys("LEFT", 6) + "SPACE ENTER ESC"},                          // the upper tone copied
      {"RIGHT SPACE ENTER Y"},                                        // pasted onto the lower tone
      {"ALT-P S"},                                                    // its partials swapped
      {"Q"}, {"R"},                                                   // two mutes
      {Keys("RIGHT", 5) + "UP"}, {"UP"},                              // LOW HZ twice
      {"RIGHT PGUP"},                                                 // LOW GAIN
      {"ALT-S"},                                                      // the tones swapped
      {"ALT-N L o w ENTER"},                                          // the tone name
      {Keys("LEFT", 4) + "SPACE"},                                    // door 2: lower partial 2
      {"DOWN"}, {"RIGHT DOWN"}, {"LEFT PGUP"}, {"END UP"},            // partial level: 4 steps
      {"ALT-I"},                                                      // the partial initialised
      {"RIGHT RIGHT UP"},
      {"ESC W", nullptr, [&] {                                        // a mute on the tone screen
         edited = Lib.EditBuffer;
         EXPECT_EQ(UndoStepsLeft(), 20);
         EXPECT_EQ(SimTemp(), edited);
       }},
  };
  std::vector<Step> steps = changes;
  steps.push_back({Keys("CTRL-Z", 10)});
  steps.push_back({Keys("CTRL-Z", 10), nullptr, [&] {
                     EXPECT_EQ(Lib.EditBuffer, opened);
                     EXPECT_EQ(SimTemp(), opened);
                     EXPECT_EQ(RedoStepsLeft(), 20);
                   }});
  steps.push_back({Keys("CTRL-Y", 10)});
  steps.push_back({Keys("CTRL-Y", 10), nullptr, [&] {
                     EXPECT_EQ(Lib.EditBuffer, edited);
                     EXPECT_EQ(SimTemp(), edited);
                   }});
  steps.push_back({"ESC ESC"});
  Play(RunPatchLevel, steps);
  EXPECT_EQ(Sim.BadChecksums, 0u);
}

TEST_P(SimHistoryTest, CompareSendsThePatchAsOpenedAndAnEditReturns) {
  if (!Started) return;
  const PatchData opened = Lib.EditBuffer;
  PatchData edited{};
  Play(RunPatchLevel,
       {{"RIGHT UP RIGHT PGDN", nullptr, [&] { edited = Lib.EditBuffer; }},
        {"ALT-C", nullptr, [&] {
           EXPECT_TRUE(Ed.Comparing);
           EXPECT_EQ(SimTemp(), opened);
           EXPECT_EQ(Lib.EditBuffer, edited) << "the edits stay in the buffer";
         }},
        {"ALT-C", nullptr, [&] {
           EXPECT_FALSE(Ed.Comparing);
           EXPECT_EQ(SimTemp(), edited);
         }},
        {"ALT-C", nullptr, [&] { EXPECT_EQ(SimTemp(), opened); }},
        {"UP", nullptr, [&] {   // an edit while comparing: back to the edits first
           EXPECT_FALSE(Ed.Comparing);
           PatchData more = edited;
           more[384 + 23] = Lib.EditBuffer[384 + 23];
           EXPECT_EQ(Lib.EditBuffer, more);
           EXPECT_NE(Lib.EditBuffer, edited);
           EXPECT_EQ(SimTemp(), Lib.EditBuffer);
         }},
        {"ALT-C", nullptr, [&] { EXPECT_EQ(SimTemp(), opened); }},
        {"CTRL-Z", nullptr, [&] {   // an undo while comparing, too
           EXPECT_FALSE(Ed.Comparing);
           EXPECT_EQ(Lib.EditBuffer, edited);
           EXPECT_EQ(SimTemp(), edited);
         }},
        {"ALT-C F10", nullptr, [&] {   // F10 sends the edited patch: the compare ends
           EXPECT_FALSE(Ed.Comparing);
           EXPECT_EQ(SimTemp(), edited);
         }},
        {"ALT-C ESC"}});
  // Leaving the editor while comparing leaves the edits in the D-50.
  EXPECT_FALSE(Ed.Comparing);
  EXPECT_EQ(SimTemp(), edited);
}

INSTANTIATE_TEST_SUITE_P(Patches, SimHistoryTest, ::testing::Values(PatchSource::Recorded, PatchSource::Own),
                         PatchSourceName);

// ---- The ring ----------------------------------------------------------------

TEST(EditHistory, TheRingKeepsItsLastStepsAndANewPatchStartsAfresh) {
  StartFreshMachine("vga", "none");
  Mpu.MpuPresent = false;   // demonstration mode: undo and redo send nothing
  Lib.EditBuffer = PatchData{};
  StartHistory();
  const auto set = [](int i) {
    Lib.EditBuffer[0] = static_cast<uint8_t>(i % 100);
    Lib.EditBuffer[1] = static_cast<uint8_t>(i / 100);
  };
  for (int i = 1; i <= 1100; ++i) {
    BeginEditStep();
    set(i);
    EndEditStep();
  }
  EXPECT_EQ(UndoStepsLeft(), HistorySteps);
  EXPECT_GE(HistorySteps, 1000);
  // A step that changes nothing is none.
  BeginEditStep();
  EndEditStep();
  EXPECT_EQ(UndoStepsLeft(), HistorySteps);
  // Nested brackets are one step; merged tags extend it.
  BeginEditStep();
  BeginEditStep();
  Lib.EditBuffer[5] = 1;
  EndEditStep();
  Lib.EditBuffer[6] = 1;
  EndEditStep();
  const uint16_t tag = NewDragTag();
  BeginEditStep();
  Lib.EditBuffer[7] = 1;
  EndEditStep(tag);
  BeginEditStep();
  Lib.EditBuffer[7] = 2;
  EndEditStep(tag);
  EXPECT_TRUE(UndoEdit());
  EXPECT_EQ(Lib.EditBuffer[7], 0) << "the two tagged steps are one";
  EXPECT_TRUE(UndoEdit());
  EXPECT_EQ(Lib.EditBuffer[5], 0);
  EXPECT_EQ(Lib.EditBuffer[6], 0) << "the nested brackets are one step";
  int undone = 2;
  while (UndoEdit()) ++undone;
  EXPECT_EQ(undone, HistorySteps);
  PatchData oldest{};
  oldest[0] = (1100 - HistorySteps + 2) % 100;   // the two steps above pushed two more out
  oldest[1] = (1100 - HistorySteps + 2) / 100;
  EXPECT_EQ(Lib.EditBuffer, oldest);
  // A new step after undoing forgets the steps undone.
  BeginEditStep();
  Lib.EditBuffer[9] = 9;
  EndEditStep();
  EXPECT_FALSE(RedoEdit());
  // Another patch in the buffer: its own history.
  Lib.EditBuffer[100] = 42;
  BeginEditStep();
  Lib.EditBuffer[101] = 1;
  EndEditStep();
  EXPECT_EQ(UndoStepsLeft(), 1);
  EXPECT_TRUE(UndoEdit());
  EXPECT_EQ(Lib.EditBuffer[100], 42);
  EXPECT_EQ(Lib.EditBuffer[101], 0);
  EXPECT_FALSE(UndoEdit());
  MachineStop();
}

}  // namespace
