// d50sim: the simulated D-50 as a program of its own. It serves a
// pseudo-terminal (the default; its path is printed), a raw MIDI device, or
// a MIDI port of its own (--port NAME: a virtual ALSA sequencer or JACK input
// and output that any MIDI program connects to, as to an instrument behind
// an interface), feeds what the host sends into the simulator and writes its
// answers back. The user's actions on the instrument come as lines on
// standard input ("dump", "load", "memory FILE", "save FILE", "temp FILE",
// "channel N", "fault KIND", "status", "quit") or as signals (SIGUSR1 starts
// a bulk dump, SIGUSR2 a bulk load). It serves until "quit", SIGINT or
// SIGTERM; the end of standard input (a service started in the background)
// does not end it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <memory>
#include <mutex>

#include "midi/d50sim.h"
#include "midi/d50sysex.h"
#include "host/midihost.h"
#include "midi/simline.h"
#include "platform/wholefile.h"
#include "d50version.h"

namespace {

constexpr int ExitDone = 0, ExitFailed = 1, ExitUsage = 2;

struct ServeState {
  int Port = -1;            // the pty master or the device
  int PtySlave = -1;        // kept open so the pty stays up between clients
  int SignalPipe[2] = {-1, -1};
  bool Verbose = false;
  bool Quit = false;
  std::string SaveOnExit;
  std::vector<uint8_t> Unwritten;   // output the port has not taken yet
  std::string StdinLine;
  uint64_t StartMs = 0;
  MidiSplitter InLog = SplitterWithLimit(4096);
  MidiSplitter OutLog = SplitterWithLimit(4096);
  // --port: the MIDI port, what its input thread has handed over, and a
  // pipe that wakes the serving loop when it did.
  std::unique_ptr<MidiPort> Midi;
  MidiSplitter OutMessages = SplitterWithLimit(4096);   // whole messages for the port
  int WakePipe[2] = {-1, -1};
  // --log: every message in and out with the monotonic clock in microseconds.
  std::FILE* Log = nullptr;
  MidiSplitter InTimed = SplitterWithLimit(4096);
  MidiSplitter OutTimed = SplitterWithLimit(4096);
  bool StdinPaused = false;         // a background job's terminal: looked at again later
  uint64_t StdinRetryMs = 0;
};
ServeState Serve;

// Bytes from the port's input thread, with the time they came.
struct Arrival {
  uint64_t Us = 0;
  std::vector<uint8_t> Bytes;
};
std::mutex ArrivalLock;
std::vector<Arrival> Arrivals;

uint64_t MonotonicUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

void OnPortInput(const uint8_t* bytes, size_t count) {
  {
    std::lock_guard<std::mutex> guard(ArrivalLock);
    Arrivals.push_back({MonotonicUs(), std::vector<uint8_t>(bytes, bytes + count)});
  }
  const char c = 'm';
  const ssize_t ignored = ::write(Serve.WakePipe[1], &c, 1);
  (void)ignored;
}

void LogTimed(MidiSplitter& s, const uint8_t* bytes, size_t n, const char* kind, uint64_t us) {
  if (Serve.Log == nullptr) return;
  MidiMessage m;
  for (size_t i = 0; i < n; ++i)
    if (SplitterPush(s, bytes[i], m)) std::fprintf(Serve.Log, "%llu %s %s\n", static_cast<unsigned long long>(us), kind, HexBytes(m.Bytes).c_str());
  std::fflush(Serve.Log);
}

uint64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}
uint32_t NowMs() { return static_cast<uint32_t>(MonotonicMs() - Serve.StartMs); }

void OnSignal(int sig) {
  const char code = sig == SIGUSR1 ? 'd' : sig == SIGUSR2 ? 'l' : 'q';
  const ssize_t ignored = ::write(Serve.SignalPipe[1], &code, 1);
  (void)ignored;
}

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: d50sim [--pty | --device PATH | --port NAME [--api alsa|jack]]\n"
               "              [--memory FILE] [--temp FILE] [--channel N] [--wire] [--whole]\n"
               "              [--fault KIND]\n"
               "              [--save-on-exit FILE] [--verbose] [--log FILE]\n"
               "              [--protect] [--limit N] [--chunk N] [--loop]\n"
               "  --pty              serve a pseudo-terminal (default); its path is printed\n"
               "  --device PATH      serve a raw MIDI device or serial line instead\n"
               "  --port NAME        serve a MIDI input and output of its own named NAME\n"
               "  --api alsa|jack    the MIDI system of --port (default: the first that runs)\n"
               "  --memory FILE      load the memory from a .D50 or .syx file\n"
               "  --temp FILE        load the temporary area from a .syx patch or a 448-byte file\n"
               "  --channel N        MIDI channel 1..16 (unit N-1; default 1)\n"
               "  --wire             pace the output at 31,250 baud\n"
               "  --whole            each message reaches the host whole at its last byte\n"
               "                     (--port always hands whole messages to its port)\n"
               "  --fault KIND       none, rjc, unit, maker, silence, cut, overlong, sensing, err;\n"
               "                     at transfer packet N (from 1): \"badsum N\", \"lose N\",\n"
               "                     \"cutpacket N\", \"stop N\", \"cancel N\", \"errdat N\",\n"
               "                     each with \" once\" for its first time only\n"
               "  --save-on-exit F   write the memory to F when quitting\n"
               "  --protect          the D-50's memory protect on: DT1 into memory and bulk\n"
               "                     loads are refused\n"
               "  --limit N          drop every message longer than N bytes, in and out\n"
               "                     (a router with a 256-byte limit: --limit 256)\n"
               "  --chunk N          deliver long system exclusive in pieces of N bytes\n"
               "  --loop             send everything received straight back (a MIDI loop)\n"
               "  --verbose          print every message in and out\n"
               "  --log FILE         write every message in and out, the monotonic clock's\n"
               "                     microseconds first (for timing measurements)\n"
               "  --version          the program's version\n"
               "standard input: dump, load, memory FILE, save FILE, temp FILE, channel N,\n"
               "fault KIND [N] [once], delivery whole|bytes, protect on|off, limit N|off, chunk N|off,\n"
               "loop on|off, status, quit; SIGUSR1 starts a bulk dump, SIGUSR2 a bulk load;\n"
               "it serves until quit, SIGINT or SIGTERM (the end of standard input does not end it)\n");
}

void Say(const std::string& text) {
  std::printf("d50sim: %s\n", text.c_str());
  std::fflush(stdout);
}

void LogBytes(MidiSplitter& s, const uint8_t* bytes, size_t n, const char* kind) {
  if (!Serve.Verbose) return;
  MidiMessage m;
  for (size_t i = 0; i < n; ++i)
    if (SplitterPush(s, bytes[i], m)) std::printf("%s %s\n", kind, HexBytes(m.Bytes).c_str());
  std::fflush(stdout);
}

void ShowEvents() {
  for (const auto& e : Sim.Events) Say(e);
  Sim.Events.clear();
}

bool OpenPty(std::string& path) {
  Serve.Port = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Serve.Port < 0 || ::grantpt(Serve.Port) != 0 || ::unlockpt(Serve.Port) != 0) return false;
  const char* name = ::ptsname(Serve.Port);
  if (name == nullptr) return false;
  path = name;
  Serve.PtySlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Serve.PtySlave < 0) return false;
  termios t{};
  if (::tcgetattr(Serve.PtySlave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(Serve.PtySlave, TCSANOW, &t);
  }
  return true;
}

bool OpenDevice(const std::string& path) {
  Serve.Port = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Serve.Port < 0) return false;
  if (::isatty(Serve.Port)) {
    termios t{};
    if (::tcgetattr(Serve.Port, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(Serve.Port, TCSANOW, &t);
    }
  }
  return true;
}

void Status() {
  static constexpr const char* Phases[] = {"idle", "bulk dump, waiting for ACK",
                                          "bulk dump, waiting for the last ACK",
                                          "bulk load, waiting for data"};
  Say(std::string("channel ") + std::to_string(Sim.Unit + 1) + ", " +
      Phases[static_cast<int>(Sim.Phase)] + ", fault " + SimFaultName(Sim.Fault) +
      (Sim.Wire.Kind != SimWireFault::None
           ? std::string(" and ") + SimWireFaultName(Sim.Wire.Kind) + " " + std::to_string(Sim.Wire.Packet)
           : std::string()) +
      ", errs in " + std::to_string(Sim.ErrsReceived) + ", errs out " + std::to_string(Sim.ErrsSent) + ", dumps " +
      std::to_string(Sim.DumpsDone) + ", loads " + std::to_string(Sim.LoadsDone) + ", aborted " +
      std::to_string(Sim.Aborted) + ", notes " + std::to_string(Sim.Notes.size()) + ", " + SimLineStatus());
}

void Command(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  if (text == "quit" || text == "exit") {
    Serve.Quit = true;
    return;
  }
  if (text == "status") {
    Status();
    return;
  }
  std::string error;
  if (!SimDirective(text, NowMs(), error)) Say(error);
  else if (text.rfind("save ", 0) == 0) Say("memory saved to " + text.substr(5));
  ShowEvents();
}

// False at the end of standard input (serving goes on until a signal or quit).
bool ReadStdin() {
  char buffer[512];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n < 0 && errno == EIO) {
    // A background job reading its terminal: not now (SIGTTIN is ignored,
    // so it is not stopped); looked at again in a second, it may be in the
    // foreground by then.
    Serve.StdinPaused = true;
    Serve.StdinRetryMs = NowMs() + 1000;
    return true;
  }
  if (n <= 0) return false;
  Serve.StdinLine.append(buffer, static_cast<size_t>(n));
  size_t nl;
  while ((nl = Serve.StdinLine.find('\n')) != std::string::npos) {
    Command(Serve.StdinLine.substr(0, nl));
    Serve.StdinLine.erase(0, nl + 1);
  }
  return true;
}

bool ReadPort() {
  uint8_t buffer[1024];
  for (;;) {
    const ssize_t n = ::read(Serve.Port, buffer, sizeof buffer);
    if (n > 0) {
      LogBytes(Serve.InLog, buffer, static_cast<size_t>(n), "in ");
      LogTimed(Serve.InTimed, buffer, static_cast<size_t>(n), "in", MonotonicUs());
      SimReceive(buffer, static_cast<size_t>(n), NowMs());
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n < 0 && errno == EIO && Serve.PtySlave >= 0) return true;   // no client at the moment
    Say(n == 0 ? "the port closed" : std::string("cannot read the port: ") + std::strerror(errno));
    return false;
  }
}

// --port: what the port's thread has handed over goes into the simulator.
bool TakeArrivals() {
  std::vector<Arrival> got;
  {
    std::lock_guard<std::mutex> guard(ArrivalLock);
    got.swap(Arrivals);
  }
  char drain[64];
  while (::read(Serve.WakePipe[0], drain, sizeof drain) > 0) {
  }
  for (const auto& a : got) {
    LogBytes(Serve.InLog, a.Bytes.data(), a.Bytes.size(), "in ");
    LogTimed(Serve.InTimed, a.Bytes.data(), a.Bytes.size(), "in", a.Us);
    SimReceive(a.Bytes.data(), a.Bytes.size(), NowMs());
  }
  if (Serve.Midi->Lost()) {
    Say("the MIDI port went away");
    return false;
  }
  return true;
}

bool WritePort() {
  std::vector<uint8_t> due;
  if (SimTakeOutput(due, NowMs())) {
    LogBytes(Serve.OutLog, due.data(), due.size(), "out");
    LogTimed(Serve.OutTimed, due.data(), due.size(), "out", MonotonicUs());
    if (Serve.Midi) {
      const auto send = [](const std::vector<uint8_t>& bytes) {
        if (Serve.Midi->Send(bytes.data(), bytes.size())) return true;
        Say("cannot write the MIDI port");
        return false;
      };
      // A MIDI port takes whole messages: each goes when its last byte is due.
      MidiMessage m;
      for (uint8_t b : due) {
        if (!SplitterPush(Serve.OutMessages, b, m)) continue;
        // --chunk: a long system exclusive goes in pieces, as some bridges hand it on.
        for (const auto& piece : SimLineChunks(m.Bytes))
          if (!send(piece)) return false;
      }
      // A system exclusive that stops before its F7 with nothing more to
      // come (the cutpacket fault): the line went quiet mid-message, so
      // what left goes on as it is, as a port hands on what it got.
      uint32_t next = 0;
      if (Serve.OutMessages.InSysex && !Serve.OutMessages.Pending.empty() && !SimNextDue(next)) {
        const std::vector<uint8_t> cut = std::move(Serve.OutMessages.Pending);
        Serve.OutMessages.Pending.clear();
        Serve.OutMessages.InSysex = false;
        return send(cut);
      }
      return true;
    }
    Serve.Unwritten.insert(Serve.Unwritten.end(), due.begin(), due.end());
  }
  while (!Serve.Unwritten.empty()) {
    const ssize_t n = ::write(Serve.Port, Serve.Unwritten.data(), Serve.Unwritten.size());
    if (n > 0) {
      Serve.Unwritten.erase(Serve.Unwritten.begin(), Serve.Unwritten.begin() + n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    Say(std::string("cannot write the port: ") + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ReserveStandardDescriptors();
  std::string device, memory, temp, fault, portName, api, logPath;
  int channel = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string number;
    bool ok = true;
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return ExitDone;
    } else if (a == "--version") {
      std::printf("d50sim %.*s\n", static_cast<int>(ProgramVersion.size()), ProgramVersion.data());
      return ExitDone;
    } else if (a == "--pty") {
      device.clear();
    } else if (a == "--device") {
      ok = value(device);
    } else if (a == "--port") {
      ok = value(portName) && !portName.empty();
    } else if (a == "--api") {
      ok = value(api) && (api == "alsa" || api == "jack");
    } else if (a == "--log") {
      ok = value(logPath);
    } else if (a == "--memory") {
      ok = value(memory);
    } else if (a == "--temp") {
      ok = value(temp);
    } else if (a == "--fault") {
      ok = value(fault);
    } else if (a == "--save-on-exit") {
      ok = value(Serve.SaveOnExit);
    } else if (a == "--protect") {
      SimLine.MemoryProtect = true;
    } else if (a == "--loop") {
      SimLine.Loop = true;
    } else if (a == "--limit" || a == "--chunk") {
      bool taken = false;
      std::string error;
      ok = value(number) && SimLineDirective(a.substr(2), number, taken, error) && taken;
    } else if (a == "--wire") {
      Sim.WireTiming = true;
    } else if (a == "--whole") {
      Sim.WholeMessages = true;
    } else if (a == "--verbose") {
      Serve.Verbose = true;
    } else if (a == "--channel") {
      ok = value(number);
      char* end = nullptr;
      const long n = ok ? std::strtol(number.c_str(), &end, 10) : 0;
      ok = ok && end != number.c_str() && *end == '\0' && n >= 1 && n <= 16;
      channel = static_cast<int>(n);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "d50sim: bad option \"%s\"\n", a.c_str());
      Usage(stderr);
      return ExitUsage;
    }
  }
  if (!api.empty() && portName.empty()) {
    std::fprintf(stderr, "d50sim: --api goes with --port\n");
    return ExitUsage;
  }
  if (!portName.empty() && !device.empty()) {
    std::fprintf(stderr, "d50sim: --port and --device exclude each other\n");
    return ExitUsage;
  }
  SimSetChannel(static_cast<uint8_t>(channel - 1));
  std::string error;
  // --fault takes what "fault" takes on standard input ("badsum 5 once").
  if (!fault.empty() && !SimDirective("fault " + fault, 0, error)) {
    std::fprintf(stderr, "d50sim: --fault: %s\n", error.c_str());
    return ExitUsage;
  }
  if (!memory.empty() && !SimLoadMemory(memory, error)) {
    std::fprintf(stderr, "d50sim: %s\n", error.c_str());
    return ExitFailed;
  }
  if (!temp.empty() && !SimLoadTemp(temp, error)) {
    std::fprintf(stderr, "d50sim: %s\n", error.c_str());
    return ExitFailed;
  }
  Sim.Events.clear();

  if (!logPath.empty()) {
    Serve.Log = std::fopen(logPath.c_str(), "w");
    if (Serve.Log == nullptr) {
      std::fprintf(stderr, "d50sim: cannot write %s: %s\n", logPath.c_str(), std::strerror(errno));
      return ExitFailed;
    }
  }
  if (::pipe2(Serve.SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(Serve.WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "d50sim: %s\n", std::strerror(errno));
    return ExitFailed;
  }
  std::string path = device;
  if (!portName.empty()) {
    Serve.Midi = OpenRtMidiVirtualPort(portName, api, OnPortInput, error);
    if (!Serve.Midi) {
      std::fprintf(stderr, "d50sim: cannot open the MIDI port %s: %s\n", portName.c_str(), error.c_str());
      return ExitFailed;
    }
    path = Serve.Midi->Name;   // "jack D-50"
  } else if (device.empty() ? !OpenPty(path) : !OpenDevice(device)) {
    std::fprintf(stderr, "d50sim: cannot open %s: %s\n", device.empty() ? "a pseudo-terminal" : device.c_str(),
                 std::strerror(errno));
    return ExitFailed;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGTTIN, SIG_IGN);   // in the background, reading the terminal fails instead of stopping it
  Serve.StartMs = MonotonicMs();
  Say(std::string("serving ") + (Serve.Midi ? "MIDI port " : "") + path + " on channel " + std::to_string(channel));

  bool stdinOpen = true;
  while (!Serve.Quit) {
    int timeout = 1000;
    uint32_t due = 0;
    if (SimNextDue(due)) {
      const uint32_t now = NowMs();
      timeout = due > now ? static_cast<int>(due - now) : 0;
    }
    if (Serve.StdinPaused && NowMs() >= Serve.StdinRetryMs) Serve.StdinPaused = false;
    const bool readStdin = stdinOpen && !Serve.StdinPaused;
    if (Serve.StdinPaused) timeout = std::min(timeout, 1000);
    // The port (the pty or device, or the wake pipe of a MIDI port), the
    // signals, and standard input while it is there.
    pollfd fds[3] = {{Serve.Midi ? Serve.WakePipe[0] : Serve.Port, POLLIN, 0},
                     {Serve.SignalPipe[0], POLLIN, 0},
                     {STDIN_FILENO, POLLIN, 0}};
    if (!Serve.Unwritten.empty()) {
      fds[0].events |= POLLOUT;
      timeout = std::min(timeout, 10);
    }
    if (Serve.Midi) timeout = std::min(timeout, 250);   // a lost port is seen soon
    const int n = ::poll(fds, readStdin ? 3 : 2, timeout);
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      char codes[16];
      const ssize_t got = ::read(Serve.SignalPipe[0], codes, sizeof codes);
      for (ssize_t i = 0; i < got; ++i) {
        if (codes[i] == 'd') SimStartBulkDump(NowMs());
        else if (codes[i] == 'l') SimStartBulkLoad(NowMs());
        else Serve.Quit = true;
      }
    }
    if (n > 0 && readStdin && (fds[2].revents & POLLIN)) stdinOpen = ReadStdin();
    else if (n > 0 && readStdin && (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL))) stdinOpen = false;
    if (Serve.Midi) {
      if (!TakeArrivals()) break;
    } else {
      // A pty without a client reports POLLHUP all the time, a device that has
      // gone away POLLERR; do not spin on either.
      if (n > 0 && (fds[0].revents & POLLIN) && !ReadPort()) break;
      if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) ::usleep(20000);
    }
    if (!WritePort()) break;
    ShowEvents();
  }
  // What is still on its way goes out before the program ends (at most 2 s).
  const uint32_t until = NowMs() + 2000;
  for (uint32_t due = 0; (SimNextDue(due) || !Serve.Unwritten.empty()) && NowMs() < until;) {
    pollfd p{Serve.Port, POLLOUT, 0};
    const uint32_t now = NowMs();
    const uint32_t left = until > now ? until - now : 0;
    const int wait = Serve.Unwritten.empty() && due > now ? static_cast<int>(std::min(due - now, left)) : 10;
    if (Serve.Unwritten.empty()) ::poll(nullptr, 0, wait);
    else ::poll(&p, 1, wait);
    if (!WritePort()) break;
  }
  if (!Serve.SaveOnExit.empty()) {
    if (SimSaveMemory(Serve.SaveOnExit, error)) Say("memory saved to " + Serve.SaveOnExit);
    else std::fprintf(stderr, "d50sim: %s\n", error.c_str());
  }
  Status();
  if (Serve.Midi) Serve.Midi->Close();
  if (Serve.Log != nullptr) std::fclose(Serve.Log);
  return ExitDone;
}
