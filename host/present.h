// What the window shows and where: pure functions, no SDL, unit-tested.
#pragma once
#include <cstdint>
#include <vector>

struct PresentRect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const PresentRect&) const = default;
};

// The largest picture of frameW x frameH pixels, each `aspectNum`:`aspectDen`
// (width : height) in shape, that fits the window, centred, the rest letterboxed.
PresentRect ComputePresentationRect(int windowW, int windowH, int frameW, int frameH,
                                    int aspectNum, int aspectDen);
// The pixel shape that shows a frameW x frameH picture as a 4:3 monitor did
// (640 x 350, 640 x 200 and 720 x 348 all fill the same 4:3 tube), reduced.
void MonitorPixelAspect(int frameW, int frameH, int& aspectNum, int& aspectDen);
// Window coordinates to emulated pixels, clamped to the picture.
void WindowToFrame(const PresentRect& rect, int frameW, int frameH, int wx, int wy, int& fx,
                   int& fy);
// The window coordinates of the centre of an emulated pixel.
void FrameToWindow(const PresentRect& rect, int frameW, int frameH, int fx, int fy, int& wx,
                   int& wy);

// Nearest-neighbour scaling of a picture `frameSize` pixels long onto
// `destSize` pixels: map[d] is the picture pixel under the centre of
// destination pixel d (the same rule as WindowToFrame), so every picture
// pixel covers a whole number of destination pixels.
void NearestMap(int destSize, int frameSize, std::vector<int>& map);

// The rows of a width x height picture that differ between `now` and
// `shown`, as runs of consecutive rows.
struct RowSpan {
  int First = 0, Count = 0;
  bool operator==(const RowSpan&) const = default;
};
void ChangedRows(const std::vector<uint32_t>& now, const std::vector<uint32_t>& shown, int width,
                 int height, std::vector<RowSpan>& spans);

// The picture the screen shows now as 0xRRGGBB pixels: the framebuffer in the
// mode's palette with the mouse pointer over it while graphics are on, else
// the 80 x 25 text screen in the 8 x 8 font (640 x 200, white on black).
void RenderScreen(std::vector<uint32_t>& rgb, int& width, int& height);

// The picture as the presenter last rendered it, kept up to date row by row.
struct ScreenCopy {
  int Width = 0, Height = 0;
  bool Graphics = false;
  std::vector<uint8_t> Indexed;    // the framebuffer's colour numbers (graphics)
  std::vector<uint32_t> Rgb;       // the picture with the pointer, 0xRRGGBB
  std::vector<uint32_t> Palette;   // the mode's colours when last rendered
  bool PointerShown = false;
  int PointerX = 0, PointerY = 0;
};
// Brings `copy` up to date with what the screen shows now (RenderScreen's
// picture) and answers the rows whose pixels changed. While graphics are on
// only rows whose colour numbers changed, and the rows under the pointer now
// and before, are rendered again; a new mode or palette, the text screen or
// `all` render everything.
void UpdateScreenCopy(ScreenCopy& copy, bool all, std::vector<RowSpan>& spans);
