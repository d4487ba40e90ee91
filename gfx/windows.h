// The 50 numbered windows: rectangles on the 8-pixel column grid and on pixel
// rows, each with a title that framing turns into a label bar in the small
// stroked font. One window is current; filling, framing and the graph
// operations act on it. On top of them sit the main program's box operations
// (shadow, opened window, titled box, two-label box, backdrop) and GridLine.
#pragma once
#include <array>
#include <cstdint>
#include <string>

constexpr int16_t WindowCount = 50;
constexpr size_t ToolkitTextLength = 80;   // the toolkit keeps at most 80 characters of a text

// The window the box operations use, and the fill of the screen backdrop
// (9 is the interleave pattern).
constexpr int16_t PopupWindow = 50;
constexpr uint8_t BackdropFill = 9;
// FillWindow's own pattern number: a one-pixel checkerboard.
constexpr uint8_t CheckerFill = 12;
constexpr std::array<uint8_t, 8> CheckerPattern{0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

struct WindowRecord {
  int16_t FirstColumn = 0;   // grid column of the left edge (pixel column FirstColumn * 8)
  int16_t Top = 0;           // pixel row of the top edge
  int16_t LastColumn = 0;    // grid column of the right edge (pixel column LastColumn * 8 + 7)
  int16_t Bottom = 0;        // pixel row of the bottom edge
  std::string Title;         // at most 80 characters
  bool LabelDrawn = false;   // a bar was drawn and the rectangle no longer includes its rows
  bool LabelOnTop = true;    // the drawn bar lies above the rectangle (else below)
};

struct WindowRect {
  int16_t FirstColumn = 0;
  int16_t Top = 0;
  int16_t LastColumn = 0;
  int16_t Bottom = 0;
};

struct WindowState {
  std::array<WindowRecord, WindowCount> WindowTable{};   // window n is WindowTable[n - 1]
  int16_t CurrentWindow = 1;
  int16_t HighestWindow = 1;   // highest number SelectWindow accepts
  WindowRect Current{};        // copy of the current window's rectangle, taken by SelectWindow
};
inline WindowState Win;

// Window n's record; n must lie in 1..50.
WindowRecord& WindowEntry(int16_t n);

void DefineWindow(int16_t n, int16_t firstColumn, int16_t top, int16_t lastColumn, int16_t bottom);
void SetWindowTitle(int16_t n, const std::string& text);
void SelectWindow(int16_t n);
void FillWindow(uint8_t pattern);
void FrameWindow();
void EnableLabelBars();
void LabelBarsTop();
void LabelBarsBottom();

// Box operations; rows are text rows (TextRowY with fraction 0).
void DrawShadow(int16_t firstColumn, int16_t firstRow, int16_t lastColumn, int16_t lastRow);
void OpenWindow(int16_t n, int16_t pattern);   // pattern < 0: framed, not filled
void OpenTitledBox(int16_t firstColumn, int16_t firstRow, int16_t lastColumn, int16_t lastRow,
                   const std::string& title);
void OpenTwoLabelBox(int16_t firstColumn, int16_t firstRow, int16_t lastColumn, int16_t lastRow,
                     const std::string& topTitle, const std::string& bottomTitle);
void ClearBackdrop();

// A line through the middle of text rows, with a background-coloured shadow
// one column right and a quarter row lower while ShadowsOn is set.
void GridLine(uint8_t firstColumn, uint8_t firstRow, uint8_t lastColumn, uint8_t lastRow);
