// Fonts embedded at build time from Debian's packages (see tools/fontembed.cpp):
// the PC 8x8 character set and a stroked vector font.
#pragma once
#include <cstdint>

// 8 bytes per character, top row first, leftmost pixel in the highest bit;
// all 256 codes of the PC character set.
const uint8_t* PcFontGlyph(uint8_t code);

// A stroked glyph: its strokes as runs of points in font units, y growing
// downwards, with the baseline at y = 0 and the glyph's left edge at x = 0.
struct StrokePoint {
  int8_t X, Y;
  bool PenDown;   // false: move to this point without drawing
};
struct StrokeGlyph {
  const StrokePoint* Points;
  uint16_t Count;
  int8_t Width;   // advance in font units
};
// Printable ASCII 32..126; other codes give the glyph of '?'.
const StrokeGlyph& StrokeFontGlyph(uint8_t code);
// Height of a capital letter in font units.
int StrokeFontCapHeight();
