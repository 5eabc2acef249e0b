// The torus and the elliptical torus: edge counts from the two tolerances, the meshes and the
// couplings of their radii and wall.
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_Torus.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

// Store is declared before Registry, so it is built first and destroyed last; keep that order.
class PrimitiveTorus : public ::testing::Test {
protected:
  void SetUp() override { LoadEnglish(); }

  // Gives the torus of that name with its defaults loaded. Tests ask for the same name several
  // times, and each call has to undo what came before: without LoadDefaults a path radius of 8 set
  // through one reference would still limit the next case.
  TQGPrimitive_TorusBase& Fresh(const char* name) {
    auto* e = dynamic_cast<TQGPrimitive_TorusBase*>(Registry.Find(name));
    EXPECT_NE(e, nullptr) << name;
    e->LoadDefaults();
    return *e;
  }

  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
};

// Looks at the primitives as the registry hands them out, without Fresh: both counts stand at 3
// until the defaults are loaded, when the torus goes to 50 and 22.
TEST_F(PrimitiveTorus, RowsAndStartCounts) {
  auto* torus = dynamic_cast<TQGPrimitive_TorusBase*>(Registry.Find("torus"));
  ASSERT_NE(torus, nullptr);
  EXPECT_EQ(torus->GetTorusEdges(), 3);
  EXPECT_EQ(torus->GetProfileEdges(), 3);
  const char* const rows[] = {"entity",          "name",           "color",
                              "torus",           "radius_torus",   "diameter_torus",
                              "tolerance_torus", "edges_torus",    "profil",
                              "radius_profil",   "diameter_profil", "tolerance_profil",
                              "edges_profil",    "torustype",      "wallthickness",
                              "triangles"};
  ASSERT_EQ(torus->DisplayItemCount(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(torus->DisplayItemByIndex(i)->Name, rows[i]);
  EXPECT_EQ(torus->GetDisplayItem("radius_torus", true)->GetParentName(), "torus");
  EXPECT_EQ(torus->GetDisplayItem("diameter_profil", true)->GetParentName(), "radius_profil");
  EXPECT_EQ(torus->GetDisplayItem("edges_profil", true)->GetParentName(), "tolerance_profil");
  EXPECT_EQ(torus->GetDisplayItem("torus", true)->GetCaption(), "Torus Information");
  EXPECT_FALSE(torus->GetDisplayItem("wallthickness", true)->Settings.Visible);
  EXPECT_EQ(torus->GetFloatSetting("radius_torus", true)->Min, 0.01f);
  EXPECT_EQ(torus->GetFloatSetting("tolerance_torus", true)->Max, 25.0f);
  auto* elliptical = Registry.Find("ellipticaltorus");
  EXPECT_EQ(elliptical->DisplayItemCount(), 21);
  EXPECT_EQ(elliptical->GetDisplayItem("rot_angle_profil", true)->GetUnitText(), "°");
  // The wall's upper limit lies 0.001 below the smaller profile radius: 10 - 0.001 = 9.999.
  EXPECT_FLOAT_EQ(elliptical->GetFloatSetting("wallthickness", true)->Max, 9.999f);
}

TEST_F(PrimitiveTorus, DefaultMeshes) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t torusEdges;
    int32_t profileEdges;
    int32_t triangles;
  };
  // A closed grid of path edges by profile edges has two triangles per cell: 2 * 50 * 22 = 2200
  // and 2 * 43 * 25 = 2150. Type 1, the one with a wall, doubles them. An edge count is pi /
  // acos(1 - tolerance / radius), rounded: with tolerance 0.1, radius 50 gives 49.66 and so 50,
  // radius 10 gives 22.2 and so 22.
  const Case cases[] = {{"torus", 0, 50, 22, 2200},
                        {"torus", 1, 50, 22, 4400},
                        {"ellipticaltorus", 0, 43, 25, 2150},
                        {"ellipticaltorus", 1, 43, 25, 4300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " type " << c.type);
    auto& e = Fresh(c.name);
    EXPECT_EQ(e.GetTorusEdges(), c.torusEdges);
    EXPECT_EQ(e.GetProfileEdges(), c.profileEdges);
    // The type is set before BuildMesh, which reads it; the wall row appears and disappears with
    // it.
    e.SetStringListIndex("torustype", c.type, true);
    EXPECT_EQ(e.GetDisplayItem("wallthickness", true)->Settings.Visible, c.type == 1);
    TQGM_BasicMesh mesh;
    e.BuildMesh(mesh);
    EXPECT_EQ(mesh.GetFaceCount(), c.triangles);
    EXPECT_EQ(e.TriangleCount, c.triangles);
    ExpectClosedAndOutward(mesh);
  }
}

TEST_F(PrimitiveTorus, TorusLiesWhereItsOffsetPutsIt) {
  auto& e = Fresh("torus");
  TQGM_BasicMesh mesh;
  e.BuildMesh(mesh);
  // Start values far outside the body, so that the first node replaces them.
  float lo[3] = {1e9f, 1e9f, 1e9f};
  float hi[3] = {-1e9f, -1e9f, -1e9f};
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const auto* n = mesh.GetNode(i);
    const float p[3] = {n->X, n->Y, n->Z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  // Path radius 50 plus profile radius 10 around the centre (50, 50, 10). A corner can miss an
  // extreme by half a step: 60 * (1 - cos(pi / 50)) = 0.12 along the path or 10 * (1 - cos(pi /
  // 22)) = 0.10 around the profile, both inside 0.15.
  const float expectedLo[3] = {-10, -10, 0};
  const float expectedHi[3] = {110, 110, 20};
  for (int k = 0; k < 3; ++k) {
    // Within a chord tolerance or two of the ideal box.
    EXPECT_NEAR(lo[k], expectedLo[k], 0.15f) << k;
    EXPECT_NEAR(hi[k], expectedHi[k], 0.15f) << k;
  }
  // The solid volume lies below the ideal torus's 2 pi^2 R r^2, by about the share a 22-gon
  // misses of its circle.
  float volume = 0;
  float area = 0;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  // About 98696. A 22-gon covers 98.6 % of its circle and the 50-sided path costs another 0.3 %,
  // so the loss is near 1.6 % and the bound of 2.5 % holds.
  const double ideal = 2 * Pi * Pi * 50 * 10 * 10;
  EXPECT_LT(volume, ideal);
  EXPECT_NEAR(volume, ideal, 0.025 * ideal);

  // The elliptical torus swaps its path radii into the offset: x around 50, y around 100.
  auto& elliptical = Fresh("ellipticaltorus");
  TQGM_BasicMesh other;
  elliptical.BuildMesh(other);
  double sx = 0;
  double sy = 0;
  for (int32_t i = 0; i < other.GetNodeCount(); ++i) {
    sx += other.GetNode(i)->X;
    sy += other.GetNode(i)->Y;
  }
  EXPECT_NEAR(sx / other.GetNodeCount(), 50, 0.5);
  EXPECT_NEAR(sy / other.GetNodeCount(), 100, 0.5);
  // The profile turned by 90 degrees puts each section's first node on top.
  EXPECT_NEAR(other.GetNode(0)->Z, 30, 1e-4);
}

TEST_F(PrimitiveTorus, RadiiKeepTheirGapAndBoundTheWall) {
  auto& e = Fresh("torus");
  // The profile radius of 10 does not fit a path radius of 8 and is pulled down to 0.001 below it.
  // The other way round the path does not give way: a profile radius of 60 is cut to 50 - 0.001.
  e.SetFloatValue("radius_torus", 8, true);
  EXPECT_FLOAT_EQ(e.GetFloatValue("radius_profil", true), 7.999f);
  auto& f = Fresh("torus");
  f.SetFloatValue("radius_profil", 60, true);
  EXPECT_FLOAT_EQ(f.GetFloatValue("radius_profil", true), 49.999f);
  // The wall is limited by the profile radius of the moment, so 3 brings its limit down to 2.999.
  f.SetFloatValue("radius_profil", 3, true);
  f.SetFloatValue("wallthickness", 10, true);
  EXPECT_FLOAT_EQ(f.GetFloatValue("wallthickness", true), 2.999f);

  auto& g = Fresh("torus");
  // A new radius keeps the tolerance and changes the count: pi / acos(1 - 0.1 / 100) = 70.2.
  g.SetFloatValue("radius_torus", 100, true);
  EXPECT_EQ(g.GetTorusEdges(), 70);
  EXPECT_EQ(g.GetFloatValue("tolerance_torus", true), 0.1f);

  auto& elliptical = Fresh("ellipticaltorus");
  elliptical.SetFloatValue("wallthickness", 100, true);
  EXPECT_FLOAT_EQ(elliptical.GetFloatValue("wallthickness", true), 9.999f);
  elliptical.SetFloatValue("radius_profil_x", 200, true);  // below both path radii
  EXPECT_FLOAT_EQ(elliptical.GetFloatValue("radius_profil_x", true), 49.999f);
  elliptical.SetFloatValue("radius_torus_y", 20, true);  // moves only the x profile radius
  EXPECT_FLOAT_EQ(elliptical.GetFloatValue("radius_profil_x", true), 19.999f);
  EXPECT_EQ(elliptical.GetFloatValue("radius_profil_z", true), 15.0f);
}

TEST_F(PrimitiveTorus, ToleranceAndEdgeCount) {
  auto& e = Fresh("torus");
  auto* profile = e.GetIntegerDisplayItem("edges_profil", true);
  // A count is set through the tolerance: 4 edges on radius 10 need 10 * (1 - cos(pi / 4)) =
  // 2.9289322, and the count is then derived from that. So 1500, whose tolerance is raised to
  // 0.001, ends as pi / acos(0.9999) = 222.
  profile->SetValue(4);
  EXPECT_EQ(e.GetFloatValue("tolerance_profil", true), 2.9289322f);
  EXPECT_EQ(e.GetProfileEdges(), 4);
  profile->SetValue(1500);  // asks for 0.0000219, below the lower limit
  EXPECT_EQ(e.GetFloatValue("tolerance_profil", true), 0.001f);
  EXPECT_EQ(e.GetProfileEdges(), 222);
  profile->SetValue(2);
  EXPECT_EQ(e.GetProfileEdges(), 3);
  // On radius 50 the tolerance of exactly three edges is 50 * (1 - cos(pi / 3)) = 25, which is
  // also the upper limit that 1000 is cut back to.
  e.SetFloatValue("tolerance_torus", 25, true);
  EXPECT_EQ(e.GetTorusEdges(), 3);
  e.SetFloatValue("tolerance_torus", 1000, true);
  EXPECT_EQ(e.GetFloatValue("tolerance_torus", true), 25.0f);
  EXPECT_EQ(e.GetTorusEdges(), 3);

  auto* diameter = e.GetFloatDisplayItem("diameter_torus", true);
  // A diameter writes half its value to the radius. One that is too small is dropped rather than
  // clamped, so the 15 stays.
  diameter->SetValue(30);
  EXPECT_EQ(e.GetFloatValue("radius_torus", true), 15.0f);
  diameter->SetValue(0.01f);  // below twice the lower limit 0.01
  EXPECT_EQ(e.GetFloatValue("radius_torus", true), 15.0f);
}

TEST_F(PrimitiveTorus, EllipticalCountsUseTheMeanRadii) {
  // The means are (10 + 15) / 2 = 12.5 for the profile and (50 + 100) / 2 = 75 for the path. A
  // count turned into a tolerance must come back as the same count.
  auto& e = Fresh("ellipticaltorus");
  e.GetIntegerDisplayItem("edges_profil", true)->SetValue(4);
  EXPECT_NEAR(e.GetFloatValue("tolerance_profil", true), 12.5 * (1 - std::cos(Pi / 4)), 1e-5);
  EXPECT_EQ(e.GetProfileEdges(), 4);
  e.GetIntegerDisplayItem("edges_torus", true)->SetValue(10);
  EXPECT_NEAR(e.GetFloatValue("tolerance_torus", true), 75 * (1 - std::cos(Pi / 10)), 1e-4);
  EXPECT_EQ(e.GetTorusEdges(), 10);
}

TEST_F(PrimitiveTorus, CouplingsAtTheirEdges) {
  // A path radius equal to the profile's still leaves the gap.
  auto& e = Fresh("torus");
  e.SetFloatValue("radius_torus", 10, true);
  EXPECT_FLOAT_EQ(e.GetFloatValue("radius_profil", true), 9.999f);
  auto& elliptical = Fresh("ellipticaltorus");
  elliptical.SetFloatValue("radius_torus_x", 10, true);
  EXPECT_FLOAT_EQ(elliptical.GetFloatValue("radius_profil_x", true), 9.999f);

  // The tolerance at the upper limit of a small radius is no longer at the limit of a larger
  // one: the count follows the new limit.
  auto& f = Fresh("torus");
  f.SetFloatValue("tolerance_torus", 25, true);
  EXPECT_EQ(f.GetTorusEdges(), 3);
  f.SetFloatValue("radius_torus", 100, true);
  EXPECT_EQ(f.GetFloatValue("tolerance_torus", true), 25.0f);
  EXPECT_EQ(f.GetTorusEdges(), 4);  // pi / arcsin(0.6614) = 4.35

  // The z profile radius moves the profile's mean radius and so its count.
  auto& g = Fresh("ellipticaltorus");
  g.SetFloatValue("radius_profil_z", 35, true);
  EXPECT_EQ(g.GetProfileEdges(), 33);  // mean 22.5, tolerance 0.1
}

TEST_F(PrimitiveTorus, AnotherTypeIndexBuildsNothing) {
  for (const char* name : {"torus", "ellipticaltorus"}) {
    auto& e = Fresh(name);
    // Index 2 lies past the two types 0 and 1 and is written straight into the setting instead of
    // through SetStringListIndex.
    e.GetStringListSetting("torustype", true)->ItemIndex = 2;
    TQGM_BasicMesh mesh;
    e.BuildMesh(mesh);
    EXPECT_EQ(mesh.GetFaceCount(), 0) << name;
    EXPECT_EQ(mesh.GetNodeCount(), 0) << name;
    EXPECT_EQ(e.TriangleCount, 0);
  }
}

}  // namespace
