/*
 * Sizes a MIDI message from its status byte and renders bytes as spaced hex through a digit table.
 */
#include "platform/midibytes.h"

int MidiMessageLength(uint8_t status) {
  if (status < 0x80) return 0;
  // Channel messages carry their channel in the low nibble, so 0x93 masks to 0x90 and gives 3.
  switch (status & 0xF0) {
    case 0xC0: case 0xD0: return 2;
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 3;
    default: break;
  }
  switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF4: case 0xF5: case 0xF6: return 1;
    default: return 0;   // F0, F7, real-time
  }
}

std::string HexBytes(std::span<const uint8_t> bytes) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(Digits[b >> 4]);
    text.push_back(Digits[b & 15]);
  }
  return text;
}
