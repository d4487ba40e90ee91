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
std::string SharedData(const std::string& name);   // path of a fixture in ../shared/data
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
  unsigned User = 0;                     // 0: as the test runs; else the user id to run as
};
double Now();   // monotonic seconds
// Starts the child with standard output and error into the files (standard
// input /dev/null); answers its pid.
int Spawn(const ChildOptions& options, const std::string& outPath, const std::string& errPath);
int Reap(int pid, double limitSeconds);   // the exit code as above
Child RunChild(const ChildOptions& options, double limitSeconds = 60);
