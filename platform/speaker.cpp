#include "platform/speaker.h"

#include "platform/clock.h"
#include "host/sdlhost.h"

void Sound(uint16_t hertz) {
  Speaker.Frequency = hertz;
  if (!Clock.Virtual) HostTone(hertz);   // headless runs stay silent
}

void NoSound() { Sound(0); }

uint16_t SpeakerFrequency() { return Speaker.Frequency; }
