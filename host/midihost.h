// The MIDI ports behind the emulated MPU-401, one opener per kind. Each gives
// an open port or nullptr with a message in `error`.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midiport.h"

// A raw MIDI device, a serial line (set to 31,250 baud when the line allows
// it) or a pseudo-terminal, read by a thread of its own.
std::unique_ptr<MidiPort> OpenRawMidiPort(const std::string& path, std::string& error);
// An ALSA sequencer port through RtMidi or a JACK port (OpenJackMidiPort),
// of any API compiled into RtMidi (ChooseMidiPorts says which, from RtMidi's
// port lists), or, with an empty choice, the first pair that is not a
// "Through" port, ALSA before JACK. Without a choice and without a port:
// nullptr and an empty `error`.
std::unique_ptr<MidiPort> OpenRtMidiPort(const std::string& choice, std::string& error);
// The input/output pairs the user can choose among (the M key), each as a
// choice that OpenRtMidiPort takes and names one pair exactly.
std::vector<MidiPortCandidate> RtMidiPortCandidates();
// The text of --list-midi: every port with its API, then one line for each
// API that could not start, with the reason.
std::string ListRtMidiPorts();
// A virtual input and output named `name` that other MIDI programs connect
// to (d50sim --port; on JACK OpenJackVirtualPort's); `api` "alsa", "jack" or
// "" (the first that starts). `receiver` gets the input from the first byte
// on: it is set before the port opens, so no message that comes at once is lost.
std::unique_ptr<MidiPort> OpenRtMidiVirtualPort(const std::string& name, const std::string& api,
                                                MidiReceiver receiver, std::string& error);

// A JACK port of our own (one client, "d50edit", with the ports "D-50 in"
// and "D-50 out", connected at open to the server's ports `inputName` and
// `outputName`, full JACK names), and the virtual port of d50sim --port: a
// client named `name` with the ports "MIDI in" and "MIDI out", `receiver`
// set before it can receive. OpenRtMidiPort and OpenRtMidiVirtualPort open
// these for JACK; RtMidi stays for ALSA and for listing the ports.
std::unique_ptr<MidiPort> OpenJackMidiPort(const std::string& inputName, const std::string& outputName,
                                           std::string& error);
std::unique_ptr<MidiPort> OpenJackVirtualPort(const std::string& name, MidiReceiver receiver, std::string& error);
// "no JACK server is running" (naming JACK_DEFAULT_SERVER when it is set).
std::string NoJackServerReason();

// The ports of the MIDI APIs as RtMidi names them, and the choice among them.
struct MidiPortName {
  std::string Api;    // "alsa" or "jack"
  std::string Name;   // RtMidi's name: "UM-ONE:UM-ONE MIDI 1 24:0", "system:midi_capture_1"
};
struct MidiPortLists {
  std::vector<MidiPortName> Inputs, Outputs;
};
// "alsa 24:0 UM-ONE MIDI 1", "jack system:midi_capture_1": as --list-midi shows it.
std::string ShownPortName(const MidiPortName& port);
struct MidiPortChoice {
  int Input = -1, Output = -1;   // indices into the lists; -1 with Error set
  std::string Error;             // why nothing was chosen (empty: no choice and no port)
};
// `choice` "" (the first input/output pair of one API that is not a
// "Through" port, ALSA before JACK), "NAME", "alsa:NAME" or "jack:NAME". A
// name is matched against each list: an exact name first (RtMidi's, as
// shown, or its part after the client), then a case-insensitive part of it.
// Input and output must each match once, in the same API; no match or
// several give an Error naming them.
MidiPortChoice ChooseMidiPorts(const MidiPortLists& ports, const std::string& choice);

// A device with its own time, driven from the machine's poll points: on the
// virtual clock (a headless run) it keeps the clock from running ahead of
// real time, so that the program's pauses are pauses at the device.
struct RealTimePace {
  bool Started = false;
  uint32_t LastVirtualMs = 0;
  int64_t LastRealUs = 0;
  int64_t LeadUs = 0;          // how far the virtual clock is ahead of real time
};
// How long the caller should wait now (us), 0 when the clock is not ahead.
int64_t PaceLeadUs(RealTimePace& pace);

// Input that arrived on a port's own thread, for its Poll to wait on.
struct InputSignal {
  std::mutex Lock;
  std::condition_variable Arrived;
  uint64_t Count = 0, Seen = 0;
  void Notify();
  // On the virtual clock: waits while the clock is ahead of real time. In a
  // loop that polls for input (no Delay since its last IdleWait) the wait
  // ends early when input arrives; a Delay is waited out in full, so that
  // its pause is a pause at the device. Nothing on the real clock.
  void KeepPace(RealTimePace& pace, const MidiPort& port);
};
// Sets a serial line to 31,250 baud; false when the line cannot do it.
bool SetMidiBaudRate(int fd);

// Chooses and opens the port from Machine.Midi (see platform/options.h):
//   ""            first RtMidi input/output pair that is not a "Through" port,
//                 ALSA before JACK (none: no interface, demonstration mode;
//                 the headless harness takes "none" so that its runs stay
//                 reproducible)
//   "none"        no interface
//   "sim"         the built-in D-50 simulator on the machine clock (see below)
//   "/dev/..."    a raw MIDI device, serial line or pseudo-terminal
//   NAME          an RtMidi port of any API by its name, exactly or in part
//                 ("alsa:NAME", "jack:NAME": of that API; see ChooseMidiPorts)
// False with a message in `error` when the chosen port cannot be opened (a
// name that matches nothing or several: the message lists the ports).
bool MidiMachineStart(std::string& error);
