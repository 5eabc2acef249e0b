// Writes the seed corpus of SLI_fuzz: two layers with contours and hatches, and a file with
// an empty layer.
// Usage: build/fuzz/tests/fuzz/SLI_seeds tests/fuzz/corpus/SLI
#include "foundation/Stream.h"
#include "slices/QGS_SLI.h"
#include "slices/QGS_Slice.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 1;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const auto save = [&](const std::string& name, const TMemoryStream& stream) {
    std::ofstream(folder + name, std::ios::binary) << stream.ToString();
  };

  TQGS_Slice slice;
  TQGS_SliceContour* contour = slice.AddContour();
  for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 0.f}})
    slice.AddPoint(contour, nullptr, x, y);
  slice.AddHatch(nullptr, 0, 0.5f, 1, 0.5f);
  TMemoryStream layers;
  TQGS_SliceExporter_SLI two(&layers, false, 2, 0.001f, 0);
  for (float z : {0.1f, 0.2f}) {
    two.StartLayer(z);
    two.WriteSlice(slice);
    two.EndLayer();
  }
  two.Finish(nullptr);
  save("two_layers.sli", layers);

  TMemoryStream empty;
  TQGS_SliceExporter_SLI emptyWriter(&empty, false, 1, 0.01f, 0);
  emptyWriter.StartLayer(0.3f);
  emptyWriter.EndLayer();
  emptyWriter.Finish(nullptr);
  save("empty_layer.sli", empty);
  return 0;
}
