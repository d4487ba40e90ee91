// The generating keys of the editor.
#include "generate/editkeys.h"

#include <algorithm>
#include <string>

#include "editor/catalogue.h"
#include "editor/edits.h"
#include "editor/history.h"
#include "editor/levels.h"
#include "graphs/editstate.h"
#include "midi/d50msg.h"
#include "model/bank.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/transcript.h"

namespace {

// Turns scan codes into generated patches and setting changes. GenerateKey picks the action;
// randomising, blending and merging each build a whole PatchData apart from Lib.EditBuffer and
// pass it to ApplyGeneratedPatch, the one place here that writes the buffer, so locks, undo,
// sending and redrawing are handled alike. The settings live in Gen and carry over from key to
// key, as does the random state, which Generator seeds before its first draw.
constexpr uint8_t ScanAlt(char letter) { return AltScanCodes[letter - 'A']; }

EditLevel ShownLevel() {
  if (Screens.ToneScreenActive) return EditLevel::Tone;
  if (Screens.PartialScreenActive) return EditLevel::Partial;
  return EditLevel::Patch;
}

RandomState& Generator() {
  if (!Gen.Seeded) {
    // The clock at the first use: a window run differs from run to run, a
    // headless one (virtual clock) repeats with its script.
    Gen.Rng = SeedRandom(0xD50ULL << 32 | NowMs());
    Gen.Seeded = true;
  }
  return Gen.Rng;
}

void Report(const std::string& text) { TranscriptLine("gen", text); }

// The modulo keeps the index inside AmountSteps; step 2 gives 25.
uint8_t Amount() { return AmountSteps[Gen.AmountStep % AmountSteps.size()]; }

std::string ScopeText(GenerateScope scope) {
  switch (scope.Level) {
    case EditLevel::Patch: return "patch";
    case EditLevel::Tone: return scope.Index == 0 ? "upper tone" : "lower tone";
    case EditLevel::Partial: break;
  }
  return "partial " + std::to_string(scope.Index + 1);
}

void Randomise() {
  // Starts from the current buffer, so repeated presses wander further from the last result,
  // whereas Blend starts afresh from the two cursor patches.
  PatchData p = Lib.EditBuffer;
  const GenerateScope scope = CurrentScope();
  RandomisePatch(p, scope, Amount(), Gen.SaneLimits, Gen.Locks, Generator());
  Report("randomise " + std::to_string(Amount()) + " % " + ScopeText(scope) +
         (Gen.SaneLimits ? "" : " (no limits)"));
  ApplyGeneratedPatch(p);
}

void Blend(int16_t step) {
  // Held within 0..100: at 100 a further step of 10 stays at 100, and the patch is still applied
  // again.
  Gen.BlendPosition = std::clamp<int16_t>(static_cast<int16_t>(Gen.BlendPosition + step), 0, 100);
  Report("blend " + std::to_string(Gen.BlendPosition) + " %");
  ApplyGeneratedPatch(BlendPatches(CursorPatchOf(1), CursorPatchOf(2), Gen.BlendPosition, 100));
}

void Merge() {
  Report("merge " + std::to_string(Amount()) + " %");
  ApplyGeneratedPatch(MergePatches(CursorPatchOf(1), CursorPatchOf(2), Amount(), Generator()));
}

void ToggleLock() {
  const EditLevel level = ShownLevel();
  const int16_t byte = FieldByteOffset(FieldOf(level, Ed.CurrentField), Ed.BlockBase);
  // The offset becomes an array index below, where a negative value cast to size_t would lie far
  // past the end.
  if (byte < 0 || byte >= PatchSize) return;
  bool& lock = Gen.Locks[static_cast<size_t>(byte)];
  lock = !lock;
  Report(std::string(lock ? "lock " : "unlock ") + std::to_string(byte));
  BriefNote(lock ? "Field Locked" : "Field Unlocked");
}

}  // namespace

GenerateScope CurrentScope() {
  switch (ShownLevel()) {
    case EditLevel::Tone: return {EditLevel::Tone, Ed.CurrentTone};
    case EditLevel::Partial: return {EditLevel::Partial, Ed.CurrentPartial};
    case EditLevel::Patch: break;
  }
  return {};
}

PatchData CursorPatchOf(int bank) {
  bank = bank == 2 ? 2 : 1;
  // Row 4 is the first patch of a page: row 5 on page 2 gives 5 - 3 + 16 * 2 = 34. The clamp keeps
  // any other row within the bank, so the copy below stays inside its data.
  const int patch = std::clamp(Lib.CursorRow - 3 + 16 * Lib.BankPage[static_cast<size_t>(bank - 1)], 1, PatchesPerBank);
  PatchData p{};
  const Bank& data = BankOf(bank);
  std::copy_n(data.begin() + PatchOffset(patch), PatchSize, p.begin());
  return p;
}

void ApplyGeneratedPatch(const PatchData& patch) {
  BeginEditStep();   // one undo step, whatever it changed
  PatchData p = patch;
  // Must run before the assignment below, while Lib.EditBuffer still holds the old values the
  // locked bytes are restored from.
  KeepLocked(p, Lib.EditBuffer, Gen.Locks);
  Lib.EditBuffer = p;
  SendEditBuffer();   // whole: a new patch, not a few changed bytes
  Lib.PatchCopied = true;
  EndEditStep();
  RedrawEditScreen();
}

bool GenerateKey(uint8_t scan) {
  if (scan == ScanAlt('R')) {
    Randomise();
  } else if (scan == ScanAlt('A')) {
    // Wraps from the last step to the first: 4 becomes 0, so 5 % follows 100 %.
    Gen.AmountStep = static_cast<uint8_t>((Gen.AmountStep + 1) % AmountSteps.size());
    Report("amount " + std::to_string(Amount()) + " %");
    BriefNote("Amount " + std::to_string(Amount()) + " %");
  } else if (scan == ScanAlt('L')) {
    ToggleLock();
  } else if (scan == ScanAlt('U')) {
    Gen.Locks = FieldLocks{};
    Report("unlock all");
    BriefNote("All Fields Unlocked");
  } else if (scan == ScanAlt('O')) {
    Gen.SaneLimits = !Gen.SaneLimits;
    Report(Gen.SaneLimits ? "limits on" : "limits off");
    BriefNote(Gen.SaneLimits ? "Sane Limits On" : "Sane Limits Off");
  } else if (scan == ScanAlt('B')) {
    Blend(BlendStep);
  } else if (scan == ScanAlt('V')) {
    Blend(-BlendStep);
  } else if (scan == ScanAlt('M')) {
    Merge();
  } else {
    return false;
  }
  return true;
}
