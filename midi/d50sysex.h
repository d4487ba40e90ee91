// D-50 message framing: Roland's 7-bit addresses and checksum, builders of
// every system-exclusive message the D-50 exchanges (as whole byte vectors,
// wire order), channel-message bytes, a parser of one system-exclusive
// message and a splitter that cuts a raw MIDI byte stream into messages.
// Pure code: no globals, no I/O. The MPU-401 driver, the simulator, the .syx
// reader and d50bank all build and check messages here.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/midibytes.h"   // SysexStart, SysexEnd, MidiMessageLength, HexBytes

constexpr uint8_t RolandId = 0x41;
constexpr uint8_t D50ModelId = 0x14;

// Command IDs (byte 4 of a D-50 message).
constexpr uint8_t CmdRq1 = 0x11;   // request data: address, size, checksum
constexpr uint8_t CmdDt1 = 0x12;   // data set: address, data, checksum
constexpr uint8_t CmdWsd = 0x40;   // want to send data (start of a bulk dump)
constexpr uint8_t CmdRqd = 0x41;   // request data (start of a bulk load)
constexpr uint8_t CmdDat = 0x42;   // data packet of a handshake transfer
constexpr uint8_t CmdAck = 0x43;   // acknowledge
constexpr uint8_t CmdEod = 0x45;   // end of data
constexpr uint8_t CmdErr = 0x4E;   // error: the last packet came damaged, the sender sends it again
constexpr uint8_t CmdRjc = 0x4F;   // rejection / cancel

// D-50 address areas, as linear addresses (b1 x 16384 + b2 x 128 + b3).
constexpr uint32_t TempAreaAddress = 0;               // 00-00-00, one PatchData
constexpr uint32_t TempAreaSize = 448;                // .. 00-03-3F
constexpr uint32_t BulkDumpAddress = 2u * 16384u;     // 02-00-00, Bank byte 0
constexpr uint32_t BulkDumpAreaSize = 34688;          // .. 04-0E-7F
constexpr uint32_t AddressLimit = 128u * 128u * 128u; // three 7-bit bytes

// Roland checksum over address, size and data bytes:
// (128 - (sum mod 128)) mod 128, so body + checksum sums to 0 in 7 bits.
uint8_t RolandChecksum(std::span<const uint8_t> body);
uint8_t RolandChecksum(std::initializer_list<uint8_t> body);

// 7-bit address arithmetic. AddressOf gives b1 b2 b3 of a linear address
// (taken modulo 2^21); LinearOf is the inverse (each byte's low 7 bits).
std::array<uint8_t, 3> AddressOf(uint32_t linear);
uint32_t LinearOf(uint8_t b1, uint8_t b2, uint8_t b3);
// The system's own form: high byte H and a 16-bit offset L give
// b1 = H, b2 = L div 128, b3 = L mod 128 (same as AddressOf(H*16384 + L) for L < 16384).
constexpr uint32_t LinearOfHighLow(uint8_t high, uint16_t low) { return high * 16384u + low; }
// Text "02-00-00" of an address, for messages.
std::string AddressText(uint32_t linear);

// Builders: complete messages F0 41 unit 14 cmd ... F7. Data bytes are sent
// as given (the caller keeps them 0..127).
// Block message (DT1 or DAT): F0 41 u 14 cmd a1 a2 a3 data.. chk F7.
std::vector<uint8_t> BuildBlock(uint8_t unit, uint8_t command, uint32_t address,
                                std::span<const uint8_t> data);
std::vector<uint8_t> BuildDt1(uint8_t unit, uint32_t address, std::span<const uint8_t> data);
std::vector<uint8_t> BuildDat(uint8_t unit, uint32_t address, std::span<const uint8_t> data);
// One parameter byte into the temporary area: F0 41 u 14 12 00 a2 a3 v chk F7.
std::vector<uint8_t> BuildParameter(uint8_t unit, uint16_t offset, uint8_t value);
// RQ1: F0 41 u 14 11 a1 a2 a3 s1 s2 s3 chk F7.
std::vector<uint8_t> BuildRq1(uint8_t unit, uint32_t address, uint32_t size);
// Messages without a body: F0 41 u 14 cmd F7 (ACK, EOD, ERR, RJC, and the
// short form of WSD and RQD that other senders use).
std::vector<uint8_t> BuildHandshake(uint8_t unit, uint8_t command);
// WSD and RQD as a real D-50 sends them, with the area they cover:
// F0 41 u 14 cmd a1 a2 a3 s1 s2 s3 chk F7 (13 bytes).
std::vector<uint8_t> BuildHandshakeRequest(uint8_t unit, uint8_t command, uint32_t address, uint32_t size);
// The D-50's own: address 02-00-00, size 02-0F-00 (the whole bulk-dump area).
inline std::vector<uint8_t> BuildWsd(uint8_t unit) {
  return BuildHandshakeRequest(unit, CmdWsd, BulkDumpAddress, BulkDumpAreaSize);
}
inline std::vector<uint8_t> BuildRqd(uint8_t unit) {
  return BuildHandshakeRequest(unit, CmdRqd, BulkDumpAddress, BulkDumpAreaSize);
}
inline std::vector<uint8_t> BuildShortWsd(uint8_t unit) { return BuildHandshake(unit, CmdWsd); }
inline std::vector<uint8_t> BuildShortRqd(uint8_t unit) { return BuildHandshake(unit, CmdRqd); }
inline std::vector<uint8_t> BuildAck(uint8_t unit) { return BuildHandshake(unit, CmdAck); }
inline std::vector<uint8_t> BuildEod(uint8_t unit) { return BuildHandshake(unit, CmdEod); }
inline std::vector<uint8_t> BuildErr(uint8_t unit) { return BuildHandshake(unit, CmdErr); }
inline std::vector<uint8_t> BuildRjc(uint8_t unit) { return BuildHandshake(unit, CmdRjc); }

// Channel messages (channel 0..15; data bytes masked to 7 bits).
std::array<uint8_t, 2> BuildProgramChange(uint8_t channel, uint8_t program);   // Cn p
std::array<uint8_t, 3> BuildNoteOn(uint8_t channel, uint8_t note, uint8_t velocity);   // 9n k v
std::array<uint8_t, 3> BuildNoteOff(uint8_t channel, uint8_t note, uint8_t velocity);  // 8n k v

// Parsing one complete system-exclusive message (F0 .. F7).
enum class SysexError : uint8_t {
  None,
  NotSysex,        // does not start with F0
  Unterminated,    // no F7 at the end (cut off)
  DataByteHigh,    // a byte 0x80..0xFF between F0 and F7
  TooShort,        // fewer bytes than its command needs
  NotRoland,       // manufacturer ID is not 0x41
  NotD50,          // model ID is not 0x14
  UnknownCommand,  // a command ID the D-50 does not use
  BadLength,       // a body message with a body, or an RQ1 of the wrong length
  BadChecksum,
};
// Short English text of an error ("checksum does not match", ...).
const char* SysexErrorText(SysexError e);

struct SysexMessage {
  uint8_t Maker = 0;
  uint8_t Unit = 0;
  uint8_t Model = 0;
  uint8_t Command = 0;
  uint32_t Address = 0;          // DT1, DAT, RQ1, the long WSD and RQD
  uint32_t Size = 0;             // RQ1, the long WSD and RQD: the size of the area
  bool LongForm = false;         // WSD or RQD with address, size and checksum
  std::vector<uint8_t> Data;     // DT1, DAT: the data bytes
  uint8_t Checksum = 0;          // as received (DT1, DAT, RQ1)
  SysexError Error = SysexError::None;
  size_t ErrorOffset = 0;        // offset in the message of the byte at fault
};
// Fills `out` as far as the message allows; returns out.Error. Checks, in
// order: framing (F0, 7-bit body, F7), maker, model, command, length, checksum.
// With checkChecksum false a wrong checksum is not an error.
SysexError ParseSysex(std::span<const uint8_t> bytes, SysexMessage& out, bool checkChecksum = true);
// True for commands whose body is address + data + checksum.
constexpr bool HasAddressBody(uint8_t command) {
  return command == CmdDt1 || command == CmdDat;
}
// True when a whole message (F0 .. F7) carries a checksum before its F7:
// DT1, DAT, RQ1, and WSD or RQD in their 13-byte form.
bool HasChecksum(std::span<const uint8_t> bytes);

// Streaming splitter: bytes of a MIDI stream in, whole messages out.
// System exclusive is reassembled from any number of pieces; real-time bytes
// (0xF8..0xFF) are skipped anywhere, also inside system exclusive; channel
// messages keep running status; data bytes with no status are dropped.
// A system exclusive longer than MaxSysexLength is dropped whole (up to its
// F7) and flagged; one cut off by another status byte is dropped and flagged.
enum class SplitFault : uint8_t { None, Overlong, Truncated, StrayData };
struct MidiMessage {
  std::vector<uint8_t> Bytes;    // complete message, status byte first
  uint64_t StartOffset = 0;      // stream offset of its first byte
};
struct MidiSplitter {
  size_t MaxSysexLength = 270;   // bytes including F0 and F7
  std::vector<uint8_t> Pending;  // message being assembled
  uint64_t PendingStart = 0;
  uint64_t Offset = 0;           // bytes fed so far
  uint8_t RunningStatus = 0;     // 0: none
  bool InSysex = false;
  bool Discarding = false;       // dropping the rest of an over-long sysex
  // Faults since the record was reset: the last kind, where it began, counts.
  SplitFault LastFault = SplitFault::None;
  uint64_t FaultOffset = 0;
  uint32_t Overlong = 0;
  uint32_t Truncated = 0;
  uint32_t StrayBytes = 0;
};
inline MidiSplitter SplitterWithLimit(size_t maxSysexLength) {
  MidiSplitter s;
  s.MaxSysexLength = maxSysexLength;
  return s;
}
// Feeds one byte; true when a message completed into `out` (its previous
// contents are replaced).
bool SplitterPush(MidiSplitter& s, uint8_t byte, MidiMessage& out);
