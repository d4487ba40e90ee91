/*
 * Turns one byte of a patch into the text or number an editor field shows, and typed keys into
 * name codes. A level picks its field table, the field's entry and a block base give the byte's
 * place, and ShowOf decides between number and text by range and display rule. FieldValueText
 * returns the result as a string while WriteFieldValue puts it on the grid, so both rest on the
 * same decision. The short WriteFieldValue takes its patch and block base from the shared Lib and
 * Ed state.
 */
#include "editor/catalogue.h"

#include "gfx/screen.h"
#include "graphs/editstate.h"

std::span<const std::string_view> ValueTableEntries(ValueTable table) {
  switch (table) {
    case ValueTable::Waveform: return WaveformNames;
    case ValueTable::LfoWave: return LfoWaveNames;
    case ValueTable::LfoSelect: return LfoSelectNames;
    case ValueTable::Sync: return SyncNames;
    case ValueTable::ModMode: return ModModeNames;
    case ValueTable::BendMode: return BendModeNames;
    case ValueTable::KeyFollow: return KeyFollowNames;
    case ValueTable::EqLowFreq: return EqLowFreqNames;
    case ValueTable::EqHighFreq: return EqHighFreqNames;
    case ValueTable::EqQ: return EqQNames;
    case ValueTable::KeyMode: return KeyModeNames;
    case ValueTable::SplitPoint: return SplitPointNames;
    case ValueTable::BiasPoint: return BiasPointNames;
    case ValueTable::PcmWave: return PcmWaveNames;
    case ValueTable::None: break;
  }
  // Empty for None; ShowOf tests for this before it takes a width from the first entry.
  return {};
}

std::span<const FieldEntry> FieldPositions(EditLevel level) {
  switch (level) {
    case EditLevel::Patch: return PatchFieldPositions;
    case EditLevel::Tone: return ToneFieldPositions;
    case EditLevel::Partial: break;
  }
  // Partial shares this return with any value outside the enum, so the table is never empty and
  // field 0 always exists for FieldOf to fall back on.
  return PartialFieldPositions;
}

int16_t LastFieldOf(EditLevel level) { return static_cast<int16_t>(FieldPositions(level).size() - 1); }

const FieldEntry& FieldOf(EditLevel level, int16_t field) {
  std::span<const FieldEntry> fields = FieldPositions(level);
  if (field < 0 || field >= static_cast<int16_t>(fields.size())) field = 0;
  return fields[field];
}

int16_t FieldByteOffset(const FieldEntry& field, int16_t blockBase) {
  // A mute carries its own block, so blockBase has no effect: one tone page shows the mutes of
  // both common blocks.
  if (field.Rule == DisplayRule::Mute) return static_cast<int16_t>(field.MuteBlock + field.Offset);
  return static_cast<int16_t>(blockBase + field.Offset);
}

namespace {

// What a field shows: a number written by NumberAt, or a text written by TextAt.
struct FieldShow {
  bool IsNumber = false;
  int16_t Number = 0;
  std::string Text;
};

// The number as NumberAt writes it: right-aligned in 3, at most 5 characters.
std::string NumberAtText(int16_t value) { return NumberText(value, 3).substr(0, 5); }

FieldShow ShowOf(const FieldEntry& field, const PatchData& patch, int16_t blockBase) {
  int16_t at = FieldByteOffset(field, blockBase);
  // A block base from outside the patch has no byte to show.
  if (at < 0 || at >= PatchSize) return {false, 0, "???"};
  uint8_t v = patch[at];

  // Must come before the range check: mutes have code 0, whose maximum is 0, so any set bit would
  // otherwise show as a raw byte.
  if (field.Rule == DisplayRule::Mute) {
    bool on = (v >> field.Shift) & 1;
    return {false, 0, std::string(SyncNames[on ? 1 : 0])};
  }

  if (v > RangeMaximum(field.Code)) {
    // Out of range: the raw byte, as wide as the field's usual values so that
    // it covers the whole of a longer text shown before it.
    switch (field.Rule) {
      case DisplayRule::Table: {
        std::span<const std::string_view> entries = ValueTableEntries(field.Table);
        // Entries are padded to one width, so the first stands for all: a key mode byte of 255 is
        // written 7 wide, like " WHOLE ".
        uint8_t width = entries.empty() ? 3 : static_cast<uint8_t>(entries[0].size());
        return {false, 0, NumberText(v, width)};
      }
      case DisplayRule::Trans: return {false, 0, NumberText(v, 3) + "  "};
      // Shift and the factor of 100 are left off here, so a key shift byte of 128 reads 128, not
      // 104.
      default: return {true, v, {}};
    }
  }

  switch (field.Rule) {
    case DisplayRule::Number: return {true, v, {}};
    // With Shift -24 and a maximum of 48, bytes 0, 24 and 48 read -24, 0 and 24.
    case DisplayRule::Shifted: return {true, static_cast<int16_t>(v + field.Shift), {}};
    case DisplayRule::Hundreds: return {true, static_cast<int16_t>(v * 100), {}};
    case DisplayRule::Table: {
      std::span<const std::string_view> entries = ValueTableEntries(field.Table);
      if (v < entries.size()) return {false, 0, std::string(entries[v])};
      return {false, 0, NumberText(v, 3)};   // a table shorter than its range: never read past it
    }
    case DisplayRule::Trans:
      if (v == 0) return {false, 0, "BASIC"};
      // The two spaces make five characters, enough to overwrite an earlier "BASIC".
      return {false, 0, NumberText(v, 3) + "  "};
    case DisplayRule::Rec:
      if (v == 0) return {false, 0, "OFF"};
      return {true, v, {}};
    case DisplayRule::Mute: break;
  }
  return {true, v, {}};
}

}  // namespace

std::string FieldValueText(const FieldEntry& field, const PatchData& patch, int16_t blockBase) {
  FieldShow show = ShowOf(field, patch, blockBase);
  // Numbers go through NumberAtText so that the string matches what NumberAt draws.
  return show.IsNumber ? NumberAtText(show.Number) : show.Text;
}

std::string FieldValueText(EditLevel level, int16_t field, const PatchData& patch, int16_t blockBase) {
  return FieldValueText(FieldOf(level, field), patch, blockBase);
}

void WriteFieldValue(EditLevel level, int16_t field, const PatchData& patch, int16_t blockBase) {
  const FieldEntry& entry = FieldOf(level, field);
  FieldShow show = ShowOf(entry, patch, blockBase);
  if (show.IsNumber) {
    NumberAt(entry.Column, entry.Row, show.Number);
  } else {
    TextAt(entry.Column, entry.Row, show.Text);
  }
}

void WriteFieldValue(EditLevel level, int16_t field) {
  WriteFieldValue(level, field, Lib.EditBuffer, Ed.BlockBase);
}

uint8_t NameCodeOf(char key) {
  auto k = static_cast<uint8_t>(key);
  // 'A' (65) gives 1 and 'Z' 26; below, 'a' (97) gives 27 and 'z' 52.
  if (k >= 'A' && k <= 'Z') return static_cast<uint8_t>(k - 64);
  if (k >= 'a' && k <= 'z') return static_cast<uint8_t>(k - 70);
  // Zero follows nine in the code order, so it can't share the digits' offset, which takes '1'
  // (49) to 53 and '9' to 61.
  if (k == '0') return 62;
  if (k >= '1' && k <= '9') return static_cast<uint8_t>(k + 4);
  if (k == '-') return 63;
  return 0;   // space and every other byte
}
