// Feeds arbitrary bytes to the SSL reader and reads the layers it accepts.
#include "slices/QGS_SSL.h"
#include "tests/fuzz/SliceFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSliceFile<TQGS_SSLFile>(data, size, 64);
}
