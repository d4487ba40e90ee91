// The editor's key dispatcher on the headless machine: function keys and
// where they act, the MIDI channel, the test note, the keys without effect,
// and the time bar with what stops it.
#include "editor_fixture.h"

namespace {

// The table counts from 0 and window numbers from 1, hence the - 1. The result refers into the
// live Gw, so a caller that needs the values from before a key press has to copy the struct.
const GraphWindow& EnvelopeWorld() { return Gw.GraphWindowTable[EnvelopeGraphWindow - 1]; }

// Draws `text` as the time-bar speed label over the screen and tells whether
// that changed any pixel, leaving screen and selections as they were.
bool LabelWouldChange(const std::string& text) {
  // Pixels, window state and graph state are all saved before the selections below change them.
  // Drawing the same text at the same place gives the same pixels, so a result of false means the
  // label already reads `text`.
  const auto shot = Screenshot();
  const WindowState windows = Win;
  const GraphWindowState graphs = Gw;
  SelectGraphWindow(ScreenGraphWindow);
  SelectWindow(WholeScreen);
  WorldLabel(350, 48, 4, text);
  const bool changed = Screenshot() != shot;
  PutScreenshot(shot);
  Win = windows;
  Gw = graphs;
  return changed;
}

// Both edges belong to the box: Left 2 and Right 4 make three columns. A fully lit row therefore
// counts Right - Left + 1, which the time bar test relies on for the border.
int LitPixels(const PixelBox& box) {
  int n = 0;
  for (int y = box.Top; y <= box.Bottom; ++y)
    for (int x = box.Left; x <= box.Right; ++x) n += PixelAt(x, y) != 0;
  return n;
}

// Rightmost pixel column of a box that differs from an earlier screenshot
// (the box's left edge - 1 when none does).
int RightmostChanged(const std::vector<uint8_t>& before, const PixelBox& box) {
  const auto now = Screenshot();
  // Both screenshots are indexed row by row with the present width, so `before` must come from the
  // same adapter and mode as the screen now.
  const int width = FramebufferWidth();
  // Starting one column left of the box keeps "nothing changed" apart from a change in the first
  // column, so a caller can test the result against Left.
  int right = box.Left - 1;
  for (int y = box.Top; y <= box.Bottom; ++y)
    for (int x = box.Left; x <= box.Right; ++x)
      if (now[static_cast<size_t>(y * width + x)] != before[static_cast<size_t>(y * width + x)])
        right = std::max(right, x);
  return right;
}

// Every case starts a fresh editor, where the time scale is 2048 and the speed 35, so the first
// press gives 1024, 4096 or 40. A value repeated at the end of a list shows the key stopping at
// its limit, while 80 followed by 20 shows it wrapping round.
TEST_P(EditorTest, FunctionKeysStepTheirSettingsWithinTheirRanges) {
  struct Case {
    const char* Name;
    std::string Key;
    std::vector<int> Values;   // after each press
    std::function<int()> Value;
  };
  const std::vector<Case> cases = {
      {"F1 halves the time scale down to 128", "F1", {1024, 512, 256, 128, 128},
       [] { return Env.EnvTimeScale; }},
      {"F2 doubles it up to 16384", "F2", {4096, 8192, 16384, 16384}, [] { return Env.EnvTimeScale; }},
      {"F9 steps the time-bar speed by 5 and from 80 to 20", "F9",
       {40, 45, 50, 55, 60, 65, 70, 75, 80, 20, 25}, [] { return Ed.TimebarDelay; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    std::vector<Step> steps;
    for (int v : c.Values) {
      // The check runs later, inside Play, so `v` is captured by value because the loop variable
      // is gone by then. `c` may be a reference, since `cases` outlives the call.
      steps.push_back({c.Key, nullptr, [&c, v] {
                         EXPECT_EQ(c.Value(), v);
                         if (c.Key != "F9") {
                           // The envelope graphs' time axis follows, with the wider level range.
                           EXPECT_EQ(EnvelopeWorld().X2, v);
                           // The left edge is a hundredth of the scale in whole numbers, negative
                           // and at least 1 in size: 1024 gives -10, 128 gives -1 and 16384 gives
                           // -163.
                           EXPECT_EQ(EnvelopeWorld().X1, -std::max(v / 100, 1));
                           EXPECT_EQ(EnvelopeWorld().Y1, -3);
                         } else {
                           const std::string shown = " Timebar Adj : " + NumberText(static_cast<int16_t>(v), 2) + " ";
                           EXPECT_FALSE(LabelWouldChange(shown)) << "the label shows " << v;
                           // 99 is a speed no case reaches, so this drawing must differ. It proves
                           // that the comparison above can see a wrong number at this spot.
                           EXPECT_TRUE(LabelWouldChange(" Timebar Adj : 99 "));
                         }
                       }});
    }
    steps.push_back({"ESC"});
    Play(RunPartial(0), steps);
    // These settings belong to the editor alone, so no press may send a MIDI message.
    EXPECT_TRUE(SentHex().empty());
  }
}

TEST_P(EditorTest, PartialScreenKeysDoNothingElsewhere) {
  for (const auto& run : {RunPatchLevel, RunUpperTone}) {
    StartEditor();
    // A copy, not a reference: otherwise the checks below would compare the live entry with
    // itself.
    const GraphWindow world = EnvelopeWorld();
    // F1 comes twice and F2 once, so the presses would not cancel out if they acted: 2048 would go
    // to 1024, 2048 and 1024 again. In the same way a single F4 would leave the time bar on, and a
    // single F9 would leave the speed at 40.
    PlayKeys(run, "F1 F2 F4 F9 F1 ENTER ESC");
    EXPECT_EQ(Env.EnvTimeScale, 2048);
    EXPECT_FALSE(Env.TimebarOn);
    EXPECT_EQ(Ed.TimebarDelay, 35);
    EXPECT_EQ(EnvelopeWorld().Y1, world.Y1);
    EXPECT_EQ(EnvelopeWorld().X2, world.X2);
    EXPECT_TRUE(SentHex().empty());
  }
  // Enter copies a tone only on the tone screen.
  StartEditor();
  PlayKeys(RunPartial(0), "ENTER * ESC");
  EXPECT_FALSE(Ed.ToneCopied);
}

TEST_P(EditorTest, SwitchesAndMidiKeys) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::string Keys;
    std::function<void()> Check;
  };
  const std::vector<Case> cases = {
      {"F7 on channel 1 gives 16, the next message goes to unit 15", RunPatchLevel, "F7 UP ESC",
       [] {
         // MidiChannel counts from 0: F7 takes channel 1, stored as 0, round to 15. UP then
         // changes a value so that a message goes out, whose third byte, 0F, carries that channel.
         EXPECT_EQ(Mpu.MidiChannel, 15);
         ASSERT_EQ(SentHex().size(), 1u);
         EXPECT_EQ(SentHex()[0].substr(0, 8), "F0 41 0F");
       }},
      {"F8 on channel 16 gives 1", RunUpperTone, "F7 F8 ESC", [] { EXPECT_EQ(Mpu.MidiChannel, 0); }},
      {"the status box goes one column right and seven rows up on the patch screen", RunPatchLevel, "F8 ESC",
       [] {
         EXPECT_EQ(Mpu.MidiChannel, 1);
         EXPECT_EQ(WindowEntry(StatusAreaWindow).FirstColumn, 1);
         EXPECT_EQ(WindowEntry(StatusAreaWindow).Top, TextRowY(21, 0) - TextRowY(7, 0));
       }},
      {"and a third of a row down on the partial screen", RunPartial(1), "F5 ESC",
       [] {
         EXPECT_EQ(WindowEntry(StatusAreaWindow).FirstColumn, 0);
         // The third is a whole-number division, so a cell 14 lines high would move the box down
         // by 4.
         EXPECT_EQ(WindowEntry(StatusAreaWindow).Top, TextRowY(21, 0) + Scr.CellHeight / 3);
       }},
      {"F3 on the tone screen switches dynamics", RunUpperTone, "F3 ESC", [] { EXPECT_TRUE(Env.DynamicsOn); }},
      {"F4 then F3: dynamics on switches the time bar off", RunPartial(0), "F4 F3 ESC",
       [] {
         // This case and the next press the two keys in opposite orders. Dynamics and the time bar
         // exclude each other, and the one switched on last wins whichever came first.
         EXPECT_TRUE(Env.DynamicsOn);
         EXPECT_FALSE(Env.TimebarOn);
       }},
      {"F3 then F4: the time bar on switches dynamics off", RunPartial(0), "F3 F4 ESC",
       [] {
         EXPECT_FALSE(Env.DynamicsOn);
         EXPECT_TRUE(Env.TimebarOn);
       }},
      {"F6 and F5 switch MIDI thru", RunPatchLevel, "F6 ESC", [] { EXPECT_TRUE(Mpu.MidiThru); }},
      {"F5 switches it off again", RunPatchLevel, "F6 F5 ESC", [] { EXPECT_FALSE(Mpu.MidiThru); }},
      {"F10 sends the whole patch", RunPartial(2), "F10 ESC",
       [] {
         const PatchData& p = Lib.EditBuffer;
         // The 448 bytes go out as two messages of 224, in this order, and the second one starts
         // at offset 224 of the buffer.
         EXPECT_EQ(SentHex(), (std::vector<std::string>{
                                  Hex(BuildDt1(0, 0, std::span<const uint8_t>(p.data(), 224))),
                                  Hex(BuildDt1(0, 224, std::span<const uint8_t>(p.data() + 224, 224)))}));
       }},
      {"0 steps the test velocity", RunPatchLevel, "0 0 ESC", [] { EXPECT_EQ(Notes.TestVelocity, 120); }},
      {"Backspace leaves a level like Esc", RunPartial(0), "BKSP",
       [] { EXPECT_TRUE(Screens.PartialScreenActive); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // No case inherits a setting from the one before, so the checks can use absolute values. That
    // is why the case that switches MIDI thru off has to press F6 itself first.
    StartEditor();
    PlayKeys(c.Run, c.Keys);
    c.Check();
  }
}

TEST_P(EditorTest, AKeyWhileTheTestNoteSoundsOnlyEndsIt) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::string Key;
    uint8_t Velocity;   // TestVelocity afterwards
  };
  const std::vector<Case> cases = {
      {"Right does not move the cursor", RunPartial(0), "RIGHT", 60},
      {"Up changes no value", RunPatchLevel, "UP", 60},
      {"Space does not go down", RunPatchLevel, "SPACE", 60},
      {"Esc does not leave", RunUpperTone, "ESC", 60},
      {"0 ends it and steps the velocity", RunUpperTone, "0", 90},
      // The scan code goes with its 0: read later as an ordinary key, alt-N's
      // 49 would be the digit 1 and start a note again.
      {"alt-N plays no note and types no name", RunPatchLevel, "ALT-N", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    // The first step fills these in while the note sounds and the second compares with them. They
    // are recorded, not written out, because the cases start on different screens.
    bool patchScreen = false, toneScreen = false, partialScreen = false;
    Play(c.Run, {{"4", nullptr,
                  [&] {
                    EXPECT_TRUE(Notes.TestNoteOn);
                    patchScreen = Screens.PatchScreenActive;
                    toneScreen = Screens.ToneScreenActive;
                    partialScreen = Screens.PartialScreenActive;
                  }},
                 {c.Key, nullptr,
                  [&] {
                    EXPECT_FALSE(Notes.TestNoteOn);
                    EXPECT_FALSE(Notes.NoteSounding);
                    EXPECT_EQ(Ed.CurrentField, 0);
                    EXPECT_EQ(Screens.PatchScreenActive, patchScreen);
                    EXPECT_EQ(Screens.ToneScreenActive, toneScreen);
                    EXPECT_EQ(Screens.PartialScreenActive, partialScreen);
                  }},
                 {"ESC"}});
    // Exactly one note on and one note off: the second key neither started another note nor sent a
    // parameter change. 3C is 60, the velocity before any step, so in the case of the 0 key the
    // new 90 does not reach the note already sounding.
    EXPECT_EQ(SentHex(), (std::vector<std::string>{"90 45 3C", "80 45 40"}));
    EXPECT_EQ(Notes.TestVelocity, c.Velocity);
  }
}

TEST_P(EditorTest, MuteLettersSwitchThePartialMutes) {
  // q and Q alike; e (the librarian's edit key) is PARTIAL 3 here.
  struct Case {
    const char* Keys;
    // The flips are XORed into the starting bytes set below, 3 for upper and 1 for lower: q turns
    // 3 into 2, and E with r turns 1 into 2. Pressing both cases of a letter flips its bit twice,
    // so the six-key case ends where it began yet still sends six messages.
    uint8_t UpperFlip, LowerFlip;   // the bits switched in the end
    size_t Sent;
  };
  for (const Case& c : {Case{"q", 1, 0, 1}, Case{"Q", 1, 0, 1}, Case{"w W e E r R", 0, 0, 6}, Case{"E r", 0, 3, 2}}) {
    SCOPED_TRACE(c.Keys);
    StartEditor();
    Lib.EditBuffer[128 + 46] = 3;
    Lib.EditBuffer[320 + 46] = 1;
    // Copied after the two bytes are set and before any key. Comparing the whole buffer at the end
    // also shows that no other byte was touched.
    PatchData expected = Lib.EditBuffer;
    expected[128 + 46] ^= c.UpperFlip;
    expected[320 + 46] ^= c.LowerFlip;
    Play(RunUpperTone, {{std::string(c.Keys) + " RIGHT", nullptr,
                         [] {
                           EXPECT_TRUE(KeyBufferEmpty());
                           EXPECT_EQ(Ed.CurrentField, 1);   // the keys after them still act
                           EXPECT_TRUE(Screens.ToneScreenActive);
                         }},
                        {"ESC"}});
    EXPECT_EQ(Lib.EditBuffer, expected);
    EXPECT_EQ(SentHex().size(), c.Sent) << "one DT1 a key";
  }
}

// The time bar grows along the envelope time axis between the two graphs
// while a note sounds, and stops on a key or the note's end; clearing it
// leaves the boxes' border above the strip as it was (on cga too).
TEST_P(EditorTest, TimeBarRunsWhileANoteSounds) {
  struct Case {
    const char* Name;
    std::function<void()> NoteOn;    // starts the note
    // A case ends the bar either with this function or with StopKeys. The other is left null or
    // empty.
    std::function<void()> Stop;      // ends the bar
    std::string StopKeys;
    std::vector<std::string> Sent;   // what reached the D-50
  };
  // The inner lambda holds its own copy of the bytes, because it is called in Play, long after the
  // parameter of the outer one is gone.
  auto inject = [](Bytes bytes) { return [bytes] { Rig.Port->Inject(bytes); }; };
  const std::vector<Case> cases = {
      {"a test note, stopped by Right, which is discarded", [] { PushKey('4'); }, nullptr, "RIGHT",
       {"90 45 3C", "80 45 40"}},
      {"a note played on the D-50, ended there", inject({0x90, 0x3C, 0x50}), inject({0x80, 0x3C, 0x40}), "",
       {}},
      {"a D-50 note, stopped by alt-N: neither code of it acts later", inject({0x90, 0x3C, 0x50}), nullptr,
       "ALT-N", {}},
  };
  for (const char* adapter : {"vga", "cga"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " on " + adapter);
      StartEditor(adapter);
      // These live outside the steps because the first step fills them and the later ones measure
      // against them. `before` is taken with the time bar switched on but no note sounding, so
      // what differs later in the strip is the bar.
      PixelBox strip, tva;
      std::vector<uint8_t> before;
      int early = 0;
      Play(RunPartial(0),
           {{"F4", nullptr,
             [&] {
               EXPECT_TRUE(Env.TimebarOn);
               strip = WindowPixels(8);
               tva = WindowPixels(TvaGraphWindow);
               before = Screenshot();
             }},
            {"", c.NoteOn, [&] {
               EXPECT_FALSE(In.EditorKeysLive) << "the bar runs";
               early = RightmostChanged(before, strip);
               EXPECT_GE(early, strip.Left) << "the bar is drawn in the strip";
               // The upper bound catches a bar that appears at full length at once instead of
               // growing from the left edge.
               EXPECT_LT(early, strip.Left + 40) << "it starts at the left";
             },
             300},
            {"", nullptr, [&] { EXPECT_GT(RightmostChanged(before, strip), early) << "the bar grows"; }, 300},
            {c.StopKeys, c.Stop,
             [&] {
               EXPECT_TRUE(In.EditorKeysLive);
               EXPECT_FALSE(Notes.NoteSounding);
               EXPECT_FALSE(Notes.TestNoteOn);
               EXPECT_EQ(LitPixels(strip), 0) << "the strip is cleared, bar and all";
               EXPECT_EQ(ChangedIn(before, Screenshot(), tva), 0) << "nothing is left in the TVA graph";
               // The bottom border of the TIME and LEVEL boxes over the strip
               // (one row lower on the 200-line screens).
               const int border = TextRowY(14, 0) + (CgaGroup() ? 1 : 0);
               // Top and Bottom are the same row, so the box is a single line of pixels. The count
               // below finds gaps in it, and the comparison with `before` also finds a changed
               // colour.
               const PixelBox line{strip.Left, border, strip.Right, border};
               EXPECT_EQ(LitPixels(line), strip.Right - strip.Left + 1) << "the border is drawn";
               EXPECT_EQ(ChangedIn(before, Screenshot(), line), 0) << "and stays drawn";
               // The field is still 0, so Right was used up in stopping the bar, and the empty
               // buffer shows that no second code of alt-N is waiting to act.
               EXPECT_EQ(Ed.CurrentField, 0);
               EXPECT_TRUE(KeyBufferEmpty());
             }},
            {"ESC"}});
      // Nothing is expected for notes that came from the D-50: they are not sent back to it, and
      // stopping the bar with a key sends no note off for them.
      EXPECT_EQ(SentHex(), c.Sent);
    }
  }
}

// The tests above run once with each patch source, so their expected numbers must hold for both. A
// test that depends on patch contents sets those bytes itself, as the mute test does.
INSTANTIATE_TEST_SUITE_P(Patches, EditorTest, ::testing::Values(PatchSource::Recorded, PatchSource::Own),
                         PatchSourceName);

}  // namespace
