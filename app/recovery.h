// Nothing lost at an unplanned end: when the window is closed, on an ending
// signal (SIGINT, SIGTERM, SIGHUP, ...; platform/halt.h), when the display
// goes away and at the two fatal ends (a toolkit error, a MIDI interface that
// stops answering), what the user would lose is first written to new files,
// and standard output says where each went.
//
// Only what differs from what it held when it was last loaded, received or
// saved is written: a record of each bank and of the EditBuffer is kept at
// those moments (the start-up load, L D, a complete bulk dump, S D; for the
// EditBuffer a copy from a slot, a fetch from the D-50, a store into a slot).
// With nothing changed no file is written.
//
// Files of one recovery: RECOVER1.D50 and RECOVER2.D50 (the banks as bank
// files, 34,944 bytes each, loadable with L, D, L) and RECOVERE.SYX (the
// EditBuffer as the D-50's own single-patch temporary-area messages, as
// `d50bank export --patch` writes; raw 448 bytes as RECOVERE.PAT when it
// holds bytes a .syx cannot carry). An existing file is never overwritten:
// when a name of the set is taken (in any case), the next set is used,
// RECOV1-2.D50, RECOV2-2.D50, RECOVE-2.SYX, and so on up to -999; every bank
// name stays typeable in the file-name entry.
//
// Where the current directory cannot take a file, it goes to
// $XDG_STATE_HOME/d50edit/ (else ~/.local/state/d50edit/), then to a private
// folder (mode 0700) under $TMPDIR (else /tmp). A file that could be written
// nowhere is reported on standard error and the run ends with exit code 1.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/bank.h"

constexpr int LastRecoverySet = 999;
constexpr int ExitWorkLost = 1;   // a recovery file could not be written anywhere

// A recovery file of an earlier run loaded at start, as it was found there:
// it is removed once what it holds has been saved (app/unsaved.h).
struct LoadedRecoveryFile {
  std::string Name;   // in the folder it was found in; "" : none
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0, ModifiedNs = 0;
};

struct RecoveryState {
  bool Armed = false;     // the banks hold the user's work (from the start-up load to the exit)
  bool Written = false;   // this run has written its recovery files already
  bool Lost = false;      // ... and a file could not be written anywhere
  std::vector<std::string> Files;   // paths written by the last recovery
  // What each bank and the EditBuffer held when last loaded, received or saved.
  std::array<Bank, 2> KeptBanks{};
  PatchData KeptEditBuffer{};
  // The recovery files loaded at start (bank 1, bank 2, the EditBuffer) and
  // the folder they were found in, open from then to the exit (-1 : none).
  std::array<LoadedRecoveryFile, 3> Loaded{};
  int LoadedFolder = -1;
};
inline RecoveryState Recovery;

// The librarian's start: the close handler (window, signals), the emergency
// handler and the fatal-end hook (platform/halt.h, run by the toolkit's and
// the MIDI driver's fatal ends) write the recovery files once the banks are armed.
void InstallRecovery();
void ArmRecovery();      // after the start-up load filled the banks: all three are kept as they are
void DisarmRecovery();   // the user confirmed the exit: the banks are released (and the loaded files' folder closed)

// The moments a bank (1 or 2) or the EditBuffer is loaded, received or saved.
// A bank kept so no longer holds what a loaded recovery file held (a load
// replaced it, or a save, which removes the file, kept it).
void KeepBank(int bank);
// A bank replaced by a load: its loaded recovery file stays on disk.
void ForgetLoadedRecovery(int bank);
void KeepEditBuffer();
bool BankChanged(int bank);
bool EditBufferChanged();

// File name of recovery set n (1 = the plain names) for bank 1, bank 2 or,
// with `bank` 0, the EditBuffer (`raw`: the 448-byte form).
std::string RecoveryName(int bank, int set, bool raw = false);
// The folders tried after the current directory, in order.
std::vector<std::string> RecoveryFallbacks();
// Writes what changed when armed and not written yet; each line of standard
// output names a file written, one unchanged, or one that could not be
// written. Answers true when nothing was lost.
bool WriteRecoveryFiles();
// The close handler: the recovery files, then the end with exit code 0
// (ExitWorkLost when something could not be written).
void RecoverAndEnd(int signal);
