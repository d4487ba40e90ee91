// The toolkit's error reporter: fatal ends in child processes (exit code and
// the text screen as the child left it), the paused report in-process.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gfx/errors.h"
#include "gfx/graphwin.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "machine/machine.h"
#include "tests/support.h"

namespace {

void FreshMachine() {
  Machine = MachineOptions{};
  Machine.Adapter = "vga";
  Machine.Headless = true;
  MachineStart();
  TextConsole.EchoToStdout = false;
  Graph = GraphState{};
  Scr = ScreenState{};
  Err = ErrorState{};
  Win = WindowState{};
  Gw = GraphWindowState{};
  Saved = SaveUnderState{};
}

void StartGraphics() {
  FreshMachine();
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
}

std::string TextRow(int16_t row) {
  std::string line;
  for (int16_t c = 1; c <= TextColumns; ++c) line += TextScreenChar(c, row);
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

// Runs the reporter in the child of a death test and ends the child with the
// run's exit code, after writing the text screen's non-blank rows to the
// standard error as "row|text" and whether graphics are still on.
[[noreturn]] void ReportInChild(int16_t procedure, int16_t code) {
  int exitCode = 99;   // the reporter returned
  try {
    ToolkitError(procedure, code);
  } catch (const ProgramHalt& halt) {
    exitCode = halt.Code;
  }
  for (int16_t r = 1; r <= TextRows; ++r)
    if (!TextRow(r).empty()) std::fprintf(stderr, "%d|%s\n", r, TextRow(r).c_str());
  std::fprintf(stderr, "graphics %s\n", GraphicsOn() ? "on" : "off");
  std::fflush(stderr);
  std::_Exit(exitCode);
}

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override {
    Graph = GraphState{};
    MachineStop();
  }
};

TEST_F(ErrorsTest, FatalEnds) {
  struct Case {
    const char* Name;
    bool Fatal, Pause;
    int16_t Procedure, Code;
    const char* Screen;   // a regular expression over the child's report
  };
  const Case cases[] = {
      {"procedure 28", true, true, 28, 2, "1\\|FATAL Error 1: illegal procedure number 28\n"},
      {"procedure 28 with no switch", false, false, 28, 2,
       "1\\|FATAL Error 1: illegal procedure number 28\n"},
      {"procedure -1 is 255 in its low byte", false, true, -1, 2,
       "1\\|FATAL Error 1: illegal procedure number -1\n"},
      {"code 8", true, true, 1, 8, "1\\|FATAL Error 2: illegal Error code 8\n"},
      {"code 8 in pause mode", false, true, 1, 8, "1\\|FATAL Error 2: illegal Error code 8\n"},
      {"code 264 is 8 in its low byte", true, true, 3, 264,
       "1\\|FATAL Error 2: illegal Error code 264\n"},
      {"window number", true, true, 4, 2, "24\\|Vanto Graphix Error #2 in procedure #4\n"},
      {"procedure 257 passes as 1", true, true, 257, 2,
       "24\\|Vanto Graphix Error #2 in procedure #257\n"},
      {"code 259 passes as 3", true, false, 3, 259, "24\\|Vanto Graphix Error #259 in procedure #3\n"},
      {"heap", true, true, 15, 6, "24\\|Vanto Graphix Error #6 in procedure #15\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartGraphics();
    Err.ErrorsFatal = c.Fatal;
    Err.ErrorPause = c.Pause;
    // Graphics are left and the message stands alone on the text screen.
    EXPECT_EXIT(ReportInChild(c.Procedure, c.Code), ::testing::ExitedWithCode(0),
                std::string("^") + c.Screen + "graphics off\n$");
    Graph = GraphState{};
    MachineStop();
  }
}

TEST_F(ErrorsTest, PauseSwallowsKeysUntilEnter) {
  StartGraphics();
  Err.ErrorsFatal = false;
  Err.ToolkitCursorColumn = 5;
  Err.ToolkitCursorRow = 7;
  PushKey('x');
  PushKey(27);
  PushExtendedKey(3);    // a scan code of 3 is no Ctrl+C
  PushExtendedKey(13);   // nor is a scan code of 13 Enter
  PushKey(13);
  PushKey('y');          // left for whoever reads next
  ToolkitError(16, 3);
  EXPECT_EQ(Err.LastToolkitError, 3);
  EXPECT_TRUE(GraphicsOn());   // the run goes on in graphics
  EXPECT_TRUE(Scr.GraphicsActive);
  EXPECT_EQ(TextRow(24), "Vanto Graphix Error #3 in procedure #16");
  EXPECT_EQ(TextRow(25), ".  Hit enter:");
  EXPECT_EQ(WhereX(), 5);   // back at the toolkit's cursor
  EXPECT_EQ(WhereY(), 7);
  ASSERT_FALSE(KeyBufferEmpty());
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_TRUE(KeyBufferEmpty());
}

TEST_F(ErrorsTest, PauseEndsTheRunOnCtrlC) {
  StartGraphics();
  Err.ErrorsFatal = false;
  PushKey('a');
  PushKey(3);
  PushKey(13);
  EXPECT_EXIT(ReportInChild(2, 2), ::testing::ExitedWithCode(0), "graphics off\n$");
}

TEST_F(ErrorsTest, WithoutSwitchesOnlyTheCodeIsKept) {
  StartGraphics();
  Err.ErrorsFatal = false;
  Err.ErrorPause = false;
  PushKey('z');
  ToolkitError(1, 3);
  EXPECT_EQ(Err.LastToolkitError, 3);
  EXPECT_EQ(TextRow(24), "");
  EXPECT_EQ(ReadKey(), 'z');   // no key was taken
  EXPECT_TRUE(GraphicsOn());
}

TEST_F(ErrorsTest, SwitchesAndClearToLineEnd) {
  FreshMachine();
  Err.ErrorsFatal = false;
  Err.ErrorPause = false;
  SetErrorsFatal();
  SetErrorPause();
  EXPECT_TRUE(Err.ErrorsFatal);
  EXPECT_TRUE(Err.ErrorPause);
  // Without graphics the text line is cleared from the cursor on.
  WriteText("keep this|drop this");
  GotoXY(10, 1);
  ClearToLineEnd();
  EXPECT_EQ(TextRow(1), "keep this");
  // With graphics the blanks go through the graphics text output, one a
  // column from the toolkit's cursor column to column 79.
  StartGraphics();
  MoveTo(0, 20);
  Err.ToolkitCursorColumn = 70;
  ClearToLineEnd();
  EXPECT_EQ(GetX(), 10 * 8);
  Err.ToolkitCursorColumn = 80;
  ClearToLineEnd();
  EXPECT_EQ(GetX(), 10 * 8);
}

}  // namespace
