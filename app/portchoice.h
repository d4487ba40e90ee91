// The MIDI port chosen inside the program (M in the librarian): the ports on
// the message line one after another, Y connects the one shown, and the
// choice is kept in the settings (key "midi"). The interface is probed again
// at once, so a chosen port leaves demonstration mode without a restart.
#pragma once

void ChooseMidiPort();
