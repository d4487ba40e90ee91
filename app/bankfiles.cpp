#include "app/bankfiles.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/lastnames.h"
#include "app/libops.h"
#include "app/recovery.h"
#include "app/unsaved.h"
#include "editor/screens.h"
#include "gfx/input.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"

namespace {

// ScratchWindow (31) is the file-name entry's underline and the directory window.
constexpr int ShownNameLength = 20;   // a found name is taken up to 20 characters
constexpr int16_t ListingSpacing = 10;
// Regular files alone: no directories and no hidden files, so only banks
// that can be loaded are listed.
constexpr uint8_t SearchAttributes = 0;
constexpr uint16_t ShortFileNoticeMs = 2000;   // as long as an error stays

std::string BankDigit() { return std::string(1, static_cast<char>('0' + Lib.CurrentBank)); }

}  // namespace

bool FileNameChar(uint8_t key) {
  return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || key == ':' || key == '_' || key == '-';
}

bool TypeableFileName(const std::string& name) {
  if (name.empty() || name.size() > FileNameLength) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return FileNameChar(static_cast<uint8_t>(c)); });
}

std::string IoErrorText(int16_t code) {
  switch (code) {
    case 0: return "";
    case 2: return "FILE DOES NOT EXIST !";
    case 5: return "FILE ACCESS DENIED !";
    case 100: return "DISK READ ERROR !";
    case 101: return "DISK WRITE ERROR ! ( Disk Full ?)";
    case 103: case 104: case 105: return "FILE NOT OPEN";
    case 150: return "DISK IS WRITE-PROTECTED !";
    case 151: return "UNKNOWN UNIT !";
    case 152: return "DRIVE NOT READY !";
    case 156: return "DISK SEEK ERROR !";
    case NotRegularFileCode: return "NOT A REGULAR FILE !";
    case LinkLoopCode: return "SYMBOLIC LINK LOOP !";
    default: return "DISK I/O ERROR NUMBER :" + NumberText(code, 4);
  }
}

void CheckIo(int16_t code) {
  Disk.IoError = code;
  Disk.IoFailed = code != 0;
  if (code != 0) ShowError(IoErrorText(code));
}

bool FileExists(const std::string& name) {
  RecordFile file;
  const int16_t code = FileOpenRead(file, name);
  if (code == 0) FileClose(file);
  // An entry that is there but cannot be read (no regular file, no
  // permission) exists: the load then says why it cannot be read.
  return code != 2 && code != 3;
}

void ReadBankFile(const std::string& name) {
  Disk.ShortFile = false;
  RecordFile file;
  CheckIo(FileOpenRead(file, name));
  if (Disk.IoFailed) return;
  int64_t bytes = 0;
  int16_t code = FileSizeBytes(file, bytes);
  // A bank file holds at least one whole patch and at most a bank: anything
  // else is no bank, and DiskBuffer is left as it was.
  const char* refused = nullptr;
  if (code == 0 && bytes < PatchSize) refused = "NOT A BANK FILE : NO WHOLE PATCH !";
  if (code == 0 && bytes > BankSize) refused = "NOT A BANK FILE : LONGER THAN A BANK !";
  if (code == 0 && refused == nullptr) code = FileReadBytes(file, Disk.DiskBuffer.data(), static_cast<size_t>(bytes));
  CheckIo(code);
  bool failed = Disk.IoFailed;
  CheckIo(FileClose(file));
  if (failed) Disk.IoFailed = true;
  if (refused != nullptr && !Disk.IoFailed) {
    ShowError(refused);
    Disk.IoFailed = true;
    return;
  }
  if (Disk.IoFailed || bytes == BankSize) return;
  // A short file: its bytes, the rest as the caller filled it (0xFF). Said,
  // so that a cut-off file is not taken for a whole bank.
  Disk.ShortFile = true;
  const int64_t patches = bytes / PatchSize;
  ShowMessage(patches < PatchesPerBank ? "BANK INCOMPLETE : " + std::to_string(patches) + " OF " +
                                             std::to_string(PatchesPerBank) + " PATCHES"
                                       : std::string("BANK INCOMPLETE : REVERB DATA CUT SHORT"));
  Delay(ShortFileNoticeMs);
}

void WriteBankFile(const std::string& name, int16_t records) {
  RecordFile file;
  CheckIo(FileCreate(file, name));
  if (Disk.IoFailed) return;
  records = std::clamp<int16_t>(records, 0, BankFileRecords);
  CheckIo(FileWriteRecords(file, Disk.DiskBuffer.data(), records));
  bool failed = Disk.IoFailed;
  // Closing after a failed write drops the temporary file; the old file stays.
  CheckIo(FileClose(file));
  if (failed) Disk.IoFailed = true;
}

void DiskToBank() {
  CurrentBankData() = Disk.DiskBuffer;
  ForgetLoadedRecovery(Lib.CurrentBank);   // a short file is not kept, but it replaced the bank too
}

void LoadInitBank() {
  // A short INITBANK.D50 leaves the tails as a short user load would: 0xFF.
  Disk.DiskBuffer.fill(EmptyDiskFill);
  ReadBankFile("INITBANK.D50");
  if (Disk.IoFailed) return;
  for (uint8_t bank : {2, 1}) {
    Lib.CurrentBank = bank;
    DiskToBank();
    DrawList();
    Lib.BankName[bank - 1] = "INITBANK";
    DrawBankName();
  }
}

bool ChooseLoadFile(const std::string& question, const std::string& heading, const std::string& extension,
                    std::string& file) {
  for (;;) {
    const uint8_t key = Prompt({'D', 'L', KeyEsc}, question);
    if (key == KeyEsc) return false;
    if (key == 'D') {
      ShowDirectory(30, 2 * Scr.CellHeight, 77, 19 * Scr.CellHeight, 33, extension);
      continue;
    }
    ShowMessage(heading + BankDigit());
    EnterFileName(Disk.FileName, 60, 23, Disk.LastName[Lib.CurrentBank - 1]);
    if (Disk.FileName.empty()) continue;
    file = Disk.FileName + "." + extension;
    if (!FileExists(file)) {
      ShowError(file + "   Does Not Exist !");
      continue;
    }
    ShowMessage(file + "   Loading From Disk");
    return true;
  }
}

bool ChooseSaveName(const std::string& question, const std::string& heading, const std::string& extension) {
  do {
    const uint8_t key = Prompt({'D', 'S', KeyEsc}, question);
    if (key == 'D') {
      ShowDirectory(30, 2 * Scr.CellHeight, 77, 19 * Scr.CellHeight, 30, extension);
    } else if (key == 'S') {
      ShowMessage(heading + BankDigit());
      EnterFileName(Disk.FileName, 60, 23, Disk.LastName[Lib.CurrentBank - 1]);
      if (!Disk.FileName.empty()) return true;
    }
  } while (In.LastKey != KeyEsc);
  return false;
}

void DiskLoad() {
  std::string file;
  if (!ChooseLoadFile("Disk Load :  D>ir,   L>oad,  <Esc>", "LOAD BANK  ", "D50", file)) return;
  Disk.DiskBuffer.fill(EmptyDiskFill);
  ReadBankFile(file);
  if (Disk.IoFailed) return;
  DiskToBank();
  // As on disk: nothing to recover; a short file's bank is not what the file
  // holds (its missing bytes read 0xFF), so it counts as changed.
  if (!Disk.ShortFile) KeepBank(Lib.CurrentBank);
  Lib.BankName[Lib.CurrentBank - 1] = Disk.FileName;
  KeepLastFileName(Lib.CurrentBank, Disk.FileName);
}

void DiskSave() {
  Disk.DiskBuffer.fill(EmptyDiskFill);
  if (!ChooseSaveName("Disk Save :  D>ir,   S>ave,  <Esc>", "SAVE BANK ", "D50")) return;
  ShowMessage(" " + Disk.FileName + ".D50     Saving to disk");
  Disk.DiskBuffer = CurrentBankData();
  // The name changes before the write, so it changes even if the write fails.
  Lib.BankName[Lib.CurrentBank - 1] = Disk.FileName;
  WriteBankFile(Disk.FileName + ".D50", BankFileRecords);
  if (!Disk.IoFailed) BankSaved(Lib.CurrentBank);
}

void ShowDirectory(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t firstColumn,
                   const std::string& extension) {
  const int16_t h = Scr.CellHeight;
  DefineWindow(ScratchWindow, x1, y1, x2, y2);
  SetWindowTitle(ScratchWindow, "DIRECTORY");
  OpenWindow(ScratchWindow, 0);
  Disk.DirectoryShown = true;
  // The cells in the order the names fill them; after the last cell the
  // names start again at the first, over the earlier ones.
  struct Cell {
    int16_t Column, Row;
    std::string Name;
  };
  std::vector<Cell> cells;
  size_t next = 0;
  int16_t column = firstColumn;
  const int16_t firstRow = static_cast<int16_t>(y1 / h + 2);
  int16_t row = firstRow;
  DirectorySearch search;
  int16_t result = FindFirst(search, "????????." + extension, SearchAttributes);
  while (result == 0) {
    std::string name;
    for (size_t i = TransferNameOffset; i < search.TransferArea.size() && name.size() < ShownNameLength; ++i) {
      uint8_t c = search.TransferArea[i];
      if (c < 32 || c > 126) break;
      name += static_cast<char>(c);
    }
    name = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
    if (next == cells.size()) cells.push_back({column, row, {}});
    cells[next++].Name = name;
    column += ListingSpacing;
    result = FindNext(search);
    if (column > x2 - ListingSpacing) {
      ++row;
      column = firstColumn;
    }
    if (row > y2 / h) {
      row = firstRow;
      next = 0;
    }
  }
  FindClose(search);
  // Each cell is written once, whole: the name cut at the cell's edge and
  // blanks after it, so no part of an earlier, longer name is left, and in
  // order from left to right, so that the one pixel column a text clears
  // beyond its end is drawn again by the name on its right.
  for (Cell& cell : cells) {
    cell.Name.resize(ListingSpacing, ' ');
    TextAt(cell.Column, cell.Row, cell.Name);
  }
}

void EnterFileName(std::string& name, int16_t column, int16_t row, const std::string& offered) {
  const int16_t baseline = static_cast<int16_t>(row * Scr.CellHeight + Scr.BaselineOffset);
  DefineWindow(ScratchWindow, column, baseline, column + FileNameLength - 1, baseline + 1);
  HideMouse();
  TextAt(column - 12, row, "File Name :");
  // The offered name stands in the field: Return takes it, Backspace edits
  // it, and the first character typed replaces it whole.
  name = TypeableFileName(offered) ? offered : std::string();
  bool replaceOnType = !name.empty();
  if (replaceOnType) TextAt(column, row, name);
  auto position = static_cast<int16_t>(column + name.size());
  do {
    WaitKey(ScratchWindow);
    CursorOff(ScratchWindow);
    uint8_t key = In.LastKey;
    if (FileNameChar(key) && std::exchange(replaceOnType, false)) {
      TextAt(column, row, std::string(name.size(), ' '));
      name.clear();
      position = column;
    }
    if (key == KeyBackspace) replaceOnType = false;
    if (FileNameChar(key)) {
      if (name.size() < FileNameLength) {
        TextAt(position, row, std::string(1, static_cast<char>(key)));
        name += static_cast<char>(key);
        ++position;
      }
    } else if (key == KeyBackspace) {
      if (position > column) {
        --position;
        TextAt(position, row, " ");
        name.pop_back();
      }
    } else if (key == KeyEsc) {
      name.clear();
    } else if (key != KeyReturn) {
      DropExtendedCode();
      Beep();
    }
  } while (In.LastKey != KeyReturn && In.LastKey != KeyEsc);
  ShowMouse();
  // A key typed after Return or Esc is dropped; LastKey keeps the answer.
  if (KeyPressed()) ReadKey();
}
