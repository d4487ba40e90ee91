#include "app/unsaved.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "app/bankfiles.h"
#include "app/libops.h"
#include "app/recovery.h"
#include "app/sysexfiles.h"
#include "editor/screens.h"
#include "gfx/input.h"
#include "model/bank.h"
#include "model/disk.h"
#include "platform/files.h"
#include "platform/graph.h"
#include "platform/transcript.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The set a recovery file name belongs to, 0 for any other name.
int SetOfName(const std::string& name) {
  const std::string upper = Upper(name);
  int set = 1;
  if (const size_t dash = upper.find('-'); dash != std::string::npos) {
    set = 0;
    for (size_t i = dash + 1; i < upper.size() && std::isdigit(static_cast<unsigned char>(upper[i])); ++i) {
      set = set * 10 + (upper[i] - '0');
      if (set > LastRecoverySet) return 0;
    }
  }
  if (set < 1) return 0;
  for (int bank : {1, 2, 0})
    for (bool raw : {false, true})
      if (upper == RecoveryName(bank, set, raw)) return set;
  return 0;
}

// The name of the set's file in the current directory as it is written
// there (any case), "" when there is none.
std::string FoundName(int bank, int set, bool raw) {
  const std::string wanted = RecoveryName(bank, set, raw);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = entry.path().filename().string();
    if (Upper(name) == wanted && entry.is_regular_file(ec)) return name;
  }
  return "";
}

// Reads a whole bank file into the bank without keeping it: it stays unsaved.
bool RecoverBank(int bank, const std::string& name) {
  Lib.CurrentBank = static_cast<uint8_t>(bank);
  Disk.DiskBuffer.fill(0xFF);
  ReadBankFile(name);
  if (Disk.IoFailed) return false;
  DiskToBank();
  Lib.BankName[bank - 1] = Upper(name.substr(0, name.rfind('.')));
  DrawList();
  DrawBankName();
  return true;
}

// The edit buffer from RECOVERE.SYX (the D-50's single-patch messages) or
// RECOVERE.PAT (its 448 bytes as they are), as a copied patch.
bool RecoverEditBuffer(const std::string& name, bool raw) {
  if (raw) {
    RecordFile file;
    CheckIo(FileOpenRead(file, name));
    if (Disk.IoFailed) return false;
    int64_t size = 0;
    int16_t code = FileSizeBytes(file, size);
    if (code == 0 && size != static_cast<int64_t>(Lib.EditBuffer.size())) code = 100;   // not a whole patch
    PatchData patch{};
    if (code == 0) code = FileReadBytes(file, patch.data(), patch.size());
    CheckIo(code);
    const bool failed = Disk.IoFailed;
    CheckIo(FileClose(file));
    if (failed || Disk.IoFailed) return false;
    Lib.EditBuffer = patch;
  } else {
    if (!ReadSysexFile(name)) return false;
    if (SysexFiles.Image.HasBank || SysexFiles.Image.Patches.size() != 1) {
      ShowError("NOT A D-50 SYSEX FILE !");
      return false;
    }
    Lib.EditBuffer = SysexFiles.Image.Patches[0];
  }
  Lib.PatchCopied = true;
  ShowPatchName();
  return true;
}

}  // namespace

std::string UnsavedText() {
  const bool one = BankChanged(1), two = BankChanged(2), edit = EditBufferChanged();
  std::string text;
  if (one && two) text = "BANK 1, 2";
  else if (one) text = "BANK 1";
  else if (two) text = "BANK 2";
  if (edit) text += text.empty() ? "EDIT BUFFER" : ", EDIT";
  return text;
}

void ShowUnsavedMarks() {
  const uint8_t current = Lib.CurrentBank;
  bool drawn = false;
  for (uint8_t bank : {1, 2}) {
    const bool changed = BankChanged(bank);
    if (changed == Lib.BankUnsaved[bank - 1]) continue;
    Lib.BankUnsaved[bank - 1] = changed;
    Lib.CurrentBank = bank;
    DrawBankLabel();
    TranscriptLine("unsaved", std::to_string(bank) + (changed ? " yes" : " no"));
    drawn = true;
  }
  Lib.CurrentBank = current;
  if (drawn) SetTextStyle(DefaultFont, HorizDir, 1);   // the list rows' style, as the command cycle keeps it
}

bool ConfirmReplaceBank() {
  if (!Recovery.Armed || !BankChanged(Lib.CurrentBank)) return true;   // the start's own loads ask nothing
  const std::string question = "BANK " + std::to_string(Lib.CurrentBank) + " NOT SAVED ! Replace ?  Y>es,  N>o";
  return Prompt({'Y', 'N'}, question) == 'Y';
}

bool ConfirmExit() {
  const std::string unsaved = UnsavedText();
  if (unsaved.empty()) return Prompt({'Y', 'N'}, " Exit ?   Y>es,   N>o") == 'Y';
  if (Prompt({'Y', 'N'}, unsaved + " UNSAVED ! Exit ? Y>es N>o") != 'Y') return false;
  if (WriteRecoveryFiles()) return true;
  // Nothing is dropped: the user can save or try again (a later end tries again too).
  Recovery.Written = false;
  Recovery.Lost = false;
  ShowError("RECOVERY FILES NOT WRITTEN : NOT ENDED !");
  return false;
}

int NewestRecoverySet() {
  int newest = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec))
    if (entry.is_regular_file(ec)) newest = std::max(newest, SetOfName(entry.path().filename().string()));
  return newest;
}

void OfferRecoveryFiles() {
  const int set = NewestRecoverySet();
  if (set == 0) return;
  if (Prompt({'Y', 'N'}, "RECOVERY FILES FOUND ! Load ?  Y>es,  N>o") != 'Y') return;
  const uint8_t current = Lib.CurrentBank;
  for (int bank : {1, 2})
    if (const std::string name = FoundName(bank, set, false); !name.empty()) RecoverBank(bank, name);
  Lib.CurrentBank = current;
  for (bool raw : {false, true})
    if (const std::string name = FoundName(0, set, raw); !name.empty()) {
      RecoverEditBuffer(name, raw);
      break;
    }
  Disk.IoFailed = false;   // a file that could not be read was named; the banks go on as they are
}
