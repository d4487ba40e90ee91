// Unsaved work in the librarian: what differs from what was last loaded,
// received or saved (app/recovery.h keeps those records), the questions
// before it would be replaced or left, and the recovery files of an earlier
// run offered at start.
#pragma once
#include <cstdint>
#include <string>

// "BANK 1", "BANK 1, 2", "BANK 2, EDIT", "EDIT BUFFER", ... ; "" when
// nothing is unsaved.
std::string UnsavedText();
// Before a load replaces the current bank: true when it may (the bank is as
// last loaded, received or saved, or the user answered Y).
bool ConfirmReplaceBank();
// Brings the marks beside the banks' names up to date: each bank whose
// unsaved state changed has its label drawn again (and an "unsaved" line,
// "1 yes" or "1 no", in the transcript).
void ShowUnsavedMarks();
// Q: the exit question, naming what is unsaved. On Y with unsaved work the
// recovery files are written first (standard output names them); when one
// could be written nowhere the program says so and does not end.
bool ConfirmExit();

// The newest set of recovery files in the current directory (1 = the plain
// names), 0 when there is none.
int NewestRecoverySet();
// At start, after the banks are loaded and kept: recovery files of an
// earlier run are named on the command line with a question; Y loads them
// byte for byte (RECOVERn.D50 into bank n, RECOVERE.SYX into the edit
// buffer as a copied patch). They stay unsaved until the user saves them, so
// the files stay on disk until then (BankSaved removes them). N leaves them
// where they are, and that set is not offered again (the settings keep its
// fingerprint, `recoverydeclined`); each later start says on standard output
// that it is there. A newer set is offered as ever.
void OfferRecoveryFiles();
// After a bank (1 or 2) was saved to disk as Disk.FileName: kept as saved,
// its name the entry's default (app/lastnames.h), and the recovery file it
// was loaded from at start removed, as long as no load replaced it since.
// The EditBuffer's file goes once a save leaves nothing unsaved and no bank
// file of the set is still to be saved. Only a file that is still the one
// loaded (the same regular file, unchanged) is removed, in the folder it was
// found in; each removal, and each that fails, is said in one line.
void BankSaved(uint8_t bank);

constexpr const char* RecoveryDeclinedKey = "recoverydeclined";
