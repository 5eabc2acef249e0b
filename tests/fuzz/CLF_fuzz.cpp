// Feeds arbitrary bytes to the CLF reader and reads the layers it accepts.
#include "slices/QGS_CLF.h"
#include "tests/fuzz/SliceFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSliceFile<TQGS_CLFFile>(data, size, 64);
}
