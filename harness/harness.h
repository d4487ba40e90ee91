// The headless harness: a script of directives played against the program at
// its poll points, on the virtual clock. One directive a line, '#' starts a
// comment line:
//   key NAME [NAME ...]   keys at once (one printable character, or ESC ENTER BKSP TAB
//                         SPACE F1..F10 UP DOWN LEFT RIGHT HOME END PGUP PGDN INS DEL
//                         CTRL-A..CTRL-Z ALT-A..ALT-Z)
//   type TEXT             the rest of the line as keys
//   idle                  until the program has polled the keyboard for 100 ms with no key left
//   wait MS               MS milliseconds of program time
//   until MS TEXT         until a transcript line holding TEXT is written (from
//                         this directive on); not within MS ms of program time
//                         ends the run as a line that could not be carried out
//   mouse X Y             the pointer, in emulated pixels
//   down left|right|both  press buttons;  up  releases them
//   click X Y [left|right|both]   move, press, hold 50 ms, release
//   tap X Y [left|right|both]     move, press and release at once (a touchpad's
//                         tap: press and release reach the program in one poll)
//   snap FILE.png         the screen now, at the emulated resolution and palette
//   quit                  as the window's close button
//   signal NAME           the signal (INT TERM HUP QUIT USR1 USR2 XCPU XFSZ PWR) sent to
//                         the program's own process, as another process would send it
// Other subsystems add their own words with AddScriptDirective.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/hostinterface.h"
#include "platform/scriptwords.h"   // the words other subsystems add

// A key name of the script as a key: the code, or 0x100 + scan code for an
// extended key. False for a name the harness does not know.
constexpr uint16_t ExtendedKeyFlag = 0x100;
bool ParseKeyName(const std::string& name, uint16_t& key);

// Machine side.
struct ScriptDirective {
  int Line = 0;
  std::string Word;
  std::string Args;
  std::vector<uint16_t> Keys;   // key, type
  int32_t X = 0, Y = 0;         // mouse, click
  uint16_t Buttons = 0;         // down, click
  uint32_t Ms = 0;              // wait
  ScriptHandler Handler = nullptr;
};
struct HarnessState {
  bool Active = false;          // a script plays (headless run of d50edit)
  std::string ScriptName;
  std::vector<ScriptDirective> Script;
  size_t Next = 0;              // the directive playing or to play
  bool Holding = false;         // Next is a blocking directive that has started
  uint32_t HoldUntil = 0;
  uint32_t LastDoneMs = 0;      // when the last directive finished
  std::deque<uint16_t> PendingKeys;   // typed keys waiting for room in the key buffer
  uint32_t TimeLimitMs = 3600 * 1000;   // virtual runs end here whatever the script says
  bool Failed = false;   // the script could not be read or a line not carried out: already said
  std::string Awaited;   // the text an "until" directive waits for in the transcript
  bool AwaitedSeen = false;
};
inline HarnessState Harness;

// Reads and checks the script; false with the message (naming the line) on error.
bool HarnessLoad(const std::string& path, std::string& error);
void HarnessStep();                 // at every poll point
bool ProgramIdleFor(uint32_t ms);   // waiting for input that long, nothing left to read
void HarnessNoteLine(const std::string& line);   // a transcript line was written

// This host's side of the interface the devices call: no window, no sound,
// waits that only a wake-up ends, and the script played at each poll point.
HostInterface HarnessHost();
// Writes the screen as a picture file for "snap" (set by the machine; false
// when the file cannot be written).
void SetSnapWriter(bool (*writer)(const std::string& path));
