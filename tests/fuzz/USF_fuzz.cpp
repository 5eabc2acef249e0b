// Feeds arbitrary bytes to the USF reader: the header and table checks, and every layer's block
// chain. Every input must either load or raise the format's errors (or the stream's).
#include "foundation/Stream.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_USF.h"

#include <algorithm>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* stream = new TMemoryStream;
  stream->WriteBuffer(data, static_cast<int64_t>(size));
  stream->SetPosition(0);
  try {
    TQGS_USFFile file(stream, true, nullptr, nullptr);
    for (int32_t layer = 0; layer < std::min(file.GetLayerCount(), 64); ++layer) {
      TQGS_Slice slice;
      try {
        file.GetLayerZ(layer);
        file.LoadSlice(layer, slice, false, nullptr, nullptr);
      } catch (const EKorvane&) {
      }
    }
  } catch (const EKorvane&) {
  }
  return 0;
}
