// Writes the seed corpus of USF_fuzz: a file with contours and hatches over two layers, a raw
// layer with collected hatches, and an unfinished file.
// Usage: build/fuzz/tests/fuzz/USF_seeds tests/fuzz/corpus/USF
#include "foundation/Stream.h"
#include "slices/QGS_USF.h"
#include "tests/fuzz/SliceSeeds.h"

int main(int argc, char** argv) {
  return WriteSeeds(argc, argv, [](const auto& save) {
    const auto slice = SeedLayer();
    TMemoryStream layers;
    TQGS_SliceExporter_USF two(&layers, false, 2, 0.001f);
    for (float z : {0.1f, 0.2f}) {
      two.SetLayerZ(z);
      two.WriteSlice(*slice);
      two.NextLayer();
    }
    two.Finish(nullptr);
    save("two_layers.usf", layers.ToString());

    TMemoryStream raw;
    TQGS_SliceExporter_USF rawWriter(&raw, false, 1, 0.01f);
    TQGS_USFPolyPoint points[] = {{0, 0}, {5, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 0}};
    const int32_t counts[] = {2, 4};
    rawWriter.SetLayerZ(0.3f);
    rawWriter.WriteRawLayer(0, points, true, 2, counts);
    rawWriter.Finish(nullptr);
    save("raw_layer.usf", raw.ToString());

    TMemoryStream unfinished;
    TQGS_SliceExporter_USF open(&unfinished, false, 3, 0.001f);
    open.SetLayerZ(0.1f);
    open.WriteSlice(*slice);
    save("unfinished.usf", unfinished.ToString());
  });
}
