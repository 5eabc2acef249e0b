// The sphere and the ellipsoid: edge counts from the chord tolerance, both meshers, the hollow
// body and the couplings of radius, wall, tolerance and diameter.
#include "primitives/QGPrimitive_Ellipsoid.h"
#include "primitives/QGPrimitive_Handler.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

// The tests fetch the sphere or the ellipsoid from the handler, change its settings through
// setters or rows, build a mesh and compare counts, bounds and volume with the ideal body. The
// chord tolerance is the state that links them: both edge counts are derived from it, and writing
// an edge count writes the tolerance back. The store is declared before the handler, so it is
// constructed first and destroyed last.
class PrimitiveEllipsoid : public ::testing::Test {
protected:
  void SetUp() override { LoadEnglish(); }

  // Returns the handler's own object, reset to its defaults, and not a new one. A second call with
  // the same name resets the object an earlier reference still points to, so the two must not be
  // used as separate bodies.
  TQGPrimitive_EllipsoidBase& Fresh(const char* name) {
    auto* e = dynamic_cast<TQGPrimitive_EllipsoidBase*>(Registry.Find(name));
    EXPECT_NE(e, nullptr) << name;
    e->LoadDefaults();
    return *e;
  }

  // Starts inside out, so the first node sets both ends on each axis. For a mesh without nodes the
  // minimum stays above the maximum.
  struct TBounds {
    float min[3] = {1e30f, 1e30f, 1e30f};
    float max[3] = {-1e30f, -1e30f, -1e30f};
  };
  static TBounds Bounds(const TQGM_BasicMesh& mesh) {
    TBounds b;
    for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
      const auto* n = mesh.GetNode(i);
      const float p[3] = {n->X, n->Y, n->Z};
      for (int k = 0; k < 3; ++k) {
        b.min[k] = std::min(b.min[k], p[k]);
        b.max[k] = std::max(b.max[k], p[k]);
      }
    }
    return b;
  }

  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
};

TEST_F(PrimitiveEllipsoid, CountsStayAtTheirStartUntilTheDefaultsAreLoaded) {
  // Fetched directly instead of through Fresh, which would load the defaults and recompute the
  // counts this test wants to see untouched.
  auto* sphere = dynamic_cast<TQGPrimitive_EllipsoidBase*>(Registry.Find("sphere"));
  ASSERT_NE(sphere, nullptr);
  // 2 and 3 are also the smallest counts the body ever takes, as the coarse tolerances in
  // ToleranceAndEdgeCounts show. The tolerance already reads 0.1 here, but the counts have not
  // been derived from it yet.
  EXPECT_EQ(sphere->EdgesW, 2);
  EXPECT_EQ(sphere->EdgesL, 3);
  EXPECT_EQ(sphere->GetFloatValue("tolerance", true), 0.1f);
  const char* const rows[] = {"entity", "name", "color", "radius", "diameter", "type",
                              "wallthickness", "tolerance", "edges_w", "edges_l",
                              "good_triangles", "triangles"};
  // A fatal check, because the loop below indexes twelve rows.
  ASSERT_EQ(sphere->DisplayItemCount(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(sphere->DisplayItemByIndex(i)->Name, rows[i]);
  EXPECT_EQ(sphere->GetDisplayItem("diameter", true)->GetParentName(), "radius");
  EXPECT_EQ(sphere->GetDisplayItem("edges_w", true)->GetCaption(), "Edges (North - South)");
  EXPECT_FALSE(sphere->GetDisplayItem("wallthickness", true)->Settings.Visible);
  EXPECT_FALSE(sphere->GetDisplayItem("radius", true)->Settings.Expanded);
  sphere->LoadDefaults();
  // With radius 100 and tolerance 0.1 half an edge's angle is arccos(0.999) = 0.0447. A full turn
  // then takes pi / 0.0447 = 70.2 edges and the half turn from pole to pole 35.1, rounded to 70
  // and 35.
  EXPECT_EQ(sphere->EdgesW, 35);
  EXPECT_EQ(sphere->EdgesL, 70);
}

TEST_F(PrimitiveEllipsoid, DefaultMeshes) {
  struct Case {
    const char* name;
    int32_t good;
    int32_t edgesW;
    int32_t edgesL;
    int32_t geodesic;
    int32_t triangles;
    int32_t nodes;
    float span[3];
  };
  // With W latitude and L longitude edges the plain mesher makes 2 * L * (W - 1) triangles: 2 * 70
  // * 34 = 4760. Its nodes are W - 1 rings of L and two poles. The geodesic one splits each of 20
  // faces into g * g triangles: 20 * 12 * 12 = 2880. The ellipsoid's counts show rounding to the
  // nearest: 37.9 becomes 38 and 60.8 becomes 61.
  const Case cases[] = {
      {"sphere", 0, 35, 70, 12, 4760, 70 * 34 + 2, {200, 200, 200}},
      {"sphere", 1, 35, 70, 12, 2880, 1442, {200, 200, 200}},
      {"ellipsoid", 0, 38, 61, 13, 4514, 61 * 37 + 2, {200, 100, 400}},
      {"ellipsoid", 1, 38, 61, 13, 20 * 13 * 13, 10 * 13 * 13 + 2, {200, 100, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " good " << c.good);
    auto& e = Fresh(c.name);
    EXPECT_EQ(e.EdgesW, c.edgesW);
    EXPECT_EQ(e.EdgesL, c.edgesL);
    e.SetStringListIndex("good_triangles", c.good, true);
    TQGM_BasicMesh mesh;
    e.BuildMesh(mesh);
    EXPECT_EQ(mesh.GetFaceCount(), c.triangles);
    EXPECT_EQ(e.TriangleCount, c.triangles);
    EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
    ExpectClosedAndOutward(mesh);
    // The body lies in the positive octant, its box within a few chord tolerances of the
    // ideal one (the poles are exact).
    const TBounds b = Bounds(mesh);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(b.min[k], 0.0f);
      EXPECT_NEAR(b.min[k], 0.0f, 0.3f);
      EXPECT_NEAR(b.max[k], c.span[k], 0.3f);
    }
    if (c.good == 1) {
      const float t = e.GetFloatValue("tolerance", true);
      EXPECT_EQ(t, 0.1f);
      // The semi-axes are taken from the mesh's box, half its extent on each axis, since the body
      // begins near 0. They may fall slightly short of the ideal ones, and the subdivision must
      // still come out the same.
      EXPECT_EQ(e.GeodesicSubdivision(b.max[0] / 2, b.max[1] / 2, b.max[2] / 2), c.geodesic);
    }
  }
}

// Every body is closed and outward; a solid one lies just below the ideal body's volume, a
// hollow one near the shell's.
TEST_F(PrimitiveEllipsoid, EveryBodyIsClosedAndNearTheIdealVolume) {
  for (const char* name : {"sphere", "ellipsoid"}) {
    for (int32_t type = 0; type < 2; ++type) {
      for (int32_t good = 0; good < 2; ++good) {
        SCOPED_TRACE(testing::Message() << name << " type " << type << " good " << good);
        auto& e = Fresh(name);
        e.SetStringListIndex("type", type, true);
        e.SetStringListIndex("good_triangles", good, true);
        const bool sphere = std::string(name) == "sphere";
        // The sphere has a single radius, which stands for all three semi-axes. The ellipsoid has
        // one setting for each.
        const double rx = e.GetFloatValue(sphere ? "radius" : "radius_x", true);
        const double ry = e.GetFloatValue(sphere ? "radius" : "radius_y", true);
        const double rz = e.GetFloatValue(sphere ? "radius" : "radius_z", true);
        const double w = e.GetFloatValue("wallthickness", true);
        double ideal = 4.0 / 3.0 * Pi * rx * ry * rz;
        // The cavity is taken as the same kind of body with each semi-axis shortened by the wall.
        if (type == 1) ideal -= 4.0 / 3.0 * Pi * (rx - w) * (ry - w) * (rz - w);
        TQGM_BasicMesh mesh;
        e.BuildMesh(mesh);
        ExpectClosedAndOutward(mesh);
        float volume = 0;
        float area = 0;
        mesh.GetVolumeAndArea(volume, area, nullptr);
        // The facets of a solid body cut inside the curved surface, so its volume must be lower.
        // In a hollow body the cavity loses volume too, which works the other way, so only
        // closeness is required there.
        if (type == 0) EXPECT_LT(volume, ideal);
        EXPECT_NEAR(volume, ideal, 0.01 * ideal);
      }
    }
  }
}

TEST_F(PrimitiveEllipsoid, GeodesicSphereIsRegular) {
  // Every node on the sphere, and the triangles nearly equilateral: no edge much longer than
  // another.
  auto& e = Fresh("sphere");
  e.SetStringListIndex("good_triangles", 1, true);
  TQGM_BasicMesh mesh;
  e.BuildMesh(mesh);
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    // The sphere touches the coordinate planes, which puts its centre at (100, 100, 100).
    const auto* n = mesh.GetNode(i);
    ASSERT_NEAR(std::hypot(n->X - 100.0, n->Y - 100.0, n->Z - 100.0), 100.0, 1e-3) << i;
  }
  double shortest = 1e30;
  double longest = 0;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const auto* edge = mesh.GetEdge(i);
    const auto* a = edge->Node1;
    const auto* b = edge->Node2;
    const double length = std::hypot(a->X - b->X, a->Y - b->Y, a->Z - b->Z);
    shortest = std::min(shortest, length);
    longest = std::max(longest, length);
  }
  EXPECT_LT(longest / shortest, 1.3);
  // A tolerance too coarse for any subdivision, as on a thin hollow body's inner surface,
  // leaves the icosahedron.
  e.SetFloatValue("tolerance", 15, true);
  // 15 is the upper limit of the tolerance for good triangles at radius 100. For the radii 20 and
  // 1 it is coarser still in proportion, and the subdivision must not drop below 1.
  EXPECT_EQ(e.GeodesicSubdivision(100, 100, 100), 1);
  EXPECT_EQ(e.GeodesicSubdivision(20, 20, 20), 1);
  EXPECT_EQ(e.GeodesicSubdivision(1, 1, 1), 1);
}

TEST_F(PrimitiveEllipsoid, HollowSphereHasTwoSurfaces) {
  auto& e = Fresh("sphere");
  e.SetStringListIndex("type", 1, true);
  EXPECT_TRUE(e.GetDisplayItem("wallthickness", true)->Settings.Visible);
  TQGM_BasicMesh plain;
  e.BuildMesh(plain);
  // Twice the solid sphere's 4760: the plain mesher uses the same edge counts for the inner
  // surface as for the outer one.
  EXPECT_EQ(plain.GetFaceCount(), 9520);
  ExpectClosedAndOutward(plain);
  e.SetStringListIndex("good_triangles", 1, true);
  TQGM_BasicMesh good;
  e.BuildMesh(good);
  // The geodesic mesher chooses the subdivision for each surface by its own radius: 12 outside,
  // giving 2880, and 11 on the inner radius of 90, giving 20 * 11 * 11 = 2420.
  EXPECT_EQ(good.GetFaceCount(), 2880 + 2420);
  ExpectClosedAndOutward(good);
  e.SetStringListIndex("type", 0, true);
  EXPECT_FALSE(e.GetDisplayItem("wallthickness", true)->Settings.Visible);
  EXPECT_EQ(e.GetFloatValue("wallthickness", true), 10.0f);  // kept for the next hollow body
}

TEST_F(PrimitiveEllipsoid, ToleranceAndEdgeCounts) {
  auto& e = Fresh("sphere");
  e.SetFloatValue("tolerance", 50, true);  // the upper limit
  // Half the radius as tolerance gives arccos(0.5) = pi / 3, hence 3 edges around and 1.5, rounded
  // up to 2, from pole to pole. What remains is one ring of 3 nodes between two poles: 5 nodes and
  // 6 faces.
  EXPECT_EQ(e.EdgesW, 2);
  EXPECT_EQ(e.EdgesL, 3);
  TQGM_BasicMesh pyramid;
  e.BuildMesh(pyramid);
  EXPECT_EQ(pyramid.GetFaceCount(), 6);
  EXPECT_EQ(pyramid.GetNodeCount(), 5);
  ExpectClosedAndOutward(pyramid);

  e.SetFloatValue("tolerance", 30, true);  // 0.3 r forces 2 latitude edges
  EXPECT_EQ(e.EdgesW, 2);
  EXPECT_EQ(e.EdgesL, 4);
  e.SetFloatValue("tolerance", 10, true);  // pi / arcsin(0.436) / 2 = 3.48
  EXPECT_EQ(e.EdgesW, 3);

  auto* latitude = e.GetIntegerDisplayItem("edges_w", true);
  auto* longitude = e.GetIntegerDisplayItem("edges_l", true);
  latitude->SetValue(10);
  // Ten edges over the half turn mean a tolerance of 100 * (1 - cos(pi / 20)) = 1.2312. The
  // longitude count is derived from the same tolerance and so moves to 20 without being set.
  EXPECT_NEAR(e.GetFloatValue("tolerance", true), 1.2312f, 1e-4f);
  EXPECT_EQ(latitude->GetValue(), 10);
  EXPECT_EQ(longitude->GetValue(), 20);
  latitude->SetValue(1);
  EXPECT_EQ(e.EdgesW, 2);
  longitude->SetValue(2);
  EXPECT_EQ(e.EdgesL, 3);
  // 5000 counts as 1500, whose tolerance lies below the lower limit.
  latitude->SetValue(1500);
  const int32_t finest = e.EdgesW;
  EXPECT_EQ(e.GetFloatValue("tolerance", true), 0.001f);
  // Back to a coarse count first, otherwise the next call could do nothing and the comparison with
  // the finest count would still pass.
  latitude->SetValue(10);
  latitude->SetValue(5000);
  EXPECT_EQ(e.EdgesW, finest);
  EXPECT_EQ(e.GetFloatValue("tolerance", true), 0.001f);

  // Good triangles lower the upper limit to 0.15 of the mean radius and hide the edge rows.
  e.SetFloatValue("tolerance", 40, true);
  e.SetStringListIndex("good_triangles", 1, true);
  EXPECT_FLOAT_EQ(e.GetFloatValue("tolerance", true), 15.0f);
  EXPECT_FALSE(e.GetDisplayItem("edges_w", true)->Settings.Visible);
  EXPECT_FALSE(e.GetDisplayItem("edges_l", true)->Settings.Visible);
  EXPECT_EQ(e.GeodesicSubdivision(100, 100, 100), 1);
  e.SetFloatValue("tolerance", 6.0f, true);
  EXPECT_EQ(e.GeodesicSubdivision(100, 100, 100), 2);
}

TEST_F(PrimitiveEllipsoid, EllipsoidCountsUseTheirOwnRadii) {
  // Latitude on the mean of the three semi-axes, longitude on the equator's mean.
  auto& e = Fresh("ellipsoid");
  // 75 is the mean of the equator's semi-axes 100 and 50. Because there is a single tolerance,
  // this write moves the latitude count as well, and the write to the latitude row below moves the
  // longitude count in turn.
  e.GetIntegerDisplayItem("edges_l", true)->SetValue(40);
  EXPECT_NEAR(e.GetFloatValue("tolerance", true), 75 * (1 - std::cos(Pi / 40)), 1e-5);
  EXPECT_EQ(e.EdgesL, 40);
  e.GetIntegerDisplayItem("edges_w", true)->SetValue(20);
  // 350 / 3 is the mean of 100, 50 and 200. The 20 edges cover half a turn, so half an edge's
  // angle is pi / 40, the same as for 40 edges around the equator.
  EXPECT_NEAR(e.GetFloatValue("tolerance", true), 350.0 / 3 * (1 - std::cos(Pi / 40)), 1e-4);
  EXPECT_EQ(e.EdgesW, 20);
}

TEST_F(PrimitiveEllipsoid, RadiusWallAndDiameter) {
  auto& e = Fresh("sphere");
  e.SetFloatValue("wallthickness", 150, true);
  // The wall must leave 0.001 of the radius. In a solid body it yields to the radius: going from
  // 100 to 50 below cuts it to 49.999.
  EXPECT_FLOAT_EQ(e.GetFloatValue("wallthickness", true), 99.999f);
  e.SetFloatValue("radius", 50, true);
  EXPECT_FLOAT_EQ(e.GetFloatValue("wallthickness", true), 49.999f);

  auto* diameter = e.GetFloatDisplayItem("diameter", true);
  diameter->SetValue(30);
  EXPECT_EQ(e.GetFloatValue("radius", true), 15.0f);
  // This would mean a radius of 15000. The diameter row drops such a value altogether, so the
  // radius stays 15 and is not moved to its limit.
  diameter->SetValue(30000);
  EXPECT_EQ(e.GetFloatValue("radius", true), 15.0f);

  auto& hollow = Fresh("sphere");
  hollow.SetStringListIndex("type", 1, true);
  // In a hollow body the roles turn round: the wall of 10 holds the radius at 10.001 or more. A
  // diameter of 20 asks for 10 and is ignored.
  hollow.GetFloatDisplayItem("diameter", true)->SetValue(20);  // below 2 x 10.001
  EXPECT_EQ(hollow.GetFloatValue("radius", true), 100.0f);
  hollow.SetFloatValue("wallthickness", 99.999f, true);
  // Written to the setting directly, a radius that is too small is clamped and not ignored: the
  // wall of 99.999 plus 0.001 gives 100.
  hollow.SetFloatValue("radius", 1, true);
  EXPECT_FLOAT_EQ(hollow.GetFloatValue("radius", true), 100.0f);

  // The ellipsoid's wall follows its smallest semi-axis.
  auto& ellipsoid = Fresh("ellipsoid");
  ellipsoid.SetFloatValue("wallthickness", 1000, true);
  EXPECT_FLOAT_EQ(ellipsoid.GetFloatValue("wallthickness", true), 49.999f);
  // The wall was limited by the y semi-axis of 50 until now. Setting x to 20 makes x the smallest,
  // and the wall follows it down.
  ellipsoid.SetFloatValue("radius_x", 20, true);
  EXPECT_FLOAT_EQ(ellipsoid.GetFloatValue("wallthickness", true), 19.999f);
}

TEST_F(PrimitiveEllipsoid, ArcNodesAndRotation) {
  auto& e = Fresh("sphere");
  TQGM_BasicMesh mesh;
  // GetArcNodes creates its nodes through the curator, so one has to exist before the call. It
  // works on the local mesh and is reset below so that the entity does not keep it beyond the
  // mesh's life.
  e.Curator = std::make_unique<TQGPrimitive_NodeCurator>(mesh, 0.0001f);
  const float s = 7;
  // Two segments give three nodes in order along the arc. The ends must match exactly, while the
  // middle one, at 45 degrees, is computed and compared with a margin.
  const auto nodes = e.GetArcNodes({s, 0, 0}, {0, s, 0}, 2);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->X, s);
  EXPECT_EQ(nodes[2]->Y, s);
  EXPECT_NEAR(nodes[1]->X, s * std::cos(Pi / 4), 1e-5);
  EXPECT_NEAR(nodes[1]->Y, s * std::sin(Pi / 4), 1e-5);
  EXPECT_NEAR(nodes[1]->Z, 0, 1e-6);
  EXPECT_EQ(mesh.GetNodeCount(), 3);
  e.Curator.reset();

  // The rotation turns by -angle about its axis (right-hand rule).
  e.SetRotation({0, 0, 2}, static_cast<float>(Pi / 2));
  EXPECT_NEAR(e.Matrix[0][0], 0, 1e-6);
  EXPECT_NEAR(e.Matrix[0][1], 1, 1e-6);  // (1, 0, 0) goes to (0, -1, 0)
  EXPECT_NEAR(e.Matrix[1][0], -1, 1e-6);
  // An axis this short counts as none: the sine term is gone, although the diagonal still shows
  // the cosine of the angle.
  e.SetRotation({0, 0, 0.00001f}, 1.0f);
  EXPECT_NEAR(e.Matrix[0][0], std::cos(1.0), 1e-6);
  EXPECT_EQ(e.Matrix[0][1], 0.0f);
}

TEST_F(PrimitiveEllipsoid, HugeGeodesicSphereIsRefusedBeforeAnyNode) {
  auto& e = Fresh("sphere");
  e.SetFloatValue("radius", 10000, true);
  e.SetStringListIndex("good_triangles", 1, true);
  e.SetFloatValue("tolerance", 0.001f, true);
  // More than 1100 subdivisions would mean over 20 * 1100 * 1100, about 24 million triangles. The
  // count is known from the subdivision alone, so the build can be refused while the mesh is still
  // empty.
  EXPECT_GT(e.GeodesicSubdivision(10000, 10000, 10000), 1100);
  TQGM_BasicMesh mesh;
  EXPECT_THROW(e.BuildMesh(mesh), EQGPrimitiveTooManyTriangles);
  EXPECT_EQ(mesh.GetNodeCount(), 0);
  EXPECT_EQ(e.TriangleCount, 0);
}

}  // namespace
