/*
 * Stores the frequency before checking the clock, so SpeakerFrequency works in silent runs too.
 */
#include "platform/speaker.h"

#include "platform/clock.h"
#include "platform/hostinterface.h"

void Sound(uint16_t hertz) {
  Speaker.Frequency = hertz;
  if (!Clock.Virtual) HostCalls.Tone(hertz);   // headless runs stay silent
}

void NoSound() { Sound(0); }

uint16_t SpeakerFrequency() { return Speaker.Frequency; }
