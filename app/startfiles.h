// The banks at start: INITBANK.D50 into both banks, then the files named on
// the command line (`d50edit FILE [FILE]`, a file manager's "Open with") into
// bank 1 and bank 2, with the checks and messages of the Load command.
#pragma once
#include <string>

// The bank name a file gives: its name without folder and extension, in
// capitals, at most 10 characters (as a name typed at the Load command).
std::string BankNameOfPath(const std::string& path);
// Loads `path` into the current bank as L D (a .D50 file) or L S (a .syx
// file, or a .mid file: its D-50 system exclusive) would. False, with the message shown, when it could not be loaded
// (the bank is then as it was).
bool LoadFileIntoBank(const std::string& path);
// Without files: LoadInitBank. With files: INITBANK.D50 when it is there
// (else the banks start empty), then each file into its bank; a file that
// cannot be loaded leaves its bank as it was, and the program goes on.
// Disk.IoFailed is set only when the program cannot go on.
void LoadStartBanks();
