// The frustum family: the frustum pyramid's elements and assembly, the pyramid, cone, frustum
// cone and cylinder built through it, and the couplings of their settings.
#include "foundation/ProgramResources.h"
#include "foundation/ScopeGuard.h"
#include "primitives/QGPrimitive_FrustumPyramid.h"
#include "primitives/QGPrimitive_Handler.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

// The tests take a primitive of the frustum family from the handler, change its settings and
// compare the mesh with the values its computed rows report. A change of one setting may move the
// limits or values of others, so the order of the setter calls is part of each test. The static
// helpers are public because the free function ExpectMeshMatchesRows calls them from outside the
// class.
class PrimitiveFrustum : public ::testing::Test {
public:
  void SetUp() override { LoadEnglish(); }

  // Returns the registered object itself, reset to its defaults, so a later call with the same
  // name also resets what an earlier reference points to.
  TQGPrimitive_Entity& Fresh(const std::string& name) {
    TQGPrimitive_Entity* entity = Registry.Find(name);
    EXPECT_NE(entity, nullptr) << name;
    entity->LoadDefaults();
    return *entity;
  }
  // Read from the row and not from a setting, because the cone, the frustum cone and the cylinder
  // derive their edge count from the tolerance, while the pyramids store it.
  static int32_t Edges(const TQGPrimitive_Entity& e) {
    return e.GetIntegerDisplayItem("edges", true)->GetValue();
  }
  static float Row(const TQGPrimitive_Entity& e, const char* name) {
    return e.GetFloatDisplayItem(name, true)->GetValue();
  }

  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
};

// Closed, outward, and holding exactly the volume and area the rows compute; both sides are
// compared to a millionth-scale share of the outer body (the rows are single precision).
void ExpectMeshMatchesRows(TQGPrimitive_Entity& e) {
  TQGM_BasicMesh mesh;
  e.BuildMesh(mesh);
  // Fatal, since the comparisons below say nothing about an empty mesh.
  ASSERT_GT(mesh.GetFaceCount(), 0);
  EXPECT_EQ(e.TriangleCount, mesh.GetFaceCount());
  EXPECT_TRUE(mesh.IsClosed());
  EXPECT_FALSE(mesh.HasFlippedFaces());
  float volume = 0;
  float area = 0;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  // The outer body holds at least the pyramid over its larger cap.
  const double n = PrimitiveFrustum::Edges(e);
  // The primitives with one radius call it "radius", the others have a top and a bottom one. The
  // false argument makes each lookup optional, so the same expression serves the whole family.
  const double r = std::max({e.GetFloatValue("radius", false), e.GetFloatValue("radius_top", false),
                             e.GetFloatValue("radius_bottom", false)});
  // The area of a regular polygon with n corners on a circle of radius r. For n = 4 and r = 10
  // this is 4 * 100 * 1 / 2 = 200.
  const double cap = n * r * r * std::sin(2 * Pi / n) / 2;
  const double outerVolume = cap * e.GetFloatValue("sizez", true) / 3;
  EXPECT_GT(volume, 0.0f);
  // The margin is measured against the outer body and not against the volume itself. A thin wall's
  // volume is a small difference of two large numbers, and their rounding errors do not shrink
  // with it.
  EXPECT_NEAR(volume, PrimitiveFrustum::Row(e, "volume"), 1e-5 * outerVolume);
  EXPECT_NEAR(area, PrimitiveFrustum::Row(e, "surface"), 1e-5 * cap);
}

TEST_F(PrimitiveFrustum, RegistryHoldsTheTableOrder) {
  const char* const names[] = {"box",    "pyramid", "frustumpyramid", "cylinder",
                               "cone",   "frustumcone", "sphere",     "ellipsoid",
                               "torus",  "ellipticaltorus"};
  // At least the box and the five members of the frustum family must be there. The names after
  // them are compared only as far as the handler holds them.
  ASSERT_GE(Registry.Count(), 6);
  for (int32_t i = 0; i < Registry.Count() && i < 10; ++i) EXPECT_EQ(Registry.Get(i)->Name, names[i]);
  // Every round primitive has both of its icons among the embedded resources.
  for (int32_t i = 1; i < Registry.Count() && i < 10; ++i) {
    const std::string& icon = Registry.Get(i)->IconName;
    EXPECT_NE(ProgramResourceList().Find(icon, "PNG"), nullptr) << icon;
    EXPECT_NE(ProgramResourceList().Find(icon + "_s", "PNG"), nullptr) << icon;
  }
  struct Identity {
    const char* name;
    const char* caption;
    const char* icon;
    int32_t color;
    const char* typeSetting;
  };
  // The last column matters to other tests too: the type setting has a different name from one
  // primitive to the next, which is why they ask GetTypeSettingName for it.
  const Identity identities[] = {
      {"pyramid", "Pyramid", "qgprimitive_pyramid", 0x0080FF, "pyramidtype"},
      {"frustumpyramid", "Frustum of Pyramid", "qgprimitive_frustumpyramid", 0x4C9B9B,
       "pyramidtype"},
      {"cylinder", "Cylinder", "qgprimitive_cylinder", 0x808080, "cylindertype"},
      {"cone", "Cone", "qgprimitive_cone", 0x0057D8, "conetype"},
      {"frustumcone", "Frustum of Cone", "qgprimitive_frustumcone", 0x004080, "conetype"},
  };
  for (const Identity& id : identities) {
    SCOPED_TRACE(id.name);
    auto& e = QGPrimitive_FrustumOf(Registry.Find(id.name));
    EXPECT_EQ(e.GetCaption(), id.caption);
    EXPECT_EQ(e.IconName, id.icon);
    EXPECT_EQ(e.GetIntegerValue("color", true), id.color);
    EXPECT_EQ(e.GetTypeSettingName(), id.typeSetting);
    EXPECT_EQ(e.TabKey, "QGPRIMITIVE_TAB_BASIC");
    // The objects have not been touched since construction, and their type is still solid, for
    // which the wall row is hidden.
    EXPECT_FALSE(e.GetDisplayItem("wallthickness", true)->Settings.Visible);
  }
}

TEST_F(PrimitiveFrustum, EveryLengthIsStoredWithThreeDecimals) {
  for (int32_t i = 1; i < Registry.Count() && i < 10; ++i) {
    TQGPrimitive_Entity& e = Fresh(Registry.Get(i)->Name);
    for (int32_t k = 0; k < e.SettingCount(); ++k) {
      auto* setting = dynamic_cast<TQGPrimitive_EntitySetting_Float*>(e.SettingByIndex(k));
      if (!setting) continue;
      const std::string text = setting->GetValueText();
      SCOPED_TRACE(e.Name + "/" + setting->Name + " " + text);
      // Must come before the size check: without a point, find returns the largest size_t and the
      // subtraction would give a meaningless length.
      ASSERT_NE(text.find('.'), std::string::npos);
      // The point and three digits make 4 characters, as in "100.000".
      EXPECT_EQ(text.size() - text.find('.'), 4u);
    }
  }
}

TEST_F(PrimitiveFrustum, RowsOfTheFrustumPyramidAndTheCone) {
  // Within this test the struct hides the fixture's Row function.
  struct Row {
    const char* name;
    const char* parent;
    const char* caption;
    bool expanded;
    uint8_t unitKind;
  };
  // The last column is the unit kind: 0 on lengths, 1 on the surface, 2 on the volume, 4 on counts
  // and 5 on rows that carry no unit. The order is the order of registration, so a child such as
  // the top diameter comes after its parent.
  const Row pyramid[] = {
      {"entity", "", "Frustum of Pyramid", true, 5},
      {"name", "entity", "Name", true, 5},
      {"color", "entity", "Color", true, 5},
      {"sizez", "entity", "Height", true, 0},
      {"height_partitions", "entity", "Height Partitions", false, 4},
      {"lateral_edgelength", "height_partitions", "Lateral Edge-length", true, 0},
      {"good_triangles", "entity", "Good Triangles", true, 5},
      {"edges", "entity", "Edges", true, 4},
      {"radius_top", "entity", "Top Radius", false, 0},
      {"diameter_top", "radius_top", "Top Diameter", true, 0},
      {"radius_bottom", "entity", "Bottom Radius", false, 0},
      {"diameter_bottom", "radius_bottom", "bottom Diameter", true, 0},
      {"pyramidtype", "entity", "Type", true, 5},
      {"wallthickness", "entity", "Wall Thickness", true, 0},
      {"volume", "entity", "Volume", true, 2},
      {"surface", "entity", "Surface", true, 1},
      {"triangles", "entity", "Triangles", true, 4},
  };
  const auto& fp = *Registry.Find("frustumpyramid");
  ASSERT_EQ(fp.DisplayItemCount(), static_cast<int32_t>(std::size(pyramid)));
  for (int32_t i = 0; i < fp.DisplayItemCount(); ++i) {
    const auto* item = fp.DisplayItemByIndex(i);
    SCOPED_TRACE(pyramid[i].name);
    EXPECT_EQ(item->Name, pyramid[i].name);
    // The first row is the caption row itself, which has no parent to compare.
    if (i > 0) EXPECT_EQ(item->GetParentName(), pyramid[i].parent);
    EXPECT_EQ(item->GetCaption(), pyramid[i].caption);
    EXPECT_EQ(item->Settings.Expanded, pyramid[i].expanded);
    EXPECT_EQ(item->Settings.UnitKind, pyramid[i].unitKind);
  }
  const char* const cone[] = {"entity",    "name",       "color",     "sizez",
                              "height_partitions", "lateral_edgelength", "good_triangles",
                              "radius",    "diameter",   "tolerance", "edges",
                              "conetype",  "wallthickness", "volume", "surface", "triangles"};
  const auto& c = *Registry.Find("cone");
  ASSERT_EQ(c.DisplayItemCount(), static_cast<int32_t>(std::size(cone)));
  for (int32_t i = 0; i < c.DisplayItemCount(); ++i) EXPECT_EQ(c.DisplayItemByIndex(i)->Name, cone[i]);
  // The cone computes its edges from the tolerance, so the count hangs beneath it. In the frustum
  // pyramid above, edges is a setting of its own and sits directly under the caption row.
  EXPECT_EQ(c.GetDisplayItem("edges", true)->GetParentName(), "tolerance");
  EXPECT_TRUE(c.GetDisplayItem("tolerance", true)->Settings.Expanded);
  EXPECT_FALSE(Registry.Find("cylinder")->GetDisplayItem("tolerance", true)->Settings.Expanded);
}

// The strongest check: every mesh of the family, over type, good triangles and partitions, is
// closed and outward and holds what the volume and surface rows say.
TEST_F(PrimitiveFrustum, EveryMeshIsClosedAndMatchesItsRows) {
  using TOverrides = std::vector<std::pair<const char*, float>>;
  // The values are applied to the defaults in the order given. That order counts where a radius
  // becomes 0, since the other one must be above 0 by then.
  struct Shape {
    const char* primitive;
    TOverrides values;
  };
  // The list covers a point at the top, a point at the bottom, a top wider than the bottom, equal
  // radii, the smallest edge count of 3 and a very large one, besides the plain defaults.
  const Shape shapes[] = {
      {"frustumpyramid", {}},
      {"frustumpyramid", {{"radius_top", 0}}},
      {"frustumpyramid", {{"radius_top", 50}, {"radius_bottom", 0}}},
      {"frustumpyramid", {{"radius_top", 100}, {"radius_bottom", 40}}},
      {"frustumpyramid", {{"radius_top", 3}, {"radius_bottom", 100}, {"edges", 7}}},
      {"frustumpyramid", {{"radius_top", 100}, {"radius_bottom", 4}, {"edges", 3}}},
      {"frustumpyramid", {{"radius_top", 100}, {"radius_bottom", 100}, {"edges", 4}}},
      {"frustumpyramid", {{"edges", 1500}}},
      {"pyramid", {}},
      {"pyramid", {{"radius", 50}, {"edges", 4}}},
      {"cone", {}},
      {"cone", {{"radius", 30}, {"sizez", 200}}},
      {"frustumcone", {}},
      {"frustumcone", {{"radius_top", 0}}},
      {"frustumcone", {{"radius_top", 50}, {"radius_bottom", 0}}},
      {"cylinder", {}},
      {"cylinder", {{"radius", 10}, {"sizez", 300}, {"wallthickness", 2}}},
  };
  const int32_t partitionCounts[] = {0, 3};
  for (const Shape& shape : shapes) {
    for (int32_t type = 0; type < 3; ++type) {
      for (int32_t good = 0; good < 4; ++good) {
        for (int32_t partitions : partitionCounts) {
          // The single-override shape with 1500 edges is recognised by its value and runs only
          // with plain triangles and no partitions, once for each type. The remaining combinations
          // would add much time for such a large mesh.
          if (shape.values.size() == 1 && shape.values[0].second == 1500 && (good != 0 || partitions))
            continue;
          TQGPrimitive_Entity& e = Fresh(shape.primitive);
          for (const auto& [name, value] : shape.values) {
            // The edge count of the pyramids is an integer setting and the other overrides are
            // floats, so the setter is chosen by asking whether an integer setting of that name
            // exists.
            if (e.GetIntegerSetting(name, false))
              e.SetIntegerValue(name, static_cast<int32_t>(value), true);
            else
              e.SetFloatValue(name, value, true);
          }
          // The type is set after the sizes, so the wall has to fit the changed body. The trace
          // below prints the wall that results.
          e.SetStringListIndex(QGPrimitive_FrustumOf(&e).GetTypeSettingName(), type, true);
          e.SetStringListIndex("good_triangles", good, true);
          e.SetIntegerValue("height_partitions", partitions, true);
          SCOPED_TRACE(testing::Message()
                       << shape.primitive << " " << shape.values.size() << " changes, type "
                       << type << ", good " << good << ", partitions " << partitions
                       << ", wall " << e.GetFloatValue("wallthickness", true));
          ExpectMeshMatchesRows(e);
        }
      }
    }
  }
}

TEST_F(PrimitiveFrustum, CavityOnTheCeilingWhenItsFloorRadiusIsExactlyZero) {
  // sl = -3/4 makes sqrt(1 + sl^2) - sl exactly 2, so the cavity's floor radius 5 - 10/2 is 0:
  // the mesher hangs a pyramid from the ceiling, and the volume row must count that pyramid.
  auto& e = Fresh("frustumpyramid");
  e.SetFloatValue("radius_top", 80, true);
  e.SetFloatValue("radius_bottom", 5, true);
  e.SetStringListIndex("pyramidtype", 1, true);
  // The arithmetic of this case needs exactly this wall and this bottom radius. If a coupling had
  // moved either of them, the cavity would not end in a point, so the test stops here.
  ASSERT_EQ(e.GetFloatValue("wallthickness", true), 10.0f);
  ASSERT_EQ(e.GetFloatValue("radius_bottom", true), 5.0f);
  const double n = 22;
  auto area = [&](double r) { return n * r * r * std::sin(2 * Pi / n) / 2; };
  // Volume of a frustum: a third of the height times the sum of both cap areas and their geometric
  // mean. The 22 in the area is the default edge count.
  const double outer = (area(80) + area(5) + std::sqrt(area(80) * area(5))) * 100 / 3;
  const double cavity = area(60) * 75 / 3;
  EXPECT_NEAR(Row(e, "volume"), outer - cavity, 1e-5 * outer);
  ExpectMeshMatchesRows(e);
}

TEST_F(PrimitiveFrustum, CavityOnTheFloorWhenItsCeilingRadiusIsExactlyZero) {
  // sl = 3/4 again, the other way up: the cavity's radius at the floor is 80 - 2 * 10 = 60 and
  // at the ceiling 60 - 80 * 3/4 = 0, so it is a pyramid standing on the floor.
  auto& e = Fresh("frustumpyramid");
  // The bottom is set before the top. Both end values differ from the defaults of 100 and 60, and
  // the wall of 10 is checked again below because the result depends on it.
  e.SetFloatValue("radius_bottom", 80, true);
  e.SetFloatValue("radius_top", 5, true);
  e.SetStringListIndex("pyramidtype", 1, true);
  ASSERT_EQ(e.GetFloatValue("wallthickness", true), 10.0f);
  const double n = 22;
  auto area = [&](double r) { return n * r * r * std::sin(2 * Pi / n) / 2; };
  const double outer = (area(80) + area(5) + std::sqrt(area(80) * area(5))) * 100 / 3;
  const double cavity = area(60) * 75 / 3;
  EXPECT_NEAR(Row(e, "volume"), outer - cavity, 1e-5 * outer);
  ExpectMeshMatchesRows(e);
}

TEST_F(PrimitiveFrustum, FrustumPyramidDefaultsAndBands) {
  auto& e = Fresh("frustumpyramid");
  TQGM_BasicMesh mesh;
  e.BuildMesh(mesh);
  // Two rings of 22 nodes and a centre in each cap make 46. The mantle has 2 triangles per edge
  // and each cap 1, so 44 + 44 = 88.
  EXPECT_EQ(mesh.GetNodeCount(), 46);
  EXPECT_EQ(mesh.GetFaceCount(), 88);
  EXPECT_EQ(Edges(e), 22);

  // Three partitions: four equal bands, the mantle's inner rings at a quarter of the height.
  e.SetIntegerValue("height_partitions", 3, true);
  TQGM_BasicMesh banded;
  e.BuildMesh(banded);
  EXPECT_EQ(banded.GetFaceCount(), 22 * 4 * 2 + 44);
  std::map<float, int> levels;
  // The height works as an exact float key because a quarter, a half and three quarters of 100
  // have no rounding error. The end levels hold 23 nodes, the ring and the cap's centre.
  for (int32_t i = 0; i < banded.GetNodeCount(); ++i) ++levels[banded.GetNode(i)->Z];
  EXPECT_EQ(levels, (std::map<float, int>{{0.0f, 23}, {25.0f, 22}, {50.0f, 22}, {75.0f, 22},
                                          {100.0f, 23}}));
  // Good side steps ignore the partitions and disable their rows.
  e.SetStringListIndex("good_triangles", 2, true);
  EXPECT_FALSE(e.GetDisplayItem("height_partitions", true)->Settings.Enabled);
  EXPECT_FALSE(e.GetDisplayItem("lateral_edgelength", true)->Settings.Enabled);
  // The partition count was kept while its rows were disabled, and choosing good caps brings the
  // rows back.
  e.SetStringListIndex("good_triangles", 1, true);
  EXPECT_TRUE(e.GetDisplayItem("height_partitions", true)->Settings.Enabled);

  // Good caps on 22 edges: rings of 11 and 6, then a fan, in each cap.
  e.SetIntegerValue("height_partitions", 0, true);
  TQGM_BasicMesh capped;
  e.BuildMesh(capped);
  // Each new ring has half the nodes of the one before, rounded up: 22, 11, 6. A strip between two
  // rings takes as many triangles as both have nodes together, and the last ring gets one per
  // node: 33 + 17 + 6 = 56 for a cap.
  EXPECT_EQ(capped.GetNodeCount(), 44 + 2 * (11 + 6 + 1));
  EXPECT_EQ(capped.GetFaceCount(), 44 + 2 * ((22 + 11) + (11 + 6) + 6));
}

TEST_F(PrimitiveFrustum, ShapeModeFollowsTheRadii) {
  auto& e = Fresh("frustumpyramid");
  auto& f = QGPrimitive_FrustumOf(&e);
  // The mode is 2 with two caps, 0 with the point at the top and 1 with the point at the bottom.
  EXPECT_EQ(f.GetShapeMode(), 2);
  e.SetFloatValue("radius_top", 0, true);
  EXPECT_EQ(e.GetFloatValue("radius_top", true), 0.0f);
  EXPECT_EQ(f.GetShapeMode(), 0);
  // Never both: the bottom keeps its registered lower limit, and the mode stays.
  e.SetFloatValue("radius_bottom", 0, true);
  EXPECT_EQ(e.GetFloatValue("radius_bottom", true),
            e.GetFloatSetting("radius_bottom", true)->Min);
  EXPECT_GT(e.GetFloatValue("radius_bottom", true), 0.0f);
  EXPECT_EQ(f.GetShapeMode(), 0);

  // The top has to be raised again first, because a bottom radius of 0 is refused as long as the
  // top is 0 too.
  e.SetFloatValue("radius_top", 50, true);
  e.SetFloatValue("radius_bottom", 0, true);
  EXPECT_EQ(f.GetShapeMode(), 1);
  TQGM_BasicMesh mesh;
  e.BuildMesh(mesh);
  // On its tip: the apex alone at z = 0, the base ring and its centre at z = h, around (50, 50).
  int atBottom = 0;
  int atTop = 0;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const auto* node = mesh.GetNode(i);
    if (node->Z == 0.0f) {
      ++atBottom;
      // The larger radius is 50, and the body is moved so that it starts at 0 in x and y. Its axis
      // therefore stands at (50, 50).
      EXPECT_EQ(node->X, 50.0f);
      EXPECT_EQ(node->Y, 50.0f);
    }
    if (node->Z == 100.0f) ++atTop;
  }
  EXPECT_EQ(atBottom, 1);
  EXPECT_EQ(atTop, 23);
  ExpectMeshMatchesRows(e);
}

TEST_F(PrimitiveFrustum, PyramidOfAnyRadiusHasOneApex) {
  // 50 lies below the temporary frustum pyramid's default top radius of 60.
  for (float radius : {80.0f, 50.0f, 30.0f}) {
    auto& e = Fresh("pyramid");
    e.SetFloatValue("radius", radius, true);
    TQGM_BasicMesh mesh;
    e.BuildMesh(mesh);
    int apexes = 0;
    for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
      const auto* node = mesh.GetNode(i);
      // The apex must be a single node on the axis. A top cap left over from the frustum pyramid
      // that does the building would show up as several nodes at this height.
      if (node->Z == 100.0f) {
        ++apexes;
        EXPECT_EQ(node->X, radius);
        EXPECT_EQ(node->Y, radius);
      }
    }
    EXPECT_EQ(apexes, 1) << radius;
    // Five base corners, the centre of the base and the apex make 7 nodes. Five triangles in the
    // base and five on the sides make 10.
    EXPECT_EQ(mesh.GetNodeCount(), 7);
    EXPECT_EQ(mesh.GetFaceCount(), 10);
  }
}

TEST_F(PrimitiveFrustum, ToleranceAndEdgeCount) {
  auto& cone = Fresh("cone");
  EXPECT_EQ(Edges(cone), 28);  // pi / arcsin(c) = 28.08
  cone.SetFloatValue("radius", 50, true);
  EXPECT_EQ(Edges(cone), 22);  // the tolerance stays, the count follows the radius
  EXPECT_EQ(cone.GetFloatValue("tolerance", true), 0.5f);
  // The limit is half the radius, so 25 is just allowed at radius 50. It gives pi / arccos(0.5) =
  // 3 edges, the fewest a base can have.
  cone.SetFloatValue("tolerance", 25, true);
  EXPECT_EQ(Edges(cone), 3);
  cone.SetFloatValue("tolerance", 1000, true);
  EXPECT_EQ(cone.GetFloatValue("tolerance", true), 25.0f);
  EXPECT_EQ(Edges(cone), 3);

  cone.SetFloatValue("radius", 80, true);
  auto* edges = cone.GetIntegerDisplayItem("edges", true);
  edges->SetValue(1500);  // asks for 0.000175, below the registered lower limit
  EXPECT_EQ(cone.GetFloatValue("tolerance", true), 0.001f);
  // The count shown comes from the stored tolerance and not from the number asked for: pi /
  // arccos(1 - 0.001 / 80) = 628.3.
  EXPECT_EQ(Edges(cone), 628);
  edges->SetValue(100);
  // Within the limits the way back is exact enough: 80 * (1 - cos(pi / 100)) = 0.0395, from which
  // 100 edges follow again.
  EXPECT_NEAR(cone.GetFloatValue("tolerance", true), 0.0395, 0.0001);
  EXPECT_EQ(Edges(cone), 100);
  edges->SetValue(2);
  EXPECT_EQ(Edges(cone), 3);

  EXPECT_EQ(Edges(Fresh("cylinder")), 22);
  auto& frustumCone = Fresh("frustumcone");
  EXPECT_EQ(Edges(frustumCone), 22);
  // Half the smaller radius, or half the other one when a radius is 0.
  EXPECT_EQ(frustumCone.GetFloatSetting("tolerance", true)->GetMax(), 30.0f);
  frustumCone.SetFloatValue("radius_top", 0, true);
  EXPECT_EQ(frustumCone.GetFloatSetting("tolerance", true)->GetMax(), 50.0f);
}

TEST_F(PrimitiveFrustum, WallLimitsFollowTypeAndShape) {
  auto& e = Fresh("frustumpyramid");
  auto* wall = e.GetFloatSetting("wallthickness", true);
  // The slanted side sets this bound: larger radius times height over slant length, 100 * 100 /
  // sqrt(100 * 100 + 40 * 40) = 10000 / 107.70 = 92.85.
  EXPECT_NEAR(wall->GetMax(), 92.85f, 0.01f);
  e.SetStringListIndex("pyramidtype", 1, true);
  EXPECT_TRUE(e.GetDisplayItem("wallthickness", true)->Settings.Visible);
  EXPECT_EQ(wall->Value, 10.0f);
  EXPECT_FLOAT_EQ(wall->GetMax(), 49.9985f);  // H/2 - m; the slanted bound is about 67.70
  e.SetStringListIndex("pyramidtype", 2, true);
  // A shell has no floor or ceiling wall, so the height no longer limits the wall and the slanted
  // bound is back in force.
  EXPECT_NEAR(wall->GetMax(), 92.85f, 0.01f);
  e.SetStringListIndex("pyramidtype", 0, true);
  EXPECT_FALSE(e.GetDisplayItem("wallthickness", true)->Settings.Visible);

  // A hollow cylinder keeps a wall at top and bottom, a shell only inside.
  auto& cylinder = Fresh("cylinder");
  cylinder.SetFloatValue("sizez", 60, true);
  cylinder.SetStringListIndex("cylindertype", 1, true);
  cylinder.SetFloatValue("wallthickness", 100, true);
  // Two walls must fit into the height of 60 with 0.001 to spare, which gives 59.999 / 2 =
  // 29.9995. The shell below is bounded by its radius of 50 alone, less 0.001.
  EXPECT_FLOAT_EQ(cylinder.GetFloatValue("wallthickness", true), 29.9995f);
  cylinder.SetStringListIndex("cylindertype", 2, true);
  cylinder.SetFloatValue("wallthickness", 100, true);
  EXPECT_FLOAT_EQ(cylinder.GetFloatValue("wallthickness", true), 49.999f);
}

TEST_F(PrimitiveFrustum, WallRaisesTheLowerLimitsItNeeds) {
  auto& fp = Fresh("frustumpyramid");
  fp.SetStringListIndex("pyramidtype", 2, true);  // shell, wall 10
  // The slant length over a height of 100 and a radius difference of 100 - 60 = 40, about 107.70.
  // The limits below are expressed with it because the wall is measured across the slanted side.
  const float L = std::sqrt(100.0f * 100.0f + 40.0f * 40.0f);
  EXPECT_FLOAT_EQ(fp.GetFloatSetting("sizez", true)->Min, L * 10 / 40 + 0.001f);
  // 107.70 * 10 / 100 + 0.001 = 10.771. This lower limit falls on the larger radius, while the
  // smaller one at the top keeps its registered 0.001.
  EXPECT_FLOAT_EQ(fp.GetFloatSetting("radius_bottom", true)->Min, L * 10 / 100 + 0.001f);
  EXPECT_FLOAT_EQ(fp.GetFloatSetting("radius_top", true)->Min, 0.001f);
  // The top the larger radius: the slanted bound uses it.
  auto& wide = Fresh("frustumpyramid");
  // The top goes up before the bottom comes down. The result is the default body turned over, so
  // the bound must be the same 92.85.
  wide.SetFloatValue("radius_top", 100, true);
  wide.SetFloatValue("radius_bottom", 60, true);
  EXPECT_NEAR(wide.GetFloatSetting("wallthickness", true)->GetMax(), 92.85f, 0.01f);

  auto& cone = Fresh("cone");
  cone.SetStringListIndex("conetype", 1, true);
  const float s = std::sqrt(100.0f * 100.0f + 80.0f * 80.0f);
  // The extra 10 is the floor of the hollow type, which takes one wall off the height before the
  // slanted part: 128.06 * 10 / 80 + 10 + 0.001 = 26.009.
  EXPECT_FLOAT_EQ(cone.GetFloatSetting("sizez", true)->Min, s * 10 / 80 + 10 + 0.001f);
  EXPECT_FLOAT_EQ(cone.GetFloatSetting("radius", true)->Min, s * 10 / 100 + 0.001f);
  EXPECT_FLOAT_EQ(cone.GetFloatDisplayItem("lateral_edgelength", true)->GetValue(), s);

  auto& cylinder = Fresh("cylinder");
  cylinder.SetStringListIndex("cylindertype", 1, true);
  // Floor and ceiling take 10 each and 0.001 must remain between them. The radius needs a single
  // wall, hence 10.001 below.
  EXPECT_FLOAT_EQ(cylinder.GetFloatSetting("sizez", true)->Min, 20.001f);
  EXPECT_FLOAT_EQ(cylinder.GetFloatSetting("radius", true)->Min, 10.001f);
  cylinder.SetStringListIndex("cylindertype", 2, true);
  // The cylinder's side is vertical, so without partitions the lateral edge is as long as the
  // height.
  EXPECT_FLOAT_EQ(cylinder.GetFloatDisplayItem("lateral_edgelength", true)->GetValue(), 100.0f);
}

TEST_F(PrimitiveFrustum, ToleranceLimitsHoldFromConstruction) {
  // Before any default is loaded the limits already follow the radii.
  TQGPrimitive_Handler_korvane fresh;
  const auto* cone = fresh.Find("cone")->GetFloatSetting("tolerance", true);
  EXPECT_EQ(cone->Max, 40.0f);
  EXPECT_EQ(cone->Min, 0.001f);
  const auto* frustumCone = fresh.Find("frustumcone")->GetFloatSetting("tolerance", true);
  EXPECT_EQ(frustumCone->Max, 30.0f);
  EXPECT_EQ(frustumCone->Min, 0.001f);
  auto& e = Fresh("frustumcone");
  // With the bottom at 0 the limit must follow the top radius: 50 / 2 = 25.
  e.SetFloatValue("radius_top", 50, true);
  e.SetFloatValue("radius_bottom", 0, true);
  EXPECT_EQ(e.GetFloatSetting("tolerance", true)->GetMax(), 25.0f);
}

TEST_F(PrimitiveFrustum, DiameterAndLateralEdgeLength) {
  auto& e = Fresh("frustumpyramid");
  auto* lateral = e.GetFloatDisplayItem("lateral_edgelength", true);
  const float length = std::sqrt(40.0f * 40.0f + 100.0f * 100.0f);
  EXPECT_FLOAT_EQ(lateral->GetValue(), length);
  // The row divides the whole slant by the length asked for and drops the fraction: 1 gives 1
  // partition here, and 3.5 below gives 3. With 3 partitions the side has four pieces.
  lateral->SetValue(length);  // the length shown adds one partition
  EXPECT_EQ(e.GetIntegerValue("height_partitions", true), 1);
  lateral->SetValue(0);  // would ask for unbounded partitions
  EXPECT_EQ(e.GetIntegerValue("height_partitions", true), 1);
  // Longer than the whole slant, the quotient falls below 1. The value is ignored, so the
  // partition count stays at 1 and does not fall to 0.
  lateral->SetValue(length + 1);
  EXPECT_EQ(e.GetIntegerValue("height_partitions", true), 1);
  lateral->SetValue(length / 3.5f);
  EXPECT_EQ(e.GetIntegerValue("height_partitions", true), 3);

  auto* diameter = e.GetFloatDisplayItem("diameter_top", true);
  EXPECT_EQ(diameter->GetValue(), 120.0f);
  diameter->SetValue(30000);  // above twice the upper limit: ignored
  EXPECT_EQ(e.GetFloatValue("radius_top", true), 60.0f);
  // An accepted diameter writes half its value to the radius, and the diameter row itself stores
  // nothing.
  diameter->SetValue(50);
  EXPECT_EQ(e.GetFloatValue("radius_top", true), 25.0f);

  // The single radius's diameter ignores a too small value instead of clamping it.
  auto& cone = Fresh("cone");
  // Half of this is 0.0005, below the radius's lower limit. Dropping it keeps the radius of 80,
  // where clamping would collapse the cone to its smallest size.
  cone.GetFloatDisplayItem("diameter", true)->SetValue(0.001f);
  EXPECT_EQ(cone.GetFloatValue("radius", true), 80.0f);
  cone.GetFloatDisplayItem("diameter", true)->SetValue(60);
  EXPECT_EQ(cone.GetFloatValue("radius", true), 30.0f);
}

TEST_F(PrimitiveFrustum, VolumeRowScalesEveryLength) {
  auto& e = Fresh("frustumcone");
  e.SetStringListIndex("conetype", 1, true);
  const float volume = Row(e, "volume");
  // Doubling the volume multiplies each length by the cube root of 2, about 1.26. The wall has to
  // grow along with the rest, from 10 to 12.6, or the hollow body would not reach the volume asked
  // for.
  e.GetFloatDisplayItem("volume", true)->SetValue(2 * volume);
  const float f = std::cbrt(2.0f);
  EXPECT_NEAR(e.GetFloatValue("sizez", true), 100 * f, 1e-3);
  EXPECT_NEAR(e.GetFloatValue("radius_top", true), 60 * f, 1e-3);
  EXPECT_NEAR(e.GetFloatValue("radius_bottom", true), 100 * f, 1e-3);
  EXPECT_NEAR(e.GetFloatValue("wallthickness", true), 10 * f, 1e-3);
  // No body has a negative surface, so the request is ignored and the lengths keep the values from
  // the step before.
  e.GetFloatDisplayItem("surface", true)->SetValue(-1);
  EXPECT_NEAR(e.GetFloatValue("sizez", true), 100 * f, 1e-3);
  // Read after the first scaling. A quarter of this area halves each length, so the expected sizes
  // are half of the already enlarged ones.
  const float area = Row(e, "surface");
  e.GetFloatDisplayItem("surface", true)->SetValue(area / 4);
  EXPECT_NEAR(e.GetFloatValue("sizez", true), 50 * f, 1e-3);
  EXPECT_NEAR(e.GetFloatValue("wallthickness", true), 5 * f, 1e-3);
}

// Elements ---------------------------------------------------------------------------------

class PrimitiveFrustumElements : public PrimitiveFrustum {
protected:
  // Adds n nodes on a circle around the origin in the plane z = 0, counterclockwise seen from
  // above. The ring merely points to nodes that live in the mesh, so the mesh must outlive it. The
  // first element tests also count on these being the first n nodes.
  static TQGPrimitive_FrustumPyramid::TRing Ring(TQGM_BasicMesh& mesh, int n, float r) {
    TQGPrimitive_FrustumPyramid::TRing ring;
    for (int i = 0; i < n; ++i) {
      auto* node = mesh.AddNode();
      node->X = static_cast<float>(r * std::cos(i * 2 * Pi / n));
      node->Y = static_cast<float>(r * std::sin(i * 2 * Pi / n));
      node->Z = 0;
      ring.push_back(node);
    }
    return ring;
  }
  // Built directly and not fetched by name, so its element methods can be called one at a time.
  // Those calls go between BeginElements, which gives them the mesh to work on, and EndElements.
  TQGPrimitive_FrustumPyramid Body{&Registry};
  TQGM_BasicMesh Mesh;
};

TEST_F(PrimitiveFrustumElements, UniformFractions) {
  Body.SetIntegerValue("height_partitions", 3, true);
  // The fractions include both ends: 3 partitions make 4 equal bands and therefore 5 values, and 0
  // partitions leave just the ends.
  EXPECT_EQ(Body.UniformFractions(), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
  Body.SetIntegerValue("height_partitions", 0, true);
  EXPECT_EQ(Body.UniformFractions(), (std::vector<float>{0, 1}));
}

TEST_F(PrimitiveFrustumElements, GoodSideFractions) {
  Body.BeginElements(Mesh, 1000000);
  // Shorter than its start edge: one step covers it.
  EXPECT_EQ(Body.GoodSideFractions({0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {10, 5, 0}),
            (std::vector<float>{0, 1}));
  // Two steps of 10 cover 15: [0, 0.5, 1] whatever the steps were.
  EXPECT_EQ(Body.GoodSideFractions({0, 0, 0}, {10, 0, 0}, {0, 15, 0}, {10, 15, 0}),
            (std::vector<float>{0, 0.5f, 1}));
  // A start edge of length 0 would never end.
  EXPECT_EQ(Body.GoodSideFractions({0, 0, 0}, {0, 0, 0}, {0, 15, 0}, {10, 15, 0}),
            (std::vector<float>{0, 1}));
  // Steps follow the width: 10, 10, 10 on a strip of 25, spread to thirds.
  const auto thirds = Body.GoodSideFractions({0, 0, 0}, {10, 0, 0}, {0, 25, 0}, {10, 25, 0});
  // Fatal because the next lines index the second and third entries.
  ASSERT_EQ(thirds.size(), 4u);
  EXPECT_FLOAT_EQ(thirds[1], 1.0f / 3);
  EXPECT_FLOAT_EQ(thirds[2], 2.0f / 3);
  // Towards an apex the steps shrink with the strip, down to a tenth of the start edge.
  const auto apex = Body.GoodSideFractions({0, 0, 0}, {10, 0, 0}, {5, 100, 0}, {5, 100, 0});
  // The strip is 100 long and narrows from 10 to 0. Steps of the starting width would need just
  // 10, so more than 10 entries alone does not prove shrinking steps. The loop adds that the
  // fractions rise strictly, which rules out bands of no height.
  EXPECT_GT(apex.size(), 10u);
  for (size_t i = 1; i < apex.size(); ++i) EXPECT_GT(apex[i], apex[i - 1]);
  Body.EndElements();
}

TEST_F(PrimitiveFrustumElements, CapsOfEveryRingSize) {
  struct Case {
    int n;
    int nodes;
    int triangles;
  };
  // Below 10 the good cap is the plain one; 10 gets an inner ring of 5 (15 triangles) and a
  // fan of 5; 11 an inner ring of 6 (17 triangles) and a fan of 6.
  const Case cases[] = {{3, 3, 1}, {4, 4, 2}, {5, 6, 5}, {9, 10, 9}, {10, 16, 20}, {11, 18, 23},
                        {22, 40, 56}};
  // Rings of 3 and 4 nodes are filled without a centre node, by 1 and 2 triangles. From 5 nodes on
  // a centre is added, which is why 5 gives 6 nodes and 5 triangles.
  for (const Case& c : cases) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.n << (flip ? " flipped" : ""));
      TQGM_BasicMesh mesh;
      const auto ring = Ring(mesh, c.n, 10);
      Body.SetStringListIndex("good_triangles", 1, true);
      Body.BeginElements(mesh, 1000000);
      Body.AddGoodCap(ring, {0, 0, 0}, flip);
      EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
      EXPECT_EQ(mesh.GetFaceCount(), c.triangles);
      // Closing the cap with a mantle to an apex gives a closed body, outward when the cap
      // faces -z under an apex above it or +z over an apex below it.
      auto* apex = mesh.AddNode();
      apex->Z = flip ? 10.0f : -10.0f;
      // The mantle gets the opposite flip of the cap. Both share the ring's edges, and two
      // neighbouring faces must run along a shared edge in opposite directions for the body to be
      // oriented consistently.
      Body.AddLateralToApex(ring, apex, !flip, false);
      Body.EndElements();
      ExpectClosedAndOutward(mesh);
    }
  }
  // The 11-ring's first step alone.
  const auto ring = Ring(Mesh, 11, 10);
  Body.SetStringListIndex("good_triangles", 1, true);
  Body.BeginElements(Mesh, 1000000);
  Body.AddGoodCap(ring, {0, 0, 0}, false);
  Body.EndElements();
  int innerRing = 0;
  // The first 11 nodes are the outer ring. Of the new ones the centre lies at radius 0 and is left
  // out, so the count is that of the inner ring: 11 / 2 rounded up.
  for (int32_t i = 11; i < Mesh.GetNodeCount(); ++i) {
    const auto* node = Mesh.GetNode(i);
    const float r = std::hypot(node->X, node->Y);
    if (r > 1e-3f) ++innerRing;
  }
  EXPECT_EQ(innerRing, 6);
}

TEST_F(PrimitiveFrustumElements, LateralAndBandWithoutPartitions) {
  const auto ring = Ring(Mesh, 6, 10);
  auto* apex = Mesh.AddNode();
  apex->Z = 10;
  Body.BeginElements(Mesh, 1000000);
  Body.AddLateralToApex(ring, apex, false, false);
  EXPECT_EQ(Mesh.GetNodeCount(), 7);
  EXPECT_EQ(Mesh.GetFaceCount(), 6);
  const auto upper = Ring(Mesh, 6, 5);
  // Taken after the upper ring has been added, so a later rise could come only from AddBand, which
  // must reuse the nodes of both rings.
  const int32_t nodes = Mesh.GetNodeCount();
  Body.AddBand(ring, upper, false, false, false);
  EXPECT_EQ(Mesh.GetNodeCount(), nodes);
  // Each of the 6 edges gives a quad of 2 triangles, 12 on top of the 6 that lead to the apex.
  EXPECT_EQ(Mesh.GetFaceCount(), 6 + 12);
  // Two nodes do not form a ring, and they do not match the 6 above. The call must leave the mesh
  // alone, so the count stays at 18.
  Body.AddBand(TQGPrimitive_FrustumPyramid::TRing(ring.begin(), ring.begin() + 2), upper, false,
               false, false);
  EXPECT_EQ(Mesh.GetFaceCount(), 18);
  Body.EndElements();
}

// The cap ------------------------------------------------------------------------------------

TEST_F(PrimitiveFrustum, LongThinConeWithSideStepsIsRefusedBeforeAnyNode) {
  auto& cone = Fresh("cone");
  cone.SetFloatValue("sizez", 10000, true);
  cone.SetFloatValue("radius", 0.01f, true);
  cone.SetFloatValue("tolerance", 0.001f, true);
  cone.SetStringListIndex("good_triangles", 2, true);
  // arccos(1 - 0.001 / 0.01) = 0.451 and pi / 0.451 = 6.97, hence 7. Each base edge is then only
  // 0.0087 long, and side steps of about that size along a slant of 10000 run into the millions.
  ASSERT_EQ(Edges(cone), 7);
  TQGM_BasicMesh mesh;
  try {
    cone.BuildMesh(mesh);
    ADD_FAILURE() << "not refused";
  } catch (const EQGPrimitiveTooManyTriangles& error) {
    EXPECT_EQ(error.Cap, QGPrimitive_DefaultMaxTriangleCount);
    EXPECT_GT(error.Count, error.Cap);
    // A search backwards from position 0 can match only at the very start, so this asks whether
    // the message begins with these words.
    EXPECT_EQ(std::string(error.what()).rfind("This part would have ", 0), 0u);
  }
  EXPECT_EQ(mesh.GetNodeCount(), 0);
  EXPECT_EQ(mesh.GetFaceCount(), 0);
  EXPECT_EQ(cone.TriangleCount, 0);

  // The same walk on a short cone is fine.
  cone.SetFloatValue("sizez", 1, true);
  TQGM_BasicMesh shortMesh;
  cone.BuildMesh(shortMesh);
  EXPECT_TRUE(shortMesh.IsClosed());
}

TEST_F(PrimitiveFrustum, TheUsersCapHoldsForEveryRoundPrimitive) {
  struct Case {
    const char* name;
    int32_t triangles;
  };
  // These are the triangle counts of the default bodies, for example 28 edges with 2 triangles
  // each for the cone and 22 with 4 each for the cylinder. A change of a default size or tolerance
  // has to be carried over to this table.
  const Case cases[] = {{"pyramid", 10},     {"frustumpyramid", 88}, {"cylinder", 88},
                        {"cone", 56},        {"frustumcone", 88},    {"sphere", 4760},
                        {"ellipsoid", 4514}, {"torus", 2200},        {"ellipticaltorus", 2150}};
  QGPrimitive_GetMaxTriangleCount();
  // The cap lives in the shared configuration and would otherwise carry over into later tests. The
  // guard puts the default back when the test ends, also if an exception leaves it early.
  const TScopeGuard restore([] {
    ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", QGPrimitive_DefaultMaxTriangleCount,
                           true);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Primitives that the handler does not hold are passed over, as in RegistryHoldsTheTableOrder.
    if (!Registry.Find(c.name)) continue;
    TQGPrimitive_Entity& e = Fresh(c.name);
    // Trying the exact count less one and then the exact count pins the boundary: the cap itself
    // is still allowed, and one triangle more is refused before a node is made.
    ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", c.triangles - 1, true);
    TQGM_BasicMesh refused;
    EXPECT_THROW(e.BuildMesh(refused), EQGPrimitiveTooManyTriangles);
    EXPECT_EQ(refused.GetNodeCount(), 0);
    ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", c.triangles, true);
    TQGM_BasicMesh built;
    e.BuildMesh(built);
    EXPECT_EQ(built.GetFaceCount(), c.triangles);
  }
}

TEST_F(PrimitiveFrustum, OnlyAFrustumEntityTakesATolerance) {
  TQGPrimitive_Handler registry;
  TQGPrimitive_Entity plain(&registry, "plain", "QGPRIMITIVE_TAB_BASIC", "X", "Y", 0);
  // FrustumOf returns a reference and so cannot answer with null for an entity of another type. It
  // throws instead.
  EXPECT_THROW(QGPrimitive_FrustumOf(&plain), EKorvane);
}

}  // namespace
