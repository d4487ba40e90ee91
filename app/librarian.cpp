#include "app/librarian.h"

#include <utility>

#include "app/bankfiles.h"
#include "app/collectview.h"
#include "app/lastnames.h"
#include "app/libops.h"
#include "app/portchoice.h"
#include "app/recovery.h"
#include "app/startfiles.h"
#include "app/sysexfiles.h"
#include "app/transfers.h"
#include "app/unsaved.h"
#include "editor/keys.h"
#include "editor/levels.h"
#include "editor/screens.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "graphs/editstate.h"
#include "graphs/envelope.h"
#include "midi/bulk.h"
#include "midi/d50msg.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/graph.h"
#include "platform/keyboard.h"

namespace {

constexpr uint8_t FirstListRow = 4, LastListRow = 19, LastPage = 3;
constexpr int16_t Bank1Column = 30, Bank2Column = 54;   // clicks right of these select the bank
constexpr int16_t PageUpRow = 2, PageDownRow = 19;       // click rows acting as the page keys
constexpr uint16_t LeftButtonOnly = 1;
constexpr uint16_t NoticeMs = 2000;
constexpr uint16_t PageClickRepeatMs = 100;   // as a held hot letter repeats

void EditCurrentPatch();

void StatusOnLibrary() { DrawStatusLine(0, Scr.CellHeight / 3); }

void DrawBothLists() {
  const uint8_t kept = Lib.CurrentBank;
  for (uint8_t bank : {uint8_t{1}, uint8_t{2}}) {
    Lib.CurrentBank = bank;
    DrawList();
  }
  Lib.CurrentBank = kept;
}

void ToggleMessage(const std::string& text) {
  ShowMessage(text);
  Delay(NoticeMs);
}

void LoadCommand() {
  uint8_t key = Prompt({'T', 'F', 'D', 'S', KeyEsc}, "LOAD ? T>arget, F>etch, D>isk, S>ysex, <Esc>");
  // A bank dump, a fetch or a bank file replaces the bank: a changed one is not dropped unasked.
  if ((key == 'T' || key == 'F' || key == 'D') && !ConfirmReplaceBank()) return;
  if (key == 'F') {
    FetchBankCommand();   // patch by patch: nobody at the D-50
  } else if (key == 'T') {
    ShowMessage("Select Bulk Dump on D-50");
    ReceiveBank();
    // A complete dump: the bank holds what the D-50 holds.
    if (Mpu.MpuPresent && Handshake.GotEod && !Handshake.HandshakeFailed) KeepBank(Lib.CurrentBank);
    DrawList();
    if (Lib.Audition) SendProgramChange(static_cast<uint8_t>(CurrentPatch() - 1));
    DrawBankName();
  } else if (key == 'D' || key == 'S') {
    SaveUnder(LibraryPanelWindow);
    if (key == 'D') DiskLoad(); else SysexLoad();
    if (Disk.DirectoryShown) DrawLibraryScreen();
    DrawList();
    DrawBankName();
  }
}

void SaveCommand() {
  uint8_t key = Prompt({'T', 'W', 'D', 'S', KeyEsc}, "SAVE ? T>arget, W>rite, D>isk, S>ysex, <Esc>");
  if (key == 'W') {
    SendOneWayCommand();   // DT1 into the D-50's memory: nobody at the D-50
  } else if (key == 'T') {
    ShowMessage("Select Bulk Load on D-50");
    SendBank();
    // The D-50 acknowledged the end: the read-back can tell what it holds.
    if (Mpu.MpuPresent && Handshake.GotAck && !Handshake.HandshakeFailed) OfferVerify();
    DrawList();
    if (Lib.Audition) SendProgramChange(static_cast<uint8_t>(CurrentPatch() - 1));
    DrawBankName();
  } else if (key == 'D' || key == 'S') {
    SaveUnder(LibraryPanelWindow);
    if (key == 'D') DiskSave(); else SysexSave();
    if (Disk.DirectoryShown) DrawLibraryScreen();
    DrawBankName();
  }
}

// Carries out a command key; answers true when the exit was confirmed.
bool CommandKey(uint8_t key) {
  if (key >= '1' && key <= '7') {
    NoteToggle();
    ShowMessage("NOTE ON    Velocity: " + NumberText(Notes.TestVelocity, 3));
    return false;
  }
  switch (key) {
    case '0': StepVelocity(); break;
    case 'L': LoadCommand(); break;
    case 'S': SaveCommand(); break;
    case 'A':
      Lib.Audition = !Lib.Audition;
      ToggleMessage(Lib.Audition ? "Audition : On" : "Audition : Off");
      break;
    case 'N':
      Lib.RolandNumbering = !Lib.RolandNumbering;
      DrawBothLists();   // every row in the new numbering, none left in the old
      ToggleMessage(Lib.RolandNumbering ? "Roland Style Patch Numbering :  On"
                                        : "Roland Style Patch Numbering : Off");
      break;
    case KeyReturn: CopyOrRelease(); break;
    case ' ':
    case 'E': EditCurrentPatch(); break;
    case 'I': InitializeBank(); break;
    case 'R': SwapReverb(); break;
    case 'M': ChooseMidiPort(); break;
    case 'K': CheckMidiCommand(); break;
    case 'C': CollectionCommand(); break;     // app/collectview.cpp
    case 'B': AddBankToCollection(); break;
    case 'Q': return ConfirmExit();
    default: Beep(); break;
  }
  return false;
}

// Where a left click takes the cursor: a bank, a list row and a page key.
struct ClickTarget {
  uint8_t Bank = 1;
  uint8_t Row = FirstListRow;
  uint8_t Key = 0;   // ScanPgUp or ScanPgDn on the page rows, else 0
};

// Reads the mouse again and maps a left click onto the lists and the page
// rows; false when the left button alone is no longer down. A tap (pressed
// and let go before the key wait's poll) is not read again: its click is
// the one that poll gave.
// A click on cell row r lands on list row r + 1 (the row whose text stands on
// that cell's bottom edge).
bool ReadClick(ClickTarget& target) {
  if (!In.ClickReleased) PollMouse();
  if (In.LastButtons != LeftButtonOnly) return false;
  // While the button is held every pass comes here at once: let a moment
  // pass so that holding it does not keep a core busy.
  IdleWait();
  target = ClickTarget{Lib.CurrentBank, Lib.CursorRow, 0};
  if (In.ClickColumn > Bank2Column) {
    target.Bank = 2;
  } else if (In.ClickColumn > Bank1Column) {
    target.Bank = 1;
  }
  if (In.ClickColumn > Bank1Column && In.ClickRow >= FirstListRow - 1 && In.ClickRow <= LastListRow - 1)
    target.Row = static_cast<uint8_t>(In.ClickRow + 1);
  if (In.ClickRow == PageUpRow) target.Key = ScanPgUp;
  if (In.ClickRow == PageDownRow) target.Key = ScanPgDn;
  return true;
}

// Whether the click moves the cursor: another bank, row or page. A click on
// the row the cursor is on changes nothing (a new one tells the D-50 once,
// below); every further poll of a button held there tells it nothing.
bool ClickMoves(const ClickTarget& target) {
  if (target.Bank != Lib.CurrentBank || target.Row != Lib.CursorRow) return true;
  const uint8_t page = Lib.BankPage[target.Bank - 1];
  return (target.Key == ScanPgUp && page > 0) || (target.Key == ScanPgDn && page < LastPage);
}

// Carries out an extended key; answers true when the cycle starts again at
// the command line (Ins), false when it goes back to the key wait.
bool ExtendedKey(uint8_t code) {
  uint8_t& page = Lib.BankPage[Lib.CurrentBank - 1];
  switch (code) {
    case ScanF5: MidiThruOff(); StatusOnLibrary(); break;
    case ScanF6: MidiThruOn(); StatusOnLibrary(); break;
    case ScanF7: ChangeChannel(-1); break;
    case ScanF8: ChangeChannel(+1); break;
    case ScanF10: SendEditBuffer(); break;
    case ScanUp: if (Lib.CursorRow != FirstListRow) --Lib.CursorRow; break;
    case ScanDown: if (Lib.CursorRow != LastListRow) ++Lib.CursorRow; break;
    case ScanLeft: Lib.CurrentBank = 1; break;
    case ScanRight: Lib.CurrentBank = 2; break;
    case ScanPgUp: if (page > 0) { --page; DrawList(); } break;
    case ScanPgDn: if (page < LastPage) { ++page; DrawList(); } break;
    case ScanIns: InsertPatch(); return true;
    default: break;
  }
  return false;
}

void EditCurrentPatch() {
  In.EditorKeysLive = true;
  SaveUnder(LibraryPanelWindow);
  if (!Lib.PatchCopied) {
    FetchEditBuffer();
    if (Mpu.MpuPresent && !Msg.NoResponse) KeepEditBuffer();   // as the D-50's temporary area holds it
  }
  if (!Msg.NoResponse) PatchLevel();
  In.ExitRequest = false;
  Msg.NoResponse = false;
  if (Screens.StatusSaved) RestoreUnder(StatusAreaWindow, 0, 0);
  ClearThumbnails();
  TextAt(22, 20, "      ");
  StatusOnLibrary();
  DrawLibraryScreen();
}

}  // namespace

void RunLibrarian() {
  InstallRecovery();
  DrawPatchScreen();
  MpuStartup();
  StatusOnLibrary();
  DrawLibraryScreen();
  Ed.CurrentField = 0;
  Ed.PreviousField = 0;
  In.ValueDelta = 0;
  In.ExitRequest = false;
  Lib.PatchCopied = false;
  ClearThumbnails();
  Lib.CursorRow = FirstListRow;
  ShowMessage("Initializing Librarian .....");
  ReadLastFileNames();
  LoadStartBanks();
  Disk.InitBankFailed = Disk.IoFailed;   // no bank to start from: the run ends with ExitNoInitBank
  if (Disk.IoFailed) return;
  ArmRecovery();
  OfferRecoveryFiles();

  bool done = false;
  while (!done) {
    ResetMouse();
    SetTextStyle(DefaultFont, HorizDir, 1);
    bool showCommandLine = true;
    for (;;) {
      if (showCommandLine) {
        ShowUnsavedMarks();
        DrawEntry(EntryMode::Highlight);
        ShowMessage(Lib.PatchCopied ? " COPY : L>oad, S>ave, <Rtn>, E>dit, <Ins>"
                                    : "PATCH : L>oad, S>ave, <Rtn>, Q>uit");
      }
      WaitKey(0);
      if (Notes.TestNoteOn) {
        NoteOff();   // also steps the velocity when the key was 0
        showCommandLine = true;
        continue;
      }
      if (In.LastKey != 0) {
        if (In.LastKey >= '1' && In.LastKey <= '7') {
          CommandKey(In.LastKey);
          DrawEntry(EntryMode::Highlight);
          showCommandLine = false;
          continue;
        }
        done = CommandKey(In.LastKey);
        break;
      }
      if (KeyPressed()) In.LastKey = ReadKey();
      if (In.MousePresent && In.LastKey == 0) {
        // A click: the cursor goes where it lands, one program change (or
        // audition) for each new row or new click; a held button on the same
        // row, or on a page row that cannot turn, does nothing more.
        ClickTarget target;
        const bool newClick = std::exchange(In.ClickNew, false);   // read by the key wait's polls
        const bool clicked = ReadClick(target);
        // A new click on the cursor's own row highlights it again, and so
        // tells the D-50 once (a program change, or the patch in audition).
        if (clicked && newClick && !ClickMoves(target)) DrawEntry(EntryMode::Highlight);
        if (!clicked || !ClickMoves(target)) {
          // Held there, the button can only click there again: the next key
          // wait rests until the mouse moves or the button comes up.
          In.HeldClickDone = In.LastButtons == LeftButtonOnly;
          showCommandLine = false;
          continue;
        }
        DrawEntry(EntryMode::Unhighlight);
        Lib.CurrentBank = target.Bank;
        Lib.CursorRow = target.Row;
        In.LastKey = target.Key;
        ExtendedKey(In.LastKey);
        DrawEntry(EntryMode::Highlight);
        // A held button on a page row turns one page about every 100 ms
        // instead of all pages in a moment; the next key wait spaces the
        // pages, and a key or the button's release ends its pause at once.
        if (target.Key != 0) RepeatWhileHeld(PageClickRepeatMs);
        else In.HeldClickDone = true;   // on a list row: as above
        showCommandLine = false;
        continue;
      }
      DrawEntry(EntryMode::Unhighlight);
      // Ins goes back to the command line without a mouse reset.
      if (ExtendedKey(In.LastKey)) {
        showCommandLine = true;
        continue;
      }
      DrawEntry(EntryMode::Highlight);
      showCommandLine = false;
    }
  }
  DisarmRecovery();
  ReleaseBanks();
  MpuDetect();
}
