// The host side of the window: d50edit without a display (in a child process),
// the window scale that fits the desktop, and the audio device opened quietly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "host/sdlhost.h"
#include "machine/machine.h"
#include "tests/support.h"

namespace {

struct ChildEnd {
  int ExitCode = -1;   // -2: still running after the limit (killed)
  std::string Errors;
  long Ms = 0;
};

// Runs d50edit (no options) in `dir` with `env` as its whole environment;
// kills it when it has not ended after `limitMs`.
ChildEnd RunWindowed(const std::vector<std::string>& env, const std::string& dir, int limitMs) {
  ChildEnd end;
  int errPipe[2];
  if (pipe(errPipe) != 0) return end;
  std::vector<std::string> envCopy = env;
  std::vector<char*> envp;
  for (auto& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string bin = D50EDIT_BIN;
  char* argv[] = {bin.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errPipe[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    close(errPipe[0]);
    close(errPipe[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(errPipe[1]);
  bool killed = false;
  for (;;) {
    const long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start).count();
    pollfd fd{errPipe[0], POLLIN, 0};
    if (poll(&fd, 1, 50) > 0) {
      char buffer[1024];
      const ssize_t n = read(errPipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      end.Errors.append(buffer, static_cast<size_t>(n));
    } else if (waited > limitMs && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  end.Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
               .count();
  end.ExitCode = killed ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return end;
}

// An X display number with no server: no socket in /tmp/.X11-unix and no lock.
std::string DeadDisplay() {
  for (int n = 3000 + getpid() % 1000;; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    struct stat st {};
    if (stat(socket.c_str(), &st) != 0 && stat(lock.c_str(), &st) != 0) return ":" + std::to_string(n);
  }
}

TEST(NoDisplay, TheEditorEndsAtOnceWithExit5AndSaysWhy) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/INITBANK.D50", ReadFile(SourcePath("INITBANK.D50")));
  const std::string home = "HOME=" + dir, path = "PATH=/usr/bin:/bin";
  const std::string dead = DeadDisplay();
  struct Case {
    const char* Name;
    std::vector<std::string> Env;
    std::string Message;
  };
  const std::vector<Case> cases{
      {"DISPLAY unset", {home, path},
       "d50edit: no display for the window (DISPLAY is not set; use --headless for scripts)\n"},
      {"DISPLAY empty", {home, path, "DISPLAY="},
       "d50edit: no display for the window (DISPLAY is not set; use --headless for scripts)\n"},
      {"DISPLAY with no server", {home, path, "DISPLAY=" + dead},
       "d50edit: no display for the window (no X server answers on DISPLAY=" + dead +
           "; use --headless for scripts)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ChildEnd end = RunWindowed(c.Env, dir, 5000);
    EXPECT_EQ(end.ExitCode, ExitNoWindow) << end.Errors;
    EXPECT_LT(end.Ms, 1000);
    // The message is the last line (the MIDI layer may say something first).
    ASSERT_GE(end.Errors.size(), c.Message.size()) << end.Errors;
    EXPECT_EQ(end.Errors.substr(end.Errors.size() - c.Message.size()), c.Message) << end.Errors;
    EXPECT_FALSE(std::filesystem::exists(dir + "/RECOVER1.D50"));
  }
  std::filesystem::remove_all(dir);
}

TEST(WindowScale, TheLargestWholeScaleThatFitsTheUsableArea) {
  // Pictures 640 pixels wide (cga 640x200, ega 640x350, mcga and vga 640x480)
  // open in a 640x480 window per scale step, Hercules (720x348) in 720x540.
  struct Case {
    int UsableW, UsableH;
    int Vga, Herc;   // the scale for a 640-wide and a 720-wide picture
  };
  constexpr Case Cases[] = {
      {1024, 768, 1, 1},   {1280, 1024, 2, 1}, {1366, 768, 1, 1},  {1920, 1080, 2, 2},
      {2560, 1440, 3, 2},  {3840, 2160, 4, 4}, {1280, 992, 2, 1},  {1920, 1050, 2, 1},
      {2560, 1400, 2, 2},  {640, 480, 1, 1},   {800, 600, 1, 1},   {639, 479, 1, 1},
      {0, 0, 1, 1},        {15360, 8640, 16, 16},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(std::to_string(c.UsableW) + "x" + std::to_string(c.UsableH));
    EXPECT_EQ(WindowScaleToFit(c.UsableW, c.UsableH, 640), c.Vga);
    EXPECT_EQ(WindowScaleToFit(c.UsableW, c.UsableH, 720), c.Herc);
    // What was chosen fits, and one step more would not.
    const int s = WindowScaleToFit(c.UsableW, c.UsableH, 640);
    if (c.UsableW >= 640 && c.UsableH >= 480) {
      EXPECT_TRUE(640 * s <= c.UsableW && 480 * s <= c.UsableH);
      EXPECT_TRUE(s == LargestWindowScale || 640 * (s + 1) > c.UsableW || 480 * (s + 1) > c.UsableH);
    }
  }
}

// Standard error of this process, caught into a file while it lives.
class CaughtErrors {
 public:
  CaughtErrors() : Path(MakeTempDir() + "/stderr.txt") {
    std::fflush(stderr);
    Saved = dup(STDERR_FILENO);
    const int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  std::string Take() {
    std::fflush(stderr);
    if (Saved >= 0) {
      dup2(Saved, STDERR_FILENO);
      close(Saved);
      Saved = -1;
    }
    return ReadFile(Path);
  }
  ~CaughtErrors() { Take(); }

 private:
  std::string Path;
  int Saved = -1;
};

TEST(HostAudio, NoSoundCardGivesOneLineOnceAndSilentBeeps) {
  // A window on SDL's invisible driver (asked for by name) and an ALSA device
  // that does not exist: alsa-lib's complaints must not reach the terminal.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("AUDIODEV", "hw:97,0", 1);
  Machine = MachineOptions{};
  MachineReset();
  ClockStart(false);
  std::string error;
  ASSERT_TRUE(HostStart(error)) << error;
  CaughtErrors caught;
  for (int beep = 0; beep < 4; ++beep) {
    HostTone(1200);
    HostTone(0);
  }
  const std::string errors = caught.Take();
  HostStop();
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("AUDIODEV");
  ASSERT_FALSE(errors.empty()) << "the missing sound device was not reported";
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "more than one line:\n" << errors;
  EXPECT_EQ(errors.rfind("d50edit: no sound device (", 0), 0u) << errors;
  EXPECT_NE(errors.find("the beeps are silent"), std::string::npos) << errors;
}

}  // namespace
