/*
 * Carries patches between the EditBuffer and the current bank, swaps the reverb data of the two
 * banks and draws the list rows. Lib.PatchCopied ties the operations together: CopyOrRelease sets
 * it, InsertPatch and InitializeBank do nothing without it, and DrawEntry shows the copied patch's
 * name on the cursor row while it is set. The drawing works on Lib.CurrentBank and Lib.CursorRow,
 * so callers set these first.
 */
#include "app/libops.h"

#include <algorithm>

#include "app/recovery.h"
#include "editor/screens.h"
#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/transcript.h"

namespace {

constexpr int16_t CursorRowWindow = 25;
constexpr int16_t FlashWindow = 26;   // never sized: the whole screen flashes while I waits
constexpr int FirstReverbBlock = 65;
constexpr uint8_t FirstListRow = 4, LastListRow = 19;

uint8_t UpperCase(uint8_t key) { return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 32) : key; }

uint8_t* SlotOf(int16_t patch) { return CurrentBankData().data() + PatchOffset(patch); }

}  // namespace

void CopyOrRelease() {
  if (!Lib.PatchCopied) {
    std::copy_n(SlotOf(CurrentPatch()), PatchSize, Lib.EditBuffer.begin());
    KeepEditBuffer();   // a copy of a slot: the bank holds it
    Lib.PatchCopied = true;
    ShowPatchName();
    return;
  }
  // Any answer but Y leaves the patch copied.
  if (Prompt({'Y', 'N'}, "Release Copied Patch ? :     Y>es,  N>o") == 'Y') Lib.PatchCopied = false;
}

void InsertPatch() {
  if (!Lib.PatchCopied) return;
  ShowMessage("Insert  : <Ins>,  <Esc>");
  while (!KeyPressed()) BlinkTick(CursorRowWindow);
  CursorOff(CursorRowWindow);
  uint8_t key = ReadKey();
  if (key == KeyEsc) return;
  // A 0 announces an extended key whose code follows; if none has arrived after the short delay,
  // the key counts as a wrong one.
  if (key == 0) {
    Delay(1);
    if (KeyBufferEmpty()) {
      Beep();
    } else if (ReadKey() == ScanIns) {
      StoreEditBuffer();
      KeepEditBuffer();   // stored in the slot: the bank holds it now
      // Only Ins ends the copy; after Esc or a wrong key the patch stays copied and can still be
      // inserted.
      Lib.PatchCopied = false;
    } else {
      Beep();
    }
    return;
  }
  Beep();
}

void InitializeBank() {
  if (!Lib.PatchCopied) return;
  ShowMessage("INITIALIZE Selected Bank ! Y>es N>o");
  while (!KeyPressed()) {
    IdlePoll();
    BlinkTick(FlashWindow);
  }
  uint8_t key = ReadKey();
  CursorOff(FlashWindow);
  if (UpperCase(key) == 'Y') {
    Lib.BankName[Lib.CurrentBank - 1] = "INITIAL  ";
    Bank& bank = CurrentBankData();
    // Only the patch slots are filled with the copied patch; the bank's reverb data stays as it
    // was.
    for (int p = 1; p <= PatchesPerBank; ++p)
      std::copy(Lib.EditBuffer.begin(), Lib.EditBuffer.end(), bank.begin() + PatchOffset(p));
    KeepEditBuffer();
  } else if (key == 0 && !KeyBufferEmpty()) {
    ReadKey();   // the rest of an extended key, so it is not taken as a command
  }
  // Every answer releases the copied patch, N and Esc included.
  Lib.PatchCopied = false;
  DrawList();
  DrawBankName();
}

void SwapReverb() {
  ShowMessage("SWAP REVERB PARAMETERS ? Y>es N>o");
  while (!KeyPressed()) {
    IdlePoll();
    RestForInput(NoDeadline);
  }
  uint8_t key = ReadKey();
  if (UpperCase(key) != 'Y') {
    // Takes the second half of an extended key, which would otherwise be read as the next command.
    if (key == 0 && !KeyBufferEmpty()) ReadKey();
    return;
  }
  ShowMessage("SWAPPING Reverb Parameters .....");
  Bank& first = BankOf(1);
  Bank& second = BankOf(2);
  // Blocks count from 1 and are one patch long, so block 65 starts at 64 * PatchSize. Each goes
  // through SwapBuffer, since the first copy into a bank overwrites what the other bank still
  // needs.
  for (int block = FirstReverbBlock; block <= BankBlocks; ++block) {
    const int at = (block - 1) * PatchSize;
    std::copy_n(first.begin() + at, PatchSize, Lib.SwapBuffer.begin());
    std::copy_n(second.begin() + at, PatchSize, first.begin() + at);
    std::copy_n(Lib.SwapBuffer.begin(), PatchSize, second.begin() + at);
  }
}

void DrawEntry(EntryMode mode) {
  const int16_t patch = CurrentPatch();
  // Highlighting also sounds the patch, but not over a held test note nor while a copied patch is
  // carried along.
  if (mode == EntryMode::Highlight && !Notes.TestNoteOn && !Lib.PatchCopied) AuditionPatch(patch);
  // Inverting twice restores the row, so this needs the window still lying on the highlighted row:
  // unhighlight before moving the cursor or drawing other rows. With a patch copied the row shows
  // that patch's name, so it is drawn afresh from the slot.
  if (mode == EntryMode::Unhighlight) {
    SelectWindow(CursorRowWindow);
    InvertWindow();
    if (!Lib.PatchCopied) return;
  }
  const int16_t firstColumn = static_cast<int16_t>(24 * Lib.CurrentBank + 7);
  const int16_t baseline = static_cast<int16_t>(Lib.CursorRow * Scr.CellHeight + Scr.BaselineOffset);
  DefineWindow(CursorRowWindow, firstColumn, static_cast<int16_t>(baseline - TextHeight("M")),
               static_cast<int16_t>(24 * Lib.CurrentBank + 28), static_cast<int16_t>(baseline - 1));
  SelectWindow(CursorRowWindow);
  FillWindow(0);
  // The copied name appears beside the label of the slot under the cursor; the bank itself is not
  // changed by this.
  const uint8_t* name = (Lib.PatchCopied && mode == EntryMode::Highlight)
                            ? Lib.EditBuffer.data() + PatchNameOffset
                            : SlotOf(patch) + PatchNameOffset;
  const std::string text = PatchLabel(patch) + "." + NameText(name, PatchNameLength);
  TextAt(firstColumn, Lib.CursorRow, text);
  // The cursor row, for the harness's transcript: "row BANK TEXT".
  if (mode == EntryMode::Highlight) TranscriptLine("row", std::to_string(Lib.CurrentBank) + " " + text);
  // The fresh drawing is already plain; inverting it would highlight the row again.
  if (Lib.PatchCopied && mode == EntryMode::Unhighlight) return;
  if (mode != EntryMode::Plain) {
    SelectWindow(CursorRowWindow);
    InvertWindow();
  }
}

void DrawList() {
  SetTextStyle(DefaultFont, HorizDir, 1);
  // DrawEntry takes its row from Lib.CursorRow, so the loop borrows it and puts it back; otherwise
  // the cursor would end on row 19. No row is highlighted afterwards, which is left to the caller.
  const uint8_t row = Lib.CursorRow;
  for (uint8_t r = FirstListRow; r <= LastListRow; ++r) {
    Lib.CursorRow = r;
    DrawEntry(EntryMode::Plain);
  }
  Lib.CursorRow = row;
}
