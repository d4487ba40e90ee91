// State of the envelope and equalizer displays: the settings the function keys
// change (kept for the whole run, never stored in bank files) and the points
// of the graph computed last, which the drawing reads right after.
#pragma once
#include <array>
#include <cstdint>

// A computed graph point in world coordinates.
struct GraphPoint {
  double X = 0.0;
  double Y = 0.0;
};

struct EnvDisplayState {
  int16_t EnvTimeScale = 2048;   // time at the right edge of the envelope graphs
  bool DynamicsOn = false;       // levels drawn scaled by the last note's velocity
  bool TimebarOn = false;        // a held note runs the time bar
  int16_t KeyOffTime = 1428;     // (EnvTimeScale div 10) x 7, set by every envelope computation
  std::array<GraphPoint, 7> EnvPoints{};   // envelope computed last (6 used for pitch)
  std::array<GraphPoint, 7> EqPoints{};    // equalizer curve computed last
};
inline EnvDisplayState Env;
