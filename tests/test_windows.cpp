// Windows: definitions and their checks, selection, framing with label bars,
// filling, the box operations, grid lines, and the fatal end of a misuse.
#include <functional>

#include "editor/layout.h"
#include "graphs/envstate.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/heap.h"
#include "tests/toolkit_fixture.h"

namespace {

// One DefineWindow call and its expected outcome. Error decides which fields count: with -1 the
// stored columns are compared, otherwise Error is the expected LastToolkitError. StoredFirst and
// StoredLast are not read for a rejected call, so those rows hold 0 there.
struct DefineCase {
  const char* Name;
  const char* Adapter;
  int16_t N, First, Top, Last, Bottom;
  int16_t Error;                     // -1: accepted
  int16_t StoredFirst, StoredLast;   // after ClampColumn
};

// Each case runs on a freshly started machine. An accepted definition must also reset the title
// and both label flags, while a rejected one must leave the window table as it was. The same last
// column 85 is stored as 80 on vga but as 89 on Hercules, so the column limit depends on the
// adapter.
TEST(Windows, DefineWindowAcceptsClampsAndRejects) {
  const DefineCase cases[] = {
      {"plain rectangle", "vga", 5, 10, 20, 30, 100, -1, 10, 30},
      {"last column beyond the limit is clamped", "vga", 5, 10, 20, 85, 100, -1, 10, 80},
      {"negative first column is clamped", "vga", 5, -3, 20, 10, 100, -1, 0, 10},
      {"whole screen rows", "cga", 7, 0, 0, 80, 199, -1, 0, 80},
      {"hercules shifts by four and clamps", "herc", 5, 0, 0, 85, 347, -1, 4, 89},
      {"first column after last", "vga", 5, 50, 20, 10, 100, 3, 0, 0},
      {"top below bottom", "vga", 5, 10, 100, 20, 50, 3, 0, 0},
      {"bottom beyond the last row", "cga", 5, 10, 20, 20, 200, 3, 0, 0},
      {"negative top", "vga", 5, 10, -1, 20, 100, 3, 0, 0},
      {"window 51", "vga", 51, 10, 20, 30, 100, 2, 0, 0},
      {"window 0", "vga", 0, 10, 20, 30, 100, 2, 0, 0},
      {"bad number wins over bad rectangle", "vga", 51, 50, 20, 10, 100, 2, 0, 0},
  };
  for (const DefineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit(c.Adapter);
    // SetWindowTitle(0, ...) reports error 2 itself, so seeding a window with an invalid number
    // would set LastToolkitError before the call under test.
    const bool validNumber = c.N >= 1 && c.N <= 50;
    if (validNumber) {
      // These three values are the opposite of what a new definition stores, so the checks below
      // can tell a reset from an untouched record.
      SetWindowTitle(c.N, "OLD");
      WindowEntry(c.N).LabelOnTop = false;
      WindowEntry(c.N).LabelDrawn = true;
    }
    // The copy is taken after the seeding, so for a rejected rectangle the title "OLD" is part of
    // what has to survive.
    const WindowState before = Win;
    DefineWindow(c.N, c.First, c.Top, c.Last, c.Bottom);
    if (c.Error < 0) {
      EXPECT_EQ(Err.LastToolkitError, -1);
      const WindowRecord& w = WindowEntry(c.N);
      EXPECT_TRUE(SameRect(w, c.StoredFirst, c.Top, c.StoredLast, c.Bottom));
      EXPECT_EQ(w.Title, "");
      EXPECT_TRUE(w.LabelOnTop);
      EXPECT_FALSE(w.LabelDrawn);
      // After start-up the highest window is 1, so defining window 5 or 7 raises it to that
      // number.
      EXPECT_EQ(Win.HighestWindow, c.N);
    } else {
      EXPECT_EQ(Err.LastToolkitError, c.Error);
      // The whole table is compared, not just entry N, because a bad number such as 51 has no
      // entry of its own to look at. Window n lies at WindowTable[n - 1].
      for (int16_t n = 1; n <= 50; ++n) {
        EXPECT_TRUE(SameRect(WindowEntry(n), before.WindowTable[n - 1].FirstColumn, before.WindowTable[n - 1].Top,
                             before.WindowTable[n - 1].LastColumn, before.WindowTable[n - 1].Bottom));
        EXPECT_EQ(WindowEntry(n).Title, before.WindowTable[n - 1].Title);
      }
      EXPECT_EQ(Win.HighestWindow, before.HighestWindow);
    }
  }
}

// Selection depends on the highest window number defined so far, not on whether the chosen window
// itself was defined. Here it goes from 1 to 20 in one step, which makes windows 2 to 19
// selectable with their default rectangles.
TEST(Windows, SelectWindowFollowsTheHighestDefinition) {
  StartToolkit("vga");
  SelectWindow(2);
  EXPECT_EQ(Err.LastToolkitError, 2) << "only window 1 can be selected after start-up";
  EXPECT_EQ(Win.CurrentWindow, 1);

  // The expected error of the refused selection is cleared, so that the -1 check after the loop
  // covers just the calls in between.
  Err.LastToolkitError = -1;
  SelectWindow(1);
  // Window 1 is current while it is redefined. Its table entry changes, but Win.Current keeps the
  // old rectangle until SelectWindow copies the entry again, so code that redefines a window has
  // to select it afterwards.
  DefineWindow(1, 10, 20, 30, 40);
  EXPECT_TRUE(Win.Current.FirstColumn == 0 && Win.Current.LastColumn == 80 && Win.Current.Bottom == 349)
      << "a definition does not touch the current rectangle";
  DefineWindow(20, 10, 20, 30, 40);
  for (int16_t n = 1; n <= 20; ++n) {
    SelectWindow(n);
    EXPECT_EQ(Win.CurrentWindow, n);
  }
  EXPECT_EQ(Err.LastToolkitError, -1);
  SelectWindow(2);
  EXPECT_TRUE(Win.Current.FirstColumn == 0 && Win.Current.Top == 0 && Win.Current.LastColumn == 80 &&
              Win.Current.Bottom == 349)
      << "windows not redefined keep their whole-screen default";
  // A refused selection leaves the previous window current: 21 is above the highest number 20, so
  // window 2 stays selected.
  SelectWindow(21);
  EXPECT_EQ(Err.LastToolkitError, 2);
  EXPECT_EQ(Win.CurrentWindow, 2);
}

// One framing scenario with the rectangle and bar rows it must end with. The bar takes its rows
// from the window: on vga a top bar on rows 100..108 leaves a window of 109..200, and a bottom bar
// on 192..200 leaves 100..191. BarFirst and BarLast are not read when Drawn is false.
struct FrameCase {
  const char* Name;
  const char* Adapter;
  const char* Title;
  int16_t Top, Bottom;
  bool BarTop;
  bool BarsEnabled;
  int Frames;
  bool Drawn;
  int16_t NewTop, NewBottom;
  int16_t BarFirst, BarLast;   // rows of the bar when drawn
  int LaterBarTop = -1;        // the side of the later framings (-1: the same as the first)
};

// Framing shrinks the window by the bar's rows, so framing it again must first give those rows
// back. For a window of 100..200, the second framing has to end at 109..200 again and not at
// 118..200. A window of rows 100..109 is too low for a bar of 9 rows, while 100..110 just
// qualifies and keeps two rows. On cga a bar has 7 rows, but a bottom bar ending on row 199 has 6,
// from 194 to 199.
TEST(Windows, FramingDrawsLabelBarsOnlyWhenTheTitleQualifies) {
  // Columns 10..30: pixels 80..247, so a title qualifies up to 27 characters.
  const std::string fits(27, 'A'), tooWide(28, 'A');
  // Title is a bare pointer, and two rows point into the strings above, so those strings have to
  // outlive this table.
  const FrameCase cases[] = {
      {"no title", "vga", "", 100, 200, true, true, 1, false, 100, 200, 0, 0},
      {"title on top", "vga", "PATCH", 100, 200, true, true, 1, true, 109, 200, 100, 108},
      {"title at the bottom", "vga", "PATCH", 100, 200, false, true, 1, true, 100, 191, 192, 200},
      {"widest title that fits", "vga", fits.c_str(), 100, 200, true, true, 1, true, 109, 200, 100, 108},
      {"title reaching the frame", "vga", tooWide.c_str(), 100, 200, true, true, 1, false, 100, 200, 0, 0},
      {"window one bar high", "vga", "X", 100, 109, true, true, 1, false, 100, 109, 0, 0},
      {"window one row more than a bar", "vga", "X", 100, 110, true, true, 1, true, 109, 110, 100, 108},
      {"label bars disabled", "vga", "PATCH", 100, 200, true, false, 1, false, 100, 200, 0, 0},
      {"framed twice on top", "vga", "PATCH", 100, 200, true, true, 2, true, 109, 200, 100, 108},
      {"framed twice at the bottom", "vga", "PATCH", 100, 200, false, true, 2, true, 100, 191, 192, 200},
      {"small screen, bottom bar ending on row 199", "cga", "PATCH", 150, 199, false, true, 1, true, 150, 193, 194, 199},
      {"small screen, bottom bar elsewhere", "cga", "PATCH", 150, 198, false, true, 1, true, 150, 191, 192, 198},
      {"small screen, row 199 framed twice", "cga", "PATCH", 150, 199, false, true, 2, true, 150, 193, 194, 199},
      {"small screen, top bar", "cga", "PATCH", 20, 80, true, true, 1, true, 27, 80, 20, 26},
      // The rows given back are those of the bar drawn before, wherever the next one goes.
      {"framed on top, then at the bottom", "vga", "PATCH", 100, 200, true, true, 2, true, 100, 191, 192, 200, 0},
      {"framed at the bottom, then on top", "vga", "PATCH", 100, 200, false, true, 2, true, 109, 200, 100, 108, 1},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit(c.Adapter);
    Scr.LabelBarsEnabled = c.BarsEnabled;
    if (c.BarTop)
      LabelBarsTop();
    else
      LabelBarsBottom();
    // The order matters: a definition clears the title, so the title is set after it, and the
    // current rectangle follows the table only when the window is selected.
    DefineWindow(5, 10, c.Top, 30, c.Bottom);
    SetWindowTitle(5, c.Title);
    SelectWindow(5);
    for (int i = 0; i < c.Frames; ++i) {
      // The side is switched just before the second framing, so the first bar is still the one
      // recorded in the window and its rows must be restored on its own side.
      if (i == 1 && c.LaterBarTop == 1) LabelBarsTop();
      if (i == 1 && c.LaterBarTop == 0) LabelBarsBottom();
      FrameWindow();
    }
    // The side expected at the end is that of the last framing. LaterBarTop is -1 where the side
    // did not change, and BarTop holds then.
    const bool barTop = c.LaterBarTop < 0 ? c.BarTop : c.LaterBarTop == 1;
    EXPECT_EQ(Err.LastToolkitError, -1);
    const WindowRecord& w = WindowEntry(5);
    EXPECT_EQ(w.LabelDrawn, c.Drawn);
    EXPECT_TRUE(SameRect(w, 10, c.NewTop, 30, c.NewBottom)) << w.Top << ".." << w.Bottom;
    EXPECT_EQ(Win.Current.Top, c.NewTop) << "the shrunk window is selected again";
    EXPECT_EQ(Win.Current.Bottom, c.NewBottom);
    // The frame runs along the rectangle; a bar has a colour-0 outline around its fill.
    EXPECT_EQ(Pixel(80, c.NewTop + 1), Scr.DrawColor);
    // Column 30 ends at pixel 30 * 8 + 7 = 247, so this probes the right edge of the frame, while
    // the probe above takes the left edge at 10 * 8 = 80.
    EXPECT_EQ(Pixel(247, c.NewBottom - 1), Scr.DrawColor);
    if (c.Drawn) {
      EXPECT_EQ(w.LabelOnTop, barTop);
      EXPECT_EQ(Pixel(81, c.BarFirst), 0);
      EXPECT_EQ(Pixel(81, c.BarLast), 0);
      // The fill is probed near the bar's left end, where the text of a long title could lie, so
      // it is checked for titles of up to five characters.
      if (std::string(c.Title).size() <= 5) {
        EXPECT_EQ(Pixel(81, c.BarFirst + 1), Scr.LabelBarFill);
      }
      // The row next to the bar on the window's side must be the frame's own line: row 109 below a
      // top bar on 100..108, or row 191 above a bottom bar on 192..200.
      EXPECT_EQ(Pixel(81, barTop ? c.BarLast + 1 : c.BarFirst - 1), Scr.DrawColor);
    }
  }
}

// A window's last column and bottom row belong to it: columns 2..4 cover pixels 2 * 8 = 16 to 4 *
// 8 + 7 = 39. Colour 7 beforehand makes a fill that is one pixel too wide or too narrow visible.
TEST(Windows, FillWindowCoversExactlyTheWindowsPixels) {
  StartToolkit("vga");
  FillScreen(7);
  DefineWindow(3, 2, 10, 4, 20);   // pixels 16..39, rows 10..20
  SelectWindow(3);
  FillWindow(0);
  // The scan goes one pixel beyond the window on each side, so that an overrun is caught at the
  // edges and corners.
  for (int y = 9; y <= 21; ++y)
    for (int x = 15; x <= 40; ++x) {
      const bool inside = x >= 16 && x <= 39 && y >= 10 && y <= 20;
      EXPECT_EQ(Pixel(x, y), inside ? 0 : 7) << x << "," << y;
    }
  FillWindow(CheckerFill);
  for (int y = 10; y <= 20; ++y)
    for (int x = 16; x <= 39; ++x) {
      // The pattern may start with either colour. Two permitted values plus the rule that
      // neighbours differ are enough to fix a checkerboard, whichever phase it has.
      EXPECT_TRUE(Pixel(x, y) == 0 || Pixel(x, y) == Scr.MaxColor);
      // The neighbour comparison stops one pixel short of the edge, since pixel 40 and row 21 lie
      // outside the window and were not filled.
      if (x < 39) {
        EXPECT_NE(Pixel(x, y), Pixel(x + 1, y)) << "a one-pixel checkerboard";
      }
      if (y < 20) {
        EXPECT_NE(Pixel(x, y), Pixel(x, y + 1));
      }
    }
  EXPECT_EQ(Pixel(15, 15), 7);
  EXPECT_EQ(Pixel(40, 15), 7);
}

// One box operation and the rectangle it must leave in PopupWindow. Draw is run after the machine
// has been started on the row's adapter, because the pixel rows come from that adapter's cell
// height.
struct BoxCase {
  const char* Name;
  const char* Adapter;
  std::function<void()> Draw;
  int16_t First, Top, Last, Bottom;   // PopupWindow afterwards
  bool Drawn, OnTop;
};

// The rows follow from the cell and bar heights. On vga text rows 5..10 span 5 * 14 = 70 to 10 *
// 14 = 140, and a 9-row bar moves the top to 79. On cga the bottom is 10 * 8 + 1 = 81. A shadow
// moves one column right and a quarter row down, 70 + 3 = 73 on vga, and is cut at column 80 and
// at the last row. The two-label box ends with LabelOnTop false because its bottom bar is the last
// one recorded.
TEST(Windows, BoxOperationsLeaveThePopupWindowAsDescribed) {
  const BoxCase cases[] = {
      // vga: rows of 14 pixels, bars of 9.
      {"titled box", "vga", [] { OpenTitledBox(10, 5, 40, 10, "DISK"); }, 10, 79, 40, 140, true, true},
      {"titled box on a small screen has one row more", "cga", [] { OpenTitledBox(10, 5, 40, 10, "DISK"); },
       10, 47, 40, 81, true, true},
      {"two-label box leaves the interior between the bars", "vga",
       [] { OpenTwoLabelBox(10, 5, 40, 10, "TOP", "BOTTOM"); }, 10, 79, 40, 145, true, false},
      {"two-label box reaching the last row", "cga", [] { OpenTwoLabelBox(10, 20, 40, 24, "TOP", "BOTTOM"); },
       10, 167, 40, 193, true, false},
      {"backdrop", "vga", [] { ClearBackdrop(); }, 0, 0, 80, 349, false, true},
      {"backdrop on hercules", "herc", [] { ClearBackdrop(); }, 2, 0, 85, 347, false, true},
      {"shadow", "vga", [] { DrawShadow(10, 5, 40, 10); }, 11, 73, 41, 143, false, true},
      {"shadow at the right edge", "vga", [] { DrawShadow(70, 5, 80, 10); }, 71, 73, 80, 143, false, true},
      {"shadow below the last row", "cga", [] { DrawShadow(10, 20, 40, 25); }, 11, 162, 41, 199, false, true},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit(c.Adapter);
    c.Draw();
    EXPECT_EQ(Err.LastToolkitError, -1);
    const WindowRecord& w = WindowEntry(PopupWindow);
    EXPECT_TRUE(SameRect(w, c.First, c.Top, c.Last, c.Bottom))
        << w.FirstColumn << " " << w.Top << " " << w.LastColumn << " " << w.Bottom;
    EXPECT_EQ(w.LabelDrawn, c.Drawn);
    // The side of the bar has a meaning just when a bar was drawn, so the rows without one are not
    // compared.
    if (c.Drawn) {
      EXPECT_EQ(w.LabelOnTop, c.OnTop);
    }
    EXPECT_TRUE(Scr.LabelBarTop) << "new bars go to the top again afterwards";
  }
}

// The shadow spans pixels 88..335 and rows 73..143, and what the box does not cover stays visible
// as a band. The probes lie on both sides of its limits: 330 is inside and 336 outside, row 142 is
// inside and 144 outside, and pixel 85 is left of where the shadow begins.
TEST(Windows, ShadowedBoxKeepsABackgroundBandRightAndBelow) {
  StartToolkit("vga");
  FillScreen(7);
  Scr.ShadowsOn = true;
  OpenTitledBox(10, 5, 40, 10, "DISK");
  // The box covers pixels 80..327, rows 70..140; the shadow one column right
  // and a quarter row (3 pixels) lower.
  EXPECT_EQ(Pixel(330, 100), 0);
  EXPECT_EQ(Pixel(200, 142), 0);
  EXPECT_EQ(Pixel(336, 100), 7);
  EXPECT_EQ(Pixel(200, 144), 7);
  EXPECT_EQ(Pixel(85, 142), 7) << "the shadow starts a column right of the box";
}

// The ends of the line are tested together with the pixels just beyond them, so a line one pixel
// too long fails as well. Hercules moves columns by 4, which turns column 2 into pixel (2 + 4) * 8
// = 48. The shadow is tested on vga alone, because its colour 0 could not be told from the
// background 0 used on the other two.
TEST(Windows, GridLineAndItsShadow) {
  struct Case {
    const char* Adapter;
    bool Shadows;
    uint8_t Background;   // the two-colour screens draw the line in the only ink
    int X1, X2, Y;        // the line's pixels
  };
  const Case cases[] = {
      {"vga", false, 1, 16, 80, 63},   // columns 2..10, row 5: 5 * 14 - 7
      {"vga", true, 1, 16, 80, 63},
      {"cga", false, 0, 16, 80, 36},   // 5 * 8 - 4
      {"herc", false, 0, 48, 112, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Adapter) + (c.Shadows ? " with shadow" : ""));
    StartToolkit(c.Adapter);
    FillScreen(c.Background);
    SetColor(Scr.MaxColor);
    Scr.ShadowsOn = c.Shadows;
    GridLine(2, 5, 10, 5);
    EXPECT_EQ(Pixel(c.X1, c.Y), Scr.MaxColor);
    EXPECT_EQ(Pixel(c.X2, c.Y), Scr.MaxColor);
    EXPECT_EQ(Pixel(c.X1 - 1, c.Y), c.Background);
    EXPECT_EQ(Pixel(c.X2 + 1, c.Y), c.Background);
    // The shadow: one column right, a quarter row lower, in the background colour.
    const int shadowY = c.Y + Scr.QuarterCell;
    // With shadows off the same pixels must still hold the background, which shows that the switch
    // suppresses the second line. On vga the shadow starts at pixel 16 + 8 = 24, so pixel 23 stays
    // untouched in both cases.
    EXPECT_EQ(Pixel(c.X2 + 8, shadowY), c.Shadows ? 0 : c.Background);
    EXPECT_EQ(Pixel(c.X1 + 8, shadowY), c.Shadows ? 0 : c.Background);
    EXPECT_EQ(Pixel(c.X1 + 7, shadowY), c.Background);
  }
}

// An expected window rectangle: columns as stored after the adapter's shift, rows in pixels.
struct LayoutRect {
  int16_t N, First, Top, Last, Bottom;
};

// Windows that follow each other must not share a row: on cga window 8 ends on 115 and window 12
// starts on 116, on vga the pair is 202 and 203. The Hercules rows equal those of vga except for
// window 1, which ends on 347 instead of 349. Window 1 has to stay first in each list, because the
// world coordinate checks read Windows[0].
TEST(Windows, FixedLayoutOnEveryAdapter) {
  struct Case {
    const char* Adapter;
    std::array<LayoutRect, 11> Windows;
  };
  // Rows from the row boundaries of the screen's cells (8 or 14 pixels) and
  // its label bars (7 or 9); Hercules moves every column 4 to the right. The
  // time bar's strip (8) starts below the TIME/LEVEL boxes' bottom border,
  // one row lower on cga (row 113).
  const Case cases[] = {
      {"cga",
       {{{1, 0, 0, 79, 199}, {27, 42, 7, 79, 34}, {28, 42, 79, 79, 112}, {11, 23, 52, 79, 96},
         {8, 23, 114, 79, 115}, {12, 23, 116, 79, 160}, {29, 36, 23, 55, 49}, {30, 36, 87, 55, 113},
         {10, 0, 152, 19, 160}, {9, 2, 184, 15, 192}, {50, 58, 1, 78, 11}}}},
      {"vga",
       {{{1, 0, 0, 79, 349}, {27, 42, 9, 79, 60}, {28, 42, 135, 79, 196}, {11, 23, 91, 79, 168},
         {8, 23, 197, 79, 202}, {12, 23, 203, 79, 280}, {29, 36, 37, 55, 89}, {30, 36, 149, 55, 201},
         {10, 0, 266, 19, 280}, {9, 2, 322, 15, 336}, {50, 58, 1, 78, 11}}}},
      {"herc",
       {{{1, 4, 0, 83, 347}, {27, 46, 9, 83, 60}, {28, 46, 135, 83, 196}, {11, 27, 91, 83, 168},
         {8, 27, 197, 83, 202}, {12, 27, 203, 83, 280}, {29, 40, 37, 59, 89}, {30, 40, 149, 59, 201},
         {10, 4, 266, 23, 280}, {9, 6, 322, 19, 336}, {50, 62, 1, 82, 11}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Adapter);
    StartToolkit(c.Adapter);
    // Env is a global that SetupGraphWindows reads, so it is put back to its defaults before the
    // layout is built and again at the end of the test.
    Env = EnvDisplayState{};
    SetupGraphWindows();
    EXPECT_EQ(Err.LastToolkitError, -1);
    for (const LayoutRect& r : c.Windows) {
      const WindowRecord& w = WindowEntry(r.N);
      EXPECT_TRUE(SameRect(w, r.First, r.Top, r.Last, r.Bottom))
          << "window " << r.N << ": " << w.FirstColumn << " " << w.Top << " " << w.LastColumn << " " << w.Bottom;
    }
    EXPECT_EQ(Gw.HighestGraphWindow, 6);
    EXPECT_EQ(Win.HighestWindow, 50);
    // Graph window 1 on window 1 is selected: its world is the 640 x 200 screen.
    EXPECT_EQ(Win.CurrentWindow, 1);
    // The world's corners must land on the corners of window 1, the far side included: x = 639
    // maps to 79 * 8 + 7 = 639 on vga and to 83 * 8 + 7 = 671 on Hercules.
    EXPECT_EQ(WorldToScreenX(0), c.Windows[0].First * 8);
    EXPECT_EQ(WorldToScreenX(639), c.Windows[0].Last * 8 + 7);
    EXPECT_EQ(WorldToScreenY(199), c.Windows[0].Bottom);
    SelectWindow(50);
    EXPECT_EQ(Err.LastToolkitError, -1) << "every window number can be selected";
  }
  Env = EnvDisplayState{};
}

// Graph windows 4 and 5 leave a margin left of time 0 that grows with the scale. For 2048 it is
// 20, so their X ranges start at -20 and -40. For 99 the whole-number division gives 0 and the
// margin becomes 1. Graph windows 1 and 6 must be the same for each scale.
TEST(Windows, EnvelopeGraphWindowsFollowTheTimeScale) {
  struct Case {
    int16_t Scale;
    double Margin;   // EnvTimeScale div 100, or 1 when that is 0
  };
  for (const Case& c : {Case{2048, 20}, Case{128, 1}, Case{99, 1}, Case{16384, 163}}) {
    SCOPED_TRACE(c.Scale);
    StartToolkit("vga");
    Env = EnvDisplayState{};
    // The scale has to be set before SetupGraphWindows, which works the X ranges out from it.
    Env.EnvTimeScale = c.Scale;
    SetupGraphWindows();
    const auto& g = Gw.GraphWindowTable;
    const double scale = c.Scale;
    const std::array<GraphWindow, 4> expected{{{0, 0, 639, 199},
                                               {-c.Margin, -2, scale, 102},
                                               {-2 * c.Margin, -4, scale, 104},
                                               {-2, -130, 400, 130}}};
    const std::array<int, 4> numbers{1, 4, 5, 6};
    for (size_t i = 0; i < numbers.size(); ++i) {
      const GraphWindow& got = g[static_cast<size_t>(numbers[i] - 1)];
      // Exact comparison is right here because the expected limits are whole numbers.
      EXPECT_TRUE(got.X1 == expected[i].X1 && got.Y1 == expected[i].Y1 && got.X2 == expected[i].X2 &&
                  got.Y2 == expected[i].Y2)
          << "graph window " << numbers[i] << ": " << got.X1 << " " << got.Y1 << " " << got.X2 << " " << got.Y2;
    }
  }
  Env = EnvDisplayState{};
}

// A misuse and the start of the message it must leave on the text screen. Message names the error
// number first and the reporting procedure second.
struct FatalCase {
  const char* Name;
  std::function<void()> Misuse;
  const char* Message;
};

// The text screen's row 24, as the user sees it after the run ended.
std::string TextRow24() {
  std::string row;
  for (int16_t column = 1; column <= 80; ++column) row += TextScreenChar(column, 24);
  return row;
}

// Here errors stay fatal, so a misuse unwinds as a ProgramHalt and does not return. SetWindowTitle
// reports procedure #3, the same number as DefineWindow. The moved RestoreUnder saves its image
// first, so that it fails for its position: columns 70..79 moved by 2 would end at 81.
TEST(Windows, EveryMisuseAfterStartUpEndsTheRunWithItsMessage) {
  const FatalCase cases[] = {
      {"SelectWindow beyond the highest", [] { SelectWindow(7); }, "Vanto Graphix Error #2 in procedure #4"},
      {"DefineWindow 51", [] { DefineWindow(51, 0, 0, 10, 10); }, "Vanto Graphix Error #2 in procedure #3"},
      {"DefineWindow first > last", [] { DefineWindow(3, 50, 0, 10, 10); }, "Vanto Graphix Error #3 in procedure #3"},
      {"SetWindowTitle 0", [] { SetWindowTitle(0, "X"); }, "Vanto Graphix Error #2 in procedure #3"},
      {"DefineGraphWindow 11", [] { DefineGraphWindow(11, 0, 0, 1, 1); }, "Vanto Graphix Error #2 in procedure #1"},
      {"DefineGraphWindow X1 = X2", [] { DefineGraphWindow(2, 5, 0, 5, 1); }, "Vanto Graphix Error #3 in procedure #1"},
      {"SelectGraphWindow beyond the highest", [] { SelectGraphWindow(2); }, "Vanto Graphix Error #2 in procedure #2"},
      {"SavedImageSize 0", [] { SavedImageSize(0); }, "Vanto Graphix Error #2 in procedure #13"},
      {"ReleaseImage 51", [] { ReleaseImage(51); }, "Vanto Graphix Error #2 in procedure #14"},
      {"SaveUnder 51", [] { SaveUnder(51); }, "Vanto Graphix Error #2 in procedure #15"},
      {"SaveUnder without memory", [] { SetHeapLimit(HeapInUse() + 100); SaveUnder(1); },
       "Vanto Graphix Error #6 in procedure #15"},
      {"RestoreUnder without an image", [] { RestoreUnder(3, 0, 0); }, "Vanto Graphix Error #2 in procedure #16"},
      {"RestoreUnder moved off the screen", [] { DefineWindow(3, 70, 0, 79, 10); SaveUnder(3); RestoreUnder(3, 2, 0); },
       "Vanto Graphix Error #3 in procedure #16"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit("vga", false);
    ASSERT_TRUE(Err.ErrorsFatal);
    // The value -1 stands for a call that came back without a halt, which then fails the exit code
    // check.
    int code = -1;
    try {
      c.Misuse();
    } catch (const ProgramHalt& halt) {
      code = halt.Code;
    }
    EXPECT_EQ(code, 0) << "the run ends with exit code 0";
    EXPECT_FALSE(Scr.GraphicsActive) << "graphics are closed first";
    // rfind with position 0 matches just at the start of the row, so this is a prefix test and
    // what follows the message is ignored.
    EXPECT_EQ(TextRow24().rfind(c.Message, 0), 0u) << "[" << TextRow24() << "]";
  }
}

}  // namespace
