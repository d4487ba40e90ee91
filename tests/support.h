// Helpers shared by the tests: headless runs of d50edit, reference pictures,
// temporary directories and files.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

struct HarnessRun {
  int ExitCode = -1;
  std::string Transcript;   // contents of the --transcript file
  std::string Output;       // the program's standard output
  std::string Errors;       // the program's standard error (harness and option messages)
};
// Writes `script` to a file in `workDir` and runs
// d50edit --headless --script FILE --transcript FILE [extraArgs...] in workDir.
// A run that has not ended after two minutes of real time is killed and
// reported with ExitCode -2 (a hang never blocks the suite).
HarnessRun RunHeadless(const std::string& script, const std::vector<std::string>& extraArgs,
                       const std::string& workDir);

// Compares the PNG at `actualPng` with tests/reference/NAME.png pixel for pixel.
// A missing reference is written from the actual picture and the test fails;
// a mismatch writes tests/reference/NAME-ACTUAL.png beside the reference.
::testing::AssertionResult MatchesReference(const std::string& actualPng, const std::string& name);

// A fresh directory under the system's temp dir, removed with all it holds
// when the test program ends.
std::string MakeTempDir();
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The real D-50 recordings in ../shared/data (read there, never copied into
// the tree). When that folder is absent, SharedData marks the running test
// skipped, naming the folder: call it in SetUp, or at the top of a test body
// followed by `if (IsSkipped()) return;`.
bool SharedDataPresent();
std::string SharedData(const std::string& name);
// The project's own fixtures, made in the build by `mkinitbank --fixtures`
// (build/fixtures): own-bank.syx (one-way bank dump, 136 DT1, patch N named
// "Sample NN"), own-bank.D50 (the same bank), own-patch.syx (one patch, 7 DT1
// of 64 bytes, "Own Bells"), own-patches.syx (64 single patches, "Single NN"),
// own-handshake.syx (a recorded handshake dump of own-bank).
std::string OwnData(const std::string& name);

// A set of System Exclusive fixtures and the facts the tests check on them:
// the real recordings, and the project's own files of the same forms. Tests
// of the recordings' behaviours run on both (TEST_P over FixtureSets()); on
// the recorded set, Path() skips the test when ../shared/data is absent.
struct FixtureSet {
  std::string Name;                      // "Recorded" or "Own"
  bool Recorded = false;
  std::string Bank, Patch, Patches;      // a one-way bank dump, one patch, 64 single patches
  std::string BankName1, BankName2, BankName3, BankName4;   // patch names in the bank (trimmed)
  std::string PatchName;                 // the single patch, also the 26th of Patches
  std::string PatchesFirst, PatchesLast;
  std::string Path(const std::string& file) const { return Recorded ? SharedData(file) : OwnData(file); }
};
const std::vector<FixtureSet>& FixtureSets();
inline void PrintTo(const FixtureSet& set, std::ostream* out) { *out << set.Name; }
std::string FixtureSetName(const ::testing::TestParamInfo<FixtureSet>& info);
// Marks the test skipped when `set` is the recorded one and the folder is absent.
bool SkipWithout(const FixtureSet& set);
std::string SourcePath(const std::string& relative);

// Another program run as a child process: its exit code (128 + signal when a
// signal ended it, -2 when it did not end within the limit and was killed),
// its time and its output.
struct Child {
  int ExitCode = -1;
  double Seconds = 0;
  std::string Out, Err;
};
struct ChildOptions {
  std::vector<std::string> Args;
  std::string Dir;                       // current directory
  std::vector<std::pair<std::string, std::string>> Env{};
  bool StdoutClosedPipe = false;         // standard output a pipe whose reader has gone
  int ClosedDescriptor = -1;             // 0, 1 or 2: that standard descriptor closed at start
  unsigned User = 0;                     // 0: as the test runs; else the user id to run as
};
double Now();   // monotonic seconds
// Starts the child with standard output and error into the files (standard
// input /dev/null); answers its pid.
int Spawn(const ChildOptions& options, const std::string& outPath, const std::string& errPath);
int Reap(int pid, double limitSeconds);   // the exit code as above
Child RunChild(const ChildOptions& options, double limitSeconds = 60);
