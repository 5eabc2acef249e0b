// A map from 64-bit keys (two packed 32-bit ids) to non-negative 32-bit values in one flat
// array: open addressing with linear probing, at most half full. The boolean stages look up
// millions of id pairs; a node per entry would cost an allocation each and scatter them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

class TTB_PairIndex {
public:
  static uint64_t Key(int32_t high, int32_t low) {
    return (uint64_t{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low);
  }

  // The value stored for the key, or -1.
  int32_t Find(uint64_t key) const {
    if (Slots.empty()) return -1;
    const size_t mask = Slots.size() - 1;
    for (size_t i = Hash(key) & mask; Slots[i].Value >= 0; i = (i + 1) & mask)
      if (Slots[i].Key == key) return Slots[i].Value;
    return -1;
  }

  // The value stored for the key; a new key gets the given value first.
  int32_t& FindOrAdd(uint64_t key, int32_t value) {
    if (2 * (Count + 1) > Slots.size()) Grow();
    const size_t mask = Slots.size() - 1;
    size_t i = Hash(key) & mask;
    for (; Slots[i].Value >= 0; i = (i + 1) & mask)
      if (Slots[i].Key == key) return Slots[i].Value;
    ++Count;
    Slots[i] = {key, value};
    return Slots[i].Value;
  }

  size_t GetCount() const { return Count; }
  // Room for `count` keys in all, so that adding up to that many grows the table no more.
  void Reserve(size_t count) {
    size_t size = std::max<size_t>(256, Slots.size());
    while (size < 2 * count) size *= 2;
    if (size > Slots.size()) Rehash(size);
  }
  // Empty, keeping the room it has grown to.
  void Clear() {
    std::fill(Slots.begin(), Slots.end(), TSlot{});
    Count = 0;
  }

private:
  struct TSlot {
    uint64_t Key = 0;
    int32_t Value = -1;
  };

  static uint64_t Hash(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
  }

  void Grow() { Rehash(std::max<size_t>(256, 2 * Slots.size())); }

  void Rehash(size_t size) {
    std::vector<TSlot> old(size);
    old.swap(Slots);
    const size_t mask = Slots.size() - 1;
    for (const TSlot& slot : old) {
      if (slot.Value < 0) continue;
      size_t i = Hash(slot.Key) & mask;
      while (Slots[i].Value >= 0) i = (i + 1) & mask;
      Slots[i] = slot;
    }
  }

  std::vector<TSlot> Slots;
  size_t Count = 0;
};
