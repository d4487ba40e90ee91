/*
 * Builds, checks and cuts out the MIDI messages exchanged with a D-50. The builders return
 * complete messages from F0 to F7, sharing one conversion between linear addresses and 7-bit bytes
 * and one checksum. In the other direction, SplitterPush takes a byte stream one byte at a time
 * and hands out whole messages, keeping its state in the caller's MidiSplitter. ParseSysex then
 * takes one complete system exclusive and either fills in its fields or reports the first fault
 * found and where it lies.
 */
#include "midi/d50sysex.h"

#include <cstdio>

// The result brings the 7-bit sum of body and checksum to zero: 00 00 01 32 adds up to 33 hex,
// which gives 4D. The final mask matters when the sum is 0, since 128 would not be a legal data
// byte.
uint8_t RolandChecksum(std::span<const uint8_t> body) {
  uint8_t sum = 0;
  for (uint8_t b : body) sum = static_cast<uint8_t>((sum + b) & 0x7F);
  return static_cast<uint8_t>((128 - sum) & 0x7F);
}

uint8_t RolandChecksum(std::initializer_list<uint8_t> body) {
  return RolandChecksum(std::span<const uint8_t>(body.begin(), body.size()));
}

// Splits into base-128 digits, highest first: 34,688 becomes 02-0F-00. Bits above the 21st are
// lost.
std::array<uint8_t, 3> AddressOf(uint32_t linear) {
  return {static_cast<uint8_t>((linear >> 14) & 0x7F), static_cast<uint8_t>((linear >> 7) & 0x7F),
          static_cast<uint8_t>(linear & 0x7F)};
}

uint32_t LinearOf(uint8_t b1, uint8_t b2, uint8_t b3) {
  return (b1 & 0x7Fu) * 16384u + (b2 & 0x7Fu) * 128u + (b3 & 0x7Fu);
}

std::string AddressText(uint32_t linear) {
  auto a = AddressOf(linear);
  char text[12];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X", a[0], a[1], a[2]);
  return text;
}

// Data is copied unmasked and never split, so the caller must keep each byte below 0x80 and choose
// the packet size. The message is 10 bytes longer than its data.
std::vector<uint8_t> BuildBlock(uint8_t unit, uint8_t command, uint32_t address,
                                std::span<const uint8_t> data) {
  auto a = AddressOf(address);
  // The header as the vector's first elements: GCC 12 warns falsely
  // (-Wstringop-overflow) about an initializer-list insert after reserve.
  std::vector<uint8_t> m{SysexStart, RolandId, unit, D50ModelId, command, a[0], a[1], a[2]};
  m.reserve(data.size() + 10);
  m.insert(m.end(), data.begin(), data.end());
  // The sum starts at index 5, the address; the maker, unit, model and command bytes are outside
  // it.
  m.push_back(RolandChecksum(std::span<const uint8_t>(m.data() + 5, m.size() - 5)));
  m.push_back(SysexEnd);
  return m;
}

std::vector<uint8_t> BuildDt1(uint8_t unit, uint32_t address, std::span<const uint8_t> data) {
  return BuildBlock(unit, CmdDt1, address, data);
}

std::vector<uint8_t> BuildDat(uint8_t unit, uint32_t address, std::span<const uint8_t> data) {
  return BuildBlock(unit, CmdDat, address, data);
}

// Offset 300 goes out as address 00-02-2C. Offsets from 16,384 up would put the middle address
// byte above 7F, and the value is not masked either.
std::vector<uint8_t> BuildParameter(uint8_t unit, uint16_t offset, uint8_t value) {
  const uint8_t a2 = static_cast<uint8_t>(offset / 128), a3 = static_cast<uint8_t>(offset % 128);
  return {SysexStart, RolandId, unit, D50ModelId, CmdDt1, 0, a2, a3, value,
          RolandChecksum({0, a2, a3, value}), SysexEnd};
}

// The size is coded in 7-bit digits just like an address, and the checksum covers both.
std::vector<uint8_t> BuildRq1(uint8_t unit, uint32_t address, uint32_t size) {
  auto a = AddressOf(address);
  auto s = AddressOf(size);
  return {SysexStart, RolandId, unit, D50ModelId, CmdRq1, a[0], a[1], a[2], s[0], s[1], s[2],
          RolandChecksum({a[0], a[1], a[2], s[0], s[1], s[2]}), SysexEnd};
}

std::vector<uint8_t> BuildHandshake(uint8_t unit, uint8_t command) {
  return {SysexStart, RolandId, unit, D50ModelId, command, SysexEnd};
}

std::array<uint8_t, 2> BuildProgramChange(uint8_t channel, uint8_t program) {
  return {static_cast<uint8_t>(0xC0 | (channel & 0x0F)), static_cast<uint8_t>(program & 0x7F)};
}

// Velocity 0 is by MIDI convention a note off. Out-of-range arguments wrap rather than clamp: note
// 200 becomes 72.
std::array<uint8_t, 3> BuildNoteOn(uint8_t channel, uint8_t note, uint8_t velocity) {
  return {static_cast<uint8_t>(0x90 | (channel & 0x0F)), static_cast<uint8_t>(note & 0x7F),
          static_cast<uint8_t>(velocity & 0x7F)};
}

std::array<uint8_t, 3> BuildNoteOff(uint8_t channel, uint8_t note, uint8_t velocity) {
  return {static_cast<uint8_t>(0x80 | (channel & 0x0F)), static_cast<uint8_t>(note & 0x7F),
          static_cast<uint8_t>(velocity & 0x7F)};
}

const char* SysexErrorText(SysexError e) {
  switch (e) {
    case SysexError::None: return "no error";
    case SysexError::NotSysex: return "not a system-exclusive message";
    case SysexError::Unterminated: return "message cut off (no F7)";
    case SysexError::DataByteHigh: return "byte above 7F inside the message";
    case SysexError::TooShort: return "message too short";
    case SysexError::NotRoland: return "not a Roland message";
    case SysexError::NotD50: return "not a D-50 message";
    case SysexError::UnknownCommand: return "unknown command";
    case SysexError::BadLength: return "wrong length for its command";
    case SysexError::BadChecksum: return "checksum does not match";
  }
  // Reached only by a value that is not one of the enumerators.
  return "unknown error";
}

namespace {
SysexError Fail(SysexMessage& out, SysexError e, size_t offset) {
  out.Error = e;
  out.ErrorOffset = offset;
  return e;
}
}  // namespace

// The unit is stored but not compared, so the caller decides whether the message is meant for it.
// Fields read before a fault stay in `out`; after a checksum error the address and data are there
// too.
SysexError ParseSysex(std::span<const uint8_t> bytes, SysexMessage& out, bool checkChecksum) {
  out = SysexMessage{};
  const size_t n = bytes.size();
  if (n == 0 || bytes[0] != SysexStart) return Fail(out, SysexError::NotSysex, 0);
  for (size_t i = 1; i < n; ++i) {
    if (bytes[i] < 0x80) continue;
    // F7 is accepted only as the last byte. Even a real-time byte inside the message is an error
    // here; SplitterPush has already dropped those from a stream.
    if (bytes[i] == SysexEnd && i == n - 1) break;
    return Fail(out, SysexError::DataByteHigh, i);
  }
  // The offset is one past the end, where the missing F7 belongs.
  if (bytes[n - 1] != SysexEnd) return Fail(out, SysexError::Unterminated, n);
  if (n < 6) return Fail(out, SysexError::TooShort, n - 1);
  out.Maker = bytes[1];
  out.Unit = bytes[2];
  out.Model = bytes[3];
  out.Command = bytes[4];
  if (out.Maker != RolandId) return Fail(out, SysexError::NotRoland, 1);
  if (out.Model != D50ModelId) return Fail(out, SysexError::NotD50, 3);
  switch (out.Command) {
    case CmdWsd: case CmdRqd: case CmdAck: case CmdEod: case CmdErr: case CmdRjc:
      if (n != 6) return Fail(out, SysexError::BadLength, 5);
      return SysexError::None;
    case CmdRq1:
      // A short message is marked at its last byte, a long one at index 12, where F7 should have
      // been.
      if (n != 13) return Fail(out, SysexError::BadLength, n < 13 ? n - 1 : 12);
      out.Address = LinearOf(bytes[5], bytes[6], bytes[7]);
      out.Size = LinearOf(bytes[8], bytes[9], bytes[10]);
      out.Checksum = bytes[11];
      break;
    case CmdDt1: case CmdDat:
      // address (3) + at least one data byte + checksum
      if (n < 11) return Fail(out, SysexError::BadLength, n - 1);
      out.Address = LinearOf(bytes[5], bytes[6], bytes[7]);
      out.Data.assign(bytes.begin() + 8, bytes.end() - 2);
      out.Checksum = bytes[n - 2];
      break;
    default:
      return Fail(out, SysexError::UnknownCommand, 4);
  }
  // Seven bytes lie outside the sum: five of header, the checksum and F7. An RQ1 of 13 bytes thus
  // sums 6, its address and size.
  if (checkChecksum && RolandChecksum(bytes.subspan(5, n - 7)) != out.Checksum)
    return Fail(out, SysexError::BadChecksum, n - 2);
  return SysexError::None;
}

namespace {
void NoteFault(MidiSplitter& s, SplitFault f, uint64_t at) {
  s.LastFault = f;
  s.FaultOffset = at;
  if (f == SplitFault::Overlong) ++s.Overlong;
  if (f == SplitFault::Truncated) ++s.Truncated;
  if (f == SplitFault::StrayData) ++s.StrayBytes;
}
}  // namespace

// Returns true when this byte completes a message, which replaces the contents of `out`; otherwise
// `out` is untouched.
bool SplitterPush(MidiSplitter& s, uint8_t byte, MidiMessage& out) {
  // Dropped real-time bytes count too, so offsets are positions in the raw stream.
  const uint64_t at = s.Offset++;
  if (byte >= 0xF8) return false;   // real-time: never part of a message
  if (s.InSysex) {
    if (byte < 0x80) {
      if (s.Discarding) return false;
      // With a limit of 512, up to 511 bytes are held and the F7 makes 512.
      if (s.Pending.size() + 1 >= s.MaxSysexLength) {   // no room left for the F7
        NoteFault(s, SplitFault::Overlong, s.PendingStart);
        s.Pending.clear();
        // InSysex stays set, so the rest of the long message is swallowed instead of being taken
        // for stray data.
        s.Discarding = true;
        return false;
      }
      s.Pending.push_back(byte);
      return false;
    }
    const bool discarding = s.Discarding;
    s.InSysex = false;
    s.Discarding = false;
    if (byte == SysexEnd) {
      if (discarding) return false;
      s.Pending.push_back(byte);
      out.Bytes.swap(s.Pending);
      out.StartOffset = s.PendingStart;
      // The swap put the caller's old bytes into Pending; left there, they would pass for the
      // start of a message.
      s.Pending.clear();
      return true;
    }
    // Another status byte before the F7: the message was cut off.
    if (!discarding) NoteFault(s, SplitFault::Truncated, s.PendingStart);
    s.Pending.clear();
    // fall through to handle the status byte itself
  }
  if (byte == SysexStart) {
    s.InSysex = true;
    s.Discarding = false;
    // System exclusive cancels running status, so data bytes after its F7 are stray until a new
    // channel status arrives.
    s.RunningStatus = 0;
    s.Pending.assign(1, byte);
    s.PendingStart = at;
    return false;
  }
  if (byte >= 0x80) {
    if (byte == SysexEnd) {   // F7 with no F0
      NoteFault(s, SplitFault::StrayData, at);
      s.Pending.clear();
      return false;
    }
    const int length = MidiMessageLength(byte);
    // Only channel messages can be repeated by running status; system common ones clear it.
    s.RunningStatus = byte < 0xF0 ? byte : 0;
    // An unfinished channel message is replaced here without a fault being noted.
    s.Pending.assign(1, byte);
    s.PendingStart = at;
    if (length == 1) {
      out.Bytes.swap(s.Pending);
      out.StartOffset = at;
      s.Pending.clear();
      return true;
    }
    return false;
  }
  // A data byte outside system exclusive.
  if (s.Pending.empty()) {
    if (s.RunningStatus == 0) {
      NoteFault(s, SplitFault::StrayData, at);
      return false;
    }
    // Running status: 90 3C 40 3E 40 gives two messages, the second rebuilt as 90 3E 40. Its start
    // offset is that of the 3E, as no status byte was sent.
    s.Pending.assign(1, s.RunningStatus);
    s.PendingStart = at;
  }
  s.Pending.push_back(byte);
  if (static_cast<int>(s.Pending.size()) == MidiMessageLength(s.Pending[0])) {
    out.Bytes.swap(s.Pending);
    out.StartOffset = s.PendingStart;
    s.Pending.clear();
    return true;
  }
  return false;
}
