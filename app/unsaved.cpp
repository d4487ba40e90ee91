#include "app/unsaved.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/bankfiles.h"
#include "app/lastnames.h"
#include "app/libops.h"
#include "app/recovery.h"
#include "app/sysexfiles.h"
#include "editor/screens.h"
#include "gfx/input.h"
#include "model/bank.h"
#include "model/disk.h"
#include "platform/files.h"
#include "platform/graph.h"
#include "platform/settings.h"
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

// The set's files in the current directory, as they are written there:
// bank 1, bank 2, the edit buffer ("" where there is none).
std::array<std::string, 3> SetFiles(int set) {
  std::array<std::string, 3> names{FoundName(1, set, false), FoundName(2, set, false), FoundName(0, set, false)};
  if (names[2].empty()) names[2] = FoundName(0, set, true);
  return names;
}

std::string NameList(const std::array<std::string, 3>& names) {
  std::string list;
  for (const std::string& name : names)
    if (!name.empty()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// What identifies a set of files in its folder: the folder, and each file's
// name, size and time of change, as 16 hex digits (FNV-1a). Only compared,
// never used to find a file.
std::string Fingerprint(const std::array<std::string, 3>& names) {
  std::string text = CurrentDirectory();
  for (const std::string& name : names) {
    struct stat st {};
    if (name.empty() || ::lstat(name.c_str(), &st) != 0) continue;
    text += "\n" + name + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
  }
  uint64_t hash = 14695981039346656037ull;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

bool HexFingerprint(const std::string& value) {
  return value.size() == 16 &&
         std::all_of(value.begin(), value.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// One line of what became of a loaded recovery file: standard output (or
// standard error for a failure) and the transcript.
void SayRecovery(const std::string& line, bool failed) {
  std::fprintf(failed ? stderr : stdout, "d50edit: %s\n", line.c_str());
  if (!failed) std::fflush(stdout);
  TranscriptLine("recover", line);
}

// A file as it is now in the folder the recovery files were found in; false
// when it is not there as a regular file.
bool Identify(const std::string& name, LoadedRecoveryFile& file, int& error) {
  struct stat st {};
  if (::fstatat(Recovery.LoadedFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    return false;
  }
  error = 0;
  if (!S_ISREG(st.st_mode)) return false;
  file = LoadedRecoveryFile{name, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size,
                            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return true;
}

// Removes the loaded recovery file, when it is still the file that was
// loaded; `why` says what was saved.
void RemoveLoaded(const LoadedRecoveryFile& file, const std::string& why) {
  if (file.Name.empty() || Recovery.LoadedFolder < 0) return;
  LoadedRecoveryFile now;
  int error = 0;
  if (!Identify(file.Name, now, error)) {
    if (error != ENOENT)
      SayRecovery(file.Name + " not removed: " + (error != 0 ? std::strerror(error) : "no longer a regular file"), true);
    return;   // gone already: nothing to remove
  }
  if (now.Device != file.Device || now.Inode != file.Inode || now.Size != file.Size ||
      now.ModifiedNs != file.ModifiedNs) {
    SayRecovery(file.Name + " not removed: it changed since it was loaded", true);
    return;
  }
  if (::unlinkat(Recovery.LoadedFolder, file.Name.c_str(), 0) != 0) {
    SayRecovery(file.Name + " not removed: " + std::strerror(errno), true);
    return;
  }
  SayRecovery("recovery file " + file.Name + " removed: " + why, false);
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
  const std::array<std::string, 3> names = SetFiles(set);
  const std::string fingerprint = Fingerprint(names);
  const auto declined = GetSetting(RecoveryDeclinedKey);
  if (declined && !declined->empty() && !HexFingerprint(*declined))
    std::fprintf(stderr, "d50edit: %s: %s needs the 16 hex digits the program wrote; ignored\n",
                 Settings.Path.c_str(), RecoveryDeclinedKey);
  if (declined == fingerprint) {
    SayRecovery("recovery files " + NameList(names) + " kept, not offered: declined at an earlier start", false);
    return;
  }
  if (Prompt({'Y', 'N'}, "RECOVERY FILES FOUND ! Load ?  Y>es,  N>o") != 'Y') {
    // Kept as they are; the next start does not ask about the same files
    // again, when the settings can say so.
    std::string error = "cannot write the settings: neither XDG_CONFIG_HOME nor HOME is set";
    bool kept = false;
    if (!Settings.Path.empty()) {
      SetSetting(RecoveryDeclinedKey, fingerprint);
      kept = SaveSettings(error);
    }
    if (!kept) std::fprintf(stderr, "d50edit: %s\n", error.c_str());
    SayRecovery("recovery files " + NameList(names) +
                    (kept ? " kept, not offered again" : " kept, offered again at the next start"),
                false);
    return;
  }
  if (Recovery.LoadedFolder < 0) Recovery.LoadedFolder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Recovery.Loaded = {};
  const uint8_t current = Lib.CurrentBank;
  for (int bank : {1, 2}) {
    const std::string& name = names[bank - 1];
    if (name.empty()) continue;
    LoadedRecoveryFile found;
    int error = 0;
    const bool identified = Recovery.LoadedFolder >= 0 && Identify(name, found, error);
    if (RecoverBank(bank, name) && identified) Recovery.Loaded[bank - 1] = found;
  }
  Lib.CurrentBank = current;
  if (!names[2].empty()) {
    LoadedRecoveryFile found;
    int error = 0;
    const bool identified = Recovery.LoadedFolder >= 0 && Identify(names[2], found, error);
    const bool raw = Upper(names[2]).ends_with(".PAT");
    if (RecoverEditBuffer(names[2], raw) && identified) Recovery.Loaded[2] = found;
  }
  Disk.IoFailed = false;   // a file that could not be read was named; the banks go on as they are
}

void BankSaved(uint8_t bank) {
  if (bank != 1 && bank != 2) return;
  const LoadedRecoveryFile loaded = Recovery.Loaded[bank - 1];
  KeepBank(bank);
  KeepLastFileName(bank, Disk.FileName);
  RemoveLoaded(loaded, "bank " + std::to_string(bank) + " is saved");
  const LoadedRecoveryFile edit = Recovery.Loaded[2];
  if (!edit.Name.empty() && Recovery.Loaded[0].Name.empty() && Recovery.Loaded[1].Name.empty() &&
      UnsavedText().empty()) {
    Recovery.Loaded[2] = LoadedRecoveryFile{};
    RemoveLoaded(edit, "nothing is unsaved");
  }
}
