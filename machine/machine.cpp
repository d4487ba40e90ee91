/*
 * Turns the settings file and the command line into one set of options, then runs the program
 * between the start and the stop of the emulated machine. Settings are applied first and the
 * arguments after them, so an argument wins; the result is copied to the global Machine, which the
 * start reads. MachineStart resets the device state, chooses the harness or the window as host,
 * then opens the transcript, the window and MIDI. A halt there or in the program arrives in
 * MachineMain as an exception carrying the exit code, and MachineStop follows either way.
 */
#include "machine/machine.h"

#include <array>
#include <cstdio>
#include <exception>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "harness/harness.h"
#include "host/midihost.h"
#include "host/png.h"
#include "host/sdlhost.h"
#include "platform/halt.h"
#include "platform/heap.h"
#include "platform/wholefile.h"
#include "platform/keyboard.h"
#include "platform/midiport.h"
#include "platform/mouse.h"
#include "platform/settings.h"
#include "platform/speaker.h"
#include "platform/transcript.h"
#include "d50version.h"

namespace {

// Settings and --adapter are both checked against this list. The usage text and UnknownAdapterText
// spell the names out again, so a new adapter has to be added in all three places.
constexpr std::array<std::string_view, 7> AdapterNames{"cga", "mcga", "ega", "ega64",
                                                       "egamono", "herc", "vga"};
// The limit for settings and --scale alike. The usage text writes the 16 out by hand, and
// host/sdlhost.h has its own LargestWindowScale for the automatic fit.
constexpr int LargestScale = 16;

constexpr const char* Usage =
    "Usage: d50edit [options] [FILE [FILE]]\n"
    "The D-50 editor and librarian on an emulated PC. FILE (a .D50 bank, a .syx or\n"
    "a .mid file) is loaded into bank 1, a second into bank 2, instead of INITBANK.D50.\n"
    "The settings file ($XDG_CONFIG_HOME/d50edit/settings) gives the defaults of\n"
    "adapter, scale, midi and quick; the options override it.\n"
    "\n"
    "  --adapter NAME      graphics adapter: cga, mcga, ega, ega64, egamono, herc, vga\n"
    "                      (default vga)\n"
    "  --scale N           window scale factor 1..16 (default: fit the desktop)\n"
    "  --headless          no window; a virtual clock that runs only while the\n"
    "                      program waits, so runs are fast and repeatable\n"
    "  --script FILE       play a harness script (needs --headless)\n"
    "  --transcript FILE   write the run's events, one line each, program ms first\n"
    "  --midi PORT         the MIDI interface's far side (default: automatic)\n"
    "  --midi-log FILE     log MIDI traffic, in real milliseconds since the start\n"
    "  --list-midi         list the MIDI ports\n"
    "  --quick             to the library without the title pages' and notices' pauses\n"
    "  --session           as --quick unless the settings say quick = no (the launcher's)\n"
    "  --collection FILE   the patch collection (default\n"
    "                      $XDG_DATA_HOME/d50edit/collection.sqlite)\n"
    "  --check-midi        test the connection to the D-50 on --midi and say what\n"
    "                      was found (exit 0: it answered), without a window\n"
    "  --transfer SETTINGS one-way sends and patch-by-patch fetches: size=64|128|256\n"
    "                      (data bytes a message), pause=MS (default 25), retries=N,\n"
    "                      or the preset router256 (a 256-byte limit: size=128)\n"
    "  --help              this text\n"
    "  --version           the program's version\n"
    "\n"
    "Exit codes: the program's own (0 normal end, 1 no graphics or a recovery file\n"
    "written nowhere), 2 bad options, 3 the script ended while the program still ran,\n"
    "4 a script line could not be understood or carried out, 5 no display for the\n"
    "window (none at the start, or it went away).\n";

// The comparison is exact, so "VGA" is not known while "vga" is.
bool AdapterKnown(const std::string& value) {
  for (const auto name : AdapterNames)
    if (value == name) return true;
  return false;
}

std::string UnknownAdapterText(const std::string& value) {
  return "unknown adapter \"" + value + "\" (cga, mcga, ega, ega64, egamono, herc or vga)";
}

// A scale 1..LargestScale written as a whole number; 0 for anything else.
int ScaleValue(const std::string& value) {
  int scale = 0;
  size_t used = 0;
  try {
    scale = std::stoi(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stoi stops at the first character that is no digit, so the whole text must have been used:
  // "12x" gives 12 with 2 of 3 characters used and is refused, as is "17" for its range. A throw,
  // for letters or an overflow, leaves used at 0, which differs from the length of every text but
  // the empty one; that is why empty is tested too.
  if (used != value.size() || value.empty() || scale < 1 || scale > LargestScale) return 0;
  return scale;
}

// Worded without a subject, because one caller puts the settings line in front of it and the other
// "--scale".
std::string BadScaleText() { return "needs a whole number from 1 to " + std::to_string(LargestScale); }

// The settings' values as the options' defaults. A bad value is named in one
// line of `faults` and ignored. `quickSet`: the settings say yes or no to quick.
void ApplySettings(MachineOptions& options, bool& quickSet, std::vector<std::string>& faults) {
  const std::string where = Settings.Path + ": ";
  if (const auto adapter = GetSetting(AdapterKey)) {
    if (AdapterKnown(*adapter)) options.Adapter = *adapter;
    else faults.push_back(where + AdapterKey + ": " + UnknownAdapterText(*adapter) + "; ignored");
  }
  if (const auto scale = GetSetting(ScaleKey)) {
    if (const int n = ScaleValue(*scale); n != 0) options.Scale = n;
    else faults.push_back(where + ScaleKey + " = \"" + *scale + "\" " + BadScaleText() + "; ignored");
  }
  // An empty value is no fault: it leaves the default in place.
  if (const auto midi = GetSetting(MidiKey); midi && !midi->empty()) options.Midi = *midi;
  if (const auto quick = GetSetting(QuickKey)) {
    if (*quick == "yes" || *quick == "no") {
      options.Quick = *quick == "yes";
      // Set for "no" as well as "yes", since --session must tell an explicit no from a setting
      // that is absent.
      quickSet = true;
    } else {
      faults.push_back(where + QuickKey + " = \"" + *quick + "\" needs yes or no; ignored");
    }
  }
}

// Writes straight into `options`, which already hold the settings, so of a repeated option the
// last one counts. On false `error` has the reason and `options` may be half changed; the caller
// then ends the run.
bool ParseOptions(int argc, char** argv, MachineOptions& options, bool quickSet, bool& help, bool& version,
                  std::string& error) {
  bool filesOnly = false;   // after "--" every argument is a file
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    // An empty argument counts as a file too; testing it first also keeps arg[0] from being read
    // on an empty string.
    if (filesOnly || arg.empty() || arg[0] != '-') {
      if (options.Files.size() == 2) {
        error = "at most two files (bank 1 and bank 2), not also \"" + arg + "\"";
        return false;
      }
      options.Files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      filesOnly = true;
      continue;
    }
    bool hasValue = false;
    // Splits at the first "=" only, so "--script=a=b" becomes "--script" with the value "a=b".
    // hasValue is kept apart from the text so that "--quick=" is still refused, although its value
    // is empty.
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasValue = true;
    }
    // Takes the value after "=" or else the next argument, whatever that looks like. Stepping `i`
    // here keeps the loop from reading the value again as an option or a file.
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto noValue = [&]() -> bool {
      if (hasValue) error = arg + " takes no value";
      return !hasValue;
    };
    if (arg == "--help" || arg == "-h") {
      if (!noValue()) return false;
      help = true;
    } else if (arg == "--version") {
      if (!noValue()) return false;
      version = true;
    } else if (arg == "--headless") {
      if (!noValue()) return false;
      options.Headless = true;
    } else if (arg == "--list-midi") {
      if (!noValue()) return false;
      options.ListMidi = true;
    } else if (arg == "--quick") {
      if (!noValue()) return false;
      options.Quick = true;
    } else if (arg == "--session") {
      if (!noValue()) return false;
      // With quick = no in the settings this changes nothing, but a --quick before or after it
      // still turns quick on.
      if (!quickSet) options.Quick = true;
    } else if (arg == "--adapter") {
      if (!takeValue()) return false;
      if (!AdapterKnown(value)) {
        error = UnknownAdapterText(value);
        return false;
      }
      options.Adapter = value;
    } else if (arg == "--scale") {
      if (!takeValue()) return false;
      const int scale = ScaleValue(value);
      if (scale == 0) {
        error = "--scale " + BadScaleText();
        return false;
      }
      options.Scale = scale;
    } else if (arg == "--script" || arg == "--transcript" || arg == "--midi" || arg == "--midi-log" ||
               arg == "--collection") {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = arg + " needs a value";
        return false;
      }
      if (arg == "--script") options.Script = value;
      else if (arg == "--transcript") options.Transcript = value;
      else if (arg == "--midi") options.Midi = value;
      else if (arg == "--collection") options.Collection = value;
      else options.MidiLog = value;
    } else {
      error = "unknown option \"" + arg + "\"";
      return false;
    }
  }
  // Checked after the loop, so --script may stand before --headless.
  if (!options.Script.empty() && !options.Headless) {
    error = "--script needs --headless (a script runs on the virtual clock)";
    return false;
  }
  return true;
}

// True from MachineStart until MachineStop; MachineMain writes the transcript's exit line only
// while it is set.
bool Started = false;

}  // namespace

int MachineMain(int argc, char** argv, void (*system)()) {
  ReserveStandardDescriptors();
  MachineOptions options;
  bool help = false, version = false, quickSet = false;
  std::string error, settingsError;
  std::vector<std::string> settingsFaults;
  if (LoadSettings(SettingsPath(), settingsError)) {
    settingsFaults = Settings.Faults;
    ApplySettings(options, quickSet, settingsFaults);
  } else {
    settingsFaults.push_back(settingsError + "; the settings are not used");
  }
  // A bad option wins over --help and --version, wherever they stand, because the whole line is
  // parsed before either is answered.
  if (!ParseOptions(argc, argv, options, quickSet, help, version, error)) {
    std::fprintf(stderr, "d50edit: %s\nTry d50edit --help.\n", error.c_str());
    return ExitBadOptions;
  }
  if (help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (version) {
    std::printf("d50edit %.*s\n", static_cast<int>(ProgramVersion.size()), ProgramVersion.data());
    return 0;
  }
  // Held back until here, so runs that end with a bad option, --help or --version do not show
  // them.
  for (const std::string& fault : settingsFaults) std::fprintf(stderr, "d50edit: %s\n", fault.c_str());
  Machine = options;
  if (Machine.ListMidi) {
    std::fputs(ListMidiPorts().c_str(), stdout);
    return 0;
  }
  // A save killed after its complete file got its hidden name, before the
  // rename, left that temporary here: gone at the next start, not only at
  // the next save (a temporary whose writer still runs stays).
  RemoveStaleTemporaries(".");
  int code = 0;
  // MachineStart is inside the try because it halts when a step fails; that way the closing steps
  // below also run after a start that got only halfway.
  try {
    StartEndWatch();   // a run that cannot reach a poll point still ends on a signal
    MachineStart();
    // Has to come after MachineStart, whose reset puts a fresh HarnessState in place and would
    // wipe a script loaded earlier.
    if (Machine.Headless && !HarnessLoad(Machine.Script, error)) {
      std::fprintf(stderr, "d50edit: %s\n", error.c_str());
      Halt(ExitScriptError);
    }
    system();
  } catch (const ProgramHalt& halt) {
    code = halt.Code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "d50edit: internal error: %s\n", e.what());
    code = ExitInternalError;
  }
  if (Harness.Active && !Harness.Failed) {
    // The directive that was playing when the program ended (a quit) is not "left over".
    const size_t played = Harness.Next + (Harness.Holding ? 1 : 0);
    if (played < Harness.Script.size()) {
      std::fprintf(stderr, "d50edit: the program ended before %s line %d was played\n",
                   Harness.ScriptName.c_str(), Harness.Script[played].Line);
    }
  }
  // Must precede MachineStop, which closes the transcript.
  if (Started) TranscriptLine("exit", std::to_string(code));
  // A fatal message on the text screen stays in the window until the user has seen it.
  if (!Machine.Headless && !Halting.CloseRequested && !TextScreenBlank()) {
    HostLinger(code);
  }
  MachineStop();
  return code;
}

// The order matters: the reset restarts the clock in its previous mode, so the mode for this run
// is set after it. Each step that fails prints its reason and halts with a code of its own kind:
// bad options for the transcript and MIDI, no window for the display.
void MachineStart() {
  MachineReset();
  // The devices' host: the harness (headless, on the virtual clock) or the window.
  HostCalls = Machine.Headless ? HarnessHost() : WindowHost();
  SetSnapWriter(WriteFramebufferPng);
  ClockStart(Machine.Headless);
  InstallSignalHandlers();
  // Set before the steps that can halt, so a run whose window or MIDI does not start still gets
  // its exit line.
  Started = true;
  std::string error;
  if (!TranscriptOpen(Machine.Transcript, Machine.MidiLog, error)) {
    std::fprintf(stderr, "d50edit: %s\n", error.c_str());
    Halt(ExitBadOptions);
  }
  if (!Machine.Headless && !HostStart(error)) {
    std::fprintf(stderr, "d50edit: %s\n", error.c_str());
    Halt(ExitNoWindow);
  }
  if (!MidiMachineStart(error)) {
    std::fprintf(stderr, "d50edit: %s\n", error.c_str());
    Halt(ExitBadOptions);
  }
}

// Also runs after a start that failed partway, so each call here has to cope with a part that was
// not started. The transcript closes after MIDI, sound and the host, so it is still open while
// they stop.
void MachineStop() {
  MidiMachineStop();
  NoSound();
  HostStop();
  TranscriptClose();
  RemoveSignalHandlers();
  Started = false;
}

// Assigning whole fresh structs means a field added to one of them is reset through its default
// value. The options in Machine, the host calls and Started are left alone.
void MachineReset() {
  Keyboard = KeyboardState{};
  MouseDriver = MouseState{};
  Speaker = SpeakerState{};
  TextConsole = ConsoleState{};
  ResetHeap();
  Halting = HaltState{};
  Harness = HarnessState{};
  InputWait = InputWaitState{};
  Transcript.Text.clear();
  MidiMachineReset();
  // Passing the clock's own mode back restarts it without switching between virtual and real time.
  ClockStart(Clock.Virtual);
}
