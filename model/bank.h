// The bank model: two D-50 banks in memory, the patch being edited or carried
// between slots, the name character set and the librarian's cursor state.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int PatchSize = 448;              // seven 64-byte parameter blocks
constexpr int ParameterBlockSize = 64;
constexpr int PatchesPerBank = 64;
constexpr int BankBlocks = 78;              // 64 patches + 14 blocks of reverb data
constexpr int BankSize = BankBlocks * PatchSize;           // 34,944 bytes
constexpr int ReverbAreaOffset = PatchesPerBank * PatchSize;  // 28,672
constexpr int ReverbAreaSize = BankSize - ReverbAreaOffset;   // 6,272
constexpr int BulkDumpSize = 34688;         // what the D-50's bulk dump covers

// Offsets of the blocks inside a PatchData.
constexpr int UpperPartial1 = 0, UpperPartial2 = 64, UpperCommon = 128, LowerPartial1 = 192,
              LowerPartial2 = 256, LowerCommon = 320, PatchBlock = 384;
constexpr int PatchNameOffset = PatchBlock;   // 18 name bytes
constexpr int PatchNameLength = 18;
constexpr int ToneNameLength = 10;            // first 10 bytes of each common block

// Markers of absent data.
constexpr uint8_t ShortDumpFill = 0x80;      // rest of a bank after a bulk dump that ended early
constexpr uint8_t EmptyDiskFill = 0xFF;      // DiskBuffer before a load

using PatchData = std::array<uint8_t, PatchSize>;
using Bank = std::array<uint8_t, BankSize>;

// D-50 character codes 0..63.
constexpr std::string_view NameCharset =
    " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-";
// Shown for a name byte outside 0..63 (the fill of a bank never filled).
constexpr char NamePlaceholder = '?';
char NameChar(uint8_t code);
// The name of `length` bytes starting at `bytes`, through NameCharset.
std::string NameText(const uint8_t* bytes, int length);

struct LibraryState {
  Bank* Banks[2] = {nullptr, nullptr};     // heap blocks owned by the main body
  PatchData EditBuffer{};
  bool PatchCopied = false;
  std::array<uint8_t, PatchSize> SwapBuffer{};
  std::array<std::string, 2> BankName{};   // at most 15 characters
  uint8_t CurrentBank = 1;                 // 1 or 2
  uint8_t CursorRow = 4;                   // screen rows 4..19
  std::array<uint8_t, 2> BankPage{0, 0};   // 0..3 per bank
  bool Audition = false;
  bool RolandNumbering = false;
  // The mark beside each bank's name: the bank differs from what it held when
  // last loaded, received or saved (the librarian keeps it up to date).
  std::array<bool, 2> BankUnsaved{};
};
inline LibraryState Lib;

// The two banks are heap blocks: allocated at start-up before graphics
// (false when the heap is exhausted), released when the librarian ends.
bool AllocateBanks();
void ReleaseBanks();

// Bank n (1 or 2) and the current bank.
Bank& BankOf(int n);
Bank& CurrentBankData();
// CursorRow - 3 + 16 x BankPage[CurrentBank], always computed afresh.
int16_t CurrentPatch();
// Byte offset of patch p (1..64) in its bank.
constexpr int PatchOffset(int p) { return (p - 1) * PatchSize; }
// Two characters: " 1".."64", or "11".."88" with RolandNumbering.
std::string PatchLabel(int16_t patch);
// Copies EditBuffer into the slot of CurrentPatch of the current bank.
void StoreEditBuffer();
