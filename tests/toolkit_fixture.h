// Shared by the toolkit's tests: the emulated machine started headless in
// this process on one adapter, graphics on, and small screen probes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/errors.h"
#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "platform/graph.h"
#include "platform/machine.h"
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

// The whole framebuffer, for before/after comparisons.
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
