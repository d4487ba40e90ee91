// The editor's key dispatcher: every key typed while the editor runs arrives
// here through IdlePoll and becomes a request for the level loops (cursor
// moves, value changes, down or up a level) or runs a function key at once
// (envelope time scale, dynamics, time bar, MIDI thru and channel, time-bar
// speed, sending the whole patch). Also the time bar that runs along the
// envelope graphs of the partial screen while a note sounds.
#pragma once
#include <cstdint>

// Reads one waiting key (if any) and acts on it.
void EditorKeyHandler();
// Steps MidiChannel by -1 or +1 with wrap-around and redraws the status box.
void ChangeChannel(int16_t step);
// The time bar animation; the partial level runs it while TimebarOn and a note sounds.
void RunTimebar();
// The label " Timebar Adj : NN " on the partial screen.
void ShowTimebarDelay();
// The status box at its place on the screen shown: one column right and seven
// rows up on the patch and tone screens, a third of a row down on the partial
// screen and the library panel.
void DrawStatusBox();

// The generating keys (randomise, blend, merge, locks) live in a layer above
// the editor: the top registers their handler at start-up. It gets the scan
// code of an extended key the editor has no use for and answers whether it
// took it. nullptr = none.
struct EditorKeyHooks {
  bool (*GenerateKey)(uint8_t scan) = nullptr;
};
inline EditorKeyHooks EditorHooks;
void SetGenerateKeyHandler(bool (*handler)(uint8_t scan));
