/*
 * Answers the simulator's questions about the line from one shared state, SimLine. Directive words
 * set that state, and the message tests and the status text read it, so a change counts from the
 * next call on. A size of 0 means no limit or no division throughout.
 */
#include "midi/simline.h"

#include <algorithm>

#include "midi/d50sysex.h"

bool SimLineTakes(const std::vector<uint8_t>& message) {
  if (SimLine.LineLimit == 0 || message.size() <= SimLine.LineLimit) return true;
  ++SimLine.DroppedLong;
  return false;
}

std::vector<std::vector<uint8_t>> SimLineChunks(const std::vector<uint8_t>& message) {
  // Only system exclusive is divided. The empty test has to come before message[0] is read.
  if (SimLine.ChunkSize == 0 || message.size() <= SimLine.ChunkSize || message.empty() || message[0] != SysexStart)
    return {message};
  std::vector<std::vector<uint8_t>> pieces;
  for (size_t at = 0; at < message.size(); at += SimLine.ChunkSize) {
    // The last piece takes what is left: 40 bytes in pieces of 16 give 16, 16 and 8.
    const size_t end = std::min(message.size(), at + SimLine.ChunkSize);
    pieces.emplace_back(message.begin() + static_cast<long>(at), message.begin() + static_cast<long>(end));
  }
  return pieces;
}

bool SimLineDirective(const std::string& word, const std::string& rest, bool& ok, std::string& error) {
  const bool on = rest == "on", off = rest == "off";
  if (word == "protect" || word == "loop") {
    ok = on || off;
    if (!ok) error = "d50 " + word + ": \"" + rest + "\" is not on or off";
    else if (word == "protect") SimLine.MemoryProtect = on;
    else SimLine.Loop = on;
    return true;
  }
  if (word == "limit" || word == "chunk") {
    size_t n = 0;
    ok = off;
    // Five digits at most keep stoul in range; "off" skips this and leaves n at 0, which switches
    // the setting off.
    if (!off && !rest.empty() && rest.size() <= 5 && rest.find_first_not_of("0123456789") == std::string::npos) {
      n = static_cast<size_t>(std::stoul(rest));
      ok = n >= 16;
    }
    if (!ok) error = "d50 " + word + ": \"" + rest + "\" is not a byte count of 16 or more, or off";
    else if (word == "limit") SimLine.LineLimit = n;
    else SimLine.ChunkSize = n;
    return true;
  }
  return false;
}

std::string SimLineStatus() {
  auto count = [](size_t n) { return n == 0 ? std::string("off") : std::to_string(n); };
  return std::string("protect ") + (SimLine.MemoryProtect ? "on" : "off") + ", limit " + count(SimLine.LineLimit) +
         ", chunk " + count(SimLine.ChunkSize) + ", loop " + (SimLine.Loop ? "on" : "off");
}
