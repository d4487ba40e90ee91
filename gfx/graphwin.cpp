#include "gfx/graphwin.h"

#include <cmath>

#include "gfx/errors.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "platform/graph.h"

namespace {

constexpr int16_t DefineProcedure = 1, SelectProcedure = 2;
constexpr int16_t BadNumber = 2, BadCoordinates = 3;
constexpr double CoordinateLimit = 32767.0;

// A floating-point value limited to -32767..32767 and truncated toward zero.
// NaN (a world point computed from nothing) goes off the screen to the left or top.
int32_t LimitAndTruncate(double t) {
  if (std::isnan(t)) return -32767;
  if (t > CoordinateLimit) return 32767;
  if (t < -CoordinateLimit) return -32767;
  return static_cast<int32_t>(t);
}

// A coordinate result stored as a 16-bit value. A moved end point can lie
// beyond the 16-bit range; it is held at the range's end instead of wrapping,
// so that it stays outside the rectangle it was found outside of.
int16_t Store16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

int RegionCode(int32_t v, int32_t lo, int32_t hi) { return v < lo ? -1 : (v > hi ? 1 : 0); }

// q / r * p, limited and truncated; differences are formed in 32 bits so that
// far-apart 16-bit coordinates do not wrap.
int32_t D(int32_t p, int32_t q, int32_t r) {
  if (r == 0) return 0;   // the steps never divide by a zero difference; kept safe anyway
  return LimitAndTruncate(static_cast<double>(q) / static_cast<double>(r) * static_cast<double>(p));
}

int16_t Truncated(double v) { return static_cast<int16_t>(LimitAndTruncate(v)); }

}  // namespace

void DefineGraphWindow(int16_t n, double x1, double y1, double x2, double y2) {
  if (n < 1 || n > GraphWindowCount) {
    ToolkitError(DefineProcedure, BadNumber);
    return;
  }
  if (x1 == x2 || y1 == y2) {
    ToolkitError(DefineProcedure, BadCoordinates);
    return;
  }
  Gw.GraphWindowTable[static_cast<size_t>(n - 1)] = GraphWindow{x1, y1, x2, y2};
  if (Gw.HighestGraphWindow < n) Gw.HighestGraphWindow = n;
}

void SelectGraphWindow(int16_t n) {
  if (n < 1 || n > Gw.HighestGraphWindow) {
    ToolkitError(SelectProcedure, BadNumber);
    return;
  }
  Gw.WorldRect = Gw.GraphWindowTable[static_cast<size_t>(n - 1)];
}

void ComputeWorldMapping() {
  const WindowRect& r = Win.Current;
  const GraphWindow& g = Gw.WorldRect;
  const double width = g.X2 - g.X1, height = g.Y2 - g.Y1;
  // A world rectangle of no extent exists only before graphics start-up.
  Gw.ScaleX = width != 0.0 ? ((r.LastColumn - r.FirstColumn) * 8.0 + 7.0) / width : 0.0;
  Gw.ScaleY = height != 0.0 ? (r.Bottom - r.Top) / height : 0.0;
  Gw.OffsetX = r.FirstColumn * 8.0 - g.X1 * Gw.ScaleX;
  Gw.OffsetY = r.Top - g.Y1 * Gw.ScaleY;
}

int16_t WorldToScreenX(double x) { return Truncated(x * Gw.ScaleX + Gw.OffsetX); }
int16_t WorldToScreenY(double y) { return Truncated(y * Gw.ScaleY + Gw.OffsetY); }

bool ClipSegment(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2) {
  if (!Scr.ClipEnabled) return true;
  const WindowRect& r = Win.Current;
  const int32_t left = r.FirstColumn * 8, right = r.LastColumn * 8 + 7;
  const int32_t top = r.Top, bottom = r.Bottom;
  int a1 = RegionCode(x1, left, right), b1 = RegionCode(y1, top, bottom);
  int a2 = RegionCode(x2, left, right), b2 = RegionCode(y2, top, bottom);
  if (a1 == 0 && b1 == 0 && a2 == 0 && b2 == 0) return true;

  // Cut at the vertical edges first.
  if (x1 != x2) {
    if (a1 != 0) {
      const int32_t e = a1 < 0 ? left : right;
      if (y1 != y2) y1 = Store16(y1 + D(e - x1, y2 - y1, x2 - x1));
      x1 = Store16(e);
    }
    if (a2 != 0 && x1 != x2) {
      const int32_t e = a2 < 0 ? left : right;
      if (y1 != y2) y2 = Store16(y1 + D(e - x1, y2 - y1, x2 - x1));
      x2 = Store16(e);
    }
    b1 = RegionCode(y1, top, bottom);
    b2 = RegionCode(y2, top, bottom);
  }
  // Then at the horizontal ones.
  if (y1 != y2) {
    if (b1 != 0) {
      const int32_t e = b1 < 0 ? top : bottom;
      if (x1 != x2) x1 = Store16(x1 + D(e - y1, x2 - x1, y2 - y1));
      y1 = Store16(e);
    }
    if (b2 != 0) {
      const int32_t e = b2 < 0 ? top : bottom;
      if (x1 != x2) x2 = Store16(x1 + D(e - y1, x2 - x1, y2 - y1));
      y2 = Store16(e);
    }
  }
  // Whatever still has an end outside is rejected.
  if (RegionCode(y1, top, bottom) != 0 || RegionCode(y2, top, bottom) != 0) return false;
  return RegionCode(x1, left, right) == 0 && RegionCode(x2, left, right) == 0;
}

void WorldLine(double x1, double y1, double x2, double y2) {
  if (Scr.RawPixels) {
    Line(Truncated(x1), Truncated(y1), Truncated(x2), Truncated(y2));
    return;
  }
  int16_t px1 = WorldToScreenX(x1), py1 = WorldToScreenY(y1);
  int16_t px2 = WorldToScreenX(x2), py2 = WorldToScreenY(y2);
  if (ClipSegment(px1, py1, px2, py2)) Line(px1, py1, px2, py2);
}

void ClippedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (ClipSegment(x1, y1, x2, y2)) Line(x1, y1, x2, y2);
}

void ClipOn() { Scr.ClipEnabled = true; }
void ClipOff() { Scr.ClipEnabled = false; }

void SmallTextAt(int16_t x, int16_t y, int16_t size, const std::string& text) {
  SetTextStyle(SmallFont, HorizDir, static_cast<uint16_t>(CgaGroup() ? size - 1 : size));
  const std::string shown = text.substr(0, ToolkitTextLength);
  const int16_t advance = static_cast<int16_t>(TextWidth("W") + 1);
  for (char c : shown) {
    OutTextXY(x, y, std::string(1, c));
    x = static_cast<int16_t>(x + advance);   // the same advance for every character
  }
}

void WorldText(double x, double y, int16_t size, const std::string& text) {
  if (Scr.RawPixels)
    SmallTextAt(Truncated(x), Truncated(y), size, text);
  else
    SmallTextAt(WorldToScreenX(x), WorldToScreenY(y), size, text);
}

void LabelAt(int16_t x, int16_t y, int16_t size, const std::string& text) {
  const std::string shown = text.substr(0, ToolkitTextLength);
  const int16_t mx = static_cast<int16_t>(x + Scr.CellWidth / 2);
  const int16_t my = static_cast<int16_t>(y + Scr.CellHeight / 4);
  if (CgaGroup()) {
    SetUserCharSize(size, static_cast<int16_t>(size - 1), static_cast<int16_t>(size - 2),
                    static_cast<int16_t>(size - 1));
    SetTextStyle(SmallFont, HorizDir, UserCharSize);
  } else {
    SetTextStyle(SmallFont, HorizDir, static_cast<uint16_t>(size));
  }
  const int16_t width = TextWidth(shown), height = TextHeight("Q");
  SetFillStyle(EmptyFill, 0);
  Bar(static_cast<int16_t>(mx - 1), static_cast<int16_t>(my - height - 1),
      static_cast<int16_t>(mx + width), my);
  SetFillStyle(SolidFill, Scr.LabelBoxFill);
  Bar(static_cast<int16_t>(x - 1), static_cast<int16_t>(y - height), static_cast<int16_t>(x + width),
      static_cast<int16_t>(y + 1));
  SetColor(Scr.LabelBoxInk);
  OutTextXY(x, y, shown);
  SetColor(Scr.DrawColor);
}

void WorldLabel(double x, double y, int16_t size, const std::string& text) {
  if (Scr.RawPixels)
    LabelAt(Truncated(x), Truncated(y), size, text);
  else
    LabelAt(WorldToScreenX(x), WorldToScreenY(y), size, text);
}
