// d50bank random, mutate and blend run as programs: the same seed gives the
// same bank, the patches are legal and within the sane limits, the .syx form
// is the one export writes and import reads, the librarian loads both forms,
// and wrong usage writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/initbank.h"
#include "generate/generate.h"
#include "model/bank.h"
#include "tests/library_fixture.h"
#include "tests/support.h"

namespace {

// The tool is looked for beside the editor binary: everything after the last slash is cut off and
// d50bank put in its place. A path without a slash also works, since find_last_of then gives npos,
// npos + 1 is 0, and the bare name is left.
std::string ToolPath() {
  std::string edit = D50EDIT_BIN;
  return edit.substr(0, edit.find_last_of('/') + 1) + "d50bank";
}

// The child runs with dir as its working directory, so the bare file names the tests pass land in
// the temporary directory and cannot collide between tests.
Child Tool(const std::vector<std::string>& args, const std::string& dir) {
  ChildOptions o;
  o.Args = {ToolPath()};
  o.Args.insert(o.Args.end(), args.begin(), args.end());
  o.Dir = dir;
  return RunChild(o);
}

// n counts from 1, as slots do on the command line. The copy does not check the length, so the
// bank must reach to the end of patch n; tests of a file's size belong before this call.
PatchData PatchOf(const std::string& bank, int n) {
  PatchData p{};
  std::copy_n(bank.begin() + PatchOffset(n), PatchSize, p.begin());
  return p;
}

// The text keeps the padding up to PatchNameLength, which is why the expected names in the tests
// end in spaces.
std::string NameOf(const PatchData& p) { return NameText(p.data() + PatchNameOffset, PatchNameLength); }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Every field of every patch legal, and inside its sane window.
::testing::AssertionResult LegalAndSane(const std::string& bank) {
  for (int n = 1; n <= PatchesPerBank; ++n) {
    const PatchData p = PatchOf(bank, n);
    for (const PatchField& f : PatchFields) {
      const int v = p[static_cast<size_t>(f.Byte)];
      // The first value outside its window ends the search, and the message names its patch and
      // byte. Bytes that have no entry in PatchFields are not looked at.
      if (v < f.SaneLow || v > f.SaneHigh)
        return ::testing::AssertionFailure() << "patch " << n << " byte " << f.Byte << " holds " << v;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(D50BankGenerate, RandomWithOneSeedTwiceGivesOneBank) {
  const std::string dir = MakeTempDir();
  ASSERT_EQ(Tool({"random", "one.D50", "--seed", "1"}, dir).ExitCode, 0);
  const Child again = Tool({"random", "two.D50", "--seed", "1"}, dir);
  ASSERT_EQ(again.ExitCode, 0) << again.Err;
  EXPECT_EQ(again.Out, "written two.D50 (64 patches, seed 1)\n");
  ASSERT_EQ(Tool({"random", "other.D50", "--seed", "2"}, dir).ExitCode, 0);
  const std::string one = ReadFile(dir + "/one.D50");
  // Asserted rather than expected, because PatchOf and the reverb comparison below read at fixed
  // offsets and need a whole bank.
  ASSERT_EQ(one.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(SameBytes(ReadFile(dir + "/two.D50"), one));
  EXPECT_NE(ReadFile(dir + "/other.D50"), one);
  EXPECT_TRUE(LegalAndSane(one));
  // Named "Random 01" .. "Random 64", and 64 different patches.
  EXPECT_EQ(NameOf(PatchOf(one, 1)), "Random 01         ");
  EXPECT_EQ(NameOf(PatchOf(one, 64)), "Random 64         ");
  for (int n = 2; n <= PatchesPerBank; ++n) EXPECT_NE(PatchOf(one, n), PatchOf(one, n - 1)) << n;
  // The reverb data are the init bank's.
  Bank init{};
  MakeInitBank(init);
  EXPECT_TRUE(std::equal(init.begin() + ReverbAreaOffset, init.end(), one.begin() + ReverbAreaOffset));
  // Without a seed one is chosen and printed; that seed repeats the bank.
  const Child chosen = Tool({"random", "chosen.D50"}, dir);
  ASSERT_EQ(chosen.ExitCode, 0);
  // The output ends like "seed 1)" and a newline. Skipping the five characters of "seed " leaves
  // the number in front, and the cut at the closing bracket in the next call removes the rest,
  // giving "1".
  const std::string seed = chosen.Out.substr(chosen.Out.find("seed ") + 5);
  ASSERT_EQ(Tool({"random", "repeat.D50", "--seed", seed.substr(0, seed.find(')'))}, dir).ExitCode, 0);
  EXPECT_EQ(ReadFile(dir + "/repeat.D50"), ReadFile(dir + "/chosen.D50"));
}

TEST(D50BankGenerate, LimitsOffAndAmountZero) {
  const std::string dir = MakeTempDir();
  // The seed is fixed, so the outcome is too: this bank has at least one field outside its sane
  // window, which shows that the limits really are switched off.
  ASSERT_EQ(Tool({"random", "wild.D50", "--seed", "3", "--amount", "100", "--limits", "off"}, dir).ExitCode, 0);
  EXPECT_FALSE(LegalAndSane(ReadFile(dir + "/wild.D50")));
  // 0 %: the init patch 64 times, names aside.
  ASSERT_EQ(Tool({"random", "still.D50", "--seed", "3", "--amount", "0"}, dir).ExitCode, 0);
  const std::string still = ReadFile(dir + "/still.D50");
  PatchData init = MakeInitPatch(1);
  for (int n = 1; n <= PatchesPerBank; ++n) {
    PatchData p = PatchOf(still, n);
    // The generated names carry the slot number and would differ from the init patch's. With its
    // name copied over them, the comparison covers the remaining bytes of the patch.
    std::copy_n(init.begin() + PatchNameOffset, PatchNameLength, p.begin() + PatchNameOffset);
    EXPECT_EQ(p, init) << n;
  }
}

// The .syx form is export's one-way dump of the same bank, import reads it
// back, and the librarian loads both forms to the same bank.
TEST(D50BankGenerate, SyxByNameIsTheExportedDumpAndTheLibrarianLoadsBoth) {
  const std::string dir = MakeTempDir();
  ASSERT_EQ(Tool({"random", "gen.D50", "--seed", "1"}, dir).ExitCode, 0);
  // Seed and command are the same as for gen.D50, so only the form of the file can differ. The
  // capital letters show that the extension is recognised in upper case too.
  ASSERT_EQ(Tool({"random", "GEN.SYX", "--seed", "1"}, dir).ExitCode, 0);
  ASSERT_EQ(Tool({"export", "gen.D50", "exported.syx"}, dir).ExitCode, 0);
  EXPECT_TRUE(SameBytes(ReadFile(dir + "/GEN.SYX"), ReadFile(dir + "/exported.syx")));
  ASSERT_EQ(Tool({"import", "GEN.SYX", "back.D50"}, dir).ExitCode, 0);
  const std::string bank = ReadFile(dir + "/gen.D50");
  // A dump ends before the bank does: it carries BulkDumpSize bytes, and what follows them in a
  // .D50 cannot come back through import. Only the shared front part is therefore compared.
  EXPECT_TRUE(std::equal(bank.begin(), bank.begin() + BulkDumpSize, ReadFile(dir + "/back.D50").begin()));

  Flow f;
  f.Dir = dir;
  WriteFile(dir + "/INITBANK.D50", BankBytes(PatternBank(9)));
  const std::string script =
      "idle\nkey SPACE\nidle\nkey SPACE\nwait 8000\nidle\n"
      "key L\nidle\nkey D\nidle\nkey L\nidle\ntype GEN\nidle\nkey ENTER\nidle\n"
      "key S\nidle\nkey D\nidle\nkey S\nidle\ntype FROMD50\nidle\nkey ENTER\nidle\n"
      "key L\nidle\nkey S\nidle\nkey L\nidle\ntype GEN\nidle\nkey ENTER\nidle\n"
      "key S\nidle\nkey D\nidle\nkey S\nidle\ntype FROMSYX\nidle\nkey ENTER\nidle\n"
      "key Q\nidle\nkey Y\nwait 5000\n";
  // The script makes two passes over the same typed name, GEN. They differ in the key after the
  // first L, D for the bank file and S for the dump, and in the name saved under, so each loaded
  // form leaves its own .D50 to compare.
  f.Run = RunHeadless(script, {}, dir);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.Has("row", "1  1.Random 01         ")) << f.Run.Transcript.substr(0, 3000);
  EXPECT_TRUE(SameBytes(f.File("FROMD50.D50"), bank));
  const std::string fromSyx = f.File("FROMSYX.D50");
  // The saved file is a whole bank although its source was a dump. Its size is asserted first
  // because the comparison below reads BulkDumpSize bytes from it.
  ASSERT_EQ(fromSyx.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(std::equal(bank.begin(), bank.begin() + BulkDumpSize, fromSyx.begin()));
}

TEST(D50BankGenerate, MutateMakesVariationsOfOnePatch) {
  const std::string dir = MakeTempDir();
  ASSERT_EQ(Tool({"random", "src.D50", "--seed", "5"}, dir).ExitCode, 0);
  ASSERT_EQ(Tool({"mutate", "src.D50:7", "m1.D50", "--seed", "8", "--amount", "10"}, dir).ExitCode, 0);
  ASSERT_EQ(Tool({"mutate", "src.D50:7", "m2.D50", "--seed", "8", "--amount", "10"}, dir).ExitCode, 0);
  const std::string m = ReadFile(dir + "/m1.D50");
  EXPECT_EQ(ReadFile(dir + "/m2.D50"), m);
  const PatchData source = PatchOf(ReadFile(dir + "/src.D50"), 7);
  for (int n = 1; n <= PatchesPerBank; ++n) {
    const PatchData p = PatchOf(m, n);
    for (const PatchField& f : PatchFields) {
      const auto b = static_cast<size_t>(f.Byte);
      // The bound here is the legal maximum, not the sane window that the random bank is held to.
      ASSERT_LE(p[b], f.Max);
      if (!f.Choice) {
        // Ten percent of the field's range, rounded to the nearest whole step: a Max of 127 allows
        // (1270 + 50) / 100 = 13 steps either way, a Max of 4 allows 90 / 100 = 0, so that field
        // must stay as it was. Choice fields are exempt and need only be legal.
        ASSERT_LE(std::abs(p[b] - source[b]), (f.Max * 10 + 50) / 100) << "patch " << n << " byte " << f.Byte;
      }
    }
  }
  // The source's name stays in front and the number of the variation follows it: patch 7 of the
  // source, variation 3.
  EXPECT_EQ(NameOf(PatchOf(m, 3)), "Random 07 03      ");
  // The patch of a single-patch .syx: its slot counts its patches.
  const Child single = Tool({"mutate", OwnData("own-patch.syx") + ":1", "own.D50", "--seed", "1"}, dir);
  ASSERT_EQ(single.ExitCode, 0) << single.Err;
  EXPECT_EQ(NameOf(PatchOf(ReadFile(dir + "/own.D50"), 64)), "Own Bells 64      ");
  const Child none = Tool({"mutate", OwnData("own-patch.syx") + ":2", "none.D50"}, dir);
  // Slot 2 is well formed, so this is not wrong usage (exit 2) but a file that lacks the patch
  // asked for (exit 1).
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_NE(none.Err.find("no patch 2"), std::string::npos) << none.Err;
  EXPECT_FALSE(Exists(dir + "/none.D50"));
}

TEST(D50BankGenerate, BlendGoesFromTheFirstPatchToTheSecond) {
  const std::string dir = MakeTempDir();
  ASSERT_EQ(Tool({"random", "a.D50", "--seed", "11", "--amount", "100"}, dir).ExitCode, 0);
  ASSERT_EQ(Tool({"random", "b.syx", "--seed", "12", "--amount", "100"}, dir).ExitCode, 0);
  const Child r = Tool({"blend", "a.D50:4", "b.syx:60", "blend.D50"}, dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string blend = ReadFile(dir + "/blend.D50");
  PatchData first = PatchOf(ReadFile(dir + "/a.D50"), 4);
  // PatchOf needs the plain bank layout, and a .syx has message headers and checksums between the
  // data. Importing it first makes patch 60 reachable by its offset.
  ASSERT_EQ(Tool({"import", "b.syx", "b.D50"}, dir).ExitCode, 0);
  PatchData second = PatchOf(ReadFile(dir + "/b.D50"), 60);
  PatchData one = PatchOf(blend, 1), last = PatchOf(blend, 64);
  // The blend writes names of its own, so they are blanked on all four patches before comparing.
  // The list holds pointers because the patches themselves must change, not copies.
  for (PatchData* p : {&first, &second, &one, &last}) SetPatchName(*p, "");
  EXPECT_EQ(one, first);
  EXPECT_EQ(last, second);
  // Even the last patch, whose sound is wholly the second source's, is named after the first.
  EXPECT_EQ(NameOf(PatchOf(blend, 64)), "Random 04 64      ");
  // Between them: patch n is the blend at (n - 1) / 63.
  PatchData middle = BlendPatches(PatchOf(ReadFile(dir + "/a.D50"), 4), second, 31, 63);
  // Patch 32 lies at 31/63. The name is set after blending and replaces whatever BlendPatches left
  // there, so the blanked name of second does not disturb the comparison.
  SetPatchName(middle, "Random 04 32");
  EXPECT_EQ(PatchOf(blend, 32), middle);
}

TEST(D50BankGenerate, WrongUsageAndBadInputWriteNothing) {
  const std::string dir = MakeTempDir();
  ASSERT_EQ(Tool({"random", "ok.D50", "--seed", "1"}, dir).ExitCode, 0);
  WriteFile(dir + "/short.D50", "not a bank");
  // Exit 2 stands for a command line that is wrong in itself, 1 for one that is well formed but
  // whose input cannot be used. Says needs to be only a part of the error text.
  struct Case {
    std::vector<std::string> Args;
    int Exit;
    std::string Says;
  };
  // Several values sit just past a limit: 101 percent, slot 65 of 64, and 18446744073709551616,
  // which is 2^64 and so one more than an unsigned 64-bit seed can hold.
  const std::vector<Case> cases = {
      {{"random"}, 2, "random takes one output file"},
      {{"random", "out.D50", "--amount", "101"}, 2, "--amount takes a percentage 0..100"},
      {{"random", "out.D50", "--amount", "-5"}, 2, "--amount takes a percentage 0..100"},
      {{"random", "out.D50", "--seed", "18446744073709551616"}, 2, "--seed takes a whole number"},
      {{"random", "out.D50", "--seed", "1x"}, 2, "--seed takes a whole number"},
      {{"random", "out.D50", "--seed", "1", "--seed", "2"}, 2, "--seed given twice"},
      {{"random", "out.D50", "--limits", "maybe"}, 2, "--limits takes on or off"},
      {{"random", "out.D50", "--slot", "1"}, 2, "unknown option --slot"},
      {{"mutate", "ok.D50", "out.D50"}, 2, "is not FILE:SLOT"},
      {{"mutate", "ok.D50:65", "out.D50"}, 2, "is not FILE:SLOT"},
      {{"mutate", "missing.D50:1", "out.D50"}, 1, "cannot read missing.D50"},
      {{"mutate", "short.D50:1", "out.D50"}, 1, "a .D50 bank file has 34944"},
      {{"blend", "ok.D50:1", "ok.D50:2"}, 2, "blend takes two FILE:SLOT and an output file"},
      {{"blend", "ok.D50:1", "ok.D50:2", "out.D50", "--seed", "1"}, 2, "unknown option --seed"},
  };
  for (const Case& c : cases) {
    const Child r = Tool(c.Args, dir);
    EXPECT_EQ(r.ExitCode, c.Exit) << c.Args[0] << " " << c.Says;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    // The cases share one directory and one output name, so a file written by one of them also
    // fails those after it.
    EXPECT_FALSE(Exists(dir + "/out.D50")) << c.Says;
  }
  // Help that was asked for is a success and goes to standard output, while the complaints above
  // are looked for in the error output.
  const Child help = Tool({"random", "--help"}, dir);
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("--seed"), std::string::npos);
}
