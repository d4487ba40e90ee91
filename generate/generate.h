// New patches from old: randomising a patch by a percentage of each field's
// range, blending two patches at a stepped position, and merging two at
// random with a weight. Pure functions on a patch's 448 bytes; the random
// numbers come from a RandomState the caller seeds, so the same seed always
// gives the same patch.
//
// The fields are the catalogue's: every value field of the patch block, the
// two common blocks and the four partial blocks (311 in all), each with its
// byte, its maximum (values are 0..max) and whether it is a choice (waves,
// structures, modes: values with no order between them) or a number. The
// names and the bytes no field shows are never changed, nor are the partial
// mutes (the editor shows them but does not change them).
#pragma once
#include <array>
#include <cstdint>

#include "editor/catalogue.h"
#include "generate/random.h"
#include "model/bank.h"

// One value field of the whole patch, with its sane window: the values that
// keep a randomised patch sounding (the whole range for most fields).
struct PatchField {
  int16_t Byte = 0;          // offset in the patch, 0..447
  uint8_t Max = 0;           // the largest legal value (the smallest is 0)
  bool Choice = false;       // a choice among unordered values, not a number
  uint8_t SaneLow = 0, SaneHigh = 0;
};

constexpr int PatchFieldCount = 21 + 2 * 37 + 4 * 54;   // the tone level's 41 less its 4 mutes

// What a generator works on: the editor level's scope. Patch: the whole
// patch; Tone: tone Index (0 upper, 1 lower) with its two partials; Partial:
// partial Index (0..3: upper 1, upper 2, lower 1, lower 2).
struct GenerateScope {
  EditLevel Level = EditLevel::Patch;
  int16_t Index = 0;
};

// The first and last byte a scope covers.
struct ByteRange {
  int16_t First = 0, Last = PatchSize - 1;
};
ByteRange ScopeBytes(GenerateScope scope);

// Fields no generator changes: one flag per byte of the patch.
using FieldLocks = std::array<bool, PatchSize>;

// The amounts the editor steps through, in percent of a field's range.
constexpr std::array<uint8_t, 5> AmountSteps{5, 10, 25, 50, 100};

// ---- The field table ---------------------------------------------------------

// Block offsets of the partials in patch order.
constexpr std::array<int16_t, 4> PartialBlocks{UpperPartial1, UpperPartial2, LowerPartial1, LowerPartial2};
constexpr std::array<int16_t, 2> CommonBlocks{UpperCommon, LowerCommon};

// Unordered values: a field shown through one of these tables is a choice.
constexpr bool IsChoiceTable(ValueTable t) {
  return t == ValueTable::Waveform || t == ValueTable::LfoWave || t == ValueTable::LfoSelect ||
         t == ValueTable::Sync || t == ValueTable::ModMode || t == ValueTable::BendMode ||
         t == ValueTable::KeyMode || t == ValueTable::PcmWave;
}

// Choices shown as numbers: the output (reverb) mode and the reverb type,
// the portamento, hold and chase modes and the MIDI channels of the patch
// block; the structure and the chorus type of a common block.
constexpr bool IsChoiceField(EditLevel level, const FieldEntry& e) {
  if (e.Rule == DisplayRule::Table) return IsChoiceTable(e.Table);
  if (e.Rule == DisplayRule::Trans || e.Rule == DisplayRule::Rec) return true;
  if (level == EditLevel::Patch)
    return e.Offset == 29 || e.Offset == 30 || e.Offset == 20 || e.Offset == 21 || e.Offset == 34;
  if (level == EditLevel::Tone) return e.Offset == 10 || e.Offset == 42;
  return false;
}

// The sane limits, by level and offset in the block: [low, high] or the
// whole range. They keep a random patch audible and in tune:
// - the amplifier audible: TVA LEVEL 90..100, TVA envelope LEVEL1 50..100,
//   a short attack (TVA TIME1 0..30), OUTPUT LEVEL 80..100;
// - the filter not closed: TVF FREQ 30..100;
// - the pitch within a fifth: COARSE 29..43 (C4 = 36, +-7 semitones), KEY
//   SHIFT UPPER and LOWER -7..+7, pitch KEY FOL at 1 (the keyboard's own
//   scale);
// - no silent partial or tone: PARTIAL BAL and OUTPUT TONE BAL 20..80.
struct SaneWindow {
  uint8_t Low = 0, High = 255;
};
constexpr SaneWindow SaneWindowOf(EditLevel level, uint8_t offset) {
  switch (level) {
    case EditLevel::Patch:
      if (offset == 22 || offset == 23) return {17, 31};
      if (offset == 32) return {80, 100};
      if (offset == 33) return {20, 80};
      break;
    case EditLevel::Tone:
      if (offset == 47) return {20, 80};
      break;
    case EditLevel::Partial:
      if (offset == 0) return {29, 43};
      if (offset == 2) return {11, 11};
      if (offset == 13) return {30, 100};
      if (offset == 35) return {90, 100};
      if (offset == 39) return {0, 30};
      if (offset == 44) return {50, 100};
      break;
  }
  return {};
}

constexpr PatchField MakePatchField(EditLevel level, const FieldEntry& e, int16_t block) {
  PatchField f;
  f.Byte = static_cast<int16_t>(block + e.Offset);
  f.Max = RangeMaximum(e.Code);
  f.Choice = IsChoiceField(level, e);
  const SaneWindow w = SaneWindowOf(level, e.Offset);
  f.SaneLow = w.Low < f.Max ? w.Low : f.Max;
  f.SaneHigh = w.High < f.Max ? w.High : f.Max;
  return f;
}

// Every value field of the patch in byte order of their blocks: the four
// partials, the two common blocks (without the mutes), the patch block.
constexpr std::array<PatchField, PatchFieldCount> MakePatchFields() {
  std::array<PatchField, PatchFieldCount> fields{};
  int n = 0;
  for (int16_t block : PartialBlocks)
    for (const FieldEntry& e : PartialFieldPositions) fields[n++] = MakePatchField(EditLevel::Partial, e, block);
  for (int16_t block : CommonBlocks)
    for (const FieldEntry& e : ToneFieldPositions)
      if (e.Rule != DisplayRule::Mute) fields[n++] = MakePatchField(EditLevel::Tone, e, block);
  for (const FieldEntry& e : PatchFieldPositions) fields[n++] = MakePatchField(EditLevel::Patch, e, PatchBlock);
  if (n != PatchFieldCount) throw "PatchFieldCount does not match the catalogue";   // fails the compile
  return fields;
}
inline constexpr std::array<PatchField, PatchFieldCount> PatchFields = MakePatchFields();

// True for the bytes of the patch name and the two tone names.
constexpr bool IsNameByte(int byte) {
  return (byte >= PatchNameOffset && byte < PatchNameOffset + PatchNameLength) ||
         (byte >= UpperCommon && byte < UpperCommon + ToneNameLength) ||
         (byte >= LowerCommon && byte < LowerCommon + ToneNameLength);
}

// ---- The generators ----------------------------------------------------------

// Changes every unlocked field of the scope by up to `amount` percent of its
// range (0..100): a number moves by a random step of at most amount x max /
// 100 either way, a choice takes a random legal value with a chance of
// `amount` percent. Every field the scope covers ends within its range and,
// with `sane` set, within its sane window. An amount of 0 changes nothing.
void RandomisePatch(PatchData& patch, GenerateScope scope, uint8_t amount, bool sane,
                    const FieldLocks& locks, RandomState& rng);

// The patch at position step / steps (0 .. steps, steps > 0) from `first` to
// `second`: numbers interpolated and rounded, choices and every other byte
// from the nearer end (the second from halfway on), the names from `first`.
// Position 0 is `first` and position `steps` is `second`, names aside, as far
// as their values are legal (a value above its field's maximum is taken as
// the maximum).
PatchData BlendPatches(const PatchData& first, const PatchData& second, int step, int steps);

// Each field from `second` with a chance of `weight` percent, else from
// `first`; the names and every other byte from `first`.
PatchData MergePatches(const PatchData& first, const PatchData& second, uint8_t weight, RandomState& rng);

// The locked bytes of `out` back as they are in `before`.
void KeepLocked(PatchData& out, const PatchData& before, const FieldLocks& locks);

// `name` (up to 18 characters of the D-50's set) into the patch name.
void SetPatchName(PatchData& patch, std::string_view name);
