// The Menger sponge: its counts per step, the closed outward surface of the tunnels, the step
// limit and the refusal of sponges past the triangle cap.
#include "foundation/ScopeGuard.h"
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_MengerSponge.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// Sets the steps and the three sides of a Menger sponge and checks the mesh that BuildMesh makes
// of them, along with the limits on what may be set or built. The entity comes from the registry,
// and SetUp loads its defaults before each test, so a test that sets no steps works with one.
// Steps and sides restrict each other, which makes the order of the setter calls matter. The
// triangle cap sits in the shared configuration rather than in the entity, so the test that
// changes it also puts it back.
class PrimitiveMengerSponge : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadEnglish();
    Sponge = Registry.Find("mengersponge");
    // A fatal failure here makes the framework skip the test body, so no test dereferences a null
    // Sponge.
    ASSERT_NE(Sponge, nullptr);
    Sponge->LoadDefaults();
  }
  // Declared before Registry, so it is constructed first and destroyed last.
  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
  TQGPrimitive_Entity* Sponge = nullptr;
};

TEST_F(PrimitiveMengerSponge, CountsClosednessAndVolumePerStep) {
  const char* const rows[] = {"entity", "name",  "color", "steps",
                              "sizex",  "sizey", "sizez", "triangles"};
  ASSERT_EQ(Sponge->DisplayItemCount(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Sponge->DisplayItemByIndex(i)->Name, rows[i]);
  // SubBoxesAreThirdsOfEachSide relies on this default of one step.
  EXPECT_EQ(Sponge->GetStringListIndex("steps", true), 1);

  struct Case {
    int32_t steps;
    int32_t nodes;
    int32_t triangles;
  };
  // After n steps the surface has 2 * 20^n + 4 * 8^n quads, two triangles each: one step gives 40
  // + 32 = 72 quads and 144 triangles.
  const Case cases[] = {{0, 8, 12}, {1, 64, 144}, {2, 896, 2112}, {3, 15232, 36096}};
  // Three different sides, so that swapped axes would show in the bounds below.
  Sponge->SetFloatValue("sizex", 90, true);
  Sponge->SetFloatValue("sizey", 60, true);
  Sponge->SetFloatValue("sizez", 30, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    Sponge->SetStringListIndex("steps", c.steps, true);
    TQGM_BasicMesh mesh;
    Sponge->BuildMesh(mesh);
    EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
    EXPECT_EQ(mesh.GetFaceCount(), c.triangles);
    EXPECT_EQ(Sponge->TriangleCount, c.triangles);
    EXPECT_DOUBLE_EQ(TQGPrimitive_MengerSponge::CountTriangles(c.steps), c.triangles);
    // Every edge in exactly two triangles, run once each way.
    ExpectClosedAndOutward(mesh);
    // Each step keeps 20 of 27 sub-boxes: one step leaves 120,000 of the solid box's 162,000.
    const double expected = std::pow(20.0 / 27.0, c.steps) * 90 * 60 * 30;
    EXPECT_NEAR(VolumeAndArea(mesh).Volume, expected, 1e-5 * expected);
    const TNodeBounds b = NodeBounds(mesh);
    EXPECT_EQ(b.Low[0], 0.0f);
    EXPECT_FLOAT_EQ(b.High[0], 90);
    EXPECT_FLOAT_EQ(b.High[1], 60);
    EXPECT_FLOAT_EQ(b.High[2], 30);
  }
  // Four steps are checked by the count alone, without building a mesh: 2 * (320,000 + 16,384).
  EXPECT_DOUBLE_EQ(TQGPrimitive_MengerSponge::CountTriangles(4), 672768);
}

// Near 10,000 a corner shared by neighbouring boxes is reached along sums of thirds that
// differ by more than 0.0001; the boxes still share it, and the sponge stays closed.
TEST_F(PrimitiveMengerSponge, LargeSpongesShareEveryCorner) {
  struct Case {
    float size;
    int32_t steps;
    int32_t nodes;
  };
  for (const Case& c : {Case{10000, 2, 896}, Case{9999, 3, 15232}, Case{10000, 3, 15232},
                        Case{7777.7f, 3, 15232}}) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.steps);
    for (const char* size : {"sizex", "sizey", "sizez"}) Sponge->SetFloatValue(size, c.size, true);
    Sponge->SetStringListIndex("steps", c.steps, true);
    TQGM_BasicMesh mesh;
    Sponge->BuildMesh(mesh);
    // The counts match those of the 90 x 60 x 30 sponge; a corner that failed to merge would add a
    // node.
    EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
    ExpectClosedAndOutward(mesh);
  }
}

TEST_F(PrimitiveMengerSponge, CornersReachTheCuratorInTheOrderCDBA) {
  Sponge->SetStringListIndex("steps", 0, true);
  Sponge->SetFloatValue("sizex", 1, true);
  Sponge->SetFloatValue("sizey", 2, true);
  Sponge->SetFloatValue("sizez", 3, true);
  TQGM_BasicMesh mesh;
  Sponge->BuildMesh(mesh);
  // The bottom face (P3, P2, P1, P0) asks for P1, P0, P2, P3; the top (P4 .. P7) for P6, P7, P5,
  // P4.
  const float expected[8][3] = {{1, 0, 0}, {0, 0, 0}, {1, 2, 0}, {0, 2, 0},
                                {1, 2, 3}, {0, 2, 3}, {1, 0, 3}, {0, 0, 3}};
  // Fatal, because the loop below reads eight nodes by index.
  ASSERT_EQ(mesh.GetNodeCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(mesh.GetNode(i)->X, expected[i][0]) << i;
    EXPECT_EQ(mesh.GetNode(i)->Y, expected[i][1]) << i;
    EXPECT_EQ(mesh.GetNode(i)->Z, expected[i][2]) << i;
  }
  // The quad (a, b, c, d) becomes (a, b, c) and (a, c, d): the bottom's first triangle is
  // (P3, P2, P1).
  TMeshNodeRecord* n[3];
  QGM_GetFaceNodes(mesh.GetFace(0), n[0], n[1], n[2]);
  // Compares pointers, not coordinates: the face has to refer to the mesh's own nodes. P3, P2 and
  // P1 were created fourth, third and first, hence 3, 2 and 0.
  EXPECT_EQ(n[0], mesh.GetNode(3));
  EXPECT_EQ(n[1], mesh.GetNode(2));
  EXPECT_EQ(n[2], mesh.GetNode(0));
}

TEST_F(PrimitiveMengerSponge, SubBoxesAreThirdsOfEachSide) {
  Sponge->SetFloatValue("sizex", 300, true);
  Sponge->SetFloatValue("sizey", 30, true);
  Sponge->SetFloatValue("sizez", 3, true);
  TQGM_BasicMesh mesh;
  Sponge->BuildMesh(mesh);
  // The sets merge only exactly equal floats, so four values per axis mean that all nodes on one
  // grid plane carry the identical coordinate. They also sort, which puts 0 first and the full
  // side last.
  std::set<float> xs, ys, zs;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    xs.insert(mesh.GetNode(i)->X);
    ys.insert(mesh.GetNode(i)->Y);
    zs.insert(mesh.GetNode(i)->Z);
  }
  ASSERT_EQ(xs.size(), 4u);
  ASSERT_EQ(ys.size(), 4u);
  ASSERT_EQ(zs.size(), 4u);
  // The float closest to 1/3; the x checks below are exact and have to multiply by the same value.
  const float third = 0.3333333432674408f;
  EXPECT_EQ(*std::next(xs.begin()), 300 * third);
  EXPECT_EQ(*std::next(xs.begin(), 2), 2 * (300 * third));
  EXPECT_NEAR(*std::next(ys.begin()), 10, 1e-5);
  EXPECT_NEAR(*std::next(zs.begin()), 1, 1e-6);
  EXPECT_EQ(*xs.rbegin(), 300.0f);
}

TEST_F(PrimitiveMengerSponge, StepsNeedTheSmallestBoxAboveTheLimit) {
  for (const char* size : {"sizex", "sizey", "sizez"}) Sponge->SetFloatValue(size, 0.5f, true);
  Sponge->SetStringListIndex("steps", 6, true);
  EXPECT_EQ(Sponge->GetStringListIndex("steps", true), 6);
  Sponge->SetStringListIndex("steps", 7, true);
  EXPECT_EQ(Sponge->GetStringListIndex("steps", true), 7);
  // The minimum side grows with the steps: 0.4374 is 3^7 * 0.0002. The 0.5 sides pass it, and the
  // 0.1 set next is raised to it.
  EXPECT_FLOAT_EQ(Sponge->GetFloatSetting("sizey", true)->GetMin(), 0.4374f);
  Sponge->SetFloatValue("sizey", 0.1f, true);
  EXPECT_FLOAT_EQ(Sponge->GetFloatValue("sizey", true), 0.4374f);

  Sponge->SetStringListIndex("steps", 1, true);
  // Allowed at one step but below the 0.4374 that seven steps need. This one short side is enough
  // to turn the change down, so the steps stay at 1 and the minimum stays at 0.003.
  Sponge->SetFloatValue("sizez", 0.4f, true);
  Sponge->SetStringListIndex("steps", 7, true);
  EXPECT_EQ(Sponge->GetStringListIndex("steps", true), 1);
  EXPECT_FLOAT_EQ(Sponge->GetFloatSetting("sizex", true)->GetMin(), 0.003f);
}

TEST_F(PrimitiveMengerSponge, SpongesPastTheCapAreRefusedBeforeAnyNode) {
  for (int32_t steps : {5, 6, 7}) {
    SCOPED_TRACE(steps);
    Sponge->SetStringListIndex("steps", steps, true);
    // Confirms that the side limit let the steps through, so the refusal below comes from the
    // triangle cap.
    ASSERT_EQ(Sponge->GetStringListIndex("steps", true), steps);
    TQGM_BasicMesh mesh;
    try {
      Sponge->BuildMesh(mesh);
      ADD_FAILURE() << "not refused";
    } catch (const EQGPrimitiveTooManyTriangles& error) {
      EXPECT_EQ(error.Cap, QGPrimitive_DefaultMaxTriangleCount);
      // The count is compared as a double: seven steps give 5,136,777,216 triangles, more than an
      // int32_t can hold.
      EXPECT_DOUBLE_EQ(error.Count, TQGPrimitive_MengerSponge::CountTriangles(steps));
      // Searching backwards from position 0 can match only at the start, so this tests the prefix
      // and leaves the rest of the message open.
      EXPECT_EQ(std::string(error.what()).rfind("This part would have ", 0), 0u);
    }
    EXPECT_EQ(mesh.GetNodeCount(), 0);
    EXPECT_EQ(Sponge->TriangleCount, 0);
  }
  EXPECT_DOUBLE_EQ(TQGPrimitive_MengerSponge::CountTriangles(5), 13062144);

  // The user's cap, one triangle short of three steps.
  QGPrimitive_GetMaxTriangleCount();
  // Set up before the cap is changed, so the default returns even if a later BuildMesh throws; the
  // configuration outlives this test.
  const TScopeGuard restore([] {
    ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", QGPrimitive_DefaultMaxTriangleCount,
                           true);
  });
  Sponge->SetStringListIndex("steps", 3, true);
  ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", 36095, true);
  TQGM_BasicMesh refused;
  EXPECT_THROW(Sponge->BuildMesh(refused), EQGPrimitiveTooManyTriangles);
  EXPECT_EQ(refused.GetNodeCount(), 0);
  // The cap is inclusive: exactly 36,096 triangles are still built.
  ConfigHandler().SetInt("qgprimitives", "maxtrianglecount", 36096, true);
  TQGM_BasicMesh built;
  Sponge->BuildMesh(built);
  EXPECT_EQ(built.GetFaceCount(), 36096);
}

}  // namespace
