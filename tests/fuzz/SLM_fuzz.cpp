// Feeds arbitrary bytes to the SLM reader and reads the layers it accepts.
#include "slices/QGS_SLM.h"
#include "tests/fuzz/SliceFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSliceFile<TQGS_SLMFile>(data, size, 64);
}
