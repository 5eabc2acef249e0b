// The fast preview renderers' base, triangle and line renderers.
#include "workspace/QGR_FastRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Just below the largest float, so the first ordinary point replaces both ends of the box. Without
// points the minimum stays above the maximum.
constexpr float BoxStart = 3.4e38f;

TVector3f Cross(const TVector3f& a, const TVector3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const TVector3f& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The comparison is strict and also fails for a NaN length, so such a vector gives the fallback
// instead of being divided.
TVector3f NormalisedAbove(const TVector3f& v, float minimum, const TVector3f& otherwise) {
  const float length = Length(v);
  if (length > minimum) return {v.x / length, v.y / length, v.z / length};
  return otherwise;
}

// The preview model draws runs of container blocks as one drawable each, up to a read chunk of
// triangles: a draw per 256-triangle block meant tens of thousands of draws a frame for a large
// file, costly under software GL. Same vertices, same order, same flags.
class TFastTriangleModel : public TOGLtriangleModel {
public:
  static constexpr int32_t BlocksPerDrawable =
      TQGR_FastTriangleRenderer::TrianglesPerDrawable / TOGLtriangleContainer::BlockSize;

  // The base class gets an empty container, so the drawables are the ones added here. The
  // container is only read during construction.
  TFastTriangleModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                     const TOGLtriangleContainer& container)
      : TOGLtriangleModel(renderScheme, loadFlags, TOGLtriangleContainer()) {
    const int32_t blocks = container.GetBlockCount();
    std::vector<float> corners;
    std::vector<float> normals;
    std::vector<TOGLpackedColor> colors;
    // With 256 blocks a drawable, 600 blocks give the runs 0-255, 256-511 and 512-599.
    for (int32_t first = 0; first < blocks; first += BlocksPerDrawable) {
      const int32_t last = std::min(blocks, first + BlocksPerDrawable);
      int32_t vertices = 0;
      // Counts the triangles really held, since a block may be partly filled.
      for (int32_t i = first; i < last; ++i) vertices += 3 * container.GetBlock(i).Count;
      if (vertices == 0) continue;
      // The arrays are reused from run to run. Positions and normals take three floats a vertex,
      // colours one packed value.
      corners.resize(3 * static_cast<size_t>(vertices));
      normals.resize(3 * static_cast<size_t>(vertices));
      colors.resize(static_cast<size_t>(vertices));
      // Counted in vertices, hence the factor 3 for the float arrays. After a full block of 256
      // triangles it is 768, and the next corners start at float 2304.
      size_t at = 0;
      for (int32_t i = first; i < last; ++i) {
        const TOGLtriangleBlock block = container.GetBlock(i);
        const size_t n = 3 * static_cast<size_t>(block.Count);
        std::memcpy(corners.data() + 3 * at, block.Corners, 3 * n * sizeof(float));
        std::memcpy(normals.data() + 3 * at, block.Normals, 3 * n * sizeof(float));
        std::memcpy(colors.data() + at, block.Colors, n * sizeof(TOGLpackedColor));
        at += n;
      }
      std::unique_ptr<TOGLdrawable> drawable = CreateDrawable(GL_TRIANGLES, vertices);
      drawable->UploadPositions(corners.data(), GL_STATIC_DRAW);
      // Positions are always uploaded, normals and colours only when their load flag is set.
      if ((loadFlags & OGLLoadNormals) != 0) drawable->UploadNormals(normals.data(), GL_STATIC_DRAW);
      if ((loadFlags & OGLLoadColors) != 0) drawable->UploadColors(colors.data(), GL_DYNAMIC_DRAW);
      AddDrawable(std::move(drawable));
    }
  }
};

}  // namespace

TQGR_FastRenderer::TQGR_FastRenderer()
    : BoxMin{BoxStart, BoxStart, BoxStart, 0}, BoxMax{-BoxStart, -BoxStart, -BoxStart, 0} {}

TQGR_FastRenderer::~TQGR_FastRenderer() = default;

// The base never builds a model; the derived renderers fill the cache on their first request.
TOGLmodel* TQGR_FastRenderer::GetModel(TOGLrenderScheme) { return Model.get(); }

// The present bound is the first argument of min and max, so a NaN coordinate compares false and
// leaves the box unchanged.
void TQGR_FastRenderer::ExtendBox(const TVector3f& p) {
  BoxMin.x = std::min(BoxMin.x, p.x);
  BoxMin.y = std::min(BoxMin.y, p.y);
  BoxMin.z = std::min(BoxMin.z, p.z);
  BoxMax.x = std::max(BoxMax.x, p.x);
  BoxMax.y = std::max(BoxMax.y, p.y);
  BoxMax.z = std::max(BoxMax.z, p.z);
}

TOGLpackedColor TQGR_FastTriangleRenderer::AttributeColor(uint16_t attribute) {
  // Tested first: with bit 15 set the colour bits are ignored.
  if (attribute & 0x8000u) return 0xFFFFFFFFu;
  const auto scale = [](uint32_t five) {
    return static_cast<uint32_t>(std::nearbyint(static_cast<double>(five) * 255.0 / 31.0));
  };
  const uint32_t red = scale(attribute & 0x1Fu);
  const uint32_t green = scale((attribute >> 5) & 0x1Fu);
  const uint32_t blue = scale((attribute >> 10) & 0x1Fu);
  // For example 0x0210 has red 16 and green 16; 16 * 255 / 31 = 131.6 rounds to 132, which gives
  // 0xFF008484. Attribute 0 gives opaque black.
  return red | (green << 8) | (blue << 16) | (255u << 24);
}

// The order of the corners decides the side the normal points to: seen from its tip they run
// counterclockwise. The limit applies to the cross product, which is twice the facet's area, so a
// right-angled facet with legs of 0.005 keeps a normal of length 0.000025.
TVector3f TQGR_FastTriangleRenderer::FacetNormal(const TVector3f& p1, const TVector3f& p2,
                                                 const TVector3f& p3) {
  const TVector3f raw = Cross({p2.x - p1.x, p2.y - p1.y, p2.z - p1.z},
                              {p3.x - p1.x, p3.y - p1.y, p3.z - p1.z});
  return NormalisedAbove(raw, 0.0001f, raw);
}

// Mind the parameter order: the attribute stands between the second and the third corner.
void TQGR_FastTriangleRenderer::AddTriangle(const TVector3f& p1, const TVector3f& p2,
                                            uint16_t attribute, const TVector3f& p3) {
  const TVector3f normal = FacetNormal(p1, p2, p3);
  const TOGLpackedColor color = AttributeColor(attribute);
  // One non-zero attribute is enough to make GetModel use vertex colours. Without any, the black
  // computed for attribute 0 is not used.
  if (attribute != 0) HasColors = true;
  TOGLtriangle triangle;
  triangle.Corners[0] = p1;
  triangle.Corners[1] = p2;
  triangle.Corners[2] = p3;
  // All three corners share the facet's normal and colour, so the facet is shaded flat.
  for (int i = 0; i < 3; ++i) {
    triangle.Normals[i] = normal;
    triangle.Colors[i] = color;
  }
  Container.AddTriangle(triangle);
  ExtendBox(p1);
  ExtendBox(p2);
  ExtendBox(p3);
}

void TQGR_FastTriangleRenderer::AddFacets(const TSTLFacetRecord* facets, int64_t count) {
  // The records are packed: every field is copied out, never bound by reference.
  const auto* bytes = reinterpret_cast<const uint8_t*>(facets);
  // Steps by the record size in bytes; a count of zero or less adds nothing.
  for (int64_t i = 0; i < count; ++i, bytes += sizeof(TSTLFacetRecord)) {
    TVector3f corners[3];
    std::memcpy(corners, bytes + offsetof(TSTLFacetRecord, Corners), sizeof(corners));
    uint16_t attribute;
    std::memcpy(&attribute, bytes + offsetof(TSTLFacetRecord, Attribute), sizeof(attribute));
    AddTriangle(corners[0], corners[1], attribute, corners[2]);
  }
}

// Ask for the model only when all triangles are in: it copies the container and HasColors once, so
// later triangles do not reach it. Later calls return the same model, whatever scheme they pass.
TOGLmodel* TQGR_FastTriangleRenderer::GetModel(TOGLrenderScheme renderScheme) {
  if (Model == nullptr) {
    auto model = std::make_unique<TFastTriangleModel>(renderScheme, 3, Container);
    model->SetLightingEnabled(true);
    model->SetUseVertexColors(HasColors);
    Model = std::move(model);
  }
  return Model.get();
}

void TQGR_FastLineRenderer::AddLine(const TVector3f& p1, const TVector3f& p2) {
  const float dx = p1.x - p2.x;
  const float dy = p1.y - p2.y;
  // The direction in xy turned by a quarter: from (0,0) to (10,0), dx is -10 and dy is 0, which
  // gives the normal (0,-1,0). A segment along z, or one no longer than 0.0001 in xy, has no such
  // direction and gets a zero normal.
  const TVector3f normal = NormalisedAbove({-dy, dx, 0}, 0.0001f, {0, 0, 0});
  TOGLline line;
  line.Point1 = p1;
  line.Point2 = p2;
  line.Normal1 = normal;
  line.Normal2 = normal;
  Container.AddLine(line);
  ExtendBox(p1);
  ExtendBox(p2);
}

// Built once and cached like the triangle model, so the scheme of the first call stays in force.
TOGLmodel* TQGR_FastLineRenderer::GetModel(TOGLrenderScheme renderScheme) {
  if (Model == nullptr) {
    auto model = std::make_unique<TOGLlineModel>(renderScheme, 1, Container);
    model->SetLightingEnabled(true);
    Model = std::move(model);
  }
  return Model.get();
}
