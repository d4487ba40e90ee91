// A fresh headless machine for in-process tests and benchmarks: every
// emulated device at power-on and every record of the system at its initial
// values, as a run starts. No GoogleTest here, so benchmarks can use it too.
#pragma once
#include <string>

#include "app/bankfiles.h"
#include "app/mainbody.h"
#include "generate/editkeys.h"
#include "gfx/errors.h"
#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/editstate.h"
#include "graphs/envstate.h"
#include "midi/bulk.h"
#include "midi/d50msg.h"
#include "midi/d50sim.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "midi/patchxfer.h"
#include "midi/simline.h"
#include "model/bank.h"
#include "machine/machine.h"

// Every record of the system back to its initial values.
inline void ResetSystemRecords() {
  Scr = ScreenState{};
  Err = ErrorState{};
  In = InputState{};
  Win = WindowState{};
  Gw = GraphWindowState{};
  Screens = ScreenFlagState{};
  Ed = EditorState{};
  Gen = GenerateState{};
  Env = EnvDisplayState{};
  Mpu = MpuState{};
  Msg = D50MsgState{};
  Handshake = HandshakeState{};
  Notes = NotesState{};
  Lib = LibraryState{};
  Disk = DiskState{};
}

// Stops the machine of the previous test, starts a new one headless on
// `adapter` with `midi` behind the interface ("none", "sim", ...) and resets
// every record. Graphics are not started yet.
inline void StartFreshMachine(const std::string& adapter = "vga", const std::string& midi = "none") {
  Saved = SaveUnderState{};   // the images' heap blocks go back before the heap is reset
  MachineStop();
  ReleaseBanks();
  Sim = SimState{};
  SimLine = SimLineState{};
  Xfer = TransferSettings{};
  Machine = MachineOptions{};
  Machine.Adapter = adapter;
  Machine.Headless = true;
  Machine.Midi = midi;
  MachineReset();
  InstallHooks();   // as main() does before the machine starts
  MachineStart();
  ResetSystemRecords();
}
