// Streaming previews of binary and ASCII STL files.
#pragma once

#include "workspace/QGR_FastRenderer.h"

#include <memory>

class TAsciiSTL;
class TStream;

class TQGR_FastBinSTLRenderer : public TQGR_FastTriangleRenderer {
public:
  // Reads the whole file in reads of chunkSize facets into one buffer. Raises "Invalid STL
  // File..." when the stream's size is not 84 + 50 × count (no trailing bytes), "could not
  // read facets" on a short read. progress gets a percentage and no text.
  TQGR_FastBinSTLRenderer(int32_t chunkSize, const TProgressEvent& progress, TStream& stream);
  ~TQGR_FastBinSTLRenderer() override;

private:
  int32_t ChunkSize;
  std::unique_ptr<TSTLFacetRecord[]> Buffer;
};

class TQGR_FastAsciiSTLRenderer : public TQGR_FastTriangleRenderer {
public:
  // Raises "Invalid ASCII STL File" on a syntax fault.
  TQGR_FastAsciiSTLRenderer(TStream& stream, const TProgressEvent& progress);
  ~TQGR_FastAsciiSTLRenderer() override;

private:
  std::unique_ptr<TAsciiSTL> Parsed;
};
