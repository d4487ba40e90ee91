// The faults of a real wire in the middle of a handshake transfer, as the
// simulated D-50 makes them ("fault KIND N [once]"), and what the program
// must do about each. One table for the in-process simulator
// (test_midi_e2e) and for d50sim --port over a JACK server
// (test_midi_servers).
#pragma once
#include <string>
#include <vector>

struct TransferFault {
  const char* Fault;       // the simulator's fault, at packet 5
  bool Dump;               // a bulk dump (else a bulk load)
  bool Completes;          // the transfer recovers and ends well
  const char* Error;       // the error shown, if any
  int ErrsOut;             // ERR the program sends (a dump packet asked for again)
  int ErrsIn;              // ERR the program receives (a load packet sent again)
  int Sent5;               // times packet 5 crossed the wire (sent again after ERR)
  bool Rejects;            // the program sends RJC to the D-50
};

// Packet 5 of a dump lies at 02-08-00 (256 bytes a packet), of a load at
// 02-07-00 (224 bytes a packet).
inline const std::vector<TransferFault>& TransferFaults() {
  static const std::vector<TransferFault> faults = {
      {"badsum 5 once", true, true, nullptr, 1, 0, 2, false},
      {"badsum 5", true, false, "CHECKSUM ERROR  Data at 02-08-00 !", 3, 0, 4, true},
      {"lose 5", true, false, "WRONG ADDRESS  02-0A-00 (02-08-00 Due) !", 0, 0, 0, true},
      {"cutpacket 5", true, false, "NO RESPONSE FROM TARGET !", 0, 0, -1, true},
      {"stop 4", true, false, "NO RESPONSE FROM TARGET !", 0, 0, 0, true},
      {"cancel 4", true, false, "CANCEL Received !", 0, 0, 0, false},
      {"errdat 5 once", false, true, nullptr, 0, 1, 2, false},
      {"errdat 5", false, false, nullptr, 0, 4, 4, true},
  };
  return faults;
}

constexpr const char* DumpPacket5 = "F0 41 00 14 42 02 08 00 ";
constexpr const char* LoadPacket5 = "F0 41 00 14 42 02 07 00 ";
constexpr const char* KeptNotice = "DUMP FAILED :  Bank 1 Kept As It Was";
constexpr const char* LoadFailed = "No Acknowledge or Cancel";
constexpr const char* LoadDone = "BULK LOAD COMPLETE  155 Packets Sent";
