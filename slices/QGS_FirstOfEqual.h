// The first of equal keys, found on several threads: each part of the pool takes the keys whose
// hashes fall to it and finds the first ones among them in a table of its own, so the result
// does not depend on the number of parts.
#pragma once

#include "foundation/ParallelParts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// For every key k of 0 .. count - 1 the first key equal to it (k itself when none comes before),
// on `parts` threads. hashOf(k) must be equal for equal keys; its high bits choose the part, its
// low bits the slot.
template <class Hash, class Equal>
std::vector<int32_t> QGS_FirstOfEqual(size_t count, size_t parts, const Hash& hashOf,
                                  const Equal& equal) {
  std::vector<uint64_t> hashes(count);
  std::vector<int32_t> first(count);
  parts = std::max<size_t>(parts, 1);
  parallelparts::ForEachPart(parts, parts, [&](size_t p) {
    for (size_t k = count * p / parts; k < count * (p + 1) / parts; ++k) hashes[k] = hashOf(k);
  });
  parallelparts::ForEachPart(parts, parts, [&](size_t p) {
    size_t size = 64;
    while (size < 4 * count / parts + 64) size *= 2;
    std::vector<int32_t> table(size, -1);
    const size_t mask = size - 1;
    size_t used = 0;
    for (size_t k = 0; k < count; ++k) {
      const uint64_t h = hashes[k];
      if ((h >> 40) % parts != p) continue;
      size_t i = h & mask;
      while (table[i] >= 0 && !equal(static_cast<size_t>(table[i]), k)) i = (i + 1) & mask;
      if (table[i] >= 0) {
        first[k] = table[i];
        continue;
      }
      first[k] = static_cast<int32_t>(k);
      table[i] = static_cast<int32_t>(k);
      if (2 * ++used > size) {
        // More of the keys fell to this part than its share: a table twice as large.
        std::vector<int32_t> grown(2 * size, -1);
        const size_t grownMask = 2 * size - 1;
        for (const int32_t e : table) {
          if (e < 0) continue;
          size_t j = hashes[static_cast<size_t>(e)] & grownMask;
          while (grown[j] >= 0) j = (j + 1) & grownMask;
          grown[j] = e;
        }
        table.swap(grown);
        size *= 2;
      }
    }
  });
  return first;
}

