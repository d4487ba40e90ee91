// The transfers without the user at the instrument, against the simulated
// D-50 in-process (on the machine clock, at wire speed): the patch-by-patch
// fetch, the one-way send of each size, the read-back, the connection test
// and the simulator's line features they meet.
#include <gtest/gtest.h>

#include <algorithm>

#include "midi/patchxfer.h"
#include "midi/simline.h"
#include "tests/midi_fixture.h"
#include "tests/support.h"

namespace {

// Every value fits in 7 bits, as a MIDI data byte must. The i / 448 term tells 448-byte stretches
// apart: without it, 448 * 13 is 64 modulo 128, so every second stretch would be equal. With seed
// 5, bytes 0, 448 and 896 are 5, 70 and 7. Two seeds less than 128 apart differ in every byte, so
// a stale byte can't pass for a new one.
Bank Pattern(int seed) {
  Bank b;
  for (int i = 0; i < BankSize; ++i) b[i] = static_cast<uint8_t>((i * 13 + seed + i / 448) & 0x7F);
  return b;
}

// The machine with the simulated D-50 behind its interface, its memory the pattern.
void StartWithSim(int seed) {
  StartMidiMachine("sim");
  InstallAndStart();
  // The tests prepare their banks from other seeds, so each byte shows whether it came from the
  // instrument or from the bank.
  const Bank b = Pattern(seed);
  std::copy_n(b.begin(), BulkDumpSize, Sim.Memory.begin());
}

// Callers pass ReverbAreaOffset as the size to compare the patches alone. The three-iterator equal
// doesn't check the second range, so the size must not exceed Sim.Memory.
bool MemoryHolds(const Bank& b, int size = BulkDumpSize) { return std::equal(b.begin(), b.begin() + size, Sim.Memory.begin()); }

// Takes in everything the simulator has received since its start, requests included, and gives 0
// when nothing came.
size_t LongestReceived() {
  size_t n = 0;
  for (const auto& m : Sim.Received) n = std::max(n, m.size());
  return n;
}

}  // namespace

TEST(PatchFetch, FetchesAll64PatchesAndKeepsTheReverbData) {
  StartWithSim(5);
  Bank bank = Pattern(9);
  const Bank before = bank;
  int calls = 0, last = -1;
  TransferReport report;
  // The lambda below captures nothing, so it can convert to a plain function pointer; it reaches
  // the counters through these statics. They are set on each run because the locals they point to
  // end with the test.
  static int* seen = nullptr;
  static int* lastDone = nullptr;
  seen = &calls;
  lastDone = &last;
  report.Progress = [](int done, int, const char*) {
    ++*seen;
    *lastDone = done;
  };
  FetchPatches(bank, report);
  EXPECT_EQ(report.Outcome, XferOutcome::Done) << report.Text;
  EXPECT_EQ(report.Text, "64 PATCHES FETCHED : REVERB DATA AS BEFORE");
  EXPECT_TRUE(std::equal(bank.begin(), bank.begin() + ReverbAreaOffset, Sim.Memory.begin()));
  EXPECT_TRUE(std::equal(bank.begin() + ReverbAreaOffset, bank.end(), before.begin() + ReverbAreaOffset))
      << "no request reaches the reverb data";
  // 65 calls for 64 patches: the done count runs from 0 to 64, one value more than there are
  // patches.
  EXPECT_EQ(calls, 65);
  EXPECT_EQ(last, 64);
  // Programs count from 0 and slots from 1, so 63 is slot 64, the last one asked for.
  EXPECT_EQ(Sim.LastProgram, 63);
}

// A fetch that cannot complete leaves the bank exactly as it was and says
// at which patch and why; a single garbled answer is asked for again.
TEST(PatchFetch, FailuresLeaveTheBankAsItWas) {
  struct Case {
    const char* Name;
    const char* Directive;
    XferOutcome Outcome;
    // One-based slot at which the fetch gave up; 0 when it completed.
    int Slot;
    const char* Text;
  } cases[] = {
      {"silence", "fault silence", XferOutcome::NoAnswer, 1, "PATCH 1 : NO ANSWER, BANK UNCHANGED !"},
      {"every answer cut off", "fault cut", XferOutcome::BadAnswer, 1, "PATCH 1 : ANSWER CUT OFF, BANK UNCHANGED !"},
      {"a loop", "loop on", XferOutcome::Loop, 1, "OUR OWN MESSAGES COME BACK : A MIDI LOOP !"},
      {"one answer cut off: retried", "fault cut once", XferOutcome::Done, 0, "64 PATCHES FETCHED : REVERB DATA AS BEFORE"},
      {"another unit", "channel 5", XferOutcome::NoAnswer, 1, "PATCH 1 : NO ANSWER, BANK UNCHANGED !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithSim(5);
    // Must come before the directive, which writes into this same state: done afterwards it would
    // wipe out "loop on", and left out it could let one row's switch reach the next.
    SimLine = SimLineState{};
    std::string error;
    ASSERT_TRUE(SimDirective(c.Directive, NowMs(), error)) << error;
    Bank bank = Pattern(9);
    const Bank before = bank;
    TransferReport report;
    FetchPatches(bank, report);
    EXPECT_EQ(report.Outcome, c.Outcome);
    EXPECT_EQ(report.FailedSlot, c.Slot);
    EXPECT_EQ(report.Text, c.Text);
    EXPECT_LE(report.Text.size(), 44u);
    // A failed fetch is compared over the whole bank, a finished one only over the patches,
    // because the reverb data never comes from the instrument.
    if (c.Outcome != XferOutcome::Done) EXPECT_TRUE(bank == before);
    else EXPECT_TRUE(std::equal(bank.begin(), bank.begin() + ReverbAreaOffset, Sim.Memory.begin()));
  }
}

TEST(PatchFetch, AKeyStopsIt) {
  StartWithSim(5);
  Bank bank = Pattern(9);
  const Bank before = bank;
  TransferReport report;
  static int polls = 0;
  // Set again here because a static keeps its count when the test is repeated in one process.
  polls = 0;
  // False for the first ten polls and true on the eleventh. With one poll before each patch that
  // is slot 11, when ten patches have already arrived; the bank must still be untouched, so
  // patches can't be put into it as they come.
  report.StopRequested = [] { return ++polls > 10; };
  FetchPatches(bank, report);
  EXPECT_EQ(report.Outcome, XferOutcome::Cancelled);
  EXPECT_EQ(report.FailedSlot, 11);
  EXPECT_TRUE(bank == before);
}

// Each payload size leaves the D-50's memory equal to the bank, reverb data
// included, in messages no longer than the size asks.
TEST(OneWaySend, EachSizeLeavesTheMemoryEqualToTheBank) {
  for (uint16_t size : {64, 128, 256}) {
    SCOPED_TRACE(size);
    StartWithSim(5);
    // SendBankOneWay takes no size argument but reads this global, so it has to be set before the
    // call.
    Xfer.PayloadSize = size;
    const Bank bank = Pattern(21);
    TransferReport report;
    SendBankOneWay(bank, report);
    EXPECT_EQ(report.Outcome, XferOutcome::Done) << report.Text;
    EXPECT_TRUE(report.ReverbSent);
    EXPECT_EQ(report.Text, "BANK SENT ONE WAY : 64 PATCHES AND REVERB");
    EXPECT_TRUE(MemoryHolds(bank));
    // Ten bytes of framing surround the data: a payload of 64 makes a message of 74 bytes, 256
    // makes 266.
    EXPECT_EQ(LongestReceived(), size + 10u);
    // Byte 4 is the command and byte 5 the top byte of the address; only writes at 0x02 and above
    // count as bank data. The size test comes first so that short messages aren't read past their
    // end.
    const auto dt1s = std::count_if(Sim.Received.begin(), Sim.Received.end(), [](const Bytes& m) {
      return m.size() > 5 && m[4] == CmdDt1 && m[5] >= 0x02;
    });
    // Division rounded up, so a last message that is only partly filled still counts as one.
    EXPECT_EQ(dt1s, (BulkDumpSize + size - 1) / size);
  }
}

TEST(OneWaySend, TheLastPauseIsKeptBetweenMessages) {
  StartWithSim(5);
  Xfer.PayloadSize = 256;
  Xfer.PauseMs = 40;
  // The bound below works out as 266 * 320 / 1000 = 85 ms a message (85.12 rounded down), plus 40
  // ms pause, times 136 = 17000 ms. Rounding down keeps it a true lower limit.
  const uint32_t start = NowMs();
  TransferReport report;
  SendBankOneWay(Pattern(21), report);
  ASSERT_EQ(report.Outcome, XferOutcome::Done);
  // 136 messages of 266 bytes at 320 us a byte, each followed by its pause.
  EXPECT_GE(NowMs() - start, 136u * (266u * 320u / 1000u + 40u));
}

TEST(OneWaySend, WhatItRefusesAndWhatItFinds) {
  // Patch bytes never filled: nothing is sent.
  StartWithSim(5);
  Bank bank = Pattern(21);
  // A single fill byte in one patch is enough to refuse the whole bank.
  bank[PatchOffset(7) + 3] = ShortDumpFill;
  TransferReport report;
  SendBankOneWay(bank, report);
  EXPECT_EQ(report.Outcome, XferOutcome::Incomplete);
  EXPECT_EQ(report.Text, "BANK INCOMPLETE : NOT SENT !");
  EXPECT_TRUE(MemoryHolds(Pattern(5)));

  // Reverb data never filled (a bank fetched from nothing): the patches go.
  StartWithSim(5);
  bank = Pattern(21);
  std::fill(bank.begin() + ReverbAreaOffset, bank.end(), ShortDumpFill);
  // The report is reused through this test; a fresh one keeps the last part's outcome, text and
  // flags from satisfying the next checks.
  report = TransferReport{};
  SendBankOneWay(bank, report);
  EXPECT_EQ(report.Outcome, XferOutcome::Done);
  EXPECT_FALSE(report.ReverbSent);
  EXPECT_EQ(report.Text, "64 PATCHES SENT, NO REVERB DATA TO SEND");
  EXPECT_TRUE(MemoryHolds(bank, ReverbAreaOffset));
  // The instrument's own reverb data, still from seed 5, must survive: sending the fill bytes
  // would have overwritten it.
  EXPECT_TRUE(std::equal(Sim.Memory.begin() + ReverbAreaOffset, Sim.Memory.end(), Pattern(5).begin() + ReverbAreaOffset));

  // The memory-protect switch: nothing changes, and the message names it.
  StartWithSim(5);
  SimLine.MemoryProtect = true;
  report = TransferReport{};
  SendBankOneWay(Pattern(21), report);
  EXPECT_EQ(report.Outcome, XferOutcome::NotStored);
  EXPECT_EQ(report.Text, "NOT STORED : D-50 MEMORY PROTECT ON ?");
  EXPECT_TRUE(MemoryHolds(Pattern(5)));
  // Shows that the writes did reach the instrument and were turned away there, rather than never
  // having been sent.
  EXPECT_GT(SimLine.ProtectedWrites, 0u);

  // Nobody answers.
  StartWithSim(5);
  SimSetFault(SimFault::Silence);
  report = TransferReport{};
  SendBankOneWay(Pattern(21), report);
  EXPECT_EQ(report.Outcome, XferOutcome::NoAnswer);
  // The text says SENT because silence doesn't prove the data was lost, so the memory isn't
  // checked here.
  EXPECT_EQ(report.Text, "SENT, NO ANSWER : CABLE, CHANNEL, EXCL. ?");

  // A loop brings the first message back: the send stops at once.
  StartWithSim(5);
  SimLine.Loop = true;
  report = TransferReport{};
  SendBankOneWay(Pattern(21), report);
  EXPECT_EQ(report.Outcome, XferOutcome::Loop);
  // A whole bank takes well over a hundred messages, so three at most means the loop was noticed
  // at the start of the send.
  EXPECT_LE(Sim.Received.size(), 3u);
}

// A router that passes at most 256 bytes a message: the D-50's own bulk
// dump (266-byte packets) and a one-way send of 256 data bytes fail, a
// one-way send of 128 and the patch-by-patch fetch (235-byte answers) work.
TEST(OneWaySend, ALineWithA256ByteLimit) {
  StartWithSim(5);
  SimLine.LineLimit = 256;
  // 256 data bytes and 10 of framing make 266, over the limit of 256; the preset's 128 make 138
  // and pass.
  Xfer.PayloadSize = 256;
  TransferReport report;
  SendBankOneWay(Pattern(21), report);
  EXPECT_EQ(report.Outcome, XferOutcome::NotStored);
  EXPECT_EQ(report.Text, "NOT STORED : MEMORY PROTECT ON ? SIZE 64 ?");
  EXPECT_TRUE(MemoryHolds(Pattern(5), ReverbAreaOffset)) << "no patch message passed";

  std::string error;
  // The preset changes the live settings in place, so the next send already uses 128-byte payloads
  // while the line limit stays on.
  ASSERT_TRUE(ParseTransferSettings("router256", Xfer, error));
  report = TransferReport{};
  SendBankOneWay(Pattern(21), report);
  EXPECT_EQ(report.Outcome, XferOutcome::Done) << report.Text;
  EXPECT_TRUE(MemoryHolds(Pattern(21)));

  Bank fetched = Pattern(9);
  report = TransferReport{};
  FetchPatches(fetched, report);
  EXPECT_EQ(report.Outcome, XferOutcome::Done) << report.Text;
  // By now the instrument holds seed 21 from the send before, and that is what the fetch must
  // bring, not the seed 5 it started with.
  EXPECT_TRUE(std::equal(fetched.begin(), fetched.begin() + ReverbAreaOffset, Sim.Memory.begin()));

  // The handshake dump: the first DAT never arrives.
  SimStartBulkDump(NowMs());
  ReceiveBank();
  EXPECT_TRUE(Handshake.HandshakeFailed);
  EXPECT_TRUE(Shown("NO RESPONSE FROM TARGET !"));
  EXPECT_GT(SimLine.DroppedLong, 0u);
}

// Long answers delivered in pieces are put together again.
TEST(PatchFetch, ChunkedDeliveryIsReassembled) {
  StartWithSim(5);
  // A 235-byte answer now comes as pieces of 64, 64, 64 and 43 bytes.
  SimLine.ChunkSize = 64;
  Bank bank = Pattern(9);
  TransferReport report;
  FetchPatches(bank, report);
  EXPECT_EQ(report.Outcome, XferOutcome::Done) << report.Text;
  EXPECT_TRUE(std::equal(bank.begin(), bank.begin() + ReverbAreaOffset, Sim.Memory.begin()));
}

TEST(ReadBack, FindsExactlyTheSlotsChangedBehindItsBack) {
  StartWithSim(5);
  const Bank bank = Pattern(21);
  TransferReport report;
  // The send makes instrument and bank equal first; without it all 64 slots would differ and the
  // changed ones wouldn't stand out.
  SendBankOneWay(bank, report);
  ASSERT_EQ(report.Outcome, XferOutcome::Done);
  report = TransferReport{};
  VerifyBank(bank, report);
  EXPECT_TRUE(report.Differing.empty());
  EXPECT_EQ(report.Text, "ALL 64 SLOTS MATCH");
  // Flipping the lowest bit always changes the byte and keeps it within 7 bits. Slot 64 covers the
  // end of the range.
  for (int slot : {3, 12, 64}) Sim.Memory[PatchOffset(slot) + 100] ^= 0x01;
  Sim.Memory[ReverbAreaOffset + 5] ^= 0x01;   // not a slot: not compared
  report = TransferReport{};
  VerifyBank(bank, report);
  EXPECT_EQ(report.Differing, (std::vector<int>{3, 12, 64}));
  EXPECT_EQ(report.Text, "SLOTS 3, 12, 64 DIFFER");
}

// As many slots are listed as fit in 44 characters, and the rest are counted. The row with all 64
// fills exactly 44 with seven slots; in the row of ten, a sixth two-digit slot would bring 42
// characters to 46.
TEST(ReadBack, DifferTextFitsTheMessageLine) {
  std::vector<int> all;
  for (int i = 1; i <= 64; ++i) all.push_back(i);
  const struct {
    std::vector<int> Slots;
    const char* Text;
  } cases[] = {
      {{}, "ALL 64 SLOTS MATCH"},
      {{12}, "SLOT 12 DIFFERS"},
      {{3, 40}, "SLOTS 3, 40 DIFFER"},
      {{10, 20, 30, 40, 50, 60, 61, 62, 63, 64}, "SLOTS 10, 20, 30, 40, 50 AND 5 MORE DIFFER"},
      {all, "SLOTS 1, 2, 3, 4, 5, 6, 7 AND 57 MORE DIFFER"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DifferText(c.Slots), c.Text);
    EXPECT_LE(DifferText(c.Slots).size(), 44u);
  }
}

// Every finding of the connection test, each with its cause.
TEST(MidiCheckTest, EachCaseSaysItsCause) {
  const struct {
    const char* Name;
    const char* Directive;
    MidiCheckResult Result;
    const char* Line;
  } cases[] = {
      {"answers", "", MidiCheckResult::Answered, "D-50 ANSWERS ON CH 1 : TEMPNAME"},
      {"another channel", "channel 5", MidiCheckResult::OtherUnit, "NO ANSWER ON CH 1, D-50 ANSWERS ON CH 5 !"},
      {"silence", "fault silence", MidiCheckResult::NoAnswer, "NO ANSWER FROM THE D-50 ON ANY CHANNEL !"},
      {"a loop", "loop on", MidiCheckResult::Loop, "OUR OWN MESSAGES COME BACK : A MIDI LOOP !"},
      {"answers cut off", "fault cut", MidiCheckResult::CutOff, "ANSWERS CUT OFF : INTERFACE DROPS SYSEX !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithSim(5);
    const std::string name = "TEMPNAME";
    // Names are stored as positions in NameCharset, not as ASCII. The places after the name's
    // eight letters get position 0, which must not show in the expected line.
    for (size_t i = 0; i < PatchNameLength; ++i)
      Sim.Temp[PatchNameOffset + i] =
          static_cast<uint8_t>(i < name.size() ? NameCharset.find(name[i]) : 0);
    std::string error;
    if (*c.Directive != '\0') {
      ASSERT_TRUE(SimDirective(c.Directive, NowMs(), error)) << error;
    }
    const MidiCheck check = CheckMidi();
    EXPECT_EQ(check.Result, c.Result);
    const auto lines = MidiCheckLines(check);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.Line);
    for (const auto& l : lines) EXPECT_LE(l.size(), 44u) << l;
    if (c.Result == MidiCheckResult::NoAnswer) {
      const auto report = MidiCheckReport(check);
      ASSERT_EQ(report.size(), 5u);
      for (const char* cause : {"cable", "port", "MIDI channel", "exclusive"})
        EXPECT_TRUE(std::any_of(report.begin(), report.end(), [&](const std::string& l) { return l.find(cause) != std::string::npos; })) << cause;
      // The simulator records a request even when it stays silent, so this also proves that the
      // search over the 16 channels doesn't repeat requests.
      EXPECT_EQ(Sim.Received.size(), 16u) << "one request on each unit";
    }
  }
}

// Items apply from left to right, so a later one wins: "router256,pause=50" keeps the preset's 128
// and changes only the pause, and "default" after "size=256" goes back to 64. A text with any bad
// item changes nothing: "size=128," leaves the size at 64.
TEST(TransferSettings, ParsesSettingsAndPresets) {
  const struct {
    const char* Text;
    bool Ok;
    uint16_t Size, Pause;
    uint8_t Retries;
  } cases[] = {
      {"size=128", true, 128, 25, 2},
      {"size=256,pause=0,retries=5", true, 256, 0, 5},
      {"router256", true, 128, 25, 2},
      {"router256,pause=50", true, 128, 50, 2},
      {"size=256,default", true, 64, 25, 2},
      {"size=100", false, 64, 25, 2},
      {"pause=2001", false, 64, 25, 2},
      {"pause=-1", false, 64, 25, 2},
      {"retries=10", false, 64, 25, 2},
      {"size=128,", false, 64, 25, 2},
      {"speed=fast", false, 64, 25, 2},
      {"", false, 64, 25, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // A new object for each row, so the 64, 25 and 2 expected of a refused text are the untouched
    // defaults.
    TransferSettings s;
    std::string error;
    EXPECT_EQ(ParseTransferSettings(c.Text, s, error), c.Ok) << error;
    EXPECT_EQ(s.PayloadSize, c.Size);
    EXPECT_EQ(s.PauseMs, c.Pause);
    EXPECT_EQ(s.Retries, c.Retries);
    if (!c.Ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(SimLineTest, DirectivesAndPieces) {
  SimLine = SimLineState{};
  std::string error;
  const struct {
    const char* Line;
    bool Ok;
  } cases[] = {{"protect on", true}, {"protect maybe", false}, {"limit 256", true}, {"limit 3", false},
               {"limit off", true},  {"chunk 64", true},       {"chunk x", false},   {"loop on", true}};
  // The directives add up in one state, and a refused one must leave it alone: "protect maybe" and
  // "chunk x" don't disturb the protect and chunk settings made before them, as the status line
  // then shows.
  for (const auto& c : cases) EXPECT_EQ(SimDirective(c.Line, 0, error), c.Ok) << c.Line;
  EXPECT_EQ(SimLineStatus(), "protect on, limit off, chunk 64, loop on");
  Bytes m(150, 0x01);
  m.front() = SysexStart;
  m.back() = SysexEnd;
  // 150 bytes split into 64, 64 and 22; a message shorter than the chunk size stays in one piece.
  const auto pieces = SimLineChunks(m);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 64u);
  EXPECT_EQ(pieces[2].size(), 22u);
  EXPECT_EQ(SimLineChunks(Bytes{0x90, 60, 100}).size(), 1u);
  // SimLine is global to the process, so protect and loop left on could upset tests that run
  // later.
  SimLine = SimLineState{};
}

// The librarian's commands as a user meets them, in a headless run against
// the simulated D-50: L F, S W with the read-back after it (a slot changed
// on the instrument in between), K, and the read-back after S T.
TEST(TransferFlows, FetchWriteVerifyAndCheckFromTheLibrarian) {
  const std::string dir = MakeTempDir();
  const Bank instrument = Pattern(5), init = Pattern(9);
  WriteFile(dir + "/SIM.D50", std::string(instrument.begin(), instrument.end()));
  WriteFile(dir + "/INITBANK.D50", std::string(init.begin(), init.end()));
  Bank changed = init;
  // One changed bit in slot 5 is what the first read-back has to find.
  changed[PatchOffset(5) + 200] ^= 1;
  WriteFile(dir + "/CHANGED.D50", std::string(changed.begin(), changed.end()));
  // While the first VERIFY prompt waits, the memory is saved before CHANGED.D50 replaces it; the
  // other way round, SENT.D50 would hold the change. The later S T sends the bank again and
  // overwrites slot 5, which is why the second read-back finds all slots equal.
  const std::string script =
      "idle\nkey SPACE\nidle\nkey SPACE\nwait 8000\nidle\n"
      "key L\nidle\nkey F\nidle\n"
      "key S\nidle\nkey D\nidle\nkey S\nidle\ntype FETCHED\nidle\nkey ENTER\nidle\n"
      "key RIGHT\nidle\nkey S\nidle\nkey W\nidle\n"
      "d50 save SENT.D50\nd50 memory CHANGED.D50\nkey Y\nidle\n"
      "key K\nidle\n"
      "key S\nidle\nkey T\nidle\nd50 load\nwait 30000\nidle\nkey Y\nidle\n"
      "key Q\nidle\nkey Y\nwait 1000\n";
  const HarnessRun run = RunHeadless(script, {"--midi", "sim:SIM.D50"}, dir);
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  const std::string& t = run.Transcript;
  size_t at = 0;
  for (const char* shown : {"LOAD ? T>arget, F>etch, D>isk, S>ysex, <Esc>", "FETCHING PATCH 1 OF 64  Any key stops",
                            "FETCHING PATCH 64 OF 64  Any key stops", "64 PATCHES FETCHED : REVERB DATA AS BEFORE",
                            "SAVE ? T>arget, W>rite, D>isk, S>ysex, <Esc>", "SENDING PATCH 1 OF 64  Any key stops",
                            "SENDING REVERB DATA  Any key stops", "BANK SENT ONE WAY : 64 PATCHES AND REVERB",
                            "VERIFY ?   Y>es,   N>o", "SLOT 5 DIFFERS", "CHECKING MIDI ....", "D-50 ANSWERS ON CH 1 :",
                            "SENDING TO TARGET  Please Stand By ....", "VERIFY ?   Y>es,   N>o", "ALL 64 SLOTS MATCH"}) {
    // Each search starts where the last text was found, so the texts must come in this order and
    // the second VERIFY prompt can't be matched by the first. A missing text leaves the position
    // alone, so the ones after it are still checked.
    const size_t next = t.find(std::string("msg ") + shown, at);
    EXPECT_NE(next, std::string::npos) << shown << "\n" << t.substr(at, 2000);
    if (next != std::string::npos) at = next;
  }
  // The fetched bank: the D-50's patches, bank 1's reverb data as they were.
  const std::string fetched = ReadFile(dir + "/FETCHED.D50");
  // Has to stop the test on a wrong size, because substr throws when its start lies past the end
  // of a short file.
  ASSERT_EQ(fetched.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(fetched.substr(0, ReverbAreaOffset) == std::string(instrument.begin(), instrument.begin() + ReverbAreaOffset));
  EXPECT_TRUE(fetched.substr(ReverbAreaOffset) == std::string(init.begin() + ReverbAreaOffset, init.end()));
  // Bank 2 written one way.
  const std::string sent = ReadFile(dir + "/SENT.D50");
  ASSERT_EQ(sent.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(sent.substr(0, BulkDumpSize) == std::string(init.begin(), init.begin() + BulkDumpSize));
}
