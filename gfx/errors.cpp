// The toolkit's error reporter. A bad (procedure, code) pair ends the run at
// once; a good one is recorded and, depending on ErrorsFatal and ErrorPause,
// ends the run with the message on the text screen or waits for Enter.
#include "gfx/errors.h"

#include <string>

#include "gfx/screen.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "platform/keyboard.h"

namespace {

constexpr uint8_t HighestProcedure = 27;
constexpr uint8_t HighestCode = 7;
constexpr int16_t MessageRow = 24;
constexpr int16_t LastColumn = 79;
constexpr uint8_t KeyEnter = 13, KeyCtrlC = 3;

[[noreturn]] void FatalMessage(const std::string& text) {
  const int code = RunFatalEndHook();   // the user's work is written to recovery files first
  GraphicsEnd();
  WriteLine(text);
  Halt(code);
}

// Waits for Enter (true) or Ctrl+C (false); every other key is swallowed.
bool WaitEnterOrCtrlC() {
  for (;;) {
    const uint8_t key = ReadKey();
    // An extended key is 0 and its scan code: the scan code is no key of its
    // own, so a scan code of 3 or 13 neither ends the run nor goes on.
    if (key == 0) {
      ReadKey();
      continue;
    }
    if (key == KeyEnter) return true;
    if (key == KeyCtrlC) return false;
  }
}

}  // namespace

void ToolkitError(int16_t procedure, int16_t code) {
  // Only the low bytes are range-checked; the full values are printed.
  if (uint8_t(procedure) > HighestProcedure)
    FatalMessage("FATAL Error 1: illegal procedure number " + std::to_string(procedure));
  if (uint8_t(code) > HighestCode)
    FatalMessage("FATAL Error 2: illegal Error code " + std::to_string(code));

  Err.LastToolkitError = code;
  // At a fatal end the user's work is written to recovery files before anything is shown.
  const int exitCode = Err.ErrorsFatal ? RunFatalEndHook() : 0;
  if (Err.ErrorsFatal) GraphicsEnd();
  if (Err.ErrorPause || Err.ErrorsFatal) {
    const int16_t column = Err.ToolkitCursorColumn, row = Err.ToolkitCursorRow;
    GotoXY(1, MessageRow);
    ClearToLineEnd();
    WriteLine("Vanto Graphix Error #" + std::to_string(code) + " in procedure #" +
              std::to_string(procedure));
    if (Err.ErrorsFatal) Halt(exitCode);
    WriteText(".  Hit enter: ");
    if (!WaitEnterOrCtrlC()) {
      GraphicsEnd();
      Halt(0);
    }
    GotoXY(column, row);
  }
}

void SetErrorsFatal() { Err.ErrorsFatal = true; }
void SetErrorPause() { Err.ErrorPause = true; }

void ClearToLineEnd() {
  if (!Scr.GraphicsActive) {
    ClrEol();
    return;
  }
  // Blanks through the graphics text output, one per column to the line's end.
  for (int column = Err.ToolkitCursorColumn; column <= LastColumn; ++column) OutText(" ");
}
