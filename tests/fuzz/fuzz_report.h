// The figure every fuzz target reports when it ends: how many runs the
// machine's time limit stopped (a run whose virtual clock was not started
// afresh stops at its first poll; there should be none). scripts/fuzz reads
// the line and fails the target when the figure is not 0.
#pragma once
#include <cstdio>
#include <cstdlib>

struct FuzzReportState {
  const char* Target = "";
  long TimeLimitStops = 0;
};
inline FuzzReportState FuzzReport;

inline void PrintFuzzReport() {
  std::fprintf(stderr, "%s: runs stopped on the time limit: %ld\n", FuzzReport.Target, FuzzReport.TimeLimitStops);
}
inline void StartFuzzReport(const char* target) {
  if (FuzzReport.Target[0] != '\0') return;
  FuzzReport.Target = target;
  std::atexit(PrintFuzzReport);
}
