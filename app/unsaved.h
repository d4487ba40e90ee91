// Unsaved work in the librarian: what differs from what was last loaded,
// received or saved (app/recovery.h keeps those records), the questions
// before it would be replaced or left, and the recovery files of an earlier
// run offered at start.
#pragma once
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
// the files stay on disk.
void OfferRecoveryFiles();
