#include "platform/wholefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* TempMarker = ".saving-";
constexpr size_t TempMarkerLength = 8;
constexpr size_t TempSuffixLength = 6;
constexpr time_t StaleAfterSeconds = 24 * 3600;
constexpr int MostLinkHops = 40;        // as the kernel's own limit
constexpr int NameAttempts = 100;
constexpr size_t LongestName = NAME_MAX;   // bytes of one name in a directory (255)

std::string Reason(int err) { return std::strerror(err); }

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InDirectory(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

bool AlphaNumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Six characters for a temporary name, different at every call.
std::string RandomSuffix() {
  static std::atomic<uint64_t> counter{0};
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  uint64_t x = (static_cast<uint64_t>(t.tv_nsec) << 20) ^ static_cast<uint64_t>(t.tv_sec) ^
               (static_cast<uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (size_t i = 0; i < TempSuffixLength; ++i) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    s += Letters[x % (sizeof Letters - 1)];
  }
  return s;
}

// ".NAME.saving-XXXXXX", with NAME cut so that the whole stays within the
// longest name a directory takes: every name that can be saved has one.
std::string TemporaryName(const std::string& target) {
  const std::string base = BaseOf(target).substr(0, LongestName - 1 - TempMarkerLength - TempSuffixLength);
  return InDirectory(DirectoryOf(target), "." + base + TempMarker + RandomSuffix());
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Gives the unnamed file `fd` the name `name` (EEXIST when it is taken).
int LinkUnnamed(int fd, const std::string& name) {
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  // Without the capability AT_EMPTY_PATH needs, the descriptor's /proc entry does it.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

void SyncDirectory(const std::string& dir) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

// A named temporary, locked, that is still the entry of its name.
int CreateNamedTemporary(SafeFile& file) {
  for (int attempt = 0; attempt < NameAttempts; ++attempt) {
    const std::string name = TemporaryName(file.Path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    ::flock(fd, LOCK_EX);
    // Another writer's clean-up may have taken the name before the lock: start again.
    struct stat mine {}, entry{};
    if (::fstat(fd, &mine) != 0 || ::lstat(name.c_str(), &entry) != 0 || mine.st_ino != entry.st_ino ||
        mine.st_dev != entry.st_dev) {
      ::close(fd);
      continue;
    }
    file.Fd = fd;
    file.TempPath = name;
    return 0;
  }
  return EEXIST;
}

}  // namespace

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken: fd itself, as the ones below it are open.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// ---- Input files ------------------------------------------------------------

InputFile OpenInputFile(const std::string& path) {
  InputFile file;
  struct stat st {};
  // Looked at before the open, so that a device or a pipe is never opened.
  if (::stat(path.c_str(), &st) != 0) {
    file.Errno = errno;
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    file.NotRegular = KindOf(st.st_mode);
    return file;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    file.Errno = errno;
    return file;
  }
  // The entry may have changed between the look and the open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    file.NotRegular = KindOf(st.st_mode);
    ::close(fd);
    return file;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.Fd = fd;
  return file;
}

std::string InputFileError(const std::string& path, const InputFile& file) {
  if (!file.NotRegular.empty()) return "cannot read " + path + ": not a regular file (" + file.NotRegular + ")";
  return "cannot read " + path + ": " + Reason(file.Errno);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   size_t limit) {
  bytes.clear();
  const InputFile in = OpenInputFile(path);
  if (in.Fd < 0) {
    error = InputFileError(path, in);
    return false;
  }
  const int fd = in.Fd;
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

// ---- Safe writes ------------------------------------------------------------

bool IsSaveTemporaryName(const std::string& name) {
  if (name.size() < 2 + TempMarkerLength + TempSuffixLength || name[0] != '.') return false;
  const size_t marker = name.size() - TempSuffixLength - TempMarkerLength;
  if (name.compare(marker, TempMarkerLength, TempMarker) != 0) return false;
  for (size_t i = marker + TempMarkerLength; i < name.size(); ++i)
    if (!AlphaNumeric(name[i])) return false;
  return true;
}

void RemoveStaleTemporaries(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  const int dfd = ::dirfd(dir);
  const time_t now = ::time(nullptr);
  const uid_t me = ::geteuid();
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsSaveTemporaryName(name)) continue;
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
      continue;
    if (now - st.st_mtime > StaleAfterSeconds) {
      ::unlinkat(dfd, name.c_str(), 0);
      continue;
    }
    // A writer holds the lock on its temporary while it lives: one that can
    // be locked has lost its writer. It is removed under the lock, after
    // checking that the name still stands for the file locked.
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat locked {}, again{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 &&
        ::fstatat(dfd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && locked.st_ino == again.st_ino &&
        locked.st_dev == again.st_dev) {
      ::unlinkat(dfd, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

std::string FollowLinks(const std::string& path, int& err) {
  err = 0;
  std::string at = path;
  for (int hop = 0; hop < MostLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(at.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return at;
    std::string target(buffer.data(), static_cast<size_t>(n));
    if (target[0] != '/') target = InDirectory(DirectoryOf(at), target);
    at = target;
  }
  err = ELOOP;
  return path;
}

int SafeCreate(SafeFile& file, const std::string& path, bool newOnly) {
  file = SafeFile{};
  int err = 0;
  file.Path = newOnly ? path : FollowLinks(path, err);
  if (err != 0) return err;
  file.NewOnly = newOnly;
  mode_t mode = NewFileMode();
  struct stat st {};
  if (!newOnly && ::stat(file.Path.c_str(), &st) == 0) {
    // Only a regular file is replaced; nothing is made beside any other entry.
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : SafeNotRegular;
    mode = st.st_mode & 07777;   // the old file's permissions
  }
  const std::string dir = DirectoryOf(file.Path);
  RemoveStaleTemporaries(dir);
  if (!SafeWriteFaults.NoUnnamedFiles) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);   // held by the name it gets on the way to the target, too
      ::fchmod(fd, mode);
      file.Fd = fd;
      return 0;
    }
    // Only a file system without unnamed files takes the named way.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  err = CreateNamedTemporary(file);
  if (err != 0) return err;
  ::fchmod(file.Fd, mode);
  return 0;
}

int SafeWrite(SafeFile& file, const uint8_t* bytes, size_t count) {
  if (file.Fd < 0) return EBADF;
  while (count > 0) {
    const ssize_t n = ::write(file.Fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

int SafeCommit(SafeFile& file) {
  if (file.Fd < 0) return EBADF;
  int err = ::fsync(file.Fd) == 0 ? 0 : errno;
  if (err == 0) {
    if (file.TempPath.empty()) {
      if (file.NewOnly) {
        err = LinkUnnamed(file.Fd, file.Path);
      } else {
        // The complete file gets a temporary name, which the rename then moves over the target.
        err = EEXIST;
        for (int attempt = 0; attempt < NameAttempts && err == EEXIST; ++attempt) {
          const std::string name = TemporaryName(file.Path);
          err = LinkUnnamed(file.Fd, name);
          if (err == 0) file.TempPath = name;
        }
        if (err == 0 && ::rename(file.TempPath.c_str(), file.Path.c_str()) != 0) err = errno;
      }
    } else if (file.NewOnly) {
      err = ::link(file.TempPath.c_str(), file.Path.c_str()) == 0 ? 0 : errno;
      if (err == 0) ::unlink(file.TempPath.c_str());
    } else {
      err = ::rename(file.TempPath.c_str(), file.Path.c_str()) == 0 ? 0 : errno;
    }
  }
  // The lock goes with the descriptor, after the temporary name is gone.
  if (err != 0 && !file.TempPath.empty()) ::unlink(file.TempPath.c_str());
  if (::close(file.Fd) != 0 && err == 0) err = errno;
  if (err == 0) SyncDirectory(DirectoryOf(file.Path));   // the new name itself is durable
  const std::string path = file.Path;
  file = SafeFile{};
  file.Path = path;
  return err;
}

void SafeAbandon(SafeFile& file) {
  if (!file.TempPath.empty()) ::unlink(file.TempPath.c_str());
  if (file.Fd >= 0) ::close(file.Fd);
  file = SafeFile{};
}

bool WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  SafeFile file;
  int err = SafeCreate(file, path, false);
  if (err == 0) {
    err = SafeWrite(file, bytes.data(), bytes.size());
    if (err == 0) err = SafeCommit(file);
    else SafeAbandon(file);
  }
  if (err == EISDIR || err == SafeNotRegular) {
    struct stat st {};
    error = "cannot write " + path + ": not a regular file (" +
            (::stat(path.c_str(), &st) == 0 ? KindOf(st.st_mode) : std::string("a directory")) + ")";
    return false;
  }
  if (err != 0) {
    error = "cannot write " + path + ": " + Reason(err);
    return false;
  }
  return true;
}
