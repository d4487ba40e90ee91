// A simulated Roland D-50, MIDI side only: what the instrument does with the
// messages this system exchanges with it. A pure, clock-driven state machine:
// bytes from the host go in with SimReceive, bytes due to the host by a given
// time come out of SimTakeOutput; the user's actions on the instrument (start
// a bulk dump or a bulk load, set the unit) are calls. No threads, no I/O
// except the explicit memory load/save calls.
//
// Model:
// - temporary area (448 bytes, 00-00-00..00-03-3F) and memory, the bulk-dump
//   area (34,688 bytes: 64 patches and the reverb data, 02-00-00..04-0E-7F);
// - the unit number is the basic MIDI channel (0..15); messages for another
//   unit, from another maker or for another model are ignored;
// - DT1 into either area is stored (bad checksum: ignored and counted);
// - RQ1 is answered with the requested bytes, one DT1 per 256 bytes (one
//   DT1 for every request the system makes); out-of-area requests are ignored;
// - program change p (0..63) copies memory patch p+1 into the temporary area;
// - note on/off are recorded;
// - bulk dump (SimStartBulkDump): WSD in the D-50's 13-byte form (address
//   02-00-00, size 02-0F-00); each ACK from the host brings the next DAT of
//   256 data bytes (136 packets, the last of 128), then EOD; the ACK of the
//   EOD ends it; an ERR from the host brings the same DAT again (at most
//   SimResendLimit times, then RJC); an RJC from the host aborts it;
// - bulk load (SimStartBulkLoad): RQD in the 13-byte form; each DAT is stored
//   at its address and answered with ACK (bad checksum: ERR); EOD is answered
//   with ACK and ends it; RJC aborts it, ERR is answered with RJC and aborts it.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "midi/d50sysex.h"
#include "model/bank.h"

enum class SimPhase : uint8_t {
  Idle,
  DumpWaitAck,      // bulk dump: WSD or a DAT sent, waiting for the host's ACK
  DumpWaitEodAck,   // bulk dump: EOD sent, waiting for the final ACK
  LoadWaitData,     // bulk load: RQD or an ACK sent, waiting for DAT or EOD
};

enum class SimFault : uint8_t {
  None,
  Reject,           // every answer is an RJC instead (a transfer in progress aborts)
  WrongUnit,        // outgoing system exclusive carries unit (channel + 3) mod 16
  OtherMaker,       // outgoing system exclusive carries maker 0x43 instead of 0x41
  Silence,          // nothing is sent at all
  CutOff,           // each outgoing system exclusive stops half-way (no F7)
  Overlong,         // each outgoing system exclusive is padded to 400 bytes
  ActiveSensing,    // 0xFE between messages and after every 16th byte inside them
  Error,            // the next DAT of a bulk load is answered with ERR (then the fault clears)
};
// "none", "rjc", "unit", "maker", "silence", "cut", "overlong", "sensing", "err".
bool SimFaultFromName(const std::string& name, SimFault& out);
const char* SimFaultName(SimFault f);

// Faults of a real wire in the middle of a handshake transfer, at packet N
// (counted from 1): they act on one packet of a bulk dump or a bulk load
// and leave every other message alone. Directive: "fault KIND N [once]".
enum class SimWireFault : uint8_t {
  None,
  BadChecksum,   // "badsum": dump packet N goes out with a wrong checksum (once: only the first time)
  LostPacket,    // "lose": dump packet N never goes out; packet N+1 follows the ACK instead
  CutPacket,     // "cutpacket": dump packet N stops half-way, no F7, then nothing
  SilentAfter,   // "stop": after dump packet N the D-50 says nothing more
  RejectAfter,   // "cancel": the ACK of dump packet N is answered with RJC
  LoadError,     // "errdat": load packet N is answered with ERR (once: only the first time)
};
struct SimWireFaultState {
  SimWireFault Kind = SimWireFault::None;
  int Packet = 0;       // counted from 1
  bool Once = false;
  bool Spent = false;   // a once-only fault has acted
};
// "badsum", "lose", "cutpacket", "stop", "cancel", "errdat".
bool SimWireFaultFromName(const std::string& name, SimWireFault& out);
const char* SimWireFaultName(SimWireFault f);
constexpr int SimResendLimit = 8;   // ERRs answered with the same DAT before it gives up

struct SimNote {
  bool On = false;            // note on with velocity > 0
  uint8_t Channel = 0;
  uint8_t Note = 0;
  uint8_t Velocity = 0;
  uint32_t AtMs = 0;
};

struct SimPendingByte {
  uint8_t Byte = 0;
  uint64_t DueUs = 0;         // when its last bit has arrived at the host
};

constexpr int SimDumpPacketSize = 256;
constexpr int SimDumpPackets = (BulkDumpSize + SimDumpPacketSize - 1) / SimDumpPacketSize;  // 136
constexpr uint32_t WireByteUs = 320;   // 10 bits at 31,250 baud
constexpr size_t SimMaxInput = 512;    // longest system exclusive it takes in
constexpr size_t SimLogLimit = 4096;   // messages kept in the received log

struct SimState {
  std::array<uint8_t, PatchSize> Temp{};          // temporary area
  std::array<uint8_t, BulkDumpSize> Memory{};     // bulk-dump area
  uint8_t Unit = 0;                               // basic channel 0..15
  SimPhase Phase = SimPhase::Idle;
  int NextPacket = 0;                             // bulk dump: next DAT to send
  bool WireTiming = false;                        // output paced at 31,250 baud
  SimFault Fault = SimFault::None;
  bool FaultOnce = false;                         // fault applies to the next message only
  MidiSplitter Input = SplitterWithLimit(SimMaxInput);
  std::deque<SimPendingByte> Output;
  uint64_t WireFreeUs = 0;                        // when the output line is free again
  // What happened, for tests and the standalone's console.
  std::vector<SimNote> Notes;
  std::deque<std::vector<uint8_t>> Received;      // last SimLogLimit messages from the host
  std::vector<std::string> Events;                // "bulk dump done", ... (caller clears)
  uint8_t LastProgram = 0xFF;                     // last program change taken (0xFF: none)
  uint32_t DumpsDone = 0, LoadsDone = 0, Aborted = 0;
  uint32_t BadChecksums = 0, Ignored = 0;         // messages dropped
  // Real-wire faults of the transfers and how the output reaches the host.
  SimWireFaultState Wire;
  bool WholeMessages = false;   // each message due whole at its last byte (as RtMidi, JACK, USB hand it over)
  int Resent = 0;               // bulk dump: ERRs answered for the packet now out
  int LoadPackets = 0;          // bulk load: DATs taken so far
  uint32_t ErrsReceived = 0, ErrsSent = 0;
};
inline SimState Sim;

// Bytes from the host arriving at nowMs.
void SimReceive(const uint8_t* bytes, size_t n, uint32_t nowMs);
// Moves the bytes due by nowMs to the end of `bytes`; true when any moved.
bool SimTakeOutput(std::vector<uint8_t>& bytes, uint32_t nowMs);
// Time (ms, rounded up) when the next output byte is due; false when none waits.
bool SimNextDue(uint32_t& ms);

// The user's actions on the instrument.
void SimStartBulkDump(uint32_t nowMs);
void SimStartBulkLoad(uint32_t nowMs);
void SimSetChannel(uint8_t unit);                 // 0..15 (higher values use the low 4 bits)
void SimSetFault(SimFault f, bool once = false);
void SimSetWireFault(SimWireFault f, int packet, bool once = false);

// Memory and temporary area from and to files. Each returns false with a
// message in `error` and leaves the simulator unchanged on failure.
// Memory: a .D50 bank file (34,944 bytes; the first 34,688 are kept) or any
// .syx the reader takes (bank data; single patches fill slots from 1).
bool SimLoadMemory(const std::string& path, std::string& error);
// Writes the memory as a .D50 bank file (tail of 256 bytes 0x80), or as a
// one-way dump when the name ends in .syx. Safe: temporary file and rename.
bool SimSaveMemory(const std::string& path, std::string& error);
// Temporary area: a .syx holding one patch, or a raw 448-byte patch.
bool SimLoadTemp(const std::string& path, std::string& error);

// One harness directive without its "d50 " prefix: "dump", "load",
// "memory FILE", "save FILE", "temp FILE", "channel N" (N = MIDI channel 1..16
// as the D-50 shows it; unit N-1), "fault KIND" (see SimFaultFromName; a
// fault stays until "fault none"), "fault KIND once", "fault KIND N [once]"
// (see SimWireFaultFromName), "delivery whole|bytes" (WholeMessages). False
// with `error` for an unknown directive or a failed action.
bool SimDirective(const std::string& line, uint32_t nowMs, std::string& error);
