/*
 * Maps the librarian's cursor state to banks, patches and labels, and allocates and frees the two
 * heap blocks holding the banks.
 */
#include "model/bank.h"

#include <algorithm>
#include <new>

#include "platform/heap.h"

char NameChar(uint8_t code) { return code < NameCharset.size() ? NameCharset[code] : NamePlaceholder; }

std::string NameText(const uint8_t* bytes, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += NameChar(bytes[i]);
  return s;
}

Bank& BankOf(int n) { return *Lib.Banks[n == 2 ? 1 : 0]; }

Bank& CurrentBankData() { return BankOf(Lib.CurrentBank); }

int16_t CurrentPatch() {
  // Row 4 on page 0 gives patch 1; row 19 on page 3 gives 16 + 48 = 64.
  return static_cast<int16_t>(Lib.CursorRow - 3 + 16 * Lib.BankPage[Lib.CurrentBank == 2 ? 1 : 0]);
}

std::string PatchLabel(int16_t patch) {
  if (Lib.RolandNumbering) {
    // Patch 10 gives 9 / 8 = 1 and 9 % 8 = 1, hence "22".
    return {static_cast<char>('1' + (patch - 1) / 8), static_cast<char>('1' + (patch - 1) % 8)};
  }
  std::string s = std::to_string(patch);
  return s.size() < 2 ? " " + s : s;
}

void StoreEditBuffer() {
  std::copy(Lib.EditBuffer.begin(), Lib.EditBuffer.end(),
            CurrentBankData().begin() + PatchOffset(CurrentPatch()));
}

bool AllocateBanks() {
  for (Bank*& bank : Lib.Banks) {
    // A bank already held is kept, so a repeated call allocates only what is lacking.
    if (bank) continue;
    void* block = HeapAlloc(sizeof(Bank));
    if (!block) return false;
    bank = new (block) Bank{};
  }
  return true;
}

void ReleaseBanks() {
  for (Bank*& bank : Lib.Banks) {
    if (!bank) continue;
    HeapFree(bank, sizeof(Bank));
    bank = nullptr;
  }
}
