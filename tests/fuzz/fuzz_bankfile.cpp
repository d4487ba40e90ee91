// libFuzzer target over bank files of any length and content: the file is
// read with ReadBankFile into a DiskBuffer filled with 0xFF (a file without
// one whole patch, or longer than a bank, is refused and leaves it so), copied into a
// bank with DiskToBank and drawn as lists (both numberings, every page, the
// cursor row highlighted from the bank and from the EditBuffer) with its
// label; the first bytes also name a second file for the directory listing.
// The same bytes then go through the librarian's .syx load (read with its
// checks, then into the bank, the EditBuffer or the slots from the cursor):
// a refused file changes nothing, an accepted one changes only what it holds.
// Any crash, address-sanitizer report or broken invariant (trap) is a fault.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/bankfiles.h"
#include "app/libops.h"
#include "app/sysexfiles.h"
#include "editor/layout.h"
#include "editor/screens.h"
#include "gfx/errors.h"
#include "gfx/input.h"
#include "gfx/screen.h"
#include "midi/mpu.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "machine/machine.h"
#include "tests/fuzz/fuzz_report.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void WriteBytes(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  Check(f != nullptr);
  if (size > 0) Check(std::fwrite(data, 1, size, f) == size);
  std::fclose(f);
}

bool SlotHolds(const Bank& bank, int slot, const PatchData& patch) {
  return std::equal(patch.begin(), patch.end(), bank.begin() + PatchOffset(slot));
}

// The .syx load path on the same bytes, into the bank `current` with the
// cursor on a slot chosen by the input.
void SysexLoadOf(const uint8_t* data, size_t size) {
  // Program time starts afresh for each input: every refused file pauses 2 s,
  // and a headless run is stopped after an hour of program time.
  Clock.VirtualMs = 0;
  Clock.LastActivityMs = 0;
  WriteBytes("FUZZ.SYX", data, size);
  Lib.CurrentBank = size > 1 && (data[1] & 1) ? 2 : 1;
  Lib.BankPage[Lib.CurrentBank - 1] = static_cast<uint8_t>(size > 2 ? data[2] % 4 : 0);
  Lib.CursorRow = static_cast<uint8_t>(4 + (size > 3 ? data[3] % 16 : 0));
  Lib.PatchCopied = false;
  Lib.BankName = {"ONE", "TWO"};
  Disk.FileName = "FUZZ";
  const Bank one = BankOf(1), two = BankOf(2);
  const PatchData edit = Lib.EditBuffer;
  const int16_t first = CurrentPatch();
  const bool read = ReadSysexFile("FUZZ.SYX");
  if (!read) {
    Check(BankOf(1) == one && BankOf(2) == two && Lib.EditBuffer == edit && !Lib.PatchCopied);
    Check(Lib.BankName[0] == "ONE" && Lib.BankName[1] == "TWO");
    return;
  }
  const SyxImage image = SysexFiles.Image;
  const Bank& before = Lib.CurrentBank == 1 ? one : two;
  const Bank& other = Lib.CurrentBank == 1 ? two : one;
  PushKey('Y');   // the question before several patches are loaded
  SysexToLibrary();
  ClearKeyBuffer();
  Check(BankOf(3 - Lib.CurrentBank) == other);
  const Bank& now = CurrentBankData();
  const int count = static_cast<int>(image.Patches.size());
  if (image.HasBank) {
    Check(std::equal(now.begin() + PatchOffset(std::min(count, PatchesPerBank) + 1), now.end(),
                     image.BankData.begin() + PatchOffset(std::min(count, PatchesPerBank) + 1)));
    for (int p = 0; p < std::min(count, PatchesPerBank); ++p) Check(SlotHolds(now, p + 1, image.Patches[p]));
    Check(Lib.BankName[Lib.CurrentBank - 1] == "FUZZ" && !Lib.PatchCopied);
  } else if (count == 1) {
    Check(now == before && Lib.PatchCopied && Lib.EditBuffer == image.Patches[0]);
  } else {
    const int fit = std::min(count, PatchesPerBank - first + 1);
    Check(count > 1 && SysexFiles.PatchesLoaded == fit && !Lib.PatchCopied && Lib.EditBuffer == edit);
    for (int p = 1; p <= PatchesPerBank; ++p) {
      const bool loaded = p >= first && p < first + fit;
      if (loaded) Check(SlotHolds(now, p, image.Patches[p - first]));
      else Check(std::equal(now.begin() + PatchOffset(p), now.begin() + PatchOffset(p + 1), before.begin() + PatchOffset(p)));
    }
    Check(std::equal(now.begin() + ReverbAreaOffset, now.end(), before.begin() + ReverbAreaOffset));
  }
}

}  // namespace

// The folder the target works in, removed at its end.
char WorkDir[] = "/tmp/fuzz_bankfile-XXXXXX";
void RemoveWorkDir() {
  unlink((std::string(WorkDir) + "/FUZZ.D50").c_str());
  unlink((std::string(WorkDir) + "/FUZZ.SYX").c_str());
  if (chdir("/") == 0) rmdir(WorkDir);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (mkdtemp(WorkDir) == nullptr || chdir(WorkDir) != 0) std::abort();
  std::atexit(RemoveWorkDir);
  StartFuzzReport("fuzz_bankfile");
  Machine = MachineOptions{};
  Machine.Headless = true;
  MachineStart();
  TextConsole.EchoToStdout = false;
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
  Err.ErrorsFatal = false;   // a toolkit error is recorded, not the end
  Err.ErrorPause = false;
  SetupGraphWindows();
  Mpu.MpuPresent = false;
  if (!AllocateBanks()) std::abort();
  return 0;
}

void TestOne(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Nothing here waits; the machine's time limit is looked at all the same.
  try {
    TestOne(data, size);
  } catch (const ProgramHalt& halt) {
    Check(halt.Code == ExitScriptEnded);
    ++FuzzReport.TimeLimitStops;
  }
  Clock.VirtualMs = 0;
  return 0;
}

void TestOne(const uint8_t* data, size_t size) {
  WriteBytes("FUZZ.D50", data, size);
  Disk.DiskBuffer.fill(EmptyDiskFill);
  ReadBankFile("FUZZ.D50");
  // No whole patch, or more than a bank: refused, the buffer untouched; else
  // every byte arrives, and a short file is marked so.
  const bool refused = size < static_cast<size_t>(PatchSize) || size > static_cast<size_t>(BankSize);
  Check(Disk.IoFailed == refused);
  Check(Disk.ShortFile == (!refused && size < static_cast<size_t>(BankSize)));
  const size_t arrived = refused ? 0 : size;
  Check(std::equal(data, data + arrived, Disk.DiskBuffer.begin()));
  Check(std::all_of(Disk.DiskBuffer.begin() + static_cast<long>(arrived), Disk.DiskBuffer.end(),
                    [](uint8_t b) { return b == EmptyDiskFill; }));

  Lib.CurrentBank = size > 0 && (data[0] & 1) ? 2 : 1;
  DiskToBank();
  Check(CurrentBankData() == Disk.DiskBuffer);
  const int copied = static_cast<int>(size % PatchesPerBank) + 1;
  std::copy_n(CurrentBankData().begin() + PatchOffset(copied), PatchSize, Lib.EditBuffer.begin());
  for (bool roland : {false, true}) {
    Lib.RolandNumbering = roland;
    for (uint8_t page = 0; page < 4; ++page) {
      Lib.BankPage[Lib.CurrentBank - 1] = page;
      Lib.CursorRow = static_cast<uint8_t>(4 + (size + page) % 16);
      DrawList();
      Lib.PatchCopied = page & 1;
      DrawEntry(EntryMode::Highlight);
      DrawEntry(EntryMode::Unhighlight);
      Check(Lib.CursorRow >= 4 && Lib.CursorRow <= 19);
    }
  }
  Lib.PatchCopied = false;

  // A label and a directory entry named by the input's first bytes.
  std::string name;
  for (size_t i = 0; i < std::min<size_t>(size, 40); ++i)
    if (data[i] != 0 && data[i] != '/') name += static_cast<char>(data[i]);
  Lib.BankName[Lib.CurrentBank - 1] = name.substr(0, 15);
  DrawBankName();
  if (!name.empty() && name != "." && name != "..") {
    const std::string listed = name + ".d50";
    WriteBytes(listed, data, 0);
    ShowDirectory(30, 2 * Scr.CellHeight, 77, 19 * Scr.CellHeight, 33, "D50");
    unlink(listed.c_str());
    const std::string sysex = name + ".syx";
    WriteBytes(sysex, data, 0);
    ShowDirectory(30, 2 * Scr.CellHeight, 77, 19 * Scr.CellHeight, 30, "SYX");
    unlink(sysex.c_str());
  }
  SysexLoadOf(data, size);
}
