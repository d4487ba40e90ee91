// Envelope graphs: the TVF and TVA envelopes of the partial being edited, the
// pitch envelope of the tone, the four TVA thumbnails, the time-axis scale and
// the dynamics and time-bar indicators. Points are computed from the
// EditBuffer into Env.EnvPoints and drawn into the current window under the
// current graph window.
#pragma once
#include <array>
#include <cstdint>

#include "graphs/envstate.h"

// Graph time (x units) of each D-50 envelope time value 0..100.
constexpr std::array<int16_t, 101> EnvTimeTable{
    0,    0,    0,    0,    0,    1,    1,    1,    1,    2,      // 0-9
    2,    2,    2,    3,    3,    3,    3,    4,    4,    4,      // 10-19
    4,    5,    5,    5,    5,    6,    6,    6,    7,    7,      // 20-29
    7,    8,    8,    9,    9,    10,   10,   11,   12,   13,     // 30-39
    15,   17,   19,   21,   23,   26,   29,   32,   35,   37,     // 40-49
    40,   43,   47,   51,   55,   60,   65,   70,   76,   82,     // 50-59
    90,   100,  111,  123,  135,  150,  167,  185,  200,  220,    // 60-69
    240,  260,  280,  300,  320,  375,  450,  515,  570,  630,    // 70-79
    700,  770,  850,  940,  1070, 1170, 1350, 1510, 1640, 1820,   // 80-89
    2000, 2200, 2420, 2670, 2900, 3170, 3470, 3800, 4150, 4500,   // 90-99
    4800,                                                         // 100
};

enum class EnvelopeKind : uint8_t { TVF, TVA };

// Offsets of an envelope's first time parameter T1 inside its block.
constexpr int16_t TvfEnvelopeOffset = 22;     // in a partial block
constexpr int16_t TvaEnvelopeOffset = 39;     // in a partial block
constexpr int16_t PitchEnvelopeOffset = 13;   // in a tone common block
// The velocity parameter (VELRGE, VELRNG) lies this many bytes before T1.
constexpr int16_t VelocityParameterBack = 3;

// Graph windows of the envelope displays (defined at start-up by the layout).
constexpr int16_t ScreenGraphWindow = 1, EnvelopeGraphWindow = 4, ThumbnailGraphWindow = 5;

// Left margin of the envelope graph windows: EnvTimeScale div 100, at least 1.
int16_t EnvelopeMargin(int16_t timeScale);

// Level factor of a TVF or TVA envelope for velocity parameter `sensitivity`
// (0..100) and note velocity `velocity` (0..127); 1 means no change.
double VelocityFactor(EnvelopeKind kind, uint8_t sensitivity, uint8_t velocity);

// Fill Env.EnvPoints (7 points; 6 for pitch) from the EditBuffer at the
// offset of T1, and set Env.KeyOffTime.
void ComputeEnvelope(int16_t offset, EnvelopeKind kind);
void ComputePitchEnvelope(int16_t offset);

// Draws Env.EnvPoints[0..n-1] as a polyline in the current window, larger
// levels higher.
void DrawEnvelope(int16_t n);

void RedrawPartialEnvelopes();   // both graphs of the partial screen
void DrawThumbnails();           // the four TVA thumbnails (tone and patch screens)
void DrawPitchEnvelope();        // the tone screen's pitch envelope
void RescaleEnvelopes();         // after F1 or F2 changed EnvTimeScale
void ShowDynamicsState();
void ShowTimebarState();
