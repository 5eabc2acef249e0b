#include "measure/MeshPlaneIntersection.h"

#include "foundation/ScopeGuard.h"

#include "mesh/QGM_Mesh_Basic.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/common/TestMeshes.h"
#include "tests/measure/MarkingTestHelpers.h"
#include "tests/render/FakeGL.h"
#include "view/MeshCulling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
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

TEST(MeshPlaneIntersection, MoreThanHalfOfTheLoopsPointsMustLieOnTheCircle) {
  // Stars of nine tips on a circle of radius 20, 40 degrees apart, with one or two dents at
  // radius 16 between tips. One dent: 10 of the loop's 19 points (the first tip listed twice)
  // lie on the circle, more than half; two dents: 10 of 28, fewer.
  struct Case {
    int step;
    bool circle;
  };
  for (const Case c : {Case{2, true}, Case{3, false}}) {
    SCOPED_TRACE(c.step);
    const int facets = 9 * c.step;
    const auto star = PrismOver(Corners(20, 20, facets, c.step, 0.8f));
    TIntersections sections;
    sections.Compute(*star, nullptr, false, Box({-20, -20, 0}, {20, 20, 10}), Planes({{2, 5}}));
    // Beside the side from the last dent to the tip on the x axis: the section runs clockwise
    // seen from above, so that this side starts at the tip.
    const double a = 2 * std::numbers::pi / facets;
    const TVector3f near{static_cast<float>(1.05 * (20 + 16 * std::cos(a)) / 2),
                         static_cast<float>(-1.05 * 16 * std::sin(a) / 2), 5};
    TVector3f centre, p1, p2, p3;
    float radius = 0;
    EXPECT_EQ(c.circle, sections.DetectCircle(near, centre, p1, p2, p3, radius));
    EXPECT_NEAR(20, radius, 1e-3f);
    ExpectNear({20, 0, 5}, p1, 1e-4f);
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

// The circle points are the loop's corners a third of them apart, the first listed twice
// counted twice, as the loop's points are where no other plane added any: 73 points of 72
// facets give corners 0, 24 and 48, 120 degrees apart; 9 points of 8 facets corners 0, 3 and 6,
// 135 degrees apart, also where an x and a y plane add four points in the middle of sides.
TEST(MeshPlaneIntersection, CirclePointsLieAThirdOfTheLoopsCornersApart) {
  struct Case {
    int facets;
    std::vector<std::pair<int, float>> others;  // planes besides z = 5
    TVector3f near;
    double turn;
  };
  const Case cases[] = {
      {72, {}, {20.97f, 0.9f, 5}, 120},
      {8, {}, {19.4f, 8.04f, 5}, 135},
      {8, {{0, 3}, {1, -4}}, {19.4f, 8.04f, 5}, 135},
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

// A loop that does not close, as the section of an open wall, is walked from the segment asked
// beside to its end; its ends count as corners. Half the wall of a cylinder of 24 facets and
// radius 20, from 0 to 180 degrees, without caps, asked beside its last side: 13 corners from
// 180 degrees down to 0, the circle through corners 0, 4 and 8, at 180, 120 and 60 degrees,
// wherever an x plane adds a point.
TEST(MeshPlaneIntersection, AnOpenArcIsFittedThroughItsCorners) {
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  for (int i = 0; i <= 12; ++i) {
    const double a = 2 * std::numbers::pi * i / 24;
    const auto x = static_cast<float>(20 * std::cos(a));
    const auto y = static_cast<float>(20 * std::sin(a));
    nodes.push_back({x, y, 0});
    nodes.push_back({x, y, 10});
  }
  for (int i = 0; i < 12; ++i) {
    faces.push_back({2 * i, 2 * i + 2, 2 * i + 3});
    faces.push_back({2 * i, 2 * i + 3, 2 * i + 1});
  }
  const auto wall = testmeshes::MakeMesh(nodes, faces);
  std::vector<std::optional<float>> across{std::nullopt};
  for (int k = -4; k <= 4; ++k) across.emplace_back(static_cast<float>(k) * 4.5f);
  for (const std::optional<float>& x : across) {
    SCOPED_TRACE(testing::Message() << "x " << (x ? *x : NAN));
    TCullingSettings settings = Planes({{2, 5}});
    if (x) {
      settings.Axes[0].ShowSlices = true;
      settings.Axes[0].Value = *x;
    }
    TIntersections sections;
    sections.Compute(*wall, nullptr, false, Box({-20, 0, 0}, {20, 20, 10}), settings);
    TVector3f centre, p[3];
    float radius = 0;
    const double last = 2 * std::numbers::pi * 11.5 / 24;
    ASSERT_TRUE(sections.DetectCircle({static_cast<float>(20.5 * std::cos(last)),
                                       static_cast<float>(20.5 * std::sin(last)), 5},
                                      centre, p[0], p[1], p[2], radius));
    EXPECT_NEAR(20, radius, 20e-3f);
    for (int i = 0; i < 3; ++i) {
      const double a = 2 * std::numbers::pi * (12 - 4 * i) / 24;
      ExpectNear({static_cast<float>(20 * std::cos(a)), static_cast<float>(20 * std::sin(a)), 5},
                 p[i], 1e-4f);
    }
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
