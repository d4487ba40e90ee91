// The far side of the emulated MPU-401: the MIDI in/out pair that leads out
// of the machine (a port of the host's MIDI system, a raw MIDI device, a
// serial line or pseudo-terminal, the built-in D-50 simulator, or nothing).
// The interface model hands each complete outgoing message to Send; a port
// hands whatever bytes it receives, in pieces of any size, to its Receiver.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Receives bytes from the wire; may be called on the port's own input thread.
using MidiReceiver = void (*)(const uint8_t* bytes, size_t count);

struct MidiPort {
  virtual ~MidiPort() = default;
  // One complete MIDI message onto the wire. False when the port is lost.
  virtual bool Send(const uint8_t* bytes, size_t count) = 0;
  // A poll point of the main flow. Ports driven by the machine clock deliver
  // the bytes that are due; ports with their own input thread may wait here
  // briefly for input when the machine runs on the virtual clock.
  virtual void Poll() {}
  // Stops input and releases the device. Safe to call more than once.
  virtual void Close() = 0;
  // True for ports whose time is the machine's clock (the simulator): their
  // bytes are paced and stamped with it; other ports use the host's clock.
  virtual bool MachineClocked() const { return false; }
  // For ports on the machine clock: the machine ms at which Poll next has
  // bytes to deliver; false when none wait. A waiting main flow sleeps no
  // longer (ports with an input thread wake it instead).
  virtual bool NextDueMs(uint32_t& atMs) const { return false; }

  // The device went away or reported an error: the interface stops answering.
  bool Lost() const { return LostFlag.load(std::memory_order_acquire); }
  void MarkLost() { LostFlag.store(true, std::memory_order_release); }

  std::string Name;
  // Set on the main flow, read on the port's input thread: published
  // atomically. A port opened with its receiver (a virtual port of the host's
  // MIDI system) has it before the first byte can arrive.
  std::atomic<MidiReceiver> Receiver{nullptr};
  // Hands received bytes to the receiver (nothing while there is none).
  void Deliver(const uint8_t* bytes, size_t count) const {
    if (const MidiReceiver receiver = Receiver.load(std::memory_order_acquire); receiver != nullptr)
      receiver(bytes, count);
  }
  // Wire time per outgoing byte that the interface models for this port
  // (0: a real device keeps its own time).
  uint32_t WireTimeUs = 0;

 private:
  std::atomic<bool> LostFlag{false};
};

// The port behind the interface (nullptr: no interface on the bus).
MidiPort* CurrentMidiPort();
// Puts a port behind the interface (tests put recording ports here); the
// previous port is closed. nullptr removes the interface from the bus.
void SetMidiPort(std::unique_ptr<MidiPort> port);

// "sim" and "sim:FILE" open the port that the program registers here before
// the machine starts (the simulated D-50 lives above the machine): FILE, or
// "" for none, is the simulator's memory. nullptr with a message in `error`
// when it cannot be opened; with no opener registered "sim" is an error.
using SimPortOpener = std::unique_ptr<MidiPort> (*)(const std::string& memoryFile, std::string& error);
void SetSimPortOpener(SimPortOpener opener);
SimPortOpener RegisteredSimPortOpener();   // the opener set, nullptr for none
void MidiMachineStop();
// Power-on state of the interrupt controller and the interface (the port stays).
void MidiMachineReset();
// Milliseconds (rounded up) until the interface or the simulated D-50 next
// has something to do on its own; false when nothing waits. A waiting main
// flow sleeps no longer than this.
bool MidiNextDueMs(uint32_t& inMs);
// The ports the user can choose among inside the program: `Choice` is what
// --midi takes, `Shown` how the chooser shows it (as --list-midi names it).
struct MidiPortCandidate {
  std::string Choice, Shown;
};
std::vector<MidiPortCandidate> MidiPortCandidates();
// Puts the port `choice` names (as --midi takes it) behind the interface in
// place of the one there; the old one is closed only when the new one opened.
// False with the reason in `error`, the old port kept.
bool MidiMachineReopen(const std::string& choice, std::string& error);
// The text --list-midi prints: every API's inputs and outputs, and why an
// API is not available.
std::string ListMidiPorts();

// One line of MIDI traffic ("out" or "in", upper-case hex bytes): goes to the
// transcript and, with --midi-log, to the log file with the real time since the start.
void MidiTrafficLine(const std::string& kind, const std::string& hex);
