// The editor's level loops, value changes, name typing and tone copy.
//
// All three levels share one loop (RunLevel): write the current field's
// value; on the first pass go on to the next field until every field has
// been written, then draw the level's graphs; then poll until the key handler
// or the mouse asks for something (IdleLoop), and carry out a value change
// (DispatchChange). The levels differ only at the points marked with their
// name: entry, the loop top, the end of the first pass, the idle checks, the
// descend and the redraws after a change.
#include "editor/levels.h"

#include <algorithm>
#include <string>

#include "editor/catalogue.h"
#include "editor/history.h"
#include "editor/keys.h"
#include "editor/screens.h"
#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/editstate.h"
#include "graphs/envelope.h"
#include "graphs/eqcurve.h"
#include "midi/d50msg.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/graph.h"
#include "platform/keyboard.h"

namespace {

constexpr int16_t PatchBlockBase = PatchBlock;
constexpr int16_t ToneSize = 192;                 // two partial blocks and a common block
constexpr int16_t StructureOffset = 10;           // in a common block
constexpr int16_t OutputModeOffset = PatchBlock + 29;
// PreviousField values outside every level's fields: they force a cursor draw.
constexpr int16_t NoFieldPatchTone = 50, NoFieldPartial = 100;
constexpr int16_t CursorWidth = 5;
constexpr int Flashes = 3;
constexpr uint16_t ThumbnailFlashMs = 100, DoorFlashMs = 120;

// Fields with their own handling.
constexpr int16_t OutputModeField = 4;                     // patch level
constexpr int16_t StructureField = 0;                      // tone level
constexpr int16_t FirstDoor = 1, LastDoor = 4;             // tone level: the partial mutes
constexpr int16_t FirstEqField = 5, LastEqField = 9;
constexpr int16_t FirstPitchField = 15, LastPitchField = 25;
constexpr int16_t FirstTvfField = 25, LastTvfField = 34;   // partial level
constexpr int16_t FirstTvaField = 44, LastTvaField = 53;

enum class IdleResult : uint8_t {
  Change,    // ValueDelta is set: dispatch it
  Leave,     // ExitRequest: the level returns
  LoopTop,   // back from a lower level: start again at the loop top
};

bool Within(int16_t v, int16_t first, int16_t last) { return v >= first && v <= last; }

// A byte of the EditBuffer; 0 for an offset outside it.
uint8_t EditByte(int16_t offset) {
  return offset >= 0 && offset < PatchSize ? Lib.EditBuffer[static_cast<size_t>(offset)] : uint8_t{0};
}

int16_t ToneBase(int16_t tone) { return static_cast<int16_t>(UpperCommon + ToneSize * tone); }
int16_t PartialBase(int16_t partial) {
  return static_cast<int16_t>(ParameterBlockSize * partial + (partial >= 2 ? ParameterBlockSize : 0));
}

void ThinLines() { SetLineStyle(SolidLn, 0, NormWidth); }

// The status box of the patch and tone screens: one column right, seven rows up.
void ToneScreenStatusBox() { DrawStatusLine(1, static_cast<int16_t>(-TextRowY(7, 0))); }

// That box lies over the lower tone's second partial box and thumbnail:
// whatever draws those again puts the box back on top when it is shown.
void KeepStatusBoxOnTop() {
  if (Screens.StatusSaved) ToneScreenStatusBox();
}

void DrawThumbnailsUnderStatusBox() {
  DrawThumbnails();
  KeepStatusBoxOnTop();
}

// The structure diagram of tone 0 or 1 at its place on the patch and tone screens.
void DrawToneStructure(int16_t tone) {
  const int16_t y = tone == 0 ? UpperStructureY() : LowerStructureY();
  DrawStructure(EditByte(static_cast<int16_t>(ToneBase(tone) + StructureOffset)), static_cast<uint8_t>(y));
  ThinLines();
}

// ---- The patch level's pictures --------------------------------------------

void DrawPatchGraphs() {
  DrawThumbnails();
  DrawToneStructure(0);
  DrawToneStructure(1);
}

// ---- The shared loop -------------------------------------------------------

void LoopTop(EditLevel level) {
  if (level == EditLevel::Patch) {
    Ed.FirstField = 0;
    Ed.LastField = LastFieldOf(level);
    In.ValueDelta = 0;
    Ed.BlockBase = PatchBlockBase;
  } else if (level == EditLevel::Tone) {
    Ed.FirstField = 0;
    Ed.LastField = LastFieldOf(level);
  }
  WriteFieldValue(level, Ed.CurrentField);
  // The current tone's diagram follows every change of its structure.
  if (level == EditLevel::Tone && Ed.CurrentField == StructureField) {
    DrawToneStructure(Ed.CurrentTone);
    KeepStatusBoxOnTop();
  }
}

void EndFirstPass(EditLevel level) {
  switch (level) {
    case EditLevel::Patch:
      Ed.CurrentField = 0;
      break;
    case EditLevel::Tone:
      DrawPitchEnvelope();
      DrawToneEq();
      Ed.CurrentField = Ed.ToneStartField;
      break;
    case EditLevel::Partial:
      RedrawPartialEnvelopes();
      if (Ed.NextPartialRequest) {
        Ed.CurrentField = Ed.SavedPartialField;
        Ed.NextPartialRequest = false;
      } else {
        Ed.CurrentField = 0;
      }
      break;
  }
}

// A left click on a value's text row within its first three columns selects
// that field and grabs it for a drag; a later field wins.
void SelectClickedField(EditLevel level) {
  if (!In.MousePresent || !In.ClickPending) return;
  const auto fields = FieldPositions(level);
  for (size_t f = 0; f < fields.size(); ++f) {
    const FieldEntry& e = fields[f];
    if (e.Row - 1 == In.ClickRow && e.Column <= In.ClickColumn && In.ClickColumn <= e.Column + 2) {
      Ed.CurrentField = static_cast<int16_t>(f);
      In.MouseDrag = true;
    }
  }
  if (In.MouseDrag) NewDragTag();   // the drag's changes are one undo step
  In.ClickPending = false;
  TakeClick();
}

void PlaceFieldCursor(EditLevel level) {
  const FieldEntry& e = FieldOf(level, Ed.CurrentField);
  SetFieldCursor(e.Column, e.Row, CursorWidth, 0);
}

// Patch level, descend: the tone of the current field's parity (even upper,
// odd lower) until it is left without a pasted tone, then the patch screen
// again from the snapshot taken before.
void OpenTone() {
  CursorOff(FieldCursorWindow);
  Screens.PatchScreenActive = false;
  if (Screens.StatusSaved) RestoreUnder(StatusAreaWindow, 0, 0);
  SaveUnder(PatchScreenWindow);   // the patch screen as it stands, values included
  const int16_t t = static_cast<int16_t>(Ed.CurrentField % 2);
  for (int i = 0; i < Flashes; ++i) {
    SelectWindow(static_cast<int16_t>(FirstThumbWindow + 2 * t));
    InvertWindow();
    SelectWindow(static_cast<int16_t>(FirstThumbWindow + 2 * t + 1));
    InvertWindow();
    Delay(ThumbnailFlashMs);
  }
  const int16_t kept = Ed.CurrentField;
  Ed.CurrentTone = t;
  do {
    ToneLevel(Ed.CurrentTone);
  } while (Ed.ToneRestart);
  DrawPatchScreen();
  DrawPatchGraphs();
  DrawPatchEqs();
  Ed.CurrentField = kept;
  Ed.PreviousField = NoFieldPatchTone;
  if (Ed.ToneCopied || Ed.Comparing) ToneScreenStatusBox();
  ShowDynamicsState();
}

void ShowToneScreen() {
  DrawToneScreen();
  DrawThumbnails();
  DrawToneStructure(static_cast<int16_t>(1 - Ed.CurrentTone));   // the other tone
}

// Tone level, descend through a door (fields 1..4): the partials, with '*'
// going on to the next one, then the tone screen of the last partial's tone.
void OpenPartials() {
  CursorOff(FieldCursorWindow);
  Ed.ToneStartField = Ed.CurrentField;
  for (int i = 0; i < Flashes; ++i) {
    SelectWindow(static_cast<int16_t>(Ed.CurrentField + FirstThumbWindow - 1));
    InvertWindow();
    Delay(DoorFlashMs);
  }
  Ed.CurrentPartial = static_cast<int16_t>(Ed.CurrentField - 1);
  for (;;) {
    Ed.CurrentTone = Ed.CurrentPartial >= 2 ? 1 : 0;
    PartialLevel(Ed.CurrentPartial);
    if (!Ed.NextPartialRequest) break;
    Ed.CurrentPartial = Ed.CurrentPartial >= 3 ? int16_t{0} : static_cast<int16_t>(Ed.CurrentPartial + 1);
  }
  Ed.CurrentTone = static_cast<int16_t>(Ed.CurrentPartial / 2);
  Ed.BlockBase = ToneBase(Ed.CurrentTone);
  ShowToneScreen();
  if (Ed.ToneCopied || Ed.Comparing) ToneScreenStatusBox();
  ShowToneName();
  ShowDynamicsState();
  Ed.FirstPass = true;
  Ed.CurrentField = 0;
  // The cursor window was last placed on the partial screen: draw it anew.
  Ed.PreviousField = NoFieldPatchTone;
}

IdleResult IdleLoop(EditLevel level) {
  for (;;) {
    In.NextStepMs = BlinkDueMs();   // a drag held still rests no longer than the blink
    IdlePoll();   // keys reach the key handler here
    if (level == EditLevel::Tone) {
      if (Notes.NoteSounding && Env.DynamicsOn) DrawThumbnailsUnderStatusBox();
      if (Ed.ToneRestart) In.ExitRequest = true;
    } else if (level == EditLevel::Partial && Ed.NextPartialRequest) {
      Ed.SavedPartialField = Ed.CurrentField;
      In.ExitRequest = true;
    }
    SelectClickedField(level);
    if (Notes.NoteSounding && Env.DynamicsOn) {
      if (level == EditLevel::Patch) DrawThumbnailsUnderStatusBox();
      if (level == EditLevel::Partial) RedrawPartialEnvelopes();
    }
    if (Ed.PreviousField != Ed.CurrentField) PlaceFieldCursor(level);
    // A right-button press acts once, on the level that sees it go down, also
    // where that level has nothing below the field: held on, it is no
    // request to the level it opened.
    if (In.DescendRequest) MousePressUsed();
    if (level == EditLevel::Tone && In.DescendRequest && Within(Ed.CurrentField, FirstDoor, LastDoor)) {
      OpenPartials();
      return IdleResult::LoopTop;
    }
    // A change, a request or a key already in hand is carried out at once:
    // the pass rests for the blink only when there is nothing to do.
    const bool busy = In.ValueDelta != 0 || In.ExitRequest || In.DescendRequest || Ed.ToneRestart ||
                      Ed.NextPartialRequest || (Notes.NoteSounding && level == EditLevel::Partial && Env.TimebarOn);
    BlinkTick(FieldCursorWindow, !busy);
    if (level == EditLevel::Partial && Env.TimebarOn && Notes.NoteSounding) RunTimebar();
    if (level == EditLevel::Patch && In.DescendRequest) {
      OpenTone();
      return IdleResult::LoopTop;
    }
    Ed.PreviousField = Ed.CurrentField;
    if (In.ValueDelta != 0) return IdleResult::Change;
    if (In.ExitRequest) {
      CursorOff(FieldCursorWindow);
      MousePressUsed();   // both buttons leave one level, not every level while they are held
      // The librarian clears the patch level's request itself.
      if (level != EditLevel::Patch) In.ExitRequest = false;
      return IdleResult::Leave;
    }
  }
}

// After a change of an envelope field of the partial screen: the empty graph
// again and the envelope drawn from the new values.
void RedrawEnvelope(int16_t window, int16_t t1Offset, EnvelopeKind kind) {
  RestoreUnder(window, 0, 0);
  SelectGraphWindow(EnvelopeGraphWindow);
  SelectWindow(window);
  ComputeEnvelope(static_cast<int16_t>(Ed.BlockBase + t1Offset), kind);
  DrawEnvelope(7);
  SelectGraphWindow(ScreenGraphWindow);
}

void DispatchChange(EditLevel level) {
  const int16_t f = Ed.CurrentField;
  const FieldEntry& e = FieldOf(level, f);
  if (level == EditLevel::Tone && Within(f, FirstDoor, LastDoor)) {
    In.ValueDelta = 0;   // the mutes are shown, not changed
    return;
  }
  ChangeValue(e.Code, FieldByteOffset(e, Ed.BlockBase));
  switch (level) {
    case EditLevel::Patch:
      if (f == OutputModeField) DrawOutputMode(EditByte(OutputModeOffset));
      break;
    case EditLevel::Tone:
      if (Within(f, FirstEqField, LastEqField)) {
        RestoreUnder(ToneEqWindow, 0, 0);
        DrawToneEq();
      } else if (Within(f, FirstPitchField, LastPitchField)) {
        RestoreUnder(PitchGraphWindow, 0, 0);
        DrawPitchEnvelope();
      }
      break;
    case EditLevel::Partial:
      if (Within(f, FirstTvfField, LastTvfField))
        RedrawEnvelope(TvfGraphWindow, TvfEnvelopeOffset, EnvelopeKind::TVF);
      else if (Within(f, FirstTvaField, LastTvaField))
        RedrawEnvelope(TvaGraphWindow, TvaEnvelopeOffset, EnvelopeKind::TVA);
      break;
  }
}

void RunLevel(EditLevel level) {
  for (;;) {
    LoopTop(level);
    if (Ed.FirstPass) {
      if (Ed.CurrentField < Ed.LastField) {
        ++Ed.CurrentField;
        continue;
      }
      Ed.FirstPass = false;
      EndFirstPass(level);
    }
    ShowMouse();
    const IdleResult result = IdleLoop(level);
    if (result == IdleResult::Leave) return;
    if (result == IdleResult::LoopTop) continue;
    HideMouse();
    DispatchChange(level);
  }
}

uint8_t UpperCase(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// Stores a name character in the EditBuffer and sends it to the D-50.
void StoreNameCode(int16_t offset, uint8_t code) {
  if (offset < 0 || offset >= PatchSize) return;
  SendParameter(static_cast<uint16_t>(offset), code);
  Lib.EditBuffer[static_cast<size_t>(offset)] = code;
  // A renamed patch is an edited patch: without this the librarian would
  // come back in PATCH mode and the next highlight would replace it.
  Lib.PatchCopied = true;
}

}  // namespace

void PatchLevel() {
  ForgetMouseState();   // a click on the library screen is no click on a value
  OpenHistory();
  DrawPatchScreen();
  Ed.CurrentField = 0;
  Ed.PreviousField = NoFieldPatchTone;
  DrawPatchGraphs();
  DrawOutputMode(EditByte(OutputModeOffset));
  DrawPatchEqs();
  ShowPatchName();
  if (Ed.ToneCopied || Ed.Comparing) ToneScreenStatusBox();
  Ed.FirstPass = true;
  RunLevel(EditLevel::Patch);
  EndCompare();   // the D-50 keeps the edited patch when the editor is left
}

void ToneLevel(int16_t tone) {
  tone = tone == 1 ? int16_t{1} : int16_t{0};
  ForgetMouseState();
  Ed.ToneRestart = false;
  Ed.CurrentTone = tone;   // before the screen, whose title names the tone
  ShowToneScreen();
  Ed.BlockBase = ToneBase(tone);
  Ed.CurrentField = 0;
  Ed.PreviousField = NoFieldPatchTone;
  Ed.ToneStartField = 0;
  if (Ed.ToneCopied || Ed.Comparing) ToneScreenStatusBox();
  ShowToneName();
  Ed.FirstPass = true;
  Ed.CurrentPartial = static_cast<int16_t>(2 * tone);
  RunLevel(EditLevel::Tone);
}

void PartialLevel(int16_t partial) {
  partial = std::clamp<int16_t>(partial, 0, 3);
  ForgetMouseState();
  Ed.CurrentPartial = partial;   // the screen's titles name it and its tone
  Ed.CurrentTone = static_cast<int16_t>(partial / 2);
  DrawPartialScreen();
  ShowPartialType();
  Ed.LastField = LastFieldOf(EditLevel::Partial);
  Ed.FirstField = 0;
  Ed.CurrentField = 0;
  Ed.PreviousField = NoFieldPartial;
  Ed.BlockBase = PartialBase(partial);
  if (Ed.ToneCopied || Ed.Comparing) DrawStatusLine(0, static_cast<int16_t>(Scr.CellHeight / 3));
  Ed.FirstPass = true;
  RunLevel(EditLevel::Partial);
}

void ChangeValue(uint8_t code, int16_t offset) {
  if (offset >= 0 && offset < PatchSize) {
    BeginEditStep();
    // Worked out wider than 16 bits so that no delta can wrap past a limit.
    int32_t value = Lib.EditBuffer[static_cast<size_t>(offset)] + int32_t{In.ValueDelta};
    value = std::min<int32_t>(value, RangeMaximum(code));
    value = std::max<int32_t>(value, 0);
    Ed.NewValue = static_cast<int16_t>(value);
    Lib.EditBuffer[static_cast<size_t>(offset)] = static_cast<uint8_t>(value);
    SendParameter(static_cast<uint16_t>(offset), static_cast<uint8_t>(value));   // also when unchanged
    Lib.PatchCopied = true;
    EndEditStep(In.MouseDrag ? History.DragTag : uint16_t{0});
  }
  In.ValueDelta = 0;
}

void EditName(uint8_t column, uint8_t row, uint8_t length, uint8_t blinkWindow, int16_t offset) {
  int16_t k = 0;
  CursorOff(FieldCursorWindow);
  BeginEditStep();   // the whole name is one undo step
  for (;;) {
    while (!KeyPressed()) BlinkTick(blinkWindow);
    const uint8_t key = ReadKey();
    CursorOff(blinkWindow);
    if (key == KeyReturn) {
      EndEditStep();
      return;
    }
    if (key == 0) {
      // An extended key (arrows, function keys) is no character: both its
      // codes are dropped instead of typing a space and its scan code.
      if (KeyPressed()) ReadKey();
      continue;
    }
    if (key == KeyBackspace) {
      if (k > 0) {
        --k;
        TextAt(static_cast<int16_t>(column + k), row, " ");
        // The blanked cell is blanked in the name too, so screen, buffer and
        // D-50 agree.
        StoreNameCode(static_cast<int16_t>(offset + k), 0);
      }
      continue;
    }
    if (k >= length) continue;   // the name is full: only Backspace and Enter act
    const uint8_t code = NameCodeOf(static_cast<char>(key));
    TextAt(static_cast<int16_t>(column + k), row, std::string(1, NameCharset[code]));
    StoreNameCode(static_cast<int16_t>(offset + k), code);
    ++k;
  }
}

void KeepFieldCursor() {
  Ed.PreviousField = Screens.PartialScreenActive ? NoFieldPartial : NoFieldPatchTone;
}

void RedrawEditScreen() {
  const bool boxShown = Screens.StatusSaved;
  HideMouse();
  CursorOff(FieldCursorWindow);
  EditLevel level = EditLevel::Patch;
  if (Screens.PartialScreenActive) {
    level = EditLevel::Partial;
    NotePartialKinds(Ed.CurrentTone, EditByte(static_cast<int16_t>(ToneBase(Ed.CurrentTone) + StructureOffset)));
    DrawPartialScreen();
    ShowPartialType();
  } else if (Screens.ToneScreenActive) {
    level = EditLevel::Tone;
    ShowToneScreen();
    ShowToneName();
    DrawToneStructure(Ed.CurrentTone);
    DrawPitchEnvelope();
    DrawToneEq();
  } else if (Screens.PatchScreenActive) {
    DrawPatchScreen();
    DrawPatchGraphs();
    DrawOutputMode(EditByte(OutputModeOffset));
    DrawPatchEqs();
    ShowPatchName();
  } else {
    ShowMouse();
    return;   // no editor screen: nothing shows the EditBuffer
  }
  for (int16_t f = 0; f <= LastFieldOf(level); ++f) WriteFieldValue(level, f);
  if (level == EditLevel::Partial) RedrawPartialEnvelopes();
  if (level != EditLevel::Patch) ShowDynamicsState();
  if (boxShown || Ed.ToneCopied || Ed.Comparing) DrawStatusBox();
  KeepFieldCursor();
  ShowMouse();
}

void CopyTone() {
  const size_t tone = static_cast<size_t>(ToneSize * (Ed.CurrentTone == 1 ? 1 : 0));
  if (!Ed.ToneCopied) {
    std::copy_n(Lib.EditBuffer.begin() + static_cast<std::ptrdiff_t>(tone), ToneSize, Ed.ToneCopyBuffer.begin());
    Ed.ToneCopied = true;
    Ed.CopiedTone = Ed.CurrentTone;
  } else {
    Ed.CopyTonePrompt = true;
    ToneScreenStatusBox();
    uint8_t answer = 0;
    while (answer != 'Y' && answer != 'N') {
      answer = UpperCase(ReadKey());
      if (answer == 0 && KeyPressed()) ReadKey();   // an extended key answers nothing
    }
    if (answer == 'Y') {
      BeginEditStep();
      std::copy(Ed.ToneCopyBuffer.begin(), Ed.ToneCopyBuffer.end(),
                Lib.EditBuffer.begin() + static_cast<std::ptrdiff_t>(tone));
      Ed.ToneRestart = true;
      SendEditBuffer();
      Lib.PatchCopied = true;   // a pasted tone is an edit like any other
      EndEditStep();
    }
    Ed.ToneCopied = false;
  }
  ToneScreenStatusBox();
}
