// mkinitbank [FILE]: writes the shipped init bank (64 init patches and neutral
// reverb data, 34,944 bytes) to FILE, by default INITBANK.D50 in the current
// directory. The repository's INITBANK.D50 is this program's output.
//
// mkinitbank --fixtures DIR: writes the project's own System Exclusive test
// fixtures into DIR (the build makes them for the tests), in the forms D-50
// owners keep their sounds in:
//   own-bank.syx       a one-way bank dump: 136 DT1 messages from 02-00-00
//                      (135 of 256 data bytes, the last of 128)
//   own-bank.D50       the same bank as a .D50 file (all 34,944 bytes)
//   own-patch.syx      one patch for the temporary area: 7 DT1 of 64 bytes
//   own-patches.syx    64 such patches one after another (448 messages)
//   own-handshake.syx  a recording of a handshake bulk dump of the bank, both
//                      sides: WSD, ACK, then DAT and ACK per packet, EOD, ACK
//   own-collection/    a folder tree of such files for the patch collection:
//                      banks/own-bank.D50 and banks/old/renamed-copy.D50 (the
//                      same bank), banks/bank-b.syx (a dump of another bank,
//                      "B Patch NN", patch 1 of reverb type 21, its own reverb
//                      data), dumps/own-handshake.syx, singles/own-patch.syx,
//                      singles/own-patches.syx, singles/split-224.syx (one
//                      patch in two messages of 224 bytes, "Split Lead"), one
//                      sound under three names ("Warm Brass" in
//                      singles/warm-brass.syx, "Brass Pad 2" in a type 0 MIDI
//                      file midi/brass-pad.mid, "Horn Section" in a type 1 file
//                      midi/horns.mid in packets), damaged/cut.syx (cut off) and
//                      damaged/badsum.syx (a checksum error), hidden entries
//                      (.hidden/ghost.syx, .ghost.syx) and notes.txt
// The patches start from the init patch and give every editor field a value
// of its own, spread over the field's range, so that a fault in a field's
// offset or range shows. Patch N of the bank is named "Sample NN" (63 and 64
// have blank names); the single patch is "Own Bells"; patch N of
// own-patches.syx is "Single NN", except the 26th, which is "Own Bells" again.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/catalogue.h"
#include "editor/initbank.h"
#include "midi/d50sysex.h"
#include "midi/smffile.h"
#include "midi/syxfile.h"

namespace {

// Written beside the target and renamed over it, so a failed write never
// leaves a damaged file under the name.
bool WriteWhole(const std::string& path, const uint8_t* bytes, size_t size) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.flush();
    if (!out) {
      std::fprintf(stderr, "mkinitbank: cannot write %s\n", temp.c_str());
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::perror(("mkinitbank: cannot rename " + temp + " to " + path).c_str());
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

void PutName(PatchData& patch, int offset, int length, const std::string& text) {
  for (int i = 0; i < length; ++i) {
    patch[static_cast<size_t>(offset + i)] = i < static_cast<int>(text.size()) ? NameCodeOf(text[i]) : 0;
  }
}

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The init patch with every field of every level set to a value of its own:
// field k of a block gets (seed * 7 + k * 5 + block) mod (range + 1).
PatchData MakeSamplePatch(int seed, const std::string& name) {
  PatchData patch = MakeInitPatch(1);
  struct LevelBlocks {
    EditLevel Level;
    std::vector<int> Blocks;
  };
  const std::vector<LevelBlocks> levels{
      {EditLevel::Patch, {PatchBlock}},
      {EditLevel::Tone, {UpperCommon, LowerCommon}},
      {EditLevel::Partial, {UpperPartial1, UpperPartial2, LowerPartial1, LowerPartial2}},
  };
  for (const LevelBlocks& level : levels) {
    for (const int block : level.Blocks) {
      int k = 0;
      for (const FieldEntry& field : FieldPositions(level.Level)) {
        ++k;
        const uint8_t max = RangeMaximum(field.Code);
        if (field.Rule == DisplayRule::Mute || max == 0) continue;
        const int offset = FieldByteOffset(field, static_cast<int16_t>(block));
        if (offset < 0 || offset >= PatchSize) continue;
        patch[static_cast<size_t>(offset)] = static_cast<uint8_t>((seed * 7 + k * 5 + block / 64) % (max + 1));
      }
    }
  }
  PutName(patch, UpperCommon, ToneNameLength, "Upper " + TwoDigits(seed % 100));
  PutName(patch, LowerCommon, ToneNameLength, "Lower " + TwoDigits(seed % 100));
  PutName(patch, PatchNameOffset, PatchNameLength, name);
  return patch;
}

PatchData OwnPatch() { return MakeSamplePatch(90, "Own Bells"); }

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return WriteWhole(path, bytes.data(), bytes.size());
}

std::vector<uint8_t> PatchSyx(const PatchData& patch) {
  std::vector<uint8_t> out;
  std::string error;
  WriteSyxPatch(patch, 0, out, error);
  return out;
}

// The tree the collection's tests scan (see the top of this file).
bool WriteCollectionTree(const std::string& dir, const Bank& bankA, const std::vector<uint8_t>& handshake,
                         const std::vector<uint8_t>& patchesSyx) {
  const std::string root = dir + "/own-collection";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  auto bankB = std::make_unique<Bank>();
  MakeInitBank(*bankB);
  for (int p = 1; p <= PatchesPerBank; ++p) {
    PatchData patch = MakeSamplePatch(400 + p, "B Patch " + TwoDigits(p));
    if (p == 1) patch[PatchBlock + 30] = 20;   // reverb type 21: the bank's own reverb data
    std::copy(patch.begin(), patch.end(), bankB->begin() + PatchOffset(p));
  }
  for (int i = ReverbAreaOffset; i < BankSize; ++i) (*bankB)[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 3) % 127);
  std::vector<uint8_t> bankBSyx;
  std::string error;
  if (!WriteSyxBank(*bankB, 0, bankBSyx, error)) return false;
  // One patch in two messages of 224 bytes.
  const PatchData split = MakeSamplePatch(310, "Split Lead");
  std::vector<uint8_t> splitSyx;
  for (int at = 0; at < PatchSize; at += 224) {
    const auto m = BuildDt1(0, TempAreaAddress + static_cast<uint32_t>(at), std::span<const uint8_t>(split.data() + at, 224));
    splitSyx.insert(splitSyx.end(), m.begin(), m.end());
  }
  // One sound, three names.
  std::vector<uint8_t> brassPad, horns;
  BuildSmf(PatchSyx(MakeSamplePatch(333, "Brass Pad 2")), 0, 0, brassPad);
  BuildSmf(PatchSyx(MakeSamplePatch(333, "Horn Section")), 1, 50, horns);
  std::vector<uint8_t> cut = PatchSyx(OwnPatch());
  cut.resize(300);
  std::vector<uint8_t> badSum = PatchSyx(MakeSamplePatch(91, "Bad Sum"));
  badSum[100] ^= 0x01;   // a data byte of the second message: its checksum no longer fits
  const std::vector<uint8_t> bankABytes(bankA.begin(), bankA.end());
  const std::string notes = "Patches downloaded over the years.\n";
  return WriteBytes(root + "/banks/own-bank.D50", bankABytes) &&
         WriteBytes(root + "/banks/old/renamed-copy.D50", bankABytes) &&
         WriteBytes(root + "/banks/bank-b.syx", bankBSyx) &&
         WriteBytes(root + "/dumps/own-handshake.syx", handshake) &&
         WriteBytes(root + "/singles/own-patch.syx", PatchSyx(OwnPatch())) &&
         WriteBytes(root + "/singles/own-patches.syx", patchesSyx) &&
         WriteBytes(root + "/singles/split-224.syx", splitSyx) &&
         WriteBytes(root + "/singles/warm-brass.syx", PatchSyx(MakeSamplePatch(333, "Warm Brass"))) &&
         WriteBytes(root + "/midi/brass-pad.mid", brassPad) && WriteBytes(root + "/midi/horns.mid", horns) &&
         WriteBytes(root + "/damaged/cut.syx", cut) && WriteBytes(root + "/damaged/badsum.syx", badSum) &&
         WriteBytes(root + "/.hidden/ghost.syx", PatchSyx(MakeSamplePatch(92, "Ghost"))) &&
         WriteBytes(root + "/.ghost.syx", PatchSyx(MakeSamplePatch(93, "Ghost 2"))) &&
         WriteBytes(root + "/notes.txt", std::vector<uint8_t>(notes.begin(), notes.end()));
}

bool WriteFixtures(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto bank = std::make_unique<Bank>();
  MakeInitBank(*bank);
  for (int p = 1; p <= PatchesPerBank; ++p) {
    // The last two are nameless, as in many a real bank.
    const PatchData patch = MakeSamplePatch(p, p >= 63 ? "" : "Sample " + TwoDigits(p));
    std::copy(patch.begin(), patch.end(), bank->begin() + PatchOffset(p));
  }
  // Reverb data the librarian must carry unchanged: a 7-bit ramp.
  for (int i = ReverbAreaOffset; i < BankSize; ++i) (*bank)[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 127);
  std::string error;
  std::vector<uint8_t> bankSyx, patchSyx, patchesSyx, handshake;
  if (!WriteSyxBank(*bank, 0, bankSyx, error) ||
      !WriteSyxPatch(OwnPatch(), 0, patchSyx, error)) {
    std::fprintf(stderr, "mkinitbank: %s\n", error.c_str());
    return false;
  }
  for (int p = 1; p <= PatchesPerBank; ++p) {
    std::vector<uint8_t> one;
    // The 26th is the single patch again.
    const PatchData patch = p == 26 ? OwnPatch() : MakeSamplePatch(100 + p, "Single " + TwoDigits(p));
    if (!WriteSyxPatch(patch, 0, one, error)) {
      std::fprintf(stderr, "mkinitbank: %s\n", error.c_str());
      return false;
    }
    patchesSyx.insert(patchesSyx.end(), one.begin(), one.end());
  }
  // The handshake dump as a MIDI monitor on the cable records it.
  auto append = [&](const std::vector<uint8_t>& m) { handshake.insert(handshake.end(), m.begin(), m.end()); };
  append(BuildWsd(0));
  append(BuildAck(0));
  for (int at = 0; at < BulkDumpSize; at += SyxBankPacketSize) {
    const int size = std::min(SyxBankPacketSize, BulkDumpSize - at);
    append(BuildDat(0, BulkDumpAddress + static_cast<uint32_t>(at),
                    std::span<const uint8_t>(bank->data() + at, static_cast<size_t>(size))));
    append(BuildAck(0));
  }
  append(BuildEod(0));
  append(BuildAck(0));
  const bool ok = WriteWhole(dir + "/own-bank.syx", bankSyx.data(), bankSyx.size()) &&
                  WriteWhole(dir + "/own-bank.D50", bank->data(), bank->size()) &&
                  WriteWhole(dir + "/own-patch.syx", patchSyx.data(), patchSyx.size()) &&
                  WriteWhole(dir + "/own-patches.syx", patchesSyx.data(), patchesSyx.size()) &&
                  WriteWhole(dir + "/own-handshake.syx", handshake.data(), handshake.size()) &&
                  WriteCollectionTree(dir, *bank, handshake, patchesSyx);
  if (ok) std::printf("mkinitbank: wrote the own fixtures into %s\n", dir.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--fixtures") return WriteFixtures(argv[2]) ? 0 : 1;
  if (argc > 2 || (argc == 2 && std::string(argv[1]).rfind("--", 0) == 0)) {
    std::fprintf(stderr, "usage: mkinitbank [FILE]   (default INITBANK.D50)\n"
                         "       mkinitbank --fixtures DIR\n");
    return 2;
  }
  std::string path = argc == 2 ? argv[1] : "INITBANK.D50";
  auto bank = std::make_unique<Bank>();
  MakeInitBank(*bank);
  if (!WriteWhole(path, bank->data(), bank->size())) return 1;
  std::printf("mkinitbank: wrote %s (%zu bytes)\n", path.c_str(), bank->size());
  return 0;
}
