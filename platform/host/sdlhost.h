// The real window, its input and the audio device, through SDL2. Only this
// file's implementation includes SDL; the rest of the machine calls these.
#pragma once
#include <cstdint>
#include <string>

// Opens the window (scale from the machine options; 0 fits the desktop).
// False with a reason when there is no display.
bool HostStart(std::string& error);
void HostStop();                 // closes the window and the audio device
bool HostRunning();
// Delivers waiting window events to the keyboard, the mouse and the close
// request, and moves the real pointer after a driver function 4.
void HostPumpEvents();
// Waits `ms`; a wait shorter than the pump interval of a few ms just sleeps
// (window events are fetched at the next pump), a longer one ends early
// when a window event arrives or WakeMainFlow is called.
void HostWait(uint32_t ms);
// Waits until a window event arrives, WakeMainFlow is called or `ms` pass.
// Without a window both waits sleep until WakeMainFlow or `ms`.
void HostWaitForEvent(uint32_t ms);
void HostWake();                 // any thread
void HostWakeFromSignal();       // a signal handler: ends a wait, touches nothing else
// Presents the picture if it changed and the last present is at least one
// 60 Hz frame old; returns how many ms a present still waits (0 = none).
uint32_t HostPresentIfDue();
void HostTone(uint16_t hertz);   // 0 = silence; opens the audio device on first use
// Ms until the host has housekeeping to do at a poll point (closing an audio
// device that has been silent a while); 0 = none.
uint32_t HostChoreDueMs();
// After the program has ended with text on the text screen (a fatal message),
// keeps the window showing it until a key, a click, the close button or a
// signal, as the DOS screen kept it after the program returned.
void HostLinger(int exitCode);
