// The built-in D-50 simulator (d50sim) as the port behind the emulated
// MPU-401 (--midi sim, sim:FILE), its "d50 ..." harness directives and
// Ctrl+F11/F12 in the window. The machine knows only the port interface;
// InstallSimPort registers all three with it, before the machine starts.
#pragma once
#include <memory>
#include <string>

#include "platform/midiport.h"

// The simulated D-50 on the machine clock. With wire timing, bytes take
// 320 us each in both directions, as on a MIDI cable.
std::unique_ptr<MidiPort> OpenSimPort(bool wireTiming);
// The opener, the "d50" directive and the machine keys, registered with the
// machine (registrations survive MachineReset).
void InstallSimPort();
