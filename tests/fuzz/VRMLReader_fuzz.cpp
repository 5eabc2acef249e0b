// Arbitrary text through the VRML reader.
#include "tests/fuzz/MeshReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMeshReader(".wrl", data, size);
}
