// The edit history: undo and redo of every change the editor makes to the
// EditBuffer, and the comparison with the patch as the editor opened it.
//
// The history is a fixed ring of whole-patch states (448 bytes each): the
// state the EditBuffer is at and those before and after it. A change is
// recorded by bracketing it:
//
//   BeginEditStep();          // before the first byte changes
//   ... change Lib.EditBuffer, send what changed ...
//   EndEditStep();            // the bytes now are one step
//
// Brackets nest: only the outermost EndEditStep records, so a change made of
// smaller changes (a name, a generated patch) is one step. A step that
// changed nothing records nothing. ReplaceEditBuffer is the whole-buffer
// step in one call: it also sends what changed and marks the patch edited.
// Nothing is allocated: the ring is part of the record.
//
// The history belongs to the patch in the EditBuffer: when a step begins on
// a buffer that is not the state the history stands at (the librarian put
// another patch there), a new history starts from that buffer.
#pragma once
#include <array>
#include <cstdint>

#include "model/bank.h"

// States the ring holds: the patch as opened and 1,023 steps after it. When
// it is full the oldest step is forgotten.
constexpr int16_t HistoryStates = 1024;
constexpr int16_t HistorySteps = HistoryStates - 1;
// An undo or redo that changes at most this many bytes sends one DT1 per
// byte; more, and the whole temporary area goes with SendEditBuffer.
constexpr int FewChangedBytes = 8;

struct EditHistoryState {
  std::array<PatchData, HistoryStates> States{};
  int16_t First = 0;     // ring index of the oldest state
  int16_t Count = 0;     // states held; 0: no history yet
  int16_t Current = 0;   // the state the EditBuffer is at, 0 .. Count - 1 from First
  int16_t Depth = 0;     // open BeginEditStep brackets
  // A step recorded with a merge tag is extended by the next step with the
  // same tag instead of being followed by a new one (a drag is one step).
  uint16_t LastTag = 0;
  uint16_t DragTag = 0;
  PatchData Original{};  // the patch as the editor opened it
};
constinit inline EditHistoryState History{};

// A new history whose first state (and Original) is the EditBuffer.
void StartHistory();
// The editor opens: the history goes on when the EditBuffer is the state it
// stands at (the same patch opened again), else a new one starts.
void OpenHistory();
// Opens a step (see above). Returns to the edited patch first when comparing.
void BeginEditStep();
// Closes a step; the outermost records the EditBuffer when it changed.
// `mergeTag` (0: none) joins it to the step before it of the same tag.
void EndEditStep(uint16_t mergeTag = 0);
// The whole EditBuffer replaced by `patch` as one step: sent (see
// SendChangedBytes), PatchCopied set. For generated patches.
void ReplaceEditBuffer(const PatchData& patch);
// A new tag for the drag that starts now.
uint16_t NewDragTag();

// The EditBuffer one step back or forward, with what changed sent; false
// (and nothing changed) when there is no step to go to.
bool UndoEdit();
bool RedoEdit();
int16_t UndoStepsLeft();
int16_t RedoStepsLeft();

// Sends the bytes of the EditBuffer that differ from `before`: a DT1 for
// each when there are at most FewChangedBytes, else the whole area.
void SendChangedBytes(const PatchData& before);

// Alt+C: the D-50 gets Original (comparing) or the EditBuffer again.
void ToggleCompare();
// Back to the edited patch when comparing (the whole area sent); else nothing.
void EndCompare();
