// The parameter catalogue: for every field of the three editor levels the byte
// that holds it, its range code, how its value is written and where on the
// 80 x 25 text grid; the range-code maxima; the value-text tables (the D-50's
// vocabulary as the editor writes it); and the typed-key to name-code mapping.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/bank.h"

// The three editor levels, innermost last.
enum class EditLevel : uint8_t { Patch, Tone, Partial };

// How a field's value v is written.
enum class DisplayRule : uint8_t {
  Number,    // v, right-aligned in 3 characters
  Shifted,   // v + Shift, right-aligned in 3 characters
  Hundreds,  // v x 100 (0 or 100), right-aligned in 3 characters
  Table,     // entry v of the field's value-text table
  Trans,     // "BASIC" for 0, otherwise v in 3 characters and two spaces
  Rec,       // "OFF" for 0, otherwise v in 3 characters
  Mute,      // " ON" / "OFF" from bit Shift of byte 46 of the common block at MuteBlock
};

// The value-text tables a field may name.
enum class ValueTable : uint8_t {
  None, Waveform, LfoWave, LfoSelect, Sync, ModMode, BendMode, KeyFollow,
  EqLowFreq, EqHighFreq, EqQ, KeyMode, SplitPoint, BiasPoint, PcmWave,
};

// One field of a level. Its byte is BlockBase + Offset, except for a mute,
// whose byte is MuteBlock + Offset whatever the level's block is.
struct FieldEntry {
  uint8_t Offset = 0;
  uint8_t Code = 0;                      // RangeCode; 0 for the mutes (no value changes)
  DisplayRule Rule = DisplayRule::Number;
  int8_t Shift = 0;                      // k of N+k; the bit number of a mute
  ValueTable Table = ValueTable::None;
  uint8_t Column = 0;                    // grid column of the value
  uint8_t Row = 0;                       // text row (baseline) of the value
  int16_t MuteBlock = 0;                 // UpperCommon or LowerCommon, for a mute
};

// ---- Range codes ---------------------------------------------------------

// Maximum value of each range code (the minimum is always 0). Codes 0..2 and
// 16..19 name no range; they read 0, so a stray code can never raise a value.
constexpr std::array<uint8_t, 31> RangeMaxima{
    0,  0,  0,  99, 50, 21, 6,  7,  8,   60, 31, 48, 5,  2,   3,  1,
    0,  0,  0,  0,  12, 15, 24, 72, 100, 16, 127, 14, 10, 4, 30,
};
constexpr uint8_t RangeMaximum(uint8_t code) { return code < RangeMaxima.size() ? RangeMaxima[code] : 0; }

// ---- Value-text tables ---------------------------------------------------

constexpr std::array<std::string_view, 2> ToneNames{"UPPER TONE", "LOWER TONE"};
constexpr std::array<std::string_view, 2> WaveformNames{"SQU", "SAW"};
constexpr std::array<std::string_view, 4> LfoWaveNames{"TRI", "SAW", "SQU", "RND"};
constexpr std::array<std::string_view, 6> LfoSelectNames{" +1", " -1", " +2", " -2", " +3", " -3"};
// Also the partial-mute texts: entry 0 for a clear bit, 1 for a set bit.
constexpr std::array<std::string_view, 3> SyncNames{"OFF", " ON", "KEY"};
constexpr std::array<std::string_view, 4> ModModeNames{"OFF", " + ", " - ", "A&L"};
constexpr std::array<std::string_view, 3> BendModeNames{"OFF", "Key", "Nom"};
constexpr std::array<std::string_view, 17> KeyFollowNames{
    " -1 ", "-1/2", "-1/4", "  0 ", " 1/8", " 1/4", " 3/8", " 1/2", " 5/8",
    " 3/4", " 7/8", "  1 ", " 5/4", " 3/2", "  2 ", " S1 ", " S2 ",
};
constexpr std::array<std::string_view, 16> EqLowFreqNames{
    " 63", " 75", " 88", "105", "125", "150", "175", "210",
    "250", "300", "350", "420", "500", "600", "700", "840",
};
constexpr std::array<std::string_view, 22> EqHighFreqNames{
    ".25", ".30", ".35", ".42", ".50", ".60", ".70", ".84", "1.0", "1.2", "1.4",
    "1.7", "2.0", "2.4", "2.8", "3.4", "4.0", "4.8", "5.7", "6.7", "8.0", "9.5",
};
constexpr std::array<std::string_view, 9> EqQNames{"0.3", "0.5", "0.7", "1.0", "1.4",
                                                   "2.0", "3.0", "4.2", "6.0"};
// "SEPARTE" is the screen's own spelling.
constexpr std::array<std::string_view, 9> KeyModeNames{
    " WHOLE ", " DUAL  ", " SPLIT ", "SEPARTE", "WHOLE-S", " DUAL-S", "SPL-UpS", "SPL-LoS", " SEP-S ",
};
constexpr std::array<std::string_view, 100> PcmWaveNames{
    "Marmba", "Vibes ", "Xylo 1", "Xylo 2", "Log Bs", "Hammer", "JpnDrm", "Kalmba", "Pluck1", "Chink ",
    "Agogo ", "3angle", "Bells ", "Nails ", "Pick  ", "LPiano", "MPiano", "HPiano", "Harpsi", "Harp  ",
    "Orgprc", "Steel ", "Nylon ", "EGuit1", "EGuit2", "DirtGt", "P Bass", "Pop Bs", "Thump ", "Uprite",
    "Clarnt", "Breath", "Steam ", "FluteH", "FluteL", "Guiro ", "IndFlt", "FltHar", "Lips 1", "Lips 2",
    "Trumpt", "Bones ", "Contra", "Cello ", "VioBow", "Violns", "Pizz  ", "DrawBr", "HOrgan", "LOrgan",
    "EP Lp1", "EP Lp2", "ClavLp", "HarpLp", "EB Lp1", "ABs Lp", "EB Lp2", "EB Lp3", "EG Lp ", "CellLp",
    "ViolLp", "ReedLp", "SaxLp1", "SaxLp2", "Aah Lp", "Ooh Lp", "ManLp1", "Spect1", "Spect2", "Spect3",
    "Spect4", "Spect5", "Spect6", "Spect7", "ManLp2", "Noise ", "Loop 1", "Loop 2", "Loop 3", "Loop 4",
    "Loop 5", "Loop 6", "Loop 7", "Loop 8", "Loop 9", "Loop10", "Loop11", "Loop12", "Loop13", "Loop14",
    "Loop15", "Loop16", "Loop17", "Loop18", "Loop19", "Loop20", "Loop21", "Loop22", "Loop23", "Loop24",
};

// The generated note tables: each entry is kept as a fixed character array
// (with a terminating zero) and viewed through a string_view table.
template <int Width, int Count>
using NoteTextStore = std::array<std::array<char, Width + 1>, Count>;

constexpr std::array<std::string_view, 12> NoteLetters{"C", "C#", "D", "D#", "E", "F",
                                                      "F#", "G", "G#", "A", "A#", "B"};

// Note name of semitone s counted from C of octave `baseOctave`, e.g. "C#2".
constexpr int NoteNameText(int s, int baseOctave, std::array<char, 4>& out) {
  std::string_view letter = NoteLetters[s % 12];
  int n = 0;
  for (char c : letter) out[n++] = c;
  out[n++] = static_cast<char>('0' + baseOctave + s / 12);
  return n;
}

// " C2", "C#2", ... " C7": the 61 split points from C2, right-aligned in 3.
constexpr NoteTextStore<3, 61> MakeSplitPointStore() {
  NoteTextStore<3, 61> store{};
  for (int v = 0; v < 61; ++v) {
    std::array<char, 4> name{};
    int n = NoteNameText(v, 2, name);
    for (int i = 0; i < 3; ++i) store[v][i] = ' ';
    for (int i = 0; i < n; ++i) store[v][3 - n + i] = name[i];
  }
  return store;
}

// "<A1 " .. "<C7 " (entries 0..63), then " A1>" .. " C7>" (64..127): the names
// of A1 to C7 as bias points below and above.
constexpr NoteTextStore<4, 128> MakeBiasPointStore() {
  NoteTextStore<4, 128> store{};
  for (int v = 0; v < 128; ++v) {
    std::array<char, 4> name{};
    int n = NoteNameText(v % 64 + 9, 1, name);   // A1 lies 9 semitones above C1
    for (int i = 0; i < 4; ++i) store[v][i] = ' ';
    if (v < 64) {
      store[v][0] = '<';
      for (int i = 0; i < n; ++i) store[v][1 + i] = name[i];
    } else {
      for (int i = 0; i < n; ++i) store[v][3 - n + i] = name[i];
      store[v][3] = '>';
    }
  }
  return store;
}

template <int Width, int Count>
constexpr std::array<std::string_view, Count> ViewsOf(const NoteTextStore<Width, Count>& store) {
  std::array<std::string_view, Count> views{};
  for (int v = 0; v < Count; ++v) views[v] = std::string_view(store[v].data(), Width);
  return views;
}

inline constexpr NoteTextStore<3, 61> SplitPointStore = MakeSplitPointStore();
inline constexpr NoteTextStore<4, 128> BiasPointStore = MakeBiasPointStore();
inline constexpr std::array<std::string_view, 61> SplitPointNames = ViewsOf<3, 61>(SplitPointStore);
inline constexpr std::array<std::string_view, 128> BiasPointNames = ViewsOf<4, 128>(BiasPointStore);

// The entries of a value-text table (empty for ValueTable::None).
std::span<const std::string_view> ValueTableEntries(ValueTable table);

// ---- Field tables --------------------------------------------------------

// Builders that keep the tables below readable.
constexpr FieldEntry NumberField(uint8_t offset, uint8_t code, uint8_t column, uint8_t row) {
  return {offset, code, DisplayRule::Number, 0, ValueTable::None, column, row, 0};
}
constexpr FieldEntry ShiftedField(uint8_t offset, uint8_t code, int8_t k, uint8_t column, uint8_t row) {
  return {offset, code, DisplayRule::Shifted, k, ValueTable::None, column, row, 0};
}
constexpr FieldEntry HundredsField(uint8_t offset, uint8_t code, uint8_t column, uint8_t row) {
  return {offset, code, DisplayRule::Hundreds, 0, ValueTable::None, column, row, 0};
}
constexpr FieldEntry TableField(uint8_t offset, uint8_t code, ValueTable table, uint8_t column,
                                uint8_t row) {
  return {offset, code, DisplayRule::Table, 0, table, column, row, 0};
}
constexpr FieldEntry RuleField(uint8_t offset, uint8_t code, DisplayRule rule, uint8_t column,
                               uint8_t row) {
  return {offset, code, rule, 0, ValueTable::None, column, row, 0};
}
constexpr FieldEntry MuteField(int16_t commonBlock, int8_t bit, uint8_t column, uint8_t row) {
  return {46, 0, DisplayRule::Mute, bit, ValueTable::None, column, row, commonBlock};
}

// Patch level: the patch block (BlockBase 384), fields 0..20.
constexpr std::array<FieldEntry, 21> PatchFieldPositions{{
    ShiftedField(22, 11, -24, 22, 20),                       // KEY SHIFT UPPER
    ShiftedField(24, 24, -50, 28, 20),                       // KEY SHIFT FINE (upper)
    ShiftedField(23, 11, -24, 35, 20),                       // KEY SHIFT LOWER
    ShiftedField(25, 24, -50, 41, 20),                       // KEY SHIFT FINE (lower)
    ShiftedField(29, 14, 1, 47, 20),                         // REVERB MODE (output mode) 1..4
    ShiftedField(30, 10, 1, 53, 20),                         // REVERB TYPE 1..32 (17..32: the bank's own reverbs)
    NumberField(31, 24, 60, 20),                             // REVERB BALANCE
    NumberField(33, 24, 68, 20),                             // OUTPUT TONE BAL
    NumberField(32, 24, 75, 20),                             // OUTPUT LEVEL
    RuleField(37, 25, DisplayRule::Trans, 2, 24),            // MIDI TRANS
    RuleField(38, 25, DisplayRule::Rec, 9, 24),              // MIDI REC
    TableField(18, 8, ValueTable::KeyMode, 14, 24),          // KEYBOARD MODE
    TableField(19, 9, ValueTable::SplitPoint, 22, 24),       // KEYBOARD SPLIT
    NumberField(20, 13, 28, 24),                             // PORTAMENTO MODE
    NumberField(28, 24, 34, 24),                             // PORTAMENTO TIME
    NumberField(21, 13, 40, 24),                             // CONTROL HOLD MODE
    NumberField(26, 20, 49, 24),                             // CONTROL BENDER
    NumberField(27, 22, 56, 24),                             // CONTROL AFTER
    NumberField(34, 13, 61, 24),                             // CHASE MODE
    NumberField(35, 24, 68, 24),                             // CHASE LEVEL
    NumberField(36, 24, 75, 24),                             // CHASE TIME
}};

// Tone level: the common block of CurrentTone (BlockBase 128 or 320), fields 0..40.
constexpr std::array<FieldEntry, 41> ToneFieldPositions{{
    ShiftedField(10, 6, 1, 25, 24),                          // STRUCTURE 1..7
    MuteField(UpperCommon, 0, 37, 24),                       // PARTIAL 1
    MuteField(UpperCommon, 1, 48, 24),                       // PARTIAL 2
    MuteField(LowerCommon, 0, 61, 24),                       // PARTIAL 3
    MuteField(LowerCommon, 1, 72, 24),                       // PARTIAL 4
    TableField(37, 21, ValueTable::EqLowFreq, 45, 7),        // EQ LOW HZ
    ShiftedField(38, 22, -12, 52, 7),                        // EQ LOW GAIN
    TableField(39, 5, ValueTable::EqHighFreq, 61, 7),        // EQ HI KHZ
    TableField(40, 8, ValueTable::EqQ, 67, 7),               // EQ (Q)
    ShiftedField(41, 22, -12, 73, 7),                        // EQ HI GAIN
    NumberField(42, 7, 44, 9),                               // CHORUS type
    NumberField(43, 24, 52, 9),                              // CHORUS RATE
    NumberField(44, 24, 59, 9),                              // CHORUS DEPTH
    NumberField(45, 24, 66, 9),                              // CHORUS BALANCE
    NumberField(47, 24, 74, 9),                              // PARTIAL BAL
    NumberField(12, 29, 44, 16),                             // PITCH ENVELOPE TIME KEY
    NumberField(13, 4, 52, 16),                              // TIME1
    NumberField(14, 4, 59, 16),                              // TIME2
    NumberField(15, 4, 67, 16),                              // TIME3
    NumberField(16, 4, 75, 16),                              // TIME4
    NumberField(11, 13, 44, 18),                             // VELTY
    ShiftedField(17, 24, -50, 50, 18),                       // LEVEL0
    ShiftedField(18, 24, -50, 56, 18),                       // LEVEL1
    ShiftedField(19, 24, -50, 62, 18),                       // LEVEL2
    ShiftedField(20, 24, -50, 69, 18),                       // SUSLV
    ShiftedField(21, 24, -50, 75, 18),                       // ENDLV
    NumberField(22, 24, 2, 20),                              // LFO1 TO PITCH INITIAL
    NumberField(23, 24, 8, 20),                              // LEVER
    NumberField(24, 24, 14, 20),                             // AFTER
    TableField(25, 14, ValueTable::LfoWave, 21, 20),         // LFO 1 WAVE
    NumberField(26, 24, 25, 20),                             // RATE
    NumberField(27, 24, 30, 20),                             // DELAY
    TableField(28, 13, ValueTable::Sync, 35, 20),            // SYNC (OFF, ON, KEY)
    TableField(29, 14, ValueTable::LfoWave, 41, 20),         // LFO 2 WAVE
    NumberField(30, 24, 45, 20),                             // RATE
    NumberField(31, 24, 50, 20),                             // DELAY
    TableField(32, 15, ValueTable::Sync, 55, 20),            // SYNC (OFF, ON)
    TableField(33, 14, ValueTable::LfoWave, 61, 20),         // LFO 3 WAVE
    NumberField(34, 24, 65, 20),                             // RATE
    NumberField(35, 24, 70, 20),                             // DELAY
    TableField(36, 15, ValueTable::Sync, 75, 20),            // SYNC (OFF, ON)
}};

// Partial level: the block of CurrentPartial (BlockBase 0, 64, 192 or 256), fields 0..53.
constexpr std::array<FieldEntry, 54> PartialFieldPositions{{
    NumberField(0, 23, 1, 4),                                // PITCH COARSE (the raw byte)
    ShiftedField(1, 24, -50, 7, 4),                          // FINE
    TableField(2, 25, ValueTable::KeyFollow, 13, 4),         // KEY FOL
    TableField(3, 14, ValueTable::ModMode, 20, 4),           // MODULATION LFO1
    TableField(4, 13, ValueTable::ModMode, 25, 4),           // P ENV (first three entries)
    TableField(5, 13, ValueTable::BendMode, 31, 4),          // BEND
    TableField(6, 15, ValueTable::Waveform, 38, 4),          // WAVEFORM WAVE
    TableField(7, 3, ValueTable::PcmWave, 44, 4),            // PCM
    NumberField(8, 24, 52, 4),                               // PULSE WAVE INITIAL
    TableField(10, 12, ValueTable::LfoSelect, 58, 4),        // LFO#
    NumberField(11, 24, 64, 4),                              // DEPTH
    ShiftedField(9, 27, -7, 69, 4),                          // VEL
    ShiftedField(12, 27, -7, 74, 4),                         // AFTER
    NumberField(13, 24, 1, 10),                              // TVF FREQ
    NumberField(14, 30, 6, 10),                              // (Q)
    TableField(15, 27, ValueTable::KeyFollow, 11, 10),       // KEY FOL (first fifteen)
    TableField(32, 12, ValueTable::LfoSelect, 18, 10),       // LFO
    TableField(16, 26, ValueTable::BiasPoint, 1, 12),        // BIAS P/D
    ShiftedField(17, 27, -7, 6, 12),                         // LV (bias level)
    NumberField(33, 24, 12, 12),                             // LFODEP
    ShiftedField(34, 27, -7, 17, 12),                        // AFTER
    NumberField(18, 24, 1, 14),                              // DPTH
    NumberField(19, 24, 6, 14),                              // VELRGE
    NumberField(20, 29, 11, 14),                             // DPTHKY
    NumberField(21, 29, 17, 14),                             // TIMEKY
    NumberField(22, 24, 24, 14),                             // TVF envelope TIME1
    NumberField(23, 24, 29, 14),                             // TIME2
    NumberField(24, 24, 34, 14),                             // TIME3
    NumberField(25, 24, 39, 14),                             // TIME4
    NumberField(26, 24, 44, 14),                             // TIME5
    NumberField(27, 24, 51, 14),                             // LEVEL1
    NumberField(28, 24, 57, 14),                             // LEVEL2
    NumberField(29, 24, 63, 14),                             // LEVEL3
    NumberField(30, 24, 69, 14),                             // SUS LV
    HundredsField(31, 15, 75, 14),                           // END LV
    NumberField(35, 24, 2, 18),                              // TVA LEVEL
    ShiftedField(36, 24, -50, 7, 18),                        // VELRNG
    TableField(37, 26, ValueTable::BiasPoint, 13, 18),       // BIAS P/D
    ShiftedField(38, 20, -12, 18, 18),                       // LV (bias level) -12..0
    TableField(51, 12, ValueTable::LfoSelect, 2, 20),        // LFOSEL
    NumberField(52, 24, 9, 20),                              // LFODEP
    ShiftedField(53, 27, -7, 17, 20),                        // AFTER
    NumberField(49, 29, 4, 22),                              // VEL FOLLOW
    NumberField(50, 29, 15, 22),                             // TIME KEY
    NumberField(39, 24, 24, 22),                             // TVA envelope TIME1
    NumberField(40, 24, 29, 22),                             // TIME2
    NumberField(41, 24, 34, 22),                             // TIME3
    NumberField(42, 24, 39, 22),                             // TIME4
    NumberField(43, 24, 44, 22),                             // TIME5
    NumberField(44, 24, 51, 22),                             // LEVEL1
    NumberField(45, 24, 57, 22),                             // LEVEL2
    NumberField(46, 24, 63, 22),                             // LEVEL3
    NumberField(47, 24, 69, 22),                             // SUS LV
    HundredsField(48, 15, 75, 22),                           // END LV
}};

// Grid positions of the names, which are typed with alt-N rather than edited as fields.
constexpr uint8_t PatchNameColumn = 1, PatchNameRow = 20;
constexpr uint8_t ToneNameColumn = 4, ToneNameRow = 24;
// Byte of the partial mutes in each common block.
constexpr int PartialMuteOffset = 46;

// The field table of a level (21, 41 or 54 entries).
std::span<const FieldEntry> FieldPositions(EditLevel level);
// The last field number of a level: 20, 40 or 53.
int16_t LastFieldOf(EditLevel level);
// Field `field` of a level; a number outside the level gives field 0.
const FieldEntry& FieldOf(EditLevel level, int16_t field);
// The field's byte in the EditBuffer for a level showing the block at blockBase.
int16_t FieldByteOffset(const FieldEntry& field, int16_t blockBase);

// ---- Writing values ------------------------------------------------------

// The text a field's value is written as, exactly as it appears on the screen.
// A stored value above the field's maximum (the 0x80 or 0xFF filler of an
// incomplete bank) is shown as the raw byte, padded to the width the field's
// values take, so no table is read past its end.
std::string FieldValueText(const FieldEntry& field, const PatchData& patch, int16_t blockBase);
std::string FieldValueText(EditLevel level, int16_t field, const PatchData& patch, int16_t blockBase);

// Writes the value at the field's grid position: numbers with NumberAt, texts
// with TextAt.
void WriteFieldValue(EditLevel level, int16_t field, const PatchData& patch, int16_t blockBase);
// The same for the EditBuffer and the level's current BlockBase.
void WriteFieldValue(EditLevel level, int16_t field);

// ---- Names ---------------------------------------------------------------

// The D-50 character code of a typed key byte: space 0, "A".."Z" 1..26,
// "a".."z" 27..52, "1".."9" 53..61, "0" 62, "-" 63, any other byte 0.
uint8_t NameCodeOf(char key);
