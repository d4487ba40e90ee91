// Files of the emulated machine: files of 128-byte records in the current
// directory, and the directory search by pattern and attribute mask.
// Every operation returns a result code in the classic numbering
// (0 success, 2 no such file, 5 access denied, 100 read error, 101 write
// error or disk full, 103 file not open, 150 write-protected, ...).
//
// Names are matched case-insensitively in the current directory, so a typed
// INITBANK.D50 finds initbank.d50, and saving over a file of another case
// writes that file. A file opened for writing goes through the safe writer of
// wholefile.h: written unnamed in the target's directory and put under
// the name only when it is closed after a complete, flushed write, so a
// failed save leaves the old file intact and a killed one leaves nothing. A
// symbolic link is saved through (the file it points to is written).
// Only regular files open for reading (a directory, a named pipe, a device or
// a socket gives NotRegularFileCode, and the open never waits), and a file
// without write permission is refused for writing with 5 instead of being
// replaced.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wholefile.h"

constexpr int RecordSize = 128;
// No DOS code meant "this entry is no file"; 157 was the nearest one, "unknown
// media type", and is taken for it.
constexpr int16_t NotRegularFileCode = 157;
// Nor for a name that leads through a loop of symbolic links (ELOOP): 158,
// "sector not found", the nearest to a file that can never be reached.
constexpr int16_t LinkLoopCode = 158;

struct RecordFile {
  int Fd = -1;
  bool Writing = false;
  bool WriteFailed = false;
  std::string Path;       // the file's real name (for a write: the file a link points to)
  SafeFile Safe;          // while writing
};

int16_t FileOpenRead(RecordFile& file, const std::string& name);
int16_t FileCreate(RecordFile& file, const std::string& name);
// As FileCreate, but for a name that must not exist yet: the open fails with
// 80 when a file of that name (in any case) exists, and the close fails with
// 80, leaving the other file alone, if one appeared in the meantime.
int16_t FileCreateNew(RecordFile& file, const std::string& name);
constexpr int16_t FileExistsCode = 80;
int16_t FileSizeRecords(RecordFile& file, int32_t& records);   // whole records only
int16_t FileReadRecords(RecordFile& file, uint8_t* buffer, int32_t count);
int16_t FileWriteRecords(RecordFile& file, const uint8_t* buffer, int32_t count);
// Bytes that need not fill whole records (a 448-byte patch).
int16_t FileWriteBytes(RecordFile& file, const uint8_t* buffer, size_t count);
int16_t FileClose(RecordFile& file);
// Files that are not made of records (a .syx): the size in bytes, and that
// many bytes read from where the file stands (100 when it ends before).
int16_t FileSizeBytes(RecordFile& file, int64_t& bytes);
int16_t FileReadBytes(RecordFile& file, uint8_t* buffer, size_t count);

// The real name of `name` in the current directory (case-insensitive match),
// or `name` itself when no such file exists.
std::string ResolveFileName(const std::string& name);
// The absolute path of the current directory ("." when it cannot be told).
std::string CurrentDirectory();

// Directory search. The found name is at offset 30 of the transfer area,
// ending in a zero byte, upper-case as the old file system kept it. The area
// has room for 32 characters there (the old 43-byte area held only 12, too
// few for the longer names Linux keeps).
constexpr int TransferNameOffset = 30;
constexpr int TransferNameRoom = 32;
struct DirectoryEntry {
  std::string Name;         // as the file system has it
  uint8_t Attributes = 0;   // AttrDirectory, AttrHidden
};
struct DirectorySearch {
  std::array<uint8_t, TransferNameOffset + TransferNameRoom + 1> TransferArea{};
  std::vector<DirectoryEntry> Found;   // the matches, sorted by name with case ignored
  size_t Next = 0;                     // the next one FindNext hands out
  std::string Pattern;
  uint8_t Attributes = 0;
};
// Attribute mask bits: hidden entries (names starting with ".") and
// directories are found only when their bit is in the mask; 0 finds regular
// files alone. Other kinds of entries (pipes, devices) are never found.
constexpr uint8_t AttrHidden = 0x02, AttrSystem = 0x04, AttrDirectory = 0x10;
int16_t FindFirst(DirectorySearch& search, const std::string& pattern, uint8_t attributes);
int16_t FindNext(DirectorySearch& search);   // 18 = no more files
// FindFirst reads the whole directory and hands the matches out sorted by
// name, case ignored.
void FindClose(DirectorySearch& search);
// The DOS wildcard match of an 8.3 pattern such as "????????.D50" (case-insensitive).
bool PatternMatches(const std::string& pattern, const std::string& name);

// Fault injection for tests: the next write or close fails with this errno
// (ENOSPC, EROFS, EACCES, ...); 0 = none.
// BeforeCreateNew is called with the name at the start of every
// FileCreateNew, on the thread that makes the file: a test that blocks in it
// stands for a file system that does not answer (a hung mount).
struct FileFaultState {
  int WriteErrno = 0;
  int OpenErrno = 0;
  void (*BeforeCreateNew)(const std::string& name) = nullptr;
};
inline FileFaultState FileFaults;
int16_t ResultCodeOf(int err, bool writing);
