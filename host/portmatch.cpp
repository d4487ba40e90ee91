// Choosing MIDI ports by name among the ports of every RtMidi API. Pure:
// lists in, indices or a message out (it needs no RtMidi, so a build
// without it still has it and its tests).
#include <algorithm>
#include <cctype>

#include "host/midihost.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsThrough(const MidiPortName& port) { return port.Name.find("Through") != std::string::npos; }

// ALSA's "Client:Port name C:P" as (address, port name); false for other forms.
bool SplitAlsaName(const std::string& name, std::string& address, std::string& portName) {
  const size_t space = name.rfind(' ');
  if (space == std::string::npos) return false;
  address = name.substr(space + 1);
  const size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
  for (size_t i = 0; i < address.size(); ++i)
    if (i != colon && !std::isdigit(static_cast<unsigned char>(address[i]))) return false;
  const std::string both = name.substr(0, space);
  const size_t sep = both.find(':');
  portName = sep == std::string::npos ? both : both.substr(sep + 1);
  return true;
}

// The names a port answers to exactly.
std::vector<std::string> ExactNames(const MidiPortName& port) {
  std::vector<std::string> names{port.Name, ShownPortName(port).substr(port.Api.size() + 1)};
  std::string address, portName;
  if (port.Api == "alsa" && SplitAlsaName(port.Name, address, portName)) {
    names.push_back(address);
    names.push_back(portName);
  } else if (const size_t colon = port.Name.find(':'); colon != std::string::npos) {
    names.push_back(port.Name.substr(colon + 1));   // JACK: the port without its client
    names.push_back(port.Name.substr(0, colon));    // and the client (a device, a d50sim --port)
  }
  return names;
}

// The ports of one list that `name` picks: the exact matches, or else the
// case-insensitive partial ones.
std::vector<int> Matches(const std::vector<MidiPortName>& list, const std::string& api,
                         const std::string& name) {
  std::vector<int> exact, partial;
  const std::string wanted = Lower(name);
  for (size_t i = 0; i < list.size(); ++i) {
    const MidiPortName& port = list[i];
    if (!api.empty() && port.Api != api) continue;
    const auto names = ExactNames(port);
    if (std::find(names.begin(), names.end(), name) != names.end()) exact.push_back(static_cast<int>(i));
    else if (Lower(port.Name).find(wanted) != std::string::npos ||
             Lower(ShownPortName(port)).find(wanted) != std::string::npos)
      partial.push_back(static_cast<int>(i));
  }
  return exact.empty() ? partial : exact;
}

std::string Named(const std::vector<MidiPortName>& list, const std::vector<int>& picks) {
  std::string text;
  for (int i : picks) text += (text.empty() ? "" : ", ") + ShownPortName(list[static_cast<size_t>(i)]);
  return text;
}

// The first port of `api` in a list that is not a "Through" port, preferring
// one named as `prefer`.
int FirstPort(const std::vector<MidiPortName>& list, const std::string& api, const std::string& prefer) {
  int first = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Api != api || IsThrough(list[i])) continue;
    if (!prefer.empty() && list[i].Name == prefer) return static_cast<int>(i);
    if (first < 0) first = static_cast<int>(i);
  }
  return first;
}

}  // namespace

std::string ShownPortName(const MidiPortName& port) {
  std::string address, portName;
  if (port.Api == "alsa" && SplitAlsaName(port.Name, address, portName))
    return port.Api + " " + address + " " + portName;
  return port.Api + " " + port.Name;
}

MidiPortChoice ChooseMidiPorts(const MidiPortLists& ports, const std::string& choice) {
  MidiPortChoice result;
  if (choice.empty()) {
    for (const char* api : {"alsa", "jack"}) {
      const int in = FirstPort(ports.Inputs, api, "");
      if (in < 0) continue;
      const int out = FirstPort(ports.Outputs, api, ports.Inputs[static_cast<size_t>(in)].Name);
      if (out < 0) continue;
      result.Input = in;
      result.Output = out;
      return result;
    }
    return result;   // none: no error, demonstration mode
  }
  std::string api, name = choice;
  for (const char* prefix : {"alsa:", "jack:"}) {
    if (Lower(choice).rfind(prefix, 0) == 0) {
      api = std::string(prefix, 4);
      name = choice.substr(5);
    }
  }
  const auto ins = Matches(ports.Inputs, api, name);
  const auto outs = Matches(ports.Outputs, api, name);
  const std::string quoted = "\"" + choice + "\"";
  if (ins.empty() || outs.empty()) {
    result.Error = std::string("no MIDI ") + (ins.empty() ? "input" : "output") + " port matches " + quoted;
    if (!ins.empty()) result.Error += " (it names the input " + Named(ports.Inputs, ins) + ")";
    if (!outs.empty()) result.Error += " (it names the output " + Named(ports.Outputs, outs) + ")";
    return result;
  }
  if (ins.size() > 1 || outs.size() > 1) {
    const bool several = ins.size() > 1;
    result.Error = quoted + " matches several MIDI " + (several ? "inputs: " : "outputs: ") +
                   Named(several ? ports.Inputs : ports.Outputs, several ? ins : outs) +
                   "; give more of the name, or alsa:NAME or jack:NAME";
    return result;
  }
  const MidiPortName& in = ports.Inputs[static_cast<size_t>(ins[0])];
  const MidiPortName& out = ports.Outputs[static_cast<size_t>(outs[0])];
  if (in.Api != out.Api) {
    result.Error = quoted + " names an input and an output of different MIDI systems (" + ShownPortName(in) +
                   ", " + ShownPortName(out) + "); choose one with alsa:NAME or jack:NAME";
    return result;
  }
  result.Input = ins[0];
  result.Output = outs[0];
  return result;
}
