/*
 * Copies the pixels a window covers into an image, writes them back in place or shifted, and
 * inverts a window on the screen. SaveUnder fills the window's slot in Saved with its record, a
 * charged heap block and the pixels, which RestoreUnder later reads. A non-null Buffer.Data marks
 * a slot as filled, so a save must come before a restore. Saving, restoring and inverting share
 * the same row and clipping helpers, which keeps their geometry in step. Both SaveUnder and
 * RestoreUnder hide the mouse pointer and leave showing it again to the caller.
 */
#include "gfx/saveunder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/errors.h"
#include "gfx/input.h"
#include "gfx/screen.h"
#include "platform/graph.h"
#include "platform/heap.h"

namespace {

constexpr int16_t SizeProcedure = 13, ReleaseProcedure = 14, SaveProcedure = 15, RestoreProcedure = 16;
constexpr int16_t BadNumber = 2, BadRectangle = 3, NoMemory = 6;

bool ValidNumber(int32_t n) { return n >= 1 && n <= WindowCount; }

// Does no range check: 0 would wrap to a huge index, so ValidNumber has to pass first.
SavedImage& ImageOf(int32_t n) { return Saved.Images[static_cast<size_t>(n - 1)]; }

// The pixel rows a window's image covers: its rectangle and a drawn label bar.
struct ImageRows {
  int32_t First = 0;
  int32_t Last = -1;
};
// With a bar 12 rows high on top, rows 40..99 become 28..99; with the bar below they become
// 40..111.
ImageRows RowsOf(int32_t top, int32_t bottom, bool labelDrawn, bool labelOnTop) {
  ImageRows rows{top, bottom};
  if (labelDrawn) {
    if (labelOnTop)
      rows.First -= Scr.LabelBarHeight;
    else
      rows.Last += Scr.LabelBarHeight;
  }
  return rows;
}

// The part of a pixel row span that lies on the framebuffer; the rest of a
// window (column 80 on a 640-pixel screen, a bar row below the last one) is
// off the screen and keeps its place in the image without being copied.
struct Span {
  int32_t Skip = 0;    // pixels of the window left of the screen (none: windows start at x >= 0)
  int32_t Count = 0;   // pixels on the screen
};
// At x = 632 with a width of 16 on a 640-pixel screen, Count is 8; with graphics off it is 0 and
// nothing is copied.
Span VisiblePart(int32_t x, int32_t width) {
  const int32_t screenWidth = GraphicsOn() ? FramebufferWidth() : 0;
  Span s;
  if (x < 0) {
    s.Skip = -x;
    x = 0;
  }
  s.Count = std::max<int32_t>(0, std::min<int32_t>(width - s.Skip, screenWidth - x));
  return s;
}

bool RowOnScreen(int32_t y) { return GraphicsOn() && y >= 0 && y < FramebufferHeight(); }

}  // namespace

HeapBlock::HeapBlock(HeapBlock&& other) noexcept : Data(other.Data), Bytes(other.Bytes) {
  // The source is emptied so that its destructor does not free the same block again.
  other.Data = nullptr;
  other.Bytes = 0;
}

HeapBlock& HeapBlock::operator=(HeapBlock&& other) noexcept {
  if (this != &other) {
    Release();
    Data = other.Data;
    Bytes = other.Bytes;
    other.Data = nullptr;
    other.Bytes = 0;
  }
  return *this;
}

HeapBlock::~HeapBlock() { Release(); }

void HeapBlock::Release() {
  if (Data) HeapFree(Data, Bytes);
  Data = nullptr;
  Bytes = 0;
}

bool HasSavedImage(int16_t n) { return ValidNumber(n) && ImageOf(n).Buffer.Data != nullptr; }

uint16_t SavedImageSize(int16_t n) {
  if (!ValidNumber(n)) {
    ToolkitError(SizeProcedure, BadNumber);
    return 0;
  }
  const WindowRecord& w = WindowEntry(n);
  // Columns 10..29 and 60 rows give 20 * 60 = 1200 bytes; a drawn bar of 12 rows adds 240.
  const uint16_t columns = static_cast<uint16_t>(w.LastColumn - w.FirstColumn + 1);
  uint16_t size = static_cast<uint16_t>(columns * static_cast<uint16_t>(w.Bottom - w.Top + 1));
  if (w.LabelDrawn) size = static_cast<uint16_t>(size + columns * Scr.LabelBarHeight);
  return size;
}

void SaveUnder(int16_t n) {
  HideMouse();
  if (!ValidNumber(n)) {
    ToolkitError(SaveProcedure, BadNumber);
    return;
  }
  // The old image goes first, so its block can count towards the free space tested below. If the
  // save then fails, the window has no image at all.
  if (HasSavedImage(n)) ReleaseImage(n);
  const uint16_t size = SavedImageSize(n);
  if (size > MaxAvail()) {
    ToolkitError(SaveProcedure, NoMemory);
    return;
  }
  SavedImage& image = ImageOf(n);
  HeapBlock block;
  block.Data = HeapAlloc(size);
  if (!block.Data) {
    ToolkitError(SaveProcedure, NoMemory);
    return;
  }
  block.Bytes = size;

  const WindowRecord& w = WindowEntry(n);
  const ImageRows rows = RowsOf(w.Top, w.Bottom, w.LabelDrawn, w.LabelOnTop);
  const int32_t x = w.FirstColumn * 8;
  const int32_t rowPixels = (w.LastColumn - w.FirstColumn + 1) * 8;
  const int32_t rowCount = rows.Last - rows.First + 1;
  image.Record = w;
  image.Size = size;
  image.Buffer = std::move(block);
  image.RowPixels = rowPixels;
  image.Rows = rowCount;
  // The array starts zeroed, so pixels off the screen stay 0 in the image.
  image.Pixels = std::make_unique<uint8_t[]>(static_cast<size_t>(rowPixels) * static_cast<size_t>(rowCount));

  const Span span = VisiblePart(x, rowPixels);
  if (span.Count == 0) return;
  uint8_t* out = image.Pixels.get();
  // The output pointer advances for skipped rows too, keeping each image row at its fixed offset.
  for (int32_t y = rows.First; y <= rows.Last; ++y, out += rowPixels)
    if (RowOnScreen(y)) std::memcpy(out + span.Skip, FramebufferRow(static_cast<int16_t>(y)) + x + span.Skip, static_cast<size_t>(span.Count));
}

// A negative n restores window -n and then releases its image; a positive n keeps the image for
// further restores.
void RestoreUnder(int16_t n, int16_t columnShift, int16_t rowShift) {
  HideMouse();
  // Widened before abs, so -32768 becomes 32768 and is rejected as a number instead of
  // overflowing.
  const int32_t m = std::abs(static_cast<int32_t>(n));
  if (!ValidNumber(m)) {
    ToolkitError(RestoreProcedure, BadNumber);
    return;
  }
  SavedImage& image = ImageOf(m);
  if (!image.Buffer.Data) {
    ToolkitError(RestoreProcedure, BadNumber);
    return;
  }
  const WindowRecord& r = image.Record;
  const int32_t first = r.FirstColumn + columnShift, last = r.LastColumn + columnShift;
  const int32_t top = r.Top + rowShift, bottom = r.Bottom + rowShift;
  // Only the window's rectangle is tested; label bar rows beyond the screen are skipped while
  // copying.
  if (first < 0 || first > Scr.ColumnLimit || last < 0 || last > Scr.ColumnLimit || top < 0 ||
      top > Scr.MaxY || bottom < 0 || bottom > Scr.MaxY) {
    ToolkitError(RestoreProcedure, BadRectangle);
    return;
  }

  const ImageRows rows = RowsOf(top, bottom, r.LabelDrawn, r.LabelOnTop);
  const int32_t x = first * 8;
  const Span span = VisiblePart(x, image.RowPixels);
  if (span.Count > 0) {
    const uint8_t* in = image.Pixels.get();
    for (int32_t y = rows.First; y <= rows.Last; ++y, in += image.RowPixels)
      if (RowOnScreen(y)) std::memcpy(FramebufferRow(static_cast<int16_t>(y)) + x + span.Skip, in + span.Skip, static_cast<size_t>(span.Count));
    MarkFramebufferChanged();
  }

  // The shift goes into a copy. The image's own record keeps the saved place, so a second restore
  // shifts from there and not from the last position.
  WindowRecord moved = r;
  moved.FirstColumn = static_cast<int16_t>(first);
  moved.LastColumn = static_cast<int16_t>(last);
  moved.Top = static_cast<int16_t>(top);
  moved.Bottom = static_cast<int16_t>(bottom);
  WindowEntry(static_cast<int16_t>(m)) = moved;
  if (n < 0) ReleaseImage(static_cast<int16_t>(m));
  if (m == Win.CurrentWindow) SelectWindow(static_cast<int16_t>(m));
}

void ReleaseImage(int16_t n) {
  if (!ValidNumber(n)) {
    ToolkitError(ReleaseProcedure, BadNumber);
    return;
  }
  SavedImage& image = ImageOf(n);
  image.Buffer.Release();
  image.Pixels.reset();
  image.RowPixels = 0;
  image.Rows = 0;
  image.Size = 0;
}

void ReleaseAllImages() {
  for (int16_t n = 1; n <= WindowCount; ++n) ReleaseImage(n);
}

// Works on the current window, so SelectWindow must come first.
void InvertWindow() {
  const WindowRect& r = Win.Current;
  const WindowRecord& w = WindowEntry(Win.CurrentWindow);
  const ImageRows rows = RowsOf(r.Top, r.Bottom, w.LabelDrawn, w.LabelOnTop);
  const int32_t x = r.FirstColumn * 8;
  const Span span = VisiblePart(x, (r.LastColumn - r.FirstColumn + 1) * 8);
  if (span.Count == 0) return;
  // Complementing the colour bits: colour number XOR MaxColor, so twice restores.
  // Eight pixels a step (the window is a whole number of 8-pixel columns).
  const uint8_t mask = Scr.MaxColor;
  // Repeats the mask in each byte: 15 becomes 0x0F0F0F0F0F0F0F0F.
  const uint64_t wideMask = mask * 0x0101010101010101ULL;
  for (int32_t y = rows.First; y <= rows.Last; ++y) {
    if (!RowOnScreen(y)) continue;
    uint8_t* p = FramebufferRow(static_cast<int16_t>(y)) + x + span.Skip;
    int32_t i = 0;
    for (; i + 8 <= span.Count; i += 8) {
      uint64_t eight;
      // Going through memcpy lets the span start at any address, without an alignment demand.
      std::memcpy(&eight, p + i, sizeof eight);
      eight ^= wideMask;
      std::memcpy(p + i, &eight, sizeof eight);
    }
    // Handles what is left when the screen edge cuts the span to a width that is no multiple of 8.
    for (; i < span.Count; ++i) p[i] ^= mask;
  }
  MarkFramebufferChanged();
}
