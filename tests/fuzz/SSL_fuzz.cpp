// Feeds arbitrary bytes to the SSL reader and reads every layer it accepts.
#include "foundation/FileStreams.h"
#include "slices/QGS_SSL.h"
#include "slices/QGS_Slice.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* stream = new TMemoryStream;
  stream->WriteBuffer(data, static_cast<int64_t>(size));
  try {
    TQGS_SSLFile file(stream, true, nullptr, nullptr);
    for (int32_t layer = 0; layer < file.GetLayerCount() && layer < 64; ++layer) {
      try {
        TQGS_Slice slice;
        file.GetLayerZ(layer);
        file.LoadSlice(layer, slice, true, nullptr, nullptr);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
