#include "slices/QGS_FirstOfEqual.h"

#include "foundation/HashMix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The first index of each value, the plain way.
std::vector<int32_t> FirstByMap(const std::vector<int64_t>& keys) {
  std::map<int64_t, int32_t> first;
  std::vector<int32_t> result;
  for (size_t k = 0; k < keys.size(); ++k)
    result.push_back(first.emplace(keys[k], static_cast<int32_t>(k)).first->second);
  return result;
}

}  // namespace

// Every part count gives each key the first of its equals, also where the hashes crowd all keys
// into one part and one slot (the part's table grows past its share) or differ only in the bits
// that choose the slot, whether the lookup hashes the keys or the caller hands the hashes in.
TEST(QGS_FirstOfEqual, FirstOfEqualKeysWhateverTheParts) {
  struct Case {
    std::string name;
    size_t count;
    int64_t range;  // keys drawn from 0 .. range - 1, so smaller ranges repeat more
    std::function<uint64_t(int64_t)> hash;
  };
  const std::vector<Case> cases{
      {"mixed", 8000, 2000, [](int64_t v) { return MixBits(static_cast<uint64_t>(v)); }},
      {"all distinct", 3000, int64_t{1} << 40,
       [](int64_t v) { return MixBits(static_cast<uint64_t>(v)); }},
      {"one part, one slot", 1200, 900, [](int64_t) { return uint64_t{0}; }},
      {"one part, spread slots", 5000, 4000,
       [](int64_t v) { return (static_cast<uint64_t>(v) * 977) & 0xFFFFFF; }},
      {"every key equal", 500, 1, [](int64_t v) { return MixBits(static_cast<uint64_t>(v)); }},
  };
  for (const Case& c : cases) {
    std::mt19937_64 random(7);
    std::vector<int64_t> keys(c.count);
    for (int64_t& key : keys) key = static_cast<int64_t>(random() % static_cast<uint64_t>(c.range));
    const std::vector<int32_t> expected = FirstByMap(keys);
    // One work set for all part counts: what a call leaves in it must not mislead the next.
    QGS_FirstOfEqualWork work;
    for (const size_t parts : {size_t{8}, size_t{1}, size_t{2}, size_t{3}}) {
      const auto equal = [&](size_t a, size_t b) { return keys[a] == keys[b]; };
      std::vector<int32_t> first;
      // The caller's work riding on the hashing pass: each part once, told the part count.
      std::vector<int> alongside(parts, 0);
      std::vector<size_t> alongsideParts(parts, 0);
      QGS_FirstOfEqual(
          keys.size(), parts, [&](size_t k) { return c.hash(keys[k]); }, equal, work, first,
          [&](size_t p, size_t n) {
            ++alongside[p];
            alongsideParts[p] = n;
          });
      EXPECT_EQ(first, expected) << c.name << ", " << parts << " parts";
      EXPECT_EQ(alongside, std::vector<int>(parts, 1)) << c.name << ", " << parts << " parts";
      EXPECT_EQ(alongsideParts, std::vector<size_t>(parts, parts))
          << c.name << ", " << parts << " parts";
      // The hashes handed in by the caller, after a call that left others in the work set.
      work.Hashes.assign(keys.size(), 0);
      for (size_t k = 0; k < keys.size(); ++k) work.Hashes[k] = c.hash(keys[k]);
      std::vector<int32_t> given(keys.size(), -7);
      QGS_FirstOfEqualOfHashes(keys.size(), parts, equal, work, given);
      EXPECT_EQ(given, expected) << c.name << ", " << parts << " parts, hashes given";
    }
  }
}
