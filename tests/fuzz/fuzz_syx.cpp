// libFuzzer target over .syx input: the reader, the writer on what it read,
// the same bytes as a Standard MIDI File and through the collection's reader
// of every form, and as a MIDI stream into the splitter and the simulator.
// Any crash, address-sanitizer report or broken invariant (trap) is a fault.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "collection/collection.h"
#include "midi/d50sim.h"
#include "midi/smffile.h"
#include "midi/d50sysex.h"
#include "midi/syxfile.h"
#include "tests/fuzz/fuzz_report.h"

namespace {
void Check(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartFuzzReport("fuzz_syx");   // no machine clock here: the figure stays 0
  const std::span<const uint8_t> bytes(data, size);

  SyxImage image;
  std::string error;
  if (ReadSyx(bytes, image, error)) {
    Check(image.BankBytes >= 0 && image.BankBytes <= BulkDumpSize);
    Check(image.Patches.size() == image.PatchBytes.size());
    for (int covered : image.PatchBytes) Check(covered > 0 && covered <= PatchSize);
    for (int i = BulkDumpSize; i < BankSize; ++i) Check(image.BankData[i] == ShortDumpFill);
    // What was read is either written back or refused with a reason.
    std::vector<uint8_t> out;
    if (!WriteSyxBank(image.BankData, image.Unit, out, error)) Check(!error.empty());
    for (const auto& p : image.Patches)
      if (!WriteSyxPatch(p, image.Unit, out, error)) Check(!error.empty());
  } else {
    Check(!error.empty());
  }

  // As a Standard MIDI File, and as the collection reads any file: only
  // whole 7-bit patches, at most 64 from a bank.
  SmfSysex info;
  if (!ReadSmf(bytes, image, info, error)) Check(!error.empty());
  SourceContents contents;
  std::string fault;
  if (ReadSource(bytes, "fuzz.syx", contents, fault, error)) {
    int fromBank = 0;
    for (const SourcePatch& p : contents.Patches) {
      for (uint8_t b : p.Data) Check(b < 0x80);
      fromBank += p.FromBank ? 1 : 0;
    }
    Check(fromBank <= PatchesPerBank);
  } else {
    Check(!fault.empty() && !error.empty());
  }

  // As a MIDI stream: every message the splitter gives is whole and in bounds.
  MidiSplitter s;
  MidiMessage m;
  for (uint8_t b : bytes) {
    if (!SplitterPush(s, b, m)) continue;
    Check(!m.Bytes.empty() && m.Bytes[0] >= 0x80);
    if (m.Bytes[0] == SysexStart) Check(m.Bytes.size() <= s.MaxSysexLength && m.Bytes.back() == SysexEnd);
    SysexMessage parsed;
    ParseSysex(m.Bytes, parsed);
  }

  // And into the simulator, a few bytes at a time, with its answers drained.
  Sim = SimState{};
  if (size > 0 && (data[0] & 1)) SimStartBulkLoad(0);
  else if (size > 0) SimStartBulkDump(0);
  std::vector<uint8_t> answer;
  uint32_t now = 0;
  for (size_t at = 0; at < size; at += 7) {
    SimReceive(data + at, std::min<size_t>(7, size - at), now);
    SimTakeOutput(answer, ++now);
  }
  Check(Sim.Received.size() <= SimLogLimit);
  return 0;
}
