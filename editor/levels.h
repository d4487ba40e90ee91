// The editor's three nested levels: the patch level (patch block), the tone
// level (the common block of one tone) and the partial level (one partial
// block). Each is a loop over the fields of its screen that polls, lets the
// key handler and the mouse set requests, and then acts on them: moves the
// field cursor, changes the current field's value (clamped, stored in the
// EditBuffer and sent to the D-50 at once), goes one level down or leaves.
// Also the typing of the patch and tone names and the copying of a tone.
#pragma once
#include <cstdint>

// Runs the patch level until ExitRequest (left set for the librarian).
void PatchLevel();
// Runs the tone level for tone 0 (upper) or 1 (lower) until ExitRequest.
void ToneLevel(int16_t tone);
// Runs the partial level for partial 0..3 (upper 1, upper 2, lower 1, lower 2).
void PartialLevel(int16_t partial);

// Applies ValueDelta to EditBuffer[offset], clamped to 0..the maximum of the
// range code, stores it, sends it (also when unchanged) and marks the patch
// as copied. ValueDelta is 0 afterwards in every case.
void ChangeValue(uint8_t code, int16_t offset);

// Types a name into the EditBuffer from offset on, writing each character at
// (column + k, row) and sending it at once; Enter ends. The blink window
// blinks while a key is awaited.
void EditName(uint8_t column, uint8_t row, uint8_t length, uint8_t blinkWindow, int16_t offset);

// The screen shown drawn again from the EditBuffer: every field, graph,
// diagram, name and thumbnail, the status box where it was; the field cursor
// is placed anew. After an undo, a redo or a change of several fields.
void RedrawEditScreen();
// The field cursor drawn anew at the level loop's next pass (after a drawer
// took it away).
void KeepFieldCursor();

// Enter on the tone screen: copies the current tone, or, when one is held,
// asks whether to paste it over the current tone.
void CopyTone();
