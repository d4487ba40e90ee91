// d50edit and d50sim as separate processes over a real MIDI server: a JACK
// server this test starts itself (dummy backend, a name of its own, stopped
// by its PID), and the ALSA sequencer where /dev/snd/seq exists. The
// simulator serves a MIDI port of its own (d50sim --port) with a bank;
// d50edit runs a script against it through --midi jack:NAME (alsa:NAME): a
// bulk dump into a bank, a bulk load back, an edit-buffer fetch, edits and
// auditions, checked byte for byte and, for the auditions, on the times the
// messages reached the simulator.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/bank.h"
#include "midi/d50sysex.h"
#include "host/midihost.h"
#include "support.h"
#include "transfer_faults.h"

namespace {

using Clock = std::chrono::steady_clock;

// 2.7 ms at 48 kHz: how finely JACK delivers MIDI. The server runs in its
// synchronous mode: on a busy machine a client late for its cycle delays the
// cycle instead of having its MIDI dropped.
constexpr int JackPeriodFrames = 128;
constexpr double JackPeriodMs = JackPeriodFrames * 1000.0 / 48000.0;
constexpr double WireByteMs = 0.32;

std::string Which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin:/usr/sbin:/sbin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
  for (const char* d : {"/usr/bin", "/usr/sbin"})
    if (::access((std::string(d) + "/" + program).c_str(), X_OK) == 0) return std::string(d) + "/" + program;
  return "";
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& out,
            const std::string& err, bool stdinPipe, int* stdinWrite) {
  int in[2] = {-1, -1};
  if (stdinPipe && ::pipe2(in, O_CLOEXEC) != 0) return -1;
  // The arguments made before the fork: the parts of a test run on threads
  // of their own, and a child of a threaded process allocates nothing.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    if (stdinPipe) {
      ::dup2(in[0], 0);
      ::close(in[1]);
    } else {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
    }
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::alarm(300);   // a hang ends the child, never the suite
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (stdinPipe) {
    ::close(in[0]);
    *stdinWrite = in[1];
  }
  return pid;
}

// Waits up to `ms` for the child to end; its exit code, 128 + signal, or -1.
int WaitFor(pid_t pid, int ms) {
  int status = 0;
  for (int i = 0; i < ms / 10; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::usleep(10000);
  }
  return -1;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (WaitFor(pid, 3000) == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

bool WaitUntil(int ms, const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    if (done()) return true;
    ::usleep(20000);
  }
  return done();
}

// A JACK server of this test alone: the dummy backend (no sound card, no
// realtime), named with this process's PID, for this process and its
// children through JACK_DEFAULT_SERVER.
struct JackServer {
  pid_t Pid = -1;
  std::string Name, Log;

  // Empty when it runs; otherwise why not.
  std::string Start(const std::string& dir) {
    const std::string jackd = Which("jackd");
    if (jackd.empty()) return "skip";
    if (ListRtMidiPorts().find("no RtMidi") != std::string::npos) return "no RtMidi";
    static int started = 0;
    Name = "d50test" + std::to_string(::getpid()) + "n" + std::to_string(++started);
    Log = dir + "/jackd.log";
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv("JACK_DEFAULT_SERVER", Name.c_str(), 1);
    Pid = Spawn({jackd, "--no-realtime", "--sync", "--timeout", "2000", "--name", Name, "-d", "dummy", "-r", "48000", "-p",
                 std::to_string(JackPeriodFrames)},
                "", Log, Log, false, nullptr);
    // Running once a client of it sees no complaint.
    const bool up = WaitUntil(10000, [] { return ListRtMidiPorts().find("jack: not available") == std::string::npos; });
    if (!up) {
      const std::string log = ReadFile(Log);
      if (log.find("Too many servers already active") != std::string::npos)
        return "JACK's registry of servers in /dev/shm is full (servers killed with SIGKILL leave their "
               "entries; with no jackd running, removing /dev/shm/jack-shm-registry clears it):\n" + log;
      return "the JACK server did not start:\n" + log;
    }
    return "";
  }
  // Stops the server as a user's desktop does (SIGTERM). (SIGKILL would
  // leave its entry in JACK's shared registry of servers, which holds only a
  // few: repeated runs would leave no room for another server.)
  void Kill() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGTERM);
    if (WaitFor(Pid, 5000) == -1) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
    Pid = -1;
  }
  ~JackServer() {
    Stop(Pid);
    ::unsetenv("JACK_DEFAULT_SERVER");
    // Clients still connected when their server went (the simulator and
    // d50edit of the lost-server test) leave their semaphores behind.
    if (Name.empty()) return;
    if (DIR* shm = ::opendir("/dev/shm")) {
      const std::string mine = "_" + Name + "_";
      while (const dirent* e = ::readdir(shm)) {
        const std::string file = e->d_name;
        if (file.rfind("jack_sem.", 0) == 0 && file.find(mine) != std::string::npos) ::unlink(("/dev/shm/" + file).c_str());
      }
      ::closedir(shm);
    }
  }
};

// Why a test of the JACK server is skipped, from what JackServer::Start
// answered ("" when it is not skipped).
std::string JackSkipReason(const std::string& why) {
  if (why == "skip") return "jackd is not installed (scripts/install-deps installs jackd2)";
  if (why == "no RtMidi") return "this build has no RtMidi (-DD50_RTMIDI=OFF)";
  return "";
}

// d50sim --port NAME: standard input for its commands, --log for the times.
struct SimOnPort {
  pid_t Pid = -1;
  int In = -1;
  std::string Out, Log, Err;

  // `tag` names its files in `dir` (TAG.out, TAG.log, TAG.err), so that
  // several simulators can serve one test at once.
  bool Start(const std::string& dir, const std::string& name, const std::string& api,
             const std::vector<std::string>& extra, const std::string& tag = "sim") {
    const std::string tool = std::string(D50EDIT_BIN).substr(0, std::string(D50EDIT_BIN).rfind('/') + 1) + "d50sim";
    Out = dir + "/" + tag + ".out";
    Log = dir + "/" + tag + ".log";
    Err = dir + "/" + tag + ".err";
    std::vector<std::string> args{tool, "--port", name, "--api", api, "--log", Log};
    args.insert(args.end(), extra.begin(), extra.end());
    // A JACK server busy with the other tests' clients may refuse a new
    // one: a simulator that could not open its port is started again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      Pid = Spawn(args, dir, Out, Err, true, &In);
      if (WaitUntil(10000, [&] { return ReadFile(Out).find("d50sim: serving MIDI port") != std::string::npos; }))
        return true;
      if (ReadFile(Err).find("cannot open the MIDI port") == std::string::npos) return false;
      Stop(Pid);
      ::close(In);
      In = -1;
    }
    return false;
  }
  void Say(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(In, text.data(), text.size());
  }
  bool Confirms(const std::string& text) {
    return WaitUntil(10000, [&] { return ReadFile(Out).find(text) != std::string::npos; });
  }
  ~SimOnPort() {
    if (Pid > 0) {
      Say("quit");
      if (WaitFor(Pid, 3000) == -1) Stop(Pid);
    }
    if (In >= 0) ::close(In);
  }
};

// A log of lines "NUMBER KIND TEXT" (the simulator's --log: microseconds;
// d50edit's transcript: milliseconds).
struct TimedLine {
  long long At = 0;
  std::string Kind, Text;
};
std::vector<TimedLine> ReadTimedLines(const std::string& path) {
  std::vector<TimedLine> lines;
  std::stringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream l(line);
    TimedLine e;
    l >> e.At >> e.Kind;
    std::getline(l, e.Text);
    if (!e.Text.empty() && e.Text[0] == ' ') e.Text.erase(0, 1);
    lines.push_back(e);
  }
  return lines;
}

struct LogLine {
  double Ms = 0;
  std::string Kind, Hex;
};
std::vector<LogLine> ReadSimLog(const std::string& path) {
  std::vector<LogLine> lines;
  for (const TimedLine& t : ReadTimedLines(path)) lines.push_back({static_cast<double>(t.At) / 1000.0, t.Kind, t.Text});
  return lines;
}

size_t Bytes(const std::string& hex) { return (hex.size() + 1) / 3; }

Bank Pattern(int seed) {
  Bank b;
  for (int i = 0; i < BankSize; ++i) b[i] = static_cast<uint8_t>((i * 13 + seed + i / 448) & 0x7F);
  return b;
}
std::string AsText(const Bank& b) { return std::string(b.begin(), b.end()); }

// With --quick: the library's first prompt (the start is not what these
// tests are about).
const char* const ToLibrary = "until 60000 msg PATCH : L>oad\nidle\n";

class MidiServer : public ::testing::TestWithParam<std::string> {};

TEST_P(MidiServer, D50editAndD50simAsSeparateProcesses) {
  const std::string api = GetParam();
  const std::string dir = MakeTempDir();
  JackServer jack;
  if (api == "jack") {
    const std::string why = jack.Start(dir);
    if (why == "skip") GTEST_SKIP() << "jackd is not installed (scripts/install-deps installs jackd2)";
    if (why == "no RtMidi") GTEST_SKIP() << "this build has no RtMidi (-DD50_RTMIDI=OFF)";
    ASSERT_TRUE(why.empty()) << why;
  } else if (ListRtMidiPorts().find("no RtMidi") != std::string::npos) {
    GTEST_SKIP() << "this build has no RtMidi (-DD50_RTMIDI=OFF)";
  } else if (::access("/dev/snd/seq", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq does not exist; modprobe snd-seq-dummy gives one)";
  }
  const Bank instrument = Pattern(5), init = Pattern(9);
  WriteFile(dir + "/SIM.D50", AsText(instrument));
  WriteFile(dir + "/INITBANK.D50", AsText(init));
  WriteFile(dir + "/ZERO.D50", std::string(BankSize, '\0'));
  const std::string port = "D50 test " + std::to_string(::getpid());
  SimOnPort sim;
  ASSERT_TRUE(sim.Start(dir, port, api, {"--memory", dir + "/SIM.D50"})) << ReadFile(dir + "/sim.err");

  // The ports as a user finds them, and a name that matches none.
  pid_t list = Spawn({D50EDIT_BIN, "--list-midi"}, dir, dir + "/list.out", dir + "/list.err", false, nullptr);
  EXPECT_EQ(WaitFor(list, 20000), 0);
  const std::string listed = ReadFile(dir + "/list.out");
  EXPECT_NE(listed.find("  " + api + " "), std::string::npos) << listed;
  EXPECT_NE(listed.find(port), std::string::npos) << listed;
  pid_t wrong = Spawn({D50EDIT_BIN, "--headless", "--midi", api + ":no such port"}, dir, dir + "/wrong.out",
                      dir + "/wrong.err", false, nullptr);
  EXPECT_EQ(WaitFor(wrong, 20000), 2);
  const std::string refused = ReadFile(dir + "/wrong.err");
  EXPECT_NE(refused.find("no MIDI input port matches \"" + api + ":no such port\""), std::string::npos) << refused;
  EXPECT_NE(refused.find(port), std::string::npos) << "the ports there are: " << refused;

  // The library screen; a bulk dump into bank 1 and its save; a bulk load of
  // it back; audition on and three cursor moves; the editor (its fetch) and
  // three edits; F10; out.
  const std::string script = std::string(ToLibrary) +
                             "key L\nidle\nkey T\nuntil 120000 msg PATCH : L>oad\nidle\n"
                             "key S\nidle\nkey D\nidle\nkey S\nidle\ntype DUMP\nidle\nkey ENTER\nidle\n"
                             "key S\nidle\nkey T\nuntil 120000 msg VERIFY ?\nidle\nkey N\nidle\n"
                             "key A\nidle\nkey DOWN\nidle\nkey DOWN\nidle\nkey DOWN\nidle\n"
                             "key SPACE\nidle\nwait 1000\nkey UP\nidle\nkey UP\nidle\nkey PGUP\nidle\nkey F10\nidle\n"
                             "key ESC\nidle\nkey Q\nidle\nkey Y\nwait 1000\n";
  WriteFile(dir + "/script.txt", script);
  const std::string transcript = dir + "/transcript.txt";
  pid_t edit = Spawn({D50EDIT_BIN, "--headless", "--quick", "--midi", api + ":" + port, "--script", "script.txt",
                      "--transcript", transcript, "--midi-log", dir + "/midi.log"},
                     dir, dir + "/edit.out", dir + "/edit.err", false, nullptr);
  auto shown = [&](const std::string& text) { return ReadFile(transcript).find("msg " + text) != std::string::npos; };
  // The user at the instrument: Bulk Dump when the librarian asks for it,
  // then (its memory cleared) Bulk Load.
  EXPECT_TRUE(WaitUntil(120000, [&] { return shown("Select Bulk Dump on D-50"); })) << ReadFile(dir + "/edit.err");
  sim.Say("dump");
  EXPECT_TRUE(WaitUntil(120000, [&] { return shown("Select Bulk Load on D-50"); })) << ReadFile(transcript);
  sim.Say("memory " + dir + "/ZERO.D50");
  sim.Say("load");
  const int code = WaitFor(edit, 200000);
  if (code == -1) Stop(edit);
  EXPECT_EQ(code, 0) << ReadFile(dir + "/edit.err");
  sim.Say("save " + dir + "/LOADED.D50");
  ASSERT_TRUE(sim.Confirms("memory saved to " + dir + "/LOADED.D50")) << ReadFile(sim.Out);

  const std::string log = ReadFile(transcript);
  EXPECT_NE(log.find("msg LOADING FROM TARGET  Please Stand-By ...."), std::string::npos);
  EXPECT_NE(log.find("msg SENDING TO TARGET  Please Stand By ...."), std::string::npos);
  EXPECT_EQ(log.find("msg No Acknowledge or Cancel"), std::string::npos);
  EXPECT_EQ(log.find("NO RESPONSE FROM TARGET"), std::string::npos);
  EXPECT_NE(log.find(" in F0 41 00 14 40 02 00 00 02 0F 00 6D F7\n"), std::string::npos);   // the real WSD
  EXPECT_NE(log.find(" in F0 41 00 14 41 02 00 00 02 0F 00 6D F7\n"), std::string::npos);   // and RQD

  // The dump is the instrument's bank, its tail filled; the load gave it back.
  const std::string dumped = ReadFile(dir + "/DUMP.D50");
  ASSERT_EQ(dumped.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(dumped.substr(0, BulkDumpSize) == AsText(instrument).substr(0, BulkDumpSize));
  EXPECT_TRUE(dumped.substr(BulkDumpSize) == std::string(BankSize - BulkDumpSize, '\x80'));
  const std::string loaded = ReadFile(dir + "/LOADED.D50");
  ASSERT_EQ(loaded.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(loaded.substr(0, BulkDumpSize) == AsText(instrument).substr(0, BulkDumpSize));

  // What d50edit sent after the load is what reached the simulator, in
  // order: the auditions, the fetch's requests, the edits and F10.
  const auto simLog = ReadSimLog(sim.Log);
  std::vector<std::string> sent, arrived;
  std::stringstream t(log);
  std::string line;
  bool afterLoad = false;
  while (std::getline(t, line)) {
    if (line.find(" out F0 41 00 14 45 F7") != std::string::npos) afterLoad = true;   // the load's EOD
    const size_t at = line.find(" out ");
    if (afterLoad && at != std::string::npos) sent.push_back(line.substr(at + 5));
  }
  afterLoad = false;
  for (const auto& l : simLog) {
    if (l.Kind == "in" && l.Hex == "F0 41 00 14 45 F7") afterLoad = true;
    if (afterLoad && l.Kind == "in") arrived.push_back(l.Hex);
  }
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(arrived, sent);
  const auto has = [&](const std::string& prefix) {
    return std::any_of(sent.begin(), sent.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("F0 41 00 14 11 00 00 00 00 01 60 1F F7")) << "the fetch's first request";
  EXPECT_TRUE(has("F0 41 00 14 11 00 01 60 00 01 60 3E F7")) << "the fetch's second request";
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& s) { return Bytes(s) == 11; }))
      << "a parameter change";
  // The fetch's replies came back as the simulator sent them.
  size_t replies = 0;
  for (const auto& l : simLog)
    if (l.Kind == "out" && l.Hex.rfind("F0 41 00 14 12 00 0", 0) == 0 && Bytes(l.Hex) == 234)
      replies += log.find(" in " + l.Hex + "\n") != std::string::npos;
  EXPECT_EQ(replies, 2u);

  // Each audition and F10 sends a patch in two halves; the second reaches
  // the D-50 no sooner than the first one's wire time plus the driver's
  // pause (20 ms; 25 ms for F10). JACK hands MIDI on once a period, so a
  // message may reach the simulator up to a period late.
  int pairs = 0;
  for (size_t i = 0; i + 1 < simLog.size(); ++i) {
    const auto& a = simLog[i];
    const auto& b = simLog[i + 1];
    if (a.Kind != "in" || b.Kind != "in" || a.Hex.rfind("F0 41 00 14 12 00 00 00 ", 0) != 0 ||
        b.Hex.rfind("F0 41 00 14 12 00 01 60 ", 0) != 0)
      continue;
    ++pairs;
    const double gap = b.Ms - a.Ms - Bytes(a.Hex) * WireByteMs;
    const double tolerance = api == "jack" ? JackPeriodMs + 0.1 : 0.5;
    EXPECT_GE(gap, 20.0 - tolerance) << "pair " << pairs << ": " << gap << " ms after the first half's wire time";
    std::printf("patch halves %d: the second %.2f ms after the first one's wire time\n", pairs, gap);
  }
  EXPECT_GE(pairs, 4) << "three auditions and F10";
  // The same at d50edit's end, where the interface hands each message to the
  // port as its last byte leaves the wire (its log has whole milliseconds).
  std::stringstream midiLog(ReadFile(dir + "/midi.log"));
  std::vector<std::pair<double, std::string>> outs;
  while (std::getline(midiLog, line)) {
    std::stringstream l(line);
    double ms = 0;
    std::string kind, hex;
    l >> ms >> kind;
    std::getline(l, hex);
    if (kind == "out") outs.emplace_back(ms, hex.substr(1));
  }
  int handed = 0;
  for (size_t i = 0; i + 1 < outs.size(); ++i) {
    if (outs[i].second.rfind("F0 41 00 14 12 00 00 00 ", 0) != 0 ||
        outs[i + 1].second.rfind("F0 41 00 14 12 00 01 60 ", 0) != 0)
      continue;
    ++handed;
    EXPECT_GE(outs[i + 1].first - outs[i].first, Bytes(outs[i + 1].second) * WireByteMs + 20.0 - 1.0)
        << "pair " << handed << " as handed to the port";
  }
  EXPECT_EQ(handed, pairs);
}

INSTANTIATE_TEST_SUITE_P(Servers, MidiServer, ::testing::Values("jack", "alsa"),
                         [](const auto& info) { return info.param; });

// Starts the test's own JACK server; when it does not run, the test is
// skipped or failed with the reason (see JackRuns).
void StartJack(JackServer& jack, const std::string& dir) {
  const std::string why = jack.Start(dir);
  if (const std::string skip = JackSkipReason(why); !skip.empty()) GTEST_SKIP() << skip;
  ASSERT_TRUE(why.empty()) << why;
}
bool JackRuns() { return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure(); }

// Every fault of a real wire in the table, through d50sim --port --wire over
// this test's JACK server (each message reaching d50edit whole, as from a
// D-50 behind a USB interface). The cases come in three groups, each with a
// simulator and a d50edit run of its own in a folder of its own, the groups
// at the same time: the dumps that fail, the dump that completes, the loads.
// In a group, a bulk dump per dump fault (each saved to disk), then a bulk
// load per load fault (the simulator's memory saved after each); each dump
// finds bank 1 as INITBANK.D50 left it.
void RunTransferFaults(const std::string& dir, const std::string& group, const std::vector<TransferFault>& cases) {
  SCOPED_TRACE(group);
  const Bank instrument = Pattern(5), init = Pattern(9);
  WriteFile(dir + "/SIM.D50", AsText(instrument));
  // A group of loads sends the instrument's own bank, as after a dump from it.
  const bool dumps = std::any_of(cases.begin(), cases.end(), [](const TransferFault& f) { return f.Dump; });
  WriteFile(dir + "/INITBANK.D50", AsText(dumps ? init : instrument));
  WriteFile(dir + "/ZERO.D50", std::string(BankSize, '\0'));
  const std::string port = "D50 faults " + group + " " + std::to_string(::getpid());
  SimOnPort sim;
  ASSERT_TRUE(sim.Start(dir, port, "jack", {"--memory", dir + "/SIM.D50", "--wire"})) << ReadFile(dir + "/sim.err");

  std::string script = ToLibrary;
  // Each transfer ends back at the library's command line; a complete load
  // first asks whether to read the bank back (no).
  for (size_t k = 0; k < cases.size(); ++k) {
    if (cases[k].Dump)
      script += "key L\nidle\nkey T\nuntil 120000 msg PATCH : L>oad\nidle\nkey S\nidle\nkey D\nidle\nkey S\nidle\ntype CASE" +
                std::to_string(k) + "\nidle\nkey ENTER\nidle\n";
    else if (cases[k].Completes)
      script += "key S\nidle\nkey T\nuntil 120000 msg VERIFY ?\nidle\nkey N\nidle\n";
    else
      script += "key S\nidle\nkey T\nuntil 120000 msg PATCH : L>oad\nidle\n";
  }
  script += "key Q\nidle\nkey Y\nwait 1000\n";
  WriteFile(dir + "/script.txt", script);
  const std::string transcript = dir + "/transcript.txt";
  pid_t edit = Spawn({D50EDIT_BIN, "--headless", "--quick", "--midi", "jack:" + port, "--script", "script.txt",
                      "--transcript", transcript, "--midi-log", dir + "/midi.log"},
                     dir, dir + "/edit.out", dir + "/edit.err", false, nullptr);
  // The user at the instrument: for each case, the fault, then Bulk Dump or
  // Bulk Load when the librarian asks for it.
  auto asked = [&](size_t n) {
    const auto lines = ReadTimedLines(transcript);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const TimedLine& e) {
             return e.Kind == "msg" && e.Text.rfind("Select Bulk ", 0) == 0;
           })) >= n;
  };
  auto shown = [&](const char* text, size_t from) {
    const auto lines = ReadTimedLines(transcript);
    return std::count_if(lines.begin(), lines.end(), [&](const TimedLine& e) {
             return e.Kind == "msg" && e.Text == text;
           }) >= static_cast<long>(from);
  };
  size_t loadsDone = 0, loadsFailed = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const TransferFault& f = cases[k];
    ASSERT_TRUE(WaitUntil(120000, [&] { return asked(k + 1); })) << f.Fault << "\n" << ReadFile(transcript);
    sim.Say(std::string("fault ") + f.Fault);
    if (!f.Dump) sim.Say("memory " + dir + "/ZERO.D50");
    sim.Say(f.Dump ? "dump" : "load");
    if (!f.Dump) {
      // The load's end, then the simulator's memory.
      const char* end = f.Completes ? LoadDone : LoadFailed;
      const size_t n = f.Completes ? ++loadsDone : ++loadsFailed;
      EXPECT_TRUE(WaitUntil(60000, [&] { return shown(end, n); })) << f.Fault;
      sim.Say("save " + dir + "/LOAD" + std::to_string(k) + ".D50");
      EXPECT_TRUE(sim.Confirms("memory saved to " + dir + "/LOAD" + std::to_string(k) + ".D50"));
    }
  }
  const int code = WaitFor(edit, 200000);
  if (code == -1) Stop(edit);
  EXPECT_EQ(code, 0) << ReadFile(dir + "/edit.err");

  // Each case's part of the transcript: from its "Select Bulk ..." to the next.
  const auto lines = ReadTimedLines(transcript);
  std::vector<std::vector<TimedLine>> parts;
  for (const auto& e : lines) {
    if (e.Kind == "msg" && e.Text.rfind("Select Bulk ", 0) == 0) parts.emplace_back();
    if (!parts.empty()) parts.back().push_back(e);
  }
  ASSERT_EQ(parts.size(), cases.size()) << ReadFile(transcript);
  for (size_t k = 0; k < cases.size(); ++k) {
    const TransferFault& f = cases[k];
    SCOPED_TRACE(f.Fault);
    const auto& part = parts[k];
    auto count = [&](const char* kind, const std::string& prefix) {
      return std::count_if(part.begin(), part.end(),
                           [&](const TimedLine& e) { return e.Kind == kind && e.Text.rfind(prefix, 0) == 0; });
    };
    // How long a message stood: until the next message.
    auto stood = [&](const char* text) {
      for (size_t i = 0; i < part.size(); ++i) {
        if (part[i].Kind != "msg" || part[i].Text != text) continue;
        for (size_t j = i + 1; j < part.size(); ++j)
          if (part[j].Kind == "msg") return part[j].At - part[i].At;
        return 0LL;
      }
      return -1LL;
    };
    EXPECT_EQ(count("out", "F0 41 00 14 4E F7"), f.ErrsOut);
    EXPECT_EQ(count("in", "F0 41 00 14 4E F7"), f.ErrsIn);
    if (f.Sent5 >= 0) {
      EXPECT_EQ(count(f.Dump ? "in" : "out", f.Dump ? DumpPacket5 : LoadPacket5), f.Sent5);
    }
    EXPECT_EQ(count("out", "F0 41 00 14 4F F7"), f.Rejects ? 1 : 0);
    if (f.Error) {
      EXPECT_GE(stood(f.Error), 2000);
    }
    if (std::string(f.Fault).rfind("cutpacket", 0) == 0) {
      // The half packet reached the program as it came, without its F7, and
      // was given up there, as in-process (not held by the port).
      EXPECT_TRUE(std::any_of(part.begin(), part.end(), [](const TimedLine& e) {
        return e.Kind == "in" && e.Text.rfind(DumpPacket5, 0) == 0 &&
               e.Text.find("  (given up: no byte for 2000 ms, no F7)") != std::string::npos;
      })) << "the cut packet 5 in the transcript";
    }
    if (f.Dump) {
      const std::string saved = ReadFile(dir + "/CASE" + std::to_string(k) + ".D50");
      ASSERT_EQ(saved.size(), static_cast<size_t>(BankSize));
      if (f.Completes) {
        EXPECT_TRUE(saved.substr(0, BulkDumpSize) == AsText(instrument).substr(0, BulkDumpSize));
        EXPECT_TRUE(saved.substr(BulkDumpSize) == std::string(BankSize - BulkDumpSize, '\x80'));
      } else {
        EXPECT_TRUE(saved == AsText(init)) << "bank 1 byte for byte as before the dump";
        EXPECT_GE(stood(KeptNotice), 2000);
      }
    } else {
      const std::string memory = ReadFile(dir + "/LOAD" + std::to_string(k) + ".D50");
      ASSERT_EQ(memory.size(), static_cast<size_t>(BankSize));
      EXPECT_EQ(memory.substr(0, BulkDumpSize) == AsText(instrument).substr(0, BulkDumpSize), f.Completes);
      EXPECT_GE(stood(f.Completes ? LoadDone : LoadFailed), 2000);
    }
  }
}

TEST(MidiServerFaults, TransferFaultsOverJack) {
  const std::string dir = MakeTempDir();
  JackServer jack;
  StartJack(jack, dir);
  if (!JackRuns()) return;
  struct Group {
    std::string Name;
    std::vector<TransferFault> Cases;
  };
  std::vector<Group> groups{{"failing-dumps", {}}, {"complete-dump", {}}, {"loads", {}}};
  // Within the loads, the failing one first, as in one user's session.
  for (const bool completes : {false, true})
    for (const auto& f : TransferFaults())
      if (f.Completes == completes) groups[f.Dump ? (completes ? 1 : 0) : 2].Cases.push_back(f);
  std::vector<std::thread> runs;
  for (const Group& g : groups) {
    const std::string sub = dir + "/" + g.Name;
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0) << sub;
    runs.emplace_back(RunTransferFaults, sub, g.Name, g.Cases);
  }
  for (auto& r : runs) r.join();
}

// The JACK server stopped in the middle of a bulk dump: the interface stops
// answering, the bank the dump was coming in for is as it was (no recovery
// file needed), the program says so and waits for a key; nothing hangs.
TEST(MidiServerLost, JackServerKilledMidDump) {
  const std::string dir = MakeTempDir();
  JackServer jack;
  StartJack(jack, dir);
  if (!JackRuns()) return;
  WriteFile(dir + "/SIM.D50", AsText(Pattern(3)));
  WriteFile(dir + "/INITBANK.D50", AsText(Pattern(7)));
  const std::string port = "D50 lost " + std::to_string(::getpid());
  SimOnPort sim;
  ASSERT_TRUE(sim.Start(dir, port, "jack", {"--memory", dir + "/SIM.D50"})) << ReadFile(dir + "/sim.err");
  // Once the port is gone nothing paces the virtual clock: the wait passes
  // at the harness's speed, so it is long enough (in program time) that the
  // test's SIGTERM always comes first.
  WriteFile(dir + "/script.txt", std::string(ToLibrary) + "key L\nidle\nkey T\nidle\nwait 3500000\nkey x\n");
  const std::string transcript = dir + "/transcript.txt";
  pid_t edit = Spawn({D50EDIT_BIN, "--headless", "--quick", "--midi", "jack:" + port, "--script", "script.txt", "--transcript",
                      transcript},
                     dir, dir + "/edit.out", dir + "/edit.err", false, nullptr);
  ASSERT_TRUE(WaitUntil(120000, [&] { return ReadFile(transcript).find("msg Select Bulk Dump on D-50") != std::string::npos; }))
      << ReadFile(dir + "/edit.err");
  sim.Say("dump");
  // Some packets in, then the server goes.
  EXPECT_TRUE(WaitUntil(20000, [&] {
    const auto l = ReadSimLog(sim.Log);
    return std::count_if(l.begin(), l.end(), [](const LogLine& x) { return x.Kind == "out"; }) >= 10;
  }));
  jack.Kill();
  const auto killed = Clock::now();
  EXPECT_TRUE(WaitUntil(15000, [&] { return ReadFile(dir + "/edit.out").find("**  MPU-401 not found  **") != std::string::npos; }))
      << ReadFile(dir + "/edit.out") << ReadFile(dir + "/edit.err");
  const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
  EXPECT_LT(seconds, 10.0);
  // The dump came into a buffer of its own: bank 1 is as it was, so it is
  // not written to a recovery file, and neither is what did not change
  // (bank 2, the edit buffer).
  EXPECT_TRUE(WaitUntil(3000, [&] { return ReadFile(dir + "/edit.out").find("RECOVERY: nothing changed") != std::string::npos; }))
      << ReadFile(dir + "/edit.out");
  EXPECT_NE(::access((dir + "/RECOVER1.D50").c_str(), F_OK), 0);
  EXPECT_NE(::access((dir + "/RECOVER2.D50").c_str(), F_OK), 0);
  // It waits for a key, and ends on SIGTERM.
  ::kill(edit, SIGTERM);
  const int code = WaitFor(edit, 10000);
  if (code == -1) Stop(edit);
  EXPECT_EQ(code, 0) << ReadFile(dir + "/edit.err");
}

// M in the librarian, started in demonstration mode beside the test's own
// JACK server: the chooser lists d50sim's port, Y connects it (the interface
// is found at once, no restart), the choice is written to the settings, and a
// bulk dump from the simulator arrives in bank 1.
TEST(MidiServerChooser, MKeyConnectsAPortAndABulkDumpArrives) {
  const std::string dir = MakeTempDir();
  JackServer jack;
  const std::string why = jack.Start(dir);
  if (const std::string skip = JackSkipReason(why); !skip.empty()) GTEST_SKIP() << skip;
  ASSERT_TRUE(why.empty()) << why;
  const Bank instrument = Pattern(4);
  WriteFile(dir + "/SIM.D50", AsText(instrument));
  WriteFile(dir + "/INITBANK.D50", AsText(Pattern(8)));
  const std::string port = "D50 pick " + std::to_string(::getpid());
  SimOnPort sim;
  ASSERT_TRUE(sim.Start(dir, port, "jack", {"--memory", dir + "/SIM.D50"})) << ReadFile(dir + "/sim.err");

  // The chooser shows the ports one after another (ALSA's, where there is a
  // sequencer, before JACK's): N until the simulator's.
  const std::vector<MidiPortCandidate> ports = RtMidiPortCandidates();
  size_t at = 0;
  while (at < ports.size() && ports[at].Choice != "jack:" + port) ++at;
  ASSERT_LT(at, ports.size()) << "the chooser would not list jack:" << port;
  std::string script = "idle\nkey M\nidle\n";
  for (size_t i = 0; i < at; ++i) script += "key N\nidle\n";
  script += "key Y\nidle\nkey L\nidle\nkey T\nuntil 120000 msg PATCH : L>oad\nidle\n"
            "key S\nidle\nkey D\nidle\nkey S\nidle\ntype DUMP\nidle\nkey ENTER\nidle\nkey Q\nidle\nkey Y\nwait 1000\n";
  WriteFile(dir + "/script.txt", script);
  const std::string transcript = dir + "/transcript.txt";
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string oldConfig = before != nullptr ? before : "";
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  pid_t edit = Spawn({D50EDIT_BIN, "--headless", "--quick", "--midi", "none", "--script", "script.txt", "--transcript",
                      transcript},
                     dir, dir + "/edit.out", dir + "/edit.err", false, nullptr);
  auto shown = [&](const std::string& text) { return ReadFile(transcript).find("msg " + text) != std::string::npos; };
  EXPECT_TRUE(WaitUntil(120000, [&] { return shown("Select Bulk Dump on D-50"); })) << ReadFile(dir + "/edit.err");
  sim.Say("dump");
  const int code = WaitFor(edit, 200000);
  if (code == -1) Stop(edit);
  EXPECT_EQ(code, 0) << ReadFile(dir + "/edit.err");

  const std::string log = ReadFile(transcript);
  EXPECT_NE(log.find("msg MPU not present !  DEMO mode active"), std::string::npos) << "it started without a port";
  EXPECT_NE(log.find("msg MIDI: jack " + port + " Y>es N>ext <Esc>"), std::string::npos) << log;
  EXPECT_NE(log.find("msg MIDI: jack " + port + " connected"), std::string::npos) << log;
  EXPECT_NE(log.find("msg LOADING FROM TARGET  Please Stand-By ...."), std::string::npos) << log;
  const std::string dumped = ReadFile(dir + "/DUMP.D50");
  ASSERT_EQ(dumped.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(dumped.substr(0, BulkDumpSize) == AsText(instrument).substr(0, BulkDumpSize)) << "the instrument's bank";
  EXPECT_NE(ReadFile(dir + "/config/d50edit/settings").find("midi = jack:" + port + "\n"), std::string::npos)
      << "the choice is kept";
  if (before != nullptr) ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

// The transfers without the user at the instrument, over the test's own JACK
// server against d50sim --port: d50bank fetch equals the simulator's memory;
// d50bank send of each size leaves the memory equal to the bank; --verify
// finds exactly the slots changed behind its back (the memory protect keeps
// them from being written again); behind a 256-byte limit the handshake
// dump of d50edit fails and a 128-byte send succeeds; d50edit --check-midi says
// the cause of each case. The parts do not share an instrument: each has a
// simulator of its own on the one server, and they run at the same time (a
// send is paced at the wire's speed by the interface, so one after another
// they would take a minute and a half).
TEST(MidiServerTransfers, FetchSendVerifyAndTheConnectionTest) {
  const std::string dir = MakeTempDir();
  JackServer jack;
  const std::string why = jack.Start(dir);
  if (const std::string skip = JackSkipReason(why); !skip.empty()) GTEST_SKIP() << skip;
  ASSERT_TRUE(why.empty()) << why;
  const Bank instrument = Pattern(5), other = Pattern(9);
  WriteFile(dir + "/SIM.D50", AsText(instrument));
  WriteFile(dir + "/OTHER.D50", AsText(other));
  const std::string bin = std::string(D50EDIT_BIN).substr(0, std::string(D50EDIT_BIN).rfind('/') + 1);
  const auto run = [&](const std::vector<std::string>& args, const std::string& name) {
    const pid_t pid = Spawn(args, dir, dir + "/" + name + ".out", dir + "/" + name + ".err", false, nullptr);
    const int code = WaitFor(pid, 120000);
    if (code == -1) {
      pid_t p = pid;
      Stop(p);
    }
    return code;
  };
  // A simulator of the part's own, its port named after the part, its
  // memory read from `memory` in the folder.
  const auto portOf = [](const std::string& part) { return "D50 " + part + " " + std::to_string(::getpid()); };
  const auto startSim = [&](SimOnPort& sim, const std::string& part, std::vector<std::string> extra,
                            const std::string& memory = "SIM.D50") {
    extra.insert(extra.begin(), {"--memory", dir + "/" + memory});
    return sim.Start(dir, portOf(part), "jack", extra, "sim-" + part);
  };
  const auto midiOf = [&](const std::string& part) { return "jack:" + portOf(part); };

  // Patch by patch, the answers delivered in 128-byte pieces; then the
  // connection test, each case with its cause, on the same instrument.
  const auto fetchAndCheck = [&] {
    SimOnPort sim;
    ASSERT_TRUE(startSim(sim, "fetch", {"--chunk", "128"})) << ReadFile(sim.Err);
    EXPECT_EQ(run({bin + "d50bank", "fetch", "--midi", midiOf("fetch"), "FETCHED.D50"}, "fetch"), 0)
        << ReadFile(dir + "/fetch.err");
    const std::string fetched = ReadFile(dir + "/FETCHED.D50");
    EXPECT_EQ(fetched.size(), static_cast<size_t>(BankSize));
    if (fetched.size() == static_cast<size_t>(BankSize)) {
      EXPECT_TRUE(fetched.substr(0, ReverbAreaOffset) == AsText(instrument).substr(0, ReverbAreaOffset));
      EXPECT_TRUE(fetched.substr(ReverbAreaOffset) == std::string(BankSize - ReverbAreaOffset, '\x80'));
    }
    EXPECT_NE(ReadFile(dir + "/fetch.out").find("no reverb data"), std::string::npos);

    const struct {
      const char* Setting;
      const char* Undo;
      int Code;
      const char* Says;
    } cases[] = {
        {"", "", 0, "the D-50 answered on MIDI channel 1"},
        {"channel 5", "channel 1", 1, "but the D-50 answered on channel 5"},
        {"fault silence", "fault none", 1, "exclusive receive"},
        {"loop on", "loop off", 1, "a MIDI loop"},
        // (An answer garbled on the way: longer than the D-50's.)
        {"fault overlong", "fault none", 1, "cut off or garbled"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Says);
      if (*c.Setting != '\0') sim.Say(c.Setting);
      EXPECT_EQ(run({D50EDIT_BIN, "--check-midi", "--midi", midiOf("fetch")}, "check"), c.Code) << ReadFile(dir + "/check.err");
      EXPECT_NE(ReadFile(dir + "/check.out").find(c.Says), std::string::npos) << ReadFile(dir + "/check.out");
      if (*c.Undo != '\0') sim.Say(c.Undo);
    }
  };

  // One way, of one size.
  const auto sendOfSize = [&](const std::string& size) {
    SCOPED_TRACE(size);
    SimOnPort sim;
    const std::string part = "send" + size;
    ASSERT_TRUE(startSim(sim, part, {})) << ReadFile(sim.Err);
    EXPECT_EQ(run({bin + "d50bank", "send", "--midi", midiOf(part), "OTHER.D50", "--size", size, "--pause", "5"}, part), 0)
        << ReadFile(dir + "/" + part + ".err");
    const std::string saved = dir + "/SENT" + size + ".D50";
    sim.Say("save " + saved);
    ASSERT_TRUE(sim.Confirms("memory saved to " + saved));
    EXPECT_TRUE(ReadFile(saved).substr(0, BulkDumpSize) == AsText(other).substr(0, BulkDumpSize));
  };

  // Slots 7 and 33 changed on the instrument, then protected: the send
  // cannot put them right, and the read-back names exactly them.
  const auto verify = [&] {
    Bank changed = other;
    changed[PatchOffset(7) + 10] ^= 1;
    changed[PatchOffset(33) + 400] ^= 1;
    WriteFile(dir + "/CHANGED.D50", AsText(changed));
    SimOnPort sim;
    ASSERT_TRUE(startSim(sim, "verify", {}, "CHANGED.D50")) << ReadFile(sim.Err);
    sim.Say("protect on");
    EXPECT_EQ(run({bin + "d50bank", "send", "--midi", midiOf("verify"), "OTHER.D50", "--pause", "5", "--verify"}, "verify"), 1);
    EXPECT_NE(ReadFile(dir + "/verify.err").find("slots 7, 33 differ"), std::string::npos) << ReadFile(dir + "/verify.err");
  };

  // A router with a 256-byte limit: a one-way send of 128 data bytes goes
  // through; the handshake dump gets no further than its first packet.
  const auto router = [&] {
    SimOnPort sim;
    ASSERT_TRUE(startSim(sim, "router", {})) << ReadFile(sim.Err);
    sim.Say("limit 256");
    EXPECT_EQ(run({bin + "d50bank", "send", "--midi", midiOf("router"), "OTHER.D50", "--transfer", "router256", "--pause", "5"},
                  "router"),
              0)
        << ReadFile(dir + "/router.err");
    sim.Say("save " + dir + "/ROUTER.D50");
    ASSERT_TRUE(sim.Confirms("memory saved to " + dir + "/ROUTER.D50"));
    EXPECT_TRUE(ReadFile(dir + "/ROUTER.D50").substr(0, BulkDumpSize) == AsText(other).substr(0, BulkDumpSize));
    // The handshake dump of d50edit: the D-50's 266-byte packets do not pass.
    WriteFile(dir + "/INITBANK.D50", AsText(Pattern(7)));
    WriteFile(dir + "/script.txt", std::string(ToLibrary) +
                                       "key L\nidle\nkey T\nuntil 120000 msg NO RESPONSE FROM TARGET !\nidle\n"
                                       "key Q\nidle\nkey Y\nwait 1000\n");
    const std::string transcript = dir + "/transcript.txt";
    pid_t edit = Spawn({D50EDIT_BIN, "--headless", "--quick", "--midi", midiOf("router"), "--script", "script.txt",
                        "--transcript", transcript},
                       dir, dir + "/edit.out", dir + "/edit.err", false, nullptr);
    EXPECT_TRUE(
        WaitUntil(120000, [&] { return ReadFile(transcript).find("msg Select Bulk Dump on D-50") != std::string::npos; }));
    sim.Say("dump");
    const int code = WaitFor(edit, 120000);
    if (code == -1) Stop(edit);
    EXPECT_EQ(code, 0) << ReadFile(dir + "/edit.err");
    EXPECT_NE(ReadFile(transcript).find("msg NO RESPONSE FROM TARGET !"), std::string::npos);
  };

  std::vector<std::thread> parts;
  parts.emplace_back(fetchAndCheck);
  for (const char* size : {"64", "128", "256"}) parts.emplace_back(sendOfSize, std::string(size));
  parts.emplace_back(verify);
  parts.emplace_back(router);
  for (auto& p : parts) p.join();
}

// What a port of this process received (its receiver runs on the port's
// input thread), and a wait for a number of bytes.
struct Received {
  std::mutex Lock;
  std::condition_variable Came;
  std::vector<uint8_t> Bytes;
  void Add(const uint8_t* bytes, size_t count) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Bytes.insert(Bytes.end(), bytes, bytes + count);
    }
    Came.notify_all();
  }
  // The bytes once there are at least `count` (or what came within `ms`).
  std::vector<uint8_t> AtLeast(size_t count, int ms) {
    std::unique_lock<std::mutex> lock(Lock);
    Came.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Bytes.size() >= count; });
    return Bytes;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(Lock);
    Bytes.clear();
  }
};
Received AtInstrument, AtEditor;
void ToInstrument(const uint8_t* bytes, size_t count) { AtInstrument.Add(bytes, count); }
void ToEditor(const uint8_t* bytes, size_t count) { AtEditor.Add(bytes, count); }

// A system exclusive of `size` bytes (F0 .. F7), its data counting up from `seed`.
std::vector<uint8_t> Sysex(size_t size, int seed) {
  std::vector<uint8_t> m(size);
  for (size_t i = 0; i < size; ++i) m[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(seed)) & 0x7F);
  m.front() = 0xF0;
  m.back() = 0xF7;
  return m;
}

// The JACK ports of this process, as the program opens them for a chosen
// pair (--midi jack:NAME) and for d50sim --port: one client each with one
// input and one output, connected at open; a bulk dump's packets sent all
// at once and a message larger than the port's output queue arrive whole and
// in order, both ways; a message cut before its F7 is passed on at once.
TEST(MidiServerJackPort, OneClientBothWaysLargeStreamsAndACutMessage) {
  const std::string dir = MakeTempDir();
  JackServer jack;
  StartJack(jack, dir);
  if (!JackRuns()) return;
  const std::string lsp = Which("jack_lsp");
  const std::string name = "D50 stream " + std::to_string(::getpid());
  std::string error;
  AtInstrument.Clear();
  AtEditor.Clear();
  std::unique_ptr<MidiPort> instrument = OpenRtMidiVirtualPort(name, "jack", ToInstrument, error);
  ASSERT_TRUE(instrument) << error;
  EXPECT_EQ(instrument->Name, "jack " + name);
  std::unique_ptr<MidiPort> editor = OpenRtMidiPort("jack:" + name, error);
  ASSERT_TRUE(editor) << error;
  editor->Receiver.store(ToEditor);
  EXPECT_EQ(editor->Name, "jack " + name + ":MIDI out");

  // The server's MIDI ports and their connections (jack_lsp -c -t: each port,
  // its connections indented, its type).
  if (lsp.empty()) {
    ADD_FAILURE() << "jack_lsp is missing (it comes with jackd2)";
  } else {
    const pid_t pid = Spawn({lsp, "-c", "-t"}, "", dir + "/lsp.out", dir + "/lsp.err", false, nullptr);
    ASSERT_EQ(WaitFor(pid, 20000), 0) << ReadFile(dir + "/lsp.err");
    std::stringstream in(ReadFile(dir + "/lsp.out"));
    std::string line, port;
    std::set<std::string> midiPorts;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> under;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      if (line[0] != ' ' && line[0] != '\t') {
        port = line;
        under.clear();
      } else if (line.find("raw midi") != std::string::npos) {
        midiPorts.insert(port);
        for (const auto& to : under) links.emplace_back(port, to);
      } else if (line.find(" audio") == std::string::npos) {
        under.push_back(line.substr(line.find_first_not_of(" \t")));
      }
    }
    const std::set<std::string> expected{name + ":MIDI in", name + ":MIDI out", "d50edit:D-50 in", "d50edit:D-50 out"};
    EXPECT_EQ(midiPorts, expected) << "one client each, with one input and one output:\n" << ReadFile(dir + "/lsp.out");
    const auto linked = [&](const std::string& a, const std::string& b) {
      return std::find(links.begin(), links.end(), std::make_pair(a, b)) != links.end();
    };
    EXPECT_TRUE(linked("d50edit:D-50 out", name + ":MIDI in")) << ReadFile(dir + "/lsp.out");
    EXPECT_TRUE(linked(name + ":MIDI out", "d50edit:D-50 in")) << ReadFile(dir + "/lsp.out");
  }

  // A bulk dump's 136 packets of 266 bytes handed over at once, then one
  // message larger than the output queue: more than a period carries, so
  // they go over many periods. Both ways, byte for byte and in order.
  std::vector<uint8_t> stream;
  const auto add = [&](MidiPort& port, const std::vector<uint8_t>& m) {
    ASSERT_TRUE(port.Send(m.data(), m.size()));
    stream.insert(stream.end(), m.begin(), m.end());
  };
  for (auto [from, at] : {std::pair{editor.get(), &AtInstrument}, std::pair{instrument.get(), &AtEditor}}) {
    SCOPED_TRACE(from == editor.get() ? "to the instrument" : "to the editor");
    stream.clear();
    for (int packet = 0; packet < 136; ++packet) add(*from, Sysex(266, packet));
    add(*from, Sysex(100000, 3));
    const std::vector<uint8_t> got = at->AtLeast(stream.size(), 30000);
    EXPECT_EQ(got.size(), stream.size());
    EXPECT_TRUE(got == stream) << "the bytes as they were sent";
    at->Clear();
  }

  // Cut before its F7, then a note: each is there as it comes, nothing waits
  // for an F7.
  const std::vector<uint8_t> cut{0xF0, 0x41, 0x00, 0x14, 0x42, 0x02, 0x08, 0x00, 0x11, 0x22};
  ASSERT_TRUE(instrument->Send(cut.data(), cut.size()));
  EXPECT_TRUE(AtEditor.AtLeast(cut.size(), 10000) == cut);
  const std::vector<uint8_t> note{0x90, 0x40, 0x7F};
  ASSERT_TRUE(instrument->Send(note.data(), note.size()));
  std::vector<uint8_t> both = cut;
  both.insert(both.end(), note.begin(), note.end());
  EXPECT_TRUE(AtEditor.AtLeast(both.size(), 10000) == both);
  EXPECT_FALSE(editor->Lost());
  EXPECT_FALSE(instrument->Lost());
  editor.reset();
  instrument.reset();
}

}  // namespace
