// random, mutate and blend: banks of 64 generated patches from the command
// line, repeatable with --seed.
#include "tools/d50bank_generate.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <string_view>

#include "editor/initbank.h"
#include "generate/generate.h"
#include "midi/syxfile.h"
#include "model/bank.h"
#include "platform/wholefile.h"
#include "tools/d50bank_exit.h"



namespace {

// Builds banks of 64 generated patches in memory and writes each with one call at the end, so a
// failure before that leaves the output file alone. Each command splits its arguments, starts from
// the init bank or from patches read out of files, and copies numbered patches over the slots of a
// bank whose remaining bytes, the reverb data among them, stay as they were. Random and mutate
// share one loop and one seeded generator; blend uses no chance at all. The output's name alone
// decides the format.
constexpr int BlendSteps = PatchesPerBank - 1;

// What a generating command was given: its plain arguments and options.
struct GenerateArgs {
  // Kept in the order given; each command checks the count itself.
  std::vector<std::string> Plain;
  // The accepted values start at 0, so a value of 0 or more also tells ParseArgs that the option
  // came before. Each command puts in its own default for -1.
  int Amount = -1;          // -1: not given
  // A flag of its own, because all 64-bit values are valid seeds and none is left to mean "not
  // given".
  bool SeedGiven = false;
  uint64_t Seed = 0;
  // Random tests for "not 0" and mutate for "is 1", so -1 means on for the one and off for the
  // other.
  int Limits = -1;          // -1: not given, 0 off, 1 on
};

// Takes the whole text as one decimal number: "12x", " 12" and "+12" fail, as does a value too
// large for T, which from_chars reports in ec. `out` is written only on success, so a caller's
// default survives a failure.
template <typename T>
bool WholeNumber(const std::string& text, T low, T high, T& out) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return false;
  out = value;
  return true;
}

// Splits the arguments; "" when they are well formed, else what is wrong.
std::string ParseArgs(const std::vector<std::string>& args, bool takesOptions, GenerateArgs& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "--" and anything with a single dash, such as "-x", count as plain arguments and so
    // as file names.
    if (a.size() <= 2 || a.rfind("--", 0) != 0) {
      out.Plain.push_back(a);
      continue;
    }
    // Blend passes false for takesOptions, so the seed and limits options are refused there like
    // unknown ones.
    if (!takesOptions || (a != "--amount" && a != "--seed" && a != "--limits")) return "unknown option " + a;
    if (i + 1 >= args.size()) return a + " needs a value";
    // The next argument is the value whatever it looks like: "--amount --seed" fails as a bad
    // percentage, not as a missing value.
    const std::string& v = args[++i];
    if (a == "--amount") {
      if (out.Amount >= 0) return "--amount given twice";
      if (!WholeNumber(v, 0, 100, out.Amount)) return "--amount takes a percentage 0..100, not \"" + v + "\"";
    } else if (a == "--seed") {
      if (out.SeedGiven) return "--seed given twice";
      // T is named here because the literal 0 is an int and would clash with uint64_t when the
      // compiler deduces T.
      if (!WholeNumber<uint64_t>(v, 0, UINT64_MAX, out.Seed))
        return "--seed takes a whole number 0..18446744073709551615, not \"" + v + "\"";
      out.SeedGiven = true;
    } else {
      if (out.Limits >= 0) return "--limits given twice";
      if (v != "on" && v != "off") return "--limits takes on or off, not \"" + v + "\"";
      out.Limits = v == "on" ? 1 : 0;
    }
  }
  return "";
}

// "FILE:N" split at its last colon, N 1..64.
bool SlotArgument(const std::string& text, std::string& file, int& slot) {
  // The last colon, so the path may hold colons itself: "a:b:3" gives file "a:b" and slot 3. A
  // text that starts with its only colon has no file name and fails.
  const auto colon = text.find_last_of(':');
  if (colon == std::string::npos || colon == 0) return false;
  file = text.substr(0, colon);
  // An empty number, as in "x.D50:", fails in WholeNumber. `file` is already set by then, so it
  // counts only when the result is true.
  return WholeNumber(text.substr(colon + 1), 1, PatchesPerBank, slot);
}

// The patch in SLOT of a .D50 bank, a .syx bank dump or a .syx of single
// patches (the SLOT-th of them); `bank` gets the whole bank (its reverb data
// with it) and `isBank` is set when the file holds one.
bool ReadSourcePatch(const std::string& file, int slot, PatchData& patch, Bank& bank, bool& isBank,
                     std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file, bytes, error)) return false;
  // Assumed until the file turns out to hold single patches only; then `bank` is left untouched
  // and the caller provides the reverb data.
  isBank = true;
  if (LooksLikeSyx(bytes)) {
    SyxImage image;
    if (!ReadSyx(bytes, image, error)) {
      error = file + ": " + error;
      return false;
    }
    if (image.HasBank) {
      bank = image.BankData;
    } else {
      isBank = false;
      if (slot > static_cast<int>(image.Patches.size())) {
        error = file + ": holds " + std::to_string(image.Patches.size()) + " single patch(es), no patch " +
                std::to_string(slot);
        return false;
      }
      // `slot` must be 1 or more, which SlotArgument ensures; 0 would wrap round to a huge index
      // here.
      patch = image.Patches[static_cast<size_t>(slot - 1)];
    }
  } else if (bytes.size() == static_cast<size_t>(BankSize)) {
    std::copy(bytes.begin(), bytes.end(), bank.begin());
  } else {
    error = file + ": " + std::to_string(bytes.size()) + " bytes; a .D50 bank file has 34944";
    return false;
  }
  // PatchOffset counts slots from 1, as the command line does.
  if (isBank) std::copy_n(bank.begin() + PatchOffset(slot), PatchSize, patch.begin());
  // A patch with bytes never filled (a short dump) is no patch to start from.
  if (std::any_of(patch.begin(), patch.end(), [](uint8_t b) { return b >= 0x80; })) {
    error = file + ": patch " + std::to_string(slot) + " is incomplete (bytes of 80 or more)";
    return false;
  }
  return true;
}

// Drops only blanks at the end; a name of nothing but blanks becomes empty.
std::string Trimmed(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The patch name `base` (at most 15 characters) followed by " NN".
void NumberPatch(PatchData& patch, const std::string& base, int n) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%02d", n);
  // Cutting to three below the full length leaves room for the blank and two digits. Trimming
  // comes after the cut, so a cut that ends on a blank does not leave two before the number:
  // "Random" and 7 give "Random 07".
  SetPatchName(patch, Trimmed(base.substr(0, PatchNameLength - 3)) + " " + digits);
}

// Any case counts, so "OUT.SYX" is a dump too. Only A to Z are folded, independent of the locale.
bool EndsWithSyx(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".syx";
}

// The bank as a .D50 image, or as the D-50's one-way dump (unit 0) for a
// name ending in .syx.
int WriteGenerated(const std::string& path, const Bank& bank, const std::string& what) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (EndsWithSyx(path)) {
    // The encoder can refuse the bank; this returns before the output is touched.
    if (!WriteSyxBank(bank, 0, bytes, error)) return BadInput(error);
  } else {
    bytes.assign(bank.begin(), bank.end());
  }
  if (!WriteFileSafely(path, bytes, error)) return BadInput(error);
  std::printf("written %s (64 patches, %s)\n", path.c_str(), what.c_str());
  return ExitDone;
}

// The seed given, or one chosen now.
uint64_t SeedOf(const GenerateArgs& g) {
  if (g.SeedGiven) return g.Seed;
  std::random_device device;
  // Each call gives 32 bits: the first fills the upper half, the second the lower. The first is
  // widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return (uint64_t{device()} << 32) | device();
}

// Printed for a given seed as well as a chosen one, so a run can be repeated with the same start,
// amount and limits.
std::string SeedText(uint64_t seed) { return "seed " + std::to_string(seed); }

// 64 patches randomised from `start` by one generator seeded once.
int WriteVariations(const std::string& out, Bank& bank, const PatchData& start, const std::string& base,
                    uint8_t amount, bool sane, uint64_t seed) {
  // Seeded once, outside the loop: each patch goes on in the same sequence. Seeding inside the
  // loop would make all 64 alike but for their names.
  RandomState rng = SeedRandom(seed);
  for (int n = 1; n <= PatchesPerBank; ++n) {
    // Starts afresh from `start` each time, so changes do not add up and patch 64 is no further
    // from it than patch 1.
    PatchData p = start;
    RandomisePatch(p, {}, amount, sane, FieldLocks{}, rng);
    NumberPatch(p, base, n);
    std::copy(p.begin(), p.end(), bank.begin() + PatchOffset(n));
  }
  return WriteGenerated(out, bank, SeedText(seed));
}

}  // namespace

int RunRandom(const std::vector<std::string>& args) {
  GenerateArgs g;
  if (const std::string e = ParseArgs(args, true, g); !e.empty()) return Usage(RandomUsage, e);
  if (g.Plain.size() != 1) return Usage(RandomUsage, "random takes one output file");
  Bank bank{};
  MakeInitBank(bank);
  // Amount is -1 or 0..100 here, so the cast to uint8_t loses nothing.
  return WriteVariations(g.Plain[0], bank, MakeInitPatch(1), "Random", static_cast<uint8_t>(g.Amount < 0 ? 50 : g.Amount),
                         g.Limits != 0, SeedOf(g));
}

int RunMutate(const std::vector<std::string>& args) {
  GenerateArgs g;
  if (const std::string e = ParseArgs(args, true, g); !e.empty()) return Usage(MutateUsage, e);
  if (g.Plain.size() != 2) return Usage(MutateUsage, "mutate takes FILE:SLOT and an output file");
  std::string file;
  int slot = 0;
  if (!SlotArgument(g.Plain[0], file, slot))
    return Usage(MutateUsage, "\"" + g.Plain[0] + "\" is not FILE:SLOT with SLOT 1..64");
  Bank bank{};
  MakeInitBank(bank);
  PatchData start{};
  bool isBank = false;
  std::string error;
  if (!ReadSourcePatch(file, slot, start, bank, isBank, error)) return BadInput(error);
  if (!isBank) MakeInitBank(bank);
  // Taken from the patch as read, so the 64 names follow the original.
  const std::string base = NameText(start.data() + PatchNameOffset, PatchNameLength);
  return WriteVariations(g.Plain[1], bank, start, base, static_cast<uint8_t>(g.Amount < 0 ? 10 : g.Amount),
                         g.Limits == 1, SeedOf(g));
}

int RunBlend(const std::vector<std::string>& args) {
  GenerateArgs g;
  if (const std::string e = ParseArgs(args, false, g); !e.empty()) return Usage(BlendUsage, e);
  if (g.Plain.size() != 3) return Usage(BlendUsage, "blend takes two FILE:SLOT and an output file");
  std::array<PatchData, 2> ends{};
  Bank bank{};
  // Only receives the second file's bank; its reverb data are not used.
  Bank other{};
  for (size_t i = 0; i < 2; ++i) {
    std::string file;
    int slot = 0;
    if (!SlotArgument(g.Plain[i], file, slot))
      return Usage(BlendUsage, "\"" + g.Plain[i] + "\" is not FILE:SLOT with SLOT 1..64");
    bool isBank = false;
    std::string error;
    Bank& into = i == 0 ? bank : other;
    if (!ReadSourcePatch(file, slot, ends[i], into, isBank, error)) return BadInput(error);
    if (i == 0 && !isBank) MakeInitBank(bank);
  }
  const std::string base = NameText(ends[0].data() + PatchNameOffset, PatchNameLength);
  for (int n = 1; n <= PatchesPerBank; ++n) {
    // Steps run from 0 to 63 out of 63, so patch 1 is the first end and patch 64 the second.
    // Counting 64 steps would stop one short of the second.
    PatchData p = BlendPatches(ends[0], ends[1], n - 1, BlendSteps);
    NumberPatch(p, base, n);
    std::copy(p.begin(), p.end(), bank.begin() + PatchOffset(n));
  }
  return WriteGenerated(g.Plain[2], bank, "blend");
}
