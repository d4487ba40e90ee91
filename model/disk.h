// The disk side of the bank model: the buffer a bank file is read into and
// written from, the last file name typed, the result of the last file
// operation, and whether the directory listing covers the library panel
// (the library panel's drawer clears it, the listing sets it).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "model/bank.h"

struct DiskState {
  std::array<uint8_t, BankSize> DiskBuffer{};
  std::string FileName;        // the last name typed, without extension
  std::array<std::string, 2> LastName{};   // each bank's last file name on disk, the name entry's default
  int16_t IoError = 0;
  bool IoFailed = false;
  bool InitBankFailed = false;   // no bank to start from (INITBANK.D50 unreadable, no file named): ExitNoInitBank
  bool ShortFile = false;      // the last bank file read held less than a bank (whole patches at least)
  bool DirectoryShown = false;
};
inline DiskState Disk;
constexpr int ExitNoInitBank = 6;   // the exit code of a run that found no readable INITBANK.D50
