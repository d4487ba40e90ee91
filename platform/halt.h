// Program end with an exit code. Halt unwinds to the machine's main loop,
// which closes the window and the audio device and returns the code.
#pragma once
#include <cstdint>

struct ProgramHalt {
  int Code;
};
[[noreturn]] void Halt(int code);

// Called on the main flow at a poll point when the user closes the window or
// the process gets SIGINT or SIGTERM. The default ends the run (Halt 0 for the
// window, 128 + signal for a signal). The program replaces it to save its work first.
using CloseHandler = void (*)(int signal);   // 0 = window closed
void SetCloseHandler(CloseHandler handler);  // nullptr = the default

// Called by the program's fatal ends (a toolkit error, an interface that stops
// answering) just before their Halt. The program sets it to save its work first.
void SetFatalEndHook(void (*hook)());   // nullptr = nothing
void RunFatalEndHook();

// Machine side: a close request waits here until the next poll point.
struct HaltState {
  CloseHandler Handler = nullptr;   // nullptr = the default
  void (*FatalEndHook)() = nullptr;
  bool ClosePending = false;
  int PendingSignal = 0;            // 0 = the window's close button (or the script's quit)
  bool InCloseHandler = false;
  bool CloseRequested = false;      // the user asked to end the run (window, signal, quit)
};
inline HaltState Halting;
void RequestClose(int signal);
// Runs the close handler if a request waits (not while one already runs).
void RunPendingClose();
// SIGINT and SIGTERM only set a flag; the next poll point turns it into a
// close request. A third signal before the program reaches a poll point ends
// the process at once (a program stuck outside every wait can still be stopped).
void InstallSignalHandlers();
void RemoveSignalHandlers();
void TakePendingSignal();
