// Arbitrary text through the AMF reader, plain or zipped.
#include "tests/fuzz/MeshReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzMeshReader(".amf", data, size);
}
