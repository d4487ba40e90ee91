// The librarian's operations on the two banks: copy, release and insert the
// EditBuffer, initialise a bank from it, swap the reverb data, and draw the
// list rows and the list (the bank name is the library panel's, editor/screens.h).
#pragma once
#include <cstdint>

enum class EntryMode : uint8_t { Highlight, Unhighlight, Plain };

void CopyOrRelease();
void InsertPatch();
void InitializeBank();
void SwapReverb();
void DrawEntry(EntryMode mode);
void DrawList();
