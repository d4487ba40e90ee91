// The PC speaker: a square-wave tone through the host's audio, silent and
// harmless without an audio device.
#pragma once
#include <cstdint>

void Sound(uint16_t hertz);    // 0 is silence (no division by zero as on the old timer)
void NoSound();
uint16_t SpeakerFrequency();   // 0 when silent (for tests)

struct SpeakerState {
  uint16_t Frequency = 0;
};
inline SpeakerState Speaker;
