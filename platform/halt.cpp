#include "platform/halt.h"

#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/hostinterface.h"
#include "platform/transcript.h"

const int EndingSignals[EndingSignalCount] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT,
                                              SIGUSR1, SIGUSR2, SIGXCPU, SIGPWR};

namespace {

constexpr uint32_t EndWithinMs = 950;        // a run that saved its work is ended by then ...
constexpr uint32_t SavingLimitMs = 10000;    // ... or, while it still saves, by then at the latest
constexpr uint32_t WatchStepMs = 10;

// Who carries out the end of a signal: nobody yet, the main flow (at a poll
// point), the watch thread (the main flow was out of reach); Saved: the
// main flow's close handler has finished its work and called Halt.
enum EndOwner : int { EndNobody = 0, EndMainFlow = 1, EndWatch = 2, EndSaved = 3 };

std::atomic<int> CaughtSignal{0};
std::atomic<int> UnhandledSignals{0};
std::atomic<int> EndState{EndNobody};
std::atomic<int> SavedCode{0};
std::atomic<bool> WatchEnabled{false};
std::atomic<int> WatchSignal{0};
sem_t WatchWake;
pid_t WatchPid = 0;   // the process the watch thread runs in (a forked child has none)
struct sigaction Previous[EndingSignalCount]{};
struct sigaction PreviousPipe {};
struct sigaction PreviousFileSize {};
bool HandlersInstalled = false;

extern "C" void OnSignal(int signal) {
  CaughtSignal.store(signal);
  HostCalls.WakeFromSignal();   // a wait that sleeps on the host ends at once
  WatchSignal.store(signal);
  if (WatchEnabled.load()) sem_post(&WatchWake);
  if (UnhandledSignals.fetch_add(1) + 1 >= 3) _exit(128 + signal);
}

uint64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

void SleepMs(uint32_t ms) {
  const timespec pause{0, static_cast<long>(ms) * 1000000L};
  nanosleep(&pause, nullptr);
}

// The emergency handler answers 0 when nothing was lost; the end then has
// `savedCode`. Without a handler there was nothing to save: `bareCode`.
[[noreturn]] void EmergencyEnd(int signal, int savedCode, int bareCode, const char* message = nullptr) {
  const int code = Halting.Emergency != nullptr ? Halting.Emergency(signal) : 0;
  if (message != nullptr) WriteNoWait(STDERR_FILENO, std::string(message) + "\n");
  _exit(Halting.Emergency == nullptr ? bareCode : code != 0 ? code : savedCode);
}

void WatchThread() {
  for (;;) {
    while (sem_wait(&WatchWake) != 0) {
    }
    const int signal = WatchSignal.load();
    if (signal == 0 || !WatchEnabled.load()) continue;
    const uint64_t start = MonotonicMs();
    while (EndState.load() == EndNobody && MonotonicMs() - start < EndGraceMs) SleepMs(WatchStepMs);
    int owner = EndNobody;
    if (EndState.compare_exchange_strong(owner, EndWatch)) {
      // The main flow is out of reach: the work is saved from here.
      EmergencyEnd(signal, 0, 128 + signal);
    }
    // The main flow has it; it gets until EndWithinMs to end once its work is saved.
    while (MonotonicMs() - start < SavingLimitMs) {
      if (EndState.load() == EndSaved && MonotonicMs() - start >= EndWithinMs) _exit(SavedCode.load());
      if (EndState.load() == EndNobody) break;   // the program chose to go on
      SleepMs(WatchStepMs);
    }
    if (EndState.load() != EndNobody) _exit(EndState.load() == EndSaved ? SavedCode.load() : 128 + signal);
  }
}

}  // namespace

void Halt(int code) {
  if (WatchEnabled.load() && EndState.load() == EndMainFlow) {
    SavedCode.store(code);
    EndState.store(EndSaved);
  }
  throw ProgramHalt{code};
}

void SetCloseHandler(CloseHandler handler) { Halting.Handler = handler; }

void SetEmergencyHandler(EmergencyHandler handler) { Halting.Emergency = handler; }

void EndAtOnce(int signal, int code, const char* message) {
  int owner = EndNobody;
  EndState.compare_exchange_strong(owner, EndWatch);
  EmergencyEnd(signal, code, code, message);
}

void SetFatalEndHook(int (*hook)()) { Halting.FatalEndHook = hook; }

int RunFatalEndHook() { return Halting.FatalEndHook != nullptr ? Halting.FatalEndHook() : 0; }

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
  // A close of the window is claimed too, so that a signal during its work
  // waits for it instead of saving a second time from the watch thread.
  int owner = EndNobody;
  if (WatchEnabled.load() && !EndState.compare_exchange_strong(owner, EndMainFlow) && owner == EndWatch)
    for (;;) pause();
  Halting.InCloseHandler = true;
  struct Leave {
    ~Leave() { Halting.InCloseHandler = false; }
  } leave;
  if (Halting.Handler != nullptr) {
    Halting.Handler(signal);   // may return: the program chose to go on
    owner = EndMainFlow;
    EndState.compare_exchange_strong(owner, EndNobody);
    return;
  }
  Halt(signal == 0 ? 0 : 128 + signal);
}

void InstallSignalHandlers() {
  CaughtSignal.store(0);
  UnhandledSignals.store(0);
  EndState.store(EndNobody);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : EndingSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < EndingSignalCount; ++i) sigaction(EndingSignals[i], &action, &Previous[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &PreviousPipe);
  // A write past the file-size limit then fails with EFBIG, reported as any
  // failed write is; the signal would end the run and lose the work.
  sigaction(SIGXFSZ, &ignore, &PreviousFileSize);
  HandlersInstalled = true;
}

void RemoveSignalHandlers() {
  if (!HandlersInstalled) return;
  WatchEnabled.store(false);
  for (int i = 0; i < EndingSignalCount; ++i) sigaction(EndingSignals[i], &Previous[i], nullptr);
  sigaction(SIGPIPE, &PreviousPipe, nullptr);
  sigaction(SIGXFSZ, &PreviousFileSize, nullptr);
  HandlersInstalled = false;
}

void StartEndWatch() {
  if (WatchPid != ::getpid()) {
    WatchPid = ::getpid();
    sem_init(&WatchWake, 0, 0);
    // The thread blocks every signal, so each one is handled on the main flow's thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread(WatchThread).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  WatchEnabled.store(true);
}

void TakePendingSignal() {
  const int signal = CaughtSignal.exchange(0);
  if (signal == 0) return;
  UnhandledSignals.store(0);
  int owner = EndNobody;
  if (WatchEnabled.load() && !EndState.compare_exchange_strong(owner, EndMainFlow)) {
    // The watch thread is saving the work and ends the process: stand still.
    if (owner == EndWatch)
      for (;;) pause();
    return;   // the close for an earlier signal is under way
  }
  RequestClose(signal);
}
