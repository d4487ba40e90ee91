// Time of the emulated machine. In a real window it is the monotonic clock;
// under the headless harness it is virtual and advances only when the program
// waits, so runs are fast and deterministic.
#pragma once
#include <cstdint>

void Delay(uint16_t ms);        // waits, keeping the window responsive; never spins a core
uint32_t NowMs();               // milliseconds since the machine started

// A polling loop that waits for something only time or the outside world can
// change (a key, a mouse button, a MIDI byte) calls this on every pass: host
// events and pending interrupts are delivered, and if the loop has not slept
// since the last call, up to one millisecond passes (real: until an event
// arrives or 1 ms is over; virtual: 1 ms). KeyPressed calls it when the buffer
// is empty. In a window, a loop that has waited for input for over a second
// with nothing happening (no key, no mouse, no message or MIDI line in the
// transcript) waits up to 10 ms a pass instead, still ending at once on window
// events and WakeMainFlow: 1,000 wake-ups a second alone cost about 1.5% of a
// core, most of the idle budget.
void IdleWait();
// Lets host events and interrupts in without letting time pass.
void PumpEvents();
// Wakes a thread blocked in Delay or IdleWait (safe from any thread; used by
// MIDI input threads).
void WakeMainFlow();

// Devices that must act at poll points on the main flow (the emulated MIDI
// interface delivering its interrupts in virtual time) register a hook; every
// poll point (PumpEvents, IdleWait, each virtual millisecond of a Delay,
// KeyPressed) calls the hooks in the order they were added. Adding a hook
// twice keeps one entry. Registrations survive MachineReset.
void AddPollHook(void (*hook)());
void RemovePollHook(void (*hook)());

// Machine side.
struct ClockState {
  bool Virtual = true;            // headless: time passes only when the program waits
  uint32_t VirtualMs = 0;
  int64_t RealStartNs = 0;        // monotonic time of the machine's start
  bool SleptSinceIdleWait = false;
  int PollDepth = 0;              // > 0 while a poll point runs (hooks, directives)
  uint32_t LastActivityMs = 0;    // the last transcript line or machine key
};
inline ClockState Clock;
void ClockStart(bool virtualTime);
uint32_t RealElapsedMs();         // real (monotonic) ms since the machine started, in both modes
void NoteActivity();              // something happened: polling loops keep their 1 ms pace
