// d50bank's exit codes and its two kinds of failure message, shared by the
// files of its commands.
#pragma once
#include <cstdio>
#include <string>

constexpr int ExitDone = 0, ExitBadInput = 1, ExitUsage = 2;

// A failure of the input: its message goes to standard error.
inline int BadInput(const std::string& message) {
  std::fprintf(stderr, "d50bank: %s\n", message.c_str());
  return ExitBadInput;
}

// Wrong usage: the message and the command's usage line.
inline int Usage(const char* usage, const std::string& message) {
  std::fprintf(stderr, "d50bank: %s\nusage: %s\n", message.c_str(), usage);
  return ExitUsage;
}
