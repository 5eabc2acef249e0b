// Feeds arbitrary bytes to the CLI reader and reads the layers it accepts.
#include "slices/QGS_CLI.h"
#include "tests/fuzz/SliceFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSliceFile<TQGS_CLIFile>(data, size, 64);
}
