// Test notes from the computer keyboard, patch audition, and the idle poll
// that reads incoming MIDI and tracks whether a note sounds.
#pragma once
#include <cstdint>

struct NotesState {
  uint8_t TestVelocity = 60;    // 30, 60, 90 or 120
  uint8_t TestNote = 0;         // the test note started last
  bool TestNoteOn = false;
  bool NoteSounding = false;
  // The velocity of the last note heard; before any note, the test-note
  // velocity a note from the computer would have, so dynamics drawn before
  // a note show the envelopes at a real velocity, not collapsed at 0.
  uint8_t NoteVelocity = 60;
  uint8_t RunningStatus = 0;    // last MIDI status byte received (0 after a system exclusive)
  bool InSysex = false;         // a system exclusive is being passed over, up to its F7
  bool MoreWaiting = false;     // IdlePoll left bytes in the ring (it takes one message a pass)
  uint32_t InterruptsSeen = 0;  // interrupts delivered when IdlePollPending last looked
};
inline NotesState Notes;

void NoteToggle();
void NoteOff();
void StepVelocity();
void AuditionPatch(int16_t patch);   // 1..64 of the current bank
void IdlePoll();
// MIDI input that came in since the last look (`interruptsDelivered` is the
// count now), or that IdlePoll left for its next pass (it takes one message a
// pass), and that still waits in the ring: IdlePoll has work. Acknowledges of
// our own sends are no input.
bool IdlePollPending(uint32_t interruptsDelivered);
// The editor's key handler (EditorKeyHandler), which IdlePoll calls while
// In.EditorKeysLive is set; registered at start-up. nullptr = nothing.
void SetEditorKeyHandler(void (*handler)());
