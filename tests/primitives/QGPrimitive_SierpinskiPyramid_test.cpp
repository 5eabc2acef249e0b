// The Sierpinski pyramid: its computed rows, the step limit, and the smallest pyramids it meshes.
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_SierpinskiPyramid.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

namespace {

// Compares the computed rows with the mesh that is really built, for both bases and several steps,
// then checks the order of nodes, the limits that tie steps to lengths, and scaling by volume or
// surface. The fixture loads the defaults: triangular base, step 0, base length 150 and height
// 100. Steps are chosen by list index, and a choice may be refused depending on the lengths set
// before it, so the order of edits matters.
class PrimitiveSierpinski : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEnglish();
    Pyramid = Registry.Find("sierpinskipyramid");
    ASSERT_NE(Pyramid, nullptr);
    Pyramid->LoadDefaults();
  }
  // The row computes its number from the settings on each call, so it can be read directly after
  // an edit without building a mesh.
  float Row(const char* name) const { return Pyramid->GetFloatDisplayItem(name, true)->GetValue(); }

  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
  TQGPrimitive_Entity* Pyramid = nullptr;
};

// Each smallest pyramid writes its faces one after the other: within each group of that many
// faces every edge is run once in each direction.
void ExpectEachPyramidClosed(const TQGM_BasicMesh& mesh, int32_t facesPerPyramid) {
  // A fatal failure here leaves only this helper, and the calling test goes on. A count that
  // divides evenly keeps the inner loop from reading past the last face.
  ASSERT_EQ(mesh.GetFaceCount() % facesPerPyramid, 0);
  for (int32_t first = 0; first < mesh.GetFaceCount(); first += facesPerPyramid) {
    std::map<std::pair<TMeshNodeRecord*, TMeshNodeRecord*>, int> runs;
    for (int32_t f = first; f < first + facesPerPyramid; ++f) {
      TMeshNodeRecord* n[3];
      QGM_GetFaceNodes(mesh.GetFace(f), n[0], n[1], n[2]);
      // Keyed by start and end node, so the two directions of an edge are counted apart; the
      // modulo closes the triangle from its third corner to its first.
      for (int k = 0; k < 3; ++k) ++runs[{n[k], n[(k + 1) % 3]}];
    }
    for (const auto& [edge, count] : runs) {
      EXPECT_EQ(count, 1) << "pyramid from face " << first;
      const auto back = runs.find({edge.second, edge.first});
      EXPECT_TRUE(back != runs.end() && back->second == 1) << "pyramid from face " << first;
    }
  }
}

TEST_F(PrimitiveSierpinski, RowsOfTheDefaultsAndOfOneStep) {
  const char* const rows[] = {"entity",  "name",       "color",         "steps",
                              "base",    "baselength", "sizez",         "volume",
                              "surface", "triangles",  "trianglelength"};
  ASSERT_EQ(Pyramid->DisplayItemCount(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(Pyramid->DisplayItemByIndex(i)->Name, rows[i]);
  EXPECT_FALSE(Pyramid->GetDisplayItem("trianglelength", true)->Settings.Enabled);
  EXPECT_EQ(Pyramid->GetDisplayItem("trianglelength", true)->GetParentName(), "triangles");
  EXPECT_EQ(Pyramid->GetStringListSetting("steps", true)->Count, 8);
  EXPECT_EQ(Pyramid->Translate(Pyramid->GetStringListSetting("steps", true)->GetItemKey(7)),
            "Step 7");

  struct Case {
    int32_t base;
    int32_t steps;
    int32_t nodes;
    int32_t triangles;
    double volume;
    double surface;
    double triangleLength;
  };
  // Each step halves the copies. The triangular base makes 4 of them, so the volume changes by 4/8
  // and the surface by 4/4, which keeps it at 34261.592. The square base makes 5, so 750000 x 5/8
  // = 468750 and 60000 x 5/4 = 75000.
  const Case cases[] = {
      {0, 0, 4, 4, 324759.526, 34261.592, 132.288},  {0, 1, 10, 16, 162379.763, 34261.592, 66.144},
      {0, 2, 34, 64, 81189.882, 34261.592, 33.072},  {1, 0, 5, 6, 750000, 60000, 145.774},
      {1, 1, 14, 30, 468750, 75000, 72.887},         {1, 2, 55, 150, 292968.75, 93750, 36.444},
      {1, 3, 252, 750, 183105.469, 117187.5, 18.222}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << " steps " << c.steps);
    Pyramid->SetStringListIndex("base", c.base, true);
    Pyramid->SetStringListIndex("steps", c.steps, true);
    EXPECT_NEAR(Row("volume"), c.volume, 1e-6 * c.volume);
    EXPECT_NEAR(Row("surface"), c.surface, 1e-6 * c.surface);
    EXPECT_NEAR(Row("trianglelength"), c.triangleLength, 0.001);
    EXPECT_EQ(Pyramid->GetIntegerDisplayItem("triangles", true)->GetValue(), c.triangles);
    // An impossible count put in beforehand shows that building does not write this field here;
    // the number of triangles comes from the row instead.
    Pyramid->TriangleCount = -5;
    TQGM_BasicMesh mesh;
    Pyramid->BuildMesh(mesh);
    EXPECT_EQ(Pyramid->TriangleCount, -5);
    EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
    EXPECT_EQ(mesh.GetFaceCount(), c.triangles);
    EXPECT_TRUE(mesh.IsClosed());
    EXPECT_FALSE(mesh.HasFlippedFaces());
    ExpectEachPyramidClosed(mesh, c.base == 0 ? 4 : 6);
    // The mesh holds what the rows say: touching copies are counted twice in the surface.
    const TVolumeAndArea v = VolumeAndArea(mesh);
    // Looser than the 1e-6 used for the rows, because the mesh adds up single-precision nodes.
    EXPECT_NEAR(v.Volume, c.volume, 1e-5 * c.volume);
    EXPECT_NEAR(v.Area, c.surface, 1e-5 * c.surface);
    const TNodeBounds b = NodeBounds(mesh);
    EXPECT_EQ(b.Low[0], 0.0f);
    EXPECT_EQ(b.Low[1], 0.0f);
    EXPECT_EQ(b.Low[2], 0.0f);
    EXPECT_FLOAT_EQ(b.High[0], 150);
    // A triangular base is only as deep as the height of its equilateral triangle, 0.866 x 150 =
    // 129.9.
    EXPECT_FLOAT_EQ(b.High[1], c.base == 0 ? 0.8660254f * 150 : 150);
    EXPECT_FLOAT_EQ(b.High[2], 100);
  }
}

// The midpoints reach the curator in the order listed: mid(A, B), mid(B, C), mid(A, C), mid(A, D),
// mid(B, D), mid(C, D); then the copies at A, B, C and the apex.
TEST_F(PrimitiveSierpinski, MidpointsInTheOrderListed) {
  Pyramid->SetStringListIndex("steps", 1, true);
  Pyramid->SetFloatValue("baselength", 8, true);
  Pyramid->SetFloatValue("sizez", 4, true);
  TQGM_BasicMesh mesh;
  Pyramid->BuildMesh(mesh);
  // Four corners and six midpoints. It is a fatal check because the loop below reads nodes by
  // index.
  ASSERT_EQ(mesh.GetNodeCount(), 10);
  const float h = 0.8660254037844386f * 8;
  // The apex stands over the centroid of the base, a third of the way up its height: h = 6.928 and
  // c = 2.309.
  const float c = 8 * 1.7320508f / 6;
  const float expected[10][3] = {{0, 0, 0},     {8, 0, 0},          {4, h, 0},     {4, c, 4},
                                 {4, 0, 0},     {6, h / 2, 0},      {2, h / 2, 0}, {2, c / 2, 2},
                                 {6, c / 2, 2}, {4, (h + c) / 2, 2}};
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(mesh.GetNode(i)->X, expected[i][0], 1e-5) << i;
    EXPECT_NEAR(mesh.GetNode(i)->Y, expected[i][1], 1e-5) << i;
    EXPECT_NEAR(mesh.GetNode(i)->Z, expected[i][2], 1e-5) << i;
  }
  // The first copy's base (C, B, A) faces down: (M2, M0, A).
  TMeshNodeRecord* n[3];
  QGM_GetFaceNodes(mesh.GetFace(0), n[0], n[1], n[2]);
  // Nodes 0 to 3 are A, B, C and the apex, and the midpoints follow from 4, so M0 is node 4 and M2
  // is node 6.
  EXPECT_EQ(n[0], mesh.GetNode(6));
  EXPECT_EQ(n[1], mesh.GetNode(4));
  EXPECT_EQ(n[2], mesh.GetNode(0));
}

TEST_F(PrimitiveSierpinski, StepsNeedTheSmallestPyramidAboveTheLimit) {
  Pyramid->SetFloatValue("baselength", 0.003f, true);
  Pyramid->SetStringListIndex("steps", 2, true);
  Pyramid->SetStringListIndex("steps", 4, true);  // 2^4 x 0.0002 = 0.0032
  // Step 4 would need 0.0032 and the base is 0.003, so the choice is refused and the previous step
  // stays. Step 3 needs 8 x 0.0002 = 0.0016 and is accepted.
  EXPECT_EQ(Pyramid->GetStringListIndex("steps", true), 2);
  Pyramid->SetStringListIndex("steps", 3, true);
  EXPECT_EQ(Pyramid->GetStringListIndex("steps", true), 3);
  // The lengths' lower limit follows the steps.
  EXPECT_FLOAT_EQ(Pyramid->GetFloatSetting("sizez", true)->GetMin(), 0.0016f);
  Pyramid->SetFloatValue("sizez", 0.0001f, true);
  EXPECT_FLOAT_EQ(Pyramid->GetFloatValue("sizez", true), 0.0016f);
  // The height counts as well as the base.
  Pyramid->SetStringListIndex("steps", 7, true);
  // Step 7 needs 128 x 0.0002 = 0.0256, more than either length offers.
  EXPECT_EQ(Pyramid->GetStringListIndex("steps", true), 3);
  // An index outside the list selects the default, 0.
  Pyramid->SetStringListIndex("steps", 9, true);
  EXPECT_EQ(Pyramid->GetStringListIndex("steps", true), 0);
  // At step 0 the product is only 0.0002, so the fixed lower limit of 0.001 applies instead.
  EXPECT_FLOAT_EQ(Pyramid->GetFloatSetting("sizez", true)->GetMin(), 0.001f);
}

TEST_F(PrimitiveSierpinski, VolumeAndSurfaceScaleThePyramid) {
  // Both lengths grow by the cube root of the volume ratio, here 2, so the proportions stay the
  // same.
  Pyramid->GetFloatDisplayItem("volume", true)->SetValue(8 * 324759.526f);
  EXPECT_NEAR(Pyramid->GetFloatValue("baselength", true), 300, 1e-3);
  EXPECT_NEAR(Pyramid->GetFloatValue("sizez", true), 200, 1e-3);
  // At double size the surface is four times this number, so the factor is the square root of 1/4
  // and the lengths return to 150 and 100.
  Pyramid->GetFloatDisplayItem("surface", true)->SetValue(34261.592f);
  EXPECT_NEAR(Pyramid->GetFloatValue("baselength", true), 150, 1e-3);
  EXPECT_NEAR(Pyramid->GetFloatValue("sizez", true), 100, 1e-3);
  // Zero and negative targets have no matching scale and are ignored. The current volume must not
  // shift the lengths through rounding either.
  for (float ignored : {0.0f, -5.0f, Row("volume")}) {
    Pyramid->GetFloatDisplayItem("volume", true)->SetValue(ignored);
    EXPECT_NEAR(Pyramid->GetFloatValue("baselength", true), 150, 1e-3);
  }
}

TEST_F(PrimitiveSierpinski, SevenStepsMeshEveryPyramid) {
  Pyramid->SetStringListIndex("steps", 7, true);
  TQGM_BasicMesh mesh;
  Pyramid->BuildMesh(mesh);
  // 4 faces x 4^7 copies. The nodes follow 2 x 4^steps + 2, which also gives the 4, 10 and 34 of
  // the smaller steps.
  EXPECT_EQ(mesh.GetFaceCount(), 65536);
  EXPECT_EQ(mesh.GetNodeCount(), 2 * 16384 + 2);
  EXPECT_TRUE(mesh.IsClosed());
  // 65,536 single-precision triangles far from the origin: a thousandth.
  EXPECT_NEAR(VolumeAndArea(mesh).Volume, 324759.526 / 128, 1e-3 * 324759.526 / 128);

  // The user's cap holds here too, before a node is made.
  QGPrimitive_GetMaxTriangleCount();
  // One below the 65536 triangles this pyramid needs, so the cap is missed by the smallest
  // possible amount.
  ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", 65535, true);
  TQGM_BasicMesh refused;
  EXPECT_THROW(Pyramid->BuildMesh(refused), EQGPrimitiveTooManyTriangles);
  EXPECT_EQ(refused.GetNodeCount(), 0);
  // The cap lives in the shared configuration and not in this pyramid, so it is put back for later
  // builds. The checks above are non-fatal, so this line is reached even when one of them fails.
  ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", QGPrimitive_DefaultMaxTriangleCount,
                         true);
}

}  // namespace
