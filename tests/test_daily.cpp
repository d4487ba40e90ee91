// Daily use: the settings file, the quick start, bank files named on the
// command line, and unsaved work never dropped silently (the question before
// a load replaces a changed bank, the exit that writes the recovery files,
// the recovery files offered at the next start). Headless runs of d50edit,
// each in its own directory with its own settings folder.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "tests/library_fixture.h"

namespace {

// The transcript text that shows the library is waiting for a command. The tests use it both as
// the sign that start-up is over and as the sign that an answered question has led back to the
// library.
const std::string PatchLine = "PATCH : L>oad, S>ave, <Rtn>, Q>uit";

// A run in a fresh directory holding INITBANK.D50 = PatternBank(1), with the
// settings file `settings` ("" : none) in a settings folder of its own.
struct DailyRun {
  // Empty asks RunDaily for a fresh directory, whose path it stores here. Running the same
  // DailyRun again therefore starts among the files the earlier run left.
  std::string Dir;
  // Written only when not empty. On a rerun, an empty text leaves in place the settings file that
  // the program itself saved.
  std::string Settings;
  // Written at the start of every run, so a rerun puts each of these back with its listed bytes.
  // Clear or replace the list when the next run must find the files as the last one left them.
  std::vector<std::pair<std::string, std::string>> Files;   // extra files: name, bytes
  bool InitBank = true;
};

// Puts one step on a line and follows each "key" or "type" step with "idle", so that input is
// dealt with before the next step. {"wait 100", "key Q"} becomes "wait 100\nkey Q\nidle\n"; "wait"
// and "snap" steps get no idle.
std::string ScriptOf(const std::vector<std::string>& steps) {
  std::string s;
  for (const auto& step : steps) {
    s += step + "\n";
    // rfind with position 0 can match only at the start, so this is a prefix test: a step that
    // merely contains "key " further on does not count.
    if (step.rfind("key ", 0) == 0 || step.rfind("type ", 0) == 0) s += "idle\n";
  }
  return s;
}

// Lays out the directory, points the settings folder into it and runs the script there. The
// DailyRun comes by reference because the directory chosen is written back for later runs and for
// checks through d.Dir.
Flow RunDaily(DailyRun& d, const std::vector<std::string>& steps, const std::vector<std::string>& args) {
  Flow f;
  f.Dir = d.Dir.empty() ? MakeTempDir() : d.Dir;
  d.Dir = f.Dir;
  // Written before the extra files, so an entry of the same name in Files would replace it.
  if (d.InitBank) WriteFile(f.Dir + "/INITBANK.D50", BankBytes(PatternBank(1)));
  for (const auto& [name, bytes] : d.Files) WriteFile(f.Dir + "/" + name, bytes);
  const std::string config = f.Dir + "/config";
  // With no settings text not even the folder is made here; a run that has something to keep must
  // make it itself, as the test of declined recovery files shows.
  if (!d.Settings.empty()) {
    std::filesystem::create_directories(config + "/d50edit");
    WriteFile(config + "/d50edit/settings", d.Settings);
  }
  // The 1 overwrites an earlier value. The variable stays set in the test process after the run,
  // so without the overwrite the next test would use the settings folder of this one.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  f.Run = RunHeadless(ScriptOf(steps), args, f.Dir);
  return f;
}

// Width and height of a PNG file, from its header.
std::pair<int, int> PngSize(const std::string& path) {
  const std::string png = ReadFile(path);
  // A PNG starts with an 8-byte signature, then a 4-byte length and the 4 letters IHDR, which puts
  // the width at byte 16 and the height at byte 20. Fewer than 24 bytes cannot hold both; the {0,
  // 0} returned equals no screen size the tests expect.
  if (png.size() < 24) return {0, 0};
  auto word = [&](size_t at) {
    // The numbers are big-endian: 00 00 02 80 is 2 * 256 + 128 = 640. The cast to uint8_t comes
    // before the shift because char may be signed, and then the 0x80 would turn into a negative
    // number and spoil the higher bits.
    return (static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
           (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
  };
  return {word(16), word(20)};
}

// The program ms of the first transcript line holding `text`, -1 when none does.
int FirstMs(const std::string& transcript, const std::string& text) {
  const size_t at = transcript.find(text);
  if (at == std::string::npos) return -1;
  // Goes back from the match to the newline before it; npos means the match is on the first line,
  // which starts at 0.
  const size_t start = transcript.rfind('\n', at);
  // stoi reads the number that opens the line and stops at the first character that is no digit.
  // It throws if the line does not begin with a number.
  return std::stoi(transcript.substr(start == std::string::npos ? 0 : start + 1));
}

using Steps = std::vector<std::string>;
// Q brings up the exit question and Y answers it. The same two keys serve with and without unsaved
// work, since only the wording of the question differs.
const Steps QuitSteps = {"key Q", "key Y"};

// Takes the left side by value, so the shared step lists are never changed. A bare braced list
// cannot be an operand of +, which is why the calls write Steps{...} around their literal steps.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- The settings file in-process ----------------------------------------------

TEST(SettingsFile, KeepsEveryLineAndSetsByKey) {
  SettingsFile file;
  file.Path = "settings";
  ParseSettings(file, "# mine\nadapter = ega\n\nfuture-key=  some value \nnot a setting\nadapter = cga\n");
  ASSERT_EQ(file.Lines.size(), 6u);
  EXPECT_EQ(file.Lines[3].Key, "future-key");
  // The value loses the blanks on both sides, yet the line's own text keeps them, as the saved
  // text further down shows.
  EXPECT_EQ(file.Lines[3].Value, "some value");
  ASSERT_EQ(file.Faults.size(), 1u);
  EXPECT_EQ(file.Faults[0], "settings line 5: not \"key = value\": not a setting");

  // GetSetting and SetSetting work on the global Settings, so the parsed file has to be put there
  // first.
  Settings = file;
  EXPECT_EQ(GetSetting("adapter"), "ega") << "the first line of a key counts";
  // A key that is absent gives nullopt, which a caller can tell from a key with an empty value.
  EXPECT_EQ(GetSetting("scale"), std::nullopt);
  // Changes the first "adapter" line, the one GetSetting reads, and leaves the later duplicate
  // alone. A key not yet in the file, such as midi below, is added at the end.
  SetSetting("adapter", "herc");
  SetSetting("midi", "jack:D-50");
  EXPECT_EQ(SettingsText(Settings),
            "# mine\nadapter = herc\n\nfuture-key=  some value \nnot a setting\nadapter = cga\nmidi = jack:D-50\n")
      << "comments, unknown keys and lines the reader did not understand stay as they were";
}

TEST(SettingsFile, SavedSafelyIntoItsOwnFolder) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/config/d50edit/settings";
  std::string error;
  // The load also settles where SaveSettings writes, as that call is given no path. A missing file
  // counts as success, otherwise a first start could never save.
  ASSERT_TRUE(LoadSettings(path, error)) << error;   // no file yet: empty settings
  EXPECT_TRUE(Settings.Lines.empty());
  SetSetting("quick", "yes");
  ASSERT_TRUE(SaveSettings(error)) << error;
  EXPECT_EQ(ReadFile(path), "quick = yes\n");
  struct stat st {};
  ASSERT_EQ(stat((dir + "/config/d50edit").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. 0700 leaves the folder to its
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(LoadSettings(path, error)) << error;
  EXPECT_EQ(GetSetting("quick"), "yes");

  // A folder that cannot take the file: the old file stays as it was.
  ASSERT_EQ(chmod((dir + "/config/d50edit").c_str(), 0500), 0);
  SetSetting("quick", "no");
  // Permission bits do not hold root back, so the refusal can be tested only where the folder
  // really is closed to this user.
  if (access((dir + "/config/d50edit").c_str(), W_OK) != 0) {   // root writes anyway
    EXPECT_FALSE(SaveSettings(error));
    EXPECT_NE(error.find("cannot write " + path), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), "quick = yes\n");
  }
  // Write permission must come back before the next step, because removing a file needs it on the
  // folder, not on the file.
  chmod((dir + "/config/d50edit").c_str(), 0700);

  // A settings file that is there but cannot be read is never replaced.
  std::filesystem::remove(path);
  // A directory under the file's name is there but cannot be read as a file, for root as well, so
  // this case needs no permission check.
  std::filesystem::create_directory(path);
  EXPECT_FALSE(LoadSettings(path, error));
  // After the failed load the program does not know what is at the path, so saving has to refuse
  // too; writing the settings in memory would lose what is there.
  EXPECT_FALSE(SaveSettings(error));
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// ---- Settings and the command line in a run --------------------------------------

TEST(DailyUse, SettingsGiveTheDefaultsAndTheCommandLineOverrides) {
  struct Case {
    const char* What;
    std::string Settings;
    std::vector<std::string> Args;
    std::pair<int, int> Screen;     // the set-up screen's size: the adapter used
    // Empty asks for more than no match: standard error must then hold nothing at all.
    std::vector<std::string> Errors;   // texts standard error names
  };
  // The screen size tells which adapter took effect: 640 x 200 for cga, 720 x 348 for herc, and
  // 640 x 350 when the unknown "plasma" is dropped and the default stays. Every case sets quick =
  // yes, so the library must come up without a key.
  const std::vector<Case> cases{
      {"adapter and quick from the settings", "quick = yes\nadapter = cga\n", {}, {640, 200}, {}},
      {"the command line's adapter wins", "quick = yes\nadapter = cga\n", {"--adapter", "herc"}, {720, 348}, {}},
      {"bad values named and ignored, unknown keys kept quietly",
       "quick = yes\nadapter = plasma\nscale = 40\nsomething-new = 1\n", {}, {640, 350},
       {"adapter: unknown adapter \"plasma\"", "scale = \"40\" needs a whole number from 1 to 16; ignored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DailyRun d;
    d.Settings = c.Settings;
    // The picture is taken 100 ms in, while the set-up screen is still up; the idle after it lets
    // the start-up finish before the quit keys.
    const Flow f = RunDaily(d, Steps{"wait 100", "snap setup.png", "idle"} + QuitSteps, c.Args);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    EXPECT_EQ(PngSize(f.Dir + "/setup.png"), c.Screen);
    EXPECT_TRUE(f.Has("msg", PatchLine)) << "quick: the library without a key";
    for (const std::string& e : c.Errors) EXPECT_NE(f.Run.Errors.find(e), std::string::npos) << f.Run.Errors;
    if (c.Errors.empty()) {
      EXPECT_EQ(f.Run.Errors, "");
    }
    EXPECT_EQ(f.Run.Errors.find("something-new"), std::string::npos);
    EXPECT_EQ(ReadFile(f.Dir + "/config/d50edit/settings"), c.Settings) << "reading never rewrites the file";
  }
}

// --quick (or the settings, or --session without a "quick = no") reaches the
// library's first command line with no key pressed; the full sequence waits
// on the title pages for a key.
TEST(DailyUse, QuickStartReachesTheLibraryWithoutAKey) {
  struct Case {
    const char* What;
    std::string Settings;
    std::vector<std::string> Args;
    // Picks both the keys the script needs to get past the title pages and the time limits checked
    // at the end.
    bool Quick;
  };
  // The cases fix an order: --quick beats the settings file, and the settings file beats the
  // default that --session brings.
  const std::vector<Case> cases{
      {"--quick", "", {"--quick"}, true},
      {"plain d50edit: the full sequence", "", {}, false},
      {"--session: quick by default", "", {"--session"}, true},
      {"--session with quick = no", "quick = no\n", {"--session"}, false},
      {"--quick over quick = no", "quick = no\n", {"--quick"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DailyRun d;
    d.Settings = c.Settings;
    const Steps past = c.Quick ? Steps{} : Steps{"key SPACE", "wait 11000", "key SPACE", "wait 8000"};
    // Both kinds of run wait 25 s before any key. A quick run must have reached the library long
    // before that, while a full run must still show its first title page in the picture.
    const Flow f = RunDaily(d, Steps{"wait 25000", "snap title.png"} + past + Steps{"idle"} + QuitSteps, c.Args);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    const auto msgs = f.Of("msg");
    ASSERT_FALSE(msgs.empty());
    EXPECT_TRUE(InOrder(msgs, {"MPU not present !  DEMO mode active", PatchLine}));
    // The " msg " in front ties the search to a message line. A missing line would give -1, which
    // is under 3000, so it is the InOrder check above that catches this.
    const int at = FirstMs(f.Run.Transcript, " msg " + PatchLine);
    if (c.Quick) {
      // The interface's detection (2 s without one) keeps its time; the notices are moments.
      EXPECT_LT(at, 3000) << "the library's command line, program ms";
    } else {
      // 25 s without a key: still the first title page; then both pages, then the library.
      EXPECT_TRUE(MatchesReference(f.Dir + "/title.png", "title-page1-vga"));
      EXPECT_GT(at, 25000);
    }
  }
}

// ---- Files named on the command line ----------------------------------------------

TEST(DailyUse, FilesOnTheCommandLineGoIntoTheBanks) {
  // Kept apart from the run's directory so that the file can be found only by its full path. The
  // name has a blank and small letters, and the label expected for it is "OTHER BANK".
  const std::string elsewhere = MakeTempDir();
  const std::string bankFile = elsewhere + "/Other Bank.d50";
  WriteFile(bankFile, ReadFile(OwnData("own-bank.D50")));
  struct Case {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Files;
    std::vector<std::string> Args;
    // Compared as a whole list. The start draws bank 2, then bank 1, and each file taken up draws
    // its bank's label again. A file that changes no bank still causes a redraw, hence the second
    // "1 INITBANK" in those cases.
    std::vector<std::string> Banks;   // the bank labels drawn, in order
    std::string Message;              // shown on the message line ("" : none expected)
  };
  const std::vector<Case> cases{
      {"a .syx bank into bank 1, bank 2 keeps INITBANK.D50",
       {{"own-bank.syx", ReadFile(OwnData("own-bank.syx"))}}, {"own-bank.syx"},
       {"2 INITBANK", "1 INITBANK", "1 OWN-BANK"}, "OWN-BANK.SYX   Loading From Disk"},
      {"a second file, a .D50 by its path, into bank 2",
       {{"own-bank.syx", ReadFile(OwnData("own-bank.syx"))}}, {"--quick", "own-bank.syx", bankFile},
       {"2 INITBANK", "1 INITBANK", "1 OWN-BANK", "2 OTHER BANK"}, "OTHER BANK.D50   Loading From Disk"},
      {"a file that fails the checks leaves the bank as it was",
       {{"bad.syx", "not system exclusive"}}, {"bad.syx"}, {"2 INITBANK", "1 INITBANK", "1 INITBANK"}, "NOT A D-50 SYSEX FILE !"},
      {"a file of another kind", {{"notes.txt", "text"}}, {"notes.txt"}, {"2 INITBANK", "1 INITBANK", "1 INITBANK"},
       "NOT A .D50, .SYX OR .MID FILE !"},
      {"a .mid file of one patch: the copied patch", {{"brass-pad.mid", ReadFile(OwnData("own-collection/midi/brass-pad.mid"))}},
       {"brass-pad.mid"}, {"2 INITBANK", "1 INITBANK", "1 INITBANK"}, "BRASS-PAD.MID   Loading From Disk"},
      {"a file that is not there", {}, {"MISSING.D50"}, {"2 INITBANK", "1 INITBANK", "1 INITBANK"}, "FILE DOES NOT EXIST !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DailyRun d;
    d.Files = c.Files;
    std::vector<std::string> args = c.Args;
    // Each case names at least one argument, so front() is valid. The case that brings its own
    // --quick must not get a second one.
    if (args.front() != "--quick") args.insert(args.begin(), "--quick");
    const Flow f = RunDaily(d, Steps{"idle"} + QuitSteps, args);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    EXPECT_EQ(f.Of("bank"), c.Banks);
    EXPECT_TRUE(f.Has("msg", c.Message)) << f.Run.Transcript;
    EXPECT_TRUE(f.Has("msg", PatchLine) || f.Has("msg", " COPY : L>oad, S>ave, <Rtn>, E>dit, <Ins>"))
        << "the library goes on (one patch from a file is the copied patch)";
    // "written to" is how the program reports a recovery file at exit, so its absence shows that
    // no bank counted as changed.
    EXPECT_EQ(f.Run.Output.find("written to"), std::string::npos) << "a loaded file is not unsaved work";
  }
  {
    SCOPED_TRACE("the banks hold the files' patches: bank 2 saved again is the same file");
    DailyRun d;
    d.Files = {{"own-bank.syx", ReadFile(OwnData("own-bank.syx"))}};
    // RIGHT moves to bank 2, which holds the file given by its path. Saving it as OUT.D50 must
    // give back the bytes of own-bank.D50, the fixture that file was copied from.
    const Flow f = RunDaily(d, Steps{"idle", "key RIGHT", "key S", "key D", "key S", "type OUT", "key ENTER"} + QuitSteps,
                       {"--quick", "own-bank.syx", bankFile});
    EXPECT_TRUE(SameBytes(f.File("OUT.D50"), ReadFile(OwnData("own-bank.D50"))));
    bool sample = false;
    for (const auto& row : f.Of("row")) sample = sample || row.find("Sample 01") != std::string::npos;
    EXPECT_TRUE(sample) << "bank 1 shows the .syx file's first patch";
  }
  {
    SCOPED_TRACE("three files are a usage error");
    DailyRun d;
    // None of the three files exists, as the complaint expected is about their number. There are
    // no quit keys because the run ends with exit code 2 instead of starting.
    const Flow f = RunDaily(d, Steps{"idle"}, {"a.D50", "b.D50", "c.D50"});
    EXPECT_EQ(f.Run.ExitCode, 2);
    EXPECT_NE(f.Run.Errors.find("at most two files"), std::string::npos) << f.Run.Errors;
  }
}

// ---- Unsaved work ------------------------------------------------------------

// Slot 1 stored into slot 2 of bank 1: the bank differs from INITBANK.D50.
const std::vector<std::string> ChangeBank1 = {"key ENTER", "key DOWN", "key INS", "key INS"};
// The bank that ChangeBank1 should leave behind: the pattern bank with the bytes of slot 1 copied
// over slot 2 and all else unchanged. Change the two together, as the recovery file is compared
// with this byte for byte.
Bank ChangedBank1() {
  Bank b = PatternBank(1);
  std::copy(b.begin() + PatchOffset(1), b.begin() + PatchOffset(1) + PatchSize, b.begin() + PatchOffset(2));
  return b;
}

TEST(DailyUse, ALoadOverAChangedBankAsksFirst) {
  DailyRun d;
    d.Files = {{"OTHER.D50", BankBytes(PatternBank(5))}};
  // Goes through the question three times: N after L D, N after L T, then Y after L D, which opens
  // the disk menu and loads OTHER. The last Q and N look at the exit question, which must be the
  // plain one now that the bank is as on disk.
  const Flow f = RunDaily(d,
                     std::vector<std::string>{"idle"} + ChangeBank1 +
                         std::vector<std::string>{"key L", "key D", "key N", "key L", "key T", "key N", "key L", "key D",
                                                  "key Y", "key L", "type OTHER", "key ENTER", "key Q", "key N"} +
                         QuitSteps,
                     {"--quick"});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  const std::string ask = "BANK 1 NOT SAVED ! Replace ?  Y>es,  N>o";
  EXPECT_TRUE(f.ShowsInOrder({ask, PatchLine, ask, PatchLine, ask, "Disk Load :  D>ir,   L>oad,  <Esc>",
                              "OTHER.D50   Loading From Disk", " Exit ?   Y>es,   N>o"}))
      << f.Run.Transcript;
  EXPECT_TRUE(f.Has("bank", "1 OTHER"));
  // The whole list is compared, so answering N must not touch the mark: one "yes" from the store
  // and one "no" from the load.
  EXPECT_EQ(f.Of("unsaved"), (std::vector<std::string>{"1 yes", "1 no"}))
      << "the mark beside the name: on with the stored patch, off with the load";
  EXPECT_EQ(Listing(f.Dir).find("RECOVER"), std::string::npos) << "the loaded bank is as on disk";
}

TEST(DailyUse, ExitWithUnsavedWorkSaysSoAndWritesTheRecoveryFiles) {
  DailyRun d;
  // The first exit is turned down with N. The bank has to stay unsaved through that, so the second
  // Q must ask with the same warning before Y ends the run.
  const Flow f = RunDaily(d, std::vector<std::string>{"idle"} + ChangeBank1 + std::vector<std::string>{"key Q", "key N"} +
                            QuitSteps,
                     {"--quick"});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  const std::string ask = "BANK 1 UNSAVED ! Exit ? Y>es N>o";
  EXPECT_TRUE(f.ShowsInOrder({ask, PatchLine, ask}));
  EXPECT_TRUE(SameBytes(f.File("RECOVER1.D50"), BankBytes(ChangedBank1())));
  EXPECT_NE(f.Run.Output.find("RECOVERY: bank 1 written to " + f.Dir + "/RECOVER1.D50"), std::string::npos)
      << f.Run.Output;
  EXPECT_EQ(Listing(f.Dir).find("RECOVER2"), std::string::npos) << "bank 2 did not change";
}

TEST(DailyUse, AStartBesideRecoveryFilesOffersThem) {
  const std::string offer = "RECOVERY FILES FOUND ! Load ?  Y>es,  N>o";
  {
    SCOPED_TRACE("Y: both banks byte for byte, unsaved until saved");
    DailyRun d;
    // The second name is in small letters on purpose: the search must find it whatever the case,
    // and the label still reads RECOVER2.
    d.Files = {{"RECOVER1.D50", BankBytes(PatternBank(7))}, {"recover2.d50", BankBytes(PatternBank(8))}};
    const Flow f = RunDaily(d, Steps{"idle", "key Y"} + QuitSteps, {"--quick"});
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    EXPECT_TRUE(f.ShowsInOrder({offer, PatchLine, "BANK 1, 2 UNSAVED ! Exit ? Y>es N>o"}));
    EXPECT_TRUE(f.Has("bank", "1 RECOVER1"));
    EXPECT_TRUE(f.Has("bank", "2 RECOVER2"));
    EXPECT_EQ(f.Of("unsaved"), (std::vector<std::string>{"1 yes", "2 yes"}));
    // The exit writes them again as the next set, the old files kept.
    EXPECT_TRUE(SameBytes(f.File("RECOV1-2.D50"), BankBytes(PatternBank(7))));
    // RECOVER1 and RECOVER2 are the first set, so the second set is RECOV1-2 and RECOV2-2: bank
    // number first, then set number.
    EXPECT_TRUE(SameBytes(f.File("RECOV2-2.D50"), BankBytes(PatternBank(8))));
    EXPECT_TRUE(SameBytes(f.File("RECOVER1.D50"), BankBytes(PatternBank(7))));
  }
  {
    SCOPED_TRACE("N: the banks as loaded, the files left alone");
    DailyRun d;
    d.Files = {{"RECOVER1.D50", BankBytes(PatternBank(7))}};
    const Flow f = RunDaily(d, Steps{"idle", "key N"} + QuitSteps, {"--quick"});
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    // The plain exit question shows that after N neither bank counts as unsaved.
    EXPECT_TRUE(f.ShowsInOrder({offer, PatchLine, " Exit ?   Y>es,   N>o"}));
    EXPECT_FALSE(f.Has("bank", "1 RECOVER1"));
    EXPECT_TRUE(SameBytes(f.File("RECOVER1.D50"), BankBytes(PatternBank(7))));
  }
  {
    SCOPED_TRACE("the newest set is offered");
    DailyRun d;
    // Sets 1 and 3 exist and set 2 is free. Loading takes the highest, 3, while the exit fills the
    // gap, so the patches of set 3 end up in RECOV1-2.
    d.Files = {{"RECOVER1.D50", BankBytes(PatternBank(7))}, {"RECOV1-3.D50", BankBytes(PatternBank(9))}};
    const Flow f = RunDaily(d, Steps{"idle", "key Y"} + QuitSteps, {"--quick"});
    EXPECT_TRUE(f.Has("bank", "1 RECOV1-3"));
    EXPECT_TRUE(SameBytes(f.File("RECOV1-2.D50"), BankBytes(PatternBank(9)))) << "the first free set";
  }
}

// ---- The banks' last file names ------------------------------------------------

const std::string LoadPrompt = "Disk Load :  D>ir,   L>oad,  <Esc>";

// A load or save keeps the bank's file name in the settings; the next start
// offers it in the file-name entry, so Return alone loads it again.
TEST(DailyUse, TheLastFileNameOfEachBankIsOfferedAtTheNextStart) {
  DailyRun d;
  d.Settings = "# mine\nfuture-key = 1\n";
  d.Files = {{"OTHER.D50", BankBytes(PatternBank(5))}};
  // Bank 1 loads OTHER as a .D50 file; bank 2 is saved as TWO in sysex form, for which S is
  // pressed where D would choose .D50.
  const Flow first = RunDaily(d,
                              Steps{"idle", "key L", "key D", "key L", "type OTHER", "key ENTER", "key RIGHT", "key S",
                                    "key S", "key S", "type TWO", "key ENTER"} +
                                  QuitSteps,
                              {"--quick"});
  EXPECT_EQ(first.Run.ExitCode, 0) << first.Run.Errors;
  EXPECT_EQ(first.Run.Errors, "");
  // Names are kept without an extension, so the name from a sysex save can serve a .D50 save in
  // the next run. Comparing the whole text also shows that nothing else was written.
  EXPECT_EQ(ReadFile(d.Dir + "/config/d50edit/settings"),
            "# mine\nfuture-key = 1\nbank1file = OTHER\nbank2file = TWO\n")
      << "the names added, the comment and the unknown key kept";

  // The next start: Return alone takes the name offered, for each bank its own.
  std::filesystem::remove(d.Dir + "/OTHER.D50");
  WriteFile(d.Dir + "/OTHER.D50", BankBytes(PatternBank(6)));
  d.Settings.clear();   // the file as the first run left it
  const Flow second = RunDaily(d,
                               Steps{"idle", "key L", "key D", "key L", "key ENTER", "key RIGHT", "key S", "key D",
                                     "key S", "key ENTER"} +
                                   QuitSteps,
                               {"--quick"});
  EXPECT_EQ(second.Run.ExitCode, 0) << second.Run.Errors;
  EXPECT_TRUE(second.ShowsInOrder({"OTHER.D50   Loading From Disk", " TWO.D50     Saving to disk"}))
      << second.Run.Transcript;
  EXPECT_TRUE(second.Has("bank", "1 OTHER"));
  // Bank 2 still holds INITBANK.D50, that is PatternBank(1), now saved as .D50 under the name
  // offered.
  EXPECT_TRUE(SameBytes(second.File("TWO.D50"), BankBytes(PatternBank(1))));

  // Typing replaces the name offered; a file named on the command line counts as a load.
  d.Files = {{"own-bank.syx", ReadFile(OwnData("own-bank.syx"))}};
  const Flow third = RunDaily(d,
                              Steps{"idle", "key S", "key D", "key S", "type NEW", "key ENTER"} + QuitSteps,
                              {"--quick", "own-bank.syx"});
  EXPECT_EQ(third.Run.ExitCode, 0) << third.Run.Errors;
  EXPECT_TRUE(third.Has("msg", " NEW.D50     Saving to disk")) << third.Run.Transcript;
  // The load from the command line and the save both set this key; the save came later, so its
  // name is the one that stays.
  EXPECT_NE(ReadFile(d.Dir + "/config/d50edit/settings").find("bank1file = NEW\n"), std::string::npos);
  // No key loads or saves anything here, so the new bank1file can come only from the file on the
  // command line, in capitals and without .syx. The line of bank 2 must stay as it was.
  const Flow fourth = RunDaily(d, Steps{"idle"} + QuitSteps, {"--quick", "own-bank.syx"});
  EXPECT_NE(ReadFile(d.Dir + "/config/d50edit/settings").find("bank1file = OWN-BANK\n"), std::string::npos);
  EXPECT_NE(ReadFile(d.Dir + "/config/d50edit/settings").find("bank2file = TWO\n"), std::string::npos);
}

// A settings value the entry could not take is named and ignored: the entry
// offers nothing, and nothing outside the folder is read.
TEST(DailyUse, BadLastFileNamesAreNamedAndIgnored) {
  struct Case {
    const char* What;
    std::string Value;
    // Quoted as the program prints it, with the control byte spelled out as \x1B.
    std::string Named;   // how standard error shows the value
  };
  const std::vector<Case> cases{
      {"a folder", "../OTHER", "\"../OTHER\""},
      {"an absolute path", "/etc/passwd", "\"/etc/passwd\""},
      {"a dot", "OTHER.D50", "\"OTHER.D50\""},
      {"longer than the entry", "ABCDEFGHIJK", "\"ABCDEFGHIJK\""},
      {"a control byte", std::string("OTH\x1b[2JER"), "\"OTH\\x1B[2JER\""},
      {"a blank", "MY BANK", "\"MY BANK\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DailyRun d;
    d.Settings = "bank1file = " + c.Value + "\n";
    // OTHER.D50 is really there, so a program that trimmed "../OTHER" or "OTHER.D50" down to OTHER
    // would load it, and the message check below would fail.
    d.Files = {{"OTHER.D50", BankBytes(PatternBank(5))}};
    const Flow f = RunDaily(d, Steps{"idle", "key L", "key D", "key L", "key ENTER", "key ESC"} + QuitSteps,
                            {"--quick"});
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    EXPECT_NE(f.Run.Errors.find("bank1file = " + c.Named + " is not a file name the entry takes"), std::string::npos)
        << f.Run.Errors;
    // One bad value gives one newline in all, so nothing else may be reported either.
    EXPECT_EQ(std::count(f.Run.Errors.begin(), f.Run.Errors.end(), '\n'), 1) << "one line";
    EXPECT_EQ(f.Run.Errors.find('\x1b'), std::string::npos) << "no control byte reaches the terminal";
    EXPECT_FALSE(f.Has("msg", "OTHER.D50   Loading From Disk")) << "Return on an empty entry loads nothing";
    EXPECT_TRUE(f.Has("bank", "1 INITBANK"));
  }
  {
    SCOPED_TRACE("small letters are the entry's capitals");
    DailyRun d;
    d.Settings = "bank2file = other\n";
    d.Files = {{"OTHER.D50", BankBytes(PatternBank(5))}};
    const Flow f = RunDaily(d, Steps{"idle", "key RIGHT", "key L", "key D", "key L", "key ENTER"} + QuitSteps, {"--quick"});
    EXPECT_EQ(f.Run.Errors, "");
    EXPECT_TRUE(f.Has("bank", "2 OTHER"));
  }
}

// ---- Recovery files loaded, then saved --------------------------------------------

TEST(DailyUse, RecoveryFilesGoOnceWhatTheyHoldIsSaved) {
  const std::string offer = "RECOVERY FILES FOUND ! Load ?  Y>es,  N>o";
  const std::vector<std::pair<std::string, std::string>> set{
      {"RECOVER1.D50", BankBytes(PatternBank(7))}, {"RECOVER2.D50", BankBytes(PatternBank(8))}};
  struct Case {
    const char* What;
    Steps Keys;
    // Files that must be gone after the run, with a line saying so, and files that must still be
    // there with no such line.
    std::vector<std::string> Gone, Kept;
  };
  // A recovery file may go only when the patches it holds are saved elsewhere. In the case with
  // the load, bank 1 holds OTHER by the time it is saved as ONE, so what RECOVER1.D50 holds was
  // never saved and the file has to stay.
  const std::vector<Case> cases{
      {"bank 1 saved: its file goes, bank 2's stays",
       {"key S", "key D", "key S", "type ONE", "key ENTER"}, {"RECOVER1.D50"}, {"RECOVER2.D50"}},
      {"bank 2 saved as sysex", {"key RIGHT", "key S", "key S", "key S", "type TWO", "key ENTER"}, {"RECOVER2.D50"},
       {"RECOVER1.D50"}},
      {"both saved", {"key S", "key D", "key S", "type ONE", "key ENTER", "key RIGHT", "key S", "key D", "key S",
                      "type TWO", "key ENTER"},
       {"RECOVER1.D50", "RECOVER2.D50"}, {}},
      {"bank 1 replaced by a load, then saved: its file stays",
       {"key L", "key D", "key Y", "key L", "type OTHER", "key ENTER", "key S", "key D", "key S", "type ONE",
        "key ENTER"},
       {}, {"RECOVER1.D50", "RECOVER2.D50"}},
      {"a save that fails removes nothing",
       {"key S", "key D", "key S", "type BLOCKED", "key ENTER"}, {}, {"RECOVER1.D50", "RECOVER2.D50"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    DailyRun d;
    d.Files = set;
    d.Files.push_back({"OTHER.D50", BankBytes(PatternBank(5))});
    // Made here rather than by RunDaily, because the directory that blocks the save must be in
    // place before the program starts.
    d.Dir = MakeTempDir();
    std::filesystem::create_directory(d.Dir + "/BLOCKED.D50");   // a directory: the save is refused
    // Y takes up both recovery files first, which leaves both banks unsaved. That is why the load
    // case needs a Y of its own after L D.
    const Flow f = RunDaily(d, Steps{"idle", "key Y"} + c.Keys + QuitSteps, {"--quick"});
    EXPECT_TRUE(f.ShowsInOrder({offer, PatchLine})) << f.Run.Transcript;
    for (const std::string& name : c.Gone) {
      EXPECT_FALSE(std::filesystem::exists(f.Dir + "/" + name)) << name;
      EXPECT_NE(f.Run.Output.find("d50edit: recovery file " + name + " removed: bank "), std::string::npos)
          << f.Run.Output;
    }
    for (const std::string& name : c.Kept) {
      EXPECT_TRUE(std::filesystem::exists(f.Dir + "/" + name)) << name;
      EXPECT_EQ(f.Run.Output.find(name + " removed"), std::string::npos) << f.Run.Output;
    }
    EXPECT_EQ(f.Run.Errors, "");
  }
}

TEST(DailyUse, TheEditBuffersRecoveryFileGoesWhenNothingIsUnsaved) {
  // A first run leaves RECOVER1.D50 and RECOVERE.SYX: bank 1 changed, a patch copied and renamed.
  DailyRun d;
  // Gives a real recovery file instead of a made-up one. d.Files stays empty, so the second run
  // does not write RECOVER1.D50 again and its removal can be seen.
  const Flow crash = RunDaily(d, Steps{"idle"} + ChangeBank1 + Steps{"key Q", "key Y"}, {"--quick"});
  ASSERT_TRUE(std::filesystem::exists(d.Dir + "/RECOVER1.D50")) << crash.Run.Output;
  // The copied slot is no unsaved edit: the edit buffer's file is one of the fixtures.
  std::filesystem::copy_file(OwnData("own-patch.syx"), d.Dir + "/RECOVERE.SYX");
  // Y: the copied patch is stored (Ins Ins) and bank 1 saved: nothing is unsaved, both files go.
  const Flow f = RunDaily(d,
                          Steps{"idle", "key Y", "key DOWN", "key DOWN", "key INS", "key INS", "key S", "key D",
                                "key S", "type ONE", "key ENTER"} +
                              QuitSteps,
                          {"--quick"});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  // The plain exit question, with no bank named, shows that the store and the save together left
  // nothing unsaved.
  EXPECT_TRUE(f.ShowsInOrder({"RECOVERY FILES FOUND ! Load ?  Y>es,  N>o", " Exit ?   Y>es,   N>o"})) << f.Run.Transcript;
  EXPECT_FALSE(std::filesystem::exists(d.Dir + "/RECOVER1.D50"));
  EXPECT_FALSE(std::filesystem::exists(d.Dir + "/RECOVERE.SYX"));
  EXPECT_NE(f.Run.Output.find("recovery file RECOVERE.SYX removed: nothing is unsaved"), std::string::npos)
      << f.Run.Output;
}

// N keeps the files and is remembered: the same files are not offered again,
// and each start says they are there; a newer set is offered.
TEST(DailyUse, RecoveryFilesDeclinedAreKeptAndNotOfferedAgain) {
  const std::string offer = "RECOVERY FILES FOUND ! Load ?  Y>es,  N>o";
  DailyRun d;
  d.Files = {{"RECOVER1.D50", BankBytes(PatternBank(7))}};
  const Flow first = RunDaily(d, Steps{"idle", "key N"} + QuitSteps, {"--quick"});
  EXPECT_TRUE(first.Has("msg", offer));
  EXPECT_NE(first.Run.Output.find("recovery files RECOVER1.D50 kept, not offered again"), std::string::npos)
      << first.Run.Output;
  EXPECT_NE(ReadFile(d.Dir + "/config/d50edit/settings").find("recoverydeclined = "), std::string::npos);

  // Keeps RunDaily from writing RECOVER1.D50 again, so the second start meets the very file that
  // was declined.
  d.Files.clear();
  // The script holds no answer to an offer: the library must come up by itself, and only the exit
  // question follows.
  const Flow second = RunDaily(d, Steps{"idle"} + QuitSteps, {"--quick"});
  EXPECT_FALSE(second.Has("msg", offer));
  EXPECT_TRUE(second.Has("msg", PatchLine));
  EXPECT_NE(second.Run.Output.find("recovery files RECOVER1.D50 kept, not offered: declined at an earlier start"),
            std::string::npos)
      << second.Run.Output;
  EXPECT_TRUE(SameBytes(second.File("RECOVER1.D50"), BankBytes(PatternBank(7))));

  // Adds a second set beside the declined one. The remembered N covers only the files it was given
  // for, so the offer must return, and Y takes the new set.
  d.Files = {{"RECOV1-2.D50", BankBytes(PatternBank(9))}};
  const Flow third = RunDaily(d, Steps{"idle", "key Y"} + QuitSteps, {"--quick"});
  EXPECT_TRUE(third.Has("msg", offer)) << "a newer set is offered";
  EXPECT_TRUE(third.Has("bank", "1 RECOV1-2"));

  // A new DailyRun has no directory yet, so it gets one of its own, without the answer remembered
  // in the runs above.
  DailyRun bad;
  bad.Settings = "recoverydeclined = yes please\n";
  bad.Files = {{"RECOVER1.D50", BankBytes(PatternBank(7))}};
  const Flow fourth = RunDaily(bad, Steps{"idle", "key N"} + QuitSteps, {"--quick"});
  // A value the program cannot read counts as no answer: the files are offered as at a first
  // start, and standard error names the key.
  EXPECT_TRUE(fourth.Has("msg", offer));
  EXPECT_NE(fourth.Run.Errors.find("recoverydeclined needs the 16 hex digits the program wrote; ignored"),
            std::string::npos)
      << fourth.Run.Errors;
}

}  // namespace
