// Helpers shared by the tests: headless runs of d50edit in a child process,
// reference pictures, temporary directories and files.
#include "tests/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/png.h"

namespace {

// Runs programs as child processes for the tests and hands back their exit code and output,
// compares pictures with stored references, and supplies scratch folders and fixture paths.
// RunHeadless reads a child's two output pipes while it runs, whereas RunChild chains Spawn and
// Reap and reads the output from files afterwards. Both report a signal as 128 plus its number and
// a run killed for taking too long as -2. Folders from MakeTempDir are listed in one process-wide
// record, which an exit handler empties in the process that made them.
constexpr int RunTimeoutMs = 120000;   // a headless run takes well under a second

std::string ReferencePath(const std::string& name, const std::string& suffix) {
  return std::string(SOURCE_DIR) + "/tests/reference/" + name + suffix + ".png";
}

void CopyFileOver(const std::string& from, const std::string& to) {
  // Errors land in ec instead of being thrown, so a failed copy does not replace the assertion
  // text the caller is about to return.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(to).parent_path(), ec);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

// Reads whatever is ready on `fd` into `out`; false once the pipe is closed.
bool DrainPipe(int fd, std::string& out) {
  // One call takes at most 4096 bytes; anything beyond that stays in the pipe and makes the next
  // poll return at once.
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    out.append(buffer, static_cast<size_t>(n));
    return true;
  }
  // An interrupted or momentarily empty read keeps the pipe open. A read of 0 bytes, or another
  // error, counts as closed.
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// A child gets a settings folder of its own, never the settings of whoever
// runs the tests nor those another test's run left (a bank's last file name
// would be offered in its file-name entry).
void KeepSettingsPrivate(const std::string& dir) { setenv("XDG_CONFIG_HOME", dir.c_str(), 1); }

}  // namespace

HarnessRun RunHeadless(const std::string& script, const std::vector<std::string>& extraArgs,
                       const std::string& workDir) {
  HarnessRun run;
  const std::string scriptPath = workDir + "/script.txt";
  const std::string transcriptPath = workDir + "/transcript.txt";
  WriteFile(scriptPath, script);
  std::error_code ec;
  std::filesystem::remove(transcriptPath, ec);   // never read a transcript of an earlier run

  std::vector<std::string> args{D50EDIT_BIN, "--headless", "--script", scriptPath,
                                "--transcript", transcriptPath};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // argv points into the strings of args, so args must be complete before this loop: a later
  // insertion could move the strings and leave the pointers dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2];
  // The early returns leave ExitCode at its initial -1, which tells a run that never started from
  // one that ended.
  if (pipe(outPipe) != 0) return run;
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return run;
  }
  const pid_t pid = fork();
  // The child leaves only through execv or _exit. A plain exit would run the exit handlers and
  // flush the buffers inherited from the test program. A failed chdir shows up as exit code 126, a
  // failed execv as 127.
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    KeepSettingsPrivate(workDir + "/config");   // a later run in the same folder reads them again
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop its copies of the write ends; while it held them, the pipes would never
  // report end of file and the loop below would not see the child finish.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }

  bool outOpen = true, errOpen = true, timedOut = false;
  int waitedMs = 0;
  while (outOpen || errOpen) {
    // poll ignores an entry whose descriptor is -1, so a pipe that has closed drops out while the
    // other is still read. Serving both together keeps the child from blocking on a full pipe.
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    const int ready = poll(fds, 2, 100);
    if (ready == 0) {
      waitedMs += 100;
      if (waitedMs >= RunTimeoutMs) {
        kill(pid, SIGKILL);
        timedOut = true;
        break;
      }
      continue;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A hang-up can arrive with data still in the pipe, so it leads to a read as well; the pipe is
    // given up only when DrainPipe finds its end.
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) outOpen = DrainPipe(outPipe[0], run.Output);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) errOpen = DrainPipe(errPipe[0], run.Errors);
  }
  close(outPipe[0]);
  close(errPipe[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the status, because the SIGKILL sent above would otherwise be reported as 128 +
  // 9 = 137.
  if (timedOut) {
    run.ExitCode = -2;
    run.Errors += "\n[test support: the run did not end within two minutes and was killed]\n";
  } else if (WIFEXITED(status)) {
    run.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.ExitCode = 128 + WTERMSIG(status);
  }
  // A program that ended before writing its transcript leaves this field empty.
  if (std::filesystem::exists(transcriptPath)) run.Transcript = ReadFile(transcriptPath);
  return run;
}

::testing::AssertionResult MatchesReference(const std::string& actualPng, const std::string& name) {
  const std::string reference = ReferencePath(name, "");
  const std::string actualCopy = ReferencePath(name, "-ACTUAL");
  if (!std::filesystem::exists(actualPng)) {
    return ::testing::AssertionFailure() << "no picture was written at " << actualPng;
  }
  // Writing the missing reference still fails the test, so that a new picture is looked at before
  // later runs are measured against it.
  if (!std::filesystem::exists(reference)) {
    CopyFileOver(actualPng, reference);
    return ::testing::AssertionFailure()
           << "reference " << reference << " was missing; it has been written from " << actualPng
           << ": look at it, and run the test again if it is right";
  }
  int aw = 0, ah = 0, rw = 0, rh = 0;
  std::vector<uint32_t> actual, expected;
  if (!ReadPngRgb(actualPng, aw, ah, actual)) {
    return ::testing::AssertionFailure() << "cannot read the picture " << actualPng;
  }
  if (!ReadPngRgb(reference, rw, rh, expected)) {
    return ::testing::AssertionFailure() << "cannot read the reference " << reference;
  }
  // Sizes are settled first: the same index means the same pixel in both pictures only when their
  // widths agree.
  if (aw != rw || ah != rh) {
    CopyFileOver(actualPng, actualCopy);
    return ::testing::AssertionFailure() << name << ": the picture is " << aw << "x" << ah
                                         << ", the reference " << rw << "x" << rh << "; see "
                                         << actualCopy;
  }
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      if (differing == 0) first = i;
      ++differing;
    }
  }
  if (differing == 0) {
    std::error_code ec;
    std::filesystem::remove(actualCopy, ec);   // a stale picture of an earlier failure
    return ::testing::AssertionSuccess();
  }
  CopyFileOver(actualPng, actualCopy);
  std::ostringstream s;
  // The index is turned back into column and row: with a width of 640, index 1290 gives (10, 2).
  s << name << ": " << differing << " pixels differ from the reference; the first at ("
    << first % static_cast<size_t>(aw) << ", " << first / static_cast<size_t>(aw) << "): "
    << std::hex << "0x" << actual[first] << " instead of 0x" << expected[first] << std::dec
    << "; see " << actualCopy;
  return ::testing::AssertionFailure() << s.str();
}

namespace {

// Owner is the process that made the folders in Dirs. After a fork the child inherits a copy of
// both, and comparing Owner with getpid() shows that the list is not its own.
struct MadeFolders {
  std::vector<std::string> Dirs;
  pid_t Owner = 0;
};
MadeFolders& Made() {
  static MadeFolders made;
  return made;
}

// At the test program's end (in the process that made them, not in a forked
// child): every folder MakeTempDir made, made writable again first.
void RemoveMadeFolders() {
  MadeFolders& made = Made();
  if (made.Owner != getpid()) return;
  std::error_code ec;
  // Steps out of the folders first, since a test may have made one of them the current directory.
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  for (const std::string& dir : made.Dirs) {
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // The mode is changed before the iterator advances into the folder, so a subfolder a test
      // had locked can be entered and emptied. Links are passed over because chmod would act on
      // their target.
      if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(dir.c_str(), 0700);
    // An error from the walk is dropped so that removal is still tried.
    ec.clear();
    std::filesystem::remove_all(dir, ec);
  }
  made.Dirs.clear();
}

}  // namespace

std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "d50test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary directory";
    return std::filesystem::temp_directory_path().string();
  }
  MadeFolders& made = Made();
  // True on the first call, as no process has pid 0 here, and on the first call in a forked child,
  // which then starts an empty list instead of adopting its parent's folders.
  if (made.Owner != getpid()) {
    made = MadeFolders{};
    made.Owner = getpid();
    // Registered after Made() has constructed its static, so at exit the handler runs before that
    // object is destroyed.
    std::atexit(RemoveMadeFolders);
  }
  made.Dirs.push_back(pattern);
  return pattern;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string and no test failure.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool SharedDataPresent() { return std::filesystem::is_directory(SHARED_DATA_DIR); }

std::string SharedData(const std::string& name) {
  if (!SharedDataPresent()) {
    // GTEST_SKIP returns from the function it stands in without a value, hence the void lambda.
    // Only the lambda ends there: the path is still returned, and the caller has to stop by
    // itself.
    [] {
      GTEST_SKIP() << "the real D-50 recordings are not here: no folder " << SHARED_DATA_DIR
                   << " (the same behaviour is tested on the own fixtures in " << OWN_DATA_DIR << ")";
    }();
  }
  return std::string(SHARED_DATA_DIR) + "/" + name;
}

std::string OwnData(const std::string& name) { return std::string(OWN_DATA_DIR) + "/" + name; }

const std::vector<FixtureSet>& FixtureSets() {
  // The values follow the member order of FixtureSet: three file names, four bank patch names, the
  // single patch, then the first and last of the 64.
  static const std::vector<FixtureSet> sets{
      {"Recorded", true, "robscoll-bank.syx", "vibraphone-patch.syx", "single-patches-64.syx",
       "A Bright Day", "Digital Clavi", "Chasing Game", "Realistic Flute", "Vibraphone", "Fantasia",
       "PCM E-Piano"},
      {"Own", false, "own-bank.syx", "own-patch.syx", "own-patches.syx", "Sample 01", "Sample 02",
       "Sample 03", "Sample 04", "Own Bells", "Single 01", "Single 64"},
  };
  return sets;
}

std::string FixtureSetName(const ::testing::TestParamInfo<FixtureSet>& info) { return info.param.Name; }

bool SkipWithout(const FixtureSet& set) {
  if (!set.Recorded || SharedDataPresent()) return false;
  // Called only for its effect of marking the test skipped; the path is dropped.
  SharedData("");
  return true;
}

std::string SourcePath(const std::string& relative) { return std::string(SOURCE_DIR) + "/" + relative; }

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int Spawn(const ChildOptions& o, const std::string& outPath, const std::string& errPath) {
  static const std::string config = MakeTempDir() + "/config";   // made here: the child only names it
  bool homeNamed = false;
  // A test that names either variable keeps its choice. XDG_CONFIG_HOME takes precedence over
  // HOME, so setting it regardless would defeat a HOME given by the test.
  for (const auto& [name, value] : o.Env) homeNamed = homeNamed || name == "HOME" || name == "XDG_CONFIG_HOME";
  int pipeFds[2] = {-1, -1};
  if (o.StdoutClosedPipe && pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(o.Dir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : o.Env) setenv(name.c_str(), value.c_str(), 1);
    if (!homeNamed) KeepSettingsPrivate(config);
    int out = -1;
    if (o.StdoutClosedPipe) {
      close(pipeFds[0]);   // the reader has gone before the first write
      out = pipeFds[1];
    } else {
      // The close-on-exec flag is not carried over by dup2, so the program keeps the standard
      // descriptors but not these originals.
      out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    // The group goes first, because after setuid the process may no longer have the right to
    // change it. The output files are already open by now, so the new user needs no access to
    // them.
    if (o.User != 0 && (setgid(o.User) != 0 || setuid(o.User) != 0)) _exit(125);
    if (devnull > STDERR_FILENO) close(devnull);
    // Done after the dup2 calls, which would otherwise fill the descriptor again.
    if (o.ClosedDescriptor >= 0) close(o.ClosedDescriptor);
    std::vector<std::string> args = o.Args;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // execv does not search PATH, so Args must begin with a path to the program; a relative one is
    // resolved from o.Dir.
    execv(argv[0], argv.data());
    _exit(127);
  }
  // A pipe has lost its reader only when the read ends in both processes are closed.
  if (o.StdoutClosedPipe) {
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
  return pid;
}

// Waits for the child's end, at most `limit` seconds (then kills it).
int Reap(int pid, double limit) {
  const double start = Now();
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (Now() - start > limit) {
      kill(pid, SIGKILL);
      // Waits once more to collect the killed child, which would otherwise remain as a zombie.
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by SIGPIPE (13) gives 141.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

Child RunChild(const ChildOptions& o, double limit) {
  const std::string scratch = MakeTempDir();
  const std::string out = scratch + "/stdout.txt", err = scratch + "/stderr.txt";
  Child c;
  const double start = Now();
  const pid_t pid = Spawn(o, out, err);
  // A failed Spawn must not reach Reap: to waitpid a pid of -1 means any child, and to kill it
  // means every process that may be signalled.
  c.ExitCode = pid > 0 ? Reap(pid, limit) : -1;
  c.Seconds = Now() - start;
  c.Out = ReadFile(out);
  c.Err = ReadFile(err);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return c;
}

