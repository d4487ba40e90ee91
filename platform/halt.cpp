#include "platform/halt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/host/sdlhost.h"

namespace {
std::atomic<int> CaughtSignal{0};
std::atomic<int> UnhandledSignals{0};
struct sigaction PreviousInt {}, PreviousTerm{};
bool HandlersInstalled = false;

extern "C" void OnSignal(int signal) {
  CaughtSignal.store(signal);
  HostWakeFromSignal();   // a wait that sleeps on the host ends at once
  if (UnhandledSignals.fetch_add(1) + 1 >= 3) _exit(128 + signal);
}
}  // namespace

void Halt(int code) { throw ProgramHalt{code}; }

void SetCloseHandler(CloseHandler handler) { Halting.Handler = handler; }

void SetFatalEndHook(void (*hook)()) { Halting.FatalEndHook = hook; }

void RunFatalEndHook() {
  if (Halting.FatalEndHook != nullptr) Halting.FatalEndHook();
}

void RequestClose(int signal) {
  Halting.ClosePending = true;
  Halting.CloseRequested = true;
  Halting.PendingSignal = signal;
}

void RunPendingClose() {
  if (!Halting.ClosePending || Halting.InCloseHandler) return;
  const int signal = Halting.PendingSignal;
  Halting.ClosePending = false;
  Halting.PendingSignal = 0;
  Halting.InCloseHandler = true;
  struct Leave {
    ~Leave() { Halting.InCloseHandler = false; }
  } leave;
  if (Halting.Handler != nullptr) {
    Halting.Handler(signal);   // may return: the program chose to go on
    return;
  }
  Halt(signal == 0 ? 0 : 128 + signal);
}

void InstallSignalHandlers() {
  CaughtSignal.store(0);
  UnhandledSignals.store(0);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &PreviousInt);
  sigaction(SIGTERM, &action, &PreviousTerm);
  HandlersInstalled = true;
}

void RemoveSignalHandlers() {
  if (!HandlersInstalled) return;
  sigaction(SIGINT, &PreviousInt, nullptr);
  sigaction(SIGTERM, &PreviousTerm, nullptr);
  HandlersInstalled = false;
}

void TakePendingSignal() {
  const int signal = CaughtSignal.exchange(0);
  if (signal == 0) return;
  UnhandledSignals.store(0);
  RequestClose(signal);
}
