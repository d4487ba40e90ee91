// The editor screens, the library panel, the status box and the diagrams,
// drawn on the headless screen after the start-up pre-draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/bankfiles.h"
#include "app/libops.h"
#include "editor/catalogue.h"
#include "editor/layout.h"
#include "editor/screens.h"
#include "gfx/errors.h"
#include "gfx/graphwin.h"
#include "gfx/input.h"
#include "gfx/saveunder.h"
#include "gfx/screen.h"
#include "gfx/windows.h"
#include "graphs/editstate.h"
#include "graphs/envstate.h"
#include "midi/mpu.h"
#include "midi/syxfile.h"
#include "model/bank.h"
#include "platform/fonts.h"
#include "platform/graph.h"
#include "host/png.h"
#include "machine/machine.h"
#include "tests/fresh_machine.h"
#include "tests/toolkit_fixture.h"
#include "tests/support.h"

namespace {

// Starts the headless machine on `adapter` and runs start-up as far as the
// pre-draw: graphics, the fixed windows and every screen's saved image.
void StartScreens(const std::string& adapter) {
  StartFreshMachine(adapter);
  GraphicsStart();
  SetTextJustify(LeftText, BottomText);
  SetupGraphWindows();
  PreDrawScreens();
}

void StopScreens() {
  ReleaseAllImages();
  MachineStop();
}

struct ScreensTest : ::testing::Test {
  void SetUp() override { StartScreens("vga"); }
  void TearDown() override { StopScreens(); }
};

// Whether any pixel of the 3 x 3 square around (x, y) has the drawing colour
// (thick lines are three pixels wide).
bool Lit(int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (Pixel(x + dx, y + dy) == Scr.DrawColor) return true;
  return false;
}

// Pixel coordinates of a grid line's point at column c and row r.
int GridX(int c) { return ClampColumn(static_cast<int16_t>(c)) * Scr.CellWidth; }
int GridY(int r) { return r * Scr.CellHeight - Scr.CellHeight / 2; }
// Half-way between two rows' line heights.
int GridYHalf(int r) { return (GridY(r) + GridY(r + 1)) / 2; }

std::string ReadGrid(int c, int r, int count) {
  return ReadFontText(GridX(c), r * Scr.CellHeight + Scr.BaselineOffset, count);
}

// All pixels of the rectangle, row by row.
std::vector<uint8_t> Region(int x1, int y1, int x2, int y2) {
  std::vector<uint8_t> pixels;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) pixels.push_back(Pixel(x, y));
  return pixels;
}
std::vector<uint8_t> ScreenPixels() { return Region(0, 0, Scr.MaxX, Scr.MaxY); }

PatchData PatchOf(const std::string& file) {
  SyxImage image;
  std::string error;
  EXPECT_TRUE(ReadSyxFile(file, image, error)) << error;
  if (image.Patches.empty()) return PatchData{};
  return image.Patches[0];
}

// The pixel rows of partial box i (0..3), as the tone and patch screens lay them out.
int PartialBoxTop(int i) {
  const std::array<int16_t, 4> rows{TextRowY(0, 2), TextRowY(4, 2), TextRowY(9, 0), TextRowY(13, 0)};
  return rows[static_cast<size_t>(i)];
}
std::vector<uint8_t> PartialBoxPixels(int i) {
  const int top = PartialBoxTop(i);
  return Region(GridX(4), top, GridX(7) - 1, top + TextRowY(3, 2));
}
bool HasLabelBoxes(const std::vector<uint8_t>& pixels) {
  return std::find(pixels.begin(), pixels.end(), Scr.LabelBoxFill) != pixels.end();
}

}  // namespace

TEST_F(ScreensTest, PreDrawSavesEveryImageAndEndsOnTheBackdrop) {
  EXPECT_FALSE(Screens.PreDrawMode);
  for (int16_t w : {7, 11, 12, 13, 14, 15, 16, 17, 19, 20, 23, 24, 27, 28}) {
    EXPECT_TRUE(HasSavedImage(w)) << "window " << w;
  }
  // Window 6 is saved only when the status box is first shown.
  EXPECT_FALSE(HasSavedImage(6));
  // Nothing of the drawn screens is left: the whole screen is the backdrop.
  const std::vector<uint8_t> after = ScreenPixels();
  ClearBackdrop();
  EXPECT_EQ(after, ScreenPixels());
}

TEST_F(ScreensTest, EachDrawerSetsItsFlagAndClearsThoseItReplaces) {
  struct FlagCase {
    const char* Name;
    void (*Draw)();
    // Expected after drawing with every flag set before: partial, tone, patch, library.
    std::array<bool, 4> Flags;
  };
  const std::vector<FlagCase> cases = {
      {"partial screen", DrawPartialScreen, {true, false, true, true}},
      {"tone screen", DrawToneScreen, {false, true, false, true}},
      {"patch screen", DrawPatchScreen, {true, false, true, false}},
      {"library panel", DrawLibraryScreen, {true, true, false, true}},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Screens.PartialScreenActive = Screens.ToneScreenActive = Screens.PatchScreenActive =
        Screens.LibraryScreenActive = Screens.StatusSaved = Screens.MutesShown = true;
    Disk.DirectoryShown = true;
    c.Draw();
    const std::array<bool, 4> flags{Screens.PartialScreenActive, Screens.ToneScreenActive,
                                    Screens.PatchScreenActive, Screens.LibraryScreenActive};
    EXPECT_EQ(flags, c.Flags);
    EXPECT_FALSE(Screens.StatusSaved);
    // The tone screen shows its mutes box at once; no other screen has one.
    EXPECT_EQ(Screens.MutesShown, c.Draw == DrawToneScreen);
    EXPECT_EQ(Disk.DirectoryShown, c.Draw != DrawLibraryScreen);
  }
}

TEST_F(ScreensTest, StructureDiagramBoxesAndSymbol) {
  struct StructureCase {
    const char* Name;
    int Before;          // a structure drawn first at the same place, or -1
    uint8_t Structure;
    bool Lower;          // the lower tone's diagram
    const char* First;   // expected PartialTypeNames of the two boxes; "" = no box drawn
    const char* Second;
    bool Ring;
  };
  const std::vector<StructureCase> cases = {
      {"3: PCM over WAVE, ring", -1, 3, false, "PCM ", "WAVE", true},
      {"2: the same boxes, mix", -1, 2, false, "PCM ", "WAVE", false},
      {"2 over 3 erases the ring", 3, 2, false, "PCM ", "WAVE", false},
      {"4 on the lower tone: WAVE over PCM, ring", -1, 4, true, "WAVE", "PCM ", true},
      {"5 on the lower tone: two PCM boxes, mix", -1, 5, true, "PCM ", "PCM ", false},
      {"9: no boxes, mix", -1, 9, false, "", "", false},
      {"255: no boxes, mix", -1, 255, true, "", "", false},
  };
  for (const StructureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DrawPatchScreen();
    const uint8_t y = static_cast<uint8_t>(c.Lower ? LowerStructureY() : UpperStructureY());
    if (c.Before >= 0) DrawStructure(static_cast<uint8_t>(c.Before), y);
    Screens.PartialTypeNames = {"????", "????", "????", "????"};
    DrawStructure(c.Structure, y);

    const int box = c.Lower ? 2 : 0;
    const bool boxes = c.First[0] != '\0';
    EXPECT_EQ(Screens.PartialTypeNames[box], boxes ? c.First : "????");
    EXPECT_EQ(Screens.PartialTypeNames[box + 1], boxes ? c.Second : "????");
    if (c.Before < 0) {
      // Letters stand in the boxes only when boxes are drawn, and two boxes
      // of one kind look alike while a PCM and a WAVE box differ.
      const std::vector<uint8_t> first = PartialBoxPixels(box), second = PartialBoxPixels(box + 1);
      EXPECT_EQ(HasLabelBoxes(first), boxes);
      EXPECT_EQ(HasLabelBoxes(second), boxes);
      if (boxes) {
        EXPECT_EQ(first == second, std::string(c.First) == c.Second);
      }
    }
    // The symbol between the tone's two box rows.
    const int row = c.Lower ? 11 : 3;
    const int symbolTop = (row + 3) * Scr.CellHeight;
    EXPECT_EQ(Lit(GridX(32), GridY(row + 2)), c.Ring) << "feed line from the first box";
    EXPECT_EQ(Lit(GridX(30), symbolTop + 3), c.Ring) << "frame of the ring box";
    EXPECT_EQ(Lit(GridX(30) + 4, GridY(row + 4)), !c.Ring) << "straight line through the symbol";
  }
}

TEST_F(ScreensTest, OutputModeDiagramLineGroups) {
  struct ModeCase {
    uint8_t Mode;
    bool Crossed, P, A, B, C, D;
    bool Gap;   // the gap group E cuts into C and D
  };
  const std::vector<ModeCase> cases = {
      {0, true, false, true, true, true, true, true},
      {1, false, true, true, true, true, true, true},
      {2, false, true, true, false, true, false, false},
      {3, false, true, false, true, false, true, false},
      {4, false, false, false, false, false, false, false},
      {255, false, false, false, false, false, false, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    DrawPatchScreen();
    // Drawn over another mode first: the diagram's area is cleared each time.
    DrawOutputMode(c.Mode == 0 ? 1 : 0);
    DrawOutputMode(c.Mode);
    EXPECT_EQ(Lit(GridX(58), GridYHalf(8)), c.Crossed) << "crossed inputs";
    EXPECT_EQ(Lit(GridX(58), GridYHalf(5)), c.P) << "group P";
    EXPECT_EQ(Lit(GridX(62), GridY(7)), c.A) << "group A";
    EXPECT_EQ(Lit(GridX(62), GridY(11)), c.B) << "group B";
    EXPECT_EQ(Lit(GridX(76), GridY(6)), c.C) << "group C";
    EXPECT_EQ(Lit(GridX(76), GridY(12)), c.D) << "group D";
    EXPECT_EQ(Lit(GridX(76), GridY(9)), (c.C || c.D) && !c.Gap) << "group E";
    // The four fixed thick lines are always there.
    EXPECT_TRUE(Lit(GridX(60), GridY(5)));
    EXPECT_TRUE(Lit(GridX(60), GridY(13)));
    EXPECT_TRUE(Lit(GridX(75), GridY(5)));
    EXPECT_TRUE(Lit(GridX(75), GridY(13)));
  }
}

TEST_F(ScreensTest, StatusBoxTexts) {
  struct StatusCase {
    const char* Name;
    bool PartialScreen;   // else the patch screen
    bool Thru;
    int16_t Channel;      // MidiChannel, 0..15
    bool ToneCopied;
    bool Prompt;          // CopyTonePrompt set before the draw
    int16_t CopiedTone, CurrentTone;
    const char* Text;     // columns dx + 2 .. dx + 26 on the text baseline
  };
  const std::vector<StatusCase> cases = {
      {"thru off, channel 1", true, false, 0, false, false, 0, 0, "Off   1                  "},
      {"thru on, channel 16", true, true, 15, false, false, 0, 0, "On   16                  "},
      {"a tone held", false, false, 9, true, false, 0, 1, "Off  10    Copied        "},
      {"the copy question", false, true, 15, true, true, 0, 1, "Copy Tone 1 To 2 ? Y/N   "},
      {"the question, lower to upper", true, false, 0, true, true, 1, 0, "Copy Tone 2 To 1 ? Y/N   "},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.PartialScreen) DrawPartialScreen(); else DrawPatchScreen();
    const int16_t dx = c.PartialScreen ? 0 : 1;
    const int16_t dy = static_cast<int16_t>(c.PartialScreen ? Scr.CellHeight / 3 : -TextRowY(7, 0));
    Mpu.MidiThru = c.Thru;
    Mpu.MidiChannel = c.Channel;
    Ed.ToneCopied = c.ToneCopied;
    Ed.CopyTonePrompt = c.Prompt;
    Ed.CopiedTone = c.CopiedTone;
    Ed.CurrentTone = c.CurrentTone;
    const int baseline = 23 * Scr.CellHeight + dy + Scr.BaselineOffset;
    DrawStatusLine(dx, dy);
    EXPECT_EQ(ReadFontText(GridX(dx + 2), baseline, 25), c.Text);
    EXPECT_TRUE(Screens.StatusSaved);
    if (c.Prompt) {
      // The question is asked once; the next draw shows the status again.
      EXPECT_FALSE(Ed.CopyTonePrompt);
      DrawStatusLine(dx, dy);
      const std::string status = ReadFontText(GridX(dx + 2), baseline, 25);
      EXPECT_EQ(status.substr(0, 3), c.Thru ? "On " : "Off");
      EXPECT_EQ(status.substr(11, 6), "Copied");
    }
  }
}

TEST_F(ScreensTest, RemovingTheStatusBoxRestoresTheScreenUnderIt) {
  struct PlaceCase {
    const char* Name;
    void (*Draw)();
    int16_t Dx;
    bool Raised;   // seven rows up, else a third of a row down
  };
  const std::vector<PlaceCase> cases = {
      {"library panel", DrawLibraryScreen, 0, false},
      {"partial screen", DrawPartialScreen, 0, false},
      {"patch screen", DrawPatchScreen, 1, true},
      {"tone screen", DrawToneScreen, 1, true},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Draw();
    // Everything but the marker bar the patch screen and the library panel
    // get at the bottom-left corner, which is no part of the box.
    auto screen = [] {
      std::vector<uint8_t> pixels = ScreenPixels();
      const int markTop = TextRowY(24, 4) + 2;
      for (int y = markTop; y <= markTop + Scr.QuarterCell - 1; ++y)
        for (int x = GridX(0) + 1; x <= GridX(1); ++x) pixels[static_cast<size_t>(y * (Scr.MaxX + 1) + x)] = 0;
      return pixels;
    };
    const std::vector<uint8_t> before = screen();
    const int16_t dy = static_cast<int16_t>(c.Raised ? -TextRowY(7, 0) : Scr.CellHeight / 3);
    DrawStatusLine(c.Dx, dy);
    DrawStatusLine(c.Dx, dy);   // drawn again: the saved area stays the one under the box
    EXPECT_NE(before, screen());
    RestoreUnder(StatusAreaWindow, 0, 0);
    EXPECT_EQ(before, screen());
  }
}

TEST_F(ScreensTest, MuteStatesUnderTheFourPartials) {
  struct MuteCase {
    uint8_t Upper, Lower;   // byte 46 of each common block
    std::array<const char*, 4> Texts;
  };
  const std::vector<MuteCase> cases = {
      {2, 1, {"OFF", " ON", " ON", "OFF"}},
      {0, 3, {"OFF", "OFF", " ON", " ON"}},
      // A filler byte: only the two low bits count.
      {0xFC, 0x80, {"OFF", "OFF", "OFF", "OFF"}},
  };
  for (const MuteCase& c : cases) {
    Lib.EditBuffer[UpperCommon + PartialMuteOffset] = c.Upper;
    Lib.EditBuffer[LowerCommon + PartialMuteOffset] = c.Lower;
    DrawToneScreen();
    EXPECT_TRUE(Screens.MutesShown);
    const std::array<int, 4> columns{37, 48, 61, 72};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ReadGrid(columns[i], 24, 3), c.Texts[i]) << "upper " << int(c.Upper) << ", lower "
                                                          << int(c.Lower) << ", partial " << i + 1;
    }
  }
}

TEST_F(ScreensTest, NamesThroughTheCharacterSet) {
  struct NameCase {
    const char* Name;
    bool Tone;
    int16_t BlockBase;
    std::vector<uint8_t> Codes;
    const char* Text;
  };
  const std::vector<NameCase> cases = {
      {"patch name", false, PatchBlock, {22, 35, 28, 44, 27, 42, 34, 41, 40, 31, 0, 54, 62, 63, 0, 0, 0, 0},
       "Vibraphone 20-    "},
      {"patch name of an unfilled slot", false, PatchBlock, std::vector<uint8_t>(18, 0x80), "??????????????????"},
      {"upper tone name", true, UpperCommon, {1, 2, 3, 0, 27, 28, 29, 0, 53, 61}, "ABC abc 19"},
      {"lower tone name with a stray byte", true, LowerCommon, {12, 15, 23, 64, 0xFF, 0, 0, 0, 0, 0}, "LOW??     "},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Lib.EditBuffer.fill(0);
    std::copy(c.Codes.begin(), c.Codes.end(), Lib.EditBuffer.begin() + (c.Tone ? c.BlockBase : PatchNameOffset));
    Ed.BlockBase = c.BlockBase;
    if (c.Tone) {
      DrawToneScreen();
      ShowToneName();
      EXPECT_EQ(ReadGrid(4, 24, 10), c.Text);
    } else {
      DrawPatchScreen();
      ShowPatchName();
      EXPECT_EQ(ReadGrid(1, 20, 18), c.Text);
    }
  }
}

// ---- Reference pictures ----------------------------------------------------

namespace {

// Puts a patch of known content into the EditBuffer and the banks.
// (The single patch and the bank dump of a fixture set.)
struct KnownContent {
  Bank First{}, Second{};
  explicit KnownContent(const FixtureSet& set) {
    Lib.EditBuffer = PatchOf(set.Path(set.Patch));
    SyxImage image;
    std::string error;
    EXPECT_TRUE(ReadSyxFile(set.Path(set.Bank), image, error)) << error;
    Second = image.BankData;
    const std::string init = ReadFile(SourcePath("INITBANK.D50"));
    EXPECT_EQ(init.size(), static_cast<size_t>(BankSize));
    std::copy_n(init.begin(), std::min(init.size(), First.size()), First.begin());
    Lib.Banks[0] = &First;
    Lib.Banks[1] = &Second;
    Lib.BankName = {"INITBANK", "D50 BANK"};
  }
  ~KnownContent() { Lib.Banks[0] = Lib.Banks[1] = nullptr; }
};

void WriteLevelValues(EditLevel level) {
  for (int16_t f = 0; f <= LastFieldOf(level); ++f) WriteFieldValue(level, f);
}

void ShowPatchPicture() {
  Ed.BlockBase = PatchBlock;
  DrawPatchScreen();
  DrawStructure(Lib.EditBuffer[UpperCommon + 10], static_cast<uint8_t>(UpperStructureY()));
  DrawStructure(Lib.EditBuffer[LowerCommon + 10], static_cast<uint8_t>(LowerStructureY()));
  SetLineStyle(SolidLn, 0, NormWidth);
  DrawOutputMode(Lib.EditBuffer[PatchBlock + 29]);
  SetLineStyle(SolidLn, 0, NormWidth);
  ShowPatchName();
  WriteLevelValues(EditLevel::Patch);
  // A tone is held: the status box stands seven rows up.
  Ed.ToneCopied = true;
  DrawStatusLine(1, static_cast<int16_t>(-TextRowY(7, 0)));
}

void ShowTonePicture() {
  Ed.CurrentTone = 0;
  Ed.BlockBase = UpperCommon;
  DrawToneScreen();
  DrawStructure(Lib.EditBuffer[LowerCommon + 10], static_cast<uint8_t>(LowerStructureY()));
  DrawStructure(Lib.EditBuffer[UpperCommon + 10], static_cast<uint8_t>(UpperStructureY()));
  SetLineStyle(SolidLn, 0, NormWidth);
  ShowToneName();
  WriteLevelValues(EditLevel::Tone);
}

void ShowPartialPicture() {
  // The types come from the structure diagrams the tone screen drew.
  DrawToneScreen();
  DrawStructure(Lib.EditBuffer[UpperCommon + 10], static_cast<uint8_t>(UpperStructureY()));
  SetLineStyle(SolidLn, 0, NormWidth);
  Ed.CurrentTone = 0;
  Ed.CurrentPartial = 1;
  Ed.BlockBase = UpperPartial2;
  DrawPartialScreen();
  ShowPartialType();
  WriteLevelValues(EditLevel::Partial);
  Mpu.MidiThru = true;
  Mpu.MidiChannel = 15;
  DrawStatusLine(0, static_cast<int16_t>(Scr.CellHeight / 3));
}

void ShowLibraryPicture() {
  // As the librarian shows it: the status box at its place, then the panel.
  DrawPatchScreen();
  DrawStatusLine(0, static_cast<int16_t>(Scr.CellHeight / 3));
  DrawLibraryScreen();
  for (uint8_t bank : {uint8_t{1}, uint8_t{2}}) {
    Lib.CurrentBank = bank;
    DrawList();
  }
  Lib.CurrentBank = 1;
}

}  // namespace

// On the real recordings (screens-*.png) and on the own fixtures (screens-own-*.png).
class ScreenPictures : public ::testing::TestWithParam<FixtureSet> {
 protected:
  void SetUp() override { SkipWithout(GetParam()); }
};

TEST_P(ScreenPictures, EachScreenShownFromItsImage) {
  struct PictureCase {
    const char* Adapter;
    const char* Screen;
    void (*Show)();
  };
  const std::vector<PictureCase> cases = {
      {"vga", "patch", ShowPatchPicture},     {"vga", "tone", ShowTonePicture},
      {"vga", "partial", ShowPartialPicture}, {"vga", "library", ShowLibraryPicture},
      {"cga", "library", ShowLibraryPicture}, {"herc", "library", ShowLibraryPicture},
  };
  const std::string dir = MakeTempDir();
  for (const PictureCase& c : cases) {
    const std::string name =
        std::string(GetParam().Recorded ? "screens-" : "screens-own-") + c.Screen + "-" + c.Adapter;
    SCOPED_TRACE(name);
    StartScreens(c.Adapter);
    {
      KnownContent content(GetParam());
      c.Show();
    }
    const std::string png = dir + "/" + name + ".png";
    EXPECT_TRUE(WriteFramebufferPng(png));
    EXPECT_TRUE(MatchesReference(png, name));
    StopScreens();
  }
}

INSTANTIATE_TEST_SUITE_P(Data, ScreenPictures, ::testing::ValuesIn(FixtureSets()), FixtureSetName);
