// Arbitrary bytes through the X3D reader, in either encoding, with the material colours
// applied as the import applies them.
#include "tests/fuzz/MeshReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMeshReader(".x3d", data, size);
}
