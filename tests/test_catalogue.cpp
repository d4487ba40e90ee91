// The parameter catalogue: display rules, value-text tables, the field tables'
// layout, values out of range and the typed-key mapping of names.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "editor/catalogue.h"
#include "graphs/editstate.h"
#include "model/bank.h"
#include "tests/support.h"
#include "tests/toolkit_fixture.h"

namespace {

// The width a field's values take on the screen.
size_t FieldWidth(const FieldEntry& f) {
  if (f.Rule == DisplayRule::Table) return ValueTableEntries(f.Table)[0].size();
  if (f.Rule == DisplayRule::Trans) return 5;
  return 3;
}

// Block bases a level may show.
std::vector<int16_t> BasesOf(EditLevel level) {
  switch (level) {
    case EditLevel::Patch: return {PatchBlock};
    case EditLevel::Tone: return {UpperCommon, LowerCommon};
    case EditLevel::Partial: break;
  }
  return {UpperPartial1, UpperPartial2, LowerPartial1, LowerPartial2};
}

constexpr std::array<EditLevel, 3> Levels{EditLevel::Patch, EditLevel::Tone, EditLevel::Partial};

// The data bytes of the DT1 messages of a .syx recording, placed by address
// relative to `origin` (a linear 7-bit address).
std::vector<uint8_t> Dt1Image(const std::string& syx, uint32_t origin, size_t size) {
  std::vector<uint8_t> image(size, EmptyDiskFill);
  size_t i = 0;
  while (i < syx.size()) {
    size_t end = syx.find('\xF7', i);
    if (end == std::string::npos) break;
    auto b = [&](size_t k) { return static_cast<uint8_t>(syx[i + k]); };
    if (end - i > 9 && b(0) == 0xF0 && b(1) == 0x41 && b(3) == 0x14 && b(4) == 0x12) {
      uint32_t address = (uint32_t{b(5)} << 14) | (uint32_t{b(6)} << 7) | b(7);
      for (size_t k = 8; k + 1 < end - i; ++k) {
        size_t at = address - origin + (k - 8);
        if (at < size) image[at] = b(k);
      }
    }
    i = end + 1;
  }
  return image;
}

}  // namespace

TEST(Catalogue, DisplayRules) {
  struct Case {
    EditLevel Level;
    int16_t Field;
    int16_t Base;       // BlockBase of the level
    int16_t Byte;       // EditBuffer offset written
    uint8_t Value;
    const char* Text;
  };
  const Case cases[] = {
      // TRANS and REC
      {EditLevel::Patch, 9, PatchBlock, PatchBlock + 37, 0, "BASIC"},
      {EditLevel::Patch, 9, PatchBlock, PatchBlock + 37, 16, " 16  "},
      {EditLevel::Patch, 9, PatchBlock, PatchBlock + 37, 1, "  1  "},
      {EditLevel::Patch, 10, PatchBlock, PatchBlock + 38, 0, "OFF"},
      {EditLevel::Patch, 10, PatchBlock, PatchBlock + 38, 16, " 16"},
      // N+k
      {EditLevel::Tone, 0, UpperCommon, UpperCommon + 10, 0, "  1"},
      {EditLevel::Tone, 0, LowerCommon, LowerCommon + 10, 6, "  7"},
      {EditLevel::Patch, 4, PatchBlock, PatchBlock + 29, 3, "  4"},
      {EditLevel::Patch, 5, PatchBlock, PatchBlock + 30, 30, " 31"},
      {EditLevel::Patch, 5, PatchBlock, PatchBlock + 30, 31, " 32"},   // the last of the 32 reverb types
      {EditLevel::Patch, 5, PatchBlock, PatchBlock + 30, 32, " 32"},   // out of range: the raw byte
      {EditLevel::Patch, 5, PatchBlock, PatchBlock + 30, 0, "  1"},
      {EditLevel::Patch, 0, PatchBlock, PatchBlock + 22, 0, "-24"},
      {EditLevel::Patch, 0, PatchBlock, PatchBlock + 22, 24, "  0"},
      {EditLevel::Patch, 2, PatchBlock, PatchBlock + 23, 48, " 24"},
      {EditLevel::Patch, 3, PatchBlock, PatchBlock + 25, 0, "-50"},
      {EditLevel::Patch, 1, PatchBlock, PatchBlock + 24, 100, " 50"},
      {EditLevel::Tone, 6, UpperCommon, UpperCommon + 38, 0, "-12"},
      {EditLevel::Tone, 25, LowerCommon, LowerCommon + 21, 100, " 50"},
      {EditLevel::Partial, 11, LowerPartial2, LowerPartial2 + 9, 0, " -7"},
      {EditLevel::Partial, 12, UpperPartial1, UpperPartial1 + 12, 14, "  7"},
      {EditLevel::Partial, 38, UpperPartial2, UpperPartial2 + 38, 12, "  0"},
      {EditLevel::Partial, 38, UpperPartial2, UpperPartial2 + 38, 0, "-12"},
      {EditLevel::Partial, 36, LowerPartial1, LowerPartial1 + 36, 0, "-50"},
      // N and N x 100
      {EditLevel::Partial, 0, LowerPartial1, LowerPartial1 + 0, 72, " 72"},
      {EditLevel::Partial, 34, UpperPartial1, UpperPartial1 + 31, 0, "  0"},
      {EditLevel::Partial, 34, UpperPartial1, UpperPartial1 + 31, 1, "100"},
      {EditLevel::Partial, 53, LowerPartial2, LowerPartial2 + 48, 0, "  0"},
      {EditLevel::Partial, 53, LowerPartial2, LowerPartial2 + 48, 1, "100"},
      {EditLevel::Patch, 8, PatchBlock, PatchBlock + 32, 100, "100"},
      // Tables
      {EditLevel::Partial, 17, UpperPartial1, UpperPartial1 + 16, 63, "<C7 "},
      {EditLevel::Partial, 17, UpperPartial1, UpperPartial1 + 16, 64, " A1>"},
      {EditLevel::Partial, 37, LowerPartial1, LowerPartial1 + 37, 127, " C7>"},
      {EditLevel::Partial, 37, LowerPartial1, LowerPartial1 + 37, 0, "<A1 "},
      {EditLevel::Patch, 11, PatchBlock, PatchBlock + 18, 3, "SEPARTE"},
      {EditLevel::Patch, 12, PatchBlock, PatchBlock + 19, 0, " C2"},
      {EditLevel::Partial, 7, UpperPartial2, UpperPartial2 + 7, 99, "Loop24"},
      {EditLevel::Partial, 15, UpperPartial1, UpperPartial1 + 15, 14, "  2 "},
      {EditLevel::Partial, 2, UpperPartial1, UpperPartial1 + 2, 16, " S2 "},
      {EditLevel::Partial, 9, UpperPartial1, UpperPartial1 + 10, 5, " -3"},
      {EditLevel::Tone, 36, UpperCommon, UpperCommon + 32, 1, " ON"},
      {EditLevel::Tone, 32, UpperCommon, UpperCommon + 28, 2, "KEY"},
      {EditLevel::Tone, 7, LowerCommon, LowerCommon + 39, 21, "9.5"},
      // Partial mutes: the bits of both tones, whichever tone the level shows
      {EditLevel::Tone, 1, UpperCommon, UpperCommon + 46, 2, "OFF"},
      {EditLevel::Tone, 2, UpperCommon, UpperCommon + 46, 2, " ON"},
      {EditLevel::Tone, 2, LowerCommon, UpperCommon + 46, 2, " ON"},
      {EditLevel::Tone, 3, UpperCommon, LowerCommon + 46, 1, " ON"},
      {EditLevel::Tone, 4, UpperCommon, LowerCommon + 46, 1, "OFF"},
      {EditLevel::Tone, 4, LowerCommon, LowerCommon + 46, 3, " ON"},
      // Above the maximum: the raw byte at the field's width, never a table entry
      {EditLevel::Patch, 11, PatchBlock, PatchBlock + 18, 0x80, "    128"},
      {EditLevel::Partial, 7, UpperPartial1, UpperPartial1 + 7, 0xFF, "   255"},
      {EditLevel::Partial, 7, UpperPartial1, UpperPartial1 + 7, 100, "   100"},
      {EditLevel::Partial, 37, UpperPartial1, UpperPartial1 + 37, 0x80, " 128"},
      {EditLevel::Patch, 12, PatchBlock, PatchBlock + 19, 61, " 61"},
      {EditLevel::Partial, 4, UpperPartial1, UpperPartial1 + 4, 3, "  3"},       // table has 4, range 3
      {EditLevel::Partial, 15, UpperPartial1, UpperPartial1 + 15, 15, "  15"},   // table has 17, range 15
      {EditLevel::Tone, 36, UpperCommon, UpperCommon + 32, 2, "  2"},
      {EditLevel::Patch, 9, PatchBlock, PatchBlock + 37, 0x80, "128  "},
      {EditLevel::Patch, 10, PatchBlock, PatchBlock + 38, 0xFF, "255"},
      {EditLevel::Patch, 0, PatchBlock, PatchBlock + 22, 0x80, "128"},
      {EditLevel::Partial, 34, UpperPartial1, UpperPartial1 + 31, 0xFF, "255"},
      {EditLevel::Tone, 0, UpperCommon, UpperCommon + 10, 7, "  7"},
  };
  for (const Case& c : cases) {
    PatchData patch{};
    patch[c.Byte] = c.Value;
    EXPECT_EQ(FieldValueText(c.Level, c.Field, patch, c.Base), c.Text)
        << "level " << int(c.Level) << " field " << c.Field << " value " << int(c.Value);
  }
}

TEST(Catalogue, GeneratedNoteTables) {
  struct Case {
    std::span<const std::string_view> Table;
    int Index;
    const char* Text;
  };
  const Case cases[] = {
      {SplitPointNames, 0, " C2"},   {SplitPointNames, 1, "C#2"},   {SplitPointNames, 11, " B2"},
      {SplitPointNames, 12, " C3"},  {SplitPointNames, 59, " B6"},  {SplitPointNames, 60, " C7"},
      {BiasPointNames, 0, "<A1 "},   {BiasPointNames, 1, "<A#1"},   {BiasPointNames, 3, "<C2 "},
      {BiasPointNames, 62, "<B6 "},  {BiasPointNames, 63, "<C7 "},  {BiasPointNames, 64, " A1>"},
      {BiasPointNames, 65, "A#1>"},  {BiasPointNames, 67, " C2>"},  {BiasPointNames, 125, "A#6>"},
      {BiasPointNames, 126, " B6>"}, {BiasPointNames, 127, " C7>"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Table[c.Index], c.Text) << "entry " << c.Index;
}

// Each table holds exactly one entry per value of the largest range that uses
// it, every entry as wide as the others.
TEST(Catalogue, TablesFitTheirRanges) {
  struct Case {
    ValueTable Table;
    size_t Count;
    size_t Width;
  };
  const Case cases[] = {
      {ValueTable::Waveform, 2, 3},    {ValueTable::LfoWave, 4, 3},    {ValueTable::LfoSelect, 6, 3},
      {ValueTable::Sync, 3, 3},        {ValueTable::ModMode, 4, 3},    {ValueTable::BendMode, 3, 3},
      {ValueTable::KeyFollow, 17, 4},  {ValueTable::EqLowFreq, 16, 3}, {ValueTable::EqHighFreq, 22, 3},
      {ValueTable::EqQ, 9, 3},         {ValueTable::KeyMode, 9, 7},    {ValueTable::SplitPoint, 61, 3},
      {ValueTable::BiasPoint, 128, 4}, {ValueTable::PcmWave, 100, 6},
  };
  for (const Case& c : cases) {
    std::span<const std::string_view> entries = ValueTableEntries(c.Table);
    EXPECT_EQ(entries.size(), c.Count) << "table " << int(c.Table);
    std::set<std::string_view> distinct;
    for (std::string_view e : entries) {
      EXPECT_EQ(e.size(), c.Width) << "table " << int(c.Table) << " entry \"" << e << "\"";
      distinct.insert(e);
    }
    EXPECT_EQ(distinct.size(), entries.size()) << "table " << int(c.Table) << " repeats an entry";

    int largest = -1;
    for (EditLevel level : Levels) {
      for (const FieldEntry& f : FieldPositions(level)) {
        if (f.Rule == DisplayRule::Table && f.Table == c.Table) largest = std::max<int>(largest, RangeMaximum(f.Code));
      }
    }
    EXPECT_EQ(static_cast<int>(entries.size()), largest + 1) << "table " << int(c.Table);
  }
  EXPECT_EQ(ToneNames[0], "UPPER TONE");
  EXPECT_EQ(ToneNames[1], "LOWER TONE");
}

// Offsets, ranges and positions hang together: each field has its own byte,
// the partial level covers bytes 0..53 once each, and no two values of a
// screen row overlap or leave the 80-column grid.
TEST(Catalogue, FieldTablesLayout) {
  struct Case {
    EditLevel Level;
    size_t Count;
    int LowestOffset, HighestOffset;
  };
  const Case cases[] = {
      {EditLevel::Patch, 21, 18, 38},
      {EditLevel::Tone, 41, 10, 47},
      {EditLevel::Partial, 54, 0, 53},
  };
  for (const Case& c : cases) {
    std::span<const FieldEntry> fields = FieldPositions(c.Level);
    ASSERT_EQ(fields.size(), c.Count);
    EXPECT_EQ(LastFieldOf(c.Level), static_cast<int16_t>(c.Count - 1));
    std::set<int> offsets;
    for (size_t i = 0; i < fields.size(); ++i) {
      const FieldEntry& f = fields[i];
      SCOPED_TRACE("level " + std::to_string(int(c.Level)) + " field " + std::to_string(i));
      if (f.Rule == DisplayRule::Mute) {
        EXPECT_EQ(f.Offset, PartialMuteOffset);
        EXPECT_TRUE(f.MuteBlock == UpperCommon || f.MuteBlock == LowerCommon);
      } else {
        EXPECT_GE(f.Offset, c.LowestOffset);
        EXPECT_LE(f.Offset, c.HighestOffset);
        EXPECT_TRUE(offsets.insert(f.Offset).second) << "offset " << int(f.Offset) << " used twice";
        EXPECT_GT(RangeMaximum(f.Code), 0) << "code " << int(f.Code) << " names no range";
      }
      EXPECT_GE(f.Row, 1);
      EXPECT_LE(f.Row, 24);
      EXPECT_LE(f.Column + FieldWidth(f), 80u);
      for (size_t j = 0; j < i; ++j) {
        const FieldEntry& g = fields[j];
        if (g.Row != f.Row) continue;
        bool apart = f.Column >= g.Column + FieldWidth(g) || g.Column >= f.Column + FieldWidth(f);
        EXPECT_TRUE(apart) << "overlaps field " << j;
      }
    }
    if (c.Level == EditLevel::Partial) {
      EXPECT_EQ(offsets.size(), 54u);
    }
  }
}

// Every field with every byte value 0..255 in every block it can show: the
// text always has the field's width (so it covers the previous value), a value
// in range shows its table entry, and a value above the range shows the number.
TEST(Catalogue, EveryFieldEveryByte) {
  for (EditLevel level : Levels) {
    std::span<const FieldEntry> fields = FieldPositions(level);
    for (int16_t base : BasesOf(level)) {
      for (size_t i = 0; i < fields.size(); ++i) {
        const FieldEntry& f = fields[i];
        int16_t at = FieldByteOffset(f, base);
        ASSERT_GE(at, 0);
        ASSERT_LT(at, PatchSize);
        for (int v = 0; v < 256; ++v) {
          PatchData patch{};
          patch[at] = static_cast<uint8_t>(v);
          std::string text = FieldValueText(level, static_cast<int16_t>(i), patch, base);
          SCOPED_TRACE("level " + std::to_string(int(level)) + " field " + std::to_string(i) +
                       " value " + std::to_string(v) + " text \"" + text + "\"");
          ASSERT_EQ(text.size(), FieldWidth(f));
          if (f.Rule == DisplayRule::Mute) continue;
          if (v > RangeMaximum(f.Code)) {
            EXPECT_EQ(std::stoi(text), v);
          } else if (f.Rule == DisplayRule::Table) {
            EXPECT_EQ(text, ValueTableEntries(f.Table)[v]);
          }
        }
      }
    }
  }
}

// A field number outside its level falls back to field 0 instead of reading
// past the table.
TEST(Catalogue, FieldNumberOutsideLevel) {
  struct Case {
    EditLevel Level;
    int16_t Field;
  };
  const Case cases[] = {
      {EditLevel::Patch, -1}, {EditLevel::Patch, 21},       {EditLevel::Tone, 41},
      {EditLevel::Partial, 54}, {EditLevel::Partial, INT16_MIN}, {EditLevel::Partial, INT16_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(&FieldOf(c.Level, c.Field), &FieldPositions(c.Level)[0]) << c.Field;
  }
}

// A real D-50 bank: every value of every field of every patch lies inside its
// range, so the offsets and range codes match the instrument's own layout.
// (The own bank is made field by field inside the ranges, so that run checks
// the same code on a bank whose every value is known.)
class CatalogueData : public ::testing::TestWithParam<FixtureSet> {
 protected:
  void SetUp() override { SkipWithout(GetParam()); }
};

TEST_P(CatalogueData, BankWithinRanges) {
  std::string syx = ReadFile(GetParam().Path(GetParam().Bank));
  ASSERT_FALSE(syx.empty());
  std::vector<uint8_t> bank = Dt1Image(syx, 2u << 14, BankSize);
  for (int p = 1; p <= PatchesPerBank; ++p) {
    PatchData patch{};
    std::copy_n(bank.begin() + PatchOffset(p), PatchSize, patch.begin());
    for (EditLevel level : Levels) {
      for (int16_t base : BasesOf(level)) {
        std::span<const FieldEntry> fields = FieldPositions(level);
        for (size_t i = 0; i < fields.size(); ++i) {
          const FieldEntry& f = fields[i];
          uint8_t v = patch[FieldByteOffset(f, base)];
          uint8_t max = f.Rule == DisplayRule::Mute ? 3 : RangeMaximum(f.Code);
          EXPECT_LE(v, max) << "patch " << p << " level " << int(level) << " base " << base
                            << " field " << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Data, CatalogueData, ::testing::ValuesIn(FixtureSets()), FixtureSetName);

// WriteFieldValue puts each value at its field's grid position: the picture
// is the one TextAt gives for the expected text at the column and row the
// screen layout names (numbers are written with NumberAt, which draws the
// same glyphs on a cleared screen).
TEST(Catalogue, WriteFieldValueAtItsPosition) {
  struct Case {
    EditLevel Level;
    int16_t Field;
    int16_t Base;
    int16_t Byte;
    uint8_t Value;
    int16_t Column, Row;
    const char* Text;
  };
  const Case cases[] = {
      {EditLevel::Patch, 9, PatchBlock, PatchBlock + 37, 0, 2, 24, "BASIC"},
      {EditLevel::Patch, 8, PatchBlock, PatchBlock + 32, 100, 75, 20, "100"},
      {EditLevel::Patch, 11, PatchBlock, PatchBlock + 18, 0x80, 14, 24, "    128"},
      {EditLevel::Tone, 4, UpperCommon, LowerCommon + 46, 2, 72, 24, " ON"},
      {EditLevel::Tone, 5, LowerCommon, LowerCommon + 37, 15, 45, 7, "840"},
      {EditLevel::Partial, 7, LowerPartial1, LowerPartial1 + 7, 0, 44, 4, "Marmba"},
      {EditLevel::Partial, 38, UpperPartial2, UpperPartial2 + 38, 0, 18, 18, "-12"},
      {EditLevel::Partial, 53, LowerPartial2, LowerPartial2 + 48, 1, 75, 22, "100"},
  };
  StartToolkit("vga");
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(int(c.Level)) + " field " + std::to_string(c.Field));
    ClearDevice();
    TextAt(c.Column, c.Row, c.Text);
    std::vector<uint8_t> expected = Screenshot();
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](uint8_t p) { return p != 0; }));

    ClearDevice();
    Lib.EditBuffer = PatchData{};
    Lib.EditBuffer[c.Byte] = c.Value;
    Ed.BlockBase = c.Base;
    WriteFieldValue(c.Level, c.Field);
    EXPECT_TRUE(Screenshot() == expected);
  }
  Lib = LibraryState{};
  Ed = EditorState{};
  MachineStop();
}

TEST(Catalogue, NameCodeOfTypedKeys) {
  struct Case {
    char Key;
    uint8_t Code;
  };
  const Case cases[] = {
      {' ', 0},  {'A', 1},  {'Z', 26}, {'a', 27}, {'z', 52}, {'1', 53}, {'9', 61}, {'0', 62},
      {'-', 63}, {'@', 0},  {'[', 0},  {'`', 0},  {'{', 0},  {'.', 0},  {'/', 0},  {':', 0},
      {'\0', 0}, {'\x7F', 0}, {static_cast<char>(0x80), 0}, {static_cast<char>(0xC8), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(NameCodeOf(c.Key), c.Code) << "key " << int(uint8_t(c.Key));
  // Every character of the set types back to its own code.
  for (size_t code = 0; code < NameCharset.size(); ++code) {
    EXPECT_EQ(NameCodeOf(NameCharset[code]), code) << "'" << NameCharset[code] << "'";
  }
}
