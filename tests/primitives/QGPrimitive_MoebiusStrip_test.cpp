// The Moebius strip: its band, the seam that joins it after its half turns, and the couplings of
// radii, band width, turns and tangential edges.
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_MoebiusStrip.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds the band through the registry's entity and checks topology, extents and the way one
// setting moves the limits of another. A fresh fixture serves each test: the entity is looked up,
// loaded with its defaults, edited by setting name and then meshed or read back. Edits carry over
// inside a test, so later checks rest on the values left by earlier ones.
class PrimitiveMoebiusStrip : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEnglish();
    Strip = Registry.Find("moebiusstrip");
    ASSERT_NE(Strip, nullptr);
    Strip->LoadDefaults();
  }
  // Declared before the registry, so the store is in place when the primitives are built and is
  // still there when they are destroyed.
  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
  TQGPrimitive_Entity* Strip = nullptr;
};

struct TBorder {
  int32_t Loops;
  int32_t Edges;
};

// Reads a border loop as a hole of the mesh. The faceless edge count and the border length are
// only there because the statistics call fills three results.
TBorder Border(TQGM_BasicMesh& mesh) {
  int32_t edges = 0;
  int32_t faceless = 0;
  float length = 0;
  mesh.GetBorderStatistics(edges, faceless, length);
  return {mesh.GetHoleCount(), edges};
}

TEST_F(PrimitiveMoebiusStrip, DefaultBandHasOneBorderLoop) {
  const char* const rows[] = {"entity",     "name",      "color",      "radius_x",
                              "diameter_x", "radius_y",  "diameter_y", "band_width",
                              "tang_edges", "rad_edges", "turns",      "triangles"};
  ASSERT_EQ(Strip->DisplayItemCount(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Strip->DisplayItemByIndex(i)->Name, rows[i]);
  EXPECT_EQ(Strip->GetDisplayItem("diameter_y", true)->GetParentName(), "radius_y");
  EXPECT_FALSE(Strip->GetDisplayItem("radius_x", true)->Settings.Expanded);

  TQGM_BasicMesh mesh;
  Strip->BuildMesh(mesh);
  // 20 tangential by 4 radial edges give 80 quads of two triangles. The nodes are 20 rows of 5:
  // the seam reuses the first row instead of adding a twenty-first.
  EXPECT_EQ(mesh.GetFaceCount(), 160);
  EXPECT_EQ(Strip->TriangleCount, 160);
  EXPECT_EQ(mesh.GetNodeCount(), 100);
  const TBorder border = Border(mesh);
  EXPECT_EQ(border.Loops, 1);
  EXPECT_EQ(border.Edges, 40);
  // One-sided: the faces disagree along the seam.
  EXPECT_TRUE(mesh.HasFlippedFaces());
  const TNodeBounds b = NodeBounds(mesh);
  EXPECT_NEAR(b.Low[0], -30, 1e-4);
  EXPECT_NEAR(b.High[0], 180, 1e-4);
  EXPECT_NEAR(b.Low[1], 62.929, 1e-3);
  EXPECT_NEAR(b.High[1], 177.071, 1e-3);
  EXPECT_NEAR(b.Low[2], 10, 1e-4);
  EXPECT_NEAR(b.High[2], 30, 1e-4);
}

TEST_F(PrimitiveMoebiusStrip, EvenTurnsAreOrientableWithTwoBorders) {
  struct Case {
    int32_t turns;
    int32_t radial;
    int32_t loops;
    bool flipped;
  };
  // An odd number of half turns joins one rim to the other, leaving a single loop of 40 edges with
  // flipped faces. An even number leaves two loops of 20, so the edge total is 40 either way.
  const Case cases[] = {{0, 4, 2, false}, {2, 4, 2, false}, {1, 4, 1, true},
                        {3, 4, 1, true},  {1, 1, 1, true},  {4, 1, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.turns << " half turns, " << c.radial << " radial");
    Strip->SetIntegerValue("turns", c.turns, true);
    Strip->SetIntegerValue("rad_edges", c.radial, true);
    TQGM_BasicMesh mesh;
    Strip->BuildMesh(mesh);
    EXPECT_EQ(mesh.GetFaceCount(), 2 * 20 * c.radial);
    const TBorder border = Border(mesh);
    EXPECT_EQ(border.Loops, c.loops);
    EXPECT_EQ(border.Edges, 40);
    EXPECT_EQ(mesh.HasFlippedFaces(), c.flipped);
    EXPECT_FALSE(mesh.IsClosed());
  }
  // Without a turn the band is a flat ring in the plane z = band width.
  Strip->SetIntegerValue("turns", 0, true);
  TQGM_BasicMesh flat;
  Strip->BuildMesh(flat);
  EXPECT_EQ(NodeBounds(flat).Low[2], 20.0f);
  EXPECT_EQ(NodeBounds(flat).High[2], 20.0f);
}

TEST_F(PrimitiveMoebiusStrip, TurnsRaiseTheTangentialEdges) {
  auto* tang = Strip->GetIntegerSetting("tang_edges", true);
  EXPECT_EQ(tang->GetMin(), 4);
  Strip->SetIntegerValue("turns", 30, true);
  // The lower limit is turns + 3, so 30 turns need 33 edges and pull the default 20 up. Fewer
  // turns lower the limit but leave the value where it is.
  EXPECT_EQ(tang->Value, 33);
  EXPECT_EQ(tang->GetMin(), 33);
  Strip->SetIntegerValue("tang_edges", 10, true);
  EXPECT_EQ(tang->Value, 33);
  Strip->SetIntegerValue("turns", 0, true);
  EXPECT_EQ(tang->Value, 33);
  EXPECT_EQ(tang->GetMin(), 3);
  Strip->SetIntegerValue("tang_edges", 3, true);
  EXPECT_EQ(tang->Value, 3);
  Strip->SetIntegerValue("turns", 1, true);
  EXPECT_EQ(tang->Value, 4);
}

TEST_F(PrimitiveMoebiusStrip, BandWidthAndRadiiBoundEachOther) {
  auto* band = Strip->GetFloatSetting("band_width", true);
  EXPECT_EQ(band->GetMax(), 100.0f);
  Strip->SetFloatValue("band_width", 500, true);
  EXPECT_EQ(band->Value, 100.0f);
  Strip->SetFloatValue("radius_y", 500, true);
  // The band may be twice the smaller radius: the limit of 100 came from radius_y, and once that
  // grows, radius_x = 100 sets it at 200.
  EXPECT_EQ(band->GetMax(), 200.0f);
  Strip->SetFloatValue("band_width", 500, true);
  EXPECT_EQ(band->Value, 200.0f);

  Strip->SetFloatValue("band_width", 20, true);
  for (const char* radius : {"radius_x", "radius_y"}) {
    // The coupling also runs the other way: a band of 20 keeps both radii at 10 or more, half its
    // width.
    Strip->SetFloatValue(radius, 1, true);
    EXPECT_EQ(Strip->GetFloatValue(radius, true), 10.0f) << radius;
  }
  auto* diameter = Strip->GetFloatDisplayItem("diameter_x", true);
  diameter->SetValue(40);
  EXPECT_EQ(Strip->GetFloatValue("radius_x", true), 20.0f);
  // A diameter whose half lies outside the radius limits is dropped whole, unlike a radius, which
  // is clamped. 19 would mean 9.5, so the radius stays 20 and does not become 10.
  diameter->SetValue(19);  // below twice the lower limit 10
  EXPECT_EQ(Strip->GetFloatValue("radius_x", true), 20.0f);
  diameter->SetValue(20001);
  EXPECT_EQ(Strip->GetFloatValue("radius_x", true), 20.0f);
  EXPECT_EQ(diameter->GetValue(), 40.0f);
}

}  // namespace
