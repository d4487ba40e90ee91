// The MIDI ports behind the emulated MPU-401, one opener per kind. Each gives
// an open port or nullptr with a message in `error`.
#pragma once
#include <memory>
#include <string>

#include "platform/midiport.h"

// The built-in D-50 simulator (midi/d50sim) on the machine clock. With wire
// timing, bytes take 320 us each in both directions, as on a MIDI cable.
std::unique_ptr<MidiPort> OpenSimPort(bool wireTiming);
// A raw MIDI device, a serial line (set to 31,250 baud when the line allows
// it) or a pseudo-terminal, read by a thread of its own.
std::unique_ptr<MidiPort> OpenRawMidiPort(const std::string& path, std::string& error);
// An ALSA sequencer or JACK port through RtMidi: by number, by (part of) its
// name, or, with an empty choice, the first pair that is not a "Through" port.
std::unique_ptr<MidiPort> OpenRtMidiPort(const std::string& choice, std::string& error);
std::string ListRtMidiPorts();
// Sets a serial line to 31,250 baud; false when the line cannot do it.
bool SetMidiBaudRate(int fd);
