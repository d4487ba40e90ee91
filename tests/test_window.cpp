// The real window under a private X server (Xvfb, started here with a display
// number of its own choosing and stopped by its PID): what d50edit shows is
// the emulated picture, scaled by whole pixels into the 4:3 window, first as
// a whole and then after a change drawn from the rows that changed; and
// Ctrl+letter keys typed into the window reach the editor (Ctrl+Z, Ctrl+Y);
// a value key pressed there reaches the D-50 at once, not at the next blink.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/png.h"
#include "host/present.h"
#include "host/windowicon.h"
#include "tests/support.h"

// Xlib last: its macros (None, Bool, Status) would clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace {

using namespace std::chrono_literals;

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  size_t from = 0;
  for (;;) {
    const size_t colon = dirs.find(':', from);
    const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    from = colon + 1;
  }
}

// A child process that is stopped (SIGTERM, then SIGKILL) and reaped when the test ends.
struct Child {
  pid_t Pid = -1;
  ~Child() { Stop(); }
  void Stop() {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(Pid, nullptr, WNOHANG) == Pid) {
        Pid = -1;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
};

// Starts Xvfb; answers its display number, or -1.
int StartXvfb(Child& xvfb) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  xvfb.Pid = fork();
  if (xvfb.Pid == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? -1 : std::atoi(number.c_str());
}

// d50edit at scale 1 in `dir` on the display, with `args` after the scale.
void StartInWindow(Child& edit, const std::string& displayName, const std::string& dir,
                   const std::vector<std::string>& args) {
  std::vector<std::string> all = {D50EDIT_BIN, "--scale", "1"};
  all.insert(all.end(), args.begin(), args.end());
  edit.Pid = fork();
  if (edit.Pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("DISPLAY", displayName.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(D50EDIT_BIN, argv.data());
    _exit(127);
  }
}

Window FindWindow(Display* display, Window under, const char* name) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &n) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && found == 0; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
      if (std::string(title) == name) found = children[i];
      XFree(title);
    }
    if (found == 0) found = FindWindow(display, children[i], name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The program's window once it is there (10 s at most), else 0.
Window WaitForWindow(Display* display) {
  Window window = 0;
  for (int i = 0; i < 500 && window == 0; ++i) {
    window = FindWindow(display, DefaultRootWindow(display), "D-50 Editor");
    if (window == 0) std::this_thread::sleep_for(20ms);
  }
  return window;
}

// The window's pixels as 0xRRGGBB.
std::vector<uint32_t> Grab(Display* display, Window window, int w, int h) {
  std::vector<uint32_t> rgb;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) return rgb;
  rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgb[static_cast<size_t>(y * w + x)] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return rgb;
}

// Window pixels that differ from the reference picture scaled up by the
// nearest-neighbour maps into the whole w x h window.
int Mismatches(const std::vector<uint32_t>& shown, int w, int h, const std::vector<uint32_t>& picture, int pw,
               int ph) {
  std::vector<int> columns, rows;
  NearestMap(w, pw, columns);
  NearestMap(h, ph, rows);
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (shown[static_cast<size_t>(y * w + x)] !=
          picture[static_cast<size_t>(rows[static_cast<size_t>(y)] * pw + columns[static_cast<size_t>(x)])])
        ++bad;
  return bad;
}

TEST(WindowTest, TheWindowShowsThePictureScaledAndKeepsItAfterAChange) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (bash scripts/install-deps)";
  int pw = 0, ph = 0;
  std::vector<uint32_t> page1;
  ASSERT_TRUE(ReadPngRgb(SourcePath("tests/reference/title-page1-vga.png"), pw, ph, page1));
  ASSERT_EQ(pw, 640);
  ASSERT_EQ(ph, 350);

  Child xvfb, edit;
  const int number = StartXvfb(xvfb);
  ASSERT_GE(number, 0) << "Xvfb did not start";
  const std::string displayName = ":" + std::to_string(number);
  const std::string dir = MakeTempDir();
  StartInWindow(edit, displayName, dir, {"--midi", "none"});
  Display* display = XOpenDisplay(displayName.c_str());
  ASSERT_NE(display, nullptr);
  const Window window = WaitForWindow(display);
  ASSERT_NE(window, 0u) << "no window appeared";
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
  ASSERT_EQ(attributes.width, 640);    // scale 1: the 4:3 window for the 640-pixel picture
  ASSERT_EQ(attributes.height, 480);

  // The first page is held 10 s; then its prompt is drawn, a change of a
  // few rows, and the picture is the reference (the pointer is hidden there).
  // Before the prompt it cannot match, so the test looks until it does.
  int bad = -1;
  for (auto until = std::chrono::steady_clock::now() + 25s; bad != 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(250ms);
    const std::vector<uint32_t> shown = Grab(display, window, 640, 480);
    ASSERT_EQ(shown.size(), 640u * 480u);
    bad = Mismatches(shown, 640, 480, page1, pw, ph);
  }
  EXPECT_EQ(bad, 0) << "window pixels unlike the first page with its prompt";

  // A resize draws the whole window again, letterboxed, still in whole pixels.
  XResizeWindow(display, window, 800, 480);
  XSync(display, False);
  int num = 0, den = 0;
  MonitorPixelAspect(640, 350, num, den);
  const PresentRect rect = ComputePresentationRect(800, 480, 640, 350, num, den);
  int border = -1;
  bad = -1;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       (bad != 0 || border != 0) && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    const std::vector<uint32_t> wide = Grab(display, window, 800, 480);
    ASSERT_EQ(wide.size(), 800u * 480u);
    std::vector<uint32_t> inside(static_cast<size_t>(rect.W) * static_cast<size_t>(rect.H));
    border = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 800; ++x) {
        const uint32_t p = wide[static_cast<size_t>(y * 800 + x)];
        if (x >= rect.X && x < rect.X + rect.W && y >= rect.Y && y < rect.Y + rect.H) {
          inside[static_cast<size_t>((y - rect.Y) * rect.W + (x - rect.X))] = p;
        } else if (p != 0) {
          ++border;
        }
      }
    }
    bad = Mismatches(inside, rect.W, rect.H, page1, pw, ph);
  }
  EXPECT_EQ(border, 0) << "the bars beside the picture are black";
  EXPECT_EQ(bad, 0) << "the resized window's picture";

  XCloseDisplay(display);
  edit.Stop();
  xvfb.Stop();
  std::filesystem::remove_all(dir);
}

uint64_t MonotonicUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

// xdotool pressing keys on the display; answers the monotonic time just
// before it started.
uint64_t PressKeys(const std::string& display, const std::vector<std::string>& names) {
  const uint64_t at = MonotonicUs();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<std::string> args{"xdotool", "key"};
    args.insert(args.end(), names.begin(), names.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("xdotool", argv.data());
    _exit(127);
  }
  waitpid(pid, nullptr, 0);
  return at;
}

bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds limit) {
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A value key pressed in the editor's window reaches the D-50 at once, not
// at the cursor's next blink (151 ms): d50sim serves a pseudo-terminal and
// stamps what arrives on the monotonic clock; xdotool presses the keys. The
// bound is loose (the time includes starting xdotool on a busy machine): a
// key that waits for the blink takes 75 ms on the median.
TEST(WindowTest, AValueKeyReachesTheD50WellBeforeTheNextBlink) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed (bash scripts/install-deps)";
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/INITBANK.D50", ReadFile(SourcePath("INITBANK.D50")));
  Child xvfb, sim, edit;
  const int number = StartXvfb(xvfb);
  ASSERT_GE(number, 0) << "Xvfb did not start";
  const std::string displayName = ":" + std::to_string(number);

  // The simulator on a pseudo-terminal; its first line names it.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string tool = std::string(D50EDIT_BIN).substr(0, std::string(D50EDIT_BIN).rfind('/') + 1) + "d50sim";
  const std::string simLog = dir + "/sim.log";
  sim.Pid = fork();
  if (sim.Pid == 0) {
    close(out[0]);
    dup2(out[1], 1);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 2);
    execl(tool.c_str(), tool.c_str(), "--log", simLog.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  for (char c = 0;;) {
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, 5000) <= 0 || read(out[0], &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  const std::string prefix = "d50sim: serving ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const std::string pty = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());

  const std::string transcript = dir + "/transcript.txt";
  StartInWindow(edit, displayName, dir, {"--quick", "--midi", pty, "--transcript", transcript});
  // Straight to the library (--quick), then the editor (its fetch) and
  // REVERB BALANCE, six fields on.
  ASSERT_TRUE(WaitForText(transcript, "msg PATCH : L>oad", 30s)) << ReadFile(transcript);
  std::this_thread::sleep_for(500ms);
  PressKeys(displayName, {"space"});
  std::this_thread::sleep_for(1500ms);   // the editor's fetch from the D-50
  PressKeys(displayName, {"Right", "Right", "Right", "Right", "Right", "Right"});
  std::this_thread::sleep_for(500ms);
  const size_t before = ReadFile(simLog).size();

  // Up and Down in turn, at moments spread over the blink's period.
  std::vector<uint64_t> pressed;
  for (int i = 0; i < 12; ++i) {
    pressed.push_back(PressKeys(displayName, {i % 2 == 0 ? "Up" : "Down"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + 37 * (i % 5)));
  }
  std::this_thread::sleep_for(500ms);
  std::vector<uint64_t> arrived;
  std::stringstream log(ReadFile(simLog).substr(before));
  for (std::string entry; std::getline(log, entry);) {
    unsigned long long us = 0;
    std::string kind, hex;
    std::stringstream l(entry);
    l >> us >> kind;
    std::getline(l, hex);
    if (kind == "in" && hex.find(" F0 41 00 14 12 00 03 1F ") == 0) arrived.push_back(us);
  }
  ASSERT_EQ(arrived.size(), pressed.size()) << ReadFile(simLog).substr(before);
  std::vector<double> delays;
  for (size_t i = 0; i < pressed.size(); ++i) delays.push_back((static_cast<double>(arrived[i]) - static_cast<double>(pressed[i])) / 1000.0);
  std::vector<double> sorted = delays;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::printf("key to DT1 in the window: median %.1f ms, slowest %.1f ms\n", median, sorted.back());
  EXPECT_LT(median, 40.0) << "the keys wait for the blink";
  EXPECT_LT(sorted.back(), 140.0);
}

// --quick in a real window: the library's command line without a key, and
// the window carries the project's icon (_NET_WM_ICON: width, height, then
// the ARGB pixels) as DrawWindowIcon draws it.
TEST(WindowTest, QuickStartReachesTheLibraryAndTheWindowHasTheIcon) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (bash scripts/install-deps)";
  Child xvfb, edit;
  const int number = StartXvfb(xvfb);
  ASSERT_GE(number, 0) << "Xvfb did not start";
  const std::string displayName = ":" + std::to_string(number);
  const std::string dir = MakeTempDir();
  std::filesystem::copy_file(SourcePath("INITBANK.D50"), dir + "/INITBANK.D50");
  const std::string transcript = dir + "/transcript.txt";
  StartInWindow(edit, displayName, dir, {"--quick", "--midi", "none", "--transcript", transcript});
  Display* display = XOpenDisplay(displayName.c_str());
  ASSERT_NE(display, nullptr);
  const Window window = WaitForWindow(display);
  ASSERT_NE(window, 0u) << "no window appeared";

  const Atom iconAtom = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display, window, iconAtom, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data),
            Success);
  std::vector<unsigned long> icon;
  if (data != nullptr) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);   // format 32 comes as longs
    icon.assign(longs, longs + count);
    XFree(data);
  }
  ASSERT_GE(icon.size(), 2u) << "the window has no icon";
  EXPECT_EQ(icon[0], static_cast<unsigned long>(WindowIconSize));
  EXPECT_EQ(icon[1], static_cast<unsigned long>(WindowIconSize));
  const WindowIconPixels drawn = DrawWindowIcon();
  ASSERT_EQ(icon.size(), 2 + drawn.size());
  int unlike = 0;
  for (size_t i = 0; i < drawn.size(); ++i) unlike += (icon[2 + i] & 0xFFFFFFFFul) != drawn[i];
  EXPECT_EQ(unlike, 0) << "icon pixels unlike the project's icon";

  // No key is pressed: the library's first command line is shown within
  // seconds (the interface's 2 s detection included); the test looks until it is.
  bool library = false;
  for (auto until = std::chrono::steady_clock::now() + 20s; !library && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    library = ReadFile(transcript).find(" msg PATCH : L>oad, S>ave, <Rtn>, Q>uit") != std::string::npos;
  }
  EXPECT_TRUE(library) << ReadFile(transcript);

  XCloseDisplay(display);
  edit.Stop();
  xvfb.Stop();
  std::filesystem::remove_all(dir);
}

// Ctrl+Z and Ctrl+Y typed with xdotool into the window undo and redo a value
// step: the simulated D-50 gets the old value and then the new one again
// (the MIDI log shows the three parameter messages in order).
TEST(WindowTest, CtrlZAndCtrlYInTheWindowUndoAndRedo) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed (bash scripts/install-deps)";
  Child xvfb, edit;
  const int number = StartXvfb(xvfb);
  ASSERT_GE(number, 0) << "Xvfb did not start";
  const std::string displayName = ":" + std::to_string(number);
  const std::string dir = MakeTempDir();
  {
    std::ofstream bank(dir + "/INITBANK.D50", std::ios::binary);
    const std::string initbank = ReadFile(SourcePath("INITBANK.D50"));
    bank.write(initbank.data(), static_cast<std::streamsize>(initbank.size()));
  }
  const std::string transcript = dir + "/transcript.txt", midiLog = dir + "/midi.txt";
  StartInWindow(edit, displayName, dir, {"--quick", "--midi", "sim", "--transcript", transcript, "--midi-log", midiLog});
  const auto keys = [&](const std::string& names) {
    const std::string command = "DISPLAY=" + displayName + " xdotool key " + names + " >/dev/null 2>&1";
    return system(command.c_str());
  };
  // With --quick the library comes without a key (the start is not what
  // this test is about).
  const auto start = std::chrono::steady_clock::now();
  while (ReadFile(transcript).find("PATCH : L>oad") == std::string::npos &&
         std::chrono::steady_clock::now() - start < 60s)
    std::this_thread::sleep_for(100ms);
  ASSERT_NE(ReadFile(transcript).find("PATCH : L>oad"), std::string::npos) << "the library screen was not reached";
  // Patch 1 copied (COPY mode: no fetch), the editor, KEY SHIFT UPPER (24) up,
  // undone, redone.
  keys("Return");
  std::this_thread::sleep_for(500ms);
  keys("space");
  std::this_thread::sleep_for(1500ms);
  keys("Up");
  std::this_thread::sleep_for(500ms);
  keys("ctrl+z");
  std::this_thread::sleep_for(500ms);
  keys("ctrl+y");
  const std::vector<std::string> expected = {
      "out F0 41 00 14 12 00 03 16 19 4E F7",   // byte 406 = 25
      "out F0 41 00 14 12 00 03 16 18 4F F7",   // back to 24
      "out F0 41 00 14 12 00 03 16 19 4E F7",   // 25 again
  };
  std::vector<std::string> seen;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       seen.size() < expected.size() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(200ms);
    seen.clear();
    std::istringstream in(ReadFile(midiLog));
    std::string line;
    while (std::getline(in, line)) {
      const size_t out = line.find("out F0 41 00 14 12 00 03 16");
      if (out != std::string::npos) seen.push_back(line.substr(out));
    }
  }
  EXPECT_EQ(seen, expected) << ReadFile(midiLog);
  edit.Stop();
  xvfb.Stop();
  std::filesystem::remove_all(dir);
}

}  // namespace
