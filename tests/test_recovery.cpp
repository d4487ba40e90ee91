// Nothing lost at an unplanned end: the window closed, SIGINT, SIGTERM, a
// fatal toolkit error and a MIDI interface that stops answering each write
// both banks and the EditBuffer to new files first, and end with code 0.
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "gfx/errors.h"
#include "platform/halt.h"
#include "tests/library_fixture.h"

namespace {

std::string EditBufferBytes() { return std::string(Lib.EditBuffer.begin(), Lib.EditBuffer.end()); }

// A library at work: both banks loaded and changed, something in the EditBuffer.
std::string StartArmed() {
  const std::string dir = StartLibrary();
  BankOf(1) = PatternBank(31);
  BankOf(2) = PatternBank(32);
  for (size_t i = 0; i < Lib.EditBuffer.size(); ++i) Lib.EditBuffer[i] = static_cast<uint8_t>(i % 100);
  InstallRecovery();
  ArmRecovery();
  return dir;
}

TEST(Recovery, NamesStayTypeableInTheFileNameEntry) {
  EXPECT_EQ(RecoveryName(1, 1), "RECOVER1.D50");
  EXPECT_EQ(RecoveryName(2, 1), "RECOVER2.D50");
  EXPECT_EQ(RecoveryName(0, 1), "RECOVERE.PAT");
  EXPECT_EQ(RecoveryName(1, 2), "RECOV1-2.D50");
  EXPECT_EQ(RecoveryName(0, LastRecoverySet), "RECOVE-999.PAT");
  for (int set = 1; set <= LastRecoverySet; ++set) {
    for (int bank : {1, 2}) {
      const std::string name = RecoveryName(bank, set);
      const std::string base = name.substr(0, name.size() - 4);
      ASSERT_EQ(name.substr(name.size() - 4), ".D50");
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
    } else if (how == "SIGINT" || how == "SIGTERM") {
      raise(how == "SIGINT" ? SIGINT : SIGTERM);
      PumpEvents();
    } else if (how == "toolkit") {
      Err.ErrorsFatal = true;
      ToolkitError(3, 1);
    } else if (how == "mpu") {
      PushKey(' ');   // the key that ends the notice
      MpuNotFound();
    }
  } catch (const ProgramHalt& halt) {
    return halt.Code;
  }
  return -1;
}

TEST(Recovery, EveryUnplannedEndWritesTheWorkFirst) {
  for (const std::string how : {"window", "SIGINT", "SIGTERM", "toolkit", "mpu"}) {
    SCOPED_TRACE(how);
    const std::string dir = StartArmed();
    const std::string one = BankBytes(BankOf(1)), two = BankBytes(BankOf(2)), edit = EditBufferBytes();
    EXPECT_EQ(EndThe(how), 0);
    EXPECT_EQ(ReadFile(dir + "/RECOVER1.D50"), one);
    EXPECT_EQ(ReadFile(dir + "/RECOVER2.D50"), two);
    EXPECT_EQ(ReadFile(dir + "/RECOVERE.PAT"), edit);
    EXPECT_EQ(Recovery.Files, (std::vector<std::string>{dir + "/RECOVER1.D50", dir + "/RECOVER2.D50",
                                                         dir + "/RECOVERE.PAT"}));
    EXPECT_EQ(TranscriptTexts("recover"),
              (std::vector<std::string>{"RECOVERY: bank 1 written to " + dir + "/RECOVER1.D50",
                                        "RECOVERY: bank 2 written to " + dir + "/RECOVER2.D50",
                                        "RECOVERY: edit buffer written to " + dir + "/RECOVERE.PAT"}));
    EXPECT_EQ(Listing(dir).size(), std::string("RECOVER1.D50 RECOVER2.D50 RECOVERE.PAT ").size());
  }
}

TEST(Recovery, NothingIsWrittenBeforeTheBanksHoldWorkOrAfterTheExit) {
  for (bool armedOnce : {false, true}) {
    SCOPED_TRACE(armedOnce ? "after the exit was confirmed" : "before the start-up load");
    const std::string dir = StartLibrary();
    InstallRecovery();
    if (armedOnce) {
      ArmRecovery();
      DisarmRecovery();
    }
    EXPECT_EQ(EndThe("SIGTERM"), 0);
    EXPECT_EQ(Listing(dir), "");
  }
}

TEST(Recovery, NeverOverwritesAnExistingFile) {
  const std::string dir = StartArmed();
  WriteFile(dir + "/RECOVER1.D50", "first");
  WriteFile(dir + "/recov2-2.d50", "second");   // another case is the same name
  WriteRecoveryFiles();
  EXPECT_EQ(ReadFile(dir + "/RECOVER1.D50"), "first");
  EXPECT_EQ(ReadFile(dir + "/recov2-2.d50"), "second");
  EXPECT_EQ(ReadFile(dir + "/RECOV1-3.D50"), BankBytes(BankOf(1))) << "the first set free in all three names";
  EXPECT_EQ(ReadFile(dir + "/RECOV2-3.D50"), BankBytes(BankOf(2)));
  EXPECT_EQ(ReadFile(dir + "/RECOVE-3.PAT"), EditBufferBytes());

  WriteRecoveryFiles();
  EXPECT_EQ(Recovery.Files.size(), 3u) << "one recovery a run";
  EXPECT_FALSE(std::filesystem::exists(dir + "/RECOV1-4.D50"));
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

TEST(Recovery, AFailedWriteIsReportedNotClaimed) {
  const std::string dir = StartArmed();
  FileFaults.OpenErrno = EROFS;
  EXPECT_EQ(EndThe("window"), 0);
  FileFaults = FileFaultState{};
  const auto lines = TranscriptTexts("recover");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "RECOVERY FAILED: the bank 1 could not be written in " + dir + " (DISK IS WRITE-PROTECTED !)");
  EXPECT_TRUE(Recovery.Files.empty());
  EXPECT_EQ(Listing(dir), "");
}

}  // namespace
