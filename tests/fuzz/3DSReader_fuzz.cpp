// Arbitrary bytes through the 3DS reader.
#include "tests/fuzz/MeshReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMeshReader(".3ds", data, size);
}
