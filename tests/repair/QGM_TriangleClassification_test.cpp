#include "repair/QGM_TriangleClassification.h"

#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using testmeshes::MakeMesh;
using testmeshes::TTriangle;

namespace {

struct TFlags {
  int down, up;
  bool operator==(const TFlags&) const = default;
};

// Read by value: the record is packed.
int32_t Component(const TTriangleClassificator& c, int32_t face) {
  return c.GetFaceInfo(face).component;
}

TFlags Flags(const TTriangleClassificator& c, int32_t face) {
  const TTriangleClassInfo& info = c.GetFaceInfo(face);
  return {info.down, info.up};
}

TEST(TTriangleClassificator, ClassifiesByThePolarAngleWithStrictLimits) {
  const std::vector<TVector3f> up = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<TVector3f> down = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  const std::vector<TVector3f> vertical = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const std::vector<TVector3f> flat = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  struct Case {
    const char* name;
    const std::vector<TVector3f>* corners;
    float first, second;
    TFlags flags;
  };
  const Case cases[] = {
      {"along -z, below 180", &down, 179.9f, 45, {1, 0}},
      {"along -z, at 180", &down, 180, 45, {0, 0}},
      {"along +z", &up, 135, 45, {0, 1}},
      {"along +z, second limit 0", &up, 135, 0, {0, 0}},
      {"vertical between 135 and 45", &vertical, 135, 45, {0, 0}},
      {"vertical above the first limit", &vertical, 89.9f, 45, {1, 0}},
      {"vertical at both limits", &vertical, 90, 90, {0, 0}},
      {"vertical below the second limit", &vertical, 90, 90.1f, {0, 1}},
      // Down is tested first: a face beyond both limits is only down.
      {"vertical beyond both", &vertical, 10, 170, {1, 0}},
      {"zero area", &flat, -1, 200, {0, 0}},
  };
  for (const Case& c : cases) {
    auto mesh = MakeMesh(*c.corners, {{0, 1, 2}});
    TTriangleClassificator classificator(*mesh, nullptr);
    classificator.ClassifyByAngle(false, c.first, c.second);
    EXPECT_EQ(Flags(classificator, 0), c.flags) << c.name;
    EXPECT_EQ(Component(classificator, 0), 0) << c.name;
  }
  // The matrix turns the face over before it is classified.
  auto mesh = MakeMesh(up, {{0, 1, 2}});
  const TMMatrix turn = TMMatrix::CreateRotationXYZ(1, 0, 0, std::numbers::pi_v<float>);
  TTriangleClassificator turned(*mesh, &turn);
  turned.ClassifyByAngle(false, 135, 45);
  EXPECT_EQ(Flags(turned, 0), (TFlags{1, 0}));
}

// Faces tilted through angles a few tenths of a microradian on either side of each limit: the
// angle from +z is compared in degrees as a single, strictly, whatever shortcut decides the
// faces far from the limits.
TEST(TTriangleClassificator, FacesNextToTheLimitsAreComparedAsSingles) {
  struct Case {
    float first, second;
  };
  for (const Case c : {Case{120, 60}, Case{135, 45}, Case{90.5f, 89.5f}, Case{179, 1}}) {
    std::vector<TVector3f> nodes;
    std::vector<TTriangle> faces;
    for (const float limit : {c.first, c.second})
      for (int k = -300; k <= 300; ++k) {
        const double angle = double{limit} * std::numbers::pi / 180 + 3e-8 * k;
        const int base = static_cast<int>(nodes.size());
        // The normal (0, -sin, cos) lies at that angle from +z.
        nodes.push_back({0, 0, 0});
        nodes.push_back({1, 0, 0});
        nodes.push_back({0, static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))});
        faces.push_back({base, base + 1, base + 2});
      }
    auto mesh = MakeMesh(nodes, faces);
    TTriangleClassificator classificator(*mesh, nullptr);
    classificator.ClassifyByAngle(false, c.first, c.second);
    int down = 0, up = 0;
    for (int32_t i = 0; i < mesh->GetFaceCount(); ++i) {
      const TVector3f n = QGM_GetTransformedFaceNormal(mesh->GetFace(i), nullptr);
      const double length = std::sqrt(double{n.x} * n.x + double{n.y} * n.y + double{n.z} * n.z);
      const auto angle =
          static_cast<float>(std::acos(std::clamp(n.z / length, -1.0, 1.0)) * 180.0 / std::numbers::pi);
      const TFlags expected{angle > c.first ? 1 : 0, angle <= c.first && angle < c.second ? 1 : 0};
      EXPECT_EQ(expected, Flags(classificator, i)) << c.first << " " << c.second << " face " << i;
      down += expected.down;
      up += expected.up;
    }
    // Faces on both sides of both limits.
    EXPECT_GT(down, 250) << c.first;
    EXPECT_GT(up, 250) << c.first;
    EXPECT_LT(down + up, mesh->GetFaceCount() - 500) << c.first;
  }
}

TEST(TTriangleClassificator, KeepsEarlierFlagsAndMarksUniformFaces) {
  // Two up faces on one edge, and a vertical face on the second's other edge.
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1}},
                       {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}});
  TTriangleClassificator c(*mesh, nullptr);
  c.ClassifyByAngle(true, 135, 45);
  EXPECT_EQ(Flags(c, 0), (TFlags{0, 1}));
  EXPECT_EQ(Flags(c, 2), (TFlags{0, 0}));
  EXPECT_EQ(int{c.GetFaceInfo(0).uniform}, 1);
  EXPECT_EQ(int{c.GetFaceInfo(1).uniform}, 0);
  EXPECT_EQ(int{c.GetFaceInfo(2).uniform}, 0);
  // A second run with limits that make every face down adds the flag.
  c.ClassifyByAngle(false, -1, 0);
  EXPECT_EQ(Flags(c, 0), (TFlags{1, 1}));
  EXPECT_EQ(Flags(c, 2), (TFlags{1, 0}));
}

// A small down face T (area 0.5) with an up face on each edge: N1 and N3 of area 10, N2 of
// area 19.5; the up faces touch each other only at corners.
std::unique_ptr<TQGM_BasicMesh> SmallDownFace(int neighbours = 3) {
  const std::vector<TVector3f> nodes = {{0, 0, 0},      {1, 0, 0},   {0, 1, 0},
                                        {0.5f, -20, 0}, {20, 20, 0}, {-20, 0.5f, 0}};
  std::vector<TTriangle> faces = {{0, 2, 1}, {0, 3, 1}, {1, 4, 2}, {2, 5, 0}};
  faces.resize(static_cast<size_t>(1 + neighbours));
  return MakeMesh(nodes, faces);
}

TEST(TTriangleClassificator, SmallFacesAmongMuchLargerOnesTurnOver) {
  struct Case {
    float factor;
    TFlags small;
  };
  // 10 x 0.5 is passed by the neighbours of area 10 and 19.5, 40 x 0.5 by none.
  const Case cases[] = {{10, {0, 1}}, {40, {1, 0}}};
  for (const Case& c : cases) {
    auto mesh = SmallDownFace();
    TTriangleClassificator classificator(*mesh, nullptr);
    classificator.ClassifyByAngle(false, 135, 45);
    ASSERT_EQ(Flags(classificator, 0), (TFlags{1, 0}));
    classificator.FilterSmallTriangles(c.factor);
    EXPECT_EQ(Flags(classificator, 0), c.small) << c.factor;
    for (int32_t f = 1; f <= 3; ++f) EXPECT_EQ(Flags(classificator, f), (TFlags{0, 1})) << f;
  }
}

// A small down triangle inside a ring of six up faces.
std::unique_ptr<TQGM_BasicMesh> DownFaceInARing() {
  const std::vector<TVector3f> nodes = {{0, 0, 0},     {1, 0, 0},    {0, 1, 0},
                                        {-30, -30, 0}, {30, -30, 0}, {0, 30, 0}};
  std::vector<TTriangle> faces = {{0, 2, 1}, {0, 3, 4}, {0, 4, 1}, {1, 4, 5},
                                  {1, 5, 2}, {2, 5, 3}, {2, 3, 0}};
  // Every ring face turned to face +z.
  for (size_t i = 1; i < faces.size(); ++i) {
    const TVector3f a = nodes[static_cast<size_t>(faces[i].a)];
    const TVector3f b = nodes[static_cast<size_t>(faces[i].b)];
    const TVector3f c = nodes[static_cast<size_t>(faces[i].c)];
    if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0) std::swap(faces[i].b, faces[i].c);
  }
  return MakeMesh(nodes, faces);
}

// A small down face T (area 0.5) between a vertical face and an up face of equal area 10, one
// on its first edge and the other on its last; its middle edge is a border.
std::unique_ptr<TQGM_BasicMesh> DownFaceBetweenEqualNeighbours(bool verticalFirst) {
  const std::vector<TVector3f> nodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, -20, 0},
                                        {0, 0.5f, 20}};
  const TTriangle small = verticalFirst ? TTriangle{0, 2, 1} : TTriangle{1, 0, 2};
  return MakeMesh(nodes, {small, {0, 3, 1}, {2, 0, 4}});
}

TEST(TTriangleClassificator, ComponentsAreNumberedByAreaAndSmallOnesAbsorbed) {
  struct Case {
    const char* name;
    std::unique_ptr<TQGM_BasicMesh> (*mesh)();
    float minimumArea;
    int32_t count;
    // Component and flags of the small face 0 and of face 1 and 2.
    std::vector<int32_t> components;
    std::vector<TFlags> flags;
  };
  const Case cases[] = {
      {"ring, nothing absorbed", DownFaceInARing, 0, 2, {2, 1, 1}, {{1, 0}, {0, 1}, {0, 1}}},
      {"ring, the small face absorbed", DownFaceInARing, 1, 1, {1, 1, 1},
       {{0, 1}, {0, 1}, {0, 1}}},
      // N2 is the largest; N1 and N3 are equal.
      {"three neighbours, nothing absorbed", [] { return SmallDownFace(); }, 0, 4, {4, 2, 1},
       {{1, 0}, {0, 1}, {0, 1}}},
      // The three neighbours' components merge into N2's, and the small face joins it.
      {"three neighbours merged", [] { return SmallDownFace(); }, 1, 1, {1, 1, 1},
       {{0, 1}, {0, 1}, {0, 1}}},
      // One neighbour of another class: the small face joins it.
      {"one neighbour", [] { return SmallDownFace(1); }, 1, 1, {1, 1}, {{0, 1}, {0, 1}}},
      // Neighbours of two other classes with equal areas: the small face joins the first
      // edge's, which then is the larger component.
      {"equal neighbours, vertical first", [] { return DownFaceBetweenEqualNeighbours(true); },
       1, 2, {1, 2, 1}, {{0, 0}, {0, 1}, {0, 0}}},
      {"equal neighbours, up first", [] { return DownFaceBetweenEqualNeighbours(false); }, 1, 2,
       {1, 1, 2}, {{0, 1}, {0, 1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    auto mesh = c.mesh();
    TTriangleClassificator classificator(*mesh, nullptr);
    classificator.ClassifyByAngle(false, 135, 45);
    EXPECT_EQ(classificator.BuildComponents(c.minimumArea), c.count) << c.name;
    for (size_t f = 0; f < c.components.size(); ++f) {
      const auto face = static_cast<int32_t>(f);
      EXPECT_EQ(Component(classificator, face), c.components[f]) << c.name << f;
      EXPECT_EQ(Flags(classificator, face), c.flags[f]) << c.name << f;
    }
  }
}

TEST(TTriangleClassificator, ComponentsGrownInTheFloodFillAreNumberedByTheirWholeArea) {
  // Face 0 alone (area 10); face 1 (area 1) starts a component that face 3 (area 89) joins;
  // face 2 alone (area 50) is added after that component has grown.
  auto mesh = MakeMesh({{200, 0, 0}, {204, 0, 0}, {200, 5, 0}, {0, 0, 0}, {1, 0, 0}, {0, 2, 0},
                        {300, 0, 0}, {310, 0, 0}, {300, 10, 0}, {60, 60, 0}},
                       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {4, 9, 5}});
  TTriangleClassificator c(*mesh, nullptr);
  c.ClassifyByAngle(false, 135, 45);
  EXPECT_EQ(c.BuildComponents(0), 3);
  EXPECT_EQ(Component(c, 1), 1);
  EXPECT_EQ(Component(c, 3), 1);
  EXPECT_EQ(Component(c, 2), 2);
  EXPECT_EQ(Component(c, 0), 3);
}

// The components of a large mesh with many of each class (a wavy grid, a band that cannot be
// oriented, tetrahedra), small ones absorbed: the same for any number of threads, and the same
// as the flood in face order, which records that a flood cannot walk back make it take (three
// specks appended far away, one of their edges pointing at a face that does not use it).
TEST(TTriangleClassificator, ComponentsOfALargeMeshAreThoseOfTheFloodInFaceOrder) {
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  struct TResult {
    std::vector<int32_t> Components;
    std::vector<TFlags> Flags;
    int32_t Count = 0;
  };
  const auto classify = [](TQGM_BasicMesh& mesh, int32_t faces) {
    TTriangleClassificator classificator(mesh, nullptr);
    classificator.ClassifyByAngle(false, 120, 60);
    TResult result;
    result.Count = classificator.BuildComponents(20.0f);
    for (int32_t i = 0; i < faces; ++i) {
      result.Components.push_back(Component(classificator, i));
      result.Flags.push_back(Flags(classificator, i));
    }
    return result;
  };
  testmeshes::TShellMix mix = testmeshes::BuildShellMix();
  const int32_t faces = mix.Mesh->GetFaceCount();
  SetMeshPassThreads(1);
  const TResult single = classify(*mix.Mesh, faces);
  EXPECT_GT(single.Count, 20);
  for (size_t threads : {size_t{3}, size_t{0}}) {
    SetMeshPassThreads(threads);
    const TResult result = classify(*mix.Mesh, faces);
    EXPECT_EQ(single.Count, result.Count) << threads;
    EXPECT_EQ(single.Components, result.Components) << threads;
    EXPECT_EQ(single.Flags, result.Flags) << threads;
  }

  testmeshes::TTestMeshBuilder builder(*mix.Mesh);
  for (const TVector3f p : {TVector3f{900, 0, 0}, TVector3f{900.001f, 0, 0}, TVector3f{900, 0.001f, 0},
                            TVector3f{900.001f, 0.001f, 0}, TVector3f{950, 0, 0},
                            TVector3f{950.001f, 0, 0}, TVector3f{950, 0.001f, 0}})
    builder.AddNode(p);
  TMeshFaceRecord* a = builder.AddFace({0, 1, 2});
  TMeshFaceRecord* b = builder.AddFace({1, 3, 2});
  TMeshFaceRecord* c = builder.AddFace({4, 5, 6});
  TMeshEdgeRecord* shared = builder.Edge(1, 2);
  ASSERT_TRUE(shared->Face1 == a && shared->Face2 == b);
  shared->Face2 = c;
  const TResult flood = classify(*mix.Mesh, faces);
  EXPECT_EQ(single.Count + 2, flood.Count);
  EXPECT_EQ(single.Components, flood.Components);
  EXPECT_EQ(single.Flags, flood.Flags);
}

TEST(TTriangleClassificator, TheStackHandsBackEveryMemberAcrossBlocks) {
  std::vector<TComponentMember> members(TTriangleStack::BlockSize * 2 + 5);
  TTriangleStack stack;
  EXPECT_EQ(stack.Pop(), nullptr);
  for (TComponentMember& m : members) stack.Push(&m);
  for (size_t i = members.size(); i-- > 0;) ASSERT_EQ(stack.Pop(), &members[i]) << i;
  EXPECT_EQ(stack.Pop(), nullptr);
  // Usable again once emptied.
  stack.Push(&members[3]);
  EXPECT_EQ(stack.Pop(), &members[3]);
}

TEST(TTriangleClassificator, PatchesWithoutOtherNeighboursStayComponents) {
  // Neither faces (vertical) form a component of their own; a small down face with no
  // neighbour cannot be absorbed and keeps its component; a large up face far away.
  auto mesh = MakeMesh({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {10, 0, 0}, {20, 0, 0}, {10, 10, 0},
                        {0, 0, 5}, {3, 0, 5}, {0, 0, 8}},
                       {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {6, 8, 1}});
  TTriangleClassificator c(*mesh, nullptr);
  c.ClassifyByAngle(false, 135, 45);
  EXPECT_EQ(c.BuildComponents(1), 3);
  // Areas: up face 50, the vertical pair 4.5 + ..., the small down face 0.5.
  EXPECT_EQ(Component(c, 1), 1);
  EXPECT_EQ(Component(c, 0), 3);
  EXPECT_EQ(Flags(c, 0), (TFlags{1, 0}));
  EXPECT_EQ(Component(c, 2), Component(c, 3));
  EXPECT_EQ(Flags(c, 2), (TFlags{0, 0}));
}

}  // namespace
