// The editor's state: which level, block and field are being edited, the
// requests the key handler leaves for the level loops, the tone copy buffer,
// and the flags telling which screen is displayed.
#pragma once
#include <array>
#include <cstdint>
#include <string>

struct EditorState {
  int16_t CurrentField = 0;
  int16_t PreviousField = 0;
  int16_t FirstField = 0;
  int16_t LastField = 0;
  int16_t BlockBase = 0;
  int16_t NewValue = 0;
  bool FirstPass = false;
  int16_t CurrentTone = 0;      // 0 upper, 1 lower
  int16_t CurrentPartial = 0;   // 0..3: upper 1, upper 2, lower 1, lower 2
  bool NextPartialRequest = false;
  int16_t SavedPartialField = 0;
  std::array<uint8_t, 192> ToneCopyBuffer{};
  bool ToneCopied = false;
  int16_t CopiedTone = 0;
  bool CopyTonePrompt = false;
  // A question or a note the status box shows once in place of its values
  // (the next draw shows the values again); empty: none.
  std::string StatusNote;
  // The D-50 holds the patch as opened, not the EditBuffer (Alt+C).
  bool Comparing = false;
  bool ToneRestart = false;
  // The tone level's field at the end of its first pass: 0 on entry, the door
  // field after a visit to the partials.
  int16_t ToneStartField = 0;
  // Milliseconds between two steps of the time bar; F9 steps it. Kept for the
  // whole run, across patches and screens.
  uint8_t TimebarDelay = 35;
};
inline EditorState Ed;

// Which screen is displayed, and the status box's saved area.
struct ScreenFlagState {
  bool PreDrawMode = false;
  bool PartialScreenActive = false;
  bool ToneScreenActive = false;
  bool PatchScreenActive = false;
  bool LibraryScreenActive = false;
  bool StatusSaved = false;
  bool MutesShown = false;
  // "PCM " or "WAVE" for upper 1, upper 2, lower 1, lower 2, set whenever a
  // structure diagram draws that partial's box.
  std::array<std::string, 4> PartialTypeNames{"    ", "    ", "    ", "    "};
};
inline ScreenFlagState Screens;
