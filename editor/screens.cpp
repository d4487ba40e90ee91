// The editor's screens, the library panel, the status box and the diagrams.
// Each screen drawer builds its static layout once with PreDrawMode set and
// saves it; later it restores that image and writes only what changes.
#include "editor/screens.h"

#include <array>
#include <string>

#include "editor/catalogue.h"
#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/editstate.h"
#include "midi/mpu.h"
#include "model/bank.h"
#include "model/disk.h"
#include "platform/graph.h"
#include "platform/transcript.h"

namespace {

// Graph windows the screens draw with: the whole 640 x 200 world, the
// envelope time axis and the equalizer world.
constexpr int16_t ScreenWorld = 1, EnvelopeWorld = 4, EqualizerWorld = 6;
// Fill styles of the editor screens.
constexpr int16_t ClearFill = 0, InterleaveStyle = 9, CheckerStyle = 12;
// The PC character set's right-pointing arrowhead.
constexpr char ArrowRight[] = "\x10";
// The status box's data row holds 26 characters of a question or a note.
constexpr size_t StatusNoteLength = 26;

int16_t Row(int16_t r) { return TextRowY(r, 0); }
int16_t Row(int16_t r, int16_t k) { return TextRowY(r, k); }

// Defines the scratch window over columns c1..c2 and pixel rows top..bottom.
void Scratch(int16_t c1, int16_t top, int16_t c2, int16_t bottom) {
  // There is one scratch window and a new call moves it, so its bounds last only until the next
  // helper that uses it. DrawStructure therefore defines its ring area after both DrawPartialBox
  // calls, which go through here too.
  DefineWindow(ScratchWindow, c1, top, c2, bottom);
}

void ThickLines() { SetLineStyle(SolidLn, 0, ThickWidth); }
void ThinLines() { SetLineStyle(SolidLn, 0, NormWidth); }

// One letter per entry, written downwards with WorldText at x.
void VerticalLetters(double x, const char* letters, const int16_t* ys, int count, int16_t size) {
  // Both arrays must hold at least count entries; nothing here checks it. The characters go out as
  // one-letter strings because WorldText would set a longer string as a whole.
  for (int i = 0; i < count; ++i) WorldText(x, ys[i], size, std::string(1, letters[i]));
}

// Corners in text columns and rows, with one label for the top and one for the bottom. Tables of
// these are drawn in list order, so where two boxes share an edge the later one has the last word.
struct TwoLabelBox {
  int16_t C1, R1, C2, R2;
  const char* Top;
  const char* Bottom;
};
// As TwoLabelBox, but with a single title. The element type alone picks the DrawBoxes overload, so
// a table can change its kind without a change at the call.
struct TitledBox {
  int16_t C1, R1, C2, R2;
  const char* Title;
};

template <size_t N>
void DrawBoxes(const std::array<TwoLabelBox, N>& boxes) {
  for (const TwoLabelBox& b : boxes) OpenTwoLabelBox(b.C1, b.R1, b.C2, b.R2, b.Top, b.Bottom);
}
template <size_t N>
void DrawBoxes(const std::array<TitledBox, N>& boxes) {
  for (const TitledBox& b : boxes) OpenTitledBox(b.C1, b.R1, b.C2, b.R2, b.Title);
}

const std::array<TwoLabelBox, 4> PartialTopBoxes{{
    {0, 2, 18, 4, "COARSE   FINE   KEY FOL", "PITCH"},
    {19, 2, 35, 4, " LFO1   P ENV   BEND", "MODULATION"},
    {36, 2, 50, 4, "WAVE     PCM  ", "WAVEFORM "},
    {51, 2, 79, 4, "INITIAL   LFO#   DEPTH   VEL   AFTER", "PULSE  WAVE  VARIBLES"},
}};
// Stacked boxes share their border rows: the first ends on row 10, where the second starts, and
// the second ends on row 12, where the third starts.
const std::array<TitledBox, 3> TvfBoxes{{
    {0, 8, 22, 10, "FREQ   (Q)   KEY FOL   LFO"},
    {0, 10, 22, 12, "BIAS P/D  LV   LFODEP  AFTER"},
    {0, 12, 22, 14, "DPTH  VELRGE  DPTHKY  TIMEKY"},
}};
const std::array<TitledBox, 2> TvfEnvelopeBoxes{{
    {23, 12, 49, 14, "TIME1  TIME2  TIME3  TIME4  TIME5"},
    {50, 12, 79, 14, "LEVEL1  LEVEL2  LEVEL3  SUS LV  END LV"},
}};
const std::array<TitledBox, 3> TvaBoxes{{
    {0, 16, 22, 18, "LEVEL  VELRNG  BIAS P/D LV"},
    {0, 18, 22, 20, "LFOSEL    LFODEP     AFTER"},
    {0, 20, 22, 22, " VEL FOLLOW      TIME KEY "},
}};
const std::array<TitledBox, 2> TvaEnvelopeBoxes{{
    {23, 20, 49, 22, "TIME1  TIME2  TIME3  TIME4  TIME5"},
    {50, 20, 79, 22, "LEVEL1  LEVEL2  LEVEL3  SUS LV  END LV"},
}};

const std::array<TitledBox, 3> ToneEqBoxes{{
    {42, 5, 79, 7, "LOW HZ   LOW GAIN      HI KHZ   (Q)   HI GAIN"},
    {42, 7, 70, 9, " CHORUS     RATE     DEPTH   BALANCE"},
    {71, 7, 79, 9, "PARTIAL BAL"},
}};
const std::array<TitledBox, 2> TonePitchBoxes{{
    {42, 14, 79, 16, "TIME KEY     TIME1     TIME2     TIME3     TIME4"},
    {42, 16, 79, 18, " VELTY   LEVEL0  LEVEL1  LEVEL2   SUSLV   ENDLV"},
}};
const std::array<TwoLabelBox, 6> ToneBottomBoxes{{
    {0, 18, 19, 20, "INITIAL   LEVER   AFTER", "LFO1 TO PITCH VARIBLES"},
    {20, 18, 39, 20, "WAVE  RATE  DELAY  SYNC", "LFO 1"},
    {40, 18, 59, 20, "WAVE  RATE  DELAY  SYNC", "LFO 2"},
    {60, 18, 79, 20, "WAVE  RATE  DELAY  SYNC", "LFO 3"},
    {0, 22, 20, 24, "TONE NAME", " "},
    {21, 22, 33, 24, "STRUCTURE", " "},
}};

// The last two entries are the equalizer boxes in the middle of the signal path. Some lines of
// PatchConnections start at column 53, left of these boxes' right edge at 55, so DrawPatchScreen
// draws the lines first and the boxes over them.
const std::array<TwoLabelBox, 11> PatchBoxes{{
    {0, 18, 20, 20, "PATCH NAME", " "},
    {21, 18, 45, 20, "UPPER   FINE      LOWER   FINE", "KEY SHIFT"},
    {46, 18, 65, 20, "MODE    TYPE   BALANCE", "REVERB"},
    {66, 18, 79, 20, "TONE BAL   LEVEL", "OUTPUT"},
    {0, 22, 12, 24, "TRANS    REC", "MIDI"},
    {13, 22, 26, 24, "  MODE     SPLIT", "KEYBOARD"},
    {27, 22, 38, 24, "MODE    TIME", "PORTAMENTO"},
    {39, 22, 59, 24, "HOLD MODE   BENDER   AFTER", "CONTROL"},
    {60, 22, 79, 24, "MODE    LEVEL    TIME", "CHASE"},
    {36, 2, 55, 6, "EQUALIZATION", "100      1k     10k"},
    {36, 10, 55, 14, "EQUALIZATION", "100      1k     10k"},
}};

// A grid line (c1, r1)-(c2, r2) as the diagrams list them.
struct Segment {
  // Grid cells, not pixels; GridLine takes them as they are.
  uint8_t C1, R1, C2, R2;
};
template <size_t N>
void DrawSegments(const std::array<Segment, N>& segments) {
  for (const Segment& s : segments) GridLine(s.C1, s.R1, s.C2, s.R2);
}

// Rows 3 and 7 run right to column 35, the vertical there joins them, and a stub leaves at the
// middle row 5 for the arrowhead at column 36. Rows 11 and 15 do the same, leaving at row 13.
const std::array<Segment, 8> ToneConnections{{
    {24, 3, 35, 3}, {24, 7, 35, 7}, {24, 11, 35, 11}, {24, 15, 35, 15},
    {35, 3, 35, 7}, {35, 5, 36, 5}, {35, 11, 35, 15}, {35, 13, 36, 13},
}};
const std::array<Segment, 8> PatchConnections{{
    {24, 3, 36, 3}, {24, 7, 36, 7}, {24, 11, 36, 11}, {24, 15, 36, 15},
    {54, 5, 78, 5}, {53, 6, 56, 6}, {54, 13, 78, 13}, {53, 12, 56, 12},
}};

// The output-mode diagram: fixed lines and line groups.
const std::array<Segment, 4> OutputFixed{{{56, 5, 63, 5}, {56, 13, 63, 13}, {74, 5, 78, 5}, {74, 13, 78, 13}}};
// Straight inputs: the upper one goes along row 6 to column 58 and up to the fixed line on row 5,
// the lower one along row 12 and down to row 13. CrossedInputs is the alternative to this group.
const std::array<Segment, 4> GroupP{{{56, 6, 58, 6}, {58, 5, 58, 6}, {56, 12, 58, 12}, {58, 12, 58, 13}}};
// From the upper line at column 62 down to row 9 and on to column 64. GroupB comes up from the
// lower line to the same point; both list the last segment, since modes 2 and 3 draw just one of
// the two.
const std::array<Segment, 2> GroupA{{{62, 5, 62, 9}, {62, 9, 64, 9}}};
const std::array<Segment, 2> GroupB{{{62, 9, 62, 13}, {62, 9, 64, 9}}};
// On the output side rows 8 and 10 are both led to column 76 and up to row 5. GroupD leads the
// same two rows down to row 13 instead.
const std::array<Segment, 3> GroupC{{{74, 10, 76, 10}, {76, 5, 76, 10}, {74, 8, 76, 8}}};
const std::array<Segment, 3> GroupD{{{74, 8, 76, 8}, {76, 8, 76, 13}, {74, 10, 76, 10}}};
// The diagonals swap the inputs: row 6 ends on the lower line at (59, 13), row 12 on the upper one
// at (59, 5).
const std::array<Segment, 4> CrossedInputs{{{56, 6, 57, 6}, {57, 6, 59, 13}, {56, 12, 57, 12}, {57, 12, 59, 5}}};

// Separates the outputs after GroupC and GroupD, which together make one vertical from row 5 to
// 13. Erasing rows 8 to 10 leaves row 8 going up and row 10 going down. The erasing stroke also
// bites into the two corners, so short pieces are drawn again on either side. Must come after both
// groups and with the thick line style still set.
void DrawGroupE() {
  SetColor(Scr.BackColor);
  GridLine(76, 8, 76, 10);
  SetColor(Scr.DrawColor);
  GridLine(76, 7, 76, 8);
  GridLine(76, 11, 76, 10);
}

// "UPPER" and "LOWER" written downwards at the left edge of the patch and
// tone screens.
void DrawToneWords() {
  // The heights are in the 200-unit world, 11 apart; the lower word is the upper one moved down by
  // 67, for example 15 to 82.
  SelectGraphWindow(ScreenWorld);
  SelectWindow(PatchScreenWindow);
  constexpr int16_t upperY[5] = {15, 26, 37, 48, 59};
  constexpr int16_t lowerY[5] = {82, 93, 104, 115, 126};
  VerticalLetters(10, "UPPER", upperY, 5, 5);
  VerticalLetters(10, "LOWER", lowerY, 5, 5);
}

// The pixel rows of the four partial boxes (upper 1, upper 2, lower 1, lower 2).
std::array<int16_t, 4> PartialBoxRows() { return {Row(0, 2), Row(4, 2), Row(9), Row(13)}; }

// The frame of one partial box: window 31 over columns 4..6, filled with 9.
void OpenPartialBox(int16_t y) {
  SelectGraphWindow(ScreenWorld);
  // Row(3, 2), measured from the top of the screen, serves here as the height of the box.
  // DrawPartialBox writes its letters straight after this call and relies on the scratch window
  // being left selected.
  Scratch(4, y, 6, static_cast<int16_t>(y + Row(3, 2)));
  OpenWindow(ScratchWindow, InterleaveStyle);
}

// The blank on either side gives an inverted or framed label a margin around its text.
std::string Spaced(std::string_view text) { return " " + std::string(text) + " "; }

}  // namespace

// This row and LowerStructureY must equal entries 0 and 2 of PartialBoxRows; otherwise a structure
// diagram would not land on the empty boxes it replaces.
int16_t UpperStructureY() { return TextRowY(0, 2); }
int16_t LowerStructureY() { return TextRowY(9, 0); }

void DrawEmptyPartialBoxes() {
  for (int16_t y : PartialBoxRows()) OpenPartialBox(y);
}

void ClearThumbnails() {
  // The images restored here are the empty windows that DrawToneScreen saved in pre-draw mode, so
  // PreDrawScreens must have run before.
  for (int16_t i = 0; i < 4; ++i) RestoreUnder(static_cast<int16_t>(FirstThumbWindow + i), 0, 0);
  DrawEmptyPartialBoxes();
}

// The order matters: DrawPatchScreen restores the thumbnail windows that DrawToneScreen defines
// and saves, so the tone screen comes first. The drawers set their screen flags here too; at the
// end LibraryScreenActive is set and the partial, tone and patch flags are clear.
void PreDrawScreens() {
  Screens.PreDrawMode = true;
  DrawPartialScreen();
  DrawToneScreen();
  DrawMutesBox(0, 0);
  DrawPatchScreen();
  DrawLibraryScreen();
  DrawStatusLine(0, 0);
  ClearBackdrop();
  Screens.PreDrawMode = false;
}

// ---- Partial screen -------------------------------------------------------

void DrawPartialScreen() {
  SelectGraphWindow(ScreenWorld);
  Screens.PartialScreenActive = true;
  Screens.ToneScreenActive = false;
  // The area saved under the status box belonged to the screen being replaced. Clearing this makes
  // the next DrawStatusLine save the new screen's area; without it, removing the box would bring
  // back a piece of the old screen. The other screen drawers do the same.
  Screens.StatusSaved = false;
  Screens.MutesShown = false;
  if (Screens.PreDrawMode) {
    DefineWindow(PartialScreenWindow, 0, 0, 79, Scr.MaxY);
    SelectWindow(PartialScreenWindow);
    // The pattern goes down first; bands, boxes and graphs are then opened on top of it.
    FillWindow(InterleaveStyle);
    DrawBoxes(PartialTopBoxes);
    // TVF title band.
    Scratch(0, Row(6, 2), 22, Row(8));
    OpenWindow(ScratchWindow, ClearFill);
    InvertWindow();
    DrawBoxes(TvfBoxes);
    OpenWindow(TvfGraphWindow, ClearFill);
    // The empty graph gets an image of its own besides the one of the whole screen, so the graph
    // can be emptied without restoring everything around it.
    SaveUnder(TvfGraphWindow);
    DrawBoxes(TvfEnvelopeBoxes);
    // TVA title band.
    Scratch(0, Row(14, 2), 22, Row(16));
    OpenWindow(ScratchWindow, ClearFill);
    InvertWindow();
    DrawBoxes(TvaBoxes);
    OpenWindow(TvaGraphWindow, ClearFill);
    SaveUnder(TvaGraphWindow);
    DrawBoxes(TvaEnvelopeBoxes);
    // Has to be the last step, as the image holds just what is on the screen by now. The titles
    // that follow a restore are not part of it.
    SaveUnder(PartialScreenWindow);
    return;
  }
  RestoreUnder(PartialScreenWindow, 0, 0);
  SelectWindow(PartialScreenWindow);
  WorldLabel(20, 60, 5, " TVF ");
  WorldLabel(20, 124, 5, " TVA ");
  // Turns the partial number 0..3 into its place within the tone, 0 or 1: partial 3 gives 1 and is
  // shown as "2". Adding 2 before the second remainder keeps a negative number in range, -1 giving
  // 1.
  const int16_t partial = static_cast<int16_t>(((Ed.CurrentPartial % 2) + 2) % 2);
  WorldLabel(500, 10, 5, " PARTIAL " + std::string(1, static_cast<char>('1' + partial)) + " ");
  WorldLabel(380, 10, 5, Spaced(ToneNames[Ed.CurrentTone == 1 ? 1 : 0]));
}

void ShowPartialType() {
  const int16_t p = Ed.CurrentPartial;
  // A partial number outside 0..3 falls back to entry 0. The names come from DrawPartialBox or
  // NotePartialKinds, so one of them must have run for the current structure. "PCM " is padded to
  // the length of "WAVE", so either label covers the other.
  const std::string& type = Screens.PartialTypeNames[p >= 0 && p <= 3 ? p : 0];
  SelectGraphWindow(ScreenWorld);
  SelectWindow(PartialScreenWindow);
  WorldLabel(20, 10, 5, Spaced(type));
}

// ---- Tone screen ----------------------------------------------------------

void DrawToneScreen() {
  SelectGraphWindow(ScreenWorld);
  Screens.ToneScreenActive = true;
  Screens.PartialScreenActive = false;
  Screens.PatchScreenActive = false;
  Screens.StatusSaved = false;
  Screens.MutesShown = false;
  if (!Screens.PreDrawMode) {
    RestoreUnder(ToneScreenWindow, 0, 0);
    SelectWindow(ToneScreenWindow);
    WorldLabel(100, 174, 5, Spaced(ToneNames[Ed.CurrentTone == 1 ? 1 : 0]));
    // Called after MutesShown was cleared above; the box sets it again, so on the tone screen the
    // flag ends up set.
    DrawMutesBox(0, 0);
    return;
  }
  DefineWindow(ToneScreenWindow, 0, 0, 79, Scr.MaxY);
  OpenWindow(ToneScreenWindow, ClearFill);
  // Connections from the partial boxes to the OUTPUT column.
  ThickLines();
  // Drawn thick, before the boxes and bands; ThinLines below then puts the normal width back for
  // the frames that follow.
  DrawSegments(ToneConnections);
  TextAt(36, 5, ArrowRight);
  TextAt(36, 13, ArrowRight);
  ThinLines();
  // "OUTPUT" downwards on an inverted band.
  Scratch(39, Row(0), 41, Row(9));
  OpenWindow(ScratchWindow, ClearFill);
  constexpr int16_t outputY[6] = {30, 60, 90, 120, 150, 180};
  VerticalLetters(250, "OUTPUT", outputY, 6, 5);
  // The letters are written first and the whole band is inverted afterwards, which turns ground
  // and letters over together.
  InvertWindow();
  // The equalizer box with its empty graph and the dotted zero line.
  Scratch(42, Row(0), 79, Row(4, 2));
  SetWindowTitle(ScratchWindow, "EQ");
  OpenWindow(ScratchWindow, ClearFill);
  OpenWindow(ToneEqWindow, ClearFill);
  SelectGraphWindow(EqualizerWorld);
  SelectWindow(ToneEqWindow);
  SetLineStyle(DottedLn, 0, NormWidth);
  WorldLine(0, 6, 400, 6);
  // Puts back a solid line as well as normal width, so the dotted style does not carry over into
  // later drawing.
  ThinLines();
  SaveUnder(ToneEqWindow);
  // Back to the 640 x 200 world: the scale's text positions below are given in it, not in
  // equalizer units.
  SelectGraphWindow(ScreenWorld);
  // The frequency scale under it.
  Scratch(42, Row(4, 3), 79, Row(5));
  OpenWindow(ScratchWindow, ClearFill);
  WorldText(60, 195, 4, "100");
  WorldText(280, 195, 4, "1K");
  WorldText(500, 195, 4, "10K");
  DrawBoxes(ToneEqBoxes);
  // "PITCH" downwards on an inverted band.
  Scratch(39, Row(9, 8), 41, Row(18));
  OpenWindow(ScratchWindow, ClearFill);
  constexpr int16_t pitchY[5] = {36, 71, 104, 138, 170};
  VerticalLetters(250, "PITCH", pitchY, 5, 5);
  InvertWindow();
  // The pitch envelope box with its empty graph and the dotted centre line.
  // The boxes under it come first: their label bar's dark outline lies on the
  // graph's bottom border, which the graph's own frame then draws, as every
  // redraw of the graph restores it.
  OpenTitledBox(42, 9, 79, 14, "PITCH ENVELOPE");
  DrawBoxes(TonePitchBoxes);
  OpenWindow(PitchGraphWindow, ClearFill);
  SelectGraphWindow(EnvelopeWorld);
  SelectWindow(PitchGraphWindow);
  SetLineStyle(DottedLn, 0, NormWidth);
  // Gw.WorldRect is read after the envelope world has been selected, so the line spans the full
  // time axis whatever its limits are.
  WorldLine(Gw.WorldRect.X1, 52, Gw.WorldRect.X2, 52);
  ThinLines();
  SaveUnder(PitchGraphWindow);
  SelectGraphWindow(ScreenWorld);
  // The patterned band at the bottom and the boxes on it.
  Scratch(0, Row(20, 7), 79, Scr.MaxY);
  SelectWindow(ScratchWindow);
  FillWindow(InterleaveStyle);
  DrawBoxes(ToneBottomBoxes);
  // The empty thumbnail windows beside the partial boxes.
  const std::array<std::array<int16_t, 2>, 4> thumbRows{{
      {Row(0, 2), Row(4)}, {Row(4, 2), Row(8)}, {Row(9), Row(12, 2)}, {Row(13), Row(16, 2)}}};
  // Besides laying out this screen, the loop sets up the four windows for later use:
  // ClearThumbnails and DrawPatchScreen restore the empty images saved here. Columns 7..27 start
  // just right of the partial boxes in 4..6.
  for (int16_t i = 0; i < 4; ++i) {
    const int16_t w = static_cast<int16_t>(FirstThumbWindow + i);
    DefineWindow(w, 7, thumbRows[i][0], 27, thumbRows[i][1]);
    OpenWindow(w, ClearFill);
    SaveUnder(w);
  }
  DrawToneWords();
  DrawEmptyPartialBoxes();
  SaveUnder(ToneScreenWindow);
}

// ---- Partial-mutes box ----------------------------------------------------

void DrawMutesBox(int16_t dx, int16_t dy) {
  // Pre-draw fixes the window and its image once. Later calls lay that image down, which also
  // wipes the old states, and write the current ones into it.
  if (Screens.PreDrawMode) {
    DefineWindow(MutesWindow, 34, Row(22), 79, Row(25));
    OpenTwoLabelBox(34, 22, 79, 25, "PARTIAL 1      PARTIAL 2         PARTIAL 3      PARTIAL 4",
                    "UPPER          PARTIAL MUTES           LOWER");
    SaveUnder(MutesWindow);
    return;
  }
  // The cursor is taken away before the image goes over the screen, so that it is not left
  // standing across the box.
  CursorOff(FieldCursorWindow);
  // Here dy counts text rows and is turned into pixels, unlike the dy of DrawStatusLine, which is
  // in pixels already.
  RestoreUnder(MutesWindow, dx, static_cast<int16_t>(dy * Scr.CellHeight));
  Screens.MutesShown = true;
  const uint8_t upper = Lib.EditBuffer[UpperCommon + PartialMuteOffset];
  const uint8_t lower = Lib.EditBuffer[LowerCommon + PartialMuteOffset];
  // Bit 0 belongs to the tone's first partial and bit 1 to its second, and the bit picks one of
  // the first two SyncNames. With a byte of 2, the first partial shows SyncNames[0] and the second
  // SyncNames[1].
  auto state = [](uint8_t byte, int bit) { return std::string(SyncNames[(byte >> bit) & 1]); };
  TextAt(37, 24, state(upper, 0));
  TextAt(48, 24, state(upper, 1));
  TextAt(61, 24, state(lower, 0));
  TextAt(72, 24, state(lower, 1));
}

// ---- Patch screen ---------------------------------------------------------

void DrawPatchScreen() {
  SelectGraphWindow(ScreenWorld);
  Screens.PatchScreenActive = true;
  Screens.ToneScreenActive = false;
  Screens.LibraryScreenActive = false;
  Screens.StatusSaved = false;
  Screens.MutesShown = false;
  if (!Screens.PreDrawMode) {
    RestoreUnder(PatchScreenWindow, 0, 0);
    SelectWindow(PatchScreenWindow);
    WorldLabel(519, 70, 5, " REVERB ");
    WorldLabel(100, 174, 5, " PATCH EDIT ");
    return;
  }
  DefineWindow(PatchScreenWindow, 0, 0, 79, Scr.MaxY);
  OpenWindow(PatchScreenWindow, ClearFill);
  SelectWindow(WholeScreen);
  ThickLines();
  DrawSegments(PatchConnections);
  TextAt(78, 5, ArrowRight);
  TextAt(78, 13, ArrowRight);
  ThinLines();
  Scratch(0, Row(20), 79, Scr.MaxY);
  SelectWindow(ScratchWindow);
  FillWindow(InterleaveStyle);
  DrawBoxes(PatchBoxes);
  // The panel the " REVERB " title stands on.
  Scratch(64, Row(7), 73, Row(10));
  // Just the panel is kept in the image; the title is written again after each restore.
  OpenWindow(ScratchWindow, CheckerStyle);
  DrawToneWords();
  DrawEmptyPartialBoxes();
  // Puts the empty thumbnail windows into this screen's image as well, from the images made by
  // DrawToneScreen.
  for (int16_t i = 0; i < 4; ++i) RestoreUnder(static_cast<int16_t>(FirstThumbWindow + i), 0, 0);
  SaveUnder(PatchScreenWindow);
}

// ---- Structure and output-mode diagrams ------------------------------------

void DrawPartialBox(uint8_t y, PartialKind kind) {
  OpenPartialBox(y);
  if (kind == PartialKind::PCM) {
    // Letter positions are in the 640 x 200 world stretched over this small box: three letters
    // stand 50 apart, the four below 46 to 48.
    WorldLabel(170, 70, 5, "P");
    WorldLabel(170, 120, 5, "C");
    WorldLabel(170, 170, 5, "M");
  } else {
    WorldLabel(170, 46, 5, "W");
    WorldLabel(170, 94, 5, "A");
    WorldLabel(170, 140, 5, "V");
    WorldLabel(170, 186, 5, "E");
  }
  // Finds the partial from the box's pixel row. The boxes start in text rows 0, 4, 9 and 13, and
  // dividing by the height of four rows gives 0, 1, 2 and 3; the extra row between the tones is
  // lost in the division.
  const int index = y / (4 * Scr.CellHeight);
  if (index >= 0 && index < 4) Screens.PartialTypeNames[index] = kind == PartialKind::PCM ? "PCM " : "WAVE";
}

namespace {

// The kinds of a structure's two partials; false for 9 and above, which is
// no structure the D-50 knows.
bool StructureKinds(uint8_t structure, PartialKind& first, PartialKind& second) {
  // On false, first and second are left as they were, so callers must test the result before using
  // them. The order counts: structures 2 and 3 have PCM first, structure 4 has it second.
  switch (structure) {
    case 0: case 1: case 7: first = PartialKind::WAVE; second = PartialKind::WAVE; return true;
    case 2: case 3: first = PartialKind::PCM; second = PartialKind::WAVE; return true;
    case 4: first = PartialKind::WAVE; second = PartialKind::PCM; return true;
    case 5: case 6: case 8: first = PartialKind::PCM; second = PartialKind::PCM; return true;
    default: return false;
  }
}

}  // namespace

void NotePartialKinds(int16_t tone, uint8_t structure) {
  PartialKind first{}, second{};
  // An unknown structure leaves the earlier names standing.
  if (!StructureKinds(structure, first, second)) return;
  // Tone 1 owns entries 2 and 3; any other value is taken as the upper tone, entries 0 and 1.
  const size_t p = tone == 1 ? 2 : 0;
  Screens.PartialTypeNames[p] = first == PartialKind::PCM ? "PCM " : "WAVE";
  Screens.PartialTypeNames[p + 1] = second == PartialKind::PCM ? "PCM " : "WAVE";
}

void DrawStructure(uint8_t structure, uint8_t y) {
  SelectGraphWindow(ScreenWorld);
  // The two partial boxes.
  PartialKind first{}, second{};
  if (StructureKinds(structure, first, second)) {
    DrawPartialBox(y, first);
    // Pixel rows are passed as uint8_t here. The lowest box, in row 13, fits as long as CellHeight
    // is at most 19 (13 x 19 = 247).
    DrawPartialBox(static_cast<uint8_t>(y + 4 * Scr.CellHeight), second);
  }
  // The grid row of the tone's first line: 3 for the upper diagram, 11 for the lower. Text row 7
  // lies between their starting rows 0 and 9, so it tells them apart. The ring area is then rows 6
  // to 7 or 14 to 15.
  const uint8_t c = y < TextRowY(7, 0) ? 3 : 11;
  Scratch(30, static_cast<int16_t>((c + 3) * Scr.CellHeight), 33, static_cast<int16_t>((c + 4) * Scr.CellHeight));
  ThickLines();
  SelectWindow(ScratchWindow);
  // Removes a ring left by the previous structure. This and the lines below are drawn for an
  // unknown structure too, which gets straight lines and keeps its old boxes.
  FillWindow(ClearFill);
  const bool ring = structure == 1 || structure == 3 || structure == 4 || structure == 6;
  if (ring) {
    // A framed box with a cross, fed from above.
    SetColor(Scr.DrawColor);
    // The feed line runs the full way to row c + 4; the fill that follows cuts away its part
    // inside the box, and the frame closes the box. Filling first would leave the line running
    // through the cross.
    GridLine(32, c, 32, static_cast<uint8_t>(c + 4));
    FillWindow(ClearFill);
    FrameWindow();
    WorldLine(0, 0, 639, 199);
    WorldLine(639, 0, 0, 199);
  } else {
    // Two straight lines; the first erases a ring's feed line.
    SetColor(Scr.BackColor);
    // Erasing down column 32 also cuts the two horizontal lines where it meets them, so both are
    // drawn again afterwards.
    GridLine(32, c, 32, static_cast<uint8_t>(c + 4));
    SetColor(Scr.DrawColor);
    GridLine(29, c, 34, c);
    GridLine(28, static_cast<uint8_t>(c + 4), 35, static_cast<uint8_t>(c + 4));
  }
}

void DrawOutputMode(uint8_t mode) {
  SelectGraphWindow(ScreenWorld);
  // Clears the two strips where modes differ, columns 56..62 and 75..76. The strips also take
  // parts of the fixed lines with them, which is why OutputFixed is drawn anew for each mode.
  for (int16_t c : {56, 75}) {
    Scratch(c, static_cast<int16_t>(4 * Scr.CellHeight), static_cast<int16_t>(c == 56 ? 62 : 76),
            static_cast<int16_t>(13 * Scr.CellHeight));
    SelectWindow(ScratchWindow);
    FillWindow(ClearFill);
  }
  SetColor(Scr.DrawColor);
  ThickLines();
  DrawSegments(OutputFixed);
  switch (mode) {
    // Modes 0 and 1 differ only in their inputs, crossed or straight. DrawGroupE comes last in
    // both, since it erases part of what groups C and D drew.
    case 0:
      DrawSegments(CrossedInputs);
      DrawSegments(GroupA);
      DrawSegments(GroupB);
      DrawSegments(GroupC);
      DrawSegments(GroupD);
      DrawGroupE();
      break;
    case 1:
      DrawSegments(GroupP);
      DrawSegments(GroupA);
      DrawSegments(GroupB);
      DrawSegments(GroupC);
      DrawSegments(GroupD);
      DrawGroupE();
      break;
    // One side only: the upper line is fed in through GroupA and both outputs return to it through
    // GroupC. Mode 3 mirrors this on the lower line with GroupB and GroupD.
    case 2:
      DrawSegments(GroupP);
      DrawSegments(GroupA);
      DrawSegments(GroupC);
      break;
    case 3:
      DrawSegments(GroupP);
      DrawSegments(GroupB);
      GridLine(61, 5, 63, 5);
      DrawSegments(GroupD);
      GridLine(73, 5, 78, 5);
      break;
    // An unknown mode shows the fixed lines alone.
    default:
      break;
  }
  // The envelopes drawn later (thumbnails, the tone screen) expect thin lines.
  ThinLines();
}

// ---- Status box -----------------------------------------------------------

void DrawStatusLine(int16_t dx, int16_t dy) {
  SetTextStyle(DefaultFont, HorizDir, 1);
  if (Screens.PreDrawMode) {
    // Shadows are on just while this box is built, so they become part of its image. The window
    // reaches column 29, one past the box, and a quarter cell lower to take the shadow in.
    Scr.ShadowsOn = true;
    DefineWindow(StatusBoxWindow, 0, Row(21), 29, static_cast<int16_t>(Row(24) + Scr.QuarterCell));
    // The shadow leaves two corners of the image uncovered; cleared, they do
    // not carry pieces of the screen below into other screens.
    SelectWindow(StatusBoxWindow);
    FillWindow(EmptyFill);
    OpenTwoLabelBox(0, 21, 28, 23, "MIDI      STATUS      COPY  ", "THRU    CH        TONE     PARTIAL");
    Scr.ShadowsOn = false;
    SaveUnder(StatusBoxWindow);
    return;
  }
  const int16_t b = static_cast<int16_t>(23 * Scr.CellHeight + dy + Scr.BaselineOffset);
  // Saves once per screen, before the box is drawn. A second save would capture the box itself,
  // and it could then no longer be removed.
  if (!Screens.StatusSaved) {
    // The area the box image will cover, its shadow column included, so
    // that restoring it takes the whole box away again.
    DefineWindow(StatusAreaWindow, dx, static_cast<int16_t>(Row(21) + dy), static_cast<int16_t>(dx + 29),
                 static_cast<int16_t>(Row(24) + dy + Scr.QuarterCell));
    SaveUnder(StatusAreaWindow);
  }
  // Also wipes the previous texts, so whichever text follows starts on an empty data row.
  RestoreUnder(StatusBoxWindow, dx, dy);
  // Set for the copy question too, on purpose: otherwise the next draw would
  // save the question box as the area under the box.
  Screens.StatusSaved = true;
  SetColor(Scr.DrawColor);
  auto textAt = [b](int16_t column, const std::string& text) {
    MoveTo(static_cast<int16_t>(ClampColumn(column) * Scr.CellWidth), b);
    OutText(text);
  };
  // One text per call, in this order: copy question, note, ordinary status. The first two are
  // cleared once shown. With both pending, the first call shows the question, the second the note
  // and the third the status.
  if (Ed.CopyTonePrompt) {
    textAt(static_cast<int16_t>(dx + 2), "Copy Tone " + std::string(1, static_cast<char>('1' + (Ed.CopiedTone & 1))) +
                                             " To " + std::string(1, static_cast<char>('1' + (Ed.CurrentTone & 1))) +
                                             " ? Y/N    ");
    Ed.CopyTonePrompt = false;
    return;
  }
  if (!Ed.StatusNote.empty()) {
    // Brought to exactly 26 characters: a note of 30 loses its last four, one of 10 gets 16
    // blanks.
    std::string note = Ed.StatusNote.substr(0, StatusNoteLength);
    note.resize(StatusNoteLength, ' ');
    textAt(static_cast<int16_t>(dx + 2), note);
    Ed.StatusNote.clear();
    return;
  }
  textAt(static_cast<int16_t>(dx + 2), Mpu.MidiThru ? "On " : "Off");
  // Channels are held from 0 and shown from 1, so 0 reads as 1 and 15 as 16.
  textAt(static_cast<int16_t>(dx + 7), NumberText(static_cast<int16_t>(Mpu.MidiChannel + 1), 2));
  textAt(static_cast<int16_t>(dx + 13), Ed.ToneCopied ? "Copied" : "      ");
  textAt(static_cast<int16_t>(dx + 21), Ed.Comparing ? "Orig. " : "      ");
  // Reached with the ordinary status only, as the question and the note have returned by now.
  if (Screens.PatchScreenActive || Screens.LibraryScreenActive) {
    SetFillStyle(SolidFill, Scr.MaxColor);
    Bar(static_cast<int16_t>(ClampColumn(0) * Scr.CellWidth + 1), static_cast<int16_t>(TextRowY(24, 4) + 2),
        static_cast<int16_t>(ClampColumn(1) * Scr.CellWidth),
        static_cast<int16_t>(TextRowY(24, 4) + Scr.QuarterCell + 1));
  }
}

// ---- Library panel --------------------------------------------------------

void DrawLibraryScreen() {
  SelectGraphWindow(ScreenWorld);
  Screens.LibraryScreenActive = true;
  Screens.PatchScreenActive = false;
  Screens.StatusSaved = false;
  Screens.MutesShown = false;
  // The panel's image replaces whatever was shown over it, so a disk directory no longer counts as
  // visible.
  Disk.DirectoryShown = false;
  if (!Screens.PreDrawMode) {
    RestoreUnder(LibraryPanelWindow, 0, 0);
    SelectWindow(LibraryPanelWindow);
    WorldLabel(80, 9, 5, " D50 PATCH LIBRARY ");
    // DrawBankName works on Lib.CurrentBank, so it is set to 1 and 2 in turn and then put back;
    // otherwise showing the panel would change the selected bank.
    const uint8_t kept = Lib.CurrentBank;
    for (uint8_t bank : {uint8_t{1}, uint8_t{2}}) {
      Lib.CurrentBank = bank;
      DrawBankName();
    }
    Lib.CurrentBank = kept;
    return;
  }
  const int16_t top = Row(0, 3), bottom = Row(24, 2);
  DefineWindow(LibraryPanelWindow, 30, top, 78, bottom);
  Scratch(31, top, 78, bottom);
  SelectWindow(ScratchWindow);
  FillWindow(ClearFill);
  Scratch(30, top, 77, static_cast<int16_t>(Row(2) - 1));
  OpenWindow(ScratchWindow, CheckerStyle);
  for (int16_t c : {30, 54}) {
    Scratch(c, Row(2), static_cast<int16_t>(c + 23), Row(19, 7));
    SetWindowTitle(ScratchWindow, c == 30 ? "BANK 1" : "BANK 2");
    OpenWindow(ScratchWindow, ClearFill);
  }
  // A second loop, after both lists: the lists reach down to Row(19, 7) and these bands start at
  // Row(19, 4), so the bands must be drawn over the lists' lower edges.
  for (int16_t c : {30, 54}) {
    Scratch(c, Row(19, 4), static_cast<int16_t>(c + 23), Row(21));
    OpenWindow(ScratchWindow, CheckerStyle);
    InvertWindow();
  }
  Scratch(30, Row(21), 77, Row(23, 7));
  SetWindowTitle(ScratchWindow, "COMMAND   LINE");
  OpenWindow(ScratchWindow, ClearFill);
  Scratch(30, Row(23, 7), 77, Row(24, 3));
  OpenWindow(ScratchWindow, CheckerStyle);
  SaveUnder(LibraryPanelWindow);
}

namespace {
constexpr double BankLabelY = 163;
constexpr int16_t BankLabelSize = 5;
}  // namespace

void DrawBankLabel() {
  SelectGraphWindow(1);
  SelectWindow(1);
  // Banks count from 1, so CurrentBank must be 1 or 2 here; 0 would index before the first name.
  const std::string& name = Lib.BankName[Lib.CurrentBank - 1];
  if (name.empty()) return;
  // Bank 1 gets x = 280 and bank 2 gets 480, each over its own list.
  const double x = 200.0 * Lib.CurrentBank + 80;
  // Eleven blanks first, so that no tail of a longer earlier name remains. A name of up to nine
  // characters fills them at most, with its leading blank and its mark.
  WorldLabel(x, BankLabelY, BankLabelSize, std::string(11, ' '));
  WorldLabel(x, BankLabelY, BankLabelSize, " " + name + (Lib.BankUnsaved[Lib.CurrentBank - 1] ? "*" : " "));
}

void DrawBankName() {
  DrawBankLabel();
  const std::string& name = Lib.BankName[Lib.CurrentBank - 1];
  // A bank without a name gets neither label nor transcript line. The number comes first, as in "2
  // " followed by the name.
  if (!name.empty()) TranscriptLine("bank", std::to_string(Lib.CurrentBank) + " " + name);
}

// ---- Names ----------------------------------------------------------------

void ShowToneName() {
  const int16_t base = Ed.BlockBase;
  // Skips the name unless all its characters lie inside the patch. The name is read from the
  // block's very start, so BlockBase must point to the tone's common block, not to a partial.
  if (base < 0 || base + ToneNameLength > PatchSize) return;
  TextAt(ToneNameColumn, ToneNameRow, NameText(&Lib.EditBuffer[base], ToneNameLength));
}

void ShowPatchName() {
  // Needs no range test like the one above, because the offset is a constant and does not depend
  // on the level.
  TextAt(PatchNameColumn, PatchNameRow, NameText(&Lib.EditBuffer[PatchNameOffset], PatchNameLength));
}
