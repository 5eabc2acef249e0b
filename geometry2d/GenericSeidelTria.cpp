// The random insertion order of the Seidel triangulation, shared by every number type.
#include "geometry2d/GenericSeidelTria.h"

#include <array>
#include <utility>

namespace {

constexpr size_t PrefixLength = 624;

// The first outputs of the seeded generator.
const std::array<uint32_t, PrefixLength>& Prefix() {
  static const auto prefix = [] {
    std::array<uint32_t, PrefixLength> values;
    std::mt19937 generator(TSTriaRandom::Seed);
    for (uint32_t& v : values) v = static_cast<uint32_t>(generator());
    return values;
  }();
  return prefix;
}

}  // namespace

uint32_t TSTriaRandom::operator()() {
  if (Drawn < PrefixLength) return Prefix()[Drawn++];
  if (Generator == nullptr) {
    Generator = std::make_unique<std::mt19937>(Seed);
    Generator->discard(PrefixLength);
  }
  return static_cast<uint32_t>((*Generator)());
}

void STriaShuffle(std::vector<int32_t>& order, TSTriaRandom& random) {
  const uint64_t n = order.size();
  for (size_t i = 0; i < order.size(); ++i) {
    const auto j = static_cast<size_t>((static_cast<uint64_t>(random()) * n) >> 32);
    std::swap(order[i], order[j]);
  }
}
