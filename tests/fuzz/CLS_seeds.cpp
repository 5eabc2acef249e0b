// Writes the seed corpus of CLS_fuzz: a version-3 file of two layers and a version-4 file with
// open and closed borders, support borders and the records without geometry.
// Usage: build/fuzz/tests/fuzz/CLS_seeds tests/fuzz/corpus/CLS
#include "foundation/LittleEndian.h"
#include "tests/fuzz/SliceSeeds.h"

#include <string>

namespace {

std::string I32(int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

std::string Header(const std::string& text) {
  std::string block = text;
  block.resize(256, '\0');
  return block;
}

// A unit square in 1/10000 mm, its closed flag first in version 4.
std::string Square(int closed) {
  std::string bytes = I32(1);
  if (closed >= 0) bytes += static_cast<char>(closed);
  bytes += I32(4);
  for (auto [x, y] : {std::pair{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}})
    bytes += I32(x) + I32(y);
  return bytes;
}

std::string Layer(int32_t z) { return "NEW_LAYER" + I32(z) + I32(0) + I32(0); }

}  // namespace

int main(int argc, char** argv) {
  return WriteSeeds(argc, argv, [](const auto& save) {
    save("v3.cls", Header("CONCEPT LASER SLICE FILE VERSION 0003;") + Layer(500) + "NEW_BORDER" +
                       Square(-1) + Layer(1000) + "NEW_BORDER" + Square(-1));
    save("v4.cls", Header("concept laser slice file version 0004;") + Layer(500) + "INC_OFFSETS" +
                       I32(1) + "NEW_QUADRANT" + std::string(16, '\0') + "NEW_ISLAND" +
                       std::string(16, '\0') + "NEW_SKIN" + I32(2) + "NEW_CORE" + I32(3) +
                       "NEW_BORDER" + Square(0) + "SUPPORTNEW_BORDER" + Square(1));
  });
}
