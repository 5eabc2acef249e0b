// The box primitive: its five types, its meshes and the couplings of its settings.
#include "primitives/QGPrimitive_Box.h"
#include "primitives/QGPrimitive_Builder.h"
#include "primitives/QGPrimitive_Handler.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Drives a box through its named settings and display rows, then compares the meshes it builds
// with the figures those rows report. The tests start from a solid box with sides of 100, a wall
// of 10 and a triangle length of 50. Sizes, type and wall thickness limit one another, so the
// order in which a test sets them is part of what it checks. The triangle cap lives in the
// process-wide config store, not in the fixture, so a test that changes it must put it back.
class PrimitiveBox : public ::testing::Test {
protected:
  // Runs after Registry and Box are constructed. The caption checks need the English table.
  void SetUp() override { LoadEnglish(); }

  // Each size is clamped on its own against the minimum in force at that moment. With a thick wall
  // in place a small size may not be taken: a hollow box with a wall of 30 turns 10 into 60.001.
  void SetSizes(float x, float y, float z) {
    Box.SetFloatValue("sizex", x, true);
    Box.SetFloatValue("sizey", y, true);
    Box.SetFloatValue("sizez", z, true);
  }
  float Size(const char* name) const { return Box.GetFloatValue(name, true); }
  float MinOf(const char* name) const { return Box.GetFloatSetting(name, true)->Min; }
  float Volume() const { return Box.GetFloatDisplayItem("volume", true)->GetValue(); }
  float Surface() const { return Box.GetFloatDisplayItem("surface", true)->GetValue(); }

  // Builds, checks the mesh is closed and outward, and that its volume and area (summed in
  // double) match the rows'.
  int Build(TQGM_BasicMesh& mesh) {
    // The mesh should be passed in empty, since the counts below are those of the whole mesh.
    Box.BuildMesh(mesh);
    ExpectClosedAndOutward(mesh);
    float volume = 0;
    float area = 0;
    mesh.GetVolumeAndArea(volume, area, nullptr);
    // The tolerance is relative: for a volume of 1,000,000 it allows a difference of 10.
    EXPECT_NEAR(volume, Volume(), 1e-5 * Volume());
    EXPECT_NEAR(area, Surface(), 1e-5 * Surface());
    EXPECT_EQ(Box.TriangleCount, mesh.GetFaceCount());
    return mesh.GetFaceCount();
  }

  // Declared before Box, which is given its address: members are constructed in this order and
  // destroyed in reverse, so the registry outlives the box.
  TQGPrimitive_Handler Registry;
  TQGPrimitive_Box Box{&Registry};
};

TEST_F(PrimitiveBox, ConstructedSettingsAndRows) {
  const char* const settings[] = {"name",    "color",         "sizex",         "sizey",
                                  "sizez",   "boxtype",       "wallthickness", "trianglelength"};
  ASSERT_EQ(Box.SettingCount(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Box.SettingByIndex(i)->Name, settings[i]);
  struct Row {
    const char* name;
    const char* caption;
    const char* icon;
    bool enabled;
    uint8_t unitKind;
  };
  const Row rows[] = {
      {"entity", "Box", "QGPRIMITIVE_BOX_CAPTION", true, 5},
      {"name", "Name", "option_text", true, 5},
      {"color", "Color", "option_palette", true, 5},
      {"sizex", "Length", "option_length", true, 0},
      {"sizey", "Width", "option_length", true, 0},
      {"sizez", "Height", "option_length", true, 0},
      {"boxtype", "Type", "option_general", true, 5},
      {"wallthickness", "Wall Thickness", "option_length", true, 0},
      {"trianglelength", "Triangle Edge Length", "option_length", true, 0},
      {"volume", "Volume", "option_general", true, 2},
      {"surface", "Surface", "option_general", true, 1},
      {"triangles", "Triangles", "option_general", false, 4},
  };
  // Twelve rows are the root, the eight settings in their own order, and the three results volume,
  // surface and triangles. The assertion keeps the loop from indexing past either list.
  ASSERT_EQ(Box.DisplayItemCount(), 12);
  for (int i = 0; i < 12; ++i) {
    const auto* item = Box.DisplayItemByIndex(i);
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(item->Name, rows[i].name);
    EXPECT_EQ(item->GetCaption(), rows[i].caption);
    EXPECT_EQ(item->IconName, rows[i].icon);
    EXPECT_EQ(item->Settings.Enabled, rows[i].enabled);
    EXPECT_EQ(item->Settings.UnitKind, rows[i].unitKind);
    if (i > 0) EXPECT_EQ(item->GetParentName(), "entity");
    EXPECT_EQ(item->Settings.MarksChanged, i > 1) << "the root and the name leave the mesh alone";
  }
  const auto* wall = Box.GetFloatSetting("wallthickness", true);
  EXPECT_EQ(wall->Value, 10.0f);
  EXPECT_EQ(wall->Min, 0.001f);
  // Half of the side of 100, less 0.001. It is compared with float tolerance because it comes from
  // a calculation.
  EXPECT_FLOAT_EQ(wall->Max, 49.999f);
  EXPECT_EQ(Box.GetFloatSetting("sizex", true)->Max, 10000.0f);
  EXPECT_EQ(Box.GetFloatSetting("trianglelength", true)->Value, 50.0f);
}

TEST_F(PrimitiveBox, DefaultMeshOfEveryType) {
  struct Case {
    int type;
    int nodes;
    int triangles;
    float volume;
    float surface;
  };
  // With two pieces a side, the solid has 6 faces of 8 triangles, 48 in all. Type 1 adds an inner
  // shell of side 80, so its volume is 1,000,000 - 512,000 = 488,000 and its surface 60,000 +
  // 38,400. Types 2 to 4 are open along one axis: the volume is 100 * (10,000 - 6,400) = 360,000,
  // and the surface is 40,000 outside, 32,000 inside and 7,200 for the two end rings.
  const Case cases[] = {
      {0, 26, 48, 1000000, 60000},  {1, 52, 96, 488000, 98400},   {2, 72, 144, 360000, 79200},
      {3, 72, 144, 360000, 79200},  {4, 72, 144, 360000, 79200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Box.SetStringListIndex("boxtype", c.type, true);
    EXPECT_EQ(Volume(), c.volume);
    EXPECT_EQ(Surface(), c.surface);
    TQGM_BasicMesh mesh;
    EXPECT_EQ(Build(mesh), c.triangles);
    EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
    float volume = 0;
    float area = 0;
    mesh.GetVolumeAndArea(volume, area, nullptr);
    // Build has already held the mesh against the rows; this holds it against the table, so rows
    // and mesh cannot be wrong together.
    EXPECT_NEAR(volume, c.volume, 1e-5 * c.volume);
  }
}

TEST_F(PrimitiveBox, EveryTypeStaysClosedForAnyTriangleLength) {
  // Unequal sizes and a wall that is no multiple of the length, so that every quadrilateral
  // of every type is split differently along its two sides.
  const float lengths[] = {100.0f, 34.0f, 33.3f, 13.0f, 7.0f};
  for (int type = 0; type < 5; ++type) {
    for (float length : lengths) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", length " << length);
      // The box carries over from pass to pass, so every setting is given again. At length 13 the
      // sides of 100, 80 and 60 need 8, 7 and 5 pieces.
      SetSizes(100.0f, 80.0f, 60.0f);
      Box.SetStringListIndex("boxtype", type, true);
      Box.SetFloatValue("wallthickness", 7.5f, true);
      Box.SetFloatValue("trianglelength", length, true);
      TQGM_BasicMesh mesh;
      Build(mesh);
    }
  }
}

TEST_F(PrimitiveBox, TriangleLengthSetsThePieces) {
  struct Case {
    float length;
    int nodes;
    int triangles;
  };
  // 100 / 33.3 is just above 3: four pieces a side.
  const Case cases[] = {{100, 8, 12}, {50, 26, 48}, {34, 56, 108}, {33.3f, 98, 192}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Box.SetFloatValue("trianglelength", c.length, true);
    TQGM_BasicMesh mesh;
    EXPECT_EQ(Build(mesh), c.triangles);
    EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
  }
  // The corners come first, in the corner order.
  TQGM_BasicMesh mesh;
  // The length is still 33.3 from the last case, so the corners are looked for at the front of 98
  // nodes, not in a mesh that has only corners.
  Box.BuildMesh(mesh);
  const float corners[8][3] = {{0, 0, 0},       {100, 0, 0},     {100, 100, 0}, {0, 100, 0},
                               {0, 0, 100},     {100, 0, 100},   {100, 100, 100},
                               {0, 100, 100}};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(mesh.GetNode(k)->X, corners[k][0]) << k;
    EXPECT_EQ(mesh.GetNode(k)->Y, corners[k][1]) << k;
    EXPECT_EQ(mesh.GetNode(k)->Z, corners[k][2]) << k;
  }
}

TEST_F(PrimitiveBox, HollowBoxIsTwoShells) {
  Box.SetStringListIndex("boxtype", 1, true);
  TQGM_BasicMesh mesh;
  Build(mesh);
  // The cavity's nodes follow the corners: (t, t, t) to (x - t, y - t, z - t).
  EXPECT_EQ(mesh.GetNode(8)->X, 10.0f);
  // Node 14 is 8 + 6, the cavity's counterpart of corner 6, so its z is 100 - 10.
  EXPECT_EQ(mesh.GetNode(14)->Z, 90.0f);
  bool closed = false;
  const float outer = mesh.GetShellVolume(mesh.GetFace(0), 1, nullptr, closed, nullptr);
  EXPECT_TRUE(closed);
  EXPECT_NEAR(outer, 1000000.0f, 1.0f);
  // The outer shell uses faces 0 to 47, so face 48 is the first of the cavity. Its faces point
  // into the hollow, which makes the volume negative: -(80 * 80 * 80). Added to the outer shell it
  // leaves the 488,000 of the volume row.
  const float cavity = mesh.GetShellVolume(mesh.GetFace(48), 2, nullptr, closed, nullptr);
  EXPECT_TRUE(closed);
  EXPECT_NEAR(cavity, -512000.0f, 1.0f) << "turned inside out";
}

TEST_F(PrimitiveBox, WallThicknessLimitFollowsSizesAndType) {
  SetSizes(100, 100, 60);
  // The limit is half the shortest side that the walls cross, less 0.001. Type 2 leaves out x,
  // type 3 y and type 4 z, so only type 4 escapes the 60 here and gets 100 / 2 - 0.001.
  const float wanted[] = {29.999f, 29.999f, 29.999f, 29.999f, 49.999f};
  for (int type = 0; type < 5; ++type) {
    Box.SetStringListIndex("boxtype", type, true);
    EXPECT_FLOAT_EQ(Box.GetFloatSetting("wallthickness", true)->GetMax(), wanted[type]) << type;
    Box.SetFloatValue("wallthickness", 80.0f, true);
    EXPECT_FLOAT_EQ(Box.GetFloatValue("wallthickness", true), wanted[type]) << type;
    // Without this the last type would leave a wall of 49.999, whose minima of 99.999 for x and y
    // would keep the next SetSizes from reaching 70.
    Box.SetFloatValue("wallthickness", 10.0f, true);
  }
  // Along y and x the limits differ when the sizes do.
  SetSizes(100, 70, 90);
  const float across[] = {34.999f, 34.999f, 34.999f, 44.999f, 34.999f};
  for (int type = 0; type < 5; ++type) {
    Box.SetStringListIndex("boxtype", type, true);
    EXPECT_FLOAT_EQ(Box.GetFloatSetting("wallthickness", true)->GetMax(), across[type]) << type;
  }
  SetSizes(60, 100, 100);
  const float alongX[] = {29.999f, 29.999f, 49.999f, 29.999f, 29.999f};
  for (int type = 0; type < 5; ++type) {
    Box.SetStringListIndex("boxtype", type, true);
    EXPECT_FLOAT_EQ(Box.GetFloatSetting("wallthickness", true)->GetMax(), alongX[type]) << type;
  }
}

TEST_F(PrimitiveBox, WallThicknessSetsTheSizesMinima) {
  struct Case {
    int type;
    float x, y, z;
  };
  // A side crossed by two walls of 30 must be at least 60.001; a side along the opening, or any
  // side of a solid box, may go down to 0.003. Type 1 comes again at the end to show that the
  // minima return.
  const Case cases[] = {
      {1, 60.001f, 60.001f, 60.001f}, {0, 0.003f, 0.003f, 0.003f},
      {2, 0.003f, 60.001f, 60.001f},  {3, 60.001f, 0.003f, 60.001f},
      {4, 60.001f, 60.001f, 0.003f},  {1, 60.001f, 60.001f, 60.001f},
  };
  Box.SetStringListIndex("boxtype", 1, true);
  Box.SetFloatValue("wallthickness", 30.0f, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Box.SetStringListIndex("boxtype", c.type, true);
    EXPECT_FLOAT_EQ(MinOf("sizex"), c.x);
    EXPECT_FLOAT_EQ(MinOf("sizey"), c.y);
    EXPECT_FLOAT_EQ(MinOf("sizez"), c.z);
    EXPECT_EQ(Box.GetDisplayItem("wallthickness", true)->Settings.Visible, c.type != 0);
  }
  // A hollow box's sizes stay above the walls.
  Box.SetFloatValue("sizex", 10.0f, true);
  EXPECT_FLOAT_EQ(Size("sizex"), 60.001f);
  // A size already below the new minimum keeps its old one.
  Box.SetStringListIndex("boxtype", 0, true);
  Box.SetFloatValue("sizex", 50.0f, true);
  Box.SetStringListIndex("boxtype", 1, true);
  // The wall of 30 would ask for 60.001, but the side is already 50, so the minimum stays at 0.003
  // and the size is not forced up.
  EXPECT_FLOAT_EQ(MinOf("sizex"), 0.003f);
}

TEST_F(PrimitiveBox, VolumeAndSurfaceRowsScaleTheBox) {
  auto* volume = Box.GetFloatDisplayItem("volume", true);
  auto* surface = Box.GetFloatDisplayItem("surface", true);
  // The sides grow by the cube root of the volume ratio: 8,000,000 / 1,000,000 is 8, so they
  // double.
  volume->SetValue(8000000.0f);
  EXPECT_EQ(Size("sizex"), 200.0f);
  EXPECT_EQ(Size("sizey"), 200.0f);
  EXPECT_EQ(Size("sizez"), 200.0f);
  EXPECT_EQ(Box.GetFloatValue("wallthickness", true), 10.0f) << "a solid box has no wall";
  // Zero and negative targets are ignored, and the current volume gives a factor of 1.
  for (float target : {0.0f, -5.0f, 8000000.0f}) {
    volume->SetValue(target);
    EXPECT_EQ(Size("sizex"), 200.0f) << target;
  }
  // Surface scales by the square root: 60,000 / 240,000 is a quarter, so the sides are halved.
  surface->SetValue(60000.0f);
  EXPECT_EQ(Size("sizey"), 100.0f);
  for (float target : {0.0f, -1.0f}) {
    surface->SetValue(target);
    EXPECT_EQ(Size("sizey"), 100.0f) << target;
  }

  Box.SetStringListIndex("boxtype", 1, true);
  // In a hollow box the wall scales along with the sides, here from 10 to 20, which keeps the
  // proportions and so gives exactly eight times the volume.
  volume->SetValue(8.0f * 488000.0f);
  EXPECT_EQ(Size("sizez"), 200.0f);
  EXPECT_EQ(Box.GetFloatValue("wallthickness", true), 20.0f);
  volume->SetValue(488000.0f);
  EXPECT_EQ(Size("sizez"), 100.0f);
  EXPECT_EQ(Box.GetFloatValue("wallthickness", true), 10.0f);
}

TEST_F(PrimitiveBox, ScalingOrderDecidesWhichLimitBites) {
  // Growing, the wall goes first and meets its limit from the old sizes.
  Box.SetStringListIndex("boxtype", 1, true);
  Box.SetFloatValue("wallthickness", 45.0f, true);
  auto* volume = Box.GetFloatDisplayItem("volume", true);
  // The factor is 2, so the wall wants 90, but the sides are still 100 and hold it at 49.999. The
  // sides then double freely.
  volume->SetValue(8.0f * Volume());
  EXPECT_EQ(Size("sizex"), 200.0f);
  EXPECT_FLOAT_EQ(Box.GetFloatValue("wallthickness", true), 49.999f);

  // Shrinking, the sizes go first and meet the minima of the old wall.
  Box.SetFloatValue("wallthickness", 90.0f, true);
  SetSizes(200, 200, 200);
  // The factor is a half, so the sides want 100, but the wall of 90 holds them at 2 * 90 + 0.001.
  // The wall is halved afterwards, and the box ends up larger than asked for.
  volume->SetValue(Volume() / 8.0f);
  EXPECT_FLOAT_EQ(Size("sizex"), 180.001f);
  EXPECT_EQ(Box.GetFloatValue("wallthickness", true), 45.0f);
}

TEST_F(PrimitiveBox, TriangleLengthNeverExceedsTheLongestSide) {
  auto* length = Box.GetFloatSetting("trianglelength", true);
  Box.SetFloatValue("sizey", 300.0f, true);
  Box.SetFloatValue("trianglelength", 1000.0f, true);
  EXPECT_EQ(length->Value, 300.0f);
  Box.SetFloatValue("sizey", 100.0f, true);
  // Shrinking a side lowers the limit at once but leaves the stored length alone; only the next
  // assignment clamps it.
  EXPECT_EQ(length->Value, 300.0f) << "until it is clamped again";
  EXPECT_EQ(length->GetMax(), 100.0f);
  Box.SetFloatValue("trianglelength", 300.0f, true);
  EXPECT_EQ(length->Value, 100.0f);
}

TEST_F(PrimitiveBox, TooManyTrianglesBuildNothingAndKeepTheSettings) {
  QGPrimitive_GetMaxTriangleCount();
  TQGM_BasicMesh first;
  Box.BuildMesh(first);
  EXPECT_EQ(Box.TriangleCount, 48);
  // 10,000-mm sides in 0.001-mm pieces would be about 6 * 10^15 triangles.
  SetSizes(10000, 10000, 10000);
  Box.SetFloatValue("trianglelength", 0.001f, true);
  TQGM_BasicMesh mesh;
  EXPECT_THROW(Box.BuildMesh(mesh), EQGPrimitiveTooManyTriangles);
  EXPECT_EQ(Box.TriangleCount, 0);
  EXPECT_EQ(mesh.GetFaceCount(), 0);
  // The eight corners are added before the count is refused, so after the exception the mesh is
  // not empty: it has nodes but no faces.
  EXPECT_EQ(mesh.GetNodeCount(), 8);
  EXPECT_EQ(Box.GetFloatValue("trianglelength", true), 0.001f);

  // The cap is the user's: lowered below 48, the default box is refused too.
  SetSizes(100, 100, 100);
  Box.SetFloatValue("trianglelength", 50.0f, true);
  ConfigHandler().SetInt(QGPrimitive_MaxTriangleGroup, QGPrimitive_MaxTriangleKey, 47, true);
  TQGM_BasicMesh capped;
  EXPECT_THROW(Box.BuildMesh(capped), EQGPrimitiveTooManyTriangles);
  // The cap is inclusive: 47 refuses the 48 triangles of the default box, 48 lets them through.
  ConfigHandler().SetInt(QGPrimitive_MaxTriangleGroup, QGPrimitive_MaxTriangleKey, 48, true);
  TQGM_BasicMesh exact;
  Box.BuildMesh(exact);
  EXPECT_EQ(Box.TriangleCount, 48);
  // The store outlasts this fixture, so a low cap left behind would make later builds throw.
  ConfigHandler().SetInt(QGPrimitive_MaxTriangleGroup, QGPrimitive_MaxTriangleKey, 10000000, true);
}

TEST_F(PrimitiveBox, RegistryBoxBuildsLikeAnyOther) {
  // Here the box comes from the handler by name instead of from the fixture. The 48 triangles are
  // those of a default solid box, the same as for one constructed directly.
  TQGPrimitive_Handler_korvane registry;
  TQGM_BasicMesh mesh;
  registry.Find("box")->BuildMesh(mesh);
  EXPECT_EQ(mesh.GetFaceCount(), 48);
}

}  // namespace
