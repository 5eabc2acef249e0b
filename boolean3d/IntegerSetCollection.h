// Sets of integers filed under integer keys: the scene triangles whose edges run along each line
// of a plane's graph while the sweep splits the lines.
#pragma once

#include <cstdint>
#include <map>
#include <set>

class TIntegerSetCollection {
public:
  using TSet = std::set<int32_t>;

  void Add(int32_t key, int32_t value) { Sets[key].insert(value); }
  void Remove(int32_t key) { Sets.erase(key); }
  // Adds the source's values to the target's set.
  void CopyInto(int32_t source, int32_t target);
  // The key's set; nullptr when it has none and create is false.
  TSet* GetSet(int32_t key, bool create);
  // The target's set becomes a copy of the source's (empty when the source has none).
  void Replace(int32_t source, int32_t target);

private:
  std::map<int32_t, TSet> Sets;
};
