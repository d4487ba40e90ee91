// Every end of d50edit as a process of its own: each ending signal (idle,
// in the middle of a bulk dump and of a bulk load with the simulated D-50),
// the same with standard output a closed pipe, a signal while the program is
// blocked in a write, the X server killed under the window, a current
// directory that takes no file (the fallback folders, and exit code 1 when
// none does). Each leaves exactly the changed parts, whole and equal to memory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "midi/syxfile.h"
#include "machine/machine.h"
#include "tests/library_fixture.h"

namespace {

const std::string ToLibrary = "idle\nkey SPACE\nidle\nkey SPACE\nwait 8000\nidle\n";

// Bank 2's patch 1 stored into its patch 2, then bank 2's patch 2 copied
// into the edit buffer and changed by one Up on the patch screen; bank 1 is
// current afterwards.
const std::vector<std::string> Changes = {"key RIGHT", "key ENTER", "key DOWN", "key INS", "key INS", "key ENTER",
                                          "key SPACE", "wait 1000", "key UP",   "key ESC", "key LEFT"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Script(const std::vector<std::string>& steps) {
  std::string s = ToLibrary;
  for (const auto& step : steps) s += step + (step.rfind("key ", 0) == 0 ? "\nidle\n" : "\n");
  return s;
}

Bank Init() { return PatternBank(1); }
Bank Instrument() { return PatternBank(40); }
std::string Patch(const Bank& b, int p) {
  return std::string(b.begin() + PatchOffset(p), b.begin() + PatchOffset(p) + PatchSize);
}
std::string ChangedBank2() {
  std::string two = BankBytes(Init());
  two.replace(PatchOffset(2), PatchSize, Patch(Init(), 1));
  return two;
}

// The edit buffer the Changes leave: patch 1 of INITBANK with the byte of
// the last parameter message the transcript shows sent.
std::string ChangedEditBuffer(const std::string& transcript) {
  std::string edit = Patch(Init(), 1);
  const auto outs = TextsOf(transcript, "out");
  for (auto it = outs.rbegin(); it != outs.rend(); ++it) {
    if (it->rfind("F0 41 00 14 12 00 ", 0) != 0 || it->size() != 32) continue;   // one-byte DT1
    const int a2 = std::stoi(it->substr(18, 2), nullptr, 16), a3 = std::stoi(it->substr(21, 2), nullptr, 16);
    edit[static_cast<size_t>(a2 * 128 + a3)] = static_cast<char>(std::stoi(it->substr(24, 2), nullptr, 16));
    return edit;
  }
  return "";
}

std::string SyxPatch(const std::string& file) {
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  SyxImage image;
  std::string error;
  if (!ReadSyx(std::span<const uint8_t>(bytes), image, error) || image.HasBank || image.Patches.size() != 1) return "";
  return std::string(image.Patches[0].begin(), image.Patches[0].end());
}

// A fresh folder with a work directory holding INITBANK.D50 and SIM.D50 and the script.
struct Work {
  std::string Top, Dir;
};
Work MakeWork(const std::string& script) {
  Work w;
  w.Top = MakeTempDir();
  w.Dir = w.Top + "/work";
  std::filesystem::create_directory(w.Dir);
  WriteFile(w.Dir + "/INITBANK.D50", BankBytes(Init()));
  WriteFile(w.Dir + "/SIM.D50", BankBytes(Instrument()));
  WriteFile(w.Top + "/script.txt", script);
  return w;
}
std::vector<std::string> Headless(const Work& w) {
  return {D50EDIT_BIN, "--headless", "--midi", "sim", "--script", w.Top + "/script.txt", "--transcript",
          w.Top + "/transcript.txt"};
}

std::string Files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != "INITBANK.D50" && n != "SIM.D50") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const auto& n : names) all += n + " ";
  return all;
}

// The state the signal finds the program in.
enum class Moment { Idle, MidDump, MidLoad };
std::vector<std::string> StepsFor(Moment m, const std::string& signal) {
  std::vector<std::string> steps = Changes;
  if (m == Moment::MidDump) steps.insert(steps.end(), {"d50 memory SIM.D50", "key L", "key T", "d50 dump", "wait 3000"});
  if (m == Moment::MidLoad) steps.insert(steps.end(), {"key S", "key T", "d50 load", "wait 3000"});
  steps.insert(steps.end(), {"signal " + signal, "wait 600000"});
  return steps;
}

void CheckRecovered(const Work& w, Moment m, const Child& c, bool outputSeen) {
  const std::string transcript = ReadFile(w.Top + "/transcript.txt");
  EXPECT_EQ(c.ExitCode, 0) << c.Err;
  // A dump comes into a buffer of its own: bank 1 is as it was in the middle
  // of one, so it is no more written than when idle.
  EXPECT_EQ(Files(w.Dir), "RECOVER2.D50 RECOVERE.SYX ");
  EXPECT_TRUE(SameBytes(ReadFile(w.Dir + "/RECOVER2.D50"), ChangedBank2()));
  const std::string edit = ChangedEditBuffer(transcript);
  EXPECT_FALSE(edit.empty()) << "a parameter was sent";
  EXPECT_NE(edit, Patch(Init(), 1));
  EXPECT_TRUE(SameBytes(SyxPatch(ReadFile(w.Dir + "/RECOVERE.SYX")), edit));
  if (outputSeen) {
    EXPECT_NE(c.Out.find("RECOVERY: bank 2 written to " + w.Dir + "/RECOVER2.D50"), std::string::npos) << c.Out;
    EXPECT_NE(c.Out.find("RECOVERY: bank 1 unchanged"), std::string::npos) << c.Out;
  }
  EXPECT_EQ(TextsOf(transcript, "exit"), std::vector<std::string>{"0"});
}

void EverySignalAt(Moment m) {
  for (const char* signal : {"INT", "TERM", "HUP", "QUIT", "USR1", "USR2", "XCPU", "PWR"}) {
    for (const bool closedPipe : {false, true}) {
      SCOPED_TRACE(std::string("SIG") + signal + (closedPipe ? ", standard output a closed pipe" : ""));
      const Work w = MakeWork(Script(StepsFor(m, signal)));
      ChildOptions o{Headless(w), w.Dir};
      o.StdoutClosedPipe = closedPipe;
      const Child c = RunChild(o);
      CheckRecovered(w, m, c, !closedPipe);
    }
  }
}

TEST(Ends, EverySignalWhileIdle) { EverySignalAt(Moment::Idle); }
TEST(Ends, EverySignalInTheMiddleOfABulkDump) { EverySignalAt(Moment::MidDump); }
TEST(Ends, EverySignalInTheMiddleOfABulkLoad) { EverySignalAt(Moment::MidLoad); }

// SIGTERM from outside while the program is blocked in a write (its
// transcript is a pipe that nobody reads, in the middle of a bulk dump): the
// recovery files are written and the process ends within a second.
TEST(Ends, SigtermWhileBlockedInAWriteEndsWithinASecond) {
  std::vector<std::string> steps = Changes;
  steps.insert(steps.end(), {"d50 memory SIM.D50", "key L", "key T", "d50 dump", "wait 600000"});
  const Work w = MakeWork(Script(steps));
  const std::string fifo = w.Top + "/transcript.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fcntl(reader, F_SETPIPE_SZ, 4096);
  ChildOptions o{Headless(w), w.Dir};
  const std::string out = w.Top + "/stdout.txt", err = w.Top + "/stderr.txt";
  const pid_t pid = Spawn(o, out, err);
  ASSERT_GT(pid, 0);
  // Read the transcript until the dump has begun, then read no more.
  std::string seen;
  const double start = Now();
  while (seen.find("LOADING FROM TARGET") == std::string::npos && Now() - start < 30) {
    pollfd p{reader, POLLIN, 0};
    poll(&p, 1, 100);
    char buffer[4096];
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<size_t>(n));
  }
  ASSERT_NE(seen.find("LOADING FROM TARGET"), std::string::npos) << seen.substr(0, 2000);
  // The pipe fills within a few packets; give the program time to block in it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double signalled = Now();
  kill(pid, SIGTERM);
  const int code = Reap(pid, 10);
  const double took = Now() - signalled;
  close(reader);
  EXPECT_EQ(code, 0) << ReadFile(err);
  EXPECT_LT(took, 1.5) << "ended " << took << " s after SIGTERM";
  // Bank 1, the dump's target, is as it was: not written.
  EXPECT_EQ(Files(w.Dir), "RECOVER2.D50 RECOVERE.SYX ");
  EXPECT_TRUE(SameBytes(ReadFile(w.Dir + "/RECOVER2.D50"), ChangedBank2()));
  EXPECT_EQ(SyxPatch(ReadFile(w.Dir + "/RECOVERE.SYX")).size(), static_cast<size_t>(PatchSize));
  EXPECT_NE(ReadFile(out).find("RECOVERY: bank 1 unchanged"), std::string::npos) << ReadFile(out);
}

// A user's recovery when the current directory takes no file: first the
// state folder, then a private folder under $TMPDIR; with none writable the
// run says so and ends with exit code 1. Runs as an unprivileged user, so
// that a directory's permissions hold.
TEST(Ends, ARecoveryFallsBackToAWritableFolder) {
  const uid_t user = geteuid() == 0 ? 65534 : 0;   // root writes anywhere: run as nobody
  if (user != 0) {
    ChildOptions probe{{D50EDIT_BIN, "--help"}, "/"};
    probe.User = user;
    if (RunChild(probe).ExitCode != 0)
      GTEST_SKIP() << "the program at " << D50EDIT_BIN << " cannot be run by an unprivileged user (a private folder above it)";
  }
  struct Case {
    const char* Name;
    bool StateWritable, TmpWritable;
    std::string Where;   // the folder the files land in, under Top ("" = nowhere)
  };
  const Case cases[] = {
      {"the state folder", true, true, "state/d50edit"},
      {"a private folder under $TMPDIR", false, true, "tmp/d50edit-recovery-"},
      {"nowhere", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Work w = MakeWork(Script(Changes + std::vector<std::string>{"quit"}));
    for (const char* sub : {"state", "tmp"}) std::filesystem::create_directory(w.Top + "/" + sub);
    const auto own = [&](const std::string& path, bool writable) {
      if (user != 0 && chown(path.c_str(), user, user) != 0) ADD_FAILURE() << "chown " << path;
      chmod(path.c_str(), writable ? 0700 : 0500);
    };
    own(w.Top, true);
    own(w.Top + "/state", c.StateWritable);
    own(w.Top + "/tmp", c.TmpWritable);
    chmod(w.Dir.c_str(), 0555);   // the current directory: readable, not writable
    ChildOptions o{Headless(w), w.Dir};
    o.Env = {{"XDG_STATE_HOME", w.Top + "/state"}, {"TMPDIR", w.Top + "/tmp"}, {"HOME", w.Top}};
    o.User = user;
    const Child child = RunChild(o);
    chmod(w.Dir.c_str(), 0755);
    EXPECT_EQ(Files(w.Dir), "") << "nothing in the current directory";
    if (c.Where.empty()) {
      EXPECT_EQ(child.ExitCode, ExitWorkLost) << child.Err;
      EXPECT_NE(child.Err.find("no recovery file could be written"), std::string::npos) << child.Err;
      EXPECT_NE(child.Out.find("RECOVERY FAILED: the bank 2 could not be written anywhere ("), std::string::npos)
          << child.Out;
      continue;
    }
    EXPECT_EQ(child.ExitCode, 0) << child.Err;
    std::string folder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(w.Top))
      if (e.path().filename() == "RECOVER2.D50") folder = e.path().parent_path().string();
    ASSERT_FALSE(folder.empty()) << child.Out;
    EXPECT_EQ(folder.rfind(w.Top + "/" + c.Where, 0), 0u) << folder;
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "private to the user";
    EXPECT_TRUE(SameBytes(ReadFile(folder + "/RECOVER2.D50"), ChangedBank2()));
    EXPECT_NE(child.Out.find("RECOVERY: bank 2 written to " + folder + "/RECOVER2.D50 (" + w.Dir + ": "),
              std::string::npos)
        << "says where it went and why: " << child.Out;
  }
}

// With a standard descriptor closed at start, the files the program opens
// (the transcript, the script) do not take its number: the recovery's report
// does not land in the transcript, whose every line stays "MS KIND TEXT".
TEST(Ends, AClosedStandardDescriptorTakesNoFile) {
  for (const int fd : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
    const Work w = MakeWork(Script(Changes + std::vector<std::string>{"quit"}));
    ChildOptions o{Headless(w), w.Dir};
    o.ClosedDescriptor = fd;
    const Child c = RunChild(o);
    EXPECT_EQ(c.ExitCode, 0) << c.Err;
    EXPECT_TRUE(SameBytes(ReadFile(w.Dir + "/RECOVER2.D50"), ChangedBank2()));
    const std::string transcript = ReadFile(w.Top + "/transcript.txt");
    size_t at = 0, bad = 0;
    while (at < transcript.size()) {
      const size_t end = transcript.find('\n', at);
      const std::string line = transcript.substr(at, end - at);
      if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) ++bad;
      at = end == std::string::npos ? transcript.size() : end + 1;
    }
    EXPECT_EQ(bad, 0u) << transcript.substr(transcript.size() > 600 ? transcript.size() - 600 : 0);
    EXPECT_FALSE(TextsOf(transcript, "recover").empty());
  }
}

// Under a file-size limit (ulimit -f) smaller than a bank, a save fails as
// on a full disk and the program goes on; at the end the recovery tries
// every place for each bank as it does for a full disk, writes the small
// edit buffer file, says what was lost and ends with ExitWorkLost, not
// killed by SIGXFSZ (a signal sent from outside is ignored too).
TEST(Ends, AFileSizeLimitIsAFailedWriteNotTheEnd) {
  const Work w = MakeWork(Script(Changes + std::vector<std::string>{
                                               "key S", "key D", "key S", "type BIG", "key ENTER", "signal XFSZ",
                                               "wait 100", "key DOWN", "signal TERM", "wait 600000"}));
  for (const char* sub : {"state", "tmp"}) std::filesystem::create_directory(w.Top + "/" + sub);
  std::vector<std::string> args{"/bin/bash", "-c", "ulimit -f 30 && exec \"$0\" \"$@\""};   // 30 KiB
  const std::vector<std::string> program = Headless(w);
  args.insert(args.end(), program.begin(), program.end());
  ChildOptions o{args, w.Dir};
  o.Env = {{"XDG_STATE_HOME", w.Top + "/state"}, {"TMPDIR", w.Top + "/tmp"}, {"HOME", w.Top}};
  const Child c = RunChild(o);
  const std::string transcript = ReadFile(w.Top + "/transcript.txt");
  EXPECT_EQ(c.ExitCode, ExitWorkLost) << c.Err;
  EXPECT_TRUE(InOrder(TextsOf(transcript, "msg"), {" BIG.D50     Saving to disk", "DISK WRITE ERROR ! ( Disk Full ?)",
                                                   " COPY : L>oad, S>ave, <Rtn>, E>dit, <Ins>"}))
      << "the save failed and the program went on";
  EXPECT_FALSE(TextsOf(transcript, "row").empty());
  EXPECT_EQ(Files(w.Dir), "RECOVERE.SYX ") << "no BIG.D50 and no part of a bank left behind";
  EXPECT_TRUE(SyxPatch(ReadFile(w.Dir + "/RECOVERE.SYX")) == ChangedEditBuffer(transcript));
  const std::string refused = w.Dir + ": DISK WRITE ERROR ! ( Disk Full ?); " + w.Top + "/state/d50edit: DISK WRITE ERROR";
  EXPECT_NE(c.Out.find("RECOVERY FAILED: the bank 2 could not be written anywhere (" + refused), std::string::npos)
      << c.Out;
  EXPECT_NE(c.Err.find("no recovery file could be written for the bank 2"), std::string::npos) << c.Err;
}

// A close (the script's quit, as the window's close button) writes a file
// only for what changed since it was loaded, and says what it did.
TEST(Ends, AQuitWritesOnlyWhatChanged) {
  struct Case {
    const char* Name;
    std::vector<std::string> Steps;
    std::string Files;
    std::string Said;
  };
  const Case cases[] = {
      {"nothing changed", {}, "",
       "RECOVERY: nothing changed since the banks and the edit buffer were last loaded, received or saved; no file "
       "written"},
      {"a patch copied into the edit buffer", {"key ENTER"}, "",
       "RECOVERY: nothing changed since the banks and the edit buffer were last loaded, received or saved; no file "
       "written"},
      {"the copy stored into bank 2", {"key RIGHT", "key ENTER", "key DOWN", "key INS", "key INS"}, "RECOVER2.D50 ",
       "RECOVERY: bank 1 unchanged since last loaded, received or saved; not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Work w = MakeWork(Script(c.Steps + std::vector<std::string>{"quit"}));
    const Child child = RunChild({Headless(w), w.Dir});
    EXPECT_EQ(child.ExitCode, 0) << child.Err;
    EXPECT_EQ(Files(w.Dir), c.Files);
    EXPECT_NE(child.Out.find(c.Said), std::string::npos) << child.Out;
  }
}

// RECOVERE.SYX goes back into a bank slot with d50bank import, byte for byte.
TEST(Ends, TheEditBuffersRecoveryFileImportsIntoASlot) {
  const Work w = MakeWork(Script(Changes + std::vector<std::string>{"quit"}));
  const Child c = RunChild({Headless(w), w.Dir});
  ASSERT_EQ(c.ExitCode, 0) << c.Err;
  const std::string edit = ChangedEditBuffer(ReadFile(w.Top + "/transcript.txt"));
  ASSERT_FALSE(edit.empty());
  const std::string tool = std::filesystem::path(D50EDIT_BIN).parent_path().string() + "/d50bank";
  const Child import = RunChild({{tool, "import", "RECOVERE.SYX", "BACK.D50", "--into", "INITBANK.D50", "--slot", "5"}, w.Dir});
  ASSERT_EQ(import.ExitCode, 0) << import.Err;
  std::string expected = BankBytes(Init());
  expected.replace(PatchOffset(5), PatchSize, edit);
  EXPECT_TRUE(SameBytes(ReadFile(w.Dir + "/BACK.D50"), expected));
  const Child list = RunChild({{tool, "list", "RECOVERE.SYX"}, w.Dir});
  EXPECT_EQ(list.ExitCode, 0) << list.Err;
  EXPECT_EQ(std::count(list.Out.begin(), list.Out.end(), '\n'), 2) << "one patch and the reverb line: " << list.Out;
}

// The X server killed under the window: the recovery files are written and
// the run ends with exit code 5 and its own message, not the display
// library's exit. Needs Xvfb and xdotool (scripts/install-deps).
TEST(Ends, TheDisplayGoingAwayWritesTheRecoveryFiles) {
  if (system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "Xvfb or xdotool is missing";
  const Work w = MakeWork("");
  int displayPipe[2];
  ASSERT_EQ(pipe(displayPipe), 0);
  const pid_t server = fork();
  if (server == 0) {
    close(displayPipe[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    dup2(devnull, STDOUT_FILENO);
    const std::string fd = std::to_string(displayPipe[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(displayPipe[1]);
  std::string number;
  char ch = 0;
  while (read(displayPipe[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(displayPipe[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string display = ":" + number;
  const std::string transcript = w.Top + "/transcript.txt";
  ChildOptions o{{D50EDIT_BIN, "--quick", "--midi", "sim", "--transcript", transcript, "--scale", "1"}, w.Dir};
  o.Env = {{"DISPLAY", display}};
  const std::string out = w.Top + "/stdout.txt", err = w.Top + "/stderr.txt";
  const pid_t editor = Spawn(o, out, err);
  ASSERT_GT(editor, 0);
  const auto keys = [&](const std::string& names) {
    const std::string command = "DISPLAY=" + display + " xdotool key " + names + " >/dev/null 2>&1";
    return system(command.c_str());
  };
  // With --quick the library comes without a key (the start is not what
  // this test is about).
  const double start = Now();
  while (ReadFile(transcript).find("PATCH : L>oad") == std::string::npos && Now() - start < 60)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(ReadFile(transcript).find("PATCH : L>oad"), std::string::npos) << "the library screen was not reached";
  keys("Right Return Down Insert Insert");
  const std::string commandLine = "PATCH : L>oad, S>ave, <Rtn>, Q>uit";
  const double typed = Now();
  for (;;) {
    const auto msgs = TextsOf(ReadFile(transcript), "msg");
    if ((!msgs.empty() && msgs.back() == commandLine && std::count(msgs.begin(), msgs.end(), commandLine) >= 2) ||
        Now() - typed > 10)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  const double killed = Now();
  // What the killed server could not remove: its lock and its socket.
  const std::string lock = "/tmp/.X" + number + "-lock";
  if (std::stoi(ReadFile(lock).empty() ? "0" : ReadFile(lock)) == server) std::filesystem::remove(lock);
  std::error_code ec;
  std::filesystem::remove("/tmp/.X11-unix/X" + number, ec);
  const int code = Reap(editor, 10);
  EXPECT_EQ(code, ExitNoWindow) << ReadFile(err);
  EXPECT_LT(Now() - killed, 2.0);
  EXPECT_NE(ReadFile(err).find("the connection to the display was lost"), std::string::npos) << ReadFile(err);
  EXPECT_EQ(Files(w.Dir), "RECOVER2.D50 ");
  EXPECT_TRUE(SameBytes(ReadFile(w.Dir + "/RECOVER2.D50"), ChangedBank2()));
  EXPECT_NE(ReadFile(out).find("RECOVERY: bank 2 written to " + w.Dir + "/RECOVER2.D50"), std::string::npos);
}

}  // namespace
