// The BGI-style graphics library on an indexed framebuffer. Every primitive
// turns its viewport-relative coordinates into screen pixels and writes them
// through PutClipped / FillSpan, the one place where clipping is applied.
// Lines of every style go through the one Bresenham loop of DrawLineAbs.
#include "platform/graph.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/fonts.h"
#include "platform/options.h"

namespace {

// ---- Adapters and modes -------------------------------------------------

enum PaletteKinds : uint8_t { PaletteEga, PaletteMono, PaletteEga4, PaletteCga0, PaletteCga1,
                              PaletteCga2, PaletteCga3 };

struct ModeRow {
  int16_t Driver, Mode, Width, Height;
  uint8_t MaxColor, Palette;
};
// The modes of each driver as the classic library numbers them.
constexpr std::array<ModeRow, 20> ModeTable{{
    {CgaDriver, 0, 320, 200, 3, PaletteCga0},
    {CgaDriver, 1, 320, 200, 3, PaletteCga1},
    {CgaDriver, 2, 320, 200, 3, PaletteCga2},
    {CgaDriver, 3, 320, 200, 3, PaletteCga3},
    {CgaDriver, 4, 640, 200, 1, PaletteMono},
    {McgaDriver, 0, 320, 200, 3, PaletteCga0},
    {McgaDriver, 1, 320, 200, 3, PaletteCga1},
    {McgaDriver, 2, 320, 200, 3, PaletteCga2},
    {McgaDriver, 3, 320, 200, 3, PaletteCga3},
    {McgaDriver, 4, 640, 200, 1, PaletteMono},
    {McgaDriver, 5, 640, 480, 1, PaletteMono},
    {EgaDriver, 0, 640, 200, 15, PaletteEga},
    {EgaDriver, 1, 640, 350, 15, PaletteEga},
    {Ega64Driver, 0, 640, 200, 15, PaletteEga},
    {Ega64Driver, 1, 640, 350, 3, PaletteEga4},
    {EgaMonoDriver, 3, 640, 350, 1, PaletteMono},
    {HercMonoDriver, 0, 720, 348, 1, PaletteMono},
    {VgaDriver, 0, 640, 200, 15, PaletteEga},
    {VgaDriver, 1, 640, 350, 15, PaletteEga},
    {VgaDriver, 2, 640, 480, 15, PaletteEga},
}};

struct HardwareRow {
  const char* Name;       // the machine option
  int16_t Driver;         // what detection reports
  int16_t DetectedMode;   // the highest mode, which detection chooses
  std::array<int16_t, 5> Drivers;   // drivers the hardware runs (0 = none)
};
// Detection as the classic library reports each adapter; an adapter also
// runs the drivers of the older adapters it emulates.
constexpr std::array<HardwareRow, 7> HardwareRows{{
    {"cga", CgaDriver, 4, {CgaDriver, 0, 0, 0, 0}},
    {"mcga", McgaDriver, 5, {McgaDriver, CgaDriver, 0, 0, 0}},
    {"ega", EgaDriver, 1, {EgaDriver, CgaDriver, 0, 0, 0}},
    {"ega64", Ega64Driver, 1, {Ega64Driver, CgaDriver, 0, 0, 0}},
    {"egamono", EgaMonoDriver, 3, {EgaMonoDriver, 0, 0, 0, 0}},
    {"herc", HercMonoDriver, 0, {HercMonoDriver, 0, 0, 0, 0}},
    {"vga", VgaDriver, 2, {VgaDriver, McgaDriver, EgaDriver, Ega64Driver, CgaDriver}},
}};
constexpr int16_t HighestDriverNumber = 10;

constexpr std::array<uint32_t, 16> EgaRgb{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// Colours 1..3 of the four CGA palettes, as EGA colour numbers.
constexpr std::array<std::array<uint8_t, 3>, 4> CgaPalettes{{
    {10, 12, 14}, {11, 13, 15}, {2, 4, 6}, {3, 5, 7}}};

const ModeRow* FindMode(int16_t driver, int16_t mode) {
  for (const ModeRow& row : ModeTable)
    if (row.Driver == driver && row.Mode == mode) return &row;
  return nullptr;
}

const HardwareRow* EmulatedAdapter() {
  for (const HardwareRow& row : HardwareRows)
    if (Machine.Adapter == row.Name) return &row;
  return nullptr;
}

// ---- Patterns ---------------------------------------------------------

constexpr std::array<uint16_t, 4> LinePatterns{0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};

constexpr std::array<std::array<uint8_t, 8>, 12> FillPatterns{{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},   // empty: background
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},   // solid
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},   // line
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},   // light slash
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},   // slash
    {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1},   // backslash
    {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B},   // light backslash
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},   // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},   // cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},   // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},   // wide dots
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},   // close dots
}};

// ---- Fonts ------------------------------------------------------------

constexpr int PcCell = 8;
// The small stroked font at size 4 has a cap height of this many pixels.
constexpr int SmallCapPixelsAtSize4 = 6;
constexpr int NaturalSize = 4;
constexpr uint16_t LargestCharSize = 10;

// Rounds a / b (b > 0) to the nearest integer, halves upwards.
int RoundDiv(int64_t a, int64_t b) {
  int64_t n = 2 * a + b, d = 2 * b;
  int64_t q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return int(q);
}

struct StrokeScale {
  int64_t NumX, DenX, NumY, DenY;   // pixels per font unit as fractions
};
StrokeScale CurrentStrokeScale() {
  const int64_t cap = StrokeFontCapHeight();
  if (Graph.CharSize == UserCharSize)
    return {int64_t(SmallCapPixelsAtSize4) * Graph.UserMultX, cap * Graph.UserDivX,
            int64_t(SmallCapPixelsAtSize4) * Graph.UserMultY, cap * Graph.UserDivY};
  const int64_t n = int64_t(SmallCapPixelsAtSize4) * Graph.CharSize;
  return {n, cap * NaturalSize, n, cap * NaturalSize};
}
int PcScale() { return std::max<int>(1, Graph.CharSize); }

// ---- The one place of clipping ------------------------------------------

bool Ready() {
  if (Graph.Initialized) return true;
  Graph.Result = grNoInitGraph;
  return false;
}

void UpdateClip() {
  if (Graph.ViewClip) {
    Graph.ClipX1 = Graph.ViewX1;
    Graph.ClipY1 = Graph.ViewY1;
    Graph.ClipX2 = Graph.ViewX2;
    Graph.ClipY2 = Graph.ViewY2;
  } else {
    Graph.ClipX1 = 0;
    Graph.ClipY1 = 0;
    Graph.ClipX2 = Graph.Width - 1;
    Graph.ClipY2 = Graph.Height - 1;
  }
}

inline void PutClipped(int x, int y, uint8_t color) {
  if (x < Graph.ClipX1 || x > Graph.ClipX2 || y < Graph.ClipY1 || y > Graph.ClipY2) return;
  Graph.Rows[y][x] = color;
}

// Fills screen row y from x1 to x2 with the 8-pixel pattern byte `bits`
// (set bits in `color`, clear bits in the background 0), clipped.
void FillSpan(int y, int x1, int x2, uint8_t bits, uint8_t color) {
  if (y < Graph.ClipY1 || y > Graph.ClipY2) return;
  x1 = std::max<int>(x1, Graph.ClipX1);
  x2 = std::min<int>(x2, Graph.ClipX2);
  if (x1 > x2) return;
  uint8_t* row = Graph.Rows[y];
  if (bits == 0xFF || bits == 0x00) {
    std::memset(row + x1, bits ? color : 0, size_t(x2 - x1 + 1));
    return;
  }
  // One period of the pattern pixel by pixel, then doubling copies of whole
  // periods, which keep the pattern aligned to the screen.
  const int length = x2 - x1 + 1, period = std::min(length, 8);
  uint8_t* start = row + x1;
  for (int i = 0; i < period; ++i) start[i] = (bits & (0x80 >> ((x1 + i) & 7))) ? color : 0;
  for (int done = period; done < length;) {
    const int chunk = std::min(done, length - done);
    std::memcpy(start + done, start, size_t(chunk));
    done += chunk;
  }
}

void Changed() { ++Graph.Version; }

// The one line loop: Bresenham from (x1, y1) to (x2, y2) in screen pixels.
// Pixel i of the line is drawn when bit 15 - (i mod 16) of the pattern is set;
// a thick line adds the two neighbours across its major axis.
void DrawLineAbs(int x1, int y1, int x2, int y2, uint16_t pattern, bool thick, uint8_t color) {
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  const bool mostlyHorizontal = dx >= -dy;
  int err = dx + dy;
  for (unsigned i = 0;; ++i) {
    if (pattern & (0x8000 >> (i & 15))) {
      PutClipped(x1, y1, color);
      if (thick) {
        if (mostlyHorizontal) {
          PutClipped(x1, y1 - 1, color);
          PutClipped(x1, y1 + 1, color);
        } else {
          PutClipped(x1 - 1, y1, color);
          PutClipped(x1 + 1, y1, color);
        }
      }
    }
    if (x1 == x2 && y1 == y2) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void StyledLine(int x1, int y1, int x2, int y2) {
  const uint16_t pattern =
      Graph.LineStyle == UserBitLn ? Graph.LinePattern : LinePatterns[Graph.LineStyle];
  DrawLineAbs(x1 + Graph.ViewX1, y1 + Graph.ViewY1, x2 + Graph.ViewX1, y2 + Graph.ViewY1, pattern,
              Graph.LineThickness == ThickWidth, Graph.Color);
}

// ---- Text ---------------------------------------------------------------

int64_t StrokeUnits(const std::string& text) {
  int64_t units = 0;
  for (char c : text) units += StrokeFontGlyph(uint8_t(c)).Width;
  return units;
}

void DrawPcText(int x, int top, const std::string& text) {
  const int n = PcScale();
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = PcFontGlyph(uint8_t(text[i]));
    const int gx = x + int(i) * PcCell * n;
    for (int r = 0; r < PcCell; ++r) {
      const uint8_t bits = glyph[r];
      if (!bits) continue;
      for (int b = 0; b < PcCell; ++b) {
        if (!(bits & (0x80 >> b))) continue;
        for (int yy = 0; yy < n; ++yy)
          for (int xx = 0; xx < n; ++xx) PutClipped(gx + b * n + xx, top + r * n + yy, Graph.Color);
      }
    }
  }
}

void DrawStrokeText(int x, int baseline, const std::string& text) {
  const StrokeScale s = CurrentStrokeScale();
  int64_t units = 0;
  for (char c : text) {
    const StrokeGlyph& g = StrokeFontGlyph(uint8_t(c));
    const int ox = x + RoundDiv(units * s.NumX, s.DenX);
    int px = ox, py = baseline;
    for (uint16_t k = 0; k < g.Count; ++k) {
      const StrokePoint& p = g.Points[k];
      const int qx = ox + RoundDiv(int64_t(p.X) * s.NumX, s.DenX);
      const int qy = baseline + RoundDiv(int64_t(p.Y) * s.NumY, s.DenY);
      if (p.PenDown) DrawLineAbs(px, py, qx, qy, 0xFFFF, false, Graph.Color);
      px = qx;
      py = qy;
    }
    units += g.Width;
  }
}

void DrawText(int x, int y, const std::string& text) {
  const int w = TextWidth(text), h = TextHeight(text);
  if (Graph.JustifyH == CenterText) x -= w / 2;
  else if (Graph.JustifyH == RightText) x -= w;
  x += Graph.ViewX1;
  y += Graph.ViewY1;
  if (Graph.Font == SmallFont) {
    // The baseline: the caps stand on y when bottom-justified.
    const int baseline = Graph.JustifyV == TopText ? y + h
                         : Graph.JustifyV == CenterText ? y + h / 2
                                                        : y;
    DrawStrokeText(x, baseline, text);
  } else {
    // The 8 x 8 cell lies wholly above y when bottom-justified, so that a box
    // cleared from y - TextHeight to y - 1 covers it.
    const int top = Graph.JustifyV == TopText ? y : Graph.JustifyV == CenterText ? y - h / 2 : y - h;
    DrawPcText(x, top, text);
  }
  Changed();
}

void GraphDefaults() {
  Graph.ViewX1 = 0;
  Graph.ViewY1 = 0;
  Graph.ViewX2 = Graph.Width - 1;
  Graph.ViewY2 = Graph.Height - 1;
  Graph.ViewClip = true;
  UpdateClip();
  Graph.CurX = 0;
  Graph.CurY = 0;
  Graph.Color = Graph.MaxColor;
  Graph.LineStyle = SolidLn;
  Graph.LinePattern = 0xFFFF;
  Graph.LineThickness = NormWidth;
  Graph.FillStyle = SolidFill;
  Graph.FillColor = Graph.MaxColor;
  Graph.FillBits = FillPatterns[SolidFill];
  Graph.UserFillBits = FillPatterns[SolidFill];
  Graph.Font = DefaultFont;
  Graph.Direction = HorizDir;
  Graph.CharSize = 1;
  Graph.UserMultX = Graph.UserDivX = Graph.UserMultY = Graph.UserDivY = 1;
  Graph.JustifyH = LeftText;
  Graph.JustifyV = TopText;
}

// Enters a mode: a fresh cleared framebuffer and the default settings.
void EnterMode(const ModeRow& row) {
  Graph.Driver = row.Driver;
  Graph.Mode = row.Mode;
  Graph.Width = row.Width;
  Graph.Height = row.Height;
  Graph.MaxColor = row.MaxColor;
  Graph.PaletteKind = row.Palette;
  const size_t bytes = size_t(row.Width) * size_t(row.Height);
  Graph.Pixels = std::make_unique<uint8_t[]>(bytes);   // zeroed: colour 0
  Graph.Rows.resize(size_t(row.Height));
  for (int y = 0; y < row.Height; ++y) Graph.Rows[size_t(y)] = Graph.Pixels.get() + size_t(y) * row.Width;
  Graph.Initialized = true;
  GraphDefaults();
  Changed();
}

bool HardwareRuns(const HardwareRow& hw, int16_t driver) {
  for (int16_t d : hw.Drivers)
    if (d == driver) return true;
  return false;
}

}  // namespace

// ---- Start, modes, results ---------------------------------------------------

void InitGraph(int16_t& driver, int16_t& mode, const std::string& path) {
  (void)path;   // drivers are built in; there is nothing to load from a path
  const HardwareRow* hw = EmulatedAdapter();
  int16_t error = grOk;
  const ModeRow* row = nullptr;
  if (driver < 0 || driver > HighestDriverNumber) {
    error = grInvalidDriver;
  } else if (!hw) {
    error = grNotDetected;
  } else if (driver == Detect) {
    row = FindMode(hw->Driver, hw->DetectedMode);
  } else if (!HardwareRuns(*hw, driver)) {
    error = grNotDetected;
  } else if (!(row = FindMode(driver, mode))) {
    error = grInvalidMode;
  }
  if (error != grOk) {
    driver = error;   // the classic library hands the error back in the driver too
    Graph.Result = error;
    return;
  }
  EnterMode(*row);
  driver = row->Driver;
  mode = row->Mode;
  Graph.Result = grOk;
}

int16_t GraphResult() {
  const int16_t result = Graph.Result;
  Graph.Result = grOk;
  return result;
}

std::string GraphErrorMsg(int16_t code) {
  switch (code) {
    case 0: return "No error";
    case -1: return "(BGI) graphics not installed (use InitGraph)";
    case -2: return "Graphics hardware not detected";
    case -3: return "Device driver file not found";
    case -4: return "Invalid device driver file";
    case -5: return "Not enough memory to load driver";
    case -6: return "Out of memory in scan fill";
    case -7: return "Out of memory in flood fill";
    case -8: return "Font file not found";
    case -9: return "Not enough memory to load font";
    case -10: return "Invalid graphics mode for selected driver";
    case -11: return "Graphics error";
    case -12: return "Graphics I/O error";
    case -13: return "Invalid font file";
    case -14: return "Invalid font number";
    case -16: return "Invalid Printer Initialize";
    case -17: return "Printer Module Not Linked";
    case -18: return "Invalid File Version Number";
    default: return "Graphics error #" + std::to_string(code);
  }
}

void SetGraphMode(int16_t mode) {
  if (!Ready()) return;
  const ModeRow* row = FindMode(Graph.Driver, mode);
  if (!row) {
    Graph.Result = grInvalidMode;
    return;
  }
  EnterMode(*row);
}

int16_t GetGraphMode() { return Graph.Mode; }
int16_t GetMaxX() { return Graph.Width - 1; }
int16_t GetMaxY() { return Graph.Height - 1; }
int16_t GetMaxColor() { return Graph.MaxColor; }
int16_t GetColor() { return Graph.Color; }

void SetViewPort(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip) {
  if (!Ready()) return;
  if (x1 < 0 || y1 < 0 || x2 >= Graph.Width || y2 >= Graph.Height || x1 > x2 || y1 > y2) {
    Graph.Result = grError;
    return;
  }
  Graph.ViewX1 = x1;
  Graph.ViewY1 = y1;
  Graph.ViewX2 = x2;
  Graph.ViewY2 = y2;
  Graph.ViewClip = clip;
  UpdateClip();
  Graph.CurX = 0;
  Graph.CurY = 0;
}

void ClearDevice() {
  if (!Ready()) return;
  std::memset(Graph.Pixels.get(), 0, size_t(Graph.Width) * size_t(Graph.Height));
  Graph.CurX = 0;
  Graph.CurY = 0;
  Changed();
}

void CloseGraph() {
  if (!Graph.Initialized) return;
  Graph.Initialized = false;
  Graph.Rows.clear();
  Graph.Pixels.reset();
  Graph.Width = Graph.Height = 0;
  Graph.ClipX2 = Graph.ClipY2 = -1;
  Changed();
}

// ---- Settings -----------------------------------------------------------

void SetColor(uint16_t color) { Graph.Color = uint8_t(color & Graph.MaxColor); }

void SetLineStyle(uint16_t style, uint16_t pattern, uint16_t thickness) {
  if (style > UserBitLn || (thickness != NormWidth && thickness != ThickWidth)) {
    Graph.Result = grError;
    return;
  }
  Graph.LineStyle = style;
  Graph.LinePattern = pattern;
  Graph.LineThickness = thickness;
}

void SetFillStyle(uint16_t pattern, uint16_t color) {
  // The user pattern is chosen only through SetFillPattern, as in the classic library.
  if (pattern >= UserFill) {
    Graph.Result = grError;
    return;
  }
  Graph.FillStyle = pattern;
  Graph.FillBits = FillPatterns[pattern];
  Graph.FillColor = uint8_t(color & Graph.MaxColor);
}

void SetFillPattern(const std::array<uint8_t, 8>& pattern, uint16_t color) {
  Graph.FillStyle = UserFill;
  Graph.UserFillBits = pattern;
  Graph.FillBits = pattern;
  Graph.FillColor = uint8_t(color & Graph.MaxColor);
}

void SetTextStyle(uint16_t font, uint16_t direction, uint16_t charSize) {
  if (font > 10) {
    Graph.Result = grInvalidFontNum;
    font = DefaultFont;
  } else if (font != DefaultFont && font != SmallFont) {
    // Only the default and the small font are built in; others fall back.
    Graph.Result = grFontNotFound;
    font = DefaultFont;
  }
  if (direction != HorizDir) Graph.Result = grError;   // only horizontal text is drawn
  Graph.Font = font;
  Graph.Direction = HorizDir;
  Graph.CharSize = std::min(charSize, LargestCharSize);
}

void SetUserCharSize(int16_t multX, int16_t divX, int16_t multY, int16_t divY) {
  if (multX <= 0 || divX <= 0 || multY <= 0 || divY <= 0) {
    Graph.Result = grError;
    return;
  }
  Graph.UserMultX = multX;
  Graph.UserDivX = divX;
  Graph.UserMultY = multY;
  Graph.UserDivY = divY;
}

void SetTextJustify(uint16_t horiz, uint16_t vert) {
  if (horiz > RightText || vert > TopText) {
    Graph.Result = grError;
    return;
  }
  Graph.JustifyH = horiz;
  Graph.JustifyV = vert;
}

// ---- Drawing ------------------------------------------------------------

void Bar(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (!Ready()) return;
  int left = std::min(x1, x2) + Graph.ViewX1, right = std::max(x1, x2) + Graph.ViewX1;
  int top = std::min(y1, y2) + Graph.ViewY1, bottom = std::max(y1, y2) + Graph.ViewY1;
  top = std::max<int>(top, Graph.ClipY1);
  bottom = std::min<int>(bottom, Graph.ClipY2);
  for (int y = top; y <= bottom; ++y) FillSpan(y, left, right, Graph.FillBits[y & 7], Graph.FillColor);
  Changed();
}

void Rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (!Ready()) return;
  StyledLine(x1, y1, x2, y1);
  StyledLine(x2, y1, x2, y2);
  StyledLine(x2, y2, x1, y2);
  StyledLine(x1, y2, x1, y1);
  Changed();
}

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (!Ready()) return;
  StyledLine(x1, y1, x2, y2);
  Changed();
}

void MoveTo(int16_t x, int16_t y) {
  Graph.CurX = x;
  Graph.CurY = y;
}
int16_t GetX() { return Graph.CurX; }
int16_t GetY() { return Graph.CurY; }

void OutText(const std::string& text) {
  if (!Ready()) return;
  DrawText(Graph.CurX, Graph.CurY, text);
  // Only left-justified text moves the current position, as in the classic library.
  if (Graph.JustifyH == LeftText)
    Graph.CurX = int16_t(std::min<int>(Graph.CurX + TextWidth(text), INT16_MAX));
}

void OutTextXY(int16_t x, int16_t y, const std::string& text) {
  if (!Ready()) return;
  DrawText(x, y, text);
}

int16_t TextWidth(const std::string& text) {
  int64_t width;
  if (Graph.Font == SmallFont) {
    const StrokeScale s = CurrentStrokeScale();
    width = RoundDiv(int64_t(StrokeUnits(text)) * s.NumX, s.DenX);
  } else {
    width = int64_t(text.size()) * PcCell * PcScale();
  }
  return int16_t(std::min<int64_t>(width, INT16_MAX));   // a huge text does not wrap negative
}

int16_t TextHeight(const std::string& text) {
  (void)text;   // every text of a font has the font's height
  if (Graph.Font == SmallFont) {
    // Measured the way the cap line is drawn: the caps' top row lies
    // TextHeight rows above the baseline.
    const StrokeScale s = CurrentStrokeScale();
    return int16_t(-RoundDiv(-int64_t(StrokeFontCapHeight()) * s.NumY, s.DenY));
  }
  return int16_t(PcCell * PcScale());
}

void PutPixel(int16_t x, int16_t y, uint16_t color) {
  if (!Ready()) return;
  PutClipped(x + Graph.ViewX1, y + Graph.ViewY1, uint8_t(color & Graph.MaxColor));
  Changed();
}

uint16_t GetPixel(int16_t x, int16_t y) {
  if (!Graph.Initialized) return 0;
  const int sx = x + Graph.ViewX1, sy = y + Graph.ViewY1;
  if (sx < 0 || sy < 0 || sx >= Graph.Width || sy >= Graph.Height) return 0;
  return Graph.Rows[sy][sx];
}

// ---- The framebuffer --------------------------------------------------------

bool GraphicsOn() { return Graph.Initialized; }
int16_t FramebufferWidth() { return Graph.Width; }
int16_t FramebufferHeight() { return Graph.Height; }

uint8_t* FramebufferRow(int16_t y) {
  if (!Graph.Initialized || y < 0 || y >= Graph.Height) return nullptr;
  return Graph.Rows[y];
}

uint32_t PaletteRgb(uint8_t color) {
  switch (Graph.PaletteKind) {
    case PaletteMono: return (color & 1) ? 0xFFFFFF : 0x000000;
    case PaletteEga4: return EgaRgb[color & 3];
    case PaletteCga0:
    case PaletteCga1:
    case PaletteCga2:
    case PaletteCga3:
      color &= 3;
      return color ? EgaRgb[CgaPalettes[Graph.PaletteKind - PaletteCga0][color - 1]] : 0x000000;
    default: return EgaRgb[color & 15];
  }
}

uint32_t FramebufferVersion() { return Graph.Version; }
void MarkFramebufferChanged() { Changed(); }
