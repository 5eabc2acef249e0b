// The random insertion order of the Seidel triangulation, shared by every number type.
#include "geometry2d/GenericSeidelTria.h"

#include <utility>

void STriaShuffle(std::vector<int32_t>& order, std::mt19937& random) {
  const uint64_t n = order.size();
  for (size_t i = 0; i < order.size(); ++i) {
    const auto j = static_cast<size_t>((static_cast<uint64_t>(random()) * n) >> 32);
    std::swap(order[i], order[j]);
  }
}
