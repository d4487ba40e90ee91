#include "platform/host/sdlhost.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "platform/host/present.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mouse.h"

namespace {

constexpr uint32_t FrameMs = 16;          // one 60 Hz frame
// Fetching window events costs SDL a dozen system calls, and a polling loop
// passes a poll point every millisecond: that alone would use most of the
// idle budget of 2% of a core. On X11 the machine therefore waits on the
// display connection itself and fetches events only when it has data, after
// the machine's own calls that may have read some (a present, a warp), and
// every SafetyPumpMs in any case. Elsewhere events are fetched every
// PumpIntervalMs and the short waits just sleep.
constexpr uint32_t PumpIntervalMs = 8;
constexpr uint32_t SafetyPumpMs = 50;
constexpr int AudioRate = 48000;
constexpr int16_t ToneAmplitude = 3000;   // a quiet square wave

struct HostWindowState {
  bool Running = false;
  SDL_Window* Window = nullptr;
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* Texture = nullptr;
  int TextureW = 0, TextureH = 0;
  std::vector<uint32_t> Rgb;
  // What the window shows now, to notice changes.
  bool Shown = false;
  bool ShownGraphics = false;
  uint32_t ShownFramebuffer = 0, ShownText = 0, ShownMouse = 0;
  bool ForcePresent = true;
  uint32_t LastPresentMs = 0;
  PresentRect Rect;
  int FrameW = 640, FrameH = 200;
  bool SuppressText = false;   // the text event of a key already taken as Alt or Ctrl
  uint16_t Buttons = 0;
  uint32_t WakeEvent = 0;
  uint32_t LastPumpMs = 0;
  bool PumpNow = true;              // the display has data, or a call may have read some
  bool QueueMayHoldEvents = true;   // pumped or woken since the queue was last emptied
  int DisplayFd = -1;               // the X11 connection, or -1 on other video drivers
  SDL_AudioDeviceID Audio = 0;
  bool AudioFailed = false;
};
HostWindowState Host;

std::atomic<uint16_t> ToneHertz{0};
std::atomic<bool> WakePosted{false};
std::atomic<uint32_t> WakeEventType{0};   // 0 while no window runs; read by other threads
std::atomic<int> WakeFd{-1};              // an eventfd: WakeMainFlow ends a wait on the display

// Waits until the display connection has data, WakeMainFlow is called or `ms` pass.
void WaitOnDisplay(uint32_t ms) {
  pollfd fds[2] = {{Host.DisplayFd, POLLIN, 0}, {WakeFd.load(), POLLIN, 0}};
  if (poll(fds, 2, static_cast<int>(std::min<uint32_t>(ms, 1000))) <= 0) return;
  if (fds[0].revents != 0) Host.PumpNow = true;
  if (fds[1].revents != 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fds[1].fd, &count, sizeof count);
    Host.QueueMayHoldEvents = true;
  }
}

// The audio thread: a square wave at the current tone.
void AudioCallback(void*, Uint8* stream, int length) {
  static double phase = 0.0;
  auto* out = reinterpret_cast<int16_t*>(stream);
  const int samples = length / static_cast<int>(sizeof(int16_t));
  const uint16_t hertz = ToneHertz.load(std::memory_order_relaxed);
  for (int i = 0; i < samples; ++i) {
    if (hertz == 0) {
      out[i] = 0;
      continue;
    }
    out[i] = phase < 0.5 ? ToneAmplitude : static_cast<int16_t>(-ToneAmplitude);
    phase += static_cast<double>(hertz) / AudioRate;
    if (phase >= 1.0) phase -= 1.0;
  }
}

void UpdateRect() {
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(Host.Renderer, &ow, &oh);
  int num = 1, den = 1;
  MonitorPixelAspect(Host.FrameW, Host.FrameH, num, den);
  Host.Rect = ComputePresentationRect(ow, oh, Host.FrameW, Host.FrameH, num, den);
}

void Present() {
  int w = 0, h = 0;
  RenderScreen(Host.Rgb, w, h);
  if (Host.Texture == nullptr || w != Host.TextureW || h != Host.TextureH) {
    if (Host.Texture != nullptr) SDL_DestroyTexture(Host.Texture);
    Host.Texture = SDL_CreateTexture(Host.Renderer, SDL_PIXELFORMAT_RGB888,
                                     SDL_TEXTUREACCESS_STREAMING, w, h);
    Host.TextureW = w;
    Host.TextureH = h;
  }
  Host.FrameW = w;
  Host.FrameH = h;
  UpdateRect();
  SDL_SetRenderDrawColor(Host.Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Host.Renderer);
  if (Host.Texture != nullptr) {
    SDL_UpdateTexture(Host.Texture, nullptr, Host.Rgb.data(), w * 4);
    const SDL_Rect dst{Host.Rect.X, Host.Rect.Y, Host.Rect.W, Host.Rect.H};
    SDL_RenderCopy(Host.Renderer, Host.Texture, nullptr, &dst);
  }
  SDL_RenderPresent(Host.Renderer);
  // The real pointer is hidden over the picture while graphics are on: the
  // driver's pointer is drawn instead.
  SDL_ShowCursor(GraphicsOn() ? SDL_DISABLE : SDL_ENABLE);
  Host.PumpNow = true;   // presenting may have read events off the connection
}

bool Changed() {
  return Host.ForcePresent || !Host.Shown || Host.ShownGraphics != GraphicsOn() ||
         (GraphicsOn() && (Host.ShownFramebuffer != FramebufferVersion() ||
                           Host.ShownMouse != MouseDriver.Version)) ||
         (!GraphicsOn() && Host.ShownText != TextScreenVersion());
}

void KeyDown(const SDL_KeyboardEvent& key) {
  Host.SuppressText = false;
  const SDL_Keycode sym = key.keysym.sym;
  const Uint16 mod = key.keysym.mod;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool alt = (mod & KMOD_LALT) != 0;   // the right Alt may be AltGr, which types characters
  if (ctrl && (sym == SDLK_F11 || sym == SDLK_F12)) {
    MachineKey(sym == SDLK_F11 ? 11 : 12);
    return;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    PushExtendedKey(static_cast<uint8_t>(ScanF1 + (sym - SDLK_F1)));
    return;
  }
  struct Extended {
    SDL_Keycode Sym;
    SDL_Keycode KeypadSym;   // the keypad key that means the same without Num Lock
    uint8_t Scan;
  };
  static constexpr Extended ExtendedKeys[] = {
      {SDLK_HOME, SDLK_KP_7, ScanHome},     {SDLK_UP, SDLK_KP_8, ScanUp},
      {SDLK_PAGEUP, SDLK_KP_9, ScanPgUp},   {SDLK_LEFT, SDLK_KP_4, ScanLeft},
      {SDLK_RIGHT, SDLK_KP_6, ScanRight},   {SDLK_END, SDLK_KP_1, ScanEnd},
      {SDLK_DOWN, SDLK_KP_2, ScanDown},     {SDLK_PAGEDOWN, SDLK_KP_3, ScanPgDn},
      {SDLK_INSERT, SDLK_KP_0, ScanIns},    {SDLK_DELETE, SDLK_KP_PERIOD, ScanDel},
  };
  const bool numLock = (mod & KMOD_NUM) != 0;
  for (const Extended& e : ExtendedKeys) {
    if (sym == e.Sym || (!numLock && sym == e.KeypadSym)) {
      PushExtendedKey(e.Scan);
      Host.SuppressText = true;
      return;
    }
  }
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      PushKey(13);
      return;
    case SDLK_ESCAPE:
      PushKey(27);
      return;
    case SDLK_BACKSPACE:
      PushKey(8);
      return;
    case SDLK_TAB:
      PushKey(9);
      return;
    default:
      break;
  }
  if (sym >= SDLK_a && sym <= SDLK_z && (alt || ctrl)) {
    const int letter = sym - SDLK_a;
    if (alt) {
      PushExtendedKey(AltScanCodes[letter]);
    } else {
      PushKey(static_cast<uint8_t>(letter + 1));   // Ctrl+A = 1 ... Ctrl+C = 3 ... Ctrl+Z = 26
    }
    Host.SuppressText = true;
  }
}

void TextInput(const char* text) {
  if (Host.SuppressText) {
    Host.SuppressText = false;
    return;
  }
  // Printable ASCII as typed; other characters have no code the system knows.
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 32 && c < 127) PushKey(c);
  }
}

void MouseMotion(int wx, int wy) {
  int fx = 0, fy = 0;
  WindowToFrame(Host.Rect, Host.FrameW, Host.FrameH, wx, wy, fx, fy);
  MouseHostMove(static_cast<int16_t>(fx), static_cast<int16_t>(fy));
}

uint16_t ButtonBit(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return MouseLeft;
    case SDL_BUTTON_RIGHT: return MouseRight;
    case SDL_BUTTON_MIDDLE: return MouseMiddle;
    default: return 0;
  }
}

void HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      RequestClose(0);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        RequestClose(0);
      } else {
        Host.ForcePresent = true;   // resized, exposed or restored: draw again
      }
      break;
    case SDL_KEYDOWN:
      KeyDown(e.key);
      break;
    case SDL_TEXTINPUT:
      TextInput(e.text.text);
      break;
    case SDL_MOUSEMOTION:
      MouseMotion(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
      MouseMotion(e.button.x, e.button.y);
      Host.Buttons |= ButtonBit(e.button.button);
      MouseHostButtons(Host.Buttons);
      break;
    case SDL_MOUSEBUTTONUP:
      Host.Buttons &= static_cast<uint16_t>(~ButtonBit(e.button.button));
      MouseHostButtons(Host.Buttons);
      break;
    default:
      if (e.type == Host.WakeEvent) WakePosted.store(false);
      break;
  }
}

// The X server went away or the connection broke: Xlib calls this and ends
// the process when it returns, so it never returns. The work is saved first,
// then the reason is given; nothing here touches the display again.
extern "C" int OnDisplayLost(Display*) {
  EndAtOnce(0, ExitNoWindow, "d50edit: the connection to the display was lost; the run ends");
}

// Without a window there is no event to wait for: the wait just sleeps, so a
// real-time Delay or polling loop never spins a core.
void SleepMs(uint32_t ms) {
  const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// SDL's drivers that show nothing; used only when SDL_VIDEODRIVER names them.
bool InvisibleVideoDriver(const char* name) {
  if (name == nullptr) return true;
  const std::string_view driver = name;
  return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

bool NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

std::string NoDisplayReason() {
  if (NonEmptyEnv("DISPLAY")) {
    return std::string("no display for the window (no X server answers on DISPLAY=") +
           std::getenv("DISPLAY") + "; use --headless for scripts)";
  }
  if (NonEmptyEnv("WAYLAND_DISPLAY")) {
    return std::string("no display for the window (no Wayland compositor answers on WAYLAND_DISPLAY=") +
           std::getenv("WAYLAND_DISPLAY") + "; use --headless for scripts)";
  }
  return "no display for the window (DISPLAY is not set; use --headless for scripts)";
}

std::string CannotOpenWindow(const char* reason) {
  return std::string("cannot open a window (") + reason + "); --headless runs without one";
}

// alsa-lib reports a machine without a sound card on standard error, several
// lines at each attempt: the device is opened with standard error on
// /dev/null, and a failure is said once, in one line.
bool OpenAudioQuietly() {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  bool opened = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (opened) {
    SDL_AudioSpec want{}, have{};
    want.freq = AudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = AudioCallback;
    Host.Audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    opened = Host.Audio != 0;
  }
  const std::string reason = opened ? "" : SDL_GetError();
  std::fflush(stderr);
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (null >= 0) close(null);
  if (!opened) {
    std::fprintf(stderr, "d50edit: no sound device (%s); the beeps are silent\n",
                 reason.empty() ? "no audio driver" : reason.c_str());
  }
  return opened;
}

}  // namespace

bool HostStart(std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");   // the machine handles SIGINT and SIGTERM itself
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour: sharp pixels
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool driverAsked = asked != nullptr && *asked != '\0';
  if (!driverAsked) {
    // Without a display named there is nothing to try; with only an X
    // display named, SDL's probe of Wayland would just print complaints.
    const bool x11 = NonEmptyEnv("DISPLAY"), wayland = NonEmptyEnv("WAYLAND_DISPLAY");
    if (!x11 && !wayland) {
      error = NoDisplayReason();
      return false;
    }
    if (!wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = driverAsked ? CannotOpenWindow(SDL_GetError()) : NoDisplayReason();
    return false;
  }
  // Without a display SDL falls back to a driver that shows nothing, and the
  // program would wait for keys that cannot come.
  if (!driverAsked && InvisibleVideoDriver(SDL_GetCurrentVideoDriver())) {
    SDL_Quit();
    error = NoDisplayReason();
    return false;
  }
  // The window is sized for the adapter's 4:3 picture: 640 or 720 pixels wide.
  const int baseW = Machine.Adapter == "herc" ? 720 : 640, baseH = baseW * 3 / 4;
  int scale = Machine.Scale;
  if (scale <= 0) {
    SDL_Rect usable{0, 0, baseW, baseH};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, baseW, baseH};
    scale = WindowScaleToFit(usable.w, usable.h, baseW);
  }
  Host = HostWindowState{};
  Host.Window = SDL_CreateWindow("D-50 Editor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 baseW * scale, baseH * scale, SDL_WINDOW_RESIZABLE);
  if (Host.Window == nullptr) {
    error = CannotOpenWindow(SDL_GetError());
    SDL_Quit();
    return false;
  }
  Host.Renderer = SDL_CreateRenderer(Host.Window, -1, 0);
  if (Host.Renderer == nullptr) Host.Renderer = SDL_CreateRenderer(Host.Window, -1, SDL_RENDERER_SOFTWARE);
  if (Host.Renderer == nullptr) {
    error = CannotOpenWindow(SDL_GetError());
    SDL_DestroyWindow(Host.Window);
    SDL_Quit();
    return false;
  }
  Host.WakeEvent = SDL_RegisterEvents(1);
  WakePosted.store(false);
  WakeEventType.store(Host.WakeEvent);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(Host.Window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd >= 0) {
      Host.DisplayFd = ConnectionNumber(info.info.x11.display);
      WakeFd.store(fd);
    }
    XSetIOErrorHandler(OnDisplayLost);
  }
  SDL_StartTextInput();
  Host.Running = true;
  Present();
  Host.Shown = true;
  Host.LastPresentMs = NowMs();
  return true;
}

void HostStop() {
  if (!Host.Running) return;
  WakeEventType.store(0);
  if (const int fd = WakeFd.exchange(-1); fd >= 0) close(fd);
  if (Host.Audio != 0) SDL_CloseAudioDevice(Host.Audio);
  if (Host.Texture != nullptr) SDL_DestroyTexture(Host.Texture);
  SDL_DestroyRenderer(Host.Renderer);
  SDL_DestroyWindow(Host.Window);
  SDL_Quit();
  ToneHertz.store(0);
  Host = HostWindowState{};
}

bool HostRunning() { return Host.Running; }

int WindowScaleToFit(int usableW, int usableH, int pictureW) {
  if (pictureW <= 0) return 1;
  const int pictureH = pictureW * 3 / 4;
  return std::clamp(std::min(usableW / pictureW, usableH / pictureH), 1, LargestWindowScale);
}

void HostPumpEvents() {
  if (!Host.Running) return;
  const uint32_t now = NowMs();
  const uint32_t interval = Host.DisplayFd >= 0 ? SafetyPumpMs : PumpIntervalMs;
  if (Host.PumpNow || now - Host.LastPumpMs >= interval) {
    SDL_PumpEvents();
    Host.LastPumpMs = now;
    Host.PumpNow = false;
    Host.QueueMayHoldEvents = true;
  }
  // Only a pump or another thread's wake puts events in the queue.
  if (Host.QueueMayHoldEvents || WakePosted.load(std::memory_order_relaxed)) {
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) HandleEvent(e);
    Host.QueueMayHoldEvents = false;
  }
  int16_t x = 0, y = 0;
  if (MouseTakeWarp(x, y)) {
    int wx = 0, wy = 0;
    FrameToWindow(Host.Rect, Host.FrameW, Host.FrameH, x, y, wx, wy);
    SDL_WarpMouseInWindow(Host.Window, wx, wy);
    Host.PumpNow = true;   // the warp waits for the server and may read events
  }
}

void HostWaitForEvent(uint32_t ms) {
  if (ms == 0) return;
  if (!Host.Running) {
    SleepMs(ms);
    return;
  }
  if (Host.DisplayFd >= 0) {
    if (Host.PumpNow) HostPumpEvents();   // nothing may sit unread in the library's queue
    WaitOnDisplay(ms);
    return;
  }
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<uint32_t>(ms, 1000)));
  Host.LastPumpMs = NowMs();
  Host.QueueMayHoldEvents = true;
}

void HostWait(uint32_t ms) {
  if (ms == 0) return;
  if (!Host.Running || Host.DisplayFd >= 0 || ms >= PumpIntervalMs ||
      NowMs() - Host.LastPumpMs >= PumpIntervalMs) {
    HostWaitForEvent(ms);
    return;
  }
  // A polling loop's short wait without a display descriptor: window events
  // are fetched at the next pump.
  SleepMs(ms);
}

void HostWake() {
  if (const int fd = WakeFd.load(); fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
  }
  const uint32_t type = WakeEventType.load();
  if (type == 0 || type == static_cast<uint32_t>(-1)) return;
  if (WakePosted.exchange(true)) return;   // one wake event in the queue is enough
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

uint32_t HostPresentIfDue() {
  if (!Host.Running || !Changed()) return 0;
  const uint32_t now = NowMs(), since = now - Host.LastPresentMs;
  if (since < FrameMs) return FrameMs - since;
  Host.ForcePresent = false;
  Host.ShownGraphics = GraphicsOn();
  Host.ShownFramebuffer = FramebufferVersion();
  Host.ShownText = TextScreenVersion();
  Host.ShownMouse = MouseDriver.Version;
  Present();
  Host.Shown = true;
  Host.LastPresentMs = now;
  return 0;
}

void HostTone(uint16_t hertz) {
  ToneHertz.store(hertz);
  if (!Host.Running || Host.AudioFailed) return;
  if (Host.Audio == 0) {
    if (hertz == 0) return;
    if (!OpenAudioQuietly()) {
      Host.AudioFailed = true;   // no audio device: the speaker stays silent
      return;
    }
  }
  // Paused while silent, so an idle machine has no audio thread waking up.
  SDL_PauseAudioDevice(Host.Audio, hertz == 0 ? 1 : 0);
}

void HostLinger(int exitCode) {
  if (!Host.Running) return;
  const std::string title = "D-50 Editor: ended with exit code " + std::to_string(exitCode) +
                            "; press a key or close the window";
  SDL_SetWindowTitle(Host.Window, title.c_str());
  SDL_StopTextInput();
  Present();
  for (;;) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 50) != 0) {
      switch (e.type) {
        case SDL_QUIT:
        case SDL_KEYDOWN:
        case SDL_MOUSEBUTTONDOWN:
          return;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) return;
          Present();   // resized or exposed
          break;
        default:
          break;
      }
    }
    TakePendingSignal();
    if (Halting.ClosePending) return;
  }
}
