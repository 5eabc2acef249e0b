// Feeds arbitrary bytes to the SLI reader and reads the layers it accepts.
#include "slices/QGS_SLI.h"
#include "tests/fuzz/SliceFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSliceFile<TQGS_SLIFile>(data, size, 64);
}
