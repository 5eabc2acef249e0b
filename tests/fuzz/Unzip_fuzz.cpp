// Arbitrary bytes through the in-memory unzip: it either yields members or raises its own error,
// never unpacking more than its cap.
#include "foundation/KorvaneException.h"
#include "foundation/Stream.h"
#include "meshformats/UnzipHandler.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  try {
    TKorvaneUnzipHandler handler(stream, {64, 1 << 20});
  } catch (const EKorvane&) {
  }
  return 0;
}
