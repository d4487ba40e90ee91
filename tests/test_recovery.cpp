// Nothing lost at an unplanned end, in-process: the window closed, every
// ending signal, a fatal toolkit error and a MIDI interface that stops
// answering each write what changed since it was last loaded, received or
// saved, first, and end with code 0; what did not change is not written.
// (The same ends as separate processes are in test_ends.)
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <thread>

#include "app/libops.h"
#include "app/unsaved.h"
#include "gfx/errors.h"
#include "midi/syxfile.h"
#include "platform/halt.h"
#include "tests/library_fixture.h"

namespace {

std::string EditBufferBytes() { return std::string(Lib.EditBuffer.begin(), Lib.EditBuffer.end()); }

// The patch a single-patch .syx file holds ("" when it is not one).
std::string SyxPatch(const std::string& file) {
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  SyxImage image;
  std::string error;
  if (!ReadSyx(std::span<const uint8_t>(bytes), image, error) || image.HasBank || image.Patches.size() != 1 ||
      image.PatchBytes[0] != PatchSize)
    return "";
  return std::string(image.Patches[0].begin(), image.Patches[0].end());
}

// A library at work: both banks loaded, then all three changed.
std::string StartArmed() {
  const std::string dir = StartLibrary();
  InstallRecovery();
  ArmRecovery();
  BankOf(1) = PatternBank(31);
  BankOf(2) = PatternBank(32);
  for (size_t i = 0; i < Lib.EditBuffer.size(); ++i) Lib.EditBuffer[i] = static_cast<uint8_t>(i % 100);
  return dir;
}

TEST(Recovery, NamesStayTypeableInTheFileNameEntry) {
  EXPECT_EQ(RecoveryName(1, 1), "RECOVER1.D50");
  EXPECT_EQ(RecoveryName(2, 1), "RECOVER2.D50");
  EXPECT_EQ(RecoveryName(0, 1), "RECOVERE.SYX");
  EXPECT_EQ(RecoveryName(0, 1, true), "RECOVERE.PAT");
  EXPECT_EQ(RecoveryName(1, 2), "RECOV1-2.D50");
  EXPECT_EQ(RecoveryName(0, 2), "RECOVE-2.SYX");
  EXPECT_EQ(RecoveryName(0, LastRecoverySet), "RECOVE-999.SYX");
  for (int set = 1; set <= LastRecoverySet; ++set) {
    for (int bank : {1, 2, 0}) {
      const std::string name = RecoveryName(bank, set);
      const std::string base = name.substr(0, name.size() - 4);
      ASSERT_EQ(name.substr(name.size() - 4), bank == 0 ? ".SYX" : ".D50");
      ASSERT_LE(base.size(), 10u) << name;
      for (char ch : base) ASSERT_TRUE(std::isupper(ch) || std::isdigit(ch) || ch == '-') << name;
    }
  }
}

// Ends the run the way `how` says; answers the exit code.
int EndThe(const std::string& how) {
  try {
    if (how == "window") {
      RequestClose(0);
      PumpEvents();
    } else if (how == "toolkit") {
      Err.ErrorsFatal = true;
      ToolkitError(3, 1);
    } else if (how == "mpu") {
      PushKey(' ');   // the key that ends the notice
      MpuNotFound();
    } else {
      raise(std::stoi(how));
      PumpEvents();
    }
  } catch (const ProgramHalt& halt) {
    return halt.Code;
  }
  return -1;
}

TEST(Recovery, EveryUnplannedEndWritesTheWorkFirst) {
  std::vector<std::string> ends{"window", "toolkit", "mpu"};
  for (const int signal : EndingSignals) ends.push_back(std::to_string(signal));
  for (const std::string& how : ends) {
    SCOPED_TRACE(how);
    const std::string dir = StartArmed();
    const std::string one = BankBytes(BankOf(1)), two = BankBytes(BankOf(2)), edit = EditBufferBytes();
    EXPECT_EQ(EndThe(how), 0);
    EXPECT_TRUE(SameBytes(ReadFile(dir + "/RECOVER1.D50"), one));
    EXPECT_TRUE(SameBytes(ReadFile(dir + "/RECOVER2.D50"), two));
    EXPECT_TRUE(SameBytes(SyxPatch(ReadFile(dir + "/RECOVERE.SYX")), edit)) << "a single patch for the temporary area";
    EXPECT_EQ(Recovery.Files, (std::vector<std::string>{dir + "/RECOVER1.D50", dir + "/RECOVER2.D50",
                                                         dir + "/RECOVERE.SYX"}));
    EXPECT_EQ(TranscriptTexts("recover"),
              (std::vector<std::string>{"RECOVERY: bank 1 written to " + dir + "/RECOVER1.D50",
                                        "RECOVERY: bank 2 written to " + dir + "/RECOVER2.D50",
                                        "RECOVERY: edit buffer written to " + dir + "/RECOVERE.SYX"}));
    EXPECT_EQ(Listing(dir).size(), std::string("RECOVER1.D50 RECOVER2.D50 RECOVERE.SYX ").size());
  }
}

// The fatal ends write the files before their message, and the recovery's
// lines go to standard output only: the message keeps its row on the text screen.
TEST(Recovery, TheFatalMessageKeepsItsRow) {
  StartArmed();
  Err.ErrorsFatal = true;
  try {
    ToolkitError(4, 2);
  } catch (const ProgramHalt&) {
  }
  const std::string expected = "Vanto Graphix Error #2 in procedure #4";
  std::string row;
  for (int16_t c = 1; c <= static_cast<int16_t>(expected.size()); ++c) row += TextScreenChar(c, 24);
  EXPECT_EQ(row, expected);
  for (int16_t r = 1; r <= TextRows; ++r)
    EXPECT_NE(TextScreenChar(1, r), 'R') << "no RECOVERY line on the text screen (row " << r << ")";
  EXPECT_EQ(TranscriptTexts("recover").size(), 3u) << "and the files were written";
}

TEST(Recovery, OnlyWhatChangedSinceItsLastLoadOrSaveIsWritten) {
  struct Case {
    const char* Name;
    void (*Change)();
    std::vector<std::string> Files;   // written, in the current directory
  };
  const Case cases[] = {
      {"nothing changed", [] {}, {}},
      {"bank 2 edited", [] { BankOf(2)[100] ^= 1; }, {"RECOVER2.D50"}},
      {"edited, then changed back", [] { BankOf(1)[5] ^= 1; BankOf(1)[5] ^= 1; }, {}},
      {"a patch copied into the edit buffer", [] { CopyOrRelease(); }, {}},
      {"copied, then edited", [] { CopyOrRelease(); Lib.EditBuffer[7] ^= 1; }, {"RECOVERE.SYX"}},
      {"the edit buffer stored into a slot of bank 1",
       [] {
         CopyOrRelease();
         Lib.EditBuffer[7] ^= 1;
         Lib.CursorRow = 6;
         Keys({KeyIns});
         InsertPatch();
       },
       {"RECOVER1.D50"}},
      {"bank 1 edited, then saved",
       [] {
         BankOf(1)[9] ^= 1;
         Lib.CurrentBank = 1;
         Type("SKEEP\r");
         DiskSave();
       },
       {}},
      {"bank 2 loaded from disk over an edit",
       [] {
         BankOf(2)[9] ^= 1;
         WriteFile("OTHER.D50", BankBytes(PatternBank(77)));
         Lib.CurrentBank = 2;
         Type("LOTHER\r");
         DiskLoad();
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = StartLibrary();
    InstallRecovery();
    BankOf(1) = PatternBank(1);
    BankOf(2) = PatternBank(2);
    ArmRecovery();
    c.Change();
    std::error_code ec;
    std::filesystem::remove(dir + "/KEEP.D50", ec);
    std::filesystem::remove(dir + "/OTHER.D50", ec);
    EXPECT_EQ(EndThe(std::to_string(SIGTERM)), 0);
    std::string expected;
    for (const auto& f : c.Files) expected += f + " ";
    EXPECT_EQ(Listing(dir), expected);
    const auto lines = TranscriptTexts("recover");
    if (c.Files.empty()) {
      EXPECT_EQ(lines, (std::vector<std::string>{"RECOVERY: nothing changed since the banks and the edit buffer "
                                                 "were last loaded, received or saved; no file written"}));
    } else {
      EXPECT_EQ(lines.size(), 3u) << "each part says what became of it";
      size_t unchanged = 0;
      for (const auto& l : lines) unchanged += l.find("unchanged since last loaded, received or saved") != std::string::npos;
      EXPECT_EQ(unchanged, 3 - c.Files.size());
    }
  }
}

TEST(Recovery, NothingIsWrittenBeforeTheBanksHoldWorkOrAfterTheExit) {
  for (bool armedOnce : {false, true}) {
    SCOPED_TRACE(armedOnce ? "after the exit was confirmed" : "before the start-up load");
    const std::string dir = StartLibrary();
    InstallRecovery();
    if (armedOnce) {
      ArmRecovery();
      BankOf(1)[0] ^= 1;
      DisarmRecovery();
    }
    EXPECT_EQ(EndThe(std::to_string(SIGTERM)), 0);
    EXPECT_EQ(Listing(dir), "");
  }
}

TEST(Recovery, NeverOverwritesAnExistingFile) {
  const std::string dir = StartArmed();
  WriteFile(dir + "/RECOVER1.D50", "first");
  WriteFile(dir + "/recov2-2.d50", "second");   // another case is the same name
  std::filesystem::create_symlink("nowhere", dir + "/RECOVE-3.PAT");   // a dangling link is a name taken
  WriteRecoveryFiles();
  EXPECT_EQ(ReadFile(dir + "/RECOVER1.D50"), "first");
  EXPECT_EQ(ReadFile(dir + "/recov2-2.d50"), "second");
  EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere"));
  EXPECT_EQ(ReadFile(dir + "/RECOV1-4.D50"), BankBytes(BankOf(1))) << "the first set free in all its names";
  EXPECT_EQ(ReadFile(dir + "/RECOV2-4.D50"), BankBytes(BankOf(2)));
  EXPECT_EQ(SyxPatch(ReadFile(dir + "/RECOVE-4.SYX")), EditBufferBytes());

  WriteRecoveryFiles();
  EXPECT_EQ(Recovery.Files.size(), 3u) << "one recovery a run";
  EXPECT_FALSE(std::filesystem::exists(dir + "/RECOV1-5.D50"));
}

// An edit buffer with bytes no system-exclusive message can carry (a slot
// of a short file's 0xFF tail) is kept as its raw 448 bytes.
TEST(Recovery, AnEditBufferASyxCannotCarryIsKeptRaw) {
  const std::string dir = StartArmed();
  Lib.EditBuffer.fill(0xFF);
  BankOf(1) = Recovery.KeptBanks[0];
  BankOf(2) = Recovery.KeptBanks[1];
  EXPECT_TRUE(WriteRecoveryFiles());
  EXPECT_EQ(Listing(dir), "RECOVERE.PAT ");
  EXPECT_EQ(ReadFile(dir + "/RECOVERE.PAT"), EditBufferBytes());
}

TEST(Recovery, AFileThatAppearsDuringTheWriteIsLeftAlone) {
  const std::string dir = StartLibrary();
  RecordFile file;
  ASSERT_EQ(FileCreateNew(file, "NEW.D50"), 0);
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(FileWriteBytes(file, bytes, 3), 0);
  WriteFile(dir + "/NEW.D50", "theirs");
  EXPECT_EQ(FileClose(file), FileExistsCode);
  EXPECT_EQ(ReadFile(dir + "/NEW.D50"), "theirs");
  EXPECT_EQ(Listing(dir), "NEW.D50 ") << "the temporary file is gone";
  EXPECT_EQ(FileCreateNew(file, "new.d50"), FileExistsCode);
}

// A file that can be written nowhere (every create fails) is reported, not
// claimed, and the end has exit code 1.
TEST(Recovery, AFailedWriteIsReportedNotClaimed) {
  const std::string dir = StartArmed();
  setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  FileFaults.OpenErrno = EROFS;
  EXPECT_EQ(EndThe("window"), ExitWorkLost);
  FileFaults = FileFaultState{};
  unsetenv("XDG_STATE_HOME");
  unsetenv("TMPDIR");
  const auto lines = TranscriptTexts("recover");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("RECOVERY FAILED: the bank 1 could not be written anywhere (" + dir +
                               ": DISK IS WRITE-PROTECTED !; " + dir + "/state/d50edit: DISK IS WRITE-PROTECTED !; ",
                           0),
            0u)
      << lines[0];
  EXPECT_TRUE(Recovery.Files.empty());
  EXPECT_EQ(Listing(dir), "state ") << "the private folder tried last is removed again when it stays empty";
}

// A current directory whose file system does not answer (the hook blocks
// every file made there, as a hung mount would, for good): after the
// place's time limit the recovery goes on to the state folder, for all
// three files, without waiting on the hung place again.
std::atomic<bool> HangCurrentDirectory{false};
void HangInCurrentDirectory(const std::string& name) {
  if (name.find('/') != std::string::npos || !HangCurrentDirectory.load()) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));   // this thread is left behind
}

TEST(Recovery, APlaceThatDoesNotAnswerIsLeftForTheNext) {
  const std::string dir = StartArmed();
  setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  HangCurrentDirectory = true;
  FileFaults.BeforeCreateNew = HangInCurrentDirectory;
  const std::string one = BankBytes(BankOf(1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(EndThe("window"), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  FileFaults = FileFaultState{};
  unsetenv("XDG_STATE_HOME");
  const std::string state = dir + "/state/d50edit";
  EXPECT_EQ(Recovery.Files, (std::vector<std::string>{state + "/RECOVER1.D50", state + "/RECOVER2.D50",
                                                       state + "/RECOVERE.SYX"}));
  EXPECT_TRUE(SameBytes(ReadFile(state + "/RECOVER1.D50"), one));
  const auto lines = TranscriptTexts("recover");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "RECOVERY: bank 1 written to " + state + "/RECOVER1.D50 (" + dir + ": no answer within 2 s)");
  EXPECT_EQ(lines[1], "RECOVERY: bank 2 written to " + state + "/RECOVER2.D50") << "the hung place is not tried again";
  EXPECT_LT(took, std::chrono::seconds(8)) << "well before the end watch's 10 s";
}

// A loaded recovery file is removed at the save only when it is still the
// file that was loaded: the program's own regular file, unchanged, in the
// folder it was found in. Anything else stays, and what stays is said.
TEST(Recovery, ASaveRemovesOnlyTheFileThatWasLoaded) {
  struct Case {
    const char* What;
    void (*Between)(const std::string& dir);   // after the load, before the save
    bool Gone;          // RECOVER1.D50 is no longer in the folder it was found in
    std::string Said;   // the transcript's recover line ("" : none)
  };
  const Case cases[] = {
      {"unchanged: removed", [](const std::string&) {}, true, "recovery file RECOVER1.D50 removed: bank 1 is saved"},
      {"replaced by another file: kept",
       [](const std::string& dir) {
         WriteFile(dir + "/NEW", BankBytes(PatternBank(3)));
         std::filesystem::rename(dir + "/NEW", dir + "/RECOVER1.D50");
       },
       false, "RECOVER1.D50 not removed: it changed since it was loaded"},
      {"gone already: nothing said", [](const std::string& dir) { std::filesystem::remove(dir + "/RECOVER1.D50"); },
       true, ""},
      {"the current directory changed: the file found is removed, nothing in the new one",
       [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/elsewhere");
         WriteFile(dir + "/elsewhere/RECOVER1.D50", BankBytes(PatternBank(7)));
         ASSERT_EQ(chdir((dir + "/elsewhere").c_str()), 0);
       },
       true, "recovery file RECOVER1.D50 removed: bank 1 is saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string dir = StartLibrary();
    WriteFile(dir + "/RECOVER1.D50", BankBytes(PatternBank(7)));
    ArmRecovery();
    Keys({'Y'});
    OfferRecoveryFiles();
    ASSERT_EQ(BankOf(1), PatternBank(7));
    c.Between(dir);
    Lib.CurrentBank = 1;
    Disk.FileName = "SAVED";
    BankSaved(1);
    EXPECT_EQ(std::filesystem::exists(dir + "/RECOVER1.D50"), !c.Gone);
    if (std::filesystem::exists(dir + "/elsewhere")) {
      EXPECT_TRUE(std::filesystem::exists(dir + "/elsewhere/RECOVER1.D50")) << "only the file found is touched";
    }
    const auto said = TranscriptTexts("recover");
    if (c.Said.empty()) {
      EXPECT_TRUE(said.empty());
    } else {
      EXPECT_TRUE(std::find(said.begin(), said.end(), c.Said) != said.end()) << ::testing::PrintToString(said);
    }
    EXPECT_FALSE(BankChanged(1)) << "the bank counts as saved whatever became of the file";
    DisarmRecovery();
  }
  {
    SCOPED_TRACE("a link named like a recovery file is loaded, never removed");
    const std::string dir = StartLibrary();
    const std::string target = MakeTempDir() + "/MINE.D50";
    WriteFile(target, BankBytes(PatternBank(7)));
    std::filesystem::create_symlink(target, dir + "/RECOVER1.D50");
    ArmRecovery();
    Keys({'Y'});
    OfferRecoveryFiles();
    EXPECT_EQ(BankOf(1), PatternBank(7));
    Lib.CurrentBank = 1;
    Disk.FileName = "SAVED";
    BankSaved(1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/RECOVER1.D50"));
    EXPECT_TRUE(std::filesystem::exists(target));
    DisarmRecovery();
  }
}

}  // namespace
