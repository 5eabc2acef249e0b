// The rhombicuboctahedron: its width row and the mesh it writes node by node.
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_Rhombenkuboktaeder.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the conversion between the stored edge length and the displayed width, then the closed
// body at several sizes, and last the order in which nodes, edges and faces are written. The
// fixture loads the defaults of the registry's entity, whose edge length of 100 the first width
// check relies on. Lengths are compared with tolerances that grow with the edge length, while
// nodes are compared by identity.
class PrimitiveRhombicuboctahedron : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEnglish();
    Body = Registry.Find("Rhombenkuboktaeder");
    ASSERT_NE(Body, nullptr);
    Body->LoadDefaults();
  }
  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
  TQGPrimitive_Entity* Body = nullptr;
};

// Works on the two end nodes of the edge, so the result does not depend on the edge's direction.
float Length(const TMeshEdgeRecord* edge) {
  return std::hypot(edge->Node1->X - edge->Node2->X, edge->Node1->Y - edge->Node2->Y,
                    edge->Node1->Z - edge->Node2->Z);
}

TEST_F(PrimitiveRhombicuboctahedron, RowsAndTheWidth) {
  const char* const rows[] = {"entity",           "name",     "color", "di_length",
                              "prop_edge_length", "triangles"};
  ASSERT_EQ(Body->DisplayItemCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Body->DisplayItemByIndex(i)->Name, rows[i]);
  EXPECT_EQ(Body->GetDisplayItem("prop_edge_length", true)->GetParentName(), "di_length");
  EXPECT_EQ(Body->GetDisplayItem("di_length", true)->GetCaption(), "Length");
  EXPECT_EQ(Body->GetDisplayItem("prop_edge_length", true)->GetCaption(), "Triangle Edge Length");
  auto* width = Body->GetFloatDisplayItem("di_length", true);
  // The width is (1 + sqrt 2) times the edge length, so an edge of 100 shows as 241.421.
  EXPECT_EQ(width->GetValueText(), "241.421");
  width->SetValue(241.42135f);
  EXPECT_NEAR(Body->GetFloatValue("prop_edge_length", true), 100, 1e-4);
  // 10000 / 2.41421 would be an edge of about 4142. The edge is clamped to its limit of 1000 and
  // the row then shows the width of that edge, not the number typed. The lower end works alike:
  // 0.001 ends at an edge of 0.01.
  width->SetValue(10000);
  EXPECT_EQ(Body->GetFloatValue("prop_edge_length", true), 1000.0f);
  EXPECT_EQ(width->GetValueText(), "2414.214");
  width->SetValue(0.001f);
  EXPECT_EQ(Body->GetFloatValue("prop_edge_length", true), 0.01f);
  EXPECT_EQ(width->GetValueText(), "0.024");
}

TEST_F(PrimitiveRhombicuboctahedron, EveryEdgeLengthGivesTheSameClosedBody) {
  // The smallest and the largest edge length allowed are both in the list, so tolerances are
  // relative: l for lengths and l cubed for the volume.
  for (float length : {0.01f, 1.0f, 100.0f, 1000.0f}) {
    SCOPED_TRACE(length);
    Body->SetFloatValue("prop_edge_length", length, true);
    TQGM_BasicMesh mesh;
    Body->BuildMesh(mesh);
    EXPECT_EQ(mesh.GetNodeCount(), 24);
    // 48 solid edges plus one diagonal for each of the 18 squares. The faces are 2 x 18 + 8 = 44,
    // and 24 - 66 + 44 = 2 as Euler's formula asks of a closed body.
    EXPECT_EQ(mesh.GetEdgeCount(), 66);
    EXPECT_EQ(mesh.GetFaceCount(), 44);
    EXPECT_EQ(Body->TriangleCount, 44);
    ExpectClosedAndOutward(mesh);
    const double l = length;
    EXPECT_NEAR(VolumeAndArea(mesh).Volume, (12 + 10 * std::sqrt(2.0)) / 3 * l * l * l,
                1e-5 * l * l * l);
    // The 48 solid edges have the edge length; the 18 diagonals added after them cross the
    // squares from their first to their third corner.
    for (int32_t i = 0; i < 48; ++i) EXPECT_NEAR(Length(mesh.GetEdge(i)), l, 1e-5 * l) << i;
    for (int32_t i = 48; i < 66; ++i)
      EXPECT_NEAR(Length(mesh.GetEdge(i)), l * std::sqrt(2.0), 1e-5 * l) << i;
    const TNodeBounds b = NodeBounds(mesh);
    for (int k = 0; k < 3; ++k) {
      // Half the width, (1 + sqrt 2) / 2 = 1.2071 edge lengths, on both sides of the origin along
      // all three axes.
      EXPECT_NEAR(b.Low[k], -1.2071067811865475 * l, 1e-5 * l);
      EXPECT_NEAR(b.High[k], 1.2071067811865475 * l, 1e-5 * l);
    }
  }
  // The first square's diagonal runs from corner 0 to corner 2 (the node of its fourth and
  // first edge to that of its second and third); its triangles are (0, 1, 2) and (0, 2, 3).
  TQGM_BasicMesh mesh;
  Body->BuildMesh(mesh);
  // Index 48 is the first edge after the solid ones. These checks pin the order of writing, which
  // the counts and the volume above would not notice if it changed.
  const TMeshEdgeRecord* diagonal = mesh.GetEdge(48);
  EXPECT_EQ(diagonal->Node1, mesh.GetNode(0));
  EXPECT_EQ(diagonal->Node2, mesh.GetNode(2));
  TMeshNodeRecord* corners[3];
  QGM_GetFaceNodes(mesh.GetFace(0), corners[0], corners[1], corners[2]);
  EXPECT_EQ(corners[0], mesh.GetNode(0));
  EXPECT_EQ(corners[1], mesh.GetNode(1));
  EXPECT_EQ(corners[2], mesh.GetNode(2));
  // The last triangle is (20, 0, 8).
  QGM_GetFaceNodes(mesh.GetFace(43), corners[0], corners[1], corners[2]);
  EXPECT_EQ(corners[0], mesh.GetNode(20));
  EXPECT_EQ(corners[1], mesh.GetNode(0));
  EXPECT_EQ(corners[2], mesh.GetNode(8));
}

}  // namespace
