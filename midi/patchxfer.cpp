#include "midi/patchxfer.h"

#include <algorithm>
#include <span>

#include "midi/d50msg.h"
#include "midi/d50sysex.h"
#include "midi/mpu.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t SystemMark = 0xFF;        // the interface's mark before a system exclusive
constexpr uint16_t ReplyLimitMs = 2000;     // a request's answer (as the edit-buffer fetch waits)
constexpr uint16_t CheckLimitMs = 600;      // the connection test's first request
constexpr uint16_t OtherUnitLimitMs = 300;  // each of the other units
// After a program change the D-50 copies the patch into its temporary area
// before it answers a request for it.
constexpr uint16_t ProgramSettleMs = 20;
constexpr int PatchHalf = PatchSize / 2;    // 224: the editor's two requests of the temporary area

uint8_t CurrentUnit() { return static_cast<uint8_t>(Mpu.MidiChannel & 0x0F); }

// One whole message through the driver's stack: system exclusive with 0xDF,
// a channel message with 0xD0.
void SendWhole(std::span<const uint8_t> m) {
  if (!Mpu.MpuPresent || m.empty()) return;
  Mpu.StackTop = -1;
  for (size_t i = m.size(); i-- > 0;) MpuPush(m[i]);
  MpuSend(m[0] == SysexStart ? 0xDF : 0xD0);
}

void SendProgram(uint8_t program) {
  const auto pc = BuildProgramChange(CurrentUnit(), program);
  SendWhole(pc);
}

// What came in while waiting for an answer.
enum class Arrived : uint8_t { Nothing, Message, Broken };

// Waits until `deadline` for the next system exclusive from the interface;
// bytes before its mark (the acknowledges of our sends, channel messages)
// are passed over. `m` holds a complete message.
Arrived NextSysex(uint32_t deadline, std::vector<uint8_t>& m) {
  for (;;) {
    if (MpuDataWaiting()) {
      MpuTakeByte();
      if (Mpu.LastMidiByte != SystemMark) continue;
      const BodyResult r = ReadSysexBody();
      const int n = std::min<int>(Msg.ReceivedLength, ReceivedMessageSize - 1);
      m.assign(Msg.ReceivedMessage.begin() + 1, Msg.ReceivedMessage.begin() + 1 + n);
      FillReceivedMessage();
      return r == BodyResult::Complete ? Arrived::Message : Arrived::Broken;
    }
    if (static_cast<int32_t>(NowMs() - deadline) >= 0) return Arrived::Nothing;
    IdleWait();
  }
}

// Drops everything waiting in the ring: a one-way send leaves an acknowledge
// for every message, and a loop would bring each message back. True when a
// system exclusive was among it.
bool DrainInput() {
  bool sysex = false;
  while (MpuDataWaiting()) {
    MpuTakeByte();
    sysex = sysex || Mpu.LastMidiByte == SysexStart;
  }
  return sysex;
}

enum class Ask : uint8_t { Answered, NoAnswer, BadAnswer, Loop };

// An RQ1 on `unit` and its DT1 of exactly the bytes asked for, into `data`.
// Other messages before it are passed over; one that is the request itself
// coming back is a loop, one that looks like the answer but is cut off or
// garbled a bad answer (the wait goes on for a good one until `limitMs`).
Ask Request(uint8_t unit, uint32_t address, uint32_t size, uint16_t limitMs, std::vector<uint8_t>& data) {
  DrainInput();
  const std::vector<uint8_t> rq = BuildRq1(unit, address, size);
  SendWhole(rq);
  const uint32_t deadline = NowMs() + limitMs;
  Ask result = Ask::NoAnswer;
  std::vector<uint8_t> m;
  for (;;) {
    const Arrived a = NextSysex(deadline, m);
    if (a == Arrived::Nothing) return result;
    if (m == rq) return Ask::Loop;
    if (a == Arrived::Broken) {
      if (m.size() >= 2 && m[1] == RolandId) result = Ask::BadAnswer;
      continue;
    }
    SysexMessage reply;
    const SysexError e = ParseSysex(m, reply);
    if (e == SysexError::None && reply.Command == CmdDt1 && reply.Unit == unit && reply.Address == address &&
        reply.Data.size() == size) {
      data = std::move(reply.Data);
      return Ask::Answered;
    }
    // A D-50 answer of the wrong length or checksum is one that the line garbled.
    if (m.size() >= 5 && m[1] == RolandId && m[3] == D50ModelId && (e != SysexError::None || reply.Command == CmdDt1))
      result = Ask::BadAnswer;
  }
}

// Patch `slot` (1..64) through a program change and the temporary area, tried
// 1 + Xfer.Retries times.
Ask FetchSlot(int slot, PatchData& patch) {
  Ask last = Ask::NoAnswer;
  for (int attempt = 0; attempt <= Xfer.Retries; ++attempt) {
    SendProgram(static_cast<uint8_t>(slot - 1));
    Delay(ProgramSettleMs);
    std::vector<uint8_t> first, second;
    last = Request(CurrentUnit(), 0, PatchHalf, ReplyLimitMs, first);
    if (last == Ask::Answered) last = Request(CurrentUnit(), PatchHalf, PatchHalf, ReplyLimitMs, second);
    if (last == Ask::Answered) {
      std::copy(first.begin(), first.end(), patch.begin());
      std::copy(second.begin(), second.end(), patch.begin() + PatchHalf);
      return last;
    }
    if (last == Ask::Loop) return last;
  }
  return last;
}

void Progress(TransferReport& report, int done, int total, const char* what) {
  if (report.Progress != nullptr) report.Progress(done, total, what);
}

bool Stopped(TransferReport& report) { return report.StopRequested != nullptr && report.StopRequested(); }

void Fail(TransferReport& report, XferOutcome outcome, const std::string& text, int slot = 0) {
  report.Outcome = outcome;
  report.Text = text;
  report.FailedSlot = static_cast<int16_t>(slot);
}

// The message line's text for a fetch that stopped at `slot`.
std::string SlotFailure(Ask a, int slot) {
  const std::string at = "PATCH " + std::to_string(slot) + " : ";
  switch (a) {
    case Ask::Loop: return "OUR OWN MESSAGES COME BACK : A MIDI LOOP !";
    case Ask::BadAnswer: return at + "ANSWER CUT OFF, BANK UNCHANGED !";
    default: return at + "NO ANSWER, BANK UNCHANGED !";
  }
}

XferOutcome OutcomeOf(Ask a) {
  switch (a) {
    case Ask::Loop: return XferOutcome::Loop;
    case Ask::BadAnswer: return XferOutcome::BadAnswer;
    default: return XferOutcome::NoAnswer;
  }
}

// The 64 patches into `patches` (all or the failure in `report`).
bool FetchAll(std::array<PatchData, PatchesPerBank>& patches, TransferReport& report) {
  for (int slot = 1; slot <= PatchesPerBank; ++slot) {
    if (Stopped(report)) {
      Fail(report, XferOutcome::Cancelled, "CANCELLED  By User !", slot);
      return false;
    }
    Progress(report, slot - 1, PatchesPerBank, "FETCHING PATCH");
    const Ask a = FetchSlot(slot, patches[slot - 1]);
    if (a != Ask::Answered) {
      Fail(report, OutcomeOf(a), SlotFailure(a, slot), slot);
      return false;
    }
  }
  Progress(report, PatchesPerBank, PatchesPerBank, "FETCHING PATCH");
  return true;
}

// Bytes a message cannot carry: 0x80 marks data a short dump never filled,
// and no byte above 0x7F fits in a system exclusive.
bool HasNon7Bit(const uint8_t* bytes, size_t n) {
  return std::any_of(bytes, bytes + n, [](uint8_t b) { return b > 0x7F; });
}

}  // namespace

bool ParseTransferSettings(const std::string& text, TransferSettings& out, std::string& error) {
  TransferSettings s = out;
  size_t start = 0;
  if (text.empty()) {
    error = "--transfer needs size=64|128|256, pause=MS, retries=N or a preset (router256, default)";
    return false;
  }
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    start = comma + 1;
    if (item == "router256") {
      // A router that passes at most 256 bytes a message: 128 data bytes
      // make a 138-byte message; 256 of them (266 bytes) would be dropped.
      s.PayloadSize = 128;
      s.PauseMs = 25;
      continue;
    }
    if (item == "default") {
      s = TransferSettings{};
      continue;
    }
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    int n = -1;
    if (!value.empty() && value.size() <= 5 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      n = std::stoi(value);
    if (key == "size" && (n == 64 || n == 128 || n == 256)) {
      s.PayloadSize = static_cast<uint16_t>(n);
    } else if (key == "pause" && n >= 0 && n <= 2000) {
      s.PauseMs = static_cast<uint16_t>(n);
    } else if (key == "retries" && n >= 0 && n <= 9) {
      s.Retries = static_cast<uint8_t>(n);
    } else {
      error = "--transfer: \"" + item +
              "\" is not size=64|128|256, pause=0..2000, retries=0..9, router256 or default";
      return false;
    }
    if (comma == text.size()) break;
  }
  out = s;
  return true;
}

void FetchPatches(Bank& into, TransferReport& report) {
  report.Outcome = XferOutcome::Done;
  if (!Mpu.MpuPresent) return;
  std::array<PatchData, PatchesPerBank> patches;
  if (!FetchAll(patches, report)) return;
  for (int p = 0; p < PatchesPerBank; ++p) std::copy(patches[p].begin(), patches[p].end(), into.begin() + p * PatchSize);
  report.Text = "64 PATCHES FETCHED : REVERB DATA AS BEFORE";
}

void SendBankOneWay(const Bank& bank, TransferReport& report) {
  report.Outcome = XferOutcome::Done;
  if (!Mpu.MpuPresent) return;
  if (HasNon7Bit(bank.data(), ReverbAreaOffset)) {
    Fail(report, XferOutcome::Incomplete, "BANK INCOMPLETE : NOT SENT !");
    return;
  }
  // The reverb data go too when the bank holds all of them (a fetched bank
  // made from nothing has none).
  report.ReverbSent = !HasNon7Bit(bank.data() + ReverbAreaOffset, BulkDumpSize - ReverbAreaOffset);
  const int size = report.ReverbSent ? BulkDumpSize : ReverbAreaOffset;
  const int payload = Xfer.PayloadSize;
  const int messages = (size + payload - 1) / payload;
  DrainInput();
  for (int i = 0; i < messages; ++i) {
    if (Stopped(report)) {
      Fail(report, XferOutcome::Cancelled, "CANCELLED  By User !");
      return;
    }
    const int at = i * payload;
    const int n = std::min(payload, size - at);
    if (at < ReverbAreaOffset && at % PatchSize < payload) Progress(report, at / PatchSize, PatchesPerBank, "SENDING PATCH");
    if (at == ReverbAreaOffset) Progress(report, 0, 0, "SENDING REVERB DATA");
    const std::vector<uint8_t> m =
        BuildDt1(CurrentUnit(), BulkDumpAddress + static_cast<uint32_t>(at),
                 std::span<const uint8_t>(bank.data() + at, static_cast<size_t>(n)));
    SendWhole(m);
    Delay(Xfer.PauseMs);
    // Nothing answers a DT1: a system exclusive coming in is our own coming back.
    if (DrainInput()) {
      Fail(report, XferOutcome::Loop, "OUR OWN MESSAGES COME BACK : A MIDI LOOP !");
      return;
    }
  }
  // Nothing answers a one-way send: the first slot fetched back tells whether
  // the D-50 heard and stored it.
  PatchData first;
  const Ask a = FetchSlot(1, first);
  if (a != Ask::Answered) {
    Fail(report, OutcomeOf(a),
         a == Ask::Loop ? SlotFailure(a, 1) : std::string("SENT, NO ANSWER : CABLE, CHANNEL, EXCL. ?"));
    return;
  }
  if (!std::equal(first.begin(), first.end(), bank.begin())) {
    // The switch, or a line that drops messages this long.
    Fail(report, XferOutcome::NotStored,
         Xfer.PayloadSize > 64 ? "NOT STORED : MEMORY PROTECT ON ? SIZE 64 ?" : "NOT STORED : D-50 MEMORY PROTECT ON ?", 1);
    return;
  }
  report.Text = report.ReverbSent ? "BANK SENT ONE WAY : 64 PATCHES AND REVERB"
                                  : "64 PATCHES SENT, NO REVERB DATA TO SEND";
}

std::string DifferText(const std::vector<int>& slots) {
  if (slots.empty()) return "ALL 64 SLOTS MATCH";
  if (slots.size() == 1) return "SLOT " + std::to_string(slots[0]) + " DIFFERS";
  std::string text = "SLOTS";
  size_t shown = 0;
  for (; shown < slots.size(); ++shown) {
    const std::string next = (shown == 0 ? " " : ", ") + std::to_string(slots[shown]);
    // Room for " AND 64 MORE DIFFER" (19) behind it.
    if (text.size() + next.size() + 19 > 44 && shown + 1 < slots.size()) break;
    if (text.size() + next.size() + 7 > 44) break;
    text += next;
  }
  if (shown < slots.size()) return text + " AND " + std::to_string(slots.size() - shown) + " MORE DIFFER";
  return text + " DIFFER";
}

void VerifyBank(const Bank& bank, TransferReport& report) {
  report.Outcome = XferOutcome::Done;
  report.Differing.clear();
  if (!Mpu.MpuPresent) return;
  std::array<PatchData, PatchesPerBank> patches;
  if (!FetchAll(patches, report)) return;
  for (int p = 0; p < PatchesPerBank; ++p)
    if (!std::equal(patches[p].begin(), patches[p].end(), bank.begin() + p * PatchSize)) report.Differing.push_back(p + 1);
  report.Text = DifferText(report.Differing);
}

MidiCheck CheckMidi() {
  MidiCheck check;
  check.Unit = CurrentUnit();
  if (!Mpu.MpuPresent) return check;
  std::vector<uint8_t> name;
  const Ask first = Request(check.Unit, PatchNameOffset, PatchNameLength, CheckLimitMs, name);
  switch (first) {
    case Ask::Answered:
      check.Result = MidiCheckResult::Answered;
      check.AnswerUnit = check.Unit;
      check.PatchName = NameText(name.data(), PatchNameLength);
      return check;
    case Ask::Loop: check.Result = MidiCheckResult::Loop; return check;
    case Ask::BadAnswer: check.Result = MidiCheckResult::CutOff; return check;
    case Ask::NoAnswer: break;
  }
  for (uint8_t u = 0; u < 16; ++u) {
    if (u == check.Unit) continue;
    const Ask a = Request(u, PatchNameOffset, PatchNameLength, OtherUnitLimitMs, name);
    if (a == Ask::Answered) {
      check.Result = MidiCheckResult::OtherUnit;
      check.AnswerUnit = u;
      check.PatchName = NameText(name.data(), PatchNameLength);
      return check;
    }
  }
  check.Result = MidiCheckResult::NoAnswer;
  return check;
}

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::vector<std::string> MidiCheckLines(const MidiCheck& check) {
  const std::string ch = std::to_string(check.Unit + 1);
  switch (check.Result) {
    case MidiCheckResult::Answered: return {"D-50 ANSWERS ON CH " + ch + " : " + Trimmed(check.PatchName)};
    case MidiCheckResult::OtherUnit:
      return {"NO ANSWER ON CH " + ch + ", D-50 ANSWERS ON CH " + std::to_string(check.AnswerUnit + 1) + " !"};
    case MidiCheckResult::Loop: return {"OUR OWN MESSAGES COME BACK : A MIDI LOOP !"};
    case MidiCheckResult::CutOff: return {"ANSWERS CUT OFF : INTERFACE DROPS SYSEX !"};
    case MidiCheckResult::NoAnswer: break;
  }
  return {"NO ANSWER FROM THE D-50 ON ANY CHANNEL !", "CABLE ?  MIDI OUT TO D-50 IN, AND BACK",
          "PORT ?  ANOTHER INTERFACE CHOSEN (--midi)", "CHANNEL ?  D-50 MIDI CHANNEL (F7, F8)",
          "EXCLUSIVE OFF ?  D-50 MIDI MENU: EXCL. ON"};
}

std::vector<std::string> MidiCheckReport(const MidiCheck& check) {
  const std::string ch = std::to_string(check.Unit + 1);
  switch (check.Result) {
    case MidiCheckResult::Answered:
      return {"the D-50 answered on MIDI channel " + ch + ": its patch is \"" + Trimmed(check.PatchName) + "\""};
    case MidiCheckResult::OtherUnit:
      return {"no answer on MIDI channel " + ch + ", but the D-50 answered on channel " +
              std::to_string(check.AnswerUnit + 1) + " (patch \"" + Trimmed(check.PatchName) +
              "\"): the D-50 answers only on its own channel; set it to " + ch + " or choose " +
              std::to_string(check.AnswerUnit + 1) + " with F7/F8"};
    case MidiCheckResult::Loop:
      return {"our own request came back: a MIDI loop (a thru, a patchbay or a router sends our output "
              "back to our input); remove it"};
    case MidiCheckResult::CutOff:
      return {"answers came cut off or garbled: the interface drops or truncates system exclusive "
              "(use another interface or cable)"};
    case MidiCheckResult::NoAnswer: break;
  }
  return {"no answer from a D-50 on any of the 16 MIDI channels; likely causes:",
          "  cable: the interface's MIDI OUT must go to the D-50's MIDI IN, and its MIDI OUT back to MIDI IN",
          "  port: --midi may name another interface (d50edit --list-midi shows them)",
          "  MIDI channel: the D-50 answers only on its own channel (its MIDI menu)",
          "  exclusive receive: the D-50's MIDI menu must have exclusive on"};
}
