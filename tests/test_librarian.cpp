// The librarian end to end: headless runs of d50edit with a script, each
// checked against its transcript (messages, cursor rows, bank labels, MIDI
// sent) and the files it leaves. Runs with "--midi sim" talk to the D-50
// simulator.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/catalogue.h"
#include "tests/library_fixture.h"

namespace {

std::string Script(const std::vector<std::string>& steps) { return LibraryScript(steps); }
std::vector<std::string> Save(const std::string& name) {
  return {"key S", "key D", "key S", "type " + name, "key ENTER"};
}
std::vector<std::string> Load(const std::string& name) {
  return {"key L", "key D", "key L", "type " + name, "key ENTER"};
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string NameOf(int seed, int patch) { return "S" + std::to_string(seed) + " PATCH " + std::to_string(patch); }
std::string Padded(const std::string& name) { return name + std::string(PatchNameLength - name.size(), ' '); }

// A bank of distinct bytes whose patches are named "S<seed> PATCH <n>".
Bank NamedBank(int seed) {
  Bank b = PatternBank(static_cast<uint8_t>(seed));
  for (int p = 1; p <= PatchesPerBank; ++p) {
    const std::string name = Padded(NameOf(seed, p));
    for (int i = 0; i < PatchNameLength; ++i)
      b[PatchOffset(p) + PatchNameOffset + i] = static_cast<uint8_t>(NameCharset.find(name[i]));
  }
  return b;
}
std::string Patch(const Bank& b, int p) {
  return std::string(b.begin() + PatchOffset(p), b.begin() + PatchOffset(p) + PatchSize);
}
std::string Reverb(const std::string& bank) { return bank.substr(ReverbAreaOffset); }
std::string Patches(const std::string& bank) { return bank.substr(0, ReverbAreaOffset); }

// Runs the steps in a fresh directory holding INITBANK.D50 = NamedBank(1)
// (unless `initbank` is false) and the extra files.
Flow RunFlow(const std::vector<std::string>& steps, bool midi = false, bool initbank = true,
             const std::vector<std::pair<std::string, Bank>>& files = {}) {
  Flow f;
  f.Dir = MakeTempDir();
  if (initbank) WriteFile(f.Dir + "/INITBANK.D50", BankBytes(NamedBank(1)));
  for (const auto& [name, bank] : files) WriteFile(f.Dir + "/" + name, BankBytes(bank));
  std::vector<std::string> args;
  if (midi) args = {"--midi", "sim"};
  f.Run = RunHeadless(Script(steps), args, f.Dir);
  return f;
}

const std::string PatchLine = "PATCH : L>oad, S>ave, <Rtn>, Q>uit";
const std::string CopyLine = " COPY : L>oad, S>ave, <Rtn>, E>dit, <Ins>";
// The exit, and time for the interface reset after it (2 s without an interface).
const std::vector<std::string> Exit = {"key Q", "key Y", "wait 5000"};

TEST(Librarian, StartUpAndExit) {
  {
    SCOPED_TRACE("without INITBANK.D50");
    const Flow f = RunFlow({}, false, false);
    EXPECT_EQ(f.Run.ExitCode, ExitNoInitBank) << "no bank to start from: an exit code of its own";
    EXPECT_EQ(f.Of("msg"), (std::vector<std::string>{"MPU not present !  DEMO mode active",
                                                      "Initializing Librarian .....", "FILE DOES NOT EXIST !"}));
    EXPECT_TRUE(f.Of("row").empty()) << "the command cycle never starts";
    EXPECT_EQ(Listing(f.Dir).find("RECOVER"), std::string::npos) << "no work to recover yet";
  }
  {
    SCOPED_TRACE("with INITBANK.D50, the exit answered N then Y");
    const Flow f = RunFlow(std::vector<std::string>{"key Q", "key N"} + Exit);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    EXPECT_EQ(f.Of("bank"), (std::vector<std::string>{"2 INITBANK", "1 INITBANK"}));
    EXPECT_EQ(f.Of("row").front(), "1  1." + Padded(NameOf(1, 1)));
    const auto msgs = f.Of("msg");
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(msgs.end() - 3, msgs.end()),
              (std::vector<std::string>{" Exit ?   Y>es,   N>o", PatchLine, " Exit ?   Y>es,   N>o"}))
        << "N goes on with the command line; nothing follows Y";
    EXPECT_EQ(f.Run.Output.find("RECOVERY"), std::string::npos) << "a confirmed exit leaves no recovery files";
  }
}

// Each highlight of the cursor row after a key tells the D-50 the patch
// (program change CurrentPatch - 1), also when the cursor did not move; so
// does each click, once however long it is held.
TEST(Librarian, CursorMovesPageChangesAndBankSwitches) {
  struct Step {
    std::string Action;
    std::string Program;   // the program change after it; empty: none
  };
  const Step steps[] = {
      {"key UP", "C0 00"},      // at row 4: no move
      {"key DOWN", "C0 01"},
      {"key PGUP", "C0 01"},    // page 0: nothing
      {"key PGDN", "C0 11"},    // the same screen row 16 patches on
      {"key RIGHT", "C0 01"},   // bank 2 keeps its own page, the row stays
      {"key PGDN", "C0 11"},
      {"key PGDN", "C0 21"},
      {"key PGDN", "C0 31"},
      {"key PGDN", "C0 31"},    // page 3: nothing
      {"key LEFT", "C0 11"},
      {"key X", "C0 11"},       // a key without a command still highlights again
      {"key F10", "C0 11"},
      {"key DOWN", "C0 12"},
      {"click 483 133", "C0 36"},   // column 60, cell row 9: bank 2, row 10, page 3
      {"click 80 35", "C0 26"},     // cell row 2 anywhere: Page Up
      {"click 80 133", "C0 26"},    // columns 0 to 30 select nothing; the click tells the patch once
      {"click 300 63", "C0 11"},    // column 37, cell row 4: bank 1, row 5, page 1
  };
  std::vector<std::string> actions;
  std::vector<std::string> expected{"C0 00"};
  for (const Step& s : steps) {
    actions.push_back(s.Action);
    if (!s.Program.empty()) expected.push_back(s.Program);
  }
  const Flow f = RunFlow(actions + Exit, true);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_EQ(f.Sent("C0"), expected) << "one for each key and for each click";
  EXPECT_TRUE(f.Has("row", "2 55." + Padded(NameOf(1, 55))));
}

TEST(Librarian, MidiChannelAndTheEditBufferKeys) {
  struct Step {
    std::string Action;
    std::string Sent;   // the start of the last message sent after it
  };
  const Step steps[] = {
      {"key F8", "C1 00"},   // channel 2: the highlight's program change on it
      {"key F8", "C2 00"},
      {"key F7", "C1 00"},
      {"key F10", "C1 00"},  // the EditBuffer went out first (below)
      {"key F5", "C1 00"},
      {"key F6", "C1 00"},
  };
  for (size_t n = 1; n <= std::size(steps); ++n) {
    SCOPED_TRACE(steps[n - 1].Action + " as step " + std::to_string(n));
    std::vector<std::string> actions;
    for (size_t i = 0; i < n; ++i) actions.push_back(steps[i].Action);
    const Flow f = RunFlow(actions + Exit, true);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    const auto out = f.Of("out");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().substr(0, 5), steps[n - 1].Sent);
    if (steps[n - 1].Action == "key F10") {
      const auto dt1 = f.Sent("F0 41 01 14 12 00");
      ASSERT_EQ(dt1.size(), 2u) << "the EditBuffer as two messages on unit 1 (channel 2)";
      EXPECT_EQ(dt1[1].substr(0, 23), "F0 41 01 14 12 00 01 60");
    }
  }
}

// Space or E: the editor starts from the D-50's temporary patch (PATCH mode)
// or from the EditBuffer (COPY mode); Esc brings the library screen back.
TEST(Librarian, EditAndBack) {
  struct Case {
    const char* Name;
    std::vector<std::string> Before;
    std::string Key;
    size_t Requests;   // RQ1 messages for the temporary patch
  };
  const Case cases[] = {
      {"E in PATCH mode fetches the patch", {}, "key E", 2},
      {"Space does the same", {}, "key SPACE", 2},
      {"in COPY mode the EditBuffer is edited", {"key ENTER"}, "key E", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Flow f = RunFlow(c.Before + std::vector<std::string>{c.Key, "wait 1000", "key ESC"} + Exit, true);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    EXPECT_EQ(f.Sent("F0 41 00 14 11").size(), c.Requests);
    const auto banks = f.Of("bank");
    EXPECT_EQ(banks.size(), 4u) << "the library screen is drawn again with both labels";
    const auto msgs = f.Of("msg");
    EXPECT_EQ(msgs[msgs.size() - 2], c.Before.empty() ? PatchLine : CopyLine) << "the command line is back";
  }
}

// --midi sim:FILE starts the simulated D-50 with a bank of its own: the
// editor then fetches patch 1 of that bank ("A Bright Day" of the real
// recording), which the first highlight selected by program change. A file
// that cannot be read is refused before the program starts.
// (On the real recording and on the own bank.)
class LibrarianData : public ::testing::TestWithParam<FixtureSet> {
 protected:
  void SetUp() override { SkipWithout(GetParam()); }
};

TEST_P(LibrarianData, SimulatorStartsWithTheMemoryOfAFile) {
  const FixtureSet& set = GetParam();
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/INITBANK.D50", BankBytes(NamedBank(1)));
  const HarnessRun run = RunHeadless(Script(std::vector<std::string>{"key E", "wait 1000", "key ESC"} + Exit),
                                     {"--midi", "sim:" + set.Path(set.Bank)}, dir);
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  // The name of the file's patch 1 in D-50 codes ("A Bright Day": 01 00 02 2C ...).
  std::string name;
  for (const char c : set.BankName1) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", NameCodeOf(c));
    name += hex;
  }
  name.pop_back();
  bool fetched = false;
  for (const auto& m : TextsOf(run.Transcript, "in"))
    if (m.rfind("F0 41 00 14 12 00 01 60", 0) == 0 && m.find(name) != std::string::npos) fetched = true;
  EXPECT_TRUE(fetched) << "the second half of the temporary patch carries the name of the file's patch 1";

  const HarnessRun missing = RunHeadless("quit\n", {"--midi", "sim:" + dir + "/NOSUCH.syx"}, dir);
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_NE(missing.Errors.find("NOSUCH.syx"), std::string::npos) << missing.Errors;
}

INSTANTIATE_TEST_SUITE_P(Data, LibrarianData, ::testing::ValuesIn(FixtureSets()), FixtureSetName);

TEST(Librarian, TestNotes) {
  const Flow f = RunFlow(
      std::vector<std::string>{"key 1", "key 1", "key 1", "key 0", "key 1", "key 7", "key 7", "key X"} + Exit, true);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  std::vector<std::string> notes;
  for (const auto& m : f.Of("out"))
    if (m[0] == '8' || m[0] == '9') notes.push_back(m);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "90 21 3C", "80 21 40",   // 1 starts note 33, 1 again only stops it
                       "90 21 3C", "80 21 40",   // a third 1 starts it again; 0 during it stops it...
                       "90 21 5A", "80 21 40",   // ...and steps the velocity to 90; 7 during it only stops it
                       "90 69 5A", "80 69 40"}))   // 7 is note 105; X during it only stops it
      << "note off always names the note started last";
  const auto msgs = f.Of("msg");
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "NOTE ON    Velocity:  60"), 2);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "NOTE ON    Velocity:  90"), 2);
}

TEST(Librarian, AuditionAndRolandNumbering) {
  const Flow f = RunFlow(std::vector<std::string>{"key A", "key DOWN", "key A", "key DOWN", "key N", "key DOWN",
                                                  "key PGDN", "key N", "key UP"} + Exit,
                         true);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  for (const char* m : {"Audition : On", "Audition : Off", "Roland Style Patch Numbering :  On",
                        "Roland Style Patch Numbering : Off"})
    EXPECT_TRUE(f.Has("msg", m)) << m;
  // Audition on: patch 2 goes out whole, as two 224-byte messages to the temporary area.
  const auto dt1 = f.Sent("F0 41 00 14 12");
  ASSERT_GE(dt1.size(), 2u);
  EXPECT_EQ(dt1[dt1.size() - 2].substr(0, 23), "F0 41 00 14 12 00 00 00");
  EXPECT_EQ(dt1.back().substr(0, 23), "F0 41 00 14 12 00 01 60");
  EXPECT_EQ(dt1.back().size(), (10 + 224) * 3 - 1u);
  // Off again: program changes; the cursor is on patch 4 (Roland "14"), 20 (twice), 19.
  const auto programs = f.Sent("C0");
  ASSERT_GE(programs.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(programs.end() - 4, programs.end()),
            (std::vector<std::string>{"C0 03", "C0 13", "C0 13", "C0 12"}));
  EXPECT_TRUE(f.Has("row", "1 14." + Padded(NameOf(1, 4))));
  EXPECT_TRUE(f.Has("row", "1 34." + Padded(NameOf(1, 20))));
  EXPECT_TRUE(f.Has("row", "1 19." + Padded(NameOf(1, 19))));
}

TEST(Librarian, CopyMoveToTheOtherBankAndInsert) {
  const Flow f = RunFlow(std::vector<std::string>{"key DOWN", "key ENTER", "key RIGHT", "key DOWN", "key DOWN",
                                                  "key INS", "key INS"} +
                         Save("OUT") + Exit);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.Has("msg", CopyLine));
  EXPECT_TRUE(f.Has("msg", "Insert  : <Ins>,  <Esc>"));
  EXPECT_TRUE(f.Has("row", "2  4." + Padded(NameOf(1, 2)))) << "the cursor row shows the copied patch";
  const Bank init = NamedBank(1);
  std::string expected = BankBytes(init);
  expected.replace(PatchOffset(4), PatchSize, Patch(init, 2));
  EXPECT_TRUE(SameBytes(f.File("OUT.D50"), expected));
  EXPECT_EQ(f.Of("bank").back(), "2 OUT");
}

TEST(Librarian, InitializeAnsweredNThenY) {
  const Flow f = RunFlow(std::vector<std::string>{"key DOWN", "key ENTER", "key I", "key N"} + Save("AFTERN") +
                         std::vector<std::string>{"key ENTER", "key I", "key Y"} + Save("AFTERY") + Exit);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  const Bank init = NamedBank(1);
  EXPECT_TRUE(SameBytes(f.File("AFTERN.D50"), BankBytes(init)));
  std::string expected;
  for (int p = 1; p <= PatchesPerBank; ++p) expected += Patch(init, 2);
  expected += Reverb(BankBytes(init));
  EXPECT_TRUE(SameBytes(f.File("AFTERY.D50"), expected));
  EXPECT_TRUE(f.Has("bank", "1 INITIAL  "));
  const auto msgs = f.Of("msg");
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "INITIALIZE Selected Bank ! Y>es N>o"), 2);
}

// Load through the dialogs into bank 2, swap the reverb data twice, save
// after each swap.
TEST(Librarian, SwapReverbTwiceAndTheDiskDialogs) {
  const Bank other = NamedBank(2);
  const Flow f = RunFlow(std::vector<std::string>{"key RIGHT"} + Load("OTHER") +
                             std::vector<std::string>{"key R", "key Y"} + Save("SWAP2") +
                             std::vector<std::string>{"key LEFT"} + Save("SWAP1") +
                             std::vector<std::string>{"key R", "key N", "key R", "key Y"} + Save("BACK1") +
                             std::vector<std::string>{"key RIGHT"} + Save("BACK2") + Exit,
                         false, true, {{"OTHER.D50", other}});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  const std::string one = BankBytes(NamedBank(1)), two = BankBytes(other);
  EXPECT_TRUE(f.Has("msg", "OTHER.D50   Loading From Disk"));
  EXPECT_TRUE(f.Has("bank", "2 OTHER"));
  EXPECT_TRUE(SameBytes(f.File("SWAP1.D50"), Patches(one) + Reverb(two)));
  EXPECT_TRUE(SameBytes(f.File("SWAP2.D50"), Patches(two) + Reverb(one)));
  EXPECT_TRUE(SameBytes(f.File("BACK1.D50"), one));
  EXPECT_TRUE(SameBytes(f.File("BACK2.D50"), two));
  const auto msgs = f.Of("msg");
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "SWAPPING Reverb Parameters ....."), 2);
}

TEST(Librarian, BulkDumpAndBulkLoadWithTheSimulator) {
  const Bank instrument = NamedBank(3);
  const Flow f = RunFlow(std::vector<std::string>{"d50 memory SIM.D50", "key L", "key T", "d50 dump", "wait 20000",
                                                  "idle"} +
                             Save("DUMP") + std::vector<std::string>{"key RIGHT", "key S", "key T", "d50 load",
                                                                     "wait 20000", "idle", "key N", "d50 save LOADED.D50"} +
                             Exit,
                         true, true, {{"SIM.D50", instrument}});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(f.Has("msg", "Select Bulk Dump on D-50"));
  EXPECT_TRUE(f.Has("msg", "Select Bulk Load on D-50"));
  EXPECT_TRUE(f.Has("bank", "1 D50 BANK"));
  const std::string dumped = f.File("DUMP.D50");
  ASSERT_EQ(dumped.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(SameBytes(dumped.substr(0, BulkDumpSize), BankBytes(instrument).substr(0, BulkDumpSize)));
  EXPECT_TRUE(SameBytes(dumped.substr(BulkDumpSize), std::string(BankSize - BulkDumpSize, '\x80'))) << "the tail the dump does not cover";
  const std::string loaded = f.File("LOADED.D50");
  ASSERT_EQ(loaded.size(), static_cast<size_t>(BankSize));
  EXPECT_TRUE(SameBytes(loaded.substr(0, BulkDumpSize), BankBytes(NamedBank(1)).substr(0, BulkDumpSize)));
}

// Closing the window leaves the changed bank in a file that loads back; the
// bank and the EditBuffer that hold what they were loaded with are not written.
TEST(Librarian, ClosingTheWindowLeavesRecoveryFilesThatLoadBack) {
  // The recovery file already there is offered at start: N, the banks as loaded.
  const Flow f = RunFlow({"key N", "key DOWN", "key ENTER", "key RIGHT", "key DOWN", "key DOWN", "key INS", "key INS", "key UP",
                          "key ENTER", "quit"},
                         false, true, {{"RECOVER2.D50", NamedBank(9)}});
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  const Bank init = NamedBank(1);
  std::string two = BankBytes(init);
  two.replace(PatchOffset(4), PatchSize, Patch(init, 2));
  EXPECT_TRUE(SameBytes(f.File("RECOVER2.D50"), BankBytes(NamedBank(9)))) << "an existing file is never overwritten";
  EXPECT_TRUE(SameBytes(f.File("RECOV2-2.D50"), two)) << "RECOVER2.D50 was taken: the next set";
  EXPECT_EQ(Listing(f.Dir).find("RECOV1-"), std::string::npos) << "bank 1 is as loaded";
  EXPECT_EQ(Listing(f.Dir).find(".SYX"), std::string::npos) << "the edit buffer holds the patch copied last";
  EXPECT_NE(f.Run.Output.find("RECOVERY: bank 2 written to " + f.Dir + "/RECOV2-2.D50"), std::string::npos);
  EXPECT_NE(f.Run.Output.find("RECOVERY: bank 1 unchanged since last loaded, received or saved; not written"),
            std::string::npos);

  // A second run loads them back and saves them again unchanged.
  const Flow back = RunFlow(std::vector<std::string>{"key N"} + Load("RECOV1-2") + std::vector<std::string>{"key RIGHT"} + Load("RECOV2-2") +
                                std::vector<std::string>{"key LEFT"} + Save("BACK1") +
                                std::vector<std::string>{"key RIGHT"} + Save("BACK2") + Exit,
                            false, true,
                            {{"RECOV1-2.D50", init}, {"RECOV2-2.D50", [&] {
                                Bank b{};
                                std::copy(two.begin(), two.end(), b.begin());
                                return b;
                              }()}});
  EXPECT_EQ(back.Run.ExitCode, 0) << back.Run.Errors;
  EXPECT_TRUE(SameBytes(back.File("BACK1.D50"), BankBytes(init)));
  EXPECT_TRUE(SameBytes(back.File("BACK2.D50"), two));
}

}  // namespace

namespace {

// A press of the mouse button(s) held for `ms` at (x, y), then released and
// the program left to take it.
std::vector<std::string> Press(int x, int y, const std::string& buttons, int ms) {
  return {"mouse " + std::to_string(x) + " " + std::to_string(y), "down " + buttons, "wait " + std::to_string(ms),
          "up", "idle"};
}

// A right-button press opens the editor on the patch screen however long it
// is held: the press acts once, so the patch level does not take the button
// still down as a request to go on to the tone screen. One Esc then brings
// the library screen back (its two bank labels drawn again).
TEST(Librarian, RightButtonOpensThePatchScreenOnly) {
  for (const bool sim : {false, true}) {
    for (const int ms : {30, 100, 170}) {
      SCOPED_TRACE(std::to_string(ms) + " ms " + (sim ? "with the simulated D-50" : "in demonstration mode"));
      const Flow f = RunFlow(Press(300, 63, "right", ms) + std::vector<std::string>{"key ESC"} + Exit, sim);
      EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
      EXPECT_EQ(f.Of("bank").size(), 4u) << "one Esc was enough to leave the editor";
      if (sim) {
        EXPECT_EQ(f.Sent("F0 41 00 14 11").size(), 2u) << "the temporary patch was fetched once";
      }
    }
  }
}

// A left click on a list row sends one program change for the row it lands
// on, however long the button is held; a click on the row the cursor is
// already on sends it once again; holding the button and moving over rows
// sends one for each new row. With audition on, one audition instead.
TEST(Librarian, OneProgramChangePerClickOrNewRow) {
  struct Case {
    const char* Name;
    std::vector<std::string> Steps;
    std::vector<std::string> Programs;   // every program change sent, the first highlight's included
    size_t Auditions = 0;                // patches sent whole (two messages each)
  };
  // Bank 1 list rows on vga: cell row r (y from 14 r to 14 r + 13) is list row r + 1.
  const Case cases[] = {
      {"a 50 ms click on row 5", Press(300, 63, "left", 50), {"C0 00", "C0 01"}},
      {"a 120 ms click on row 5", Press(300, 63, "left", 120), {"C0 00", "C0 01"}},
      {"a click on the cursor's row", Press(300, 49, "left", 120), {"C0 00", "C0 00"}},
      {"two clicks on the cursor's row", Press(300, 49, "left", 50) + Press(300, 49, "left", 120),
       {"C0 00", "C0 00", "C0 00"}},
      {"two clicks on row 6", Press(300, 77, "left", 50) + Press(300, 77, "left", 50),
       {"C0 00", "C0 02", "C0 02"}},
      {"held and moved over rows 5, 6, 7 and back to 6",
       {"mouse 300 63", "down left", "wait 60", "mouse 300 77", "wait 60", "mouse 300 91", "wait 60",
        "mouse 300 77", "wait 60", "up", "idle"},
       {"C0 00", "C0 01", "C0 02", "C0 03", "C0 02"}},
      {"a click on bank 2's row 5", Press(483, 63, "left", 120), {"C0 00", "C0 01"}},
      {"a click on the Page Up bar of page 0", Press(80, 35, "left", 120), {"C0 00", "C0 00"}},
      {"audition on, a 120 ms click on row 5",
       std::vector<std::string>{"key A"} + Press(300, 63, "left", 120), {"C0 00"}, 2},   // patch 1 after A, then 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Flow f = RunFlow(c.Steps + Exit, true);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    EXPECT_EQ(f.Sent("C0"), c.Programs);
    EXPECT_EQ(f.Sent("F0 41 00 14 12 00 00 00").size(), c.Auditions);
  }
}

// A held left button on a page bar turns a page at once and then about every
// 100 ms; letting go ends the pause between two pages at once, so a new
// click turns the next page the moment it comes.
TEST(Librarian, AHeldPageBarTurnsAPageAtOnceAndThenEveryHundredMs) {
  struct Case {
    const char* Name;
    std::vector<std::string> Steps;   // from the press on the Page Down bar
    std::vector<int> Programs;        // ms of each program change from the first page's
  };
  const std::vector<std::string> bar = {"mouse 80 271", "down left"};
  const Case cases[] = {
      {"held for 250 ms", bar + std::vector<std::string>{"wait 250", "up", "idle"}, {0, 100, 200}},
      {"let go at 30, clicked again at 50",
       bar + std::vector<std::string>{"wait 30", "up", "wait 20", "down left", "wait 30", "up", "idle"}, {0, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Flow f = RunFlow(std::vector<std::string>{"idle"} + c.Steps + Exit, true);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    // The program changes after the first highlight's, with their times.
    std::vector<int> times;
    std::istringstream lines(f.Run.Transcript);
    for (std::string line; std::getline(lines, line);)
      if (line.find(" out C0 ") != std::string::npos) times.push_back(std::stoi(line));
    ASSERT_EQ(times.size(), c.Programs.size() + 1) << f.Run.Transcript;
    // (Each page's 16 rows take the program 2 ms to draw.)
    for (size_t i = 0; i < c.Programs.size(); ++i) EXPECT_NEAR(times[i + 1] - times[1], c.Programs[i], 4) << i;
  }
}

// A click on the library screen is not taken by the editor for a click on a
// value: after a click on the Page Down bar below LOWER KEY SHIFT's place,
// Space opens the editor on field 0 (KEY SHIFT UPPER, patch byte 22), which
// Up then changes.
TEST(Librarian, ALibrarianClickDoesNotSelectAnEditorField) {
  struct Case {
    const char* Name;
    std::vector<std::string> Before;
  };
  const Case cases[] = {
      {"no click", {}},
      {"a click on the Page Down bar", Press(290, 271, "left", 50)},
      {"a held click on a list row", Press(290, 63, "left", 170)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Flow f = RunFlow(c.Before + std::vector<std::string>{"key SPACE", "key UP", "key ESC"} + Exit, true);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    const auto changes = f.Sent("F0 41 00 14 12 00 03");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].substr(0, 23), "F0 41 00 14 12 00 03 16") << "field 0: patch byte 22";
  }
}

// Both buttons in the file-name entry add one "_" per press, however long it
// is held; the right button beeps once per press.
TEST(Librarian, BothButtonsTypeOneUnderscorePerPress) {
  struct Case {
    std::vector<int> Presses;   // ms each
    std::string File;
  };
  const Case cases[] = {{{30}, "A_.D50"}, {{50}, "A_.D50"}, {{170}, "A_.D50"}, {{50, 120}, "A__.D50"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File + " after " + std::to_string(c.Presses.size()) + " presses");
    std::vector<std::string> steps = {"key S", "key D", "key S", "type A"};
    for (const int ms : c.Presses) steps = steps + Press(300, 63, "both", ms);
    const Flow f = RunFlow(steps + std::vector<std::string>{"key ENTER"} + Exit);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    EXPECT_TRUE(std::filesystem::exists(f.Dir + "/" + c.File)) << Listing(f.Dir);
  }
}

// A tap, whose press and release both come between two polls of the mouse
// (a touchpad gives such clicks), acts once as a click does: on a list row,
// on a prompt's hot letter, as the right button and as both buttons.
TEST(Librarian, TapsBetweenTwoPollsActOnce) {
  struct Case {
    const char* Name;
    std::vector<std::string> Steps;
    std::function<void(const Flow&)> Check;
  };
  const std::string exitQuestion = " Exit ?   Y>es,   N>o";
  const int yesX = (33 + static_cast<int>(exitQuestion.find("Y>")) + 1) * 8 + 3;
  const Case cases[] = {
      {"left on bank 1's row 5", {"tap 300 63 left"},
       [](const Flow& f) {
         EXPECT_EQ(f.Sent("C0"), (std::vector<std::string>{"C0 00", "C0 01"}));
         EXPECT_TRUE(f.Has("row", "1  2." + Padded(NameOf(1, 2))));
       }},
      {"left on bank 2's row 6, then on the Page Down bar", {"tap 483 77 left", "tap 80 271 left"},
       [](const Flow& f) {
         EXPECT_EQ(f.Sent("C0"), (std::vector<std::string>{"C0 00", "C0 02", "C0 12"}));
       }},
      {"left on the cursor's own row", {"tap 300 49 left"},
       [](const Flow& f) { EXPECT_EQ(f.Sent("C0"), (std::vector<std::string>{"C0 00", "C0 00"})); }},
      {"right opens the editor once", {"tap 300 63 right", "key ESC"},
       [](const Flow& f) {
         EXPECT_EQ(f.Sent("F0 41 00 14 11").size(), 2u) << "the temporary patch was fetched once";
         EXPECT_EQ(f.Of("bank").size(), 4u) << "one Esc was enough to leave the editor";
       }},
      {"both in the file-name entry type one _",
       {"key S", "key D", "key S", "type A", "tap 300 63 both", "key ENTER"},
       [](const Flow& f) { EXPECT_TRUE(std::filesystem::exists(f.Dir + "/A_.D50")) << Listing(f.Dir); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Flow f = RunFlow(c.Steps + Exit, true);
    EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
    c.Check(f);
  }
  // The exit question answered by a tap on its Y>es.
  const Flow f = RunFlow({"key Q", "tap " + std::to_string(yesX) + " 315 left", "wait 5000"}, true);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_EQ(f.Of("msg").back(), exitQuestion) << "the tap answered the question";
}

// N shows every row of both lists in the new numbering at once, and so do
// the lists drawn again after a trip into the editor.
TEST(Librarian, RolandNumberingRedrawsEveryRow) {
  const Flow f = RunFlow(std::vector<std::string>{"key N", "snap numbered.png", "key SPACE", "key ESC",
                                                  "snap back.png", "key N", "snap plain.png"} +
                             Exit);
  EXPECT_EQ(f.Run.ExitCode, 0) << f.Run.Errors;
  EXPECT_TRUE(MatchesReference(f.Dir + "/numbered.png", "library-roland-numbering"));
  EXPECT_TRUE(MatchesReference(f.Dir + "/back.png", "library-roland-numbering-after-editor"));
  EXPECT_TRUE(MatchesReference(f.Dir + "/plain.png", "library-plain-numbering"));
}

}  // namespace
