// Graphics start-up and the screen measures every drawing operation uses:
// a grid of 25 text rows with 8-pixel columns, the text baseline, the column
// limit, the label-bar height, the colours and the toolkit's switches.
#pragma once
#include <array>
#include <cstdint>
#include <string>

struct AdapterRow {
  const char* Name;
  uint8_t LabelBarHeight;
  uint16_t VideoSegment;
};
constexpr std::array<AdapterRow, 11> AdapterTable{{
    {"Detect", 0, 0x0000},  {"CGA", 7, 0xB800},      {"MCGA", 7, 0xB800},
    {"EGA", 9, 0xA000},     {"EGA64", 7, 0xA000},    {"EGAMono", 9, 0xA000},
    {"RESERVED", 0, 0x0000}, {"HercMono", 9, 0xB000}, {"ATT400", 9, 0xB800},
    {"VGA", 9, 0xA000},     {"PC3270", 9, 0xB800},
}};

struct ScreenState {
  // Measures, fixed by GraphicsStart for the whole run.
  int16_t DriverNumber = 0;
  int16_t ModeNumber = 0;
  int16_t MaxX = 0;
  int16_t MaxY = 0;
  uint8_t MaxColor = 0;
  uint8_t CellWidth = 8;
  uint8_t CellHeight = 0;
  uint8_t QuarterCell = 0;
  int16_t BaselineOffset = 0;
  uint8_t ColumnLimit = 0;
  uint8_t LabelBarHeight = 0;
  uint16_t VideoSegment = 0;
  // Colours.
  uint8_t BackColor = 0;
  uint8_t DrawColor = 0;
  uint8_t LabelBarFill = 0;
  uint8_t LabelBarInk = 0;
  uint8_t LabelBoxFill = 0;
  uint8_t LabelBoxInk = 0;
  // Switches.
  bool GraphicsActive = false;
  bool ClipEnabled = true;
  bool RawPixels = false;
  bool LabelBarsEnabled = true;
  bool LabelBarTop = true;
  bool ShadowsOn = false;
};
inline ScreenState Scr;

// CGA, MCGA and EGA64: the small screens the toolkit treats differently.
bool CgaGroup();
int16_t TextRowY(int16_t row, int16_t fraction);
int16_t ClampColumn(int16_t column);

// Sets up the toolkit's tables for GraphicsStart (gfx/windows.cpp): every
// graph window and window whole-screen, saved images emptied, graph window 1
// and window 1 selected.
void ResetToolkitTables();

void GraphicsStart();
void ShowGraphicsSetup();
void GraphicsClear();
void GraphicsEnd();

// Text on the character grid.
void TextAt(int16_t column, int16_t row, const std::string& text);
void NumberAt(int16_t column, int16_t row, int16_t value);
std::string NumberText(int16_t value, uint8_t width);
