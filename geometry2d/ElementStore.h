// Block allocators of the planar kernel. A store hands out records of one type from blocks that
// never move and takes none back (its owners park spare records on their own free queues); a
// growing heap is an element heap for tree nodes. Both start with small blocks and double them up
// to their full block size, so that a boolean of ten edges does not pay for blocks sized for a
// million. Under AddressSanitizer the blocks a cache keeps and the records a store has not handed
// out yet are marked as not in use (foundation/PoolPoisoning.h), so that a record reached after
// its store was cleared is reported.
#pragma once

#include "foundation/ElementHeap.h"
#include "foundation/PoolPoisoning.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

inline constexpr int32_t FirstBlockSize = 64;
inline constexpr int32_t FirstBlockListGrowth = 8;

// Blocks that a store freed, kept per thread for the next operation of the same kind: one boolean
// per slice layer would otherwise return its memory to the system and fault it in again each
// time. At most BlockCacheLimit bytes are kept. Stores made on one thread and freed on another
// (the slabs of a sweep, which run on whichever thread of the pool is free) keep their blocks in
// one cache shared by every thread instead: in a thread's own cache they would crowd out the
// blocks that thread's own operations need again.
inline constexpr size_t BlockCacheLimit = size_t{32} << 20;

enum class TBlockCacheKind : uint8_t { Thread, Shared };

class TBlockCache {
public:
  // A block of the given size: a kept one when there is one, else new memory.
  static void* Take(size_t bytes, TBlockCacheKind kind = TBlockCacheKind::Thread) {
    if (kind == TBlockCacheKind::Shared) {
      const std::lock_guard<std::mutex> lock(SharedMutex());
      return SharedCache().TakeKept(bytes);
    }
    TBlockCache* cache = ThisThread();
    return cache != nullptr ? cache->TakeKept(bytes) : ::operator new(bytes);
  }

  // Keeps the block for a later operation, or frees it.
  static void Give(void* memory, size_t bytes, TBlockCacheKind kind = TBlockCacheKind::Thread) {
    if (kind == TBlockCacheKind::Shared) {
      const std::lock_guard<std::mutex> lock(SharedMutex());
      SharedCache().Keep(memory, bytes);
      return;
    }
    TBlockCache* cache = ThisThread();
    if (cache == nullptr)
      ::operator delete(memory);
    else
      cache->Keep(memory, bytes);
  }

private:
  struct TEntry {
    void* Memory;
    size_t Bytes;
  };

  TBlockCache() = default;
  ~TBlockCache() {
    for (const TEntry& e : Entries) {
      poolpoisoning::HandOut(e.Memory, e.Bytes);
      ::operator delete(e.Memory);
    }
  }

  void* TakeKept(size_t bytes) {
    for (size_t i = Entries.size(); i-- > 0;) {
      if (Entries[i].Bytes != bytes) continue;
      void* memory = Entries[i].Memory;
      Entries[i] = Entries.back();
      Entries.pop_back();
      Bytes -= bytes;
      poolpoisoning::HandOut(memory, bytes);
      return memory;
    }
    return ::operator new(bytes);
  }

  void Keep(void* memory, size_t bytes) {
    if (Bytes + bytes > BlockCacheLimit) {
      ::operator delete(memory);
      return;
    }
    Entries.push_back({memory, bytes});
    Bytes += bytes;
    poolpoisoning::Hold(memory, bytes);
  }

  // Nil once the thread's cache is gone (a store that outlives it frees its blocks itself).
  static TBlockCache* ThisThread() {
    struct TOwned {
      TOwned() { Alive = true; }
      ~TOwned() { Alive = false; }
      TBlockCache Cache;
    };
    static thread_local TOwned owned;
    return Alive ? &owned.Cache : nullptr;
  }

  // Never destroyed: stores may give blocks back while the process ends.
  static TBlockCache& SharedCache() {
    static TBlockCache* const cache = new TBlockCache;
    return *cache;
  }
  static std::mutex& SharedMutex() {
    static std::mutex mutex;
    return mutex;
  }

  static inline thread_local bool Alive = false;
  std::vector<TEntry> Entries;
  size_t Bytes = 0;
};

template <class T>
class TElementStore {
public:
  TElementStore(int32_t blockSize, int32_t blockListGrowth,
                TBlockCacheKind cache = TBlockCacheKind::Thread)
      : Cache(cache),
        BlockListGrowth(std::max(blockListGrowth, 1)),
        BlockSize(std::max(blockSize, 1)) {}
  ~TElementStore() { Clear(); }
  TElementStore(const TElementStore&) = delete;
  TElementStore& operator=(const TElementStore&) = delete;

  // A fresh record; its contents are undefined.
  T* NewElement() {
    if (Used == Capacity) AddBlock();
    T* record = NextFree++;
    ++Used;
    poolpoisoning::HandOut(record, sizeof(T));
    return record;
  }

  // `count` fresh records, those `count` calls of NewElement would hand out, in that order.
  void NewElements(int32_t count, T** records) {
    while (count > 0) {
      if (Used == Capacity) AddBlock();
      const int32_t taken = std::min(count, Capacity - Used);
      for (int32_t i = 0; i < taken; ++i) records[i] = NextFree + i;
      poolpoisoning::HandOut(NextFree, sizeof(T) * static_cast<size_t>(taken));
      NextFree += taken;
      Used += taken;
      records += taken;
      count -= taken;
    }
  }

  // Frees every block; records handed out before are invalid afterwards.
  void Clear() {
    for (int32_t i = 0; i < BlockCount; ++i)
      TBlockCache::Give(Blocks[i], BlockBytes(i), Cache);
    Blocks.clear();
    BlockCount = 0;
    Capacity = 0;
    Used = 0;
    NextFree = nullptr;
  }

  int32_t GetUsed() const { return Used; }
  int32_t GetCapacity() const { return Capacity; }
  int32_t GetBlockCount() const { return BlockCount; }

private:
  void AddBlock() {
    const int32_t size = BlockCount == 0 ? std::min(FirstBlockSize, BlockSize)
                                         : std::min(LastBlockSize * 2, BlockSize);
    // The block list grows in small steps until the blocks reach their full size.
    if (BlockCount == static_cast<int32_t>(Blocks.size()))
      Blocks.resize(Blocks.size() + (size < BlockSize ? FirstBlockListGrowth : BlockListGrowth));
    Blocks[BlockCount] = static_cast<T*>(TBlockCache::Take(BlockBytes(BlockCount), Cache));
    poolpoisoning::Hold(Blocks[BlockCount], BlockBytes(BlockCount));
    ++BlockCount;
    LastBlockSize = size;
    Capacity += size;
    NextFree = Blocks[BlockCount - 1];
  }

  // Block i holds 64 * 2^i records up to the block size (fewer when the block size is smaller).
  size_t BlockBytes(int32_t i) const {
    int64_t records = std::min(FirstBlockSize, BlockSize);
    for (int32_t k = 0; k < i && records < BlockSize; ++k) records = std::min<int64_t>(records * 2, BlockSize);
    return sizeof(T) * static_cast<size_t>(records);
  }

  TBlockCacheKind Cache;
  int32_t BlockListGrowth;
  int32_t BlockCount = 0;
  std::vector<T*> Blocks;
  int32_t BlockSize;
  int32_t LastBlockSize = 0;
  int32_t Capacity = 0;
  int32_t Used = 0;
  T* NextFree = nullptr;
};

// Element heap whose blocks (and the growth steps of its lists with them) double from a small
// first block up to the block size and growth steps given by SetFullSizes.
class TGrowingElementHeap : public TElementHeap {
public:
  TGrowingElementHeap(int32_t elementSize, int32_t blockSize) : TElementHeap(elementSize, blockSize) {
    SetFullSizes(blockSize, GetBlockListGrowth(), GetFreeListGrowth());
  }

  void SetFullSizes(int32_t blockSize, int32_t blockListGrowth, int32_t freeListGrowth) {
    FullBlockSize = std::max(blockSize, 1);
    FullBlockListGrowth = std::max(blockListGrowth, 1);
    FullFreeListGrowth = std::max(freeListGrowth, 1);
    ScaleTo(GetBlockCount() == 0 ? std::min(FirstBlockSize, FullBlockSize)
                                 : std::min(GetBlockSize(), FullBlockSize));
  }

  void* NewElement() override {
    // A new block is due: every block after the first is twice the one before.
    if (GetFreeCount() == 0 && GetRemainingInBlock() == 0 && GetSpareCount() == 0 &&
        GetBlockCount() > 0 && GetBlockSize() < FullBlockSize)
      ScaleTo(std::min(GetBlockSize() * 2, FullBlockSize));
    return TElementHeap::NewElement();
  }

private:
  void ScaleTo(int32_t blockSize) {
    SetBlockSize(blockSize);
    SetBlockListGrowth(blockSize < FullBlockSize ? std::min(FirstBlockListGrowth, FullBlockListGrowth)
                                                 : FullBlockListGrowth);
    const int64_t growth = static_cast<int64_t>(FullFreeListGrowth) * blockSize / FullBlockSize;
    SetFreeListGrowth(static_cast<int32_t>(std::max<int64_t>(growth, 16)));
  }

  int32_t FullBlockSize = 1;
  int32_t FullBlockListGrowth = 1;
  int32_t FullFreeListGrowth = 1;
};
