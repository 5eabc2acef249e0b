// Streaming previews for the mesh loader: a fast renderer reads a file once, keeps every facet
// or segment as a record of a GL container with the bounding box, and hands out one GL model
// that draws the container, made on first request.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "foundation/VectorTypes.h"
#include "render/OGLlineModel.h"
#include "render/OGLmodel.h"
#include "render/OGLtriangleModel.h"

#include <cstdint>
#include <memory>

class TQGR_FastRenderer {
public:
  TQGR_FastRenderer();
  virtual ~TQGR_FastRenderer();
  TQGR_FastRenderer(const TQGR_FastRenderer&) = delete;
  TQGR_FastRenderer& operator=(const TQGR_FastRenderer&) = delete;

  // Nothing draws a renderer directly; the hook stays empty.
  virtual void Render() {}
  // The cached model; none here.
  virtual TOGLmodel* GetModel(TOGLrenderScheme renderScheme);

  // x, y, z, w; a new renderer starts at +3.4e38 / -3.4e38 with w 0.
  TVector4f BoxMin;
  TVector4f BoxMax;

protected:
  void ExtendBox(const TVector3f& point);
  std::unique_ptr<TOGLmodel> Model;
};

class TQGR_FastTriangleRenderer : public TQGR_FastRenderer {
public:
  // The preview model draws runs of this many triangles, one drawable each, in facet order.
  static constexpr int32_t TrianglesPerDrawable = 65536;

  // Normal from the corners; colour from the 16-bit facet attribute (bit 15: white).
  void AddTriangle(const TVector3f& p1, const TVector3f& p2, uint16_t attribute,
                   const TVector3f& p3);
  TOGLmodel* GetModel(TOGLrenderScheme renderScheme) override;
  bool GetHasColors() const { return HasColors; }
  const TOGLtriangleContainer& GetContainer() const { return Container; }

  // The facet colour of an attribute: red in bits 0-4, green 5-9, blue 10-14, each scaled to
  // 0..255 rounding half to even; bit 15 means white. Red in the lowest byte, alpha 255.
  static TOGLpackedColor AttributeColor(uint16_t attribute);
  // The normal of a facet from its corners: (p2 - p1) x (p3 - p1), unit length unless it is
  // 0.0001 long or shorter, then as it is.
  static TVector3f FacetNormal(const TVector3f& p1, const TVector3f& p2, const TVector3f& p3);

protected:
  // Adds every facet of a run of binary STL records.
  void AddFacets(const TSTLFacetRecord* facets, int64_t count);

  TOGLtriangleContainer Container;
  bool HasColors = false;
};

class TQGR_FastLineRenderer : public TQGR_FastRenderer {
public:
  // The normal lies in the xy plane, perpendicular to the segment.
  void AddLine(const TVector3f& p1, const TVector3f& p2);
  TOGLmodel* GetModel(TOGLrenderScheme renderScheme) override;
  const TOGLlineContainer& GetContainer() const { return Container; }

protected:
  TOGLlineContainer Container;
};
