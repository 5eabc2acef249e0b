// The cut around the plane only gives the faces the cut of the whole mesh gives: every result
// the same faces with the same corner bits, closed alike, of the same volume; and it is taken
// wherever the mesh is closed and consistently oriented, faces the grid repairs included.
#include "cutting/FreePlaneMeshCutting.h"

#include "geometry2d/GMP.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "tests/common/TestMeshes.h"
#include "tests/cutting/CuttingTestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr float Unit = 0.001f;
using TReach = TFreePlaneMeshCutting::TReach;

// A face as its corners' coordinate bits, from its smallest corner on in its own order.
using TFaceBits = std::array<uint32_t, 9>;

struct TResult {
  std::vector<TFaceBits> Faces;  // sorted
  bool Closed = false;
  bool Flipped = false;
  // Every edge holds its faces as adding them one by one in order leaves them: the first in
  // Face1, a later one in Face2.
  bool LinkedInOrder = true;
  int32_t Shells = 0;
  // Live edges, and nodes that live edges use, and all the nodes there are: a result holds no
  // record its faces do not use.
  int32_t Edges = 0;
  int32_t UsedNodes = 0;
  int32_t Nodes = 0;
  bool Information = false;
  double Volume = 0;
  bool operator==(const TResult&) const = default;
};

struct TCutOutcome {
  bool AroundPlane = false;
  bool BothSides = false;
  bool Problem = false;
  std::vector<TResult> Results;
};

TResult Described(TQGM_BasicMesh& mesh) {
  TResult result;
  result.Faces.reserve(static_cast<size_t>(mesh.GetFaceCount()));
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(face, corners[0], corners[1], corners[2]);
    std::array<std::array<uint32_t, 3>, 3> bits;
    for (int k = 0; k < 3; ++k)
      bits[k] = {std::bit_cast<uint32_t>(corners[k]->X), std::bit_cast<uint32_t>(corners[k]->Y),
                 std::bit_cast<uint32_t>(corners[k]->Z)};
    const int first = static_cast<int>(std::min_element(bits.begin(), bits.end()) - bits.begin());
    TFaceBits row;
    for (int k = 0; k < 3; ++k)
      std::copy(bits[(first + k) % 3].begin(), bits[(first + k) % 3].end(), row.begin() + 3 * k);
    result.Faces.push_back(row);
  }
  std::sort(result.Faces.begin(), result.Faces.end());
  // Summed in the sorted order, so that the same faces give the same bits.
  for (const TFaceBits& f : result.Faces) {
    double p[3][3];
    for (int k = 0; k < 9; ++k) p[k / 3][k % 3] = std::bit_cast<float>(f[k]);
    result.Volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                      p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                      p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
                     6;
  }
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    if (edge->Face1 == nullptr || (edge->Face2 != nullptr && edge->Face2->Index < edge->Face1->Index))
      result.LinkedInOrder = false;
  }
  std::unordered_set<const TMeshNodeRecord*> used;
  used.reserve(static_cast<size_t>(mesh.GetNodeCount()));
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    if (!QGM_IsLiveEdge(edge) || edge->Face1 == nullptr) continue;
    ++result.Edges;
    used.insert(edge->Node1);
    used.insert(edge->Node2);
  }
  result.UsedNodes = static_cast<int32_t>(used.size());
  result.Nodes = mesh.GetNodeCount();
  result.Information = mesh.GetInformationHandler() != nullptr;
  result.Closed = mesh.IsClosed();
  result.Flipped = mesh.HasFlippedFaces();
  result.Shells = mesh.GetShellCount();
  return result;
}

struct TCase {
  std::string Name;
  std::unique_ptr<TQGM_BasicMesh> (*Mesh)();
  TVector3f Origin, XAxis, YAxis;
  bool Caps;
  bool Restrict;
  float HalfExtent;
  // The results expected, upper, lower and mixed as there are any.
  size_t Results;
  float GridUnit = Unit;
  // The part's placement; none: untransformed.
  const TMMatrix* Matrix = nullptr;
  // The results' borders stitched as they are handed out.
  bool Stitch = false;
};

TCutOutcome Cut(const TCase& c, TQGM_BasicMesh& mesh, TReach reach, size_t workers) {
  TGMPLibrary library;
  TFreePlaneMeshCutting cut(mesh, c.Matrix, c.Origin, c.XAxis, c.YAxis, &library, c.GridUnit, c.Caps,
                            c.Restrict, c.HalfExtent, c.HalfExtent, nullptr, workers, nullptr,
                            reach);
  TCutOutcome outcome;
  outcome.AroundPlane = cut.CutAroundPlaneOnly();
  outcome.BothSides = cut.GetPlanarCutting().HasBothSides();
  outcome.Problem = cut.GetPlanarCutting().GetProblem();
  while (auto piece = cut.GetNextResultMesh(c.Stitch, 0.005f))
    outcome.Results.push_back(Described(*piece));
  return outcome;
}

std::unique_ptr<TQGM_BasicMesh> Cube() { return cuttingtest::Box(-5, -5, -5, 5, 5, 5); }
std::unique_ptr<TQGM_BasicMesh> Sphere() { return cuttingtest::UVSphere(20, 64, 33); }
// Its equator ring lies in the plane z = 0.
std::unique_ptr<TQGM_BasicMesh> RingSphere() { return cuttingtest::UVSphere(20, 48, 24); }
// Its rings next to the poles have nodes less than a hundredth of a millimetre apart.
std::unique_ptr<TQGM_BasicMesh> FinePoledSphere() { return cuttingtest::UVSphere(5, 300, 40); }
std::unique_ptr<TQGM_BasicMesh> Torus() { return cuttingtest::Torus(20, 7, 60, 24); }
// Large enough that the cut's working arrays over nodes are mapped on their own.
std::unique_ptr<TQGM_BasicMesh> LargeSphere() { return cuttingtest::UVSphere(20, 400, 240); }

// A cube and a sphere beside it at that height, shells of one mesh.
std::unique_ptr<TQGM_BasicMesh> CubeAndSphereAt(float height) {
  auto mesh = Cube();
  const auto sphere = Sphere();
  const TMMatrix placed = TMMatrix::CreateTranslationXYZ(40, 3, height);
  mesh->AddMesh(*sphere, &placed, false);
  return mesh;
}
// The sphere from -10 to 30, or from 10 to 50.
std::unique_ptr<TQGM_BasicMesh> CubeAndSphere() { return CubeAndSphereAt(10); }
std::unique_ptr<TQGM_BasicMesh> CubeAndHighSphere() { return CubeAndSphereAt(30); }

// Two boxes, the second one far beyond a 30 mm cutting rectangle around the origin.
std::unique_ptr<TQGM_BasicMesh> NearAndFarBoxes() {
  auto mesh = cuttingtest::Box(-5, -5, -5, 5, 5, 5);
  const auto far = cuttingtest::Box(60, -5, -5, 70, 5, 5);
  mesh->AddMesh(*far, nullptr, false);
  return mesh;
}

// A box and a sphere far beyond a 30 mm cutting rectangle around the origin: the sphere has
// faces away from the plane, which join its whole faces at the plane into one shell.
std::unique_ptr<TQGM_BasicMesh> NearBoxAndFarSphere() {
  auto mesh = cuttingtest::Box(-5, -5, -5, 5, 5, 5);
  const auto sphere = Sphere();
  const TMMatrix placed = TMMatrix::CreateTranslationXYZ(70, 0, 0);
  mesh->AddMesh(*sphere, &placed, false);
  return mesh;
}

// Two spheres, the second far beyond a 30 mm cutting rectangle around the origin: the first is
// cut, with faces away from the plane on both sides, while the second stays whole.
std::unique_ptr<TQGM_BasicMesh> NearAndFarSpheres() {
  auto mesh = Sphere();
  const auto far = Sphere();
  const TMMatrix placed = TMMatrix::CreateTranslationXYZ(70, 0, 0);
  mesh->AddMesh(*far, &placed, false);
  return mesh;
}

// Adds a closed tetrahedron on a node of the mesh, its other corners at these points.
void AddTetrahedronOn(TQGM_BasicMesh& mesh, TMeshNodeRecord* apex,
                      const std::array<TVector3f, 3>& others) {
  std::vector<TMeshNodeRecord*> corners{apex};
  for (const TVector3f& p : others) {
    TMeshNodeRecord* node = mesh.AddNode();
    node->X = p.x;
    node->Y = p.y;
    node->Z = p.z;
    corners.push_back(node);
  }
  std::map<std::pair<int, int>, TMeshEdgeRecord*> edges;
  const auto edge = [&](int a, int b) {
    TMeshEdgeRecord*& e = edges[std::minmax(a, b)];
    if (e == nullptr)
      e = mesh.AddEdge(corners[static_cast<size_t>(a)], corners[static_cast<size_t>(b)]);
    return e;
  };
  for (const auto& [a, b, c] : {std::array{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {2, 1, 3}})
    mesh.AddFace(edge(a, b), edge(b, c), edge(c, a));
}

// The cube, and a tetrahedron above it on its top corner (5, 5, 5): the corner is a node of
// the faces the plane crosses and their neighbours, and of faces away from the plane too.
std::unique_ptr<TQGM_BasicMesh> CubeWithATetrahedronOnACorner() {
  auto mesh = Cube();
  TMeshNodeRecord* corner = nullptr;
  for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
    TMeshNodeRecord* node = mesh->GetNode(i);
    if (node->X == 5 && node->Y == 5 && node->Z == 5) corner = node;
  }
  AddTetrahedronOn(*mesh, corner, {TVector3f{8, 5, 8}, TVector3f{5, 8, 8}, TVector3f{8, 8, 9}});
  return mesh;
}

// The box and the far sphere, and a tetrahedron wholly above the plane on the sphere's top
// pole: the pole's node is in the sphere's result, which the rectangle leaves whole, and in the
// upper one, both through faces away from the plane.
std::unique_ptr<TQGM_BasicMesh> NearBoxAndFarSphereWithATetrahedronOnItsPole() {
  auto mesh = NearBoxAndFarSphere();
  TMeshNodeRecord* pole = mesh->GetNode(8);  // the sphere's first node, (70, 0, 20)
  AddTetrahedronOn(*mesh, pole, {TVector3f{73, 0, 23}, TVector3f{70, 3, 23}, TVector3f{73, 3, 24}});
  return mesh;
}

// A block below z = 0 whose top is a fan around its middle (0, 0, 0), and a pyramid standing on
// its tip on that node, its base at z = 4. The tip is at this place among the corners of every
// face of the pyramid's sides. The faces in the plane z = 0 have the material below: the tip
// goes down off the plane, so that the pyramid's sides, which touch the plane at that node
// only, are the faces the plane crosses.
template <int Tip>
std::unique_ptr<TQGM_BasicMesh> BlockWithAPyramidOnItsTip() {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  std::array<int, 4> b, t, p;
  for (int i = 0; i < 4; ++i) b[i] = builder.AddNode({5 * corners[i][0], 5 * corners[i][1], -5});
  for (int i = 0; i < 4; ++i) t[i] = builder.AddNode({5 * corners[i][0], 5 * corners[i][1], 0});
  const int middle = builder.AddNode({0, 0, 0});
  for (int i = 0; i < 4; ++i) p[i] = builder.AddNode({2 * corners[i][0], 2 * corners[i][1], 4});
  builder.AddFace({b[0], b[2], b[1]});
  builder.AddFace({b[0], b[3], b[2]});
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    builder.AddFace({b[i], b[j], t[j]});
    builder.AddFace({b[i], t[j], t[i]});
    builder.AddFace({t[i], t[j], middle});
    const std::array<int, 3> side{middle, p[j], p[i]};
    builder.AddFace({side[(3 - Tip) % 3], side[(4 - Tip) % 3], side[(5 - Tip) % 3]});
  }
  builder.AddFace({p[0], p[1], p[2]});
  builder.AddFace({p[0], p[2], p[3]});
  return mesh;
}

// Two blocks 5 mm wide sharing only their corner (0, 0, 0): one below the plane z = 0 with its
// top face in it, one above with its bottom face in it; the block below built first or second.
// The corner is a node of faces in the plane with the material below and of faces with the
// material above.
template <bool BelowFirst>
std::unique_ptr<TQGM_BasicMesh> BlocksSharingACorner() {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  std::map<std::array<float, 3>, int> nodes;
  const auto node = [&](float x, float y, float z) {
    const auto [at, added] = nodes.try_emplace({x, y, z}, 0);
    if (added) at->second = builder.AddNode({x, y, z});
    return at->second;
  };
  const auto block = [&](float low, float high) {
    const std::array<int, 4> b{node(low, low, low), node(high, low, low), node(high, high, low),
                               node(low, high, low)};
    const std::array<int, 4> t{node(low, low, high), node(high, low, high),
                               node(high, high, high), node(low, high, high)};
    builder.AddFace({b[0], b[2], b[1]});
    builder.AddFace({b[0], b[3], b[2]});
    builder.AddFace({t[0], t[1], t[2]});
    builder.AddFace({t[0], t[2], t[3]});
    for (size_t i = 0; i < 4; ++i) {
      const size_t j = (i + 1) % 4;
      builder.AddFace({b[i], b[j], t[j]});
      builder.AddFace({b[i], t[j], t[i]});
    }
  };
  block(BelowFirst ? -5 : 0, BelowFirst ? 0 : 5);
  block(BelowFirst ? 0 : -5, BelowFirst ? 5 : 0);
  return mesh;
}

std::unique_ptr<TQGM_BasicMesh> Pyramid() { return cuttingtest::SquarePyramid(20, 0, 10); }
std::unique_ptr<TQGM_BasicMesh> PyramidOnItsTip() {
  return cuttingtest::SquarePyramid(20, 10, -10);
}
// A prism 20 long along z over the triangle (0, 0), (20, 0), (10, 10): its ridge runs along
// x = 10, y = 10.
std::unique_ptr<TQGM_BasicMesh> RoofPrism() {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  cuttingtest::AddPrism(builder, {{0, 0}, {20, 0}, {10, 10}}, 0, 20);
  return mesh;
}

TEST(PlaneCutAroundPlane, GivesTheFacesOfTheWholeMeshCut) {
  const TVector3f x{1, 0, 0}, y{0, 1, 0};
  TMMatrix turned = TMMatrix::CreateTranslationXYZ(3.7f, -1.3f, 0.45f);
  turned.Multiply(TMMatrix::CreateRotationXYZ(0.3f, 0.4f, 1, 0.7f));
  const TVector3f slantX{0.6f, 0.8f, 0};
  const TVector3f slantY{-0.48f, 0.36f, 0.8f};
  const TCase cases[] = {
      {"cube through its middle", Cube, {0, 0, 0.3f}, x, y, true, false, 100, 2},
      {"cube at a slant", Cube, {0.4f, -0.2f, 0.1f}, slantX, slantY, true, false, 100, 2},
      {"sphere at its equator", Sphere, {0, 0, 0}, x, y, true, false, 100, 2},
      {"sphere near its top", Sphere, {0, 0, 17.3f}, x, y, true, false, 100, 2},
      {"sphere below its middle, open", Sphere, {0, 0, -6.1f}, x, y, false, false, 100, 2},
      {"sphere below its middle, open, stitched", Sphere, {0, 0, -6.1f}, x, y, false, false, 100,
       2, Unit, nullptr, true},
      {"torus at a slant, open, stitched", Torus, {1.1f, 0.4f, 0.7f}, slantX, slantY, false,
       false, 100, 2, Unit, nullptr, true},
      {"sphere at a slant", Sphere, {0.3f, -0.2f, 1.7f}, slantX, slantY, true, false, 100, 2},
      {"large sphere at a slant", LargeSphere, {0.3f, -0.2f, 1.7f}, slantX, slantY, true, false,
       100, 2},
      {"sphere through its equator's nodes", RingSphere, {0, 0, 0}, x, y, true, false, 100, 2},
      {"torus at a slant", Torus, {1.1f, 0.4f, 0.7f}, slantX, slantY, true, false, 100, 2},
      // Through the hole: two rings above and below, each cut twice.
      {"torus along its axis", Torus, {0.2f, 0.1f, 0.3f}, {0, 0, 1}, {1, 0, 0}, true, false, 100,
       2},
      {"cube and sphere, both cut", CubeAndSphere, {0, 0, 1}, x, y, true, false, 100, 2},
      {"cube cut, sphere above", CubeAndHighSphere, {0, 0, -4}, x, y, true, false, 100, 2},
      {"cube cut, a tetrahedron above on its corner", CubeWithATetrahedronOnACorner, {0, 0, 0.3f},
       x, y, true, false, 100, 2},
      // A node in the plane that goes down is a corner of faces the plane then crosses, and of
      // none that cross before it does.
      {"block at its top, a pyramid on its tip there, the tip first", BlockWithAPyramidOnItsTip<0>,
       {0, 0, 0}, x, y, true, false, 100, 2},
      {"block at its top, a pyramid on its tip there, the tip second",
       BlockWithAPyramidOnItsTip<1>, {0, 0, 0}, x, y, true, false, 100, 2},
      {"block at its top, a pyramid on its tip there, the tip third", BlockWithAPyramidOnItsTip<2>,
       {0, 0, 0}, x, y, true, false, 100, 2},
      // A node of faces in the plane on both sides goes up: the block below gives up a tip one
      // grid unit high there, to the block above.
      {"blocks sharing a corner, the one below first", BlocksSharingACorner<true>, {0, 0, 0}, x,
       y, true, false, 100, 2},
      {"blocks sharing a corner, the one above first", BlocksSharingACorner<false>, {0, 0, 0}, x,
       y, true, false, 100, 2},
      // A tip or a ridge on the plane goes to the side its part lies on: the part stays whole.
      {"pyramid at its apex", Pyramid, {0, 0, 10}, x, y, true, false, 100, 0},
      {"pyramid on its tip at its tip", PyramidOnItsTip, {0, 0, 0}, x, y, true, false, 100, 0},
      {"roof prism at its ridge", RoofPrism, {0, 10, 0}, {0, 0, 1}, x, true, false, 100, 0},
      // Neither shell crosses: each goes to its side whole.
      {"cube below, sphere above", CubeAndHighSphere, {0, 0, 7.5f}, x, y, true, false, 100, 2},
      // On a grid of a hundredth of a millimetre the nodes next to the poles merge and faces
      // there lose their area: the part takes them in and repairs them as the whole mesh would.
      {"sphere with its poles repaired", FinePoledSphere, {0, 0, 0.3f}, x, y, true, false, 100, 2,
       0.01f},
      {"sphere with its poles repaired, at a slant", FinePoledSphere, {0.3f, -0.2f, 0.7f}, slantX,
       slantY, true, false, 100, 2, 0.01f},
      // Placed by a part matrix: the nodes the plane leaves alone keep their placed bits.
      {"sphere turned and moved", Sphere, {3.9f, -1.1f, 1.2f}, slantX, slantY, true, false, 100, 2,
       Unit, &turned},
      {"torus turned and moved", Torus, {3.5f, -1.4f, 0.9f}, x, y, true, false, 100, 2, Unit,
       &turned},
      {"plane missing the part", Sphere, {0, 0, 50}, x, y, true, false, 100, 0},
      // The far box's contour leaves the rectangle: it stays whole, crossing the plane.
      {"rectangle leaving the far box whole", NearAndFarBoxes, {0, 0, 0.5f}, x, y, true, true, 30,
       3},
      {"rectangle leaving the far sphere whole", NearBoxAndFarSphere, {0, 0, 0.5f}, x, y, true,
       true, 30, 3},
      {"rectangle leaving the far sphere whole, the near one cut", NearAndFarSpheres,
       {0, 0, 0.5f}, x, y, true, true, 30, 3},
      {"rectangle leaving the far sphere whole, a node in two results",
       NearBoxAndFarSphereWithATetrahedronOnItsPole, {0, 0, 0.5f}, x, y, true, true, 30, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto mesh = c.Mesh();
    const TCutOutcome whole = Cut(c, *mesh, TReach::WholeMesh, 1);
    EXPECT_FALSE(whole.AroundPlane);
    ASSERT_EQ(whole.Results.size(), c.Results);
    for (const TResult& result : whole.Results) EXPECT_TRUE(result.Closed || !c.Caps || c.Stitch);
    for (const size_t workers : {1, 3}) {
      SCOPED_TRACE(workers);
      const TCutOutcome around = Cut(c, *mesh, TReach::AroundPlane, workers);
      EXPECT_TRUE(around.AroundPlane);
      EXPECT_EQ(around.BothSides, whole.BothSides);
      EXPECT_EQ(around.Problem, whole.Problem);
      ASSERT_EQ(around.Results.size(), whole.Results.size());
      for (size_t k = 0; k < whole.Results.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(around.Results[k].Faces.size(), whole.Results[k].Faces.size());
        EXPECT_TRUE(around.Results[k] == whole.Results[k]);
        EXPECT_TRUE(around.Results[k].LinkedInOrder);
      }
    }
  }
}

TEST(PlaneCutAroundPlane, TakesTheWholeMeshWhereTheSourceIsNotClosedAndOriented) {
  struct TChange {
    std::string Name;
    void (*Change)(TQGM_BasicMesh& mesh);
  };
  const TChange changes[] = {
      {"a face removed",
       [](TQGM_BasicMesh& mesh) {
         TMeshFaceRecord* face = mesh.GetFace(5);
         for (TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
           mesh.UnlinkFaceFromEdge(face, edge);
         face->Edge1 = face->Edge2 = face->Edge3 = QGM_DeletedEdge;
         mesh.SetModified(true);
       }},
      {"a face turned", [](TQGM_BasicMesh& mesh) { mesh.FlipFace(mesh.GetFace(5)); }},
      {"a node no edge uses",
       [](TQGM_BasicMesh& mesh) {
         TMeshNodeRecord* node = mesh.AddNode();
         node->X = 1;
         node->Y = 2;
         node->Z = 3;
       }},
  };
  const TCase c{"sphere at its equator", Sphere, {0, 0, 0.2f}, {1, 0, 0}, {0, 1, 0}, true, false,
                100, 2};
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    const auto mesh = Sphere();
    change.Change(*mesh);
    const TCutOutcome whole = Cut(c, *mesh, TReach::WholeMesh, 1);
    const TCutOutcome around = Cut(c, *mesh, TReach::AroundPlane, 1);
    EXPECT_FALSE(around.AroundPlane);
    EXPECT_EQ(around.Problem, whole.Problem);
    ASSERT_EQ(around.Results.size(), whole.Results.size());
    for (size_t k = 0; k < whole.Results.size(); ++k)
      EXPECT_TRUE(around.Results[k] == whole.Results[k]);
  }
}

// A tetrahedron whose edge from (-3, -2, -3) to (3, -2, 3) is split at its middle on one
// side: the face that closes the split has no area, on a grid of a quarter millimetre too. The
// axes turned `turn` times (x to y, y to z, z to x), so that the flat face runs along each
// pair of axes.
template <int turn>
std::unique_ptr<TQGM_BasicMesh> TetrahedronWithAFlatFace() {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  const auto node = [&](float x, float y, float z) {
    const float p[3] = {x, y, z};
    return builder.AddNode({p[(3 - turn) % 3], p[(4 - turn) % 3], p[(5 - turn) % 3]});
  };
  const int a = node(-3, -2, -3);
  const int b = node(3, -2, 3);
  const int c = node(0, 4, 0);
  const int d = node(3, 0, -3);
  const int e = node(0, -2, 0);
  for (const auto& face : {std::array{a, e, c}, std::array{e, b, c}, std::array{a, c, d},
                           std::array{a, d, b}, std::array{c, b, d}, std::array{a, b, e}})
    builder.AddFace({face[0], face[1], face[2]});
  return mesh;
}

// A cube across the plane and, 20 mm above it, the tetrahedron with the flat face: far from
// the cut, the face is found by its area alone.
template <int turn>
std::unique_ptr<TQGM_BasicMesh> CubeAndFlatFacedTetrahedron() {
  auto mesh = Cube();
  const auto tetrahedron = TetrahedronWithAFlatFace<turn>();
  const TMMatrix placed = TMMatrix::CreateTranslationXYZ(0, 0, 20);
  mesh->AddMesh(*tetrahedron, &placed, false);
  return mesh;
}

TEST(PlaneCutAroundPlane, AFaceWithoutAreaOnTheGridIsRepairedAsTheWholeMeshRepairsIt) {
  const TVector3f x{1, 0, 0}, y{0, 1, 0};
  const TCase cases[] = {
      {"flat face along x and z, cut", TetrahedronWithAFlatFace<0>, {0, 0, 1.1f}, x, y, true,
       false, 100, 2, 0.25f},
      {"flat face along y and x, cut", TetrahedronWithAFlatFace<1>, {0, 0, 1.1f}, x, y, true,
       false, 100, 2, 0.25f},
      {"flat face along z and y, cut", TetrahedronWithAFlatFace<2>, {0, 0, -1.1f}, x, y, true,
       false, 100, 2, 0.25f},
      {"flat face along x and z, far above", CubeAndFlatFacedTetrahedron<0>, {0, 0, 0.3f}, x, y,
       true, false, 100, 2, 0.25f},
      {"flat face along y and x, far above", CubeAndFlatFacedTetrahedron<1>, {0, 0, 0.3f}, x, y,
       true, false, 100, 2, 0.25f},
      {"flat face along z and y, far above", CubeAndFlatFacedTetrahedron<2>, {0, 0, 0.3f}, x, y,
       true, false, 100, 2, 0.25f},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto mesh = c.Mesh();
    const TCutOutcome whole = Cut(c, *mesh, TReach::WholeMesh, 1);
    const TCutOutcome around = Cut(c, *mesh, TReach::AroundPlane, 1);
    EXPECT_TRUE(around.AroundPlane);
    EXPECT_EQ(around.Problem, whole.Problem);
    ASSERT_EQ(whole.Results.size(), c.Results);
    ASSERT_EQ(around.Results.size(), whole.Results.size());
    for (size_t k = 0; k < whole.Results.size(); ++k)
      EXPECT_TRUE(around.Results[k] == whole.Results[k]);
  }
}

TEST(PlaneCutAroundPlane, ACoordinateOffTheGridIsReportedAsTheWholeMeshCutReportsIt) {
  struct TSource {
    std::string Name;
    std::unique_ptr<TQGM_BasicMesh> (*Mesh)();
  };
  const TSource sources[] = {
      // Three thousand kilometres out: beyond the grid's 32 bits at a micrometre.
      {"far out", [] { return cuttingtest::Box(3e6f, 0, -5, 3e6f + 10, 10, 5); }},
      {"not a number",
       [] {
         auto cube = Cube();
         cube->GetNode(0)->X = std::numeric_limits<float>::quiet_NaN();
         return cube;
       }},
  };
  for (const TSource& source : sources) {
    SCOPED_TRACE(source.Name);
    for (const TReach reach : {TReach::WholeMesh, TReach::AroundPlane}) {
      const auto mesh = source.Mesh();
      const TCase c{source.Name, nullptr, {0, 0, 0.5f}, {1, 0, 0}, {0, 1, 0}, true, false, 100, 2};
      std::string message;
      try {
        Cut(c, *mesh, reach, 1);
      } catch (const EKorvane& error) {
        message = error.what();
      }
      EXPECT_EQ(message, "coordinate outside the integer grid");
    }
  }
}

}  // namespace
