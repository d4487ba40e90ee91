// Standard MIDI Files holding D-50 system-exclusive data. Owners keep dumps
// recorded in a sequencer as .mid files (type 0: one track; type 1: several
// tracks played together). Reading takes the system-exclusive events of every
// track, in time order, keeps those of Roland's D-50 (maker 41, model 14),
// and hands them as one .syx byte stream to the .syx reader, so that a .mid
// file is read with exactly the checks a .syx file gets.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "midi/syxfile.h"

// True when the bytes begin with a Standard MIDI File header ("MThd").
bool LooksLikeSmf(std::span<const uint8_t> bytes);

struct SmfSysex {
  int Format = 0;          // 0 or 1
  int Tracks = 0;
  int Messages = 0;        // D-50 system-exclusive messages kept
  int OtherMessages = 0;   // system exclusive of other makers or models, left out
};

// The D-50 system exclusive of a type 0 or type 1 file as .syx bytes (each
// message F0 ... F7). Events split into packets (an F0 event without F7,
// continued by F7 events) are joined first. False with a message naming the
// track and its byte offset when the file is damaged, of type 2, or holds no
// D-50 system exclusive; `fault` then says what kind of fault it is.
bool ExtractSmfSysex(std::span<const uint8_t> bytes, std::vector<uint8_t>& syx, SmfSysex& info,
                     SyxFault& fault, std::string& error);

// A whole .mid file read as the .syx reader reads a .syx file.
bool ReadSmf(std::span<const uint8_t> bytes, SyxImage& out, SmfSysex& info, std::string& error);

// A Standard MIDI File of type 0 (one track) or 1 (a tempo track, then one
// track) whose events are the messages of `syx`, 10 ticks apart. With
// `packet` > 0 a message longer than that goes out as an F0 event of
// `packet` bytes continued by F7 events, as some sequencers record them.
void BuildSmf(std::span<const uint8_t> syx, int format, size_t packet, std::vector<uint8_t>& out);
