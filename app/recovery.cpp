#include "app/recovery.h"

#include "app/bankfiles.h"
#include "gfx/saveunder.h"
#include "model/bank.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/transcript.h"

namespace {

// Taken in any case; FileCreateNew also refuses names of other entries.
bool NameTaken(const std::string& name) { return ResolveFileName(name) != name || FileExists(name); }

bool SetFree(int set) {
  for (int bank : {1, 2, 0})
    if (NameTaken(RecoveryName(bank, set))) return false;
  return true;
}

void Say(const std::string& line) {
  if (WhereX() != 1) WriteLine();
  WriteLine(line);
  TranscriptLine("recover", line);
}

// Writes `size` bytes into a new file of recovery set `set` or a later one;
// answers the name written, or "" with `error` set.
std::string WriteNew(int bank, int set, const uint8_t* data, size_t size, std::string& error) {
  for (; set <= LastRecoverySet; ++set) {
    const std::string name = RecoveryName(bank, set);
    if (NameTaken(name)) continue;
    RecordFile file;
    int16_t code = FileCreateNew(file, name);
    if (code == FileExistsCode) continue;
    if (code == 0) {
      code = FileWriteBytes(file, data, size);
      const int16_t closed = FileClose(file);
      if (code == 0) code = closed;
      if (code == FileExistsCode) continue;
    }
    if (code == 0) return name;
    error = IoErrorText(code);
    return "";
  }
  error = "every recovery name up to " + RecoveryName(bank, LastRecoverySet) + " is taken";
  return "";
}

}  // namespace

std::string RecoveryName(int bank, int set) {
  const std::string which = bank == 0 ? "E" : std::to_string(bank);
  const std::string extension = bank == 0 ? ".PAT" : ".D50";
  if (set <= 1) return "RECOVER" + which + extension;
  return "RECOV" + which + "-" + std::to_string(set) + extension;
}

void WriteRecoveryFiles() {
  if (!Recovery.Armed || Recovery.Written) return;
  Recovery.Written = true;
  Recovery.Files.clear();
  int set = 1;
  while (set < LastRecoverySet && !SetFree(set)) ++set;
  const std::string directory = CurrentDirectory();
  for (int bank : {1, 2, 0}) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::string what;
    if (bank == 0) {
      data = Lib.EditBuffer.data();
      size = Lib.EditBuffer.size();
      what = "edit buffer";
    } else {
      if (Lib.Banks[bank - 1] == nullptr) continue;
      data = BankOf(bank).data();
      size = BankSize;
      what = "bank " + std::to_string(bank);
    }
    std::string error;
    const std::string name = WriteNew(bank, set, data, size, error);
    if (name.empty()) {
      Say("RECOVERY FAILED: the " + what + " could not be written in " + directory + " (" + error + ")");
      continue;
    }
    const std::string path = directory == "/" ? "/" + name : directory + "/" + name;
    Recovery.Files.push_back(path);
    Say("RECOVERY: " + what + " written to " + path);
  }
}

void RecoverAndEnd(int) {
  WriteRecoveryFiles();
  ReleaseAllImages();   // as the normal shutdown does: the images go back to the heap first
  Halt(0);
}

void InstallRecovery() {
  SetCloseHandler(RecoverAndEnd);
  SetFatalEndHook(WriteRecoveryFiles);
}

void ArmRecovery() {
  Recovery.Armed = true;
  Recovery.Written = false;
}

void DisarmRecovery() { Recovery.Armed = false; }
