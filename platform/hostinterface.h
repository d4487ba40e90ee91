// The host behind the emulated PC as its devices see it: the few things they
// ask of whatever runs them (the desktop window of host/, the headless harness
// of harness/, or a test's fake). The machine sets HostCalls once at start;
// the devices call the host through it and nothing else. Input goes the other
// way through the devices' own public functions (KeyboardPush, MouseHostMove,
// MpuModelReceive, ...), which the host calls.
#pragma once
#include <cstdint>
#include <string>

// Without a host: waits sleep until WakeHost or their time, nothing is shown,
// heard or pumped (a test that runs the devices alone, the window gone).
void NoHostPumpEvents();
uint32_t NoHostPresentIfDue();
uint32_t NoHostChoreDueMs();
void NoHostWait(uint32_t ms);
void NoHostWake();
void NoHostTone(uint16_t hertz);
void NoHostStep();
void NoHostLine(const std::string& line);

// The descriptor every host's waits poll for a wake-up (an eventfd, made on
// first use and kept as long as the process, so that a wake from a signal
// handler or an input thread never meets a closed one); -1 when none can be
// made. DrainHostWake takes the wake-ups it holds.
int HostWakeDescriptor();
void DrainHostWake(int fd);

struct HostInterface {
  // Delivers waiting window events to the devices (the real clock only).
  void (*PumpEvents)() = NoHostPumpEvents;
  // Presents the picture if it changed and a frame has passed; the ms a
  // present still waits (0 = none).
  uint32_t (*PresentIfDue)() = NoHostPresentIfDue;
  // Ms until the host has housekeeping to do at a poll point; 0 = none.
  uint32_t (*ChoreDueMs)() = NoHostChoreDueMs;
  // A polling loop's short wait of `ms`.
  void (*Wait)(uint32_t ms) = NoHostWait;
  // Waits until a host event arrives, Wake is called or `ms` pass.
  void (*WaitForEvent)(uint32_t ms) = NoHostWait;
  void (*Wake)() = NoHostWake;             // ends a wait; any thread
  void (*WakeFromSignal)() = NoHostWake;   // the same from a signal handler: touches nothing else
  void (*Tone)(uint16_t hertz) = NoHostTone;   // the speaker's tone, 0 = silence
  // At every poll point, after the devices' hooks (the harness plays its
  // script here, on the virtual clock).
  void (*Step)() = NoHostStep;
  // A transcript line was written (the harness's "until" waits for one).
  void (*LineWritten)(const std::string& line) = NoHostLine;
};
inline HostInterface HostCalls;
