// Bank files on disk: .D50 files holding the raw 34,944-byte bank image as
// 273 records of 128 bytes, the start-up load of INITBANK.D50, the load and
// save dialogs of the message line and the directory listing.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "model/disk.h"

constexpr int16_t BankFileRecords = 273;
constexpr size_t FileNameLength = 10;   // the file-name entry's field

// The message for a file result code ("" for 0).
std::string IoErrorText(int16_t code);
void CheckIo(int16_t code);
bool FileExists(const std::string& name);
void ReadBankFile(const std::string& name);
void WriteBankFile(const std::string& name, int16_t records);
void DiskToBank();
void LoadInitBank();
void DiskLoad();
void DiskSave();
// The file dialogs' common part on the message line. A load: the question
// (D>ir, L>oad, <Esc>), the listing of `extension` files, the name entry under
// `heading` and the bank's digit, and the check that the file is there; true
// with `file` (name and extension) and "Loading From Disk" shown, false on Esc.
bool ChooseLoadFile(const std::string& question, const std::string& heading, const std::string& extension,
                    std::string& file);
// A save: the question (D>ir, S>ave, <Esc>), the listing, the name entry; true
// with the name in Disk.FileName, false on Esc.
bool ChooseSaveName(const std::string& question, const std::string& heading, const std::string& extension);
// The "DIRECTORY" window over columns x1..x2, pixel rows y1..y2, listing the
// regular, non-hidden files with the extension ("D50") in the current
// directory, sorted by name with case ignored, four to a row from the first
// column, each in a 10-column cell written whole; after 64 names the listing
// starts again at the top over the earlier ones.
void ShowDirectory(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t firstColumn,
                   const std::string& extension);
// The characters a file name may have. "/" and "." are not among them, so a
// typed name can only name a file in the current directory; a colon is just a
// character of the name on this system.
bool FileNameChar(uint8_t key);
// A name the entry takes: 1 to FileNameLength characters, each a FileNameChar.
bool TypeableFileName(const std::string& name);
// The name entry on the message line; Esc answers "". `offered` (the bank's
// last file name, "" : none) stands in the field at first: Return takes it,
// Backspace edits it, a character typed replaces it. A name the entry could
// not take is not offered.
void EnterFileName(std::string& name, int16_t column, int16_t row, const std::string& offered = "");
