#include "view/GLPointVertexBuffer.h"

#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(GLPointVertexBuffer, TheFullBlockGrowsByOneStepAndKeepsItsPoints) {
  TGLPointVertexBuffer buffer(1024);
  for (int i = 0; i < 1024; ++i) buffer.AddPoint({float(i), float(-i), 1});
  EXPECT_EQ(buffer.GetCapacity(), 1024);
  buffer.AddPoint({7, 7, 7});
  EXPECT_EQ(buffer.GetCapacity(), 2048);
  EXPECT_EQ(buffer.GetCount(), 1025);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(buffer.GetPoint(i).y, float(-i));
  EXPECT_EQ(buffer.GetPoint(1024).z, 7.0f);
  buffer.Clear();
  EXPECT_EQ(buffer.GetCount(), 0);
  EXPECT_EQ(buffer.GetCapacity(), 2048);
  TGLPointVertexBuffer empty(0);
  empty.AddLine({1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(empty.GetCapacity(), 1024);
  EXPECT_EQ(empty.GetData()[1].x, 4.0f);
}

TEST(GLPointVertexBuffer, CircleIsThreeHundredSixtySegmentsInThePlaneOfItsPoints) {
  TGLPointVertexBuffer buffer(16);
  buffer.AddCircle({1, 1, 1}, {3, 1, 1}, 2, {1, 5, 1});
  ASSERT_EQ(buffer.GetCount(), 720);
  EXPECT_FLOAT_EQ(buffer.GetPoint(0).x, 3.0f);
  for (int i = 0; i < 720; ++i) {
    const TVector3f p = buffer.GetPoint(i);
    ASSERT_NEAR(std::hypot(p.x - 1, p.y - 1), 2.0, 1e-5);
    ASSERT_FLOAT_EQ(p.z, 1.0f);
  }
  // Each segment ends where the next starts; the last one closes the circle.
  EXPECT_EQ(buffer.GetPoint(1).x, buffer.GetPoint(2).x);
  EXPECT_NEAR(buffer.GetPoint(719).x, 3.0f, 1e-5);
  // The second axis is U x (U x (b - c)), which points away from b: the first step turns
  // one degree away from it.
  EXPECT_NEAR(buffer.GetPoint(1).y, 1.0f - 2.0f * std::sin(M_PI / 180.0), 1e-5);
  // With a = c the direction stays zero: every point is the centre.
  TGLPointVertexBuffer degenerate(16);
  degenerate.AddCircle({1, 1, 1}, {1, 1, 1}, 2, {1, 5, 1});
  EXPECT_EQ(degenerate.GetCount(), 720);
  EXPECT_EQ(degenerate.GetPoint(377).x, 1.0f);
}

TEST(GLPointVertexBuffer, SharpEdgesOutlineTheFlatRegionOfTheStartFace) {
  struct Case {
    float limit;
    int points;
  };
  // The faces of the tetrahedron meet at 90 degrees or more: below that every edge of the
  // start face is sharp, above it the walk spreads over the whole shell and finds none.
  for (const Case c : {Case{30, 6}, Case{89, 6}, Case{179, 0}}) {
    auto mesh = testmeshes::BuildTetrahedron();
    TGLPointVertexBuffer buffer(4);
    buffer.AddPoint({9, 9, 9});  // cleared first
    TMMatrix shift = TMMatrix::CreateTranslationXYZ(10, 0, 0);
    buffer.AddSharpEdgesOfShell(*mesh, mesh->GetFace(0), c.limit, shift);
    ASSERT_EQ(buffer.GetCount(), c.points) << c.limit;
    for (int i = 0; i < buffer.GetCount(); ++i) EXPECT_GE(buffer.GetPoint(i).x, 10.0f);
  }
  // A flat strip has no sharp edge at all: its border edges have one face.
  auto strip = testmeshes::BuildStrip(4);
  TGLPointVertexBuffer buffer(4);
  buffer.AddSharpEdgesOfShell(*strip, strip->GetFace(2), 5, TMMatrix());
  EXPECT_EQ(buffer.GetCount(), 0);
  for (int i = 0; i < strip->GetFaceCount(); ++i) EXPECT_EQ(strip->GetFace(i)->Tag, 1);
}
