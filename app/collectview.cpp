/*
 * Runs a keyboard-driven list of the collection's sounds in the current bank's column, and adds a
 * bank to the collection. CollectionCommand opens the database, loads the sounds into
 * CollectView.All and reads keys until Esc or a successful copy. NarrowList must run before
 * anything is drawn: it fills Shown with indexes into All, and the drawing, the find line and
 * CopyHit all reach a sound through Shown. CopyHit hands the chosen patch over in Lib.EditBuffer
 * with Lib.PatchCopied set.
 */
#include "app/collectview.h"

#include <algorithm>

#include "app/libops.h"
#include "app/recovery.h"
#include "editor/screens.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "midi/d50msg.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/transcript.h"

namespace {

constexpr uint8_t FirstListRow = 4, LastListRow = 19, PageRows = 16;
constexpr int16_t CursorRowWindow = 25;   // the librarian's cursor row
constexpr size_t LongestTyped = PatchNameLength;
constexpr int LargestCount = 999;

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bank 1 gives column 31 and bank 2 column 55, the same columns DrawEntry uses for the bank's own
// rows.
int16_t FirstColumn() { return static_cast<int16_t>(24 * Lib.CurrentBank + 7); }

// A typed character that can stand in a patch name.
bool NameKey(uint8_t key) {
  return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || (key >= '0' && key <= '9') ||
         key == ' ' || key == '-';
}

std::string RowText(int index) {
  // Rows past the last hit are blanks, so a shorter result leaves nothing of the earlier list.
  if (index >= static_cast<int>(CollectView.Shown.size())) return std::string(22, ' ');
  const ListSound& s = CollectView.All[CollectView.Shown[static_cast<size_t>(index)]];
  std::string text(s.Name.begin(), s.Name.end());
  // The cap at 999 keeps the count to three digits, so the unsigned 4 - count.size() below cannot
  // wrap. A single copy shows no number; 12 copies end the row in "  12".
  std::string count = s.Copies > 1 ? std::to_string(std::min(s.Copies, LargestCount)) : "";
  return text + std::string(4 - count.size(), ' ') + count;
}

void DrawRow(uint8_t row, bool highlight) {
  const int16_t column = FirstColumn();
  const int16_t baseline = static_cast<int16_t>(row * Scr.CellHeight + Scr.BaselineOffset);
  DefineWindow(CursorRowWindow, column, static_cast<int16_t>(baseline - TextHeight("M")),
               static_cast<int16_t>(column + 21), static_cast<int16_t>(baseline - 1));
  SelectWindow(CursorRowWindow);
  FillWindow(0);
  // The first list row shows index Top: with Top 16, row 6 shows index 18.
  const std::string text = RowText(CollectView.Top + row - FirstListRow);
  TextAt(column, row, text);
  if (highlight) {
    SelectWindow(CursorRowWindow);
    InvertWindow();
  }
}

// The hit under the cursor (an index into Shown), or -1.
int CursorHit() {
  const int i = CollectView.Top + CollectView.Row - FirstListRow;
  // With nothing found the index is 0 and the size 0, so the answer is -1; callers must test for
  // it before indexing Shown.
  return i < static_cast<int>(CollectView.Shown.size()) ? i : -1;
}

// The command line: what was typed and where the hit under the cursor lies.
void ShowFindLine() {
  std::string line = "FIND : " + CollectView.Typed + "_";
  const int hit = CursorHit();
  std::string source;
  if (hit >= 0) {
    std::string error;
    const ListSound& s = CollectView.All[CollectView.Shown[static_cast<size_t>(hit)]];
    // If the source cannot be read, the line simply goes without it; the list stays usable.
    if (PatchSource(CollectView.Db, s.PatchId, source, error)) {
      line += "  " + source;
    }
  } else {
    line += "  NOTHING FOUND";
  }
  if (line.size() > 44) line.resize(44);
  ShowMessage(line);
  if (hit >= 0)
    TranscriptLine("row", "C " + RowText(hit) + " " + source);
}

void ShowCount() {
  // DrawBankName takes no text, so the count stands in the bank's name while it is drawn and the
  // real name is put back afterwards.
  const std::string kept = Lib.BankName[Lib.CurrentBank - 1];
  Lib.BankName[Lib.CurrentBank - 1] = std::to_string(CollectView.Shown.size()) + " FOUND";
  DrawBankName();
  Lib.BankName[Lib.CurrentBank - 1] = kept;
}

// Makes the hit the copied patch, as Return on a bank row does.
bool CopyHit() {
  const int hit = CursorHit();
  if (hit < 0) return false;
  std::string error;
  PatchData patch{};
  bool hasReverb = false;
  std::array<uint8_t, ReverbAreaSize> reverb{};
  const ListSound& s = CollectView.All[CollectView.Shown[static_cast<size_t>(hit)]];
  // The patch is read into a local first, so a failed read leaves the EditBuffer and the copied
  // state as they were and the caller stays in the list.
  if (!ReadPatch(CollectView.Db, s.PatchId, patch, hasReverb, reverb, error)) {
    ShowError("COLLECTION CANNOT BE READ !");
    return false;
  }
  Lib.EditBuffer = patch;
  KeepEditBuffer();   // it is in the collection: nothing to recover
  Lib.PatchCopied = true;
  ShowPatchName();
  if (Lib.Audition) SendEditBuffer();   // heard at once, in the D-50's temporary area
  return true;
}

}  // namespace

std::string CollectionPath() { return Machine.Collection.empty() ? DefaultCollectionPath() : Machine.Collection; }

void NarrowList(const std::string& typed) {
  std::string needle;
  for (char c : typed) needle += LowerChar(c);
  // A name that holds the longer text also holds the shorter one, so going from "BA" to "BAS"
  // needs to search the shown hits alone. Backspace from "BAS" to "BA" can bring sounds back and
  // searches all of them.
  const bool grew = typed.size() > CollectView.Typed.size() && typed.compare(0, CollectView.Typed.size(), CollectView.Typed) == 0;
  std::vector<uint32_t> from;
  if (grew) {
    // The swap also empties Shown, which is refilled below in the same order, so the hits stay
    // sorted as All is.
    from.swap(CollectView.Shown);
  } else {
    from.resize(CollectView.All.size());
    for (uint32_t i = 0; i < from.size(); ++i) from[i] = i;
  }
  CollectView.Shown.clear();
  for (uint32_t i : from)
    if (needle.empty() || CollectView.All[i].Names.find(needle) != std::string::npos) CollectView.Shown.push_back(i);
  CollectView.Typed = typed;
  // The old page and row may lie beyond the new, shorter result, so the cursor returns to the
  // first hit.
  CollectView.Top = 0;
  CollectView.Row = FirstListRow;
}

void DrawCollectionList() {
  SetTextStyle(DefaultFont, HorizDir, 1);
  for (uint8_t r = FirstListRow; r <= LastListRow; ++r) DrawRow(r, r == CollectView.Row && CursorHit() >= 0);
}

void CollectionCommand() {
  CollectView = CollectionViewState{};
  CollectionDb& db = CollectView.Db;
  std::string error;
  if (!OpenCollection(db, CollectionPath(), false, error)) {
    // rfind at position 0 tests whether the error begins with these words; any other failure to
    // open gets the general message.
    ShowError(error.rfind("no collection", 0) == 0 ? "No collection: B, or d50bank collect add DIR"
                                                   : "COLLECTION CANNOT BE READ !");
    return;
  }
  ShowMessage("Reading the collection .....");
  if (!LoadSoundList(db, CollectView.All, error)) {
    // db refers to CollectView.Db, so this assignment resets the database object along with the
    // list.
    CollectView = CollectionViewState{};
    ShowError("COLLECTION CANNOT BE READ !");
    return;
  }
  if (CollectView.All.empty()) {
    CollectView = CollectionViewState{};
    ShowError("The collection is empty: d50bank collect add DIR");
    return;
  }
  SaveUnder(LibraryPanelWindow);
  // The empty text matches every name and is no longer than the empty Typed, so Shown is filled
  // from the whole of All.
  NarrowList("");
  bool redraw = true;
  for (;;) {
    // Set when the page or the hits change; Up and Down repaint just the two rows they touch.
    if (redraw) {
      DrawCollectionList();
      ShowCount();
      redraw = false;
    }
    ShowFindLine();
    WaitKey(0);
    uint8_t key = In.LastKey;
    // 0 stands for a mouse click or the first half of an extended key, whose code is then waiting
    // in the key buffer.
    if (key == 0) {
      if (!KeyPressed()) continue;   // a click: the list takes none
      key = ReadKey();
      const int last = static_cast<int>(CollectView.Shown.size()) - 1;
      // Integer division rounds down to a page start: 40 hits give last 39 and lastTop 32. With no
      // hits it is 0, so page down does nothing.
      const int lastTop = last < 0 ? 0 : last / PageRows * PageRows;
      const int hit = CursorHit();
      if (key == ScanUp && CollectView.Row > FirstListRow) {
        DrawRow(CollectView.Row, false);
        DrawRow(--CollectView.Row, true);
      } else if (key == ScanDown && CollectView.Row < LastListRow && hit >= 0 && hit < last) {
        DrawRow(CollectView.Row, false);
        DrawRow(++CollectView.Row, true);
      } else if (key == ScanPgUp && CollectView.Top > 0) {
        // Top is a multiple of 16 and above 0 here, so it cannot go negative; the earlier page is
        // full, so the cursor row still has a hit.
        CollectView.Top -= PageRows;
        redraw = true;
      } else if (key == ScanPgDn && CollectView.Top < lastTop) {
        // With 40 hits, paging from Top 16 to 32 with the cursor on row 15 would point at index
        // 43; the loop below moves it up to row 11, index 39.
        CollectView.Top += PageRows;
        // The cursor row stays, unless the last page ends above it.
        while (CollectView.Row > FirstListRow && CursorHit() < 0) --CollectView.Row;
        redraw = true;
      } else if (key != ScanUp && key != ScanDown && key != ScanPgUp && key != ScanPgDn) {
        Beep();
      }
      continue;
    }
    if (key == KeyEsc) break;
    if (key == KeyReturn) {
      if (CursorHit() < 0) {
        Beep();
        continue;
      }
      // A failed read has shown its error already, so the list goes on and another sound can be
      // tried.
      if (CopyHit()) break;
      continue;
    }
    if (key == KeyBackspace) {
      if (CollectView.Typed.empty()) {
        Beep();
        continue;
      }
      NarrowList(CollectView.Typed.substr(0, CollectView.Typed.size() - 1));
      redraw = true;
      continue;
    }
    if (NameKey(key) && CollectView.Typed.size() < LongestTyped) {
      NarrowList(CollectView.Typed + static_cast<char>(key));
      redraw = true;
      continue;
    }
    Beep();
  }
  // Esc and a successful copy both come here: the list was drawn over the bank's column and name,
  // which are now drawn again.
  DrawLibraryScreen();
  DrawList();
  DrawBankName();
  CollectView = CollectionViewState{};   // the list's memory and the database let go
}

void AddBankToCollection() {
  CollectionDb db;
  std::string error;
  int patches = 0;
  // The bank is added only if the opening succeeded; both failures give the same message.
  if (!OpenCollection(db, CollectionPath(), true, error) ||
      !AddBankImage(db, CurrentBankData(), Lib.BankName[Lib.CurrentBank - 1], patches, error)) {
    ShowError("COLLECTION CANNOT BE WRITTEN !");
    return;
  }
  ShowMessage("BANK ADDED TO COLLECTION : " + std::to_string(patches) + " PATCHES");
  // The command line is written over this message as soon as the librarian's loop resumes, so it
  // is held for two seconds.
  Delay(2000);
}
