// The first of equal keys, found on several threads: each part of the pool takes the keys whose
// hashes fall to it and finds the first ones among them in a table of its own, so the result
// does not depend on the number of parts.
#pragma once

#include "foundation/ParallelParts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The arrays of QGS_FirstOfEqual, kept by the caller from one call to the next.
struct QGS_FirstOfEqualWork {
  std::vector<uint64_t> Hashes;
  std::vector<std::vector<int32_t>> Tables;  // one per part
};

// As QGS_FirstOfEqual, with the hashes already in work.Hashes (count of them): a caller that
// has a pass of its own over the keys hashes them there and spares the pool a pass.
template <class Equal>
void QGS_FirstOfEqualOfHashes(size_t count, size_t parts, const Equal& equal,
                              QGS_FirstOfEqualWork& work, std::vector<int32_t>& first) {
  const std::vector<uint64_t>& hashes = work.Hashes;
  first.resize(count);
  parts = std::max<size_t>(parts, 1);
  if (work.Tables.size() < parts) work.Tables.resize(parts);
  parallelparts::ForEachPart(parts, parts, [&](size_t p) {
    size_t size = 64;
    while (size < 4 * count / parts + 64) size *= 2;
    std::vector<int32_t>& table = work.Tables[p];
    table.assign(size, -1);
    size_t mask = size - 1;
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
        size *= 2;
        mask = size - 1;
        std::vector<int32_t> grown(size, -1);
        for (const int32_t e : table) {
          if (e < 0) continue;
          size_t j = hashes[static_cast<size_t>(e)] & mask;
          while (grown[j] >= 0) j = (j + 1) & mask;
          grown[j] = e;
        }
        table.swap(grown);
      }
    }
  });
}

// first[k] for every key k of 0 .. count - 1: the first key equal to it (k itself when none
// comes before), found on `parts` threads. hashOf(k) must be equal for equal keys; its high bits
// choose the part, its low bits the slot. alongside(p, parts) runs in each part of the hashing
// pass: work of the caller's that needs no result of this call rides on that pass instead of
// waking the pool once more.
template <class Hash, class Equal, class Alongside>
void QGS_FirstOfEqual(size_t count, size_t parts, const Hash& hashOf, const Equal& equal,
                      QGS_FirstOfEqualWork& work, std::vector<int32_t>& first,
                      const Alongside& alongside) {
  std::vector<uint64_t>& hashes = work.Hashes;
  hashes.resize(count);
  first.resize(count);
  parts = std::max<size_t>(parts, 1);
  if (work.Tables.size() < parts) work.Tables.resize(parts);
  parallelparts::ForEachPart(parts, parts, [&](size_t p) {
    for (size_t k = count * p / parts; k < count * (p + 1) / parts; ++k) hashes[k] = hashOf(k);
    alongside(p, parts);
  });
  QGS_FirstOfEqualOfHashes(count, parts, equal, work, first);
}

template <class Hash, class Equal>
void QGS_FirstOfEqual(size_t count, size_t parts, const Hash& hashOf, const Equal& equal,
                      QGS_FirstOfEqualWork& work, std::vector<int32_t>& first) {
  QGS_FirstOfEqual(count, parts, hashOf, equal, work, first, [](size_t, size_t) {});
}
