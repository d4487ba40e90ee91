#include "platform/heap.h"

#include <new>
#include <vector>

namespace {
bool HeapClosed = false;   // the machine's heap record has been destroyed (program exit)
}  // namespace

HeapState::~HeapState() {
  if (this == &Heap) HeapClosed = true;
}

void* HeapAlloc(size_t bytes) {
  if (HeapClosed || bytes > MaxAvail()) return nullptr;
  // A zero-byte request still gets a distinct block, so nullptr always means shortage.
  std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]());
  if (!memory) return nullptr;
  void* address = memory.get();
  Heap.Blocks[address] = HeapState::Block{std::move(memory), static_cast<uint32_t>(bytes)};
  Heap.InUse += static_cast<uint32_t>(bytes);
  return address;
}

void HeapFree(void* block, size_t bytes) {
  // The block's own size is what returns to the heap; an address the heap never
  // handed out (or one already freed) is ignored rather than corrupting the count.
  (void)bytes;
  if (HeapClosed) return;
  const auto found = Heap.Blocks.find(block);
  if (found == Heap.Blocks.end()) return;
  Heap.InUse -= found->second.Size;
  Heap.Blocks.erase(found);
}

uint32_t MaxAvail() {
  if (HeapClosed) return 0;
  return Heap.InUse >= Heap.Limit ? 0 : Heap.Limit - Heap.InUse;
}

void SetHeapLimit(uint32_t bytes) { Heap.Limit = bytes; }

uint32_t HeapInUse() { return HeapClosed ? 0 : Heap.InUse; }

void ResetHeap() {
  static std::vector<std::unique_ptr<uint8_t[]>> retired;
  for (auto& [address, block] : Heap.Blocks) retired.push_back(std::move(block.Memory));
  Heap = HeapState{};
}
