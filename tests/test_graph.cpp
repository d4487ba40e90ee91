// The graphics library on small pixel fixtures: detection, lines and their
// styles, fills, viewport clipping, both fonts, and the PNG pictures.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fonts.h"
#include "platform/graph.h"
#include "host/png.h"
#include "machine/machine.h"
#include "tests/support.h"

namespace {

// Replacing the whole Graph object drops the viewport, styles, font and pending result left by an
// earlier test, so it has to come before InitGraph. The driver and mode are named variables
// because InitGraph writes its choice back into them. The result is not checked here, so a caller
// that depends on success must read GraphResult itself.
void StartAdapter(const std::string& adapter) {
  Graph = GraphState{};
  Machine.Adapter = adapter;
  Machine.Headless = true;
  int16_t driver = Detect, mode = 0;
  InitGraph(driver, mode, "");
}

// The screen area x1..x2, y1..y2 as rows of '#' (any colour but 0) and '.'.
std::vector<std::string> Ink(int x1, int y1, int x2, int y2) {
  // Both corners are inclusive: (0, 0) to (15, 2) gives three strings of 16 characters.
  // FramebufferRow returns null for a row below the screen and the column is not checked, so the
  // area must lie wholly on the screen.
  std::vector<std::string> rows;
  for (int y = y1; y <= y2; ++y) {
    std::string row;
    for (int x = x1; x <= x2; ++x) row += FramebufferRow(int16_t(y))[x] ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The starting values are inside out, so the first inked pixel replaces all four through min and
// max. A blank screen leaves Right and Bottom at -1, which a test can use to recognise an empty
// picture.
struct Box {
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};
// The bounding box of everything drawn on the screen.
Box InkBox() {
  Box b;
  for (int y = 0; y < FramebufferHeight(); ++y)
    for (int x = 0; x < FramebufferWidth(); ++x)
      if (FramebufferRow(int16_t(y))[x]) {
        b.Left = std::min(b.Left, x);
        b.Right = std::max(b.Right, x);
        b.Top = std::min(b.Top, y);
        b.Bottom = std::max(b.Bottom, y);
      }
  return b;
}

// Gives each test a fresh 640 x 480, 16 colour screen with default settings. The GraphResult call
// in SetUp also clears the result, so a test body starts at grOk, and a failed ASSERT there keeps
// the body from running. TearDown resets Graph but leaves Machine set to the VGA adapter.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartAdapter("vga");
    ASSERT_EQ(GraphResult(), grOk);
  }
  void TearDown() override { Graph = GraphState{}; }
};

TEST(GraphDetect, EachAdapterIsReportedAndEntersItsModes) {
  struct Case {
    const char* Adapter;
    int16_t Driver, Mode, MaxX, MaxY, MaxColor;
    // For egamono and herc the second mode repeats the first, so their rows check that entering
    // the current mode again succeeds and keeps the same limits.
    int16_t SecondMode, SecondMaxX, SecondMaxY, SecondMaxColor;   // after SetGraphMode
  };
  const Case cases[] = {
      {"cga", CgaDriver, 4, 639, 199, 1, 0, 319, 199, 3},
      {"mcga", McgaDriver, 5, 639, 479, 1, 4, 639, 199, 1},
      {"ega", EgaDriver, 1, 639, 349, 15, 0, 639, 199, 15},
      {"ega64", Ega64Driver, 1, 639, 349, 3, 0, 639, 199, 15},
      {"egamono", EgaMonoDriver, 3, 639, 349, 1, 3, 639, 349, 1},
      {"herc", HercMonoDriver, 0, 719, 347, 1, 0, 719, 347, 1},
      {"vga", VgaDriver, 2, 639, 479, 15, 1, 639, 349, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Adapter);
    Graph = GraphState{};
    Machine.Adapter = c.Adapter;
    // Mode starts at -1 because herc expects 0: a variable that began at 0 would pass even if
    // InitGraph never wrote to it.
    int16_t driver = Detect, mode = -1;
    InitGraph(driver, mode, "");
    EXPECT_EQ(GraphResult(), grOk);
    EXPECT_TRUE(GraphicsOn());
    EXPECT_EQ(driver, c.Driver);
    EXPECT_EQ(mode, c.Mode);
    EXPECT_EQ(GetGraphMode(), c.Mode);
    EXPECT_EQ(GetMaxX(), c.MaxX);
    EXPECT_EQ(GetMaxY(), c.MaxY);
    EXPECT_EQ(GetMaxColor(), c.MaxColor);
    EXPECT_EQ(FramebufferWidth(), c.MaxX + 1);
    EXPECT_EQ(FramebufferHeight(), c.MaxY + 1);
    EXPECT_EQ(GetColor(), c.MaxColor);   // the defaults draw in the highest colour
    SetGraphMode(c.SecondMode);
    EXPECT_EQ(GraphResult(), grOk);
    EXPECT_EQ(GetGraphMode(), c.SecondMode);
    EXPECT_EQ(GetMaxX(), c.SecondMaxX);
    EXPECT_EQ(GetMaxY(), c.SecondMaxY);
    EXPECT_EQ(GetMaxColor(), c.SecondMaxColor);
    // The row limit must follow the mode switch. On vga, row 349 is the last one after the change
    // to mode 1, and row 350 must be null although mode 2 had it.
    EXPECT_NE(FramebufferRow(GetMaxY()), nullptr);
    EXPECT_EQ(FramebufferRow(int16_t(GetMaxY() + 1)), nullptr);
  }
  Graph = GraphState{};
  // This test uses no fixture, so it has to put back both globals itself or later tests would
  // inherit the last adapter of the table.
  Machine = MachineOptions{};
}

TEST(GraphDetect, FailuresAreReportedThroughGraphResult) {
  struct Case {
    const char* Adapter;
    int16_t Driver, Mode;
    int16_t Result;
  };
  const Case cases[] = {
      {"none", Detect, 0, grNotDetected},           // no adapter the library knows
      {"vga", HercMonoDriver, 0, grNotDetected},     // a driver for hardware that is not there
      {"vga", CgaDriver, 9, grInvalidMode},          // a mode the driver does not have
      {"vga", 42, 0, grInvalidDriver},
      {"cga", EgaDriver, 1, grNotDetected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Adapter) + " driver " + std::to_string(c.Driver));
    Graph = GraphState{};
    Machine.Adapter = c.Adapter;
    int16_t driver = c.Driver, mode = c.Mode;
    InitGraph(driver, mode, "");
    EXPECT_EQ(driver, c.Result);   // the error comes back in the driver too
    EXPECT_EQ(GraphResult(), c.Result);
    EXPECT_EQ(GraphResult(), grOk);   // reading the result clears it
    EXPECT_FALSE(GraphicsOn());
    // Drawing without graphics changes nothing and says so.
    Line(0, 0, 10, 10);
    // Two refused calls in a row still leave a single grNoInitGraph to read, since the result is
    // one stored code and not a queue.
    OutTextXY(0, 0, "A");
    EXPECT_EQ(GraphResult(), grNoInitGraph);
  }
  // An explicit older driver on newer hardware works: CGA's high mode on VGA.
  Graph = GraphState{};
  Machine.Adapter = "vga";
  int16_t driver = CgaDriver, mode = 4;
  InitGraph(driver, mode, "");
  EXPECT_EQ(GraphResult(), grOk);
  EXPECT_EQ(GetMaxY(), 199);
  // Mode 12 is refused, and the refusal must leave the running mode alone: GetMaxY still answers
  // 199 afterwards.
  SetGraphMode(3 + 9);
  EXPECT_EQ(GraphResult(), grInvalidMode);
  EXPECT_EQ(GetMaxY(), 199);
  Graph = GraphState{};
  Machine = MachineOptions{};
}

TEST(GraphMessages, ClassicTexts) {
  const std::pair<int16_t, const char*> cases[] = {
      {grOk, "No error"},
      {grNoInitGraph, "(BGI) graphics not installed (use InitGraph)"},
      {grNotDetected, "Graphics hardware not detected"},
      {grFileNotFound, "Device driver file not found"},
      {grInvalidDriver, "Invalid device driver file"},
      {grInvalidMode, "Invalid graphics mode for selected driver"},
      {grError, "Graphics error"},
      {grInvalidFontNum, "Invalid font number"},
  };
  // EXPECT_EQ on two plain char pointers would compare addresses, so this checks the wording only
  // as long as GraphErrorMsg returns a string object. The streamed code tells which row failed.
  for (const auto& [code, text] : cases) EXPECT_EQ(GraphErrorMsg(code), text) << code;
}

TEST_F(GraphTest, LinesInEveryStyleAndWidth) {
  struct Case {
    const char* Name;
    // Pattern counts only with UserBitLn: the built-in styles pass 0 and still draw. 0xA5A5 is
    // 1010 0101 1010 0101, one bit for each of 16 pixels, and reads the same from either end, so
    // that picture does not settle the bit order. The uneven center style does fix the direction
    // of its own pattern.
    uint16_t Style, Pattern, Thickness;
    int16_t X1, Y1, X2, Y2;
    std::vector<std::string> Picture;   // screen area (0, 0) - (15, 2)
  };
  // Thick lines are three pixels wide and centred on the given coordinates: y = 1 fills rows 0 to
  // 2, x = 5 fills columns 4 to 6. Thin sloping lines round to the nearest pixel. From (0, 0) to
  // (5, 2) the exact y values 0, 0.4, 0.8, 1.2, 1.6, 2 become 0, 0, 1, 1, 2, 2, and the same
  // pixels must come out when the ends are swapped. In the steep case x = 1.5 on row 1 goes up to
  // 2.
  const Case cases[] = {
      {"solid", SolidLn, 0, NormWidth, 0, 1, 15, 1,
       {"................", "################", "................"}},
      {"dotted", DottedLn, 0, NormWidth, 0, 1, 15, 1,
       {"................", "##..##..##..##..", "................"}},
      {"center", CenterLn, 0, NormWidth, 0, 1, 15, 1,
       {"................", "######...####...", "................"}},
      {"dashed", DashedLn, 0, NormWidth, 0, 1, 15, 1,
       {"................", "#####...#####...", "................"}},
      {"user pattern", UserBitLn, 0xA5A5, NormWidth, 0, 1, 15, 1,
       {"................", "#.#..#.##.#..#.#", "................"}},
      {"thick horizontal", SolidLn, 0, ThickWidth, 2, 1, 9, 1,
       {"..########......", "..########......", "..########......"}},
      {"thick dotted", DottedLn, 0, ThickWidth, 0, 1, 7, 1,
       {"##..##..........", "##..##..........", "##..##.........."}},
      {"thick vertical", SolidLn, 0, ThickWidth, 5, 0, 5, 2,
       {"....###.........", "....###.........", "....###........."}},
      {"shallow", SolidLn, 0, NormWidth, 0, 0, 5, 2,
       {"##..............", "..##............", "....##.........."}},
      {"shallow backwards", SolidLn, 0, NormWidth, 5, 2, 0, 0,
       {"##..............", "..##............", "....##.........."}},
      {"steep", SolidLn, 0, NormWidth, 1, 0, 2, 2,
       {".#..............", "..#.............", "..#............."}},
      {"single point", SolidLn, 0, NormWidth, 7, 2, 7, 2,
       {"................", "................", ".......#........"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearDevice();
    SetLineStyle(c.Style, c.Pattern, c.Thickness);
    ASSERT_EQ(GraphResult(), grOk);
    Line(c.X1, c.Y1, c.X2, c.Y2);
    EXPECT_EQ(Ink(0, 0, 15, 2), c.Picture);
  }
}

TEST_F(GraphTest, RectangleUsesTheLineStyle) {
  SetLineStyle(DottedLn, 0, NormWidth);
  // The sides run clockwise: top from the left, right from the top, bottom from the right, left
  // from the bottom. The bottom side therefore lights columns 7, 6, 3 and 2, and the left side
  // rows 4, 3 and 0. Gaps in one side do not erase another side's pixels, which is why the corner
  // (7, 0) stays lit although the top side has a gap there.
  Rectangle(0, 0, 7, 4);
  // Four lines, each starting its pattern at its own first corner.
  const std::vector<std::string> expected{"##..##.#", ".......#", "........", "#.......",
                                          "#.##..##"};
  EXPECT_EQ(Ink(0, 0, 7, 4), expected);
}

TEST_F(GraphTest, FillPatternsAreScreenAligned) {
  struct Case {
    const char* Name;
    uint16_t Pattern;
    std::vector<std::string> Picture;   // an 8 x 4 area at screen (8, 8)
  };
  const Case cases[] = {
      {"empty clears to the background", EmptyFill,
       {"........", "........", "........", "........"}},
      {"solid", SolidFill, {"########", "########", "########", "########"}},
      {"light slash", LtSlashFill, {".......#", "......#.", ".....#..", "....#..."}},
      {"hatch", HatchFill, {"########", "#...#...", "#...#...", "#...#..."}},
      {"interleave", InterleaveFill, {"##..##..", "..##..##", "##..##..", "..##..##"}},
      {"wide dots", WideDotFill, {"#.......", "........", "....#...", "........"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The second half of the loop body leaves a viewport at (3, 5), so the full screen has to be
    // restored before the next pattern is drawn in screen coordinates.
    SetViewPort(0, 0, GetMaxX(), GetMaxY(), true);
    SetFillStyle(SolidFill, 7);
    Bar(0, 0, 31, 31);   // something for the pattern's clear bits to erase
    SetFillStyle(c.Pattern, 12);
    Bar(8, 8, 15, 11);
    EXPECT_EQ(Ink(8, 8, 15, 11), c.Picture);
    // Colours here stop at 15, so a remainder of 0 admits just 0 and 12. A leftover of the first
    // bar in colour 7 would fail, which proves that clear pattern bits write the background.
    for (int y = 8; y < 12; ++y)
      for (int x = 8; x < 16; ++x) EXPECT_TRUE(FramebufferRow(int16_t(y))[x] % 12 == 0);
    // In a viewport that starts off the pattern grid the pattern stays
    // aligned to the screen, so neighbouring bars join seamlessly.
    SetViewPort(3, 5, 40, 40, true);
    // With the viewport origin at (3, 5) these corners land on screen (8, 8) to (15, 11), the very
    // area drawn above, so the same picture must appear again.
    Bar(5, 3, 12, 6);
    EXPECT_EQ(Ink(8, 8, 15, 11), c.Picture);
  }
  SetViewPort(0, 0, GetMaxX(), GetMaxY(), true);
  // The first byte belongs to screen row 0 and its highest bit to the leftmost column: 0x55 is
  // 01010101, drawn as ".#.#.#.#".
  SetFillPattern({0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}, 15);
  Bar(0, 0, 7, 1);
  EXPECT_EQ(Ink(0, 0, 7, 1), (std::vector<std::string>{".#.#.#.#", "#.#.#.#."}));
  // A long bar starting off the 8-pixel grid keeps the pattern on the grid.
  ClearDevice();
  SetFillStyle(InterleaveFill, 15);
  // On row 0 this pattern lights columns 0, 1, 4, 5 and so on. Column 3 is a gap, so the ink
  // begins at 4. Column 28 is lit as the first of a pair, and the bar ends before the second.
  Bar(3, 0, 28, 0);
  EXPECT_EQ(Ink(0, 0, 31, 0), std::vector<std::string>{"....##..##..##..##..##..##..#..."});
  // Corners may come in any order.
  ClearDevice();
  SetFillStyle(SolidFill, 15);
  Bar(3, 2, 1, 0);
  EXPECT_EQ(Ink(0, 0, 4, 2), (std::vector<std::string>{".###.", ".###.", ".###."}));
}

TEST_F(GraphTest, ViewportClipsEveryPrimitive) {
  struct Case {
    const char* Name;
    bool Clip;
    // The lambdas capture nothing, which lets them convert to plain function pointers. A case that
    // needs other values has to hold them as literals in its body.
    void (*Draw)();
    std::vector<std::string> Picture;   // screen area (0, 0) - (15, 7)
  };
  const Case cases[] = {
      {"bar", true, [] { Bar(-100, -100, 100, 100); },
       {"................", "................", "....########....", "....########....",
        "....########....", "....########....", "................", "................"}},
      {"horizontal line", true, [] { Line(-10, 1, 100, 1); },
       {"................", "................", "................", "....########....",
        "................", "................", "................", "................"}},
      {"vertical line", true, [] { Line(1, -10, 1, 100); },
       {"................", "................", ".....#..........", ".....#..........",
        ".....#..........", ".....#..........", "................", "................"}},
      {"rectangle on the edges", true, [] { Rectangle(0, 0, 7, 3); },
       {"................", "................", "....########....", "....#......#....",
        "....#......#....", "....########....", "................", "................"}},
      {"pixels", true, [] { PutPixel(-1, 0, 15); PutPixel(0, 0, 15); PutPixel(8, 3, 15); },
       {"................", "................", "....#...........", "................",
        "................", "................", "................", "................"}},
      {"text", true, [] { SetFillStyle(SolidFill, 15); OutTextXY(-4, -4, "\xDB\xDB"); },
       {"................", "................", "....########....", "....########....",
        "....########....", "....########....", "................", "................"}},
      {"line without clipping", false, [] { Line(-2, 1, 13, 1); },
       {"................", "................", "................", "..##############",
        "................", "................", "................", "................"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetViewPort(0, 0, GetMaxX(), GetMaxY(), true);
    ClearDevice();
    // The viewport covers columns 4 to 11 and rows 2 to 5, which is 8 x 4 pixels with local
    // coordinates 0..7 and 0..3. The pixels case tests just past both ends with x = -1 and x = 8.
    // Without clipping, local x -2 to 13 at y 1 becomes screen columns 2 to 15 on row 3.
    SetViewPort(4, 2, 11, 5, c.Clip);
    c.Draw();
    EXPECT_EQ(Ink(0, 0, 15, 7), c.Picture);
  }
  // A line far off the screen's edges without viewport clipping is cut at the screen.
  SetViewPort(0, 0, GetMaxX(), GetMaxY(), false);
  ClearDevice();
  // The ends are 64000 apart, more than an int16_t can hold, so the length of a line has to be
  // worked out in a wider type.
  Line(-32000, 0, 32000, 0);
  EXPECT_EQ(FramebufferRow(0)[0], 15);
  EXPECT_EQ(FramebufferRow(0)[639], 15);
  // A viewport that does not fit the screen is refused and changes nothing.
  SetViewPort(4, 2, 11, 5, true);
  // Column 640 is one past the last column, 639. The second attempt fails for another reason: its
  // left edge 5 lies right of its right edge 4.
  SetViewPort(0, 0, 640, 10, true);
  EXPECT_EQ(GraphResult(), grError);
  SetViewPort(5, 0, 4, 10, true);
  EXPECT_EQ(GraphResult(), grError);
  ClearDevice();
  // The oversized bar makes the viewport in force visible: row 1 stays blank and row 2 is filled
  // from column 4 to 11, the area set before the two refused calls.
  Bar(-100, -100, 100, 100);
  EXPECT_EQ(Ink(3, 1, 12, 1), std::vector<std::string>{".........."});
  EXPECT_EQ(Ink(3, 2, 12, 2), std::vector<std::string>{".########."});
}

TEST_F(GraphTest, BadSettingsAreRefused) {
  struct Case {
    const char* Name;
    void (*Set)();
    int16_t Result;
  };
  const Case cases[] = {
      {"line style 5", [] { SetLineStyle(5, 0, NormWidth); }, grError},
      {"line width 2", [] { SetLineStyle(SolidLn, 0, 2); }, grError},
      {"fill pattern 12 without SetFillPattern", [] { SetFillStyle(UserFill, 1); }, grError},
      {"justification 3", [] { SetTextJustify(3, BottomText); }, grError},
      {"user size with a zero divisor", [] { SetUserCharSize(1, 0, 1, 1); }, grError},
      {"font 1 is not built in", [] { SetTextStyle(1, HorizDir, 1); }, grFontNotFound},
      {"font 11", [] { SetTextStyle(11, HorizDir, 1); }, grInvalidFontNum},
  };
  // Each case starts from known good settings, so the probes after the refused call can tell
  // whether it changed anything: a solid line on row 0, a solid bar on row 2, and a text height of
  // 8 for the 8 x 8 font at size 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetLineStyle(SolidLn, 0, NormWidth);
    SetFillStyle(SolidFill, 15);
    SetTextStyle(DefaultFont, HorizDir, 1);
    SetTextJustify(LeftText, TopText);
    c.Set();
    EXPECT_EQ(GraphResult(), c.Result);
    // The earlier settings still hold.
    ClearDevice();
    Line(0, 0, 3, 0);
    Bar(0, 2, 3, 2);
    EXPECT_EQ(Ink(0, 0, 3, 2), (std::vector<std::string>{"####", "....", "####"}));
    EXPECT_EQ(TextHeight("Q"), 8);
  }
}

TEST_F(GraphTest, TextMeasuresMatchWhatIsDrawn) {
  struct Case {
    const char* Name;
    uint16_t Font, Size;
    int16_t MultX, DivX, MultY, DivY;   // user size when Size is 0
    const char* Text;
    int16_t Width, Height;
  };
  // The small font's size 4 is 6 pixels high; heights scale with the size
  // and with the user size's y factor, widths with its x factor.
  const Case cases[] = {
      {"8x8 size 1", DefaultFont, 1, 0, 0, 0, 0, "HQW", 24, 8},
      {"8x8 size 3", DefaultFont, 3, 0, 0, 0, 0, "HQ", 48, 24},
      {"small size 4", SmallFont, 4, 0, 0, 0, 0, "H", 6, 6},
      {"small size 4 W", SmallFont, 4, 0, 0, 0, 0, "W", 7, 6},
      {"small size 4 HWH", SmallFont, 4, 0, 0, 0, 0, "HWH", 19, 6},
      {"small size 3", SmallFont, 3, 0, 0, 0, 0, "HWH", 15, 4},
      {"small size 5", SmallFont, 5, 0, 0, 0, 0, "HWH", 24, 7},
      {"small size 8", SmallFont, 8, 0, 0, 0, 0, "HWH", 39, 12},
      {"user 4/4 x 3/4", SmallFont, UserCharSize, 4, 4, 3, 4, "HWH", 19, 4},
      {"user 4/3 x 2/3", SmallFont, UserCharSize, 4, 3, 2, 3, "HWH", 26, 4},
      {"user 2/1 x 2/1", SmallFont, UserCharSize, 2, 1, 2, 1, "HWH", 39, 12},
  };
  SetTextJustify(LeftText, BottomText);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Rows with a fixed size hold zero factors. Passing those on would be refused for the zero
    // divisor, and the grError would trip the ASSERT below.
    if (c.Size == UserCharSize) SetUserCharSize(c.MultX, c.DivX, c.MultY, c.DivY);
    SetTextStyle(c.Font, HorizDir, c.Size);
    ASSERT_EQ(GraphResult(), grOk);
    const int16_t w = TextWidth(c.Text), h = TextHeight(c.Text);
    EXPECT_EQ(w, c.Width);
    EXPECT_EQ(h, c.Height);
    ClearDevice();
    OutTextXY(100, 100, c.Text);
    const Box ink = InkBox();
    if (c.Font == SmallFont) {
      // H and W stand on the baseline and reach the cap line.
      EXPECT_EQ(ink.Bottom, 100);
      // The baseline and the cap line are both inked, so a text of height h covers h + 1 rows: at
      // size 4 these are rows 94 to 100. The 8 x 8 font differs, as its ink stays within h rows.
      EXPECT_EQ(ink.Top, 100 - h);
      EXPECT_GE(ink.Right, 100 + w - 3);
    } else {
      // The 8 x 8 cells lie above y: rows y - 8n .. y - 1.
      EXPECT_GE(ink.Top, 100 - h);
      EXPECT_LE(ink.Bottom, 99);
    }
    EXPECT_GE(ink.Left, 100);
    EXPECT_LE(ink.Right, 100 + w);
  }
}

TEST_F(GraphTest, JustificationPlacesThePcFontCell) {
  // "AB" is 16 x 8 pixels at size 1. Centring subtracts half of that from (40, 40), giving (32,
  // 36). Right and bottom justification subtract the full size, giving 24 and 32.
  struct Case {
    uint16_t Horiz, Vert;
    int CellLeft, CellTop;   // where the text "AB" drawn at (40, 40) starts
  };
  const Case cases[] = {
      {LeftText, BottomText, 40, 32}, {LeftText, TopText, 40, 40},
      {CenterText, CenterText, 32, 36}, {RightText, BottomText, 24, 32},
      {RightText, TopText, 24, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Horiz) + "/" + std::to_string(c.Vert));
    ClearDevice();
    SetTextJustify(c.Horiz, c.Vert);
    OutTextXY(40, 40, "AB");
    for (int ch = 0; ch < 2; ++ch) {
      // Glyph rows are bytes with the leftmost pixel in the highest bit, hence 0x80 >> b. Clear
      // bits are compared as well, so stray ink inside a cell also fails.
      const uint8_t* glyph = PcFontGlyph(uint8_t("AB"[ch]));
      for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
          ASSERT_EQ(FramebufferRow(int16_t(c.CellTop + r))[c.CellLeft + ch * 8 + b] != 0,
                    (glyph[r] & (0x80 >> b)) != 0)
              << "char " << ch << " row " << r << " bit " << b;
    }
  }
  // Size 2 doubles every glyph pixel.
  ClearDevice();
  SetTextJustify(LeftText, TopText);
  SetTextStyle(DefaultFont, HorizDir, 2);
  OutTextXY(0, 0, "\x10");   // the right-pointing arrowhead of the PC set
  // The string's single character has code 16, so this is the glyph just drawn. Halving x and y
  // maps each 2 x 2 block of the screen back to one glyph bit.
  const uint8_t* glyph = PcFontGlyph(16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(FramebufferRow(int16_t(y))[x] != 0, (glyph[y / 2] & (0x80 >> (x / 2))) != 0);
  EXPECT_NE(glyph[3], 0);   // the embedded set has the glyph, not a blank
}

TEST_F(GraphTest, SmallFontJustification) {
  struct Case {
    uint16_t Horiz, Vert;
    // The ink of H starts one pixel right of its text box, so Left is always the box edge plus 1:
    // 40 + 1 for left, 40 - 3 + 1 for centred and 40 - 6 + 1 for right justification.
    int Left, Top;   // ink box corner of "H" (size 4: 6 x 6) drawn at (40, 40)
  };
  const Case cases[] = {
      {LeftText, BottomText, 41, 34}, {LeftText, TopText, 41, 40},
      {CenterText, CenterText, 38, 37}, {RightText, BottomText, 35, 34},
  };
  SetTextStyle(SmallFont, HorizDir, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Horiz) + "/" + std::to_string(c.Vert));
    ClearDevice();
    SetTextJustify(c.Horiz, c.Vert);
    OutTextXY(40, 40, "H");
    const Box ink = InkBox();
    EXPECT_EQ(ink.Left, c.Left);
    EXPECT_EQ(ink.Top, c.Top);
    EXPECT_EQ(ink.Bottom - ink.Top, 6);
  }
}

TEST_F(GraphTest, OutTextAdvancesOnlyLeftJustifiedText) {
  struct Case {
    uint16_t Font, Size, Horiz;
    // "AB" is 16 pixels wide in the 8 x 8 font and 11 in the small font at size 4, which gives 26
    // and 21 for left justified text. Other justifications leave x at 10.
    int16_t After;   // GetX after OutText("AB") from x = 10
  };
  const Case cases[] = {
      {DefaultFont, 1, LeftText, 26}, {DefaultFont, 1, CenterText, 10},
      {DefaultFont, 1, RightText, 10}, {SmallFont, 4, LeftText, 10 + 11},
      {SmallFont, 4, RightText, 10},
  };
  for (const Case& c : cases) {
    SetTextStyle(c.Font, HorizDir, c.Size);
    SetTextJustify(c.Horiz, BottomText);
    MoveTo(10, 50);
    OutText("AB");
    EXPECT_EQ(GetX(), c.After) << c.Font << " " << c.Horiz;
    EXPECT_EQ(GetY(), 50);
  }
}

TEST_F(GraphTest, ClearDeviceCloseGraphAndChangeCount) {
  SetFillStyle(SolidFill, 15);
  SetViewPort(10, 10, 20, 20, true);
  // The version is compared just for being equal or different. How far it moves for one drawing
  // call is left open.
  const uint32_t before = FramebufferVersion();
  Bar(0, 0, 100, 100);
  EXPECT_NE(FramebufferVersion(), before);
  const uint32_t drawn = FramebufferVersion();
  // The viewport starts at (10, 10), so this reads that screen pixel, the first one the clipped
  // bar filled.
  EXPECT_EQ(GetPixel(0, 0), 15);   // viewport-relative
  EXPECT_EQ(FramebufferVersion(), drawn);   // reading is no change
  // Moves the current position off the origin, so that finding it at (0, 0) below is the work of
  // ClearDevice.
  MoveTo(5, 5);
  ClearDevice();   // the whole screen, whatever the viewport
  EXPECT_EQ(InkBox().Right, -1);
  EXPECT_EQ(GetX(), 0);
  EXPECT_EQ(GetY(), 0);
  EXPECT_NE(FramebufferVersion(), drawn);
  CloseGraph();
  EXPECT_FALSE(GraphicsOn());
  EXPECT_EQ(FramebufferRow(0), nullptr);
  Bar(0, 0, 1, 1);
  EXPECT_EQ(GraphResult(), grNoInitGraph);
}

TEST(GraphPalette, ColoursOfEachMode) {
  struct Case {
    const char* Adapter;
    uint16_t Color;
    uint32_t Rgb;
    // A colour beyond the mode's range keeps its low bits and is not limited to the highest
    // colour: on cga 15 & 1 is 1, on ega64 4 & 3 is 0, which draws black.
    uint16_t Drawn;   // what a pixel set in that colour holds
  };
  const Case cases[] = {
      {"vga", 0, 0x000000, 0},   {"vga", 1, 0x0000AA, 1},  {"vga", 6, 0xAA5500, 6},
      {"vga", 7, 0xAAAAAA, 7},   {"vga", 8, 0x555555, 8},  {"vga", 14, 0xFFFF55, 14},
      {"vga", 15, 0xFFFFFF, 15}, {"cga", 1, 0xFFFFFF, 1},  {"cga", 15, 0xFFFFFF, 1},
      {"herc", 1, 0xFFFFFF, 1},  {"ega64", 3, 0x00AAAA, 3}, {"ega64", 4, 0x000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Adapter) + " " + std::to_string(c.Color));
    StartAdapter(c.Adapter);
    SetColor(c.Color);
    Line(0, 0, 0, 0);
    EXPECT_EQ(FramebufferRow(0)[0], c.Drawn);
    // The palette is asked about the value stored in the framebuffer, not the colour requested.
    // For ega64 colour 4 that is entry 0.
    EXPECT_EQ(PaletteRgb(FramebufferRow(0)[0]), c.Rgb);
  }
  Graph = GraphState{};
  Machine = MachineOptions{};
}

class PngTest : public GraphTest {
 protected:
  // GoogleTest builds a new fixture object for each test, so MakeTempDir runs once per test before
  // SetUp.
  std::string Dir = MakeTempDir();
};

TEST_F(PngTest, FramebufferPictureAtTheEmulatedResolution) {
  SetGraphMode(1);   // 640 x 350
  SetColor(4);
  Line(0, 0, 9, 0);
  PutPixel(639, 349, 14);
  const std::string path = Dir + "/screen.png";
  ASSERT_TRUE(WriteFramebufferPng(path));
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(ReadPngRgb(path, w, h, rgb));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 350);
  EXPECT_EQ(rgb[0], 0xAA0000u);
  EXPECT_EQ(rgb[9], 0xAA0000u);
  EXPECT_EQ(rgb[10], 0x000000u);
  // Pixels are stored row by row as 0xRRGGBB, so (639, 349) is the last element. This and the ten
  // pixel line in the first row check both ends of the picture.
  EXPECT_EQ(rgb[size_t(349) * 640 + 639], 0xFFFF55u);
  // No temporary file may remain beside the finished picture.
  EXPECT_EQ(access((path + ".tmp").c_str(), F_OK), -1);
}

TEST_F(PngTest, TextScreenWhenGraphicsAreOff) {
  CloseGraph();
  TextConsole = ConsoleState{};
  // Keeps the text written below out of the test program's own output.
  TextConsole.EchoToStdout = false;
  GotoXY(2, 3);
  WriteText("A");
  const std::string path = Dir + "/text.png";
  ASSERT_TRUE(WriteFramebufferPng(path));
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(ReadPngRgb(path, w, h, rgb));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 200);
  const uint8_t* glyph = PcFontGlyph('A');
  // Text positions count from 1 and cells are 8 x 8, so column 2, row 3 starts at x = 8, y = 16.
  // The 640 x 200 picture is 80 columns by 25 rows.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(rgb[size_t(16 + y) * 640 + 8 + x], (glyph[y] & (0x80 >> x)) ? 0xFFFFFFu : 0u);
  TextConsole = ConsoleState{};
}

TEST_F(PngTest, BadFilesAreRefused) {
  // The variables start with values a failed read must clear. Starting from zeros and an empty
  // vector would hide a reader that leaves its outputs untouched.
  int w = 7, h = 7;
  std::vector<uint32_t> rgb{1, 2, 3};
  EXPECT_FALSE(ReadPngRgb(Dir + "/missing.png", w, h, rgb));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_TRUE(rgb.empty());
  // The data opens with a genuine PNG signature, so the reader has to reject what follows it. The
  // explicit length of 17 takes in the literal's closing zero byte.
  WriteFile(Dir + "/junk.png", std::string("\x89PNG\r\n\x1a\n garbage", 17));
  EXPECT_FALSE(ReadPngRgb(Dir + "/junk.png", w, h, rgb));
  EXPECT_FALSE(WriteFramebufferPng(Dir + "/no/such/dir/screen.png"));
  // Three pixels cannot fill a 2 x 2 picture, so the writer has to compare the vector's size with
  // the dimensions.
  EXPECT_FALSE(WritePngRgb(Dir + "/short.png", 2, 2, {1, 2, 3}));
  // Every byte of the two colours is different, so swapped channels or swapped pixels would show
  // up in the round trip.
  ASSERT_TRUE(WritePngRgb(Dir + "/ok.png", 2, 1, {0x123456, 0xABCDEF}));
  ASSERT_TRUE(ReadPngRgb(Dir + "/ok.png", w, h, rgb));
  EXPECT_EQ(rgb, (std::vector<uint32_t>{0x123456, 0xABCDEF}));
}

// The generator of the font tables, run on small hand-made font files.
class FontEmbedTest : public ::testing::Test {
 protected:
  std::string Dir = MakeTempDir();
  int Run(const std::string& psf, const std::string& jhf, const std::string& out) {
    std::string tool = D50EDIT_BIN;
    // The generator is looked for in the directory of D50EDIT_BIN. If that path has no slash,
    // find_last_of gives npos, adding 1 wraps to 0, and the bare name is left for the shell to
    // find.
    tool = tool.substr(0, tool.find_last_of('/') + 1) + "fontembed";
    const std::string command =
        tool + " " + psf + " " + jhf + " " + out + " 2>" + Dir + "/stderr.txt";
    const int status = std::system(command.c_str());
    // A process ended by a signal has no exit code and gives -1, which cannot be mistaken for the
    // 0 or 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A PSF2 font whose glyph c has every row equal to c.
  std::string Psf2() {
    std::string b("\x72\xB5\x4A\x86", 4);
    // The PSF2 header fields after the magic: version, header size, flags, glyph count, bytes per
    // glyph, height and width. Seven fields of 4 bytes plus the magic make the stated 32. They are
    // written lowest byte first on any host, so 256 becomes 00 01 00 00.
    for (uint32_t v : {0u, 32u, 0u, 256u, 8u, 8u, 8u})
      for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
    for (int c = 0; c < 256; ++c) b += std::string(8, char(c));
    return b;
  }
  // Glyphs 32..126 with nothing but bounds, except H, whose line wraps.
  std::string Jhf() {
    std::string j;
    for (int c = 32; c <= 126; ++c) {
      // A Hershey line holds a five column number, a three column count of coordinate pairs
      // including the bounds, then the pairs as letters measured from R. H has nine pairs: the
      // bounds G], the strokes, and two " R" pairs that lift the pen. The line breaks after the
      // fifth pair, so the parser must go on by count and skip the newline. Changing the strokes
      // means changing the 9 too.
      if (c == 'H') j += "12345  9G]KFK[ RYF\nY[ RKPYP\n";
      else j += "12345  1JZ\n";
    }
    return j;
  }
};

TEST_F(FontEmbedTest, GeneratesTablesFromPsf2AndWrappedJhf) {
  WriteFile(Dir + "/f.psf", Psf2());
  WriteFile(Dir + "/f.jhf", Jhf());
  ASSERT_EQ(Run(Dir + "/f.psf", Dir + "/f.jhf", Dir + "/out.cpp"), 0) << ReadFile(Dir + "/stderr.txt");
  const std::string out = ReadFile(Dir + "/out.cpp");
  // Code 0x41 is 'A', whose eight rows all hold its own code in this made-up font. Finding that
  // row shows that glyph data is taken from the right offset.
  EXPECT_NE(out.find("{0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41}"), std::string::npos);
  // H: bounds G..] (-11..11), strokes K (-7) F (-12) down to [ (9), the baseline.
  EXPECT_NE(out.find("{4, -21, false},\n    {4, 0, true},\n    {18, -21, false},\n    {18, 0, true},\n"
                     "    {4, -11, false},\n    {18, -11, true},"),
            std::string::npos);
  // Coordinates are moved so that the left bound and the baseline become 0: x is -7 + 11 = 4 and 7
  // + 11 = 18, and y is -12 - 9 = -21. The cap height is that last distance without its sign.
  EXPECT_NE(out.find("int StrokeFontCapHeight() { return 21; }"), std::string::npos);
}

TEST_F(FontEmbedTest, BadFontFilesFailWithoutOutput) {
  struct Case {
    const char* Name;
    std::string Psf, Jhf;
  };
  // The cut PSF keeps its full 32 byte header, but 1000 of 2080 bytes end within the glyphs. The
  // cut JHF stops after five of the nine pairs that H announces. The last file has one glyph where
  // 95 are needed.
  const Case cases[] = {
      {"not a PSF", "hello", Jhf()},
      {"PSF cut short", Psf2().substr(0, 1000), Jhf()},
      {"JHF ends inside a glyph", Psf2(), Jhf().substr(0, Jhf().find("Y[ RKPYP"))},
      {"JHF with too few glyphs", Psf2(), "12345  1JZ\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(Dir + "/f.psf", c.Psf);
    WriteFile(Dir + "/f.jhf", c.Jhf);
    // Exactly 1 is expected, since a shell that cannot find the tool returns 127. The message
    // prefix confirms that the tool itself reported the failure.
    EXPECT_EQ(Run(Dir + "/f.psf", Dir + "/f.jhf", Dir + "/out.cpp"), 1);
    EXPECT_NE(ReadFile(Dir + "/stderr.txt").find("fontembed: "), std::string::npos);
    // The cases share one directory, so an output file left by one of them would make the
    // following ones fail here as well.
    EXPECT_EQ(access((Dir + "/out.cpp").c_str(), F_OK), -1);
  }
}

TEST(EmbeddedFonts, CoverTheirCodes) {
  EXPECT_EQ(StrokeFontCapHeight(), 21);
  // Codes outside printable ASCII give the question mark.
  EXPECT_EQ(&StrokeFontGlyph(200), &StrokeFontGlyph('?'));
  EXPECT_EQ(&StrokeFontGlyph(10), &StrokeFontGlyph('?'));
  EXPECT_GT(StrokeFontGlyph('W').Count, 0);
  // A space has no strokes at all, so code that walks a glyph must accept a Count of 0.
  EXPECT_EQ(StrokeFontGlyph(' ').Count, 0);
  for (int c = 0; c < 256; ++c) ASSERT_NE(PcFontGlyph(uint8_t(c)), nullptr);
}

}  // namespace
