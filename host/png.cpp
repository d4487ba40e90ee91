// PNG files through libpng's simplified API: the framebuffer as an indexed
// picture in the mode's palette, and RGB reading and writing for comparisons.
#include "host/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/fonts.h"
#include "platform/graph.h"

namespace {

constexpr int Cell = 8;   // the text screen in the 8 x 8 font
// Larger pictures are refused rather than allocated: no screen comes near it.
constexpr png_uint_32 MaxReadPixels = 16u << 20;

// Each colour as its three bytes, red first (a colormap, or RGB pixels).
std::vector<uint8_t> RgbBytes(const std::vector<uint32_t>& colours) {
  std::vector<uint8_t> bytes;
  bytes.reserve(colours.size() * 3);
  for (uint32_t rgb : colours) {
    bytes.push_back(uint8_t(rgb >> 16));
    bytes.push_back(uint8_t(rgb >> 8));
    bytes.push_back(uint8_t(rgb));
  }
  return bytes;
}

// A w x h picture of `format` (with `colormap`, `entries` colours, for an
// indexed one), written through a temporary name so that a failed write
// leaves no half file.
bool WriteImage(const std::string& path, int w, int h, png_uint_32 format, const void* pixels, int32_t stride,
                const std::vector<uint8_t>& colormap = {}) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = format;
  image.colormap_entries = png_uint_32(colormap.size() / 3);
  const std::string temp = path + ".tmp";
  const int ok = png_image_write_to_file(&image, temp.c_str(), 0, pixels, stride,
                                         colormap.empty() ? nullptr : colormap.data());
  png_image_free(&image);
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;   // why it failed, for the caller's message
    std::remove(temp.c_str());
    errno = err;
    return false;
  }
  return true;
}

bool WriteIndexed(const std::string& path, int w, int h, const std::vector<uint8_t>& pixels,
                  const std::vector<uint32_t>& palette) {
  return WriteImage(path, w, h, PNG_FORMAT_RGB_COLORMAP, pixels.data(), w, RgbBytes(palette));
}

}  // namespace

bool WriteFramebufferPng(const std::string& path) {
  if (GraphicsOn()) {
    const int w = FramebufferWidth(), h = FramebufferHeight();
    const uint8_t colours = uint8_t(GetMaxColor() + 1);
    std::vector<uint32_t> palette;
    for (int c = 0; c < colours; ++c) palette.push_back(PaletteRgb(uint8_t(c)));
    std::vector<uint8_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = FramebufferRow(int16_t(y));
      // Masked to the mode's colours, so that any byte gives a valid picture.
      for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = uint8_t(row[x] % colours);
    }
    return WriteIndexed(path, w, h, pixels, palette);
  }
  const int w = TextColumns * Cell, h = TextRows * Cell;
  std::vector<uint8_t> pixels(size_t(w) * size_t(h), 0);
  for (int r = 0; r < TextRows; ++r)
    for (int c = 0; c < TextColumns; ++c) {
      const uint8_t* glyph = PcFontGlyph(uint8_t(TextScreenChar(int16_t(c + 1), int16_t(r + 1))));
      for (int gy = 0; gy < Cell; ++gy)
        for (int gx = 0; gx < Cell; ++gx)
          if (glyph[gy] & (0x80 >> gx)) pixels[size_t(r * Cell + gy) * w + c * Cell + gx] = 1;
    }
  return WriteIndexed(path, w, h, pixels, {0x000000, 0xFFFFFF});
}

bool ReadPngRgb(const std::string& path, int& w, int& h, std::vector<uint32_t>& rgb) {
  w = h = 0;
  rgb.clear();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  if (image.width == 0 || image.height == 0 || image.height > MaxReadPixels / image.width) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  w = int(image.width);
  h = int(image.height);
  rgb.resize(size_t(w) * size_t(h));
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = uint32_t(bytes[i * 3]) << 16 | uint32_t(bytes[i * 3 + 1]) << 8 | bytes[i * 3 + 2];
  return true;
}

bool WritePngRgb(const std::string& path, int w, int h, const std::vector<uint32_t>& rgb) {
  if (w <= 0 || h <= 0 || rgb.size() != size_t(w) * size_t(h)) return false;
  const std::vector<uint8_t> bytes = RgbBytes(rgb);
  return WriteImage(path, w, h, PNG_FORMAT_RGB, bytes.data(), w * 3);
}
