// Sets of integers filed under integer keys: the scene triangles whose edges run along each line
// of a plane's graph while the sweep splits the lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Keys from -1 up, dense (a graph's line indices and one spare). A set is a short ascending list
// without repeats; a key without values has no set. Clear keeps the lists' room: one collection
// serves plane after plane without allocating.
class TIntegerSetCollection {
public:
  using TSet = std::vector<int32_t>;

  void Add(int32_t key, int32_t value);
  void Remove(int32_t key);
  // Adds the source's values to the target's set.
  void CopyInto(int32_t source, int32_t target);
  // The key's set; nullptr when it has none and create is false.
  TSet* GetSet(int32_t key, bool create);
  // The target's set becomes a copy of the source's (empty when the source has none).
  void Replace(int32_t source, int32_t target);
  // Every set emptied.
  void Clear();

private:
  TSet& Slot(int32_t key);
  // By key + 1; a key beyond them has no set.
  std::vector<TSet> Sets;
  // Keys below it may have values.
  size_t Used = 0;
};
