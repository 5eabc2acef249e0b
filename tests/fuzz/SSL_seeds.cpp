// Writes the seed corpus of SSL_fuzz: version 20 with closed and open contours, two-point
// contours and hatches, and version 0.
// Usage: build/fuzz/tests/fuzz/SSL_seeds tests/fuzz/corpus/SSL
#include "foundation/Stream.h"
#include "slices/QGS_SSL.h"
#include "slices/QGS_Slice.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// One layer: a closed square, an open line of three points, a two-point line and a hatch.
class TOneLayer : public TQGS_SliceFile {
public:
  TOneLayer() : TQGS_SliceFile(nullptr, false) {}
  int32_t GetLayerCount() override { return 1; }
  TOutboxRecord GetOutbox() override { return {}; }
  void LoadSlice(int32_t, TQGS_Slice& target, bool, const TQGS_Position*,
                 TQGS_CalculationState*) override {
    const auto add = [&](std::initializer_list<std::pair<float, float>> points) {
      TQGS_SliceContour* contour = target.AddContour();
      for (auto [x, y] : points) target.AddPoint(contour, nullptr, x, y);
    };
    add({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    add({{2, 2}, {3, 2}, {3, 3}});
    add({{4, 4}, {5, 5}});
    target.AddHatch(nullptr, 0, 0.5f, 1, 0.5f);
  }
  float GetLayerZ(int32_t) override { return 0.1f; }
  int32_t GetClassID() const override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 1;
  }
  const std::string folder = std::string(argv[1]) + "/";
  TOneLayer source;
  for (const int32_t version : {0, 20}) {
    TMemoryStream stream;
    TQGS_SliceExporter_SSL writer(&stream, false, 2, 0.1f, version);
    writer.ForceOpenContours = false;
    writer.ExportLayer(source, 0, 0.1f);
    writer.ExportLayer(source, 0, 0.2f);
    writer.Finish(nullptr);
    std::ofstream(folder + "v" + std::to_string(version) + ".ssl", std::ios::binary)
        << stream.ToString();
  }
  return 0;
}
