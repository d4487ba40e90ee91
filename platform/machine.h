// The emulated PC as a whole: its options (the hardware it has, fixed when it
// starts, as a DOS machine's was), its start and its end. The system itself
// reads no configuration; these options only choose the hardware.
#pragma once
#include <cstdint>
#include <string>

struct MachineOptions {
  std::string Adapter = "vga";   // cga, mcga, ega, ega64, egamono, herc, vga
  int Scale = 0;                 // window scale factor; 0 = fit the desktop
  bool Headless = false;         // no window, virtual clock
  std::string Script;            // harness script (headless)
  std::string Transcript;        // harness transcript file
  std::string Midi;              // MIDI port choice (empty = automatic)
  std::string MidiLog;           // log of MIDI traffic, real ms since the start
  bool ListMidi = false;
  std::string Collection;        // the patch collection's database (empty = the default place)
};
inline MachineOptions Machine;

// Exit codes of the emulated machine itself (not of the system).
constexpr int ExitBadOptions = 2;
constexpr int ExitScriptEnded = 3;    // the script ran out while the program still ran
constexpr int ExitScriptError = 4;    // a script line could not be understood or carried out
constexpr int ExitNoWindow = 5;       // no display to open the window on (--headless needs none), or it went away
constexpr int ExitInternalError = 70; // an unexpected exception reached the machine

// Parses the machine options, starts the host (window or harness), runs the
// system on the main flow and returns its exit code after closing everything.
int MachineMain(int argc, char** argv, void (*system)());

// Starts the machine from options already set in Machine (tests use this to
// run parts of the system in-process, headless, without a script).
void MachineStart();
void MachineStop();
// Resets every emulated device to its power-on state (fresh record per test).
void MachineReset();
