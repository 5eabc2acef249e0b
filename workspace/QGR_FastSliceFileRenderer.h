// Streaming preview of a slice file: the hatches and contour segments of its layers as lines.
#pragma once

#include "workspace/QGR_FastRenderer.h"

class TQGS_SliceFile;

class TQGR_FastSliceFileRenderer : public TQGR_FastLineRenderer {
public:
  // Every layerStep-th layer (below 1 counts as 1); contours are drawn open, as stored.
  TQGR_FastSliceFileRenderer(TQGS_SliceFile& sliceFile, int32_t layerStep,
                             const TProgressEvent& progress);
};
