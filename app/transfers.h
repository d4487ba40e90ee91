// The transfers that need nobody at the instrument (midi/patchxfer) as the
// librarian's commands and as programs: L then F fetches the current bank
// patch by patch, S then W sends it one way, a send (either way) offers the
// read-back, K tests the connection; `d50edit --check-midi` and `d50bank
// fetch`/`send` run the same on a headless machine of their own.
#pragma once
#include <cstdint>
#include <string>

#include "midi/patchxfer.h"
#include "model/bank.h"

// Librarian commands (the message line shows progress and outcome).
void FetchBankCommand();
void SendOneWayCommand();
// After a send: "VERIFY ?  Y>es,  N>o"; Y reads the patches back and says
// which slots differ.
void OfferVerify();
void CheckMidiCommand();

// The system of `d50edit --check-midi`: the connection test on the chosen
// port, its finding and causes on standard output; ends with 0 when the
// D-50 answered on the current channel, else 1.
void RunMidiCheck();

// A transfer run from the command line on a headless machine of its own
// with `Port` behind its interface (d50bank fetch and send).
struct PortJob {
  std::string Port;
  uint8_t Unit = 0;            // MIDI channel - 1
  bool Send = false;           // else a fetch into the bank
  bool Verify = false;         // after the send, read back
  bool ShowProgress = false;   // a progress line on standard error (a terminal)
};
// False with `error` when the port or the interface could not be opened;
// otherwise the outcome is in `report` (and, for a fetch, in `bank`).
bool RunPortJob(const PortJob& job, Bank& bank, TransferReport& report, std::string& error);
