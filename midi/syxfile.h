// .syx files: the D-50's system-exclusive data as owners keep it. Reading
// accepts one-way bank dumps (DT1 into the bulk-dump area from 02-00-00, any
// packet size, any order), recordings of handshake dumps (DAT packets with
// WSD, ACK and EOD around them) and single patches sent to the temporary
// area (any split, normally 7 x 64 or 2 x 224 bytes). Writing produces the
// D-50's own one-way dump of a bank, or one patch as temporary-area messages.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/bank.h"

// Why a .syx file was refused, for a program that shows its own message.
enum class SyxFault : uint8_t {
  None,
  Empty,         // no bytes at all
  NotSysex,      // the file does not begin with F0
  NotD50,        // a message of another maker or another model
  CutOff,        // a message without its F7 (the file ends, or a status byte cuts in)
  BadMessage,    // a byte outside a message, a wrong length, a command the D-50 does not use
  BadChecksum,
  BadAddress,    // data outside the temporary area and the bulk-dump area
  Cancelled,     // the recorded transfer ended with RJC or ERR
  NoData,        // no patch or bank data in the file
};

struct SyxImage {
  // Bulk-dump data in Bank layout: bytes the file covers, every other byte
  // ShortDumpFill (0x80), as after a bulk dump that ended early. The last
  // 256 bytes (past the bulk-dump area) are always ShortDumpFill.
  Bank BankData{};
  int BankBytes = 0;                 // how many of the 34,688 bulk-dump bytes were covered
  bool HasBank = false;              // at least one DT1/DAT into the bulk-dump area
  // Temporary-area patches in file order. A patch begins with the first
  // temporary-area message and ends when a message would write a byte that
  // the patch already holds; bytes a patch lacks are ShortDumpFill.
  std::vector<PatchData> Patches;
  std::vector<int> PatchBytes;       // covered bytes of each patch (448 when whole)
  int Messages = 0;                  // system-exclusive messages in the file
  bool Handshake = false;            // the file is a recorded handshake dump (WSD/DAT/...)
  uint8_t Unit = 0;                  // unit byte of the first data message
  SyxFault Fault = SyxFault::None;   // why ReadSyx refused the file
};

// Reads a .syx image from bytes. On failure returns false and sets `error`
// to a message naming the message number (from 1) and its byte offset in the
// file; `out` is then unspecified and must not be used, except `out.Fault`,
// which says what kind of fault it was.
bool ReadSyx(std::span<const uint8_t> bytes, SyxImage& out, std::string& error);
// The same from a file ("cannot read FILE: reason" when it cannot be read).
bool ReadSyxFile(const std::string& path, SyxImage& out, std::string& error);
// True when bytes look like system exclusive (first byte F0), for tools that
// accept .D50 and .syx alike.
bool LooksLikeSyx(std::span<const uint8_t> bytes);

// The bank's bulk-dump area as the D-50's one-way dump: 136 DT1 messages of
// 256 data bytes from 02-00-00, the last of 128. Returns false (and names the
// first offending byte in `error`) when a byte to be sent is not 7-bit.
bool WriteSyxBank(const Bank& bank, uint8_t unit, std::vector<uint8_t>& out, std::string& error);
// One patch as seven 64-byte DT1 messages to the temporary area 00-00-00.
bool WriteSyxPatch(const PatchData& patch, uint8_t unit, std::vector<uint8_t>& out,
                   std::string& error);
// The largest .syx file read, by the librarian and by d50bank alike; larger
// files are refused unread (a bank dump is 36,048 bytes, 64 single patches
// 33,152).
constexpr int64_t SyxFileLimit = 1 << 20;
constexpr int SyxBankPacketSize = 256;
constexpr int SyxPatchPacketSize = 64;
