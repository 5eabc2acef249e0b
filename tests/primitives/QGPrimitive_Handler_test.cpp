// The registry of the sixteen built-in primitives and the meshes they build at their defaults.
#include "primitives/QGPrimitive_Handler.h"

#include "foundation/ProgramResources.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Builds the primitive registry anew for each test and compares what it hands out with
// hand-written tables. One test reads names, looks and row trees straight after construction.
// Another loads the defaults first, then checks how values print, which rows are editable and the
// ranges of integer settings. The last takes primitives by name, loads their defaults, builds a
// mesh and measures it. English must be loaded before the registry is constructed, because
// captions are compared as English text.
class PrimitiveRegistry : public ::testing::Test {
 protected:
  // The name setting takes the caption in the language loaded when the primitive is made.
  PrimitiveRegistry() : Registry((LoadEnglish(), TQGPrimitive_Handler_korvane())) {}
  // Members are constructed in the order of declaration, so the store exists before the registry
  // and outlives it. Keep it above Registry.
  TScopedPrimitiveStore Store;
  // Initialised through a comma expression: LoadEnglish() runs first, its result is dropped, and
  // only then is the handler made.
  TQGPrimitive_Handler_korvane Registry;
};

TEST_F(PrimitiveRegistry, SixteenPrimitivesInTheTablesOrderWithTheirLooks) {
  // The tab column holds only the end of the key: "BASIC" is compared as "QGPRIMITIVE_TAB_BASIC".
  struct Row {
    const char* name;
    const char* tab;
    const char* caption;
    const char* description;
    const char* icon;
    int32_t color;
  };
  // The position matters: row i is compared with Registry.Get(i), so a new primitive has to be
  // entered here at its registry index.
  const Row rows[] = {
      {"box", "BASIC", "Box", "A Box", "qgprimitive_box", 0x808080},
      {"pyramid", "BASIC", "Pyramid", "An even Pyramid", "qgprimitive_pyramid", 0x0080FF},
      {"frustumpyramid", "BASIC", "Frustum of Pyramid", "An even Frustum of Pyramid",
       "qgprimitive_frustumpyramid", 0x4C9B9B},
      {"cylinder", "BASIC", "Cylinder", "An even Cylinder", "qgprimitive_cylinder", 0x808080},
      {"cone", "BASIC", "Cone", "An even Cone", "qgprimitive_cone", 0x0057D8},
      {"frustumcone", "BASIC", "Frustum of Cone", "An even Frustum of Cone",
       "qgprimitive_frustumcone", 0x004080},
      {"sphere", "BASIC", "Sphere", "A Sphere", "qgprimitive_sphere", 0x004080},
      {"ellipsoid", "BASIC", "Ellipsoid", "An Ellipsoid", "qgprimitive_ellipsoid", 0x78B4F0},
      {"torus", "BASIC", "Torus", "A Torus", "qgprimitive_torus", 0x808080},
      {"ellipticaltorus", "BASIC", "Elliptical Torus", "An Elliptical Torus",
       "qgprimitive_elliptical_torus", 0x4C9B9B},
      {"helix", "BASIC", "Helix", "A Helix", "qgprimitive_helix", 0x4C9B9B},
      {"Rhombenkuboktaeder", "BASIC", "Rhombicuboctahedron", "A fix Rhombicuboctahedron",
       "qgprimitive_Rhombenkuboktaeder", 0x004080},
      {"moebiusstrip", "MATH", "Möbius Strip", "A Möbius Strip", "qgprimitive_moebiusstrip",
       0x808080},
      {"kleinbottle", "MATH", "Klein Bottle", "A Klein Bottle", "qgprimitive_klein_bottle",
       0x0080FF},
      {"mengersponge", "MATH", "Menger Sponge", "A Menger Sponge", "qgprimitive_menger_sponge",
       0x4C9B9B},
      {"sierpinskipyramid", "MATH", "Sierpinski Pyramid", "A Sierpinski Pyramid",
       "qgprimitive_sierpinski_pyramid", 0x4C9B9B}};
  // Fatal on purpose, since the loop below dereferences Get(i) for 16 indices without a null
  // check.
  ASSERT_EQ(Registry.Count(), 16);
  for (int32_t i = 0; i < 16; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    TQGPrimitive_Entity* e = Registry.Get(i);
    EXPECT_EQ(e->Name, row.name);
    // Lookup by name has to return the very object found by index, not an equal one.
    EXPECT_EQ(Registry.Find(row.name), e);
    EXPECT_EQ(e->Owner, &Registry);
    EXPECT_EQ(e->TabKey, std::string("QGPRIMITIVE_TAB_") + row.tab);
    EXPECT_EQ(e->GetCaption(), row.caption);
    EXPECT_EQ(e->GetDescription(), row.description);
    EXPECT_EQ(e->IconName, row.icon);
    // No LoadDefaults() has run in this test, so colour and name are the values the primitive
    // holds from its construction.
    EXPECT_EQ(e->GetIntegerValue("color", true), row.color);
    EXPECT_EQ(e->GetTextValue("name", true), row.caption);
    EXPECT_NE(ProgramResourceList().Find(row.icon, "PNG"), nullptr);
    EXPECT_NE(ProgramResourceList().Find(std::string(row.icon) + "_s", "PNG"), nullptr);
    // Every row has a caption in English and the tree finds its parent.
    for (int32_t k = 0; k < e->DisplayItemCount(); ++k) {
      TQGPrimitive_EntityDisplayItem* item = e->DisplayItemByIndex(k);
      // A caption equal to its key counts as untranslated. The same comparison is used for units
      // and list items below.
      EXPECT_NE(item->GetCaption(), item->CaptionKey) << item->Name;
      EXPECT_FALSE(item->GetCaption().empty()) << item->Name;
      if (!item->Settings.UnitKey.empty())
        EXPECT_NE(item->GetUnitText(), item->Settings.UnitKey) << item->Name;
      // String lists offer translated items.
      if (auto* list = e->GetStringListSetting(item->Name, false))
        for (const std::string& key : list->Items) EXPECT_NE(e->Translate(key), key) << key;
      // Row 0 is the root and has no parent to look up, hence k > 0.
      if (k > 0) EXPECT_NE(e->GetDisplayItem(item->GetParentName(), false), nullptr) << item->Name;
    }
  }
  EXPECT_EQ(Registry.Get(0)->Name, "box");
  EXPECT_EQ(Registry.Get(15)->Name, "sierpinskipyramid");
  // The one name with capitals is found only as it is written.
  EXPECT_NE(Registry.Find("Rhombenkuboktaeder"), nullptr);
  // Checked in both directions: a capital may be neither dropped, as here, nor added, as in the
  // next line.
  EXPECT_EQ(Registry.Find("rhombenkuboktaeder"), nullptr);
  EXPECT_EQ(Registry.Find("Helix"), nullptr);
}

// Lengths and their computed rows keep three decimals, the helix's turns and the bottle's neck
// percentage two; the triangle count is a number of "#"; the counts' limits.
TEST_F(PrimitiveRegistry, DecimalsUnitsFlagsAndLimitsOfTheNewRows) {
  for (const char* name : {"helix", "Rhombenkuboktaeder", "moebiusstrip", "kleinbottle",
                           "mengersponge", "sierpinskipyramid"}) {
    TQGPrimitive_Entity* e = Registry.Find(name);
    e->LoadDefaults();
    for (int32_t k = 0; k < e->DisplayItemCount(); ++k) {
      // Rows of other kinds give null here and are skipped, so integer, text and list rows are not
      // held to a number of decimals.
      auto* item = dynamic_cast<TQGPrimitive_EntityDisplayItem_Float*>(e->DisplayItemByIndex(k));
      if (!item) continue;
      const std::string text = item->GetValueText();
      SCOPED_TRACE(std::string(name) + "/" + item->Name + " " + text);
      const bool two = item->Name == "turns" || item->Name == "neck_thickness";
      // Has to stop the test when there is no point, because the subtraction below would otherwise
      // work with npos.
      ASSERT_NE(text.find('.'), std::string::npos);
      // Counts the characters after the point: "57.500" has size 6 and its point at 2, so 6 - 2 -
      // 1 = 3; "1.50" gives 4 - 1 - 1 = 2.
      EXPECT_EQ(text.size() - text.find('.') - 1, two ? 2u : 3u);
    }
    EXPECT_EQ(e->GetDisplayItem("triangles", true)->GetUnitText(), "#") << name;
    // Every row can be edited but the computed counts and lengths; each has its picture.
    for (int32_t k = 1; k < e->DisplayItemCount(); ++k) {
      TQGPrimitive_EntityDisplayItem* item = e->DisplayItemByIndex(k);
      const bool computed = item->Name == "triangles" || item->Name == "trianglelength";
      // Compared for equality, so it fails both for a locked input row and for an editable
      // computed one.
      EXPECT_EQ(item->Settings.Enabled, !computed) << name << "/" << item->Name;
      EXPECT_FALSE(item->IconName.empty()) << name << "/" << item->Name;
    }
  }
  // The Sierpinski pyramid's count shows its edge length below it.
  EXPECT_TRUE(
      Registry.Find("sierpinskipyramid")->GetDisplayItem("triangles", true)->Settings.Expanded);

  struct Limits {
    const char* primitive;
    const char* setting;
    int32_t min;
    int32_t max;
  };
  const Limits limits[] = {
      {"helix", "gearnumber", 1, 5},          {"moebiusstrip", "tang_edges", 4, 1500},
      {"moebiusstrip", "rad_edges", 1, 1500}, {"moebiusstrip", "turns", 0, 100},
      {"kleinbottle", "rad_edges", 10, 1500}, {"kleinbottle", "tang_edges", 10, 1500}};
  for (const Limits& l : limits) {
    auto* setting = Registry.Find(l.primitive)->GetIntegerSetting(l.setting, true);
    EXPECT_EQ(setting->GetMin(), l.min) << l.primitive << "/" << l.setting;
    EXPECT_EQ(setting->GetMax(), l.max) << l.primitive << "/" << l.setting;
  }
}

// Every primitive at its defaults: triangles and nodes, closed, oriented, and the mesh's own
// signed volume and area (summed in double, returned single).
TEST_F(PrimitiveRegistry, EveryPrimitiveBuildsItsDefaultMesh) {
  // Volume of a rhombicuboctahedron with edge a is (12 + 10√2) / 3 · a³. With a = 100 that is
  // about 8714045; its area in the table uses a² = 1e4 in the same way.
  const double rhombi = (12 + 10 * std::sqrt(2.0)) / 3 * 1e6;
  // Closed and oriented are separate because the Klein bottle has no border edge and still cannot
  // be given one consistent outside.
  struct Case {
    const char* name;
    int32_t faces;
    int32_t nodes;
    bool closed;
    bool oriented;
    double volume;  // 0: not compared (an open or one-sided surface)
    double area;
  };
  // Several rows can be checked by hand. The box is a cube of edge 100: 6 · 100² = 60000. The
  // sponge keeps 20 of 27 small cubes and shows 72 squares of side 100 / 3, so 144 triangles and
  // an area of 80000. The Sierpinski row fits a single pyramid of height 100 on an equilateral
  // triangle of side 150. Nodes - edges + faces, with 1.5 edges per triangle, gives 252 - 750 +
  // 500 = 2 for the helix and 3500 - 10500 + 7000 = 0 for the bottle.
  const Case cases[] = {
      {"box", 48, 26, true, true, 1000000, 60000},
      {"helix", 500, 252, true, true, 108197.53, 23575.09},
      {"Rhombenkuboktaeder", 44, 24, true, true, rhombi, (18 + 2 * std::sqrt(3.0)) * 1e4},
      {"moebiusstrip", 160, 100, false, false, 0, 9469.21},
      {"kleinbottle", 7000, 3500, true, false, 0, 9981.87},
      {"mengersponge", 144, 64, true, true, 1e6 * 20 / 27, 80000},
      {"sierpinskipyramid", 4, 4, true, true, 324759.526, 34261.592}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQGPrimitive_Entity* e = Registry.Find(c.name);
    ASSERT_NE(e, nullptr);
    e->LoadDefaults();
    TQGM_BasicMesh mesh;
    e->BuildMesh(mesh);
    EXPECT_EQ(mesh.GetFaceCount(), c.faces);
    EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
    EXPECT_EQ(mesh.IsClosed(), c.closed);
    // One-sided surfaces must report flipped faces: somewhere along the strip or bottle,
    // neighbouring triangles disagree in direction.
    EXPECT_EQ(mesh.HasFlippedFaces(), !c.oriented);
    const TVolumeAndArea v = VolumeAndArea(mesh);
    // The tolerance is relative, to allow for single precision: 2 for the box's volume of 1000000,
    // and 0.12 for its area of 60000.
    if (c.volume != 0) EXPECT_NEAR(v.Volume, c.volume, 2e-6 * c.volume);
    EXPECT_NEAR(v.Area, c.area, 2e-6 * c.area);
    // Read after the build, so the number shown to the user is held against the same count as the
    // mesh itself.
    EXPECT_EQ(e->GetIntegerDisplayItem("triangles", true)->GetValue(), c.faces);
  }
}

}  // namespace
