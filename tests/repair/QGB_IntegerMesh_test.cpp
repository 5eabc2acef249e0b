#include "repair/QGB_IntegerMesh.h"

#include "RepairTestMeshes.h"
#include "tests/common/TestMeshes.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_MeshInformation.h"
#include "repair/RepairRandom.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <limits>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

using repairtest::TRawMesh;

namespace {

int LiveFaces(const TIntegerMesh& mesh) {
  int count = 0;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) count += IsIntegerFaceValid(mesh.GetFace(i));
  return count;
}

int ValidEdges(const TIntegerMesh& mesh) {
  int count = 0;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) count += IsIntegerEdgeValid(mesh.GetEdge(i));
  return count;
}

TVector3i Position(const TIntegerMeshNode* n) { return {n->x, n->y, n->z}; }

bool SamePosition(TVector3i a, TVector3i b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Empty when every live face is held by its three edges and every face an edge holds is live
// and uses the edge; otherwise what is wrong.
std::string CheckIntegerLinks(const TIntegerMesh& mesh) {
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TIntegerMeshFace* face = mesh.GetFace(i);
    if (!IsIntegerFaceValid(face)) continue;
    for (const TIntegerMeshEdge* e : {face->edge1, face->edge2, face->edge3}) {
      if (!IsIntegerEdgeValid(e)) return "face " + std::to_string(i) + " uses a removed edge";
      if (e->face1 != face && e->face2 != face)
        return "face " + std::to_string(i) + " is not held by edge " + std::to_string(e->index);
    }
  }
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TIntegerMeshEdge* e = mesh.GetEdge(i);
    for (const TIntegerMeshFace* face : {e->face1, e->face2}) {
      if (face == nullptr) continue;
      if (!IsIntegerFaceValid(face) ||
          (face->edge1 != e && face->edge2 != e && face->edge3 != e))
        return "edge " + std::to_string(i) + " holds a face that does not use it";
    }
  }
  return "";
}

// Every shell of the saved mesh is oriented consistently.
bool SavedConsistentlyOriented(const TIntegerMesh& mesh) {
  TQGM_BasicMesh saved;
  mesh.SaveToMesh(saved);
  int32_t majority = 0, minority = 0;
  return saved.GetOrientationCounts(majority, minority, true) && minority == 0;
}

// A flat sheet in z = 0 of squares x squares unit squares, two faces each, its node at (i, j)
// numbered i (squares + 1) + j, and after its nodes three more forming the triangle loose.
struct TSheetAndTriangle {
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> faces;
  testmeshes::TTriangle loose;
};

TSheetAndTriangle FlatSheetAnd(int squares, std::initializer_list<TVector3f> triangle) {
  TSheetAndTriangle m;
  const auto at = [squares](int i, int j) { return i * (squares + 1) + j; };
  for (int i = 0; i <= squares; ++i)
    for (int j = 0; j <= squares; ++j)
      m.nodes.push_back({static_cast<float>(i), static_cast<float>(j), 0});
  for (int i = 0; i < squares; ++i)
    for (int j = 0; j < squares; ++j) {
      m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      m.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  const int base = static_cast<int>(m.nodes.size());
  m.nodes.insert(m.nodes.end(), triangle);
  m.loose = {base, base + 1, base + 2};
  return m;
}

}  // namespace

TEST(IntegerMesh, CoordinatesAreFlooredOntoTheGrid) {
  struct Case {
    float coordinate, unit;
    int32_t expected;
  };
  const Case cases[] = {
      {-0.5f, 1.0f, -1}, {0.999f, 1.0f, 0}, {-1.0f, 1.0f, -1},
      {2.5f, 0.5f, 5},   {-0.001f, 0.002f, -1}, {0.0039f, 0.002f, 1},
  };
  for (const Case& c : cases) {
    TRawMesh raw;
    raw.Node(c.coordinate, -c.coordinate, c.coordinate);
    TIntegerMesh mesh(*raw.mesh, c.unit, false);
    const TIntegerMeshNode* node = mesh.GetNode(0);
    EXPECT_EQ(node->x, c.expected) << c.coordinate << " / " << c.unit;
    EXPECT_EQ(node->z, c.expected) << c.coordinate << " / " << c.unit;
    EXPECT_EQ(node->index, 0);
  }
}

TEST(IntegerMesh, EdgeLengthLimitAndGridRange) {
  struct Case {
    TVector3f far;
    float unit;
    std::string message;
    TVector3f from = {0.0f, 0.0f, 0.0f};
  };
  const Case cases[] = {
      {{31999.0f, 0.0f, 0.0f}, 1.0f, ""},
      {{32000.0f, 0.0f, 0.0f}, 1.0f, "invalid edge length"},
      {{0.0f, 31999.0f, 0.0f}, 1.0f, ""},
      {{0.0f, 0.0f, 31999.0f}, 1.0f, ""},
      {{0.0f, -32000.0f, 0.0f}, 1.0f, "invalid edge length"},
      {{0.0f, 0.0f, 32000.0f}, 1.0f, "invalid edge length"},
      // Both ends away from the origin: the length is the difference of the two.
      {{0.0f, 0.0f, 1.0f}, 1.0f, "", {-20000.0f, 15000.0f, 40000.0f}},
      {{0.0f, 1.0f, 31999.0f}, 1.0f, "invalid edge length", {-20000.0f, 15000.0f, 40000.0f}},
      {{31998.0f, 0.0f, 0.0f}, 1.0f, "", {-20000.0f, 15000.0f, 40000.0f}},
      // 18477^2 x 3 = 1,024,201,587 exceeds 31999^2 = 1,023,936,001 though each axis fits.
      {{18477.0f, 18477.0f, 18477.0f}, 1.0f, "invalid edge length"},
      {{18474.0f, 18474.0f, 18474.0f}, 1.0f, ""},
      {{-31999.0f, 0.0f, 0.0f}, 1.0f, ""},
      {{3.0e9f, 0.0f, 0.0f}, 1.0f, "coordinate outside the integer grid"},
      {{-2147483904.0f, 0.0f, 0.0f}, 1.0f, "coordinate outside the integer grid"},
      {{1.0f, 0.0f, 0.0f}, 0.0f, "coordinate outside the integer grid"},
  };
  for (const Case& c : cases) {
    TRawMesh raw;
    const TVector3f o = c.from;
    const int a = raw.Node(o.x, o.y, o.z);
    const int b = raw.Node(o.x + c.far.x, o.y + c.far.y, o.z + c.far.z);
    const int d = raw.Node(o.x + c.far.x / 2, o.y + c.far.y / 2 + 1.0f, o.z + c.far.z / 2);
    raw.Tri(a, b, d);
    EXPECT_EQ(RaisedMessage([&] { TIntegerMesh mesh(*raw.mesh, c.unit, false); }), c.message)
        << c.far.x << " " << c.far.y << " " << c.far.z << " from " << o.x;
  }
}

// An edge whose end is no node of the mesh, or a face whose edge is no edge of it (stray
// records), makes the topology insane: at either end, in any of a face's three edges, and
// wherever the record is among many (the copy looks them up on several threads).
TEST(IntegerMesh, AStrayNodeOrEdgeMakesTheTopologyInsane) {
  TMeshNodeRecord strayNode{};
  TMeshEdgeRecord strayEdge{};
  enum class TStray { FirstEnd, SecondEnd, FaceEdge };
  struct Case {
    const char* name;
    int squares;
    TStray stray;
    int where;  // 0 first, 1 middle, 2 last record
    int side;   // which of the face's edges
    bool keepIndexes;
  };
  const Case cases[] = {
      {"small, first end", 2, TStray::FirstEnd, 1, 0, true},
      {"small, second end", 2, TStray::SecondEnd, 1, 0, false},
      {"large, first end", 110, TStray::FirstEnd, 1, 0, true},
      {"large, second end", 110, TStray::SecondEnd, 2, 0, true},
      {"small, face edge 1", 2, TStray::FaceEdge, 0, 0, true},
      {"large, face edge 2, first face", 110, TStray::FaceEdge, 0, 1, true},
      {"large, face edge 3, middle face", 110, TStray::FaceEdge, 1, 2, false},
      {"large, face edge 1, last face", 110, TStray::FaceEdge, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = repairtest::MakeGrid(c.squares);
    const auto at = [&](int32_t count) {
      return c.where == 0 ? 0 : c.where == 1 ? count / 2 : count - 1;
    };
    if (c.stray == TStray::FaceEdge) {
      TMeshFaceRecord* face = source->GetFace(at(source->GetFaceCount()));
      TMeshEdgeRecord*& edge = c.side == 0 ? face->Edge1 : c.side == 1 ? face->Edge2 : face->Edge3;
      strayEdge = *edge;
      edge = &strayEdge;
    } else {
      TMeshEdgeRecord* edge = source->GetEdge(at(source->GetEdgeCount()));
      strayNode = *edge->Node1;
      (c.stray == TStray::FirstEnd ? edge->Node1 : edge->Node2) = &strayNode;
    }
    EXPECT_EQ(RaisedMessage([&] { TIntegerMesh mesh(*source, 1.0f, c.keepIndexes); }),
              "topology is not sane");
  }
}

TEST(IntegerMesh, KeepIndexesGivesPlaceholdersForDeletedSourceRecords) {
  auto source = repairtest::MakeGrid(2);
  {
    TQGM_Mesh_Advanced advanced(*source);
    advanced.DeleteFaceAndUnusedEdges(source->GetFace(0));
    advanced.DeleteFace(source->GetFace(5));
  }
  const int32_t sourceEdges = source->GetEdgeCount();
  const int32_t sourceFaces = source->GetFaceCount();
  for (const bool keep : {true, false}) {
    TIntegerMesh mesh(*source, 1.0f, keep);
    if (keep) {
      ASSERT_EQ(mesh.GetEdgeCount(), sourceEdges);
      ASSERT_EQ(mesh.GetFaceCount(), sourceFaces);
      for (int32_t i = 0; i < sourceEdges; ++i) {
        EXPECT_EQ(mesh.GetEdge(i)->index, i);
        EXPECT_EQ(IsIntegerEdgeValid(mesh.GetEdge(i)), QGM_IsLiveEdge(source->GetEdge(i))) << i;
      }
      for (int32_t i = 0; i < sourceFaces; ++i) {
        EXPECT_EQ(mesh.GetFace(i)->index, i);
        EXPECT_EQ(IsIntegerFaceValid(mesh.GetFace(i)), QGM_IsLiveFace(source->GetFace(i))) << i;
        EXPECT_EQ(mesh.GetFace(i)->mark, 0);
      }
      // A live face uses the edges with the source's indexes.
      const TIntegerMeshFace* face = mesh.GetFace(1);
      EXPECT_EQ(face->edge1->index, source->GetFace(1)->Edge1->Index);
      EXPECT_EQ(face->edge3->index, source->GetFace(1)->Edge3->Index);
    } else {
      EXPECT_EQ(mesh.GetFaceCount(), 6);
      EXPECT_EQ(mesh.GetEdgeCount(), sourceEdges - 1);
      EXPECT_EQ(LiveFaces(mesh), 6);
      EXPECT_EQ(ValidEdges(mesh), sourceEdges - 1);
    }
    EXPECT_EQ(mesh.GetNodeCount(), source->GetNodeCount());
    EXPECT_EQ(mesh.GetNode(mesh.GetNodeCount()), nullptr);
    EXPECT_EQ(mesh.GetFace(-1), nullptr);
  }
}

TEST(IntegerMesh, CornersFollowTheFourCaseRuleAndTheEdgeOrder) {
  // Edge directions chosen so that each case of the rule is taken once.
  struct Case {
    bool firstForward, secondForward;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    TRawMesh raw;
    const int a = raw.Node(0, 0), b = raw.Node(3, 0), d = raw.Node(0, 2);
    TMeshEdgeRecord* ab = c.firstForward ? raw.Edge(a, b) : raw.Edge(b, a);
    TMeshEdgeRecord* bd = c.secondForward ? raw.Edge(b, d) : raw.Edge(d, b);
    raw.Face(ab, bd, raw.Edge(d, a));
    TIntegerMesh mesh(*raw.mesh, 1.0f, false);
    TIntegerMeshNode* corners[3];
    GetIntegerFaceNodes(mesh.GetFace(0), corners[0], corners[1], corners[2]);
    EXPECT_EQ(corners[0]->index, a);
    EXPECT_EQ(corners[1]->index, b);
    EXPECT_EQ(corners[2]->index, d);
    const TIntegerNormal64 n = GetIntegerFaceNormal(mesh.GetFace(0));
    EXPECT_EQ(n.z, 6);
    EXPECT_TRUE(IntegerEdgeRunsWithFace(mesh.GetEdge(2), mesh.GetFace(0)));
    EXPECT_EQ(IntegerEdgeRunsWithFace(mesh.GetEdge(0), mesh.GetFace(0)), c.firstForward);
  }
}

TEST(IntegerMesh, DominantAxisTiesGoToXThenY) {
  // Normals (|x|, |y|, |z|) from triangles spanned by two vectors.
  struct Case {
    TVector3f u, v;
    int32_t axis;
  };
  const Case cases[] = {
      {{0, 1, 0}, {0, 0, 1}, 0},   // (1, 0, 0)
      {{1, 0, 0}, {0, 0, 1}, 1},   // (0, -1, 0)
      {{1, 0, 0}, {0, 1, 0}, 2},   // (0, 0, 1)
      {{1, 0, -1}, {0, 1, -1}, 0}, // (1, 1, 1): x wins all ties
      {{0, 1, -1}, {2, 0, -2}, 0}, // (-2, -2, -2)
      {{1, 1, 0}, {0, 0, 1}, 0},   // (1, -1, 0): x wins the tie with y
      {{1, 0, 1}, {0, 1, 0}, 0},   // (-1, 0, 1): z only when strictly larger
      {{1, 0, 0}, {0, 1, 1}, 1},   // (0, -1, 1): z only when strictly larger
      {{2, 0, 0}, {0, 2, 1}, 2},   // (0, -2, 4)
  };
  for (const Case& c : cases) {
    TRawMesh raw;
    const int o = raw.Node(0, 0, 0);
    const int p = raw.Node(c.u.x, c.u.y, c.u.z);
    const int q = raw.Node(c.v.x, c.v.y, c.v.z);
    raw.Tri(o, p, q);
    TIntegerMesh mesh(*raw.mesh, 1.0f, false);
    EXPECT_EQ(GetIntegerFaceDominantAxis(mesh.GetFace(0)), c.axis)
        << c.u.x << c.u.y << c.u.z << " " << c.v.x << c.v.y << c.v.z;
  }
}

TEST(IntegerMesh, RecordFunctions) {
  TRawMesh raw;
  const int a = raw.Node(0, 0), b = raw.Node(4, 0), c = raw.Node(0, 3), d = raw.Node(4, 3, 2);
  raw.Tri(a, b, c);
  raw.Tri(c, b, d);
  TIntegerMesh mesh(*raw.mesh, 1.0f, false);
  TIntegerMeshFace* f = mesh.GetFace(0);
  TIntegerMeshFace* g = mesh.GetFace(1);
  TIntegerMeshEdge* bc = mesh.GetEdge(1);
  EXPECT_TRUE(IntegerFacesShareEdge(f, g));
  EXPECT_TRUE(IntegerFacesShareNode(f, g));
  EXPECT_EQ(GetIntegerEdgeSquaredLength(bc), 25);
  EXPECT_EQ(GetIntegerEdgeFaceCount(bc), 2);
  EXPECT_EQ(GetIntegerEdgeFaceCount(mesh.GetEdge(0)), 1);
  EXPECT_EQ(GetIntegerFaceOppositeNode(f, bc)->index, a);
  EXPECT_EQ(GetIntegerFaceOppositeNode(g, bc)->index, d);
  EXPECT_EQ(IndexOfNodeInIntegerFace(mesh.GetNode(d), g), 2);
  EXPECT_EQ(IndexOfNodeInIntegerFace(mesh.GetNode(d), f), -1);
  TIntegerBox box;
  GetIntegerFaceBox(g, box);
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.maxX, 4);
  EXPECT_EQ(box.minY, 0);
  EXPECT_EQ(box.maxZ, 2);
  float u, v;
  GetIntegerFacePointCoordinates(f, {1.0f, 1.5f, 0.0f}, u, v, 1.0f);
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  // The grid unit scales the corners, not the point.
  GetIntegerFacePointCoordinates(f, {2.0f, 3.0f, 0.0f}, u, v, 2.0f);
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_FALSE(mesh.HasDegenerateFaces());
  mesh.SetAllFaceMarks(7);
  EXPECT_EQ(f->mark, 7);
  EXPECT_EQ(g->mark, 7);
}

TEST(IntegerMesh, OutboxCoversEveryNodeRecordAndIsZeroWithoutNodes) {
  TQGM_BasicMesh empty;
  TIntegerMesh none(empty, 1.0f, false);
  TIntegerBox box{1, 1, 1, 1, 1, 1};
  none.GetOutbox(box);
  for (int32_t value : {box.minX, box.minY, box.minZ, box.maxX, box.maxY, box.maxZ})
    EXPECT_EQ(value, 0);
  TRawMesh raw;
  raw.Node(5, 6, 7);  // no edge uses it
  raw.Node(-2, 9, 8);
  TIntegerMesh mesh(*raw.mesh, 1.0f, false);
  mesh.GetOutbox(box);
  EXPECT_EQ(box.minX, -2);
  EXPECT_EQ(box.maxX, 5);
  EXPECT_EQ(box.minY, 6);
  EXPECT_EQ(box.maxY, 9);
  EXPECT_EQ(box.minZ, 7);
  EXPECT_EQ(box.maxZ, 8);
}

TEST(IntegerMesh, EditingRecyclesRemovedFacesAndNeverWritesTheSentinels) {
  auto source = repairtest::MakeGrid(1);
  TIntegerMesh mesh(*source, 1.0f, false);
  TIntegerMeshFace* face = mesh.GetFace(0);
  TIntegerMeshEdge* e1 = face->edge1;
  TIntegerMeshEdge* e2 = face->edge2;
  TIntegerMeshEdge* e3 = face->edge3;
  face->group = 4;
  mesh.RemoveFace(face);
  EXPECT_FALSE(IsIntegerFaceValid(face));
  EXPECT_EQ(face->mark, -1);
  EXPECT_EQ(face->group, 0);
  EXPECT_EQ(face->edge3, IntegerRemovedEdge());
  EXPECT_EQ(GetIntegerEdgeFaceCount(e3), 1);
  EXPECT_EQ(GetIntegerEdgeFaceCount(e2), 0);
  mesh.RemoveFace(face);  // twice: still one entry on the reuse stack
  face->group = 9;
  TIntegerMeshFace* again = mesh.NewFace(e1, e2, e3);
  EXPECT_EQ(again, face);
  EXPECT_EQ(again->index, 0);
  EXPECT_EQ(again->group, 9);
  TIntegerMeshFace* fresh = mesh.NewFace(e1, e2, e3);
  EXPECT_EQ(fresh->index, 2);
  mesh.RemoveEdge(const_cast<TIntegerMeshEdge*>(IntegerRemovedEdge()));
  EXPECT_EQ(IntegerRemovedNode()->index, -1);
  EXPECT_EQ(IntegerRemovedEdge()->face1, nullptr);
  EXPECT_EQ(IntegerRemovedFace()->edge1, IntegerRemovedEdge());
}

// ---- zero-area faces ----

namespace {

// A collinear pair of faces between an upper and a lower fan: F1 = (A, B, C) and F2 = (B, A, D)
// share the edge A-B; the outer faces use F1's and F2's side edges.
struct TCollinearPair {
  TRawMesh raw;
  int a, b, c, d, up, down;

  TCollinearPair(float cx, float dx, bool sharedThird) {
    a = raw.Node(0, 0);
    b = raw.Node(6, 0);
    c = raw.Node(cx, 0);
    d = sharedThird ? c : raw.Node(dx, 0);
    up = raw.Node(3, 3);
    down = raw.Node(3, -3);
    TMeshEdgeRecord* ab = raw.Edge(a, b);
    TMeshEdgeRecord* bc = raw.Edge(b, c);
    TMeshEdgeRecord* ca = raw.Edge(c, a);
    raw.Face(ab, bc, ca);
    TMeshEdgeRecord* ad = raw.Edge(a, d);
    TMeshEdgeRecord* db = raw.Edge(d, b);
    raw.Face(ab, ad, db);
    // The outer faces run against F1 and F2 along the shared edges: all face +z.
    TMeshEdgeRecord* upC = raw.Edge(up, c);
    raw.Face(ca, upC, raw.Edge(up, a));
    raw.Face(bc, raw.Edge(b, up), upC);
    TMeshEdgeRecord* dDown = raw.Edge(d, down);
    raw.Face(ad, raw.Edge(a, down), dDown);
    raw.Face(db, dDown, raw.Edge(down, b));
  }
};

}  // namespace

TEST(IntegerMesh, RemoveZeroAreaFacesCases) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TQGM_BasicMesh>()> make;
    int faces;       // live faces afterwards
    int edgesSaved;  // edges that SaveToMesh writes
  };
  const Case cases[] = {
      {"one triangle seen from both sides: both vanish, side edges merge",
       [] {
         TCollinearPair m(2, 0, true);
         return std::move(m.raw.mesh);
       },
       4, 8},
      {"both degenerate, four collinear nodes: the flipped faces are queued again",
       [] {
         TCollinearPair m(2, 4, false);
         return std::move(m.raw.mesh);
       },
       6, 11},
      {"no face across the longest edge: the face goes, leaving an opening",
       [] {
         TRawMesh raw;
         const int a = raw.Node(0, 0), b = raw.Node(4, 0), c = raw.Node(2, 0), x = raw.Node(3, 2);
         raw.Tri(a, b, c);
         raw.Tri(c, b, x);
         return std::move(raw.mesh);
       },
       1, 3},
      {"a sliver and a proper neighbour: one flip",
       [] {
         TRawMesh raw;
         const int a = raw.Node(0, 0), b = raw.Node(4, 0), c = raw.Node(1, 0), x = raw.Node(2, -3);
         raw.Tri(a, b, c);
         raw.Tri(b, a, x);
         return std::move(raw.mesh);
       },
       2, 5},
      {"two nodes on one grid point: their edge collapses with its faces",
       [] {
         TRawMesh raw;
         const int a = raw.Node(0, 0), b = raw.Node(4, 0), c = raw.Node(2, 3),
                   c2 = raw.Node(2.5f, 3.5f), x = raw.Node(2, -3), y = raw.Node(5, 4);
         raw.Tri(a, b, c2);
         raw.Tri(c2, b, y);
         raw.Tri(c, a, c2);  // folded onto c-c2 when both share the grid point (2, 3)
         raw.Tri(b, a, x);
         return std::move(raw.mesh);
       },
       3, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = c.make();
    TIntegerMesh mesh(*source, 1.0f, false);
    mesh.RemoveZeroAreaFaces();
    EXPECT_FALSE(mesh.HasDegenerateFaces());
    EXPECT_TRUE(mesh.IsTopologySane());
    EXPECT_EQ(LiveFaces(mesh), c.faces);
    EXPECT_EQ(CheckIntegerLinks(mesh), "");
    EXPECT_TRUE(SavedConsistentlyOriented(mesh));
    TQGM_BasicMesh saved;
    mesh.SaveToMesh(saved);
    EXPECT_TRUE(saved.AllFacesValid());
    EXPECT_EQ(advtest::LiveEdgeCount(saved), c.edgesSaved);
    EXPECT_EQ(saved.GetNodeCount(), mesh.GetNodeCount());
  }
}

TEST(IntegerMesh, FlipsAndCollapsesCarryTheAttachments) {
  for (const bool sharedThird : {true, false}) {
    TCollinearPair m(2, 4, sharedThird);
    repairtest::AddPlanarTexCoords(*m.raw.mesh);
    TIntegerMesh mesh(*m.raw.mesh, 1.0f, false);
    mesh.RemoveZeroAreaFaces();
    TQGM_BasicMesh saved;
    mesh.SaveToMesh(saved);
    EXPECT_EQ(repairtest::CheckPlanarTexCoords(saved, 1e-5f), "") << sharedThird;
  }
}

// ---- duplicate edges ----

namespace {

// Faces on n records of one node pair A(0) - B(30): face k has its own third corner above or
// below the line and its own A-B edge; edge k runs B to A when reversed[k].
std::unique_ptr<TQGM_BasicMesh> DuplicateEdges(const std::vector<bool>& reversed,
                                               bool sameThirdCorner = false) {
  TRawMesh raw;
  const int a = raw.Node(0, 0), b = raw.Node(30, 0);
  const int shared = raw.Node(12, 8);
  for (size_t k = 0; k < reversed.size(); ++k) {
    const int third =
        sameThirdCorner ? shared : raw.Node(3.0f + 5.0f * k, (k % 2 == 0 ? 1.0f : -1.0f) * (4 + k));
    TMeshEdgeRecord* ab = reversed[k] ? raw.Edge(b, a) : raw.Edge(a, b);
    if (k % 2 == 0) raw.Face(ab, raw.Edge(b, third), raw.Edge(third, a));
    else raw.Face(ab, raw.Edge(a, third), raw.Edge(third, b));
  }
  return std::move(raw.mesh);
}

std::vector<TVector3i> NodesFrom(const TIntegerMesh& mesh, int32_t first) {
  std::vector<TVector3i> nodes;
  for (int32_t i = first; i < mesh.GetNodeCount(); ++i) nodes.push_back(Position(mesh.GetNode(i)));
  return nodes;
}

}  // namespace

TEST(IntegerMesh, ThreeDuplicateEdgesSplitAtThirdsFromTheFirstEdgesStart) {
  // Edges 0 (A-B), 1 (B-A) and 2 (A-B) join A and B: the last met, edge 2, is kept; edge 1 is
  // split at 1/3 measured from A, edge 0 at 2/3.
  auto source = DuplicateEdges({false, true, false});
  TIntegerMesh mesh(*source, 1.0f, false);
  const int32_t nodes = mesh.GetNodeCount();
  ASSERT_TRUE(mesh.SeparateDuplicateEdges(5));
  const auto added = NodesFrom(mesh, nodes);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_TRUE(SamePosition(added[0], {10, 0, 0})) << added[0].x;
  EXPECT_TRUE(SamePosition(added[1], {20, 0, 0})) << added[1].x;
  const TIntegerMeshEdge* kept = mesh.GetEdge(6);
  ASSERT_TRUE(IsIntegerEdgeValid(kept));
  EXPECT_EQ(kept->node1->index, 0);
  EXPECT_FALSE(IsIntegerEdgeValid(mesh.GetEdge(0)));
  EXPECT_FALSE(IsIntegerEdgeValid(mesh.GetEdge(3)));
  EXPECT_TRUE(mesh.IsTopologySane());
  EXPECT_FALSE(mesh.HasDegenerateFaces());
  EXPECT_EQ(LiveFaces(mesh), 5);
  TQGM_BasicMesh saved;
  mesh.SaveToMesh(saved);
  TQGM_Mesh_Advanced advanced(saved);
  EXPECT_EQ(advanced.MarkDuplicateEdges(), 0);
}

TEST(IntegerMesh, SeparationSearchesTheRadiusAroundTheRoundedPoint) {
  struct Case {
    int32_t radius;
    bool blocked;  // a node with an edge sits on the rounded point
    bool result;
    TVector3i expected;
  };
  const Case cases[] = {
      {0, false, true, {15, 0, 0}},
      {0, true, false, {}},
      // The first free point of the cube of radius 1, searched x, then y, then z from -1.
      {1, true, true, {14, -1, -1}},
  };
  for (const Case& c : cases) {
    auto source = DuplicateEdges({false, true});
    if (c.blocked) {
      TRawMesh extra;
      const int p = extra.Node(15, 0, 0), q = extra.Node(15, 5, 9), r = extra.Node(16, 5, 9);
      extra.Tri(p, q, r);
      source->AddMesh(*extra.mesh, nullptr, false);
    }
    TIntegerMesh mesh(*source, 1.0f, false);
    const int32_t nodes = mesh.GetNodeCount();
    EXPECT_EQ(mesh.SeparateDuplicateEdges(c.radius), c.result) << c.radius << c.blocked;
    const auto added = NodesFrom(mesh, nodes);
    ASSERT_EQ(added.size(), c.result ? 1u : 0u);
    if (c.result) {
      EXPECT_TRUE(SamePosition(added[0], c.expected)) << added[0].x << added[0].y;
    }
    EXPECT_TRUE(mesh.IsTopologySane());
  }
}

TEST(IntegerMesh, AnEdgeOfTwoFacesOnOneTriangleSplitsOneOfThemAtARandomPoint) {
  // Edge 0 (A-B) holds both (A, B, C) and (B, A, C), each with side edges of its own; a later
  // edge joins A and B too. Edge 0 is split, but first its second face is split around a free
  // grid point drawn at random: every weight at least 0.15.
  std::set<std::tuple<int32_t, int32_t>> drawn;
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    RepairRandomSeed(seed);
    TRawMesh raw;
    const int a = raw.Node(0, 0), b = raw.Node(60, 0), c = raw.Node(24, 40), d = raw.Node(30, -30);
    TMeshEdgeRecord* ab = raw.Edge(a, b);
    raw.Face(ab, raw.Edge(b, c), raw.Edge(c, a));
    raw.Face(ab, raw.Edge(a, c), raw.Edge(c, b));
    raw.Face(raw.Edge(b, a), raw.Edge(a, d), raw.Edge(d, b));
    repairtest::AddPlanarTexCoords(*raw.mesh);
    TIntegerMesh mesh(*raw.mesh, 1.0f, false);
    const int32_t nodes = mesh.GetNodeCount();
    ASSERT_TRUE(mesh.SeparateDuplicateEdges(5)) << seed;
    EXPECT_TRUE(mesh.IsTopologySane());
    EXPECT_FALSE(mesh.HasDegenerateFaces());
    EXPECT_EQ(CheckIntegerLinks(mesh), "");
    // The edge's new node comes first, then the random point, inside the triangle and off its
    // sides.
    const auto added = NodesFrom(mesh, nodes);
    ASSERT_GE(added.size(), 2u);
    EXPECT_TRUE(SamePosition(added[0], {30, 0, 0})) << seed;
    const TVector3i p = added[1];
    drawn.emplace(p.x, p.y);
    const double w3 = p.y / 40.0;
    const double w2 = (p.x - 24.0 * w3) / 60.0;
    EXPECT_GE(w3, 0.15 - 0.05) << seed;
    EXPECT_GE(w2, 0.15 - 0.05) << seed;
    EXPECT_GE(1 - w2 - w3, 0.15 - 0.05) << seed;
    TQGM_BasicMesh saved;
    mesh.SaveToMesh(saved);
    EXPECT_EQ(repairtest::CheckPlanarTexCoords(saved, 1e-3f), "") << seed;
    TQGM_Mesh_Advanced advanced(saved);
    EXPECT_EQ(advanced.MarkDuplicateEdges(), 0);
  }
  EXPECT_GT(drawn.size(), 2u);
}

TEST(IntegerMesh, SplitPointsAvoidTheLinesToTheThirdCorner) {
  // The rounded point (15, 0, 0) is taken; the search's first free point (14, -1, -1) lies on
  // the line from B through the face's third corner O, whichever end of the split edge B is.
  for (const bool reversed : {false, true}) {
    TRawMesh raw;
    const int a = raw.Node(0, 0), b = raw.Node(30, 0), o = raw.Node(-2, -2, -2),
              other = raw.Node(10, 6, 1);
    raw.Face(reversed ? raw.Edge(b, a) : raw.Edge(a, b), raw.Edge(b, o), raw.Edge(o, a));
    raw.Face(raw.Edge(b, a), raw.Edge(a, other), raw.Edge(other, b));
    const int p = raw.Node(15, 0, 0), q = raw.Node(15, 5, 9), r = raw.Node(16, 5, 9);
    raw.Tri(p, q, r);
    TIntegerMesh mesh(*raw.mesh, 1.0f, false);
    const int32_t nodes = mesh.GetNodeCount();
    ASSERT_TRUE(mesh.SeparateDuplicateEdges(1));
    const auto added = NodesFrom(mesh, nodes);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(SamePosition(added[0], {14, -1, 0})) << reversed << " " << added[0].z;
    EXPECT_FALSE(mesh.HasDegenerateFaces());
  }
}

TEST(IntegerMesh, EdgeSplitInterpolatesTheAttachments) {
  // The split at t = 0.5 of a textured edge: the new node gets the midpoint coordinates.
  for (const std::vector<bool>& reversed : {std::vector<bool>{false, true},
                                            std::vector<bool>{true, false},
                                            std::vector<bool>{false, true, true}}) {
    auto source = DuplicateEdges(reversed);
    repairtest::AddPlanarTexCoords(*source);
    TIntegerMesh mesh(*source, 1.0f, false);
    ASSERT_TRUE(mesh.SeparateDuplicateEdges(5));
    TQGM_BasicMesh saved;
    mesh.SaveToMesh(saved);
    EXPECT_EQ(repairtest::CheckPlanarTexCoords(saved, 1e-4f), "") << reversed.size();
  }
}

TEST(IntegerMesh, SaveToMeshWritesEveryNodeButNoFacelessEdge) {
  auto source = repairtest::MakeGrid(2, 0.5f);
  TIntegerMesh mesh(*source, 0.25f, false);
  mesh.RemoveFace(mesh.GetFace(0));
  mesh.RemoveFace(mesh.GetFace(1));
  TQGM_BasicMesh saved;
  mesh.SaveToMesh(saved);
  // Node 3 lost its faces and is written all the same; edges 0 (0-1), 4 (4-3) and 5 (3-0)
  // lost theirs and are not.
  EXPECT_EQ(saved.GetNodeCount(), 9);
  EXPECT_EQ(saved.GetFaceCount(), 6);
  EXPECT_EQ(saved.GetEdgeCount(), mesh.GetEdgeCount() - 3);
  EXPECT_FLOAT_EQ(saved.GetNode(8)->X, 1.0f);
  EXPECT_TRUE(saved.AllFacesValid());
}

TEST(IntegerMesh, ZeroAreaFacesAreFoundAnywhereInALargeMesh) {
  // A flat sheet of 20,402 faces, checked in runs of 1,024 faces shared among the threads, with
  // a zero-area face of three distinct nodes (none across its longest edge) at the start, in
  // the second run (the second thread's) or last; and without it.
  struct Case {
    const char* name;
    bool sliver;
    int at;  // faces of the sheet before it; -1 after all of them
  };
  const Case cases[] = {{"sliver first", true, 0},
                        {"sliver in the second run", true, 1500},
                        {"sliver last", true, -1},
                        {"no sliver", false, -1}};
  constexpr int squares = 101;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [nodes, faces, sliver] = FlatSheetAnd(squares, {{0, 0, 9}, {4, 0, 9}, {1, 0, 9}});
    if (c.sliver && c.at >= 0) faces.insert(faces.begin() + c.at, sliver);
    if (c.sliver && c.at < 0) faces.push_back(sliver);
    auto source = testmeshes::MakeMesh(nodes, faces);
    TIntegerMesh mesh(*source, 1.0f, false);
    EXPECT_EQ(mesh.HasDegenerateFaces(), c.sliver);
    mesh.RemoveZeroAreaFaces();
    EXPECT_FALSE(mesh.HasDegenerateFaces());
    EXPECT_EQ(LiveFaces(mesh), 2 * squares * squares);
  }
}

TEST(IntegerMesh, NodesAtOneGridPointAreFoundAnywhereInALargeMesh) {
  // A flat sheet of 22,801 nodes, looked over on several threads, and a triangle above it whose
  // last corner falls on the grid point of the sheet's first, middle or last node: the two
  // nodes become one. A corner just below the sheet stays apart.
  struct Case {
    const char* name;
    int i, j;
    float z;
    bool merged;
  };
  constexpr int squares = 150;
  const Case cases[] = {{"on the first node", 0, 0, 0.4f, true},
                        {"on a middle node", 75, 80, 0.0f, true},
                        {"on the last node", squares, squares, 0.9f, true},
                        {"below the middle node", 75, 80, -0.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto x = static_cast<float>(c.i), y = static_cast<float>(c.j);
    auto [nodes, faces, triangle] =
        FlatSheetAnd(squares, {{x + 3, y + 0.5f, 7}, {x + 0.5f, y + 4, 9}, {x, y, c.z}});
    faces.push_back(triangle);
    auto source = testmeshes::MakeMesh(nodes, faces);
    TIntegerMesh mesh(*source, 1.0f, true);
    mesh.RemoveZeroAreaFaces();
    // The triangle's last corner is the sheet node when the two were merged.
    TIntegerMeshNode* corner[3];
    GetIntegerFaceNodes(mesh.GetFace(mesh.GetFaceCount() - 1), corner[0], corner[1], corner[2]);
    const TIntegerMeshNode* sheetNode = mesh.GetNode(c.i * (squares + 1) + c.j);
    EXPECT_EQ(std::count(corner, corner + 3, sheetNode), c.merged ? 1 : 0);
  }
}

TEST(IntegerMesh, CollapsedEdgesKeepAClosedMeshClosed) {
  // Every edge of a closed sphere in turn gets both ends on one grid point: its two faces go
  // and the edges beside them are fused, whichever position the edge has in its faces.
  const auto sphere = advtest::MakeSphere(6, 4, 10.0f);
  const int32_t edges = sphere->GetEdgeCount();
  const int faces = advtest::LiveFaceCount(*sphere);
  for (int32_t i = 0; i < edges; ++i) {
    auto mesh = advtest::MakeSphere(6, 4, 10.0f);
    TMeshEdgeRecord* edge = mesh->GetEdge(i);
    edge->Node2->X = edge->Node1->X;
    edge->Node2->Y = edge->Node1->Y;
    edge->Node2->Z = edge->Node1->Z;
    TIntegerMesh integer(*mesh, 0.001f, false);
    integer.RemoveZeroAreaFaces();
    EXPECT_TRUE(integer.IsTopologySane()) << i;
    EXPECT_EQ(CheckIntegerLinks(integer), "") << i;
    EXPECT_EQ(LiveFaces(integer), faces - 2) << i;
    TQGM_BasicMesh saved;
    integer.SaveToMesh(saved);
    // The fused edges are removed, not only left without faces.
    EXPECT_EQ(ValidEdges(integer), advtest::LiveEdgeCount(saved)) << i;
    EXPECT_TRUE(saved.IsClosed()) << i;
    EXPECT_TRUE(saved.AllFacesValid()) << i;
    int32_t majority = 0, minority = 0;
    EXPECT_TRUE(saved.GetOrientationCounts(majority, minority, true)) << i;
    EXPECT_EQ(minority, 0) << i;
  }
}

TEST(IntegerMesh, CoincidentNodesOfATriangleSoupAreAllMerged) {
  // Every face of a sphere with three nodes of its own: after the merge each position is one
  // node, whatever the order of the nodes.
  const auto sphere = advtest::MakeSphere(12, 7, 4.0f);
  std::vector<advtest::TCorners> soup;
  for (int32_t i = 0; i < sphere->GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(sphere->GetFace(i), n[0], n[1], n[2]);
    soup.push_back({QGM_NodePosition(n[0]), QGM_NodePosition(n[1]), QGM_NodePosition(n[2])});
  }
  std::mt19937 random(4);
  std::shuffle(soup.begin(), soup.end(), random);
  auto mesh = advtest::MakeSoup(soup);
  TIntegerMesh integer(*mesh, 0.001f, false);
  integer.RemoveZeroAreaFaces();
  std::set<const TIntegerMeshNode*> used;
  for (int32_t i = 0; i < integer.GetEdgeCount(); ++i) {
    const TIntegerMeshEdge* e = integer.GetEdge(i);
    if (!IsIntegerEdgeValid(e)) continue;
    used.insert(e->node1);
    used.insert(e->node2);
  }
  EXPECT_EQ(static_cast<int32_t>(used.size()), sphere->GetNodeCount());
  EXPECT_EQ(LiveFaces(integer), sphere->GetFaceCount());
  // The separation finds every pair of faces' edges on one node pair and pulls them apart.
  EXPECT_TRUE(integer.SeparateDuplicateEdges(5));
  TQGM_BasicMesh saved;
  integer.SaveToMesh(saved);
  TQGM_Mesh_Advanced advanced(saved);
  EXPECT_EQ(advanced.MarkDuplicateEdges(), 0);
}

TEST(IntegerMesh, EachPositionOfALargeSoupKeepsItsFirstNode) {
  // A shuffled soup of 7,680 faces, 23,040 nodes: the nodes are sorted by position on several
  // threads, and at each position the node of the smallest index must be the one kept.
  const auto sphere = advtest::MakeSphere(80, 48, 4.0f);
  std::vector<advtest::TCorners> soup;
  for (int32_t i = 0; i < sphere->GetFaceCount(); ++i) {
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(sphere->GetFace(i), n[0], n[1], n[2]);
    soup.push_back({QGM_NodePosition(n[0]), QGM_NodePosition(n[1]), QGM_NodePosition(n[2])});
  }
  std::mt19937 random(11);
  std::shuffle(soup.begin(), soup.end(), random);
  auto mesh = advtest::MakeSoup(soup);
  TIntegerMesh integer(*mesh, 0.001f, false);
  ASSERT_GE(integer.GetNodeCount(), 20000);
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> first;
  for (int32_t i = 0; i < integer.GetNodeCount(); ++i) {
    const TIntegerMeshNode* node = integer.GetNode(i);
    first.emplace(std::make_tuple(node->x, node->y, node->z), node->index);
  }
  integer.RemoveZeroAreaFaces();
  int notFirst = 0;
  std::set<const TIntegerMeshNode*> used;
  for (int32_t i = 0; i < integer.GetEdgeCount(); ++i) {
    const TIntegerMeshEdge* e = integer.GetEdge(i);
    if (!IsIntegerEdgeValid(e)) continue;
    for (const TIntegerMeshNode* node : {e->node1, e->node2}) {
      used.insert(node);
      notFirst += first.at(std::make_tuple(node->x, node->y, node->z)) != node->index;
    }
  }
  EXPECT_EQ(notFirst, 0);
  EXPECT_EQ(used.size(), first.size());
}

TEST(IntegerMesh, TheFlipTakesTheLongestEdgeWhereverItStands) {
  // A degenerate face on A(0, 0), M(1, 0), C(4, 0) with its corners rotated so that the
  // longest edge, A-C, is its third, second or first edge; a face lies across each of its
  // edges. Only the flip of A-C gives the edge from M to X, the apex across A-C.
  for (int rotation = 0; rotation < 3; ++rotation) {
    TRawMesh raw;
    const int a = raw.Node(0, 0), m = raw.Node(1, 0), c = raw.Node(4, 0), x = raw.Node(2, -2),
              y = raw.Node(0.5f, 2), z = raw.Node(2.5f, 3);
    const int corners[3] = {a, m, c};
    raw.Tri(corners[rotation], corners[(rotation + 1) % 3], corners[(rotation + 2) % 3]);
    raw.Tri(m, a, y);
    raw.Tri(c, m, z);
    raw.Tri(a, c, x);
    TIntegerMesh mesh(*raw.mesh, 1.0f, false);
    mesh.RemoveZeroAreaFaces();
    EXPECT_FALSE(mesh.HasDegenerateFaces()) << rotation;
    const auto hasEdge = [&](int p, int q) {
      for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
        const TIntegerMeshEdge* e = mesh.GetEdge(i);
        if (IsIntegerEdgeValid(e) && GetIntegerEdgeFaceCount(e) > 0 &&
            IntegerEdgeJoins(e, mesh.GetNode(p), mesh.GetNode(q)))
          return true;
      }
      return false;
    };
    EXPECT_TRUE(hasEdge(m, x)) << rotation;
    EXPECT_FALSE(hasEdge(a, c)) << rotation;
    EXPECT_TRUE(hasEdge(a, m)) << rotation;
    EXPECT_TRUE(hasEdge(m, c)) << rotation;
    EXPECT_EQ(LiveFaces(mesh), 4) << rotation;
  }
}

TEST(IntegerMesh, EveryNodeOfALargeMeshIsFlooredAndAnyOutsideTheGridStopsTheCopy) {
  // A sheet of 22,801 nodes, put on the grid on several threads: at the unit 0.5 the node
  // (i - 0.25, j + 0.25, -0.75) lies in cell (2i - 1, 2j, -2). A node far outside the grid,
  // first, in the middle or last, raises the grid's error before any edge is looked at, though
  // its edges are too long as well.
  constexpr int squares = 150;
  constexpr int nodeCount = (squares + 1) * (squares + 1);
  struct Case {
    const char* name;
    int far;  // the node moved outside the grid; -1 for none
  };
  const Case cases[] = {{"all on the grid", -1},
                        {"first outside", 0},
                        {"middle outside", nodeCount / 2},
                        {"last outside", nodeCount - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [nodes, faces, unused] = FlatSheetAnd(squares, {});
    nodes.resize(nodeCount);
    for (TVector3f& p : nodes) p = {p.x - 0.25f, p.y + 0.25f, -0.75f};
    if (c.far >= 0) nodes[static_cast<size_t>(c.far)].y = 3.0e9f;
    auto source = testmeshes::MakeMesh(nodes, faces);
    if (c.far >= 0) {
      EXPECT_EQ(RaisedMessage([&] { TIntegerMesh mesh(*source, 0.5f, true); }),
                "coordinate outside the integer grid");
      continue;
    }
    TIntegerMesh mesh(*source, 0.5f, true);
    ASSERT_EQ(mesh.GetNodeCount(), nodeCount);
    int wrong = 0;
    for (int i = 0; i <= squares; ++i)
      for (int j = 0; j <= squares; ++j) {
        const TIntegerMeshNode* n = mesh.GetNode(i * (squares + 1) + j);
        wrong += !SamePosition(Position(n), {2 * i - 1, 2 * j, -2});
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(IntegerMesh, AnImproperFaceAnywhereInALargeMeshMakesTheTopologyInsane) {
  // 45,000 faces looked over on several threads; one of them given the same edge twice, at the
  // start, in the second run or last. A removed face with such slots is not looked at.
  constexpr int squares = 150;
  constexpr int faceCount = 2 * squares * squares;
  struct Case {
    const char* name;
    int face;  // -1 for none
    bool removed;
    bool sane;
  };
  const Case cases[] = {{"none", -1, false, true},
                        {"first", 0, false, false},
                        {"in the second run", 1500, false, false},
                        {"last", faceCount - 1, false, false},
                        {"last but removed", faceCount - 1, true, true}};
  auto [nodes, faces, unused] = FlatSheetAnd(squares, {});
  auto source = testmeshes::MakeMesh(nodes, faces);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIntegerMesh mesh(*source, 1.0f, true);
    ASSERT_EQ(mesh.GetFaceCount(), faceCount);
    EXPECT_TRUE(mesh.IsTopologySane());
    if (c.face >= 0) {
      TIntegerMeshFace* face = mesh.GetFace(c.face);
      if (c.removed) mesh.RemoveFace(face);
      else face->edge2 = face->edge1;
    }
    EXPECT_EQ(mesh.IsTopologySane(), c.sane);
  }
}

TEST(IntegerMesh, ALargeCopyKeepsTheSourcesEdgesTheFaceOrderOnEdgesAndTheAttachments) {
  // A grid of 24,200 faces copied on several threads, with the first, a middle and the last
  // face deleted: with keepIndexes the faces keep the source's numbers and edges, without it
  // they close up in order; an edge holds its lower-numbered face first and the texture
  // coordinates stay with their faces.
  constexpr int squares = 110;
  auto source = repairtest::MakeGrid(squares);
  repairtest::AddPlanarTexCoords(*source);
  const int32_t sourceFaces = source->GetFaceCount();
  {
    TQGM_Mesh_Advanced advanced(*source);
    for (const int32_t j : {0, sourceFaces / 2, sourceFaces - 1})
      advanced.DeleteFace(source->GetFace(j));
  }
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keeping indexes" : "closing up");
    TIntegerMesh mesh(*source, 1.0f, keep);
    ASSERT_EQ(mesh.GetFaceCount(), keep ? sourceFaces : sourceFaces - 3);
    int32_t record = 0;
    int wrongFaces = 0;
    for (int32_t j = 0; j < sourceFaces; ++j) {
      const TMeshFaceRecord* face = source->GetFace(j);
      if (!QGM_IsLiveFace(face)) {
        if (keep) wrongFaces += IsIntegerFaceValid(mesh.GetFace(record++));
        continue;
      }
      const TIntegerMeshFace* copy = mesh.GetFace(record++);
      const TIntegerMeshEdge* edges[3] = {copy->edge1, copy->edge2, copy->edge3};
      const TMeshEdgeRecord* sourceEdges[3] = {face->Edge1, face->Edge2, face->Edge3};
      for (int k = 0; k < 3; ++k) {
        const TIntegerMeshNode* ends[2] = {edges[k]->node1, edges[k]->node2};
        const TMeshNodeRecord* sourceEnds[2] = {sourceEdges[k]->Node1, sourceEdges[k]->Node2};
        for (int e = 0; e < 2; ++e)
          wrongFaces += !SamePosition(Position(ends[e]),
                                      {static_cast<int32_t>(sourceEnds[e]->X),
                                       static_cast<int32_t>(sourceEnds[e]->Y),
                                       static_cast<int32_t>(sourceEnds[e]->Z)});
        if (keep) wrongFaces += edges[k]->index != sourceEdges[k]->Index;
      }
    }
    EXPECT_EQ(wrongFaces, 0);
    int wrongEdges = 0;
    for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
      const TIntegerMeshEdge* edge = mesh.GetEdge(i);
      if (edge->face1 != nullptr && edge->face2 != nullptr)
        wrongEdges += edge->face1->index >= edge->face2->index;
    }
    EXPECT_EQ(wrongEdges, 0);
    EXPECT_EQ(CheckIntegerLinks(mesh), "");
    TQGM_BasicMesh saved;
    mesh.SaveToMesh(saved);
    EXPECT_EQ(saved.GetFaceCount(), sourceFaces - 3);
    EXPECT_EQ(repairtest::CheckPlanarTexCoords(saved, 1e-5f), "");
  }
}

namespace {

// The node of a flat grid of squares x squares unit squares at column i and row j.
int GridNode(int squares, int i, int j) { return j * (squares + 1) + i; }

// A flat grid of squares x squares unit squares at z = 0, two triangles each, row by row.
void AddGridOfSquares(int squares, std::vector<TVector3f>& nodes,
                      std::vector<testmeshes::TTriangle>& triangles) {
  for (int j = 0; j <= squares; ++j)
    for (int i = 0; i <= squares; ++i)
      nodes.push_back({static_cast<float>(i), static_cast<float>(j), 0});
  for (int j = 0; j < squares; ++j)
    for (int i = 0; i < squares; ++i) {
      const int a = GridNode(squares, i, j), b = GridNode(squares, i + 1, j);
      const int c = GridNode(squares, i + 1, j + 1), d = GridNode(squares, i, j + 1);
      triangles.push_back({a, b, c});
      triangles.push_back({a, c, d});
    }
}

}  // namespace

TEST(IntegerMesh, ACopyAtGivenPositionsIsTheCopyOfTheSourceWithItsNodesMoved) {
  // A grid of 3,200 faces on several threads: given the moved positions, the copy takes them
  // instead of the source's own and is otherwise what copying a moved copy of the source with
  // kept indexes gives, an empty information handler included.
  auto source = repairtest::MakeGrid(40);
  auto moved = TQGM_BasicMesh::CreateCopy(*source);
  std::vector<TVector3f> positions;
  for (int32_t i = 0; i < source->GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = source->GetNode(i);
    positions.push_back({node->X * 1.5f + 0.3f, node->Y - 2.75f, node->Z + 0.1f * (i % 7)});
    TMeshNodeRecord* copy = moved->GetNode(i);
    copy->X = positions.back().x;
    copy->Y = positions.back().y;
    copy->Z = positions.back().z;
  }
  const TIntegerMesh expected(*moved, 0.25f, true);
  const TIntegerMesh mesh(*source, positions, 0.25f);
  ASSERT_EQ(mesh.GetNodeCount(), expected.GetNodeCount());
  ASSERT_EQ(mesh.GetEdgeCount(), expected.GetEdgeCount());
  ASSERT_EQ(mesh.GetFaceCount(), expected.GetFaceCount());
  int wrong = 0;
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i)
    wrong += !SamePosition(Position(mesh.GetNode(i)), Position(expected.GetNode(i)));
  const auto faceIndex = [](const TIntegerMeshFace* face) {
    return face != nullptr ? face->index : -1;
  };
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TIntegerMeshEdge* edge = mesh.GetEdge(i);
    const TIntegerMeshEdge* other = expected.GetEdge(i);
    wrong +=
        edge->node1->index != other->node1->index || edge->node2->index != other->node2->index;
    wrong += faceIndex(edge->face1) != faceIndex(other->face1) ||
             faceIndex(edge->face2) != faceIndex(other->face2);
  }
  for (int32_t j = 0; j < mesh.GetFaceCount(); ++j) {
    const TIntegerMeshFace* face = mesh.GetFace(j);
    const TIntegerMeshFace* other = expected.GetFace(j);
    wrong += face->edge1->index != other->edge1->index ||
             face->edge2->index != other->edge2->index ||
             face->edge3->index != other->edge3->index;
  }
  EXPECT_EQ(wrong, 0);
  ASSERT_NE(mesh.GetInformationHandler(), nullptr);
  EXPECT_EQ(mesh.GetInformationHandler()->GetCount(), 0);
  positions.pop_back();
  EXPECT_EQ(RaisedMessage([&] { TIntegerMesh partial(*source, positions, 0.25f); }),
            "topology is not sane");
}

TEST(IntegerMesh, ALargeCopyLinksEachEdgeToItsFirstAndLastFaceInFaceOrder) {
  // A grid of 24,200 faces, linked on several threads, with faces that put a third or fourth
  // face on an edge at the start, in the middle and at the end of the face list. Linked one
  // face after another in order, an edge holds the first face that names it and, when more do,
  // the last; an edge of one face holds nothing second.
  constexpr int squares = 110;
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> triangles;
  AddGridOfSquares(squares, nodes, triangles);
  const auto at = [](int i, int j) { return GridNode(squares, i, j); };
  // Standing faces on inner diagonals, each on an apex of its own above the edge.
  const auto standing = [&](int i, int j) {
    nodes.push_back({i + 0.5f, j + 0.5f, 1});
    return testmeshes::TTriangle{at(i, j), at(i + 1, j + 1), static_cast<int>(nodes.size()) - 1};
  };
  const auto middle = static_cast<std::ptrdiff_t>(triangles.size() / 2);
  const int midRow = squares / 2;
  triangles.insert(triangles.begin() + middle, standing(0, midRow));
  triangles.insert(triangles.begin() + middle, standing(squares - 1, midRow - 1));
  triangles.insert(triangles.begin(), standing(3, 4));
  triangles.insert(triangles.begin() + 1, standing(squares - 2, squares - 1));
  triangles.push_back(standing(7, 2));
  triangles.push_back(standing(squares - 2, squares - 1));
  auto source = testmeshes::MakeMesh(nodes, triangles);
  ASSERT_GT(source->GetFaceCount(), 20000);
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keeping indexes" : "closing up");
    TIntegerMesh mesh(*source, 1.0f, keep);
    struct TNamed {
      const TIntegerMeshFace* first = nullptr;
      const TIntegerMeshFace* last = nullptr;
      int faces = 0;
    };
    std::map<const TIntegerMeshEdge*, TNamed> expected;
    for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
      const TIntegerMeshFace* face = mesh.GetFace(f);
      for (const TIntegerMeshEdge* e : {face->edge1, face->edge2, face->edge3}) {
        TNamed& named = expected[e];
        if (named.first == nullptr) named.first = face;
        else named.last = face;
        ++named.faces;
      }
    }
    int wrong = 0, crowded = 0;
    for (const auto& [edge, named] : expected) {
      wrong += edge->face1 != named.first || edge->face2 != named.last;
      crowded += named.faces > 2;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(crowded, 5);
    EXPECT_EQ(expected.size(), static_cast<size_t>(mesh.GetEdgeCount()));
  }
}

TEST(IntegerMesh, ALargeCopyFindsEdgeEndsByRewrittenTagsAndStopsAtAnyLongEdge) {
  // A grid of 12,321 nodes and over 36,000 edges, whose ends are looked up on several threads:
  // by their tags, or when some tags were rewritten by positions; with one node moved so far
  // that its edges are too long, first, in the middle or last.
  constexpr int squares = 110;
  struct Case {
    const char* name;
    bool rewriteTags;
    int far;  // the node moved away; -1 for none
  };
  constexpr int nodeCount = (squares + 1) * (squares + 1);
  const Case cases[] = {{"tags", false, -1},
                        {"rewritten tags", true, -1},
                        {"first node far", false, 0},
                        {"middle node far", true, nodeCount / 2},
                        {"last node far", false, nodeCount - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = repairtest::MakeGrid(squares);
    ASSERT_EQ(source->GetNodeCount(), nodeCount);
    if (c.rewriteTags)
      for (int32_t i = 0; i < nodeCount; i += 3) source->GetNode(i)->Tag = nodeCount - 1 - i;
    if (c.far >= 0) source->GetNode(c.far)->X += 40000.0f;
    if (c.far >= 0) {
      EXPECT_EQ(RaisedMessage([&] { TIntegerMesh mesh(*source, 1.0f, true); }),
                "invalid edge length");
      continue;
    }
    TIntegerMesh mesh(*source, 1.0f, true);
    ASSERT_EQ(mesh.GetEdgeCount(), source->GetEdgeCount());
    int wrong = 0;
    for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* edge = source->GetEdge(i);
      const TIntegerMeshEdge* copy = mesh.GetEdge(i);
      const TMeshNodeRecord* sourceEnds[2] = {edge->Node1, edge->Node2};
      const TIntegerMeshNode* ends[2] = {copy->node1, copy->node2};
      for (int e = 0; e < 2; ++e)
        wrong += ends[e] != mesh.GetNode(static_cast<int32_t>(sourceEnds[e]->Y) * (squares + 1) +
                                         static_cast<int32_t>(sourceEnds[e]->X));
    }
    EXPECT_EQ(wrong, 0);
  }
}

namespace {

// Everything a copy holds, records by index: node positions, edge ends and faces, face edges,
// words and marks; -1 for none, -2 for a removed record.
std::vector<int64_t> DumpIntegerMesh(const TIntegerMesh& mesh) {
  std::vector<int64_t> dump;
  const auto node = [](const TIntegerMeshNode* n) -> int64_t {
    return n == IntegerRemovedNode() ? -2 : n->index;
  };
  const auto edge = [](const TIntegerMeshEdge* e) -> int64_t {
    return e == IntegerRemovedEdge() ? -2 : e->index;
  };
  const auto face = [](const TIntegerMeshFace* f) -> int64_t {
    return f == nullptr ? -1 : f->index;
  };
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TIntegerMeshNode* n = mesh.GetNode(i);
    dump.insert(dump.end(), {n->x, n->y, n->z, n->index});
  }
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TIntegerMeshEdge* e = mesh.GetEdge(i);
    dump.insert(dump.end(),
                {node(e->node1), node(e->node2), e->index, e->mark, face(e->face1), face(e->face2)});
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TIntegerMeshFace* f = mesh.GetFace(i);
    dump.insert(dump.end(), {edge(f->edge1), edge(f->edge2), edge(f->edge3), f->index, f->group,
                             f->mark});
    dump.insert(dump.end(), std::begin(f->work), std::end(f->work));
  }
  return dump;
}

// Confines the calling thread to its first `count` processors while it lives, so that the work
// it spreads runs on that many threads.
class TProcessorsConfined {
public:
  explicit TProcessorsConfined(int count) {
    sched_getaffinity(0, sizeof(All), &All);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &All)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    sched_setaffinity(0, sizeof(some), &some);
  }
  ~TProcessorsConfined() { sched_setaffinity(0, sizeof(All), &All); }
  TProcessorsConfined(const TProcessorsConfined&) = delete;
  TProcessorsConfined& operator=(const TProcessorsConfined&) = delete;

private:
  cpu_set_t All;
};

}  // namespace

TEST(IntegerMesh, ALargeCopyIsTheSameOnOneThreadAndOnMany) {
  // A grid of 24,200 faces with, spread over the runs of records: nodes a hair from a grid node
  // (their own records on the same grid point) carrying triangles of their own; faces standing
  // on edges, so that three and four faces name one edge; deleted faces and edges at the start,
  // in the middle and at the end. The copy on one thread links the faces one after another; on
  // several threads every record, every link and the order in which removed faces are reused
  // must come out the same.
  constexpr int squares = 110;
  std::vector<TVector3f> nodes;
  std::vector<testmeshes::TTriangle> triangles;
  AddGridOfSquares(squares, nodes, triangles);
  const auto at = [](int i, int j) { return GridNode(squares, i, j); };
  const auto extra = [&](TVector3f p) {
    nodes.push_back(p);
    return static_cast<int>(nodes.size()) - 1;
  };
  for (const int row : {1, squares / 2, squares - 2}) {
    const auto place = static_cast<std::ptrdiff_t>(2 * squares * row);
    // Near-coincident twins of (3, row) and (4, row) with a triangle above them.
    const int a = extra({3.0001f, row + 0.0001f, 0.00005f});
    const int b = extra({4.0001f, static_cast<float>(row), 0});
    triangles.insert(triangles.begin() + place, {a, b, extra({3.5f, row + 0.5f, 1})});
    // Standing faces on one inner diagonal, each on an apex of its own.
    for (int k = 0; k < 2; ++k)
      triangles.insert(triangles.begin() + place + 7 * k,
                       {at(5, row), at(6, row + 1), extra({5.5f, row + 0.5f, 1.0f + k})});
  }
  auto source = testmeshes::MakeMesh(nodes, triangles);
  repairtest::AddPlanarTexCoords(*source);
  const int32_t faceCount = source->GetFaceCount();
  ASSERT_GT(faceCount, 20000);
  {
    TQGM_Mesh_Advanced advanced(*source);
    for (const int32_t j : {0, 1500, faceCount / 2, faceCount - 1})
      advanced.DeleteFaceAndUnusedEdges(source->GetFace(j));
    for (const int32_t j : {3, faceCount / 2 + 9, faceCount - 5})
      advanced.DeleteFace(source->GetFace(j));
  }
  const auto copy = [&](int processors) {
    const TProcessorsConfined confined(processors);
    TIntegerMesh mesh(*source, 0.5f, true);
    std::vector<int64_t> dump = DumpIntegerMesh(mesh);
    TQGM_BasicMesh saved;
    mesh.SaveToMesh(saved);
    // The twins' texture coordinates stay where their source nodes were, a hair off the grid.
    EXPECT_EQ(repairtest::CheckPlanarTexCoords(saved, 1e-3f), "") << processors;
    // Removed faces come back last removed first.
    TIntegerMeshEdge* e = mesh.GetFace(2)->edge1;
    for (int k = 0; k < 8; ++k) dump.push_back(mesh.NewFace(e, e, e)->index);
    return dump;
  };
  const std::vector<int64_t> one = copy(1);
  const std::vector<int64_t> last(one.end() - 8, one.end());
  EXPECT_EQ(last, (std::vector<int64_t>{faceCount - 1, faceCount - 5, faceCount / 2 + 9,
                                        faceCount / 2, 1500, 3, 0, faceCount}));
  for (const int processors : {2, 3, 8}) EXPECT_EQ(copy(processors), one) << processors;
}

TEST(IntegerMesh, RemovingZeroAreaFacesFromALargeMeshChecksTheTopologyFirst) {
  // 45,000 faces looked over on several threads for both at once, in runs of 1,024: a
  // zero-area face early on (faces 605 and 607) must not hide an improper one further on, in its
  // own run or another.
  constexpr int squares = 150;
  constexpr int faceCount = 2 * squares * squares;
  struct Case {
    const char* name;
    bool flatten;   // node (2, 3) moved to (4, 4): the face (2, 2), (3, 3), (2, 3) has no area
    int improper;   // the face given the same edge twice; -1 for none
    const char* raised;
  };
  const Case cases[] = {{"improper only", false, faceCount - 1, "topology is not sane"},
                        {"zero area first, improper last", true, faceCount - 1,
                         "topology is not sane"},
                        {"zero area, improper later in the same run", true, 1000,
                         "topology is not sane"},
                        {"zero area only", true, -1, ""}};
  auto [nodes, faces, unused] = FlatSheetAnd(squares, {});
  auto source = testmeshes::MakeMesh(nodes, faces);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIntegerMesh mesh(*source, 1.0f, true);
    if (c.flatten) {
      TIntegerMeshNode* moved = mesh.GetNode(2 * (squares + 1) + 3);
      moved->x = 4;
      moved->y = 4;
      ASSERT_TRUE(mesh.HasDegenerateFaces());
    }
    if (c.improper >= 0) {
      TIntegerMeshFace* face = mesh.GetFace(c.improper);
      face->edge2 = face->edge1;
    }
    EXPECT_EQ(RaisedMessage([&] { mesh.RemoveZeroAreaFaces(); }), c.raised);
    if (c.improper < 0) {
      EXPECT_FALSE(mesh.HasDegenerateFaces());
    }
  }
}

// The cell of a coordinate is the quotient in extended precision floored, whichever way it is
// worked out: beside coordinates whose quotient lies right at a cell's edge (most multiples of
// a unit that is not a power of two), far out, and not a number at all.
TEST(IntegerGridCoordinate, IsTheFlooredExtendedQuotient) {
  const auto reference = [](float value, float unit, int32_t& cell) {
    const long double floored =
        std::floor(static_cast<long double>(value) / static_cast<long double>(unit));
    if (!(floored >= -2147483648.0L && floored <= 2147483647.0L)) return false;
    cell = static_cast<int32_t>(floored);
    return true;
  };
  struct Case {
    float value, unit;
    bool found;
    int32_t cell;
  };
  const Case cases[] = {
      {0.0f, 0.001f, true, 0},
      {-0.0f, 0.001f, true, 0},
      {1.0f, 0.25f, true, 4},
      {-1.0f, 0.25f, true, -4},
      {-0.1f, 0.25f, true, -1},
      // 0.007f / 0.001f lies just below 7, 0.017f / 0.001f just above 17, 0.008f / 0.001f on 8.
      {0.007f, 0.001f, true, 6},
      {0.017f, 0.001f, true, 17},
      {0.008f, 0.001f, true, 8},
      {2147484.0f, 0.001f, false, 0},
      {3e6f, 0.0003f, false, 0},
      {-2147483648.0f, 1.0f, true, std::numeric_limits<int32_t>::min()},
      {-2147484.0f, 0.001f, false, 0},
      {std::numeric_limits<float>::infinity(), 0.001f, false, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0.001f, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    int32_t cell = 0;
    ASSERT_EQ(FindIntegerGridCoordinate(c.value, c.unit, cell), c.found);
    int32_t expected = 0;
    ASSERT_EQ(reference(c.value, c.unit, expected), c.found);
    if (c.found) {
      EXPECT_EQ(cell, c.cell);
      EXPECT_EQ(expected, c.cell);
    }
  }
  // Every multiple of a thousandth up to a hundred, on both sides of zero, and its neighbours
  // one float apart: their quotients lie at a cell's edge or a few places beside it.
  int32_t differing = 0;
  for (const float unit : {0.001f, 0.01f, 0.0003f}) {
    for (int32_t k = -100000; k <= 100000; ++k) {
      const float multiple = static_cast<float>(k) * unit;
      for (const float value : {std::nextafter(multiple, -1e9f), multiple,
                                std::nextafter(multiple, 1e9f)}) {
        int32_t cell = 0, expected = 0;
        const bool found = FindIntegerGridCoordinate(value, unit, cell);
        if (found != reference(value, unit, expected) || (found && cell != expected)) ++differing;
      }
    }
  }
  // A million floats from 2,000,000 up at a thousandth: quotients near two billion, where one
  // that rounds onto a cell's edge in doubles may still lie below it.
  float value = 2000000.0f;
  for (int32_t k = 0; k < 1000000; ++k, value = std::nextafter(value, 1e9f)) {
    int32_t cell = 0, expected = 0;
    const bool found = FindIntegerGridCoordinate(value, 0.001f, cell);
    if (found != reference(value, 0.001f, expected) || (found && cell != expected)) ++differing;
  }
  EXPECT_EQ(differing, 0);
}
