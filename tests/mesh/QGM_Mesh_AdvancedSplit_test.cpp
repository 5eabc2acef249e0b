/*
 * Checks what happens to nodes, edges, faces, corner colours and face selections when a mesh is
 * split: at one edge, at a point in a face, by refining long edges, by separating inconsistent
 * neighbours and by spreading duplicate edges. Many tests first paint each corner with a colour
 * computed from its position. After the split the stored colours are compared with the positions
 * again, so a wrong interpolation parameter or a mixed-up corner shows as a colour error. The
 * remaining checks count live records against deleted slots and verify the links between nodes,
 * edges and faces.
 */
#include "mesh/QGM_Mesh_Advanced.h"

#include "AdvancedMeshTestUtil.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

using advtest::CheckLinks;
using advtest::LiveEdgeCount;
using advtest::LiveFaceCount;
using testmeshes::TTriangle;

// Channel 0 is the lowest byte, so 0x0000FF00 gives 0xFF for channel 1 and 0 for the others.
uint32_t Channel(uint32_t colour, int channel) { return (colour >> (8 * channel)) & 0xFF; }

// A colour that is an affine function of the position inside the box -1 .. 2: red follows x,
// green y, blue z. Interpolation that keeps its parameters right keeps every corner on it.
uint32_t ColourAt(const TMeshNodeRecord* node) {
  // Maps -1 to 0, 0 to 85, 1 to 170 and 2 to 255. The clamp keeps the conversion to unsigned
  // defined outside the box, but colours there saturate and no longer follow the position
  // linearly.
  const auto channel = [](float c) {
    return static_cast<uint32_t>(std::nearbyint(std::clamp((c + 1.0f) * 85.0f, 0.0f, 255.0f)));
  };
  return channel(node->X) | channel(node->Y) << 8 | channel(node->Z) << 16;
}

// Must run before any face is deleted, since it reads the corners of every slot without asking
// whether the face is live. The mesh owns the colours; the returned reference lasts only as long
// as the mesh keeps them.
TQGM_MeshInformation_ColoredNodes& PaintPositions(TQGM_Mesh_Advanced& mesh) {
  mesh.GetBasicMesh().AddInformation(
      std::make_unique<TQGM_MeshInformation_ColoredNodes>(mesh.GetFaceCount()));
  auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(mesh.GetFace(i), nodes[0], nodes[1], nodes[2]);
    for (int k = 0; k < 3; ++k) colours->GetRecord(i)->Colours[k] = ColourAt(nodes[k]);
  }
  return *colours;
}

// The largest difference of a channel of a live face's corner from the colour of its position.
int LargestColourError(const TQGM_Mesh_Advanced& mesh) {
  const auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  int largest = 0;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    // The slot of a deleted face still counts in GetFaceCount but has no valid corners to compare.
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        largest = std::max(
            largest, std::abs(static_cast<int>(Channel(colours->GetRecord(i)->Colours[k], c)) -
                              static_cast<int>(Channel(ColourAt(nodes[k]), c))));
  }
  return largest;
}

// The square (0,0)-(1,1) in z = 0 as two triangles on the diagonal (0,0)-(1,1).
std::unique_ptr<TQGM_Mesh_Advanced> Square() {
  return std::make_unique<TQGM_Mesh_Advanced>(
      testmeshes::MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
}

// Walks the edges linked to the first node. One end of each is that node already, so it is enough
// to find the second node at either end, whichever way the edge runs. Returns the first match, or
// null when the two nodes are not joined.
TMeshEdgeRecord* EdgeJoining(const TQGM_Mesh_Advanced& mesh, int32_t a, int32_t b) {
  for (const TNodeEdgeLink* link = mesh.GetNodeEdgeLinks(mesh.GetNode(a)); link != nullptr;
       link = link->Next)
    if (link->Edge->Node1 == mesh.GetNode(b) || link->Edge->Node2 == mesh.GetNode(b))
      return link->Edge;
  return nullptr;
}

TEST(QGM_Mesh_AdvancedSplit, SplitEdgeOnAClosedMeshAddsANodeThreeEdgesTwoFaces) {
  TQGM_Mesh_Advanced mesh(advtest::MakeSphere(8, 6));
  const int32_t nodes = mesh.GetNodeCount();
  const int32_t edgeSlots = mesh.GetEdgeCount();
  const int liveEdges = LiveEdgeCount(mesh);
  const int32_t faces = mesh.GetFaceCount();
  TMeshEdgeRecord* edge = mesh.GetEdge(20);
  TMeshFaceRecord* face1 = edge->Face1;
  TMeshFaceRecord* face2 = edge->Face2;
  // Copied before the split, because the edge is deleted by it and its end nodes can no longer be
  // read from there.
  const TVector3f a = QGM_NodePosition(edge->Node1);
  const TVector3f b = QGM_NodePosition(edge->Node2);

  mesh.SplitEdge(edge, 0.25f);

  EXPECT_EQ(mesh.GetNodeCount(), nodes + 1);
  // The old edge keeps its slot but dies. Its two halves and one new edge across each of the two
  // faces take four new slots, so the live count rises by 4 - 1 = 3.
  EXPECT_EQ(mesh.GetEdgeCount(), edgeSlots + 4);
  EXPECT_EQ(LiveEdgeCount(mesh), liveEdges + 3);
  EXPECT_EQ(mesh.GetFaceCount(), faces + 2);
  EXPECT_EQ(LiveFaceCount(mesh), faces + 2);
  EXPECT_FALSE(QGM_IsLiveEdge(edge));
  // The first half of each split face keeps its record.
  EXPECT_TRUE(QGM_IsLiveFace(face1));
  EXPECT_TRUE(QGM_IsLiveFace(face2));
  // New nodes are appended, so the old node count is the index of the new one.
  const TMeshNodeRecord* middle = mesh.GetNode(nodes);
  // The parameter is measured from Node1: 0.25 lies a quarter of the way towards Node2.
  EXPECT_FLOAT_EQ(middle->X, 0.75f * a.x + 0.25f * b.x);
  EXPECT_FLOAT_EQ(middle->Y, 0.75f * a.y + 0.25f * b.y);
  EXPECT_FLOAT_EQ(middle->Z, 0.75f * a.z + 0.25f * b.z);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_TRUE(mesh.AllFacesValid());
  EXPECT_EQ(CheckLinks(mesh), "");
}

TEST(QGM_Mesh_AdvancedSplit, SplitEdgeInterpolatesInformationWhereTheNodeLies) {
  // The two triangles run along the diagonal in opposite directions, so one of them has to
  // interpolate with 1 - t. A half cannot reveal a mix-up, but the other values can: at 0.9 a
  // mirrored parameter would confuse a red of about 162 with one of about 94.
  for (float t : {0.5f, 1.0f / 3.0f, 0.9f}) {
    SCOPED_TRACE(t);
    auto mesh = Square();
    PaintPositions(*mesh);
    mesh->SplitEdge(EdgeJoining(*mesh, 0, 2), t);
    EXPECT_LE(LargestColourError(*mesh), 1);
    EXPECT_EQ(LiveFaceCount(*mesh), 4);
  }
}

TEST(QGM_Mesh_AdvancedSplit, CentroidSplitInterpolatesAtOneThirdOneThird) {
  auto mesh = std::make_unique<TQGM_Mesh_Advanced>(
      testmeshes::MakeMesh({{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {{0, 1, 2}}));
  mesh->GetBasicMesh().AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(1));
  auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  // Black, red and green corners: the new corner's red is 255 s and its green 255 t.
  colours->GetRecord(0)->Colours[0] = 0x00000000;
  colours->GetRecord(0)->Colours[1] = 0x000000FF;
  colours->GetRecord(0)->Colours[2] = 0x0000FF00;

  // (1, 1, 0) is the centroid, a third of the way along both sides from the first corner. Red and
  // green therefore become 255 / 3 = 85 = 0x55, and blue stays 0.
  TMeshNodeRecord* middle = mesh->SplitFaceAtPoint(mesh->GetFace(0), {1, 1, 0}, nullptr);

  ASSERT_EQ(mesh->GetFaceCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TMeshFaceRecord* face = mesh->GetFace(i);
    // Every part has the new node as its third corner, which is why the interpolated colour is
    // expected at index 2 in all three records.
    EXPECT_EQ(QGM_GetNodePositionInFace(middle, face), 2);
    EXPECT_EQ(colours->GetRecord(i)->Colours[2], 0x00005555u);
  }
  // The first new face (first corner, second corner, new node) keeps the old record.
  EXPECT_EQ(colours->GetRecord(0)->Colours[0], 0x00000000u);
  EXPECT_EQ(colours->GetRecord(0)->Colours[1], 0x000000FFu);
  // A base of 3 and a height of 1 give 1.5, a third of the original 4.5.
  EXPECT_EQ(QGM_GetFaceArea(mesh->GetFace(0)), 1.5f);
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_AdvancedSplit, SplitFaceAtPointKeepsClosedMeshesClosedAndCopiesTheSelection) {
  TQGM_Mesh_Advanced mesh(advtest::MakeSphere(8, 7));
  PaintPositions(mesh);
  TPackedBitArray selection(static_cast<uint32_t>(mesh.GetFaceCount()));
  // The numbers below rest on these 96 faces: the split keeps face 40 and appends 96 and 97, which
  // lie just beyond the selection's original capacity.
  ASSERT_EQ(selection.Capacity(), 96u);
  TMeshFaceRecord* face = mesh.GetFace(40);
  selection.SetBit(40, true);
  TMeshNodeRecord* a;
  TMeshNodeRecord* b;
  TMeshNodeRecord* c;
  QGM_GetFaceNodes(face, a, b, c);
  // The weights add up to 1 and are all different, so exchanging two corners during interpolation
  // would show up in the colours.
  const TVector3f point{0.2f * a->X + 0.3f * b->X + 0.5f * c->X,
                        0.2f * a->Y + 0.3f * b->Y + 0.5f * c->Y,
                        0.2f * a->Z + 0.3f * b->Z + 0.5f * c->Z};

  mesh.SplitFaceAtPoint(face, point, &selection);

  EXPECT_EQ(LiveFaceCount(mesh), 98);
  EXPECT_GE(selection.Capacity(), 98u);
  // Both new faces inherit the selected state of face 40, and the bits added by the growth must
  // not set any others.
  EXPECT_EQ(selection.CountValue(true), 3u);
  for (uint32_t i : {40u, 96u, 97u}) EXPECT_TRUE(selection.GetBit(i));
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_LE(LargestColourError(mesh), 1);
}

TEST(QGM_Mesh_AdvancedSplit, SplitEdgeAtPointSplitsBothFacesAndGrowsTheSelection) {
  TQGM_Mesh_Advanced mesh(advtest::MakeSphere(8, 7));
  PaintPositions(mesh);
  TPackedBitArray selection(96);
  TMeshEdgeRecord* edge = mesh.GetEdge(30);
  // Indices are noted before the split because the edge no longer leads to its faces afterwards.
  const int32_t f1 = edge->Face1->Index;
  const int32_t f2 = edge->Face2->Index;
  selection.SetBit(static_cast<uint32_t>(f1), true);
  selection.SetBit(static_cast<uint32_t>(f2), true);
  const TVector3f point{0.7f * edge->Node1->X + 0.3f * edge->Node2->X,
                        0.7f * edge->Node1->Y + 0.3f * edge->Node2->Y,
                        0.7f * edge->Node1->Z + 0.3f * edge->Node2->Z};

  TMeshNodeRecord* middle = mesh.SplitEdgeAtPoint(edge, point, &selection);

  // The node takes the given point itself, not one recomputed from a parameter along the edge, so
  // the comparison is exact.
  EXPECT_EQ(QGM_NodePosition(middle).x, point.x);
  EXPECT_FALSE(QGM_IsLiveEdge(edge));
  EXPECT_EQ(LiveFaceCount(mesh), 98);
  EXPECT_GE(selection.Capacity(), 98u);
  // Each of the two selected faces passes its state to the one new face cut from it, which makes 2
  // + 2.
  EXPECT_EQ(selection.CountValue(true), 4u);
  for (int32_t i : {f1, f2, 96, 97}) EXPECT_TRUE(selection.GetBit(static_cast<uint32_t>(i)));
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_TRUE(mesh.AllFacesValid());
  EXPECT_LE(LargestColourError(mesh), 1);
  EXPECT_EQ(CheckLinks(mesh), "");
}

TEST(QGM_Mesh_AdvancedSplit, SplittingAnEdgeWithoutFacesReplacesItByTwoHalves) {
  TQGM_Mesh_Advanced mesh;
  TMeshNodeRecord* a = mesh.AddNode();
  TMeshNodeRecord* b = mesh.AddNode();
  b->X = 2.0f;
  // With no faces there is nothing to cut, so only the edge is replaced: one dies, two are added,
  // and the third node lands at x = 1.
  mesh.SplitEdge(mesh.AddEdge(a, b), 0.5f);
  EXPECT_EQ(LiveEdgeCount(mesh), 2);
  EXPECT_EQ(mesh.GetNode(2)->X, 1.0f);
  EXPECT_EQ(CheckLinks(mesh), "");
}

TEST(QGM_Mesh_AdvancedSplit, RefineLongEdgesStopsBelowTheLimit) {
  struct Case {
    float limit;
    bool changes;
  };
  // The longest edge is sqrt(2), about 1.414. A limit of 2 must leave the geometry digest
  // unchanged, while 1 and 0.3 must alter it.
  const Case cases[] = {{2.0f, false}, {1.0f, true}, {0.3f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Legs of exactly 1 and a hypotenuse of sqrt(2): legs as long as the limit are split too.
    auto mesh = std::make_unique<TQGM_Mesh_Advanced>(testmeshes::MakeMesh(
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, testmeshes::TetrahedronFaces()));
    PaintPositions(*mesh);
    const auto digest = mesh->GetGeometryDigest();
    mesh->RefineLongEdges(nullptr, c.limit);
    EXPECT_EQ(mesh->GetGeometryDigest() != digest, c.changes);
    // Strictly less, because an edge exactly as long as the limit counts as too long.
    EXPECT_LT(mesh->GetLongestEdgeLength(), c.limit);
    EXPECT_TRUE(mesh->IsClosedAndOriented());
    EXPECT_TRUE(mesh->AllFacesValid());
    EXPECT_LE(LargestColourError(*mesh), 1);
    EXPECT_EQ(CheckLinks(*mesh), "");
  }
}

// A placement asked for each split, with the edge and its faces still whole, puts the new node
// where it says, a quarter along the edge here, and the refinement goes on from there; one that
// declines leaves every node at its midpoint.
TEST(QGM_Mesh_AdvancedSplit, RefineLongEdgesPutsNodesWhereThePlacementSays) {
  // Yields identical starting meshes, so that any difference between the digests at the end comes
  // from the placement alone.
  const auto tetrahedron = [] {
    return std::make_unique<TQGM_Mesh_Advanced>(testmeshes::MakeMesh(
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, testmeshes::TetrahedronFaces()));
  };
  auto placed = tetrahedron();
  std::vector<TVector3f> asked;
  placed->RefineLongEdges(nullptr, 0.6f, [&asked](const TMeshEdgeRecord* edge, TVector3f& point) {
    EXPECT_TRUE(QGM_IsLiveEdge(edge));
    EXPECT_NE(edge->Face1, nullptr);
    EXPECT_NE(edge->Face2, nullptr);
    point = {0.75f * edge->Node1->X + 0.25f * edge->Node2->X,
             0.75f * edge->Node1->Y + 0.25f * edge->Node2->Y,
             0.75f * edge->Node1->Z + 0.25f * edge->Node2->Z};
    asked.push_back(point);
    return true;
  });
  ASSERT_FALSE(asked.empty());
  // Each accepted placement adds exactly one node, appended in the order of the calls. After the
  // four original nodes, node 4 + i therefore belongs to the point in asked[i].
  ASSERT_EQ(placed->GetNodeCount(), 4 + static_cast<int32_t>(asked.size()));
  for (size_t i = 0; i < asked.size(); ++i) {
    const TMeshNodeRecord* node = placed->GetNode(4 + static_cast<int32_t>(i));
    EXPECT_EQ(node->X, asked[i].x);
    EXPECT_EQ(node->Y, asked[i].y);
    EXPECT_EQ(node->Z, asked[i].z);
  }
  // Splitting off a quarter still shortens the larger part to three quarters, so the refinement
  // reaches the limit and ends even without midpoints.
  EXPECT_LT(placed->GetLongestEdgeLength(), 0.6f);
  EXPECT_TRUE(placed->IsClosedAndOriented());
  EXPECT_TRUE(placed->AllFacesValid());
  EXPECT_EQ(CheckLinks(*placed), "");

  auto declined = tetrahedron();
  auto midpoints = tetrahedron();
  declined->RefineLongEdges(nullptr, 0.6f, [](const TMeshEdgeRecord*, TVector3f&) { return false; });
  midpoints->RefineLongEdges(nullptr, 0.6f);
  EXPECT_EQ(declined->GetGeometryDigest(), midpoints->GetGeometryDigest());
  // Shows that the digest does react to where the nodes are put, which gives the equality above
  // its meaning.
  EXPECT_NE(placed->GetGeometryDigest(), midpoints->GetGeometryDigest());
}

// An edge to a corner that is not a number has no length to halve: splitting it would go on for
// ever. It stays, and the long edges beside it are refined.
TEST(QGM_Mesh_AdvancedSplit, RefineLongEdgesLeavesEdgesOfNoLength) {
  auto mesh = std::make_unique<TQGM_Mesh_Advanced>(
      testmeshes::MakeMesh({{0, 0, 0}, {10, 0, 0}, {NAN, 1, 0}}, {{0, 1, 2}}));
  // The edge of length 10 is halved to 5 and then to 2.5, which is below 3. That takes three new
  // points, and each adds one edge to the NaN corner.
  mesh->RefineLongEdges(nullptr, 3.0f);
  int32_t longEdges = 0, edgesOfNoLength = 0;
  for (int32_t i = 0; i < mesh->GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh->GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    const float length = QGM_GetEdgeLength(edge);
    // A NaN length fails the comparison with 3, so such an edge enters only this count and never
    // the count of long edges.
    edgesOfNoLength += std::isnan(length);
    longEdges += length >= 3.0f;
  }
  EXPECT_EQ(longEdges, 0);
  // The two edges to the corner, and those to it from the points that split the long edge.
  EXPECT_EQ(edgesOfNoLength, 2 + 3);
}

TEST(QGM_Mesh_AdvancedSplit, RefineLongEdgesWithASelectionSplitsOutsideOnlyAlongSharedEdges) {
  auto mesh = Square();
  // These two edges belong to the unselected face alone, unlike the diagonal, which it shares with
  // the selected one. They must come through as the same live records.
  TMeshEdgeRecord* left = EdgeJoining(*mesh, 3, 0);
  TMeshEdgeRecord* top = EdgeJoining(*mesh, 2, 3);
  TPackedBitArray selection(2);
  selection.SetBit(0, true);

  mesh->RefineLongEdges(&selection, 0.3f);

  // The unselected face (0,2,3) was split only along the diagonal.
  EXPECT_TRUE(QGM_IsLiveEdge(left));
  EXPECT_TRUE(QGM_IsLiveEdge(top));
  EXPECT_FLOAT_EQ(QGM_GetEdgeLength(left), 1.0f);
  for (int32_t i = 0; i < mesh->GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh->GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    // Tag 1 marks the faces taken as selected here. One such face beside an edge is enough to hold
    // it to the limit, which includes the pieces of the shared diagonal.
    const bool selected = (edge->Face1 != nullptr && edge->Face1->Tag == 1) ||
                          (edge->Face2 != nullptr && edge->Face2->Tag == 1);
    if (selected) {
      EXPECT_LT(QGM_GetEdgeLength(edge), 0.3f);
    }
  }
  // Splitting only divides the unit square, so the live faces must still cover an area of 1
  // without gaps or overlaps.
  float area = 0.0f;
  for (int32_t i = 0; i < mesh->GetFaceCount(); ++i)
    if (QGM_IsLiveFace(mesh->GetFace(i))) area += QGM_GetFaceArea(mesh->GetFace(i));
  EXPECT_NEAR(area, 1.0f, 1e-5);
  EXPECT_TRUE(mesh->AllFacesValid());
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_AdvancedSplit, SplitInconsistentEdgesSeparatesAnInvertedFace) {
  std::vector<TTriangle> faces = testmeshes::TetrahedronFaces();
  std::swap(faces[3].b, faces[3].c);
  struct Case {
    bool withSelection;
    bool selectInverted;
    int borderEdges;
  };
  // The inverted face disagrees with its neighbours along all three of its edges. Giving each side
  // its own edge turns 3 shared edges into 6 border edges and raises the live count from 6 to 9.
  // With a selection that leaves out the inverted face, nothing is separated.
  const Case cases[] = {{false, false, 6}, {true, true, 6}, {true, false, 0}};
  for (const Case& c : cases) {
    auto mesh = std::make_unique<TQGM_Mesh_Advanced>(
        testmeshes::MakeMesh(testmeshes::TetrahedronNodes(), faces));
    TPackedBitArray selection(4);
    if (c.selectInverted) selection.SetBit(3, true);
    std::array<TMeshNodeRecord*, 3> before;
    QGM_GetFaceNodes(mesh->GetFace(3), before[0], before[1], before[2]);

    mesh->SplitInconsistentEdges(c.withSelection ? &selection : nullptr);

    EXPECT_EQ(advtest::BorderEdgeCount(*mesh), c.borderEdges);
    EXPECT_EQ(LiveEdgeCount(*mesh), 6 + c.borderEdges / 2);
    // Once separated, the inverted face shares no edge with a neighbour it could disagree with, so
    // no flipped face is reported although its winding has not changed.
    EXPECT_EQ(mesh->HasFlippedFaces(), c.borderEdges == 0);
    std::array<TMeshNodeRecord*, 3> after;
    QGM_GetFaceNodes(mesh->GetFace(3), after[0], after[1], after[2]);
    // Only edges are doubled. The face keeps the same node records in the same corner order.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(mesh->AllFacesValid());
    EXPECT_EQ(CheckLinks(*mesh), "");
  }
}

TEST(QGM_Mesh_AdvancedSplit, DuplicateEdgesAreSpreadAlongTheSegment) {
  // Three triangles on the node pair (0,0,0)-(3,0,0), each with its own edge; the second runs
  // the other way.
  TQGM_Mesh_Advanced mesh;
  const std::vector<TMeshEdgeRecord*> pair = advtest::AddThreeFacesOnOneNodePair(mesh);
  const int32_t nodes = mesh.GetNodeCount();

  // The first of the three edges stays whole and the other two are split at one third and two
  // thirds of the segment. With a common split point their halves would again be duplicates of
  // each other.
  EXPECT_EQ(mesh.SplitDuplicateEdgeGroups(), 2);

  // The first edge stays the only one on the pair.
  EXPECT_TRUE(QGM_IsLiveEdge(pair[0]));
  int onPair = 0;
  // Compares by end nodes and not by record, so any other live edge left on the pair would be
  // counted as well.
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i)
    onPair += QGM_IsLiveEdge(mesh.GetEdge(i)) && QGM_EdgesJoinSameNodes(mesh.GetEdge(i), pair[0]);
  EXPECT_EQ(onPair, 1);
  ASSERT_EQ(mesh.GetNodeCount(), nodes + 2);
  // A set, because it does not matter which of the two edges was split at x = 1 and which at x =
  // 2.
  std::set<float> xs{mesh.GetNode(nodes)->X, mesh.GetNode(nodes + 1)->X};
  EXPECT_EQ(xs, (std::set<float>{1.0f, 2.0f}));
  EXPECT_EQ(mesh.MarkDuplicateEdges(), 0);
  // Each split edge carries one face, which becomes two: 3 + 2 = 5.
  EXPECT_EQ(LiveFaceCount(mesh), 5);
  EXPECT_TRUE(mesh.AllFacesValid());
  // A second run finds nothing left to separate, so the operation settles after one pass.
  EXPECT_EQ(mesh.SplitDuplicateEdgeGroups(), 0);
}

}  // namespace
