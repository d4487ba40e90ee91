// xkeypress: presses keys in an X window through the XTest extension, and
// stamps each press on CLOCK_MONOTONIC just before the press goes to the
// server, so a press and what it causes elsewhere (d50sim --log stamps each
// incoming message on the same clock) can be compared. It starts in a few
// milliseconds and keeps its connection for the whole run, so no tool's own
// start-up lies between a stamp and its press.
//
//   xkeypress < COMMANDS > STAMPS      (DISPLAY names the server)
//
// One command a line:
//   window NAME        wait (at most 20 s) for a top-level window whose name
//                      is NAME and give it the keyboard focus
//   key KEYSYM [MARK]  press and release the key (X keysym names: Up, Down,
//                      Right, space, Escape, q ...); with MARK, prints
//                      "MICROSECONDS MARK" for the press
//   hold MS            how long a key stays down (default 40)
//   sleep MS           wait
// Empty lines and lines starting with # are skipped. Exit code 0 when every
// command was carried out, 1 on a failure (said on standard error), 2 when
// no X server or no XTest extension answers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct ClientState {
  Display* Server = nullptr;
  Window Target = 0;
  uint32_t HoldMs = 40;
};
ClientState Client;

uint64_t MonotonicUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

void SleepMs(uint32_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// A window's name: _NET_WM_NAME (UTF-8) when it has one, else WM_NAME.
std::string WindowName(Window w) {
  std::string name;
  const Atom netName = XInternAtom(Client.Server, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(Client.Server, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(Client.Server, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    if (type == utf8 && format == 8) name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (!name.empty()) return name;
  char* plain = nullptr;
  if (XFetchName(Client.Server, w, &plain) != 0 && plain != nullptr) {
    name = plain;
    XFree(plain);
  }
  return name;
}

// The first window named `name`, searching the tree under `parent`; 0 for none.
Window FindWindow(Window parent, const std::string& name, int depth) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(Client.Server, parent, &root, &up, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i)
    if (WindowName(children[i]) == name) found = children[i];
  for (unsigned int i = 0; i < count && found == 0 && depth < 3; ++i) found = FindWindow(children[i], name, depth + 1);
  if (children != nullptr) XFree(children);
  return found;
}

bool FocusWindow(const std::string& name) {
  for (int tries = 0; tries < 200; ++tries) {
    Client.Target = FindWindow(DefaultRootWindow(Client.Server), name, 0);
    if (Client.Target != 0) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(Client.Server, Client.Target, &a) != 0 && a.map_state == IsViewable) {
        XRaiseWindow(Client.Server, Client.Target);
        XSetInputFocus(Client.Server, Client.Target, RevertToParent, CurrentTime);
        XSync(Client.Server, False);
        return true;
      }
    }
    SleepMs(100);
  }
  std::fprintf(stderr, "xkeypress: no window named \"%s\" appeared\n", name.c_str());
  return false;
}

bool PressKey(const std::string& keysym, const std::string& mark) {
  const KeySym sym = XStringToKeysym(keysym.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(Client.Server, sym);
  if (code == 0) {
    std::fprintf(stderr, "xkeypress: no key for the keysym \"%s\"\n", keysym.c_str());
    return false;
  }
  const uint64_t at = MonotonicUs();
  XTestFakeKeyEvent(Client.Server, code, True, CurrentTime);
  XFlush(Client.Server);
  if (!mark.empty()) {
    std::printf("%llu %s\n", static_cast<unsigned long long>(at), mark.c_str());
    std::fflush(stdout);
  }
  SleepMs(Client.HoldMs);
  XTestFakeKeyEvent(Client.Server, code, False, CurrentTime);
  XFlush(Client.Server);
  return true;
}

// A number of milliseconds from a command's argument (0 .. 600,000).
bool ReadMs(std::istringstream& words, uint32_t& ms) {
  long long n = -1;
  if (!(words >> n) || n < 0 || n > 600000) return false;
  ms = static_cast<uint32_t>(n);
  return true;
}

bool RunCommand(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  if (!(words >> command) || command[0] == '#') return true;
  if (command == "window") {
    std::string name;
    std::getline(words >> std::ws, name);
    return !name.empty() && FocusWindow(name);
  }
  if (command == "key") {
    std::string keysym, mark;
    if (!(words >> keysym)) return false;
    words >> mark;
    return PressKey(keysym, mark);
  }
  uint32_t ms = 0;
  if (command == "hold" && ReadMs(words, ms)) {
    Client.HoldMs = ms;
    return true;
  }
  if (command == "sleep" && ReadMs(words, ms)) {
    SleepMs(ms);
    return true;
  }
  return false;
}

}  // namespace

int main() {
  Client.Server = XOpenDisplay(nullptr);
  if (Client.Server == nullptr) {
    std::fprintf(stderr, "xkeypress: cannot open the X display (is DISPLAY set?)\n");
    return 2;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(Client.Server, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "xkeypress: the X server has no XTest extension\n");
    XCloseDisplay(Client.Server);
    return 2;
  }
  int status = 0;
  int number = 0;
  for (std::string line; std::getline(std::cin, line);) {
    ++number;
    if (!RunCommand(line)) {
      std::fprintf(stderr, "xkeypress: line %d cannot be carried out: %s\n", number, line.c_str());
      status = 1;
      break;
    }
  }
  XCloseDisplay(Client.Server);
  return status;
}
