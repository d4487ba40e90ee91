/*
 * Draws three boxes from back to front, shadows first, then prints two pages of text into the
 * lowest box and waits for a key after each. The boxes all use one window number, so a box must be
 * completely drawn before DefineWindow gives that number its next rectangle. Text widths are
 * checked when the program is built, not while drawing.
 */
#include "app/title.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "platform/clock.h"
#include "platform/graph.h"
#include "platform/keyboard.h"

namespace {

constexpr int16_t TitleWindow = 31;   // the scratch window several dialogs share
constexpr uint16_t PagePauseMs = 10000;
// At 27 characters this fills ProductWidth exactly; one more fails the static_assert below.
constexpr std::string_view ProductLine = "\" VANTO \"  Editing   System";
constexpr std::string_view ContinueText = " ( Press any key to continue )";
// One row for each line of Page2, in order; row 16 is skipped to set the first sentence apart.
constexpr std::array<int16_t, 8> Page2Rows{14, 15, 17, 18, 19, 20, 21, 22};

constexpr int NoticeWidth = 54;    // columns 18..71, inside the notice box's frame
constexpr int ProductWidth = 27;   // columns 8..34, inside the product box's frame

template <size_t N>
constexpr bool AllFit(const std::array<std::string_view, N>& lines, int width) {
  for (std::string_view line : lines)
    if (static_cast<int>(line.size()) > width) return false;
  return true;
}

// The pause, then the prompt, then one key code from the keyboard. A key
// pressed during the pause ends the wait at once; the second code of an
// extended key stays in the buffer.
void PauseForKey() {
  Delay(PagePauseMs);
  // Thirty characters from column 31 end at column 60, and row 24 is the first row below Page1's
  // last line.
  TextAt(31, 24, std::string(ContinueText));
  while (!KeyPressed()) RestForInput(NoDeadline);   // KeyPressed idles when the buffer is empty
  ReadKey();
}

constexpr std::array<std::string_view, 2> ProductLines{
    "Patch editor & librarian",
    "for the Roland D-50",
};
constexpr std::array<std::string_view, 10> Page1{
    "This program edits and keeps patches of the Roland",
    "D-50 synthesizer. It holds two banks of 64 patches",
    "side by side, loads and saves them as .D50 files,",
    "and exchanges whole banks with the D-50 through its",
    "handshake bulk dump and bulk load.",
    "On the patch, tone and partial screens every value",
    "of a patch can be changed with the keys or by",
    "dragging with the mouse; each change is sent to the",
    "D-50 at once, and the envelopes and the equalizer",
    "response are drawn as graphs.",
};
constexpr std::array<std::string_view, 8> Page2{
    "At start the bank file INITBANK.D50 is read from the",
    "current directory into both banks.",
    "Without an MPU-401 MIDI interface the program runs",
    "in demonstration mode: everything works on the",
    "computer's side, and nothing is sent or received.",
    "This is a new program for Linux, running on an",
    "emulated PC. It comes with no warranty of any kind.",
    "Press Q on the library screen to leave it.",
};

static_assert(ProductLine.size() <= ProductWidth && AllFit(ProductLines, ProductWidth));
static_assert(AllFit(Page1, NoticeWidth) && AllFit(Page2, NoticeWidth));

}  // namespace

void TitleScreen() {
  const int16_t h = Scr.CellHeight, q = Scr.QuarterCell;
  HideMouse();
  ClearDevice();
  ClearBackdrop();

  // Banner box with its shadow, the checkerboard and the program's name.
  DefineWindow(TitleWindow, 7, static_cast<int16_t>(TextRowY(1, 2) + q), 37,
               static_cast<int16_t>(TextRowY(10, 7) + q));
  SelectWindow(TitleWindow);
  FillWindow(EmptyFill);
  DefineWindow(TitleWindow, 6, TextRowY(1, 2), 36, TextRowY(4, 0));
  OpenWindow(TitleWindow, CheckerFill);
  SelectGraphWindow(1);
  SelectWindow(TitleWindow);
  WorldLabel(130, 122, 5, " D-50 Editor v3.4 ");

  // Product box.
  DefineWindow(TitleWindow, 6, TextRowY(4, 0), 36, TextRowY(10, 7));
  OpenWindow(TitleWindow, EmptyFill);
  SetTextStyle(DefaultFont, HorizDir, 1);
  const int16_t x = static_cast<int16_t>(ClampColumn(8) * Scr.CellWidth);
  // Moves the text down by about a third of a cell. With a cell height of 14 this is 14 / 3 + 1 =
  // 5, so the three lines start at 89, 103 and 117.
  const int16_t y0 = static_cast<int16_t>(h / 3 + 1);
  MoveTo(x, static_cast<int16_t>(6 * h + y0));
  OutText(std::string(ProductLine));
  MoveTo(x, static_cast<int16_t>(7 * h + y0));
  OutText(std::string(ProductLines[0]));
  MoveTo(x, static_cast<int16_t>(8 * h + y0));
  OutText(std::string(ProductLines[1]));

  // Notice box with its shadow.
  DefineWindow(TitleWindow, 17, static_cast<int16_t>(TextRowY(12, 2) + q), 73,
               static_cast<int16_t>(TextRowY(24, 7) + q));
  SelectWindow(TitleWindow);
  FillWindow(EmptyFill);
  DefineWindow(TitleWindow, 16, TextRowY(12, 2), 72, TextRowY(24, 7));
  OpenWindow(TitleWindow, EmptyFill);

  // Ten lines take rows 14 to 23; an eleventh would land on the prompt's row.
  for (size_t i = 0; i < Page1.size(); ++i)
    TextAt(18, static_cast<int16_t>(14 + i), std::string(Page1[i]));
  PauseForKey();

  // The number still has the notice box's rectangle, so opening it again clears the first page and
  // its prompt without a new DefineWindow.
  OpenWindow(TitleWindow, EmptyFill);
  for (size_t i = 0; i < Page2.size(); ++i)
    TextAt(18, Page2Rows[i], std::string(Page2[i]));
  PauseForKey();
}
