// Writes the seed corpus of SLI_fuzz: two layers with contours and hatches, and a file with
// an empty layer.
// Usage: build/fuzz/tests/fuzz/SLI_seeds tests/fuzz/corpus/SLI
#include "foundation/Stream.h"
#include "slices/QGS_SLI.h"
#include "tests/fuzz/SliceSeeds.h"

int main(int argc, char** argv) {
  return WriteSeeds(argc, argv, [](const auto& save) {
    const auto slice = SeedLayer();
    TMemoryStream layers;
    TQGS_SliceExporter_SLI two(&layers, false, 2, 0.001f, 0);
    for (float z : {0.1f, 0.2f}) {
      two.StartLayer(z);
      two.WriteSlice(*slice);
      two.EndLayer();
    }
    two.Finish(nullptr);
    save("two_layers.sli", layers.ToString());

    TMemoryStream empty;
    TQGS_SliceExporter_SLI emptyWriter(&empty, false, 1, 0.01f, 0);
    emptyWriter.StartLayer(0.3f);
    emptyWriter.EndLayer();
    emptyWriter.Finish(nullptr);
    save("empty_layer.sli", empty.ToString());
  });
}
