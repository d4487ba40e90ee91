// Graphics start-up, the screen measures derived from the mode, the set-up
// screen, and text and numbers on the 25-row character grid.
#include "gfx/screen.h"

#include <algorithm>

#include "gfx/errors.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/halt.h"
#include "platform/machine.h"

namespace {

constexpr int GridRows = 25;
constexpr int HerculesColumnShift = 4;   // centres the 80-column layout on the 90-column screen
constexpr uint8_t HerculesColumnLimit = 89;
constexpr size_t MaxTextLength = 80;
constexpr size_t NumberAtLength = 5;
constexpr uint8_t EgaLabelBoxFill = 4;   // red on the colour EGA screens
constexpr uint16_t SetupDelayMs = 4000;

// Positions are 16-bit; a far-off position is pinned to the 16-bit range
// instead of wrapping round onto the screen.
int16_t Pin16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

bool EgaColours() {
  return Scr.DriverNumber == EgaDriver || Scr.DriverNumber == Ega64Driver ||
         Scr.DriverNumber == VgaDriver;
}

// The pixel position of grid column c and the baseline of text row r.
int16_t GridX(int16_t column) { return Pin16(ClampColumn(column) * Scr.CellWidth); }
int16_t BaselineY(int16_t row) { return Pin16(row * Scr.CellHeight + Scr.BaselineOffset); }

void TextFillAndStyle() {
  SetFillStyle(EmptyFill, 0);
  SetTextStyle(DefaultFont, HorizDir, 1);
}

}  // namespace

bool CgaGroup() { return Scr.DriverNumber < EgaDriver || Scr.DriverNumber == Ega64Driver; }

int16_t TextRowY(int16_t row, int16_t fraction) {
  int y = row * Scr.CellHeight;
  if (fraction != 0) y += Scr.CellHeight / fraction;   // truncates toward zero
  return int16_t(std::clamp(y, 0, int(Scr.MaxY)));
}

int16_t ClampColumn(int16_t column) {
  int c = column;
  if (Scr.DriverNumber == HercMonoDriver) c += HerculesColumnShift;
  return int16_t(std::clamp(c, 0, int(Scr.ColumnLimit)));
}

void GraphicsStart() {
  // Errors during start-up are shown and waited for instead of ending the run.
  Scr.GraphicsActive = false;
  Err.ErrorPause = true;
  Err.ErrorsFatal = false;
  // Text output always reaches the graphics screen (platform/console.h), so
  // there is no DirectVideo to switch off; the drivers and the small font are
  // built in, so there is nothing to register.

  int16_t driver = Detect;
  InitGraph(driver, Scr.ModeNumber, "");
  const int16_t result = GraphResult();
  if (result != grOk) {
    WriteLine("Graphics error: " + GraphErrorMsg(result));
    Halt(1);
  }
  Scr.DriverNumber = driver;
  // Modes whose video memory is laid out like CGA's and EGA's.
  if (driver == McgaDriver) SetGraphMode(4);
  if (driver == VgaDriver) SetGraphMode(1);

  Scr.MaxColor = uint8_t(GetMaxColor());
  Scr.MaxX = GetMaxX();
  Scr.MaxY = GetMaxY();
  const AdapterRow& row = AdapterTable[size_t(std::clamp<int>(driver, 0, AdapterTable.size() - 1))];
  Scr.LabelBarHeight = row.LabelBarHeight;
  Scr.VideoSegment = row.VideoSegment;

  Scr.BackColor = 0;
  Scr.DrawColor = Scr.MaxColor;
  Scr.LabelBarFill = Scr.MaxColor;
  Scr.LabelBarInk = 0;
  Scr.LabelBoxFill = Scr.MaxColor;
  Scr.LabelBoxInk = 0;
  if (EgaColours()) {
    Scr.LabelBoxFill = EgaLabelBoxFill;
    Scr.LabelBoxInk = Scr.MaxColor;
  }

  Scr.ColumnLimit = driver == HercMonoDriver ? HerculesColumnLimit : uint8_t((Scr.MaxX + 1) / 8);
  Scr.CellHeight = uint8_t((Scr.MaxY + 3) / GridRows);
  Scr.CellWidth = 8;
  Scr.QuarterCell = uint8_t(Scr.CellHeight / 4);
  Scr.BaselineOffset = CgaGroup() ? 1 : -2;

  ResetToolkitTables();
  Err.ErrorsFatal = true;
  SetColor(Scr.MaxColor);

  Scr.ClipEnabled = true;
  Scr.RawPixels = false;
  Err.ErrorPause = true;
  Scr.LabelBarsEnabled = true;
  Scr.LabelBarTop = true;
  Err.LastToolkitError = -1;

  SetLineStyle(SolidLn, 0, NormWidth);
  GraphicsClear();
}

void ShowGraphicsSetup() {
  const std::string name =
      AdapterTable[size_t(std::clamp<int>(Scr.DriverNumber, 0, AdapterTable.size() - 1))].Name;
  Scr.ModeNumber = GetGraphMode();

  SetViewPort(0, 0, Scr.MaxX, Scr.MaxY, true);
  SetColor(Scr.MaxColor);
  ClearDevice();
  SetTextStyle(DefaultFont, HorizDir, 1);
  SetLineStyle(SolidLn, 0, NormWidth);
  SetFillStyle(EmptyFill, 0);
  SetTextJustify(LeftText, BottomText);

  TextAt(1, 1, "Making Window Files for listed Graphics mode ...");
  TextAt(1, 3, "Graphics device    : " + name);
  TextAt(1, 4, "Graphics mode      : " + NumberText(Scr.ModeNumber, 2));
  TextAt(1, 5, "Screen resolution  : (0, 0," + NumberText(GetMaxX(), 3) + "," +
                   NumberText(GetMaxY(), 3) + ")");
  TextAt(1, 6, "Maximum Color      : " + NumberText(GetMaxColor(), 3));
  TextAt(1, 7, "Current color      : " + NumberText(GetColor(), 3));

  Delay(StartNoticeMs(SetupDelayMs));
}

void GraphicsClear() {
  ClearDevice();
  Scr.GraphicsActive = true;
}

void GraphicsEnd() {
  CloseGraph();
  ClrScr();
  Scr.GraphicsActive = false;
}

void TextAt(int16_t column, int16_t row, const std::string& text) {
  const std::string s = text.substr(0, MaxTextLength);
  if (!Scr.GraphicsActive) return;
  const int16_t x = GridX(column), y = BaselineY(row);
  TextFillAndStyle();
  Bar(x, Pin16(y - TextHeight("Q")), Pin16(x + TextWidth(s)), Pin16(y - 1));
  MoveTo(x, y);
  OutText(s);
}

void NumberAt(int16_t column, int16_t row, int16_t value) {
  if (!Scr.GraphicsActive) return;
  const int16_t x = GridX(column), y = BaselineY(row);
  const std::string s = NumberText(value, 3).substr(0, NumberAtLength);
  TextFillAndStyle();
  // One row less at the bottom than TextAt: digits have nothing in the cell's last row.
  Bar(x, Pin16(y - TextHeight("Q")), Pin16(x + TextWidth(s)), Pin16(y - 2));
  MoveTo(x, y);
  OutText(s);
}

std::string NumberText(int16_t value, uint8_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}
