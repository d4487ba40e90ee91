// d50bank: lists, imports, exports, compares, copies and generates D-50 banks and
// patches from the command line. Reads .D50 bank images and .syx files;
// writes .D50 and .syx files safely (temporary file, fsync, rename).
// Exit codes: 0 done, 1 bad input (message on standard error), 2 wrong usage.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/transfers.h"
#include "midi/d50sysex.h"
#include "midi/patchxfer.h"
#include "midi/syxfile.h"
#include "model/bank.h"
#include "platform/wholefile.h"
#include "tools/d50bank_exit.h"
#include "tools/d50bank_generate.h"
#include "tools/d50bank_collect.h"
#include "d50version.h"

namespace {

// Runs one d50bank command per call: main finds the command's row in the table at the end and
// hands it the arguments after the name. The commands split off their options, read whole banks
// into memory, change or compare them there, and leave writing to the last step, so an earlier
// failure leaves the output file as it was. Fetch and send also go through TransferOptions, which
// puts the pacing into the global Xfer before RunPortJob starts. What a command returns is the
// process's exit code.
constexpr int ExitDiffer = 1;   // diff: the banks differ

// One row of the table. Usage is printed above Help, in both the help command and --help, so Help
// need not repeat it. Run gets the arguments without the command's name.
struct Command {
  const char* Name;
  const char* Usage;
  const char* Help;
  int (*Run)(const std::vector<std::string>& args);
};

// Two digits, each 1..8, for eight groups of eight: patch 1 gives "11", 8 gives "18", 9 gives "21"
// and 64 gives "88". Meant for 1..64 only; RunList prints "--" for anything beyond.
std::string RolandNumber(int patch) {
  return std::to_string((patch - 1) / 8 + 1) + std::to_string((patch - 1) % 8 + 1);
}

// `patch` must point at the start of a whole patch, since the name lies at a fixed offset in it.
// Dropping the blanks at the end lets RunDiff compare names regardless of padding.
std::string PatchName(const uint8_t* patch) {
  std::string name = NameText(patch + PatchNameOffset, PatchNameLength);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Whole number in [low, high]; false for anything else.
bool ParseNumber(const std::string& text, int low, int high, int& out) {
  // At most six digits keeps the value to 999999, so the sum below cannot overflow an int. Leading
  // zeros count towards the six.
  if (text.empty() || text.size() > 6) return false;
  int value = 0;
  for (char c : text) {
    // Signs and blanks fail here too, so a negative number never gets as far as the range test.
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return false;
  // Set only on success: callers put their default in `out` first and keep it otherwise.
  out = value;
  return true;
}

// Reads a bank: a .D50 image of exactly 34,944 bytes, or a .syx holding
// bank data (single patches are not a bank).
bool ReadBankInput(const std::string& path, Bank& bank, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error, SyxFileLimit)) return false;
  // The contents decide the format, not the file's name.
  if (LooksLikeSyx(bytes)) {
    SyxImage image;
    if (!ReadSyx(bytes, image, error)) {
      error = path + ": " + error;
      return false;
    }
    if (!image.HasBank) {
      error = path + ": holds " + std::to_string(image.Patches.size()) +
              " single patch(es), not a bank; import it into a bank first";
      return false;
    }
    bank = image.BankData;
    // A recording can hold single patches beside the bank data; they go over the bank in order
    // from slot 1, and those after the 64th are left out.
    for (size_t p = 0; p < image.Patches.size(); ++p)
      if (p < PatchesPerBank)
        std::copy(image.Patches[p].begin(), image.Patches[p].end(),
                  bank.begin() + PatchOffset(static_cast<int>(p) + 1));
    return true;
  }
  // The image is taken by its exact size alone, which also makes the copy below fill the bank
  // exactly.
  if (bytes.size() != static_cast<size_t>(BankSize)) {
    error = path + ": " + std::to_string(bytes.size()) + " bytes; a .D50 bank file has 34944" +
            (bytes.empty() ? " (the file is empty)" : "");
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), bank.begin());
  return true;
}

// A .D50 file is the bank's bytes as they stand, with no header or checksum, so what ReadBankInput
// took from an image comes out the same.
bool WriteBank(const std::string& path, const Bank& bank, std::string& error) {
  return WriteFileSafely(path, std::vector<uint8_t>(bank.begin(), bank.end()), error);
}

std::string ExecutableDirectory() {
  std::vector<char> buffer(4096);
  // readlink adds no terminating zero and returns the length, so the string below is built from
  // that length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // An empty result makes FindInitBank leave out the two places beside the program.
  if (n <= 0) return "";
  std::string path(buffer.data(), static_cast<size_t>(n));
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The shipped INITBANK.D50: $D50_INITBANK, the current directory, the
// directory above the program (the repository root above build/), the
// program's own directory.
bool FindInitBank(std::string& path, std::string& error) {
  std::vector<std::string> places;
  // A variable set to nothing counts as not set; an empty path would only add a blank to the list
  // in the error message.
  if (const char* env = std::getenv("D50_INITBANK"); env != nullptr && *env != '\0')
    places.push_back(env);
  places.push_back("INITBANK.D50");
  const std::string dir = ExecutableDirectory();
  if (!dir.empty()) {
    places.push_back(dir + "/../INITBANK.D50");
    places.push_back(dir + "/INITBANK.D50");
  }
  for (const auto& place : places) {
    // The first readable place wins, so the order of the list is the order of preference. Only
    // access is tested here; RunImport finds out through ReadBankInput whether the file is a bank.
    if (::access(place.c_str(), R_OK) == 0) {
      path = place;
      return true;
    }
  }
  error = "INITBANK.D50 not found (looked in";
  for (const auto& place : places) error += " " + place;
  error += "); give the bank to start from with --into FILE or set D50_INITBANK";
  return false;
}

// Splits "FILE:N" at its last colon.
bool ParseSlotArgument(const std::string& text, std::string& file, int& slot) {
  // The last colon, so that the path may hold colons: "x:y.D50:12" is file "x:y.D50" and patch 12.
  const auto colon = text.find_last_of(':');
  if (colon == std::string::npos || colon == 0) return false;
  file = text.substr(0, colon);
  // Anything but 1..64 after the colon fails, also nothing at all. `file` has been set by then, so
  // use it only when this returns true.
  return ParseNumber(text.substr(colon + 1), 1, PatchesPerBank, slot);
}

// Options "--name VALUE" out of args; the rest stay in `plain`.
struct Options {
  std::vector<std::string> Plain;
  // In the order given, each name at most once; look values up with Option.
  std::vector<std::pair<std::string, std::string>> Named;
  // Empty when all went well. Splitting stops at the first error, so callers test this before they
  // use the other two.
  std::string Error;
};
// Each option in `known` takes a value; flags without one must be taken out beforehand with
// TakeFlag. Commands without options pass an empty list, which turns each argument such as "--x"
// into an error rather than a file name.
Options SplitOptions(const std::vector<std::string>& args, const std::vector<std::string>& known) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "--" and single-dash words fall through to the plain arguments.
    if (a.size() > 2 && a.rfind("--", 0) == 0) {
      if (std::find(known.begin(), known.end(), a) == known.end()) {
        o.Error = "unknown option " + a;
        return o;
      }
      if (i + 1 >= args.size()) {
        o.Error = a + " needs a value";
        return o;
      }
      for (const auto& [name, value] : o.Named) {
        if (name == a) {
          o.Error = a + " given twice";
          return o;
        }
      }
      // Steps over the value as well, so it is never looked at as an option, even when it starts
      // with dashes.
      o.Named.emplace_back(a, args[++i]);
    } else {
      o.Plain.push_back(a);
    }
  }
  return o;
}
// The pointer leads into `o` and holds only as long as `o` lives unchanged. nullptr means not
// given, which differs from a value given as "".
const std::string* Option(const Options& o, const std::string& name) {
  for (const auto& [n, v] : o.Named)
    if (n == name) return &v;
  return nullptr;
}

// ---- list -------------------------------------------------------------------

constexpr const char* ListUsage = "d50bank list FILE";
int RunList(const std::vector<std::string>& given) {
  const Options o = SplitOptions(given, {});
  if (!o.Error.empty()) return Usage(ListUsage, o.Error);
  const std::vector<std::string>& args = o.Plain;
  if (args.size() != 1) return Usage(ListUsage, "list takes one file");
  const std::string& path = args[0];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(path, bytes, error, SyxFileLimit)) return BadInput(error);
  SyxImage image;
  // ReadSyx runs only when the bytes look like a .syx; otherwise `image` stays empty and the size
  // check in ReadBankInput decides.
  if (LooksLikeSyx(bytes) && !ReadSyx(bytes, image, error)) return BadInput(path + ": " + error);
  // Points into `image` or `bank`, both of which live to the end of the function.
  std::vector<const uint8_t*> patches;
  std::string reverbLine = "Reverb data: none (single patches)";
  Bank bank{};
  if (LooksLikeSyx(bytes) && !image.HasBank) {
    for (const auto& p : image.Patches) patches.push_back(p.data());
  } else {
    // Reads the file a second time, for the size check and the merging of single patches that
    // ReadBankInput does.
    if (!ReadBankInput(path, bank, error)) return BadInput(error);
    for (int p = 1; p <= PatchesPerBank; ++p) patches.push_back(bank.data() + PatchOffset(p));
    // The reverb data the D-50 holds: the bulk-dump area after the patches.
    const auto first = bank.begin() + ReverbAreaOffset, last = bank.begin() + BulkDumpSize;
    // A byte of 80 or more cannot be MIDI data, which has seven bits; it marks a place that
    // nothing filled. The count thus tells how much of the area arrived.
    const auto filled = std::count_if(first, last, [](uint8_t b) { return b < 0x80; });
    reverbLine = filled == last - first
                     ? "Reverb data: complete"
                     : "Reverb data: incomplete (" + std::to_string(filled) + " of " +
                           std::to_string(last - first) + " bytes)";
  }
  for (size_t i = 0; i < patches.size(); ++i) {
    const int p = static_cast<int>(i) + 1;
    // A .syx may hold more than 64 single patches, and those after the 64th have no number on the
    // D-50.
    const std::string roland = p <= PatchesPerBank ? RolandNumber(p) : "--";
    const bool whole = std::all_of(patches[i], patches[i] + PatchSize, [](uint8_t b) { return b < 0x80; });
    std::printf("%2d  %s  %s%s\n", p, roland.c_str(), PatchName(patches[i]).c_str(),
                whole ? "" : "  (incomplete)");
  }
  std::printf("%s\n", reverbLine.c_str());
  return ExitDone;
}

// ---- import -----------------------------------------------------------------

constexpr const char* ImportUsage = "d50bank import IN.syx OUT.D50 [--into FILE] [--slot N]";
int RunImport(const std::vector<std::string>& args) {
  const Options o = SplitOptions(args, {"--into", "--slot"});
  if (!o.Error.empty()) return Usage(ImportUsage, o.Error);
  if (o.Plain.size() != 2) return Usage(ImportUsage, "import takes an input and an output file");
  int slot = 1;
  // `slot` keeps its 1 when the option is missing; ParseNumber is not called then.
  if (const auto* s = Option(o, "--slot"); s != nullptr && !ParseNumber(*s, 1, PatchesPerBank, slot))
    return Usage(ImportUsage, "--slot takes a patch number 1..64, not \"" + *s + "\"");
  const std::string& in = o.Plain[0];
  const std::string& out = o.Plain[1];
  SyxImage image;
  std::string error;
  if (!ReadSyxFile(in, image, error)) return BadInput(error);

  Bank bank{};
  if (image.HasBank) {
    // A bank dump is the whole bank: what it does not cover is marked as after
    // a short dump, whatever bank the output would otherwise start from.
    bank = image.BankData;
    // When single patches came with the dump, --slot does place them below, so the note is held
    // back.
    if (image.Patches.empty() && (Option(o, "--into") != nullptr || Option(o, "--slot") != nullptr))
      std::fprintf(stderr, "d50bank: note: %s is a bank dump; --into and --slot are not used\n",
                   in.c_str());
  } else {
    std::string start;
    // The shipped bank is looked for only without --into, so an import with --into works where
    // INITBANK.D50 is not installed.
    if (const auto* into = Option(o, "--into")) start = *into;
    else if (!FindInitBank(start, error)) return BadInput(error);
    if (!ReadBankInput(start, bank, error)) return BadInput(error);
  }
  const int count = static_cast<int>(image.Patches.size());
  // The last slot used is slot + count - 1: five patches from slot 60 end at 64 and fit, six would
  // end at 65 and are refused. Checked before the copy, which would otherwise run past the 64
  // slots.
  if (count > 0 && slot + count - 1 > PatchesPerBank)
    return BadInput(in + ": " + std::to_string(count) + " patches do not fit from slot " +
                    std::to_string(slot) + " (slots " + std::to_string(slot) + "..64 hold " +
                    std::to_string(PatchesPerBank - slot + 1) + ")");
  for (int i = 0; i < count; ++i)
    std::copy(image.Patches[i].begin(), image.Patches[i].end(), bank.begin() + PatchOffset(slot + i));
  // The only write, after all checks; the reports below appear only once the file is in place.
  if (!WriteBank(out, bank, error)) return BadInput(error);

  if (image.HasBank)
    std::printf("bank dump: %d of %d bytes%s\n", image.BankBytes, BulkDumpSize,
                image.BankBytes < BulkDumpSize ? " (the rest marked 80 as after a short dump)" : "");
  if (count > 0)
    std::printf("%d patch%s into slot%s %d%s%s\n", count, count == 1 ? "" : "es", count == 1 ? "" : "s",
                slot, count == 1 ? "" : "..", count == 1 ? "" : std::to_string(slot + count - 1).c_str());
  // PatchBytes goes with Patches index by index. A short patch is still written, and the note
  // tells which slot holds it.
  for (int i = 0; i < count; ++i)
    if (image.PatchBytes[i] < PatchSize)
      std::fprintf(stderr, "d50bank: note: patch in slot %d has only %d of 448 bytes (the rest marked 80)\n",
                   slot + i, image.PatchBytes[i]);
  std::printf("written %s\n", out.c_str());
  return ExitDone;
}

// ---- export -----------------------------------------------------------------

constexpr const char* ExportUsage = "d50bank export IN.D50 OUT.syx [--unit N] [--patch N]";
int RunExport(const std::vector<std::string>& args) {
  const Options o = SplitOptions(args, {"--unit", "--patch"});
  if (!o.Error.empty()) return Usage(ExportUsage, o.Error);
  if (o.Plain.size() != 2) return Usage(ExportUsage, "export takes an input and an output file");
  // Patch 0 means the whole bank, as ParseNumber accepts only 1..64 for --patch.
  int unit = 0, patch = 0;
  if (const auto* u = Option(o, "--unit"); u != nullptr && !ParseNumber(*u, 0, 15, unit))
    return Usage(ExportUsage, "--unit takes a unit number 0..15 (MIDI channel 1..16), not \"" + *u + "\"");
  if (const auto* p = Option(o, "--patch"); p != nullptr && !ParseNumber(*p, 1, PatchesPerBank, patch))
    return Usage(ExportUsage, "--patch takes a patch number 1..64, not \"" + *p + "\"");
  Bank bank{};
  std::string error;
  // Takes a .syx bank dump as well, so export can also rewrite a dump with another unit number.
  if (!ReadBankInput(o.Plain[0], bank, error)) return BadInput(error);
  std::vector<uint8_t> bytes;
  const auto u = static_cast<uint8_t>(unit);
  if (patch > 0) {
    PatchData data;
    std::copy_n(bank.begin() + PatchOffset(patch), PatchSize, data.begin());
    // The encoder can refuse the data; the message then names the patch, and no file is written.
    if (!WriteSyxPatch(data, u, bytes, error))
      return BadInput(o.Plain[0] + ": patch " + std::to_string(patch) + ": " + error);
  } else if (!WriteSyxBank(bank, u, bytes, error)) {
    return BadInput(o.Plain[0] + ": " + error);
  }
  if (!WriteFileSafely(o.Plain[1], bytes, error)) return BadInput(error);
  std::printf("written %s (%zu bytes)\n", o.Plain[1].c_str(), bytes.size());
  return ExitDone;
}

// ---- diff -------------------------------------------------------------------

constexpr const char* DiffUsage = "d50bank diff A B";
int RunDiff(const std::vector<std::string>& given) {
  const Options o = SplitOptions(given, {});
  if (!o.Error.empty()) return Usage(DiffUsage, o.Error);
  const std::vector<std::string>& args = o.Plain;
  if (args.size() != 2) return Usage(DiffUsage, "diff takes two files");
  Bank a{}, b{};
  std::string error;
  // As diff and cmp answer: 0 the same, 1 they differ, 2 trouble (a file
  // that cannot be read, as wrong usage).
  if (!ReadBankInput(args[0], a, error) || !ReadBankInput(args[1], b, error)) {
    // Called for its message only. The 1 it returns would read as "the banks differ", so trouble
    // is answered with ExitUsage.
    BadInput(error);
    return ExitUsage;
  }
  // In the order the blocks lie in a patch, since the loop below uses the block's index: byte 130
  // of a patch is in block 2 (128..191), "upper common".
  static constexpr std::array<const char*, 7> BlockNames{
      "upper partial 1", "upper partial 2", "upper common", "lower partial 1",
      "lower partial 2", "lower common",    "patch"};
  int differing = 0;
  for (int p = 1; p <= PatchesPerBank; ++p) {
    std::string blocks;
    for (int k = 0; k < 7; ++k) {
      // Seven blocks of 64 bytes make up the 448 bytes of a patch, so no byte goes uncompared. The
      // name is among them: patches that differ in name alone are listed too.
      const auto first = PatchOffset(p) + k * ParameterBlockSize;
      if (!std::equal(a.begin() + first, a.begin() + first + ParameterBlockSize, b.begin() + first))
        blocks += std::string(blocks.empty() ? "" : ", ") + BlockNames[k];
    }
    if (blocks.empty()) continue;
    ++differing;
    const std::string nameA = PatchName(a.data() + PatchOffset(p));
    const std::string nameB = PatchName(b.data() + PatchOffset(p));
    // One name when both are equal, both when they differ, so a renamed patch shows at once.
    const std::string names =
        "\"" + nameA + "\"" + (nameA == nameB ? std::string() : " / \"" + nameB + "\"");
    std::printf("%2d  %s  %s: %s\n", p, RolandNumber(p).c_str(), names.c_str(), blocks.c_str());
  }
  // Only the reverb bytes the D-50 holds count; the bank's last 256 bytes are never sent.
  const bool reverbDiffers =
      !std::equal(a.begin() + ReverbAreaOffset, a.begin() + BulkDumpSize, b.begin() + ReverbAreaOffset);
  std::printf("%d patch%s differ%s\n", differing, differing == 1 ? "" : "es", differing == 1 ? "s" : "");
  std::printf("Reverb data: %s\n", reverbDiffers ? "differ" : "same");
  // A difference in the reverb data alone is enough for 1, even with "0 patches differ" printed.
  return differing > 0 || reverbDiffers ? ExitDiffer : ExitDone;
}

// ---- copy -------------------------------------------------------------------

constexpr const char* CopyUsage = "d50bank copy SRC:N DST:M";
int RunCopy(const std::vector<std::string>& given) {
  const Options o = SplitOptions(given, {});
  if (!o.Error.empty()) return Usage(CopyUsage, o.Error);
  const std::vector<std::string>& args = o.Plain;
  if (args.size() != 2) return Usage(CopyUsage, "copy takes SRC:N and DST:M");
  std::string src, dst;
  int n = 0, m = 0;
  if (!ParseSlotArgument(args[0], src, n))
    return Usage(CopyUsage, "\"" + args[0] + "\" is not FILE:N with N 1..64");
  if (!ParseSlotArgument(args[1], dst, m))
    return Usage(CopyUsage, "\"" + args[1] + "\" is not FILE:M with M 1..64");
  Bank from{}, to{};
  std::string error;
  // The source may be a .D50 or a .syx bank dump, as only one patch is taken from it.
  if (!ReadBankInput(src, from, error)) return BadInput(error);
  std::vector<uint8_t> bytes;
  // Read directly and not with ReadBankInput, which would also take a .syx: the file is written
  // back as a .D50 image, and that must not replace a dump.
  if (!ReadWholeFile(dst, bytes, error, SyxFileLimit)) return BadInput(error);
  if (LooksLikeSyx(bytes) || bytes.size() != static_cast<size_t>(BankSize))
    return BadInput(dst + ": not a .D50 bank file (34944 bytes); copy writes into .D50 files only");
  std::copy(bytes.begin(), bytes.end(), to.begin());
  // Only the target slot changes; the other patches and the reverb data go back as they were read.
  // Source and target may be the same file, as each was read into a bank of its own: "a.D50:3
  // a.D50:7" copies within it.
  std::copy_n(from.begin() + PatchOffset(n), PatchSize, to.begin() + PatchOffset(m));
  if (!WriteBank(dst, to, error)) return BadInput(error);
  std::printf("%s:%d %s -> %s:%d\n", src.c_str(), n, PatchName(from.data() + PatchOffset(n)).c_str(),
              dst.c_str(), m);
  return ExitDone;
}

// ---- fetch, send --------------------------------------------------------------

// The port, channel and pacing options of fetch and send (--transfer first,
// then --size, --pause and --retries over it).
bool TransferOptions(const Options& o, PortJob& job, std::string& error) {
  const std::string* port = Option(o, "--midi");
  // An empty name counts as none, so it ends in the usage message and not in an attempt to open a
  // port.
  if (port == nullptr || port->empty()) {
    error = "--midi PORT is needed (d50edit --list-midi shows the ports)";
    return false;
  }
  job.Port = *port;
  int channel = 1;
  if (const std::string* c = Option(o, "--channel"); c != nullptr && !ParseNumber(*c, 1, 16, channel)) {
    error = "--channel takes 1..16";
    return false;
  }
  // Channels count from 1 for the user and from 0 in the unit byte: channel 1 is unit 0, channel
  // 16 is unit 15.
  job.Unit = static_cast<uint8_t>(channel - 1);
  // Changes the global Xfer, which RunSend also prints from afterwards.
  if (const std::string* t = Option(o, "--transfer"); t != nullptr && !ParseTransferSettings(*t, Xfer, error)) return false;
  // Each is turned into the text that --transfer takes: "--size" with 128 becomes "size=128", the
  // + 2 skipping the dashes. Coming later, it overrides the same setting from --transfer. Options
  // the command does not know were already refused by SplitOptions, so fetch gets only --retries
  // here.
  for (const char* name : {"--size", "--pause", "--retries"}) {
    const std::string* v = Option(o, name);
    if (v != nullptr && !ParseTransferSettings(std::string(name + 2) + "=" + *v, Xfer, error)) return false;
  }
  // Progress is asked for only when standard error is a terminal, not when it goes to a file or a
  // pipe.
  job.ShowProgress = ::isatty(STDERR_FILENO) != 0;
  return true;
}

// Takes a flag without a value out of the arguments.
bool TakeFlag(std::vector<std::string>& args, const std::string& flag) {
  const auto at = std::find(args.begin(), args.end(), flag);
  if (at == args.end()) return false;
  // Takes out the first one only; a second stays behind and SplitOptions refuses it as an unknown
  // option.
  args.erase(at);
  return true;
}

// The message line's text as a terminal line.
std::string Lowered(std::string text) {
  // Only A to Z change; other bytes, those of UTF-8 letters included, pass through.
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// For a job that ran but did not succeed: the report's own text is the message and the exit code
// is 1. Failures with a text in `error` go straight to BadInput instead.
int TransferFailed(const TransferReport& report) { return BadInput(Lowered(report.Text)); }

constexpr const char* FetchUsage = "d50bank fetch --midi PORT OUT.D50 [--channel N] [--retries N]";
int RunFetch(const std::vector<std::string>& given) {
  const Options o = SplitOptions(given, {"--midi", "--channel", "--transfer", "--retries"});
  if (!o.Error.empty()) return Usage(FetchUsage, o.Error);
  if (o.Plain.size() != 1) return Usage(FetchUsage, "fetch writes one bank file");
  PortJob job;
  std::string error;
  if (!TransferOptions(o, job, error)) return Usage(FetchUsage, error);
  const std::string& out = o.Plain[0];
  // The reverb data, which no request reaches, come from the bank already
  // there; without one they read 80 (none).
  Bank bank;
  // Has to come before the read below: without an existing file this fill is all the bank holds,
  // and the reverb area keeps it to the end.
  bank.fill(ShortDumpFill);
  const bool existing = ::access(out.c_str(), F_OK) == 0;
  // Read before the port is used, so a file in the way that is no bank stops the command at once
  // and stays as it is.
  if (existing && !ReadBankInput(out, bank, error)) return BadInput(error + "; nothing fetched");
  TransferReport report;
  if (!RunPortJob(job, bank, report, error)) return BadInput(error);
  // Two ways to fail: RunPortJob returning false with `error` set, and a job that ran but ended in
  // another outcome. Either way the bank on disk is not touched.
  if (report.Outcome != XferOutcome::Done) return TransferFailed(report);
  if (!WriteBank(out, bank, error)) return BadInput(error);
  std::printf("%s: 64 patches fetched; %s\n", out.c_str(),
              existing ? "the reverb data kept from the bank that was there"
                       : "no reverb data (no request reaches them; they read 80)");
  return ExitDone;
}

constexpr const char* SendUsage =
    "d50bank send --midi PORT IN.D50 [--size 64|128|256] [--pause MS] [--verify] [--channel N]";
int RunSend(const std::vector<std::string>& given) {
  // A copy, because TakeFlag erases from the list.
  std::vector<std::string> args = given;
  // Comes before SplitOptions, which knows only options with a value and would refuse this one.
  const bool verify = TakeFlag(args, "--verify");
  const Options o = SplitOptions(args, {"--midi", "--channel", "--transfer", "--size", "--pause", "--retries"});
  if (!o.Error.empty()) return Usage(SendUsage, o.Error);
  if (o.Plain.size() != 1) return Usage(SendUsage, "send takes one bank file");
  PortJob job;
  std::string error;
  if (!TransferOptions(o, job, error)) return Usage(SendUsage, error);
  job.Send = true;
  job.Verify = verify;
  Bank bank;
  if (!ReadBankInput(o.Plain[0], bank, error)) return BadInput(error);
  TransferReport report;
  if (!RunPortJob(job, bank, report, error)) return BadInput(error);
  // An outcome of Done is not enough: any slot listed as differing makes the command fail too.
  if (report.Outcome != XferOutcome::Done || !report.Differing.empty()) return TransferFailed(report);
  // Printed from Xfer, so the line shows the settings in force after --transfer and the single
  // options.
  std::printf("%s: sent in messages of %d data bytes, %d ms apart: %s\n", o.Plain[0].c_str(), Xfer.PayloadSize,
              Xfer.PauseMs, Lowered(report.Text).c_str());
  return ExitDone;
}

// Their order is the order of the general help. The size must match the rows: more rows do not
// compile, while a larger size leaves rows with null names, which main would compare against.
constexpr std::array<Command, 11> Commands{{
    {"list", ListUsage,
     "Lists the patches of FILE (a .D50 bank or a .syx file): number 1..64, the\n"
     "D-50's number 11..88 and the name; the last line says whether the reverb\n"
     "data are complete.",
     RunList},
    {"import", ImportUsage,
     "Reads IN.syx (a one-way bank dump, a recorded handshake dump or single\n"
     "patches sent to the temporary area) and writes the bank OUT.D50.\n"
     "A bank dump gives the whole bank; bytes it does not cover read 80.\n"
     "Single patches go into consecutive slots from --slot N (default 1) of the\n"
     "bank given with --into FILE, or else of the shipped INITBANK.D50, found\n"
     "through $D50_INITBANK, the current directory, the directory above the\n"
     "program, or the program's directory. Every message's maker, model and\n"
     "checksum are checked; on any error nothing is written.",
     RunImport},
    {"export", ExportUsage,
     "Writes the bank IN.D50 as the D-50's own one-way dump: 136 DT1 messages\n"
     "of 256 data bytes from 02-00-00, the last of 128. With --patch N only\n"
     "patch N, as seven 64-byte messages to the temporary area. --unit N sets\n"
     "the unit byte 0..15 (MIDI channel N+1; default 0).",
     RunExport},
    {"diff", DiffUsage,
     "Compares two banks (.D50, or .syx bank dumps): each differing patch with\n"
     "its name(s) and the blocks that differ, then whether the reverb data differ.\n"
     "Exit code 0 when they are the same, 1 when they differ, 2 when a file\n"
     "cannot be read.",
     RunDiff},
    {"copy", CopyUsage,
     "Copies patch N of bank SRC into slot M of the .D50 bank DST, writing DST\n"
     "safely (temporary file and rename).",
     RunCopy},
    {"fetch", FetchUsage,
     "Fetches the 64 patches of the D-50 on the MIDI port PORT (as d50edit's\n"
     "--midi names it) one by one, each by a program change and two requests\n"
     "of its temporary area, and writes the bank OUT.D50: nobody needs to be at\n"
     "the instrument. Only when all 64 arrived and checked is OUT written. No\n"
     "request reaches the reverb data: those of the bank already in OUT stay,\n"
     "without one they read 80. --channel N is the D-50's MIDI channel (1);\n"
     "--retries N asks for a failed patch again N times (2).",
     RunFetch},
    {"send", SendUsage,
     "Sends the bank IN.D50 one way to the D-50's memory as DT1 messages of\n"
     "--size data bytes (64, the default; 128; 256) with --pause MS between\n"
     "them (25), for interfaces that cannot carry the handshake load: the 64\n"
     "patches, then the reverb data when the bank holds them. Slot 1 is\n"
     "fetched back afterwards (unchanged: the D-50's memory protect is on);\n"
     "--verify fetches all 64 back and names the slots that differ.\n"
     "--transfer SETTINGS takes d50edit's transfer settings (router256: size 128).\n"
     "Exit 1 on any failure.",
     RunSend},
    {"collect", CollectUsage, CollectHelp, RunCollect},   // tools/d50bank_collect.cpp
    {"random", RandomUsage, RandomHelp, RunRandom},
    {"mutate", MutateUsage, MutateHelp, RunMutate},
    {"blend", BlendUsage, BlendHelp, RunBlend},
}};

// The caller picks the stream: standard output when help was asked for, standard error when it
// follows wrong usage.
void GeneralHelp(FILE* to) {
  std::fprintf(to,
               "d50bank: Roland D-50 banks and patches from the command line\n"
               "usage:\n");
  for (const auto& c : Commands) std::fprintf(to, "  %s\n", c.Usage);
  std::fprintf(to,
               "  d50bank COMMAND --help\n"
               "  d50bank --version\n"
               "exit codes: 0 done, 1 bad input (message on standard error), 2 wrong usage\n");
}

}  // namespace

int main(int argc, char** argv) {
  ReserveStandardDescriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    GeneralHelp(stderr);
    return ExitUsage;
  }
  // Only on its own; with more arguments it falls through to the unknown command message.
  if (args[0] == "--version" && args.size() == 1) {
    // Printed by length, so the text needs no terminating zero; the precision of %.*s has to be an
    // int, hence the cast.
    std::printf("d50bank %.*s\n", static_cast<int>(ProgramVersion.size()), ProgramVersion.data());
    return ExitDone;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    // "help NAME" prints that command's help. A name not in the table gets the general help, still
    // with exit code 0.
    if (args.size() == 2) {
      for (const auto& c : Commands) {
        if (args[1] == c.Name) {
          std::printf("usage: %s\n\n%s\n", c.Usage, c.Help);
          return ExitDone;
        }
      }
    }
    GeneralHelp(stdout);
    return ExitDone;
  }
  for (const auto& c : Commands) {
    if (args[0] != c.Name) continue;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Looked for before the command sees its arguments, so help wins over anything else on the
    // line, even where "-h" stands as a file name or an option's value.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end() ||
        std::find(rest.begin(), rest.end(), "-h") != rest.end()) {
      std::printf("usage: %s\n\n%s\n", c.Usage, c.Help);
      return ExitDone;
    }
    return c.Run(rest);
  }
  // Reached only when no row matched, as a match returns from inside the loop.
  std::fprintf(stderr, "d50bank: unknown command \"%s\"\n", args[0].c_str());
  GeneralHelp(stderr);
  return ExitUsage;
}
