// A raw MIDI byte stream on a file descriptor: an ALSA rawmidi node, a
// serial line or a pseudo-terminal. A thread of its own reads it.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "host/midihost.h"
#include "platform/mpu401.h"

namespace {

constexpr int SendTimeoutMs = 2000;   // a line that takes nothing for this long is gone

struct RawMidiPort final : MidiPort {
  int Fd = -1;
  int WakePipe[2] = {-1, -1};
  std::thread Reader;
  std::mutex SendLock;
  // Lets Poll keep the virtual clock to real time and wait briefly for input.
  InputSignal Arrived;
  RealTimePace Pace;

  ~RawMidiPort() override { Close(); }

  void ReadLoop() {
    uint8_t buffer[512];
    for (;;) {
      pollfd fds[2] = {{Fd, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        MarkLost();
        return;
      }
      if (fds[1].revents != 0) return;   // Close
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::read(Fd, buffer, sizeof buffer);
        if (n > 0) {
          Deliver(buffer, static_cast<size_t>(n));
          Arrived.Notify();
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        MarkLost();   // end of file or an error: the device went away
        Arrived.Notify();
        WakeMainFlow();
        return;
      }
      if (fds[0].revents & POLLNVAL) {
        MarkLost();
        return;
      }
    }
  }

  bool Send(const uint8_t* bytes, size_t count) override {
    std::lock_guard<std::mutex> guard(SendLock);
    if (Lost() || Fd < 0) return false;
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::write(Fd, bytes + done, count - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd fd{Fd, POLLOUT, 0};
        if (::poll(&fd, 1, SendTimeoutMs) > 0 && !(fd.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      }
      MarkLost();
      return false;
    }
    return true;
  }

  // On the virtual clock the device's time is real time: the clock is kept
  // from running ahead of it (see InputSignal::KeepPace).
  void Poll() override { Arrived.KeepPace(Pace, *this); }

  void Close() override {
    if (Reader.joinable()) {
      char c = 0;
      [[maybe_unused]] ssize_t n = ::write(WakePipe[1], &c, 1);
      Reader.join();
    }
    for (int* fd : {&Fd, &WakePipe[0], &WakePipe[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
};

}  // namespace

std::unique_ptr<MidiPort> OpenRawMidiPort(const std::string& path, std::string& error) {
  auto port = std::make_unique<RawMidiPort>();
  port->Name = path;
  port->WireTimeUs = MpuWireByteUs;   // the interface sends at wire speed
  port->Fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port->Fd < 0) {
    error = "cannot open MIDI device " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::isatty(port->Fd)) {
    termios t{};
    if (::tcgetattr(port->Fd, &t) == 0) {
      ::cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      ::tcsetattr(port->Fd, TCSANOW, &t);
    }
    SetMidiBaudRate(port->Fd);   // a pseudo-terminal has no baud rate; that is fine
  }
  if (::pipe2(port->WakePipe, O_CLOEXEC) != 0) {
    error = std::string("cannot start the MIDI reader: ") + std::strerror(errno);
    return nullptr;
  }
  RawMidiPort* raw = port.get();
  port->Reader = std::thread([raw] { raw->ReadLoop(); });
  return port;
}
