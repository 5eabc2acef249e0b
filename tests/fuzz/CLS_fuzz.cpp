// Feeds arbitrary bytes to the CLS reader and reads the layers it accepts.
#include "slices/QGS_CLS.h"
#include "tests/fuzz/SliceFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSliceFile<TQGS_CLSFile>(data, size, 64);
}
