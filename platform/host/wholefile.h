// Whole host files by path, for the companion tools and the simulator's
// memory files (the system itself uses the record files of platform/files.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file. False with "cannot read PATH: reason" on failure, or
// when the file is larger than `limit` bytes.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   size_t limit = 16u << 20);
// Writes the file safely: a temporary file in the same directory, written,
// flushed to disk (fsync) and renamed over the name. On failure the old file
// is intact, the temporary file is removed and `error` says why.
bool WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
