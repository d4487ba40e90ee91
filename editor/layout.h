// The fixed windows and graph windows of the editor's screens, the envelope
// and equalizer graphs and the librarian's bank labels, defined once at start-up.
#pragma once

void SetupGraphWindows();
