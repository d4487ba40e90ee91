// The equalizer curve: its seven points from the five EQ bytes, their order,
// and the drawing of the curve cut at the window's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "graphs/eqcurve.h"
#include "model/bank.h"
#include "tests/graphs_fixture.h"

namespace {

constexpr int16_t UpperEq = UpperCommon + EqOffset;

struct EqCase {
  const char* Name;
  std::array<uint8_t, 5> Bytes;   // LOW HZ, LOW GAIN, HI KHZ, (Q), HI GAIN
  std::array<GraphPoint, 7> Expected;
};

void SetEqBytes(int16_t offset, const std::array<uint8_t, 5>& bytes) {
  std::copy(bytes.begin(), bytes.end(), Lib.EditBuffer.begin() + offset);
}

}  // namespace

TEST(ComputeEqCurve, PointsSortedByFrequency) {
  const std::vector<EqCase> cases = {
      {"both gains 0 dB: flat whatever the frequencies",
       {9, 12, 13, 2, 12},
       {{{0, 0}, {100, 0}, {100, 0}, {165, 0}, {230, 0}, {295, 0}, {400, 0}}}},
      {"shelf and band apart",
       {7, 18, 5, 4, 6},
       {{{0, 60}, {80, 60}, {95, 0}, {105, 0}, {150, -60}, {195, 0}, {400, 0}}}},
      {"shelf covering the whole band: peak at 180",
       {15, 24, 0, 8, 18},
       {{{0, 120}, {95, 120}, {100, 180}, {105, 120}, {160, 120}, {190, 0}, {400, 0}}}},
      {"lowest shelf, highest and widest band",
       {0, 0, 21, 0, 24},
       {{{0, -120}, {10, -120}, {40, 0}, {225, 0}, {310, 120}, {395, 0}, {400, 0}}}},
      // X = C = 100: the shelf's slope reaches 0 where the peak stands, and
      // the slope's end stays first, so the line goes straight up at x 100.
      {"equal x keeps the computed order",
       {6, 0, 0, 0, 24},
       {{{0, -120}, {15, -120}, {70, -120}, {100, 0}, {100, 120}, {185, 0}, {400, 0}}}},
  };
  for (const EqCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Lib = LibraryState{};
    SetEqBytes(UpperEq, c.Bytes);
    ComputeEqCurve(UpperEq);
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(Env.EqPoints[i].X, c.Expected[i].X) << "point " << i;
      EXPECT_EQ(Env.EqPoints[i].Y, c.Expected[i].Y) << "point " << i;
    }
  }
}

// Three exchange passes must leave the points in ascending x for every
// combination of stored values in range; with both gains at 0 dB the curve
// is flat whatever the frequencies and Q.
TEST(ComputeEqCurve, ThreePassesSortEveryValidCombination) {
  Lib = LibraryState{};
  for (uint8_t lowHz = 0; lowHz <= 15; ++lowHz)
    for (uint8_t lowGain = 0; lowGain <= 24; ++lowGain)
      for (uint8_t hiKhz = 0; hiKhz <= 21; ++hiKhz)
        for (uint8_t q = 0; q <= 8; ++q)
          for (uint8_t hiGain : {0, 12, 24}) {
            SetEqBytes(LowerCommon + EqOffset, {lowHz, lowGain, hiKhz, q, hiGain});
            ComputeEqCurve(LowerCommon + EqOffset);
            const auto& p = Env.EqPoints;
            const bool ascending = std::is_sorted(
                p.begin(), p.end(), [](const GraphPoint& a, const GraphPoint& b) { return a.X < b.X; });
            ASSERT_TRUE(ascending) << "values " << int(lowHz) << " " << int(lowGain) << " "
                                   << int(hiKhz) << " " << int(q) << " " << int(hiGain);
            ASSERT_EQ(p.front().X, 0);
            ASSERT_EQ(p.back().X, 400);
            if (lowGain == 12 && hiGain == 12) {
              for (const GraphPoint& point : p)
                ASSERT_EQ(point.Y, 0) << "flat curve, values " << int(lowHz) << " " << int(hiKhz) << " "
                                      << int(q);
            }
          }
}

// ---- Drawing ---------------------------------------------------------------

TEST_F(GraphsTest, CurveIsCutAtTheWindowsEdges) {
  struct CutCase {
    const char* Name;
    std::array<uint8_t, 5> Bytes;
    bool CutAtTop;
    bool CutAtBottom;
  };
  const std::vector<CutCase> cases = {
      {"gains within +-12 dB stay inside", {0, 0, 21, 0, 24}, false, false},
      {"peak at +18 dB cut at the top", {15, 24, 0, 8, 18}, true, false},
      {"dip at -18 dB cut at the bottom", {15, 0, 0, 8, 6}, false, true},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Lib = LibraryState{};
    Ed.BlockBase = LowerCommon;
    SetEqBytes(LowerCommon + EqOffset, c.Bytes);
    SelectWindow(ToneEqWindow);
    const PixelBox box = WindowPixels(ToneEqWindow);
    ClearPixels(box);
    const auto before = Screenshot();
    DrawToneEq();
    const Change change = Changed(before, Screenshot());
    EXPECT_GT(change.Pixels, 0);
    EXPECT_TRUE(change.Within(box)) << "changed " << change.Box.Left << ".." << change.Box.Right << " x "
                                    << change.Box.Top << ".." << change.Box.Bottom;
    EXPECT_EQ(change.Box.Top == box.Top, c.CutAtTop);
    EXPECT_EQ(change.Box.Bottom == box.Bottom, c.CutAtBottom);
    EXPECT_FALSE(Scr.RawPixels);
  }
}

TEST_F(GraphsTest, PatchScreenShowsEachTonesCurve) {
  Screens.PreDrawMode = false;
  DrawPatchScreen();
  // Flat curves of both tones: gains 0 dB.
  SetEqBytes(UpperCommon + EqOffset, {5, 12, 5, 4, 12});
  SetEqBytes(LowerCommon + EqOffset, {5, 12, 5, 4, 12});
  DrawPatchEqs();
  const auto flat = Screenshot();
  EXPECT_TRUE(Scr.ClipEnabled);
  EXPECT_EQ(Gw.WorldRect.X2, 639);   // graph window 1 selected again

  const std::array<int16_t, 2> blocks{UpperCommon, LowerCommon};
  for (int16_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "upper" : "lower");
    SetEqBytes(UpperCommon + EqOffset, {5, 12, 5, 4, 12});
    SetEqBytes(LowerCommon + EqOffset, {5, 12, 5, 4, 12});
    SetEqBytes(blocks[static_cast<size_t>(i)] + EqOffset, {5, 24, 5, 4, 0});
    DrawPatchEqs();
    const Change change = Changed(flat, Screenshot());
    EXPECT_GT(change.Pixels, 0);
    EXPECT_TRUE(change.Within(WindowPixels(static_cast<int16_t>(UpperEqWindow + i))));
  }
  // Drawing the flat curves again clears what the others left.
  SetEqBytes(UpperCommon + EqOffset, {5, 12, 5, 4, 12});
  SetEqBytes(LowerCommon + EqOffset, {5, 12, 5, 4, 12});
  DrawPatchEqs();
  EXPECT_TRUE(Screenshot() == flat);
}
