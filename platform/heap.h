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
// Holders of blocks may free them from their own destructors at program exit,
// after this record is gone: the heap then just ignores them.
struct HeapState {
  HeapState() = default;
  HeapState(HeapState&&) = default;
  HeapState& operator=(HeapState&&) = default;
  ~HeapState();
  uint32_t Limit = DefaultHeapLimit;
  uint32_t InUse = 0;
  struct Block {
    std::unique_ptr<uint8_t[]> Memory;
    uint32_t Size = 0;
  };
  std::map<void*, Block> Blocks;
};
inline HeapState Heap;
// A fresh heap for MachineReset. Blocks still handed out are kept aside, not
// returned to the host, so a stale pointer some record still holds (a test
// that did not reset it) can never free or scribble on a block handed out
// afterwards.
void ResetHeap();
