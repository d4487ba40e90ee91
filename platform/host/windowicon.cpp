/*
 * Paints the window icon into a pixel array from constant shapes given in 128-unit coordinates.
 * The rectangles are filled first and the envelope line is drawn over them, each through one
 * clipped pixel writer. Pixels that no shape touches stay transparent.
 */
#include "platform/host/windowicon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The icon's shapes in its own 128-unit square (as data/d50edit.svg), halved here.
struct IconRect {
  int X, Y, W, H;
  uint32_t Fill;
};
constexpr uint32_t Opaque = 0xFF000000;
// Order matters: later rectangles cover earlier ones, so each outline precedes its filling and the
// black keys follow the white ones and their gaps.
constexpr std::array<IconRect, 24> Shapes{{
    {6, 22, 116, 84, Opaque | 0x111216},    // the body's outline
    {8, 24, 112, 80, Opaque | 0x2B2D33},    // the body
    {14, 30, 54, 28, Opaque | 0x4A4F59},    // the display's frame
    {16, 32, 50, 24, Opaque | 0x0F2A1C},    // the display
    {76, 31, 6, 6, Opaque | 0xC9CCD3},      // buttons and sliders
    {88, 31, 6, 6, Opaque | 0xC9CCD3},
    {100, 31, 6, 6, Opaque | 0xC9CCD3},
    {76, 44, 30, 3, Opaque | 0xC9CCD3},
    {76, 52, 30, 3, Opaque | 0xC9CCD3},
    {110, 30, 6, 28, Opaque | 0xD9483B},    // the red slider
    {12, 64, 104, 36, Opaque | 0x111216},   // the keyboard's outline
    {14, 64, 100, 34, Opaque | 0xF4F4F0},   // the white keys
    {25, 64, 2, 36, Opaque | 0x8D9099},     // the gaps between white keys
    {38, 64, 2, 36, Opaque | 0x8D9099},
    {51, 64, 2, 36, Opaque | 0x8D9099},
    {64, 64, 2, 36, Opaque | 0x8D9099},
    {77, 64, 2, 36, Opaque | 0x8D9099},
    {90, 64, 2, 36, Opaque | 0x8D9099},
    {20, 64, 9, 21, Opaque | 0x17181C},     // the black keys
    {33, 64, 9, 21, Opaque | 0x17181C},
    {59, 64, 9, 21, Opaque | 0x17181C},
    {72, 64, 9, 21, Opaque | 0x17181C},
    {85, 64, 9, 21, Opaque | 0x17181C},
    {111, 64, 5, 21, Opaque | 0x17181C},
}};
constexpr std::array<int, 10> Envelope{18, 54, 26, 36, 36, 44, 52, 44, 64, 54};   // x, y points
constexpr uint32_t EnvelopeInk = Opaque | 0x7CF2A4;

}  // namespace

WindowIconPixels DrawWindowIcon() {
  WindowIconPixels pixels{};   // transparent
  auto put = [&](int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < WindowIconSize && y < WindowIconSize) pixels[y * WindowIconSize + x] = colour;
  };
  // Halving rounds the near edge down and the far edge up, so thin shapes never vanish. The gap at
  // X 25, width 2, fills columns 12 and 13; the one at X 38 fills only column 19.
  for (const IconRect& r : Shapes)
    for (int y = r.Y / 2; y < (r.Y + r.H + 1) / 2; ++y)
      for (int x = r.X / 2; x < (r.X + r.W + 1) / 2; ++x) put(x, y, r.Fill);
  for (size_t i = 0; i + 3 < Envelope.size(); i += 2) {
    const double x0 = Envelope[i] / 2.0, y0 = Envelope[i + 1] / 2.0;
    const double x1 = Envelope[i + 2] / 2.0, y1 = Envelope[i + 3] / 2.0;
    // Steps stay under half a pixel, so the line has no holes, and the added 1 prevents division
    // by zero. From (18,54) to (26,36) the halved distances are 4 and 9, giving 19 steps.
    const int steps = static_cast<int>(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))) * 2 + 1;
    for (int s = 0; s <= steps; ++s) {
      const double t = static_cast<double>(s) / steps;
      put(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)),
          EnvelopeInk);
    }
  }
  return pixels;
}
