// Arbitrary text through the PLY reader.
#include "tests/fuzz/MeshReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMeshReader(".ply", data, size);
}
