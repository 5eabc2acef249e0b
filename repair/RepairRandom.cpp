// The repair kernels' random generator.
#include "repair/RepairRandom.h"

#include <random>

namespace {

// Built on first use with a fixed seed, so a run that is never reseeded draws the same sequence
// each time.
std::mt19937& Generator() {
  static std::mt19937 generator(20260101u);
  return generator;
}

}  // namespace

void RepairRandomSeed(uint32_t seed) { Generator().seed(seed); }

int32_t RepairRandom(int32_t n) {
  if (n <= 1) return 0;
  std::uniform_int_distribution<int32_t> draw(0, n - 1);
  return draw(Generator());
}
