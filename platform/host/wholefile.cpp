/*
 * Moves whole files between disk and a byte vector through POSIX calls, reporting failure by a
 * false return and an error text. Reading gathers chunks until end of file and hands back an empty
 * vector when it fails. Writing depends on its order: permissions and data go to the temporary
 * file, which is synced and closed before the rename, and the directory is synced last.
 */
#include "platform/host/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
std::string Reason(int err) { return std::strerror(err); }

std::string DirectoryOf(const std::string& path) {
  // "a.bin" gives ".", "/a.bin" gives "/", and "x/y/a.bin" gives "x/y".
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   size_t limit) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + Reason(errno);
    return false;
  }
  struct stat st {};
  // Opening a directory read-only succeeds, so it has to be caught here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = "cannot read " + path + ": " + Reason(errno);
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    // Tested before appending, so the vector never outgrows the limit; a file of exactly `limit`
    // bytes still passes.
    if (bytes.size() + static_cast<size_t>(got) > limit) {
      error = "cannot read " + path + ": larger than " + std::to_string(limit) + " bytes";
      ::close(fd);
      bytes.clear();
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return true;
}

bool WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  const std::string dir = DirectoryOf(path);
  std::string temp = path + ".XXXXXX";
  // mkstemp overwrites the X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "cannot write " + path + ": " + Reason(errno);
    return false;
  }
  temp = name.data();
  // Only for use while fd is open. Taking the error number as an argument keeps it from being
  // changed by close and unlink.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    error = "cannot write " + path + ": " + Reason(err);
    return false;
  };
  // Keep the permissions of an existing file; a new one gets the usual 0666 & ~umask.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // write may accept fewer bytes than asked; the next pass continues from here.
    done += static_cast<size_t>(put);
  }
  if (::fsync(fd) != 0) return fail(errno);
  // The descriptor must not be closed a second time, so this path cleans up without `fail`.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    error = "cannot write " + path + ": " + Reason(err);
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    error = "cannot write " + path + ": " + Reason(err);
    return false;
  }
  // Syncing the directory makes the rename itself durable. The new file is already in place, so a
  // failure here is not reported.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}
