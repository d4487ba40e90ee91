// Keyboard, mouse and message-line input shared by the librarian and the editor.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

struct InputState {
  bool MousePresent = false;
  uint16_t MouseAX = 0, MouseBX = 0, MouseCX = 0, MouseDX = 0;   // mouse registers
  uint8_t LastKey = 0;
  bool ExitRequest = false;
  bool DescendRequest = false;
  bool ClickPending = false;
  int16_t ClickColumn = 0, ClickRow = 0;
  int16_t ClickX = 0, ClickY = 0;
  bool MouseDrag = false;
  int16_t ValueDelta = 0;
  std::array<std::array<uint8_t, 2>, 11> HotLetters{};   // (column, letter); 0xFF = empty
  bool CursorShown = false;
  int16_t BlinkCount = 0;        // milliseconds of the blink's period passed
  uint32_t BlinkFractionUs = 0;  // ... and the microseconds beyond them
  uint64_t BlinkSeenUs = ~uint64_t{0};   // when the last BlinkTick ended (all ones: none yet)
  // When the waiting loop has its next timed step (a blink, a time-bar step):
  // a drag held still rests until then at the latest. NoDeadline: none.
  uint32_t NextStepMs = 0xFFFFFFFF;
  bool EditorKeysLive = false;
  uint16_t LastButtons = 0;   // buttons read by the last PollMouse
  // Buttons pressed and let go between two polls (counted by the driver):
  // they read as down at (TapX, TapY) until their click is taken, for at
  // most TapPollsLeft more polls.
  uint16_t TappedButtons = 0;
  int16_t TapX = 0, TapY = 0;
  uint8_t TapPollsLeft = 0;
  // The left click of the last PollMouse is such a tap: there is no held
  // button to rest on or to read again.
  bool ClickReleased = false;
  // The left button reads down from a press that began since it last read
  // up: a new click, not a button held on from an earlier one (the librarian
  // takes it).
  bool ClickNew = false;
  // The caller has carried out the plain left click that ended the last
  // WaitKey; while the button stays down the next one rests until the mouse
  // moves or the button is released (set by the librarian, taken by WaitKey).
  bool HeldClickDone = false;
  // A right-button or both-button press has done its work: what is left of it
  // reads as no button until every button is up, so a held press acts once.
  bool PressUsed = false;
  // The left button, held, has just acted on what repeats while it is held
  // (a hot letter, a page row): it acts again at RepeatDueMs at the earliest.
  // Until then WaitKey rests; a key, another button or the left button's
  // release ends the rest at once (set by RepeatWhileHeld).
  bool RepeatHeld = false;
  uint32_t RepeatDueMs = 0;
};
inline InputState In;

constexpr uint8_t KeyEsc = 27, KeyReturn = 13, KeyBackspace = 8;

void DetectMouse();
void ResetMouse();
void ShowMouse();
void HideMouse();
void PollMouse();
// The right-button or both-button press read last has been acted on (a level
// entered or left, a key taken from it): it is ignored until every button is
// up. Does nothing for any other button state.
void MousePressUsed();
// The left click read last has been acted on: a tap that made it reads as
// up from now on.
void TakeClick();
// Clears what a click, a drag or a mouse request left behind, so a level that
// starts does not take a click made elsewhere (on the library screen) as its own.
void ForgetMouseState();
// What the left click read last did repeats while the button is held, one
// step every `ms`: the next steps come no sooner (see RepeatHeld). Does
// nothing for a tap (its button is up already) or without a held left button.
void RepeatWhileHeld(uint16_t ms);
void Beep();
void ShowMessage(const std::string& text);
void ShowError(const std::string& text);
void WaitKey(int16_t window);
// What WaitKey does on every pass besides the mouse and the keys: the MIDI
// idle poll (IdlePoll), registered at start-up. nullptr = nothing. `pending`
// (IdlePollPending) answers whether MIDI input waits that the idle poll would
// take, given the interrupts delivered now: a waiting loop's rest then comes
// back at once.
void SetIdlePollHook(void (*hook)(), bool (*pending)(uint32_t interruptsDelivered) = nullptr);
uint8_t Prompt(std::initializer_list<uint8_t> allowed, const std::string& text);
// One pass of a blinking wait: the cursor in `window` turns over when
// BlinkSteps + 1 ms of real elapsed time (virtual under the harness) have
// passed in the blinking loop; the pass rests until then or an event unless
// `rest` is false (the loop has a change to carry out at once). A gap of over
// a period between two passes (the loop was away) does not count.
void BlinkTick(int16_t window, bool rest = true);
// When the blink in progress turns the cursor over (the blinking loop's next step).
uint32_t BlinkDueMs();
// The pause of a waiting loop's pass with nothing to do before `deadlineMs`
// (NoDeadline: none) unless something happens: it sleeps until then or until
// an event (RestUntil; virtual time passes the same way under the harness),
// at once when a MIDI message is still waiting to be read by IdlePoll (the
// idle-poll hook's `pending`). Answers true.
bool RestForInput(uint32_t deadlineMs);
void CursorOff(int16_t window);
void SetFieldCursor(int16_t column, int16_t row, int16_t width, int16_t offset);
// After a WaitKey that gave 0 for an extended key (not for a click), takes the
// key's second code out of the keyboard buffer, so that a wait which has no
// use for extended keys does not read it later as a key of its own (Up's
// code 0x48 is an "H").
void DropExtendedCode();
