// Pictures of the emulated screen as PNG files (libpng), for the harness's
// screenshots and the tests' reference comparisons.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes the framebuffer at the emulated resolution in the current mode's
// palette. With graphics off it writes the 80 x 25 text screen instead,
// drawn in the 8 x 8 font white on black at 640 x 200. False when the file
// cannot be written (nothing is left under the name then).
bool WriteFramebufferPng(const std::string& path);

// Reads any PNG into 0xRRGGBB pixels, row by row. False (and w = h = 0) when
// the file is missing or not a readable PNG.
bool ReadPngRgb(const std::string& path, int& w, int& h, std::vector<uint32_t>& rgb);

// Writes 0xRRGGBB pixels as an RGB PNG (used by the comparison helpers to
// save a difference picture). False when the file cannot be written.
bool WritePngRgb(const std::string& path, int w, int h, const std::vector<uint32_t>& rgb);
