// Records appended in blocks of 2^BlockBits that never move once made: pointers to them stay
// valid as the store grows. One allocation per block instead of one per handful of records (a
// std::deque's blocks hold 512 bytes), and growing copies nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <class T, int BlockBits = 12>
class TTB_BlockStore {
public:
  static constexpr size_t BlockSize = size_t{1} << BlockBits;

  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  T& operator[](size_t i) { return Blocks[i >> BlockBits][i & (BlockSize - 1)]; }
  const T& operator[](size_t i) const { return Blocks[i >> BlockBits][i & (BlockSize - 1)]; }

  // A default-made record at the end.
  T& emplace_back() {
    if ((Count & (BlockSize - 1)) == 0) Blocks.push_back(std::make_unique_for_overwrite<T[]>(BlockSize));
    const size_t at = Count++;
    return Blocks[at >> BlockBits][at & (BlockSize - 1)];
  }
  T& emplace_back(const T& value) { return emplace_back() = value; }

  template <class F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < Count; ++i) f(Blocks[i >> BlockBits][i & (BlockSize - 1)]);
  }

private:
  std::vector<std::unique_ptr<T[]>> Blocks;
  size_t Count = 0;
};
