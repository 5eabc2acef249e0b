// Streaming previews of binary and ASCII STL files.
#pragma once

#include "workspace/QGR_FastRenderer.h"

#include <cstddef>
#include <memory>

class TAsciiSTL;
class TStream;

class TQGR_FastBinSTLRenderer : public TQGR_FastTriangleRenderer {
public:
  // Reads the whole file in reads of chunkSize facets and keeps the facets as they lie in the
  // file. Raises "Invalid STL File..." when the stream's size is not 84 + 50 × count (no
  // trailing bytes), "could not read facets" on a short read. progress gets a percentage and
  // no text.
  TQGR_FastBinSTLRenderer(int32_t chunkSize, const TProgressEvent& progress, TStream& stream);
  ~TQGR_FastBinSTLRenderer() override;

  // The model's vertex buffers are written straight from the facets, on several threads: the
  // same runs, vertices, normals and colours as the triangle container would give.
  TOGLmodel* GetModel(TOGLrenderScheme renderScheme) override;
  int64_t GetFacetCount() const { return FacetCount; }

private:
  int32_t ChunkSize;
  int64_t FacetCount = 0;
  std::unique_ptr<TSTLFacetRecord[]> Facets;
};

// The threads the binary preview uses for its box and its model; 0 (the default) takes one per
// processor. Whatever the number, the box and the buffers come out the same.
void SetFastPreviewThreads(size_t threads);
// The threads the binary preview takes now: the count set, else one per processor the process
// may use.
size_t GetFastPreviewThreads();

class TQGR_FastAsciiSTLRenderer : public TQGR_FastTriangleRenderer {
public:
  // Raises "Invalid ASCII STL File" on a syntax fault.
  TQGR_FastAsciiSTLRenderer(TStream& stream, const TProgressEvent& progress);
  ~TQGR_FastAsciiSTLRenderer() override;

private:
  std::unique_ptr<TAsciiSTL> Parsed;
};
