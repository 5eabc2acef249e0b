// Feeds arbitrary bytes to the SLC reader and reads the layers it accepts.
#include "slices/QGS_SLC.h"
#include "tests/fuzz/SliceFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSliceFile<TQGS_SLCFile>(data, size, 64);
}
