// Text console of the emulated PC: an 80 x 25 text screen. While graphics are
// on, text is drawn over the graphics screen as the BIOS does (8 x 8 glyphs in
// the current character cell); every line is also written to standard output
// so that a terminal or a log sees it. After CloseGraph the window shows the
// text screen.
#pragma once
#include <array>
#include <cstdint>
#include <string>

void ClrScr();
void ClrEol();
void GotoXY(int16_t column, int16_t row);   // 1-based, as the BIOS console; outside 80 x 25 ignored
int16_t WhereX();
int16_t WhereY();
// Writes at the cursor, moving it: CR goes to column 1, LF to the next line
// (column 1), backspace one column left; after column 80 the text goes on at
// the next line, and below row 25 the text screen scrolls up one line (the
// picture under graphics does not scroll).
void WriteText(const std::string& text);
void WriteLine(const std::string& text = "");
// `text` as a line for a terminal shows it: control bytes and bytes outside
// ASCII as \xHH, so that it neither drives the terminal nor hides what it held.
std::string PrintableText(const std::string& text);

// The text screen's characters (for the presenter and tests).
char TextScreenChar(int16_t column, int16_t row);   // 1-based; a blank outside the screen
uint32_t TextScreenVersion();                       // counts every change of the text screen
bool TextScreenBlank();

constexpr int16_t TextColumns = 80, TextRows = 25;
struct ConsoleState {
  std::array<uint8_t, TextColumns * TextRows> Cells = [] {
    std::array<uint8_t, TextColumns * TextRows> blank{};
    blank.fill(' ');
    return blank;
  }();
  int16_t Column = 1, Row = 1;
  uint32_t Version = 0;
  bool EchoToStdout = true;   // tests of other subsystems may turn the echo off
};
inline ConsoleState TextConsole;
