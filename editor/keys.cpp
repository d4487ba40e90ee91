// The editor's key dispatcher, the MIDI channel, the time-bar speed and the
// time bar.
#include "editor/keys.h"

#include <string>

#include "editor/catalogue.h"
#include "editor/edits.h"
#include "editor/history.h"
#include "editor/levels.h"
#include "editor/screens.h"
#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/editstate.h"
#include "graphs/envelope.h"
#include "midi/d50msg.h"
#include "midi/mpu.h"
#include "midi/notes.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/graph.h"
#include "platform/keyboard.h"

namespace {

constexpr uint8_t ScanAltN = AltScanCodes['N' - 'A'], ScanAltC = AltScanCodes['C' - 'A'],
                  ScanAltS = AltScanCodes['S' - 'A'], ScanAltP = AltScanCodes['P' - 'A'],
                  ScanAltI = AltScanCodes['I' - 'A'], ScanAltT = AltScanCodes['T' - 'A'];
// Ctrl+letter arrives as the letter's control code (Ctrl+A = 1).
constexpr uint8_t KeyCtrlY = 'Y' - 'A' + 1, KeyCtrlZ = 'Z' - 'A' + 1;
constexpr uint8_t KeySpace = ' ', KeyStar = '*';
// F1 halves the envelope time scale while it is above this, F2 doubles it
// while it is below the other: 128 .. 16384.
constexpr int16_t ShortestTimeScale = 130, LongestTimeScale = 16000;
constexpr uint8_t SlowestTimebar = 80, FastestTimebar = 20, TimebarStep = 5;
constexpr int16_t TimebarStripWindow = 8;
constexpr double TimebarTop = -2, TimebarBottom = 160;

// The windows that blink while the patch name and the tone name are typed.
constexpr uint8_t PatchNameBlink = 10, ToneNameBlink = 9;

uint8_t UpperCase(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

// F1 and F2: the empty envelope graphs again, the time scale stepped within
// its range, and the graphs drawn on the new time axis.
void StepTimeScale(bool longer) {
  SelectGraphWindow(EnvelopeGraphWindow);
  RestoreUnder(TvfGraphWindow, 0, 0);
  RestoreUnder(TvaGraphWindow, 0, 0);
  if (longer) {
    if (Env.EnvTimeScale < LongestTimeScale) Env.EnvTimeScale = static_cast<int16_t>(Env.EnvTimeScale * 2);
  } else if (Env.EnvTimeScale > ShortestTimeScale) {
    Env.EnvTimeScale = static_cast<int16_t>(Env.EnvTimeScale / 2);
  }
  RescaleEnvelopes();
}

void ToggleDynamics() {
  Env.DynamicsOn = !Env.DynamicsOn;
  if (Env.DynamicsOn) Env.TimebarOn = false;
  ShowDynamicsState();
}

void ToggleTimebar() {
  Env.TimebarOn = !Env.TimebarOn;
  if (Env.TimebarOn) Env.DynamicsOn = false;
  ShowTimebarState();
}

void StepTimebarDelay() {
  if (Ed.TimebarDelay >= SlowestTimebar)
    Ed.TimebarDelay = FastestTimebar;
  else
    Ed.TimebarDelay = static_cast<uint8_t>(Ed.TimebarDelay + TimebarStep);
  ShowTimebarDelay();
}

void NameKey() {
  if (Screens.PatchScreenActive)
    EditName(PatchNameColumn, PatchNameRow, PatchNameLength, PatchNameBlink, PatchNameOffset);
  if (Screens.ToneScreenActive)
    EditName(ToneNameColumn, ToneNameRow, ToneNameLength, ToneNameBlink,
             static_cast<int16_t>(192 * Ed.CurrentTone + UpperCommon));
}

void ExtendedKey(uint8_t scan) {
  const bool partial = Screens.PartialScreenActive;
  switch (scan) {
    case ScanAltN: NameKey(); break;
    case ScanAltC:
      if (Screens.PatchScreenActive || Screens.ToneScreenActive || Screens.PartialScreenActive) ToggleCompare();
      break;
    case ScanAltS: SwapTones(); break;
    case ScanAltP: PartialCopyOrSwap(); break;
    case ScanAltI: InitialiseCurrent(); break;
    case ScanAltT: TakeTone(); break;
    case ScanF1: if (partial) StepTimeScale(false); break;
    case ScanF2: if (partial) StepTimeScale(true); break;
    case ScanF3: ToggleDynamics(); break;
    case ScanF4: if (partial) ToggleTimebar(); break;
    case ScanF5:
      MidiThruOff();
      DrawStatusBox();
      break;
    case ScanF6:
      MidiThruOn();
      DrawStatusBox();
      break;
    case ScanF7: ChangeChannel(-1); break;
    case ScanF8: ChangeChannel(+1); break;
    case ScanF9: if (partial) StepTimebarDelay(); break;
    case ScanF10:
      if (Ed.Comparing)
        EndCompare();   // the edited patch again, and the status box says so
      else
        SendEditBuffer();
      break;
    case ScanHome:
      Ed.CurrentField = static_cast<int16_t>(Ed.CurrentField - Ed.LastField / 5);
      if (Ed.CurrentField < Ed.FirstField) Ed.CurrentField = Ed.LastField;
      break;
    case ScanEnd:
      Ed.CurrentField = static_cast<int16_t>(Ed.CurrentField + Ed.LastField / 5);
      if (Ed.CurrentField > Ed.LastField) Ed.CurrentField = Ed.FirstField;
      break;
    case ScanLeft:
      Ed.CurrentField = Ed.CurrentField > Ed.FirstField ? static_cast<int16_t>(Ed.CurrentField - 1) : Ed.LastField;
      break;
    case ScanRight:
      Ed.CurrentField = Ed.CurrentField < Ed.LastField ? static_cast<int16_t>(Ed.CurrentField + 1) : Ed.FirstField;
      break;
    case ScanUp: In.ValueDelta = 1; break;
    case ScanDown: In.ValueDelta = -1; break;
    case ScanPgUp: In.ValueDelta = 10; break;
    case ScanPgDn: In.ValueDelta = -10; break;
    default:
      if (EditorHooks.GenerateKey != nullptr) EditorHooks.GenerateKey(scan);
      break;
  }
}

void OrdinaryKey(uint8_t key) {
  switch (key) {
    case KeyBackspace:
    case KeyEsc: In.ExitRequest = true; break;
    case KeyReturn: if (Screens.ToneScreenActive) CopyTone(); break;
    case KeySpace: In.DescendRequest = true; break;
    case KeyStar: if (Screens.PartialScreenActive) Ed.NextPartialRequest = true; break;
    case '0': StepVelocity(); break;
    // The mute bits 1, 2, 4 and 8: PARTIAL 1 .. 4 of the mutes box.
    case 'Q': TogglePartialMute(0); break;
    case 'W': TogglePartialMute(1); break;
    case 'E': TogglePartialMute(2); break;
    case 'R': TogglePartialMute(3); break;
    case KeyCtrlZ: UndoKey(); break;
    case KeyCtrlY: RedoKey(); break;
    default:
      if (key >= '1' && key <= '7') NoteToggle();
      break;
  }
}

}  // namespace

void EditorKeyHandler() {
  In.ExitRequest = false;
  In.DescendRequest = false;
  if (!KeyPressed()) return;
  In.LastKey = UpperCase(ReadKey());
  if (Notes.TestNoteOn) {
    NoteOff();   // the key only ends the test note
    return;
  }
  if (In.LastKey == 0) {
    In.LastKey = ReadKey();   // the scan code, as it is
    ExtendedKey(In.LastKey);
  } else {
    OrdinaryKey(In.LastKey);
  }
}

void SetGenerateKeyHandler(bool (*handler)(uint8_t scan)) { EditorHooks.GenerateKey = handler; }

void DrawStatusBox() {
  if (Screens.PartialScreenActive || Screens.LibraryScreenActive)
    DrawStatusLine(0, static_cast<int16_t>(Scr.CellHeight / 3));
  else
    DrawStatusLine(1, static_cast<int16_t>(-TextRowY(7, 0)));
}

void ChangeChannel(int16_t step) {
  int16_t channel = static_cast<int16_t>(Mpu.MidiChannel + step);
  if (channel < 0) channel = 15;
  if (channel > 15) channel = 0;
  Mpu.MidiChannel = channel;   // used from the next message on; nothing is sent now
  DrawStatusBox();
}

void ShowTimebarDelay() {
  SelectGraphWindow(ScreenGraphWindow);
  SelectWindow(WholeScreen);
  WorldLabel(350, 48, 4, " Timebar Adj : " + NumberText(Ed.TimebarDelay, 2) + " ");
}

void RunTimebar() {
  SelectGraphWindow(EnvelopeGraphWindow);
  SelectWindow(TimebarStripWindow);
  SetLineStyle(SolidLn, 0, NormWidth);
  // The lines are clipped to the strip between the two graphs, so that
  // clearing the strip afterwards takes the whole bar away and nothing of it
  // is left in the TVA graph below.
  ClipOn();
  In.EditorKeysLive = false;   // keys stop the bar instead of reaching the key handler
  const int16_t steps = static_cast<int16_t>(Env.EnvTimeScale / 3);
  const int16_t width = static_cast<int16_t>(Env.EnvTimeScale / 128);
  // Step i is due TimebarDelay ms after step i - 1 on the clock, whatever a
  // pass took (a drag's sample, a message read): the bar keeps its pace.
  uint32_t due = NowMs();
  for (int16_t i = 1; i <= steps; ++i) {
    In.NextStepMs = due;
    IdlePoll();   // incoming MIDI is still read: a note-off ends the bar
    if (!Notes.NoteSounding || KeyPressed()) break;
    const double x = 3.0 * i - 2;
    SelectWindow(TimebarStripWindow);
    WorldLine(x, TimebarTop, x, TimebarBottom);
    WorldLine(x + width, TimebarTop, x + width, TimebarBottom);
    due += Ed.TimebarDelay;
    if (const auto left = static_cast<int32_t>(due - NowMs()); left > 0)
      DelayUnlessKey(static_cast<uint32_t>(left));   // a key stops the bar at once
  }
  In.NextStepMs = NoDeadline;
  ClipOn();
  SelectWindow(TimebarStripWindow);
  FillWindow(0);
  if (Notes.TestNoteOn) NoteOff();
  // The key that stopped the bar is consumed without further effect, both
  // codes of an extended key.
  if (KeyPressed()) {
    In.LastKey = ReadKey();
    if (In.LastKey == 0 && KeyPressed()) In.LastKey = ReadKey();
  }
  Notes.NoteSounding = false;
  In.EditorKeysLive = true;
}
