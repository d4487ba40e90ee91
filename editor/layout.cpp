#include "editor/layout.h"

#include <cstdint>

#include "gfx/graphwin.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/envstate.h"

namespace {

// Row r + 1/d of the layout (TextRowY with a fraction; 0 = the row boundary).
int16_t RowY(int16_t row, int16_t fraction = 0) { return TextRowY(row, fraction); }

}  // namespace

void SetupGraphWindows() {
  // Envelope graphs start a little left of time 0 so a vertical first segment stays visible.
  const int16_t scale = Env.EnvTimeScale;
  const double margin = scale / 100 != 0 ? scale / 100 : 1;
  DefineGraphWindow(1, 0, 0, 639, 199);
  DefineGraphWindow(2, 0, 0, 639, 199);   // defined, never selected
  DefineGraphWindow(3, 0, 0, 639, 199);   // defined, never selected
  DefineGraphWindow(4, -margin, -2, scale, 102);
  DefineGraphWindow(5, -2 * margin, -4, scale, 104);
  DefineGraphWindow(6, -2, -130, 400, 130);

  const int16_t bar = Scr.LabelBarHeight;
  DefineWindow(1, 0, 0, 79, Scr.MaxY);
  DefineWindow(27, 42, static_cast<int16_t>(RowY(0) + bar), 79, RowY(4, 3));
  DefineWindow(28, 42, static_cast<int16_t>(RowY(9) + bar), 79, RowY(14));
  DefineWindow(11, 23, RowY(6, 2), 79, RowY(12));
  // The time bar's strip starts below the TIME and LEVEL boxes, whose bottom
  // border lies one row lower on the 200-line adapters: clearing the strip
  // after a run must not take that border away.
  const int16_t boxBottom = static_cast<int16_t>(RowY(14) + (CgaGroup() ? 1 : 0));
  DefineWindow(8, 23, static_cast<int16_t>(boxBottom + 1), 79, static_cast<int16_t>(RowY(14, 2) - 1));
  DefineWindow(12, 23, RowY(14, 2), 79, RowY(20));
  DefineWindow(29, 36, static_cast<int16_t>(RowY(2) + bar), 55, static_cast<int16_t>(RowY(7) - bar));
  DefineWindow(30, 36, static_cast<int16_t>(RowY(10) + bar), 55, static_cast<int16_t>(RowY(15) - bar));
  DefineWindow(10, 0, RowY(19), 19, RowY(20));
  DefineWindow(9, 2, RowY(23), 15, RowY(24));
  DefineWindow(PopupWindow, 58, 1, 78, 11);

  SelectGraphWindow(1);
  SelectWindow(1);
}
