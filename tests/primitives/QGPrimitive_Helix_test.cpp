// The helix: its rows and couplings, the strands in both directions, solid and shell, and the
// three kinds of end cap with the fractions of the annulus.
#include "foundation/ScopeGuard.h"
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_Helix.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

class PrimitiveHelix : public ::testing::Test {
 protected:
  void SetUp() override { LoadEnglish(); }

  // Moving a limit can move a default with it: a coupling test takes a registry of its own.
  TQGPrimitive_Helix& Fresh(bool ownRegistry = false) {
    if (ownRegistry) Others.push_back(std::make_unique<TQGPrimitive_Handler_korvane>());
    auto* helix =
        dynamic_cast<TQGPrimitive_Helix*>((ownRegistry ? *Others.back() : Registry).Find("helix"));
    EXPECT_NE(helix, nullptr);
    helix->LoadDefaults();
    return *helix;
  }
  // A lead of 0 moves the default of the turns down to 1 with their limit, and the settings store
  // keeps it: the tests that make one put it back before their store resets.
  static void RestoreTurnsDefault(TQGPrimitive_Helix& helix) {
    helix.SetFloatValue("lead", 25, true);
    helix.GetFloatSetting("turns", true)->SetDefault(1.5f);
    helix.LoadDefaults();
  }
  // A ring of n nodes on a circle of the radius around c in the plane x = c.x, placed as the
  // helix places its cross-sections at the angle 0.
  static TQGPrimitive_Helix::TRing Ring(TQGM_BasicMesh& mesh, int32_t n, float radius,
                                        TVector3f c = {0, 0, 0}) {
    TQGPrimitive_Helix::TRing ring;
    for (int32_t i = 0; i < n; ++i) {
      TMeshNodeRecord* node = mesh.AddNode();
      node->X = c.x;
      node->Y = c.y + static_cast<float>(radius * std::sin(2 * Pi * i / n));
      node->Z = c.z + static_cast<float>(radius * std::cos(2 * Pi * i / n));
      ring.push_back(node);
    }
    return ring;
  }

  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
  std::vector<std::unique_ptr<TQGPrimitive_Handler_korvane>> Others;
};

TEST_F(PrimitiveHelix, RowsAndTheirCountsBeforeAndAfterTheDefaults) {
  auto* helix = dynamic_cast<TQGPrimitive_Helix*>(Registry.Find("helix"));
  ASSERT_NE(helix, nullptr);
  EXPECT_EQ(helix->GetHelixEdges(), 3);
  EXPECT_EQ(helix->GetProfileEdges(), 3);
  const char* const rows[] = {"entity",
                              "name",
                              "color",
                              "good_triangles",
                              "helix",
                              "lead",
                              "turns",
                              "sizez",
                              "radius_helix",
                              "diameter_helix",
                              "tolerance_helix",
                              "edges_helix",
                              "direction",
                              "profil",
                              "radius_profil",
                              "diameter_profil",
                              "tolerance_profil",
                              "edges_profil",
                              "rot_angle_profil",
                              "gearnumber",
                              "helixtype",
                              "wallthickness",
                              "triangles"};
  ASSERT_EQ(helix->DisplayItemCount(), 23);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(helix->DisplayItemByIndex(i)->Name, rows[i]);
  EXPECT_EQ(helix->GetDisplayItem("sizez", true)->GetParentName(), "turns");
  EXPECT_EQ(helix->GetDisplayItem("edges_profil", true)->GetParentName(), "tolerance_profil");
  EXPECT_EQ(helix->GetDisplayItem("gearnumber", true)->GetParentName(), "entity");
  EXPECT_FALSE(helix->GetDisplayItem("wallthickness", true)->Settings.Visible);
  EXPECT_FALSE(helix->GetDisplayItem("lead", true)->Settings.Expanded);
  EXPECT_TRUE(helix->GetDisplayItem("profil", true)->Settings.Expanded);
  EXPECT_EQ(helix->GetDisplayItem("helix", true)->GetCaption(), "Helix Information");
  EXPECT_EQ(helix->GetCaption(), "Helix");
  EXPECT_EQ(helix->GetIntegerValue("color", true), 0x4C9B9B);
  EXPECT_EQ(helix->IconName, "qgprimitive_helix");
  // Before the defaults the turns keep their registered limit and the profile its computed one.
  EXPECT_EQ(helix->GetFloatSetting("turns", true)->Max, 100.0f);
  EXPECT_FLOAT_EQ(helix->GetFloatSetting("radius_profil", true)->Max, 24.999f);
  EXPECT_EQ(helix->GetFloatSetting("tolerance_helix", true)->Max, 25.0f);
  EXPECT_EQ(helix->GetFloatSetting("tolerance_profil", true)->Max, 5.0f);

  helix->LoadDefaults();
  EXPECT_EQ(helix->GetHelixEdges(), 16);
  EXPECT_EQ(helix->GetProfileEdges(), 10);
  EXPECT_EQ(helix->GetFloatSetting("turns", true)->Max, 10000.0f);
  EXPECT_EQ(helix->GetIntegerDisplayItem("edges_helix", true)->GetValue(), 16);
  EXPECT_EQ(helix->GetFloatDisplayItem("sizez", true)->GetValue(), 57.5f);
  EXPECT_EQ(helix->GetFloatDisplayItem("diameter_profil", true)->GetValue(), 20.0f);
  EXPECT_EQ(helix->GetDisplayItem("diameter_helix", true)->GetValueText(), "100.000");
  EXPECT_EQ(helix->GetSetting("wallthickness", true)->GetValueText(), "2.500");
  EXPECT_EQ(helix->GetSetting("turns", true)->GetValueText(), "1.50");
}

TEST_F(PrimitiveHelix, DefaultStrandWithPlainAndGoodCaps) {
  auto& helix = Fresh();
  TQGM_BasicMesh plain;
  helix.BuildMesh(plain);
  EXPECT_EQ(plain.GetFaceCount(), 500);
  EXPECT_EQ(helix.TriangleCount, 500);
  // 25 rings of 10 and a centre node in each cap.
  EXPECT_EQ(plain.GetNodeCount(), 252);
  ExpectClosedAndOutward(plain);
  // The profile centres run on radius 40 around the axis (40, 40), rising 25 / 16 per step.
  for (int k = 0; k <= 24; ++k) {
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < 10; ++i) {
      const TMeshNodeRecord* n = plain.GetNode(k == 0 ? i : 11 + (k - 1) * 10 + i);
      x += n->X / 10;
      y += n->Y / 10;
      z += n->Z / 10;
    }
    EXPECT_NEAR(std::hypot(x - 40, y - 40), 40, 1e-4) << k;
    EXPECT_NEAR(z, k * 25.0 / 16, 1e-4) << k;
    EXPECT_NEAR(std::remainder(std::atan2(x - 40, y - 40) - k * 2 * Pi / 16, 2 * Pi), 0, 1e-5) << k;
  }
  const TNodeBounds b = NodeBounds(plain);
  EXPECT_NEAR(b.Low[0], -10, 1e-4);
  EXPECT_NEAR(b.Low[1], -10, 1e-4);
  EXPECT_NEAR(b.High[0], 90, 1e-4);
  EXPECT_NEAR(b.High[1], 90, 1e-4);
  EXPECT_NEAR(b.Low[2], -9.51, 0.005);
  EXPECT_NEAR(b.High[2], 47.01, 0.005);
  // The first corner of a section lies at the profile rotation, 90 degrees: outermost.
  EXPECT_NEAR(std::hypot(plain.GetNode(0)->X - 40, plain.GetNode(0)->Y - 40), 50, 1e-4);
  EXPECT_NEAR(plain.GetNode(0)->Z, 0, 1e-5);

  helix.SetStringListIndex("good_triangles", 1, true);
  TQGM_BasicMesh good;
  helix.BuildMesh(good);
  EXPECT_EQ(good.GetFaceCount(), 520);
  ExpectClosedAndOutward(good);
  // The good caps fill the same decagons: the volumes agree.
  EXPECT_NEAR(VolumeAndArea(good).Volume, VolumeAndArea(plain).Volume,
              1e-5 * VolumeAndArea(plain).Volume);
}

TEST_F(PrimitiveHelix, StepsAreTheTurnsRoundedUpToWholeHelixEdges) {
  struct Case {
    float turns;
    int32_t steps;
  };
  for (const Case& c : {Case{1.5f, 15}, Case{1.55f, 16}, Case{0.01f, 1}, Case{2.0f, 20}}) {
    SCOPED_TRACE(c.turns);
    auto& helix = Fresh();
    helix.GetIntegerDisplayItem("edges_helix", true)->SetValue(10);
    ASSERT_EQ(helix.GetHelixEdges(), 10);
    helix.SetFloatValue("turns", c.turns, true);
    TQGM_BasicMesh mesh;
    helix.BuildMesh(mesh);
    EXPECT_EQ(mesh.GetFaceCount(), 2 * c.steps * 10 + 2 * 10);
    // The last ring lies S steps of a tenth of the lead up.
    EXPECT_NEAR(NodeBounds(mesh).High[2], c.steps * 2.5 + 9.51, 0.005);
  }
}

TEST_F(PrimitiveHelix, GearsStartEvenlySpacedAtTheBottom) {
  auto& helix = Fresh();
  helix.SetIntegerValue("gearnumber", 3, true);
  TQGM_BasicMesh mesh;
  helix.BuildMesh(mesh);
  EXPECT_EQ(mesh.GetFaceCount(), 1500);
  ExpectClosedAndOutward(mesh);
  // Each strand: 25 rings of 10 nodes and the start and end cap centres (the start centre is
  // made right after ring 0).
  const int32_t perStrand = 252;
  ASSERT_EQ(mesh.GetNodeCount(), 3 * perStrand);
  for (int g = 0; g < 3; ++g) {
    const TMeshNodeRecord* centre = mesh.GetNode(g * perStrand + 10);
    const double phi = g * 2 * Pi / 3;
    EXPECT_NEAR(centre->X, 40 * std::sin(phi) + 40, 1e-4) << g;
    EXPECT_NEAR(centre->Y, 40 * std::cos(phi) + 40, 1e-4) << g;
    EXPECT_EQ(centre->Z, 0.0f) << g;
  }
}

TEST_F(PrimitiveHelix, LeftHandedIsTheMirrorImageTurnedOutwardAgain) {
  for (int32_t type : {0, 1}) {
    SCOPED_TRACE(type);
    auto& right = Fresh();
    right.SetStringListIndex("helixtype", type, true);
    TQGM_BasicMesh r;
    right.BuildMesh(r);
    right.SetStringListIndex("direction", 1, true);
    TQGM_BasicMesh l;
    right.BuildMesh(l);
    ASSERT_EQ(l.GetNodeCount(), r.GetNodeCount());
    ASSERT_EQ(l.GetFaceCount(), r.GetFaceCount());
    // Mirrored in the plane x = 40 through the helix axis.
    for (int32_t i = 0; i < l.GetNodeCount(); ++i) {
      EXPECT_NEAR(l.GetNode(i)->X, 80 - r.GetNode(i)->X, 1e-4) << i;
      EXPECT_NEAR(l.GetNode(i)->Y, r.GetNode(i)->Y, 1e-4) << i;
      EXPECT_NEAR(l.GetNode(i)->Z, r.GetNode(i)->Z, 1e-4) << i;
    }
    ExpectClosedAndOutward(l);
    EXPECT_NEAR(VolumeAndArea(l).Volume, VolumeAndArea(r).Volume, 1e-4 * VolumeAndArea(r).Volume);
  }
}

// Every strand is closed and outward, solid or shell, with either cap, in both directions and
// with several strands. Between two sections turned by a about the axis the body holds
// area x centroid radius x sin a, whatever the rise.
TEST_F(PrimitiveHelix, EveryKindOfStrandIsClosedAndHoldsItsSweptVolume) {
  struct Case {
    int32_t type;
    int32_t good;
    int32_t direction;
    int32_t gears;
    float lead;
    float wall;
  };
  const Case cases[] = {{0, 0, 0, 1, 25, 2.5f}, {0, 1, 0, 2, 25, 2.5f}, {0, 1, 1, 5, 40, 2.5f},
                        {1, 0, 0, 1, 25, 2.5f}, {1, 1, 0, 1, 25, 2.5f}, {1, 1, 1, 3, 25, 2.5f},
                        {1, 1, 0, 1, 25, 9.5f}, {1, 0, 1, 1, 0, 4.0f},  {0, 1, 0, 1, 0, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << c.type << " good " << c.good << " direction " << c.direction
                 << " gears " << c.gears << " lead " << c.lead << " wall " << c.wall);
    auto& helix = Fresh();
    helix.SetStringListIndex("helixtype", c.type, true);
    helix.SetStringListIndex("good_triangles", c.good, true);
    helix.SetStringListIndex("direction", c.direction, true);
    helix.SetIntegerValue("gearnumber", c.gears, true);
    helix.SetFloatValue("lead", c.lead, true);
    helix.SetFloatValue("wallthickness", c.wall, true);
    EXPECT_EQ(helix.GetDisplayItem("wallthickness", true)->Settings.Visible, c.type == 1);
    TQGM_BasicMesh mesh;
    helix.BuildMesh(mesh);
    ExpectClosedAndOutward(mesh);
    EXPECT_EQ(helix.TriangleCount, mesh.GetFaceCount());
    const int32_t nH = helix.GetHelixEdges();
    const int32_t nP = helix.GetProfileEdges();
    const double steps = std::ceil(nH * static_cast<double>(helix.GetFloatValue("turns", true)));
    auto polygon = [&](double r) { return nP * r * r * std::sin(2 * Pi / nP) / 2; };
    const double section = polygon(10) - (c.type == 1 ? polygon(10 - c.wall) : 0);
    const double expected = c.gears * section * 40 * std::sin(2 * Pi / nH) * steps;
    // Rising, the quads are no longer flat and their diagonals add a little.
    EXPECT_NEAR(VolumeAndArea(mesh).Volume, expected, (c.lead == 0 ? 1e-4 : 0.01) * expected);
    RestoreTurnsDefault(helix);
  }
}

TEST_F(PrimitiveHelix, RadiiLeadTurnsAndHeightKeepEachOtherConsistent) {
  auto& h2 = Fresh(true);
  h2.SetFloatValue("radius_profil", 30, true);
  EXPECT_FLOAT_EQ(h2.GetFloatValue("radius_profil", true), 24.999f);
  EXPECT_EQ(h2.GetFloatValue("radius_helix", true), 50.0f);
  EXPECT_FLOAT_EQ(h2.GetFloatSetting("wallthickness", true)->Max, 24.998f);
  h2.SetFloatValue("radius_profil", 20, true);
  EXPECT_EQ(h2.GetFloatValue("radius_helix", true), 50.0f);

  auto& h3 = Fresh(true);
  h3.SetFloatValue("radius_helix", 15, true);
  EXPECT_FLOAT_EQ(h3.GetFloatValue("radius_helix", true), 20.001f);
  EXPECT_FLOAT_EQ(h3.GetFloatValue("radius_profil", true), 9.9995f);
  h3.SetFloatValue("radius_helix", 30, true);
  EXPECT_FLOAT_EQ(h3.GetFloatValue("radius_profil", true), 9.9995f);
  EXPECT_FLOAT_EQ(h3.GetFloatSetting("radius_profil", true)->GetMax(), 14.999f);
  // The helix edges follow the outer radius, not the path radius.
  h3.GetIntegerDisplayItem("edges_helix", true)->SetValue(12);
  EXPECT_NEAR(h3.GetFloatValue("tolerance_helix", true), 30 * (1 - std::cos(Pi / 12)), 1e-4);
  EXPECT_EQ(h3.GetHelixEdges(), 12);
  h3.GetIntegerDisplayItem("edges_profil", true)->SetValue(6);
  EXPECT_NEAR(h3.GetFloatValue("tolerance_profil", true), 9.9995 * (1 - std::cos(Pi / 6)), 1e-4);
  EXPECT_EQ(h3.GetProfileEdges(), 6);

  auto& h4 = Fresh(true);
  auto* height = h4.GetFloatDisplayItem("sizez", true);
  height->SetValue(20);
  EXPECT_EQ(h4.GetFloatValue("turns", true), 1.5f);
  height->SetValue(107.5f);
  EXPECT_EQ(h4.GetFloatValue("turns", true), 3.5f);
  height->SetValue(57.5f);
  EXPECT_EQ(h4.GetFloatValue("turns", true), 1.5f);

  // A shell's profile needs room for its wall; the wall stays inside the profile.
  auto& h5 = Fresh(true);
  h5.SetStringListIndex("helixtype", 1, true);
  EXPECT_FLOAT_EQ(h5.GetFloatSetting("radius_profil", true)->GetMin(), 2.501f);
  h5.SetFloatValue("radius_profil", 2, true);
  EXPECT_FLOAT_EQ(h5.GetFloatValue("wallthickness", true), 1.999f);
  h5.GetFloatDisplayItem("diameter_helix", true)->SetValue(10);
  EXPECT_EQ(h5.GetFloatValue("radius_helix", true), 5.0f);
  h5.GetFloatDisplayItem("diameter_helix", true)->SetValue(1);
  EXPECT_FLOAT_EQ(h5.GetFloatValue("radius_helix", true), 4.001f);

  // A lead of 0 lowers the turns' limit, and their default of 1.5 with it.
  auto& helix = Fresh(true);
  helix.SetFloatValue("lead", 0, true);
  EXPECT_EQ(helix.GetFloatValue("turns", true), 1.0f);
  helix.SetFloatValue("turns", 5, true);
  EXPECT_EQ(helix.GetFloatValue("turns", true), 1.0f);
  helix.SetFloatValue("turns", 0.5f, true);
  EXPECT_EQ(helix.GetFloatValue("turns", true), 0.5f);
  // The height cannot be reached by turning a flat ring: the request is ignored.
  helix.GetFloatDisplayItem("sizez", true)->SetValue(80);
  EXPECT_EQ(helix.GetFloatValue("turns", true), 0.5f);
  helix.SetFloatValue("lead", 10, true);
  EXPECT_EQ(helix.GetFloatSetting("turns", true)->Max, 10000.0f);
  helix.SetFloatValue("turns", 5000, true);
  EXPECT_EQ(helix.GetFloatValue("turns", true), 5000.0f);
  EXPECT_EQ(helix.GetFloatSetting("turns", true)->Default, 1.0f);
  RestoreTurnsDefault(helix);
}

TEST_F(PrimitiveHelix, CapsOfEveryRingSize) {
  struct Case {
    int32_t nodes;
    bool good;
    int32_t triangles;
    int32_t newNodes;
  };
  const Case cases[] = {{3, true, 1, 0},       {4, true, 2, 0},    {5, false, 5, 1},
                        {9, true, 9, 1},       {10, false, 10, 1}, {10, true, 20, 6},
                        {11, true, 23, 7},     {32, true, 80, 25}, {33, true, 85, 27},
                        {1500, false, 1500, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nodes << (c.good ? " good" : " plain"));
    auto& helix = Fresh();
    TQGM_BasicMesh mesh;
    helix.BeginElements(mesh);
    const TScopeGuard end([&] { helix.EndElements(); });
    const auto ring = Ring(mesh, c.nodes, 10);
    // The start and the end cap on the same ring make a closed flat pillow.
    for (bool isEnd : {false, true}) {
      if (c.good)
        helix.AddGoodCap(ring, isEnd, 0, 0, {0, 0, 0});
      else
        helix.AddPlainCap(ring, isEnd, {0, 0, 0});
    }
    EXPECT_EQ(mesh.GetFaceCount(), 2 * c.triangles);
    EXPECT_EQ(mesh.GetNodeCount(), c.nodes + 2 * c.newNodes);
    EXPECT_TRUE(mesh.IsClosed());
    EXPECT_FALSE(mesh.HasFlippedFaces());
    // The start cap faces -x for this ring, which runs counter-clockwise seen from +x.
    const TMeshFaceRecord* first = mesh.GetFace(0);
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(first, corners[0], corners[1], corners[2]);
    const TVector3f a = QGM_NodePosition(corners[0]);
    const TVector3f b = QGM_NodePosition(corners[1]);
    const TVector3f d = QGM_NodePosition(corners[2]);
    const float nx = (b.y - a.y) * (d.z - a.z) - (b.z - a.z) * (d.y - a.y);
    EXPECT_LT(nx, 0.0f);
  }
}

TEST_F(PrimitiveHelix, GoodCapRingsStepInByOneEdgeLength) {
  auto& helix = Fresh();
  TQGM_BasicMesh mesh;
  helix.BeginElements(mesh);
  const TScopeGuard end([&] { helix.EndElements(); });
  const auto ring = Ring(mesh, 32, 10, {5, 6, 7});
  // Turned by 30 degrees about z with a phase of 10 degrees.
  helix.AddGoodCap(ring, true, Pi / 6, Pi / 18, {5, 6, 7});
  ASSERT_EQ(mesh.GetNodeCount(), 32 + 16 + 8 + 1);
  const double r16 = 10 - 20 * std::sin(Pi / 32);
  const double r8 = r16 - 2 * r16 * std::sin(Pi / 16);
  for (int j = 0; j < 24; ++j) {
    const TMeshNodeRecord* n = mesh.GetNode(32 + j);
    const double r = j < 16 ? r16 : r8;
    const double b = (j < 16 ? j * 2 * Pi / 16 : (j - 16) * 2 * Pi / 8) + Pi / 18;
    // M (0, r sin b, r cos b) with M the turn by 30 degrees.
    EXPECT_NEAR(n->X, 5 - std::sin(Pi / 6) * r * std::sin(b), 1e-4) << j;
    EXPECT_NEAR(n->Y, 6 + std::cos(Pi / 6) * r * std::sin(b), 1e-4) << j;
    EXPECT_NEAR(n->Z, 7 + r * std::cos(b), 1e-4) << j;
  }
  const TMeshNodeRecord* centre = mesh.GetNode(56);
  EXPECT_EQ(centre->X, 5.0f);
  EXPECT_EQ(centre->Y, 6.0f);
  EXPECT_EQ(centre->Z, 7.0f);
}

TEST_F(PrimitiveHelix, AnnulusFractionsFollowTheLocalEdgeLength) {
  auto& helix = Fresh();
  TQGM_BasicMesh mesh;
  const auto outer = Ring(mesh, 24, 10);
  const auto inner = Ring(mesh, 24, 2);
  auto at = [](const TMeshNodeRecord* n) { return QGM_NodePosition(n); };
  const auto f = helix.GoodSideFractions(at(outer[0]), at(outer[1]), at(inner[0]), at(inner[1]));
  const float expected[] = {0, 0.312f, 0.542f, 0.713f, 0.838f, 0.931f, 1};
  ASSERT_EQ(f.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(f[i], expected[i], 0.0015) << i;
  EXPECT_EQ(f.front(), 0.0f);
  EXPECT_EQ(f.back(), 1.0f);
  EXPECT_EQ(helix.PlainFractions(), (std::vector<float>{0, 1}));
  // The same annulus mirrored, spoke 0 along y: the same fractions.
  auto turned = [](const TMeshNodeRecord* n) { return TVector3f{n->X, n->Z, n->Y}; };
  const auto g = helix.GoodSideFractions(turned(outer[0]), turned(outer[1]), turned(inner[0]),
                                         turned(inner[1]));
  ASSERT_EQ(g.size(), f.size());
  for (size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(g[i], f[i], 1e-6) << i;
  // Towards a tiny inner ring the steps shrink with the edges between the spokes, down to a
  // tenth of the shorter ring edge, not of the outer one.
  TQGM_BasicMesh other;
  const auto tiny = Ring(other, 24, 0.05f);
  const auto t = helix.GoodSideFractions(at(outer[0]), at(outer[1]), at(tiny[0]), at(tiny[1]));
  ASSERT_GT(t.size(), 15u);
  float narrowest = 1;
  for (size_t i = 1; i < t.size(); ++i) narrowest = std::min(narrowest, t[i] - t[i - 1]);
  EXPECT_LT(narrowest * 9.95f, 0.26f);

  // A first step wider than the annulus: one band even when good.
  const auto wide = helix.GoodSideFractions({0, 0, 0}, {0, 2.6f, 0}, {0, 0, 2.5f}, {0, 2.6f, 2.5f});
  EXPECT_EQ(wide, (std::vector<float>{0, 1}));
  // Two steps: halves.
  const auto two = helix.GoodSideFractions({0, 0, 0}, {0, 2, 0}, {0, 0, 3}, {0, 2, 3});
  EXPECT_EQ(two, (std::vector<float>{0, 0.5f, 1}));
  // Spokes on one point would step by nothing for ever: a single band.
  const auto none = helix.GoodSideFractions({0, 0, 0}, {0, 0, 0}, {0, 0, 3}, {0, 1, 3});
  EXPECT_EQ(none, (std::vector<float>{0, 1}));

  helix.BeginElements(mesh);
  const TScopeGuard end([&] { helix.EndElements(); });
  helix.AddAnnulusCap(outer, inner, false, true);
  EXPECT_EQ(mesh.GetFaceCount(), 24 * 6 * 2);
  EXPECT_EQ(mesh.GetNodeCount(), 48 + 24 * 5);
  // Spoke 0's nodes lie on it at the fractions.
  for (int t = 1; t <= 5; ++t) EXPECT_NEAR(mesh.GetNode(48 + t - 1)->Z, 10 - 8 * f[t], 1e-4) << t;
  helix.AddAnnulusCap(outer, inner, true, false);
  EXPECT_EQ(mesh.GetFaceCount(), 24 * 6 * 2 + 48);
  // Rings of different sizes are not paired.
  helix.AddAnnulusCap(outer, Ring(mesh, 12, 2), false, true);
  EXPECT_EQ(mesh.GetFaceCount(), 24 * 6 * 2 + 48);
}

TEST_F(PrimitiveHelix, HugeHelixIsRefusedBeforeAnyNode) {
  auto& helix = Fresh();
  helix.SetFloatValue("radius_helix", 10000, true);
  helix.GetIntegerDisplayItem("edges_helix", true)->SetValue(1500);
  helix.SetFloatValue("turns", 10000, true);
  ASSERT_EQ(helix.GetHelixEdges(), 1500);
  ASSERT_EQ(helix.GetFloatValue("turns", true), 10000.0f);
  TQGM_BasicMesh mesh;
  try {
    helix.BuildMesh(mesh);
    ADD_FAILURE() << "not refused";
  } catch (const EQGPrimitiveTooManyTriangles& error) {
    EXPECT_EQ(error.Cap, QGPrimitive_DefaultMaxTriangleCount);
    EXPECT_DOUBLE_EQ(error.Count, 2.0 * 15000000 * 10 + 20);
    EXPECT_EQ(std::string(error.what()).rfind("This part would have ", 0), 0u);
  }
  EXPECT_EQ(mesh.GetNodeCount(), 0);
  EXPECT_EQ(helix.TriangleCount, 0);

  // The user's cap counts the shell's bands as well, and refuses one triangle short.
  QGPrimitive_GetMaxTriangleCount();
  const TScopeGuard restore([] {
    ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", QGPrimitive_DefaultMaxTriangleCount,
                           true);
  });
  auto& shell = Fresh();
  shell.SetStringListIndex("helixtype", 1, true);
  shell.SetStringListIndex("good_triangles", 1, true);
  shell.SetFloatValue("wallthickness", 8, true);
  TQGM_BasicMesh built;
  shell.BuildMesh(built);
  const int32_t triangles = built.GetFaceCount();
  EXPECT_GT(triangles, 4 * 24 * 10 + 4 * 10);
  ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", triangles - 1, true);
  TQGM_BasicMesh refused;
  EXPECT_THROW(shell.BuildMesh(refused), EQGPrimitiveTooManyTriangles);
  EXPECT_EQ(refused.GetNodeCount(), 0);
  ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", triangles, true);
  TQGM_BasicMesh again;
  shell.BuildMesh(again);
  EXPECT_EQ(again.GetFaceCount(), triangles);
}

}  // namespace
