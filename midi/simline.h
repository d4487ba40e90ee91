// What lies between the simulated D-50 and the host besides the instrument
// itself: the D-50's memory-protect switch, and the ways real interfaces and
// routers treat system exclusive (a limit on a message's length, long
// messages delivered in pieces, a loop that sends everything back). The
// simulator (midi/d50sim) asks these at its input and output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SimLineState {
  bool MemoryProtect = false;   // the D-50's switch: DT1 into memory and bulk loads refused
  // Longest message the line in front of the D-50 carries, either way (a
  // router's limit; 0: none); longer ones are dropped.
  size_t LineLimit = 0;
  size_t ChunkSize = 0;         // output system exclusive in pieces of this many bytes (0: whole)
  bool Loop = false;            // every byte received goes straight back out, as well
  uint32_t DroppedLong = 0, ProtectedWrites = 0;
};
inline SimLineState SimLine;

// A gap between two pieces of a chunked message (as a bridge that hands
// them over one period at a time).
constexpr uint32_t SimChunkGapUs = 3000;

// False for a message the line's limit drops.
bool SimLineTakes(const std::vector<uint8_t>& message);
// The pieces in which a message reaches the host (one piece without chunking).
std::vector<std::vector<uint8_t>> SimLineChunks(const std::vector<uint8_t>& message);
// "protect on|off", "limit N|off", "chunk N|off", "loop on|off": false when
// `word` is none of these; else `ok` and, when it is false, `error`.
bool SimLineDirective(const std::string& word, const std::string& rest, bool& ok, std::string& error);
// "protect on, limit 256, chunk off, loop off".
std::string SimLineStatus();
