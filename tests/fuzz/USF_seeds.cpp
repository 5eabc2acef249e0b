// Writes the seed corpus of USF_fuzz: a file with contours and hatches over two layers, a raw
// layer with collected hatches, and an unfinished file.
// Usage: build/fuzz/tests/fuzz/USF_seeds tests/fuzz/corpus/USF
#include "foundation/Stream.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_USF.h"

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
  TQGS_SliceExporter_USF two(&layers, false, 2, 0.001f);
  for (float z : {0.1f, 0.2f}) {
    two.SetLayerZ(z);
    two.WriteSlice(slice);
    two.NextLayer();
  }
  two.Finish(nullptr);
  save("two_layers.usf", layers);

  TMemoryStream raw;
  TQGS_SliceExporter_USF rawWriter(&raw, false, 1, 0.01f);
  TQGS_USFPolyPoint points[] = {{0, 0}, {5, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 0}};
  const int32_t counts[] = {2, 4};
  rawWriter.SetLayerZ(0.3f);
  rawWriter.WriteRawLayer(0, points, true, 2, counts);
  rawWriter.Finish(nullptr);
  save("raw_layer.usf", raw);

  TMemoryStream unfinished;
  TQGS_SliceExporter_USF open(&unfinished, false, 3, 0.001f);
  open.SetLayerZ(0.1f);
  open.WriteSlice(slice);
  save("unfinished.usf", unfinished);
  return 0;
}
