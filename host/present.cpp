/*
 * Turns the emulated screen into RGB pixels and works out where they land in a host window. The
 * geometry functions fit the frame into the window and map points between the two, measuring from
 * pixel centres. RenderScreen draws a whole picture from the framebuffer, palette and pointer, or
 * from the text screen. UpdateScreenCopy keeps the last picture in a ScreenCopy and reports only
 * the rows that differ, so the same copy has to come back on the next call.
 */
#include "host/present.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>

#include "platform/console.h"
#include "platform/fonts.h"
#include "platform/graph.h"
#include "platform/mouse.h"

namespace {
// The mouse pointer: X outline (black), . fill (white), blank transparent;
// the hot spot is the top-left pixel, as the driver's default arrow.
constexpr std::array<std::string_view, 16> PointerShape{
    "X",          "XX",         "X.X",       "X..X",      "X...X",     "X....X",
    "X.....X",    "X......X",   "X.......X", "X....XXXXX", "X..X..X",   "X.X X..X",
    "XX  X..X",   "X    X..X",  "     X..X", "      XX",
};

// Nearest integer to a / b, halves upward, for a >= 0 and b > 0: 7 / 2 gives 16 / 4 = 4.
int64_t RoundedDiv(int64_t a, int64_t b) { return (2 * a + b) / (2 * b); }

// The pointer's part on picture row y (a row `width` pixels long at `out`).
void DrawPointerRow(uint32_t* out, int width, int y, int x0, int y0) {
  // Rows outside the shape draw nothing, so UpdateScreenCopy can call this for any row it redraws.
  const int r = y - y0;
  if (r < 0 || r >= static_cast<int>(PointerShape.size())) return;
  const std::string_view shape = PointerShape[static_cast<size_t>(r)];
  for (size_t c = 0; c < shape.size(); ++c) {
    const int x = x0 + static_cast<int>(c);
    if (x < 0 || x >= width || shape[c] == ' ') continue;
    out[x] = shape[c] == 'X' ? 0x000000u : 0xFFFFFFu;
  }
}

void DrawPointer(std::vector<uint32_t>& rgb, int width, int height) {
  const int x0 = MousePointerX(), y0 = MousePointerY();
  for (int y = std::max(y0, 0); y < std::min(y0 + static_cast<int>(PointerShape.size()), height); ++y)
    DrawPointerRow(rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width, y, x0, y0);
}

bool PointerOnRow(bool shown, int y0, int y) {
  return shown && y >= y0 && y < y0 + static_cast<int>(PointerShape.size());
}

// Rows must come in ascending order for neighbours to merge: 4, 5, 9 become {4, 2} and {9, 1}.
void AddRow(std::vector<RowSpan>& spans, int y) {
  if (!spans.empty() && spans.back().First + spans.back().Count == y) {
    ++spans.back().Count;
  } else {
    spans.push_back({y, 1});
  }
}
}  // namespace

// Tries the full window width first and falls back to the full height when that is too tall, then
// centres the result. A 640 x 350 frame with aspect 35:48 has the shape 22400:16800; in a 1920 x
// 1080 window the height would be 1440, so it becomes 1080 high and 1440 wide at X = 240, Y = 0.
PresentRect ComputePresentationRect(int windowW, int windowH, int frameW, int frameH,
                                    int aspectNum, int aspectDen) {
  if (windowW <= 0 || windowH <= 0 || frameW <= 0 || frameH <= 0 || aspectNum <= 0 ||
      aspectDen <= 0) {
    return {};
  }
  // The picture's shape on the monitor: (frameW * num) : (frameH * den).
  const int64_t shapeW = int64_t{frameW} * aspectNum, shapeH = int64_t{frameH} * aspectDen;
  int64_t w = windowW, h = RoundedDiv(int64_t{windowW} * shapeH, shapeW);
  if (h > windowH) {
    h = windowH;
    w = std::min<int64_t>(windowW, RoundedDiv(int64_t{windowH} * shapeW, shapeH));
  }
  PresentRect rect;
  rect.W = static_cast<int>(w);
  rect.H = static_cast<int>(h);
  rect.X = (windowW - rect.W) / 2;
  rect.Y = (windowH - rect.H) / 2;
  return rect;
}

// The pixel shape that makes the whole frame 4:3. 640 x 200 gives 800:1920, reduced to 5:12, so a
// pixel is 2.4 times as tall as it is wide.
void MonitorPixelAspect(int frameW, int frameH, int& aspectNum, int& aspectDen) {
  aspectNum = 4 * frameH;
  aspectDen = 3 * frameW;
  const int g = std::gcd(aspectNum, aspectDen);
  if (g > 0) {
    aspectNum /= g;
    aspectDen /= g;
  }
}

void WindowToFrame(const PresentRect& rect, int frameW, int frameH, int wx, int wy, int& fx,
                   int& fy) {
  // An empty rectangle would make the divisors below 0.
  if (rect.W <= 0 || rect.H <= 0) {
    fx = fy = 0;
    return;
  }
  // The emulated pixel under the centre of the window pixel; floor division,
  // so a point left of or above the picture clamps to 0.
  const int64_t x = (2 * (int64_t{wx} - rect.X) + 1) * frameW, y = (2 * (int64_t{wy} - rect.Y) + 1) * frameH;
  const int64_t w2 = 2 * int64_t{rect.W}, h2 = 2 * int64_t{rect.H};
  const int64_t px = x >= 0 ? x / w2 : -((-x + w2 - 1) / w2);
  const int64_t py = y >= 0 ? y / h2 : -((-y + h2 - 1) / h2);
  // std::clamp needs an upper bound of at least 0 here, so the frame must be at least 1 x 1.
  fx = static_cast<int>(std::clamp<int64_t>(px, 0, frameW - 1));
  fy = static_cast<int>(std::clamp<int64_t>(py, 0, frameH - 1));
}

// The window pixel that holds the centre of a frame pixel. WindowToFrame leads back to the same
// pixel as long as the picture is no smaller than the frame: with X = 240, W = 1440 and 640
// columns, fx = 1 gives 243, which maps back to 1.
void FrameToWindow(const PresentRect& rect, int frameW, int frameH, int fx, int fy, int& wx,
                   int& wy) {
  if (frameW <= 0 || frameH <= 0) {
    wx = rect.X;
    wy = rect.Y;
    return;
  }
  wx = rect.X + static_cast<int>((int64_t{2 * fx + 1} * rect.W) / (2 * int64_t{frameW}));
  wy = rect.Y + static_cast<int>((int64_t{2 * fy + 1} * rect.H) / (2 * int64_t{frameH}));
}

// For each destination pixel, the source pixel under its centre, by the same rule as
// WindowToFrame, so a point in the window maps to the pixel drawn there. Two source pixels over
// five give 0 0 1 1 1. An empty frame leaves zeros.
void NearestMap(int destSize, int frameSize, std::vector<int>& map) {
  map.assign(static_cast<size_t>(std::max(destSize, 0)), 0);
  if (destSize <= 0 || frameSize <= 0) return;
  for (int d = 0; d < destSize; ++d) {
    const int64_t p = (int64_t{2 * d + 1} * frameSize) / (2 * int64_t{destSize});
    map[static_cast<size_t>(d)] = static_cast<int>(std::min<int64_t>(p, frameSize - 1));
  }
}

void ChangedRows(const std::vector<uint32_t>& now, const std::vector<uint32_t>& shown, int width,
                 int height, std::vector<RowSpan>& spans) {
  spans.clear();
  if (width <= 0 || height <= 0) return;
  const auto w = static_cast<size_t>(width);
  // Buffers of different sizes can't be compared row by row; every row then counts as changed, and
  // neither buffer is read.
  const bool comparable = now.size() >= w * static_cast<size_t>(height) && shown.size() == now.size();
  for (int y = 0; y < height; ++y) {
    const size_t at = static_cast<size_t>(y) * w;
    const bool changed = !comparable || !std::equal(now.begin() + static_cast<std::ptrdiff_t>(at),
                                                    now.begin() + static_cast<std::ptrdiff_t>(at + w),
                                                    shown.begin() + static_cast<std::ptrdiff_t>(at));
    if (!changed) continue;
    if (!spans.empty() && spans.back().First + spans.back().Count == y) {
      ++spans.back().Count;
    } else {
      spans.push_back({y, 1});
    }
  }
}

void RenderScreen(std::vector<uint32_t>& rgb, int& width, int& height) {
  if (GraphicsOn()) {
    width = FramebufferWidth();
    height = FramebufferHeight();
    rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // All 256 entries are filled, so any framebuffer byte is a valid index whatever the mode's
    // colour count.
    std::array<uint32_t, 256> palette{};
    for (int c = 0; c < 256; ++c) palette[static_cast<size_t>(c)] = PaletteRgb(static_cast<uint8_t>(c));
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = FramebufferRow(static_cast<int16_t>(y));
      uint32_t* out = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int x = 0; x < width; ++x) out[x] = palette[row[x]];
    }
    if (MousePointerVisible()) DrawPointer(rgb, width, height);
    return;
  }
  width = 8 * TextColumns;
  height = 8 * TextRows;
  // Cleared to black first, since the glyph loop writes only the set bits.
  rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (int16_t row = 1; row <= TextRows; ++row) {
    for (int16_t column = 1; column <= TextColumns; ++column) {
      const uint8_t* glyph = PcFontGlyph(static_cast<uint8_t>(TextScreenChar(column, row)));
      for (int dy = 0; dy < 8; ++dy) {
        uint32_t* out = rgb.data() + static_cast<size_t>((row - 1) * 8 + dy) * static_cast<size_t>(width) +
                        static_cast<size_t>((column - 1) * 8);
        for (int dx = 0; dx < 8; ++dx) {
          if (glyph[dy] & (0x80 >> dx)) out[dx] = 0xFFFFFFu;
        }
      }
    }
  }
}

void UpdateScreenCopy(ScreenCopy& copy, bool all, std::vector<RowSpan>& spans) {
  spans.clear();
  if (!GraphicsOn()) {   // the text screen: rendered whole, compared by rows
    std::vector<uint32_t> rgb;
    int w = 0, h = 0;
    RenderScreen(rgb, w, h);
    // After graphics mode or a size change the old rows say nothing about the new ones, so the
    // whole screen is reported.
    all = all || copy.Graphics || w != copy.Width || h != copy.Height || copy.Rgb.size() != rgb.size();
    if (all) {
      spans.push_back({0, h});
    } else {
      ChangedRows(rgb, copy.Rgb, w, h, spans);
    }
    // Starting afresh also drops the indexed rows and palette kept for graphics mode.
    copy = ScreenCopy{};
    copy.Width = w;
    copy.Height = h;
    copy.Rgb = std::move(rgb);
    return;
  }
  const int w = FramebufferWidth(), h = FramebufferHeight();
  std::vector<uint32_t> palette(256);
  for (int c = 0; c < 256; ++c) palette[static_cast<size_t>(c)] = PaletteRgb(static_cast<uint8_t>(c));
  // A new palette recolours pixels whose indices stay the same, which the row comparison below
  // would miss.
  all = all || !copy.Graphics || w != copy.Width || h != copy.Height || palette != copy.Palette;
  const auto width = static_cast<size_t>(w);
  if (all) {
    copy = ScreenCopy{};
    copy.Graphics = true;
    copy.Width = w;
    copy.Height = h;
    // These zeros are never taken for shown pixels: with `all` set, each row is redrawn and
    // reported without a comparison.
    copy.Indexed.assign(width * static_cast<size_t>(h), 0);
    copy.Rgb.assign(width * static_cast<size_t>(h), 0);
    copy.Palette = palette;
  }
  const bool wasShown = copy.PointerShown;
  const int oldY = copy.PointerY;
  const bool shown = MousePointerVisible();
  const int x0 = MousePointerX(), y0 = MousePointerY();
  std::vector<uint32_t> line(width);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = FramebufferRow(static_cast<int16_t>(y));
    uint8_t* kept = copy.Indexed.data() + static_cast<size_t>(y) * width;
    // Indexed holds no pointer, so its old rows are redrawn to erase it and its new rows to draw
    // it. A move from y = 10 to 12 covers rows 10 to 27.
    const bool dirty = all || !std::equal(row, row + w, kept) || PointerOnRow(wasShown, oldY, y) ||
                       PointerOnRow(shown, y0, y);
    if (!dirty) continue;
    std::copy(row, row + w, kept);
    for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = palette[row[x]];
    if (shown) DrawPointerRow(line.data(), w, y, x0, y0);
    uint32_t* out = copy.Rgb.data() + static_cast<size_t>(y) * width;
    // A redrawn row may still look the same, as under a resting pointer or when two indices share
    // a colour; it is not reported then.
    if (!all && std::equal(line.begin(), line.end(), out)) continue;
    std::copy(line.begin(), line.end(), out);
    AddRow(spans, y);
  }
  copy.PointerShown = shown;
  copy.PointerX = x0;
  copy.PointerY = y0;
}
