#include "app/portchoice.h"

#include <cstdio>
#include <string>
#include <vector>

#include "editor/screens.h"
#include "gfx/input.h"
#include "gfx/screen.h"
#include "midi/mpu.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/midiport.h"
#include "platform/settings.h"

namespace {

constexpr size_t ShownLength = 20;   // what fits beside the answers on the message line
constexpr uint16_t NoticeMs = 2000;

}  // namespace

void ChooseMidiPort() {
  const std::vector<MidiPortCandidate> ports = MidiPortCandidates();
  if (ports.empty()) {
    ShowError("NO MIDI PORTS FOUND !");
    return;
  }
  for (size_t i = 0;; i = (i + 1) % ports.size()) {
    const uint8_t key =
        Prompt({'Y', 'N', KeyEsc}, "MIDI: " + ports[i].Shown.substr(0, ShownLength) + " Y>es N>ext <Esc>");
    if (key == KeyEsc) return;
    if (key != 'Y') continue;
    std::string error;
    if (!MidiMachineReopen(ports[i].Choice, error)) {
      std::fprintf(stderr, "d50edit: %s\n", error.c_str());
      ShowError("MIDI PORT NOT OPENED !");
      return;
    }
    // The interface is found again behind the new port (demonstration mode
    // ends when it answers), and set up as at the start.
    Mpu.MpuPresent = true;   // as at power-on: the probe decides
    MpuStartup();
    DrawStatusLine(0, Scr.CellHeight / 3);
    Machine.Midi = ports[i].Choice;
    std::printf("d50edit: MIDI port %s\n", ports[i].Shown.c_str());
    SetSetting(MidiKey, ports[i].Choice);
    if (!SaveSettings(error)) {
      std::fprintf(stderr, "d50edit: %s\n", error.c_str());
      ShowError("SETTINGS NOT SAVED !");
      return;
    }
    ShowMessage("MIDI: " + ports[i].Shown.substr(0, ShownLength) + " connected");
    Delay(NoticeMs);
    return;
  }
}
