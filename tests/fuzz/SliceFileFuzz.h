// The body every slice-file reader's fuzz target shares: open the bytes as the reader's file
// and ask for the height and the contours of the first layers it accepts.
#pragma once

#include "foundation/FileStreams.h"
#include "slices/QGS_Slice.h"

#include <cstddef>
#include <cstdint>
#include <exception>

template <class TFile>
int FuzzSliceFile(const uint8_t* data, size_t size, int32_t maxLayers) {
  auto* stream = new TMemoryStream;
  stream->WriteBuffer(data, static_cast<int64_t>(size));
  try {
    TFile file(stream, true, nullptr, nullptr);
    for (int32_t layer = 0; layer < file.GetLayerCount() && layer < maxLayers; ++layer) {
      try {
        TQGS_Slice slice;
        file.IsInvalidLayer(layer);
        file.GetLayerZ(layer);
        file.LoadSlice(layer, slice, true, nullptr, nullptr);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
