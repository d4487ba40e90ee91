// The window's icon: the project's icon (data/d50edit.svg: a synthesizer seen
// from above, its display showing an envelope, and a keyboard) drawn into
// pixels at half its size, so that the window needs no image file at run time.
#pragma once
#include <array>
#include <cstdint>

constexpr int WindowIconSize = 64;
using WindowIconPixels = std::array<uint32_t, WindowIconSize * WindowIconSize>;   // 0xAARRGGBB, row by row
WindowIconPixels DrawWindowIcon();
