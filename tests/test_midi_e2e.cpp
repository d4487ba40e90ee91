// The whole MIDI path end to end: driver, emulated MPU-401 and port, against
// the simulated D-50 with wire timing (in-process on the machine clock), and
// once over a pseudo-terminal with the simulator on a thread of its own.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "midi_fixture.h"
#include "support.h"
#include "platform/halt.h"

namespace {

void StartWithSim() {
  StartMidiMachine("sim");
  InstallAndStart();
  ASSERT_TRUE(Mpu.MpuPresent);
}

void LoadSimMemory(const char* fixture) {
  std::string error;
  ASSERT_TRUE(SimLoadMemory(SharedData(fixture), error)) << error;
}

std::string PatchName(const uint8_t* patch) { return NameText(patch + PatchNameOffset, PatchNameLength); }

TEST(MidiEndToEnd, BulkDumpAndBulkLoadReproduceTheBank) {
  StartWithSim();
  LoadSimMemory("robscoll-bank.syx");
  const auto memory = Sim.Memory;
  Lib.BankName[0] = "OLD";
  SimStartBulkDump(NowMs());
  ReceiveBank();
  const Bank& bank = CurrentBankData();
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), bank.begin()));
  EXPECT_TRUE(std::all_of(bank.begin() + BulkDumpSize, bank.end(), [](uint8_t b) { return b == 0x80; }));
  EXPECT_EQ(Lib.BankName[0], "D50 BANK");
  EXPECT_EQ(PatchName(bank.data()), "A Bright Day      ");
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

TEST(MidiEndToEnd, BulkDumpWithTheD50Misbehaving) {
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
    LoadSimMemory("robscoll-bank.syx");
    CurrentBankData().fill(0x55);
    Lib.BankName[0] = "OLD";
    std::string error;
    ASSERT_TRUE(SimDirective(std::string("fault ") + c.Fault, NowMs(), error)) << error;
    SimStartBulkDump(NowMs());
    ReceiveBank();
    const Bank& bank = CurrentBankData();
    EXPECT_EQ(std::equal(Sim.Memory.begin(), Sim.Memory.end(), bank.begin()), c.Stored);
    EXPECT_EQ(Lib.BankName[0], c.Stored ? "D50 BANK" : "OLD");
    if (c.Shown) {
      EXPECT_TRUE(Shown(c.Shown));
    }
    Delay(10);   // the last message has left the wire
    auto out = TranscriptOf("out");
    EXPECT_EQ(std::find(out.begin(), out.end(), "F0 41 03 14 4F F7") != out.end(), c.Reject != nullptr);
  }
}

TEST(MidiEndToEnd, KeyDuringADumpStopsIt) {
  StartWithSim();
  LoadSimMemory("robscoll-bank.syx");
  Lib.BankName[0] = "OLD";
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
  const Bank& bank = CurrentBankData();
  EXPECT_TRUE(std::equal(Sim.Memory.begin(), Sim.Memory.begin() + 4 * 256, bank.begin()));
  EXPECT_EQ(Lib.BankName[0], "OLD");
  EXPECT_EQ(In.LastKey, KeyEsc);
}

TEST(MidiEndToEnd, BulkLoadWithoutAcknowledge) {
  struct Case {
    const char* Fault;
    const char* Error;
  };
  for (const Case c : {Case{"silence", "NO RESPONSE FROM TARGET !"}, Case{"rjc", "CANCEL Received !"}}) {
    SCOPED_TRACE(c.Fault);
    StartWithSim();
    SimStartBulkLoad(NowMs());   // its RQD is on the way before the fault
    std::string error;
    ASSERT_TRUE(SimDirective(std::string("fault ") + c.Fault, NowMs(), error)) << error;
    SendBank();
    EXPECT_EQ(TranscriptOf("msg"),
              (std::vector<std::string>{"SENDING TO TARGET  Please Stand By ....", c.Error, "No Acknowledge or Cancel"}));
    EXPECT_EQ(Sim.LoadsDone, 0u);
  }
}

TEST(MidiEndToEnd, FetchEditBufferReadsTheTemporaryArea) {
  StartWithSim();
  std::string error;
  ASSERT_TRUE(SimLoadTemp(SharedData("vibraphone-patch.syx"), error)) << error;
  FetchEditBuffer();
  EXPECT_FALSE(Msg.NoResponse);
  EXPECT_EQ(Lib.EditBuffer, Sim.Temp);
  EXPECT_EQ(PatchName(Lib.EditBuffer.data()).substr(0, 10), "Vibraphone");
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

TEST(MidiEndToEnd, TheD50FollowsWhatIsSent) {
  StartWithSim();
  LoadSimMemory("robscoll-bank.syx");
  SendParameter(320, 5);
  Delay(10);
  EXPECT_EQ(Sim.Temp[320], 5);
  SendProgramChange(3);   // patch 4
  Delay(10);
  EXPECT_TRUE(std::equal(Sim.Temp.begin(), Sim.Temp.end(), Sim.Memory.begin() + PatchOffset(4)));
  EXPECT_EQ(PatchName(Sim.Temp.data()).substr(0, 15), "Realistic Flute");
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

TEST(MidiEndToEnd, OverAPseudoTerminal) {
  StartMidiMachine("none");
  PtySimulator d50;
  ASSERT_TRUE(d50.Open());
  std::string error;
  ASSERT_TRUE(SimLoadTemp(SharedData("vibraphone-patch.syx"), error)) << error;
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
  PushKey('x');
  int code = -1;
  try {
    for (int i = 0; i < 10; ++i) SendParameter(0, 1);
  } catch (const ProgramHalt& halt) {
    code = halt.Code;
  }
  EXPECT_EQ(code, 0);
  SetMidiPort(nullptr);
}

}  // namespace
