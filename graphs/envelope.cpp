#include "graphs/envelope.h"

#include <algorithm>

#include "gfx/graphwin.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/editstate.h"
#include "graphs/screenwindows.h"
#include "midi/notes.h"
#include "model/bank.h"

namespace {

// A byte of the EditBuffer; 0 for an offset outside the patch, so a wrong
// block base can never read past the buffer.
uint8_t EditByte(int16_t offset) {
  if (offset < 0 || offset >= PatchSize) return 0;
  return Lib.EditBuffer[static_cast<size_t>(offset)];
}

// Table time of an envelope time value. Values above 100 only come from
// damaged bank data; they are read as 100 instead of indexing past the table.
int16_t TableTime(int value) { return EnvTimeTable[static_cast<size_t>(std::clamp(value, 0, 100))]; }

int16_t ComputeKeyOffTime() {
  Env.KeyOffTime = static_cast<int16_t>((Env.EnvTimeScale / 10) * 7);
  return Env.KeyOffTime;
}

}  // namespace

int16_t EnvelopeMargin(int16_t timeScale) {
  const int16_t m = static_cast<int16_t>(timeScale / 100);
  return m == 0 ? int16_t{1} : m;
}

double VelocityFactor(EnvelopeKind kind, uint8_t sensitivity, uint8_t velocity) {
  // Out-of-range bytes are limited first: with a parameter above 100 the
  // 16-bit product below would wrap and turn the factor into nonsense.
  const int16_t sens = std::min<int16_t>(sensitivity, 100);
  const int16_t vel = std::min<int16_t>(velocity, 127);
  if (kind == EnvelopeKind::TVF) {
    const int16_t product = static_cast<int16_t>(sens * (128 - vel));
    return 1.0 - product / 12700.0;
  }
  if (sens >= 50) {
    const int16_t product = static_cast<int16_t>((sens - 50) * 2 * (128 - vel));
    return 1.0 - product / 12700.0;
  }
  const int16_t product = static_cast<int16_t>((sens - 50) * 2 * vel);
  return 1.0 + product / 12700.0;
}

void ComputeEnvelope(int16_t offset, EnvelopeKind kind) {
  const int16_t k = ComputeKeyOffTime();
  // The first segment is drawn at a quarter of its table time.
  const int16_t t1 = static_cast<int16_t>(TableTime(EditByte(offset)) / 4);
  std::array<int16_t, 5> t{t1};
  for (int i = 1; i < 5; ++i) t[i] = TableTime(EditByte(static_cast<int16_t>(offset + i)));

  // Times add up; the points before the key-off are held at it.
  std::array<int16_t, 4> x{};
  int16_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    sum = static_cast<int16_t>(sum + t[i]);
    x[i] = std::min(sum, k);
  }
  const int16_t x5 = static_cast<int16_t>(k + t[4]);   // the release, not limited

  const double sustain = EditByte(static_cast<int16_t>(offset + 8));
  auto& p = Env.EnvPoints;
  p[0] = {0, 0};
  p[1] = {double(x[0]), double(EditByte(static_cast<int16_t>(offset + 5)))};
  p[2] = {double(x[1]), double(EditByte(static_cast<int16_t>(offset + 6)))};
  p[3] = {double(x[2]), double(EditByte(static_cast<int16_t>(offset + 7)))};
  p[4] = {double(x[3]), sustain};
  p[5] = {double(k), sustain};
  p[6] = {double(x5), EditByte(static_cast<int16_t>(offset + 9)) * 100.0};

  if (Env.DynamicsOn) {
    const double factor = VelocityFactor(
        kind, EditByte(static_cast<int16_t>(offset - VelocityParameterBack)), Notes.NoteVelocity);
    for (size_t i = 1; i < p.size(); ++i) p[i].Y *= factor;
  }
}

void ComputePitchEnvelope(int16_t offset) {
  const int16_t k = ComputeKeyOffTime();
  // The 0..50 time values use every second table entry.
  std::array<int16_t, 4> t{};
  for (int i = 0; i < 4; ++i) t[i] = TableTime(2 * EditByte(static_cast<int16_t>(offset + i)));

  std::array<int16_t, 3> x{};
  int16_t sum = 0;
  for (int i = 0; i < 3; ++i) {
    sum = static_cast<int16_t>(sum + t[i]);
    x[i] = std::min(sum, k);
  }
  const int16_t x4 = static_cast<int16_t>(k + t[3]);

  auto level = [offset](int i) { return double(EditByte(static_cast<int16_t>(offset + 4 + i))); };
  auto& p = Env.EnvPoints;
  p[0] = {0, level(0)};
  p[1] = {double(x[0]), level(1)};
  p[2] = {double(x[1]), level(2)};
  p[3] = {double(x[2]), level(3)};
  p[4] = {double(k), level(3)};
  p[5] = {double(x4), level(4)};
  p[6] = p[5];
}

void DrawEnvelope(int16_t n) {
  const size_t count = static_cast<size_t>(std::clamp<int16_t>(n, 0, 7));
  if (count == 0) return;
  const auto& p = Env.EnvPoints;
  const bool oldRaw = Scr.RawPixels;
  Scr.RawPixels = true;

  // Map every point to pixels, mirroring y inside the window so that larger
  // levels are drawn higher.
  const WindowRect& r = Win.Current;
  const int32_t left = r.FirstColumn * 8, right = r.LastColumn * 8 + 7;
  const int32_t mirror = r.Top + r.Bottom;
  std::array<int16_t, 7> sx{}, sy{};
  bool outside = false;
  for (size_t i = 0; i < count; ++i) {
    sx[i] = WorldToScreenX(p[i].X);
    sy[i] = static_cast<int16_t>(std::clamp<int32_t>(mirror - WorldToScreenY(p[i].Y), -32767, 32767));
    outside = outside || sx[i] < left || sx[i] > right || sy[i] < r.Top || sy[i] > r.Bottom;
  }

  // Only an envelope whose release ends past the right edge goes through the
  // clipping; every other one lies inside the window. Levels out of range
  // (damaged bank data) would not, so they are clipped as well.
  const bool clip = Env.EnvTimeScale < p[count - 1].X || outside;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (clip) {
      ClippedLine(sx[i], sy[i], sx[i + 1], sy[i + 1]);
    } else {
      WorldLine(sx[i], sy[i], sx[i + 1], sy[i + 1]);   // raw pixels: a plain line
    }
  }
  Scr.RawPixels = oldRaw;
}

void RedrawPartialEnvelopes() {
  SelectGraphWindow(EnvelopeGraphWindow);
  SelectWindow(TvfGraphWindow);
  ComputeEnvelope(static_cast<int16_t>(Ed.BlockBase + TvfEnvelopeOffset), EnvelopeKind::TVF);
  RestoreUnder(TvfGraphWindow, 0, 0);
  DrawEnvelope(7);
  SelectWindow(TvaGraphWindow);
  ComputeEnvelope(static_cast<int16_t>(Ed.BlockBase + TvaEnvelopeOffset), EnvelopeKind::TVA);
  RestoreUnder(TvaGraphWindow, 0, 0);
  DrawEnvelope(7);
  Notes.NoteSounding = false;   // the note's dynamics are shown once
}

void DrawThumbnails() {
  constexpr std::array<int16_t, 4> partialBlocks{UpperPartial1, UpperPartial2, LowerPartial1,
                                                 LowerPartial2};
  SelectGraphWindow(ThumbnailGraphWindow);
  for (int16_t i = 0; i < 4; ++i) {
    const int16_t window = static_cast<int16_t>(FirstThumbWindow + i);
    RestoreUnder(window, 0, 0);
    SelectWindow(window);
    ComputeEnvelope(static_cast<int16_t>(partialBlocks[static_cast<size_t>(i)] + TvaEnvelopeOffset),
                    EnvelopeKind::TVA);
    DrawEnvelope(7);
  }
  Notes.NoteSounding = false;
  SelectGraphWindow(ScreenGraphWindow);
}

void DrawPitchEnvelope() {
  ComputePitchEnvelope(static_cast<int16_t>(Ed.BlockBase + PitchEnvelopeOffset));
  SelectGraphWindow(EnvelopeGraphWindow);
  SelectWindow(PitchGraphWindow);
  DrawEnvelope(6);
}

void RescaleEnvelopes() {
  const int16_t m = EnvelopeMargin(Env.EnvTimeScale);
  // From the first rescale on, the envelope graphs get a slightly wider
  // level range (-3..103) than at start-up (-2..102); kept on purpose.
  DefineGraphWindow(EnvelopeGraphWindow, -m, -3, Env.EnvTimeScale, 103);
  DefineGraphWindow(ThumbnailGraphWindow, -2.0 * m, -4, Env.EnvTimeScale, 104);
  SelectGraphWindow(EnvelopeGraphWindow);
  if (Screens.PartialScreenActive) {
    SelectWindow(TvfGraphWindow);
    ComputeEnvelope(static_cast<int16_t>(Ed.BlockBase + TvfEnvelopeOffset), EnvelopeKind::TVF);
    DrawEnvelope(7);
    SelectWindow(TvaGraphWindow);
    ComputeEnvelope(static_cast<int16_t>(Ed.BlockBase + TvaEnvelopeOffset), EnvelopeKind::TVA);
    DrawEnvelope(7);
  }
  if (Screens.ToneScreenActive) {
    SelectWindow(PitchGraphWindow);
    ComputePitchEnvelope(static_cast<int16_t>(Ed.BlockBase + PitchEnvelopeOffset));
    DrawEnvelope(6);
  }
}

void ShowDynamicsState() {
  SelectGraphWindow(ScreenGraphWindow);
  SelectWindow(WholeScreen);
  WorldLabel(500, Screens.PartialScreenActive ? 48 : 174, 4,
             Env.DynamicsOn ? " Dynamics  On " : " Dynamics Off ");
}

void ShowTimebarState() {
  SelectGraphWindow(ScreenGraphWindow);
  SelectWindow(WholeScreen);
  WorldLabel(500, 48, 4, Env.TimebarOn ? " TimeBar   On " : " TimeBar  Off ");
}
