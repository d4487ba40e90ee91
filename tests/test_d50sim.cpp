// The simulated D-50 driven by a tiny scripted host: requests, data sets,
// program change and notes, the handshake bulk dump and bulk load as the
// system carries them out, the fault injection and the memory files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi/d50sim.h"
#include "midi/syxfile.h"
#include "platform/host/wholefile.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The host side of the cable: sends at a time, collects whole messages.
struct ScriptedHost {
  uint32_t Now = 0;
  MidiSplitter In = SplitterWithLimit(1024);
  Bytes Raw;                  // every byte that came from the simulator
  std::vector<Bytes> Messages;

  void Send(const Bytes& bytes) { SimReceive(bytes.data(), bytes.size(), Now); }
  template <size_t N>
  void Send(const std::array<uint8_t, N>& bytes) { SimReceive(bytes.data(), N, Now); }
  // Lets time pass and takes what arrived.
  void Wait(uint32_t ms) {
    Now += ms;
    Bytes got;
    SimTakeOutput(got, Now);
    Raw.insert(Raw.end(), got.begin(), got.end());
    MidiMessage m;
    for (uint8_t b : got)
      if (SplitterPush(In, b, m)) Messages.push_back(m.Bytes);
  }
  // The next message (waiting up to 1 s); empty when none came.
  Bytes Next() {
    for (int i = 0; i < 1000 && Messages.empty(); ++i) Wait(1);
    if (Messages.empty()) return {};
    Bytes m = Messages.front();
    Messages.erase(Messages.begin());
    return m;
  }
};

Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + seed) & 0x7F);
  return b;
}

void FillSim() {
  Sim = SimState{};
  const Bytes temp = Pattern(PatchSize, 3), memory = Pattern(BulkDumpSize, 11);
  std::copy(temp.begin(), temp.end(), Sim.Temp.begin());
  std::copy(memory.begin(), memory.end(), Sim.Memory.begin());
}

}  // namespace

TEST(D50Sim, RequestsAreAnsweredWithTheRequestedBytes) {
  struct Case {
    const char* What;
    uint32_t Address, Size;
    std::vector<uint32_t> ReplyAddresses;   // one DT1 each
    std::vector<uint32_t> ReplySizes;
  } cases[] = {
      {"first half of the temporary area", 0, 224, {0}, {224}},
      {"second half, 00-01-60", 224, 224, {224}, {224}},
      {"one parameter", 320, 1, {320}, {1}},
      {"clipped at the area's end", 440, 100, {440}, {8}},
      {"one patch of memory", BulkDumpAddress + 448, 448, {BulkDumpAddress + 448, BulkDumpAddress + 704},
       {256, 192}},
      {"outside both areas", 0x01 * 16384, 10, {}, {}},
      {"size 0", 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    FillSim();
    ScriptedHost host;
    host.Send(BuildRq1(0, c.Address, c.Size));
    host.Wait(1);
    ASSERT_EQ(host.Messages.size(), c.ReplyAddresses.size()) << c.What;
    for (size_t k = 0; k < c.ReplyAddresses.size(); ++k) {
      SysexMessage m;
      ASSERT_EQ(ParseSysex(host.Messages[k], m), SysexError::None) << c.What;
      EXPECT_EQ(m.Command, CmdDt1) << c.What;
      EXPECT_EQ(m.Unit, 0) << c.What;
      EXPECT_EQ(m.Address, c.ReplyAddresses[k]) << c.What;
      ASSERT_EQ(m.Data.size(), c.ReplySizes[k]) << c.What;
      const uint8_t* source = m.Address < TempAreaSize
                                  ? Sim.Temp.data() + m.Address
                                  : Sim.Memory.data() + (m.Address - BulkDumpAddress);
      EXPECT_TRUE(std::equal(m.Data.begin(), m.Data.end(), source)) << c.What;
    }
  }
  // The exact bytes of the system's first request's answer.
  FillSim();
  ScriptedHost host;
  host.Send(BuildRq1(0, 0, 224));
  host.Wait(1);
  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_EQ(host.Messages[0], BuildDt1(0, 0, std::span<const uint8_t>(Sim.Temp.data(), 224)));
}

TEST(D50Sim, MessagesItMustNotTake) {
  struct Case {
    const char* What;
    Bytes Message;
  } cases[] = {
      {"request for another unit", BuildRq1(1, 0, 224)},
      {"request with a bad checksum", [] { Bytes m = BuildRq1(0, 0, 224); m[11] ^= 1; return m; }()},
      {"request from another maker", [] { Bytes m = BuildRq1(0, 0, 224); m[1] = 0x43; return m; }()},
      {"request for another model", [] { Bytes m = BuildRq1(0, 0, 224); m[3] = 0x16; return m; }()},
      {"data set with a bad checksum", [] { Bytes m = BuildParameter(0, 5, 9); m[9] ^= 1; return m; }()},
      {"data set for another unit", BuildParameter(2, 5, 9)},
      {"DAT outside a bulk load", BuildDat(0, BulkDumpAddress, Bytes(4, 9))},
      {"EOD outside a bulk load", BuildEod(0)},
      {"program change on another channel", Bytes{0xC1, 0x05}},
      {"program change 64", Bytes{0xC0, 0x40}},
  };
  for (const auto& c : cases) {
    FillSim();
    const auto temp = Sim.Temp;
    const auto memory = Sim.Memory;
    ScriptedHost host;
    host.Send(c.Message);
    host.Wait(5);
    EXPECT_TRUE(host.Raw.empty()) << c.What;
    EXPECT_EQ(Sim.Temp, temp) << c.What;
    EXPECT_EQ(Sim.Memory, memory) << c.What;
    EXPECT_EQ(Sim.Ignored + Sim.BadChecksums, 1u) << c.What;
  }
}

TEST(D50Sim, DataSetsProgramChangeAndNotes) {
  FillSim();
  ScriptedHost host;
  host.Send(BuildParameter(0, 320, 5));
  EXPECT_EQ(Sim.Temp[320], 5);
  const Bytes block = Pattern(224, 40);
  host.Send(BuildDt1(0, 224, block));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), Sim.Temp.begin() + 224));
  // Into memory, across 03-00-00.
  host.Send(BuildDt1(0, BulkDumpAddress + 16380, Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Sim.Memory[16380], 1);
  EXPECT_EQ(Sim.Memory[16387], 8);
  // Bytes beyond the bulk-dump area are dropped, those inside stored.
  host.Send(BuildDt1(0, BulkDumpAddress + BulkDumpSize - 2, Bytes{9, 9, 9, 9}));
  EXPECT_EQ(Sim.Memory[BulkDumpSize - 1], 9);

  host.Send(BuildProgramChange(0, 2));
  EXPECT_EQ(Sim.LastProgram, 2);
  EXPECT_TRUE(std::equal(Sim.Temp.begin(), Sim.Temp.end(), Sim.Memory.begin() + PatchOffset(3)));

  host.Now = 100;
  host.Send(BuildNoteOn(0, 69, 60));
  host.Now = 200;
  host.Send(BuildNoteOff(0, 69, 64));
  host.Send(Bytes{0x90, 0x3C, 0x50, 0x3C, 0x00});   // running status, velocity 0
  ASSERT_EQ(Sim.Notes.size(), 4u);
  EXPECT_TRUE(Sim.Notes[0].On);
  EXPECT_EQ(Sim.Notes[0].Note, 69);
  EXPECT_EQ(Sim.Notes[0].Velocity, 60);
  EXPECT_EQ(Sim.Notes[0].AtMs, 100u);
  EXPECT_FALSE(Sim.Notes[1].On);
  EXPECT_TRUE(Sim.Notes[2].On);
  EXPECT_FALSE(Sim.Notes[3].On);
  EXPECT_TRUE(host.Raw.empty());   // none of these is answered
}

TEST(D50Sim, BulkDumpAsTheSystemReceivesIt) {
  FillSim();
  SimSetChannel(5);
  ScriptedHost host;
  SimStartBulkDump(host.Now);
  EXPECT_EQ(host.Next(), BuildWsd(5));
  Bank bank{};
  int stored = 0, packets = 0;
  host.Wait(20);
  host.Send(BuildAck(5));
  for (;;) {
    const Bytes m = host.Next();
    ASSERT_FALSE(m.empty()) << "silent after " << packets << " packets";
    SysexMessage parsed;
    ASSERT_EQ(ParseSysex(m, parsed), SysexError::None);
    EXPECT_EQ(parsed.Unit, 5);
    if (parsed.Command == CmdEod) break;
    ASSERT_EQ(parsed.Command, CmdDat);
    EXPECT_EQ(parsed.Address, BulkDumpAddress + static_cast<uint32_t>(stored));
    EXPECT_EQ(parsed.Data.size(), packets < 135 ? 256u : 128u);
    std::copy(parsed.Data.begin(), parsed.Data.end(), bank.begin() + stored);
    stored += static_cast<int>(parsed.Data.size());
    ++packets;
    host.Wait(15);
    host.Send(BuildAck(5));
  }
  EXPECT_EQ(packets, SimDumpPackets);
  EXPECT_EQ(stored, BulkDumpSize);
  EXPECT_TRUE(std::equal(Sim.Memory.begin(), Sim.Memory.end(), bank.begin()));
  EXPECT_EQ(Sim.Phase, SimPhase::DumpWaitEodAck);
  host.Wait(20);
  host.Send(BuildAck(5));
  EXPECT_EQ(Sim.Phase, SimPhase::Idle);
  EXPECT_EQ(Sim.DumpsDone, 1u);
  host.Wait(100);
  EXPECT_TRUE(host.Messages.empty());
}

TEST(D50Sim, BulkLoadAsTheSystemSendsIt) {
  FillSim();
  const Bytes bank = Pattern(BulkDumpSize, 77);
  ScriptedHost host;
  SimStartBulkLoad(host.Now);
  EXPECT_EQ(host.Next(), BuildRqd(0));
  for (int p = 0; p <= 154; ++p) {
    const int n = p < 154 ? 224 : 192;
    host.Send(BuildDat(0, BulkDumpAddress + 224u * p, std::span(bank).subspan(224u * p, n)));
    ASSERT_EQ(host.Next(), BuildAck(0)) << "packet " << p;
    host.Wait(20);
  }
  host.Send(BuildEod(0));
  EXPECT_EQ(host.Next(), BuildAck(0));
  EXPECT_EQ(Sim.Phase, SimPhase::Idle);
  EXPECT_EQ(Sim.LoadsDone, 1u);
  EXPECT_TRUE(std::equal(bank.begin(), bank.end(), Sim.Memory.begin()));
}

TEST(D50Sim, TransfersThatGoWrong) {
  // A DAT with a bad checksum is answered with ERR and not stored.
  FillSim();
  ScriptedHost host;
  SimStartBulkLoad(0);
  host.Next();
  Bytes dat = BuildDat(0, BulkDumpAddress, Bytes(224, 0x55));
  dat[dat.size() - 2] ^= 1;
  host.Send(dat);
  EXPECT_EQ(host.Next(), BuildErr(0));
  EXPECT_NE(Sim.Memory[0], 0x55);
  EXPECT_EQ(Sim.BadChecksums, 1u);

  // The host's RJC (wrong channel) ends a dump; later ACKs bring nothing.
  FillSim();
  host = ScriptedHost{};
  SimStartBulkDump(0);
  host.Next();
  host.Send(BuildAck(0));
  EXPECT_EQ(host.Next()[4], CmdDat);
  host.Send(BuildRjc(0));
  EXPECT_EQ(Sim.Phase, SimPhase::Idle);
  EXPECT_EQ(Sim.Aborted, 1u);
  host.Send(BuildAck(0));
  EXPECT_TRUE(host.Next().empty());

  // In a dump an ERR from the host brings the same message again (the
  // packet it could not use), up to SimResendLimit times, then RJC ends it.
  FillSim();
  host = ScriptedHost{};
  SimStartBulkDump(0);
  EXPECT_EQ(host.Next(), BuildWsd(0));
  host.Send(BuildErr(0));
  EXPECT_EQ(host.Next(), BuildWsd(0));
  host.Send(BuildAck(0));
  const Bytes first = host.Next();
  EXPECT_EQ(first[4], CmdDat);
  for (int i = 0; i < SimResendLimit; ++i) {
    host.Send(BuildErr(0));
    EXPECT_EQ(host.Next(), first) << i;
  }
  host.Send(BuildErr(0));
  EXPECT_EQ(host.Next(), BuildRjc(0));
  EXPECT_EQ(Sim.Phase, SimPhase::Idle);
  // In a load an ERR from the host is answered with RJC and ends it.
  FillSim();
  host = ScriptedHost{};
  SimStartBulkLoad(0);
  host.Next();
  host.Send(BuildErr(0));
  EXPECT_EQ(host.Next(), BuildRjc(0));
  EXPECT_EQ(Sim.Phase, SimPhase::Idle);
  EXPECT_EQ(Sim.Aborted, 1u);
  host.Send(BuildAck(0));
  EXPECT_TRUE(host.Next().empty());

  // The err fault: one DAT of a load is answered with ERR, and not stored;
  // the next is taken again.
  FillSim();
  host = ScriptedHost{};
  SimSetFault(SimFault::Error);
  SimStartBulkLoad(0);
  EXPECT_EQ(host.Next(), BuildRqd(0));
  host.Send(BuildDat(0, BulkDumpAddress, Bytes(224, 0x55)));
  EXPECT_EQ(host.Next(), BuildErr(0));
  EXPECT_NE(Sim.Memory[0], 0x55);
  host.Send(BuildDat(0, BulkDumpAddress, Bytes(224, 0x55)));
  EXPECT_EQ(host.Next(), BuildAck(0));
  EXPECT_EQ(Sim.Memory[0], 0x55);
  EXPECT_EQ(Sim.Fault, SimFault::None);

  // A second dump started during the first begins again from packet 0.
  FillSim();
  host = ScriptedHost{};
  SimStartBulkDump(0);
  host.Next();
  host.Send(BuildAck(0));
  host.Next();
  SimStartBulkDump(host.Now);
  EXPECT_EQ(host.Next(), BuildWsd(0));
  host.Send(BuildAck(0));
  SysexMessage m;
  ASSERT_EQ(ParseSysex(host.Next(), m), SysexError::None);
  EXPECT_EQ(m.Address, BulkDumpAddress);
}

TEST(D50Sim, FaultsChangeWhatComesOut) {
  const Bytes wsd = BuildWsd(0);
  struct Case {
    const char* Name;
    std::string Expected;   // the raw bytes after a dump is started, as hex
    SimPhase PhaseAfter;
  } cases[] = {
      {"none", "F0 41 00 14 40 02 00 00 02 0F 00 6D F7", SimPhase::DumpWaitAck},
      {"rjc", "F0 41 00 14 4F F7", SimPhase::Idle},
      {"unit", "F0 41 03 14 40 02 00 00 02 0F 00 6D F7", SimPhase::DumpWaitAck},
      {"maker", "F0 43 00 14 40 02 00 00 02 0F 00 6D F7", SimPhase::DumpWaitAck},
      {"silence", "", SimPhase::DumpWaitAck},
      {"cut", "F0 41 00 14 40 02", SimPhase::DumpWaitAck},
      {"sensing", "FE F0 41 00 14 40 02 00 00 02 0F 00 6D F7 FE", SimPhase::DumpWaitAck},
      {"err", "F0 41 00 14 40 02 00 00 02 0F 00 6D F7", SimPhase::DumpWaitAck},   // acts on a DAT received
  };
  for (const auto& c : cases) {
    FillSim();
    SimFault f;
    ASSERT_TRUE(SimFaultFromName(c.Name, f)) << c.Name;
    EXPECT_STREQ(SimFaultName(f), c.Name);
    SimSetFault(f);
    ScriptedHost host;
    SimStartBulkDump(0);
    host.Wait(1);
    EXPECT_EQ(HexBytes(host.Raw), c.Expected) << c.Name;
    EXPECT_EQ(Sim.Phase, c.PhaseAfter) << c.Name;
  }

  // Over-long: a 400-byte message that is otherwise sound.
  FillSim();
  SimSetFault(SimFault::Overlong);
  ScriptedHost host;
  host.Send(BuildRq1(0, 0, 224));
  host.Wait(1);
  ASSERT_EQ(host.Raw.size(), 400u);
  SysexMessage m;
  EXPECT_EQ(ParseSysex(host.Raw, m), SysexError::None);
  EXPECT_TRUE(std::equal(Sim.Temp.begin(), Sim.Temp.begin() + 224, m.Data.begin()));

  // Active sensing inside a long message: the host's splitter still gets it whole.
  FillSim();
  SimSetFault(SimFault::ActiveSensing);
  host = ScriptedHost{};
  host.Send(BuildRq1(0, 0, 224));
  host.Wait(1);
  EXPECT_GT(std::count(host.Raw.begin(), host.Raw.end(), 0xFE), 10);
  ASSERT_EQ(host.Messages.size(), 1u);
  EXPECT_EQ(host.Messages[0], BuildDt1(0, 0, std::span<const uint8_t>(Sim.Temp.data(), 224)));

  // A message for the faulted unit is taken (the host rejects with that unit).
  FillSim();
  SimSetFault(SimFault::WrongUnit);
  host = ScriptedHost{};
  SimStartBulkDump(0);
  host.Send(BuildRjc(3));
  EXPECT_EQ(Sim.Phase, SimPhase::Idle);

  // "once" affects only the next message.
  FillSim();
  SimSetFault(SimFault::OtherMaker, true);
  host = ScriptedHost{};
  host.Send(BuildRq1(0, 0, 1));
  host.Send(BuildRq1(0, 0, 1));
  host.Wait(1);
  ASSERT_EQ(host.Messages.size(), 2u);
  EXPECT_EQ(host.Messages[0][1], 0x43);
  EXPECT_EQ(host.Messages[1][1], RolandId);
}

TEST(D50Sim, InputInPiecesAndOverlongInput) {
  FillSim();
  const Bytes m = BuildParameter(0, 7, 0x22);
  for (size_t i = 0; i < m.size(); ++i) {
    const uint8_t pieces[2] = {m[i], 0xFE};
    SimReceive(pieces, 2, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(Sim.Temp[7], 0x22);
  const Bytes tooLong = BuildDt1(0, 0, Bytes(SimMaxInput, 0x33));
  SimReceive(tooLong.data(), tooLong.size(), 50);
  EXPECT_EQ(Sim.Input.Overlong, 1u);
  EXPECT_NE(Sim.Temp[0], 0x33);
  SimReceive(m.data(), m.size(), 60);   // and it takes the next message
  EXPECT_EQ(Sim.Received.back(), m);
}

TEST(D50Sim, WireTimingPacesTheOutput) {
  FillSim();
  Sim.WireTiming = true;
  const Bytes request = BuildRq1(0, 0, 224);
  SimReceive(request.data(), request.size(), 1000);
  uint32_t due = 0;
  ASSERT_TRUE(SimNextDue(due));
  EXPECT_EQ(due, 1001u);   // first byte: 320 us later, rounded up
  Bytes got;
  EXPECT_FALSE(SimTakeOutput(got, 1000));
  EXPECT_TRUE(SimTakeOutput(got, 1074));
  EXPECT_EQ(got.size(), 74000u / WireByteUs);
  EXPECT_TRUE(SimTakeOutput(got, 1075));   // 234 bytes take 74.88 ms
  EXPECT_EQ(got.size(), 234u);
  EXPECT_FALSE(SimNextDue(due));
  // A second answer queues behind the first on the line, not over it.
  SimReceive(request.data(), request.size(), 1075);
  SimReceive(request.data(), request.size(), 1075);
  ASSERT_EQ(Sim.Output.size(), 468u);
  EXPECT_EQ(Sim.Output.back().DueUs, 1075000u + 468u * WireByteUs);
}

// The file tests run on the real recordings and on the own fixtures.
class D50SimFiles : public ::testing::TestWithParam<FixtureSet> {
 protected:
  void SetUp() override { SkipWithout(Set); }
  const FixtureSet& Set = GetParam();
};

TEST_P(D50SimFiles, MemoryAndTemporaryAreaFiles) {
  const std::string dir = MakeTempDir();
  std::string error;
  FillSim();
  // A .syx bank dump.
  ASSERT_TRUE(SimLoadMemory(Set.Path(Set.Bank), error)) << error;
  EXPECT_EQ(NameText(Sim.Memory.data() + PatchOffset(4) + PatchNameOffset, static_cast<int>(Set.BankName4.size())),
            Set.BankName4);
  const auto robscoll = Sim.Memory;
  // Saved as .D50 (34,944 bytes) and as .syx (the original file).
  ASSERT_TRUE(SimSaveMemory(dir + "/bank.D50", error)) << error;
  ASSERT_TRUE(SimSaveMemory(dir + "/bank.syx", error)) << error;
  EXPECT_EQ(ReadFile(dir + "/bank.D50").size(), static_cast<size_t>(BankSize));
  EXPECT_EQ(ReadFile(dir + "/bank.syx"), ReadFile(Set.Path(Set.Bank)));
  FillSim();
  ASSERT_TRUE(SimLoadMemory(dir + "/bank.D50", error)) << error;
  EXPECT_EQ(Sim.Memory, robscoll);
  // Single patches fill the slots from 1.
  ASSERT_TRUE(SimLoadMemory(Set.Path(Set.Patch), error)) << error;
  EXPECT_EQ(NameText(Sim.Memory.data() + PatchNameOffset, static_cast<int>(Set.PatchName.size())), Set.PatchName);
  EXPECT_TRUE(std::equal(robscoll.begin() + PatchSize, robscoll.end(), Sim.Memory.begin() + PatchSize));

  ASSERT_TRUE(SimLoadTemp(Set.Path(Set.Patch), error)) << error;
  EXPECT_EQ(NameText(Sim.Temp.data() + PatchNameOffset, static_cast<int>(Set.PatchName.size())), Set.PatchName);

  // Bad files change nothing.
  WriteFile(dir + "/short.D50", std::string(1000, '\0'));
  WriteFile(dir + "/high.D50", std::string(BankSize, '\xFF'));
  const Bytes badChecksum = {0xF0, 0x41, 0x00, 0x14, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0xF7};
  WriteFile(dir + "/bad.syx", std::string(badChecksum.begin(), badChecksum.end()));
  struct Case {
    const char* What;
    bool (*Load)(const std::string&, std::string&);
    std::string Path;
    const char* Expected;
  } cases[] = {
      {"missing file", SimLoadMemory, dir + "/none.D50", "cannot read"},
      {"wrong size", SimLoadMemory, dir + "/short.D50", "1000 bytes"},
      {"bytes above 7F", SimLoadMemory, dir + "/high.D50", "holds FF"},
      {"bad checksum", SimLoadMemory, dir + "/bad.syx", "checksum does not match"},
      {"a bank into the temporary area", SimLoadTemp, Set.Path(Set.Bank), "takes one patch"},
      {"64 patches into it", SimLoadTemp, Set.Path(Set.Patches), "64 patches"},
      {"wrong size patch", SimLoadTemp, dir + "/short.D50", "a patch has 448"},
  };
  for (const auto& c : cases) {
    const auto memory = Sim.Memory;
    const auto temp = Sim.Temp;
    EXPECT_FALSE(c.Load(c.Path, error)) << c.What;
    EXPECT_NE(error.find(c.Expected), std::string::npos) << c.What << ": " << error;
    EXPECT_EQ(Sim.Memory, memory) << c.What;
    EXPECT_EQ(Sim.Temp, temp) << c.What;
  }
  EXPECT_FALSE(SimSaveMemory(dir + "/no/such/dir/x.D50", error));
}

TEST_P(D50SimFiles, HarnessDirectives) {
  const std::string dir = MakeTempDir();
  FillSim();
  std::string error;
  struct Case {
    std::string Line;
    bool Ok;
    const char* Error;
  } cases[] = {
      {"channel 4", true, ""},
      {"channel 0", false, "not a MIDI channel 1..16"},
      {"channel 17", false, "not a MIDI channel 1..16"},
      {"channel x", false, "not a MIDI channel"},
      {"fault rjc", true, ""},
      {"fault none", true, ""},
      {"fault loud", false, "unknown kind \"loud\""},
      {"memory " + Set.Path(Set.Bank), true, ""},
      {"save " + dir + "/saved bank.D50", true, ""},
      {"temp " + Set.Path(Set.Patch), true, ""},
      {"memory", false, "file name missing"},
      {"dump", true, ""},
      {"load", true, ""},
      {"dance", false, "unknown directive"},
      {"fault cut once", true, ""},
  };
  for (const auto& c : cases) {
    error.clear();
    EXPECT_EQ(SimDirective(c.Line, 0, error), c.Ok) << c.Line;
    EXPECT_NE(error.find(c.Error), std::string::npos) << c.Line << ": " << error;
  }
  EXPECT_EQ(Sim.Unit, 3);
  EXPECT_EQ(Sim.Fault, SimFault::CutOff);
  EXPECT_TRUE(Sim.FaultOnce);
  EXPECT_EQ(Sim.Phase, SimPhase::LoadWaitData);
  EXPECT_EQ(ReadFile(dir + "/saved bank.D50").size(), static_cast<size_t>(BankSize));
}

INSTANTIATE_TEST_SUITE_P(Data, D50SimFiles, ::testing::ValuesIn(FixtureSets()), FixtureSetName);

namespace {
// Reads from fd until `want` bytes came or `ms` passed (poll, no spinning).
Bytes ReadFor(int fd, size_t want, int ms) {
  Bytes got;
  while (got.size() < want && ms > 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) {
      ms -= 50;
      continue;
    }
    uint8_t buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}
}  // namespace

TEST(D50SimProgram, ServesAPseudoTerminal) {
  std::string edit = D50EDIT_BIN;
  const std::string tool = edit.substr(0, edit.find_last_of('/') + 1) + "d50sim";
  ASSERT_EQ(::access(tool.c_str(), X_OK), 0) << tool << " is not built";
  int out[2], in[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(in), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(in[0], 0);
    ::execl(tool.c_str(), tool.c_str(), "--memory", OwnData("own-bank.syx").c_str(), "--channel", "2",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  // Ends the server however the test leaves.
  struct Reaper {
    pid_t Pid;
    bool Reaped = false;
    ~Reaper() {
      if (Reaped || Pid <= 0) return;
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  } reaper{pid};
  const Bytes banner = ReadFor(out[0], 1, 5000);
  const std::string line(banner.begin(), banner.end());
  const std::string prefix = "d50sim: serving ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const std::string path = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
  const int port = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0) << path;

  // Bytes a terminal would change or act on (^C, ^D, ^Q, ^S, CR, LF, DEL)
  // pass unchanged both ways.
  const Bytes raw{0x03, 0x04, 0x0A, 0x0D, 0x11, 0x13, 0x1A, 0x7F};
  const Bytes set = BuildDt1(1, 100, raw), request = BuildRq1(1, 100, raw.size());
  ASSERT_EQ(::write(port, set.data(), set.size()), static_cast<ssize_t>(set.size()));
  ASSERT_EQ(::write(port, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  const Bytes expected = BuildDt1(1, 100, raw);
  EXPECT_EQ(HexBytes(ReadFor(port, expected.size(), 3000)), HexBytes(expected));

  // A bulk dump started by a signal and by a command line: WSD on unit 1.
  ::kill(pid, SIGUSR1);
  EXPECT_EQ(HexBytes(ReadFor(port, 13, 3000)), "F0 41 01 14 40 02 00 00 02 0F 00 6D F7");
  // (A pty drops what its client has not read when the server ends, so the
  // answer is read before "quit".)
  ASSERT_EQ(::write(in[1], "dump\n", 5), 5);
  EXPECT_EQ(HexBytes(ReadFor(port, 13, 3000)), "F0 41 01 14 40 02 00 00 02 0F 00 6D F7");
  ASSERT_EQ(::write(in[1], "quit\n", 5), 5);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  reaper.Reaped = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(port);
  ::close(out[0]);
  ::close(in[1]);
}

// Started as a service (standard input at its end from the start), it
// serves on until SIGTERM.
TEST(D50SimProgram, TheEndOfStandardInputDoesNotEndIt) {
  std::string edit = D50EDIT_BIN;
  const std::string tool = edit.substr(0, edit.find_last_of('/') + 1) + "d50sim";
  ASSERT_EQ(::access(tool.c_str(), X_OK), 0) << tool << " is not built";
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  const Bytes banner = ReadFor(out[0], 1, 5000);
  const std::string line(banner.begin(), banner.end());
  const std::string prefix = "d50sim: serving ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const std::string path = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
  const int port = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0) << path;
  ::usleep(300000);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "it ended";
  const Bytes request = BuildRq1(0, 0, 4);
  ASSERT_EQ(::write(port, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(ReadFor(port, 14, 3000).size(), 14u) << "no answer";
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(port);
  ::close(out[0]);
}

// Whole-message delivery: nothing of a message reaches the host before its
// last byte has had its wire time, then all of it at once.
TEST(D50Sim, WholeMessagesArriveAtTheirLastByte) {
  FillSim();
  Sim.WireTiming = true;
  Sim.WholeMessages = true;
  const Bytes request = BuildRq1(0, 0, 224);
  SimReceive(request.data(), request.size(), 1000);
  Bytes got;
  EXPECT_FALSE(SimTakeOutput(got, 1074));
  EXPECT_TRUE(SimTakeOutput(got, 1075));
  EXPECT_EQ(got.size(), 234u);
}

// The faults of a real wire, each on one packet of a dump (a host that
// acknowledges everything) or of a load: what the host gets.
TEST(D50Sim, WireFaultsActOnOnePacket) {
  struct Case {
    const char* Directive;
    int Messages;         // what the dump brings before it stops (WSD, DATs, EOD)
    int Damaged;          // the DAT (from 1) with a wrong checksum, or 0
    int Missing;          // the DAT (from 1) that never came, or 0
    bool EndsWithRjc;
  };
  const std::vector<Case> cases = {
      {"fault badsum 3", 1 + 136 + 1, 3, 0, false},
      {"fault lose 3", 1 + 135 + 1, 0, 3, false},
      {"fault cutpacket 3", 1 + 3, 0, 0, false},   // the third one cut, then nothing
      {"fault stop 3", 1 + 3, 0, 0, false},
      {"fault cancel 3", 1 + 3 + 1, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Directive);
    FillSim();
    std::string error;
    ASSERT_TRUE(SimDirective(c.Directive, 0, error)) << error;
    ScriptedHost host;
    SimStartBulkDump(0);
    std::vector<Bytes> got;
    for (Bytes m; !(m = host.Next()).empty();) {
      got.push_back(m);
      host.Send(BuildAck(0));
    }
    host.Wait(10);
    if (!host.Raw.empty() && host.Raw.back() != 0xF7) got.push_back({});   // the cut-off one
    ASSERT_EQ(static_cast<int>(got.size()), c.Messages);
    int dat = 0;
    for (const Bytes& m : got) {
      SysexMessage parsed;
      if (m.empty() || ParseSysex(m, parsed, false) != SysexError::None || parsed.Command != CmdDat) continue;
      ++dat;
      const int number = static_cast<int>((parsed.Address - BulkDumpAddress) / SimDumpPacketSize) + 1;
      EXPECT_EQ(ParseSysex(m, parsed) == SysexError::BadChecksum, number == c.Damaged) << number;
      EXPECT_NE(number, c.Missing);
    }
    EXPECT_EQ(got.back() == BuildRjc(0), c.EndsWithRjc);
  }
  // errdat: load packet 2 answered with ERR, once or every time.
  for (const bool once : {true, false}) {
    FillSim();
    std::string error;
    ASSERT_TRUE(SimDirective(once ? "fault errdat 2 once" : "fault errdat 2", 0, error)) << error;
    ScriptedHost host;
    SimStartBulkLoad(0);
    host.Next();
    const Bytes dat = BuildDat(0, BulkDumpAddress, Bytes(224, 0x11));
    host.Send(dat);
    EXPECT_EQ(host.Next(), BuildAck(0));
    const Bytes second = BuildDat(0, BulkDumpAddress + 224, Bytes(224, 0x22));
    host.Send(second);
    EXPECT_EQ(host.Next(), BuildErr(0));
    host.Send(second);
    EXPECT_EQ(host.Next(), once ? BuildAck(0) : BuildErr(0));
  }
  std::string error;
  EXPECT_FALSE(SimDirective("fault lose 0", 0, error));
  EXPECT_NE(error.find("not a packet number"), std::string::npos) << error;
  EXPECT_FALSE(SimDirective("fault lose 3 twice", 0, error));
  EXPECT_TRUE(SimDirective("fault none", 0, error));
  EXPECT_EQ(Sim.Wire.Kind, SimWireFault::None);
}
