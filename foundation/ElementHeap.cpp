// Block allocator of fixed-size elements. Under AddressSanitizer the memory the heap holds
// (freed elements, blocks made spare, the rest of the current block) is marked as not in use,
// so that an element reached after it was freed is reported.
#include "foundation/ElementHeap.h"

#include "foundation/PoolPoisoning.h"

#include <algorithm>
#include <new>

namespace {

// Hands out fixed-size elements from the free list first, then from the rest of the current block,
// then from a spare block or a newly allocated one. FreeElement feeds the free list and FreeAll
// turns every block into a spare; blocks are deleted only in the destructor. Each step also tells
// poolpoisoning which bytes are held and which are in use.
size_t BytesOf(int32_t elements, int32_t elementSize) {
  return static_cast<size_t>(elements) * static_cast<size_t>(elementSize);
}

}  // namespace

TElementHeap::TElementHeap(int32_t elementSize, int32_t blockSize)
    : ElementSize(elementSize), BlockSize(std::max(blockSize, 1)),
      FreeListGrowth(std::max(BlockSize / 3, 1)) {}

TElementHeap::~TElementHeap() {
  for (int32_t i = 0; i < BlockCount; ++i) {
    poolpoisoning::HandOut(Blocks[i].Memory, BytesOf(Blocks[i].ElementCount, ElementSize));
    ::operator delete(Blocks[i].Memory);
  }
}

void TElementHeap::FreeElement(void* element) {
  // FreeCount, not the vector's size, tells how many entries are in use. With 256 elements per
  // block the list grows by 85 entries.
  if (FreeCount >= static_cast<int32_t>(FreeList.size()))
    FreeList.resize(FreeList.size() + FreeListGrowth);
  FreeList[FreeCount++] = element;
  poolpoisoning::Hold(element, static_cast<size_t>(ElementSize));
}

void* TElementHeap::NewElement() {
  if (FreeCount > 0) {
    void* element = FreeList[FreeCount - 1];
    FreeList[--FreeCount] = nullptr;
    poolpoisoning::HandOut(element, static_cast<size_t>(ElementSize));
    return element;
  }
  if (RemainingInBlock <= 0) {
    if (SpareCount > 0) {
      // The last spare is taken first. Its own element count is used, since SetBlockSize may have
      // changed BlockSize after it was allocated.
      const TBlock& spare = Blocks[Spares[SpareCount - 1]];
      NextElement = spare.Memory;
      RemainingInBlock = spare.ElementCount;
      Spares.pop_back();
      if (--SpareCount == 0) Spares.clear();
    } else {
      if (BlockCount >= static_cast<int32_t>(Blocks.size()))
        Blocks.resize(Blocks.size() + BlockListGrowth);
      auto* memory = static_cast<std::byte*>(
          ::operator new(static_cast<size_t>(BlockSize) * static_cast<size_t>(ElementSize)));
      Blocks[BlockCount++] = {BlockSize, memory};
      poolpoisoning::Hold(memory, BytesOf(BlockSize, ElementSize));
      NextElement = memory;
      RemainingInBlock = BlockSize;
    }
  }
  void* element = NextElement;
  NextElement += ElementSize;
  --RemainingInBlock;
  poolpoisoning::HandOut(element, static_cast<size_t>(ElementSize));
  return element;
}

void TElementHeap::FreeAll() {
  Spares.resize(BlockCount);
  for (int32_t i = 0; i < BlockCount; ++i) {
    Spares[i] = i;
    poolpoisoning::Hold(Blocks[i].Memory, BytesOf(Blocks[i].ElementCount, ElementSize));
  }
  SpareCount = BlockCount;
  NextElement = nullptr;
  RemainingInBlock = 0;
  // The free list must be emptied: its elements lie in blocks that are now handed out from the
  // start again, so keeping them would give out the same memory twice.
  FreeCount = 0;
  FreeList.assign(FreeListGrowth, nullptr);
}

void TElementHeap::SetBlockSize(int32_t value) { BlockSize = std::max(value, 1); }

void TElementHeap::SetBlockListGrowth(int32_t value) { BlockListGrowth = std::max(value, 1); }

void TElementHeap::SetFreeListGrowth(int32_t value) { FreeListGrowth = std::max(value, 1); }

// The end is exclusive: 4 elements of 16 bytes at address 1000 cover 1000 to 1063.
bool TElementHeap::BlockHolds(int32_t i, const void* element) const {
  const TBlock& block = Blocks[i];
  const auto p = reinterpret_cast<uintptr_t>(element);
  const auto start = reinterpret_cast<uintptr_t>(block.Memory);
  return p >= start &&
         p < start + static_cast<uintptr_t>(block.ElementCount) * static_cast<uintptr_t>(ElementSize);
}
