// Graph windows: world rectangles in floating point mapped onto the current
// window, lines between world points clipped by the toolkit's own clipping,
// and texts and labels in the small stroked font placed at world points.
#pragma once
#include <array>
#include <cstdint>
#include <string>

constexpr int16_t GraphWindowCount = 10;

// X1/Y1 map to the window's left/top edges, X2/Y2 to its right/bottom edges.
struct GraphWindow {
  double X1 = 0.0;
  double Y1 = 0.0;
  double X2 = 0.0;
  double Y2 = 0.0;
};

struct GraphWindowState {
  std::array<GraphWindow, GraphWindowCount> GraphWindowTable{};   // number n is [n - 1]
  int16_t HighestGraphWindow = 1;
  GraphWindow WorldRect{};   // the selected graph window's coordinates
  // The mapping, valid from the last SelectWindow.
  double ScaleX = 0.0;
  double ScaleY = 0.0;
  double OffsetX = 0.0;
  double OffsetY = 0.0;
};
inline GraphWindowState Gw;

void DefineGraphWindow(int16_t n, double x1, double y1, double x2, double y2);
void SelectGraphWindow(int16_t n);
// Recomputes the mapping of WorldRect onto the current rectangle (SelectWindow calls it).
void ComputeWorldMapping();

int16_t WorldToScreenX(double x);
int16_t WorldToScreenY(double y);

// Clips a pixel segment to the current rectangle, in place; true when a part
// is left to draw.
bool ClipSegment(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2);
void WorldLine(double x1, double y1, double x2, double y2);
void ClippedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void ClipOn();
void ClipOff();

void SmallTextAt(int16_t x, int16_t y, int16_t size, const std::string& text);
void WorldText(double x, double y, int16_t size, const std::string& text);
void LabelAt(int16_t x, int16_t y, int16_t size, const std::string& text);
void WorldLabel(double x, double y, int16_t size, const std::string& text);
