// Randomise, blend and merge over the catalogue's fields.
#include "generate/generate.h"

#include <algorithm>

namespace {

// Computes new patch contents field by field from the PatchFields table, which gives each value's
// byte, maximum and kind. Values used in the arithmetic pass through Legal first. RandomisePatch
// skips locked fields itself, whereas blended and merged patches get their locked bytes back only
// through KeepLocked. No state is kept here: the caller's RandomState advances with each draw.
constexpr int16_t ToneSize = 192;   // two partial blocks and a common block

// A stored value taken into the field's range (a byte above it, as the
// 0x80 filler of an incomplete bank, counts as the maximum).
int Legal(const PatchField& f, uint8_t v) { return std::min<int>(v, f.Max); }

bool InScope(const PatchField& f, ByteRange range) { return f.Byte >= range.First && f.Byte <= range.Last; }

}  // namespace

ByteRange ScopeBytes(GenerateScope scope) {
  switch (scope.Level) {
    case EditLevel::Patch: return {};
    case EditLevel::Tone: {
      // Index 1 gives bytes 192..383; any other index counts as the upper tone, 0..191.
      const int16_t first = scope.Index == 1 ? ToneSize : int16_t{0};
      return {first, static_cast<int16_t>(first + ToneSize - 1)};
    }
    case EditLevel::Partial: {
      const int16_t block = PartialBlocks[static_cast<size_t>(std::clamp<int16_t>(scope.Index, 0, 3))];
      return {block, static_cast<int16_t>(block + ParameterBlockSize - 1)};
    }
  }
  return {};
}

void RandomisePatch(PatchData& patch, GenerateScope scope, uint8_t amount, bool sane,
                    const FieldLocks& locks, RandomState& rng) {
  // Without this return the clamp at the end of the loop would pull fields into their sane windows
  // even at 0 percent.
  if (amount == 0) return;
  amount = std::min<uint8_t>(amount, 100);
  const ByteRange range = ScopeBytes(scope);
  for (const PatchField& f : PatchFields) {
    if (!InScope(f, range) || locks[static_cast<size_t>(f.Byte)]) continue;
    const int low = sane ? f.SaneLow : 0, high = sane ? f.SaneHigh : f.Max;
    int v = Legal(f, patch[static_cast<size_t>(f.Byte)]);
    if (f.Choice) {
      if (RandomBelow(rng, 100) < amount) v = low + static_cast<int>(RandomBelow(rng, static_cast<uint32_t>(high - low + 1)));
    } else {
      // Rounded to the nearest whole step: a maximum of 50 at 25 percent gives 13, so v moves by
      // -13..+13. At 5 percent a maximum of 7 gives 0 and no step.
      const int span = (f.Max * amount + 50) / 100;
      v += static_cast<int>(RandomBelow(rng, static_cast<uint32_t>(2 * span + 1))) - span;
    }
    patch[static_cast<size_t>(f.Byte)] = static_cast<uint8_t>(std::clamp(v, low, high));
  }
}

PatchData BlendPatches(const PatchData& first, const PatchData& second, int step, int steps) {
  steps = std::max(steps, 1);
  step = std::clamp(step, 0, steps);
  // With 100 steps, step 49 still copies first and step 50 copies second.
  PatchData out = 2 * step < steps ? first : second;
  for (const PatchField& f : PatchFields) {
    const auto b = static_cast<size_t>(f.Byte);
    const int a = Legal(f, first[b]), z = Legal(f, second[b]);
    // A number of 10 and 21 at step 50 of 100 gives (500 + 1050 + 50) / 100 = 16.
    if (f.Choice)
      out[b] = static_cast<uint8_t>(2 * step < steps ? a : z);
    else   // rounded to the nearer value, halves upwards: monotonic in step
      out[b] = static_cast<uint8_t>((a * (steps - step) + z * step + steps / 2) / steps);
  }
  // From halfway on, out began as a copy of second, so the names of first are put back.
  for (int b = 0; b < PatchSize; ++b)
    if (IsNameByte(b)) out[static_cast<size_t>(b)] = first[static_cast<size_t>(b)];
  return out;
}

PatchData MergePatches(const PatchData& first, const PatchData& second, uint8_t weight, RandomState& rng) {
  PatchData out = first;
  for (const PatchField& f : PatchFields) {
    const auto b = static_cast<size_t>(f.Byte);
    // The draw is 0..99, so weight 0 takes nothing from second and 100 takes every field.
    if (RandomBelow(rng, 100) < weight) out[b] = static_cast<uint8_t>(Legal(f, second[b]));
  }
  return out;
}

void KeepLocked(PatchData& out, const PatchData& before, const FieldLocks& locks) {
  for (size_t b = 0; b < out.size(); ++b)
    if (locks[b]) out[b] = before[b];
}

void SetPatchName(PatchData& patch, std::string_view name) {
  for (int i = 0; i < PatchNameLength; ++i) {
    const char c = i < static_cast<int>(name.size()) ? name[static_cast<size_t>(i)] : ' ';
    const auto code = NameCharset.find(c);
    patch[static_cast<size_t>(PatchNameOffset + i)] = code == std::string_view::npos ? uint8_t{0} : static_cast<uint8_t>(code);
  }
}
