#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <vector>

#include "platform/halt.h"
#include "platform/harness.h"
#include "platform/host/sdlhost.h"
#include "platform/machine.h"

namespace {

constexpr uint32_t PresentSliceMs = 16;   // a long Delay still presents and sees signals this often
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

}  // namespace

void ClockStart(bool virtualTime) {
  Clock = ClockState{};
  Clock.Virtual = virtualTime;
  Clock.RealStartNs = MonotonicNs();
}

uint32_t RealElapsedMs() { return static_cast<uint32_t>((MonotonicNs() - Clock.RealStartNs) / 1000000); }

uint32_t NowMs() { return Clock.Virtual ? Clock.VirtualMs : RealElapsedMs(); }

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
    const uint32_t presentDue = HostPresentIfDue();
    // Whole milliseconds, rounded up, so a Delay never ends early.
    uint32_t slice = std::min<uint32_t>(static_cast<uint32_t>((left + 999999) / 1000000), PresentSliceMs);
    if (presentDue > 0) slice = std::min(slice, presentDue);
    HostWait(slice);
  }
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
    if (quiet) HostWaitForEvent(QuietWaitMs);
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
