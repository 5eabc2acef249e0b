// Records appended in blocks of 2^BlockBits that never move once made: pointers to them stay
// valid as the store grows. One allocation per block instead of one per handful of records (a
// std::deque's blocks hold 512 bytes), and growing copies nothing.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Unmaps blocks mapped by TTB_BlockPool, address-adjacent ones in one call: each call costs
// about as much as the next (every thread of the process has its page tables flushed), whatever
// it frees. The list is sorted in place.
inline void TB_UnmapBlocks(std::vector<char*>& blocks, size_t blockBytes) noexcept {
  std::sort(blocks.begin(), blocks.end());
  for (size_t i = 0; i < blocks.size();) {
    size_t end = i + 1;
    while (end < blocks.size() && blocks[end] == blocks[end - 1] + blockBytes) ++end;
    munmap(blocks[i], (end - i) * blockBytes);
    i = end;
  }
}

// A mapped range of whole pages: a block, or a run of them.
struct TTB_MappedRange {
  char* Begin;
  size_t Bytes;
};

// Sorts the ranges, which must not overlap, and joins address-adjacent ones.
inline void TB_JoinRanges(std::vector<TTB_MappedRange>& ranges) noexcept {
  std::sort(ranges.begin(), ranges.end(),
            [](const TTB_MappedRange& a, const TTB_MappedRange& b) { return a.Begin < b.Begin; });
  size_t joined = 0;
  for (const TTB_MappedRange& range : ranges) {
    if (joined > 0 && ranges[joined - 1].Begin + ranges[joined - 1].Bytes == range.Begin)
      ranges[joined - 1].Bytes += range.Bytes;
    else
      ranges[joined++] = range;
  }
  ranges.resize(joined);
}

// Spare blocks of one record type, passed between stores on different threads: a store freed on
// one thread gives its blocks to a store filled on another, where the heap would keep them for
// the thread that first asked for them.
template <class T, int BlockBits = 12>
class TTB_BlockPool {
public:
  static constexpr size_t BlockBytes = (size_t{1} << BlockBits) * sizeof(T);
  static_assert(BlockBytes % 4096 == 0, "blocks are whole pages");
  // A pool maps runs of this many blocks at once (about 2 MiB): a run's pages are touched only
  // as its blocks are filled, so an unused block costs no memory, only address space.
  static constexpr size_t RunBlocks = std::max<size_t>(1, (size_t{2} << 20) / BlockBytes);

  TTB_BlockPool() = default;
  TTB_BlockPool(const TTB_BlockPool&) = delete;
  TTB_BlockPool& operator=(const TTB_BlockPool&) = delete;
  // The spare blocks go back to the system, runs of them in one call each.
  ~TTB_BlockPool() {
    std::vector<char*> blocks;
    try {
      blocks.reserve(Spare.size());
    } catch (const std::bad_alloc&) {
      for (T* block : Spare) Delete(block);
      return;
    }
    for (T* block : Spare) blocks.push_back(reinterpret_cast<char*>(block));
    TB_UnmapBlocks(blocks, BlockBytes);
  }

  // A spare block, the last given first (SetLowestFirst: the lowest), a run's from its lowest on;
  // where there is none, a new run is mapped.
  T* Take() {
    const std::lock_guard<std::mutex> lock(Lock);
    if (LowestFirst && !Spare.empty()) {
      std::pop_heap(Spare.begin(), Spare.end(), std::greater<T*>());
      T* block = Spare.back();
      Spare.pop_back();
      return block;
    }
    if (Spare.empty()) {
      Spare.reserve(Spare.size() + RunBlocks);
      char* run = static_cast<char*>(Map(RunBlocks * BlockBytes));
      for (size_t k = RunBlocks; k-- > 1;)
        Spare.push_back(reinterpret_cast<T*>(run + k * BlockBytes));
      if (LowestFirst) std::make_heap(Spare.begin(), Spare.end(), std::greater<T*>());
      return reinterpret_cast<T*>(run);
    }
    T* block = Spare.back();
    Spare.pop_back();
    return block;
  }
  // At least `blocks` spare blocks, the missing ones mapped now in one run and taken after those
  // spare already, lowest first. A mapping waits for the page faults of every thread in flight,
  // and the faults that come meanwhile wait for it: takers on many threads that find their blocks
  // spare map nothing. Blocks never filled cost address space only.
  void Reserve(size_t blocks) {
    const std::lock_guard<std::mutex> lock(Lock);
    if (Spare.size() >= blocks) return;
    const size_t more = blocks - Spare.size();
    std::vector<T*> spare;
    spare.reserve(blocks);
    char* run = static_cast<char*>(Map(more * BlockBytes));
    for (size_t k = more; k-- > 0;) spare.push_back(reinterpret_cast<T*>(run + k * BlockBytes));
    spare.insert(spare.end(), Spare.begin(), Spare.end());
    Spare = std::move(spare);
    if (LowestFirst) std::make_heap(Spare.begin(), Spare.end(), std::greater<T*>());
  }
  void Give(T* block) noexcept {
    const std::lock_guard<std::mutex> lock(Lock);
    try {
      Spare.push_back(block);
      if (LowestFirst) std::push_heap(Spare.begin(), Spare.end(), std::greater<T*>());
    } catch (const std::bad_alloc&) {
      Delete(block);
    }
  }
  // From now on the spare block of the lowest address is taken first, a new run's too. Where
  // blocks are given back as fast as others are taken, the ones left over at the end lie side
  // by side at the top: the pool's end unmaps them in a few calls, where the last given first
  // left them scattered, a call per run of them (each call stops every thread of the process).
  void SetLowestFirst() {
    const std::lock_guard<std::mutex> lock(Lock);
    LowestFirst = true;
    std::make_heap(Spare.begin(), Spare.end(), std::greater<T*>());
  }
  size_t GetSpareCount() const {
    const std::lock_guard<std::mutex> lock(Lock);
    return Spare.size();
  }

  // A block of its own, mapped from the system: a freed block goes back at once. From the heap,
  // the blocks that work copies free on many threads stayed in the heaps of those threads,
  // scattered between live records, and kept the memory of the whole stage to the end. Blocks of
  // a pool's run are unmapped one by one just as well.
  static T* New() { return static_cast<T*>(Map(BlockBytes)); }
  static void Delete(T* block) noexcept { munmap(block, BlockBytes); }

private:
  static void* Map(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }

  mutable std::mutex Lock;
  // Last given first; or, once set, a heap of the lowest address first.
  std::vector<T*> Spare;
  bool LowestFirst = false;
};

template <class T, int BlockBits = 12>
class TTB_BlockStore {
public:
  static constexpr size_t BlockSize = size_t{1} << BlockBits;
  using TPool = TTB_BlockPool<T, BlockBits>;

  TTB_BlockStore() = default;
  TTB_BlockStore(TTB_BlockStore&& other) noexcept
      : Blocks(std::move(other.Blocks)), Count(std::exchange(other.Count, 0)),
        Pool(std::exchange(other.Pool, nullptr)) {
    other.Blocks.clear();
  }
  TTB_BlockStore& operator=(TTB_BlockStore&& other) noexcept {
    if (this != &other) {
      Free();
      Blocks = std::move(other.Blocks);
      other.Blocks.clear();
      Count = std::exchange(other.Count, 0);
      Pool = std::exchange(other.Pool, nullptr);
    }
    return *this;
  }
  ~TTB_BlockStore() { Free(); }

  // Blocks come from the pool, and go back to it when the store is freed; the pool must outlive
  // the store.
  void UsePool(TPool& pool) { Pool = &pool; }

  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  T& operator[](size_t i) { return Blocks[i >> BlockBits][i & (BlockSize - 1)]; }
  // The block of records from block * BlockSize on; nullptr while none of them is filled.
  T* GetBlock(size_t block) const { return Blocks[block]; }
  const T& operator[](size_t i) const { return Blocks[i >> BlockBits][i & (BlockSize - 1)]; }

  // A default-made record at the end.
  // Inlined where called, the new block's set-up left out of line.
  T& emplace_back() {
    if ((Count & (BlockSize - 1)) == 0) [[unlikely]]
      AddBlock();
    const size_t at = Count++;
    return (*this)[at];
  }
  T& emplace_back(const T& value) { return emplace_back() = value; }
  [[gnu::noinline]] void AddBlock() {
    Blocks.reserve(Blocks.size() + 1);
    Blocks.push_back(Pool != nullptr ? Pool->Take() : TPool::New());
  }

  // Room for count more records, left unset: each is then filled once through FillAt, by any
  // thread (threads may fill different records at once). Their blocks are made as the first of
  // their records is filled, from the given pool.
  void AppendUnset(size_t count) {
    Count += count;
    Blocks.resize((Count + BlockSize - 1) >> BlockBits, nullptr);
  }
  T& FillAt(size_t i, TPool& pool) {
    std::atomic_ref<T*> block(Blocks[i >> BlockBits]);
    T* made = block.load(std::memory_order_acquire);
    if (made == nullptr) {
      T* taken = pool.Take();
      if (block.compare_exchange_strong(made, taken, std::memory_order_acq_rel))
        made = taken;
      else
        pool.Give(taken);
    }
    return made[i & (BlockSize - 1)];
  }

  // The blocks made, as ranges added to `ranges` (which must have room for them), to be unmapped
  // by the caller; the store is left empty. A store with a pool gives them back to it instead.
  void HandOverBlocks(std::vector<TTB_MappedRange>& ranges) noexcept {
    if (Pool == nullptr) {
      for (T* block : Blocks)
        if (block != nullptr) ranges.push_back({reinterpret_cast<char*>(block), TPool::BlockBytes});
      Blocks.clear();
    }
    Free();
  }
  size_t GetBlockCount() const { return Blocks.size(); }

  template <class F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < Count; ++i) f((*this)[i]);
  }

private:
  static_assert(std::is_trivially_destructible_v<T>);
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  void Free() noexcept {
    if (Pool != nullptr) {
      // Last block first: a pool hands out the block given last, and a store's last block is
      // mostly one whose later pages were never touched, which a taker filling it would fault in
      // besides the full blocks left behind.
      for (auto block = Blocks.rbegin(); block != Blocks.rend(); ++block)
        if (*block != nullptr) Pool->Give(*block);
    } else {
      // Blocks taken from a pool's runs lie side by side: unmapped together.
      std::vector<char*> blocks;
      try {
        blocks.reserve(Blocks.size());
        for (T* block : Blocks)
          if (block != nullptr) blocks.push_back(reinterpret_cast<char*>(block));
        TB_UnmapBlocks(blocks, TPool::BlockBytes);
      } catch (const std::bad_alloc&) {
        for (T* block : Blocks)
          if (block != nullptr) TPool::Delete(block);
      }
    }
    Blocks.clear();
    Count = 0;
  }

  std::vector<T*> Blocks;
  size_t Count = 0;
  TPool* Pool = nullptr;
};
