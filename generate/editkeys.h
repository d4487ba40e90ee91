// The editor's generating keys: randomise the EditBuffer over the current
// level's scope, blend it between the two cursors' patches, merge those two,
// lock fields and switch the sane limits. Each generated patch replaces the
// EditBuffer whole as one undo step (Ctrl+Z takes it back), is sent whole to
// the D-50's temporary area (heard at once) and is shown on the screen at
// once. The keys that change a setting say the new one in the status box.
//
// Keys (extended keys the editor itself does not use):
//   Alt+R  randomise by the amount       Alt+A  next amount (5, 10, 25, 50, 100 %)
//   Alt+L  lock / unlock the field        Alt+U  unlock every field
//   Alt+O  sane limits off / on           Alt+M  merge the two cursors' patches
//   Alt+B  blend 10 % further to bank 2's cursor patch, Alt+V 10 % back
#pragma once
#include <cstdint>

#include "generate/generate.h"
#include "generate/random.h"

struct GenerateState {
  uint8_t AmountStep = 2;      // index into AmountSteps: 25 %
  bool SaneLimits = true;
  FieldLocks Locks{};          // by EditBuffer byte; kept for the whole run
  int16_t BlendPosition = 0;   // 0 .. 100 %: 0 is bank 1's cursor patch, 100 bank 2's
  bool Seeded = false;         // the generator is seeded at its first use, from the clock
  RandomState Rng{};
};
inline GenerateState Gen;

constexpr int16_t BlendStep = 10;

// The editor's hook (SetGenerateKeyHandler): true when `scan` was one of the keys above.
bool GenerateKey(uint8_t scan);

// The scope of the screen shown: the patch, the current tone or the current partial.
GenerateScope CurrentScope();
// The patch under the cursor of bank 1 or 2 (each bank keeps its page).
PatchData CursorPatchOf(int bank);
// `patch` into the EditBuffer as one undo step, locked fields kept as they
// are: sent whole to the temporary area, marked edited, shown again.
void ApplyGeneratedPatch(const PatchData& patch);
