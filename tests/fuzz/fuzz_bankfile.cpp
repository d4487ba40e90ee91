// libFuzzer target over bank files of any length and content: the file is
// read with ReadBankFile into a DiskBuffer filled with 0xFF, copied into a
// bank with DiskToBank and drawn as lists (both numberings, every page, the
// cursor row highlighted from the bank and from the EditBuffer) with its
// label; the first bytes also name a second file for the directory listing.
// Any crash, address-sanitizer report or broken invariant (trap) is a fault.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/bank.h"
#include "app/bankfiles.h"
#include "app/input.h"
#include "app/libops.h"
#include "editor/layout.h"
#include "gfx/errors.h"
#include "gfx/screen.h"
#include "midi/mpu.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/machine.h"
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

}  // namespace

// The folder the target works in, removed at its end.
char WorkDir[] = "/tmp/fuzz_bankfile-XXXXXX";
void RemoveWorkDir() {
  unlink((std::string(WorkDir) + "/FUZZ.D50").c_str());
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
  Check(!Disk.IoFailed);
  const size_t arrived = std::min<size_t>(size / 128, BankFileRecords) * 128;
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
  }
}
