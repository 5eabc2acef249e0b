// End to end: two overlapping cylinders sliced, then united and intersected layer by layer.
#include "slices/QGS_SliceFile_Derived.h"
#include "slices/QTCTopologySlicer.h"

#include "foundation/Stream.h"
#include "tests/common/TestMeshes.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace slicetest;

namespace {

// Builds a closed prism with the given number of sides. Node 2 * i is ring point i at the foot and
// 2 * i + 1 the one above it, so the two centres land at 2 * segments and 2 * segments + 1; the
// face indices below depend on that order.
std::unique_ptr<TQGM_BasicMesh> Cylinder(float cx, float cy, float radius, float height,
                                         int segments) {
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  for (int i = 0; i < segments; ++i) {
    const double a = 2 * std::numbers::pi * i / segments;
    const auto x = static_cast<float>(cx + radius * std::cos(a));
    const auto y = static_cast<float>(cy + radius * std::sin(a));
    nodes.push_back({x, y, 0});
    nodes.push_back({x, y, height});
  }
  const int bottom = static_cast<int>(nodes.size());
  nodes.push_back({cx, cy, 0});
  nodes.push_back({cx, cy, height});
  for (int i = 0; i < segments; ++i) {
    // The last side wraps to the first: with 24 segments, i = 23 gives j = 0. Triangles wind
    // counter-clockwise seen from outside, so the foot fan runs opposite to the lid fan.
    const int j = (i + 1) % segments;
    faces.push_back({2 * i, 2 * j, 2 * j + 1});
    faces.push_back({2 * i, 2 * j + 1, 2 * i + 1});
    faces.push_back({bottom, 2 * j, 2 * i});
    faces.push_back({bottom + 1, 2 * i + 1, 2 * j + 1});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

// Slices into memory and reads the result back. The returned file owns the stream, which must be
// rewound first because writing leaves it at the end.
std::unique_ptr<TQGS_SliceFile> Slice(const TQGM_VirtualMesh& mesh) {
  TQTCTopologySlicer slicer(mesh, nullptr, 0.25f, 0, 1, 0.001f, 100, 0.005f, 64);
  slicer.SetThreadCount(1);
  auto* stream = new TMemoryStream;
  slicer.WriteUSF(*stream, nullptr, {});
  stream->SetPosition(0);
  return std::make_unique<TQGS_USFFile>(stream, true, nullptr, nullptr);
}

// Adds up the edges between consecutive points only, so a closing edge counts just where a contour
// repeats its first point.
double Perimeter(const TQGS_Slice& slice) {
  double length = 0;
  for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
    const TQGS_SliceContour* contour = slice.GetContour(c);
    for (int32_t i = 1; i < contour->Count; ++i) {
      const TQGS_SlicePoint* a = slice.GetPoint(contour, i - 1);
      const TQGS_SlicePoint* b = slice.GetPoint(contour, i);
      length += std::hypot(b->x - a->x, b->y - a->y);
    }
  }
  return length;
}

// The centres are about 4.12 apart, between 5 - 4 and 5 + 4, so the outlines cross and both union
// and intersection are one contour.
TEST(SliceBooleanCylinders, UnionPlusIntersectionIsTheSumOfBoth) {
  TQGS_SliceManager manager;
  TQGS_SliceManagerEntry* a = manager.AddSliceFile(Slice(*Cylinder(0, 0, 5, 1, 24)));
  TQGS_SliceManagerEntry* b = manager.AddSliceFile(Slice(*Cylinder(4, 1, 4, 1, 20)));
  TQGS_SliceFileList list;
  list.AddEntry(*a, "A", nullptr);
  list.AddEntry(*b, "B", nullptr);
  TQGS_SliceFile_Boolean united(list);
  TQGS_SliceFile_Intersection common(list);
  int32_t checked = 0;
  for (int32_t layer = 0; layer < united.GetLayerCount(); ++layer) {
    TQGS_Slice sa, sb, su, si;
    a->GetSliceFile().LoadSlice(layer, sa, true, nullptr, nullptr);
    b->GetSliceFile().LoadSlice(layer, sb, true, nullptr, nullptr);
    united.LoadSlice(layer, su, true, nullptr, nullptr);
    common.LoadSlice(layer, si, true, nullptr, nullptr);
    // The planes at the bottom and top faces cut nothing.
    if (sa.GetContourCount() == 0) continue;
    ++checked;
    ASSERT_EQ(sa.GetContourCount(), 1) << layer;
    ASSERT_EQ(su.GetContourCount(), 1) << layer;
    ASSERT_EQ(si.GetContourCount(), 1) << layer;
    // A boundary displaced by d changes the area by about perimeter times d. The perimeters add up
    // to about 56.4, which allows an error of about 0.056.
    const double tolerance = (Perimeter(sa) + Perimeter(sb)) * 0.001;
    EXPECT_NEAR(static_cast<double>(su.GetTotalArea()) + si.GetTotalArea(),
                static_cast<double>(sa.GetTotalArea()) + sb.GetTotalArea(), tolerance)
        << layer;
    EXPECT_GT(si.GetTotalArea(), 1) << layer;
  }
  // Without this the test would pass if every layer were skipped as empty.
  EXPECT_GE(checked, 3);
}

}  // namespace
