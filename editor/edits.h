// The editor's edits beyond one parameter: undo and redo with their notes,
// the partial mutes, swapping and copying tones and partials, initialising a
// partial or a tone, and taking a tone from a patch of a bank. Each is one
// undo step, sent to the D-50 at once and shown on the screen.
#pragma once
#include <cstdint>
#include <string>

// Ctrl+Z, Ctrl+Y: one step back or forward and the screen drawn again, or
// the note "Nothing To Undo" / "Nothing To Redo" with a beep.
void UndoKey();
void RedoKey();
// Q, W, E, R: PARTIAL 1..4 of the mutes box (upper 1, upper 2, lower 1,
// lower 2) switched on or off.
void TogglePartialMute(int16_t partial);
// Alt+S on the tone screen: the upper and lower tones (192 bytes each) change places.
void SwapTones();
// Alt+P on the tone screen: the question S>wap, 1>2, 2>1 for the current
// tone's two partials.
void PartialCopyOrSwap();
// Alt+I: the current partial (partial screen) or tone (tone screen) as the
// project's initial patch has it.
void InitialiseCurrent();
// Alt+T on the patch screen: a tone of a patch of either bank into the
// upper or lower tone, after the questions for bank, patch and tones.
void TakeTone();

// The status box shows `text` once, with a line in the transcript.
void StatusNote(const std::string& text);
// `text` in the status box for a second, then the box as it was before.
void BriefNote(const std::string& text);
// Asks `text` in the status box until one of `answers` (upper case) or Esc
// is typed; extended keys answer nothing. Returns the key.
uint8_t AskInStatusBox(const std::string& text, const std::string& answers);
