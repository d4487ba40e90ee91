#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "platform/halt.h"
#include "platform/harness.h"
#include "platform/host/sdlhost.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/midiport.h"
#include "platform/ports.h"

namespace {

// The longest a wait on the real clock sleeps in one go when nothing is due: a
// lost wake-up (a signal just before the sleep) costs at most this.
constexpr uint32_t LongestSleepMs = 1000;
constexpr uint32_t QuietAfterMs = 1000;   // waiting this long with nothing happening ...
constexpr uint32_t QuietWaitMs = 10;      // ... lets a polling loop's pass wait this long (window only)

std::vector<void (*)()>& PollHooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Everything that happens at a poll point, in this order: window events,
// signals, device hooks, the harness's script, the picture; then, outside
// the guard, a waiting close request.
void PollPoint() {
  if (Clock.PollDepth == 0) {
    ++Clock.PollDepth;
    struct Leave {
      ~Leave() { --Clock.PollDepth; }
    } leave;   // a Halt from a directive unwinds through here
    if (!Clock.Virtual) HostPumpEvents();
    TakePendingSignal();
    for (auto* hook : PollHooks()) hook();
    HarnessStep();
    if (!Clock.Virtual) HostPresentIfDue();
  }
  RunPendingClose();
}

// How long a real-clock wait of at most `ms` may sleep before the machine
// itself has something to do: a present that is due (presenting one now if
// it is), a byte or message of the MIDI interface or the simulated D-50.
uint32_t SleepBeforeDue(uint32_t ms) {
  if (const uint32_t present = HostPresentIfDue(); present > 0) ms = std::min(ms, present);
  if (const uint32_t chore = HostChoreDueMs(); chore > 0) ms = std::min(ms, chore);
  uint32_t device = 0;
  // Something due now that was not delivered (the interrupt masked, say):
  // look again in a millisecond, as a polling loop would.
  if (MidiNextDueMs(device)) ms = std::min(ms, std::max<uint32_t>(device, 1));
  return ms;
}

// Something the waiting loop has not had a pass for: input that arrived
// since the last WaitForEvent, or a key in the buffer. (Interrupts count only
// while the wait runs: before it they may be the acknowledges of the loop's
// own sends; MIDI input the loop has not read is the loop's to know.)
bool EventWaiting(uint32_t interruptsAtStart) {
  return !KeyBufferEmpty() || Clock.InputArrivals != Clock.ArrivalsSeen ||
         InterruptsDelivered() != interruptsAtStart;
}

}  // namespace

void ClockStart(bool virtualTime) {
  Clock = ClockState{};
  Clock.Virtual = virtualTime;
  Clock.RealStartNs = MonotonicNs();
}

uint32_t RealElapsedMs() { return static_cast<uint32_t>((MonotonicNs() - Clock.RealStartNs) / 1000000); }

uint32_t NowMs() { return Clock.Virtual ? Clock.VirtualMs : RealElapsedMs(); }

uint64_t NowUs() {
  if (Clock.Virtual) return uint64_t{Clock.VirtualMs} * 1000;
  return static_cast<uint64_t>((MonotonicNs() - Clock.RealStartNs) / 1000);
}

void Delay(uint16_t ms) {
  NoteDelay(ms);
  if (ms > 0) Clock.SleptSinceIdleWait = true;
  if (Clock.Virtual) {
    PollPoint();
    // One millisecond at a time, so directives and device hooks act at their moment.
    for (uint16_t i = 0; i < ms; ++i) {
      ++Clock.VirtualMs;
      PollPoint();
    }
    return;
  }
  const int64_t deadline = MonotonicNs() + int64_t{ms} * 1000000;
  for (;;) {
    PollPoint();
    const int64_t left = deadline - MonotonicNs();
    if (left <= 0) return;
    // Whole milliseconds, rounded up, so a Delay never ends early. A window
    // event or a wake-up ends the sleep early; the loop then sleeps on.
    const auto leftMs = static_cast<uint32_t>(std::min<int64_t>((left + 999999) / 1000000, LongestSleepMs));
    HostWaitForEvent(SleepBeforeDue(leftMs));
  }
}

bool WaitForEvent(uint32_t deadlineMs, std::optional<uint32_t> interruptsSeen) {
  bool event = false, waited = false;
  const uint32_t interruptsAtStart = interruptsSeen.value_or(InterruptsDelivered());
  for (;;) {
    if (EventWaiting(interruptsAtStart)) {
      event = true;
      break;
    }
    int64_t left = LongestSleepMs;
    if (deadlineMs != NoDeadline) left = static_cast<int32_t>(deadlineMs - NowMs());   // wraps harmlessly
    if (left <= 0) break;
    waited = true;
    if (Clock.Virtual) {
      ++Clock.VirtualMs;
    } else {
      HostWaitForEvent(SleepBeforeDue(static_cast<uint32_t>(std::min<int64_t>(left, LongestSleepMs))));
    }
    PollPoint();
  }
  if (waited) Clock.SleptSinceIdleWait = true;
  Clock.ArrivalsSeen = Clock.InputArrivals;
  return event;
}

bool RestUntil(uint32_t deadlineMs, std::optional<uint32_t> interruptsSeen) {
  // A rest is a wait for input, as a poll that finds the keyboard empty.
  if (KeyBufferEmpty()) NoteInputWait();
  WaitForEvent(deadlineMs, interruptsSeen);
  Clock.SleptSinceIdleWait = true;   // the pass has had its wait, even one that ended at once
  return true;
}

void DelayUnlessKey(uint32_t ms) {
  NoteDelay(static_cast<uint16_t>(std::min<uint32_t>(ms, 0xFFFF)));
  const uint32_t due = NowMs() + ms;
  // A pointer moving ends WaitForEvent too: only a key or the time ends this.
  while (KeyBufferEmpty() && static_cast<int32_t>(due - NowMs()) > 0) WaitForEvent(due);
  Clock.SleptSinceIdleWait = true;
}

void IdleWait() {
  if (Clock.SleptSinceIdleWait) {   // the loop slept already: no extra time passes
    Clock.SleptSinceIdleWait = false;
    PollPoint();
    return;
  }
  if (Clock.Virtual) {
    ++Clock.VirtualMs;
  } else {
    const uint32_t now = NowMs();
    const bool quiet = Harness.Waiting && now - Harness.WaitingSince >= QuietAfterMs &&
                       now - Clock.LastActivityMs >= QuietAfterMs;
    if (quiet) HostWaitForEvent(SleepBeforeDue(QuietWaitMs));
    else HostWait(1);
  }
  PollPoint();
}

void NoteActivity() { Clock.LastActivityMs = NowMs(); }

void PumpEvents() { PollPoint(); }

void WakeMainFlow() { HostWake(); }   // virtual time has nobody to wake: the main flow never blocks

void AddPollHook(void (*hook)()) {
  auto& hooks = PollHooks();
  if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void RemovePollHook(void (*hook)()) {
  auto& hooks = PollHooks();
  hooks.erase(std::remove(hooks.begin(), hooks.end(), hook), hooks.end());
}
