// The editor's screens and the librarian's frame: the partial screen, the tone
// screen with its partial-mutes box, the patch screen, the library panel, the
// MIDI / STATUS / COPY status box, the structure and output-mode diagrams and
// the patch and tone names.
//
// Every screen drawer works in two modes. With Screens.PreDrawMode set (once,
// at start-up) it draws its screen's static layout and saves it with
// SaveUnder; afterwards it shows the screen by one RestoreUnder of that image
// plus the texts that change.
#pragma once
#include <cstdint>

#include "graphs/screenwindows.h"   // the windows of the screens

// Kinds of partial box in a structure diagram.
enum class PartialKind : uint8_t { PCM, WAVE };

// Start-up's pre-draw sequence: every screen's static layout drawn and saved
// with PreDrawMode set, then the backdrop; PreDrawMode is clear afterwards.
void PreDrawScreens();

void DrawPartialScreen();
void DrawToneScreen();
void DrawMutesBox(int16_t dx, int16_t dy);
void DrawPatchScreen();
void DrawLibraryScreen();
// The current bank's name over its list (window 1), and a `bank` line of the transcript.
void DrawBankName();
// The current bank's name label alone, with its unsaved mark ("*" after the
// name while Lib.BankUnsaved says so); nothing in the transcript.
void DrawBankLabel();
// dx in grid columns, dy in pixel rows.
void DrawStatusLine(int16_t dx, int16_t dy);

// The structure diagram of one tone whose first partial box starts at pixel
// row y: TextRowY(0, 2) for the upper tone, TextRowY(9, 0) for the lower one.
void DrawStructure(uint8_t structure, uint8_t y);
// Screens.PartialTypeNames of tone 0 or 1 from its structure, without drawing
// (for the partial screen's title when no diagram is drawn).
void NotePartialKinds(int16_t tone, uint8_t structure);
void DrawPartialBox(uint8_t y, PartialKind kind);
// The routing diagram of the patch screen for output mode 0..3.
void DrawOutputMode(uint8_t mode);

void ShowToneName();    // the current tone's 10-character name at column 4, row 24
void ShowPatchName();   // the 18-character patch name at column 1, row 20

// The four empty partial boxes beside the thumbnails (tone and patch screens,
// and ClearThumbnails after it has emptied the thumbnail windows).
void DrawEmptyPartialBoxes();
void ClearThumbnails();          // empties windows 13..16 and the partial boxes beside them
// The partial level's title: label (20, 10) with the type of CurrentPartial.
void ShowPartialType();

// The pixel row of the first box of each tone's structure diagram.
int16_t UpperStructureY();   // TextRowY(0, 2)
int16_t LowerStructureY();   // TextRowY(9, 0)
