// The MPU-401 driver on the emulated interface: detection, demonstration
// mode, commands and their acknowledge, sending, the receive ring, what the
// interface passes on from MIDI in, a port that disappears, and the notes
// and idle poll that sit on top.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "midi_fixture.h"
#include "platform/console.h"
#include "platform/halt.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes as the receive handler would have stored them.
void FeedRing(const Bytes& bytes) {
  for (uint8_t b : bytes) {
    uint8_t w = static_cast<uint8_t>(Mpu.RingWrite.Value.load() + 1);
    Mpu.ReceiveRing[w].Value.store(b);
    Mpu.RingWrite.Value.store(w);
  }
}

// What the host can take from the ring now (letting `ms` pass first).
Bytes DrainRing(uint16_t ms = 20) {
  Delay(ms);
  Bytes got;
  while (MpuDataWaiting()) {
    MpuTakeByte();
    got.push_back(Mpu.LastMidiByte);
  }
  return got;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string TextRow(int16_t row) {
  std::string s;
  for (int16_t c = 1; c <= 80; ++c) s += TextScreenChar(c, row);
  return s;
}

TEST(MpuDriver, NoInterfaceMeansDemonstrationModeAndEveryOperationReturnsAtOnce) {
  StartMidiMachine("none");
  MpuInstall();
  uint32_t start = NowMs();
  MpuDetect();
  EXPECT_FALSE(Mpu.MpuPresent);
  EXPECT_GE(NowMs() - start, Mpu.PollLimitMs);   // it gave up only after the poll limit
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"MpuCommand", [] { MpuCommand(0x8B); }},
      {"MpuSend", [] {
         MpuPush(0x40);
         MpuSend(0xD0);
       }},
      {"MpuTakeByte", [] { MpuTakeByte(); }},
      {"MidiThruOn", [] { MidiThruOn(); }},
      {"RequestData", [] { RequestData(0, 0, 224); }},
      {"FetchEditBuffer", [] { FetchEditBuffer(); }},
      {"ReceiveBank", [] { ReceiveBank(); }},
      {"SendBank", [] { SendBank(); }},
  };
  for (const auto& [name, op] : operations) {
    SCOPED_TRACE(name);
    Mpu.LastMidiByte = 0x12;
    uint32_t before = NowMs();
    op();
    EXPECT_EQ(NowMs(), before);
    EXPECT_FALSE(MpuDataWaiting());
    EXPECT_EQ(Mpu.LastMidiByte, 0x12);
  }
  EXPECT_FALSE(Msg.NoResponse);
  EXPECT_TRUE(TranscriptOf("out").empty());
}

TEST(MpuDriver, InterfaceThatNeverInterruptsEndsInDemonstrationMode) {
  StartWithScriptPort();
  Mpu401.NeverInterrupts = true;
  MpuInstall();
  uint32_t start = NowMs();
  MpuDetect();
  EXPECT_FALSE(Mpu.MpuPresent);
  EXPECT_LT(NowMs() - start, 200u);   // ready at once; only the 60 ms wait for a byte
}

TEST(MpuDriver, StartupSwitchesTheInterfaceForTheHost) {
  StartWithScriptPort();
  InstallAndStart();
  EXPECT_TRUE(Mpu.MpuPresent);
  EXPECT_FALSE(Mpu.MidiThru);
  EXPECT_FALSE(Mpu401.Thru);
  EXPECT_TRUE(Mpu401.DataInStop);
  EXPECT_TRUE(Mpu401.ExclusiveToHost);
  MidiThruOn();
  EXPECT_TRUE(Mpu.MidiThru);
  EXPECT_TRUE(Mpu401.Thru);
}

TEST(MpuDriver, PushedMessageLeavesFirstByteFirstAsOneMessage) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  Mpu.StackTop = -1;
  for (uint8_t b : {0xF7, 0x05, 0x04, 0x03, 0x02, 0x01, 0xF0}) MpuPush(b);
  MpuSend(0xDF);
  ASSERT_EQ(port->Sent.size(), 1u);
  EXPECT_EQ(port->Sent[0], (Bytes{0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7}));
  EXPECT_EQ(Mpu.StackTop, -1);
  ASSERT_FALSE(TranscriptOf("out").empty());
  EXPECT_EQ(TranscriptOf("out").back(), "F0 01 02 03 04 05 F7");
  // The stack never grows past its end.
  for (int i = 0; i < 300; ++i) MpuPush(0x11);
  EXPECT_EQ(Mpu.StackTop, SendStackSize - 1);
}

TEST(MpuDriver, BytesBeforeTheAcknowledgeAreDropped) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  port->Inject({0x90, 0x3C, 0x40, 0x80, 0x3C, 0x40});
  Delay(10);   // all six bytes are in the ring now
  MpuCommand(0x8B);
  EXPECT_EQ(Mpu.LastMidiByte, MpuAck);
  EXPECT_FALSE(MpuDataWaiting());
}

TEST(MpuDriver, AcknowledgeFollowedAtOnceByANoteStillLetsTheMessageGo) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  port->Inject({0xC0, 0x01});
  DrainRing();   // the byte received last is no acknowledge now
  // Hold IRQ 2, so the acknowledge of the next command waits in the interface;
  // at the first poll a note comes in behind it and the line opens.
  PortOut(PicMaskPort, PortIn(PicMaskPort) | Irq2MaskBit);
  static ScriptPort* notePort;
  notePort = port;
  static bool injected;
  injected = false;
  auto hook = [] {
    if (injected) return;
    injected = true;
    notePort->Inject({0x90, 0x3C, 0x40});
    PortOut(PicMaskPort, PortIn(PicMaskPort) & ~Irq2MaskBit);
  };
  AddPollHook(hook);
  size_t before = port->Sent.size();
  SendProgramChange(7);
  RemovePollHook(hook);
  ASSERT_EQ(port->Sent.size(), before + 1);
  EXPECT_EQ(port->Sent.back(), (Bytes{0xC0, 0x07}));
}

// Nobody reads: the ring holds 255 bytes, the interface keeps the rest
// (the handler masks IRQ 2 while the ring is full), and reading takes
// every byte in order, none overwritten.
TEST(MpuDriver, RingOfUnreadBytes) {
  for (const int n : {255, 256, 1000}) {
    SCOPED_TRACE(n);
    ScriptPort* port = StartWithScriptPort();
    InstallAndStart();
    Bytes stream;
    for (int i = 0; i < n / 2; ++i) stream.insert(stream.end(), {0xC0, static_cast<uint8_t>(i & 0x7F)});
    if (n % 2) stream.push_back(0x01);   // running status: one byte more
    port->Inject(stream);
    Delay(200);   // the interface delivers what fits; nobody reads
    EXPECT_TRUE(MpuDataWaiting());
    EXPECT_EQ(static_cast<uint8_t>(Mpu.RingWrite.Value.load() - Mpu.RingRead), std::min(n, 255));
    EXPECT_EQ(Hex(DrainRing(0)), Hex(stream));
  }
}

// A send while the ring is full and nobody has read it: the oldest unread
// bytes make room for the acknowledge, the message goes out, the run goes on.
TEST(MpuDriver, SendWithAFullRingStillFindsItsAcknowledge) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  Bytes stream;
  for (int i = 0; i < 300; ++i) stream.insert(stream.end(), {0xC0, static_cast<uint8_t>(i & 0x7F)});
  port->Inject(stream);
  Delay(10);
  port->Sent.clear();
  SendParameter(0, 1);
  ASSERT_EQ(port->Sent.size(), 1u);
  EXPECT_EQ(Hex(port->Sent[0]), Hex(BuildParameter(0, 0, 1)));
  const Bytes rest = DrainRing(0);
  ASSERT_GE(rest.size(), 255u);
  EXPECT_EQ(Hex(Bytes(rest.end() - 255, rest.end() - 1)), Hex(Bytes(stream.end() - 254, stream.end())))
      << "the newest bytes are all there, the acknowledge after them";
  EXPECT_EQ(rest.back(), MpuAck);
}

TEST(MpuInterface, WhatReachesTheHostFromMidiIn) {
  struct Case {
    const char* Name;
    bool DataInStop, ExclusiveToHost, Thru;
    Bytes In;
    Bytes Host;
    std::vector<Bytes> Echo;
  };
  const std::vector<Case> cases = {
      {"channel message before data in stop mode", false, true, false, {0x90, 0x3C, 0x40}, {}, {}},
      {"channel messages keep running status", true, false, false, {0x90, 0x3C, 0x40, 0x3E, 0x41},
       {0x90, 0x3C, 0x40, 0x3E, 0x41}, {}},
      {"system exclusive before exclusive to host", true, false, false, {0xF0, 0x41, 0x00, 0x14, 0x43, 0xF7}, {}, {}},
      {"system exclusive marked with 0xFF", false, true, false, {0xF0, 0x41, 0x00, 0x14, 0x43, 0xF7},
       {0xFF, 0xF0, 0x41, 0x00, 0x14, 0x43, 0xF7}, {}},
      {"real-time bytes are not passed on", true, true, false,
       {0xFE, 0xF0, 0x41, 0xF8, 0x00, 0xFE, 0x14, 0x43, 0xF7, 0xFA, 0xC0, 0xFE, 0x05},
       {0xFF, 0xF0, 0x41, 0x00, 0x14, 0x43, 0xF7, 0xC0, 0x05}, {}},
      {"system common is not passed on", true, true, false, {0xF2, 0x10, 0x20, 0xC1, 0x02}, {0xC1, 0x02}, {}},
      {"thru echoes channel messages only", false, false, true,
       {0x90, 0x3C, 0x40, 0xF0, 0x41, 0xF7, 0x3E, 0x00}, {}, {{0x90, 0x3C, 0x40}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptPort* port = StartWithScriptPort();
    MpuInstall();
    Mpu401.DataInStop = c.DataInStop;
    Mpu401.ExclusiveToHost = c.ExclusiveToHost;
    Mpu401.Thru = c.Thru;
    port->Inject(c.In);
    EXPECT_EQ(Hex(DrainRing()), Hex(c.Host));
    EXPECT_EQ(port->Sent, c.Echo);
  }
}

// A system exclusive that never ends is logged when the interface gives it
// up, with the reason, not when the next message comes.
TEST(MpuInterface, AMessageGivenUpIsLoggedWhenItIsGivenUp) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  const uint32_t start = NowMs();
  port->Inject({0xF0, 0x41, 0x00, 0x14, 0x42, 0x02});
  Delay(2100);
  const std::string text = TranscriptText();
  const size_t at = text.find(" in F0 41 00 14 42 02  (given up: no byte for 2000 ms, no F7)\n");
  ASSERT_NE(at, std::string::npos) << text;
  const size_t lineStart = text.rfind('\n', at) + 1;
  const uint32_t loggedAt = static_cast<uint32_t>(std::stoul(text.substr(lineStart, at - lineStart)));
  EXPECT_GE(loggedAt, start + 2000);
  EXPECT_LE(loggedAt, start + 2010);

  port->Inject({0xF0, 0x41, 0x00, 0x90, 0x3C, 0x40});
  Delay(10);
  EXPECT_NE(TranscriptText().find(" in F0 41 00  (given up: cut off by 90, no F7)\n"), std::string::npos);
  EXPECT_NE(TranscriptText().find(" in 90 3C 40\n"), std::string::npos);
}

// A message that arrives whole (as a USB interface or a MIDI server hands
// it over, after its wire time) is the host's at once, also one longer
// than the ring: no wire time is added again.
TEST(MpuInterface, InputThatArrivesWholeReachesTheHostAtOnce) {
  ScriptPort* port = StartWithScriptPort();
  InstallAndStart();
  Bytes sysex(300, 0x01);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  const uint32_t start = NowMs();
  port->Inject(sysex);
  EXPECT_EQ(Hex(DrainRing(0)), Hex(Cat({0xFF}, sysex)));
  EXPECT_EQ(NowMs(), start);
}

TEST(MpuDriver, InterfaceThatStopsAnsweringEndsTheRun) {
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"MpuCommand", [] { MpuCommand(0x8B); }},
      {"SendParameter", [] { SendParameter(0, 1); }},
      {"NoteToggle", [] {
         In.LastKey = '4';
         NoteToggle();
       }},
  };
  for (const auto& [name, op] : operations) {
    SCOPED_TRACE(name);
    ScriptPort* port = StartWithScriptPort();
    InstallAndStart();
    port->MarkLost();   // the USB interface was pulled out
    PushKey('x');
    int code = -1;
    try {
      op();
    } catch (const ProgramHalt& halt) {
      code = halt.Code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_NE(TextRow(1).find("**  MPU-401 not found  **    ( press any key to exit )"), std::string::npos);
    EXPECT_EQ(GetIntVec(Irq2Vector), nullptr);   // the old vector is back
  }
}

TEST(MpuDriver, InterfaceThatTakesCommandsButNeverAcknowledgesEndsTheRun) {
  StartWithScriptPort();
  InstallAndStart();
  Mpu401.NeverAcknowledges = true;
  PushExtendedKey(ScanF1);   // both codes are read
  int code = -1;
  try {
    MpuCommand(0x97);
  } catch (const ProgramHalt& halt) {
    code = halt.Code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(KeyBufferEmpty());
}

TEST(Notes, IdlePollTracksIncomingNotes) {
  struct Case {
    const char* Name;
    Bytes Ring;
    int Passes;
    bool Sounding;
    uint8_t Velocity;   // 60 before any note: the test-note velocity
    size_t Left;   // bytes still in the ring
  };
  const std::vector<Case> cases = {
      {"note on", {0x90, 0x3C, 0x50}, 1, true, 0x50, 0},
      {"note on with velocity 0", {0x92, 0x3C, 0x00}, 1, false, 0x00, 0},
      {"running status, first pass", {0x90, 0x3C, 0x50, 0x3E, 0x40}, 1, true, 0x50, 2},
      {"running status, second pass", {0x90, 0x3C, 0x50, 0x3E, 0x40}, 2, true, 0x40, 0},
      {"running status note on with velocity 0", {0x90, 0x3C, 0x50, 0x3C, 0x00}, 2, false, 0x00, 0},
      {"acknowledge skipped in the same pass", {0xFE, 0xFE, 0x90, 0x3C, 0x50}, 1, true, 0x50, 0},
      {"any note off ends the note", {0x90, 0x3C, 0x50, 0x85, 0x10, 0x40}, 2, false, 0x50, 0},
      {"one message per pass", {0xC0, 0x05, 0x90, 0x3C, 0x50}, 1, false, 60, 3},
      {"control change leaves its second byte", {0xB0, 0x07, 0x64}, 1, false, 60, 1},
      {"system exclusive in one pass", {0xFF, 0xF0, 0x41, 0x00, 0x14, 0x43, 0xF7}, 1, false, 60, 0},
      {"WSD, short form", Cat({0xFF}, BuildShortWsd(0)), 1, false, 60, 0},
      {"WSD as the D-50 sends it", Cat({0xFF}, BuildWsd(0)), 1, false, 60, 0},
      {"RQD as the D-50 sends it, then a note", Cat(Cat({0xFF}, BuildRqd(0)), {0x90, 0x3C, 0x50}), 2, true, 0x50, 0},
      {"one message per pass after a WSD", Cat(Cat({0xFF}, BuildWsd(0)), {0x90, 0x3C, 0x50}), 1, false, 60, 3},
      {"no running status after a system exclusive",
       Cat(Cat({0x90, 0x3C, 0x50, 0xFF}, BuildWsd(0)), {0x3C, 0x00}), 4, true, 0x50, 0},
      {"a note cuts a system exclusive off", {0xFF, 0xF0, 0x41, 0x00, 0x90, 0x3C, 0x50}, 2, true, 0x50, 0},
      {"empty ring", {}, 1, false, 60, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithScriptPort();
    MpuInstall();
    FeedRing(c.Ring);
    for (int i = 0; i < c.Passes; ++i) IdlePoll();
    EXPECT_EQ(Notes.NoteSounding, c.Sounding);
    EXPECT_EQ(Notes.NoteVelocity, c.Velocity);
    EXPECT_EQ(static_cast<uint8_t>(Mpu.RingWrite.Value.load() - Mpu.RingRead), c.Left);
  }
}

// A handshake message the D-50 sends while the program idles (the user
// started the dump before pressing L, T), arriving byte by byte: each pass
// takes what is there and returns at once; its F7 ends it.
TEST(Notes, SystemExclusiveStillArrivingDoesNotHoldThePoll) {
  for (const Bytes& message : {BuildWsd(0), BuildShortWsd(0)}) {
    StartWithScriptPort();
    MpuInstall();
    const Bytes all = Cat({0xFF}, message);
    const uint32_t start = NowMs();
    for (size_t i = 0; i < all.size(); ++i) {
      FeedRing({all[i]});
      IdlePoll();
      EXPECT_EQ(NowMs(), start) << "byte " << i;
      EXPECT_EQ(Notes.InSysex, i + 1 < all.size()) << "byte " << i;
    }
    EXPECT_EQ(Notes.RunningStatus, 0);
    FeedRing({0x92, 0x3C, 0x40});
    IdlePoll();
    EXPECT_TRUE(Notes.NoteSounding);
    EXPECT_EQ(Notes.NoteVelocity, 0x40);
  }
}

TEST(Notes, StatusByteWhoseDataNeverComesDoesNotHoldThePoll) {
  StartWithScriptPort();
  MpuInstall();
  FeedRing({0x90, 0x3C});
  uint32_t start = NowMs();
  IdlePoll();
  EXPECT_LE(NowMs() - start, Mpu.WaitLimitMs + 5u);
  EXPECT_FALSE(Notes.NoteSounding);
  EXPECT_FALSE(MpuDataWaiting());
}

TEST(Notes, TestNoteKeys) {
  struct Case {
    const char* Name;
    int16_t Channel;
    uint8_t Velocity;
    std::string Keys;
    std::vector<std::string> Out;
    uint8_t VelocityAfter;
    bool OnAfter;
  };
  const std::vector<Case> cases = {
      {"key 4 then any key", 0, 60, "4x", {"90 45 3C", "80 45 40"}, 60, false},
      {"key 0 while no note sounds", 0, 60, "0", {}, 90, false},
      {"key 0 that ends a note also steps", 0, 60, "10", {"90 21 3C", "80 21 40"}, 90, false},
      {"velocity 120 steps to 30", 0, 120, "0", {}, 30, false},
      {"channel 16", 15, 30, "7", {"9F 69 1E"}, 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithScriptPort();
    InstallAndStart();
    Mpu.MidiChannel = c.Channel;
    Notes.TestVelocity = c.Velocity;
    size_t before = TranscriptOf("out").size();
    // As the librarian does: a key while a note sounds only ends it; '0' steps.
    for (char k : c.Keys) {
      In.LastKey = static_cast<uint8_t>(k);
      if (Notes.TestNoteOn) NoteOff();
      else if (k == '0') StepVelocity();
      else NoteToggle();
    }
    auto out = TranscriptOf("out");
    EXPECT_EQ(std::vector<std::string>(out.begin() + static_cast<long>(before), out.end()), c.Out);
    EXPECT_EQ(Notes.TestVelocity, c.VelocityAfter);
    EXPECT_EQ(Notes.TestNoteOn, c.OnAfter);
    EXPECT_EQ(Notes.NoteSounding, c.OnAfter);
  }
}

// The ports a musician's machine shows: ALSA's own names ("client:port C:P"),
// a USB interface seen by ALSA and again by JACK through a2jmidid, JACK's
// system ports, RtMidi's two clients of one port name and two d50sim --port
// on JACK (a client each, with its "MIDI in" and "MIDI out").
MidiPortLists MusiciansPorts(bool withAlsa) {
  MidiPortLists l;
  l.Inputs = {{"alsa", "Midi Through:Midi Through Port-0 14:0"}, {"alsa", "UM-ONE:UM-ONE MIDI 1 24:0"},
              {"jack", "system:midi_capture_1"}, {"jack", "d50sim-01:D-50"},
              {"jack", "a2j:UM-ONE [24] (capture): UM-ONE MIDI 1"}, {"jack", "Studio D-50:MIDI out"},
              {"jack", "Studio D-50 B:MIDI out"}};
  l.Outputs = {{"alsa", "Midi Through:Midi Through Port-0 14:0"}, {"alsa", "UM-ONE:UM-ONE MIDI 1 24:0"},
               {"jack", "system:midi_playback_1"}, {"jack", "d50sim:D-50"},
               {"jack", "a2j:UM-ONE [24] (playback): UM-ONE MIDI 1"}, {"jack", "Studio D-50:MIDI in"},
               {"jack", "Studio D-50 B:MIDI in"}};
  if (!withAlsa) {
    l.Inputs.erase(l.Inputs.begin() + 1);
    l.Outputs.erase(l.Outputs.begin() + 1);
  }
  return l;
}

TEST(MidiPorts, ChoosingPortsByName) {
  struct Case {
    const char* Choice;
    bool WithAlsa;
    int Input, Output;     // -1: none chosen
    const char* Error;     // part of the message, "" for none
  };
  const std::vector<Case> cases = {
      {"", true, 1, 1, ""},                       // the first pair that is not "Through", ALSA first
      {"", false, 1, 1, ""},                      // without the ALSA interface: JACK's system ports
      {"UM-ONE MIDI 1", true, 1, 1, ""},          // ALSA's port name, exactly: not a2j's too
      {"24:0", true, 1, 1, ""},                   // ALSA's address
      {"alsa 24:0 UM-ONE MIDI 1", true, 1, 1, ""},   // as --list-midi shows it
      {"D-50", true, 3, 3, ""},                   // a JACK port without its client
      {"jack:Studio D-50", true, 5, 5, ""},       // a JACK client, exactly: not "Studio D-50 B" too
      {"d50sim:D-50", true, -1, -1, "no MIDI input port matches \"d50sim:D-50\""},
      {"um-one", true, -1, -1, "\"um-one\" matches several MIDI inputs: alsa 24:0 UM-ONE MIDI 1, jack a2j:UM-ONE"},
      {"alsa:um-one", true, 1, 1, ""},
      {"jack:um-one", true, 4, 4, ""},
      {"JACK:system", true, 2, 2, ""},
      {"jack:24:0", true, -1, -1, "no MIDI input port matches \"jack:24:0\""},
      {"nothing", true, -1, -1, "no MIDI input port matches \"nothing\""},
      {"capture", true, -1, -1, "no MIDI output port matches \"capture\" (it names the input"},
      {"Through", true, 0, 0, ""},                 // chosen by name, a Through port is taken
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Choice);
    const MidiPortChoice got = ChooseMidiPorts(MusiciansPorts(c.WithAlsa), c.Choice);
    EXPECT_EQ(got.Input, c.Input);
    EXPECT_EQ(got.Output, c.Output);
    if (*c.Error == '\0') EXPECT_EQ(got.Error, "");
    else EXPECT_NE(got.Error.find(c.Error), std::string::npos) << got.Error;
  }
  EXPECT_EQ(ChooseMidiPorts(MidiPortLists{}, "").Error, "");   // no port at all: demonstration mode
  EXPECT_EQ(ShownPortName({"alsa", "UM-ONE:UM-ONE MIDI 1 24:0"}), "alsa 24:0 UM-ONE MIDI 1");
  EXPECT_EQ(ShownPortName({"jack", "system:midi_capture_1"}), "jack system:midi_capture_1");
  EXPECT_EQ(ShownPortName({"alsa", "odd name"}), "alsa odd name");
}

// A real port: MIDI out takes the wire's time. A message reaches the port
// when its last byte has left, MpuSend returns only then, and a pause after
// it is a gap between the messages at the port.
TEST(MpuInterface, RealPortsGetMessagesNoFasterThanTheWire) {
  struct RealPort final : MidiPort {
    std::vector<std::pair<Clock::time_point, Bytes>> Got;
    InputSignal Arrived;
    RealTimePace Pace;
    bool Send(const uint8_t* bytes, size_t count) override {
      Got.emplace_back(Clock::now(), Bytes(bytes, bytes + count));
      return true;
    }
    void Poll() override { Arrived.KeepPace(Pace, *this); }   // as the real ports keep real time
    void Close() override {}
  };
  StartMidiMachine("none");
  auto port = std::make_unique<RealPort>();
  port->WireTimeUs = MpuWireByteUs;
  RealPort* real = port.get();
  SetMidiPort(std::move(port));
  InstallAndStart();
  ASSERT_TRUE(Mpu.MpuPresent);
  std::fill(Msg.SendData.begin(), Msg.SendData.end(), 0x11);
  const auto start = Clock::now();
  SendBlock(CmdDt1, 0, 0, BlockDataMax - 1);   // 234 bytes: 74.9 ms on the wire
  const auto returned = Clock::now();
  ASSERT_EQ(real->Got.size(), 1u);
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  EXPECT_GE(ms(real->Got[0].first - start), 234 * 0.32 - 0.5);
  EXPECT_GE(ms(returned - start), 234 * 0.32 - 0.5);
  Delay(20);
  SendParameter(0, 1);   // 11 bytes
  ASSERT_EQ(real->Got.size(), 2u);
  EXPECT_GE(ms(real->Got[1].first - real->Got[0].first), 20 + 11 * 0.32);
}

// A port hands on the pieces it gets as they come; the interface puts a
// system exclusive together, gives up one that is cut off (logged then,
// with the reason) and passes what follows it at once.
TEST(MidiPorts, PiecesAreTakenAsTheyCome) {
  struct Case {
    const char* Name;
    std::vector<Bytes> Pieces;
    Bytes Host;       // what the host reads
    const char* Log;  // an "in" line of the transcript
  };
  const std::vector<Case> cases = {
      {"three pieces", {{0xF0, 0x41}, {0x00, 0x14}, {0x43, 0xF7}}, {0xFF, 0xF0, 0x41, 0x00, 0x14, 0x43, 0xF7},
       "in F0 41 00 14 43 F7"},
      {"channel messages pass", {{0x90, 0x3C, 0x40}, {0xC0, 0x01}}, {0x90, 0x3C, 0x40, 0xC0, 0x01}, "in C0 01"},
      {"a note after a cut-off message", {{0xF0, 0x41, 0x00}, {0x90, 0x3C, 0x40}},
       {0xFF, 0xF0, 0x41, 0x00, 0x90, 0x3C, 0x40}, "in F0 41 00  (given up: cut off by 90, no F7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptPort* port = StartWithScriptPort();
    InstallAndStart();
    Bytes host;
    for (const auto& piece : c.Pieces) {
      port->Inject(piece);
      const Bytes got = DrainRing(1);
      host.insert(host.end(), got.begin(), got.end());
    }
    EXPECT_EQ(Hex(host), Hex(c.Host));
    const auto in = TranscriptOf("in");
    EXPECT_NE(std::find(in.begin(), in.end(), std::string(c.Log).substr(3)), in.end()) << TranscriptText();
  }
}

}  // namespace
