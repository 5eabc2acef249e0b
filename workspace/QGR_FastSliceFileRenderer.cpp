// The slice file preview.
#include "workspace/QGR_FastSliceFileRenderer.h"

#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"

// Turns a slice file into preview lines while the constructor runs. It loads one slice at a time,
// adds each hatch as a line and each contour as a chain of point-to-point lines, all at the
// layer's Z, and reports progress when the whole percentage changes.
TQGR_FastSliceFileRenderer::TQGR_FastSliceFileRenderer(TQGS_SliceFile& sliceFile,
                                                       int32_t layerStep,
                                                       const TProgressEvent& progress) {
  const int32_t step = layerStep < 1 ? 1 : layerStep;
  const int32_t layers = sliceFile.GetLayerCount();
  int32_t reported = -1;
  // With no layers the body never runs, so the division by layers cannot be by zero.
  for (int32_t i = 0; i < layers / step; ++i) {
    const int32_t layer = i * step;
    const int32_t percent = i * 100 / layers;
    if (percent != reported && progress) progress(percent, std::string());
    reported = percent;
    const float z = sliceFile.GetLayerZ(layer);
    TQGS_Slice slice;
    sliceFile.LoadSlice(layer, slice, false, nullptr, nullptr);
    for (int32_t h = 0; h < slice.GetHatchCount(); ++h) {
      const TQGS_SliceHatch* hatch = slice.GetHatch(h);
      AddLine({hatch->x1, hatch->y1, z}, {hatch->x2, hatch->y2, z});
    }
    for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
      const TQGS_SliceContour* contour = slice.GetContour(c);
      // Four points give three lines; a contour of one point or none gives nothing.
      for (int32_t p = 0; p + 1 < contour->Count; ++p) {
        const TQGS_SlicePoint* a = slice.GetPoint(contour, p);
        const TQGS_SlicePoint* b = slice.GetPoint(contour, p + 1);
        AddLine({a->x, a->y, z}, {b->x, b->y, z});
      }
    }
  }
}
