// The editor's level loops driven by keys and the mouse on the headless
// machine: cursor movement, value changes and what reaches the D-50, the
// redraws after a change, going down and up the levels, names and the tone
// copy.
#include "editor_fixture.h"

namespace {

int16_t FieldColumn(EditLevel level, int16_t f) { return Field(level, f).Column; }

std::function<void()> RunnerOf(EditLevel level) {
  return level == EditLevel::Patch ? RunPatchLevel : level == EditLevel::Tone ? RunUpperTone : RunPartial(0);
}

// The last fields are 20, 40 and 53, and End and Home step by 4, 8 and 10 on the patch, tone and
// partial screens. A jump past an end keeps no remainder: it lands on field 0 or on the last
// field, where a modulo would give another number.
TEST_P(EditorTest, CursorMovesWrapAndJump) {
  struct Case {
    const char* Name;
    EditLevel Level;
    std::string Keys;
    int16_t Expected;
  };
  // The keys start from field 0. Three LEFT on the patch screen pass 20 and 19 and stop on 18; END
  // then asks for 22, beyond 20, and gives 0. Five END on the partial screen reach 50; the sixth
  // asks for 60 and gives 0. Repeat leaves a blank after its last key, so another key name can be
  // appended directly.
  const std::vector<Case> cases = {
      {"patch: Left on field 0 goes to the last", EditLevel::Patch, "LEFT", 20},
      {"patch: Right on the last goes to field 0", EditLevel::Patch, "LEFT RIGHT", 0},
      {"patch: End steps by 4", EditLevel::Patch, "END END", 8},
      {"patch: End on 18 goes to 0 (18 + 4 > 20)", EditLevel::Patch, "LEFT LEFT LEFT END", 0},
      {"patch: Home below 0 goes to the last", EditLevel::Patch, "HOME", 20},
      {"tone: Left on field 0 goes to the last", EditLevel::Tone, "LEFT", 40},
      {"tone: Right on the last goes to field 0", EditLevel::Tone, "LEFT RIGHT", 0},
      {"tone: End steps by 8 and 40 + 8 goes to 0", EditLevel::Tone, Repeat("END", 5) + "END", 0},
      {"tone: Home from 8 goes to 0", EditLevel::Tone, "END HOME", 0},
      {"partial: Left on field 0 goes to the last", EditLevel::Partial, "LEFT", 53},
      {"partial: Right on the last goes to field 0", EditLevel::Partial, "LEFT RIGHT", 0},
      {"partial: Home on 5 goes to 53 (5 - 10 < 0)", EditLevel::Partial, Repeat("RIGHT", 5) + "HOME", 53},
      {"partial: End on 40 goes to 50", EditLevel::Partial, Repeat("END", 4) + "END", 50},
      {"partial: End on 50 goes to 0", EditLevel::Partial, Repeat("END", 5) + "END", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    Play(RunnerOf(c.Level), {Step{c.Keys, nullptr,
                                  [&] {
                                    EXPECT_EQ(Ed.CurrentField, c.Expected);
                                    // The cursor stands over the field's label: columns c - 1 .. c + 4.
                                    EXPECT_EQ(WindowEntry(FieldCursorWindow).FirstColumn,
                                              FieldColumn(c.Level, c.Expected) - 1);
                                    EXPECT_EQ(WindowEntry(FieldCursorWindow).LastColumn,
                                              FieldColumn(c.Level, c.Expected) + 4);
                                  }},
                             Step{"ESC"}});
    EXPECT_TRUE(SentHex().empty()) << "moving the cursor sends nothing";
  }
}

// Each row plants one byte, walks to its field and makes one change. The EditBuffer consists of
// 64-byte blocks: 0 and 64 are the upper tone's partials, 128 the upper tone itself, 192 and 256
// the lower partials, 320 the lower tone and 384 the patch.
TEST_P(EditorTest, ValueChangesAreClampedStoredAndSent) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::string Keys;        // to the field, then the change
    int16_t Offset;          // the field's byte in the EditBuffer
    int Stored;              // its value before (the vibraphone recording's own where it matters)
    uint8_t Expected;
    const char* Dt1;         // the message as it must leave, or nullptr for ParameterHex
  };
  // Offset 357 leaves as the address bytes 00 02 65, seven bits to a byte: 357 = 2 * 128 + 101,
  // and 101 is 65 hex. The byte before F7 is the checksum that fills address and data up to a
  // multiple of 128: 2 + 101 + 5 = 108, and 128 - 108 = 20, which is 14 hex.
  const std::vector<Case> cases = {
      {"Up on COARSE at its maximum sends it again", RunPartial(0), "UP", 0, 72, 72,
       "F0 41 00 14 12 00 00 00 48 38 F7"},
      {"PgUp on COARSE 70 gives 72", RunPartial(0), "PGUP", 0, 70, 72, nullptr},
      {"a stored 0x80 becomes the maximum going up", RunPartial(0), "UP", 0, 0x80, 72, nullptr},
      {"a stored 0x80 becomes the maximum going down", RunPartial(0), "DOWN", 0, 0x80, 72, nullptr},
      {"PgDn on the TVA bias level 5 gives 0", RunPartial(0), Repeat("END", 3) + Repeat("RIGHT", 8) + "PGDN",
       38, 5, 0, nullptr},
      {"Down at 0 sends 0 again", RunPatchLevel, Repeat("END", 3) + "RIGHT DOWN", 384 + 20, 0, 0, nullptr},
      {"lower partial 2 writes its own block", RunPartial(3), "RIGHT UP", 256 + 1, 50, 51, nullptr},
      {"upper partial 2 writes its own block", RunPartial(1), "LEFT DOWN", 64 + 48, 1, 0, nullptr},
      {"the lower tone's LOW HZ is offset 357", [] { ToneLevel(1); }, Repeat("RIGHT", 5) + "UP", 357, 4, 5,
       "F0 41 00 14 12 00 02 65 05 14 F7"},
      {"tone structure up to its maximum", RunUpperTone, "PGUP", 128 + 10, 2, 6, nullptr},
      {"patch output mode", RunPatchLevel, Repeat("RIGHT", 4) + "UP", 384 + 29, 0, 1, nullptr},
      // Reverb type: bytes 0..31 (shown 1..32), the last 16 the bank's own reverbs.
      {"reverb type 30 up to 31", RunPatchLevel, Repeat("RIGHT", 5) + "UP", 384 + 30, 30, 31, nullptr},
      {"reverb type 31 is kept going up", RunPatchLevel, Repeat("RIGHT", 5) + "UP", 384 + 30, 31, 31, nullptr},
      {"a stored 32 becomes 31 going up", RunPatchLevel, Repeat("RIGHT", 5) + "UP", 384 + 30, 32, 31, nullptr},
      {"reverb type 30 down to 29", RunPatchLevel, Repeat("RIGHT", 5) + "DOWN", 384 + 30, 30, 29, nullptr},
      {"reverb type 31 down to 30", RunPatchLevel, Repeat("RIGHT", 5) + "DOWN", 384 + 30, 31, 30, nullptr},
      {"a stored 32 becomes 31 going down", RunPatchLevel, Repeat("RIGHT", 5) + "DOWN", 384 + 30, 32, 31, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    Lib.EditBuffer[c.Offset] = static_cast<uint8_t>(c.Stored);
    PatchData expected = Lib.EditBuffer;
    // A stored byte above the range comes out as the maximum in both directions. That fits a step
    // followed by a clamp: 0x80 is 128, Down makes it 127, still above 72, so 72 is stored.
    // Clamping before the step would give 71.
    expected[c.Offset] = c.Expected;
    PlayKeys(c.Run, c.Keys + " ESC");
    EXPECT_EQ(Lib.EditBuffer, expected);
    // Comparing with a list of one also fixes the count: a change that ends on the value already
    // stored, such as Up at 72, is still sent, and sent once.
    EXPECT_EQ(SentHex(), std::vector<std::string>{c.Dt1 ? c.Dt1 : ParameterHex(c.Offset, c.Expected)});
    EXPECT_TRUE(Lib.PatchCopied);
    EXPECT_EQ(Ed.NewValue, c.Expected);
  }
}

// After a change only the graphs that show the changed field are drawn again.
TEST_P(EditorTest, ChangesRedrawTheirGraphs) {
  // Redrawn and Untouched are functions because the table is built before StartEditor and the
  // level run; the boxes are worked out when the check compares the two screenshots.
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::string ToField;
    std::string Change;
    std::function<PixelBox()> Redrawn;
    std::function<PixelBox()> Untouched;
  };
  const auto window = [](int16_t n) { return [n] { return WindowPixels(n); }; };
  // The first four rows form pairs in which the graph one row expects to change is the one the
  // other expects to stay: TVF against TVA, EQ against pitch. Five LEFT from field 0 of the
  // partial screen run from 53 down to 49.
  const std::vector<Case> cases = {
      {"TVF SUS LV", RunPartial(0), Repeat("RIGHT", 33), "PGDN", window(TvfGraphWindow), window(TvaGraphWindow)},
      {"TVA LEVEL1", RunPartial(0), Repeat("LEFT", 5), "PGDN", window(TvaGraphWindow), window(TvfGraphWindow)},
      {"EQ LOW HZ", RunUpperTone, Repeat("RIGHT", 5), "PGUP", window(ToneEqWindow), window(PitchGraphWindow)},
      {"pitch LEVEL0", RunUpperTone, Repeat("RIGHT", 21), "PGUP", window(PitchGraphWindow), window(ToneEqWindow)},
      {"structure: the diagram follows", RunUpperTone, "", "UP", [] { return CellBox(28, 2, 35, 8); },
       window(ToneEqWindow)},
      {"output mode: the routing diagram", RunPatchLevel, Repeat("RIGHT", 4), "UP",
       [] { return CellBox(56, 4, 77, 12); }, [] { return WindowPixels(29); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    std::vector<uint8_t> before;
    // The first picture is taken once the cursor has reached the field; otherwise its own movement
    // could count as a difference.
    Play(c.Run, {Step{c.ToField, nullptr, [&] { before = Screenshot(); }},
                 Step{c.Change, nullptr,
                      [&] {
                        const auto after = Screenshot();
                        EXPECT_GT(ChangedIn(before, after, c.Redrawn()), 0);
                        EXPECT_EQ(ChangedIn(before, after, c.Untouched()), 0);
                      }},
                 Step{"ESC"}});
  }
}

// The routing diagram is drawn with thick lines; the envelopes drawn after an
// output-mode change must look as they do without it.
TEST_P(EditorTest, EnvelopesAfterAnOutputModeChangeAreDrawnThin) {
  struct Case {
    const char* Name;
    std::string Keys;
    std::function<void()> Do;
    std::string Leave;
  };
  // The injected bytes are a MIDI note-on: 90 hex for channel 1, then key 60 and velocity 30. F3
  // has switched dynamics on before it arrives.
  const std::vector<Case> cases = {
      {"the tone screen's thumbnails after going down", "SPACE", nullptr, "ESC ESC"},
      {"the patch screen's thumbnails redrawn for a note with dynamics on", "F3",
       [] { Rig.Port->Inject({0x90, 0x3C, 30}); }, "ESC"},
  };
  // Cuts the first thumbnail out of the screen picture, row after row; Bottom and Right still
  // belong to the box, hence the <= in both loops. The whole screen can't be compared, because the
  // changed output mode alters other parts of it, such as the routing diagram.
  auto thumbnail = [] {
    const PixelBox box = WindowPixels(FirstThumbWindow);
    const auto shot = Screenshot();
    std::vector<uint8_t> pixels;
    for (int y = box.Top; y <= box.Bottom; ++y)
      for (int x = box.Left; x <= box.Right; ++x)
        pixels.push_back(shot[static_cast<size_t>(y * FramebufferWidth() + x)]);
    return pixels;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> plain, afterChange;
    // Two runs from a fresh start, alike but for the UP on field 4, the output mode. The empty
    // string begins with its terminating zero, so the first run fills plain, the reference, and
    // the second fills afterChange.
    for (const char* change : {"", "UP"}) {
      StartEditor();
      std::vector<uint8_t>& shown = change[0] ? afterChange : plain;
      Play(RunPatchLevel,
           {{Repeat("RIGHT", 4) + change}, {c.Keys}, {"", c.Do, [&] { shown = thumbnail(); }}, {c.Leave}});
    }
    ASSERT_EQ(plain.size(), afterChange.size());
    int differing = 0;
    for (size_t i = 0; i < plain.size(); ++i) differing += plain[i] != afterChange[i];
    EXPECT_EQ(differing, 0) << "pixels of the first thumbnail";
  }
}

// Partials are numbered 0 to 3, the first two belonging to tone 0 and the others to tone 1.
// BlockBase is the offset of the shown block in the EditBuffer, so lower partial 2 is tone 1,
// partial 3, base 256.
TEST_P(EditorTest, GoingDownAndUpTheLevels) {
  // A tone screen expects its tone's first partial, 0 or 2, as CurrentPartial. A negative Partial
  // means it is not checked, as on the patch screen.
  struct Expect {
    bool PartialScreen, ToneScreen, PatchScreen;
    int16_t Tone, Partial, BlockBase, Field;
  };
  // Turns an expected state into a check for a later step. The inner function copies e, because
  // the Expect written in the table is a temporary that is gone when Play makes the call.
  auto state = [](const Expect& e) {
    return [e] {
      EXPECT_EQ(Screens.PartialScreenActive, e.PartialScreen);
      EXPECT_EQ(Screens.ToneScreenActive, e.ToneScreen);
      EXPECT_EQ(Screens.PatchScreenActive, e.PatchScreen);
      EXPECT_EQ(Ed.CurrentTone, e.Tone);
      if (e.Partial >= 0) {
        EXPECT_EQ(Ed.CurrentPartial, e.Partial);
      }
      EXPECT_EQ(Ed.BlockBase, e.BlockBase);
      EXPECT_EQ(Ed.CurrentField, e.Field);
      // The field cursor stands over the current field of the screen shown.
      const EditLevel level = e.PartialScreen ? EditLevel::Partial : e.ToneScreen ? EditLevel::Tone : EditLevel::Patch;
      EXPECT_EQ(WindowEntry(FieldCursorWindow).FirstColumn, FieldColumn(level, e.Field) - 1);
      EXPECT_EQ(WindowEntry(FieldCursorWindow).Bottom,
                Scr.CellHeight * (Field(level, e.Field).Row - 2) + Scr.LabelBarHeight - 2);
    };
  };
  const Expect patchAt2{false, false, true, 0, -1, 384, 2};
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::vector<Step> Steps;
  };
  // Tone field 3 on the upper tone is a door into the other tone: it opens partial 2, and Esc then
  // ends on the lower tone, base 320, still on field 3. In the first '*' row, 37 LEFT go from 0 to
  // 40 and then 36 further down to 4. After '*' has moved on from partial 3 to partial 0, Esc
  // shows the upper tone but keeps field 4, the door that was used, rather than the door of
  // partial 0.
  const std::vector<Case> cases = {
      {"Space on patch field 2 opens the upper tone, Esc comes back to field 2", RunPatchLevel,
       {{"RIGHT RIGHT SPACE", nullptr, state({false, true, false, 0, 0, 128, 0})},
        {"ESC", nullptr, state(patchAt2)},
        {"ESC"}}},
      {"Space on patch field 1 opens the lower tone", RunPatchLevel,
       {{"RIGHT SPACE", nullptr, state({false, true, false, 1, 2, 320, 0})}, {"ESC ESC"}}},
      {"Space on tone fields 0, 5 and 40 does nothing", RunUpperTone,
       {{"SPACE", nullptr, state({false, true, false, 0, 0, 128, 0})},
        {Repeat("RIGHT", 5) + "SPACE", nullptr, state({false, true, false, 0, 0, 128, 5})},
        {"LEFT LEFT LEFT LEFT LEFT LEFT SPACE", nullptr, state({false, true, false, 0, 0, 128, 40})},
        {"ESC"}}},
      {"the door of partial 3 opens lower partial 1; Esc comes back to the door", RunUpperTone,
       {{"RIGHT RIGHT RIGHT SPACE", nullptr, state({true, false, false, 1, 2, 192, 0})},
        {"ESC", nullptr, state({false, true, false, 1, 2, 320, 3})},
        {"ESC"}}},
      {"back from a partial left on the door's own field number, the cursor is on the door", RunUpperTone,
       {{"RIGHT RIGHT RIGHT SPACE RIGHT RIGHT RIGHT", nullptr, state({true, false, false, 1, 2, 192, 3})},
        {"ESC", nullptr, state({false, true, false, 1, 2, 320, 3})},
        {"ESC"}}},
      {"'*' on lower partial 2 opens upper partial 1 on the same field; Esc: the upper tone on the door",
       [] { ToneLevel(1); },
       {{"LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT "
         "LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT LEFT",
         nullptr, state({false, true, false, 1, 2, 320, 4})},
        {"SPACE", nullptr, state({true, false, false, 1, 3, 256, 0})},
        {Repeat("RIGHT", 7) + "*", nullptr, state({true, false, false, 0, 0, 0, 7})},
        {"ESC", nullptr, state({false, true, false, 0, 0, 128, 4})},
        {"ESC"}}},
      {"'*' cycles upper 1, upper 2, lower 1, lower 2, upper 1", RunUpperTone,
       {{"RIGHT SPACE", nullptr, state({true, false, false, 0, 0, 0, 0})},
        {"*", nullptr, state({true, false, false, 0, 1, 64, 0})},
        {"*", nullptr, state({true, false, false, 1, 2, 192, 0})},
        {"*", nullptr, state({true, false, false, 1, 3, 256, 0})},
        {"*", nullptr, state({true, false, false, 0, 0, 0, 0})},
        {"ESC ESC"}}},
      {"'*' does nothing on the tone screen", RunUpperTone,
       {{"RIGHT *", nullptr, [] {
           // The flag is checked besides the screen, since a request that was merely stored would
           // not show here.
           EXPECT_TRUE(Screens.ToneScreenActive);
           EXPECT_FALSE(Ed.NextPartialRequest);
         }},
        {"ESC"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    Play(c.Run, c.Steps);
    EXPECT_TRUE(SentHex().empty());
  }
}

// The partial mutes (tone fields 1..4) are shown, not changed.
TEST_P(EditorTest, UpAndDownOnTheMutesChangeNothing) {
  for (int door = 1; door <= 4; ++door) {
    SCOPED_TRACE(door);
    StartEditor();
    const PatchData before = Lib.EditBuffer;
    PlayKeys(RunUpperTone, Repeat("RIGHT", door) + "UP DOWN PGUP PGDN ESC");
    // The equal buffer alone would not prove enough, since DOWN could restore what UP had changed.
    // The empty message list and the cleared PatchCopied catch an edit that was undone.
    EXPECT_EQ(Lib.EditBuffer, before);
    EXPECT_TRUE(SentHex().empty());
    EXPECT_FALSE(Lib.PatchCopied);
  }
}

// Names are stored as codes, not ASCII: 0 is a space, A to Z are 1 to 26, a to z are 27 to 52, the
// digits run from 1 at 53 to 0 at 62, and '-' is 63. So b is 27 + 1 = 28 and y is 27 + 24 = 51. A
// name starts at the first byte of its block.
TEST_P(EditorTest, NamesAreTypedAndSentCharacterByCharacter) {
  using Sends = std::vector<std::pair<uint16_t, uint8_t>>;
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::string Keys;
    int16_t Offset;
    std::vector<uint8_t> Codes;   // the name's first bytes afterwards; the rest stays
    // In typing order, repeats included: for X, y and Backspace, offset 321 is sent twice, first
    // as 51 and then as 0.
    Sends Sent;
  };
  // Twelve letters typed into a tone name store and send ten, A to J as 1 to 10; K and L neither
  // overwrite the last character nor run on into byte 330.
  const std::vector<Case> cases = {
      {"the patch name: letters, digits, '-' and space", RunPatchLevel, "ALT-N A b 1 0 - SPACE z ENTER", 384,
       {1, 28, 53, 62, 63, 0, 52},
       {{384, 1}, {385, 28}, {386, 53}, {387, 62}, {388, 63}, {389, 0}, {390, 52}}},
      {"two letters change only the lower tone name's first two characters", [] { ToneLevel(1); },
       "ALT-N X y ENTER", 320, {24, 51}, {{320, 24}, {321, 51}}},
      {"Backspace blanks the cell and the character", [] { ToneLevel(1); }, "ALT-N X y BKSP ENTER", 320,
       {24, 0}, {{320, 24}, {321, 51}, {321, 0}}},
      {"Backspace at the first character does nothing", RunUpperTone, "ALT-N BKSP X ENTER", 128, {24},
       {{128, 24}}},
      {"an extended key types nothing", RunUpperTone, "ALT-N X LEFT F1 Y ENTER", 128, {24, 25},
       {{128, 24}, {129, 25}}},
      {"a full name ignores further characters", [] { ToneLevel(1); },
       "ALT-N A B C D E F G H I J K L ENTER", 320, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {{320, 1}, {321, 2}, {322, 3}, {323, 4}, {324, 5}, {325, 6}, {326, 7}, {327, 8}, {328, 9}, {329, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    PatchData expected = Lib.EditBuffer;
    // Lays the typed codes over the loaded name. The characters after them keep their old codes,
    // so name entry must not clear the name first.
    std::copy(c.Codes.begin(), c.Codes.end(), expected.begin() + c.Offset);
    std::vector<std::string> sent;
    for (const auto& [offset, code] : c.Sent) sent.push_back(ParameterHex(offset, code));
    PlayKeys(c.Run, c.Keys + " ESC");
    EXPECT_EQ(Lib.EditBuffer, expected);
    EXPECT_EQ(SentHex(), sent);
    EXPECT_TRUE(Lib.PatchCopied) << "a renamed patch counts as edited";
  }
}

// If ALT-N opened a name entry here, X would appear as code 24 in the buffer and as a message.
// Instead X and ENTER reach the partial level, which must not turn them into an edit either.
TEST_P(EditorTest, AltNOnThePartialScreenTypesNothing) {
  const PatchData before = Lib.EditBuffer;
  PlayKeys(RunPartial(0), "ALT-N X ENTER ESC");
  EXPECT_EQ(Lib.EditBuffer, before);
  EXPECT_TRUE(SentHex().empty());
}

// ENTER on a tone screen has two meanings. With nothing copied it takes the shown tone into
// Ed.ToneCopyBuffer; with a copy at hand and the other tone shown it puts the question and waits
// for the answer.
TEST_P(EditorTest, CopyTonePastesAfterTheQuestion) {
  struct Case {
    const char* Name;
    std::string Answer;
    bool Pasted;
  };
  const std::vector<Case> cases = {
      {"Y pastes the upper tone over the lower one and restarts its screen", "Y", true},
      {"other keys wait; a lower-case n declines", "x F1 n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    const PatchData original = Lib.EditBuffer;
    PatchData pasted = original;
    // A tone is 192 bytes, two partial blocks and its own. Pasting the upper tone fills bytes 192
    // to 383 and leaves the patch block from 384 on as it was.
    std::copy_n(original.begin(), 192, pasted.begin() + 192);
    // SPACE on patch field 0 opens the upper tone and ENTER copies it; ESC RIGHT SPACE goes over
    // to the lower tone, where the second ENTER raises the question. The checks run between the
    // steps, so the waiting question is examined before its answer is typed.
    Play(RunPatchLevel,
         {{"SPACE ENTER", nullptr,
           [&] {
             EXPECT_TRUE(Ed.ToneCopied);
             EXPECT_EQ(Ed.CopiedTone, 0);
             EXPECT_TRUE(std::equal(Ed.ToneCopyBuffer.begin(), Ed.ToneCopyBuffer.end(), original.begin()));
           }},
          {"ESC RIGHT SPACE ENTER", nullptr,
           [&] {   // the question waits: copied tone 1, shown tone 2
             EXPECT_TRUE(Ed.ToneCopied);
             EXPECT_EQ(Ed.CopiedTone, 0);
             EXPECT_EQ(Ed.CurrentTone, 1);
             EXPECT_EQ(Lib.EditBuffer, original);
           }},
          {c.Answer, nullptr,
           [&] {
             // Either answer uses up the copy: ToneCopied is cleared after a no as well.
             EXPECT_FALSE(Ed.ToneCopied);
             EXPECT_TRUE(Screens.ToneScreenActive);
             EXPECT_EQ(Ed.CurrentTone, 1);
             EXPECT_EQ(Ed.BlockBase, 320);
           }},
          {"ESC ESC"}});
    EXPECT_EQ(Lib.EditBuffer, c.Pasted ? pasted : original);
    if (c.Pasted) {
      // A paste sends the whole patch instead of single parameters, as two messages of 224 data
      // bytes from offsets 0 and 224. Together they cover the 448 bytes of the seven blocks.
      EXPECT_EQ(SentHex(), (std::vector<std::string>{
                               Hex(BuildDt1(0, 0, std::span<const uint8_t>(pasted.data(), 224))),
                               Hex(BuildDt1(0, 224, std::span<const uint8_t>(pasted.data() + 224, 224)))}));
    } else {
      EXPECT_TRUE(SentHex().empty());
    }
    EXPECT_EQ(Lib.PatchCopied, c.Pasted) << "a pasted tone counts as an edit";
  }
}

TEST_P(EditorTest, ClickOnAValueSelectsItsField) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    // The cell row is one less than the field's row number: a value on row 20 is hit in cell row
    // 19 and missed in 20. The hit area is three columns wide from the field's column, here 75 to
    // 77.
    int16_t Column, Row;   // the clicked cell
    // The level starts on field 0, so a row expecting 0 says that the click selected nothing.
    int16_t Expected;
  };
  const std::vector<Case> cases = {
      {"first column of OUTPUT LEVEL (75, row 20)", RunPatchLevel, 75, 19, 8},
      {"its third column", RunPatchLevel, 77, 19, 8},
      {"its fourth column: nothing", RunPatchLevel, 78, 19, 0},
      {"the column before it: nothing", RunPatchLevel, 74, 19, 0},
      {"its baseline row: nothing", RunPatchLevel, 75, 20, 0},
      {"the label bar above: nothing", RunPatchLevel, 75, 18, 0},
      {"MIDI TRANS on the bottom row", RunPatchLevel, 3, 23, 9},
      {"the tone's LOW HZ", RunUpperTone, 46, 6, 5},
      {"the partial's TVA END LV", RunPartial(0), 76, 21, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    const PatchData before = Lib.EditBuffer;
    Play(c.Run, {{"",
                  [&] {
                    MouseHostMove(CellX(c.Column), CellY(c.Row));
                    MouseHostButtons(MouseLeft);
                  },
                  nullptr, 20},
                 {"", [] { MouseHostButtons(0); }, [&] { EXPECT_EQ(Ed.CurrentField, c.Expected); }},
                 {"ESC"}});
    EXPECT_EQ(Lib.EditBuffer, before);
    EXPECT_TRUE(SentHex().empty()) << "a click without movement changes no value";
  }
}

// While the button is held on a value, vertical movement changes it by one per pixel. Upwards from
// 48 the first messages carry 56 and 64. Downwards six samples of 8 reach 0, and 700 ms at 70 ms a
// sample leaves time for more.
TEST_P(EditorTest, DragChangesTheValueByThePixelDistance) {
  struct Case {
    const char* Name;
    int Pixels;         // direction of the movement: one pixel per 10 ms
    uint32_t HoldMs;
  };
  const std::vector<Case> cases = {
      {"upwards raises it", +1, 400},
      {"downwards lowers it, down to 0 and no further", -1, 700},
  };
  constexpr uint16_t balance = 384 + 31;   // REVERB BALANCE, field 6 at column 60, row 20
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    Lib.EditBuffer[balance] = 48;   // as in the vibraphone recording
    const int start = Lib.EditBuffer[balance];
    Play(RunPatchLevel, {{"",
                          [] {
                            MouseHostMove(CellX(61), CellY(19));
                            MouseHostButtons(MouseLeft);
                          },
                          nullptr, c.HoldMs, MoveMouse(c.Pixels)},
                         {"", [] { MouseHostButtons(0); }, [] { EXPECT_EQ(Ed.CurrentField, 6); }},
                         {"ESC"}});
    // Every 70 ms sample of holding, the pixels moved since the pointer was
    // put back: the 7 of the sample and the one that ended the rest before
    // it (no movement is lost), clamped to 0..100.
    ASSERT_GE(Rig.Sent.size(), 4u);
    // Replays the drag from the start value, clamping after each sample; once the value is 0, a
    // further sample has to send 0 again.
    int value = start;
    for (size_t i = 0; i < Rig.Sent.size(); ++i) {
      value = std::clamp(value + 8 * c.Pixels, 0, 100);
      EXPECT_EQ(Rig.Sent[i].Hex, ParameterHex(balance, static_cast<uint8_t>(value))) << i;
      if (i > 0) {
        EXPECT_GE(Rig.Sent[i].AtMs - Rig.Sent[i - 1].AtMs, 70u) << i;
      }
    }
    EXPECT_EQ(Lib.EditBuffer[balance], value);
    // Makes sure the lower limit was really reached; with fewer than six samples the loop would
    // pass without testing it.
    if (c.Pixels < 0) {
      EXPECT_EQ(value, 0);
    }
  }
}

// A tap on a value (press and release both before the level polls the
// mouse, as a touchpad gives them) selects its field as a click does.
TEST_P(EditorTest, ATapOnAValueSelectsItsField) {
  StartEditor();
  // The three calls share one action, so the level can't poll between press and release and finds
  // the button up at its next look. It has to learn of the press from something other than the
  // current button state.
  Play(RunPatchLevel, {{"",
                        [] {
                          MouseHostMove(CellX(75), CellY(19));
                          MouseHostButtons(MouseLeft);
                          MouseHostButtons(0);
                        },
                        [] { EXPECT_EQ(Ed.CurrentField, 8) << "OUTPUT LEVEL"; }},
                       {"ESC"}});
  EXPECT_TRUE(SentHex().empty()) << "a tap moves no value";
}

// A press acts once however long it is held, and a tap (pressed and let go
// between two polls) acts once too: the right button goes down one level,
// both buttons leave one.
TEST_P(EditorTest, RightButtonDescendsAndBothButtonsLeaveOneLevel) {
  // A longer press gives the level more chances to act again, which would show as one level too
  // many in the check after the release.
  for (const uint32_t ms : {0u, 30u, 100u, 170u}) {
    SCOPED_TRACE(ms == 0 ? std::string("taps") : std::to_string(ms) + " ms presses");
    StartEditor();
    // The press, and the check once it is over.
    auto press = [ms](uint16_t buttons, std::function<void()> check = nullptr) {
      // A tap puts press and release into one action and is a single step; a held press takes two,
      // with the check after the release. This matters below, where the last step of a held press
      // is removed.
      if (ms == 0)
        return std::vector<Step>{{"",
                                  [buttons] {
                                    MouseHostButtons(buttons);
                                    MouseHostButtons(0);
                                  },
                                  check}};
      return std::vector<Step>{{"", [buttons] { MouseHostButtons(buttons); }, nullptr, ms},
                               {"", [] { MouseHostButtons(0); }, check}};
    };
    auto screens = [](bool partial, bool tone, bool patch) {
      return [=] {
        EXPECT_EQ(Screens.PartialScreenActive, partial);
        EXPECT_EQ(Screens.ToneScreenActive, tone);
        EXPECT_EQ(Screens.PatchScreenActive, patch);
      };
    };
    // The path is the right button to the upper tone, the key RIGHT to its first door, the right
    // button into partial 0, then both buttons three times: back to the tone, back to the patch
    // and out.
    std::vector<Step> steps;
    for (std::vector<Step> part :
         {press(MouseRight, screens(false, true, false)), std::vector<Step>{{"RIGHT", nullptr, nullptr}},
          press(MouseRight, screens(true, false, false)), press(MouseLeft | MouseRight, screens(false, true, false)),
          press(MouseLeft | MouseRight, screens(false, false, true)), press(MouseLeft | MouseRight)})
      steps.insert(steps.end(), part.begin(), part.end());
    if (ms != 0) steps.pop_back();   // the last press ends the level while it is held
    bool returned = false;
    Play([&] {
           PatchLevel();
           returned = In.ExitRequest;
         },
         steps);
    EXPECT_TRUE(returned) << "the patch level leaves ExitRequest for the librarian";
  }
}

// With dynamics on, a note played on the D-50 redraws the level's envelopes
// once at its velocity.
TEST_P(EditorTest, DynamicsRedrawTheEnvelopesForANote) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    int16_t Window;   // an envelope the note's velocity changes
  };
  const std::vector<Case> cases = {
      {"patch screen: the thumbnails", RunPatchLevel, FirstThumbWindow},
      {"tone screen: the thumbnails", RunUpperTone, FirstThumbWindow},
      {"partial screen: the TVA envelope", RunPartial(0), TvaGraphWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    std::vector<uint8_t> before;
    // The reference picture is taken after F3, so that a difference found later comes from the
    // note and not from switching dynamics on.
    Play(c.Run, {{"F3", nullptr,
                  [&] {
                    EXPECT_TRUE(Env.DynamicsOn);
                    before = Screenshot();
                  }},
                 {"", [] { Rig.Port->Inject({0x90, 0x3C, 30}); },
                  [&] {
                    EXPECT_GT(ChangedIn(before, Screenshot(), WindowPixels(c.Window)), 0);
                    EXPECT_FALSE(Notes.NoteSounding) << "drawn once for the note";
                    EXPECT_EQ(Notes.NoteVelocity, 30);
                  }},
                 {"ESC ESC"}});
  }
}

// The status box of the patch and tone screens covers part of the lower
// tone's partial boxes and thumbnails: drawing those again must leave the box
// whole on top. Drawing the box once more then changes none of its pixels.
TEST_P(EditorTest, TheStatusBoxStaysOverTheLowerTonesPictures) {
  struct Case {
    const char* Name;
    std::function<void()> Run;
    std::string Keys;
    bool Note;   // a note played on the D-50 with dynamics on
  };
  // ENTER copies the shown tone, which brings up the status box, and ESC returns to the patch
  // screen with the copy still held. RIGHT SPACE then opens the lower tone, whose pictures lie
  // partly under the box.
  const std::vector<Case> cases = {
      {"lower tone screen: its structure diagram", RunPatchLevel, "SPACE ENTER ESC RIGHT SPACE", false},
      {"lower tone screen: a structure change", RunPatchLevel, "SPACE ENTER ESC RIGHT SPACE UP", false},
      {"tone screen: the thumbnails for a note", RunUpperTone, "ENTER F3", true},
      {"patch screen: the thumbnails for a note", RunPatchLevel, "SPACE ENTER ESC F3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartEditor();
    const auto note = [&c] {
      if (c.Note) Rig.Port->Inject({0x90, 0x3C, 30});
    };
    Play(c.Run, {{c.Keys},
                 {"", note,
                  [] {
                    // Without a box on the screen, drawing one would change pixels for another
                    // reason, so both conditions come first. ASSERT leaves just this function; the
                    // ESC keys of the last step still end the levels.
                    ASSERT_TRUE(Ed.ToneCopied);
                    ASSERT_TRUE(Screens.StatusSaved);
                    const auto shown = Screenshot();
                    DrawStatusLine(1, static_cast<int16_t>(-TextRowY(7, 0)));
                    EXPECT_EQ(ChangedIn(shown, Screenshot(), CellBox(1, 14, 29, 16)), 0);
                  }},
                 {"ESC ESC ESC"}});
  }
}

// Runs the TEST_P cases above once per PatchSource value. An expectation that depends on a byte's
// value therefore needs that byte planted first, or a comparison with the buffer as loaded.
INSTANTIATE_TEST_SUITE_P(Patches, EditorTest, ::testing::Values(PatchSource::Recorded, PatchSource::Own),
                         PatchSourceName);

}  // namespace
