// The edit history's ring of patch states, undo, redo and compare.
#include "editor/history.h"

#include <algorithm>

#include "editor/keys.h"
#include "graphs/editstate.h"
#include "midi/d50msg.h"

namespace {

PatchData& StateAt(int16_t k) {
  return History.States[static_cast<size_t>((History.First + k) % HistoryStates)];
}

bool EditorScreenShown() {
  return Screens.PatchScreenActive || Screens.ToneScreenActive || Screens.PartialScreenActive;
}

// Moves the EditBuffer to state k and sends what changed.
void GoToState(int16_t k) {
  const PatchData before = Lib.EditBuffer;
  History.Current = k;
  History.LastTag = 0;   // a step after an undo or redo starts afresh
  Lib.EditBuffer = StateAt(k);
  SendChangedBytes(before);
  Lib.PatchCopied = true;
}

}  // namespace

void StartHistory() {
  History.First = 0;
  History.Count = 1;
  History.Current = 0;
  History.Depth = 0;
  History.LastTag = 0;
  Ed.Comparing = false;
  History.States[0] = Lib.EditBuffer;
  History.Original = Lib.EditBuffer;
}

void OpenHistory() {
  History.Depth = 0;
  Ed.Comparing = false;
  if (History.Count == 0 || StateAt(History.Current) != Lib.EditBuffer) StartHistory();
}

void BeginEditStep() {
  if (History.Depth++ > 0) return;
  EndCompare();
  if (History.Count == 0 || StateAt(History.Current) != Lib.EditBuffer) {
    // Another patch came into the buffer since the last step: its own history.
    StartHistory();
    History.Depth = 1;
  }
}

void EndEditStep(uint16_t mergeTag) {
  if (History.Depth > 0 && --History.Depth > 0) return;
  if (History.Count == 0) return;   // no step was begun
  if (StateAt(History.Current) == Lib.EditBuffer) return;   // nothing changed
  if (mergeTag != 0 && mergeTag == History.LastTag && History.Current > 0 &&
      History.Current == History.Count - 1) {
    // The same drag goes on: its step now ends here. Back where it started,
    // it is no step at all.
    if (StateAt(static_cast<int16_t>(History.Current - 1)) == Lib.EditBuffer) {
      --History.Current;
      --History.Count;
    } else {
      StateAt(History.Current) = Lib.EditBuffer;
    }
    return;
  }
  History.Count = static_cast<int16_t>(History.Current + 1);   // the steps undone are gone
  if (History.Count == HistoryStates) {
    // Full: the oldest state is forgotten (Original stays for compare).
    History.First = static_cast<int16_t>((History.First + 1) % HistoryStates);
    --History.Count;
  }
  StateAt(History.Count) = Lib.EditBuffer;
  History.Current = History.Count;
  ++History.Count;
  History.LastTag = mergeTag;
}

void ReplaceEditBuffer(const PatchData& patch) {
  BeginEditStep();
  const PatchData before = Lib.EditBuffer;
  Lib.EditBuffer = patch;
  SendChangedBytes(before);
  Lib.PatchCopied = true;
  EndEditStep();
}

uint16_t NewDragTag() {
  History.DragTag = static_cast<uint16_t>(History.DragTag + 1);
  if (History.DragTag == 0) History.DragTag = 1;
  return History.DragTag;
}

bool UndoEdit() {
  EndCompare();
  if (History.Count == 0 || StateAt(History.Current) != Lib.EditBuffer) StartHistory();
  if (History.Current == 0) return false;
  GoToState(static_cast<int16_t>(History.Current - 1));
  return true;
}

bool RedoEdit() {
  EndCompare();
  if (History.Count == 0 || StateAt(History.Current) != Lib.EditBuffer) StartHistory();
  if (History.Current >= History.Count - 1) return false;
  GoToState(static_cast<int16_t>(History.Current + 1));
  return true;
}

// The history counts only while the EditBuffer is the state it stands at.
bool HistoryHoldsBuffer() { return History.Count > 0 && StateAt(History.Current) == Lib.EditBuffer; }

int16_t UndoStepsLeft() { return HistoryHoldsBuffer() ? History.Current : int16_t{0}; }
int16_t RedoStepsLeft() {
  return HistoryHoldsBuffer() ? static_cast<int16_t>(History.Count - 1 - History.Current) : int16_t{0};
}

void SendChangedBytes(const PatchData& before) {
  int changed = 0;
  for (int i = 0; i < PatchSize; ++i) changed += before[i] != Lib.EditBuffer[i] ? 1 : 0;
  if (changed == 0) return;
  if (changed > FewChangedBytes) {
    SendEditBuffer();
    return;
  }
  for (int i = 0; i < PatchSize; ++i)
    if (before[i] != Lib.EditBuffer[i]) SendParameter(static_cast<uint16_t>(i), Lib.EditBuffer[i]);
}

void ToggleCompare() {
  if (History.Count == 0) OpenHistory();
  Ed.Comparing = !Ed.Comparing;
  SendPatchData(Ed.Comparing ? History.Original : Lib.EditBuffer);
  if (EditorScreenShown()) DrawStatusBox();
}

void EndCompare() {
  if (!Ed.Comparing) return;
  Ed.Comparing = false;
  SendEditBuffer();
  if (EditorScreenShown()) DrawStatusBox();
}
