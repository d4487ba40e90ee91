// The toolkit's error reporter: (procedure, code) pairs, fatal or paused.
#pragma once
#include <cstdint>

struct ErrorState {
  bool ErrorsFatal = false;
  bool ErrorPause = true;
  int16_t LastToolkitError = -1;
  int16_t ToolkitCursorColumn = 0;
  int16_t ToolkitCursorRow = 0;
};
inline ErrorState Err;

void ToolkitError(int16_t procedure, int16_t code);
void SetErrorsFatal();
void SetErrorPause();
void ClearToLineEnd();
