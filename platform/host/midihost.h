// The MIDI ports behind the emulated MPU-401, one opener per kind. Each gives
// an open port or nullptr with a message in `error`.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/midiport.h"

// A raw MIDI device, a serial line (set to 31,250 baud when the line allows
// it) or a pseudo-terminal, read by a thread of its own.
std::unique_ptr<MidiPort> OpenRawMidiPort(const std::string& path, std::string& error);
// An ALSA sequencer or JACK port through RtMidi: by number, by (part of) its
// name, or, with an empty choice, the first pair that is not a "Through" port.
std::unique_ptr<MidiPort> OpenRtMidiPort(const std::string& choice, std::string& error);
std::string ListRtMidiPorts();
// RtMidi may hand a long system exclusive over in pieces; they are put
// together before the interface sees them. Other messages pass as they are.
// JoinPiece gives true with the bytes to hand on in `out`.
struct SysexJoiner {
  std::vector<uint8_t> Pending;
  bool Open = false;          // a system exclusive has begun and not ended
  size_t Limit = 65536;       // a longer one is dropped, not stored
  bool Overlong = false;
};
bool JoinPiece(SysexJoiner& joiner, const uint8_t* bytes, size_t count, std::vector<uint8_t>& out);

// Sets a serial line to 31,250 baud; false when the line cannot do it.
bool SetMidiBaudRate(int fd);
