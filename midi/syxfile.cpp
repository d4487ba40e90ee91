/*
 * Reads a stream of system-exclusive messages into a bank image and a list of patches, and builds
 * such streams from a bank or a patch. ReadSyx finds the extent of each message, has ParseSysex
 * check it, and uses its address to route the data to the bank image or to the patch in progress.
 * Bitsets record which bytes arrived, which gives the coverage counts and shows where one patch
 * ends and the next begins. The writers check every byte they will send before they build the
 * first message, so a refusal leaves the output empty.
 */
#include "midi/syxfile.h"

#include <algorithm>
#include <bitset>
#include <cstdio>

#include "midi/d50sysex.h"
#include "platform/wholefile.h"

namespace {

std::string Hex2(uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

std::string Where(int message, size_t offset) {
  return "message " + std::to_string(message) + " at byte offset " + std::to_string(offset) + ": ";
}

// The patch being assembled from temporary-area messages.
struct PatchInProgress {
  PatchData Bytes{};
  // One bit per patch byte, set once a message has written it.
  std::bitset<PatchSize> Covered;
};

// With nothing covered this adds no patch, so the call at the end of a file holding only bank data
// is harmless.
void FinishPatch(PatchInProgress& p, SyxImage& out) {
  if (p.Covered.none()) return;
  out.Patches.push_back(p.Bytes);
  out.PatchBytes.push_back(static_cast<int>(p.Covered.count()));
  p = PatchInProgress{};
  // The reset above leaves zeros, which are valid data bytes; without this fill, gaps in the next
  // patch would pass for received data.
  p.Bytes.fill(ShortDumpFill);
}

// Explains a parse failure with the facts a user needs to see what is wrong.
std::string Detail(const SysexMessage& m, std::span<const uint8_t> bytes, size_t start) {
  // ErrorOffset counts from the message's F0; adding `start` makes it an offset in the file.
  const size_t at = start + m.ErrorOffset;
  switch (m.Error) {
    case SysexError::NotRoland: return " (maker ID " + Hex2(m.Maker) + ", expected 41)";
    case SysexError::NotD50: return " (model ID " + Hex2(m.Model) + ", expected 14)";
    case SysexError::UnknownCommand: return " (command ID " + Hex2(m.Command) + ")";
    case SysexError::BadChecksum: {
      // The checksum covers address and data: from byte 5, after F0, maker, unit, model and
      // command, up to the checksum byte. With 64 data bytes the checksum is at offset 72, so the
      // body is 67 bytes, 3 of address and 64 of data.
      const auto body = bytes.subspan(start + 5, m.ErrorOffset - 5);
      return " (byte offset " + std::to_string(at) + " holds " + Hex2(bytes[at]) + ", expected " +
             Hex2(RolandChecksum(body)) + ")";
    }
    case SysexError::BadLength: return " (command ID " + Hex2(m.Command) + ")";
    default: return "";
  }
}

SyxFault FaultOf(SysexError e) {
  switch (e) {
    case SysexError::NotRoland:
    case SysexError::NotD50: return SyxFault::NotD50;
    case SysexError::BadChecksum: return SyxFault::BadChecksum;
    default: return SyxFault::BadMessage;
  }
}

}  // namespace

bool LooksLikeSyx(std::span<const uint8_t> bytes) { return !bytes.empty() && bytes[0] == SysexStart; }

bool ReadSyx(std::span<const uint8_t> bytes, SyxImage& out, std::string& error) {
  out = SyxImage{};
  // Bytes that no message covers must read as absent, not as the zeros of a fresh image.
  out.BankData.fill(ShortDumpFill);
  if (bytes.empty()) {
    out.Fault = SyxFault::Empty;
    error = "empty file: no system-exclusive messages";
    return false;
  }
  std::bitset<BulkDumpSize> bankCovered;
  PatchInProgress patch;
  patch.Bytes.fill(ShortDumpFill);
  bool anyData = false;
  bool unitSet = false;
  size_t pos = 0;
  int number = 0;
  while (pos < bytes.size()) {
    if (pos == 0 && bytes[0] != SysexStart) {
      out.Fault = SyxFault::NotSysex;
      error = "not system exclusive: the file begins with " + Hex2(bytes[0]) + ", not F0";
      return false;
    }
    if (bytes[pos] != SysexStart) {
      out.Fault = SyxFault::BadMessage;
      error = "byte offset " + std::to_string(pos) + ": byte " + Hex2(bytes[pos]) +
              " outside a message (expected F0 after message " + std::to_string(number) + ")";
      return false;
    }
    ++number;
    // Stops at the first byte with its top bit set, whatever it is; the two checks below tell a
    // missing end from an intruding status byte. The end of the file is tested first, because
    // bytes[end] does not exist there.
    size_t end = pos + 1;
    while (end < bytes.size() && bytes[end] < 0x80) ++end;
    if (end == bytes.size()) {
      out.Fault = SyxFault::CutOff;
      error = Where(number, pos) + "cut off at the end of the file (no F7)";
      return false;
    }
    if (bytes[end] != SysexEnd) {
      out.Fault = SyxFault::CutOff;
      error = Where(number, pos) + "cut off at byte offset " + std::to_string(end) + " by byte " +
              Hex2(bytes[end]) + " (no F7)";
      return false;
    }
    const auto whole = bytes.subspan(pos, end + 1 - pos);
    SysexMessage m;
    if (ParseSysex(whole, m) != SysexError::None) {
      out.Fault = FaultOf(m.Error);
      error = Where(number, pos) + SysexErrorText(m.Error) + Detail(m, bytes, pos);
      return false;
    }
    switch (m.Command) {
      case CmdDt1:
      case CmdDat: {
        const uint32_t a = m.Address, n = static_cast<uint32_t>(m.Data.size());
        if (m.Command == CmdDat) out.Handshake = true;
        if (!unitSet) {
          out.Unit = m.Unit;
          unitSet = true;
        }
        // The sum is one past the last byte written: 64 bytes at 384 end at 448 and just fit,
        // while 128 bytes there are refused.
        if (a + n <= TempAreaSize) {
          bool overlaps = false;
          // The whole range is tested before anything is written, so a message never gets split
          // between two patches. After seven 64-byte messages from 0 to 384, an eighth at 0 meets
          // a covered byte and starts the next patch.
          for (uint32_t i = 0; i < n && !overlaps; ++i) overlaps = patch.Covered[a + i];
          if (overlaps) FinishPatch(patch, out);
          std::copy(m.Data.begin(), m.Data.end(), patch.Bytes.begin() + a);
          for (uint32_t i = 0; i < n; ++i) patch.Covered[a + i] = true;
        } else if (a >= BulkDumpAddress && a + n <= BulkDumpAddress + BulkDumpAreaSize) {
          const uint32_t at = a - BulkDumpAddress;
          std::copy(m.Data.begin(), m.Data.end(), out.BankData.begin() + at);
          // A byte sent twice keeps its later value but counts once in BankBytes.
          for (uint32_t i = 0; i < n; ++i) bankCovered[at + i] = true;
          out.HasBank = true;
        } else {
          out.Fault = SyxFault::BadAddress;
          error = Where(number, pos) + std::to_string(n) + " data bytes at " + AddressText(a) +
                  " do not lie inside the temporary area (00-00-00..00-03-3F) or the bulk-dump "
                  "area (02-00-00..04-0E-7F)";
          return false;
        }
        anyData = true;
        break;
      }
      case CmdWsd:
      case CmdEod:
        out.Handshake = true;
        break;
      case CmdRjc:
      case CmdErr:
        out.Fault = SyxFault::Cancelled;
        error = Where(number, pos) + "the recorded transfer was " +
                (m.Command == CmdRjc ? "cancelled (RJC)" : "refused (ERR)");
        return false;
      default:   // RQ1, RQD and ACK carry no data
        break;
    }
    out.Messages = number;
    pos = end + 1;
  }
  // No later message closes the last patch, so it is closed here.
  FinishPatch(patch, out);
  out.BankBytes = static_cast<int>(bankCovered.count());
  // Reached by a file of valid messages none of which is DT1 or DAT, such as handshake commands
  // alone.
  if (!anyData) {
    out.Fault = SyxFault::NoData;
    error = "no patch or bank data in the file (" + std::to_string(number) + " messages)";
    return false;
  }
  return true;
}

bool ReadSyxFile(const std::string& path, SyxImage& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error, SyxFileLimit)) return false;
  if (!ReadSyx(bytes, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

namespace {
// Bytes of 0x80 and above mark data that was never filled; they cannot be
// sent inside a system-exclusive message.
bool CheckSevenBit(std::span<const uint8_t> bytes, bool inBank, std::string& error) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] < 0x80) continue;
    const int at = static_cast<int>(i);
    std::string where = "patch byte " + std::to_string(at);
    // Bank byte 900 lies in patch 900 / 448 + 1 = 3; from 28,672 on there is no patch to name.
    if (inBank)
      where = "bank byte " + std::to_string(at) +
              (at < ReverbAreaOffset ? " (patch " + std::to_string(at / PatchSize + 1) + ")"
                                     : std::string(" (reverb data)"));
    error = where + " holds " + Hex2(bytes[i]) +
            ", not a 7-bit value: it was never filled and cannot be sent";
    return false;
  }
  return true;
}
}  // namespace

bool WriteSyxBank(const Bank& bank, uint8_t unit, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  // Leaves out the bank's last 256 bytes, which are not sent, so fill there does not make the
  // check fail.
  const std::span<const uint8_t> area(bank.data(), BulkDumpSize);
  if (!CheckSevenBit(area, true, error)) return false;
  for (int at = 0; at < BulkDumpSize; at += SyxBankPacketSize) {
    // After 135 full packets, 34,560 bytes, only 128 remain.
    const int n = std::min(SyxBankPacketSize, BulkDumpSize - at);
    const auto m = BuildDt1(unit, BulkDumpAddress + at, area.subspan(at, n));
    out.insert(out.end(), m.begin(), m.end());
  }
  return true;
}

bool WriteSyxPatch(const PatchData& patch, uint8_t unit, std::vector<uint8_t>& out,
                   std::string& error) {
  out.clear();
  if (!CheckSevenBit(patch, false, error)) return false;
  // The packet size must divide PatchSize, as 64 does 448: each span takes a full packet, and a
  // remainder would read past the patch.
  for (int at = 0; at < PatchSize; at += SyxPatchPacketSize) {
    const auto m = BuildDt1(unit, TempAreaAddress + at,
                            std::span<const uint8_t>(patch.data() + at, SyxPatchPacketSize));
    out.insert(out.end(), m.begin(), m.end());
  }
  return true;
}
