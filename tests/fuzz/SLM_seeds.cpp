// Writes the seed corpus of SLM_fuzz: a file of two layers with a polygon, hatches and a point
// sequence, a model with a build style, the seek table and the CRC record.
// Usage: build/fuzz/tests/fuzz/SLM_seeds tests/fuzz/corpus/SLM
#include "tests/fuzz/SliceSeeds.h"
#include "tests/slices/LFRecords.h"

using namespace lfrecords;

int main(int argc, char** argv) {
  return WriteSeeds(argc, argv, [](const auto& save) {
    const std::string model =
        R(5, R(6, V(1)) + R(7, S8("part")) + R(22, V(2)) +
                 R(13, R(14, V(1)) + R(15, F({800})) + R(16, F({200})) + R(17, F({0})) +
                           R(25, V(60)) + R(26, V(80)) + R(34, V(1))));
    auto header = [&](uint64_t seekTable) {
      return R(1, R(2, S8("SLM-Layerfile")) + R(3, V(1) + V(0)) + R(4, V(seekTable, 3)) +
                      R(27, V(1000)) + model);
    };
    const std::string layer = R(10, R(11, R(18, V(1) + V(0)) + R(19, F({0, 0, 1, 0, 1, 1}))) +
                                        R(12, R(18, V(1) + V(0)) + R(20, F({0, 0.5f, 1, 0.5f}))) +
                                        R(28, R(18, V(1) + V(0)) + R(29, F({0.2f, 0.2f}))));
    const uint64_t first = header(0).size();
    const uint64_t second = first + layer.size();
    const std::string table =
        R(8, R(9, R(23, V(first, 3)) + R(24, V(50))) + R(9, R(23, V(second, 3)) + R(24, V(100))));
    save("two_layers.slm", WithCRC(header(second + layer.size()) + layer + layer + table));
  });
}
