// Transfers that need nobody at the instrument, for interfaces that cannot
// carry the handshake: a bank fetched patch by patch (a program change, then
// the two requests of the temporary area), a bank sent one way as DT1
// messages into the D-50's memory in small messages with a pause between
// them, the read-back that compares what the D-50 holds with a bank, and the
// connection test that names why a D-50 does not answer.
//
// Each procedure works into a buffer of its own and reports through a
// TransferReport: texts for the 44-column message line, and a progress hook
// the caller shows (the librarian's message line, d50bank's terminal line).
// Nothing here writes the screen, so d50bank runs the same code.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/bank.h"

// How one-way sends and fetches pace themselves (--transfer).
struct TransferSettings {
  uint16_t PayloadSize = 64;   // data bytes of one DT1 of a one-way send: 64, 128 or 256
  uint16_t PauseMs = 25;       // after each message of a one-way send
  uint8_t Retries = 2;         // a patch whose fetch failed is asked for again this often
};
inline TransferSettings Xfer;

// Parses "size=128,pause=40,retries=3", a preset ("router256": a router
// that passes at most 256 bytes a message; "default") or both ("router256,pause=50").
// False with the reason in `error`; `out` is unchanged then.
bool ParseTransferSettings(const std::string& text, TransferSettings& out, std::string& error);

enum class XferOutcome : uint8_t {
  Done,
  Cancelled,     // a key
  NoAnswer,      // nothing came back for a request
  BadAnswer,     // something came back, not the answer asked for (cut off, garbled)
  Incomplete,    // the bank has bytes that were never filled: not sent
  Loop,          // our own message came back
  NotStored,     // sent, but the D-50 kept its patch (its memory protect)
};

struct TransferReport {
  XferOutcome Outcome = XferOutcome::Done;
  std::string Text;          // for the message line (at most 44 characters)
  int16_t FailedSlot = 0;    // 1..64: the patch a fetch stopped at
  std::vector<int> Differing;   // read-back: slots 1..64 that differ
  bool ReverbSent = false;
  // Called with (done, total) as a transfer moves on, total 0 for a step
  // without a count (the reverb data); may be empty.
  void (*Progress)(int done, int total, const char* what) = nullptr;
  // Polled between messages; true stops the transfer (a key in the librarian).
  bool (*StopRequested)() = nullptr;
};

// The 64 patches of the D-50's memory, each by program change and two
// requests of the temporary area, into `into`'s patch area. Only when all
// 64 arrived and checked is `into` changed (its reverb data never: no
// request reaches it); otherwise it is left as it was.
void FetchPatches(Bank& into, TransferReport& report);
// `bank` into the D-50's memory as DT1 messages of Xfer.PayloadSize data
// bytes, Xfer.PauseMs apart: the 64 patches, then the reverb data when the
// bank holds all of it. A bank with patch bytes never filled is not sent.
// Afterwards the first slot is fetched back: an unchanged one names the
// memory-protect switch, no answer names the cable.
void SendBankOneWay(const Bank& bank, TransferReport& report);
// Fetches the 64 patches back and lists the slots that differ from `bank`.
void VerifyBank(const Bank& bank, TransferReport& report);
// "SLOT 12 DIFFERS", "SLOTS 3, 12 DIFFER", "ALL 64 SLOTS MATCH", ... (44 columns at most).
std::string DifferText(const std::vector<int>& slots);

// The connection test.
enum class MidiCheckResult : uint8_t {
  Answered,    // the D-50 answered on the current unit
  OtherUnit,   // no answer there, but on another unit
  NoAnswer,    // no answer on any unit
  Loop,        // our own request came back
  CutOff,      // answers come, but cut off or garbled
};
struct MidiCheck {
  MidiCheckResult Result = MidiCheckResult::NoAnswer;
  uint8_t Unit = 0;          // the unit asked first (MIDI channel - 1)
  uint8_t AnswerUnit = 0;    // OtherUnit: the unit that answered
  std::string PatchName;     // Answered, OtherUnit: the temporary area's patch name
};
// Sends a request of the temporary area's patch name on the current unit and
// classifies what comes back; with no answer, asks each of the 16 units.
MidiCheck CheckMidi();
// For the message line (44 columns); NoAnswer gives its causes as further lines.
std::vector<std::string> MidiCheckLines(const MidiCheck& check);
// For a terminal: one line for the finding, then the likely causes one a line.
std::vector<std::string> MidiCheckReport(const MidiCheck& check);
