#include "measure/MeshPlaneIntersection.h"

#include "foundation/ScopeGuard.h"

#include "mesh/QGM_Mesh_Basic.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/common/TestMeshes.h"
#include "tests/measure/MarkingTestHelpers.h"
#include "tests/render/FakeGL.h"
#include "view/MeshCulling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace markingtest;

namespace {

TOutboxRecord Box(TVector3f low, TVector3f high) {
  TOutboxRecord box{};
  box.Minimum = {low.x, low.y, low.z, 0};
  box.Maximum = {high.x, high.y, high.z, 0};
  return box;
}

// Sections of the planes given as (axis, position).
TCullingSettings Planes(std::initializer_list<std::pair<int, float>> planes) {
  TCullingSettings settings;
  ResetCullingSettings(settings);
  for (const auto& [axis, position] : planes) {
    settings.Axes[axis].ShowSlices = true;
    settings.Axes[axis].Value = position;
  }
  return settings;
}

// A closed prism from z 0 to 10 over the corners, counter-clockwise around the origin, which
// every corner sees.
std::unique_ptr<TQGM_BasicMesh> PrismOver(const std::vector<std::pair<float, float>>& corners) {
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  const int facets = static_cast<int>(corners.size());
  for (const auto& [x, y] : corners) {
    nodes.push_back({x, y, 0});
    nodes.push_back({x, y, 10});
  }
  const int bottom = static_cast<int>(nodes.size());
  nodes.push_back({0, 0, 0});
  nodes.push_back({0, 0, 10});
  for (int i = 0; i < facets; ++i) {
    const int j = (i + 1) % facets;
    faces.push_back({2 * i, 2 * j, 2 * j + 1});
    faces.push_back({2 * i, 2 * j + 1, 2 * i + 1});
    faces.push_back({bottom, 2 * j, 2 * i});
    faces.push_back({bottom + 1, 2 * i + 1, 2 * j + 1});
  }
  return testmeshes::MakeMesh(nodes, faces);
}

// Corner i at angle 2 pi i / facets, on an ellipse of the given half axes, or at the dent
// radius where i is not a multiple of the step (a star of facets / step tips).
std::vector<std::pair<float, float>> Corners(float radiusX, float radiusY, int facets,
                                             int step = 1, float dent = 0) {
  std::vector<std::pair<float, float>> corners;
  for (int i = 0; i < facets; ++i) {
    const double a = 2 * std::numbers::pi * i / facets;
    const double scale = i % step == 0 ? 1.0 : dent;
    corners.emplace_back(static_cast<float>(scale * radiusX * std::cos(a)),
                         static_cast<float>(scale * radiusY * std::sin(a)));
  }
  return corners;
}

std::unique_ptr<TQGM_BasicMesh> EllipticPrism(float radiusX, float radiusY, int facets) {
  return PrismOver(Corners(radiusX, radiusY, facets));
}

std::unique_ptr<TQGM_BasicMesh> Cylinder(float radius, int facets) {
  return EllipticPrism(radius, radius, facets);
}

// Half a unit outside the middle of the side from corner i to the next, at z 5: the side's
// section segment is the nearest, its perpendicular foot the side's middle.
TVector3f BesideSide(const std::vector<std::pair<float, float>>& corners, size_t i) {
  const auto [x0, y0] = corners[i];
  const auto [x1, y1] = corners[(i + 1) % corners.size()];
  const double length = std::hypot(x1 - x0, y1 - y0);
  return {static_cast<float>((x0 + x1) / 2 + 0.5 * (y1 - y0) / length),
          static_cast<float>((y0 + y1) / 2 - 0.5 * (x1 - x0) / length), 5};
}

// The alive segments of a section chain into closed loops: every point starts as many
// segments as end there.
void ExpectClosed(const TIntersectionPolyData& data) {
  std::map<const TIntersectionPoint*, int> balance;
  for (int32_t i = 0; i < data.GetSegmentCount(); ++i) {
    const TIntersectionSegment& s = data.GetSegment(i);
    if (!s.Alive) continue;
    ++balance[s.Start];
    --balance[s.End];
  }
  for (const auto& [point, count] : balance) EXPECT_EQ(0, count);
}

}  // namespace

TEST(MeshPlaneIntersection, CubeCutInTheMiddleIsOneSquareLoop) {
  const auto cube = meshmanagertest::Box({0, 0, 0}, {10, 10, 10});
  TIntersections sections;
  sections.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 10}), Planes({{2, 5}}));
  const TIntersectionPolyData* z = sections.GetPolyData(2);
  ASSERT_NE(nullptr, z);
  EXPECT_EQ(4, z->GetAliveSegmentCount());
  EXPECT_EQ(8u, z->GetLines().size());
  ExpectClosed(*z);
  for (const TVector3f& p : z->GetLines()) {
    EXPECT_FLOAT_EQ(5, p.z);
    EXPECT_TRUE((p.x == 0 || p.x == 10) && (p.y == 0 || p.y == 10)) << p.x << " " << p.y;
  }
  // The other planes exist, empty.
  EXPECT_EQ(0, sections.GetPolyData(0)->GetSegmentCount());
}

TEST(MeshPlaneIntersection, PlacedMeshIsCutInTheWorld) {
  const auto cube = meshmanagertest::Box({0, 0, 0}, {10, 10, 10});
  const TMMatrix shift = TMMatrix::CreateTranslationXYZ(0, 0, 100);
  TIntersections sections;
  sections.Compute(*cube, &shift, false, Box({0, 0, 100}, {10, 10, 110}), Planes({{2, 103}}));
  EXPECT_EQ(4, sections.GetPolyData(2)->GetAliveSegmentCount());
  EXPECT_FLOAT_EQ(103, sections.GetPolyData(2)->GetLines()[0].z);
}

TEST(MeshPlaneIntersection, PlanesOutsideTheBoxOrSwitchedOffGiveNothing) {
  const auto cube = meshmanagertest::Box({0, 0, 0}, {10, 10, 10});
  TIntersections sections;
  sections.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 10}), Planes({}));
  EXPECT_EQ(nullptr, sections.GetPolyData(2));
  sections.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 10}), Planes({{2, 12}}));
  ASSERT_NE(nullptr, sections.GetPolyData(2));
  EXPECT_EQ(0, sections.GetPolyData(2)->GetSegmentCount());
  // The box decides, not the mesh: a box that excludes the plane switches it off.
  sections.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 4}), Planes({{2, 5}}));
  EXPECT_EQ(0, sections.GetPolyData(2)->GetSegmentCount());
  // Plane positions on the box's faces are in range.
  sections.Compute(*cube, nullptr, true, Box({0, 0, 0}, {10, 10, 10}), Planes({{0, 0}}));
  EXPECT_FLOAT_EQ(0, sections.GetPosition(0));
}

TEST(MeshPlaneIntersection, PlaneThroughACornerHasNoZeroLengthSegment) {
  // A tetrahedron whose apex lies on the plane, and a cube cut at its top corner height.
  const auto pyramid = testmeshes::MakeMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}},
                                            {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
  TIntersections sections;
  sections.Compute(*pyramid, nullptr, false, Box({0, 0, 0}, {10, 10, 10}), Planes({{2, 10}}));
  EXPECT_EQ(0, sections.GetPolyData(2)->GetAliveSegmentCount());
  sections.Compute(*pyramid, nullptr, true, Box({0, 0, 0}, {10, 10, 10}), Planes({{0, 0}}));
  // The face x = 0 lies on the plane and counts as above: no segment from it, and the
  // corners on the plane make no zero-length segment either.
  const TIntersectionPolyData* x = sections.GetPolyData(0);
  for (int32_t i = 0; i < x->GetSegmentCount(); ++i) {
    const TIntersectionSegment& s = x->GetSegment(i);
    EXPECT_NE(s.Start, s.End);
  }
  const auto cube = meshmanagertest::Box({0, 0, 0}, {10, 10, 10});
  sections.Compute(*cube, nullptr, true, Box({0, 0, 0}, {10, 10, 10}), Planes({{2, 0}}));
  for (int32_t i = 0; i < sections.GetPolyData(2)->GetSegmentCount(); ++i) {
    const TIntersectionSegment& s = sections.GetPolyData(2)->GetSegment(i);
    EXPECT_NE(s.Start, s.End);
  }
}

TEST(MeshPlaneIntersection, SegmentsFollowTheWindingOfTheirTriangles) {
  // One triangle standing on the plane z = 5, seen from the lone corner's side.
  TIntersectionPolyData data;
  data.IntersectTriangle({0, 0, 0}, {10, 0, 10}, {0, 10, 10}, 5, 2);
  ASSERT_EQ(1, data.GetSegmentCount());
  const TIntersectionSegment& below = data.GetSegment(0);
  ExpectNear({5, 0, 5}, {below.Start->x, below.Start->y, below.Start->z});
  ExpectNear({0, 5, 5}, {below.End->x, below.End->y, below.End->z});
  // Turned upside down: the lone corner above gives the same direction for the same winding.
  data.IntersectTriangle({0, 0, 10}, {0, 10, 0}, {10, 0, 0}, 5, 2);
  const TIntersectionSegment& above = data.GetSegment(1);
  ExpectNear({5, 0, 5}, {above.Start->x, above.Start->y, above.Start->z});
  ExpectNear({0, 5, 5}, {above.End->x, above.End->y, above.End->z});
  // Equal points of neighbouring triangles are one point.
  EXPECT_EQ(below.Start, above.Start);
  EXPECT_EQ(nullptr, data.EdgePlanePoint({0, 0, 5}, {1, 0, 5.00005}, 5, 2));
}

TEST(MeshPlaneIntersection, CrossingPlanesSplitEachOther) {
  const auto cube = meshmanagertest::Box({0, 0, 0}, {10, 10, 10});
  TIntersections sections;
  sections.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 10}),
                   Planes({{0, 5}, {2, 4}}));
  const TIntersectionPolyData* x = sections.GetPolyData(0);
  // The square loop on x = 5 gains a vertex on each vertical side, where z = 4.
  EXPECT_EQ(6, x->GetAliveSegmentCount());
  ExpectClosed(*x);
  int onZ = 0;
  for (const TVector3f& p : x->GetLines()) onZ += p.z == 4 ? 1 : 0;
  EXPECT_EQ(4, onZ);  // two points, each the end of one segment and the start of the next
  EXPECT_EQ(6, sections.GetPolyData(2)->GetAliveSegmentCount());
}

TEST(MeshPlaneIntersection, CircleDetection) {
  const auto cylinder = Cylinder(20, 72);
  TIntersections sections;
  sections.Compute(*cylinder, nullptr, false, Box({-20, -20, 0}, {20, 20, 10}),
                   Planes({{2, 5}}));
  TVector3f centre, p1, p2, p3;
  float radius = 0;
  // Beside the middle of a facet, where the perpendicular foot falls on a section segment.
  ASSERT_TRUE(sections.DetectCircle({20.97f, 0.9f, 5}, centre, p1, p2, p3, radius));
  EXPECT_NEAR(20, radius, 0.05f);
  ExpectNear({0, 0, 5}, centre, 0.05f);

  const auto cube = meshmanagertest::Box({0, 0, 0}, {10, 10, 10});
  TIntersections square;
  square.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 10}), Planes({{2, 5}}));
  EXPECT_FALSE(square.DetectCircle({5, -1, 5}, centre, p1, p2, p3, radius));
  // With x and y planes too, the square's loop has more points, but no circle.
  TIntersections split;
  split.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 10}),
                Planes({{0, 3}, {1, 7}, {2, 5}}));
  EXPECT_FALSE(split.DetectCircle({5, -1, 5}, centre, p1, p2, p3, radius));

  // Beside the x plane's section of the cylinder, a rectangle, nearer than the z plane's circle,
  // which comes later in the search: the nearest section is walked, and is no circle.
  TIntersections both;
  both.Compute(*cylinder, nullptr, false, Box({-20, -20, 0}, {20, 20, 10}),
               Planes({{0, 1}, {2, 5}}));
  EXPECT_FALSE(both.DetectCircle({1, 20.5f, 2}, centre, p1, p2, p3, radius));

  TIntersections nothing;
  EXPECT_FALSE(nothing.DetectCircle({0, 0, 0}, centre, p1, p2, p3, radius));
}

TEST(MeshPlaneIntersection, FacetedCirclesOfAnyRadiusAreCirclesButNoRectangleOrEllipse) {
  // Asked beside the middle of the first facet, outside, where the foot falls on its segment.
  struct Shape {
    std::unique_ptr<TQGM_BasicMesh> mesh;
    TVector3f near;
    TOutboxRecord box;
  };
  const auto prism = [](float rx, float ry, int facets) {
    const double a = 2 * std::numbers::pi / facets;
    const TVector3f middle{static_cast<float>(rx * (1 + std::cos(a)) / 2),
                           static_cast<float>(ry * std::sin(a) / 2), 5};
    return Shape{EllipticPrism(rx, ry, facets), {middle.x * 1.05f, middle.y * 1.05f, 5},
                 Box({-rx, -ry, 0}, {rx, ry, 10})};
  };
  TVector3f centre, p1, p2, p3;
  float radius = 0;
  for (const int facets : {8, 12, 16, 24, 32, 64, 128})
    for (const float r : {1.0f, 10.0f, 20.0f, 100.0f, 500.0f}) {
      SCOPED_TRACE(testing::Message() << "radius " << r << ", " << facets << " facets");
      const Shape shape = prism(r, r, facets);
      TIntersections sections;
      sections.Compute(*shape.mesh, nullptr, false, shape.box, Planes({{2, 5}}));
      ASSERT_TRUE(sections.DetectCircle(shape.near, centre, p1, p2, p3, radius));
      EXPECT_NEAR(r, radius, r * 1e-4f);
      ExpectNear({0, 0, 5}, centre, r * 1e-4f);
    }

  // The square's and the rectangle's corners lie on one circle; the ellipse's do not. A hexagon
  // is not taken for a circle either.
  struct Refused {
    const char* name;
    Shape shape;
  };
  const Refused refused[] = {
      {"square", {meshmanagertest::Box({0, 0, 0}, {10, 10, 10}), {5, -1, 5},
                  Box({0, 0, 0}, {10, 10, 10})}},
      {"large square", {meshmanagertest::Box({0, 0, 0}, {400, 400, 10}), {200, -1, 5},
                        Box({0, 0, 0}, {400, 400, 10})}},
      {"rectangle", {meshmanagertest::Box({0, 0, 0}, {20, 8, 10}), {10, -1, 5},
                     Box({0, 0, 0}, {20, 8, 10})}},
      {"ellipse", prism(20, 12, 64)},
      {"hexagon", prism(20, 20, 6)},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    TIntersections sections;
    sections.Compute(*c.shape.mesh, nullptr, false, c.shape.box, Planes({{2, 5}}));
    EXPECT_FALSE(sections.DetectCircle(c.shape.near, centre, p1, p2, p3, radius));
  }
}

// An x or a y plane adds points to the z plane's loop where it crosses the sides, inside the
// faceted circle: the circle is fitted through the circle's corners whatever the other planes
// cross. Cylinders of 8 to 32 facets, of radius 5 and 50, with the x and the y plane each off or
// at every fifth of the radius across, and the sections that measured a radius of 4.904 for 5
// and found no circle of radius 50, asked beside each side: every one finds the circle, within
// a thousandth of its radius.
TEST(MeshPlaneIntersection, OtherPlanesDoNotMoveTheFittedCircle) {
  using TPlane = std::optional<float>;
  TVector3f centre, p1, p2, p3;
  float radius = 0;
  // The z plane at 5 with the x and y planes given.
  const auto check = [&](int facets, float r, const TQGM_VirtualMesh& cylinder,
                         TIntersections& sections, TPlane x, TPlane y) {
    SCOPED_TRACE(testing::Message() << "radius " << r << ", " << facets << " facets, x "
                                    << (x ? *x : NAN) << ", y " << (y ? *y : NAN));
    TCullingSettings settings;
    ResetCullingSettings(settings);
    settings.Axes[2].ShowSlices = true;
    settings.Axes[2].Value = 5;
    for (const auto& [axis, position] : {std::pair{0, x}, std::pair{1, y}})
      if (position) {
        settings.Axes[axis].ShowSlices = true;
        settings.Axes[axis].Value = *position;
      }
    sections.Compute(cylinder, nullptr, true, Box({-r, -r, 0}, {r, r, 10}), settings);
    // Asked outside the middle of every side that no other plane crosses there, so that the z
    // plane's loop is the nearest and is walked from that side on.
    for (int i = 0; i < facets; ++i) {
      const double a = 2 * std::numbers::pi * (i + 0.5) / facets;
      const double middle = r * std::cos(std::numbers::pi / facets);
      const double mx = middle * std::cos(a), my = middle * std::sin(a);
      if ((x && std::fabs(mx - *x) < r * 1e-3) || (y && std::fabs(my - *y) < r * 1e-3)) continue;
      const TVector3f near{static_cast<float>(1.05 * mx), static_cast<float>(1.05 * my), 5};
      SCOPED_TRACE(testing::Message() << "asked beside side " << i);
      ASSERT_TRUE(sections.DetectCircle(near, centre, p1, p2, p3, radius));
      ASSERT_NEAR(r, radius, r * 1e-3f);
      ASSERT_NEAR(0, std::hypot(centre.x, centre.y), r * 1e-3f);
    }
  };
  for (const int facets : {8, 12, 16, 24, 32})
    for (const float r : {5.0f, 50.0f}) {
      const auto cylinder = Cylinder(r, facets);
      // Cleared for each position: the planes' records are kept.
      TIntersections sections;
      std::vector<TPlane> across{std::nullopt};
      for (int k = -4; k <= 4; ++k) across.emplace_back(static_cast<float>(k) * r / 5);
      for (const TPlane& x : across)
        for (const TPlane& y : across) {
          check(facets, r, *cylinder, sections, x, y);
          if (HasFatalFailure()) return;
        }
      check(facets, r, *cylinder, sections, -2.75f * r / 5, r / 5);
      if (HasFatalFailure()) return;
    }
}

// Stars of 18 to 27 corners, each a tip on a circle of radius 20 ('T') or a dent at radius 16
// ('.'), asked beside a side. The fit goes through tips; the star is a circle only when more
// than half of its corners, each counted once, are tips between chords no wider than an
// octagon's side: not at exactly half (a gear of 12 teeth with a corner at each tip and each
// root), nor at 13 of 27, nor where 2 of 11 tips of 18 end a gap of 80 degrees, whichever of
// the two the loop is read from.
TEST(MeshPlaneIntersection, MoreThanHalfOfTheLoopsPointsMustLieOnTheCircle) {
  struct Case {
    const char* name;
    std::string tips;  // corner i at 360 i / size degrees
    size_t side;       // asked beside the side from this corner to the next
    bool circle;
  };
  const Case cases[] = {
      {"9 tips of 18", "T.T.T.T.T.T.T.T.T.", 0, false},
      {"12 tips of 24", "T.T.T.T.T.T.T.T.T.T.T.T.", 0, false},
      {"13 tips of 24", "TTT.T.T.T.T.T.T.T.T.T.T.", 0, true},
      {"13 tips of 27", "TTTTTTT..T..T..T..T..T..T..", 0, false},
      {"14 tips of 27", "TTTTTTTT.T..T..T..T..T..T..", 0, true},
      {"9 tips of 18 between narrow chords", "T.TT...TTT.TT.TT.T", 2, false},
      {"the same, read from the gap's other end", "T.TT...TTT.TT.TT.T", 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<float, float>> corners;
    for (size_t i = 0; i < c.tips.size(); ++i) {
      const double a = 2 * std::numbers::pi * static_cast<double>(i) / c.tips.size();
      const double r = c.tips[i] == 'T' ? 20 : 16;
      corners.emplace_back(static_cast<float>(r * std::cos(a)),
                           static_cast<float>(r * std::sin(a)));
    }
    const auto star = PrismOver(corners);
    TIntersections sections;
    sections.Compute(*star, nullptr, false, Box({-20, -20, 0}, {20, 20, 10}), Planes({{2, 5}}));
    TVector3f centre, p1, p2, p3;
    float radius = 0;
    EXPECT_EQ(c.circle,
              sections.DetectCircle(BesideSide(corners, c.side), centre, p1, p2, p3, radius));
    EXPECT_NEAR(20, radius, 1e-3f);
  }
}

// Asked beside any side of a loop, the answer is the same: a gear of 12 teeth with tips at
// radius 50 and roots at 45, a corner at each (half the corners on either circle), is no circle
// from any side; a faceted circle, also with x and y planes adding points to its sides, is the
// same circle through the same three points from every side.
TEST(MeshPlaneIntersection, TheAnswerIsTheSameWhereverTheLoopIsAsked) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> corners;
    std::vector<std::pair<int, float>> others;  // planes besides z = 5
    bool circle;
  };
  const Case cases[] = {
      {"gear", Corners(50, 50, 24, 2, 0.9f), {}, false},
      {"circle", Corners(50, 50, 24), {}, true},
      {"circle cut by x and y", Corners(50, 50, 24), {{0, 13}, {1, -21}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto prism = PrismOver(c.corners);
    TCullingSettings settings = Planes({{2, 5}});
    for (const auto& [axis, position] : c.others) {
      settings.Axes[axis].ShowSlices = true;
      settings.Axes[axis].Value = position;
    }
    TIntersections sections;
    sections.Compute(*prism, nullptr, false, Box({-50, -50, 0}, {50, 50, 10}), settings);
    std::optional<std::vector<float>> first;
    for (size_t i = 0; i < c.corners.size(); ++i) {
      const TVector3f near = BesideSide(c.corners, i);
      // Where another plane runs close by, its own section may be the nearest.
      bool crossed = false;
      for (const auto& [axis, position] : c.others)
        crossed = crossed || std::fabs((axis == 0 ? near.x : near.y) - position) < 2;
      if (crossed) continue;
      SCOPED_TRACE(testing::Message() << "beside side " << i);
      TVector3f centre, p1, p2, p3;
      float radius = 0;
      const bool circle = sections.DetectCircle(near, centre, p1, p2, p3, radius);
      EXPECT_EQ(c.circle, circle);
      if (!circle || !c.circle) continue;
      EXPECT_NEAR(50, radius, 50e-4f);
      const std::vector<float> answer{centre.x, centre.y, centre.z, p1.x, p1.y, p1.z, p2.x,
                                      p2.y,     p2.z,     p3.x,     p3.y, p3.z, radius};
      if (!first) first = answer;
      EXPECT_EQ(*first, answer);
    }
  }
}

TEST(MeshPlaneIntersection, NearestPointAndRayPick) {
  const auto cube = meshmanagertest::Box({0, 0, 0}, {10, 10, 10});
  TIntersections sections;
  sections.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 10}), Planes({{2, 5}}));
  TVector3f start, end, nearest;
  float distance = 0;
  ASSERT_TRUE(sections.FindNearestPoint({4, -2, 5}, start, end, nearest, distance));
  ExpectNear({4, 0, 5}, nearest);
  EXPECT_FLOAT_EQ(2, distance);
  // Beyond a corner no foot falls on a segment.
  EXPECT_FALSE(sections.FindNearestPoint({-3, -3, 5}, start, end, nearest, distance));

  TMRay ray;
  ray.Origin = TMVector(4, -0.2f, 100);
  ray.Direction = TMVector(0, 0, -1);
  TVector3f point;
  ASSERT_TRUE(sections.PickWithRay(ray, point));
  EXPECT_NEAR(4, point.x, 1e-4f);
  EXPECT_NEAR(0, point.y, 1e-4f);
  ray.Origin = TMVector(4, -2, 100);
  EXPECT_FALSE(sections.PickWithRay(ray, point));
}

TEST(MeshPlaneIntersection, DrawsOneArrayPerPlane) {
  const auto cube = meshmanagertest::Box({0, 0, 0}, {10, 10, 10});
  TIntersections sections;
  sections.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 10}), Planes({{0, 5}, {2, 5}}));
  TFakeGL gl;
  sections.Draw(true, 0xFF, 0xFF00, 0xFF0000);
  const auto draws = gl.CallsStartingWith("glDrawArrays");
  ASSERT_EQ(4u, draws.size());
  EXPECT_EQ("glDrawArrays(1, 0, 12)", draws[0]);  // lines of x = 5, split by z = 5
  EXPECT_EQ("glDrawArrays(0, 0, 6)", draws[1]);   // their start points
}

TEST(MeshPlaneIntersection, RayPicksTheNearestSegmentAlongIt) {
  const auto cube = meshmanagertest::Box({0, 0, 0}, {10, 10, 10});
  TIntersections sections;
  sections.Compute(*cube, nullptr, false, Box({0, 0, 0}, {10, 10, 10}), Planes({{2, 5}}));
  TMRay ray;
  TVector3f point;
  // Along the plane through both sides y = 10 and y = 0: the first side met wins.
  ray.Origin = TMVector(4, 100, 5);
  ray.Direction = TMVector(0, -1, 0);
  ASSERT_TRUE(sections.PickWithRay(ray, point));
  ExpectNear({4, 10, 5}, point);
  ray.Origin = TMVector(4, -100, 5);
  ray.Direction = TMVector(0, 1, 0);
  ASSERT_TRUE(sections.PickWithRay(ray, point));
  ExpectNear({4, 0, 5}, point);
}

TEST(MeshPlaneIntersection, NearestSegmentTiesGoToTheFirst) {
  TIntersectionPolyData data;
  TIntersectionPoint* a = data.NewPoint(0, 0, 0);
  TIntersectionPoint* b = data.NewPoint(10, 0, 0);
  TIntersectionPoint* c = data.NewPoint(0, 2, 0);
  TIntersectionPoint* d = data.NewPoint(10, 2, 0);
  TIntersectionSegment* first = data.NewSegment(a, b);
  data.NewSegment(c, d);
  TVector3f nearest;
  float distance = 0;
  EXPECT_EQ(first, data.FindNearestSegment({5, 1, 0}, nearest, distance));
  EXPECT_FLOAT_EQ(1, distance);
  ExpectNear({5, 0, 0}, nearest);
  first->Alive = 0;
  EXPECT_NE(first, data.FindNearestSegment({5, 1, 0}, nearest, distance));
}

// The circle points are the loop's corners a third of them apart, each corner counted once, as
// the loop's points are where no other plane added any: 72 facets give corners 0, 24 and 48,
// 120 degrees apart; 8 facets corners 0, 2 and 4, 90 degrees apart, also where an x and a y
// plane add four points in the middle of sides.
TEST(MeshPlaneIntersection, CirclePointsLieAThirdOfTheLoopsCornersApart) {
  struct Case {
    int facets;
    std::vector<std::pair<int, float>> others;  // planes besides z = 5
    TVector3f near;
    double turn;
  };
  const Case cases[] = {
      {72, {}, {20.97f, 0.9f, 5}, 120},
      {8, {}, {19.4f, 8.04f, 5}, 90},
      {8, {{0, 3}, {1, -4}}, {19.4f, 8.04f, 5}, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.facets << " facets, " << c.others.size()
                                    << " other planes");
    const auto cylinder = Cylinder(20, c.facets);
    TCullingSettings settings = Planes({{2, 5}});
    for (const auto& [axis, position] : c.others) {
      settings.Axes[axis].ShowSlices = true;
      settings.Axes[axis].Value = position;
    }
    TIntersections sections;
    sections.Compute(*cylinder, nullptr, false, Box({-20, -20, 0}, {20, 20, 10}), settings);
    TVector3f centre, p[3];
    float radius = 0;
    ASSERT_TRUE(sections.DetectCircle(c.near, centre, p[0], p[1], p[2], radius));
    EXPECT_NEAR(20, radius, 1e-3f);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(radius, std::hypot(p[i].x - centre.x, p[i].y - centre.y), 1e-3f);
      EXPECT_FLOAT_EQ(5, p[i].z);
    }
    for (int i = 0; i < 2; ++i) {
      const double a = std::atan2(p[i].y, p[i].x);
      const double b = std::atan2(p[i + 1].y, p[i + 1].x);
      double turn = std::fabs(b - a) * 180 / std::numbers::pi;
      if (turn > 180) turn = 360 - turn;
      EXPECT_NEAR(c.turn, turn, 0.01);
    }
  }
}

namespace {

// A wall without caps through nodes at 15 degrees apart from 0 degrees on, of the given radii
// (node 0 first), from z 0 to 10. Its section at z 5 runs from the last node down to node 0,
// or, reversed, from node 0 up to the last.
std::unique_ptr<TQGM_BasicMesh> OpenWall(const std::vector<double>& radii, bool reversed) {
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  for (size_t i = 0; i < radii.size(); ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / 24;
    const auto x = static_cast<float>(radii[i] * std::cos(a));
    const auto y = static_cast<float>(radii[i] * std::sin(a));
    nodes.push_back({x, y, 0});
    nodes.push_back({x, y, 10});
  }
  for (int i = 0; i + 1 < static_cast<int>(radii.size()); ++i) {
    if (reversed) {
      // The face with node i's edge first: the section's first segment is made first and stays.
      faces.push_back({2 * i, 2 * i + 1, 2 * i + 3});
      faces.push_back({2 * i, 2 * i + 3, 2 * i + 2});
    } else {
      faces.push_back({2 * i, 2 * i + 2, 2 * i + 3});
      faces.push_back({2 * i, 2 * i + 3, 2 * i + 1});
    }
  }
  return testmeshes::MakeMesh(nodes, faces);
}

// The point at the given radius and node angle, at z 5.
TVector3f AtNode(double node, double r) {
  const double a = 2 * std::numbers::pi * node / 24;
  return {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 5};
}

}  // namespace

// A chain that does not close, as the section of an open wall, is read from the segment that
// begins it, wherever it is asked: the start of each of its segments (the chain's last point
// starts none), its two ends counted as corners. Walls of a cylinder of 24 facets and radius 20
// from node 0 at 0 degrees to node 12 at 180 or node 11 at 165, without caps: the section runs
// from the last node down to node 1, 12 or 11 points, and the circle goes through the listed
// corners 0, n / 3 and 2 (n / 3): nodes 12, 8 and 4, or nodes 11, 8 and 5 (not the least
// corner: only a closed loop is read from there). Reversed, from node 0 up to node 10. Four
// points are too few: five are not. From every side, and, on the longer walls, wherever an x
// plane adds a point to the side asked beside.
TEST(MeshPlaneIntersection, AnOpenArcIsFittedThroughItsCorners) {
  struct Case {
    int lastNode;
    bool reversed;
    bool acrossX;  // also with x planes, which add points to the short walls' lists
    bool circle;
    int circleNodes[3];
  };
  const Case cases[] = {
      {12, false, true, true, {12, 8, 4}}, {11, false, true, true, {11, 8, 5}},
      {11, true, false, true, {0, 3, 6}},  {5, false, false, true, {5, 4, 3}},
      {4, false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nodes 0 to " << c.lastNode
                                    << (c.reversed ? ", reversed" : ""));
    const auto wall = OpenWall(std::vector<double>(c.lastNode + 1, 20), c.reversed);
    const auto expect = [&](TIntersections& sections, TVector3f near) {
      TVector3f centre, p[3];
      float radius = 0;
      ASSERT_EQ(c.circle, sections.DetectCircle(near, centre, p[0], p[1], p[2], radius));
      if (!c.circle) return;
      EXPECT_NEAR(20, radius, 20e-3f);
      for (int i = 0; i < 3; ++i) ExpectNear(AtNode(c.circleNodes[i], 20), p[i], 1e-4f);
    };
    // Beside every side, 0.5 outside its middle.
    TIntersections sections;
    sections.Compute(*wall, nullptr, false, Box({-20, 0, 0}, {20, 20, 10}), Planes({{2, 5}}));
    for (int side = 0; side < c.lastNode; ++side) {
      SCOPED_TRACE(testing::Message() << "beside side " << side);
      expect(sections, AtNode(side + 0.5, 20.5));
    }
    // Beside the side the section starts with, with an x plane across the wall.
    for (int k = -4; c.acrossX && k <= 4; ++k) {
      SCOPED_TRACE(testing::Message() << "x " << k * 4.5);
      TCullingSettings settings = Planes({{2, 5}, {0, static_cast<float>(k * 4.5)}});
      TIntersections cut;
      cut.Compute(*wall, nullptr, false, Box({-20, 0, 0}, {20, 20, 10}), settings);
      expect(cut, AtNode(c.lastNode - 0.5, 20.5));
    }
  }
}

// On a chain, a point on the circle counts between chords no wider than an octagon's side as
// on a loop, its ends having a chord on one side only. Walls of 15 degree steps with nodes at
// radius 20 ('T') or 16 ('.'), listed from the last node down: 20 points whose first two and
// last two tips end gaps of 60 degrees, so that 10 of 20 count; 12 points of which 7 count,
// the last among them.
TEST(MeshPlaneIntersection, OnAChainOnlyPointsBetweenNarrowChordsCount) {
  struct Case {
    const char* listed;  // the section's points from the last node down to node 1
    double asked;        // beside the side from this node to the next
    bool circle;
  };
  const Case cases[] = {
      {"T...TTTTTTTTTTTT...T", 12, false},
      {"T.T.T.T.T.TT", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    const std::string listed = c.listed;
    std::vector<double> radii{20};  // node 0, the start of no segment
    for (auto point = listed.rbegin(); point != listed.rend(); ++point)
      radii.push_back(*point == 'T' ? 20 : 16);
    const auto wall = OpenWall(radii, false);
    TIntersections sections;
    sections.Compute(*wall, nullptr, false, Box({-20, -20, 0}, {20, 20, 10}), Planes({{2, 5}}));
    TVector3f centre, p1, p2, p3;
    float radius = 0;
    EXPECT_EQ(c.circle,
              sections.DetectCircle(AtNode(c.asked + 0.5, 20.5), centre, p1, p2, p3, radius));
    EXPECT_NEAR(20, radius, 1e-3f);
  }
}

// Three fitted points on a line give no circle, and no error: a zigzag wall whose corners 0, 2
// and 4 lie on one line. A wall that runs on straight, its nodes a thousandth off the line (too
// far to merge its sides, too little to turn), has only its two ends for corners: no circle.
TEST(MeshPlaneIntersection, CollinearCirclePointsAreNoCircle) {
  struct Case {
    const char* name;
    float step;       // along x from node to node
    float offset;     // of every other node in y
    TVector3f asked;  // beside the middle of the third side
  };
  const Case cases[] = {
      {"zigzag", 2, 3, {5, 1.3f, 5}},
      {"straight on", 100, 0.001f, {250, 1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TVector3f> nodes;
    std::vector<testmeshes::TTriangle> faces;
    for (int i = 0; i <= 6; ++i) {
      const float y = i % 2 == 0 ? 0.0f : c.offset;
      nodes.push_back({c.step * static_cast<float>(i), y, 0});
      nodes.push_back({c.step * static_cast<float>(i), y, 10});
    }
    for (int i = 0; i < 6; ++i) {
      faces.push_back({2 * i, 2 * i + 2, 2 * i + 3});
      faces.push_back({2 * i, 2 * i + 3, 2 * i + 1});
    }
    const auto wall = testmeshes::MakeMesh(nodes, faces);
    TIntersections sections;
    sections.Compute(*wall, nullptr, false, Box({0, 0, 0}, {6 * c.step, c.offset, 10}),
                     Planes({{2, 5}}));
    ASSERT_EQ(6, sections.GetPolyData(2)->GetAliveSegmentCount());  // no side merged
    TVector3f centre, p1, p2, p3;
    float radius = 0;
    EXPECT_FALSE(sections.DetectCircle(c.asked, centre, p1, p2, p3, radius));
  }
}

namespace {

class IntersectionsOnWorkers : public ::testing::Test {};

}  // namespace

// A grid of 80,000 faces is placed and tested in ranges on the threads of the mesh passes; the
// section lines come out the same, in the same order, for any number of threads.
TEST_F(IntersectionsOnWorkers, SectionLinesAreTheSameOnAnyNumberOfWorkers) {
  std::unique_ptr<TQGM_BasicMesh> grid = meshmanagertest::Grid(200, 200);
  TCullingSettings settings;
  ResetCullingSettings(settings);
  settings.Axes[0].ShowSlices = true;
  settings.Axes[0].Value = 50.25f;
  settings.Axes[1].ShowSlices = true;
  settings.Axes[1].Value = 120.5f;
  const TMMatrix matrix = TMMatrix::CreateRotationXYZ(0, 0, 1, 0.3f);
  TOutboxRecord box = grid->GetOutbox(&matrix);
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  std::vector<std::vector<TVector3f>> first;
  for (const size_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetMeshPassThreads(threads);
    TIntersections cuts;
    cuts.Compute(*grid, &matrix, true, box, settings);
    std::vector<std::vector<TVector3f>> lines;
    for (int axis = 0; axis < 2; ++axis) lines.push_back(cuts.GetPolyData(axis)->GetLines());
    ASSERT_FALSE(lines[0].empty());
    ASSERT_FALSE(lines[1].empty());
    if (first.empty()) {
      first = lines;
      continue;
    }
    for (int axis = 0; axis < 2; ++axis) {
      ASSERT_EQ(first[axis].size(), lines[axis].size());
      for (size_t i = 0; i < lines[axis].size(); ++i) {
        EXPECT_EQ(first[axis][i].x, lines[axis][i].x);
        EXPECT_EQ(first[axis][i].y, lines[axis][i].y);
        EXPECT_EQ(first[axis][i].z, lines[axis][i].z);
      }
    }
  }
}
