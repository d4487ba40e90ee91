/*
 * Picks the reader for a file by its extension alone and puts the result into the bank that
 * Lib.CurrentBank selects, so LoadStartBanks sets that number before each load. Disk carries the
 * name, the raw bytes and the failure flag between the steps.
 */
#include "app/startfiles.h"

#include <algorithm>
#include <cctype>

#include "app/bankfiles.h"
#include "app/lastnames.h"
#include "app/libops.h"
#include "app/recovery.h"
#include "app/sysexfiles.h"
#include "editor/screens.h"
#include "gfx/input.h"
#include "model/bank.h"
#include "model/disk.h"
#include "platform/options.h"

namespace {

constexpr size_t BankNameLength = 10;
constexpr uint8_t EmptyBankFill = 0xFF;   // as a short bank file leaves the bytes it lacks

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "v1.2/pads" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// The cut to ten comes after the extension is dropped: "/tmp/strings.old.d50" gives "STRINGS.OL".
// A name such as ".d50" stays whole, since its dot is at position 0. Bytes are replaced one by
// one, so a two-byte UTF-8 letter takes two places.
std::string BankNameOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  std::string shown;
  for (char c : name) {
    if (shown.size() == BankNameLength) break;
    const auto u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
    shown += u >= 32 && u < 127 ? static_cast<char>(u) : '_';
  }
  return shown;
}

bool LoadFileIntoBank(const std::string& path) {
  const std::string ext = LowerExtension(path);
  Disk.FileName = BankNameOfPath(path);
  if (ext == "syx" || ext == "mid") {
    ShowMessage(Disk.FileName + (ext == "mid" ? ".MID" : ".SYX") + "   Loading From Disk");
    if (!ReadSysexFile(path)) return false;
    // Reports nothing back, so true also covers a replace question answered with N.
    SysexToLibrary();
    return true;
  }
  if (ext != "d50") {
    ShowError("NOT A .D50, .SYX OR .MID FILE !");
    return false;
  }
  ShowMessage(Disk.FileName + ".D50   Loading From Disk");
  // Filled before the read so that the tail a short file lacks does not keep bytes of an earlier
  // load.
  Disk.DiskBuffer.fill(EmptyBankFill);
  ReadBankFile(path);
  if (Disk.IoFailed) return false;
  DiskToBank();
  // As on disk: nothing to recover; a short file's bank counts as changed.
  if (!Disk.ShortFile) KeepBank(Lib.CurrentBank);
  Lib.BankName[Lib.CurrentBank - 1] = Disk.FileName;
  KeepLastFileName(Lib.CurrentBank, Disk.FileName);
  return true;
}

void LoadStartBanks() {
  if (Machine.Files.empty()) {
    LoadInitBank();
    return;
  }
  if (FileExists("INITBANK.D50")) {
    LoadInitBank();
  } else {
    for (uint8_t bank : {1, 2}) {
      Lib.CurrentBank = bank;
      CurrentBankData().fill(EmptyBankFill);
    }
  }
  Disk.IoFailed = false;   // a bad INITBANK.D50 was named; the files are what was asked for
  for (size_t i = 0; i < Machine.Files.size(); ++i) {
    Lib.CurrentBank = static_cast<uint8_t>(i + 1);
    // The result is ignored so that a first file that fails does not keep the second from its
    // turn.
    LoadFileIntoBank(Machine.Files[i]);
    DrawList();
    DrawBankName();
  }
  Lib.CurrentBank = 1;
  Disk.IoFailed = false;
}
