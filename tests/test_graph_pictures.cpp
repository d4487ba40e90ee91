// The envelope and equalizer graphs as the running program shows them, run
// headless with the vibraphone recording (graphs-*.png) or the own fixture
// patch (graphs-own-*.png) as patch 1, compared pixel for
// pixel with reference pictures: the patch screen (thumbnails, both EQ
// curves), the tone screen (pitch envelope, EQ curve, thumbnails), the
// partial screen (TVF and TVA envelopes) as first shown, after F1, after F2,
// and with dynamics on after a test note at velocity 30.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi/syxfile.h"
#include "model/bank.h"
#include "tests/support.h"

namespace {

// The shipped INITBANK.D50 with the single patch of `set` in slot 1.
bool WritePatchBank(const FixtureSet& set, const std::string& dir, std::string& error) {
  SyxImage image;
  if (!ReadSyxFile(set.Path(set.Patch), image, error)) return false;
  if (image.Patches.empty()) {
    error = "no patch in " + set.Patch;
    return false;
  }
  std::string bank = ReadFile(SourcePath("INITBANK.D50"));
  if (bank.size() != static_cast<size_t>(BankSize)) {
    error = "INITBANK.D50 is not a bank";
    return false;
  }
  std::copy(image.Patches.front().begin(), image.Patches.front().end(), bank.begin());
  WriteFile(dir + "/INITBANK.D50", bank);
  return true;
}

// Title pages, then Enter copies patch 1 into the EditBuffer and E opens the
// patch level; Right Right Space the upper tone, Right Space its first
// partial. On the partial screen: F1 halves the time scale, F2 doubles it
// again (now with the wider level range), F3 switches dynamics on, three
// presses of 0 step the test velocity 60 -> 90 -> 120 -> 30 and 1 plays it.
constexpr const char* Script =
    "idle\nkey SPACE\nidle\nkey SPACE\n"
    "idle\nkey ENTER\nidle\nkey E\nidle\nsnap patch.png\n"
    "key RIGHT\nkey RIGHT\nkey SPACE\nidle\nsnap tone.png\n"
    "key RIGHT\nkey SPACE\nidle\nsnap partial.png\n"
    "key F1\nidle\nsnap partial-f1.png\n"
    "key F2\nidle\nsnap partial-f2.png\n"
    "key F3\nkey 0\nkey 0\nkey 0\nkey 1\nidle\nsnap partial-dynamics.png\n"
    "quit\n";

}  // namespace

class GraphPictures : public ::testing::TestWithParam<FixtureSet> {
 protected:
  void SetUp() override { SkipWithout(GetParam()); }
};

TEST_P(GraphPictures, APatchOnEveryEditorScreen) {
  const std::vector<std::string> pictures = {"patch",      "tone",       "partial",
                                             "partial-f1", "partial-f2", "partial-dynamics"};
  for (const char* adapter : {"vga", "cga"}) {
    SCOPED_TRACE(adapter);
    const std::string dir = MakeTempDir();
    std::string error;
    ASSERT_TRUE(WritePatchBank(GetParam(), dir, error)) << error;
    const HarnessRun run = RunHeadless(Script, {"--adapter", adapter}, dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors << run.Transcript;
    for (const std::string& picture : pictures) {
      SCOPED_TRACE(picture);
      const std::string prefix = GetParam().Recorded ? "graphs-" : "graphs-own-";
      EXPECT_TRUE(MatchesReference(dir + "/" + picture + ".png", prefix + picture + "-" + adapter));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Data, GraphPictures, ::testing::ValuesIn(FixtureSets()), FixtureSetName);
