// Shared by the toolkit's tests: the emulated machine started headless in
// this process on one adapter, graphics on, and small screen probes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gfx/errors.h"
#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "platform/fonts.h"
#include "platform/graph.h"
#include "machine/machine.h"
#include "tests/fresh_machine.h"

// Starts a fresh machine with graphics on. With `recordErrors` a toolkit
// error only sets LastToolkitError (neither fatal nor waiting for Enter).
inline void StartToolkit(const std::string& adapter, bool recordErrors = true) {
  StartFreshMachine(adapter);
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
  if (recordErrors) {
    Err.ErrorsFatal = false;
    Err.ErrorPause = false;
  }
}

inline uint8_t Pixel(int x, int y) { return FramebufferRow(static_cast<int16_t>(y))[x]; }

// Reads `count` characters of the 8 x 8 font standing on baseline b from
// pixel column x on; a cell that is no printable character reads as '#'.
inline std::string ReadFontText(int x, int b, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::array<uint8_t, 8> cell{};
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (Pixel(x + 8 * i + c, b - 8 + r) != 0) cell[r] = static_cast<uint8_t>(cell[r] | (0x80 >> c));
    char found = '#';
    for (int code = 32; code < 127; ++code) {
      if (std::equal(cell.begin(), cell.end(), PcFontGlyph(static_cast<uint8_t>(code)))) {
        found = static_cast<char>(code);
        break;
      }
    }
    text += found;
  }
  return text;
}

// The text written by TextAt at grid column `column` of text row `row`, read
// back through the 8 x 8 font, `count` characters.
inline std::string ReadGridText(int16_t column, int16_t row, int count) {
  return ReadFontText(ClampColumn(column) * Scr.CellWidth, row * Scr.CellHeight + Scr.BaselineOffset, count);
}

inline std::vector<uint8_t> Screenshot() {
  std::vector<uint8_t> all;
  for (int16_t y = 0; y < FramebufferHeight(); ++y) {
    const uint8_t* row = FramebufferRow(y);
    all.insert(all.end(), row, row + FramebufferWidth());
  }
  return all;
}

// Fills the framebuffer with a pattern that differs from pixel to pixel.
inline void Scribble(uint8_t seed) {
  for (int16_t y = 0; y < FramebufferHeight(); ++y) {
    uint8_t* row = FramebufferRow(y);
    for (int x = 0; x < FramebufferWidth(); ++x)
      row[x] = static_cast<uint8_t>((x * 7 + y * 13 + seed) % (Scr.MaxColor + 1));
  }
}

// Fills the whole screen with one colour.
inline void FillScreen(uint8_t colour) {
  for (int16_t y = 0; y < FramebufferHeight(); ++y) {
    uint8_t* row = FramebufferRow(y);
    for (int x = 0; x < FramebufferWidth(); ++x) row[x] = colour;
  }
}

inline bool SameRect(const WindowRecord& w, int16_t first, int16_t top, int16_t last, int16_t bottom) {
  return w.FirstColumn == first && w.Top == top && w.LastColumn == last && w.Bottom == bottom;
}
