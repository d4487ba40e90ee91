// Graphics start-up and its measures on every adapter, the set-up screen,
// and text and numbers on the character grid.
#include <string>
#include <vector>

#include "gfx/errors.h"
#include "gfx/graphwin.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "host/png.h"
#include "machine/machine.h"
#include "tests/support.h"

namespace {

void FreshToolkit(const std::string& adapter) {
  Machine = MachineOptions{};
  Machine.Adapter = adapter;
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

// Start-up as the main body does it: GraphicsStart, then left and bottom
// justification for the grid text.
void StartScreen(const std::string& adapter) {
  FreshToolkit(adapter);
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
}

void StopScreen() {
  Graph = GraphState{};
  MachineStop();
}

using Picture = std::vector<std::vector<uint8_t>>;
Picture Snapshot() {
  Picture p;
  for (int y = 0; y < FramebufferHeight(); ++y)
    p.emplace_back(FramebufferRow(int16_t(y)), FramebufferRow(int16_t(y)) + FramebufferWidth());
  return p;
}

// What the library itself draws for `text` with its bottom-left at (x, y):
// the picture a grid operation must produce on a cleared screen.
Picture DrawnByLibrary(int16_t x, int16_t y, const std::string& text) {
  ClearDevice();
  SetTextStyle(DefaultFont, HorizDir, 1);
  OutTextXY(x, y, text);
  Picture p = Snapshot();
  ClearDevice();
  return p;
}

class ScreenTest : public ::testing::Test {
 protected:
  void TearDown() override { StopScreen(); }
};

TEST_F(ScreenTest, MeasuresOfEveryAdapter) {
  struct Case {
    const char* Adapter;
    int16_t Driver, MaxX, MaxY;
    uint8_t MaxColor, CellHeight, QuarterCell;
    int16_t BaselineOffset;
    uint8_t ColumnLimit, LabelBarHeight;
    uint16_t VideoSegment;
    bool CgaGroup;
    uint8_t LabelBoxFill, LabelBoxInk;
    int16_t Clamp0, Clamp85, ClampMinus2;   // ClampColumn of 0, 85 and -2
    int16_t Row25, RowMinus1, Row1Third;    // TextRowY(25, 0), (-1, 0), (1, 3)
  };
  const Case cases[] = {
      {"cga", 1, 639, 199, 1, 8, 2, 1, 80, 7, 0xB800, true, 1, 0, 0, 80, 0, 199, 0, 10},
      // MCGA and VGA are moved out of the 640 x 480 mode that detection chooses.
      {"mcga", 2, 639, 199, 1, 8, 2, 1, 80, 7, 0xB800, true, 1, 0, 0, 80, 0, 199, 0, 10},
      {"ega", 3, 639, 349, 15, 14, 3, -2, 80, 9, 0xA000, false, 4, 15, 0, 80, 0, 349, 0, 18},
      // EGA64 counts as a small screen whatever its mode; its cell follows its MaxY.
      {"ega64", 4, 639, 349, 3, 14, 3, 1, 80, 7, 0xA000, true, 4, 3, 0, 80, 0, 349, 0, 18},
      {"egamono", 5, 639, 349, 1, 14, 3, -2, 80, 9, 0xA000, false, 1, 0, 0, 80, 0, 349, 0, 18},
      // Hercules: columns shifted 4 to the right, limited to 89 (not 90).
      {"herc", 7, 719, 347, 1, 14, 3, -2, 89, 9, 0xB000, false, 1, 0, 4, 89, 2, 347, 0, 18},
      {"vga", 9, 639, 349, 15, 14, 3, -2, 80, 9, 0xA000, false, 4, 15, 0, 80, 0, 349, 0, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Adapter);
    StartScreen(c.Adapter);
    EXPECT_EQ(Scr.DriverNumber, c.Driver);
    EXPECT_EQ(Scr.MaxX, c.MaxX);
    EXPECT_EQ(Scr.MaxY, c.MaxY);
    EXPECT_EQ(GetMaxY(), c.MaxY);
    EXPECT_EQ(Scr.MaxColor, c.MaxColor);
    EXPECT_EQ(Scr.CellWidth, 8);
    EXPECT_EQ(Scr.CellHeight, c.CellHeight);
    EXPECT_EQ(Scr.QuarterCell, c.QuarterCell);
    EXPECT_EQ(Scr.BaselineOffset, c.BaselineOffset);
    EXPECT_EQ(Scr.ColumnLimit, c.ColumnLimit);
    EXPECT_EQ(Scr.LabelBarHeight, c.LabelBarHeight);
    EXPECT_EQ(Scr.VideoSegment, c.VideoSegment);
    EXPECT_EQ(CgaGroup(), c.CgaGroup);
    EXPECT_EQ(Scr.BackColor, 0);
    EXPECT_EQ(Scr.DrawColor, c.MaxColor);
    EXPECT_EQ(Scr.LabelBarFill, c.MaxColor);
    EXPECT_EQ(Scr.LabelBarInk, 0);
    EXPECT_EQ(Scr.LabelBoxFill, c.LabelBoxFill);
    EXPECT_EQ(Scr.LabelBoxInk, c.LabelBoxInk);
    EXPECT_EQ(ClampColumn(0), c.Clamp0);
    EXPECT_EQ(ClampColumn(85), c.Clamp85);
    EXPECT_EQ(ClampColumn(-2), c.ClampMinus2);
    EXPECT_EQ(TextRowY(25, 0), c.Row25);
    EXPECT_EQ(TextRowY(-1, 0), c.RowMinus1);
    EXPECT_EQ(TextRowY(1, 3), c.Row1Third);
    StopScreen();
  }
}

TEST_F(ScreenTest, StartUpLeavesSwitchesWindowsAndAClearScreen) {
  StartScreen("herc");
  EXPECT_TRUE(GraphicsOn());
  EXPECT_TRUE(Scr.GraphicsActive);
  EXPECT_TRUE(Err.ErrorsFatal);
  EXPECT_TRUE(Err.ErrorPause);
  EXPECT_EQ(Err.LastToolkitError, -1);
  EXPECT_TRUE(Scr.ClipEnabled);
  EXPECT_FALSE(Scr.RawPixels);
  EXPECT_TRUE(Scr.LabelBarsEnabled);
  EXPECT_TRUE(Scr.LabelBarTop);
  EXPECT_EQ(Win.CurrentWindow, 1);
  EXPECT_EQ(Win.HighestWindow, 1);
  EXPECT_EQ(Gw.HighestGraphWindow, 1);
  // Window 1 is the whole screen: on Hercules columns 4 to 89.
  EXPECT_EQ(WindowEntry(1).FirstColumn, 4);
  EXPECT_EQ(WindowEntry(1).LastColumn, 89);
  EXPECT_EQ(WindowEntry(50).Bottom, 347);
  EXPECT_EQ(GetColor(), 1);
  for (int y = 0; y < FramebufferHeight(); ++y)
    for (int x = 0; x < FramebufferWidth(); ++x) ASSERT_EQ(FramebufferRow(int16_t(y))[x], 0);
}

TEST_F(ScreenTest, StartUpFailureEndsWithCodeOne) {
  FreshToolkit("none");
  int code = -1;
  try {
    GraphicsStart();
  } catch (const ProgramHalt& halt) {
    code = halt.Code;
  }
  EXPECT_EQ(code, 1);
  std::string line;
  for (int16_t c = 1; c <= 80; ++c) line += TextScreenChar(c, 1);
  EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1),
            "Graphics error: Graphics hardware not detected");
  EXPECT_FALSE(Scr.GraphicsActive);
}

TEST_F(ScreenTest, SetupScreen) {
  struct Case {
    const char* Adapter;
    const char* Reference;
    int16_t Mode;   // after the refresh from GetGraphMode
  };
  const Case cases[] = {{"cga", "gfx-setup-cga", 4}, {"vga", "gfx-setup-vga", 1},
                        {"herc", "gfx-setup-herc", 0}};
  const std::string dir = MakeTempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Adapter);
    StartScreen(c.Adapter);
    const uint32_t before = NowMs();
    ShowGraphicsSetup();
    EXPECT_EQ(NowMs() - before, 4000u);
    EXPECT_EQ(Scr.ModeNumber, c.Mode);
    const std::string png = dir + "/" + c.Reference + ".png";
    ASSERT_TRUE(WriteFramebufferPng(png));
    EXPECT_TRUE(MatchesReference(png, c.Reference));
    StopScreen();
  }
}

TEST_F(ScreenTest, GraphicsEndLeavesGraphicsForGood) {
  StartScreen("ega");
  TextConsole.Cells[0] = 'X';
  GraphicsEnd();
  EXPECT_FALSE(GraphicsOn());
  EXPECT_FALSE(Scr.GraphicsActive);
  EXPECT_EQ(TextScreenChar(1, 1), ' ');
  // The grid operations draw nothing now, and do not fail.
  TextAt(1, 1, "Gone");
  NumberAt(1, 1, 5);
  EXPECT_EQ(GraphResult(), grOk);
}

TEST_F(ScreenTest, NothingIsDrawnWhileGraphicsAreInactive) {
  StartScreen("vga");
  Scr.GraphicsActive = false;
  const uint32_t version = FramebufferVersion();
  TextAt(1, 1, "Hidden");
  NumberAt(1, 2, 42);
  EXPECT_EQ(FramebufferVersion(), version);
}

TEST_F(ScreenTest, TextAtStandsOnTheRowBaseline) {
  struct Case {
    const char* Adapter;
    int16_t Column, Row;
    int16_t X, Y;   // bottom-left of the text in pixels
  };
  const Case cases[] = {
      {"cga", 0, 1, 0, 9},   {"cga", 10, 24, 80, 193}, {"vga", 1, 1, 8, 12},
      {"vga", 33, 23, 264, 320},
      {"herc", 0, 5, 32, 68},   // 4 columns in from the left edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Adapter) + " " + std::to_string(c.Column) + "," + std::to_string(c.Row));
    StartScreen(c.Adapter);
    const Picture expected = DrawnByLibrary(c.X, c.Y, "Patch 1");
    TextAt(c.Column, c.Row, "Patch 1");
    EXPECT_TRUE(Snapshot() == expected);
    StopScreen();
  }
}

TEST_F(ScreenTest, TextAtClearsOnlyTheWidthOfTheNewText) {
  StartScreen("vga");
  TextAt(1, 2, "ABCDEF");
  TextAt(1, 2, "XY");
  // The tail of the longer text stays, the start is replaced without residue.
  const Picture actual = Snapshot();
  const Picture expected = DrawnByLibrary(8, 26, "XY");
  const Picture tail = DrawnByLibrary(8, 26, "ABCDEF");
  for (int y = 16; y < 28; ++y)
    for (int x = 8; x < 56; ++x) {
      // The cleared box reaches one pixel past the new text (its right edge
      // is inclusive); from there on the old letters show.
      const uint8_t want = x <= 8 + 16 ? expected[y][x] : tail[y][x];
      ASSERT_EQ(actual[y][x], want) << x << "," << y;
    }
  // At most 80 characters are kept: on the 90-column Hercules screen the
  // text ends at column 80 from the left edge.
  StopScreen();
  StartScreen("herc");
  TextAt(-4, 3, std::string(90, '\xDB'));
  EXPECT_NE(FramebufferRow(39)[639], 0);
  EXPECT_EQ(FramebufferRow(39)[640], 0);
}

TEST_F(ScreenTest, NumberAtRightAlignsInThreePlaces) {
  struct Case {
    int16_t Value;
    const char* Shown;
  };
  const Case cases[] = {
      {7, "  7"}, {-5, " -5"}, {0, "  0"}, {123, "123"}, {1234, "1234"},
      {-10000, "-1000"},   // at most five characters: the sixth is dropped
      {-32768, "-3276"},
  };
  StartScreen("ega");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    const Picture expected = DrawnByLibrary(80, 40, c.Shown);
    NumberAt(10, 3, c.Value);
    EXPECT_TRUE(Snapshot() == expected);
    ClearDevice();
  }
  // A new number over an old one leaves nothing of the old digits.
  const Picture expected = DrawnByLibrary(80, 40, "  1");
  NumberAt(10, 3, 888);
  NumberAt(10, 3, 1);
  EXPECT_TRUE(Snapshot() == expected);
}

TEST(NumberText, PadsWithBlanksAndNeverCuts) {
  struct Case {
    int16_t Value;
    uint8_t Width;
    const char* Text;
  };
  const Case cases[] = {
      {5, 2, " 5"},   {123, 2, "123"}, {7, 3, "  7"},      {-5, 3, " -5"},
      {0, 0, "0"},    {-1, 1, "-1"},   {639, 3, "639"},    {-32768, 3, "-32768"},
      {32767, 8, "   32767"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.Value, c.Width), c.Text) << c.Value;
}

}  // namespace
