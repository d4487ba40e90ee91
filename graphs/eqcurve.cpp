#include "graphs/eqcurve.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "gfx/graphwin.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/editstate.h"
#include "graphs/envelope.h"
#include "graphs/screenwindows.h"
#include "model/bank.h"
#include "platform/graph.h"

namespace {

int16_t EqByte(int16_t offset) {
  if (offset < 0 || offset >= PatchSize) return 0;
  return Lib.EditBuffer[static_cast<size_t>(offset)];
}

}  // namespace

void ComputeEqCurve(int16_t offset) {
  const int16_t lowHz = EqByte(offset);
  const int16_t lowGain = EqByte(static_cast<int16_t>(offset + 1));
  const int16_t hiKhz = EqByte(static_cast<int16_t>(offset + 2));
  const int16_t q = EqByte(static_cast<int16_t>(offset + 3));
  const int16_t hiGain = EqByte(static_cast<int16_t>(offset + 4));

  // The low shelf: its gain, its corner and where its slope reaches 0.
  const int16_t g = static_cast<int16_t>((lowGain - 12) * 10);
  const int16_t f = static_cast<int16_t>((lowHz + 1) * 10);
  const int16_t x = static_cast<int16_t>(std::abs(g) / 4 + f);
  // The peak: half width, centre and the two feet.
  const int16_t w = static_cast<int16_t>(85 - q * 10);
  const int16_t c = static_cast<int16_t>((hiKhz + 10) * 10);
  const int16_t a = static_cast<int16_t>(c - w);
  const int16_t d = static_cast<int16_t>(c + w);

  int16_t ya = 0;
  int16_t yb = static_cast<int16_t>((hiGain - 12) * 10);
  int16_t yc = 0;
  // Where the shelf's flat part reaches into the band, the low gain adds.
  if (f >= a) ya = g;
  if (f >= c) yb = static_cast<int16_t>(yb + g);
  if (f >= d) yc = g;

  auto& p = Env.EqPoints;
  p = {{{0, double(g)}, {double(f), double(g)}, {double(x), 0},
        {double(a), double(ya)}, {double(c), double(yb)}, {double(d), double(yc)}, {400, 0}}};

  // Shelf and band are each in order, so three passes of neighbour exchanges
  // sort the whole; only strictly larger x moves, which keeps equal x in order.
  for (int pass = 0; pass < 3; ++pass) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      if (p[i].X > p[i + 1].X) std::swap(p[i], p[i + 1]);
    }
  }
}

void DrawEqCurve(int16_t n) {
  const size_t count = static_cast<size_t>(std::clamp<int16_t>(n, 0, 7));
  const auto& p = Env.EqPoints;
  const bool oldRaw = Scr.RawPixels;
  Scr.RawPixels = true;
  // Mirrored like the envelopes so that positive gains lie above the middle;
  // gains beyond the window's +-13 dB are cut at its edge.
  const int32_t mirror = Win.Current.Top + Win.Current.Bottom;
  std::array<int16_t, 7> sx{}, sy{};
  for (size_t i = 0; i < count; ++i) {
    sx[i] = WorldToScreenX(p[i].X);
    sy[i] = static_cast<int16_t>(std::clamp<int32_t>(mirror - WorldToScreenY(p[i].Y), -32767, 32767));
  }
  for (size_t i = 0; i + 1 < count; ++i) ClippedLine(sx[i], sy[i], sx[i + 1], sy[i + 1]);
  Scr.RawPixels = oldRaw;
}

void DrawToneEq() {
  SelectGraphWindow(EqGraphWindow);
  SelectWindow(ToneEqWindow);
  ComputeEqCurve(static_cast<int16_t>(Ed.BlockBase + EqOffset));
  DrawEqCurve(7);
}

void DrawPatchEqs() {
  SelectGraphWindow(EqGraphWindow);
  for (int16_t i = 0; i < 2; ++i) {
    SelectWindow(static_cast<int16_t>(UpperEqWindow + i));
    FillWindow(0);
    FrameWindow();
    EqZeroLine();
    // The upper tone's LOW HZ at 165, the lower's at 357.
    ComputeEqCurve(static_cast<int16_t>(192 * i + UpperCommon + EqOffset));
    DrawEqCurve(7);
  }
  SelectGraphWindow(ScreenGraphWindow);
}

void EqZeroLine() {
  // Drawn with the toolkit's own mapping, not mirrored: it lies 6 units
  // below the curve's 0 level.
  ClipOff();
  SetLineStyle(DottedLn, 0, NormWidth);
  WorldLine(0, 6, 400, 6);
  ClipOn();
  SetLineStyle(SolidLn, 0, NormWidth);
}
