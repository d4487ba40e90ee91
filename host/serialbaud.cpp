// 31,250 baud is no standard serial rate; Linux sets it through termios2.
// Kept apart because the kernel's termios header clashes with the C library's.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "host/midihost.h"

bool SetMidiBaudRate(int fd) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  t.c_ispeed = 31250;
  t.c_ospeed = 31250;
  return ioctl(fd, TCSETS2, &t) == 0;
}
