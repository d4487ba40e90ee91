// The title screen: its two pages as the user sees them on three adapters,
// and its pauses and key waits.
#include <filesystem>

#include "app/title.h"
#include "editor/layout.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "tests/support.h"
#include "tests/toolkit_fixture.h"

namespace {

TEST(TitleScreen, BothPagesMatchTheirPictures) {
  // Each page is held 10 s, then waits for a key with its prompt shown.
  const std::string script =
      "idle\n"
      "snap page1.png\n"
      "key SPACE\n"
      "idle\n"
      "snap page2.png\n"
      "quit\n";
  for (const char* adapter : {"vga", "cga", "herc"}) {
    SCOPED_TRACE(adapter);
    const std::string dir = MakeTempDir();
    const HarnessRun run = RunHeadless(script, {"--adapter", adapter}, dir);
    ASSERT_TRUE(std::filesystem::exists(dir + "/page1.png")) << run.Output << run.Transcript;
    EXPECT_TRUE(MatchesReference(dir + "/page1.png", std::string("title-page1-") + adapter));
    EXPECT_TRUE(MatchesReference(dir + "/page2.png", std::string("title-page2-") + adapter));
  }
}

struct KeyCase {
  const char* Name;
  std::vector<uint8_t> Keys;   // in the buffer before the title screen (0 then a scan code: extended)
  int KeysLeft;
};

TEST(TitleScreen, KeysPressedDuringThePausesEndTheWaits) {
  const KeyCase cases[] = {
      {"a key for each page", {'a', 'b'}, 0},
      {"an extended key: its second code ends the second wait", {0, ScanF1}, 0},
      {"an extended key and one more", {0, ScanF1, 'x'}, 1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit("vga");
    SetupGraphWindows();
    for (size_t i = 0; i < c.Keys.size(); ++i) {
      if (c.Keys[i] == 0)
        PushExtendedKey(c.Keys[++i]);
      else
        PushKey(c.Keys[i]);
    }
    const uint32_t start = NowMs();
    TitleScreen();
    const uint32_t spent = NowMs() - start;
    EXPECT_GE(spent, 20000u) << "two pauses of 10 s";
    EXPECT_LT(spent, 20050u) << "and no wait for a key already pressed";
    int left = 0;
    while (!KeyBufferEmpty()) {
      ReadKey();
      ++left;
    }
    EXPECT_EQ(left, c.KeysLeft);
    EXPECT_EQ(Err.LastToolkitError, -1);
  }
}

}  // namespace
