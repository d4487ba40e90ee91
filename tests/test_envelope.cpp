// Envelope graphs: the points computed from the EditBuffer, the velocity
// factors of the dynamics display, and the time-axis scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "graphs/envelope.h"
#include "model/bank.h"
#include "tests/graphs_fixture.h"

namespace {

// Compares with exact equality and walks only the points listed in want, so points of
// Env.EnvPoints past the end of that list go unchecked. TVF and TVA cases list seven points, pitch
// cases six.
void ExpectPoints(const std::vector<GraphPoint>& want) {
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Env.EnvPoints[i].X, want[i].X) << "point " << i;
    EXPECT_EQ(Env.EnvPoints[i].Y, want[i].Y) << "point " << i;
  }
}

// One TVF or TVA envelope with the result it must give. The rows fill the fields by position, so a
// new field belongs at the end with a default, or every row shifts.
struct EnvelopeCase {
  const char* Name;
  int16_t TimeScale;
  EnvelopeKind Kind;
  std::array<uint8_t, 10> Bytes;   // T1..T5, L1, L2, L3, sustain, end
  // Expected Env.KeyOffTime. The values used here equal TimeScale / 10 * 7 in integer division:
  // 2048 gives 204 * 7 = 1428, and 128 gives 12 * 7 = 84.
  int16_t KeyOff;
  // In order: the origin, the ends of the four timed segments, the sustain level held to the
  // key-off, and the end of the release. An end byte of 1 puts the last point at level 100, and 0
  // puts it at 0.
  std::vector<GraphPoint> Expected;
  // Dynamics: the velocity parameter (three bytes before T1) and the note's velocity.
  bool Dynamics = false;
  uint8_t VelocityParameter = 0;
  uint8_t Velocity = 0;
};

// The level factors of the dynamics cases, formed as the display forms them.
const double Tvf100At64 = 1.0 - 100 * 64 / 12700.0;
// Above 50 the TVA parameter takes level away from soft notes: (75 - 50) * 2 * (128 - 100) = 1400,
// and 1 - 1400 / 12700 is about 0.89.
const double Tva75At100 = 1.0 - 25 * 2 * 28 / 12700.0;
// Below 50 the direction turns round and loud notes lose level: (50 - 25) * 2 * 100 = 5000, and 1
// - 5000 / 12700 is about 0.61. The velocity itself is the multiplier here, not 128 minus it.
const double Tva25At100 = 1.0 - 25 * 2 * 100 / 12700.0;

}  // namespace

// Stores each case's bytes in the edit buffer, runs ComputeEnvelope and reads the result back from
// Env. The expected points pin down both the time curve and the cut at the key-off.
TEST(ComputeEnvelope, PointsFromTimesAndLevels) {
  // A time byte of 50 lasts 40 units and one of 100 lasts 4800, but T1 counts a quarter of that:
  // 10 and 1200. Five times of 50 thus end at 10, 50, 90 and 130, and the release at 1428 + 40 =
  // 1468. Points before the release are held at the key-off, while the release may run past it: at
  // scale 128 the third point would be 90 and is held at 84.
  const std::vector<EnvelopeCase> cases = {
      {"all times 50", 2048, EnvelopeKind::TVF, {50, 50, 50, 50, 50, 100, 80, 60, 50, 0}, 1428,
       {{0, 0}, {10, 100}, {50, 80}, {90, 60}, {130, 50}, {1428, 50}, {1468, 0}}},
      {"fourth point held at the key-off, release past the edge", 2048, EnvelopeKind::TVA,
       {80, 70, 60, 90, 85, 90, 70, 40, 30, 1}, 1428,
       {{0, 0}, {175, 90}, {415, 70}, {505, 40}, {1428, 30}, {1428, 30}, {2598, 100}}},
      {"shortest scale", 128, EnvelopeKind::TVA, {50, 50, 50, 50, 50, 100, 80, 60, 50, 0}, 84,
       {{0, 0}, {10, 100}, {50, 80}, {84, 60}, {84, 50}, {84, 50}, {124, 0}}},
      {"longest scale, longest times", 16384, EnvelopeKind::TVF,
       {100, 100, 100, 100, 100, 10, 20, 30, 40, 1}, 11466,
       {{0, 0}, {1200, 10}, {6000, 20}, {10800, 30}, {11466, 40}, {11466, 40}, {16266, 100}}},
      // A damaged bank can hold any byte: times above 100 read as 100.
      {"time bytes out of range", 2048, EnvelopeKind::TVF, {255, 101, 0, 0, 200, 0, 0, 0, 0, 0}, 1428,
       {{0, 0}, {1200, 0}, {1428, 0}, {1428, 0}, {1428, 0}, {1428, 0}, {6228, 0}}},
      // With dynamics on, every level after the first point is scaled by the
      // factor of the envelope's own velocity parameter; the times stay.
      {"TVF dynamics, VELRGE 100 at velocity 64", 2048, EnvelopeKind::TVF,
       {50, 50, 50, 50, 50, 100, 80, 60, 50, 1}, 1428,
       {{0, 0}, {10, 100 * Tvf100At64}, {50, 80 * Tvf100At64}, {90, 60 * Tvf100At64},
        {130, 50 * Tvf100At64}, {1428, 50 * Tvf100At64}, {1468, 100 * Tvf100At64}},
       true, 100, 64},
      {"TVA dynamics, VELRNG 75 at velocity 100", 2048, EnvelopeKind::TVA,
       {50, 50, 50, 50, 50, 100, 80, 60, 50, 1}, 1428,
       {{0, 0}, {10, 100 * Tva75At100}, {50, 80 * Tva75At100}, {90, 60 * Tva75At100},
        {130, 50 * Tva75At100}, {1428, 50 * Tva75At100}, {1468, 100 * Tva75At100}},
       true, 75, 100},
      {"TVA dynamics, VELRNG 25 at velocity 100", 2048, EnvelopeKind::TVA,
       {50, 50, 50, 50, 50, 100, 80, 60, 50, 0}, 1428,
       {{0, 0}, {10, 100 * Tva25At100}, {50, 80 * Tva25At100}, {90, 60 * Tva25At100},
        {130, 50 * Tva25At100}, {1428, 50 * Tva25At100}, {1468, 0}},
       true, 25, 100},
      {"dynamics off: the velocity parameter has no effect", 2048, EnvelopeKind::TVF,
       {50, 50, 50, 50, 50, 100, 80, 60, 50, 0}, 1428,
       {{0, 0}, {10, 100}, {50, 80}, {90, 60}, {130, 50}, {1428, 50}, {1468, 0}}, false, 100, 0},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The states are globals shared by the tests, so the buffer and the display state start afresh
    // for each case. Time scale, dynamics, velocity and bytes must all be in place before
    // ComputeEnvelope runs.
    Lib = LibraryState{};
    Env = EnvDisplayState{};
    Env.EnvTimeScale = c.TimeScale;
    Env.DynamicsOn = c.Dynamics;
    Notes.NoteVelocity = c.Velocity;
    const int16_t t1 = UpperPartial2 + (c.Kind == EnvelopeKind::TVF ? TvfEnvelopeOffset : TvaEnvelopeOffset);
    std::copy(c.Bytes.begin(), c.Bytes.end(), Lib.EditBuffer.begin() + t1);
    Lib.EditBuffer[static_cast<size_t>(t1 - 3)] = c.VelocityParameter;
    ComputeEnvelope(t1, c.Kind);
    EXPECT_EQ(Env.KeyOffTime, c.KeyOff);
    ExpectPoints(c.Expected);
  }
}

// Dynamics switched on before any note has been played draw the envelopes at
// the velocity a test note from the computer has (60), not at 0, where a
// fully velocity-sensitive envelope would lie flat on the bottom frame.
TEST(ComputeEnvelope, DynamicsBeforeAnyNoteUseTheTestNoteVelocity) {
  const std::array<uint8_t, 10> bytes{50, 50, 50, 50, 50, 100, 80, 60, 50, 0};
  for (const EnvelopeKind kind : {EnvelopeKind::TVF, EnvelopeKind::TVA}) {
    SCOPED_TRACE(kind == EnvelopeKind::TVF ? "TVF" : "TVA");
    // Returns the Y values of all points for one velocity. With fresh set, the velocity argument
    // is ignored and NoteVelocity keeps the value a new NotesState has.
    auto levels = [&](bool fresh, uint8_t velocity) {
      Lib = LibraryState{};
      Env = EnvDisplayState{};
      Env.DynamicsOn = true;
      // Without this reset a velocity left by an earlier case or test would stand in for "no note
      // played yet".
      Notes = NotesState{};
      if (!fresh) Notes.NoteVelocity = velocity;
      const int16_t t1 = UpperPartial1 + (kind == EnvelopeKind::TVF ? TvfEnvelopeOffset : TvaEnvelopeOffset);
      std::copy(bytes.begin(), bytes.end(), Lib.EditBuffer.begin() + t1);
      Lib.EditBuffer[static_cast<size_t>(t1 - 3)] = 100;   // full velocity sensitivity
      ComputeEnvelope(t1, kind);
      std::vector<double> ys;
      for (const GraphPoint& p : Env.EnvPoints) ys.push_back(p.Y);
      return ys;
    };
    const std::vector<double> before = levels(true, 0);
    EXPECT_EQ(before, levels(false, 60));
    EXPECT_NE(before, levels(false, 0)) << "at velocity 0 the envelope collapses";
    // At velocity 60 and full sensitivity the factor is 1 - 100 * 68 / 12700, about 0.46, so the
    // attack level of 100 is drawn near 46. At velocity 0 it would be about -0.8.
    EXPECT_GT(before[1], 10.0) << "the attack level stands well above the bottom frame";
  }
}

// The pitch envelope has a start level of its own (L0) and one timed segment fewer, so its byte
// order and point count differ from those of TVF and TVA.
TEST(ComputePitchEnvelope, PointsFromTimesAndLevels) {
  struct PitchCase {
    const char* Name;
    int16_t TimeScale;
    std::array<uint8_t, 9> Bytes;   // T1..T4, L0, L1, L2, sustain, end
    std::vector<GraphPoint> Expected;
    bool Dynamics = false;
  };
  // Pitch times run from 0 to 50 and T1 is not quartered: 25 lasts 40 units and 50 lasts 4800. In
  // the first case T1 to T3 end at 4, 19 and 109, the sustain is held to 1428, and T4 = 25 ends
  // the release at 1468.
  const std::vector<PitchCase> cases = {
      {"levels drawn as stored", 2048, {10, 20, 30, 25, 50, 100, 0, 50, 50},
       {{0, 50}, {4, 100}, {19, 0}, {109, 50}, {1428, 50}, {1468, 50}}},
      {"longest times held at the key-off", 256, {50, 50, 50, 50, 0, 10, 20, 30, 40},
       {{0, 0}, {175, 10}, {175, 20}, {175, 30}, {175, 30}, {4975, 40}}},
      {"time bytes beyond 50 read as 50", 2048, {51, 0, 0, 255, 1, 2, 3, 4, 5},
       {{0, 1}, {1428, 2}, {1428, 3}, {1428, 4}, {1428, 4}, {6228, 5}}},
      // The pitch envelope has no velocity scaling, even after a soft note
      // and with the byte before T1 (pitch VELTY) at its maximum.
      {"dynamics on: levels unscaled", 2048, {10, 20, 30, 25, 50, 100, 0, 50, 50},
       {{0, 50}, {4, 100}, {19, 0}, {109, 50}, {1428, 50}, {1468, 50}}, true},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Lib = LibraryState{};
    Env = EnvDisplayState{};
    Env.EnvTimeScale = c.TimeScale;
    Env.DynamicsOn = c.Dynamics;
    // The softest of notes, so that any velocity scaling applied by mistake would show in the
    // levels.
    Notes.NoteVelocity = 1;
    const int16_t t1 = LowerCommon + PitchEnvelopeOffset;
    std::copy(c.Bytes.begin(), c.Bytes.end(), Lib.EditBuffer.begin() + t1);
    Lib.EditBuffer[static_cast<size_t>(t1 - 2)] = 2;   // VELTY
    // This is where TVF and TVA envelopes hold their velocity parameter. Taken for a TVF one, 2 at
    // velocity 1 would give 1 - 2 * 127 / 12700 = 0.98 and draw a level of 100 at 98.
    Lib.EditBuffer[static_cast<size_t>(t1 - 3)] = 2;
    ComputePitchEnvelope(t1);
    ExpectPoints(c.Expected);
  }
}

TEST(VelocityFactor, ByKindParameterAndVelocity) {
  struct FactorCase {
    EnvelopeKind Kind;
    uint8_t Parameter;
    uint8_t Velocity;
    double Expected;
  };
  // TVF follows 1 - parameter * (128 - velocity) / 12700. TVA is neutral at 50 and uses twice the
  // distance from 50, times 128 - velocity above it and times velocity below it: parameter 0 at
  // velocity 127 gives 1 - 100 * 127 / 12700 = 0. Parameters are limited to 100 and velocities to
  // 127 first.
  const std::vector<FactorCase> cases = {
      {EnvelopeKind::TVF, 100, 64, 0.496},
      {EnvelopeKind::TVF, 0, 64, 1.0},
      {EnvelopeKind::TVA, 75, 100, 0.8898},
      {EnvelopeKind::TVA, 25, 100, 0.6063},
      {EnvelopeKind::TVA, 50, 0, 1.0},
      {EnvelopeKind::TVA, 50, 127, 1.0},
      {EnvelopeKind::TVA, 0, 127, 0.0},
      // Full sensitivity at the softest note: just below 0 (1 - 128/127).
      {EnvelopeKind::TVF, 100, 0, -0.0079},
      {EnvelopeKind::TVA, 100, 0, -0.0079},
      // Bytes out of range are limited (a 16-bit product of 205 x 2 x 128
      // would wrap and double the levels).
      {EnvelopeKind::TVA, 255, 0, -0.0079},
      {EnvelopeKind::TVF, 100, 255, 1.0 - 100.0 / 12700.0},
  };
  for (const FactorCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.Kind == EnvelopeKind::TVF ? "TVF " : "TVA ")
                                      << int(c.Parameter) << " at velocity " << int(c.Velocity));
    // The expected factors are mostly rounded to four decimals, hence the tolerance.
    EXPECT_NEAR(VelocityFactor(c.Kind, c.Parameter, c.Velocity), c.Expected, 1e-4);
  }
}

// ---- Drawing ---------------------------------------------------------------

namespace {

// Writes an envelope's ten bytes (and its velocity parameter) into the
// upper partial 1 block, the block the partial level shows with BlockBase 0.
void SetEnvelope(int16_t t1, const std::array<uint8_t, 10>& bytes, uint8_t velocityParameter) {
  // Only these ten bytes and the velocity parameter change. The rest of the edit buffer keeps what
  // it held, so a caller that needs an otherwise empty buffer resets Lib first.
  std::copy(bytes.begin(), bytes.end(), Lib.EditBuffer.begin() + t1);
  Lib.EditBuffer[static_cast<size_t>(t1 - VelocityParameterBack)] = velocityParameter;
}

}  // namespace

// Draws each envelope into its cleared window and compares screenshots, so a pixel changed outside
// the window's box fails the test even where the curve itself looks right.
TEST_F(GraphsTest, EnvelopeDrawingStaysInsideItsWindow) {
  struct DrawCase {
    const char* Name;
    EnvelopeKind Kind;
    std::array<uint8_t, 10> Bytes;
    uint8_t VelocityParameter;
    bool Dynamics;
    uint8_t Velocity;
    // Whether the drawing touches the box's last column. At a time scale of 2048 a release ending
    // at 1468 stops short of it, while one ending at 2598 is cut there.
    bool ReachesRightEdge;
  };
  const std::vector<DrawCase> cases = {
      {"release inside the graph", EnvelopeKind::TVF, {50, 50, 50, 50, 50, 100, 80, 60, 50, 0}, 0,
       false, 0, false},
      {"release past the right edge, cut at it", EnvelopeKind::TVA,
       {80, 70, 60, 90, 85, 90, 70, 40, 30, 1}, 50, false, 0, true},
      {"full sensitivity at velocity 0: levels just below 0", EnvelopeKind::TVF,
       {50, 50, 50, 50, 50, 100, 100, 100, 100, 1}, 100, true, 0, false},
      {"damaged level bytes", EnvelopeKind::TVA, {50, 50, 50, 50, 50, 255, 200, 255, 255, 255}, 50,
       false, 0, false},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool tvf = c.Kind == EnvelopeKind::TVF;
    const int16_t window = tvf ? TvfGraphWindow : TvaGraphWindow;
    const int16_t t1 = tvf ? TvfEnvelopeOffset : TvaEnvelopeOffset;
    Lib = LibraryState{};
    SetEnvelope(t1, c.Bytes, c.VelocityParameter);
    Env.DynamicsOn = c.Dynamics;
    Notes.NoteVelocity = c.Velocity;
    SelectGraphWindow(EnvelopeGraphWindow);
    SelectWindow(window);
    const PixelBox box = WindowPixels(window);
    // Cleared before the first screenshot, so that the difference holds the envelope alone and not
    // the removal of something drawn earlier.
    ClearPixels(box);
    const auto before = Screenshot();
    ComputeEnvelope(t1, c.Kind);
    DrawEnvelope(7);
    const Change change = Changed(before, Screenshot());
    EXPECT_GT(change.Pixels, 0);
    EXPECT_TRUE(change.Within(box)) << "changed " << change.Box.Left << ".." << change.Box.Right << " x "
                                    << change.Box.Top << ".." << change.Box.Bottom;
    EXPECT_EQ(change.Box.Right == box.Right, c.ReachesRightEdge);
    EXPECT_FALSE(Scr.RawPixels);
  }
}

// World levels grow upwards and screen rows downwards. The test fails if the curve is drawn
// without being mirrored within its window.
TEST_F(GraphsTest, LargerLevelsAreDrawnHigher) {
  // A long sustain at 90: near the top of the window, not near the bottom.
  SetEnvelope(TvaEnvelopeOffset, {0, 0, 0, 0, 0, 90, 90, 90, 90, 90}, 50);
  SelectGraphWindow(EnvelopeGraphWindow);
  SelectWindow(TvaGraphWindow);
  ClearPixels(WindowPixels(TvaGraphWindow));
  ComputeEnvelope(TvaEnvelopeOffset, EnvelopeKind::TVA);
  DrawEnvelope(7);
  const WindowRect& r = Win.Current;
  // With all times 0 the timed points fall at 0, so 700 lies within the sustain, well before the
  // key-off (1428 at scale 2048).
  const int x = WorldToScreenX(700);
  // The row the plain conversion gives. The curve belongs at its mirror image, Top + Bottom minus
  // this row, and this row itself must stay empty.
  const int unmirrored = WorldToScreenY(90);
  EXPECT_NE(PixelAt(x, r.Top + r.Bottom - unmirrored), 0);
  EXPECT_EQ(PixelAt(x, unmirrored), 0);
  EXPECT_LT(r.Top + r.Bottom - unmirrored, (r.Top + r.Bottom) / 2);
}

TEST_F(GraphsTest, RedrawRestoresTheEmptyGraphAndShowsDynamicsOnce) {
  // What the partial screen shows for envelope B alone...
  const auto base = Screenshot();
  SetEnvelope(TvfEnvelopeOffset, {10, 20, 30, 40, 50, 10, 20, 30, 40, 0}, 0);
  SetEnvelope(TvaEnvelopeOffset, {50, 40, 30, 20, 10, 40, 30, 20, 10, 1}, 50);
  RedrawPartialEnvelopes();
  const auto onlyB = Screenshot();
  ASSERT_FALSE(onlyB == base);
  // ...is what it shows after envelope A was drawn first: nothing of A is left.
  const auto b = Lib.EditBuffer;
  SetEnvelope(TvfEnvelopeOffset, {90, 90, 90, 90, 90, 100, 0, 100, 0, 1}, 0);
  SetEnvelope(TvaEnvelopeOffset, {0, 90, 0, 90, 0, 100, 0, 100, 0, 1}, 50);
  RedrawPartialEnvelopes();
  // Puts back envelope B's whole buffer, so that the last redraw can be compared pixel for pixel
  // with the picture taken before A.
  Lib.EditBuffer = b;
  // Set to show that a redraw clears the flag and that the picture is the same as without it.
  Notes.NoteSounding = true;
  RedrawPartialEnvelopes();
  EXPECT_TRUE(Screenshot() == onlyB);
  EXPECT_FALSE(Notes.NoteSounding);
  EXPECT_EQ(Err.LastToolkitError, -1);
}

TEST_F(GraphsTest, ThumbnailsShowEachPartialsTvaEnvelope) {
  Screens.PreDrawMode = false;
  DrawToneScreen();
  const auto flatBase = Screenshot();   // the tone screen without thumbnails
  DrawThumbnails();
  const auto flat = Screenshot();
  // In the order of the thumbnail windows: block i must be drawn in window FirstThumbWindow + i.
  const std::array<int16_t, 4> blocks{UpperPartial1, UpperPartial2, LowerPartial1, LowerPartial2};
  for (int16_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(::testing::Message() << "partial " << i);
    // The reset empties the other three partials, so a thumbnail left over from the previous round
    // would show up as a change outside window i.
    Lib = LibraryState{};
    SetEnvelope(static_cast<int16_t>(blocks[static_cast<size_t>(i)] + TvaEnvelopeOffset),
                {50, 50, 50, 50, 50, 100, 100, 100, 100, 1}, 50);
    Notes.NoteSounding = true;
    DrawThumbnails();
    const Change change = Changed(flat, Screenshot());
    EXPECT_GT(change.Pixels, 0);
    EXPECT_TRUE(change.Within(WindowPixels(static_cast<int16_t>(FirstThumbWindow + i))));
    EXPECT_FALSE(Notes.NoteSounding);
    EXPECT_EQ(Gw.WorldRect.X2, 639);   // graph window 1 selected again
  }
  ClearThumbnails();
  EXPECT_TRUE(Screenshot() == flatBase) << "the thumbnail windows are not empty again";
}

TEST_F(GraphsTest, RescaleRedefinesTheEnvelopeGraphWindows) {
  struct ScaleCase {
    int16_t TimeScale;
    double Left4, Left5;
    int16_t KeyOff;
  };
  // The left margin of the first window is the scale / 100 in integer division, and that of the
  // second is twice the rounded result: 16384 gives 163 and then 326, not 16384 / 50 = 327.
  const std::vector<ScaleCase> cases = {{128, -1, -2, 84}, {2048, -20, -40, 1428}, {16384, -163, -326, 11466}};
  Screens.PreDrawMode = false;
  DrawPartialScreen();
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.TimeScale);
    RestoreUnder(TvfGraphWindow, 0, 0);
    RestoreUnder(TvaGraphWindow, 0, 0);
    Env.EnvTimeScale = c.TimeScale;
    RescaleEnvelopes();
    // Graph window numbers start at 1 and the table at 0.
    const GraphWindow& g4 = Gw.GraphWindowTable[EnvelopeGraphWindow - 1];
    const GraphWindow& g5 = Gw.GraphWindowTable[ThumbnailGraphWindow - 1];
    EXPECT_EQ(g4.X1, c.Left4);
    EXPECT_EQ(g4.X2, c.TimeScale);
    EXPECT_EQ(g4.Y1, -3);   // one unit wider than at start-up, from the first rescale on
    EXPECT_EQ(g4.Y2, 103);
    EXPECT_EQ(g5.X1, c.Left5);
    EXPECT_EQ(g5.X2, c.TimeScale);
    EXPECT_EQ(g5.Y1, -4);
    EXPECT_EQ(g5.Y2, 104);
    EXPECT_EQ(Env.KeyOffTime, c.KeyOff);   // the graphs were computed again
  }
  EXPECT_EQ(Err.LastToolkitError, -1);
}

// Draws each indicator off and on over the same background. Both states must leave pixels on the
// expected row, and the two pictures must differ.
TEST_F(GraphsTest, IndicatorsShowTheirStateAtTheirPlace) {
  struct IndicatorCase {
    const char* Name;
    bool PartialScreen;
    bool Timebar;
    double WorldY;
  };
  const std::vector<IndicatorCase> cases = {
      {"dynamics on the partial screen", true, false, 48},
      {"dynamics on the tone screen", false, false, 174},
      {"time bar on the partial screen", true, true, 48},
  };
  const auto before = Screenshot();
  for (const IndicatorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Screens.PartialScreenActive = c.PartialScreen;
    std::vector<uint8_t> shown[2];
    for (bool on : {false, true}) {
      Env.DynamicsOn = !c.Timebar && on;
      Env.TimebarOn = c.Timebar && on;
      // Puts the background back before each drawing, so the second picture does not contain the
      // first.
      PutScreenshot(before);
      c.Timebar ? ShowTimebarState() : ShowDynamicsState();
      shown[on] = Screenshot();
      const Change change = Changed(before, shown[on]);
      // WorldToScreenX and WorldToScreenY depend on the selected windows, so the whole-screen pair
      // is selected before the expected place is worked out.
      SelectGraphWindow(ScreenGraphWindow);
      SelectWindow(WholeScreen);
      const int y = WorldToScreenY(c.WorldY);
      EXPECT_GT(change.Pixels, 0);
      EXPECT_LE(change.Box.Top, y);
      EXPECT_GE(change.Box.Bottom, y);
      EXPECT_LE(change.Box.Left, WorldToScreenX(500));
    }
    EXPECT_FALSE(shown[0] == shown[1]);
  }
}
