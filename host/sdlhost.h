// The real window, its input and the audio device, through SDL2. Only this
// file's implementation includes SDL; the rest of the machine calls these.
#pragma once
#include <cstdint>
#include <string>

#include "platform/hostinterface.h"

// Opens the window (scale from the machine options; 0 fits the desktop).
// False with the message to show when there is no display ("no display for
// the window (...)") or the window cannot be made. SDL's invisible drivers
// (offscreen, dummy) are used only when SDL_VIDEODRIVER names them.
bool HostStart(std::string& error);
// The window scale for a 4:3 picture pictureW pixels wide (640, or 720 on
// Hercules): the largest whole scale whose window fits the desktop's usable
// area, at least 1 and at most LargestWindowScale.
constexpr int LargestWindowScale = 16;
int WindowScaleToFit(int usableW, int usableH, int pictureW);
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
// 0 = silence. Opens the audio device on first use; without one, one line
// says so on standard error, once, and the beeps are silent.
void HostTone(uint16_t hertz);
// Ms until the host has housekeeping to do at a poll point (closing an audio
// device that has been silent a while); 0 = none.
uint32_t HostChoreDueMs();
// After the program has ended with text on the text screen (a fatal message),
// keeps the window showing it until a key, a click, the close button or a
// signal, as the DOS screen kept it after the program returned.
void HostLinger(int exitCode);

// This host's side of the interface the devices call.
HostInterface WindowHost();
