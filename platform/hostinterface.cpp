/*
 * Supplies the default host calls and the wake-up descriptor they share. A wake adds to the
 * eventfd's counter, which ends the poll in a wait; the wait then drains the counter so that the
 * next one can sleep again.
 */
#include "platform/hostinterface.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> WakeFd{-1};

}  // namespace

int HostWakeDescriptor() {
  int fd = WakeFd.load();
  if (fd >= 0) return fd;
  const int created = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (created < 0) return -1;
  // Two threads may both create a descriptor: the loser closes its own and returns the winner's,
  // which the failed exchange loaded into fd.
  if (!WakeFd.compare_exchange_strong(fd, created)) {
    close(created);
    return fd;
  }
  return created;
}

void DrainHostWake(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
}

void NoHostPumpEvents() {}
uint32_t NoHostPresentIfDue() { return 0; }
uint32_t NoHostChoreDueMs() { return 0; }
void NoHostTone(uint16_t) {}
void NoHostStep() {}
void NoHostLine(const std::string&) {}

void NoHostWait(uint32_t ms) {
  if (ms == 0) return;
  const int fd = HostWakeDescriptor();
  if (fd < 0) {
    const timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
    return;
  }
  pollfd wake{fd, POLLIN, 0};
  // One poll lasts at most 1000 ms, so a longer wait returns early.
  if (poll(&wake, 1, static_cast<int>(std::min<uint32_t>(ms, 1000))) > 0) DrainHostWake(fd);
}

// Safe in a signal handler: one write to a descriptor that exists already.
void NoHostWake() {
  if (const int fd = WakeFd.load(); fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
  }
}
