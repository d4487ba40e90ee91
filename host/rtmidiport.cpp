// ALSA sequencer ports through RtMidi (Debian's librtmidi), and the port
// lists of every API compiled into the library: a JACK port, once chosen, is
// our own (jackport.cpp: one client for both directions). An API that cannot
// start (no /dev/snd/seq, no JACK server) is passed over quietly: RtMidi's
// complaints come through its error callback into our own one-line reasons,
// and what the ALSA and JACK libraries would print on standard error is
// switched off.
#include "host/midihost.h"

#ifdef HAVE_RTMIDI
#include <RtMidi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "platform/mpu401.h"

namespace {

constexpr uint32_t PresenceCheckMs = 1000;   // how often Poll looks whether the device is still there
const char* const ClientName = "d50edit";

// --- Library chatter -------------------------------------------------------

// libjack and libasound are loaded with librtmidi; their message hooks are
// found at run time, so nothing more is linked and a library without them
// just keeps talking.
void QuietJack(const char*) {}
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceLibraries() {
  static bool done = false;
  if (done) return;
  done = true;
  using JackHook = void (*)(void (*)(const char*));
  using AlsaHook = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
    if (auto set = reinterpret_cast<JackHook>(dlsym(RTLD_DEFAULT, name))) set(QuietJack);
  if (auto set = reinterpret_cast<AlsaHook>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) set(QuietAlsa);
}

// RtMidi writes to std::cerr what goes wrong before an error callback can be
// set (in its constructors); that text is kept out of the user's way.
struct CerrHeld {
  std::ostringstream Sink;
  std::streambuf* Old;
  CerrHeld() : Old(std::cerr.rdbuf(Sink.rdbuf())) {}
  ~CerrHeld() { std::cerr.rdbuf(Old); }
};

std::string ApiWord(RtMidi::Api api) {
  if (api == RtMidi::LINUX_ALSA) return "alsa";
  if (api == RtMidi::UNIX_JACK) return "jack";
  return RtMidi::getApiName(api);
}

// Our own reason for an API that did not start.
std::string WhyNot(RtMidi::Api api, const std::string& said) {
  if (api == RtMidi::LINUX_ALSA) {
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
      return std::string("no ALSA sequencer (/dev/snd/seq: ") + std::strerror(errno) + ")";
    return "the ALSA sequencer did not open (" + said + ")";
  }
  if (api == RtMidi::UNIX_JACK) return NoJackServerReason();
  return said;
}

void KeepFirstError(RtMidiError::Type, const std::string& text, void* user) {
  auto* first = static_cast<std::string*>(user);
  if (first->empty()) *first = text.empty() ? "error" : text;
}

struct ApiProbe {
  RtMidi::Api Api = RtMidi::UNSPECIFIED;
  std::string Word;
  bool Available = false;
  std::string Why;
  std::vector<std::string> Inputs, Outputs;
};

// The port names of one list; false (with the reason) when the API did not answer.
template <typename Client>
bool ReadNames(RtMidi::Api api, std::vector<std::string>& names, std::string& why) {
  std::string said;
  try {
    Client client(api, ClientName);
    client.setErrorCallback(KeepFirstError, &said);
    const unsigned n = client.getPortCount();
    for (unsigned i = 0; i < n && said.empty(); ++i) names.push_back(client.getPortName(i));
  } catch (const RtMidiError& e) {
    said = e.getMessage();
  }
  if (said.empty()) return true;
  why = WhyNot(api, said);
  return false;
}

constexpr int JackTries = 8;             // a JACK server asked for by name gets this many tries ...
constexpr int JackRetryPauseMs = 250;    // ... this far apart (a busy server may not answer at once)

void Probe(ApiProbe& p) {
  p.Inputs.clear();
  p.Outputs.clear();
  p.Available = ReadNames<RtMidiIn>(p.Api, p.Inputs, p.Why) && ReadNames<RtMidiOut>(p.Api, p.Outputs, p.Why);
  if (!p.Available) p.Inputs.clear(), p.Outputs.clear();
}

// Every API compiled into RtMidi, with its ports or the reason it has none.
// With `insistOnJack` (the user chose a JACK port) JACK is asked again
// before it counts as not running.
std::vector<ApiProbe> ProbeApis(bool insistOnJack = false) {
  SilenceLibraries();
  CerrHeld quiet;
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  std::vector<ApiProbe> probes;
  for (RtMidi::Api api : apis) {
    if (api == RtMidi::RTMIDI_DUMMY) continue;
    ApiProbe p;
    p.Api = api;
    p.Word = ApiWord(api);
    Probe(p);
    for (int i = 1; i < JackTries && insistOnJack && api == RtMidi::UNIX_JACK && !p.Available; ++i) {
      ::usleep(JackRetryPauseMs * 1000);
      Probe(p);
    }
    probes.push_back(std::move(p));
  }
  return probes;
}

bool NamesJack(const std::string& choice) {
  return choice.size() >= 5 && (choice.compare(0, 5, "jack:") == 0 || choice.compare(0, 5, "JACK:") == 0);
}

MidiPortLists ListsOf(const std::vector<ApiProbe>& probes) {
  MidiPortLists lists;
  for (const auto& p : probes) {
    for (const auto& n : p.Inputs) lists.Inputs.push_back({p.Word, n});
    for (const auto& n : p.Outputs) lists.Outputs.push_back({p.Word, n});
  }
  return lists;
}

std::string ListingOf(const std::vector<ApiProbe>& probes) {
  const MidiPortLists lists = ListsOf(probes);
  std::string text = "MIDI inputs:\n";
  for (const auto& p : lists.Inputs) text += "  " + ShownPortName(p) + "\n";
  if (lists.Inputs.empty()) text += "  (none)\n";
  text += "MIDI outputs:\n";
  for (const auto& p : lists.Outputs) text += "  " + ShownPortName(p) + "\n";
  if (lists.Outputs.empty()) text += "  (none)\n";
  for (const auto& p : probes)
    if (!p.Available) text += p.Word + ": not available: " + p.Why + "\n";
  if (probes.empty()) text += "This RtMidi has no MIDI API compiled in.\n";
  return text;
}

// --- The port --------------------------------------------------------------

struct RtMidiPort final : MidiPort {
  RtMidi::Api Api = RtMidi::UNSPECIFIED;
  std::unique_ptr<RtMidiIn> Input;
  std::unique_ptr<RtMidiOut> Output;
  // Clients of their own that only look at the ALSA port lists, so the lists
  // are never read through the handles the input thread is using.
  std::unique_ptr<RtMidiIn> WatchIn;
  std::unique_ptr<RtMidiOut> WatchOut;
  std::string InputName, OutputName;   // empty for a virtual port
  std::mutex SendLock;
  InputSignal Arrived;
  RealTimePace Pace;
  std::chrono::steady_clock::time_point LastCheck = std::chrono::steady_clock::now();

  ~RtMidiPort() override { Close(); }

  // On RtMidi's own thread. What arrives is handed on at once, also a piece
  // of a long system exclusive: the receiver reads a byte stream, so it
  // puts pieces together itself, and a message cut off (another status
  // byte, or no F7 in time) is given up and logged there, while what comes
  // after it goes on. (Holding pieces here until an F7 held everything
  // after a cut message with them.)
  static void OnInput(double, std::vector<unsigned char>* message, void* user) {
    auto* self = static_cast<RtMidiPort*>(user);
    if (message == nullptr || message->empty()) return;
    self->Deliver(message->data(), message->size());
    self->Arrived.Notify();
  }

  // Errors never escape as exceptions: a failing device is a lost port.
  static void OnError(RtMidiError::Type type, const std::string&, void* user) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    auto* self = static_cast<RtMidiPort*>(user);
    self->MarkLost();
    self->Arrived.Notify();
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

  // Whether the ports at the far end are still there.
  bool StillThere() {
    if (InputName.empty() || !WatchIn || !WatchOut) return true;
    return Listed(*WatchIn, InputName) && Listed(*WatchOut, OutputName);
  }

  void Poll() override {
    auto now = std::chrono::steady_clock::now();
    if (now - LastCheck >= std::chrono::milliseconds(PresenceCheckMs)) {
      LastCheck = now;
      // A USB interface pulled out, a program that ends: its ports just
      // disappear from the lists.
      if (!Lost() && !StillThere()) MarkLost();
    }
    Arrived.KeepPace(Pace, *this);
  }

  void Close() override {
    {
      CerrHeld quiet;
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
  }
};

// The index of the port named `name` in a client's list, or -1.
int IndexOf(RtMidi& client, const std::string& name) {
  const unsigned n = client.getPortCount();
  for (unsigned i = 0; i < n; ++i)
    if (client.getPortName(i) == name) return static_cast<int>(i);
  return -1;
}

RtMidi::Api ApiOf(const std::vector<ApiProbe>& probes, const std::string& word) {
  for (const auto& p : probes)
    if (p.Word == word) return p.Api;
  return RtMidi::UNSPECIFIED;
}

}  // namespace

std::vector<MidiPortCandidate> RtMidiPortCandidates() {
  const MidiPortLists lists = ListsOf(ProbeApis());
  std::vector<MidiPortCandidate> found;
  for (const MidiPortName& out : lists.Outputs) {
    const size_t colon = out.Name.find(':');
    const std::string client = out.Name.substr(0, colon);
    if (client.rfind("d50edit", 0) == 0) continue;   // the program's own ports
    // The port's whole name (an ALSA device's input and output share it),
    // then its part after the client (a program whose JACK input and output
    // are two clients of one port name), then the client (a JACK device or
    // program with one client: "system", a d50sim --port): the first that
    // names one input and one output.
    std::vector<std::string> names{out.Name};
    if (colon != std::string::npos) names.push_back(out.Name.substr(colon + 1));
    names.push_back(client);
    for (const std::string& name : names) {
      const std::string choice = out.Api + ":" + name;
      if (name.empty() || ChooseMidiPorts(lists, choice).Input < 0) continue;
      bool known = false;
      for (const auto& c : found) known = known || c.Choice == choice;
      if (!known) found.push_back({choice, out.Api + " " + name});
      break;
    }
  }
  return found;
}

std::unique_ptr<MidiPort> OpenRtMidiPort(const std::string& choice, std::string& error) {
  const std::vector<ApiProbe> probes = ProbeApis(NamesJack(choice));
  const MidiPortLists lists = ListsOf(probes);
  const MidiPortChoice chosen = ChooseMidiPorts(lists, choice);
  if (chosen.Input < 0) {
    error = chosen.Error;
    if (!error.empty()) error += "\n" + ListingOf(probes);
    return nullptr;
  }
  const MidiPortName& in = lists.Inputs[static_cast<size_t>(chosen.Input)];
  const MidiPortName& out = lists.Outputs[static_cast<size_t>(chosen.Output)];
  if (in.Api == "jack") return OpenJackMidiPort(in.Name, out.Name, error);
  auto port = std::make_unique<RtMidiPort>();
  port->Api = ApiOf(probes, in.Api);
  port->InputName = in.Name;
  port->OutputName = out.Name;
  port->WireTimeUs = MpuWireByteUs;   // the interface sends at wire speed
  CerrHeld quiet;
  try {
    port->Input = std::make_unique<RtMidiIn>(port->Api, ClientName);
    port->Output = std::make_unique<RtMidiOut>(port->Api, ClientName);
    port->Input->setErrorCallback(RtMidiPort::OnError, port.get());
    port->Output->setErrorCallback(RtMidiPort::OnError, port.get());
    const int i = IndexOf(*port->Input, in.Name), o = IndexOf(*port->Output, out.Name);
    if (i < 0 || o < 0) {
      error = "the MIDI port " + ShownPortName(i < 0 ? in : out) + " went away while it was being opened";
      return nullptr;
    }
    port->Input->openPort(static_cast<unsigned>(i), "D-50 in");
    port->Input->ignoreTypes(false, true, true);   // system exclusive in; clock and active sensing out
    port->Input->setCallback(RtMidiPort::OnInput, port.get());
    port->Output->openPort(static_cast<unsigned>(o), "D-50 out");
    port->WatchIn = std::make_unique<RtMidiIn>(port->Api, "d50edit watch");
    port->WatchOut = std::make_unique<RtMidiOut>(port->Api, "d50edit watch");
  } catch (const RtMidiError& e) {
    error = "MIDI port " + ShownPortName(in) + ": " + e.getMessage();
    return nullptr;
  }
  if (port->Lost()) {
    error = "MIDI port " + ShownPortName(in) + " did not open";
    return nullptr;
  }
  port->Name = ShownPortName(in);
  return port;
}

std::string ListRtMidiPorts() {
  return ListingOf(ProbeApis()) +
         "Also: --midi sim (simulated D-50), --midi none, --midi /dev/... (raw device or serial line)\n";
}

std::unique_ptr<MidiPort> OpenRtMidiVirtualPort(const std::string& name, const std::string& api,
                                                MidiReceiver receiver, std::string& error) {
  const std::vector<ApiProbe> probes = ProbeApis(api == "jack");
  const ApiProbe* use = nullptr;
  std::string why;
  for (const auto& p : probes) {
    if (!api.empty() && p.Word != api) continue;
    if (p.Available) {
      use = &p;
      break;
    }
    why += (why.empty() ? "" : "; ") + p.Word + ": " + p.Why;
  }
  if (use == nullptr) {
    error = !why.empty() ? why : api.empty() ? "this RtMidi has no MIDI API" : "this RtMidi has no API \"" + api + "\"";
    return nullptr;
  }
  if (use->Api == RtMidi::UNIX_JACK) return OpenJackVirtualPort(name, receiver, error);
  auto port = std::make_unique<RtMidiPort>();
  port->Api = use->Api;
  port->Receiver.store(receiver, std::memory_order_release);   // before the port can receive
  CerrHeld quiet;
  try {
    port->Input = std::make_unique<RtMidiIn>(port->Api, "d50sim");
    port->Output = std::make_unique<RtMidiOut>(port->Api, "d50sim");
    port->Input->setErrorCallback(RtMidiPort::OnError, port.get());
    port->Output->setErrorCallback(RtMidiPort::OnError, port.get());
    port->Input->openVirtualPort(name);
    port->Input->ignoreTypes(false, true, true);
    port->Input->setCallback(RtMidiPort::OnInput, port.get());
    port->Output->openVirtualPort(name);
  } catch (const RtMidiError& e) {
    error = e.getMessage();
    return nullptr;
  }
  if (port->Lost()) {
    error = "the virtual port did not open";
    return nullptr;
  }
  port->Name = use->Word + " " + name;
  return port;
}

#else

std::unique_ptr<MidiPort> OpenRtMidiPort(const std::string& choice, std::string& error) {
  if (choice.empty()) return nullptr;   // no port to look for: demonstration mode
  error = "this build has no RtMidi (built with -DD50_RTMIDI=OFF): use --midi sim, --midi none or --midi /dev/...";
  return nullptr;
}

std::vector<MidiPortCandidate> RtMidiPortCandidates() { return {}; }

std::string ListRtMidiPorts() {
  return "This build has no RtMidi (built with -DD50_RTMIDI=OFF).\nAlso: --midi sim, --midi none, --midi /dev/...\n";
}

std::unique_ptr<MidiPort> OpenRtMidiVirtualPort(const std::string&, const std::string&, MidiReceiver,
                                                std::string& error) {
  error = "this build has no RtMidi (built with -DD50_RTMIDI=OFF)";
  return nullptr;
}

#endif
