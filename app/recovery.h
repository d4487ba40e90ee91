// Nothing lost at an unplanned end: when the window is closed, on SIGINT or
// SIGTERM, and at the two fatal ends (a toolkit error, a MIDI interface that
// stops answering), both banks and the EditBuffer are first written to new
// files in the current directory, and standard output says where they went.
//
// Files of one recovery: RECOVER1.D50 and RECOVER2.D50 (the two banks as bank
// files, 34,944 bytes each, loadable with L, D, L) and RECOVERE.PAT (the
// EditBuffer, 448 bytes). An existing file is never overwritten: when a name
// of the set is taken (in any case), the next set is used, RECOV1-2.D50,
// RECOV2-2.D50, RECOVE-2.PAT, and so on up to -999; every name stays
// typeable in the file-name entry.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int LastRecoverySet = 999;

struct RecoveryState {
  bool Armed = false;     // the banks hold the user's work (from the start-up load to the exit)
  bool Written = false;   // this run has written its recovery files already
  std::vector<std::string> Files;   // paths written by the last recovery
};
inline RecoveryState Recovery;

// The librarian's start: the close handler (window, SIGINT, SIGTERM) and the
// fatal-end hook (platform/halt.h, run by the toolkit's and the MIDI driver's
// fatal ends) write the recovery files once the banks are armed.
void InstallRecovery();
void ArmRecovery();      // after the start-up load filled the banks
void DisarmRecovery();   // the user confirmed the exit: the banks are released

// File name of recovery set n (1 = the plain names) for bank 1, bank 2 or,
// with `bank` 0, the EditBuffer.
std::string RecoveryName(int bank, int set);
// Writes the three files when armed and not written yet; each line of
// standard output names a file written (or one that could not be).
void WriteRecoveryFiles();
// The close handler: the recovery files, then the end with exit code 0.
void RecoverAndEnd(int signal);
