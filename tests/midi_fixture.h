// Shared by the MIDI tests: the emulated machine started headless in this
// process with graphics on (errors show on the message line), the MIDI
// records reset, and a scriptable port standing in for the device at the
// far end of the cable.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "midi/bulk.h"
#include "midi/d50msg.h"
#include "midi/d50sim.h"
#include "midi/d50sysex.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/graph.h"
#include "host/midihost.h"
#include "platform/keyboard.h"
#include "machine/machine.h"
#include "platform/midiport.h"
#include "platform/mpu401.h"
#include "platform/transcript.h"
#include "tests/fresh_machine.h"

using Bytes = std::vector<uint8_t>;

// A device on the machine clock: records what the interface hands it and
// answers through `Answer` (called for every message it receives).
struct ScriptPort final : MidiPort {
  std::vector<Bytes> Sent;
  std::function<void(const Bytes&)> Answer;
  bool Send(const uint8_t* bytes, size_t count) override {
    Sent.emplace_back(bytes, bytes + count);
    if (Answer) Answer(Sent.back());
    return true;
  }
  void Close() override {}
  bool MachineClocked() const override { return true; }
  // Bytes arriving on MIDI in now.
  void Inject(const Bytes& bytes) {
    Deliver(bytes.data(), bytes.size());
  }
};

inline void ResetMidiRecords() {
  Mpu = MpuState{};
  Msg = D50MsgState{};
  Handshake = HandshakeState{};
  Notes = NotesState{};
}

// A fresh headless machine with `midi` as its --midi choice ("none", "sim").
inline void StartMidiMachine(const std::string& midi) {
  StartFreshMachine("vga", midi);
  GraphicsStart();
  ASSERT_TRUE(AllocateBanks());
}

// The same with a ScriptPort behind the interface; returns it.
inline ScriptPort* StartWithScriptPort() {
  StartMidiMachine("none");
  auto port = std::make_unique<ScriptPort>();
  ScriptPort* raw = port.get();
  SetMidiPort(std::move(port));
  return raw;
}

// The interface's start-up as the librarian runs it, with the receive handler installed.
inline void InstallAndStart() {
  MpuInstall();
  MpuStartup();
}

// Transcript lines of one kind ("out", "in", "msg"), without their times.
inline std::vector<std::string> TranscriptOf(const std::string& kind) {
  std::vector<std::string> lines;
  std::istringstream in(TranscriptText());
  std::string line;
  while (std::getline(in, line)) {
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string rest = line.substr(space + 1);
    if (rest.rfind(kind + " ", 0) == 0) lines.push_back(rest.substr(kind.size() + 1));
    else if (rest == kind) lines.push_back("");
  }
  return lines;
}

inline bool Shown(const std::string& text) {
  for (const auto& m : TranscriptOf("msg"))
    if (m == text) return true;
  return false;
}

inline std::string Hex(const Bytes& bytes) { return HexBytes(bytes); }
