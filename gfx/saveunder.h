// Saving the screen under a window into a heap image and putting it back,
// at the same place or moved by whole columns and pixel rows; inverting a
// window on the screen (the system's highlight and cursor).
//
// The screen is an indexed framebuffer, so an image keeps the window's pixels
// (columns FirstColumn * 8 .. LastColumn * 8 + 7 of its image rows) one byte
// per pixel, copied one row at a time. The emulated heap is charged with the
// size the adapter's video memory needed (SavedImageSize: one byte per 8
// pixels of a row), so heap shortage strikes where it did on the machine.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gfx/windows.h"

// A block of the emulated heap, returned to it when the owner lets go.
struct HeapBlock {
  void* Data = nullptr;
  size_t Bytes = 0;
  HeapBlock() = default;
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  HeapBlock(HeapBlock&& other) noexcept;
  HeapBlock& operator=(HeapBlock&& other) noexcept;
  ~HeapBlock();
  void Release();
};

struct SavedImage {
  WindowRecord Record{};   // the window as it was when saved
  uint16_t Size = 0;       // bytes charged to the heap (SavedImageSize); 0 = empty
  HeapBlock Buffer{};      // the heap block of Size bytes
  // The saved pixels: image rows of RowPixels bytes each, top row first.
  std::unique_ptr<uint8_t[]> Pixels;
  int32_t RowPixels = 0;
  int32_t Rows = 0;
};

struct SaveUnderState {
  std::array<SavedImage, WindowCount> Images{};   // window n's image is Images[n - 1]
};
inline SaveUnderState Saved;

uint16_t SavedImageSize(int16_t n);
void SaveUnder(int16_t n);
void RestoreUnder(int16_t n, int16_t columnShift, int16_t rowShift);
void ReleaseImage(int16_t n);
void ReleaseAllImages();
void InvertWindow();

// True when window n holds a saved image (1..50; false otherwise).
bool HasSavedImage(int16_t n);
