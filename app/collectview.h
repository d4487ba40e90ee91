// The collection in the librarian: C shows the collection's sounds in the
// place of the current bank's column (16 rows, page keys, typed letters
// narrow the list by name, each sound once with the number of its copies);
// Return makes the hit the copied patch, as Return on a bank row does, and
// goes back to the banks, where Ins stores it; Esc goes back without it.
// B adds the current bank to the collection.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "collection/collection.h"

struct CollectionViewState {
  std::vector<ListSound> All;       // every sound of the collection, by name
  std::vector<uint32_t> Shown;      // those the typed text finds (indexes into All)
  std::string Typed;                // what was typed, in capitals as keys arrive
  int Top = 0;                      // the first shown sound on the screen (a multiple of 16)
  uint8_t Row = 4;                  // the cursor's screen row, 4..19
  CollectionDb Db;                  // open while the list is shown
};
inline CollectionViewState CollectView;

// The collection this run uses: --collection FILE, else the default place.
std::string CollectionPath();
// C in the librarian.
void CollectionCommand();
// B in the librarian: adds the current bank (made when there is none yet).
void AddBankToCollection();

// The list narrowed to the sounds whose names hold `typed` (any case); from
// the sounds shown now when the text only grew, else from all of them.
void NarrowList(const std::string& typed);
// Draws the 16 rows of the page in the current bank's column, the cursor row
// highlighted.
void DrawCollectionList();
