// The emulated PC's devices in-process on the virtual clock: key buffer,
// mouse driver, heap, clock, console, close requests, transcript, and the
// presenter's pure geometry.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fonts.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "platform/heap.h"
#include "platform/host/present.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/midiport.h"
#include "platform/mouse.h"
#include "platform/mpu401.h"
#include "platform/ports.h"
#include "platform/transcript.h"
#include "tests/support.h"

namespace {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine = MachineOptions{};
    Machine.Headless = true;
    MachineStart();
    TextConsole.EchoToStdout = false;
  }
  void TearDown() override {
    if (GraphicsOn()) CloseGraph();
    MachineStop();
  }
};

constexpr uint16_t Ext = 0x100;   // an extended key in the tables: 0x100 + scan code

void Push(uint16_t key) {
  if (key & Ext) PushExtendedKey(static_cast<uint8_t>(key & 0xFF));
  else PushKey(static_cast<uint8_t>(key));
}

std::vector<uint8_t> ReadAll() {
  std::vector<uint8_t> codes;
  while (!KeyBufferEmpty()) codes.push_back(ReadKey());
  return codes;
}

TEST_F(PlatformTest, KeyBufferDeliversCodesAsTheBiosDoes) {
  struct Case {
    const char* Name;
    std::vector<uint16_t> Pushed;
    std::vector<uint8_t> Read;
    uint32_t Dropped;
  };
  std::vector<uint16_t> forty(40, 'x');
  std::vector<uint16_t> thirtyOneThenF1(31, 'y');
  thirtyOneThenF1.push_back(Ext | ScanF1);
  std::vector<uint16_t> thirtyTwo(32, 'z');
  const std::vector<Case> cases = {
      {"plain keys in order", {'a', 'B', 13, 27}, {'a', 'B', 13, 27}, 0},
      {"extended keys as 0 and scan code",
       {Ext | ScanF1, Ext | ScanF10, Ext | ScanUp, Ext | ScanDel, Ext | AltScanCodes['N' - 'A']},
       {0, 0x3B, 0, 0x44, 0, 0x48, 0, 0x53, 0, 0x31},
       0},
      {"mixed", {'1', Ext | ScanPgDn, '2'}, {'1', 0, 0x51, '2'}, 0},
      {"overflow drops the keys typed into a full buffer", forty, std::vector<uint8_t>(32, 'x'), 8},
      {"an extended key never lands half", thirtyOneThenF1, std::vector<uint8_t>(31, 'y'), 1},
      {"full but not over", thirtyTwo, std::vector<uint8_t>(32, 'z'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MachineReset();
    for (const uint16_t key : c.Pushed) Push(key);
    EXPECT_EQ(ReadAll(), c.Read);
    EXPECT_EQ(Keyboard.Dropped, c.Dropped);
    // The buffer works on after an overflow.
    PushExtendedKey(ScanHome);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{0, ScanHome}));
  }
}

uint32_t KeyAt = 0;
void PushKeyAt25Ms() {
  if (NowMs() == 25 && KeyBufferEmpty() && KeyAt == 0) {
    KeyAt = NowMs();
    PushKey('k');
  }
}

TEST_F(PlatformTest, ReadKeyWaitsOnTheVirtualClockUntilAKeyArrives) {
  KeyAt = 0;
  AddPollHook(PushKeyAt25Ms);
  AddPollHook(PushKeyAt25Ms);   // once is enough
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(NowMs(), 1u);   // an empty poll lets one millisecond pass
  EXPECT_EQ(ReadKey(), 'k');
  EXPECT_EQ(NowMs(), 25u);
  EXPECT_TRUE(KeyBufferEmpty());
  RemovePollHook(PushKeyAt25Ms);
}

TEST_F(PlatformTest, VirtualClockAdvancesOnlyWhileTheProgramWaits) {
  enum Op { D, I, P };   // Delay(arg), IdleWait(), PumpEvents()
  struct Case {
    const char* Name;
    std::vector<std::pair<Op, uint16_t>> Ops;
    uint32_t Now;
  };
  const std::vector<Case> cases = {
      {"Delay advances by its milliseconds", {{D, 250}, {D, 4000}}, 4250},
      {"each IdleWait of a loop that never sleeps is one millisecond", {{I, 0}, {I, 0}, {I, 0}}, 3},
      {"an IdleWait right after a Delay adds nothing", {{D, 5}, {I, 0}}, 5},
      {"only the first IdleWait after a Delay is free", {{D, 5}, {I, 0}, {I, 0}, {I, 0}}, 7},
      {"Delay 0 is no sleep", {{D, 0}, {I, 0}}, 1},
      {"pumping events lets no time pass", {{P, 0}, {P, 0}, {P, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MachineReset();
    for (const auto& [op, arg] : c.Ops) {
      if (op == D) Delay(arg);
      else if (op == I) IdleWait();
      else PumpEvents();
    }
    EXPECT_EQ(NowMs(), c.Now);
  }
}

int PollPasses = 0;
void CountPollPass() { ++PollPasses; }

// The real clock with no window to wait on (the host failed or is gone):
// waiting must still sleep, never spin through poll points.
TEST_F(PlatformTest, RealClockWaitsSleepWithoutAWindow) {
  ClockStart(false);
  PollPasses = 0;
  AddPollHook(CountPollPass);
  const uint32_t start = NowMs();
  Delay(40);
  const int delayPasses = PollPasses;
  PollPasses = 0;
  for (int i = 0; i < 5; ++i) IdleWait();
  const int idlePasses = PollPasses;
  RemovePollHook(CountPollPass);
  EXPECT_GE(NowMs() - start, 40u);   // a Delay never ends early
  EXPECT_LE(delayPasses, 10);        // a sleep, not a spin
  EXPECT_EQ(idlePasses, 5);          // one poll point per pass
}

// Poll hooks that bring input at a chosen moment of the virtual clock.
uint32_t InputAtMs = 0;
void KeyAtTheMoment() {
  if (NowMs() == InputAtMs) PushKey('k');
}
void MouseAtTheMoment() {
  if (NowMs() == InputAtMs) MouseHostMove(100, 100);
}
void ButtonAtTheMoment() {
  if (NowMs() == InputAtMs) MouseHostButtons(MouseLeft);
}

TEST_F(PlatformTest, WaitForEventEndsAtItsDeadlineOrAtOnceOnAnEvent) {
  struct Case {
    const char* Name;
    void (*Hook)();            // input at InputAtMs (nullptr: none)
    uint32_t At;
    bool KeyBefore;            // a key waits in the buffer already
    bool MoveBefore;           // the mouse moved after the last wait
    uint32_t Deadline;         // from the start
    bool Event;                // what the wait answers
    uint32_t Ends;             // the clock when it returns
  };
  const std::vector<Case> cases = {
      {"nothing happens: it returns at its deadline", nullptr, 0, false, false, 50, false, 50},
      {"a deadline that has come returns at once", nullptr, 0, false, false, 0, false, 0},
      {"a key ends it the moment it comes", KeyAtTheMoment, 25, false, false, 50, true, 25},
      {"a key at the deadline still counts", KeyAtTheMoment, 50, false, false, 50, true, 50},
      {"a key after the deadline is not waited for", KeyAtTheMoment, 60, false, false, 50, false, 50},
      {"the mouse moving ends it", MouseAtTheMoment, 7, false, false, 50, true, 7},
      {"a button going down ends it", ButtonAtTheMoment, 12, false, false, 50, true, 12},
      {"a key already waiting ends it at once", nullptr, 0, true, false, 50, true, 0},
      {"a movement since the last wait ends it at once", nullptr, 0, false, true, 50, true, 0},
      {"no deadline: only the event ends it", KeyAtTheMoment, 2500, false, false, NoDeadline, true, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MachineReset();
    WaitForEvent(0);   // the wait before: nothing is new
    if (c.KeyBefore) PushKey('a');
    if (c.MoveBefore) MouseHostMove(10, 10);
    InputAtMs = c.At;
    if (c.Hook != nullptr) AddPollHook(c.Hook);
    EXPECT_EQ(WaitForEvent(c.Deadline), c.Event);
    if (c.Hook != nullptr) RemovePollHook(c.Hook);
    EXPECT_EQ(NowMs(), c.Ends);
  }
}

TEST_F(PlatformTest, AnEventEndsOnlyTheWaitItCameIn) {
  MouseHostMove(10, 10);
  EXPECT_TRUE(WaitForEvent(100));
  EXPECT_EQ(NowMs(), 0u);
  // The same movement does not end the next wait: the loop has had its pass.
  EXPECT_FALSE(WaitForEvent(100));
  EXPECT_EQ(NowMs(), 100u);
  // A waiting loop's rest waits on the virtual clock as on the real one:
  // to its deadline when nothing comes.
  EXPECT_TRUE(RestUntil(500));
  EXPECT_EQ(NowMs(), 500u);
}

// A device at the far end that never answers.
struct SilentPort final : MidiPort {
  bool Send(const uint8_t*, size_t) override { return true; }
  void Close() override {}
};

// MIDI input on a port's thread: the interface acknowledges a command and
// its interrupt comes in there, then the thread wakes the main flow.
void TakeAckHandler() {
  PortIn(MpuDataPort);
  PortOut(PicCommandPort, PicEndOfInterrupt);
}

TEST_F(PlatformTest, OnTheRealClockMidiInputEndsAWaitAtOnceAndNothingMeansASleep) {
  ClockStart(false);
  SetMidiPort(std::make_unique<SilentPort>());
  SetIntVec(Irq2Vector, TakeAckHandler);
  PollPasses = 0;
  AddPollHook(CountPollPass);
  uint32_t start = NowMs();
  EXPECT_FALSE(WaitForEvent(start + 30));
  EXPECT_GE(NowMs() - start, 30u);
  EXPECT_LE(PollPasses, 5);   // it slept, it did not poll its way there
  // A waiting loop's rest is the same sleep on the real clock.
  start = NowMs();
  EXPECT_TRUE(RestUntil(start + 20));
  EXPECT_GE(NowMs() - start, 20u);
  start = NowMs();
  std::thread input([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PortOut(MpuStatusPort, MpuCmdReset);   // the acknowledge raises IRQ 2 on this thread
    WakeMainFlow();
  });
  EXPECT_TRUE(WaitForEvent(start + 20000));
  input.join();
  RemovePollHook(CountPollPass);
  EXPECT_LT(NowMs() - start, 10000u);   // far from its deadline
  EXPECT_GE(InterruptsDelivered(), 1u);
  SetMidiPort(nullptr);
}

TEST_F(PlatformTest, MouseShowHideCounterFollowsTheDriver) {
  // Functions in order; after each, whether the pointer shows.
  struct Case {
    const char* Name;
    std::vector<uint16_t> Functions;
    std::vector<bool> Visible;
  };
  const std::vector<Case> cases = {
      {"reset hides, show shows", {0, 1}, {false, true}},
      {"show stops at 0: one hide hides again", {0, 1, 1, 1, 2}, {false, true, true, true, false}},
      {"two hides need two shows", {0, 2, 2, 1, 1, 1}, {false, false, false, false, false, true}},
      {"eight shows after a reset, one hide", {0, 1, 1, 1, 1, 1, 1, 1, 1, 2},
       {false, true, true, true, true, true, true, true, true, false}},
      {"reset hides a shown pointer", {0, 1, 0}, {false, true, false}},
      {"read and unknown functions change nothing", {0, 1, 3, 7}, {false, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MachineReset();
    ASSERT_EQ(c.Functions.size(), c.Visible.size());
    for (size_t i = 0; i < c.Functions.size(); ++i) {
      MouseRegisters r;
      r.AX = c.Functions[i];
      MouseInterrupt(r);
      EXPECT_EQ(MousePointerVisible(), c.Visible[i]) << "after function " << c.Functions[i] << " (#" << i << ")";
    }
  }
}

TEST_F(PlatformTest, MouseReadsPositionAndButtonsAndMovesThePointer) {
  MouseRegisters r;
  MouseInterrupt(r);
  EXPECT_EQ(r.AX, 0xFFFF);
  EXPECT_EQ(r.BX, 2);
  // Before the host has told where the user's mouse is, a reset centres it.
  EXPECT_EQ(MousePointerX(), 320);
  EXPECT_EQ(MousePointerY(), 100);

  MouseHostMove(100, 50);
  MouseHostButtons(MouseLeft | MouseRight);
  r = MouseRegisters{};
  r.AX = 3;
  MouseInterrupt(r);
  EXPECT_EQ(r.BX, 3);
  EXPECT_EQ(r.CX, 100);
  EXPECT_EQ(r.DX, 50);

  // The text screen is 640 x 200 pixels for the driver: positions are clamped to it.
  MouseHostMove(1000, -5);
  EXPECT_EQ(MousePointerX(), 639);
  EXPECT_EQ(MousePointerY(), 0);

  int16_t x = 0, y = 0;
  EXPECT_FALSE(MouseTakeWarp(x, y));
  r = MouseRegisters{};
  r.AX = 4;
  r.CX = 320;
  r.DX = 199;
  MouseInterrupt(r);
  ASSERT_TRUE(MouseTakeWarp(x, y));
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 199);
  EXPECT_FALSE(MouseTakeWarp(x, y));   // taken once

  // A reset keeps the pointer where the host put it (the user's mouse), and
  // does not ask the host to move the real pointer.
  MouseHostMove(200, 120);
  r = MouseRegisters{};
  MouseInterrupt(r);
  EXPECT_EQ(MousePointerX(), 200);
  EXPECT_EQ(MousePointerY(), 120);
  EXPECT_FALSE(MouseTakeWarp(x, y));

  // Without a driver nothing answers: the registers come back as they went in.
  MouseSetInstalled(false);
  r = MouseRegisters{};
  MouseInterrupt(r);
  EXPECT_EQ(r.AX, 0);
  r.AX = 1;
  MouseInterrupt(r);
  EXPECT_FALSE(MousePointerVisible());
}

TEST_F(PlatformTest, HeapGrantsBlocksUpToItsLimit) {
  EXPECT_EQ(MaxAvail(), 640u * 1024u);
  SetHeapLimit(80000);
  void* a = HeapAlloc(34944);
  void* b = HeapAlloc(34944);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(MaxAvail(), 80000u - 2 * 34944u);
  EXPECT_EQ(HeapAlloc(34944), nullptr);
  EXPECT_EQ(HeapInUse(), 2 * 34944u);
  HeapFree(a, 34944);
  EXPECT_EQ(MaxAvail(), 80000u - 34944u);
  // Freeing a block twice, or an address never handed out, changes nothing.
  HeapFree(a, 34944);
  int local = 0;
  HeapFree(&local, 100);
  EXPECT_EQ(HeapInUse(), 34944u);
  void* c = HeapAlloc(0);
  EXPECT_NE(c, nullptr);   // nullptr means shortage only
  EXPECT_EQ(HeapInUse(), 34944u);
  SetHeapLimit(1000);      // below what is in use: nothing more is granted
  EXPECT_EQ(MaxAvail(), 0u);
  EXPECT_EQ(HeapAlloc(1), nullptr);
}

std::string Row(int16_t row) {
  std::string s;
  for (int16_t c = 1; c <= TextColumns; ++c) s += TextScreenChar(c, row);
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

TEST_F(PlatformTest, ConsoleWritesAtTheCursorAndClearsToTheLineEnd) {
  GotoXY(10, 3);
  WriteText("Hello");
  EXPECT_EQ(Row(3), "         Hello");
  EXPECT_EQ(WhereX(), 15);
  GotoXY(12, 3);
  ClrEol();
  EXPECT_EQ(Row(3), "         He");
  GotoXY(0, 3);    // outside the screen: ignored
  GotoXY(81, 3);
  GotoXY(5, 26);
  EXPECT_EQ(WhereX(), 12);
  EXPECT_EQ(WhereY(), 3);

  WriteLine("!");
  EXPECT_EQ(Row(3), "         He!");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 4);

  // Text runs on past column 80 into the next line.
  GotoXY(79, 5);
  WriteText("abcd");
  EXPECT_EQ(Row(5).substr(78), "ab");
  EXPECT_EQ(Row(6), "cd");

  // Below row 25 the text screen scrolls up.
  GotoXY(1, 25);
  WriteText("last");
  WriteLine();
  EXPECT_EQ(Row(24), "last");
  EXPECT_EQ(Row(5), "cd");   // every line moved up one
  EXPECT_EQ(WhereY(), 25);

  EXPECT_EQ(TextScreenChar(0, 1), ' ');
  EXPECT_EQ(TextScreenChar(81, 1), ' ');
  ClrScr();
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(PlatformTest, ConsoleTextIsDrawnOverTheGraphicsScreen) {
  Machine.Adapter = "ega";   // 640 x 350: text rows are 14 pixels high
  int16_t driver = Detect, mode = 0;
  InitGraph(driver, mode, "");
  ASSERT_TRUE(GraphicsOn());
  const int16_t rowHeight = FramebufferHeight() / 25;
  ASSERT_EQ(rowHeight, 14);
  for (int16_t y = 0; y < FramebufferHeight(); ++y) {
    for (int16_t x = 0; x < 16; ++x) FramebufferRow(y)[x] = 5;   // something to draw over
  }
  GotoXY(2, 24);
  WriteText("A");
  const uint8_t* glyph = PcFontGlyph('A');
  const uint8_t ink = static_cast<uint8_t>(GetMaxColor());
  for (int dy = 0; dy < rowHeight; ++dy) {
    const uint8_t* row = FramebufferRow(static_cast<int16_t>(23 * rowHeight + dy));
    for (int dx = 0; dx < 8; ++dx) {
      const bool set = dy < 8 && (glyph[dy] & (0x80 >> dx));
      EXPECT_EQ(row[8 + dx], set ? ink : 0) << "pixel " << dx << "," << dy << " of the cell";
    }
  }
  EXPECT_EQ(FramebufferRow(static_cast<int16_t>(23 * rowHeight))[7], 5);   // the cell to the left stays

  GotoXY(2, 24);
  ClrEol();
  for (int dy = 0; dy < rowHeight; ++dy) {
    EXPECT_EQ(FramebufferRow(static_cast<int16_t>(23 * rowHeight + dy))[8 + 3], 0);
  }
}

int HandlerSignal = -1;
void RecordingCloseHandler(int signal) { HandlerSignal = signal; }

TEST_F(PlatformTest, CloseRequestsRunTheCloseHandlerAtThePollPoint) {
  struct Case {
    const char* Name;
    int Signal;           // 0: the window's close button
    bool ProgramHandler;
    int ExpectedHalt;     // -1: the run goes on
  };
  const std::vector<Case> cases = {
      {"window closed", 0, false, 0},
      {"SIGTERM", SIGTERM, false, 128 + SIGTERM},
      {"SIGINT", SIGINT, false, 128 + SIGINT},
      {"the program's handler decides", SIGTERM, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MachineStop();
    MachineStart();
    HandlerSignal = -1;
    if (c.ProgramHandler) SetCloseHandler(RecordingCloseHandler);
    if (c.Signal == 0) RequestClose(0);
    else raise(c.Signal);
    int halted = -1;
    try {
      Delay(10);
    } catch (const ProgramHalt& h) {
      halted = h.Code;
    }
    EXPECT_EQ(halted, c.ExpectedHalt);
    if (c.ProgramHandler) {
      EXPECT_EQ(HandlerSignal, c.Signal);
    }
  }
}

TEST_F(PlatformTest, TranscriptLinesStartWithProgramTime) {
  Delay(12);
  TranscriptLine("msg", "PATCH : L>oad");
  Delay(3);
  TranscriptLine("exit", "0");
  EXPECT_EQ(TranscriptText(), "12 msg PATCH : L>oad\n15 exit 0\n");
}

TEST(PresentationTest, PictureFillsA43AreaCentredInTheWindow) {
  struct Case {
    int WindowW, WindowH, FrameW, FrameH;
    PresentRect Expected;
  };
  const std::vector<Case> cases = {
      {640, 480, 640, 350, {0, 0, 640, 480}},      // EGA: pixels taller than wide
      {640, 480, 640, 200, {0, 0, 640, 480}},      // CGA
      {720, 540, 720, 348, {0, 0, 720, 540}},      // Hercules
      {1280, 960, 640, 350, {0, 0, 1280, 960}},
      {1000, 480, 640, 350, {180, 0, 640, 480}},   // wide window: bars left and right
      {640, 600, 640, 200, {0, 60, 640, 480}},     // tall window: bars above and below
      {641, 481, 640, 350, {0, 0, 641, 481}},      // rounded to the nearest pixel
      {300, 100, 720, 348, {83, 0, 133, 100}},
      {0, 480, 640, 350, {0, 0, 0, 0}},            // minimised
  };
  for (const Case& c : cases) {
    int num = 0, den = 0;
    MonitorPixelAspect(c.FrameW, c.FrameH, num, den);
    EXPECT_EQ(ComputePresentationRect(c.WindowW, c.WindowH, c.FrameW, c.FrameH, num, den), c.Expected)
        << c.WindowW << "x" << c.WindowH << " showing " << c.FrameW << "x" << c.FrameH;
  }
  int num = 0, den = 0;
  MonitorPixelAspect(640, 350, num, den);
  EXPECT_EQ(num * 48, den * 35);
}

TEST(PresentationTest, NearestNeighbourMapsGiveEveryPixelAWholeShare) {
  struct Case {
    int Dest, Frame;
  };
  for (const Case c : {Case{640, 640}, Case{480, 350}, Case{480, 200}, Case{700, 350}, Case{1280, 640},
                       Case{100, 350}, Case{541, 348}}) {
    std::vector<int> map;
    NearestMap(c.Dest, c.Frame, map);
    ASSERT_EQ(map.size(), static_cast<size_t>(c.Dest));
    EXPECT_GE(map.front(), 0);
    EXPECT_LE(map.back(), c.Frame - 1) << c.Dest << " from " << c.Frame;
    std::vector<int> share(static_cast<size_t>(c.Frame), 0);
    for (size_t d = 0; d < map.size(); ++d) {
      if (d > 0) {
        EXPECT_LE(map[d - 1], map[d]);   // monotonic: a run of rows maps onto a run
      }
      ++share[static_cast<size_t>(map[d])];
    }
    // Enlarged, every picture pixel shows, as floor or ceil of the ratio.
    if (c.Dest >= c.Frame) {
      EXPECT_EQ(map.front(), 0);
      EXPECT_EQ(map.back(), c.Frame - 1) << c.Dest << " from " << c.Frame;
      for (int n : share) {
        EXPECT_GE(n, c.Dest / c.Frame);
        EXPECT_LE(n, (c.Dest + c.Frame - 1) / c.Frame);
      }
    }
    // The same rule as the pointer's mapping: the centre of each window pixel.
    const PresentRect rect{0, 0, c.Dest, c.Dest};
    for (int d = 0; d < c.Dest; d += 7) {
      int fx = 0, fy = 0;
      WindowToFrame(rect, c.Frame, c.Frame, d, d, fx, fy);
      EXPECT_EQ(fx, map[static_cast<size_t>(d)]);
    }
  }
}

TEST(PresentationTest, OnlyTheRowsThatChangedAreRedrawn) {
  const int w = 4, h = 6;
  const std::vector<uint32_t> shown(w * h, 0x000000);
  auto with = [&](std::vector<std::pair<int, int>> pixels) {   // (row, column) made white
    std::vector<uint32_t> now = shown;
    for (auto [row, column] : pixels) now[static_cast<size_t>(row * w + column)] = 0xFFFFFF;
    return now;
  };
  struct Case {
    const char* Name;
    std::vector<uint32_t> Now;
    std::vector<uint32_t> Shown;
    std::vector<RowSpan> Spans;
  };
  const std::vector<Case> cases = {
      {"nothing changed: nothing is drawn", shown, shown, {}},
      {"one pixel: its row", with({{2, 3}}), shown, {{2, 1}}},
      {"neighbouring rows make one run", with({{1, 0}, {2, 1}, {3, 0}}), shown, {{1, 3}}},
      {"rows apart make runs apart", with({{0, 0}, {5, 3}}), shown, {{0, 1}, {5, 1}}},
      {"no picture shown before: every row", shown, {}, {{0, 6}}},
  };
  for (const Case& c : cases) {
    std::vector<RowSpan> spans{{9, 9}};
    ChangedRows(c.Now, c.Shown, w, h, spans);
    EXPECT_EQ(spans, c.Spans) << c.Name;
  }
}

TEST(PresentationTest, WindowPositionsMapToEmulatedPixelsAndBack) {
  const PresentRect rect{180, 0, 640, 480};   // 640 x 350 in a 1000 x 480 window
  struct Case {
    int WindowX, WindowY, FrameX, FrameY;
  };
  const std::vector<Case> cases = {
      {180, 0, 0, 0},      {819, 479, 639, 349}, {0, 0, 0, 0},   // left of the picture clamps
      {999, 479, 639, 349}, {500, 240, 320, 175},
  };
  for (const Case& c : cases) {
    int fx = -1, fy = -1;
    WindowToFrame(rect, 640, 350, c.WindowX, c.WindowY, fx, fy);
    EXPECT_EQ(fx, c.FrameX) << c.WindowX << "," << c.WindowY;
    EXPECT_EQ(fy, c.FrameY) << c.WindowX << "," << c.WindowY;
  }
  // A pointer the program moves (function 4) lands on the pixel it asked for.
  for (const PresentRect r : {rect, PresentRect{0, 60, 640, 480}, PresentRect{84, 0, 133, 100}}) {
    for (int fx : {0, 1, 319, 638, 639}) {
      for (int fy : {0, 1, 174, 348, 349}) {
        int wx = 0, wy = 0, bx = -1, by = -1;
        FrameToWindow(r, 640, 350, fx, fy, wx, wy);
        WindowToFrame(r, 640, 350, wx, wy, bx, by);
        if (r.W >= 640 && r.H >= 350) {
          EXPECT_EQ(bx, fx);
          EXPECT_EQ(by, fy);
        } else {   // a picture shown smaller than its pixels: the nearest shown pixel
          EXPECT_LE(std::abs(bx - fx), 640 / r.W + 1);
          EXPECT_LE(std::abs(by - fy), 350 / r.H + 1);
        }
      }
    }
  }
}

TEST_F(PlatformTest, ThePointerIsDrawnOverThePictureNotIntoIt) {
  Machine.Adapter = "cga";
  int16_t driver = Detect, mode = 0;
  InitGraph(driver, mode, "");
  ASSERT_TRUE(GraphicsOn());
  MouseRegisters r;
  MouseInterrupt(r);
  r.AX = 1;
  MouseInterrupt(r);
  MouseHostMove(10, 20);
  std::vector<uint32_t> rgb;
  int w = 0, h = 0;
  RenderScreen(rgb, w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 200);
  EXPECT_EQ(rgb[20 * 640 + 10], 0x000000u);        // the arrow's tip (outline)
  EXPECT_EQ(rgb[(20 + 5) * 640 + 10 + 2], 0xFFFFFFu);   // inside the arrow
  EXPECT_EQ(FramebufferRow(25)[12], 0);            // the framebuffer is untouched
  r.AX = 2;
  MouseInterrupt(r);
  RenderScreen(rgb, w, h);
  EXPECT_EQ(rgb[(20 + 5) * 640 + 10 + 2], 0x000000u);   // hidden: the picture only
}

// The presenter's copy of the picture, kept up to date row by row, is always
// what RenderScreen gives, and the rows it answers are exactly those whose
// pixels changed: drawing, the pointer shown, moved and hidden, graphics off.
TEST_F(PlatformTest, TheScreenCopyAnswersExactlyTheRowsThatChanged) {
  Machine.Adapter = "cga";
  int16_t driver = Detect, mode = 0;
  InitGraph(driver, mode, "");
  ASSERT_TRUE(GraphicsOn());
  MouseRegisters r;
  MouseInterrupt(r);   // reset: the pointer hidden
  struct Step {
    const char* Name;
    void (*Change)();
    bool AllRows = false;   // another screen: every row
  };
  const std::vector<Step> steps = {
      {"the first time: every row", [] {}, true},
      {"nothing changed: no row", [] {}},
      {"a pixel: its row", [] { PutPixel(100, 50, 1); }},
      {"the same colour again: no row", [] { PutPixel(100, 50, 1); }},
      {"a bar: its rows", [] {
         SetFillStyle(SolidFill, 3);
         Bar(0, 120, 639, 129);
       }},
      {"the pointer shown", [] {
         MouseRegisters show;
         show.AX = 1;
         MouseInterrupt(show);
         MouseHostMove(10, 20);
       }},
      {"the pointer moved onto the bar", [] { MouseHostMove(300, 118); }},
      {"a pixel under the pointer", [] { PutPixel(302, 124, 2); }},
      {"the pointer hidden", [] {
         MouseRegisters hide;
         hide.AX = 2;
         MouseInterrupt(hide);
       }},
      {"graphics off: the text screen", [] { CloseGraph(); }, true},
      {"a letter on the text screen", [] {
         GotoXY(3, 5);
         WriteText("E");
       }},
  };
  ScreenCopy copy;
  std::vector<uint32_t> before;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    std::vector<RowSpan> spans;
    UpdateScreenCopy(copy, false, spans);
    std::vector<uint32_t> now;
    int w = 0, h = 0;
    RenderScreen(now, w, h);
    ASSERT_EQ(copy.Width, w);
    ASSERT_EQ(copy.Height, h);
    EXPECT_TRUE(copy.Rgb == now);
    std::vector<RowSpan> expected{{0, h}};
    if (!step.AllRows) ChangedRows(now, before, w, h, expected);
    EXPECT_EQ(spans, expected);
    before = now;
  }
  std::vector<RowSpan> spans;
  UpdateScreenCopy(copy, true, spans);   // a whole redraw asked for
  EXPECT_EQ(spans, (std::vector<RowSpan>{{0, 200}}));
}

TEST_F(PlatformTest, AfterCloseGraphTheScreenShowsTheTextScreen) {
  int16_t driver = Detect, mode = 0;
  InitGraph(driver, mode, "");
  CloseGraph();
  GotoXY(3, 25);
  WriteText("E");   // a fatal message's last line
  std::vector<uint32_t> rgb;
  int w = 0, h = 0;
  RenderScreen(rgb, w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 200);
  const uint8_t* glyph = PcFontGlyph('E');
  for (int dy = 0; dy < 8; ++dy) {
    for (int dx = 0; dx < 8; ++dx) {
      const bool set = glyph[dy] & (0x80 >> dx);
      EXPECT_EQ(rgb[static_cast<size_t>((24 * 8 + dy) * 640 + 16 + dx)], set ? 0xFFFFFFu : 0u);
    }
  }
}

}  // namespace
