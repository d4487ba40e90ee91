/*
 * Keeps the table of numbered windows and draws their fills, frames, label bars, shadows and
 * boxes. DefineWindow writes a record in Win.WindowTable, SelectWindow copies its rectangle to
 * Win.Current, and filling and framing take their pixels from that copy, so a changed definition
 * shows only once it is selected again. The working order is define, title, select, fill, frame,
 * because defining clears the title and framing may shrink the window. The box operations share
 * PopupWindow, so each call overwrites the definition left by the one before.
 */
#include "gfx/windows.h"

#include <algorithm>
#include <cstdlib>

#include "gfx/errors.h"
#include "gfx/graphwin.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "platform/graph.h"

namespace {

constexpr int16_t DefineProcedure = 3, SelectProcedure = 4;
constexpr int16_t BadNumber = 2, BadRectangle = 3;

bool ValidNumber(int16_t n) { return n >= 1 && n <= WindowCount; }

// Edges are inclusive, so equal edges pass: columns 5..5 make a window 8 pixels wide, pixels
// 40..47.
bool ValidRectangle(int16_t firstColumn, int16_t top, int16_t lastColumn, int16_t bottom) {
  return firstColumn <= lastColumn && top <= bottom && firstColumn >= 0 &&
         lastColumn <= Scr.ColumnLimit && top >= 0 && bottom <= Scr.MaxY;
}

// Stores a checked rectangle: the part of a definition that the label-bar
// drawing shares (no column clamping, title and LabelOnTop untouched).
bool StoreRectangle(int16_t n, int16_t firstColumn, int16_t top, int16_t lastColumn, int16_t bottom) {
  // Both checks run before the first write, so a refused call leaves the old record intact.
  if (!ValidNumber(n)) {
    ToolkitError(DefineProcedure, BadNumber);
    return false;
  }
  if (!ValidRectangle(firstColumn, top, lastColumn, bottom)) {
    ToolkitError(DefineProcedure, BadRectangle);
    return false;
  }
  WindowRecord& w = WindowEntry(n);
  // The new rectangle has no rows cut out for a bar; a leftover true would make the next
  // DrawLabelBar enlarge it by a bar height.
  w.LabelDrawn = false;
  w.FirstColumn = firstColumn;
  w.Top = top;
  w.LastColumn = lastColumn;
  w.Bottom = bottom;
  if (Win.HighestWindow < n) Win.HighestWindow = n;
  return true;
}

// The plain redefinition of the current window used while drawing a label bar.
bool PlainRedefine(int16_t n, int16_t top, int16_t bottom) {
  const WindowRecord& w = WindowEntry(n);
  // The stored columns have already been through ClampColumn (0 is kept as 4 on Hercules), so they
  // go straight to StoreRectangle.
  return StoreRectangle(n, w.FirstColumn, top, w.LastColumn, bottom);
}

int16_t LeftPixel(int16_t column) { return static_cast<int16_t>(column * 8); }
int16_t RightPixel(int16_t column) { return static_cast<int16_t>(column * 8 + 7); }

// Cuts the bar's rows off one edge, stores and selects the smaller rectangle, then draws bar,
// title and frame. With a 9-row bar on top, rows 20..100 become bar 20..28 and window 29..100. The
// window must be taller than the bar, which FrameWindow checks, or the redefinition would be
// refused.
void DrawLabelBar(int16_t n, int16_t left, int16_t right) {
  WindowRecord& w = WindowEntry(n);
  const int16_t barHeight = Scr.LabelBarHeight;
  // Framed with a bar before: give its rows back first so the window does not shrink twice.
  if (w.LabelDrawn) {
    // A bottom bar on row 199 of a small screen took one row less: the rows
    // given back stop at the last row instead of failing the redefinition.
    if (w.LabelOnTop)
      PlainRedefine(n, static_cast<int16_t>(w.Top - barHeight), w.Bottom);
    else
      PlainRedefine(n, w.Top, static_cast<int16_t>(std::min<int>(w.Bottom + barHeight, Scr.MaxY)));
    SelectWindow(n);
  }
  // w refers to the table record, so these are the full rows again if a bar was given back above.
  const int16_t top = w.Top, bottom = w.Bottom;
  int16_t newTop = top, newBottom = bottom, barFirst = 0, barLast = 0;
  if (Scr.LabelBarTop) {
    newTop = static_cast<int16_t>(top + barHeight);
    barFirst = top;
    barLast = static_cast<int16_t>(top + barHeight - 1);
  } else {
    barLast = bottom;
    // With a 7-row bar the window ends at 193 and the bar fills 194..199, six rows.
    if (CgaGroup() && bottom == 199) {
      // The last row of a 200-line screen: the bar is one row shorter.
      newBottom = static_cast<int16_t>(bottom - barHeight + 1);
      barFirst = static_cast<int16_t>(bottom - barHeight + 2);
    } else {
      newBottom = static_cast<int16_t>(bottom - barHeight);
      barFirst = static_cast<int16_t>(bottom - barHeight + 1);
    }
  }
  // Remembers the side actually used, since Scr.LabelBarTop may have changed by the time these
  // rows are given back.
  w.LabelOnTop = Scr.LabelBarTop;
  PlainRedefine(n, newTop, newBottom);
  SelectWindow(n);

  SetFillStyle(SolidFill, Scr.LabelBarFill);
  Bar(left, barFirst, right, barLast);
  SetColor(0);
  Rectangle(left, barFirst, right, barLast);
  SetColor(Scr.LabelBarInk);
  if (CgaGroup()) {
    // Full width (4/4) and three quarters of the height (3/4); UserCharSize in the next call
    // selects these factors.
    SetUserCharSize(4, 4, 3, 4);
    SetTextStyle(SmallFont, HorizDir, UserCharSize);
  } else {
    SetTextStyle(SmallFont, HorizDir, 4);
  }
  const int16_t length = static_cast<int16_t>(w.Title.size());
  // TextWidth measures in the style just set, so it must follow SetTextStyle. The spare width can
  // be negative; the shift then rounds away from zero, -3 giving -2.
  const int16_t spare = static_cast<int16_t>((right - left) - TextWidth("Q") * length);
  const int16_t x = static_cast<int16_t>(left + 2 + (spare >> 1));   // halved, rounded down
  OutTextXY(x, static_cast<int16_t>(barLast - 1), w.Title);
  SetColor(Scr.DrawColor);
  Rectangle(left, newTop, right, newBottom);
  // Set last because PlainRedefine clears it.
  w.LabelDrawn = true;
}

}  // namespace

WindowRecord& WindowEntry(int16_t n) { return Win.WindowTable[static_cast<size_t>(n - 1)]; }

void DefineWindow(int16_t n, int16_t firstColumn, int16_t top, int16_t lastColumn, int16_t bottom) {
  // On refusal the old title and LabelOnTop stay too.
  if (!StoreRectangle(n, ClampColumn(firstColumn), top, ClampColumn(lastColumn), bottom)) return;
  WindowRecord& w = WindowEntry(n);
  w.Title.clear();
  w.LabelOnTop = true;
}

void SetWindowTitle(int16_t n, const std::string& text) {
  if (!ValidNumber(n)) {
    ToolkitError(DefineProcedure, BadNumber);
    return;
  }
  WindowEntry(n).Title = text.substr(0, ToolkitTextLength);
}

void SelectWindow(int16_t n) {
  // A refused number leaves the previous window current.
  if (n < 1 || n > Win.HighestWindow) {
    ToolkitError(SelectProcedure, BadNumber);
    return;
  }
  const WindowRecord& w = WindowEntry(n);
  Win.CurrentWindow = n;
  Win.Current = WindowRect{w.FirstColumn, w.Top, w.LastColumn, w.Bottom};
  ComputeWorldMapping();
}

void FillWindow(uint8_t pattern) {
  if (pattern == CheckerFill)
    SetFillPattern(CheckerPattern, Scr.MaxColor);
  else
    SetFillStyle(pattern, Scr.MaxColor);
  const WindowRect& r = Win.Current;
  Bar(LeftPixel(r.FirstColumn), r.Top, RightPixel(r.LastColumn), r.Bottom);
}

void FrameWindow() {
  SetColor(Scr.MaxColor);
  SetLineStyle(SolidLn, 0, NormWidth);
  const WindowRect& r = Win.Current;
  const int16_t left = LeftPixel(r.FirstColumn), right = RightPixel(r.LastColumn);
  WindowRecord& w = WindowEntry(Win.CurrentWindow);
  // The title is allowed 6 pixels a character: columns 0..9 span 0..79, so the limit is 75 and 12
  // characters (72) get a bar while 13 (78) get a plain frame.
  const bool qualifies = Scr.LabelBarsEnabled && !w.Title.empty() &&
                         w.Bottom - w.Top > Scr.LabelBarHeight &&
                         6 * static_cast<int>(w.Title.size()) < std::abs(right - left) - 4;
  if (qualifies) {
    DrawLabelBar(Win.CurrentWindow, left, right);
    return;
  }
  w.LabelDrawn = false;
  Rectangle(left, r.Top, right, r.Bottom);
}

void EnableLabelBars() { Scr.LabelBarsEnabled = true; }
void LabelBarsTop() { Scr.LabelBarTop = true; }
void LabelBarsBottom() { Scr.LabelBarTop = false; }

void DrawShadow(int16_t firstColumn, int16_t firstRow, int16_t lastColumn, int16_t lastRow) {
  int16_t bottom = static_cast<int16_t>(TextRowY(lastRow, 0) + Scr.QuarterCell);
  // Keeps the shifted edge on the grid: with ColumnLimit 79, a box ending at 79 gets a shadow
  // ending at 79 and shows none at its right.
  if (lastColumn + 1 > Scr.ColumnLimit) lastColumn = static_cast<int16_t>(Scr.ColumnLimit - 1);
  if (bottom > Scr.MaxY) bottom = Scr.MaxY;
  DefineWindow(PopupWindow, static_cast<int16_t>(firstColumn + 1),
               static_cast<int16_t>(TextRowY(firstRow, 0) + Scr.QuarterCell),
               static_cast<int16_t>(lastColumn + 1), bottom);
  SelectWindow(PopupWindow);
  FillWindow(EmptyFill);
}

void OpenWindow(int16_t n, int16_t pattern) {
  SelectWindow(n);
  // The fill precedes the frame because it would paint over the frame lines.
  if (pattern >= 0) FillWindow(static_cast<uint8_t>(pattern));
  FrameWindow();
}

void OpenTitledBox(int16_t firstColumn, int16_t firstRow, int16_t lastColumn, int16_t lastRow,
                   const std::string& title) {
  // The shadow goes first: it borrows PopupWindow, and the box then covers all but its offset
  // edges.
  if (Scr.ShadowsOn) DrawShadow(firstColumn, firstRow, lastColumn, lastRow);
  LabelBarsTop();
  const int16_t extra = CgaGroup() ? 1 : 0;
  DefineWindow(PopupWindow, firstColumn, TextRowY(firstRow, 0), lastColumn,
               static_cast<int16_t>(TextRowY(lastRow, 0) + extra));
  SetWindowTitle(PopupWindow, title);
  OpenWindow(PopupWindow, 0);
}

void OpenTwoLabelBox(int16_t firstColumn, int16_t firstRow, int16_t lastColumn, int16_t lastRow,
                     const std::string& topTitle, const std::string& bottomTitle) {
  const int16_t belowRow = static_cast<int16_t>(lastRow + 1);
  if (Scr.ShadowsOn) DrawShadow(firstColumn, firstRow, lastColumn, belowRow);
  LabelBarsTop();
  DefineWindow(PopupWindow, firstColumn, TextRowY(firstRow, 0), lastColumn,
               static_cast<int16_t>(TextRowY(belowRow, 0) - Scr.LabelBarHeight));
  SetWindowTitle(PopupWindow, topTitle);
  // Not filled, since the second pass fills the body. If the rows are 28 and 140 and bars take 9,
  // this pass puts the top bar at 28..36 and the frame at 37..131.
  OpenWindow(PopupWindow, -1);
  LabelBarsBottom();
  // Starts just under the top bar: 37..140 in the same example, giving a bottom bar at 132..140
  // and the same frame, 37..131.
  DefineWindow(PopupWindow, firstColumn, static_cast<int16_t>(TextRowY(firstRow, 0) + Scr.LabelBarHeight),
               lastColumn, TextRowY(belowRow, 0));
  SetWindowTitle(PopupWindow, bottomTitle);
  OpenWindow(PopupWindow, 0);
  LabelBarsTop();
}

void ClearBackdrop() {
  if (Scr.DriverNumber == HercMonoDriver)
    DefineWindow(PopupWindow, -2, 0, 81, Scr.MaxY);   // ClampColumn makes it columns 2..85
  else
    DefineWindow(PopupWindow, 0, 0, Scr.ColumnLimit, Scr.MaxY);
  SelectWindow(PopupWindow);
  FillWindow(BackdropFill);
}

void GridLine(uint8_t firstColumn, uint8_t firstRow, uint8_t lastColumn, uint8_t lastRow) {
  // Rows count from 1, so the middle lies half a cell above row * CellHeight: with 14-pixel cells,
  // row 3 gives 42 - 7 = 35.
  const int h = -(Scr.CellHeight / 2);
  const int cw = Scr.CellWidth, ch = Scr.CellHeight;
  if (Scr.ShadowsOn) {
    SetColor(0);
    Line(static_cast<int16_t>(ClampColumn(static_cast<int16_t>(firstColumn + 1)) * cw),
         static_cast<int16_t>(firstRow * ch + h + Scr.QuarterCell),
         static_cast<int16_t>(ClampColumn(static_cast<int16_t>(lastColumn + 1)) * cw),
         static_cast<int16_t>(lastRow * ch + h + Scr.QuarterCell));
    // Ends the shadow's colour 0 before the main line; with ShadowsOn clear, the line keeps the
    // colour in force at the call.
    SetColor(Scr.DrawColor);
  }
  Line(static_cast<int16_t>(ClampColumn(firstColumn) * cw), static_cast<int16_t>(firstRow * ch + h),
       static_cast<int16_t>(ClampColumn(lastColumn) * cw), static_cast<int16_t>(lastRow * ch + h));
}

void ResetToolkitTables() {
  for (GraphWindow& g : Gw.GraphWindowTable) g = GraphWindow{0.0, 0.0, static_cast<double>(Scr.MaxX), static_cast<double>(Scr.MaxY)};
  Gw.HighestGraphWindow = 1;
  for (int16_t n = 1; n <= WindowCount; ++n) {
    // Scr's measures must be set by now, as DefineWindow checks each rectangle against them.
    WindowEntry(n) = WindowRecord{};
    // Through ClampColumn like every definition: on Hercules columns 4..89.
    DefineWindow(n, 0, 0, Scr.ColumnLimit, Scr.MaxY);
  }
  Saved = SaveUnderState{};
  // The loop raised this to 50; back at 1, SelectWindow refuses higher numbers until one is
  // defined.
  Win.HighestWindow = 1;
  Win.CurrentWindow = 1;
  SelectGraphWindow(1);
  // Comes after the graph window's selection, so ComputeWorldMapping runs with both selected.
  SelectWindow(1);
}
