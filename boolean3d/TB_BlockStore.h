// Records appended in blocks of 2^BlockBits that never move once made: pointers to them stay
// valid as the store grows. One allocation per block instead of one per handful of records (a
// std::deque's blocks hold 512 bytes), and growing copies nothing.
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Spare blocks of one record type, passed between stores on different threads: a store freed on
// one thread gives its blocks to a store filled on another, where the heap would keep them for
// the thread that first asked for them.
template <class T, int BlockBits = 12>
class TTB_BlockPool {
public:
  static constexpr size_t BlockBytes = (size_t{1} << BlockBits) * sizeof(T);
  static_assert(BlockBytes % 4096 == 0, "blocks are whole pages");

  TTB_BlockPool() = default;
  TTB_BlockPool(const TTB_BlockPool&) = delete;
  TTB_BlockPool& operator=(const TTB_BlockPool&) = delete;
  ~TTB_BlockPool() {
    for (T* block : Spare) Delete(block);
  }

  T* Take() {
    {
      const std::lock_guard<std::mutex> lock(Lock);
      if (!Spare.empty()) {
        T* block = Spare.back();
        Spare.pop_back();
        return block;
      }
    }
    return New();
  }
  void Give(T* block) noexcept {
    const std::lock_guard<std::mutex> lock(Lock);
    try {
      Spare.push_back(block);
    } catch (const std::bad_alloc&) {
      Delete(block);
    }
  }
  size_t GetSpareCount() const {
    const std::lock_guard<std::mutex> lock(Lock);
    return Spare.size();
  }

  // Blocks are mapped from the system one by one: a freed block goes back at once. From the
  // heap, the blocks that work copies free on many threads stayed in the heaps of those threads,
  // scattered between live records, and kept the memory of the whole stage to the end.
  static T* New() {
    void* block = mmap(nullptr, BlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  static void Delete(T* block) noexcept { munmap(block, BlockBytes); }

private:
  mutable std::mutex Lock;
  std::vector<T*> Spare;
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
  const T& operator[](size_t i) const { return Blocks[i >> BlockBits][i & (BlockSize - 1)]; }

  // A default-made record at the end.
  T& emplace_back() {
    if ((Count & (BlockSize - 1)) == 0) {
      Blocks.reserve(Blocks.size() + 1);
      Blocks.push_back(Pool != nullptr ? Pool->Take() : TPool::New());
    }
    const size_t at = Count++;
    return (*this)[at];
  }
  T& emplace_back(const T& value) { return emplace_back() = value; }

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

  template <class F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < Count; ++i) f((*this)[i]);
  }

private:
  static_assert(std::is_trivially_destructible_v<T>);
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  void Free() noexcept {
    for (T* block : Blocks) {
      if (block == nullptr) continue;
      if (Pool != nullptr)
        Pool->Give(block);
      else
        TPool::Delete(block);
    }
    Blocks.clear();
    Count = 0;
  }

  std::vector<T*> Blocks;
  size_t Count = 0;
  TPool* Pool = nullptr;
};
