// The main body's start-up and shutdown: d50edit run headless showing the
// set-up screen, and the body in-process for what it leaves behind.
#include <filesystem>
#include <string>
#include <vector>

#include "app/mainbody.h"
#include "gfx/screen.h"
#include "graphs/editstate.h"
#include "midi/d50msg.h"
#include "model/bank.h"
#include "model/disk.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "machine/machine.h"
#include "tests/support.h"

namespace {

// The set-up screen ("Making Window Files for listed Graphics mode ...") with
// the adapter's data: its name, mode, resolution, e.g. (0, 0,639,199) on CGA
// and (0, 0,719,347) on Hercules, and colours.
TEST(StartupTest, SetupScreenShowsTheAdaptersData) {
  for (const char* adapter : {"vga", "cga", "herc"}) {
    SCOPED_TRACE(adapter);
    const std::string dir = MakeTempDir();
    // The title screen's two pages each wait for a key first.
    const HarnessRun run = RunHeadless("idle\nkey SPACE\nidle\nkey SPACE\nwait 2000\nsnap setup.png\n",
                                       {"--adapter", adapter}, dir);
    EXPECT_EQ(run.ExitCode, ExitNoInitBank) << "no INITBANK.D50 in the folder: " << run.Errors;
    EXPECT_NE(run.Transcript.find(" exit 6\n"), std::string::npos) << run.Transcript;
    EXPECT_TRUE(MatchesReference(dir + "/setup.png", std::string("setup-") + adapter));
  }
}

// In-process, in an empty directory: no INITBANK.D50, so the librarian
// reports the file error and returns, and the shutdown follows.
class MainBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir = std::filesystem::current_path();
    std::filesystem::current_path(MakeTempDir());
    Machine = MachineOptions{};
    Machine.Headless = true;
    MachineStart();
    TextConsole.EchoToStdout = false;
    Lib = LibraryState{};
    Scr = ScreenState{};
  }
  void TearDown() override {
    if (GraphicsOn()) CloseGraph();
    MachineStop();
    std::filesystem::current_path(oldDir);
  }
  std::filesystem::path oldDir;
  static int Run() {
    PushKey(' ');   // one key for each page of the title screen
    PushKey(' ');
    try {
      RunSystem();
    } catch (const ProgramHalt& halt) {
      return halt.Code;
    }
    return -1;   // the body never returns: it ends with Halt
  }
};

TEST_F(MainBodyTest, EndsInTextModeWithTheBanksFreed) {
  Lib.BankName = {"OLD", "NAMES"};
  Msg.SendData.fill(0);
  Msg.ReceivedMessage.fill(0);
  Ed.ToneCopyBuffer.fill(0);
  EXPECT_EQ(Run(), ExitNoInitBank) << "no INITBANK.D50: the end says so";
  EXPECT_FALSE(GraphicsOn());
  EXPECT_EQ(HeapInUse(), 0u);
  EXPECT_EQ(Lib.Banks[0], nullptr);
  EXPECT_EQ(Lib.Banks[1], nullptr);
  EXPECT_EQ(Lib.BankName[0], "");
  EXPECT_EQ(Lib.BankName[1], "");
  EXPECT_EQ(Lib.SwapBuffer[0], 0xFF);
  EXPECT_EQ(Lib.SwapBuffer[PatchSize - 1], 0xFF);
  // The other work buffers are filled with 0xFF at start-up too.
  for (uint8_t b : Msg.SendData) ASSERT_EQ(b, 0xFF);
  for (uint8_t b : Msg.ReceivedMessage) ASSERT_EQ(b, 0xFF);
  for (uint8_t b : Ed.ToneCopyBuffer) ASSERT_EQ(b, 0xFF);
  EXPECT_EQ(TextScreenChar(1, 1), ' ');
}

TEST_F(MainBodyTest, AHeapTooSmallForTheBanksEndsBeforeGraphics) {
  // No room at all, and room for the first bank only.
  for (const uint32_t limit : {0u, static_cast<uint32_t>(BankSize)}) {
    SCOPED_TRACE(limit);
    MachineReset();
    TextConsole.EchoToStdout = false;
    SetHeapLimit(limit);
    EXPECT_EQ(Run(), 203);
    EXPECT_FALSE(GraphicsOn());
    std::string line;
    for (int16_t c = 1; c <= 17; ++c) line += TextScreenChar(c, 1);
    EXPECT_EQ(line, "Runtime error 203");
  }
}

}  // namespace
