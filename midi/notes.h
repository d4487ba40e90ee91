// Test notes from the computer keyboard, patch audition, and the idle poll
// that reads incoming MIDI and tracks whether a note sounds.
#pragma once
#include <cstdint>

struct NotesState {
  uint8_t TestVelocity = 60;    // 30, 60, 90 or 120
  uint8_t TestNote = 0;         // the test note started last
  bool TestNoteOn = false;
  bool NoteSounding = false;
  uint8_t NoteVelocity = 0;
  uint8_t RunningStatus = 0;    // last MIDI status byte received
  bool MoreWaiting = false;     // IdlePoll left bytes in the ring (it takes one message a pass)
};
inline NotesState Notes;

void NoteToggle();
void NoteOff();
void StepVelocity();
void AuditionPatch(int16_t patch);   // 1..64 of the current bank
void IdlePoll();
