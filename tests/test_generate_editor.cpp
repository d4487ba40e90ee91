// The generating keys in the running editor, against the simulated D-50:
// randomise over each level's scope with locked fields, blend between the
// two cursors' patches, merge them, the amount and the limits; after every
// generated patch the D-50's temporary area holds it. And the same flow
// headless through d50edit, read back from its transcript and saved bank.
#include "editor_fixture.h"
#include "generate/editkeys.h"
#include "generate/generate.h"

namespace {

// Machine time after a key for the patch to cross the cable (2 x 234 bytes).
constexpr uint32_t CrossedMs = 1000;

bool FieldsLegal(const PatchData& p) {
  for (const PatchField& f : PatchFields)
    if (p[static_cast<size_t>(f.Byte)] > f.Max) return false;
  return true;
}

// The bytes of `a` and `b` that differ, as offsets.
std::vector<int> Differences(const PatchData& a, const PatchData& b) {
  std::vector<int> d;
  for (int i = 0; i < PatchSize; ++i)
    if (a[static_cast<size_t>(i)] != b[static_cast<size_t>(i)]) d.push_back(i);
  return d;
}

PatchData OtherPatch() {
  PatchData p = EditorPatch();
  RandomState rng = SeedRandom(77);
  RandomisePatch(p, {}, 100, false, FieldLocks{}, rng);
  SetPatchName(p, "Second");
  return p;
}

// Bank 1's cursor patch is the one edited, bank 2's another.
struct GenerateInEditor : SimEditorTest {
  void SetUp() override {
    SimEditorTest::SetUp();
    if (!Started) return;
    std::copy(Lib.EditBuffer.begin(), Lib.EditBuffer.end(), BankOf(1).begin());
    const PatchData other = OtherPatch();
    std::copy(other.begin(), other.end(), BankOf(2).begin());
  }
};

}  // namespace

// Two fields locked on the patch screen, three randomisations: each a new
// patch in the temporary area, the locked fields and everything outside the
// fields as they were. Three undos then go back through them to the start,
// the temporary area following each.
TEST_P(GenerateInEditor, RandomiseThreeTimesWithTwoLockedFieldsAndUndoThreeTimes) {
  const PatchData start = Lib.EditBuffer;
  constexpr int ReverbBalance = PatchBlock + 31, OutputLevel = PatchBlock + 32;   // fields 6 and 8
  std::vector<PatchData> generated;
  auto check = [&] {
    EXPECT_EQ(Sim.Temp, Lib.EditBuffer);
    EXPECT_EQ(Lib.EditBuffer[ReverbBalance], start[ReverbBalance]);
    EXPECT_EQ(Lib.EditBuffer[OutputLevel], start[OutputLevel]);
    EXPECT_TRUE(FieldsLegal(Lib.EditBuffer));
    EXPECT_TRUE(Lib.PatchCopied);
    const PatchData& before = generated.empty() ? start : generated.back();
    EXPECT_GT(Differences(before, Lib.EditBuffer).size(), 20u);
    generated.push_back(Lib.EditBuffer);
  };
  std::vector<PatchData> undone;
  auto undo = [&] {
    EXPECT_EQ(Sim.Temp, Lib.EditBuffer);
    undone.push_back(Lib.EditBuffer);
  };
  Play(RunPatchLevel, {
                          Step{Repeat("RIGHT", 6) + "ALT-L"},
                          Step{"RIGHT RIGHT ALT-L"},
                          Step{"ALT-R", nullptr, check, CrossedMs},
                          Step{"ALT-R", nullptr, check, CrossedMs},
                          Step{"ALT-R", nullptr, check, CrossedMs},
                          Step{"CTRL-Z", nullptr, undo, CrossedMs},
                          Step{"CTRL-Z", nullptr, undo, CrossedMs},
                          Step{"CTRL-Z", nullptr, undo, CrossedMs},
                          Step{"ESC"},
                      });
  ASSERT_EQ(generated.size(), 3u);
  ASSERT_EQ(undone.size(), 3u);
  EXPECT_EQ(undone[0], generated[1]);
  EXPECT_EQ(undone[1], generated[0]);
  EXPECT_EQ(undone[2], start);
  EXPECT_EQ(Lib.EditBuffer, start);
  EXPECT_TRUE(Gen.Locks[ReverbBalance] && Gen.Locks[OutputLevel]);
  for (int b = 0; b < PatchSize; ++b) {
    bool field = false;
    for (const PatchField& f : PatchFields) field = field || f.Byte == b;
    if (!field) {
      EXPECT_EQ(generated.back()[static_cast<size_t>(b)], start[static_cast<size_t>(b)]) << b;
    }
  }
  EXPECT_EQ(Sim.Temp, start);
  EXPECT_EQ(Sim.BadChecksums, 0u);
}

// On the tone and partial screens only their own bytes change.
TEST_P(GenerateInEditor, RandomiseKeepsToTheScopeOfTheScreen) {
  const PatchData start = Lib.EditBuffer;
  PatchData afterTone{};
  Play(RunPatchLevel, {
                          Step{"RIGHT SPACE"},                    // the lower tone
                          Step{"ALT-R", nullptr, [&] { afterTone = Lib.EditBuffer; }, CrossedMs},
                          Step{"RIGHT RIGHT RIGHT SPACE"},        // door 3: lower partial 1
                          Step{"ALT-A ALT-A"},                    // 100 %
                          Step{"ALT-R", nullptr, nullptr, CrossedMs},
                          Step{"ESC ESC ESC"},
                      });
  for (int b : Differences(start, afterTone)) {
    EXPECT_GE(b, LowerPartial1);
    EXPECT_LT(b, PatchBlock);
  }
  EXPECT_FALSE(Differences(start, afterTone).empty());
  const auto partial = Differences(afterTone, Lib.EditBuffer);
  EXPECT_GT(partial.size(), 10u);
  for (int b : partial) {
    EXPECT_GE(b, LowerPartial1);
    EXPECT_LT(b, LowerPartial1 + ParameterBlockSize);
  }
  EXPECT_EQ(Sim.Temp, Lib.EditBuffer);
  EXPECT_EQ(Gen.AmountStep, 4);   // 100 %
}

// Alt+B steps the blend from bank 1's cursor patch to bank 2's, Alt+V back;
// Alt+M merges the two at the amount's weight.
TEST_P(GenerateInEditor, BlendStepsBetweenTheCursorsPatchesAndMergeMixesThem) {
  const PatchData first = CursorPatchOf(1), second = CursorPatchOf(2);
  PatchData atEnd{}, atNinety{};
  Play(RunPatchLevel, {
                          Step{Repeat("ALT-B", 10), nullptr, [&] { atEnd = Lib.EditBuffer; }, 2 * CrossedMs},
                          Step{"ALT-V", nullptr, [&] { atNinety = Lib.EditBuffer; }, CrossedMs},
                          Step{"ALT-A ALT-A"},                    // 100 %: all from bank 2
                          Step{"ALT-M", nullptr, nullptr, CrossedMs},
                          Step{"ESC"},
                      });
  EXPECT_EQ(atEnd, BlendPatches(first, second, 100, 100));
  for (int b = 0; b < PatchSize; ++b) {
    if (!IsNameByte(b)) {
      EXPECT_EQ(atEnd[static_cast<size_t>(b)], second[static_cast<size_t>(b)]) << b;
    }
  }
  EXPECT_EQ(atNinety, BlendPatches(first, second, 90, 100));
  for (const PatchField& f : PatchFields)
    EXPECT_EQ(Lib.EditBuffer[static_cast<size_t>(f.Byte)], std::min(second[static_cast<size_t>(f.Byte)], f.Max));
  EXPECT_EQ(NameText(Lib.EditBuffer.data() + PatchNameOffset, PatchNameLength),
            NameText(first.data() + PatchNameOffset, PatchNameLength));
  EXPECT_EQ(Sim.Temp, Lib.EditBuffer);
}

// With the limits on a randomised partial sounds; Alt+O lifts them; a field
// locked and unlocked again changes like the others.
TEST_P(GenerateInEditor, LimitsAndUnlocking) {
  PatchData limited{};
  Play(RunPatchLevel, {
                          Step{"SPACE RIGHT SPACE"},                               // upper partial 1
                          Step{"ALT-A ALT-A"},
                          Step{"ALT-R", nullptr, [&] { limited = Lib.EditBuffer; }, CrossedMs},
                          Step{"ALT-O ALT-L ALT-U"},
                          Step{"ALT-R ALT-R ALT-R", nullptr, nullptr, 3 * CrossedMs},
                          Step{"ESC ESC ESC"},
                      });
  EXPECT_GE(limited[UpperPartial1 + 35], 90);   // TVA LEVEL
  EXPECT_GE(limited[UpperPartial1 + 13], 30);   // TVF FREQ
  EXPECT_EQ(limited[UpperPartial1 + 2], 11);    // pitch KEY FOL 1
  EXPECT_FALSE(Gen.SaneLimits);
  EXPECT_NE(Lib.EditBuffer[UpperPartial1 + 0], limited[UpperPartial1 + 0]) << "COARSE, unlocked again";
  // The transcript's "gen" lines, in this order.
  const std::string log = TranscriptText();
  size_t at = 0;
  for (const char* line : {"gen amount 50 %\n", "gen amount 100 %\n", "gen randomise 100 % partial 1\n",
                           "gen limits off\n", "gen lock 0\n", "gen unlock all\n",
                           "gen randomise 100 % partial 1 (no limits)\n"}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << log;
  }
  EXPECT_EQ(Sim.Temp, Lib.EditBuffer);
}

INSTANTIATE_TEST_SUITE_P(Patches, GenerateInEditor, ::testing::Values(PatchSource::Recorded, PatchSource::Own),
                         PatchSourceName);

namespace {

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::istringstream in(hex);
  std::string b;
  while (in >> b) bytes.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
  return bytes;
}

// The whole patches sent to the temporary area, each from its two DT1
// halves (00-00-00 and 00-01-60, 224 bytes each), in the order sent.
std::vector<PatchData> WholePatchesSent(const std::string& transcript) {
  std::vector<PatchData> patches;
  std::istringstream in(transcript);
  std::string line;
  PatchData p{};
  bool firstHalf = false;
  while (std::getline(in, line)) {
    const auto at = line.find(" out F0 41 00 14 12 ");
    if (at == std::string::npos) continue;
    const std::vector<uint8_t> m = HexBytes(line.substr(at + 5));
    if (m.size() != 10 + 224) continue;
    if (m[5] == 0 && m[6] == 0 && m[7] == 0) {
      std::copy_n(m.begin() + 8, 224, p.begin());
      firstHalf = true;
    } else if (firstHalf && m[5] == 0 && m[6] == 0x01 && m[7] == 0x60) {
      std::copy_n(m.begin() + 8, 224, p.begin() + 224);
      patches.push_back(p);
      firstHalf = false;
    }
  }
  return patches;
}

}  // namespace

// The flow headless through d50edit with the simulated D-50: the patch in
// the temporary area opened, two fields locked, three randomisations, three
// undos, the result stored into slot 2 and the bank saved. Each
// randomisation and each undo went out whole; the locked fields kept the
// start's values; the undos went back through the patches to the start,
// which the bank holds.
TEST(GenerateHeadless, LockTwoFieldsRandomiseThreeTimesUndoThreeTimes) {
  EditorPatchSource = PatchSource::Own;
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/INITBANK.D50", ReadFile(SourcePath("INITBANK.D50")));
  std::string script = "idle\nkey SPACE\nidle\nkey SPACE\nwait 8000\nidle\n";
  script += "d50 temp " + EditorPatchFile() + "\nkey SPACE\nidle\n";
  for (const char* step : {"key RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT", "key ALT-L", "key RIGHT RIGHT", "key ALT-L",
                           "key ALT-R", "key ALT-R", "key ALT-R", "key CTRL-Z", "key CTRL-Z", "key CTRL-Z",
                           "key ESC", "key DOWN", "key INS", "key INS"})
    script += std::string(step) + "\nidle\n";
  script += "key S\nidle\nkey D\nidle\nkey S\nidle\ntype GEN\nidle\nkey ENTER\nidle\n";
  script += "key Q\nidle\nkey Y\nwait 5000\n";
  const HarnessRun run = RunHeadless(script, {"--midi", "sim"}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Errors << run.Transcript;

  const PatchData start = EditorPatch();
  const std::vector<PatchData> sent = WholePatchesSent(run.Transcript);
  ASSERT_EQ(sent.size(), 6u) << run.Transcript;
  PatchData before = start;
  for (int i = 0; i < 3; ++i) {
    const PatchData& p = sent[static_cast<size_t>(i)];
    EXPECT_EQ(p[PatchBlock + 31], start[PatchBlock + 31]);   // REVERB BALANCE, locked
    EXPECT_EQ(p[PatchBlock + 32], start[PatchBlock + 32]);   // OUTPUT LEVEL, locked
    EXPECT_TRUE(FieldsLegal(p));
    EXPECT_GT(Differences(before, p).size(), 20u);
    before = p;
  }
  EXPECT_EQ(sent[3], sent[1]);
  EXPECT_EQ(sent[4], sent[0]);
  EXPECT_EQ(sent[5], start);
  const std::string saved = ReadFile(dir + "/GEN.D50");
  ASSERT_EQ(saved.size(), static_cast<size_t>(BankSize));
  EXPECT_EQ(saved.substr(PatchOffset(2), PatchSize), std::string(start.begin(), start.end()));
  EXPECT_NE(run.Transcript.find("msg Field Locked"), std::string::npos);
  EXPECT_NE(run.Transcript.find("gen lock 415"), std::string::npos);
  EXPECT_NE(run.Transcript.find("gen lock 416"), std::string::npos);
}
