// Pooled allocator of fixed-size records (tree nodes, list nodes, geometry records): elements come
// from blocks that never move, returned elements are reused from a free list, and FreeAll recycles
// whole blocks instead of giving memory back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TElementHeap {
public:
  // Blocks of blockSize elements of elementSize bytes; the block list grows by 32 entries and the
  // free list by blockSize div 3.
  TElementHeap(int32_t elementSize, int32_t blockSize);
  virtual ~TElementHeap();
  TElementHeap(const TElementHeap&) = delete;
  TElementHeap& operator=(const TElementHeap&) = delete;

  // Pushes the element on the free list; it is not checked to come from this heap.
  virtual void FreeElement(void* element);
  // An element of uninitialised memory: the last one freed, else the next of the current block.
  virtual void* NewElement();
  // Makes every block a spare and empties the free list; no memory is released, and every element
  // handed out before is invalid afterwards.
  virtual void FreeAll();

  // Elements per block for blocks allocated from now on (at least 1).
  void SetBlockSize(int32_t value);
  // Steps by which the block list and the free list grow (at least 1).
  void SetBlockListGrowth(int32_t value);
  void SetFreeListGrowth(int32_t value);

  int32_t GetElementSize() const { return ElementSize; }
  int32_t GetBlockSize() const { return BlockSize; }
  int32_t GetBlockListGrowth() const { return BlockListGrowth; }
  int32_t GetFreeListGrowth() const { return FreeListGrowth; }
  int32_t GetRemainingInBlock() const { return RemainingInBlock; }
  int32_t GetFreeCount() const { return FreeCount; }
  int32_t GetBlockCount() const { return BlockCount; }
  int32_t GetSpareCount() const { return SpareCount; }
  // Element count of block i (in allocation order).
  int32_t GetBlockElementCount(int32_t i) const { return Blocks[i].ElementCount; }
  // Whether the element lies inside block i.
  bool BlockHolds(int32_t i, const void* element) const;

private:
  struct TBlock {
    int32_t ElementCount;
    std::byte* Memory;
  };

  int32_t ElementSize;
  int32_t BlockSize;
  int32_t BlockListGrowth = 32;
  int32_t FreeListGrowth;
  int32_t RemainingInBlock = 0;
  int32_t FreeCount = 0;
  int32_t BlockCount = 0;
  int32_t SpareCount = 0;
  std::vector<TBlock> Blocks;
  std::vector<int32_t> Spares;  // indices into Blocks
  std::vector<void*> FreeList;
  std::byte* NextElement = nullptr;
};
