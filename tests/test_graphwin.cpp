// Graph windows: the world-to-screen mapping and its limits, the toolkit's own
// clipping step by step, world lines, small texts and labels.
#include <cmath>
#include <functional>
#include <limits>

#include "tests/toolkit_fixture.h"

namespace {

// Window 5: pixel columns 80..159, rows 50..99.
void SelectTestWindow(double x1, double y1, double x2, double y2) {
  // The column arguments count cells of eight pixels and the rows count single pixels: 10 * 8 = 80
  // is the left edge and 19 * 8 + 7 = 159 the right one.
  DefineWindow(5, 10, 50, 19, 99);
  DefineGraphWindow(2, x1, y1, x2, y2);
  SelectGraphWindow(2);
  // Must come after SelectGraphWindow, since the world-to-screen mapping is only recomputed here.
  SelectWindow(5);
}

// The Out values are checked for rejected segments too, so they pin how far the ends had been
// moved when ClipSegment gave up.
struct ClipCase {
  const char* Name;
  bool Clip;
  int16_t X1, Y1, X2, Y2;
  bool Drawn;
  int16_t OutX1, OutY1, OutX2, OutY2;
};

// Both ends are first moved to the side columns, then to the top and bottom rows, along the
// extended line. From (60,80)-(100,120), column 80 gives (80,100)-(100,120); row 99 then pulls
// both ends to (79,99), left of the window, so nothing is drawn. A segment wholly outside can
// still leave one point: (40,60)-(60,70) reaches column 80 at row 80 with both ends.
TEST(GraphWindows, ClipSegmentCutsVerticalEdgesFirstWithoutEarlyRejection) {
  const ClipCase cases[] = {
      {"inside, unchanged", true, 90, 60, 150, 90, true, 90, 60, 150, 90},
      {"across the lower left corner", true, 70, 80, 100, 110, true, 80, 90, 89, 99},
      {"outside the lower left corner", true, 60, 80, 100, 120, false, 79, 99, 79, 99},
      {"wholly left, extension crossing the edge inside", true, 40, 60, 60, 70, true, 80, 80, 80, 80},
      {"wholly left, extension crossing below", true, 40, 60, 60, 90, false, 80, 120, 80, 120},
      {"wholly above, extension crossing the top row", true, 90, 20, 100, 40, true, 105, 50, 105, 50},
      {"horizontal above", true, 90, 40, 150, 40, false, 90, 40, 150, 40},
      {"vertical left", true, 70, 60, 70, 90, false, 70, 60, 70, 90},
      {"vertical inside the columns", true, 100, 30, 100, 120, true, 100, 50, 100, 99},
      {"horizontal through both side edges", true, 0, 75, 200, 75, true, 80, 75, 159, 75},
      // The moved end lands beyond the 16-bit range: it is held there, not
      // wrapped round onto row 69 of the window.
      {"far beyond the 16-bit range", true, -1000, -32700, -999, -32750, false, 80, -32768, 80, -32768},
      {"clipping off", false, 0, 0, 639, 349, true, 0, 0, 639, 349},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit("vga");
    SelectTestWindow(0, 0, 79, 49);
    Scr.ClipEnabled = c.Clip;
    // ClipSegment moves the ends in place, so it works on copies of the constant case.
    int16_t x1 = c.X1, y1 = c.Y1, x2 = c.X2, y2 = c.Y2;
    EXPECT_EQ(ClipSegment(x1, y1, x2, y2), c.Drawn);
    EXPECT_EQ(x1, c.OutX1);
    EXPECT_EQ(y1, c.OutY1);
    EXPECT_EQ(x2, c.OutX2);
    EXPECT_EQ(y2, c.OutY2);
  }
}

struct MapCase {
  const char* Name;
  // X1,Y1 belongs to the upper left pixel and X2,Y2 to the lower right, even when the values run
  // backwards.
  double GX1, GY1, GX2, GY2;   // the graph window
  double X, Y;
  int16_t PX, PY;
};

// The world range is stretched over the 79 column steps and 49 row steps of the window, then the
// window's origin is added. In the scaled case 395 * 79 / 790 + 80 = 119.5 gives 119. Truncation
// acts on the final sum: -80.5 + 80 = -0.5 becomes 0, where rounding down would give -1.
TEST(GraphWindows, WorldToScreenMapsEdgesTruncatesAndLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MapCase cases[] = {
      {"X1 and Y1 at the left and top edges", 0, 0, 79, 49, 0, 0, 80, 50},
      {"X2 and Y2 at the right and bottom edges", 0, 0, 79, 49, 79, 49, 159, 99},
      {"fractions truncate", 0, 0, 79, 49, 10.9, 10.9, 90, 60},
      {"toward zero, not down", 0, 0, 79, 49, -80.5, -50.5, 0, 0},
      {"exactly the upper limit", 0, 0, 79, 49, 32687, 32717, 32767, 32767},
      {"just past the upper limit", 0, 0, 79, 49, 32687.5, 32717.5, 32767, 32767},
      {"far right and below", 0, 0, 79, 49, 1e9, 1e9, 32767, 32767},
      {"far left and above", 0, 0, 79, 49, -1e9, -1e9, -32767, -32767},
      {"-32768 is held at -32767", 0, 0, 79, 49, -32848, -32818, -32767, -32767},
      {"not a number goes off the screen", 0, 0, 79, 49, nan, nan, -32767, -32767},
      {"mirrored: X1 > X2 and Y1 > Y2", 79, 49, 0, 0, 79, 0, 80, 99},
      {"mirrored other corner", 79, 49, 0, 0, 0, 49, 159, 50},
      {"scaled", 0, 0, 790, 4.9, 395, 2.45, 119, 74},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit("vga");
    SelectTestWindow(c.GX1, c.GY1, c.GX2, c.GY2);
    EXPECT_EQ(WorldToScreenX(c.X), c.PX);
    EXPECT_EQ(WorldToScreenY(c.Y), c.PY);
  }
}

TEST(GraphWindows, DefinitionChecksAndTheMappingFollowsSelectWindow) {
  StartToolkit("vga");
  SelectGraphWindow(2);
  EXPECT_EQ(Err.LastToolkitError, 2) << "only graph window 1 exists after start-up";
  struct Bad {
    int16_t N;
    double X1, Y1, X2, Y2;
    int16_t Error;
  };
  // Numbers 11 and 0 are refused with error 2; equal X or equal Y limits, which leave no range to
  // divide by, with error 3.
  for (const Bad& b : {Bad{11, 0, 0, 1, 1, 2}, Bad{0, 0, 0, 1, 1, 2}, Bad{3, 5, 0, 5, 1, 3}, Bad{3, 0, 7, 1, 7, 3}}) {
    // A marker no check here expects from a refusal, so an error left by the previous case cannot
    // pass for this one.
    Err.LastToolkitError = -1;
    DefineGraphWindow(b.N, b.X1, b.Y1, b.X2, b.Y2);
    EXPECT_EQ(Err.LastToolkitError, b.Error) << "graph window " << b.N;
  }
  // Number 3 was acceptable in itself, but its refused limits must not raise the count.
  EXPECT_EQ(Gw.HighestGraphWindow, 1);

  Err.LastToolkitError = -1;
  DefineWindow(5, 10, 50, 19, 99);
  SelectWindow(5);
  const int16_t before = WorldToScreenX(100);
  DefineGraphWindow(4, 0, 0, 10, 10);
  // Defining 4 raised the highest number past 3, so 3 can be selected without an error although
  // its own definitions were refused.
  SelectGraphWindow(3);
  EXPECT_EQ(Err.LastToolkitError, -1);
  SelectGraphWindow(4);
  EXPECT_EQ(WorldToScreenX(100), before) << "the mapping changes only at the next SelectWindow";
  SelectWindow(5);
  EXPECT_EQ(WorldToScreenX(10), 159);
}

struct LineCase {
  const char* Name;
  std::function<void()> Draw;
  // Lit pixels must have the drawing colour, Dark ones the cleared background; the pairs sit on
  // either side of each expected line end.
  std::vector<std::pair<int, int>> Lit, Dark;
};

// World x -40..120 at y 20 is pixels 40..200 on row 70, which clipping cuts to 80..159. In the raw
// case 10.7 truncates to 10, and the dark pixel (90,55) is where the mapping would have put the
// start.
TEST(GraphWindows, WorldLinesAreClippedRawOrCutByTheScreen) {
  const LineCase cases[] = {
      {"clipped to the window", [] { WorldLine(-40, 20, 120, 20); }, {{80, 70}, {159, 70}}, {{79, 70}, {160, 70}}},
      {"clipping off", [] { ClipOff(); WorldLine(-40, 20, 120, 20); }, {{40, 70}, {79, 70}, {200, 70}}, {{39, 70}, {201, 70}}},
      {"clipping off, far ends cut at the screen", [] { ClipOff(); WorldLine(-1e6, 20, 1e6, 20); },
       {{0, 70}, {639, 70}}, {}},
      {"raw pixels, no mapping, no clipping", [] { Scr.RawPixels = true; WorldLine(10.7, 5, 30, 5.9); },
       {{10, 5}, {30, 5}}, {{9, 5}, {31, 5}, {90, 55}}},
      {"pixel line clipped, mapping unused", [] { ClippedLine(0, 70, 639, 70); }, {{80, 70}, {159, 70}},
       {{79, 70}, {160, 70}}},
      {"clipping on again", [] { ClipOff(); ClipOn(); WorldLine(-40, 20, 120, 20); }, {{80, 70}}, {{79, 70}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh start for each case, because the Draw functions leave clipping off or raw pixels on
    // and the next case relies on the defaults.
    StartToolkit("vga");
    SelectTestWindow(0, 0, 79, 49);
    SetColor(Scr.MaxColor);
    c.Draw();
    for (auto [x, y] : c.Lit) EXPECT_EQ(Pixel(x, y), Scr.MaxColor) << x << "," << y;
    for (auto [x, y] : c.Dark) EXPECT_EQ(Pixel(x, y), 0) << x << "," << y;
  }
}

TEST(GraphWindows, SmallTextAdvancesEqually) {
  struct Case {
    const char* Adapter;
    int16_t Size;
    uint16_t RenderedSize;   // one step smaller on the small screens
  };
  for (const Case& c : {Case{"vga", 4, 4}, Case{"cga", 5, 4}}) {
    SCOPED_TRACE(c.Adapter);
    StartToolkit(c.Adapter);
    SetColor(Scr.MaxColor);
    SmallTextAt(100, 60, c.Size, "IW");
    const std::vector<uint8_t> together = Screenshot();

    ClearDevice();
    SetTextStyle(SmallFont, HorizDir, c.RenderedSize);
    // Measured after SetTextStyle, because the width depends on the size really rendered, not on
    // the size asked for.
    const int16_t advance = static_cast<int16_t>(TextWidth("W") + 1);
    OutTextXY(100, 60, "I");
    OutTextXY(static_cast<int16_t>(100 + advance), 60, "W");
    EXPECT_TRUE(together == Screenshot()) << "the W follows a narrow I by the width of W plus one";
  }
}

TEST(GraphWindows, LabelBoxWithABackgroundBandRightAndBelow) {
  StartToolkit("vga");
  // Colour 7 marks untouched pixels, so the band, drawn in colour 0, can be told from the
  // background.
  FillScreen(7);
  LabelAt(200, 100, 4, "ENV");
  // Set again so that the measurements below use the label's own font and size.
  SetTextStyle(SmallFont, HorizDir, 4);
  const int w = TextWidth("ENV"), h = TextHeight("Q");
  EXPECT_EQ(Pixel(199, 100 - h), Scr.LabelBoxFill) << "the box's corner";
  EXPECT_EQ(Pixel(200 + w, 101), Scr.LabelBoxFill);
  EXPECT_EQ(Pixel(200 + w + 2, 100), 0) << "the band right of the box";
  EXPECT_EQ(Pixel(205, 103), 0) << "the band below the box";
  // The band is narrow: five pixels past the text's width the screen is untouched, as is row 104
  // just below the band, and the left side has no band at all.
  EXPECT_EQ(Pixel(205 + w, 100), 7);
  EXPECT_EQ(Pixel(205, 104), 7);
  EXPECT_EQ(Pixel(198, 100), 7);
}

}  // namespace
