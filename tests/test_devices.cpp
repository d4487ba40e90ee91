// The emulated PC's devices (keyboard, mouse, clock, speaker, transcript,
// MPU-401) with nothing behind them but a recording fake of the host interface:
// no machine start, no harness, no window. What the devices ask of the host is
// what the fake records; what the host delivers comes in through the devices'
// own functions, as the window and the harness deliver it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/hostinterface.h"
#include "platform/keyboard.h"
#include "platform/midiport.h"
#include "platform/mouse.h"
#include "platform/mpu401.h"
#include "platform/ports.h"
#include "platform/speaker.h"
#include "platform/transcript.h"

namespace {

struct FakeHostRecord {
  std::vector<std::string> Calls;   // the main flow's calls, in order ("wait 12", "tone 440", ...)
  std::atomic<int> Wakes{0};        // Wake, from any thread
  uint32_t PresentDueMs = 0;        // what PresentIfDue answers
  int StepsUntilKey = -1;           // Step pushes a key on this call (-1: never)
  bool KeyDuringWait = false;       // WaitForEvent delivers a key (a window event)
  bool MouseOnPump = false;         // PumpEvents delivers a move and a press
};
FakeHostRecord Fake;

HostInterface FakeHost() {
  HostInterface calls;
  calls.PumpEvents = [] {
    Fake.Calls.push_back("pump");
    if (Fake.MouseOnPump) {
      MouseHostMove(100, 50);
      MouseHostButtons(1);
    }
  };
  calls.PresentIfDue = [] {
    Fake.Calls.push_back("present");
    return Fake.PresentDueMs;
  };
  calls.ChoreDueMs = [] {
    Fake.Calls.push_back("chore");
    return uint32_t{0};
  };
  calls.Wait = [](uint32_t ms) { Fake.Calls.push_back("short wait " + std::to_string(ms)); };
  calls.WaitForEvent = [](uint32_t ms) {
    Fake.Calls.push_back("wait " + std::to_string(ms));
    if (Fake.KeyDuringWait) PushKey('k');
    else NoHostWait(ms);   // a real sleep: the loop must not spin
  };
  calls.Wake = [] { ++Fake.Wakes; };
  calls.WakeFromSignal = [] { ++Fake.Wakes; };
  calls.Tone = [](uint16_t hertz) { Fake.Calls.push_back("tone " + std::to_string(hertz)); };
  calls.LineWritten = [](const std::string& line) { Fake.Calls.push_back("line " + line); };
  calls.Step = [] {
    Fake.Calls.push_back("step");
    if (Fake.StepsUntilKey >= 0 && Fake.StepsUntilKey-- == 0) PushKey('s');
  };
  return calls;
}

// A MIDI port that keeps what the interface sends, on the machine clock.
struct RecordingPort final : MidiPort {
  std::vector<std::vector<uint8_t>>* Sent = nullptr;
  bool Send(const uint8_t* bytes, size_t count) override {
    Sent->emplace_back(bytes, bytes + count);
    return true;
  }
  void Close() override {}
  bool MachineClocked() const override { return true; }
};

class DevicesOnAFakeHost : public ::testing::Test {
 protected:
  void SetUp() override {
    Saved = HostCalls;
    Fake.Calls.clear();
    Fake.Wakes = 0;
    Fake.PresentDueMs = 0;
    Fake.StepsUntilKey = -1;
    Fake.KeyDuringWait = false;
    Fake.MouseOnPump = false;
    HostCalls = FakeHost();
    Keyboard = KeyboardState{};
    MouseDriver = MouseState{};
    Speaker = SpeakerState{};
    InputWait = InputWaitState{};
    SetMidiPort(nullptr);
    MidiMachineReset();
    ClockStart(true);
  }
  void TearDown() override {
    RemovePollHook(MpuModelPoll);
    SetMidiPort(nullptr);
    HostCalls = Saved;
  }
  HostInterface Saved;
};

TEST_F(DevicesOnAFakeHost, TheVirtualClockStepsTheHostEveryMillisecondAndNeverWaitsOnIt) {
  Delay(3);
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"step", "step", "step", "step"}));
  EXPECT_EQ(NowMs(), 3u);
  // A key the host's step delivers (as the harness types a script's key)
  // ends a wait for an event at that step.
  Fake.Calls.clear();
  Fake.StepsUntilKey = 2;
  EXPECT_TRUE(WaitForEvent(NowMs() + 100));
  EXPECT_EQ(Fake.Calls.size(), 3u);
  EXPECT_EQ(ReadKey(), 's');
  // Headless means silent: the speaker keeps its tone to itself.
  Fake.Calls.clear();
  Sound(440);
  EXPECT_EQ(SpeakerFrequency(), 440);
  NoSound();
  EXPECT_TRUE(Fake.Calls.empty());
  // Each transcript line is told to the host (the harness's "until" waits for one).
  TranscriptLine("note", "hello");
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"line " + std::to_string(NowMs()) + " note hello\n"}));
}

TEST_F(DevicesOnAFakeHost, TheRealClockWaitsOnTheHostAndTakesTheEventItDelivers) {
  ClockStart(false);
  Fake.KeyDuringWait = true;
  Fake.PresentDueMs = 7;   // a present due in 7 ms shortens the sleep
  EXPECT_TRUE(WaitForEvent(NowMs() + 1000));
  // Before the sleep: the present and the chores that bound it; after it, a
  // poll point: events, the host's step, the picture.
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"present", "chore", "wait 7", "pump", "step",
                                                  "present"}));
  EXPECT_EQ(ReadKey(), 'k');
  // The speaker's tone goes to the host on the real clock, silence too.
  Fake.Calls.clear();
  Sound(1200);
  NoSound();
  EXPECT_EQ(Fake.Calls, (std::vector<std::string>{"tone 1200", "tone 0"}));
}

TEST_F(DevicesOnAFakeHost, TheKeyboardTellsTheClockWhenTheProgramWaitsForInput) {
  EXPECT_FALSE(KeyPressed());   // an empty buffer: the program starts waiting
  EXPECT_TRUE(InputWait.Waiting);
  const uint32_t arrivals = Clock.InputArrivals;
  PushKey('a');   // the host hands a key over: the wait for input has ended
  EXPECT_FALSE(InputWait.Waiting);
  EXPECT_EQ(Clock.InputArrivals, arrivals + 1);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
}

TEST_F(DevicesOnAFakeHost, TheMouseTakesWhatTheHostDeliversAtAPump) {
  ClockStart(false);
  MouseSetInstalled(true);
  Fake.MouseOnPump = true;
  const uint32_t arrivals = Clock.InputArrivals;
  PumpEvents();
  EXPECT_EQ(Fake.Calls.front(), "pump");
  MouseRegisters regs{};
  regs.AX = 3;
  MouseInterrupt(regs);
  EXPECT_EQ(regs.BX, 1);
  EXPECT_EQ(regs.CX, 100);
  EXPECT_EQ(regs.DX, 50);
  EXPECT_EQ(Clock.InputArrivals, arrivals + 2);   // the move and the press
  // The same position again is no new input.
  PumpEvents();
  EXPECT_EQ(Clock.InputArrivals, arrivals + 2);
}

// A command to the interface and its acknowledge.
void Command(uint8_t command) {
  PortOut(MpuStatusPort, command);
  Delay(1);
  EXPECT_EQ(PortIn(MpuDataPort), MpuAck) << "command " << int{command};
}

std::vector<uint8_t> DataWaiting() {
  std::vector<uint8_t> bytes;
  while ((PortIn(MpuStatusPort) & MpuStatusNoData) == 0) bytes.push_back(PortIn(MpuDataPort));
  return bytes;
}

TEST_F(DevicesOnAFakeHost, TheMpuSendsToItsPortAndInputOnAPortThreadWakesTheHost) {
  using Messages = std::vector<std::vector<uint8_t>>;
  Messages sent;
  auto port = std::make_unique<RecordingPort>();
  port->Sent = &sent;
  SetMidiPort(std::move(port));
  AddPollHook(MpuModelPoll);
  Command(MpuCmdReset);
  Command(MpuCmdDataInStop);   // MIDI in goes to the host as it arrives
  Command(MpuCmdThruOn);
  Command(MpuCmdWantToSend);
  for (const uint8_t b : {0x90, 0x3C, 0x40}) PortOut(MpuDataPort, b);
  Delay(5);
  EXPECT_EQ(sent, (Messages{{0x90, 0x3C, 0x40}}));
  EXPECT_EQ(Fake.Wakes.load(), 0);
  // A message from the wire, on the port's own thread: it is echoed (thru),
  // the main flow is woken through the host, and its bytes wait at the data port.
  std::thread input([] {
    const uint8_t noteOff[3] = {0x80, 0x3C, 0x00};
    MpuModelReceive(noteOff, 3);
  });
  input.join();
  EXPECT_EQ(Fake.Wakes.load(), 1);
  EXPECT_EQ(sent, (Messages{{0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}}));
  Delay(5);
  EXPECT_EQ(DataWaiting(), (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
}

}  // namespace
