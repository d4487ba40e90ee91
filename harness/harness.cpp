/*
 * Plays a script of directives against the running program, step by step on the virtual clock.
 * HarnessLoad reads the script and ParseDirective checks each line before anything plays; from
 * then on each HarnessStep starts or resumes the directive at Harness.Next, using StartDirective
 * to begin it and DirectiveFinished to learn whether a blocking one may be left. Keys go through
 * Harness.PendingKeys, which FeedKeys empties into the key buffer as room appears, and transcript
 * lines come in through HarnessNoteLine for "until". All progress lives in the global Harness
 * state, and whatever cannot be carried out ends the run through Fail.
 */
#include "harness/harness.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/wholefile.h"
#include "platform/keyboard.h"
#include "platform/options.h"
#include "platform/mouse.h"

namespace {

// Null until SetSnapWriter is called; a "snap" that plays before then ends the run as a failed
// write.
bool (*SnapWriter)(const std::string& path) = nullptr;

constexpr uint32_t IdleMs = 100;         // the idle directive's stretch of waiting
constexpr uint32_t ScriptEndMs = 1000;   // waiting this long after the last directive ends the run
constexpr uint32_t ClickHoldMs = 50;
// 86,400,000 ms, which fits uint32_t, so the casts to ScriptDirective::Ms lose nothing. The
// default TimeLimitMs of one hour is shorter and ends such a long wait first.
constexpr int64_t LongestWaitMs = 24 * 3600 * 1000;

std::string Upper(std::string s) {
  // toupper is defined only for unsigned char values and EOF, so a byte above 127 must not reach
  // it as a negative char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Accepts an optional minus sign and decimal digits, no plus sign and no blanks. The limit of 12
// characters keeps v below 10^12, so the accumulation cannot overflow before the range check.
// `value` is written only on success.
bool ParseNumber(const std::string& s, int64_t low, int64_t high, int64_t& value) {
  if (s.empty() || s.size() > 12) return false;
  size_t i = (s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < low || v > high) return false;
  value = v;
  return true;
}

// Matches lower case only, unlike key and signal names, and leaves `buttons` untouched on failure.
bool ParseButtons(const std::string& s, uint16_t& buttons) {
  if (s == "left") buttons = MouseLeft;
  else if (s == "right") buttons = MouseRight;
  else if (s == "both") buttons = MouseLeft | MouseRight;
  else return false;
  return true;
}

// A text from the script as a message shows it: control bytes and bytes
// outside ASCII (a binary file given as the script) as \xHH, so the message
// neither drives the terminal nor hides what the line held.
std::string Escaped(const std::string& s) { return PrintableText(s); }

std::string Quoted(const std::string& s) { return "\"" + Escaped(s) + "\""; }

std::string LineName(int line) { return Escaped(Harness.ScriptName) + " line " + std::to_string(line); }

// Does not return, which is why DirectiveFinished needs no return after its timeout message.
[[noreturn]] void Fail(int code, const std::string& message) {
  Harness.Failed = true;   // the message says what happened; nothing is "left over"
  std::fprintf(stderr, "d50edit: %s\n", message.c_str());
  std::fflush(stderr);
  Halt(code);
}

// Parses one directive; false with the reason in `error`.
bool ParseDirective(ScriptDirective& d, std::string& error) {
  const std::vector<std::string> args = Words(d.Args);
  auto noArgs = [&] {
    if (!args.empty()) error = Quoted(d.Word) + " takes no arguments";
    return args.empty();
  };
  int64_t a = 0, b = 0;
  if (d.Word == "key") {
    if (args.empty()) {
      error = "\"key\" needs at least one key name";
      return false;
    }
    for (const std::string& name : args) {
      uint16_t key = 0;
      if (!ParseKeyName(name, key)) {
        error = "unknown key name " + Quoted(name);
        return false;
      }
      d.Keys.push_back(key);
    }
    return true;
  }
  if (d.Word == "type") {
    // Walks the raw text, not the split words, so each blank becomes a key. A tab (0x09) is
    // refused, and "type" without text is valid and yields no keys.
    for (const char ch : d.Args) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 32 || c > 126) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        error = std::string("\"type\" cannot type the character ") + hex;
        return false;
      }
      d.Keys.push_back(c);
    }
    return true;
  }
  if (d.Word == "idle" || d.Word == "up" || d.Word == "quit") return noArgs();
  if (d.Word == "wait") {
    if (args.size() != 1 || !ParseNumber(args[0], 0, LongestWaitMs, a)) {
      error = "\"wait\" needs a number of milliseconds";
      return false;
    }
    d.Ms = static_cast<uint32_t>(a);
    return true;
  }
  if (d.Word == "until") {
    const size_t blank = d.Args.find_first_of(" \t");
    if (args.size() < 2 || !ParseNumber(args[0], 0, LongestWaitMs, a)) {
      error = "\"until\" needs a number of milliseconds and a text";
      return false;
    }
    d.Ms = static_cast<uint32_t>(a);
    // Cut from the raw arguments to keep blanks inside the text: "500 Bank  saved" gives Ms 500
    // and the awaited text "Bank  saved" with both blanks.
    d.Args = Trim(d.Args.substr(blank));
    return true;
  }
  if (d.Word == "mouse" || d.Word == "click" || d.Word == "tap") {
    const size_t most = d.Word == "mouse" ? 2 : 3;
    // The limits are those of int16_t, to which StartDirective casts the coordinates.
    if (args.size() < 2 || args.size() > most || !ParseNumber(args[0], -32768, 32767, a) ||
        !ParseNumber(args[1], -32768, 32767, b)) {
      error = Quoted(d.Word) + " needs X Y" + (d.Word != "mouse" ? " [left|right|both]" : "");
      return false;
    }
    d.X = static_cast<int32_t>(a);
    d.Y = static_cast<int32_t>(b);
    // The default when no third argument is given.
    d.Buttons = MouseLeft;
    if (args.size() == 3 && !ParseButtons(args[2], d.Buttons)) {
      error = "unknown button " + Quoted(args[2]) + " (left, right or both)";
      return false;
    }
    return true;
  }
  if (d.Word == "down") {
    if (args.size() != 1 || !ParseButtons(args[0], d.Buttons)) {
      error = "\"down\" needs left, right or both";
      return false;
    }
    return true;
  }
  if (d.Word == "signal") {
    struct Named {
      const char* Name;
      int Signal;
    };
    static constexpr Named Names[] = {{"INT", SIGINT},   {"TERM", SIGTERM}, {"HUP", SIGHUP},
                                      {"QUIT", SIGQUIT}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2},
                                      {"XCPU", SIGXCPU}, {"XFSZ", SIGXFSZ}, {"PWR", SIGPWR}};
    // The signal number travels in Ms. None of the listed signals is 0, so Ms still being 0 means
    // that no name matched.
    for (const Named& n : Names)
      if (args.size() == 1 && Upper(args[0]) == n.Name) d.Ms = static_cast<uint32_t>(n.Signal);
    if (d.Ms == 0) error = "\"signal\" needs one of INT TERM HUP QUIT USR1 USR2 XCPU XFSZ PWR";
    return d.Ms != 0;
  }
  if (d.Word == "snap") {
    // The arguments are split at blanks, so a file name holding one counts as two words and is
    // refused.
    if (args.size() != 1) {
      error = "\"snap\" needs one file name";
      return false;
    }
    d.Args = args[0];
    return true;
  }
  // Looked up last, so a built-in word wins over an added one of the same name. The lookup happens
  // at load time, so added words must be registered before HarnessLoad runs.
  d.Handler = FindScriptDirective(d.Word);
  if (d.Handler != nullptr) return true;
  error = "unknown directive " + Quoted(d.Word);
  return false;
}

void FeedKeys() {
  while (!Harness.PendingKeys.empty()) {
    const uint16_t key = Harness.PendingKeys.front();
    const bool extended = (key & ExtendedKeyFlag) != 0;
    // An extended key needs two free places. Without them it stays at the front of the queue, and
    // the keys behind it wait too, which keeps the typed order.
    if (KeyBufferRoom() < (extended ? 2 : 1)) return;   // the rest follows as the program reads
    if (extended) PushExtendedKey(static_cast<uint8_t>(key & 0xFF));
    else PushKey(static_cast<uint8_t>(key));
    Harness.PendingKeys.pop_front();
  }
}

// Starts a directive; true when it blocks the ones after it for a while.
bool StartDirective(const ScriptDirective& d) {
  const uint32_t now = NowMs();
  if (d.Word == "key" || d.Word == "type") {
    Harness.PendingKeys.insert(Harness.PendingKeys.end(), d.Keys.begin(), d.Keys.end());
    FeedKeys();
    return false;
  }
  if (d.Word == "idle") return true;
  if (d.Word == "wait") {
    // "wait 0" sets HoldUntil to now, so DirectiveFinished lets it pass within the same step.
    Harness.HoldUntil = now + d.Ms;
    return true;
  }
  if (d.Word == "until") {
    Harness.HoldUntil = now + d.Ms;
    Harness.Awaited = d.Args;
    // Drops a match left from earlier, so only lines written from here on count.
    Harness.AwaitedSeen = false;
    return true;
  }
  if (d.Word == "mouse") {
    MouseHostMove(static_cast<int16_t>(d.X), static_cast<int16_t>(d.Y));
    return false;
  }
  if (d.Word == "down") {
    MouseHostButtons(d.Buttons);
    return false;
  }
  if (d.Word == "up") {
    MouseHostButtons(0);
    return false;
  }
  if (d.Word == "click") {
    MouseHostMove(static_cast<int16_t>(d.X), static_cast<int16_t>(d.Y));
    MouseHostButtons(d.Buttons);
    // Only the press happens here; DirectiveFinished releases the button once the hold time is
    // over.
    Harness.HoldUntil = now + ClickHoldMs;
    return true;
  }
  if (d.Word == "tap") {
    MouseHostMove(static_cast<int16_t>(d.X), static_cast<int16_t>(d.Y));
    MouseHostButtons(d.Buttons);
    MouseHostButtons(0);
    return false;
  }
  if (d.Word == "snap") {
    // Cleared first so that an older error is not reported as the reason; a writer that fails
    // without setting errno gives a message without one.
    errno = 0;
    if (SnapWriter == nullptr || !SnapWriter(d.Args)) {
      const std::string reason = errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
      Fail(ExitScriptError, LineName(d.Line) + ": \"snap\" cannot write " + Escaped(d.Args) + reason);
    }
    return false;
  }
  if (d.Word == "signal") {
    ::kill(::getpid(), static_cast<int>(d.Ms));   // as another process sends it; the handler takes it
    return false;
  }
  if (d.Word == "quit") {
    RequestClose(0);
    return true;   // held until the close handler has started
  }
  // Reached only by added words, since each built-in word has returned above. A handler finishes
  // within this one call and cannot hold up the script.
  if (d.Handler != nullptr && !d.Handler(d.Args)) {
    Fail(ExitScriptError, LineName(d.Line) + ": cannot carry out " + Quoted(d.Word + " " + d.Args));
  }
  return false;
}

// Not a pure test: it releases a click's button and ends an "until" watch. HarnessStep therefore
// moves on as soon as it returns true and does not ask again for the same directive.
bool DirectiveFinished(const ScriptDirective& d) {
  if (d.Word == "idle") return ProgramIdleFor(IdleMs);
  if (d.Word == "until") {
    // Tested before the deadline, so a text that has been seen counts even if this step comes
    // late. Clearing Awaited stops HarnessNoteLine from matching further lines.
    if (std::exchange(Harness.AwaitedSeen, false)) {
      Harness.Awaited.clear();
      return true;
    }
    // Started at 5000 with 200 ms, it still waits at 5199 and fails at 5200.
    if (NowMs() < Harness.HoldUntil) return false;
    Fail(ExitScriptError, LineName(d.Line) + ": " + Quoted(d.Args) + " did not come within " +
                              std::to_string(d.Ms) + " ms");
  }
  if (d.Word == "quit") return !Halting.ClosePending;
  // Only "wait" and "click" get this far.
  if (NowMs() < Harness.HoldUntil) return false;
  if (d.Word == "click") MouseHostButtons(0);
  return true;
}

}  // namespace

// A single character is taken as it stands, so case matters there; longer names are compared in
// upper case. `key` is set only on success.
bool ParseKeyName(const std::string& name, uint16_t& key) {
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    if (c <= 32 || c > 126) return false;
    key = c;   // as typed: "a" is 97, "A" is 65
    return true;
  }
  struct Named {
    const char* Name;
    uint16_t Key;
  };
  static constexpr Named Names[] = {
      {"ESC", 27},  {"ENTER", 13}, {"BKSP", 8},  {"TAB", 9},   {"SPACE", 32},
      {"UP", ExtendedKeyFlag | ScanUp},       {"DOWN", ExtendedKeyFlag | ScanDown},
      {"LEFT", ExtendedKeyFlag | ScanLeft},   {"RIGHT", ExtendedKeyFlag | ScanRight},
      {"HOME", ExtendedKeyFlag | ScanHome},   {"END", ExtendedKeyFlag | ScanEnd},
      {"PGUP", ExtendedKeyFlag | ScanPgUp},   {"PGDN", ExtendedKeyFlag | ScanPgDn},
      {"INS", ExtendedKeyFlag | ScanIns},     {"DEL", ExtendedKeyFlag | ScanDel},
  };
  const std::string upper = Upper(name);
  for (const Named& n : Names) {
    if (upper == n.Name) {
      key = n.Key;
      return true;
    }
  }
  if (upper.size() >= 2 && upper.size() <= 3 && upper[0] == 'F') {
    int64_t f = 0;
    // "F10" gives f = 10 and so ScanF1 + 9. The range refuses "F11", and the test for a leading
    // zero refuses "F01", which would otherwise parse as 1.
    if (ParseNumber(upper.substr(1), 1, 10, f) && upper[1] != '0' && upper[1] != '-') {
      key = static_cast<uint16_t>(ExtendedKeyFlag | (ScanF1 + f - 1));
      return true;
    }
    return false;
  }
  if (upper.size() == 6 && upper[5] >= 'A' && upper[5] <= 'Z') {
    if (upper.compare(0, 5, "CTRL-") == 0) {
      // Letters map to control codes 1 to 26, so CTRL-M is 13, the same key as ENTER.
      key = static_cast<uint16_t>(upper[5] - 'A' + 1);
      return true;
    }
  }
  if (upper.size() == 5 && upper[4] >= 'A' && upper[4] <= 'Z' && upper.compare(0, 4, "ALT-") == 0) {
    key = static_cast<uint16_t>(ExtendedKeyFlag | AltScanCodes[upper[4] - 'A']);
    return true;
  }
  return false;
}

// A bad line anywhere stops the load, so no directive plays from a script with an error further
// down.
bool HarnessLoad(const std::string& path, std::string& error) {
  Harness.Script.clear();
  Harness.Next = 0;
  Harness.Holding = false;
  Harness.ScriptName = path;
  Harness.Active = true;
  Harness.Failed = false;
  if (path.empty()) return true;   // --headless alone: no directives
  // Read whole, through the opening that never waits: a directory, a named
  // pipe or a device is refused at once.
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) {
    Harness.Failed = true;
    // When the reader's message already opens with these words they are cut off, so that the path
    // is not named twice.
    const std::string said = "cannot read " + path + ": ";
    error = "cannot read the script " + Escaped(path) + ": " +
            (error.rfind(said, 0) == 0 ? error.substr(said.size()) : error);
    return false;
  }
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string text;
  int lineNumber = 0;
  while (std::getline(in, text)) {
    ++lineNumber;
    // Lets scripts with CR LF line ends load; otherwise the CR would count as a character of
    // "type".
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const size_t start = text.find_first_not_of(" \t");
    // '#' marks a comment only as the first non-blank character; later in a line it belongs to the
    // arguments.
    if (start == std::string::npos || text[start] == '#') continue;
    const size_t end = text.find_first_of(" \t", start);
    ScriptDirective d;
    d.Line = lineNumber;
    d.Word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The arguments start after one blank, so "type" keeps any further blanks as keys.
    d.Args = end == std::string::npos ? "" : text.substr(end + 1);
    if (d.Word != "type") d.Args = Trim(d.Args);
    std::string reason;
    if (!ParseDirective(d, reason)) {
      Harness.Failed = true;
      error = LineName(lineNumber) + ": " + reason;
      return false;
    }
    Harness.Script.push_back(std::move(d));
  }
  return true;   // read from memory: no read error here
}

void HarnessStep() {
  if (!Clock.Virtual) return;
  // Checked before Active, so the time limit also holds when no script has been loaded.
  if (NowMs() >= Harness.TimeLimitMs) {
    Fail(ExitScriptEnded, "program time has passed " + std::to_string(Harness.TimeLimitMs / 1000) +
                              " s; the run is stopped");
  }
  // Keys left over from a full buffer go in before any new directive can add more.
  FeedKeys();
  if (!Harness.Active) return;
  // Directives that do not block run one after another within a single step, with no program time
  // needed between them.
  while (Harness.Next < Harness.Script.size()) {
    const ScriptDirective& d = Harness.Script[Harness.Next];
    if (!Harness.Holding) {
      Harness.Holding = StartDirective(d);
      // Asked at once, because a blocking directive may already be satisfied when it starts.
      if (Harness.Holding && !DirectiveFinished(d)) return;
    } else if (!DirectiveFinished(d)) {
      return;
    }
    Harness.Holding = false;
    ++Harness.Next;
    Harness.LastDoneMs = NowMs();
  }
  // Both times must pass: if the program has waited since 4000 and the last directive finished at
  // 4800, the run ends at 5800, not 5000.
  if (ProgramIdleFor(ScriptEndMs) && NowMs() - Harness.LastDoneMs >= ScriptEndMs) {
    const std::string after =
        Harness.Script.empty() ? "had no directives" : "ended at " + LineName(Harness.Script.back().Line);
    Fail(ExitScriptEnded, "the script " + after + " while the program still runs (waiting for input since " +
                              std::to_string(InputWait.Since) + " ms)");
  }
}

// Only sets a flag, which DirectiveFinished picks up at a later step; a line matches if it holds
// the text anywhere.
void HarnessNoteLine(const std::string& line) {
  if (!Harness.Awaited.empty() && line.find(Harness.Awaited) != std::string::npos) Harness.AwaitedSeen = true;
}

bool ProgramIdleFor(uint32_t ms) {
  // PendingKeys counts as well as the key buffer, because typed keys may still be waiting there
  // for room.
  return InputWait.Waiting && KeyBufferEmpty() && Harness.PendingKeys.empty() &&
         NowMs() - InputWait.Since >= ms;
}

void SetSnapWriter(bool (*writer)(const std::string& path)) { SnapWriter = writer; }

HostInterface HarnessHost() {
  HostInterface calls;   // waits, wake-ups, silence: as without a host
  calls.Step = HarnessStep;
  calls.LineWritten = HarnessNoteLine;
  return calls;
}
