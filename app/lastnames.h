// The banks' last file names: the name each bank was last loaded from or
// saved to on disk (L D, a bank from L S, S D, S S, a file named on the
// command line), offered by the file-name entry as its default and kept in
// the settings (`bank1file`, `bank2file`), so that the next start offers it
// too. Only the name is kept, never a folder: the entry names files in the
// current directory alone, and so does every value read back.
#pragma once
#include <cstdint>
#include <string>

constexpr const char* Bank1FileKey = "bank1file";
constexpr const char* Bank2FileKey = "bank2file";

// Reads both keys from the settings into Disk.LastName. A value the entry
// could not take (a folder, a dot, a blank or a control byte, more than 10
// characters) is named on standard error in one line and ignored; small
// letters are taken as capitals, as the entry takes them.
void ReadLastFileNames();
// After a successful load or save of `bank` (1 or 2) with the file `name`
// (without extension): the entry's default for that bank, and the setting
// written when it changed. A name the entry could not take (a file named on
// the command line, "My Bank.d50") is not kept. A settings file that cannot
// be written is said on standard error in one line; the load or save stands.
void KeepLastFileName(uint8_t bank, const std::string& name);
