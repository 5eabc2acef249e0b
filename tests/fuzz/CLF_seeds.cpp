// Writes the seed corpus of CLF_fuzz: a file with a model and one layer of a closed polygon, an
// open polyline and hatch pairs.
// Usage: build/fuzz/tests/fuzz/CLF_seeds tests/fuzz/corpus/CLF
#include "tests/fuzz/SliceSeeds.h"
#include "tests/slices/LFRecords.h"

using namespace lfrecords;

int main(int argc, char** argv) {
  return WriteSeeds(argc, argv, [](const auto& save) {
    const std::string header =
        R(0, R(0, S8("Arcam Layer File")) + R(1, V(1) + V(0)) + R(2, V(1)) +
                 R(3, F({0, 0, 0, 1, 1, 0.1f})) +
                 R(4, R(0, V(1)) + R(1, S16("part")) + R(3, F({0.1f})) + R(6, S16("seed"))));
    auto polygon = [](int format, int count) {
      return R(2, R(0, V(0)) + R(1, V(format)) + R(3, V(count)));
    };
    const std::string layer =
        R(2, R(1, V(9)) + R(3, F({0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0.5f, 1, 0.5f, 0, 1})) +
                 R(2, polygon(0, 3) + polygon(1, 2) + polygon(2, 4)));
    // The layer list points 4 bytes wide at the layer that follows it.
    const std::string list = R(1, R(0, R(0, F({0.1f})) + R(1, V(0, 3))));
    const uint64_t at = header.size() + list.size();
    save("one_layer.clf", header + R(1, R(0, R(0, F({0.1f})) + R(1, V(at, 3)))) + layer + R(3, ""));
  });
}
