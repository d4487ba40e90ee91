/*
 * Keeps the characters of the text screen in TextConsole with a cursor and, while graphics are on,
 * paints each written or cleared cell into the framebuffer as well. WriteText interprets the
 * control characters and stores the rest through Cell and DrawCell, NextLine wraps and scrolls,
 * and Echo passes the unaltered bytes to standard output. The public writing and clearing calls
 * raise Version once their cells are changed, so a reader can compare counts to notice new
 * content.
 */
#include "platform/console.h"

#include <cstdio>
#include <cstring>

#include "platform/fonts.h"
#include "platform/graph.h"

namespace {
// Row-major index without a range check: column 80, row 25 gives 24 * 80 + 79 = 1999, the last
// cell. Callers must keep both values in range.
uint8_t& Cell(int16_t column, int16_t row) {
  return TextConsole.Cells[static_cast<size_t>((row - 1) * TextColumns + (column - 1))];
}

// Draws one character cell over the graphics screen as the BIOS's teletype
// output does in a graphics mode: the cell is cleared to colour 0 and the
// 8 x 8 glyph drawn in its top rows in the mode's highest colour.
void DrawCell(int16_t column, int16_t row) {
  if (!GraphicsOn()) return;
  const int width = FramebufferWidth(), height = FramebufferHeight();
  // A 350-line mode gives 14 pixel rows per cell, 8 for the glyph and 6 cleared below it; 480
  // lines give 19, leaving the bottom 5 screen rows untouched.
  const int rowHeight = height / TextRows;
  const int x0 = 8 * (column - 1), y0 = rowHeight * (row - 1);
  // In a 320-pixel mode columns 41 to 80 exist only in Cells.
  if (x0 + 8 > width || rowHeight <= 0) return;
  const uint8_t* glyph = PcFontGlyph(Cell(column, row));
  const uint8_t ink = static_cast<uint8_t>(GetMaxColor());
  for (int dy = 0; dy < rowHeight && y0 + dy < height; ++dy) {
    uint8_t* pixels = FramebufferRow(static_cast<int16_t>(y0 + dy)) + x0;
    const uint8_t bits = dy < 8 ? glyph[dy] : 0;
    for (int dx = 0; dx < 8; ++dx) pixels[dx] = (bits & (0x80 >> dx)) ? ink : 0;
  }
  MarkFramebufferChanged();
}

void ClearCells(int16_t row, int16_t fromColumn) {
  for (int16_t c = fromColumn; c <= TextColumns; ++c) {
    Cell(c, row) = ' ';
    DrawCell(c, row);
  }
}

void NextLine() {
  TextConsole.Column = 1;
  if (TextConsole.Row < TextRows) {
    ++TextConsole.Row;
    return;
  }
  // Source and destination overlap, hence memmove; the cursor stays on the last row.
  std::memmove(TextConsole.Cells.data(), TextConsole.Cells.data() + TextColumns,
               static_cast<size_t>(TextColumns * (TextRows - 1)));
  for (int16_t c = 1; c <= TextColumns; ++c) Cell(c, TextRows) = ' ';
}

void Echo(const char* bytes, size_t count) {
  if (!TextConsole.EchoToStdout) return;
  std::fwrite(bytes, 1, count, stdout);
  std::fflush(stdout);
}
}  // namespace

void ClrScr() {
  TextConsole.Cells.fill(' ');
  TextConsole.Column = 1;
  TextConsole.Row = 1;
  ++TextConsole.Version;
  if (GraphicsOn()) {
    for (int16_t y = 0; y < FramebufferHeight(); ++y) {
      std::memset(FramebufferRow(y), 0, static_cast<size_t>(FramebufferWidth()));
    }
    MarkFramebufferChanged();
  }
}

void ClrEol() {
  ClearCells(TextConsole.Row, TextConsole.Column);
  ++TextConsole.Version;
}

void GotoXY(int16_t column, int16_t row) {
  if (column < 1 || column > TextColumns || row < 1 || row > TextRows) return;
  TextConsole.Column = column;
  TextConsole.Row = row;
}

int16_t WhereX() { return TextConsole.Column; }

int16_t WhereY() { return TextConsole.Row; }

void WriteText(const std::string& text) {
  for (const char ch : text) {
    switch (ch) {
      case '\r':
        TextConsole.Column = 1;
        break;
      case '\n':
        NextLine();
        break;
      case '\b':
        if (TextConsole.Column > 1) --TextConsole.Column;
        break;
      case '\a':
        break;   // the bell is not sounded
      default:
        Cell(TextConsole.Column, TextConsole.Row) = static_cast<uint8_t>(ch);
        DrawCell(TextConsole.Column, TextConsole.Row);
        // Wrapping at once keeps the column within 1..80 for Cell. A newline right after the 80th
        // character therefore moves down a second row.
        if (++TextConsole.Column > TextColumns) NextLine();
        break;
    }
  }
  ++TextConsole.Version;
  Echo(text.data(), text.size());
}

void WriteLine(const std::string& text) { WriteText(text + "\n"); }

char TextScreenChar(int16_t column, int16_t row) {
  if (column < 1 || column > TextColumns || row < 1 || row > TextRows) return ' ';
  return static_cast<char>(Cell(column, row));
}

uint32_t TextScreenVersion() { return TextConsole.Version; }

bool TextScreenBlank() {
  for (const uint8_t c : TextConsole.Cells) {
    // WriteText stores a zero byte as it is, so zero counts as blank too.
    if (c != ' ' && c != 0) return false;
  }
  return true;
}

std::string PrintableText(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    // Without the unsigned step a negative char would sign-extend and print as eight hex digits;
    // so byte 1B becomes \x1B.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}
