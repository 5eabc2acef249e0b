// The Klein bottle: its closed one-sided tube, the scale from the height and the diameter row.
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_KleinBottle.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PrimitiveKleinBottle : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEnglish();
    Bottle = Registry.Find("kleinbottle");
    ASSERT_NE(Bottle, nullptr);
    Bottle->LoadDefaults();
  }
  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
  TQGPrimitive_Entity* Bottle = nullptr;
};

TEST_F(PrimitiveKleinBottle, DefaultBottle) {
  const char* const rows[] = {"entity",   "name",           "color",     "sizez",      "radius",
                              "diameter", "neck_thickness", "rad_edges", "tang_edges", "triangles"};
  ASSERT_EQ(Bottle->DisplayItemCount(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Bottle->DisplayItemByIndex(i)->Name, rows[i]);
  EXPECT_EQ(Bottle->GetDisplayItem("diameter", true)->GetParentName(), "radius");
  EXPECT_EQ(Bottle->GetDisplayItem("neck_thickness", true)->GetUnitText(), "%");

  TQGM_BasicMesh mesh;
  Bottle->BuildMesh(mesh);
  EXPECT_EQ(mesh.GetFaceCount(), 7000);
  EXPECT_EQ(Bottle->TriangleCount, 7000);
  EXPECT_EQ(mesh.GetNodeCount(), 3500);
  // Every edge in exactly two faces; one-sided, so the faces cannot all agree.
  EXPECT_TRUE(mesh.IsClosed());
  EXPECT_EQ(mesh.GetEdgeCount(), 10500);
  EXPECT_TRUE(mesh.HasFlippedFaces());
  const TNodeBounds b = NodeBounds(mesh);
  EXPECT_NEAR(b.Low[2], -46.7, 0.05);
  EXPECT_NEAR(b.High[2], 53.8, 0.05);
  EXPECT_NEAR(b.Low[1], -12.9, 0.05);
  EXPECT_NEAR(b.High[1], 12.9, 0.05);
  // The closing seam joins node j of the last ring to node (25 - j) mod 50 of ring 0, the one
  // the reflection v -> pi - v puts nearest to it.
  for (int32_t j = 0; j < 50; ++j) {
    const TMeshNodeRecord* p = mesh.GetNode(69 * 50 + j);
    int32_t nearest = -1;
    float best = 1e30f;
    for (int32_t i = 0; i < 50; ++i) {
      const TMeshNodeRecord* a = mesh.GetNode(i);
      const float d = std::hypot(p->X - a->X, p->Y - a->Y, p->Z - a->Z);
      if (d < best) {
        best = d;
        nearest = i;
      }
    }
    EXPECT_EQ(nearest, (75 - j) % 50) << j;
  }
  // Ring 0 lies just past u = 0, at the bottom of the spine (z = -2.5 x 18.6) with radius 7.
  double z = 0;
  for (int i = 0; i < 50; ++i) z += mesh.GetNode(i)->Z / 50.0;
  EXPECT_NEAR(z, -46.5, 0.01);
  EXPECT_NEAR(mesh.GetNode(0)->Y, 0, 1e-4);
  // 0.001 past the opening the tube is wider by the factor 1 + 0.85 sin 0.001.
  EXPECT_NEAR(mesh.GetNode(12)->Y, 7 * (1 + 0.85 * 0.001) * std::sin(2 * 3.14159265 * 12 / 50),
              1e-4);
}

TEST_F(PrimitiveKleinBottle, ScaleFromTheHeightAndTheDiameterRow) {
  // A height equal to the radius would scale by 0: the scale is 1, and the spine stays 5 high.
  Bottle->SetFloatValue("radius", 12, true);
  Bottle->SetFloatValue("sizez", 12, true);
  TQGM_BasicMesh unit;
  Bottle->BuildMesh(unit);
  EXPECT_TRUE(unit.IsClosed());
  double z = 0;
  for (int i = 0; i < 50; ++i) z += unit.GetNode(i)->Z / 50.0;
  EXPECT_NEAR(z, -2.5, 0.01);
  // Neck 100 %: the tube keeps its radius everywhere.
  Bottle->SetFloatValue("neck_thickness", 100, true);
  Bottle->SetFloatValue("sizez", 100, true);
  Bottle->SetFloatValue("radius", 7, true);
  TQGM_BasicMesh even;
  Bottle->BuildMesh(even);
  EXPECT_NEAR(NodeBounds(even).High[1], 7 * std::sin(2 * 3.14159265 * 12 / 50), 1e-4);

  auto* diameter = Bottle->GetFloatDisplayItem("diameter", true);
  diameter->SetValue(30);
  EXPECT_EQ(Bottle->GetFloatValue("radius", true), 15.0f);
  diameter->SetValue(250);
  EXPECT_EQ(Bottle->GetFloatValue("radius", true), 15.0f);
  EXPECT_EQ(diameter->GetValue(), 30.0f);
}

}  // namespace
