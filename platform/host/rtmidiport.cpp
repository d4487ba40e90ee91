// ALSA sequencer and JACK ports through RtMidi (Debian's librtmidi).
#include "platform/host/midihost.h"

#ifdef HAVE_RTMIDI
#include <RtMidi.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace {

constexpr uint32_t PresenceCheckMs = 1000;  // how often Poll looks whether the device is still there

struct RtMidiPort final : MidiPort {
  std::unique_ptr<RtMidiIn> Input;
  std::unique_ptr<RtMidiOut> Output;
  // Clients of their own that only look at the port lists, so the lists are
  // never read through the handles the input thread is using.
  std::unique_ptr<RtMidiIn> WatchIn;
  std::unique_ptr<RtMidiOut> WatchOut;
  std::string InputName, OutputName;
  std::mutex SendLock;
  SysexJoiner Joiner;   // only RtMidi's input thread touches it
  std::mutex InputLock;
  std::condition_variable InputArrived;
  uint64_t InputCount = 0, SeenCount = 0;
  std::chrono::steady_clock::time_point LastCheck = std::chrono::steady_clock::now();

  ~RtMidiPort() override { Close(); }

  // On RtMidi's own thread. Long system exclusive may come in pieces: they are
  // put together before the interface sees them.
  static void OnInput(double, std::vector<unsigned char>* message, void* user) {
    auto* self = static_cast<RtMidiPort*>(user);
    if (message == nullptr || message->empty()) return;
    std::vector<uint8_t> whole;
    if (!JoinPiece(self->Joiner, message->data(), message->size(), whole)) return;
    if (self->Receiver != nullptr) self->Receiver(whole.data(), whole.size());
    {
      std::lock_guard<std::mutex> guard(self->InputLock);
      ++self->InputCount;
    }
    self->InputArrived.notify_all();
  }

  // Errors never escape as exceptions: a failing device is a lost port.
  static void OnError(RtMidiError::Type type, const std::string&, void* user) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    static_cast<RtMidiPort*>(user)->MarkLost();
    WakeMainFlow();
  }

  bool Send(const uint8_t* bytes, size_t count) override {
    std::lock_guard<std::mutex> guard(SendLock);
    if (Lost() || !Output) return false;
    try {
      Output->sendMessage(bytes, count);
    } catch (const RtMidiError&) {
      MarkLost();
    }
    return !Lost();
  }

  static bool Listed(RtMidi& api, const std::string& name) {
    try {
      unsigned n = api.getPortCount();
      for (unsigned i = 0; i < n; ++i)
        if (api.getPortName(i) == name) return true;
    } catch (const RtMidiError&) {
    }
    return false;
  }

  void Poll() override {
    auto now = std::chrono::steady_clock::now();
    if (now - LastCheck >= std::chrono::milliseconds(PresenceCheckMs)) {
      LastCheck = now;
      // A USB interface pulled out just disappears from the port lists.
      if (WatchIn && WatchOut && (!Listed(*WatchIn, InputName) || !Listed(*WatchOut, OutputName))) MarkLost();
    }
    // On the virtual clock a loop that waits for input takes no real time;
    // there it waits up to a millisecond for input, so that a device at the
    // other end gets its turn. Delays (and real time) need no help.
    if (!Clock.Virtual || Clock.SleptSinceIdleWait) return;
    std::unique_lock<std::mutex> lock(InputLock);
    InputArrived.wait_for(lock, std::chrono::milliseconds(1), [&] { return InputCount != SeenCount || Lost(); });
    SeenCount = InputCount;
  }

  void Close() override {
    try {
      if (Input) Input->closePort();
      if (Output) Output->closePort();
    } catch (const RtMidiError&) {
    }
    Input.reset();
    Output.reset();
    WatchIn.reset();
    WatchOut.reset();
  }
};

bool IsThrough(const std::string& name) { return name.find("Through") != std::string::npos; }

// The port `choice` names in `api`: its number, or the first whose name
// contains it; with an empty choice the first that is not a "Through" port
// (preferring the name `prefer`).
int FindPort(RtMidi& api, const std::string& choice, const std::string& prefer) {
  unsigned n = api.getPortCount();
  if (choice.empty()) {
    if (!prefer.empty())
      for (unsigned i = 0; i < n; ++i)
        if (api.getPortName(i) == prefer) return static_cast<int>(i);
    for (unsigned i = 0; i < n; ++i)
      if (!IsThrough(api.getPortName(i))) return static_cast<int>(i);
    return -1;
  }
  bool number = choice.find_first_not_of("0123456789") == std::string::npos && choice.size() < 6;
  if (number) {
    unsigned k = static_cast<unsigned>(std::stoul(choice));
    if (!prefer.empty())
      for (unsigned i = 0; i < n; ++i)
        if (api.getPortName(i) == prefer) return static_cast<int>(i);
    return k < n ? static_cast<int>(k) : -1;
  }
  for (unsigned i = 0; i < n; ++i)
    if (api.getPortName(i).find(choice) != std::string::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::unique_ptr<MidiPort> OpenRtMidiPort(const std::string& choice, std::string& error) {
  auto port = std::make_unique<RtMidiPort>();
  try {
    port->Input = std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, "d50edit");
    port->Output = std::make_unique<RtMidiOut>(RtMidi::UNSPECIFIED, "d50edit");
    int in = FindPort(*port->Input, choice, "");
    if (in < 0) {
      error = choice.empty() ? "no MIDI port found" : "no MIDI input port \"" + choice + "\" (see --list-midi)";
      return nullptr;
    }
    port->InputName = port->Input->getPortName(static_cast<unsigned>(in));
    int out = FindPort(*port->Output, choice, port->InputName);
    if (out < 0) {
      error = "no MIDI output port to go with \"" + port->InputName + "\" (see --list-midi)";
      return nullptr;
    }
    port->OutputName = port->Output->getPortName(static_cast<unsigned>(out));
    port->Input->setErrorCallback(RtMidiPort::OnError, port.get());
    port->Output->setErrorCallback(RtMidiPort::OnError, port.get());
    port->Input->openPort(static_cast<unsigned>(in), "D-50 in");
    port->Input->ignoreTypes(false, true, true);   // system exclusive in; clock and active sensing out
    port->Input->setCallback(RtMidiPort::OnInput, port.get());
    port->Output->openPort(static_cast<unsigned>(out), "D-50 out");
    port->WatchIn = std::make_unique<RtMidiIn>(RtMidi::UNSPECIFIED, "d50edit watch");
    port->WatchOut = std::make_unique<RtMidiOut>(RtMidi::UNSPECIFIED, "d50edit watch");
  } catch (const RtMidiError& e) {
    error = "MIDI: " + e.getMessage();
    return nullptr;
  }
  port->Name = port->InputName;
  return port;
}

std::string ListRtMidiPorts() {
  std::string text;
  try {
    RtMidiIn in(RtMidi::UNSPECIFIED, "d50edit");
    RtMidiOut out(RtMidi::UNSPECIFIED, "d50edit");
    text += "MIDI inputs:\n";
    for (unsigned i = 0; i < in.getPortCount(); ++i) text += "  " + std::to_string(i) + ": " + in.getPortName(i) + "\n";
    text += "MIDI outputs:\n";
    for (unsigned i = 0; i < out.getPortCount(); ++i)
      text += "  " + std::to_string(i) + ": " + out.getPortName(i) + "\n";
  } catch (const RtMidiError& e) {
    text += "MIDI: " + e.getMessage() + "\n";
  }
  text += "Also: --midi sim (simulated D-50), --midi none, --midi /dev/... (raw device or serial line)\n";
  return text;
}

#else

std::unique_ptr<MidiPort> OpenRtMidiPort(const std::string& choice, std::string& error) {
  error = "this build has no RtMidi: use --midi sim, --midi none or --midi /dev/...";
  return nullptr;
}

std::string ListRtMidiPorts() {
  return "This build has no RtMidi.\nAlso: --midi sim, --midi none, --midi /dev/...\n";
}

#endif
