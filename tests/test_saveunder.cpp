// Saved images: their size, the area they keep (label bars included), restoring
// in place and shifted, freeing, heap shortage, and inverting a window.
#include <functional>

#include "platform/heap.h"
#include "tests/toolkit_fixture.h"

namespace {

// Defines window n and frames it with a title, the bar at the top or bottom
// (barTop < 0: not framed).
void MakeWindow(int16_t n, int16_t first, int16_t top, int16_t last, int16_t bottom, int barTop) {
  DefineWindow(n, first, top, last, bottom);
  // An unframed window leaves here without a title, without being selected and without a bar, so
  // the caller must select it before using a call that works on the current window.
  if (barTop < 0) return;
  if (barTop)
    LabelBarsTop();
  else
    LabelBarsBottom();
  SetWindowTitle(n, "ENV");
  // FrameWindow takes no window number, so the window has to be the current one first.
  SelectWindow(n);
  FrameWindow();
  // The bar setting goes back to the top before the caller measures, saves or inverts. The
  // bottom-bar cases thus run with a setting that no longer matches the bar already drawn.
  LabelBarsTop();
}

// Size is one byte per column and row: columns 10 to 19 by rows 100 to 119 give 10 * 20 = 200, and
// the whole VGA screen gives 81 * 350 = 28350. The CGA case has 50 rows but expects 510, which is
// 51 rows of 10. Error is -1 when none is raised.
struct SizeCase {
  const char* Name;
  const char* Adapter;
  int16_t N, First, Top, Last, Bottom;
  int BarTop;
  uint16_t Size;
  int16_t Error;
};

TEST(SavedImages, SizeCountsColumnsRowsAndADrawnBar) {
  const SizeCase cases[] = {
      {"plain", "vga", 5, 10, 100, 19, 119, -1, 200, -1},
      {"bar on top: the bar's rows come back into the count", "vga", 5, 10, 100, 19, 119, 1, 200, -1},
      {"bar at the bottom", "vga", 5, 10, 100, 19, 119, 0, 200, -1},
      {"whole screen, 81 columns", "vga", 5, 0, 0, 80, 349, -1, 28350, -1},
      {"whole hercules screen", "herc", 5, 0, 0, 85, 347, -1, 29928, -1},
      {"short bar on row 199 still counts a full bar", "cga", 5, 10, 150, 19, 199, 0, 510, -1},
      {"window 0", "vga", 0, 0, 0, 0, 0, -1, 0, 2},
      {"window 51", "vga", 51, 0, 0, 0, 0, -1, 0, 2},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit(c.Adapter);
    // Window numbers run from 1 to 50. Numbers 0 and 51 are not defined first, so error 2 and size
    // 0 come from asking for the size alone.
    if (c.N >= 1 && c.N <= 50) MakeWindow(c.N, c.First, c.Top, c.Last, c.Bottom, c.BarTop);
    EXPECT_EQ(SavedImageSize(c.N), c.Size);
    EXPECT_EQ(Err.LastToolkitError, c.Error);
  }
}

// Both corners are inclusive and a column is 8 pixels wide: columns 10 to 19 cover x = 80 to 19 *
// 8 + 7 = 159. Hercules moves columns 4 to the right, so 0 to 85 become 4 to 89, or x = 32 to 719.
struct AreaCase {
  const char* Name;
  const char* Adapter;
  int16_t First, Top, Last, Bottom;
  int BarTop;
  int X1, Y1, X2, Y2;   // the pixels the image keeps (on the screen)
};

TEST(SavedImages, RestoreBringsBackExactlyTheImageArea) {
  const AreaCase cases[] = {
      {"plain", "vga", 10, 100, 19, 119, -1, 80, 100, 159, 119},
      {"top bar included", "vga", 10, 100, 19, 150, 1, 80, 100, 159, 150},
      {"bottom bar included", "vga", 10, 100, 19, 150, 0, 80, 100, 159, 150},
      {"column 80 lies beyond the screen", "vga", 75, 0, 80, 349, -1, 600, 0, 639, 349},
      {"short bottom bar on the last row", "cga", 10, 150, 19, 199, 0, 80, 150, 159, 199},
      {"whole hercules screen", "herc", 0, 0, 85, 347, -1, 32, 0, 719, 347},
      {"two-colour screen", "cga", 1, 3, 2, 5, -1, 8, 3, 23, 5},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit(c.Adapter);
    Scribble(1);
    MakeWindow(5, c.First, c.Top, c.Last, c.Bottom, c.BarTop);
    // Taken after framing, so the frame and the label bar belong to the picture that must come
    // back.
    const std::vector<uint8_t> saved = Screenshot();
    SaveUnder(5);
    ASSERT_EQ(Err.LastToolkitError, -1);
    Scribble(2);
    const std::vector<uint8_t> scribbled = Screenshot();
    RestoreUnder(5, 0, 0);
    EXPECT_EQ(Err.LastToolkitError, -1);
    const std::vector<uint8_t> after = Screenshot();
    const int width = FramebufferWidth();
    // Inside the area the first picture must show, outside it the second, so an area too large or
    // too small is counted as well. The count gives one failure per case instead of one per pixel.
    int wrong = 0;
    for (int y = 0; y < FramebufferHeight(); ++y)
      for (int x = 0; x < width; ++x) {
        const bool inside = x >= c.X1 && x <= c.X2 && y >= c.Y1 && y <= c.Y2;
        const size_t i = static_cast<size_t>(y * width + x);
        if (after[i] != (inside ? saved[i] : scribbled[i])) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(SavedImages, RestoreTwiceThenFreeingRestore) {
  StartToolkit("vga");
  Scribble(1);
  DefineWindow(5, 10, 100, 19, 119);
  SaveUnder(5);
  const std::vector<uint8_t> original = Screenshot();
  for (int i = 0; i < 2; ++i) {
    // Blanking before each restore makes the image the only source of the pixel checked. Pixel
    // (85, 105) lies in the window, which starts at x = 10 * 8 = 80 and y = 100.
    FillScreen(0);
    RestoreUnder(5, 0, 0);
    EXPECT_EQ(Pixel(85, 105), original[105 * 640 + 85]) << "restore " << i + 1;
    EXPECT_TRUE(HasSavedImage(5));
  }
  FillScreen(0);
  RestoreUnder(-5, 0, 0);
  EXPECT_EQ(Pixel(85, 105), original[105 * 640 + 85]) << "a negative number shows the image, then frees it";
  EXPECT_FALSE(HasSavedImage(5));
  EXPECT_EQ(Err.LastToolkitError, -1);
  FillScreen(0);
  RestoreUnder(5, 0, 0);
  EXPECT_EQ(Err.LastToolkitError, 2);
  EXPECT_EQ(Pixel(85, 105), 0) << "nothing drawn without an image";
}

// Columns shift by 8 pixels, rows by one. The last column may reach 80, so 75 + 5 passes and 75 +
// 6 gives error 3; the last row may reach 349, so 339 + 10 passes and 339 + 11 does not.
struct ShiftCase {
  const char* Name;
  int16_t Columns, Rows;
  int16_t Error;   // -1: restored at the moved place
};

TEST(SavedImages, ShiftedRestoreMovesTheWindowOrDrawsNothing) {
  // Window 5: columns 70..75, rows 300..339.
  const ShiftCase cases[] = {
      {"in place", 0, 0, -1},
      {"moved left and up", -70, -300, -1},
      {"last column onto the limit", 5, 0, -1},
      {"last column one past the limit", 6, 0, 3},
      {"first column left of the screen", -71, 0, 3},
      {"bottom onto the last row", 0, 10, -1},
      {"bottom one row past the screen", 0, 11, 3},
      {"top above the screen", 0, -301, 3},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit("vga");
    Scribble(1);
    DefineWindow(5, 70, 300, 75, 339);
    SelectWindow(5);
    const std::vector<uint8_t> original = Screenshot();
    SaveUnder(5);
    FillScreen(0);
    const std::vector<uint8_t> blank = Screenshot();
    RestoreUnder(5, c.Columns, c.Rows);
    EXPECT_EQ(Err.LastToolkitError, c.Error);
    const WindowRecord& w = WindowEntry(5);
    if (c.Error >= 0) {
      EXPECT_TRUE(Screenshot() == blank) << "nothing drawn";
      EXPECT_TRUE(SameRect(w, 70, 300, 75, 339)) << "the window stays";
      continue;
    }
    EXPECT_TRUE(SameRect(w, 70 + c.Columns, 300 + c.Rows, 75 + c.Columns, 339 + c.Rows));
    EXPECT_EQ(Win.Current.FirstColumn, 70 + c.Columns) << "the current window follows its move";
    EXPECT_EQ(Win.Current.Top, 300 + c.Rows);
    const int dx = c.Columns * 8, dy = c.Rows;
    EXPECT_EQ(Pixel(560 + dx, 300 + dy), original[300 * 640 + 560]);
    // x = 599 ends column 74, not the window's last column 75. Shifted by 5 columns it lands on
    // 639, the last pixel on the screen, while column 75 would fall beyond it.
    EXPECT_EQ(Pixel(599 + dx, 339 + dy), original[339 * 640 + 599]);
    // A later save takes the area at the new place.
    FillScreen(3);
    // The image kept so far shows the old picture, so colour 3 can appear only if this save
    // replaced it using the moved rectangle.
    SaveUnder(5);
    FillScreen(0);
    RestoreUnder(5, 0, 0);
    EXPECT_EQ(Pixel(560 + dx, 300 + dy), 3);
  }
}

TEST(SavedImages, SaveWithoutEnoughHeapFreesTheOlderImage) {
  StartToolkit("vga");
  DefineWindow(5, 0, 0, 80, 349);
  const uint32_t inUse = HeapInUse();
  SaveUnder(5);
  EXPECT_EQ(HeapInUse(), inUse + 28350) << "the heap is charged with the image's size";
  // One byte less than the image needs, even once the older image has been freed.
  SetHeapLimit(inUse + 28349);
  SaveUnder(5);
  EXPECT_EQ(Err.LastToolkitError, 6);
  EXPECT_FALSE(HasSavedImage(5)) << "the older image went first";
  EXPECT_EQ(HeapInUse(), inUse);

  SetHeapLimit(inUse + 28350);
  // Resets the 6 left by the failed save, so the check after the next save is not reading the old
  // error.
  Err.LastToolkitError = -1;
  SaveUnder(5);
  EXPECT_EQ(Err.LastToolkitError, -1) << "an image exactly the size of the free heap fits";
  ReleaseAllImages();
  EXPECT_EQ(HeapInUse(), inUse);
  EXPECT_FALSE(HasSavedImage(5));
}

// Inverted is Colour exclusive-or the adapter's highest colour: 5 becomes 10 with 15, and 0
// becomes 1 with 1.
struct InvertCase {
  const char* Name;
  const char* Adapter;
  int BarTop;
  uint8_t Colour, Inverted;
  int BarRow;   // a row of the label bar that is inverted too (-1: none)
};

TEST(SavedImages, InvertWindowComplementsColoursAndTwiceRestores) {
  const InvertCase cases[] = {
      {"16 colours", "vga", -1, 5, 10, -1},
      {"two colours", "cga", -1, 0, 1, -1},
      {"hercules", "herc", -1, 1, 0, -1},
      {"the label bar on top is included", "vga", 1, 5, 10, 100},
      {"the label bar below is included", "vga", 0, 5, 10, 150},
  };
  for (const InvertCase& c : cases) {
    SCOPED_TRACE(c.Name);
    StartToolkit(c.Adapter);
    MakeWindow(5, 10, 100, 19, 150, c.BarTop);
    SelectWindow(5);
    FillWindow(0);
    // ClampColumn supplies the Hercules shift: column 10 starts at x = 80 on VGA but at 14 * 8 =
    // 112 there.
    const int16_t x = static_cast<int16_t>(ClampColumn(10) * 8);
    FramebufferRow(120)[x + 4] = c.Colour;
    const WindowRect current = Win.Current;
    const std::vector<uint8_t> before = Screenshot();
    InvertWindow();
    EXPECT_EQ(Pixel(x + 4, 120), c.Inverted);
    EXPECT_EQ(Pixel(x - 1, 120), before[120 * FramebufferWidth() + x - 1]) << "left of the window untouched";
    if (c.BarRow >= 0) {
      EXPECT_EQ(Pixel(x + 4, c.BarRow), before[c.BarRow * FramebufferWidth() + x + 4] ^ Scr.MaxColor);
    }
    // Including the bar must not leave the current window's top moved.
    EXPECT_EQ(Win.Current.Top, current.Top);
    InvertWindow();
    EXPECT_TRUE(Screenshot() == before);
  }
}

}  // namespace
