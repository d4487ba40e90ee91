// The headless harness: scripts played against small programs run through
// MachineMain in a child process, and against d50edit itself.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "model/disk.h"
#include "platform/clock.h"
#include "platform/halt.h"
#include "harness/harness.h"
#include "platform/keyboard.h"
#include "machine/machine.h"
#include "platform/mouse.h"
#include "platform/transcript.h"
#include "tests/support.h"

namespace {

struct ChildRun {
  int ExitCode = -1;
  std::string Output, Errors, Transcript;
};

bool MarkDirective(const std::string& args) {
  TranscriptLine("mark", args);
  return args != "fail";
}

// Runs `system` on the emulated machine through MachineMain with exactly
// these options in a child process, as d50edit runs its own.
ChildRun RunArgs(void (*system)(), const std::vector<std::string>& options, const std::string& dir) {
  const std::string outPath = dir + "/stdout.txt", errPath = dir + "/stderr.txt";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);   // a hang ends the child, never the suite
    if (std::freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(125);
    if (std::freopen(outPath.c_str(), "w", stdout) == nullptr) _exit(125);
    AddScriptDirective("mark", MarkDirective);   // a subsystem's own directive
    std::vector<std::string> args{"d50edit"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = MachineMain(static_cast<int>(args.size()), argv.data(), system);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  ChildRun run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Output = ReadFile(outPath);
  run.Errors = ReadFile(errPath);
  return run;
}

// The same with --headless, the script and a transcript.
ChildRun RunMachine(void (*system)(), const std::string& script) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/script.txt", script);
  ChildRun run = RunArgs(system, {"--headless", "--script", dir + "/script.txt", "--transcript",
                                  dir + "/transcript.txt"}, dir);
  run.Transcript = ReadFile(dir + "/transcript.txt");
  return run;
}

// Programs for the harness to play against.
void EchoKeys() {   // writes every key code until 'q'
  for (;;) {
    const uint8_t c = ReadKey();
    TranscriptLine("key", std::to_string(c));
    if (c == 'q') return;
  }
}

void BusyThenEchoKeys() {   // ten pauses of 50 ms (not waiting for input), then keys
  for (int i = 0; i < 10; ++i) Delay(50);
  EchoKeys();
}

void DeviceWaitThenEchoKeys() {   // two seconds of polling a device, then keys
  for (int i = 0; i < 2000; ++i) IdleWait();
  EchoKeys();
}

void EchoMouse() {   // writes every change of the pointer or the buttons until a key
  MouseRegisters r;
  MouseInterrupt(r);
  int16_t x = -1, y = -1;
  uint16_t b = 0xFFFF;
  for (;;) {
    PumpEvents();
    r.AX = 3;
    MouseInterrupt(r);
    if (r.CX != static_cast<uint16_t>(x) || r.DX != static_cast<uint16_t>(y) || r.BX != b) {
      x = static_cast<int16_t>(r.CX);
      y = static_cast<int16_t>(r.DX);
      b = r.BX;
      TranscriptLine("mouse", std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(b));
    }
    if (KeyPressed()) return;
  }
}

void SleepFiveSeconds() {
  Delay(5000);
  TranscriptLine("done", "");
}

void SaveOnClose(int signal) {
  TranscriptLine("close", std::to_string(signal));
  Halt(7);
}

void EchoKeysSavingOnClose() {
  SetCloseHandler(SaveOnClose);
  EchoKeys();
}

TEST(HarnessTest, KeyNamesGiveTheirCodes) {
  struct Case {
    const char* Name;
    bool Known;
    uint16_t Key;
  };
  const std::vector<Case> cases = {
      {"a", true, 'a'},     {"A", true, 'A'},      {"1", true, '1'},      {"*", true, '*'},
      {"-", true, '-'},     {"#", true, '#'},      {"ESC", true, 27},     {"ENTER", true, 13},
      {"BKSP", true, 8},    {"TAB", true, 9},      {"SPACE", true, 32},   {"esc", true, 27},
      {"F1", true, ExtendedKeyFlag | 0x3B},        {"F10", true, ExtendedKeyFlag | 0x44},
      {"UP", true, ExtendedKeyFlag | 0x48},        {"DOWN", true, ExtendedKeyFlag | 0x50},
      {"LEFT", true, ExtendedKeyFlag | 0x4B},      {"RIGHT", true, ExtendedKeyFlag | 0x4D},
      {"HOME", true, ExtendedKeyFlag | 0x47},      {"END", true, ExtendedKeyFlag | 0x4F},
      {"PGUP", true, ExtendedKeyFlag | 0x49},      {"PGDN", true, ExtendedKeyFlag | 0x51},
      {"INS", true, ExtendedKeyFlag | 0x52},       {"DEL", true, ExtendedKeyFlag | 0x53},
      {"CTRL-C", true, 3},  {"CTRL-A", true, 1},     {"CTRL-Y", true, 25},  {"ctrl-z", true, 26},
      {"CTRL-1", false, 0}, {"CTRL-ZZ", false, 0},   {"ALT-A", true, ExtendedKeyFlag | 0x1E},
      {"ALT-N", true, ExtendedKeyFlag | 0x31},     {"ALT-Z", true, ExtendedKeyFlag | 0x2C},
      {"F0", false, 0},     {"F11", false, 0},     {"F01", false, 0},     {"ALT-1", false, 0},
      {"CTRL-", false, 0},  {"ab", false, 0},      {"", false, 0},        {"\x7f", false, 0},
  };
  for (const Case& c : cases) {
    uint16_t key = 0;
    EXPECT_EQ(ParseKeyName(c.Name, key), c.Known) << "\"" << c.Name << "\"";
    if (c.Known) {
      EXPECT_EQ(key, c.Key) << "\"" << c.Name << "\"";
    }
  }
}

TEST(HarnessTest, ScriptErrorsEndTheRunWithTheLine) {
  struct Case {
    const char* Script;
    const char* Message;   // part of the message on standard error
  };
  const std::vector<Case> cases = {
      {"# a comment\n\nidle\nfrobnicate 3\n", "script.txt line 4: unknown directive \"frobnicate\""},
      {"key a F11\n", "line 1: unknown key name \"F11\""},
      {"key\n", "line 1: \"key\" needs at least one key name"},
      {"wait soon\n", "line 1: \"wait\" needs a number"},
      {"wait -5\n", "line 1: \"wait\" needs a number"},
      {"mouse 10\n", "line 1: \"mouse\" needs X Y"},
      {"click 10 10 middle\n", "line 1: unknown button \"middle\""},
      {"down\n", "line 1: \"down\" needs left, right or both"},
      {"idle now\n", "line 1: \"idle\" takes no arguments"},
      {"type h\xC3\xA9llo\n", "line 1: \"type\" cannot type the character 0xC3"},
      {"snap\n", "line 1: \"snap\" needs one file name"},
      // Carried out while the program runs:
      {"key a\nsnap /no/such/dir/x.png\n",
       "line 2: \"snap\" cannot write /no/such/dir/x.png: No such file or directory"},
      {"key a\nsnap .\n", "line 2: \"snap\" cannot write .: "},
      {"mark ok\nmark fail\n", "line 2: cannot carry out \"mark fail\""},
      // Bytes of a binary file are shown escaped, never sent to the terminal.
      {"idle\n\x01\x02" "ab\x7F\xFF key\n", "line 2: unknown directive \"\\x01\\x02ab\\x7F\\xFF\""},
      {"key \x1B[A\n", "line 1: unknown key name \"\\x1B[A\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Script);
    const ChildRun run = RunMachine(EchoKeys, c.Script);
    EXPECT_EQ(run.ExitCode, ExitScriptError);
    EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Errors.find("the program ended before"), std::string::npos)
        << "the message says what happened on its line: " << run.Errors;
    EXPECT_EQ(std::count_if(run.Errors.begin(), run.Errors.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) < 32 && ch != '\n'; }),
              0)
        << "no control bytes on standard error";
    EXPECT_NE(run.Transcript.find("exit 4\n"), std::string::npos) << run.Transcript;
  }
}

// A script that cannot be read (a directory, a missing file) says so, with
// the reason, instead of playing nothing.
TEST(HarnessTest, AScriptThatCannotBeReadSaysWhy) {
  const std::string dir = MakeTempDir();
  struct Case {
    std::string Path;
    std::string Message;
  };
  const Case cases[] = {
      {dir, "cannot read the script " + dir + ": not a regular file (a directory)"},
      {dir + "/none.txt", "cannot read the script " + dir + "/none.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    const ChildRun run = RunArgs(EchoKeys, {"--headless", "--script", c.Path}, dir);
    EXPECT_EQ(run.ExitCode, ExitScriptError);
    EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Errors.find("no directives"), std::string::npos) << run.Errors;
  }
}

TEST(HarnessTest, ScriptsPlayAtTheProgramsPollPoints) {
  struct Case {
    const char* Name;
    void (*System)();
    const char* Script;
    const char* Transcript;
    int ExitCode;
  };
  const std::vector<Case> cases = {
      {"keys and typed text arrive at once, extended keys as 0 and the scan code", EchoKeys,
       "key a ESC F1 ALT-N\ntype B c\nkey q\n",
       "0 key 97\n0 key 27\n0 key 0\n0 key 59\n0 key 0\n0 key 49\n0 key 66\n0 key 32\n0 key 99\n"
       "0 key 113\n0 exit 0\n",
       0},
      {"idle waits for 100 ms of waiting for input", EchoKeys, "key a\nidle\nkey b\nidle\nkey q\n",
       "0 key 97\n100 key 98\n200 key 113\n200 exit 0\n", 0},
      {"sleeping is not waiting for input", BusyThenEchoKeys, "idle\nkey q\n",
       "600 key 113\n600 exit 0\n", 0},
      {"waiting for a device is not waiting for input", DeviceWaitThenEchoKeys, "idle\nkey q\n",
       "2100 key 113\n2100 exit 0\n", 0},
      {"wait counts program time, also inside a Delay", SleepFiveSeconds,
       "wait 1200\nmark a\nwait 300\nmark b\n",
       "1200 mark a\n1500 mark b\n5000 done\n5000 exit 0\n", 0},
      {"a script that ends while the program waits for input", EchoKeys, "key a\n",
       "0 key 97\n1000 exit 3\n", ExitScriptEnded},
      {"no script at all", EchoKeys, "", "1000 exit 3\n", ExitScriptEnded},
      {"quit is the window's close button", EchoKeys, "key a\nidle\nquit\n",
       "0 key 97\n100 exit 0\n", 0},
      {"quit lets the program's close handler decide", EchoKeysSavingOnClose, "wait 20\nquit\n",
       "20 close 0\n20 exit 7\n", 7},
      {"click presses for 50 ms; positions are clamped to the screen", EchoMouse,
       "click 100 50\nwait 5\nmouse 700 -3\nwait 5\ndown both\nwait 10\nup\nwait 5\nkey x\n",
       "0 mouse 100 50 1\n50 mouse 100 50 0\n55 mouse 639 0 0\n60 mouse 639 0 3\n"
       "70 mouse 639 0 0\n75 exit 0\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ChildRun run = RunMachine(c.System, c.Script);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Errors;
    EXPECT_EQ(run.Transcript, c.Transcript);
    if (c.ExitCode == ExitScriptEnded) {
      EXPECT_NE(run.Errors.find("while the program still runs"), std::string::npos) << run.Errors;
    }
  }
  // A text longer than the key buffer: every key in order, none lost.
  const ChildRun run = RunMachine(EchoKeys, "type ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\nkey q\n");
  std::string expected;
  for (const char ch : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789q")) {
    expected += "0 key " + std::to_string(static_cast<int>(ch)) + "\n";
  }
  EXPECT_EQ(run.Transcript, expected + "0 exit 0\n");
}

void Forever() {
  for (;;) Delay(60000);
}

TEST(HarnessTest, ARunThatNeverWaitsForInputStopsAtTheTimeLimit) {
  const ChildRun run = RunMachine(Forever, "");
  EXPECT_EQ(run.ExitCode, ExitScriptEnded);
  EXPECT_NE(run.Errors.find("program time has passed 3600 s"), std::string::npos) << run.Errors;
}

TEST(HarnessTest, BadOptionsEndWithCode2) {
  const std::vector<std::vector<std::string>> cases = {
      {"--adapter", "pga"},   {"--adapter"},     {"--scale", "0"},  {"--scale", "3x"},
      {"--headless=yes"},     {"--bogus"},       {"a.D50", "b.D50", "c.D50"},   // two files at most
      {"--script", "s.txt"},   // a script runs on the virtual clock only
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    const ChildRun run = RunArgs(EchoKeys, args, MakeTempDir());
    EXPECT_EQ(run.ExitCode, ExitBadOptions);
    EXPECT_EQ(run.Errors.rfind("d50edit: ", 0), 0u) << run.Errors;
    EXPECT_EQ(run.Output, "");
  }
  const ChildRun help = RunArgs(EchoKeys, {"--help"}, MakeTempDir());
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Output.find("--adapter NAME"), std::string::npos);
}

TEST(HarnessTest, D50editRunsAreRepeatable) {
  // Past the title screen's two pages to the set-up screen.
  const std::string script =
      "wait 1000\nsnap one.png\nidle\nkey SPACE\nidle\nkey SPACE\nwait 500\nsnap two.png\n";
  const std::string first = MakeTempDir(), second = MakeTempDir();
  const HarnessRun a = RunHeadless(script, {"--adapter", "ega"}, first);
  const HarnessRun b = RunHeadless(script, {"--adapter", "ega"}, second);
  // No INITBANK.D50 in the folder: the run ends with the code that says so.
  EXPECT_EQ(a.ExitCode, ExitNoInitBank) << a.Errors;
  EXPECT_EQ(a.Transcript, b.Transcript);
  EXPECT_NE(a.Transcript.find(" exit 6\n"), std::string::npos) << a.Transcript;
  for (const char* snap : {"/one.png", "/two.png"}) {
    const std::string pa = ReadFile(first + snap), pb = ReadFile(second + snap);
    EXPECT_FALSE(pa.empty()) << snap;
    EXPECT_EQ(pa, pb) << snap;
  }
}

TEST(HarnessTest, D50editQuitsWhenTheScriptSaysSo) {
  const HarnessRun run = RunHeadless("wait 1000\nquit\n", {}, MakeTempDir());
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Transcript.substr(run.Transcript.rfind('\n', run.Transcript.size() - 2) + 1),
            "1000 exit 0\n");
}

// The README's example script, as it stands there, runs to its end and ends
// the program: exit code 0, its picture taken.
TEST(HarnessTest, TheReadmesExampleScriptEndsTheProgram) {
  const std::string readme = ReadFile(SourcePath("README.md"));
  const size_t intro = readme.find("Example: past the title screen");
  ASSERT_NE(intro, std::string::npos) << "the example is gone from README.md";
  std::string script;
  size_t at = readme.find("\n\n", intro) + 2;
  while (at < readme.size() && readme.compare(at, 4, "    ") == 0) {
    const size_t end = readme.find('\n', at);
    script += readme.substr(at + 4, end - at - 4) + "\n";
    at = end + 1;
  }
  ASSERT_NE(script.find("snap setup.png"), std::string::npos) << script;
  const std::string dir = MakeTempDir();
  const HarnessRun run = RunHeadless(script, {}, dir);
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_FALSE(ReadFile(dir + "/setup.png").empty());
}

// The peak memory (kB) of a headless d50edit playing `cycles` bulk dumps
// from and bulk loads into the simulated D-50 with --transcript; -1 when the
// run did not end well.
long PeakKbOfCycles(int cycles) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/INITBANK.D50", ReadFile(SourcePath("INITBANK.D50")));
  std::string script = "idle\nkey SPACE\nidle\nkey SPACE\nwait 8000\nidle\n";
  for (int i = 0; i < cycles; ++i)
    script += "key L\nidle\nkey T\nidle\nd50 dump\nuntil 60000 msg PATCH : L>oad\nidle\n"
              "key S\nidle\nkey T\nidle\nd50 load\nuntil 60000 msg VERIFY ?\nkey N\nidle\n";
  script += "key Q\nidle\nkey Y\nwait 1000\n";
  WriteFile(dir + "/script.txt", script);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(125);
    ::alarm(120);   // a hang ends the child, never the suite
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(125);
    ::execl(D50EDIT_BIN, D50EDIT_BIN, "--headless", "--midi", "sim", "--script", "script.txt", "--transcript",
            "transcript.txt", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const std::string transcript = ReadFile(dir + "/transcript.txt");
  size_t sends = 0;
  for (size_t at = 0; (at = transcript.find("msg SENDING TO TARGET", at)) != std::string::npos; ++at) ++sends;
  if (sends != static_cast<size_t>(cycles)) return -1;
  return usage.ru_maxrss;
}

// The transcript streams to its file: a long scripted session takes no more
// memory than a short one.
TEST(Harness, MemoryStaysFlatOverALongScript) {
  const long one = PeakKbOfCycles(1);
  const long forty = PeakKbOfCycles(40);
  ASSERT_GT(one, 0) << "one dump and load";
  ASSERT_GT(forty, 0) << "40 dumps and loads";
  EXPECT_LE(forty - one, 3 * 1024) << one << " kB after one cycle, " << forty << " kB after 40";
}

// "until" holds the script until a transcript line holding its text comes
// (the keys after it act only then), and ends the run naming its line when
// the text does not come in time.
TEST(Harness, UntilWaitsForATranscriptLine) {
  struct Case {
    const char* Name;
    std::string Awaited;
    int Exit;
  };
  const std::vector<Case> cases = {
      {"the library's prompt, after the title, the set-up screen and the probe", "until 60000 msg PATCH : L>oad", 0},
      {"a line that never comes", "until 3000 msg NEVER SHOWN", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/INITBANK.D50", ReadFile(SourcePath("INITBANK.D50")));
    const HarnessRun run =
        RunHeadless("idle\nkey SPACE\nidle\nkey SPACE\n" + c.Awaited + "\nkey Q\nidle\nkey Y\nwait 1000\n", {}, dir);
    EXPECT_EQ(run.ExitCode, c.Exit) << run.Errors;
    if (c.Exit == 4) {
      EXPECT_NE(run.Errors.find("line 5: \"msg NEVER SHOWN\" did not come within 3000 ms"), std::string::npos) << run.Errors;
      continue;
    }
    // Q came after the prompt, not before it (at the title or the probe).
    const size_t prompt = run.Transcript.find(" msg PATCH : L>oad");
    const size_t exitQuestion = run.Transcript.find(" msg  Exit ?");
    ASSERT_NE(prompt, std::string::npos) << run.Transcript;
    EXPECT_NE(exitQuestion, std::string::npos) << run.Transcript;
    EXPECT_GT(exitQuestion, prompt);
    EXPECT_NE(run.Transcript.find(" exit 0\n"), std::string::npos) << "Q and Y acted after the wait";
  }
}

}  // namespace
