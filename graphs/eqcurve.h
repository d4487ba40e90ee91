// Equalizer response curves: a seven-point schematic of a tone's low shelf
// and high peaking band (x a position on the display's own frequency axis,
// y the gain in tenths of a decibel), drawn under graph window 6 on the tone
// screen (window 27) and on the patch screen (windows 29 and 30).
#pragma once
#include <cstdint>

#include "graphs/envstate.h"

// Offset of LOW HZ in a tone common block; LOW GAIN, HI KHZ, (Q) and HI GAIN follow.
constexpr int16_t EqOffset = 37;
constexpr int16_t EqGraphWindow = 6;
// The patch screen's graphs of the upper and lower tone (the tone screen's is window 27).
constexpr int16_t UpperEqWindow = 29, LowerEqWindow = 30;

// Fills Env.EqPoints from the five EQ bytes of the EditBuffer at `offset`,
// sorted by ascending x with equal x values kept in their computed order.
void ComputeEqCurve(int16_t offset);
// Draws Env.EqPoints[0..n-1] in the current window, every segment clipped.
void DrawEqCurve(int16_t n);
void DrawToneEq();     // the tone screen's curve for the block at BlockBase
void DrawPatchEqs();   // the patch screen's curves of both tones
void EqZeroLine();     // the dotted reference line of a patch-screen graph
