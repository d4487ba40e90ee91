/*
 * Plays the instrument's end of the MIDI line in software, so that transfers can run with no D-50
 * attached. Host bytes enter through SimReceive, are split into messages and handled at once;
 * answers pass through Emit, where the fault in force may change them, and Schedule queues them
 * with a due time until SimTakeOutput hands them over. Everything is kept in the shared Sim and
 * SimLine records, and Sim.Phase decides whether an ACK, DAT, EOD, ERR or RJC means anything at
 * the moment. A transfer sets its phase before it emits, because a fault inside Emit can abort the
 * transfer and put the phase back to Idle. Times come in as milliseconds and are kept as
 * microseconds.
 */
#include "midi/d50sim.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "midi/simline.h"
#include "midi/syxfile.h"
#include "platform/host/wholefile.h"

namespace {

constexpr uint8_t OtherMakerId = 0x43;
// Total length an overlong message is padded to. It lies above the 270 bytes ReceivedMessage can
// hold, so the host reports Overlong, and it must stay above the length of the messages being
// padded, since the padding is an unsigned difference.
constexpr size_t OverlongLength = 400;
constexpr int SensingEvery = 16;

// A unit that is never the simulator's own: adding 3 modulo 16 turns unit 14 into 1.
uint8_t FaultUnit() { return static_cast<uint8_t>((Sim.Unit + 3) & 0x0F); }

void Event(const std::string& text) { Sim.Events.push_back(text); }

// Does nothing when no transfer runs, so callers need not test the phase and Aborted counts real
// transfers only. It sends nothing and leaves Sim.Output alone: bytes already queued still reach
// the host, and an RJC is up to the caller.
void Abort(const std::string& why) {
  if (Sim.Phase == SimPhase::Idle) return;
  Sim.Phase = SimPhase::Idle;
  ++Sim.Aborted;
  Event("transfer aborted: " + why);
}

// Puts bytes on the line to the host, each due when its last bit has arrived.
void Schedule(const std::vector<uint8_t>& bytes, uint64_t nowUs) {
  uint64_t at = nowUs;
  // With wire timing a message starts when the line is free, not before: if the last one ends at
  // 5000 us and this one is ready at 3000, its first byte is due one byte time after 5000.
  if (Sim.WireTiming) at = std::max(nowUs, Sim.WireFreeUs);
  size_t index = 0;
  // With a chunk size of 4 the gap comes before indices 4, 8, 12 and so on, and the gaps add up.
  // The test on the first byte limits this to messages that begin with F0, so one led by an active
  // sensing byte is not chunked.
  for (uint8_t b : bytes) {
    if (Sim.WireTiming) at += WireByteUs;
    // Chunked delivery: each piece after the first comes a moment later.
    if (SimLine.ChunkSize != 0 && index != 0 && index % SimLine.ChunkSize == 0 && bytes[0] == SysexStart)
      at += SimChunkGapUs;
    ++index;
    Sim.Output.push_back({b, at});
  }
  if (Sim.WireTiming) Sim.WireFreeUs = at;
  // Whole-message delivery: the host gets the message at once when its
  // last byte has arrived, as a USB interface or a MIDI server hands it on.
  if (Sim.WholeMessages)
    for (size_t i = Sim.Output.size() - bytes.size(); i < Sim.Output.size(); ++i) Sim.Output[i].DueUs = at;
}

// Sends one system-exclusive message, changed by the fault in force.
void Emit(std::vector<uint8_t> m, uint64_t nowUs) {
  // Works on a copy, because a once-only fault is cleared here before it is applied. Error is left
  // standing: HandleSysex uses it up on the next DAT, and clearing it here would lose it to some
  // earlier answer.
  const SimFault fault = Sim.Fault;
  if (Sim.FaultOnce && fault != SimFault::None && fault != SimFault::Error) {
    Sim.Fault = SimFault::None;
    Sim.FaultOnce = false;
  }
  switch (fault) {
    case SimFault::None:
    case SimFault::ActiveSensing:
    case SimFault::Error:   // acts on the next DAT received, not on what is sent
      break;
    case SimFault::Silence:
      // The phase stays as the caller set it, so the simulated transfer is still open while the
      // host runs into its time limit.
      return;
    case SimFault::Reject:
      m = BuildRjc(Sim.Unit);
      // Takes effect only because callers set the phase first. For the answer to a load's EOD the
      // phase is already Idle, so just the RJC goes out and the finished load is not counted as
      // aborted.
      Abort("rejected (fault rjc)");
      break;
    case SimFault::WrongUnit:
      // The order is F0, maker, unit, model, command, which puts the unit at index 2 and the maker
      // at index 1.
      m[2] = FaultUnit();
      break;
    case SimFault::OtherMaker:
      m[1] = OtherMakerId;
      break;
    case SimFault::CutOff:
      // The half that is lost holds the F7, so the host reads on until its time limit or until
      // another status byte breaks in.
      m.resize(m.size() / 2);
      break;
    case SimFault::Overlong: {
      // Filler data before the checksum (or before F7 for a message without
      // a body), the checksum made right again, so only the length is wrong.
      const bool hasChecksum = HasChecksum(m);
      // The filler goes in before the last two bytes (checksum and F7), or before the F7 alone.
      const size_t insertAt = m.size() - (hasChecksum ? 2 : 1);
      m.insert(m.begin() + static_cast<long>(insertAt), OverlongLength - m.size(), 0x00);
      // The sum covers what lies between the five header bytes and the checksum: of 400 bytes, 400
      // - 7 = 393 from index 5 on.
      if (hasChecksum)
        m[m.size() - 2] =
            RolandChecksum(std::span<const uint8_t>(m.data() + 5, m.size() - 7));
      break;
    }
  }
  if (!SimLineTakes(m)) return;   // too long for the line in front of the D-50
  if (fault == SimFault::ActiveSensing) {
    // Active sensing bytes go before the message, after every 16th byte and at the end; MIDI
    // allows such real-time bytes inside a system-exclusive message. They are added after the
    // length test, so they do not count against the line's limit.
    std::vector<uint8_t> sensed{0xFE};
    for (size_t i = 0; i < m.size(); ++i) {
      sensed.push_back(m[i]);
      if ((i + 1) % SensingEvery == 0) sensed.push_back(0xFE);
    }
    sensed.push_back(0xFE);
    m.swap(sensed);
  }
  Schedule(m, nowUs);
}

// The wire fault in force acts on packet `number` (counted from 1) now;
// a once-only fault only the first time.
bool WireFaultAt(SimWireFault kind, int number) {
  const SimWireFaultState& w = Sim.Wire;
  // A fault that is not once-only acts each time its packet number comes up, repeats after an ERR
  // included, so the host ends up giving up. With "once" the repeat goes through whole.
  return w.Kind == kind && w.Packet == number && !(w.Once && w.Spent);
}

// Dump packet `index` (from 0) onto the line, as the wire fault in force
// leaves it.
void EmitDumpPacket(int index, uint64_t nowUs) {
  const int at = index * SimDumpPacketSize;
  // The last packet takes whatever is left of the dump.
  const int n = std::min(SimDumpPacketSize, BulkDumpSize - at);
  std::vector<uint8_t> m =
      BuildDat(Sim.Unit, BulkDumpAddress + at, std::span<const uint8_t>(Sim.Memory.data() + at, n));
  if (WireFaultAt(SimWireFault::BadChecksum, index + 1)) {
    Sim.Wire.Spent = true;
    // Adding 1 modulo 128 gives a value that is certainly wrong yet still a 7-bit data byte: 7F
    // becomes 00. A higher value would look like a status byte and cut the message off instead.
    m[m.size() - 2] = static_cast<uint8_t>((m[m.size() - 2] + 1) & 0x7F);
    Event("DAT " + std::to_string(index + 1) + " sent with a wrong checksum (fault badsum)");
  } else if (WireFaultAt(SimWireFault::CutPacket, index + 1)) {
    Sim.Wire.Spent = true;
    m.resize(m.size() / 2);
    Event("DAT " + std::to_string(index + 1) + " cut off (fault cutpacket)");
  }
  Emit(std::move(m), nowUs);
}

// The answer to an ACK of the dump: the next packet, or EOD after the last.
void SendDumpPacket(uint64_t nowUs) {
  // The lost packet is skipped without a word and the next one goes out in its place. The host
  // sees an address one packet too far, or an early EOD if the last packet was the one lost.
  if (WireFaultAt(SimWireFault::LostPacket, Sim.NextPacket + 1)) {
    Sim.Wire.Spent = true;
    Event("DAT " + std::to_string(Sim.NextPacket + 1) + " lost (fault lose)");
    ++Sim.NextPacket;
  }
  // An ACK settles the packet before it, so the limit on repeats counts afresh for each packet.
  Sim.Resent = 0;
  if (Sim.NextPacket >= SimDumpPackets) {
    Sim.Phase = SimPhase::DumpWaitEodAck;
    Emit(BuildEod(Sim.Unit), nowUs);
    return;
  }
  // NextPacket is raised before the packet is emitted and from then on equals the number of the
  // last DAT sent, counted from 1. The ERR repeat and the "stop" and "cancel" faults rely on this.
  EmitDumpPacket(Sim.NextPacket++, nowUs);
}

// Stores data at a D-50 address; bytes outside both areas are dropped.
// Returns how many bytes landed.
size_t Store(uint32_t address, const std::vector<uint8_t>& data) {
  size_t stored = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    // Each byte is placed by its own address, so a message that runs over the end of an area still
    // stores the part that lies inside.
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (a < TempAreaSize) {
      Sim.Temp[a] = data[i];
      ++stored;
    } else if (a >= BulkDumpAddress && a < BulkDumpAddress + BulkDumpAreaSize) {
      // Protected bytes do not count as stored, so a DT1 wholly inside protected memory is also
      // counted as ignored. The temporary area stays writable.
      if (SimLine.MemoryProtect) {   // the switch keeps the memory as it is
        ++SimLine.ProtectedWrites;
        continue;
      }
      Sim.Memory[a - BulkDumpAddress] = data[i];
      ++stored;
    }
  }
  return stored;
}

void AnswerRequest(uint32_t address, uint32_t size, uint64_t nowUs) {
  const uint8_t* base = nullptr;
  uint32_t limit = 0;
  if (address < TempAreaSize) {
    base = Sim.Temp.data() + address;
    limit = TempAreaSize - address;
  } else if (address >= BulkDumpAddress && address < BulkDumpAddress + BulkDumpAreaSize) {
    base = Sim.Memory.data() + (address - BulkDumpAddress);
    limit = BulkDumpAddress + BulkDumpAreaSize - address;
  }
  // A request that starts outside both areas, or asks for nothing, gets no answer at all; the host
  // finds out by its time limit.
  if (base == nullptr || size == 0) {
    ++Sim.Ignored;
    return;
  }
  // Cut to the end of the area so that the reads below stay inside its array. The answer may
  // therefore be shorter than the request.
  size = std::min(size, limit);
  // A request for two and a half packets' worth gives three DT1 messages, each with its own
  // address. Each passes Emit separately, so a once-only fault hits the first alone.
  for (uint32_t done = 0; done < size; done += SimDumpPacketSize) {
    const uint32_t n = std::min<uint32_t>(SimDumpPacketSize, size - done);
    Emit(BuildDt1(Sim.Unit, address + done, std::span<const uint8_t>(base + done, n)), nowUs);
  }
}

void HandleSysex(const std::vector<uint8_t>& bytes, uint64_t nowUs) {
  SysexMessage m;
  const SysexError e = ParseSysex(bytes, m, false);
  if (e != SysexError::None) {
    ++Sim.Ignored;
    return;
  }
  // While the wrong-unit fault is in force the host sees the false unit and may send its RJC
  // there, so that unit is accepted too. A once-only fault is already cleared by then, and a reply
  // to the false unit is ignored.
  const bool forUs = m.Unit == Sim.Unit || (Sim.Fault == SimFault::WrongUnit && m.Unit == FaultUnit());
  if (!forUs) {
    ++Sim.Ignored;
    return;
  }
  // Worked out before the command is looked at because the outcome differs: a DT1 or RQ1 with a
  // bad checksum is dropped in silence, while a DAT is answered with ERR so that the host can send
  // it again.
  const bool checksumOk =
      !HasChecksum(bytes) ||
      RolandChecksum(std::span<const uint8_t>(bytes.data() + 5, bytes.size() - 7)) == m.Checksum;
  switch (m.Command) {
    case CmdDt1:
      if (!checksumOk) {
        ++Sim.BadChecksums;
        return;
      }
      if (Store(m.Address, m.Data) == 0) ++Sim.Ignored;
      return;
    case CmdRq1:
      if (!checksumOk) {
        ++Sim.BadChecksums;
        return;
      }
      AnswerRequest(m.Address, m.Size, nowUs);
      return;
    case CmdWsd:   // the host starts a handshake transfer of its own
      if (Sim.Phase != SimPhase::Idle) Abort("the host sent WSD");
      Sim.Phase = SimPhase::LoadWaitData;
      Sim.LoadPackets = 0;
      Event("bulk load started by the host");
      Emit(BuildAck(Sim.Unit), nowUs);
      return;
    case CmdDat:
      if (Sim.Phase != SimPhase::LoadWaitData) {
        ++Sim.Ignored;
        return;
      }
      if (!checksumOk) {
        ++Sim.BadChecksums;
        Emit(BuildErr(Sim.Unit), nowUs);
        return;
      }
      // A refused DAT is neither stored nor counted, so its repeat has the same number. Without
      // "once" the fault therefore refuses every repeat, and SendBank gives up after 1 + 3 sends.
      if (WireFaultAt(SimWireFault::LoadError, Sim.LoadPackets + 1)) {
        Sim.Wire.Spent = true;
        ++Sim.ErrsSent;
        Event("DAT " + std::to_string(Sim.LoadPackets + 1) + " answered with ERR (fault errdat)");
        Emit(BuildErr(Sim.Unit), nowUs);
        return;
      }
      // Cleared before the ERR is emitted, and after one DAT even when "once" was not given.
      if (Sim.Fault == SimFault::Error) {   // this one DAT is refused, as if it came garbled
        Sim.Fault = SimFault::None;
        Sim.FaultOnce = false;
        Event("DAT answered with ERR (fault err)");
        Emit(BuildErr(Sim.Unit), nowUs);
        return;
      }
      Store(m.Address, m.Data);
      ++Sim.LoadPackets;
      // The ACK does not depend on where the data landed: bytes held off by memory protect show
      // only in ProtectedWrites.
      Emit(BuildAck(Sim.Unit), nowUs);
      return;
    case CmdEod:
      if (Sim.Phase != SimPhase::LoadWaitData) {
        ++Sim.Ignored;
        return;
      }
      Sim.Phase = SimPhase::Idle;
      ++Sim.LoadsDone;
      Event("bulk load done");
      Emit(BuildAck(Sim.Unit), nowUs);
      return;
    case CmdAck:
      if (Sim.Phase == SimPhase::DumpWaitAck) {
        // NextPacket is the number of the DAT this ACK answers, so "stop 5" acts on the ACK for
        // DAT 5. The ACK for the WSD comes with 0, which no directive can name.
        if (WireFaultAt(SimWireFault::SilentAfter, Sim.NextPacket)) {
          Sim.Wire.Spent = true;
          Event("silent after DAT " + std::to_string(Sim.NextPacket) + " (fault stop)");
          return;   // the D-50 waits on in its dump mode, saying nothing
        }
        if (WireFaultAt(SimWireFault::RejectAfter, Sim.NextPacket)) {
          Sim.Wire.Spent = true;
          // The phase is Idle before the RJC goes out, so a reject fault in Emit cannot count the
          // same transfer as aborted twice.
          Abort("rejected after DAT " + std::to_string(Sim.NextPacket) + " (fault cancel)");
          Emit(BuildRjc(Sim.Unit), nowUs);
          return;
        }
        SendDumpPacket(nowUs);
      } else if (Sim.Phase == SimPhase::DumpWaitEodAck) {
        // The dump counts as done only now, when the host has acknowledged the EOD, not when the
        // last DAT was sent.
        Sim.Phase = SimPhase::Idle;
        ++Sim.DumpsDone;
        Event("bulk dump done");
      } else {
        ++Sim.Ignored;
      }
      return;
    case CmdErr:
      ++Sim.ErrsReceived;
      // In a dump the host asks for the packet it could not use once more.
      if ((Sim.Phase == SimPhase::DumpWaitAck || Sim.Phase == SimPhase::DumpWaitEodAck) &&
          Sim.Resent < SimResendLimit) {
        ++Sim.Resent;
        // What is repeated is the last message sent: the EOD, the DAT before NextPacket, or the
        // WSD if no DAT has gone out yet. NextPacket does not move, so the following ACK continues
        // the dump in order.
        if (Sim.Phase == SimPhase::DumpWaitEodAck) {
          Emit(BuildEod(Sim.Unit), nowUs);
        } else if (Sim.NextPacket > 0) {
          Event("DAT " + std::to_string(Sim.NextPacket) + " sent again after ERR");
          EmitDumpPacket(Sim.NextPacket - 1, nowUs);
        } else {
          Emit(BuildWsd(Sim.Unit), nowUs);
        }
        return;
      }
      [[fallthrough]];
    case CmdRjc:
      if (Sim.Phase == SimPhase::Idle) {
        ++Sim.Ignored;
        return;
      }
      // RJC ends the transfer. An ERR in a load (or one ERR too many in a
      // dump) the D-50 answers with RJC, and stops.
      Abort(m.Command == CmdRjc ? "cancelled by the host (RJC)" : "error from the host (ERR)");
      if (m.Command == CmdErr) Emit(BuildRjc(Sim.Unit), nowUs);
      return;
    default:   // RQD from the host: not a request this D-50 serves
      ++Sim.Ignored;
      return;
  }
}

void Handle(const std::vector<uint8_t>& msg, uint32_t nowMs) {
  if (!SimLineTakes(msg)) return;   // too long for the line in front of the D-50
  // Logged before it is judged, so the log also holds messages that are ignored below. The oldest
  // entries go once the limit is passed.
  Sim.Received.push_back(msg);
  while (Sim.Received.size() > SimLogLimit) Sim.Received.pop_front();
  // Widened before the multiplication: in 32 bits the microseconds would wrap after about 71
  // minutes.
  const uint64_t nowUs = static_cast<uint64_t>(nowMs) * 1000u;
  const uint8_t status = msg[0];
  if (status == SysexStart) {
    HandleSysex(msg, nowUs);
    return;
  }
  const uint8_t channel = status & 0x0F;
  // From F0 up the low four bits are part of the status and not a channel, so these go before any
  // look at the channel could matter.
  if (status >= 0xF0 || channel != Sim.Unit) {
    ++Sim.Ignored;
    return;
  }
  switch (status & 0xF0) {
    case 0x80:
    case 0x90: {
      // By the MIDI convention a note-on with velocity 0 is a note-off.
      const bool on = (status & 0xF0) == 0x90 && msg[2] != 0;
      Sim.Notes.push_back({on, channel, msg[1], msg[2], nowMs});
      return;
    }
    case 0xC0:
      if (msg[1] < PatchesPerBank) {
        // Programs count from 0 and PatchOffset from 1, so program 0 fetches patch 1. The
        // temporary area is overwritten, and edits sent to it before are gone.
        std::copy_n(Sim.Memory.begin() + PatchOffset(msg[1] + 1), PatchSize, Sim.Temp.begin());
        Sim.LastProgram = msg[1];
      } else {
        ++Sim.Ignored;
      }
      return;
    default:
      ++Sim.Ignored;
      return;
  }
}

std::string Hex2(uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// Takes `bytes` into `target`; a byte of 0x80 (data the source never held)
// leaves the target's byte as it was. Any other byte above 0x7F is refused.
bool Merge(const uint8_t* bytes, size_t n, uint8_t* target, const std::string& what,
           std::string& error) {
  // The whole source is checked before the first byte is written, so a refusal leaves the target
  // untouched.
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] > 0x80) {
      error = what + ": byte " + std::to_string(i) + " holds " + Hex2(bytes[i]) +
              ", not a 7-bit value";
      return false;
    }
  }
  // Source 12 80 7F over target 01 02 03 gives 12 02 7F.
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != ShortDumpFill) target[i] = bytes[i];
  return true;
}

// The value of `name` in a table of (name, value) pairs.
template <typename Table, typename Value>
bool FindByName(const Table& table, const std::string& name, Value& out) {
  for (const auto& [text, value] : table) {
    if (name == text) {
      out = value;
      return true;
    }
  }
  return false;
}

bool EndsWithSyx(const std::string& path) {
  // Without this test the subtraction below would wrap round for a short name.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // The cast is needed because tolower is undefined for a negative char, which a non-ASCII file
  // name can hold.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".syx";
}

}  // namespace

// Must agree with SimFaultName and FaultKindsText: a new fault needs its word in all three, and
// its effect in Emit or HandleSysex.
bool SimFaultFromName(const std::string& name, SimFault& out) {
  static constexpr std::array<std::pair<const char*, SimFault>, 9> Names{{
      {"none", SimFault::None},
      {"rjc", SimFault::Reject},
      {"unit", SimFault::WrongUnit},
      {"maker", SimFault::OtherMaker},
      {"silence", SimFault::Silence},
      {"cut", SimFault::CutOff},
      {"overlong", SimFault::Overlong},
      {"sensing", SimFault::ActiveSensing},
      {"err", SimFault::Error},
  }};
  return FindByName(Names, name, out);
}

const char* SimFaultName(SimFault f) {
  switch (f) {
    case SimFault::None: return "none";
    case SimFault::Reject: return "rjc";
    case SimFault::WrongUnit: return "unit";
    case SimFault::OtherMaker: return "maker";
    case SimFault::Silence: return "silence";
    case SimFault::CutOff: return "cut";
    case SimFault::Overlong: return "overlong";
    case SimFault::ActiveSensing: return "sensing";
    case SimFault::Error: return "err";
  }
  return "none";
}

namespace {
// Serves both directions, word to fault and back. There is no entry for None: SimWireFaultName
// falls back to "none", and the word itself is left to the other fault table.
constexpr std::array<std::pair<const char*, SimWireFault>, 6> WireFaultNames{{
    {"badsum", SimWireFault::BadChecksum},
    {"lose", SimWireFault::LostPacket},
    {"cutpacket", SimWireFault::CutPacket},
    {"stop", SimWireFault::SilentAfter},
    {"cancel", SimWireFault::RejectAfter},
    {"errdat", SimWireFault::LoadError},
}};
const char* const FaultKindsText =
    "none, rjc, unit, maker, silence, cut, overlong, sensing, err; "
    "badsum N, lose N, cutpacket N, stop N, cancel N, errdat N";

// "KIND N [once]" of the wire faults; false (error empty) when KIND is not
// one of them, false with `error` for a bad packet number.
bool WireFaultDirective(const std::string& kind, const std::string& args, std::string& error) {
  SimWireFault f;
  if (!SimWireFaultFromName(kind, f)) return false;
  // The directive's text is trimmed: after a space comes a word.
  const auto space = args.find(' ');
  const std::string number = args.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : args.substr(args.find_first_not_of(' ', space));
  int packet = 0;
  // Stopping once the value passes 1000 keeps a long digit string from overflowing: "12345" is
  // given up at the 5, when the value is 1234. "1001" gets through the loop and fails the range
  // test; an empty number stays 0 and fails there too.
  for (char c : number) {
    if (c < '0' || c > '9' || packet > 1000) {
      packet = 0;
      break;
    }
    packet = packet * 10 + (c - '0');
  }
  if (packet < 1 || packet > 1000 || (!rest.empty() && rest != "once")) {
    error = "d50 fault " + kind + ": \"" + args + "\" is not a packet number 1..1000 (then \"once\" or nothing)";
    return false;
  }
  SimSetWireFault(f, packet, rest == "once");
  return true;
}
}  // namespace

bool SimWireFaultFromName(const std::string& name, SimWireFault& out) {
  return FindByName(WireFaultNames, name, out);
}

const char* SimWireFaultName(SimWireFault f) {
  for (const auto& [text, fault] : WireFaultNames)
    if (fault == f) return text;
  return "none";
}

void SimSetWireFault(SimWireFault f, int packet, bool once) {
  // Replaces the fault before it and starts unspent, so giving the same directive again arms a
  // once-only fault anew.
  Sim.Wire = SimWireFaultState{f, packet, once, false};
}

void SimReceive(const uint8_t* bytes, size_t n, uint32_t nowMs) {
  // In a loop the host's own bytes come back ahead of any answer to them. They bypass Emit, so
  // faults do not touch them, and the message is still handled below.
  if (SimLine.Loop) Schedule(std::vector<uint8_t>(bytes, bytes + n), static_cast<uint64_t>(nowMs) * 1000u);
  MidiMessage msg;
  // Sim.Input carries a half-received message over to the next call, so the host may deliver bytes
  // in pieces of any size.
  for (size_t i = 0; i < n; ++i)
    if (SplitterPush(Sim.Input, bytes[i], msg)) Handle(msg.Bytes, nowMs);
}

bool SimTakeOutput(std::vector<uint8_t>& bytes, uint32_t nowMs) {
  const uint64_t nowUs = static_cast<uint64_t>(nowMs) * 1000u;
  bool any = false;
  // Stops at the first byte not yet due, even if a later one is, which keeps the bytes in line
  // order. Taken bytes are appended to what the caller's vector already holds.
  while (!Sim.Output.empty() && Sim.Output.front().DueUs <= nowUs) {
    bytes.push_back(Sim.Output.front().Byte);
    Sim.Output.pop_front();
    any = true;
  }
  return any;
}

bool SimNextDue(uint32_t& ms) {
  if (Sim.Output.empty()) return false;
  // Rounded up: a byte due at 1001 us gives 2 ms. Rounded down, the caller would wake at 1 ms and
  // SimTakeOutput would have nothing for it.
  ms = static_cast<uint32_t>((Sim.Output.front().DueUs + 999) / 1000);
  return true;
}

void SimStartBulkDump(uint32_t nowMs) {
  // Must come before the new phase is set, since Abort judges by the phase of the old transfer.
  Abort("a bulk dump was started");
  Sim.Phase = SimPhase::DumpWaitAck;
  Sim.NextPacket = 0;
  Sim.Resent = 0;
  Event("bulk dump started");
  Emit(BuildWsd(Sim.Unit), static_cast<uint64_t>(nowMs) * 1000u);
}

void SimStartBulkLoad(uint32_t nowMs) {
  // Tested before anything changes: a transfer already running goes on, and the host gets no RQD.
  if (SimLine.MemoryProtect) {   // the D-50 refuses a bulk load while its memory is protected
    Event("bulk load refused: memory protect on");
    return;
  }
  Abort("a bulk load was started");
  Sim.Phase = SimPhase::LoadWaitData;
  Sim.LoadPackets = 0;
  Event("bulk load started");
  Emit(BuildRqd(Sim.Unit), static_cast<uint64_t>(nowMs) * 1000u);
}

void SimSetChannel(uint8_t unit) { Sim.Unit = unit & 0x0F; }

void SimSetFault(SimFault f, bool once) {
  Sim.Fault = f;
  Sim.FaultOnce = once && f != SimFault::None;
}

bool SimLoadMemory(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  // All changes go to a copy that replaces the memory at the end, so a file refused half-way
  // changes nothing.
  auto memory = Sim.Memory;
  if (LooksLikeSyx(bytes)) {
    SyxImage image;
    if (!ReadSyx(bytes, image, error)) {
      error = path + ": " + error;
      return false;
    }
    if (image.HasBank)
      Merge(image.BankData.data(), BulkDumpSize, memory.data(), path, error);
    // Single patches fill the memory from patch 1 in file order and are laid over bank data from
    // the same file. Those past the bank's last patch are left out.
    for (size_t p = 0; p < image.Patches.size() && p < PatchesPerBank; ++p)
      Merge(image.Patches[p].data(), PatchSize, memory.data() + PatchOffset(static_cast<int>(p) + 1),
            path, error);
  } else {
    // Of a 34944-byte bank file only the first 34688 bytes are used; the last 256 lie outside the
    // dump data.
    if (bytes.size() != static_cast<size_t>(BankSize) &&
        bytes.size() != static_cast<size_t>(BulkDumpSize)) {
      error = path + ": " + std::to_string(bytes.size()) +
              " bytes; a .D50 bank file has 34944 (or 34688 of bulk-dump data)";
      return false;
    }
    if (!Merge(bytes.data(), BulkDumpSize, memory.data(), path, error)) return false;
  }
  Sim.Memory = memory;
  Event("memory loaded from " + path);
  return true;
}

bool SimSaveMemory(const std::string& path, std::string& error) {
  Bank bank;
  // Filled first so that whatever the simulated memory does not cover is saved as 0x80, the mark
  // for data never held, and not as real values.
  bank.fill(ShortDumpFill);
  std::copy(Sim.Memory.begin(), Sim.Memory.end(), bank.begin());
  std::vector<uint8_t> bytes;
  if (EndsWithSyx(path)) {
    if (!WriteSyxBank(bank, Sim.Unit, bytes, error)) return false;
  } else {
    bytes.assign(bank.begin(), bank.end());
  }
  return WriteFileSafely(path, bytes, error);
}

bool SimLoadTemp(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  auto temp = Sim.Temp;
  if (LooksLikeSyx(bytes)) {
    SyxImage image;
    if (!ReadSyx(bytes, image, error)) {
      error = path + ": " + error;
      return false;
    }
    if (image.HasBank || image.Patches.size() != 1) {
      error = path + ": holds " +
              (image.HasBank ? std::string("bank data") : std::to_string(image.Patches.size()) + " patches") +
              "; the temporary area takes one patch";
      return false;
    }
    Merge(image.Patches[0].data(), PatchSize, temp.data(), path, error);
  } else {
    if (bytes.size() != static_cast<size_t>(PatchSize)) {
      error = path + ": " + std::to_string(bytes.size()) + " bytes; a patch has 448";
      return false;
    }
    if (!Merge(bytes.data(), PatchSize, temp.data(), path, error)) return false;
  }
  Sim.Temp = temp;
  Event("temporary area loaded from " + path);
  return true;
}

bool SimDirective(const std::string& line, uint32_t nowMs, std::string& error) {
  auto trim = [](const std::string& t) {
    const auto first = t.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
  };
  const std::string text = trim(line);
  const auto space = text.find(' ');
  const std::string word = text.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : trim(text.substr(space));
  // Sets the error itself, so the callers below can chain it with && and the file is not touched
  // when its name is missing.
  auto needArgument = [&](const char* what) {
    if (!rest.empty()) return true;
    error = "d50 " + word + ": " + what + " missing";
    return false;
  };
  if (word == "dump" && rest.empty()) {
    SimStartBulkDump(nowMs);
    return true;
  }
  if (word == "load" && rest.empty()) {
    SimStartBulkLoad(nowMs);
    return true;
  }
  // The return value says whether the word was one of the line's own directives; `ok` then says
  // whether it succeeded.
  if (bool ok = false; SimLineDirective(word, rest, ok, error)) return ok;
  if (word == "memory") return needArgument("file name") && SimLoadMemory(rest, error);
  if (word == "save") return needArgument("file name") && SimSaveMemory(rest, error);
  if (word == "temp") return needArgument("file name") && SimLoadTemp(rest, error);
  if (word == "channel") {
    if (!needArgument("channel")) return false;
    int channel = 0;
    for (char c : rest) {
      if (c < '0' || c > '9' || channel > 16) {
        channel = 0;
        break;
      }
      channel = channel * 10 + (c - '0');
    }
    // Channels are written 1..16 and kept as units 0..15. Zero, signs, letters and long digit
    // strings all arrive here as a value outside the range.
    if (channel < 1 || channel > 16) {
      error = "d50 channel: \"" + rest + "\" is not a MIDI channel 1..16";
      return false;
    }
    SimSetChannel(static_cast<uint8_t>(channel - 1));
    return true;
  }
  if (word == "fault") {
    if (!needArgument("fault kind")) return false;
    std::string kind = rest;
    if (const auto space = rest.find(' '); space != std::string::npos) {
      const std::string args = rest.substr(rest.find_first_not_of(' ', space));
      if (WireFaultDirective(rest.substr(0, space), args, error)) return true;
      // An empty error means the word is no wire fault, as with "rjc once", and the search goes on
      // below. This is how the two cases are told apart, so `error` has to be empty when the
      // directive starts.
      if (!error.empty()) return false;
    }
    bool once = false;
    if (kind.size() > 5 && kind.substr(kind.size() - 5) == " once") {
      once = true;
      kind = kind.substr(0, kind.find(' '));
    }
    SimFault f;
    if (!SimFaultFromName(kind, f)) {
      error = "d50 fault: unknown kind \"" + kind + "\" (" + FaultKindsText + ")";
      return false;
    }
    SimSetFault(f, once);
    // "none" ends both sorts of fault. Any other kind here leaves a wire fault in force, so the
    // two can act together.
    if (f == SimFault::None) SimSetWireFault(SimWireFault::None, 0);
    return true;
  }
  if (word == "delivery") {
    if (rest != "whole" && rest != "bytes") {
      error = "d50 delivery: \"" + rest + "\" is not whole or bytes";
      return false;
    }
    // Applies to messages scheduled from now on; bytes already queued keep their due times.
    Sim.WholeMessages = rest == "whole";
    return true;
  }
  error = "d50: unknown directive \"" + text + "\"";
  return false;
}
