// The emulated PC as a whole: its options (the hardware it has, fixed when it
// starts, as a DOS machine's was, and how the program starts), its start and
// its end. The options come from the user's settings file (platform/settings.h)
// and then from the command line, which overrides them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MachineOptions {
  std::string Adapter = "vga";   // cga, mcga, ega, ega64, egamono, herc, vga
  int Scale = 0;                 // window scale factor; 0 = fit the desktop
  bool Headless = false;         // no window, virtual clock
  std::string Script;            // harness script (headless)
  std::string Transcript;        // harness transcript file
  std::string Midi;              // MIDI port choice (empty = automatic)
  std::string MidiLog;           // log of MIDI traffic, real ms since the start
  bool ListMidi = false;
  bool Quick = false;            // to the library without the title pages' and notices' pauses
  std::vector<std::string> Files;   // bank files for bank 1 and bank 2 instead of INITBANK.D50
  std::string Collection;        // the patch collection's database (empty = the default place)
};
inline MachineOptions Machine;

// A start-up notice's pause (the set-up screen, the demonstration notice):
// its full length, or a moment with --quick so that it can still be read.
constexpr uint16_t QuickNoticeMs = 300;
inline uint16_t StartNoticeMs(uint16_t fullMs) { return Machine.Quick ? QuickNoticeMs : fullMs; }

// Exit codes of the emulated machine itself (not of the system).
constexpr int ExitBadOptions = 2;
constexpr int ExitScriptEnded = 3;    // the script ran out while the program still ran
constexpr int ExitScriptError = 4;    // a script line could not be understood or carried out
constexpr int ExitNoWindow = 5;       // no display to open the window on (--headless needs none), or it went away
constexpr int ExitInternalError = 70; // an unexpected exception reached the machine

// The settings keys of the machine options.
constexpr const char* AdapterKey = "adapter";
constexpr const char* ScaleKey = "scale";
constexpr const char* MidiKey = "midi";
constexpr const char* QuickKey = "quick";

// Parses the machine options, starts the host (window or harness), runs the
// system on the main flow and returns its exit code after closing everything.
int MachineMain(int argc, char** argv, void (*system)());

// Starts the machine from options already set in Machine (tests use this to
// run parts of the system in-process, headless, without a script).
void MachineStart();
void MachineStop();
// Resets every emulated device to its power-on state (fresh record per test).
void MachineReset();
