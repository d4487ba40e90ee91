// .syx files in the librarian: the S>ysex choice of the Load and Save
// commands. A load reads the file with the shared .syx reader and its checks
// and puts what it holds where it belongs: a bank dump (one-way, or a recorded
// handshake dump) replaces the current bank, one single patch becomes the
// copied patch, several single patches fill the bank from the cursor's slot.
// A file that fails a check changes nothing. A save writes the current bank as
// the D-50's one-way dump through the same safe write as bank files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/syxfile.h"

// Larger files are refused unread: the one limit d50bank keeps too.
constexpr int64_t SysexFileLimit = SyxFileLimit;

struct SysexFileState {
  SyxImage Image;               // what the last ReadSysexFile found
  int16_t PatchesLoaded = 0;    // slots filled by the last load of several patches
};
inline SysexFileState SysexFiles;

// The message line's text for a fault of the reader.
std::string SysexFaultText(SyxFault fault);
// Reads the file into SysexFiles.Image. False, with its message shown (a file
// error through CheckIo, a fault of the file with ShowError), when it cannot
// be read or is not a good D-50 file; nothing else is changed then.
bool ReadSysexFile(const std::string& name);
// Puts SysexFiles.Image into the library: a bank into the current bank (named
// Disk.FileName), one patch into the EditBuffer (COPY mode), several patches
// into the slots from the cursor on after a Y/N question.
void SysexToLibrary();
// Writes the bytes through the safe write of bank files; the outcome is in
// Disk.IoFailed (CheckIo has shown any failure).
void WriteSysexFile(const std::string& name, const std::vector<uint8_t>& bytes);
// The two dialogs of the message line.
void SysexLoad();
void SysexSave();
