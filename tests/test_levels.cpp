// The editor's level loops driven by keys and the mouse on the headless
// machine: cursor movement, value changes and what reaches the D-50, going
// down and up the levels, names and the tone copy.
#include "editor_fixture.h"

namespace {

int16_t FieldColumn(EditLevel level, int16_t f) { return Field(level, f).Column; }

TEST_F(EditorTest, CursorMovesWrapAndJump) {
  struct Case {
    const char* Name;
    EditLevel Level;
    std::string Keys;
    int16_t Expected;
  };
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
    const auto run = c.Level == EditLevel::Patch ? RunPatchLevel
                     : c.Level == EditLevel::Tone ? RunUpperTone
                                                  : RunPartial(0);
    Play(run, {Step{c.Keys, nullptr,
                    [&] {
                      EXPECT_EQ(Ed.CurrentField, c.Expected);
                      // The field cursor stands over the field's label: columns c - 1 .. c + 4.
                      EXPECT_EQ(WindowEntry(FieldCursorWindow).FirstColumn,
                                FieldColumn(c.Level, c.Expected) - 1);
                      EXPECT_EQ(WindowEntry(FieldCursorWindow).LastColumn,
                                FieldColumn(c.Level, c.Expected) + 4);
                    }},
               Step{"ESC"}});
    EXPECT_TRUE(SentHex().empty()) << "moving the cursor sends nothing";
  }
}

}  // namespace
