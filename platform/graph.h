// Graphics library of the emulated PC: a BGI-style API drawing into an
// indexed framebuffer (one colour number per pixel). The adapter is emulated
// and chosen when the machine starts (see options.h); detection reports it
// the way the classic library did. Nothing here knows about windows on the
// host: the presenter (host/present) shows the framebuffer.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Driver numbers reported by detection.
constexpr int16_t Detect = 0, CgaDriver = 1, McgaDriver = 2, EgaDriver = 3, Ega64Driver = 4,
                  EgaMonoDriver = 5, HercMonoDriver = 7, VgaDriver = 9;
// Result codes (GraphResult).
constexpr int16_t grOk = 0, grNoInitGraph = -1, grNotDetected = -2, grFileNotFound = -3,
                  grInvalidDriver = -4, grNoLoadMem = -5, grFontNotFound = -8,
                  grInvalidMode = -10, grError = -11, grInvalidFont = -13, grInvalidFontNum = -14;
// Fonts, directions, sizes.
constexpr uint16_t DefaultFont = 0, SmallFont = 2;
constexpr uint16_t HorizDir = 0;
constexpr uint16_t UserCharSize = 0;
// Line styles and widths.
constexpr uint16_t SolidLn = 0, DottedLn = 1, CenterLn = 2, DashedLn = 3, UserBitLn = 4;
constexpr uint16_t NormWidth = 1, ThickWidth = 3;
// Fill patterns 0..11 as in the classic library; 12 = user pattern.
constexpr uint16_t EmptyFill = 0, SolidFill = 1, LineFill = 2, LtSlashFill = 3, SlashFill = 4,
                   BkSlashFill = 5, LtBkSlashFill = 6, HatchFill = 7, XHatchFill = 8,
                   InterleaveFill = 9, WideDotFill = 10, CloseDotFill = 11, UserFill = 12;
// Text justification.
constexpr uint16_t LeftText = 0, CenterText = 1, RightText = 2, BottomText = 0, TopText = 2;

// The adapter's state: mode, framebuffer and the drawing settings. Tests reset
// it by assigning a fresh record (Graph = GraphState{}), which also frees the
// framebuffer. The record moves but does not copy (the row table points into
// the framebuffer).
struct GraphState {
  bool Initialized = false;   // between a successful InitGraph and CloseGraph
  int16_t Result = grOk;      // what GraphResult returns next
  int16_t Driver = 0, Mode = 0;
  int16_t Width = 0, Height = 0;
  uint8_t MaxColor = 0;
  uint8_t PaletteKind = 0;    // index into the palette table of graph.cpp
  std::unique_ptr<uint8_t[]> Pixels;
  std::vector<uint8_t*> Rows;
  // Viewport in screen pixels, and the clip rectangle derived from it.
  int16_t ViewX1 = 0, ViewY1 = 0, ViewX2 = 0, ViewY2 = 0;
  bool ViewClip = true;
  int16_t ClipX1 = 0, ClipY1 = 0, ClipX2 = -1, ClipY2 = -1;
  int16_t CurX = 0, CurY = 0;   // current position, viewport-relative
  uint8_t Color = 0;
  uint16_t LineStyle = SolidLn, LinePattern = 0xFFFF, LineThickness = NormWidth;
  uint16_t FillStyle = SolidFill;
  uint8_t FillColor = 0;
  std::array<uint8_t, 8> FillBits{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<uint8_t, 8> UserFillBits{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint16_t Font = DefaultFont, Direction = HorizDir, CharSize = 1;
  int16_t UserMultX = 1, UserDivX = 1, UserMultY = 1, UserDivY = 1;
  uint16_t JustifyH = LeftText, JustifyV = TopText;
  uint32_t Version = 0;
};
inline GraphState Graph;

void InitGraph(int16_t& driver, int16_t& mode, const std::string& path);
int16_t GraphResult();                 // returns and clears the last result
std::string GraphErrorMsg(int16_t code);
void SetGraphMode(int16_t mode);
int16_t GetGraphMode();
int16_t GetMaxX();
int16_t GetMaxY();
int16_t GetMaxColor();
int16_t GetColor();
void SetViewPort(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool clip);
void ClearDevice();                    // clears the viewport's screen, home position
void CloseGraph();
void SetColor(uint16_t color);
void SetLineStyle(uint16_t style, uint16_t pattern, uint16_t thickness);
void SetFillStyle(uint16_t pattern, uint16_t color);
void SetFillPattern(const std::array<uint8_t, 8>& pattern, uint16_t color);
void SetTextStyle(uint16_t font, uint16_t direction, uint16_t charSize);
void SetUserCharSize(int16_t multX, int16_t divX, int16_t multY, int16_t divY);
void SetTextJustify(uint16_t horiz, uint16_t vert);
void Bar(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void Rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void MoveTo(int16_t x, int16_t y);
int16_t GetX();
int16_t GetY();
void OutText(const std::string& text);   // at the current position, advancing it
void OutTextXY(int16_t x, int16_t y, const std::string& text);
int16_t TextWidth(const std::string& text);
int16_t TextHeight(const std::string& text);
void PutPixel(int16_t x, int16_t y, uint16_t color);
uint16_t GetPixel(int16_t x, int16_t y);

// The framebuffer itself, for the toolkit's pixel copies of saved screen
// areas and for the presenter and the harness's pictures. Rows are
// FramebufferWidth() bytes long, one colour number per byte.
bool GraphicsOn();                     // between InitGraph and CloseGraph
int16_t FramebufferWidth();
int16_t FramebufferHeight();
uint8_t* FramebufferRow(int16_t y);
// RGB of a colour number in the current mode (EGA default palette; two-colour
// modes black and white).
uint32_t PaletteRgb(uint8_t color);
// Counts every change to the framebuffer; the presenter redraws when it moves.
uint32_t FramebufferVersion();
void MarkFramebufferChanged();
