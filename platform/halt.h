// Program end with an exit code. Halt unwinds to the machine's main loop,
// which closes the window and the audio device and returns the code.
#pragma once
#include <cstdint>

struct ProgramHalt {
  int Code;
};
[[noreturn]] void Halt(int code);

// Called on the main flow at a poll point when the user closes the window or
// the process gets one of the ending signals (EndingSignals). The default ends
// the run (Halt 0 for the window, 128 + signal for a signal). The program
// replaces it to save its work first.
using CloseHandler = void (*)(int signal);   // 0 = window closed
void SetCloseHandler(CloseHandler handler);  // nullptr = the default

// The end when the main flow cannot be reached: a signal the main flow has
// not taken within EndGraceMs (it is blocked in a file, a port or a write to
// a full pipe), or the display connection lost inside the window library.
// It runs on whatever thread notices, while the main flow stands still; it
// saves what it can without waiting on anything and answers the exit code.
// nullptr = nothing to save (128 + signal; ExitNoWindow for the display).
using EmergencyHandler = int (*)(int signal);   // 0 = the display was lost
void SetEmergencyHandler(EmergencyHandler handler);
// Ends the process at once through the emergency handler, with `code` when
// nothing was lost, `message` on standard error after the work is saved: the
// display connection was lost (called from the window
// library's error path, which must not return).
[[noreturn]] void EndAtOnce(int signal, int code, const char* message);
// Called by the program's fatal ends (a toolkit error, an interface that stops
// answering) before their message and their Halt. The program sets it to save
// its work first; it answers the exit code (0 when nothing was lost).
void SetFatalEndHook(int (*hook)());   // nullptr = nothing
int RunFatalEndHook();

// Machine side: a close request waits here until the next poll point.
struct HaltState {
  CloseHandler Handler = nullptr;   // nullptr = the default
  EmergencyHandler Emergency = nullptr;
  int (*FatalEndHook)() = nullptr;
  bool ClosePending = false;
  int PendingSignal = 0;            // 0 = the window's close button (or the script's quit)
  bool InCloseHandler = false;
  bool CloseRequested = false;      // the user asked to end the run (window, signal, quit)
};
inline HaltState Halting;
void RequestClose(int signal);
// Runs the close handler if a request waits (not while one already runs).
void RunPendingClose();

// The signals that end the run the way the window's close button does:
// SIGINT, SIGTERM, SIGHUP (the terminal went away), SIGQUIT, SIGUSR1,
// SIGUSR2, SIGXCPU and SIGPWR. The handler only sets a flag; the
// next poll point turns it into a close request. SIGPIPE is ignored, so a
// closed standard output is a failed write, not the end; so is SIGXFSZ, so a
// write past the file-size limit (ulimit -f) fails with EFBIG, as a full disk. A third signal
// before the program reaches a poll point ends the process at once.
constexpr int EndingSignalCount = 8;
extern const int EndingSignals[EndingSignalCount];
void InstallSignalHandlers();
void RemoveSignalHandlers();
void TakePendingSignal();
// A real run (not an in-process test) also watches the time: a signal the
// main flow has not taken within EndGraceMs goes to the emergency handler on
// a thread of its own, and a run that has saved its work but still has not
// ended a second after the signal is ended there with its exit code.
constexpr uint32_t EndGraceMs = 500;
void StartEndWatch();
