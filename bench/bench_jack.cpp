// MIDI through a real JACK server: the bulk transfers and a parameter's
// latency against d50sim serving a JACK port of its own (d50sim --port
// --wire: its output leaves at 31,250 baud and each message reaches the
// program whole at its end, as from a real D-50 behind a USB interface), the
// emulated MPU-401 pacing its output at 31,250 baud.
// - "ratio": a bulk dump and a bulk load, real time over the wire's lower
//   bound (every byte at 320 us plus the fixed pauses, as bench_midi counts
//   them); goal at most 1.05.
// - "dat_ack_ms" (dump): from a DAT's last byte leaving the simulator to the
//   program's ACK arriving there (the 15 ms pause and the ACK's own 1.9 ms
//   wire time included), mean and slowest; "ack_dat_ms" (load): from the
//   simulator's ACK to the next DAT's arrival (the 20 ms pause and the DAT's
//   75 ms wire time included). Both read from the simulator's --log.
// - The time from a DT1 leaving the driver (SendParameter; the editor's key
//   handling before it is bench_editor's) to its arrival at the simulator's
//   port, read from the simulator's --log (both use the monotonic clock).
// The benchmark starts its own JACK server (dummy backend, 64 frames at
// 48 kHz, or D50_BENCH_JACK_PERIOD frames) and d50sim, and stops them by
// their PIDs; it needs jackd and d50sim built beside it. On a busy machine a
// short period loses MIDI (clients late for their cycle): the transfers
// then fail with an error instead of giving a figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/bank.h"
#include "gfx/screen.h"
#include "midi/bulk.h"
#include "midi/d50msg.h"
#include "midi/mpu.h"
#include "platform/clock.h"
#include "platform/host/midihost.h"
#include "platform/mpu401.h"
#include "platform/transcript.h"
#include "tests/fresh_machine.h"

namespace {

const std::string PortName = "D50 bench " + std::to_string(::getpid());

pid_t Spawn(const std::vector<std::string>& args, const std::string& log, int* stdinWrite) {
  int in[2] = {-1, -1};
  if (stdinWrite != nullptr && ::pipe(in) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (stdinWrite != nullptr) {
      ::dup2(in[0], 0);
      ::close(in[1]);
    }
    const int o = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(o, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(copy[0].c_str(), argv.data());
    ::_exit(127);
  }
  if (stdinWrite != nullptr) {
    ::close(in[0]);
    *stdinWrite = in[1];
  }
  return pid;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool WaitFor(int ms, bool (*done)()) {
  for (int i = 0; i < ms / 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The JACK server and the simulator, for the whole program.
struct Servers {
  pid_t Jack = -1, Sim = -1;
  int SimIn = -1;
  std::string Dir, SimLog;
  bool Ready = false;
  std::string Why;

  Servers() {
    char dir[] = "/tmp/d50benchXXXXXX";
    Dir = ::mkdtemp(dir);
    const std::string name = "d50bench" + std::to_string(::getpid());
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    const char* period = std::getenv("D50_BENCH_JACK_PERIOD");   // frames; JACK's latency is about one period
    Jack = Spawn({"jackd", "--no-realtime", "--sync", "--timeout", "2000", "--name", name, "-d", "dummy", "-r", "48000", "-p",
                  period != nullptr ? period : "64"},
                 Dir + "/jackd.log", nullptr);
    if (!WaitFor(10000, [] { return ListRtMidiPorts().find("jack: not available") == std::string::npos; })) {
      Why = "the JACK server did not start (is jackd installed?)";
      return;
    }
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string tool = std::string(self, n > 0 ? static_cast<size_t>(n) : 0);
    tool = tool.substr(0, tool.rfind('/') + 1) + "d50sim";
    SimLog = Dir + "/sim.log";
    Sim = Spawn({tool, "--port", PortName, "--api", "jack", "--wire", "--log", SimLog}, Dir + "/sim.out", &SimIn);
    static std::string out;
    out = Dir + "/sim.out";
    if (!WaitFor(10000, [] { return Slurp(out).find("serving MIDI port") != std::string::npos; })) {
      Why = "d50sim did not start: " + Slurp(out);
      return;
    }
    Ready = true;
  }
  void Say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(SimIn, text.data(), text.size());
  }
  ~Servers() {
    for (pid_t* pid : {&Sim, &Jack}) {
      if (*pid <= 0) continue;
      ::kill(*pid, SIGTERM);
      ::waitpid(*pid, nullptr, 0);
    }
    std::error_code ignored;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ignored);   // the servers' logs go with them
  }
};

Servers& TheServers() {
  static Servers servers;
  return servers;
}

bool StartMachine(benchmark::State& state) {
  Servers& s = TheServers();
  if (!s.Ready) {
    state.SkipWithError(s.Why.c_str());
    return false;
  }
  StartFreshMachine("vga", "jack:" + PortName);
  GraphicsStart();
  AllocateBanks();
  MpuInstall();
  MpuStartup();
  if (!Mpu.MpuPresent) {
    state.SkipWithError("no interface on the JACK port");
    return false;
  }
  return true;
}

// The simulator's log lines after `fromUs`: (monotonic us, "in"/"out", hex).
struct SimLogLine {
  long long Us = 0;
  std::string Kind, Hex;
};
std::vector<SimLogLine> SimLogSince(long long fromUs) {
  std::stringstream log(Slurp(TheServers().SimLog));
  std::vector<SimLogLine> lines;
  std::string line;
  while (std::getline(log, line)) {
    std::stringstream l(line);
    SimLogLine e;
    l >> e.Us >> e.Kind;
    std::getline(l, e.Hex);
    if (e.Us >= fromUs) lines.push_back(e);
  }
  return lines;
}
long long MonotonicUsNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
bool IsCommand(const SimLogLine& l, const char* prefix) { return l.Hex.rfind(prefix, 1) == 1; }

// Mean and slowest time (ms) from each `first` message to the `second` that
// follows it in the simulator's log.
void Answers(const std::vector<SimLogLine>& lines, const char* firstKind, const char* first, const char* secondKind,
             const char* second, double& mean, double& slowest) {
  double sum = 0;
  int n = 0;
  slowest = 0;
  long long at = -1;
  for (const auto& l : lines) {
    if (l.Kind == firstKind && IsCommand(l, first)) {
      at = l.Us;
    } else if (at >= 0 && l.Kind == secondKind && IsCommand(l, second)) {
      const double ms = (l.Us - at) / 1000.0;
      sum += ms;
      slowest = std::max(slowest, ms);
      ++n;
      at = -1;
    }
  }
  mean = n > 0 ? sum / n : 0;
}

// The transfer as the simulator saw it (ms): from its WSD or RQD to the
// last ACK of the log (the answer to the EOD), without what the program
// does before and after (its notices).
double TransferMs(const std::vector<SimLogLine>& lines, const char* startCommand, const char* ackKind) {
  long long from = -1, to = -1;
  for (const auto& l : lines) {
    if (from < 0 && l.Kind == "out" && IsCommand(l, startCommand)) from = l.Us;
    if (from >= 0 && l.Kind == ackKind && IsCommand(l, "F0 41 00 14 43")) to = l.Us;
  }
  return from >= 0 && to > from ? (to - from) / 1000.0 : 0;
}

double WireMs(double bytes) { return bytes * MpuWireByteUs / 1000.0; }
double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_JackBulkDump(benchmark::State& state) {
  double ratio = 0, mean = 0, slowest = 0;
  for (auto _ : state) {
    if (!StartMachine(state)) return;
    Lib.BankName[0] = "OLD";
    const auto start = std::chrono::steady_clock::now();
    const long long startUs = MonotonicUsNow();
    TheServers().Say("dump");
    ReceiveBank();
    const double took = Seconds(std::chrono::steady_clock::now() - start) * 1000;
    const auto lines = SimLogSince(startUs);
    Answers(lines, "out", "F0 41 00 14 42", "in", "F0 41 00 14 43", mean, slowest);
    const double span = TransferMs(lines, "F0 41 00 14 40", "in");
    // The long WSD in; 135 DAT of 256 and one of 128 in, each after an ACK
    // out; EOD in, its ACK out; the dump's fixed pauses.
    const double bytesIn = 13 + 135 * (256 + 10) + (128 + 10) + 6;
    const double bytesOut = (1 + 136) * 6 + 6;
    ratio = span / (WireMs(bytesIn + bytesOut) + 20 + 136 * 15 + 20);
    if (Lib.BankName[0] != "D50 BANK") state.SkipWithError("the bulk dump did not complete");
    state.SetIterationTime(took / 1000);
  }
  state.counters["ratio"] = ratio;
  state.counters["dat_ack_ms"] = mean;
  state.counters["dat_ack_slowest_ms"] = slowest;
}
BENCHMARK(BM_JackBulkDump)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

void BM_JackBulkLoad(benchmark::State& state) {
  double ratio = 0, mean = 0, slowest = 0;
  for (auto _ : state) {
    if (!StartMachine(state)) return;
    for (int i = 0; i < BankSize; ++i) CurrentBankData()[i] = static_cast<uint8_t>(i & 0x7F);
    const long long startUs = MonotonicUsNow();
    TheServers().Say("load");
    const auto start = std::chrono::steady_clock::now();
    SendBank();
    const double took = Seconds(std::chrono::steady_clock::now() - start) * 1000;
    const auto lines = SimLogSince(startUs);
    Answers(lines, "out", "F0 41 00 14 43", "in", "F0 41 00 14 42", mean, slowest);
    const double span = TransferMs(lines, "F0 41 00 14 41", "out");
    // The long RQD in; 154 DAT of 224 and one of 192 out, each answered by an
    // ACK and followed by 20 ms; EOD out and its ACK in.
    const double bytesIn = 13 + 155 * 6 + 6;
    const double bytesOut = 154 * (224 + 10) + (192 + 10) + 6;
    ratio = span / (WireMs(bytesIn + bytesOut) + 155 * 20);
    const std::string& t = TranscriptText();
    if (t.find("No Acknowledge or Cancel") != std::string::npos || t.find("NO RESPONSE") != std::string::npos)
      state.SkipWithError("the bulk load did not complete");
    state.SetIterationTime(took / 1000);
  }
  state.counters["ratio"] = ratio;
  state.counters["ack_dat_ms"] = mean;
  state.counters["ack_dat_slowest_ms"] = slowest;
}
BENCHMARK(BM_JackBulkLoad)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// The monotonic time (us) of the last DT1 to 00-02-40 the simulator logged.
long long LastArrivalUs(uint8_t value) {
  std::stringstream log(Slurp(TheServers().SimLog));
  std::string line;
  long long at = -1;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, " in F0 41 00 14 12 00 02 40 %02X ", value);
  while (std::getline(log, line))
    if (line.find(wanted) != std::string::npos) at = std::stoll(line);
  return at;
}

void BM_JackParameterToTheSimulator(benchmark::State& state) {
  if (!StartMachine(state)) return;
  double worst = 0, sum = 0;
  int n = 0;
  uint8_t value = 0;
  for (auto _ : state) {
    value = static_cast<uint8_t>((value + 1) & 0x7F);
    const auto sent = std::chrono::steady_clock::now();
    SendParameter(320, value);
    long long arrived = -1;
    for (int i = 0; i < 200 && (arrived = LastArrivalUs(value)) < 0; ++i) Delay(1);
    if (arrived < 0) {
      state.SkipWithError("a DT1 did not reach the simulator");
      return;
    }
    const double ms =
        (arrived - std::chrono::duration_cast<std::chrono::microseconds>(sent.time_since_epoch()).count()) / 1000.0;
    state.SetIterationTime(ms / 1000);
    worst = std::max(worst, ms);
    sum += ms;
    ++n;
    Delay(20);
  }
  state.counters["slowest_ms"] = worst;
  state.counters["mean_ms"] = n > 0 ? sum / n : 0;
}
BENCHMARK(BM_JackParameterToTheSimulator)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

}  // namespace

// The machine lets go of its JACK clients before the server is stopped, so
// that the server leaves nothing of them behind.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  MachineStop();
  return 0;
}
