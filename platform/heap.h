// Heap of the emulated machine: allocation with a query of the largest free
// block, and a limit that tests can set to provoke shortage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

void* HeapAlloc(size_t bytes);       // nullptr when the limit would be exceeded
void HeapFree(void* block, size_t bytes);
uint32_t MaxAvail();                 // largest block that HeapAlloc would grant
void SetHeapLimit(uint32_t bytes);   // total bytes the heap may hand out (default 640 KiB)
uint32_t HeapInUse();

constexpr uint32_t DefaultHeapLimit = 640 * 1024;

// Every block handed out, by address, with its size; a fresh record frees them all.
struct HeapState {
  uint32_t Limit = DefaultHeapLimit;
  uint32_t InUse = 0;
  struct Block {
    std::unique_ptr<uint8_t[]> Memory;
    uint32_t Size = 0;
  };
  std::map<void*, Block> Blocks;
};
inline HeapState Heap;
