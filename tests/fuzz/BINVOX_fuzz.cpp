// Feeds arbitrary bytes to the BINVOX reader and reads the layers it accepts.
#include "slices/QGS_BINVOX.h"
#include "tests/fuzz/SliceFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSliceFile<TQGS_BINVOXFile>(data, size, 8);
}
