// Writes the seed corpus of SLC_fuzz: a millimetre file of two layers (one empty) and an
// inch file of one layer.
// Usage: build/fuzz/tests/fuzz/SLC_seeds tests/fuzz/corpus/SLC
#include "foundation/Stream.h"
#include "slices/QGS_SLC.h"
#include "slices/QGS_Slice.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Two layers: a triangle, then nothing.
class TTwoLayers : public TQGS_SliceFile {
public:
  TTwoLayers() : TQGS_SliceFile(nullptr, false) {}
  int32_t GetLayerCount() override { return 2; }
  TOutboxRecord GetOutbox() override { return {}; }
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool, const TQGS_Position*,
                 TQGS_CalculationState*) override {
    if (layer != 0) return;
    TQGS_SliceContour* contour = target.AddContour();
    for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 0.f}})
      target.AddPoint(contour, nullptr, x, y);
  }
  float GetLayerZ(int32_t layer) override { return 0.1f * static_cast<float>(layer + 1); }
  int32_t GetClassID() const override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 1;
  }
  const std::string folder = std::string(argv[1]) + "/";
  TTwoLayers source;
  for (const bool millimetres : {true, false}) {
    TMemoryStream stream;
    TQGS_SliceExporter_SLC writer(&stream, false, 2, 0.1f, millimetres, 1);
    for (int32_t layer = 0; layer < (millimetres ? 2 : 1); ++layer)
      writer.ExportLayer(source, layer, source.GetLayerZ(layer));
    writer.Finish(nullptr);
    std::ofstream(folder + (millimetres ? "mm.slc" : "inch.slc"), std::ios::binary)
        << stream.ToString();
  }
  return 0;
}
