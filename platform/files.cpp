#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// Writes all bytes or reports the errno of the failure.
int WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int16_t ResultCodeOf(int err, bool writing) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: return 5;
    case EBADF: return 103;
    case EROFS: return 150;
    case ENOSPC: case EDQUOT: case EFBIG: return 101;
    case ENXIO: case ENODEV: return 152;
    case ESPIPE: return 156;
    case EEXIST: return FileExistsCode;
    case ELOOP: return LinkLoopCode;   // no full disk: the name goes round in links
    case EIO: return writing ? 101 : 100;
    default: return writing ? 101 : 100;
  }
}

std::string ResolveFileName(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) return name;
  if (name.find('/') != std::string::npos) return name;
  DIR* dir = ::opendir(".");
  if (!dir) return name;
  std::string found = name;
  while (dirent* entry = ::readdir(dir)) {
    if (SameNameIgnoringCase(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

int16_t FileOpenRead(RecordFile& file, const std::string& name) {
  file = RecordFile{};
  if (FileFaults.OpenErrno) return ResultCodeOf(FileFaults.OpenErrno, false);
  std::string path = ResolveFileName(name);
  // Without waiting, and only a regular file: a named pipe of that name cannot hang the program.
  const InputFile in = OpenInputFile(path);
  if (!in.NotRegular.empty()) return NotRegularFileCode;
  if (in.Fd < 0) return ResultCodeOf(in.Errno, false);
  file.Fd = in.Fd;
  file.Path = path;
  return 0;
}

namespace {

int16_t CreateFor(RecordFile& file, const std::string& path, bool newOnly) {
  const int err = SafeCreate(file.Safe, path, newOnly);
  if (err != 0) {
    file = RecordFile{};
    return err == EISDIR || err == SafeNotRegular ? NotRegularFileCode : ResultCodeOf(err, true);
  }
  file.Fd = file.Safe.Fd;
  file.Writing = true;
  file.Path = file.Safe.Path;
  return 0;
}

}  // namespace

int16_t FileCreate(RecordFile& file, const std::string& name) {
  file = RecordFile{};
  if (FileFaults.OpenErrno) return ResultCodeOf(FileFaults.OpenErrno, true);
  const int16_t code = CreateFor(file, ResolveFileName(name), false);
  if (code != 0) return code;
  // A file the user made read-only is refused as the old file system refused
  // it, instead of being replaced at the close (the file a link points to counts).
  struct stat st {};
  if (::stat(file.Path.c_str(), &st) == 0) {
    int16_t refused = 0;
    if (!S_ISREG(st.st_mode)) refused = NotRegularFileCode;
    else if ((st.st_mode & 0222) == 0 || ::access(file.Path.c_str(), W_OK) != 0) refused = 5;
    if (refused != 0) {
      SafeAbandon(file.Safe);
      file = RecordFile{};
      return refused;
    }
  }
  return 0;
}

int16_t FileCreateNew(RecordFile& file, const std::string& name) {
  if (FileFaults.BeforeCreateNew != nullptr) FileFaults.BeforeCreateNew(name);
  file = RecordFile{};
  struct stat st {};
  if (ResolveFileName(name) != name || ::lstat(name.c_str(), &st) == 0) return FileExistsCode;
  if (FileFaults.OpenErrno) return ResultCodeOf(FileFaults.OpenErrno, true);
  return CreateFor(file, name, true);
}

std::string CurrentDirectory() {
  std::vector<char> path(4096);
  if (::getcwd(path.data(), path.size()) == nullptr) return ".";
  return path.data();
}

int16_t FileSizeRecords(RecordFile& file, int32_t& records) {
  int64_t bytes = 0;
  const int16_t code = FileSizeBytes(file, bytes);
  records = static_cast<int32_t>(std::min<int64_t>(bytes / RecordSize, INT32_MAX));
  return code;
}

int16_t FileReadRecords(RecordFile& file, uint8_t* buffer, int32_t count) {
  return FileReadBytes(file, buffer, static_cast<size_t>(count) * RecordSize);
}

int16_t FileWriteRecords(RecordFile& file, const uint8_t* buffer, int32_t count) {
  if (file.Fd < 0 || !file.Writing) return 105;
  int err = FileFaults.WriteErrno;
  if (err == 0) err = WriteAll(file.Fd, buffer, static_cast<size_t>(count) * RecordSize);
  if (err != 0) {
    file.WriteFailed = true;
    return ResultCodeOf(err, true);
  }
  return 0;
}

int16_t FileWriteBytes(RecordFile& file, const uint8_t* buffer, size_t count) {
  if (file.Fd < 0 || !file.Writing) return 105;
  int err = FileFaults.WriteErrno;
  if (err == 0) err = WriteAll(file.Fd, buffer, count);
  if (err != 0) {
    file.WriteFailed = true;
    return ResultCodeOf(err, true);
  }
  return 0;
}

int16_t FileClose(RecordFile& file) {
  if (file.Fd < 0) return 103;
  int err = 0;
  if (file.Writing) {
    // After a failed write the unfinished file is dropped; the old file stays.
    if (file.WriteFailed) SafeAbandon(file.Safe);
    else err = SafeCommit(file.Safe);
  } else if (::close(file.Fd) != 0) {
    err = errno;
  }
  bool writing = file.Writing;
  file = RecordFile{};
  return ResultCodeOf(err, writing);
}

bool PatternMatches(const std::string& pattern, const std::string& name) {
  auto split = [](const std::string& s) {
    auto dot = s.rfind('.');
    if (dot == std::string::npos) return std::pair<std::string, std::string>(Upper(s), "");
    return std::pair<std::string, std::string>(Upper(s.substr(0, dot)), Upper(s.substr(dot + 1)));
  };
  auto [pBase, pExt] = split(pattern);
  auto [nBase, nExt] = split(name);
  // '?' matches one character or, at the end of a part, nothing. A base part
  // made only of '?' matches a base of any length, so names longer than the
  // old eight characters are still listed.
  auto part = [](const std::string& p, const std::string& n, bool anyLength) {
    if (anyLength && !n.empty()) return true;
    if (n.size() > p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i) {
      if (i >= n.size()) return std::all_of(p.begin() + static_cast<long>(i), p.end(), [](char c) { return c == '?'; });
      if (p[i] != '?' && p[i] != n[i]) return false;
    }
    return true;
  };
  bool baseAllWild = !pBase.empty() && std::all_of(pBase.begin(), pBase.end(), [](char c) { return c == '?'; });
  return part(pBase, nBase, baseAllWild) && part(pExt, nExt, false);
}

namespace {

// Hands out the next entry found by FindFirst: its upper-case name at offset
// 30 of the transfer area, its attributes at offset 21.
int16_t SearchNext(DirectorySearch& search) {
  if (search.Next >= search.Found.size()) return 18;
  const DirectoryEntry& e = search.Found[search.Next++];
  search.TransferArea.fill(0);
  search.TransferArea[21] = e.Attributes;
  const std::string shown = Upper(e.Name).substr(0, TransferNameRoom);
  std::memcpy(search.TransferArea.data() + TransferNameOffset, shown.data(), shown.size());
  return 0;
}

}  // namespace

int16_t FindFirst(DirectorySearch& search, const std::string& pattern, uint8_t attributes) {
  FindClose(search);
  search.Pattern = pattern;
  search.Attributes = attributes;
  DIR* dir = ::opendir(".");
  if (!dir) return ResultCodeOf(errno, false);
  // The whole directory is read at once and handed out sorted by name, case
  // ignored (a name that differs only in case after its twin), so a listing
  // comes in an order a user can follow, not in the file system's own. The
  // name is matched first: only the entries that match are looked at, and
  // each one's sort key is made once.
  std::vector<std::pair<std::string, DirectoryEntry>> keyed;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const bool hidden = name[0] == '.';
    if (hidden && !(attributes & AttrHidden)) continue;
    if (!PatternMatches(pattern, name)) continue;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) continue;
    const bool isDir = S_ISDIR(st.st_mode);
    // Pipes, sockets and devices are no files of this disk, whatever the mask.
    if (!isDir && !S_ISREG(st.st_mode)) continue;
    if (isDir && !(attributes & AttrDirectory)) continue;
    keyed.push_back({Upper(name), {name, static_cast<uint8_t>((isDir ? AttrDirectory : 0) | (hidden ? AttrHidden : 0))}});
  }
  ::closedir(dir);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.Name < b.second.Name;
  });
  search.Found.reserve(keyed.size());
  for (auto& k : keyed) search.Found.push_back(std::move(k.second));
  return SearchNext(search);
}

int16_t FindNext(DirectorySearch& search) { return SearchNext(search); }

void FindClose(DirectorySearch& search) {
  search.Found.clear();
  search.Next = 0;
}

int16_t FileSizeBytes(RecordFile& file, int64_t& bytes) {
  bytes = 0;
  if (file.Fd < 0) return 103;
  struct stat st {};
  if (::fstat(file.Fd, &st) != 0) return ResultCodeOf(errno, false);
  bytes = st.st_size;
  return 0;
}

int16_t FileReadBytes(RecordFile& file, uint8_t* buffer, size_t count) {
  if (file.Fd < 0 || file.Writing) return 103;
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::read(file.Fd, buffer + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ResultCodeOf(errno, false);
    }
    if (n == 0) return 100;   // the file ended before the bytes asked for
    got += static_cast<size_t>(n);
  }
  return 0;
}
