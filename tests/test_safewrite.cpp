// The safe writer every save goes through (the librarian's record files,
// d50bank, the simulator's memory file): killed at any moment it leaves the
// old file or the new one, never a torn one, and no temporary file once the
// next save has run; a symbolic link is saved through; our dead temporaries
// are removed, everything else in the folder is left alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/wholefile.h"
#include "tests/support.h"

namespace {

constexpr size_t FileSize = 34944;

std::string Content(char fill) { return std::string(FileSize, fill); }

std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (IsSaveTemporaryName(e.path().filename().string())) found.push_back(e.path().filename().string());
  return found;
}

// Saves the file again and again, alternating two contents, until killed.
[[noreturn]] void SaveForever(const std::string& path, bool named) {
  SafeWriteFaults.NoUnnamedFiles = named;
  const std::vector<uint8_t> a(FileSize, 'a'), b(FileSize, 'b');
  for (uint64_t i = 0;; ++i) {
    std::string error;
    WriteFileSafely(path, (i & 1) ? b : a, error);
  }
}

// kill -9 at random moments of a save loop, unnamed and named temporaries
// alike: each time the file is whole (one of the two contents), and what a
// killed save left is gone after the next save.
TEST(SafeWrite, KilledAtAnyMomentNeitherTearsTheFileNorLeavesATemporary) {
  std::mt19937 random(17);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries (no O_TMPFILE)" : "unnamed temporaries");
    const std::string dir = MakeTempDir();
    const std::string path = dir + "/BANK.D50";
    WriteFile(path, Content('a'));
    int leftBehind = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    int trials = 0;
    for (; trials < 150 && std::chrono::steady_clock::now() < until; ++trials) {
      const pid_t pid = fork();
      if (pid == 0) SaveForever(path, named);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 3000));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      const std::string now = ReadFile(path);
      ASSERT_TRUE(now == Content('a') || now == Content('b')) << "torn after trial " << trials << ": " << now.size()
                                                              << " bytes";
      leftBehind += static_cast<int>(Temporaries(dir).size());
      // The next save removes what the killed one left.
      std::string error;
      SafeWriteFaults.NoUnnamedFiles = named;
      ASSERT_TRUE(WriteFileSafely(path, std::vector<uint8_t>(FileSize, 'a'), error)) << error;
      SafeWriteFaults = SafeWriteFaultState{};
      ASSERT_EQ(Temporaries(dir), std::vector<std::string>{}) << "after trial " << trials;
    }
    EXPECT_GE(trials, 50);
    std::printf("%s: %d kills, %d temporaries left by them, none after the next save\n",
                named ? "named" : "unnamed", trials, leftBehind);
  }
}

// The same for d50bank, killed while it copies a patch into a bank.
TEST(SafeWrite, D50bankKilledWhileCopyingLeavesNoTemporary) {
  const std::string tool = std::filesystem::path(D50EDIT_BIN).parent_path().string() + "/d50bank";
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/A.D50", Content('\x11'));
  WriteFile(dir + "/B.D50", Content('\x22'));
  std::mt19937 random(5);
  for (int trial = 0; trial < 60; ++trial) {
    ChildOptions o{{tool, "copy", dir + "/A.D50:1", dir + "/B.D50:2"}, dir};
    const pid_t pid = Spawn(o, dir + "/out.txt", dir + "/err.txt");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    kill(pid, SIGKILL);
    Reap(pid, 5);
    const std::string b = ReadFile(dir + "/B.D50");
    ASSERT_EQ(b.size(), FileSize) << "trial " << trial;
    ASSERT_TRUE(b == Content('\x22') || b.substr(448, 448) == std::string(448, '\x11')) << "trial " << trial;
  }
  const Child last = RunChild({{tool, "copy", dir + "/A.D50:1", dir + "/B.D50:2"}, dir});
  ASSERT_EQ(last.ExitCode, 0) << last.Err;
  EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "A.D50" || n == "B.D50" || n == "out.txt" || n == "err.txt") << n;
  }
}

// Only our own dead temporaries go: one a live writer holds stays, one older
// than a day goes even unlocked by nobody, files of other names stay.
TEST(SafeWrite, RemovesOnlyOurDeadTemporaries) {
  const std::string dir = MakeTempDir();
  const auto make = [&](const std::string& name, int ageDays) {
    WriteFile(dir + "/" + name, "x");
    const timespec times[2] = {{time(nullptr) - ageDays * 86400 - 60, 0}, {time(nullptr) - ageDays * 86400 - 60, 0}};
    utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0);
  };
  make(".BANK.D50.saving-Abc123", 0);   // its writer is gone
  make(".BANK.D50.saving-Old999", 2);   // two days old
  make(".OTHER.D50.saving-Live01", 0);  // a writer holds it
  make(".BANK.D50.saving-toolong1", 0); // not our pattern
  make("BANK.D50.saving-Abc123", 0);    // not hidden: not ours
  make("NOTES.TXT", 3);
  const int live = open((dir + "/.OTHER.D50.saving-Live01").c_str(), O_RDONLY);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  std::string error;
  ASSERT_TRUE(WriteFileSafely(dir + "/BANK.D50", std::vector<uint8_t>(10, 1), error)) << error;
  close(live);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".BANK.D50.saving-toolong1", ".OTHER.D50.saving-Live01", "BANK.D50",
                                             "BANK.D50.saving-Abc123", "NOTES.TXT"}));
}

// A save over a symbolic link writes the file it points to (in that file's
// folder, keeping its permissions); over a hard link it replaces the name
// only, the other name keeps the old contents.
TEST(SafeWrite, ASymbolicLinkIsSavedThroughAHardLinkIsReplaced) {
  const std::string dir = MakeTempDir();
  std::filesystem::create_directory(dir + "/banks");
  WriteFile(dir + "/banks/REAL.D50", "old");
  chmod((dir + "/banks/REAL.D50").c_str(), 0640);
  std::filesystem::create_symlink("banks/REAL.D50", dir + "/LINK.D50");
  std::filesystem::create_symlink("LINK.D50", dir + "/CHAIN.D50");
  std::filesystem::create_symlink("banks/NEW.D50", dir + "/DANGLING.D50");
  std::string error;
  for (bool named : {false, true}) {
    SafeWriteFaults.NoUnnamedFiles = named;
    ASSERT_TRUE(WriteFileSafely(dir + "/CHAIN.D50", std::vector<uint8_t>{'n', 'e', 'w'}, error)) << error;
  }
  SafeWriteFaults = SafeWriteFaultState{};
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/CHAIN.D50"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/LINK.D50"));
  EXPECT_EQ(ReadFile(dir + "/banks/REAL.D50"), "new");
  struct stat st {};
  ASSERT_EQ(stat((dir + "/banks/REAL.D50").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(WriteFileSafely(dir + "/DANGLING.D50", std::vector<uint8_t>{'x'}, error)) << error;
  EXPECT_EQ(ReadFile(dir + "/banks/NEW.D50"), "x") << "a link to no file yet makes that file";

  // The librarian's record files the same way.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  RecordFile file;
  ASSERT_EQ(FileCreate(file, "LINK.D50"), 0);
  const uint8_t record[RecordSize] = {7};
  ASSERT_EQ(FileWriteRecords(file, record, 1), 0);
  ASSERT_EQ(FileClose(file), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/LINK.D50"));
  EXPECT_EQ(ReadFile(dir + "/banks/REAL.D50").size(), static_cast<size_t>(RecordSize));

  std::filesystem::create_hard_link(dir + "/banks/REAL.D50", dir + "/HARD.D50");
  ASSERT_TRUE(WriteFileSafely(dir + "/HARD.D50", std::vector<uint8_t>{'h'}, error)) << error;
  EXPECT_EQ(ReadFile(dir + "/HARD.D50"), "h");
  EXPECT_EQ(ReadFile(dir + "/banks/REAL.D50").size(), static_cast<size_t>(RecordSize)) << "the other name keeps the old file";
}

// Every name a directory takes can be saved, both ways (unnamed and named
// temporaries): the temporary's name is cut to fit, not the target's.
TEST(SafeWrite, NamesUpToTheLongestAreSaved) {
  const std::string dir = MakeTempDir();
  for (const size_t length : {200u, 240u, 241u, 254u, 255u}) {
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (named ? " bytes, named temporary" : " bytes"));
      SafeWriteFaults.NoUnnamedFiles = named;
      const std::string path = dir + "/" + std::string(length - 4, 'N') + ".D50";
      std::string error;
      EXPECT_TRUE(WriteFileSafely(path, std::vector<uint8_t>{'a'}, error)) << error;
      EXPECT_TRUE(WriteFileSafely(path, std::vector<uint8_t>{'b'}, error)) << "over the old one: " << error;
      EXPECT_EQ(ReadFile(path), "b");
      EXPECT_TRUE(Temporaries(dir).empty());
    }
  }
  SafeWriteFaults = SafeWriteFaultState{};
}

// A name that goes round in symbolic links is said to be one: no "Disk Full".
TEST(SafeWrite, ALinkLoopIsNamedAsOne) {
  const std::string dir = MakeTempDir();
  std::filesystem::create_symlink("B.D50", dir + "/A.D50");
  std::filesystem::create_symlink("A.D50", dir + "/B.D50");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  RecordFile file;
  EXPECT_EQ(FileCreate(file, "A.D50"), LinkLoopCode);
  EXPECT_EQ(FileOpenRead(file, "A.D50"), LinkLoopCode);
  EXPECT_EQ(ResultCodeOf(ELOOP, true), LinkLoopCode);
}

// A complete temporary left by a save killed before its rename goes at the
// program's next start in that folder; other hidden files stay.
TEST(SafeWrite, TheProgramsStartRemovesDeadTemporaries) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/.BANK.D50.saving-Ab12Cd", Content('t'));
  WriteFile(dir + "/.notes", "mine");
  WriteFile(dir + "/script.txt", "quit\n");
  const Child c = RunChild({{D50EDIT_BIN, "--headless", "--script", "script.txt"}, dir});
  EXPECT_EQ(c.ExitCode, 0) << c.Err;
  EXPECT_TRUE(Temporaries(dir).empty());
  EXPECT_EQ(ReadFile(dir + "/.notes"), "mine");
}

}  // namespace
