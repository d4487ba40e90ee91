// The editor end to end with the simulated D-50: every change reaches the
// D-50 at once, byte for byte. A headless run of d50edit edits one field on
// each level, types the patch name and a tone name, copies the upper tone
// onto the lower one, leaves the editor, inserts the patch into slot 2 and
// saves the bank; its transcript's outgoing messages and the saved bank are
// checked. The same keys played in-process against the simulator show its
// temporary area equal to the EditBuffer.
#include <sstream>

#include "editor_fixture.h"

namespace {

// What the editor session sends, in order, for a patch that starts as `p`;
// `p` ends as the EditBuffer does.
std::vector<std::string> SessionMessages(PatchData& p) {
  std::vector<std::string> out;
  auto set = [&](uint16_t offset, uint8_t value) {
    p[offset] = value;
    out.push_back(ParameterHex(offset, value));
  };
  auto name = [&](uint16_t offset, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) set(static_cast<uint16_t>(offset + i), NameCodeOf(text[i]));
  };
  // Patch level: REVERB BALANCE (field 6, patch byte 31) up by one; the patch name.
  set(384 + 31, static_cast<uint8_t>(p[384 + 31] + 1));
  name(384, "Vibes EDIT");
  // The upper tone copied, pasted over the lower one with Y: the whole patch goes out.
  std::copy_n(p.begin(), 192, p.begin() + 192);
  out.push_back(Hex(BuildDt1(0, 0, std::span<const uint8_t>(p.data(), 224))));
  out.push_back(Hex(BuildDt1(0, 224, std::span<const uint8_t>(p.data() + 224, 224))));
  // Tone level, lower tone: LOW HZ (offset 357) up; its name.
  set(357, static_cast<uint8_t>(p[357] + 1));
  name(320, "LowT");
  // Partial level, upper partial 1: TVA LEVEL1 (offset 44) down.
  set(44, static_cast<uint8_t>(p[44] - 1));
  return out;
}

// The editor's keys from the patch level's entry to its end.
const std::vector<std::string> EditorKeys = {
    "key RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT", "key UP",   // field 6 up
    "key ALT-N", "type Vibes EDIT", "key ENTER",           // the patch name
    "key LEFT LEFT LEFT LEFT LEFT LEFT", "key SPACE",      // field 0: the upper tone
    "key ENTER", "key ESC",                                // copy it, back to the patch
    "key RIGHT", "key SPACE",                              // field 1: the lower tone
    "key ENTER", "key Y",                                  // paste the upper tone
    "key RIGHT RIGHT RIGHT RIGHT RIGHT", "key UP",         // LOW HZ up
    "key ALT-N", "type LowT", "key ENTER",                 // the tone name
    "key ESC", "key LEFT", "key SPACE",                    // back, the upper tone
    "key RIGHT", "key SPACE",                              // door 1: upper partial 1
    "key LEFT LEFT LEFT LEFT LEFT", "key DOWN",            // TVA LEVEL1 down
    "key ESC", "key ESC", "key ESC",                       // partial, tone, patch level
};

std::vector<std::string> LinesOf(const std::string& transcript, const std::string& kind) {
  std::vector<std::string> lines;
  std::istringstream in(transcript);
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string rest = line.substr(space + 1);
    if (rest.rfind(kind + " ", 0) == 0) lines.push_back(rest.substr(kind.size() + 1));
  }
  return lines;
}

struct EditorEndToEnd : ::testing::TestWithParam<PatchSource> {
  void SetUp() override {
    EditorPatchSource = GetParam();
    if (GetParam() == PatchSource::Recorded) SharedData("");   // skipped without the recordings
  }
};

TEST_P(EditorEndToEnd, EveryChangeReachesTheD50AndTheBankHoldsThePatch) {
  const std::string dir = MakeTempDir();
  const std::string initbank = ReadFile(SourcePath("INITBANK.D50"));
  ASSERT_EQ(initbank.size(), static_cast<size_t>(BankSize));
  WriteFile(dir + "/INITBANK.D50", initbank);

  std::string script = "idle\nkey SPACE\nidle\nkey SPACE\nwait 8000\nidle\n";
  // The D-50 holds the vibraphone as patch 1; Up re-highlights row 1 and its
  // program change puts it into the temporary area; Space opens the editor.
  script += "d50 memory " + EditorPatchFile() + "\nkey UP\nidle\nkey SPACE\nidle\n";
  for (const std::string& step : EditorKeys) script += step + "\nidle\n";
  // Row 2, insert, save as EDITED.D50, exit.
  script += "key DOWN\nidle\nkey INS\nidle\nkey INS\nidle\n";
  script += "key S\nidle\nkey D\nidle\nkey S\nidle\ntype EDITED\nidle\nkey ENTER\nidle\n";
  script += "key Q\nidle\nkey Y\nwait 5000\n";
  const HarnessRun run = RunHeadless(script, {"--midi", "sim"}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Errors << run.Transcript;

  PatchData edited = EditorPatch();
  const std::vector<std::string> expected = SessionMessages(edited);

  // Everything sent from the editor's data requests on: the two requests of
  // the fetch, then exactly one message per change, nothing else.
  const auto out = LinesOf(run.Transcript, "out");
  const auto fetch = std::find(out.begin(), out.end(), "F0 41 00 14 11 00 00 00 00 01 60 1F F7");
  ASSERT_NE(fetch, out.end()) << run.Transcript;
  ASSERT_GE(out.end() - fetch, 2);
  EXPECT_EQ(*(fetch + 1), "F0 41 00 14 11 00 01 60 00 01 60 3E F7");
  // After the editor, the librarian's highlights in PATCH mode again (the
  // insert released the patch): program changes to patch 2.
  const auto back = std::find_if(fetch + 2, out.end(), [](const std::string& m) { return m.rfind("C0", 0) == 0; });
  EXPECT_EQ(std::vector<std::string>(fetch + 2, back), expected);
  EXPECT_TRUE(std::all_of(back, out.end(), [](const std::string& m) { return m == "C0 01"; }));

  const std::string saved = ReadFile(dir + "/EDITED.D50");
  ASSERT_EQ(saved.size(), static_cast<size_t>(BankSize));
  EXPECT_EQ(saved.substr(PatchOffset(2), PatchSize), std::string(edited.begin(), edited.end()));
  EXPECT_EQ(NameText(reinterpret_cast<const uint8_t*>(saved.data()) + PatchOffset(2) + PatchNameOffset,
                     PatchNameLength),
            "Vibes EDIT        ");
  EXPECT_EQ(NameText(reinterpret_cast<const uint8_t*>(saved.data()) + PatchOffset(2) + LowerCommon, ToneNameLength),
            "LowT" + NameText(EditorPatch().data() + UpperCommon + 4, ToneNameLength - 4))
      << "the pasted upper tone's name, its first four characters typed over";
  // Every other slot and the reverb data as loaded.
  std::string rest = saved, initial = initbank;
  rest.erase(PatchOffset(2), PatchSize);
  initial.erase(PatchOffset(2), PatchSize);
  EXPECT_EQ(rest, initial);
}

// The same session in-process: the simulator's temporary area ends equal to
// the EditBuffer.
TEST_P(EditorEndToEnd, TheD50sTemporaryAreaFollowsTheEditBuffer) {
  StartEditor("vga", true);
  Sim.Temp = Lib.EditBuffer;   // as after the fetch
  std::string keys;
  for (const std::string& step : EditorKeys) {
    if (step.rfind("type ", 0) == 0) {
      for (char c : step.substr(5)) keys += (c == ' ' ? std::string("SPACE") : std::string(1, c)) + " ";
    } else {
      keys += step.substr(4) + " ";
    }
  }
  PlayKeys(RunPatchLevel, keys);
  PatchData edited = EditorPatch();
  SessionMessages(edited);
  EXPECT_EQ(Lib.EditBuffer, edited);
  Delay(100);   // the last message has crossed the cable
  EXPECT_EQ(Sim.Temp, Lib.EditBuffer);
  EXPECT_EQ(Sim.BadChecksums, 0u);
  StopEditor();
}

INSTANTIATE_TEST_SUITE_P(Patches, EditorEndToEnd, ::testing::Values(PatchSource::Recorded, PatchSource::Own),
                         PatchSourceName);

}  // namespace
