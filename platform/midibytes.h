// What the MIDI wire itself defines, which the emulated MPU-401 needs to cut
// the byte stream into messages and the D-50 framing builds on: the bytes
// that open and close a system exclusive and the length of every other
// message by its status byte; and the hex text of bytes for the traffic lines.
#pragma once
#include <cstdint>
#include <span>
#include <string>

constexpr uint8_t SysexStart = 0xF0;
constexpr uint8_t SysexEnd = 0xF7;

// Expected total length of a channel or system-common message by status
// (0 for system exclusive, real-time and data bytes).
int MidiMessageLength(uint8_t status);
// Upper-case hex "F0 41 00 14 ..." of bytes (for logs and messages).
std::string HexBytes(std::span<const uint8_t> bytes);
