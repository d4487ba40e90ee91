// Time of the emulated machine. In a real window it is the monotonic clock;
// under the headless harness it is virtual and advances only when the program
// waits, so runs are fast and deterministic.
#pragma once
#include <cstdint>
#include <optional>

void Delay(uint16_t ms);        // waits, keeping the window responsive; never spins a core
uint32_t NowMs();               // milliseconds since the machine started
uint64_t NowUs();               // the same in microseconds (virtual: whole milliseconds)

// Waits `ms` as Delay does, but a key arriving ends the wait at once (the
// key stays in the buffer). For timed steps a key stops or interrupts.
void DelayUnlessKey(uint32_t ms);

// A polling loop that waits for something only time or the outside world can
// change (a key, a mouse button, a MIDI byte) calls this on every pass: host
// events and pending interrupts are delivered, and if the loop has not slept
// since the last call, up to one millisecond passes (real: until an event
// arrives or 1 ms is over; virtual: 1 ms). KeyPressed calls it when the buffer
// is empty. In a window, a loop that has waited for input for over a second
// with nothing happening (no key, no mouse, no message or MIDI line in the
// transcript) waits up to 10 ms a pass instead, still ending at once on window
// events and WakeMainFlow. The loops that wait for the user rest with
// RestUntil instead, which costs nothing at all while nothing happens.
void IdleWait();

// The waiting primitive: waits until `deadlineMs` on the machine clock or an
// event, whichever comes first, and answers true when an event ended it. An
// event is input that arrived since the last wait (a key, the mouse moved or a
// button changed), a key waiting in the buffer, or an interrupt delivered
// (MIDI in) while it waits. On the real clock the thread sleeps on the
// host until the window has an event, a MIDI port or a signal wakes it
// (WakeMainFlow), a device has a byte due, a present is due, or the deadline;
// on the virtual clock it advances one millisecond at a time with a poll point
// each, so directives and device hooks act at their moment.
// `interruptsSeen` is the InterruptsDelivered() count the caller has looked
// at (by default the count when the wait starts): any interrupt after it is
// an event, so one delivered by a port's thread just before the wait is not
// slept through.
constexpr uint32_t NoDeadline = 0xFFFFFFFF;   // wait for an event only
bool WaitForEvent(uint32_t deadlineMs, std::optional<uint32_t> interruptsSeen = std::nullopt);

// The pause of a waiting loop's pass that has nothing to do before
// `deadlineMs` (its next deadline: a cursor's blink, a time limit; NoDeadline
// for none) unless something happens: WaitForEvent, on both clocks, so the
// harness's virtual time passes exactly as a window's real time does; the
// pass counts as having slept (its IdleWait adds nothing). Answers true.
bool RestUntil(uint32_t deadlineMs, std::optional<uint32_t> interruptsSeen = std::nullopt);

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
  uint32_t InputArrivals = 0;     // keys and mouse changes handed to the program
  uint32_t ArrivalsSeen = 0;      // ... when the last WaitForEvent returned
};
inline ClockState Clock;
void ClockStart(bool virtualTime);
uint32_t RealElapsedMs();         // real (monotonic) ms since the machine started, in both modes
void NoteActivity();              // something happened: polling loops keep their 1 ms pace
