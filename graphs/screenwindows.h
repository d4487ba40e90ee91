// The windows of the editor's screens, numbered once for the screen drawers
// and the graphs drawn into them.
#pragma once
#include <cstdint>

// Windows of the screens (the fixed ones are defined by SetupGraphWindows).
constexpr int16_t WholeScreen = 1;
// The screen area under the status box, saved at its first display after
// each screen change; restoring it takes the box away.
constexpr int16_t StatusAreaWindow = 6;
constexpr int16_t StatusBoxWindow = 7;      // the status box image
constexpr int16_t TvfGraphWindow = 11, TvaGraphWindow = 12;
constexpr int16_t FirstThumbWindow = 13;    // 13..16: upper 1, upper 2, lower 1, lower 2
constexpr int16_t MutesWindow = 17;
constexpr int16_t ToneScreenWindow = 19, PartialScreenWindow = 20;
constexpr int16_t PatchScreenWindow = 23, LibraryPanelWindow = 24;
constexpr int16_t ToneEqWindow = 27, PitchGraphWindow = 28;
constexpr int16_t ScratchWindow = 31;
constexpr int16_t FieldCursorWindow = 21;
