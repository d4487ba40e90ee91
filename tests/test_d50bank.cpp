// d50bank run as a program: imports and exports with the real recordings and
// the own fixtures,
// listing, comparing and copying, and its errors and exit codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/d50sim.h"
#include "midi/d50sysex.h"
#include "midi/syxfile.h"
#include "model/bank.h"
#include "support.h"

namespace {

// Result of one finished run. ExitCode stays -1 when fork fails or the program dies by a signal,
// so a crash can never pass for one of the expected codes 0, 1 or 2.
struct ToolRun {
  int ExitCode = -1;
  std::string Out, Err;
};

// Takes the directory part of D50EDIT_BIN and appends the tool's name, so both programs must be
// built into the same directory. Without a slash find_last_of gives npos, npos + 1 wraps to 0 and
// the result is plain "d50bank".
std::string ToolPath() {
  std::string edit = D50EDIT_BIN;
  return edit.substr(0, edit.find_last_of('/') + 1) + "d50bank";
}

// Runs d50bank with `args` in `dir`; `initBank` (when not empty) goes into
// D50_INITBANK, otherwise D50_INITBANK is unset.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& dir,
                const std::string& initBank = "", const std::string& tool = ToolPath()) {
  // The child opens these after its chdir, so `dir` has to be an absolute path; the same goes for
  // `tool`. Output goes to files rather than pipes, so a long listing cannot block the child while
  // the parent waits.
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // _exit leaves without running the atexit handlers or flushing the stdio buffers copied from
    // the test process, which would print pending test output twice. 127 therefore means that the
    // directory or the program could not be entered.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    // Unset explicitly, because a D50_INITBANK in the developer's own environment would otherwise
    // reach the tool and change the outcome of the tests.
    if (initBank.empty()) ::unsetenv("D50_INITBANK");
    else ::setenv("D50_INITBANK", initBank.c_str(), 1);
    // O_TRUNC makes each run replace the output of the run before in the same directory, so Out
    // and Err belong to one run only.
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // execv wants an array of non-const pointers but does not write through them, hence the casts.
    // argv[0] is the tool itself, and the list must end in a null pointer.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ToolRun run;
  int status = 0;
  // waitpid both collects the child and guarantees that its output files are complete before they
  // are read below.
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  return run;
}

// Decodes the name field of patch 1..64 straight from a bank image; the image must reach past that
// field. Trailing blanks are stripped, so a name made of blanks comes back as "".
std::string Name(const std::string& bank, int patch) {
  std::string name = NameText(reinterpret_cast<const uint8_t*>(bank.data()) + PatchOffset(patch) + PatchNameOffset,
                              PatchNameLength);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Every test runs on the real recordings and on the project's own fixtures.
class D50Bank : public ::testing::TestWithParam<FixtureSet> {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests can rely on rob.D50
  // existing in Dir and on Rob having BankSize bytes. The return after SkipWithout is needed
  // because the helper cannot leave SetUp by itself.
  void SetUp() override {
    if (SkipWithout(Set)) return;
    ASSERT_TRUE(Exists(ToolPath())) << ToolPath() << " is not built";
    Dir = MakeTempDir();
    // Runs with no INITBANK and no --into: a full bank dump needs no other bank as its base.
    const ToolRun r = RunTool({"import", Set.Path(Set.Bank), "rob.D50"}, Dir);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    Rob = ReadFile(Dir + "/rob.D50");
    ASSERT_EQ(Rob.size(), static_cast<size_t>(BankSize));
  }
  const FixtureSet& Set = GetParam();
  std::string Dir;
  std::string Rob;   // the bank dump as a .D50
};

}  // namespace

// What a sequencer records of a real handshake dump from the D-50 (its own
// messages: the 13-byte WSD, 136 DAT packets of 256 bytes, EOD), made by the
// simulated D-50 with the real bank, the host's ACKs answering it.
std::string RecordedHandshakeDump(std::array<uint8_t, BulkDumpSize>& memory) {
  // Sim is global, so it is reset first, or the state of an earlier dump would leak into this one.
  Sim = SimState{};
  // The mask keeps each byte a legal 7-bit data byte. The i / 448 term tells the patches apart:
  // byte 0 of patch 3 is 896 * 5 = 4480, which is 0 modulo 128 just as in patch 1, and the added 2
  // makes it 2. A patch stored in the wrong place is thus noticed.
  for (size_t i = 0; i < Sim.Memory.size(); ++i) Sim.Memory[i] = static_cast<uint8_t>((i * 5 + i / 448) & 0x7F);
  memory = Sim.Memory;
  std::string recording;
  // The limit has to exceed the longest message of the dump, 266 bytes.
  MidiSplitter in = SplitterWithLimit(1024);
  uint32_t now = 0;
  SimStartBulkDump(now);
  // The guard ends the loop if the handshake stalls; the DumpsDone check below then reports it
  // instead of the test hanging.
  for (int guard = 0; guard < 100000 && Sim.Phase != SimPhase::Idle; ++guard) {
    std::vector<uint8_t> out;
    SimTakeOutput(out, ++now);
    MidiMessage m;
    for (uint8_t b : out) {
      // Output may arrive in pieces, so bytes are collected until a whole message is complete.
      // Each one is acknowledged at once, as the simulator waits for the answer before going on.
      // The ACK itself is not appended, so the recording holds the D-50's side only.
      if (!SplitterPush(in, b, m)) continue;
      recording.append(m.Bytes.begin(), m.Bytes.end());
      const auto ack = BuildAck(0);
      SimReceive(ack.data(), ack.size(), now);
    }
  }
  // EXPECT and not ASSERT, because the fatal macros can only be used in functions returning void.
  EXPECT_EQ(Sim.DumpsDone, 1u);
  return recording;
}

TEST(D50BankImport, ARecordingOfARealHandshakeDump) {
  ASSERT_TRUE(Exists(ToolPath())) << ToolPath() << " is not built";
  const std::string Dir = MakeTempDir();
  std::array<uint8_t, BulkDumpSize> memory{};
  const std::string recording = RecordedHandshakeDump(memory);
  // The length is passed explicitly since the message contains zero bytes, which would end a plain
  // C string early.
  ASSERT_EQ(recording.substr(0, 13), std::string("\xF0\x41\x00\x14\x40\x02\x00\x00\x02\x0F\x00\x6D\xF7", 13));
  // WSD, then 135 full packets of 256 data bytes plus 10 bytes of framing, a last packet with 128
  // data bytes (138), and EOD. The data adds up to 135 * 256 + 128 = 34688 bytes.
  ASSERT_EQ(recording.size(), 13u + 135u * 266u + 138u + 6u);
  WriteFile(Dir + "/dump.syx", recording);
  const ToolRun r = RunTool({"import", "dump.syx", "dump.D50"}, Dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string bank = ReadFile(Dir + "/dump.D50");
  ASSERT_EQ(bank.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), reinterpret_cast<const uint8_t*>(bank.data())));
  // The dump ends before the bank file does. The remainder is filled with 80, which cannot occur
  // as 7-bit data and so marks bytes that were never received.
  EXPECT_TRUE(std::all_of(bank.begin() + BulkDumpSize, bank.end(), [](char c) { return c == '\x80'; }));
}

TEST_P(D50Bank, ImportsTheRecordings) {
  EXPECT_EQ(Name(Rob, 1), Set.BankName1);
  EXPECT_EQ(Name(Rob, 2), Set.BankName2);
  EXPECT_EQ(Name(Rob, 4), Set.BankName4);
  EXPECT_EQ(Name(Rob, 63), "");
  EXPECT_TRUE(std::all_of(Rob.begin() + BulkDumpSize, Rob.end(), [](char c) { return c == '\x80'; }));

  // A single patch into slot 5 of that bank changes only that slot.
  ToolRun r = RunTool({"import", Set.Path(Set.Patch), "vib.D50", "--into", "rob.D50", "--slot", "5"},
                      Dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string vib = ReadFile(Dir + "/vib.D50");
  ASSERT_EQ(vib.size(), Rob.size());
  EXPECT_EQ(Name(vib, 5), Set.PatchName);
  // Slot 5 covers bytes 1792 to 2239. ASSERT stops at the first difference outside it instead of
  // reporting thousands.
  for (int i = 0; i < BankSize; ++i) {
    if (i >= PatchOffset(5) && i < PatchOffset(6)) continue;
    ASSERT_EQ(vib[i], Rob[i]) << "byte " << i;
  }

  // 64 single patches fill every slot in file order, over the shipped INITBANK.D50.
  r = RunTool({"import", Set.Path(Set.Patches), "all.D50"}, Dir, Dir + "/rob.D50");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string all = ReadFile(Dir + "/all.D50");
  EXPECT_EQ(Name(all, 1), Set.PatchesFirst);
  EXPECT_EQ(Name(all, 26), Set.PatchName);
  EXPECT_EQ(Name(all, 64), Set.PatchesLast);
  // With all 64 slots overwritten, only the area behind the patches can still show that the base
  // bank was used.
  EXPECT_TRUE(std::equal(all.begin() + ReverbAreaOffset, all.end(), Rob.begin() + ReverbAreaOffset));
}

TEST_P(D50Bank, ExportGivesBackTheOriginalDump) {
  ToolRun r = RunTool({"export", "rob.D50", "rob.syx", "--unit", "0"}, Dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // Compares byte for byte, so message sizes, addresses, checksums and the unit number all have to
  // match the recording.
  EXPECT_EQ(ReadFile(Dir + "/rob.syx"), ReadFile(Set.Path(Set.Bank)));

  r = RunTool({"export", "rob.D50", "p4.syx", "--patch", "4", "--unit", "15"}, Dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string p4 = ReadFile(Dir + "/p4.syx");
  // A patch of 448 bytes goes out as 7 messages of 64 data bytes, each with 8 bytes in front and a
  // checksum and F7 behind: 74. Hence the unit number at index 2 and the first data at index 8.
  ASSERT_EQ(p4.size(), 7u * 74);
  EXPECT_EQ(static_cast<uint8_t>(p4[2]), 15);
  EXPECT_EQ(p4.substr(8, 64), Rob.substr(PatchOffset(4), 64));
  // and it imports back into the same slot unchanged
  r = RunTool({"import", "p4.syx", "back.D50", "--into", "rob.D50", "--slot", "4"}, Dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(ReadFile(Dir + "/back.D50"), Rob);

  // A bank with never-filled bytes cannot be sent as system exclusive.
  std::string holes = Rob;
  // Patch 2 starts at 448, so this is bank byte 458, the position the error message must name.
  holes[PatchOffset(2) + 10] = '\x80';
  WriteFile(Dir + "/holes.D50", holes);
  r = RunTool({"export", "holes.D50", "holes.syx"}, Dir);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("bank byte 458 (patch 2) holds 80"), std::string::npos) << r.Err;
  EXPECT_FALSE(Exists(Dir + "/holes.syx"));
}

TEST_P(D50Bank, BadFilesFailAndWriteNothing) {
  const std::string good = ReadFile(Set.Path(Set.Bank));
  std::string checksum = good;
  // Message 2 starts at 266; 8 header and 256 data bytes put its checksum at index 264. Flipping
  // the lowest bit keeps it a 7-bit value, so the message is still well formed and only the sum is
  // wrong.
  checksum[266 + 264] ^= 1;   // message 2's checksum
  std::string maker = good;
  // Index 1 of a message is the maker's ID, here for the message starting at 3 * 266 = 798. The
  // truncated case works the same way: message 136 starts at 135 * 266 = 35910.
  maker[266 * 3 + 1] = 0x43;  // message 4
  struct Case {
    const char* What;
    std::string File;
    std::string Error;
  } cases[] = {
      {"corrupted checksum", checksum, "message 2 at byte offset 266: checksum does not match"},
      {"truncated message", good.substr(0, good.size() - 40),
       "message 136 at byte offset 35910: cut off at the end of the file"},
      {"another maker's message", maker, "message 4 at byte offset 798: not a Roland message"},
      {"empty file", "", "empty file"},
  };
  WriteFile(Dir + "/keep.D50", Rob);
  for (const auto& c : cases) {
    WriteFile(Dir + "/in.syx", c.File);
    // --into supplies a valid base bank, so the failure can only come from the input file.
    ToolRun r = RunTool({"import", "in.syx", "new.D50", "--into", "rob.D50"}, Dir);
    EXPECT_EQ(r.ExitCode, 1) << c.What;
    EXPECT_NE(r.Err.find(c.Error), std::string::npos) << c.What << ": " << r.Err;
    EXPECT_FALSE(Exists(Dir + "/new.D50")) << c.What;
    // An existing output stays as it was.
    r = RunTool({"import", "in.syx", "keep.D50"}, Dir);
    EXPECT_EQ(r.ExitCode, 1) << c.What;
    EXPECT_EQ(ReadFile(Dir + "/keep.D50"), Rob) << c.What;
    // Listing has to check the whole file before printing, or the good messages ahead of the bad
    // one would show up in Out.
    r = RunTool({"list", "in.syx"}, Dir);
    EXPECT_EQ(r.ExitCode, 1) << c.What;
    EXPECT_TRUE(r.Out.empty()) << c.What;
  }
  // 64 patches do not fit from slot 2; no INITBANK anywhere.
  ToolRun r = RunTool({"import", Set.Path(Set.Patches), "x.D50", "--into", "rob.D50", "--slot", "2"},
                      Dir);
  // Starting at slot 2, the last patch would land in slot 2 + 63 = 65.
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("64 patches do not fit from slot 2"), std::string::npos) << r.Err;
}

TEST_P(D50Bank, FindsTheShippedInitBank) {
  // The program copied to DIR/bin, run in DIR/work: INITBANK.D50 is looked
  // for in the current directory, then in the directory above the program.
  ASSERT_EQ(::mkdir((Dir + "/bin").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((Dir + "/work").c_str(), 0755), 0);
  const std::string tool = Dir + "/bin/d50bank";
  WriteFile(tool, ReadFile(ToolPath()));
  // execv needs execute permission, which copying the contents alone does not carry over.
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  const std::string work = Dir + "/work";
  const std::vector<std::string> import{"import", Set.Path(Set.Patch), "x.D50"};

  // Neither work nor Dir holds an INITBANK.D50 yet and the environment variable is unset, so the
  // search has to come up empty.
  ToolRun r = RunTool(import, work, "", tool);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("INITBANK.D50 not found"), std::string::npos) << r.Err;
  EXPECT_FALSE(Exists(work + "/x.D50"));

  // The two candidate banks differ in one letter of patch 2's name. The import itself fills slot
  // 1, so the name in slot 2 tells which INITBANK.D50 was taken.
  std::string other = Rob;
  other[PatchOffset(2) + PatchNameOffset] = 26;   // "Z" as the first letter of patch 2
  WriteFile(Dir + "/INITBANK.D50", Rob);          // above the program
  r = RunTool(import, work, "", tool);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Name(ReadFile(work + "/x.D50"), 2), Set.BankName2);
  WriteFile(work + "/INITBANK.D50", other);       // the current directory comes first
  r = RunTool(import, work, "", tool);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string x = ReadFile(work + "/x.D50");
  EXPECT_EQ(Name(x, 1), Set.PatchName);
  EXPECT_EQ(Name(x, 2), "Z" + Set.BankName2.substr(1));
}

TEST_P(D50Bank, ListDiffAndCopy) {
  ToolRun r = RunTool({"list", "rob.D50"}, Dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // rfind with position 0 can match only at the start, so this is a "begins with" test. The second
  // column counts 8 banks of 8: patch 64 is 63 / 8 + 1 = 8 and 63 % 8 + 1 = 8, shown as 88.
  EXPECT_EQ(r.Out.rfind(" 1  11  " + Set.BankName1 + "\n 2  12  " + Set.BankName2 + "\n", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("\n 4  14  " + Set.BankName4 + "\n"), std::string::npos);
  EXPECT_NE(r.Out.find("\n64  88  \nReverb data: complete\n"), std::string::npos) << r.Out;
  r = RunTool({"list", Set.Path(Set.Bank)}, Dir);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_NE(r.Out.find(" 2  12  " + Set.BankName2 + "\n"), std::string::npos);
  r = RunTool({"list", Set.Path(Set.Patch)}, Dir);
  EXPECT_EQ(r.Out, " 1  11  " + Set.PatchName + "\nReverb data: none (single patches)\n");
  std::string shortDump = Rob;
  // The reverb data starts at 64 * 448 = 28672, so keeping 30000 bytes leaves 30000 - 28672 = 1328
  // of its 6016.
  std::fill(shortDump.begin() + 30000, shortDump.end(), '\x80');
  WriteFile(Dir + "/short.D50", shortDump);
  r = RunTool({"list", "short.D50"}, Dir);
  EXPECT_NE(r.Out.find("Reverb data: incomplete (1328 of 6016 bytes)"), std::string::npos) << r.Out;

  // copy patch 4 into slot 7 of a copy; diff names the slot and its blocks.
  WriteFile(Dir + "/dst.D50", Rob);
  r = RunTool({"copy", "rob.D50:4", "dst.D50:7"}, Dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string dst = ReadFile(Dir + "/dst.D50");
  EXPECT_EQ(dst.substr(PatchOffset(7), PatchSize), Rob.substr(PatchOffset(4), PatchSize));
  // Everything before and behind slot 7 must be untouched, including the reverb data.
  EXPECT_EQ(dst.substr(0, PatchOffset(7)), Rob.substr(0, PatchOffset(7)));
  EXPECT_EQ(dst.substr(PatchOffset(8)), Rob.substr(PatchOffset(8)));
  r = RunTool({"diff", "rob.D50", "dst.D50"}, Dir);
  ASSERT_EQ(r.ExitCode, 1) << "they differ, as diff and cmp say it: " << r.Err;
  EXPECT_NE(r.Out.find(" 7  17  \"" + Name(Rob, 7) + "\" / \"" + Set.BankName4 + "\": "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("1 patch differs\nReverb data: same\n"), std::string::npos) << r.Out;

  // One block and the reverb data changed.
  std::string changed = Rob;
  // Flipping the lowest bit changes the value while keeping it below 80, so it counts as different
  // data and not as a hole.
  changed[PatchOffset(3) + LowerCommon + 20] ^= 1;
  changed[ReverbAreaOffset + 5] ^= 1;
  WriteFile(Dir + "/changed.D50", changed);
  r = RunTool({"diff", "rob.D50", "changed.D50"}, Dir);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Out.find(" 3  13  \"" + Set.BankName3 + "\": lower common\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Reverb data: differ"), std::string::npos) << r.Out;
  // A .D50 file and a system exclusive file can be compared directly, as both are turned into
  // banks first.
  r = RunTool({"diff", "rob.D50", Set.Path(Set.Bank)}, Dir);
  EXPECT_EQ(r.ExitCode, 0) << "the same";
  EXPECT_NE(r.Out.find("0 patches differ\nReverb data: same\n"), std::string::npos) << r.Out;

  // A copy into something that is not a bank file leaves it alone.
  r = RunTool({"copy", "rob.D50:1", Set.Path(Set.Patch) + ":1"}, Dir);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("not a .D50 bank file"), std::string::npos) << r.Err;
}

TEST_P(D50Bank, UsageAndHelp) {
  // One byte over the limit, the smallest size that has to be refused.
  WriteFile(Dir + "/big.syx", std::string(SyxFileLimit + 1, '\xF0'));
  struct Case {
    std::vector<std::string> Args;
    int Exit;
    const char* Text;   // expected in stdout (exit 0) or stderr
  } cases[] = {
      {{}, 2, "usage:"},
      {{"--help"}, 0, "d50bank list FILE"},
      {{"list", "--help"}, 0, "usage: d50bank list FILE"},
      {{"import", "--help"}, 0, "--into FILE"},
      {{"export", "--help"}, 0, "136 DT1 messages"},
      {{"diff", "--help"}, 0, "usage: d50bank diff A B"},
      {{"copy", "--help"}, 0, "usage: d50bank copy SRC:N DST:M"},
      {{"shuffle"}, 2, "unknown command \"shuffle\""},
      {{"list"}, 2, "list takes one file"},
      {{"import", "a.syx"}, 2, "import takes an input and an output file"},
      {{"import", "a.syx", "b.D50", "--slot", "65"}, 2, "--slot takes a patch number 1..64"},
      {{"import", "a.syx", "b.D50", "--slot"}, 2, "--slot needs a value"},
      {{"import", "a.syx", "b.D50", "--colour", "red"}, 2, "unknown option --colour"},
      {{"export", "rob.D50", "x.syx", "--unit", "16"}, 2, "--unit takes a unit number 0..15"},
      {{"export", "rob.D50", "x.syx", "--patch", "0"}, 2, "--patch takes a patch number 1..64"},
      {{"copy", "rob.D50", "dst.D50:1"}, 2, "is not FILE:N"},
      {{"copy", "rob.D50:1", "dst.D50:65"}, 2, "is not FILE:M"},
      // An unknown option is wrong usage, not a file that cannot be read.
      {{"list", "--all", "rob.D50"}, 2, "unknown option --all"},
      {{"diff", "rob.D50", "rob.D50", "--quiet"}, 2, "unknown option --quiet"},
      {{"copy", "rob.D50:1", "rob.D50:2", "--force"}, 2, "unknown option --force"},
      {{"list", "missing.D50"}, 1, "cannot read missing.D50"},
      {{"diff", "rob.D50", "missing.D50"}, 2, "cannot read missing.D50"},   // diff's trouble, as diff and cmp
      // The librarian's limit: one for both.
      {{"import", "big.syx", "out.D50"}, 1, "cannot read big.syx: larger than 1048576 bytes"},
      {{"list", "big.syx"}, 1, "cannot read big.syx: larger than 1048576 bytes"},
  };
  // Several cases name files that do not exist, such as a.syx, and still expect 2: wrong usage
  // must be found before a file is opened, or the result would be 1 with "cannot read".
  for (const auto& c : cases) {
    const ToolRun r = RunTool(c.Args, Dir);
    std::string what;
    for (const auto& a : c.Args) what += a + " ";
    EXPECT_EQ(r.ExitCode, c.Exit) << what;
    // Help that was asked for belongs on stdout, while complaints go to stderr; looking in just
    // one stream checks that too.
    EXPECT_NE((c.Exit == 0 ? r.Out : r.Err).find(c.Text), std::string::npos) << what << ": " << r.Out << r.Err;
  }
}

// A recording of a handshake dump (the own one: both sides of the cable)
// imports as the bank it carried, and lists as one.
TEST(D50BankOwn, ImportsARecordedHandshakeDump) {
  // Uses only the project's own files, so unlike the parameterized tests it does not depend on a
  // fixture set.
  const std::string dir = MakeTempDir();
  ToolRun r = RunTool({"import", OwnData("own-handshake.syx"), "hs.D50"}, dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  r = RunTool({"import", OwnData("own-bank.syx"), "dump.D50"}, dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string recorded = ReadFile(dir + "/hs.D50");
  ASSERT_EQ(recorded.size(), static_cast<size_t>(BankSize));
  // The same bank sent by handshake and as a one-way dump must give identical files, filler
  // included. Against own-bank.D50 only the part that a dump carries is compared.
  EXPECT_EQ(recorded, ReadFile(dir + "/dump.D50"));
  EXPECT_EQ(recorded.substr(0, BulkDumpSize), ReadFile(OwnData("own-bank.D50")).substr(0, BulkDumpSize));
  r = RunTool({"list", OwnData("own-handshake.syx")}, dir);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out.rfind(" 1  11  Sample 01\n 2  12  Sample 02\n", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("\n64  88  \nReverb data: complete\n"), std::string::npos) << r.Out;
}

// Runs each TEST_P above once per fixture set, with FixtureSetName supplying the suffix of the
// test name.
INSTANTIATE_TEST_SUITE_P(Data, D50Bank, ::testing::ValuesIn(FixtureSets()), FixtureSetName);

// fetch and send against the built-in simulated D-50 (--midi sim:FILE), and
// the ways they refuse: exit 1 with nothing written for a failure, 2 for a
// wrong usage.
TEST(D50BankTransfers, FetchAndSendAndWhatTheyRefuse) {
  const std::string dir = MakeTempDir();
  Bank memory;
  // Same idea as the pattern of the handshake test: 7-bit values, with i / 448 keeping patches
  // apart that would otherwise repeat every second slot.
  for (int i = 0; i < BankSize; ++i) memory[i] = static_cast<uint8_t>((i * 3 + i / 448) & 0x7F);
  const std::string memoryText(memory.begin(), memory.end());
  WriteFile(dir + "/SIM.D50", memoryText);
  Bank kept;
  // A constant filler makes visible which bytes of the existing file fetch leaves alone.
  kept.fill(0x11);
  WriteFile(dir + "/KEPT.D50", std::string(kept.begin(), kept.end()));
  WriteFile(dir + "/SHORT.D50", "not a bank");

  ToolRun r = RunTool({"fetch", "--midi", "sim:SIM.D50", "KEPT.D50"}, dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string fetched = ReadFile(dir + "/KEPT.D50");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of binary bytes.
  EXPECT_TRUE(fetched.substr(0, ReverbAreaOffset) == memoryText.substr(0, ReverbAreaOffset));
  EXPECT_TRUE(fetched.substr(ReverbAreaOffset) == std::string(BankSize - ReverbAreaOffset, '\x11')) << "the reverb data kept";
  EXPECT_NE(r.Out.find("the reverb data kept"), std::string::npos) << r.Out;

  // Every run is a process of its own with its own simulated D-50, so nothing carries over from
  // the fetch; sending and verifying have to happen within this one run.
  r = RunTool({"send", "--midi", "sim", "SIM.D50", "--size", "256", "--pause", "0", "--verify"}, dir);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("all 64 slots match"), std::string::npos) << r.Out;

  // In the first case the target already exists but has only 10 bytes, so it cannot supply the
  // reverb data to keep and is refused instead of replaced.
  const struct {
    std::vector<std::string> Args;
    int Code;
    const char* Says;
  } cases[] = {
      {{"fetch", "--midi", "sim", "SHORT.D50"}, 1, "SHORT.D50: 10 bytes"},
      {{"fetch", "OUT.D50"}, 2, "--midi PORT is needed"},
      {{"fetch", "--midi", "sim", "A.D50", "B.D50"}, 2, "fetch writes one bank file"},
      {{"send", "--midi", "sim", "SIM.D50", "--size", "100"}, 2, "is not size=64|128|256"},
      {{"send", "--midi", "sim", "SIM.D50", "--transfer", "fast"}, 2, "\"fast\""},
      {{"send", "--midi", "sim", "SIM.D50", "--channel", "17"}, 2, "--channel takes 1..16"},
      {{"send", "--midi", "sim", "NONE.D50"}, 1, "NONE.D50"},
      {{"send", "--midi", "none", "SIM.D50"}, 1, "no MIDI interface answers"},
      // The simulated D-50 listens on channel 1: nothing answers on 2.
      {{"fetch", "--midi", "sim", "--channel", "2", "NEW.D50"}, 1, "patch 1 : no answer, bank unchanged !"},
  };
  for (const auto& c : cases) {
    // Names the failing case by its command and last argument, so every case needs at least one
    // argument.
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    r = RunTool(c.Args, dir);
    EXPECT_EQ(r.ExitCode, c.Code);
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
  }
  EXPECT_FALSE(Exists(dir + "/NEW.D50")) << "a failed fetch writes nothing";
  EXPECT_EQ(ReadFile(dir + "/SHORT.D50"), "not a bank");
}
