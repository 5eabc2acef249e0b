// Feeds arbitrary bytes to the GTS line reader and field parsers, in the order the GTS mesh
// reader uses them. Every input must be read or raise the loader's errors.
#include "foundation/Stream.h"
#include "mesh/QGM_GTSLoader.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  TGtsFileLoader loader(&stream, false);
  try {
    loader.ReadHeader();
    float x, y, z;
    int32_t a, b, c;
    // Counts come from the input: a few lines of each kind are enough.
    constexpr int32_t MostLines = 1000;
    for (int32_t i = 0; i < std::min(loader.GetVertexCount(), MostLines); ++i)
      loader.ReadCoordinate(x, y, z);
    for (int32_t i = 0; i < std::min(loader.GetEdgeCount(), MostLines); ++i)
      loader.ReadIndexPair(a, b);
    for (int32_t i = 0; i < std::min(loader.GetFaceCount(), MostLines); ++i)
      loader.ReadIndexTriple(a, b, c);
  } catch (const EKorvane&) {
  }
  return 0;
}
