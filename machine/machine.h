// The emulated PC as a whole: its options (the hardware it has, fixed when it
// starts, as a DOS machine's was; the record is platform/options.h), its
// start with the host it runs on (the window or the headless harness) and its
// end. The system itself reads no configuration; these options only choose
// the hardware.
#pragma once
#include "platform/options.h"

// Parses the machine options, starts the host (window or harness), runs the
// system on the main flow and returns its exit code after closing everything.
int MachineMain(int argc, char** argv, void (*system)());

// Starts the machine from options already set in Machine (tests use this to
// run parts of the system in-process, headless, without a script).
void MachineStart();
void MachineStop();
// Resets every emulated device to its power-on state (fresh record per test).
void MachineReset();
