// Host files by path: the opening of every file a user names for reading, the
// safe writer every save goes through, and whole files for the companion tools
// and the simulator's memory files (the system itself uses the record files of
// platform/files.h, which are built on these).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Standard descriptors ----------------------------------------------------

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, at the
// very start of a program: otherwise the first file or connection the
// program opens takes that number, and what is meant for standard output or
// error (the recovery's report) would be written into it.
void ReserveStandardDescriptors();

// ---- Input files ------------------------------------------------------------

// A file the user named, opened for reading. The open never waits (a named
// pipe or a device is not opened at all) and only a regular file is taken.
struct InputFile {
  int Fd = -1;              // >= 0: open, reads block as usual from here on
  int Errno = 0;            // the open failed with this errno
  std::string NotRegular;   // or the entry is no regular file: "a directory", "a named pipe", ...
};
InputFile OpenInputFile(const std::string& path);
// "cannot read PATH: REASON" for a failed OpenInputFile, the reason being
// strerror's text or "not a regular file (a named pipe)".
std::string InputFileError(const std::string& path, const InputFile& file);

// Reads the whole file through OpenInputFile. False with "cannot read PATH:
// reason" on failure, or when the file is larger than `limit` bytes.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   size_t limit = 16u << 20);

// ---- Safe writes ------------------------------------------------------------

// A file being written safely. It is written unnamed in the target's own
// directory (O_TMPFILE), flushed, and only then given a name: linked to the
// target itself when the target must be new, or to a temporary name renamed
// over the target. Where the file system refuses unnamed files, a named
// temporary ".NAME.saving-XXXXXX" in the same directory takes its place. A
// writer holds a lock on its temporary as long as it lives, and every safe
// write first removes the directory's temporaries of that pattern that are
// ours and either older than a day or no longer locked (their writer ended
// without finishing: a kill -9, a power cut).
//
// A symbolic link as the target is followed (once, to the end of its chain)
// and the file it points to is written, in that file's directory. A hard link
// is replaced by the new file: the other names keep the old contents.
constexpr int SafeNotRegular = -2;   // SafeCreate's answer for a target that is a pipe, a device, ...
struct SafeFile {
  int Fd = -1;
  std::string Path;       // the file the write replaces or creates (links followed)
  std::string TempPath;   // the named temporary, "" while the file is unnamed
  bool NewOnly = false;   // the target must not exist: never replaces a file
};
// 0 or an errno (EISDIR or SafeNotRegular when the target exists and is no
// regular file: nothing is replaced then). With `newOnly` the name is taken as it is (a link of that
// name counts as taken at the commit) and the commit fails with EEXIST when
// the name exists by then.
int SafeCreate(SafeFile& file, const std::string& path, bool newOnly);
int SafeWrite(SafeFile& file, const uint8_t* bytes, size_t count);
// Flushes, names and (for a replacement) renames; the directory is flushed
// too. 0 or an errno; on failure nothing is left behind and the old file is
// as it was.
int SafeCommit(SafeFile& file);
void SafeAbandon(SafeFile& file);   // drops the unfinished file

// The path a symbolic link chain ends at (the path itself when it is no
// link); 0 or ELOOP in `err`.
std::string FollowLinks(const std::string& path, int& err);
// Removes our dead temporaries of the pattern above in `directory`.
void RemoveStaleTemporaries(const std::string& directory);
// True for a name of the temporary pattern.
bool IsSaveTemporaryName(const std::string& name);

// For tests: make the writer take the named-temporary path, as on a file
// system without O_TMPFILE.
struct SafeWriteFaultState {
  bool NoUnnamedFiles = false;
};
inline SafeWriteFaultState SafeWriteFaults;

// Writes the file safely (SafeCreate, SafeWrite, SafeCommit). On failure the
// old file is intact, nothing is left behind and `error` says
// "cannot write PATH: reason".
bool WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
