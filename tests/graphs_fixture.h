// Shared by the envelope and equalizer tests: the headless machine started in
// this process with the fixed windows and every screen's saved image, and
// probes of what a drawing changed on the screen.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/layout.h"
#include "editor/screens.h"
#include "gfx/errors.h"
#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/editstate.h"
#include "graphs/envstate.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/graph.h"
#include "machine/machine.h"
#include "tests/fresh_machine.h"

// Starts the machine on `adapter` and runs start-up as far as the pre-draw.
// Toolkit errors are only recorded (LastToolkitError), never fatal.
inline void StartGraphs(const std::string& adapter) {
  StartFreshMachine(adapter);
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
  Err.ErrorsFatal = false;
  Err.ErrorPause = false;
  SetupGraphWindows();
  PreDrawScreens();
}

inline void StopGraphs() {
  ReleaseAllImages();
  MachineStop();
}

struct GraphsTest : ::testing::Test {
  void SetUp() override { StartGraphs("vga"); }
  void TearDown() override { StopGraphs(); }
};

inline std::vector<uint8_t> Screenshot() {
  std::vector<uint8_t> all;
  for (int16_t y = 0; y < FramebufferHeight(); ++y) {
    const uint8_t* row = FramebufferRow(y);
    all.insert(all.end(), row, row + FramebufferWidth());
  }
  return all;
}

inline void PutScreenshot(const std::vector<uint8_t>& all) {
  const size_t width = static_cast<size_t>(FramebufferWidth());
  for (int16_t y = 0; y < FramebufferHeight(); ++y)
    std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(y * width), width, FramebufferRow(y));
}

// The pixel rectangle of a window (its current record).
struct PixelBox {
  int Left = 0, Top = 0, Right = -1, Bottom = -1;
  bool Contains(int x, int y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
};

inline PixelBox WindowPixels(int16_t n) {
  const WindowRecord& w = WindowEntry(n);
  return {w.FirstColumn * 8, w.Top, w.LastColumn * 8 + 7, w.Bottom};
}

// What changed between two screenshots: the bounding box of the changed
// pixels and their count.
struct Change {
  PixelBox Box{1 << 30, 1 << 30, -1, -1};
  int Pixels = 0;
  bool Within(const PixelBox& b) const {
    return Pixels == 0 || (Box.Left >= b.Left && Box.Right <= b.Right && Box.Top >= b.Top &&
                           Box.Bottom <= b.Bottom);
  }
};

inline Change Changed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  Change c;
  const int width = FramebufferWidth();
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i] == after[i]) continue;
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
    c.Box.Left = std::min(c.Box.Left, x);
    c.Box.Right = std::max(c.Box.Right, x);
    c.Box.Top = std::min(c.Box.Top, y);
    c.Box.Bottom = std::max(c.Box.Bottom, y);
    ++c.Pixels;
  }
  return c;
}

inline uint8_t PixelAt(int x, int y) { return FramebufferRow(static_cast<int16_t>(y))[x]; }

// Clears a rectangle of the screen to colour 0, frame included, so that a
// drawing on the window's edge shows as a change.
inline void ClearPixels(const PixelBox& b) {
  for (int y = b.Top; y <= b.Bottom; ++y) {
    uint8_t* row = FramebufferRow(static_cast<int16_t>(y));
    std::fill(row + b.Left, row + b.Right + 1, uint8_t{0});
  }
}
