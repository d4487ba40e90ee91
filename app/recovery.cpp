#include "app/recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/bankfiles.h"
#include "gfx/saveunder.h"
#include "midi/mpu.h"
#include "midi/syxfile.h"
#include "model/bank.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/transcript.h"

namespace {

// A folder a recovery file may go to; "" is the current directory.
struct Place {
  std::string Dir;
  int Set = 0;        // the set chosen there (0 = not yet)
  bool Made = false;  // made by this recovery (removed again when left empty)
  bool Used = false;
  bool Hung = false;  // did not answer within PlaceAnswerTime: not tried again
};

// How long a place may take to write one file before the next place is
// tried: a file system that hangs (a frozen mount, a stalled stick, NFS)
// must not keep the work from the places after it.
constexpr auto PlaceAnswerTime = std::chrono::milliseconds(2000);

std::string InPlace(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Taken in the current directory in any case (FileCreateNew also refuses
// names of other entries); elsewhere only the exact name, a link included.
bool NameTaken(const Place& place, const std::string& name) {
  struct stat st {};
  if (place.Dir.empty()) return ResolveFileName(name) != name || ::lstat(name.c_str(), &st) == 0;
  return ::lstat(InPlace(place.Dir, name).c_str(), &st) == 0;
}

bool SetFree(const Place& place, int set) {
  for (int bank : {1, 2, 0})
    if (NameTaken(place, RecoveryName(bank, set))) return false;
  return !NameTaken(place, RecoveryName(0, set, true));
}

// Makes the folder and the ones above it, private to the user; true when it is there.
bool MakeFolders(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes `bytes` into a new file of the place's set or a later one; answers
// the path written, or "" with `error` set.
std::string WriteNew(Place& place, int bank, bool raw, const std::vector<uint8_t>& bytes, std::string& error) {
  if (!place.Dir.empty() && !MakeFolders(place.Dir)) {
    error = IoErrorText(ResultCodeOf(errno, true));
    return "";
  }
  if (place.Set == 0) {
    place.Set = 1;
    while (place.Set < LastRecoverySet && !SetFree(place, place.Set)) ++place.Set;
  }
  for (int set = place.Set; set <= LastRecoverySet; ++set) {
    const std::string name = RecoveryName(bank, set, raw);
    if (NameTaken(place, name)) continue;
    RecordFile file;
    const std::string path = InPlace(place.Dir, name);
    int16_t code = FileCreateNew(file, path);
    if (code == FileExistsCode) continue;
    if (code == 0) {
      code = FileWriteBytes(file, bytes.data(), bytes.size());
      const int16_t closed = FileClose(file);
      if (code == 0) code = closed;
      if (code == FileExistsCode) continue;
    }
    if (code == 0) {
      place.Used = true;
      return path;
    }
    error = IoErrorText(code);
    return "";
  }
  error = "every recovery name up to " + RecoveryName(bank, LastRecoverySet, raw) + " is taken";
  return "";
}

// WriteNew on a thread of its own, waited for PlaceAnswerTime at most; a
// place that has not answered by then is marked hung and left to its thread
// (which writes only into its own copy of the place).
std::string WriteWithin(Place& place, int bank, bool raw, const std::vector<uint8_t>& bytes, std::string& error) {
  struct Attempt {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    Place Where;
    std::string Path, Error;
  };
  const auto attempt = std::make_shared<Attempt>();
  attempt->Where = place;
  try {
    std::thread([attempt, bank, raw, bytes] {
      Place where = attempt->Where;
      std::string failure;
      const std::string path = WriteNew(where, bank, raw, bytes, failure);
      const std::lock_guard<std::mutex> hold(attempt->Lock);
      attempt->Where = where;
      attempt->Path = path;
      attempt->Error = failure;
      attempt->Finished = true;
      attempt->Done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return WriteNew(place, bank, raw, bytes, error);   // no thread to be had: wait here
  }
  std::unique_lock<std::mutex> hold(attempt->Lock);
  if (!attempt->Done.wait_for(hold, PlaceAnswerTime, [&] { return attempt->Finished; })) {
    place.Hung = true;
    error = "no answer within " + std::to_string(PlaceAnswerTime.count() / 1000) + " s";
    return "";
  }
  place = attempt->Where;
  error = attempt->Error;
  return attempt->Path;
}

// A private folder under $TMPDIR, made when the first file goes there.
std::string PrivateTemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/d50edit-recovery-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "";   // mode 0700
  return pattern;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  const std::string dir = CurrentDirectory();
  return dir == "/" ? "/" + path : dir + "/" + path;
}

std::string WhatOf(int bank) { return bank == 0 ? "edit buffer" : "bank " + std::to_string(bank); }

bool OnMainFlowThread = true;   // false while the emergency handler runs on another thread

// One line of the recovery's report: standard output (not the text screen,
// whose layout a fatal message keeps) and the transcript, never waiting.
void Say(const std::string& line) {
  if (TextConsole.EchoToStdout) WriteNoWait(STDOUT_FILENO, line + "\n");
  TranscriptLineNoWait("recover", line, OnMainFlowThread);
}

bool WriteAll() {
  if (!Recovery.Armed) return true;
  if (Recovery.Written) return !Recovery.Lost;
  Recovery.Written = true;
  Recovery.Files.clear();
  const std::string cwd = CurrentDirectory();
  std::vector<Place> places{{""}};
  for (const std::string& dir : RecoveryFallbacks()) places.push_back({dir});
  bool temporaryTried = false, anyHung = false;
  std::vector<std::string> lines, lost;
  for (int bank : {1, 2, 0}) {
    const bool changed = bank == 0 ? EditBufferChanged() : Lib.Banks[bank - 1] != nullptr && BankChanged(bank);
    if (!changed) {
      lines.push_back("RECOVERY: " + WhatOf(bank) + " unchanged since last loaded, received or saved; not written");
      continue;
    }
    std::vector<uint8_t> bytes;
    bool raw = false;
    std::string ignored;
    if (bank != 0) {
      bytes.assign(BankOf(bank).begin(), BankOf(bank).end());
    } else if (!WriteSyxPatch(Lib.EditBuffer, static_cast<uint8_t>(Mpu.MidiChannel & 0x0F), bytes, ignored)) {
      raw = true;   // bytes of 0x80 and above: kept as they are
      bytes.assign(Lib.EditBuffer.begin(), Lib.EditBuffer.end());
    }
    std::string refusals, path;
    for (size_t i = 0; i < places.size() + 1 && path.empty(); ++i) {
      if (i == places.size()) {
        if (temporaryTried) break;
        temporaryTried = true;
        const std::string folder = PrivateTemporaryFolder();
        if (folder.empty()) {
          refusals += std::string(refusals.empty() ? "" : "; ") + "no private folder under $TMPDIR";
          break;
        }
        places.push_back({folder, 0, true});
      }
      if (places[i].Hung) continue;   // said once, with the file it did not take
      std::string error;
      path = WriteWithin(places[i], bank, raw, bytes, error);
      if (places[i].Hung) anyHung = true;
      if (path.empty())
        refusals += std::string(refusals.empty() ? "" : "; ") + (places[i].Dir.empty() ? cwd : places[i].Dir) + ": " + error;
    }
    if (path.empty()) {
      Recovery.Lost = true;
      lost.push_back(WhatOf(bank));
      lines.push_back("RECOVERY FAILED: the " + WhatOf(bank) + " could not be written anywhere (" + refusals + ")");
      continue;
    }
    path = Absolute(path);
    Recovery.Files.push_back(path);
    lines.push_back("RECOVERY: " + WhatOf(bank) + " written to " + path +
                    (raw ? " (448 bytes as they are: it holds bytes a .syx cannot carry)" : "") +
                    (refusals.empty() ? "" : " (" + refusals + ")"));
  }
  for (const Place& place : places)
    if (place.Made && !place.Used && !place.Hung) ::rmdir(place.Dir.c_str());
  // The files first, then what was done: a report that cannot be written stops nothing.
  if (Recovery.Files.empty() && lost.empty()) {
    Say("RECOVERY: nothing changed since the banks and the edit buffer were last loaded, received or saved;"
        " no file written");
  } else {
    for (const std::string& line : lines) Say(line);
  }
  // Where a place hung, standard output may lead there too: what went where
  // is said on standard error as well.
  if (anyHung)
    for (const std::string& line : lines) WriteNoWait(STDERR_FILENO, "d50edit: " + line + "\n");
  if (!lost.empty()) {
    std::string what;
    for (const std::string& part : lost) what += (what.empty() ? "" : ", ") + part;
    WriteNoWait(STDERR_FILENO, "d50edit: no recovery file could be written for the " + what +
                                   ": its changes are lost\n");
  }
  return !Recovery.Lost;
}

int FatalEndCode() { return WriteAll() ? 0 : ExitWorkLost; }

// The emergency end (the main flow out of reach, or the display gone): the
// same files, from whatever thread this runs on.
int RecoverFromAnywhere(int) {
  OnMainFlowThread = false;
  const int code = FatalEndCode();
  OnMainFlowThread = true;
  return code;
}

}  // namespace

std::string RecoveryName(int bank, int set, bool raw) {
  const std::string which = bank == 0 ? "E" : std::to_string(bank);
  const std::string extension = bank != 0 ? ".D50" : raw ? ".PAT" : ".SYX";
  if (set <= 1) return "RECOVER" + which + extension;
  return "RECOV" + which + "-" + std::to_string(set) + extension;
}

std::vector<std::string> RecoveryFallbacks() {
  std::vector<std::string> dirs;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (state != nullptr && state[0] == '/') dirs.push_back(std::string(state) + "/d50edit");
  else if (home != nullptr && home[0] == '/') dirs.push_back(std::string(home) + "/.local/state/d50edit");
  return dirs;
}

void KeepBank(int bank) {
  if ((bank == 1 || bank == 2) && Lib.Banks[bank - 1] != nullptr) Recovery.KeptBanks[bank - 1] = BankOf(bank);
  ForgetLoadedRecovery(bank);
}

void ForgetLoadedRecovery(int bank) {
  if (bank == 1 || bank == 2) Recovery.Loaded[bank - 1] = LoadedRecoveryFile{};
}

void KeepEditBuffer() { Recovery.KeptEditBuffer = Lib.EditBuffer; }

bool BankChanged(int bank) {
  return (bank == 1 || bank == 2) && Lib.Banks[bank - 1] != nullptr && BankOf(bank) != Recovery.KeptBanks[bank - 1];
}

bool EditBufferChanged() { return Lib.EditBuffer != Recovery.KeptEditBuffer; }

bool WriteRecoveryFiles() { return WriteAll(); }

void RecoverAndEnd(int) {
  const int code = FatalEndCode();
  ReleaseAllImages();   // as the normal shutdown does: the images go back to the heap first
  Halt(code);
}

void InstallRecovery() {
  SetCloseHandler(RecoverAndEnd);
  SetEmergencyHandler(RecoverFromAnywhere);
  SetFatalEndHook(FatalEndCode);
}

void ArmRecovery() {
  Recovery.Armed = true;
  Recovery.Written = false;
  Recovery.Lost = false;
  KeepBank(1);
  KeepBank(2);
  KeepEditBuffer();
}

void DisarmRecovery() {
  Recovery.Armed = false;
  Recovery.Loaded = {};
  if (Recovery.LoadedFolder >= 0) ::close(Recovery.LoadedFolder);
  Recovery.LoadedFolder = -1;
}
