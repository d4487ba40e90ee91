// fontembed PSF_GZ JHF OUT.cpp
//
// Build-time generator of platform/fonts.h's tables. Reads a PC console font
// (PSF version 1 or 2, gzipped or plain, 8 x 8 pixels, at least 256 glyphs in
// code-page order) and a Hershey font in .jhf form (glyphs in ASCII order from
// 32), and writes a C++ file that defines PcFontGlyph, StrokeFontGlyph and
// StrokeFontCapHeight from those tables. No glyph is drawn by hand.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int GlyphBytes = 8;   // 8 x 8 pixels, one byte per row
constexpr int PcGlyphs = 256;
constexpr int FirstStrokeCode = 32, LastStrokeCode = 126;
constexpr int StrokeGlyphs = LastStrokeCode - FirstStrokeCode + 1;
constexpr char HersheyOrigin = 'R';   // Hershey coordinates are letters relative to 'R'

bool Fail(const std::string& message) {
  std::fprintf(stderr, "fontembed: %s\n", message.c_str());
  return false;
}

bool ReadGzip(const std::string& path, std::vector<uint8_t>& bytes) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return Fail("cannot open " + path);
  uint8_t chunk[4096];
  int got;
  while ((got = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool ok = got == 0;
  gzclose(file);
  return ok ? true : Fail("cannot read " + path);
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// Extracts 256 glyphs of 8 bytes from a PSF1 or PSF2 image.
bool ParsePsf(const std::vector<uint8_t>& b, std::vector<uint8_t>& glyphs) {
  size_t offset = 0, count = 0, height = 0, width = 8, bytesPerGlyph = 0;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {   // PSF1
    count = (b[2] & 0x01) ? 512 : 256;
    height = b[3];
    bytesPerGlyph = height;
    offset = 4;
  } else if (b.size() >= 32 && b[0] == 0x72 && b[1] == 0xB5 && b[2] == 0x4A && b[3] == 0x86) {
    offset = Le32(b, 8);
    count = Le32(b, 16);
    bytesPerGlyph = Le32(b, 20);
    height = Le32(b, 24);
    width = Le32(b, 28);
  } else {
    return Fail("not a PSF font");
  }
  if (width != 8 || height != 8 || bytesPerGlyph != GlyphBytes)
    return Fail("font is not 8 x 8 pixels");
  if (count < PcGlyphs) return Fail("font has fewer than 256 glyphs");
  if (offset + PcGlyphs * GlyphBytes > b.size()) return Fail("font file is truncated");
  glyphs.assign(b.begin() + offset, b.begin() + offset + PcGlyphs * GlyphBytes);
  return true;
}

struct HersheyGlyph {
  int Left = 0, Right = 0;
  struct Point {
    int X, Y;
    bool PenDown;
  };
  std::vector<Point> Points;
};

// Parses a .jhf file: per glyph a 5-column number, a 3-column vertex count
// (the bounds pair included) and the vertex pairs; a glyph may continue on
// the following lines. " R" lifts the pen.
bool ParseJhf(const std::string& text, std::vector<HersheyGlyph>& glyphs) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  size_t i = 0;
  while (i < lines.size()) {
    const std::string& head = lines[i++];
    if (head.find_first_not_of(' ') == std::string::npos) continue;
    if (head.size() < 8) return Fail("short glyph line in the stroked font");
    int vertices = 0;
    try {
      vertices = std::stoi(head.substr(5, 3));
    } catch (...) {
      return Fail("bad vertex count in the stroked font");
    }
    if (vertices < 1) return Fail("glyph without bounds in the stroked font");
    std::string data = head.substr(8);
    while (data.size() < size_t(vertices) * 2 && i < lines.size()) data += lines[i++];
    if (data.size() < size_t(vertices) * 2) return Fail("stroked font ends inside a glyph");
    HersheyGlyph g;
    g.Left = data[0] - HersheyOrigin;
    g.Right = data[1] - HersheyOrigin;
    bool pen = false;
    for (int v = 1; v < vertices; ++v) {
      const char cx = data[v * 2], cy = data[v * 2 + 1];
      if (cx == ' ' && cy == HersheyOrigin) {
        pen = false;
        continue;
      }
      g.Points.push_back({cx - HersheyOrigin, cy - HersheyOrigin, pen});
      pen = true;
    }
    glyphs.push_back(std::move(g));
  }
  if (glyphs.size() < StrokeGlyphs) return Fail("stroked font has fewer than 95 glyphs");
  return true;
}

bool Generate(const std::vector<uint8_t>& pc, const std::vector<HersheyGlyph>& strokes,
              const std::string& pcName, const std::string& strokeName, std::ostream& out) {
  // The baseline and the cap height come from the capital H: its lowest point
  // stands on the baseline, its highest is the cap line.
  const HersheyGlyph& h = strokes['H' - FirstStrokeCode];
  if (h.Points.empty()) return Fail("stroked font has an empty H");
  int top = h.Points[0].Y, baseline = h.Points[0].Y;
  for (const auto& p : h.Points) {
    top = std::min(top, p.Y);
    baseline = std::max(baseline, p.Y);
  }
  out << "// Generated by tools/fontembed from " << pcName << " and " << strokeName
      << ". Do not edit.\n"
      << "#include \"platform/fonts.h\"\n\n"
      << "namespace {\n\n"
      << "constexpr uint8_t PcFont[256][8] = {\n";
  char buf[64];
  for (int c = 0; c < PcGlyphs; ++c) {
    out << "    {";
    for (int r = 0; r < GlyphBytes; ++r) {
      std::snprintf(buf, sizeof buf, "0x%02X%s", pc[c * GlyphBytes + r], r < 7 ? ", " : "");
      out << buf;
    }
    out << "},\n";
  }
  out << "};\n\nconstexpr StrokePoint StrokePoints[] = {\n";
  std::vector<size_t> starts;
  size_t total = 0;
  for (int c = 0; c < StrokeGlyphs; ++c) {
    const HersheyGlyph& g = strokes[c];
    starts.push_back(total);
    out << "    // " << (c + FirstStrokeCode) << "\n";
    for (const auto& p : g.Points) {
      const int x = p.X - g.Left, y = p.Y - baseline;
      if (x < -128 || x > 127 || y < -128 || y > 127) return Fail("stroked glyph out of range");
      out << "    {" << x << ", " << y << ", " << (p.PenDown ? "true" : "false") << "},\n";
    }
    total += g.Points.size();
  }
  if (total == 0) out << "    {0, 0, false},\n";
  out << "};\n\nconstexpr StrokeGlyph StrokeGlyphs[" << StrokeGlyphs << "] = {\n";
  for (int c = 0; c < StrokeGlyphs; ++c) {
    const HersheyGlyph& g = strokes[c];
    const int width = g.Right - g.Left;
    if (width < 0 || width > 127) return Fail("stroked glyph width out of range");
    out << "    {StrokePoints + " << starts[c] << ", " << g.Points.size() << ", " << width << "},\n";
  }
  out << "};\n\n"
      << "}  // namespace\n\n"
      << "const uint8_t* PcFontGlyph(uint8_t code) { return PcFont[code]; }\n\n"
      << "const StrokeGlyph& StrokeFontGlyph(uint8_t code) {\n"
      << "  if (code < " << FirstStrokeCode << " || code > " << LastStrokeCode << ") code = '?';\n"
      << "  return StrokeGlyphs[code - " << FirstStrokeCode << "];\n"
      << "}\n\n"
      << "int StrokeFontCapHeight() { return " << (baseline - top) << "; }\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fontembed PSF_GZ JHF OUT.cpp\n");
    return 2;
  }
  std::vector<uint8_t> psf, pc;
  if (!ReadGzip(argv[1], psf) || !ParsePsf(psf, pc)) return 1;
  std::ifstream jhfFile(argv[2], std::ios::binary);
  if (!jhfFile) {
    Fail(std::string("cannot open ") + argv[2]);
    return 1;
  }
  std::stringstream jhf;
  jhf << jhfFile.rdbuf();
  std::vector<HersheyGlyph> strokes;
  if (!ParseJhf(jhf.str(), strokes)) return 1;
  std::ostringstream out;
  if (!Generate(pc, strokes, argv[1], argv[2], out)) return 1;
  // Written to a temporary name and renamed, so a failed run leaves no half file.
  const std::string target = argv[3], temp = target + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      Fail("cannot write " + temp);
      return 1;
    }
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    Fail("cannot write " + target);
    return 1;
  }
  return 0;
}
