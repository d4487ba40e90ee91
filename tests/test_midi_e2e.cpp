// The whole MIDI path end to end: driver, emulated MPU-401 and port, against
// the simulated D-50 with wire timing (in-process on the machine clock), and
// once over a pseudo-terminal with the simulator on a thread of its own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/mainbody.h"
#include "midi_fixture.h"
#include "support.h"
#include "platform/halt.h"
#include "transfer_faults.h"

namespace {

// Sends after the far end is gone: the interface stops answering and the run
// ends (the key answers the "MPU-401 not found" prompt). The exit code, or -1
// when the run went on.
int ExitCodeOfSendsToALostPort() {
  PushKey('x');
  try {
    for (int i = 0; i < 10; ++i) SendParameter(0, 1);
  } catch (const ProgramHalt& halt) {
    return halt.Code;
  }
  return -1;
}

void StartWithSim() {
  StartMidiMachine("sim");
  InstallAndStart();
  ASSERT_TRUE(Mpu.MpuPresent);
}

// The tests that play recordings run on the real ones and on the own fixtures.
const FixtureSet* Data = nullptr;
class MidiData : public ::testing::TestWithParam<FixtureSet> {
 protected:
  void SetUp() override {
    Data = &GetParam();
    SkipWithout(*Data);
  }
};

std::string BankFile() { return Data->Path(Data->Bank); }
std::string PatchFile() { return Data->Path(Data->Patch); }
std::string Padded(std::string name) { return name.append(PatchNameLength - name.size(), ' '); }

void LoadSimMemory() {
  std::string error;
  ASSERT_TRUE(SimLoadMemory(BankFile(), error)) << error;
}

std::string PatchName(const uint8_t* patch) { return NameText(patch + PatchNameOffset, PatchNameLength); }

TEST_P(MidiData, BulkDumpAndBulkLoadReproduceTheBank) {
  StartWithSim();
  LoadSimMemory();
  const auto memory = Sim.Memory;
  Lib.BankName[0] = "OLD";
  SimStartBulkDump(NowMs());
  ReceiveBank();
  const Bank& bank = CurrentBankData();
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), bank.begin()));
  EXPECT_TRUE(std::all_of(bank.begin() + BulkDumpSize, bank.end(), [](uint8_t b) { return b == 0x80; }));
  EXPECT_EQ(Lib.BankName[0], "D50 BANK");
  EXPECT_EQ(PatchName(bank.data()), Padded(Data->BankName1));
  Delay(10);   // the ACK of the EOD has left the wire
  EXPECT_EQ(Sim.DumpsDone, 1u);

  Sim.Memory.fill(0);
  SimStartBulkLoad(NowMs());
  SendBank();
  EXPECT_EQ(Sim.Memory, memory);
  EXPECT_EQ(Sim.LoadsDone, 1u);
  EXPECT_FALSE(Shown("No Acknowledge or Cancel"));
  // Every message went through the transcript both ways.
  EXPECT_GE(TranscriptOf("in").size(), 136u + 155u);
  EXPECT_GE(TranscriptOf("out").size(), 136u + 155u);
}

TEST_P(MidiData, BulkDumpWithTheD50Misbehaving) {
  struct Case {
    const char* Fault;
    bool Stored;
    const char* Shown;     // the error shown, if any
    const char* Reject;    // the RJC sent, if any
  };
  const std::vector<Case> cases = {
      {"sensing", true, nullptr, nullptr},
      {"unit", false, "INCORRECT  Channel !", "F0 41 03 14 4F F7"},
      {"maker", false, "INCORRECT  Device !", nullptr},
      {"rjc", false, "CANCEL Received !", nullptr},
      {"cut", false, "NO RESPONSE FROM TARGET !", nullptr},
      {"overlong", false, "INCORRECT  Message !", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    StartWithSim();
    LoadSimMemory();
    CurrentBankData().fill(0x55);
    Lib.BankName[0] = "OLD";
    std::string error;
    ASSERT_TRUE(SimDirective(std::string("fault ") + c.Fault, NowMs(), error)) << error;
    SimStartBulkDump(NowMs());
    ReceiveBank();
    const Bank& bank = CurrentBankData();
    EXPECT_EQ(std::equal(Sim.Memory.begin(), Sim.Memory.end(), bank.begin()), c.Stored);
    if (!c.Stored) {
      EXPECT_TRUE(std::all_of(bank.begin(), bank.end(), [](uint8_t b) { return b == 0x55; }));
    }
    EXPECT_EQ(Lib.BankName[0], c.Stored ? "D50 BANK" : "OLD");
    if (c.Shown) {
      EXPECT_TRUE(Shown(c.Shown));
    }
    Delay(10);   // the last message has left the wire
    auto out = TranscriptOf("out");
    EXPECT_EQ(std::find(out.begin(), out.end(), "F0 41 03 14 4F F7") != out.end(), c.Reject != nullptr);
  }
}

TEST_P(MidiData, KeyDuringADumpStopsIt) {
  StartWithSim();
  LoadSimMemory();
  Lib.BankName[0] = "OLD";
  const Bank before = CurrentBankData();
  auto hook = [] {
    static bool pressed;
    if (Sim.NextPacket == 0) pressed = false;
    if (!pressed && Sim.NextPacket == 5) {
      pressed = true;
      PushKey(KeyEsc);
    }
  };
  AddPollHook(hook);
  SimStartBulkDump(NowMs());
  ReceiveBank();
  RemovePollHook(hook);
  EXPECT_TRUE(Shown("CANCELLED  By User !"));
  EXPECT_TRUE(CurrentBankData() == before) << "none of the packets that came";
  EXPECT_EQ(Lib.BankName[0], "OLD");
  EXPECT_TRUE(Shown("DUMP FAILED :  Bank 1 Kept As It Was"));
  EXPECT_EQ(In.LastKey, KeyEsc);
  // The D-50 was told before the error, and left its Bulk Dump mode.
  const std::string& t = TranscriptText();
  EXPECT_LT(t.find("out F0 41 00 14 4F F7"), t.find("msg CANCELLED  By User !"));
  EXPECT_EQ(Sim.Phase, SimPhase::Idle);
  EXPECT_EQ(Sim.Aborted, 1u);
}

// How long the message `text` stood on the message line: until the next
// message, or until `endMs` when it was the last. -1 when it was not shown.
long ShownForMs(const std::string& text, uint32_t endMs) {
  std::istringstream in(TranscriptText());
  std::string line;
  long at = -1;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos || line.compare(space + 1, 4, "msg ") != 0) continue;
    const long ms = std::stol(line.substr(0, space));
    if (at >= 0) return ms - at;
    if (line.substr(space + 5) == text) at = ms;
  }
  return at >= 0 ? static_cast<long>(endMs) - at : -1;
}

size_t Lines(const std::string& kind, const std::string& prefix) {
  const auto lines = TranscriptOf(kind);
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

Bank PatternBank(int seed) {
  Bank b;
  for (int i = 0; i < BankSize; ++i) b[i] = static_cast<uint8_t>((i * 13 + seed + i / 448) & 0x7F);
  return b;
}

// Every fault of a real wire in the table, dump and load, the simulator's
// output arriving byte by byte at wire pace and as whole messages: the
// messages exchanged, what is shown and for how long, the bank afterwards.
TEST(MidiEndToEnd, TransferFaultsOfARealWire) {
  for (const bool whole : {false, true}) {
    for (const TransferFault& f : TransferFaults()) {
      SCOPED_TRACE(std::string(f.Fault) + (whole ? ", whole messages" : ", byte by byte"));
      StartWithSim();
      Sim.WholeMessages = whole;
      const Bank instrument = PatternBank(5);
      std::copy_n(instrument.begin(), BulkDumpSize, Sim.Memory.begin());
      CurrentBankData() = PatternBank(9);
      Lib.BankName[0] = "OLD";
      const Bank before = CurrentBankData();
      std::string error;
      ASSERT_TRUE(SimDirective(std::string("fault ") + f.Fault, NowMs(), error)) << error;
      if (f.Dump) {
        SimStartBulkDump(NowMs());
        ReceiveBank();
      } else {
        Sim.Memory.fill(0);
        SimStartBulkLoad(NowMs());
        SendBank();
      }
      const uint32_t end = NowMs();
      Delay(10);   // the last message has left the wire
      EXPECT_EQ(Lines("out", "F0 41 00 14 4E F7"), static_cast<size_t>(f.ErrsOut));
      EXPECT_EQ(Lines("in", "F0 41 00 14 4E F7"), static_cast<size_t>(f.ErrsIn));
      if (f.Sent5 >= 0) {
        EXPECT_EQ(Lines(f.Dump ? "in" : "out", f.Dump ? DumpPacket5 : LoadPacket5), static_cast<size_t>(f.Sent5));
      }
      EXPECT_EQ(Lines("out", "F0 41 00 14 4F F7"), f.Rejects ? 1u : 0u);
      if (f.Error) {
        EXPECT_GE(ShownForMs(f.Error, end), 2000);
      }
      const Bank& bank = CurrentBankData();
      if (f.Dump && f.Completes) {
        EXPECT_TRUE(std::equal(instrument.begin(), instrument.begin() + BulkDumpSize, bank.begin()));
        EXPECT_TRUE(std::all_of(bank.begin() + BulkDumpSize, bank.end(), [](uint8_t b) { return b == 0x80; }));
        EXPECT_EQ(Lib.BankName[0], "D50 BANK");
        EXPECT_EQ(Sim.DumpsDone, 1u);
      } else if (f.Dump) {
        EXPECT_TRUE(bank == before) << "the bank is byte for byte what it was";
        EXPECT_EQ(Lib.BankName[0], "OLD");
        EXPECT_GE(ShownForMs(KeptNotice, end), 2000);
      } else if (f.Completes) {
        EXPECT_TRUE(std::equal(Sim.Memory.begin(), Sim.Memory.end(), bank.begin()));
        EXPECT_EQ(Sim.LoadsDone, 1u);
        EXPECT_GE(ShownForMs(LoadDone, end), 2000);
        EXPECT_FALSE(Shown(LoadFailed));
      } else {
        EXPECT_EQ(Sim.LoadsDone, 0u);
        EXPECT_GE(ShownForMs(LoadFailed, end), 2000);
        EXPECT_FALSE(Shown(LoadDone));
      }
      if (std::string(f.Fault).rfind("cutpacket", 0) == 0) {
        EXPECT_NE(TranscriptText().find("  (given up: no byte for 2000 ms, no F7)"), std::string::npos);
      }
      EXPECT_EQ(Sim.Phase, SimPhase::Idle) << "the D-50 has left its transfer mode";
    }
  }
}

TEST(MidiEndToEnd, BulkLoadWithoutAcknowledge) {
  struct Case {
    const char* Fault;
    const char* Error;
  };
  // (One ERR, the "err" fault, is answered by sending the packet again: see
  // TransferFaultsOfARealWire.)
  for (const Case c : {Case{"silence", "NO RESPONSE FROM TARGET !"}, Case{"rjc", "CANCEL Received !"}}) {
    SCOPED_TRACE(c.Fault);
    StartWithSim();
    SimStartBulkLoad(NowMs());   // its RQD is on the way before the fault
    std::string error;
    ASSERT_TRUE(SimDirective(std::string("fault ") + c.Fault, NowMs(), error)) << error;
    SendBank();
    std::vector<std::string> shown{"SENDING TO TARGET  Please Stand By ...."};
    if (c.Error) shown.push_back(c.Error);
    shown.push_back("No Acknowledge or Cancel");
    EXPECT_EQ(TranscriptOf("msg"), shown);
    EXPECT_EQ(Sim.LoadsDone, 0u);
    // Given up by the program (not by the D-50's own RJC), the D-50 is told
    // and leaves its Bulk Load mode.
    Delay(10);
    const auto out = TranscriptOf("out");
    EXPECT_EQ(std::count(out.begin(), out.end(), "F0 41 00 14 4F F7"), std::string(c.Fault) == "rjc" ? 0 : 1);
    if (std::string(c.Fault) != "silence") {
      EXPECT_EQ(Sim.Phase, SimPhase::Idle);
    }
  }
}

TEST_P(MidiData, FetchEditBufferReadsTheTemporaryArea) {
  StartWithSim();
  std::string error;
  ASSERT_TRUE(SimLoadTemp(PatchFile(), error)) << error;
  FetchEditBuffer();
  EXPECT_FALSE(Msg.NoResponse);
  EXPECT_EQ(Lib.EditBuffer, Sim.Temp);
  EXPECT_EQ(PatchName(Lib.EditBuffer.data()), Padded(Data->PatchName));
  auto out = TranscriptOf("out");
  EXPECT_NE(std::find(out.begin(), out.end(), "F0 41 00 14 11 00 00 00 00 01 60 1F F7"), out.end());
  auto in = TranscriptOf("in");
  ASSERT_FALSE(in.empty());
  EXPECT_EQ(in.back().substr(0, 24), "F0 41 00 14 12 00 01 60 ");
}

TEST(MidiEndToEnd, SilentD50GivesNoResponse) {
  StartWithSim();
  std::string error;
  ASSERT_TRUE(SimDirective("fault silence", NowMs(), error));
  Lib.EditBuffer.fill(0x22);
  FetchEditBuffer();
  EXPECT_TRUE(Msg.NoResponse);
  EXPECT_TRUE(Shown("NO RESPONSE FROM TARGET !"));
  EXPECT_TRUE(std::all_of(Lib.EditBuffer.begin(), Lib.EditBuffer.end(), [](uint8_t b) { return b == 0x22; }));
}

TEST_P(MidiData, TheD50FollowsWhatIsSent) {
  StartWithSim();
  LoadSimMemory();
  SendParameter(320, 5);
  Delay(10);
  EXPECT_EQ(Sim.Temp[320], 5);
  SendProgramChange(3);   // patch 4
  Delay(10);
  EXPECT_TRUE(std::equal(Sim.Temp.begin(), Sim.Temp.end(), Sim.Memory.begin() + PatchOffset(4)));
  EXPECT_EQ(PatchName(Sim.Temp.data()), Padded(Data->BankName4));
  In.LastKey = '4';
  NoteToggle();
  Delay(10);
  ASSERT_FALSE(Sim.Notes.empty());
  EXPECT_TRUE(Sim.Notes.back().On);
  EXPECT_EQ(Sim.Notes.back().Note, 69);
  EXPECT_EQ(Sim.Notes.back().Velocity, 60);
}

// The simulated D-50 on the far end of a pseudo-terminal, on its own thread
// with the host's clock, as the standalone simulator serves one.
struct PtySimulator {
  int Master = -1;
  std::string SlavePath;
  std::atomic<bool> Stop{false};
  std::thread Thread;

  bool Open() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return false;
    SlavePath = ptsname(Master);
    return true;
  }
  void Run() {
    Thread = std::thread([this] {
      auto start = std::chrono::steady_clock::now();
      auto now = [&] {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      };
      uint8_t buffer[512];
      while (!Stop.load()) {
        pollfd fd{Master, POLLIN, 0};
        if (::poll(&fd, 1, 1) > 0 && (fd.revents & POLLIN)) {
          ssize_t n = ::read(Master, buffer, sizeof buffer);
          if (n > 0) SimReceive(buffer, static_cast<size_t>(n), now());
        }
        Bytes out;
        if (SimTakeOutput(out, now())) {
          size_t done = 0;
          while (done < out.size()) {
            ssize_t n = ::write(Master, out.data() + done, out.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else break;
          }
        }
      }
    });
  }
  void Close() {
    Stop.store(true);
    if (Thread.joinable()) Thread.join();
    if (Master >= 0) ::close(Master);
    Master = -1;
  }
  ~PtySimulator() { Close(); }
};

TEST_P(MidiData, OverAPseudoTerminal) {
  StartMidiMachine("none");
  PtySimulator d50;
  ASSERT_TRUE(d50.Open());
  std::string error;
  ASSERT_TRUE(SimLoadTemp(PatchFile(), error)) << error;
  const auto temp = Sim.Temp;
  auto port = OpenRawMidiPort(d50.SlavePath, error);
  ASSERT_NE(port, nullptr) << error;
  SetMidiPort(std::move(port));
  d50.Run();
  InstallAndStart();
  ASSERT_TRUE(Mpu.MpuPresent);
  FetchEditBuffer();
  EXPECT_FALSE(Msg.NoResponse);
  EXPECT_EQ(Lib.EditBuffer, temp);

  // The far end goes away: the interface stops answering, and the run ends.
  d50.Close();
  EXPECT_EQ(ExitCodeOfSendsToALostPort(), 0);
  SetMidiPort(nullptr);
}

// The standalone simulator in a process of its own, serving a
// pseudo-terminal; this process is the computer with its interface.
struct SimProcess {
  pid_t Pid = -1;
  int Out = -1, In = -1;   // its standard output and input
  std::string Path;

  bool Start(const std::vector<std::string>& args) {
    std::string edit = D50EDIT_BIN;
    const std::string tool = edit.substr(0, edit.find_last_of('/') + 1) + "d50sim";
    if (::access(tool.c_str(), X_OK) != 0) return false;
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return false;
    Pid = ::fork();
    if (Pid == 0) {
      ::dup2(out[1], 1);
      ::dup2(in[0], 0);
      std::vector<std::string> all{tool};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    Out = out[0];
    In = in[1];
    std::string line = ReadLine(5000);
    const std::string prefix = "d50sim: serving ";
    if (line.rfind(prefix, 0) != 0) return false;
    Path = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
    return true;
  }
  std::string ReadLine(int timeoutMs) {
    std::string line;
    char c;
    while (true) {
      pollfd fd{Out, POLLIN, 0};
      if (::poll(&fd, 1, timeoutMs) <= 0 || ::read(Out, &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    return line;
  }
  void Say(const std::string& command) {
    std::string line = command + "\n";
    [[maybe_unused]] ssize_t n = ::write(In, line.data(), line.size());
  }
  // Waits for a line of its output that contains `text`.
  bool Expect(const std::string& text) {
    for (int i = 0; i < 50; ++i) {
      std::string line = ReadLine(5000);
      if (line.find(text) != std::string::npos) return true;
      if (line.empty()) return false;
    }
    return false;
  }
  void Stop() {
    if (Pid <= 0) return;
    Say("quit");
    int status = 0;
    for (int i = 0; i < 300 && ::waitpid(Pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
    if (::waitpid(Pid, &status, WNOHANG) == 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &status, 0);
    }
    Pid = -1;
  }
  ~SimProcess() {
    Stop();
    if (Out >= 0) ::close(Out);
    if (In >= 0) ::close(In);
  }
};

TEST_P(MidiData, AgainstTheSimulatorProgram) {
  StartMidiMachine("none");
  const std::string dir = MakeTempDir();
  SimProcess d50;
  ASSERT_TRUE(d50.Start({"--pty", "--temp", PatchFile(), "--channel", "3"}))
      << "d50sim is not built or did not start";
  std::string error;
  auto port = OpenRawMidiPort(d50.Path, error);
  ASSERT_NE(port, nullptr) << error;
  SetMidiPort(std::move(port));
  InstallAndStart();
  ASSERT_TRUE(Mpu.MpuPresent);
  Mpu.MidiChannel = 2;

  FetchEditBuffer();
  EXPECT_FALSE(Msg.NoResponse);
  EXPECT_EQ(PatchName(Lib.EditBuffer.data()), Padded(Data->PatchName));

  // A bulk load of the bank, which the simulator then saves.
  Bank& bank = CurrentBankData();
  for (int i = 0; i < BankSize; ++i) bank[i] = static_cast<uint8_t>((i * 7 + i / 448) & 0x7F);
  // Should the request never come, a key ends the wait for it.
  static uint32_t giveUpAt;
  giveUpAt = NowMs() + 20000;
  auto guard = [] {
    if (giveUpAt != 0 && NowMs() >= giveUpAt) {
      giveUpAt = 0;
      PushKey(KeyEsc);
    }
  };
  AddPollHook(guard);
  d50.Say("load");
  SendBank();
  RemovePollHook(guard);
  EXPECT_FALSE(Shown("No Acknowledge or Cancel"));
  EXPECT_FALSE(Shown("CANCELLED  By User !"));
  const std::string saved = dir + "/LOADED.D50";
  Delay(50);
  d50.Say("save " + saved);
  ASSERT_TRUE(d50.Expect("saved")) << "no confirmation of the save";
  const std::string file = ReadFile(saved);
  ASSERT_EQ(file.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(std::equal(bank.begin(), bank.begin() + BulkDumpSize, reinterpret_cast<const uint8_t*>(file.data())));

  // The simulator ends: the far end of the line is gone, and so is the interface.
  d50.Stop();
  EXPECT_EQ(ExitCodeOfSendsToALostPort(), 0);
  SetMidiPort(nullptr);
}

// What a user does at the instrument, as harness directives, against a small
// program that takes a bulk dump and then gives a bulk load, run through
// MachineMain with --midi sim in a child process, as d50edit runs.
void DumpThenLoad() {
  ResetMidiRecords();   // the child starts from what this process did before
  Lib = LibraryState{};
  Scr = ScreenState{};
  GraphicsStart();
  AllocateBanks();
  MpuInstall();
  MpuStartup();
  ReceiveBank();
  TranscriptLine("bank", Lib.BankName[0]);
  SendBank();
  TranscriptLine("sent", "");
  while (ReadKey() != 'q') {
  }
  MpuRemove();
}

struct ChildRun {
  int ExitCode = -1;
  std::string Errors, Transcript;
};

ChildRun RunMachine(const std::string& script, const std::vector<std::string>& options) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/script.txt", script);
  const std::string errPath = dir + "/stderr.txt";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(120);   // a hang ends the child, never the suite
    if (std::freopen(errPath.c_str(), "w", stderr) == nullptr) ::_exit(125);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(125);
    std::vector<std::string> args{"d50edit", "--headless", "--script", dir + "/script.txt", "--transcript",
                                  dir + "/transcript.txt"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    InstallHooks();   // as d50edit's main() does
    const int code = MachineMain(static_cast<int>(args.size()), argv.data(), DumpThenLoad);
    std::fflush(stderr);
    ::_exit(code);
  }
  ChildRun run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Errors = ReadFile(errPath);
  run.Transcript = ReadFile(dir + "/transcript.txt");
  return run;
}

TEST_P(MidiData, HarnessDirectivesPlayTheD50) {
  const std::string dir = MakeTempDir();
  const std::string saved = dir + "/BACK.D50";
  const ChildRun run = RunMachine("wait 500\nd50 memory " + BankFile() +
                                      "\nd50 dump\nwait 20000\nd50 load\nwait 20000\nd50 save " + saved +
                                      "\nkey q\n",
                                  {"--midi", "sim", "--midi-log", dir + "/midi.log"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  // The log a user can read: the same traffic lines, and nothing else.
  const std::string log = ReadFile(dir + "/midi.log");
  EXPECT_NE(log.find(" in F0 41 00 14 40 02 00 00 02 0F 00 6D F7\n"), std::string::npos);
  EXPECT_EQ(log.find(" msg "), std::string::npos);
  // Each line starts with the real milliseconds since the program started
  // (not the time of day, not the virtual clock of the transcript), never
  // going back.
  {
    std::istringstream lines(log);
    std::string line;
    long previous = 0;
    while (std::getline(lines, line)) {
      const long ms = std::stol(line.substr(0, line.find(' ')));
      EXPECT_GE(ms, previous) << line;
      EXPECT_LT(ms, 120000) << "a run of a few seconds: " << line;
      previous = ms;
    }
  }
  EXPECT_NE(run.Transcript.find(" bank D50 BANK\n"), std::string::npos);
  EXPECT_NE(run.Transcript.find(" sent\n"), std::string::npos);
  EXPECT_NE(run.Transcript.find(" in F0 41 00 14 40 02 00 00 02 0F 00 6D F7\n"), std::string::npos);   // the WSD
  EXPECT_NE(run.Transcript.find(" out F0 41 00 14 45 F7\n"), std::string::npos);   // the load's EOD
  // What went out in the load is what came in with the dump.
  std::string error;
  Sim = SimState{};
  ASSERT_TRUE(SimLoadMemory(BankFile(), error)) << error;
  const std::string back = ReadFile(saved);
  ASSERT_EQ(back.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(std::equal(Sim.Memory.begin(), Sim.Memory.end(), reinterpret_cast<const uint8_t*>(back.data())));
}

TEST(MidiEndToEnd, HarnessDirectivesThatCannotBeCarriedOut) {
  struct Case {
    const char* Script;
    const char* Midi;
    const char* Error;
  };
  const std::vector<Case> cases = {
      {"d50 dump\n", "none", "--midi sim"},
      {"d50 channel 17\n", "sim", "channel"},
      {"d50 fault bogus\n", "sim", "bogus"},
      {"d50 memory /nonexistent/x.syx\n", "sim", "x.syx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    const ChildRun run = RunMachine(std::string("wait 500\n") + c.Script + "key q\n", {"--midi", c.Midi});
    EXPECT_EQ(run.ExitCode, ExitScriptError);
    EXPECT_NE(run.Errors.find(c.Error), std::string::npos) << run.Errors;
  }
}

TEST(MidiEndToEnd, MachineKeysStartTransfersOnTheD50) {
  StartWithSim();
  MachineKey(11);
  EXPECT_EQ(Sim.Phase, SimPhase::DumpWaitAck);
  MachineKey(12);
  EXPECT_EQ(Sim.Phase, SimPhase::LoadWaitData);
}

// d50edit and d50sim, each a process of its own, over a pseudo-terminal: the
// librarian's bulk load, started on the instrument when the librarian asks for it.
TEST(MidiEndToEnd, D50editAndD50simOverAPseudoTerminal) {
  const std::string dir = MakeTempDir();
  Bank init{};
  for (int i = 0; i < BankSize; ++i) init[i] = static_cast<uint8_t>((i * 11 + i / 448) & 0x7F);
  WriteFile(dir + "/INITBANK.D50", std::string(init.begin(), init.end()));
  SimProcess d50;
  ASSERT_TRUE(d50.Start({"--pty"})) << "d50sim is not built or did not start";
  const std::string script =
      "until 60000 msg PATCH : L>oad\nidle\n"          // --quick: the library, no key needed
      "key S\nidle\nkey T\nuntil 120000 msg VERIFY ?\nidle\n"   // the load, once the D-50 asks for it
      "key N\nidle\n"                                 // no read-back
      "key Q\nidle\nkey Y\nwait 5000\n";
  WriteFile(dir + "/script.txt", script);
  const std::string transcript = dir + "/transcript.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(125);
    if (std::freopen((dir + "/stderr.txt").c_str(), "w", stderr) == nullptr) ::_exit(125);
    ::execl(D50EDIT_BIN, D50EDIT_BIN, "--headless", "--quick", "--midi", d50.Path.c_str(), "--script", "script.txt",
            "--transcript", transcript.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The user selects Bulk Load on the D-50 once the librarian asks for it.
  bool asked = false;
  for (int i = 0; i < 3000 && !asked; ++i) {
    asked = ReadFile(transcript).find("msg Select Bulk Load on D-50") != std::string::npos;
    if (!asked) ::usleep(10000);
  }
  EXPECT_TRUE(asked) << ReadFile(transcript);
  d50.Say("load");
  int status = 0;
  for (int i = 0; i < 6000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "d50edit did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << ReadFile(dir + "/stderr.txt");
  const std::string log = ReadFile(transcript);
  EXPECT_NE(log.find("msg SENDING TO TARGET  Please Stand By ...."), std::string::npos);
  EXPECT_EQ(log.find("msg No Acknowledge or Cancel"), std::string::npos);
  EXPECT_NE(log.find(" in F0 41 00 14 41 02 00 00 02 0F 00 6D F7\n"), std::string::npos);   // the D-50's RQD

  d50.Say("save " + dir + "/LOADED.D50");
  ASSERT_TRUE(d50.Expect("saved"));
  const std::string loaded = ReadFile(dir + "/LOADED.D50");
  ASSERT_EQ(loaded.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(std::equal(init.begin(), init.begin() + BulkDumpSize, reinterpret_cast<const uint8_t*>(loaded.data())));
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Data, MidiData, ::testing::ValuesIn(FixtureSets()), FixtureSetName);
