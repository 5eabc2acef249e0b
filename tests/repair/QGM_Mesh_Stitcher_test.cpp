/*
 * Checks the mesh stitcher, and the k-d tree it is tested beside, on small meshes whose outcome
 * can be counted by hand. A stitcher test first completes a raw mesh, then wraps it in the mesh
 * class that the stitcher changes in place, runs the stitcher once and compares what is left of
 * faces, edges, borders and nodes. The gaps lie just below, at or just above one shared tolerance,
 * which shows which comparisons are strict. The tree test instead keeps a plain set of live nodes
 * as its reference and compares every answer of the tree with it.
 */
#include "repair/QGM_Mesh_Stitcher.h"

#include "RepairTestMeshes.h"
#include "foundation/FastLists.h"
#include "foundation/ProgressHandler.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

using repairtest::TRawMesh;

namespace {

// Offsets written as 0.005f in the cases are the same float as this constant, so they test a
// distance equal to the tolerance and not one merely close to it.
constexpr float Tolerance = 0.005f;

// The cases fill this by position, so the member order matters. Two triangles joined on one edge
// give {2, 5, 4, 4}: six edges less the shared one, four of them borders, and four nodes. Left
// apart they give {2, 6, 6, 6}.
struct TCounts {
  int faces, edges, borders, nodesInUse;
};

TCounts CountsOf(const TQGM_Mesh_Advanced& mesh) {
  return {advtest::LiveFaceCount(mesh), advtest::LiveEdgeCount(mesh),
          advtest::BorderEdgeCount(mesh), advtest::NodesInUse(mesh)};
}

void ExpectCounts(const TQGM_Mesh_Advanced& mesh, TCounts expected) {
  const TCounts got = CountsOf(mesh);
  EXPECT_EQ(got.faces, expected.faces);
  EXPECT_EQ(got.edges, expected.edges);
  EXPECT_EQ(got.borders, expected.borders);
  EXPECT_EQ(got.nodesInUse, expected.nodesInUse);
}

// A triangle below the x axis with its border edge A(0, 0) - B(length, 0) on the axis, facing
// +z; further triangles are added by the cases.
struct TFixture {
  TRawMesh raw;
  int a, b;

  // The winding A, C, B makes the face run along the axis from B to A. The faces made by Upper run
  // from left to right, so the two agree in orientation when their edges are joined.
  explicit TFixture(float length = 1.0f) {
    a = raw.Node(0, 0);
    b = raw.Node(length, 0);
    const int c = raw.Node(length / 2, -1);
    raw.Tri(a, c, b);
  }
  // A triangle above the axis whose lower edge runs from (x1, y1) to (x2, y2).
  void Upper(float x1, float y1, float x2, float y2) {
    // The face looks towards +z only if x1 is less than x2 and both lower ends stay below the apex
    // at height 1.
    const int p = raw.Node(x1, y1), q = raw.Node(x2, y2), top = raw.Node((x1 + x2) / 2, 1);
    raw.Tri(p, q, top);
  }
};

// The validity and link checks run after every stitch made here, so a case also fails when its
// counts are right but the records no longer fit together.
void Stitch(TQGM_Mesh_Advanced& mesh, const TPackedBitArray* selection = nullptr,
            bool respectOrientation = false) {
  TQGM_Mesh_Stitcher stitcher(mesh, Tolerance, respectOrientation, selection);
  stitcher.Execute(nullptr);
  EXPECT_TRUE(mesh.AllFacesValid());
  EXPECT_EQ(advtest::CheckLinks(mesh), "");
}

}  // namespace

TEST(MeshStitcher, NodePhaseMergesOnlyNodesCloserThanTheTolerance) {
  struct Case {
    const char* name;
    float dy;
    TCounts expected;
  };
  const Case cases[] = {
      {"ends 0.001 apart: one shared edge", 0.001f, {2, 5, 4, 4}},
      {"ends 0.0049 apart", 0.0049f, {2, 5, 4, 4}},
      // The distance equals the tolerance: the comparison is strict.
      {"ends 0.005 apart stay", 0.005f, {2, 6, 6, 6}},
      {"ends 0.02 apart stay", 0.02f, {2, 6, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture f;
    // Both ends are lifted equally, so either both node pairs merge and the two edges coincide, or
    // neither pair does.
    f.Upper(0, c.dy, 1, c.dy);
    TQGM_Mesh_Advanced mesh(*f.raw.mesh);
    Stitch(mesh);
    ExpectCounts(mesh, c.expected);
  }
}

TEST(MeshStitcher, NodesExactlyOneToleranceApartAlongXStayApart) {
  // (0, 0) and (0.005, 0); the foot of the latter on A-B lies one tolerance from A.
  TFixture f;
  f.Upper(0.005f, 0.0f, 0.8f, 0.3f);
  TQGM_Mesh_Advanced mesh(*f.raw.mesh);
  Stitch(mesh);
  ExpectCounts(mesh, {2, 6, 6, 6});
}

TEST(MeshStitcher, EdgePhaseInsertsABorderNodeNearTheInsideOfAnEdge) {
  struct Case {
    const char* name;
    float x, y;  // the lone border node above the long edge A(0, 0) - B(2, 0)
    int faces;
  };
  const Case cases[] = {
      {"0.002 from the middle", 1.0f, 0.002f, 3},
      {"0.0045 off, foot 0.006 from A", 0.006f, 0.0045f, 3},
      {"0.0045 off, foot 0.004 from A: not inserted", 0.004f, 0.0045f, 2},
      {"foot beyond the edge end", -0.004f, 0.0045f, 2},
      {"0.005 off: not inserted", 1.0f, 0.005f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture f(2.0f);
    // The other two corners are at height 3, so only the first node comes near A-B.
    const int p = f.raw.Node(c.x, c.y), q = f.raw.Node(1, 3), r = f.raw.Node(-1, 3);
    f.raw.Tri(p, q, r);
    TQGM_Mesh_Advanced mesh(*f.raw.mesh);
    Stitch(mesh);
    EXPECT_EQ(advtest::LiveFaceCount(mesh), c.faces);
  }
}

TEST(MeshStitcher, SplitEdgeHalvesJoinTheOtherSide) {
  // Two upper triangles meet at M, 0.002 above the middle of the long lower edge; their outer
  // ends lie 0.001 from A and B.
  for (const bool textured : {false, true}) {
    TFixture f(2.0f);
    const int a2 = f.raw.Node(0, 0.001f), m = f.raw.Node(1, 0.002f), b2 = f.raw.Node(2, 0.001f),
              top = f.raw.Node(1, 1);
    f.raw.Tri(a2, m, top);
    f.raw.Tri(m, b2, top);
    if (textured) repairtest::AddPlanarTexCoords(*f.raw.mesh);
    TQGM_Mesh_Advanced mesh(*f.raw.mesh);
    Stitch(mesh);
    // The outer ends merge with A and B, and M splits the lower face. That makes two faces on each
    // side, the nodes A, B, C, M and the apex, and eight edges, of which A-M, M-B and the two from
    // M to C and to the apex are inner.
    ExpectCounts(mesh, {4, 8, 4, 5});
    int32_t majority = 0, minority = 0;
    EXPECT_TRUE(mesh.GetOrientationCounts(majority, minority, true));
    // No face may be turned against the rest, so both halves of the split face must keep its
    // winding.
    EXPECT_EQ(minority, 0);
    // The split face's new corner takes the parameters of the foot, 0.002 from the node.
    if (textured) {
      EXPECT_EQ(repairtest::CheckPlanarTexCoords(mesh, 0.0021f), "");
    }
  }
}

// Bit 0 stands for the lower face and bit 1 for the upper one. A join needs both. A selection
// without any set bit excludes all faces, unlike a null selection, with which the other tests
// expect faces to be joined.
TEST(MeshStitcher, OnlySelectedFacesTakePart) {
  struct Case {
    std::vector<int> selected;
    TCounts expected;
  };
  const Case cases[] = {
      {{0, 1}, {2, 5, 4, 4}},
      {{0}, {2, 6, 6, 6}},
      {{1}, {2, 6, 6, 6}},
      {{}, {2, 6, 6, 6}},
  };
  for (const Case& c : cases) {
    TFixture f;
    f.Upper(0, 0.001f, 1, 0.001f);
    TPackedBitArray selection(2);
    for (int i : c.selected) selection.SetBit(static_cast<uint32_t>(i), true);
    TQGM_Mesh_Advanced mesh(*f.raw.mesh);
    Stitch(mesh, &selection);
    ExpectCounts(mesh, c.expected);
  }
}

TEST(MeshStitcher, InvalidFaceRaisesBeforeStitching) {
  TFixture f;
  f.Upper(0, 0.001f, 1, 0.001f);
  const int p = f.raw.Node(5, 5), q = f.raw.Node(6, 5);
  TMeshEdgeRecord* pq = f.raw.Edge(p, q);
  // This face spans only two nodes and uses one edge record twice, so it cannot be a triangle.
  f.raw.Face(pq, f.raw.Edge(q, p), pq);
  TQGM_Mesh_Advanced mesh(*f.raw.mesh);
  // The stitcher is run directly because the Stitch helper expects all faces to be valid
  // afterwards.
  TQGM_Mesh_Stitcher stitcher(mesh, Tolerance, false, nullptr);
  EXPECT_EQ(RaisedMessage([&] { stitcher.Execute(nullptr); }),
            "invalid mesh topology (stitch start)");
  // Six fixture nodes plus two of the bad face. Had the node pairs 0.001 apart been merged before
  // the error was raised, only six would be left.
  EXPECT_EQ(advtest::NodesInUse(mesh), 8);
}

TEST(MeshStitcher, WithoutBorderNodesOnlyJoinsAndDropsFacelessEdges) {
  // A closed tetrahedron whose edge 0-1 is held by two records, one per face, and a loose edge.
  TRawMesh raw;
  for (const TVector3f& p : testmeshes::TetrahedronNodes()) raw.Node(p.x, p.y, p.z);
  const auto faces = testmeshes::TetrahedronFaces();
  raw.Tri(faces[0].a, faces[0].b, faces[0].c);
  // A separate record for 0-1 beside the one of the first face. The other two edges come from
  // Shared, so that the remaining faces meet this one on the same records.
  TMeshEdgeRecord* second01 = raw.Edge(0, 1);
  raw.Face(second01, raw.Shared(1, 3), raw.Shared(3, 0));
  raw.Tri(faces[2].a, faces[2].b, faces[2].c);
  raw.Tri(faces[3].a, faces[3].b, faces[3].c);
  const int loose = raw.Node(9, 9, 9);
  raw.Edge(loose, 0);
  TQGM_Mesh_Advanced mesh(*raw.mesh);
  // Each record of 0-1 has one face and so counts as a border. Without these two borders there
  // would be nothing to join, hence the assertion before stitching.
  ASSERT_EQ(advtest::BorderEdgeCount(mesh), 2);
  Stitch(mesh);
  ExpectCounts(mesh, {4, 6, 0, 4});
  EXPECT_TRUE(mesh.IsClosedAndOriented());
}

TEST(MeshStitcher, ProgressRisesToOneHundred) {
  TFixture f;
  f.Upper(0, 0.001f, 1, 0.001f);
  TQGM_Mesh_Advanced mesh(*f.raw.mesh);
  std::vector<int32_t> reports;
  TProgressHandler progress([&](int32_t percent, const std::string&) { reports.push_back(percent); });
  TQGM_Mesh_Stitcher stitcher(mesh, Tolerance, false, nullptr);
  stitcher.Execute(&progress);
  // Stops the test here when nothing was reported, since calling back() on an empty vector is
  // undefined.
  ASSERT_FALSE(reports.empty());
  // Repeated percentages pass; only a step backwards fails.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), 100);
}

TEST(MeshStitcher, CutGridsWithGapsStitchClosed) {
  // A grid cut into four pieces whose copies of the seam nodes are moved apart by up to 0.001.
  std::mt19937 random(5);
  // Two copies of a seam node differ by at most 0.0014 on each axis, so they are less than 0.002
  // apart and within the tolerance, while different grid nodes are about one unit apart.
  std::uniform_real_distribution<float> jitter(-0.0007f, 0.0007f);
  const int n = 8;
  std::vector<advtest::TCorners> soup;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const auto corner = [&](int x, int y) {
        return TVector3f{static_cast<float>(x), static_cast<float>(y), 0.0f};
      };
      soup.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)});
      soup.push_back({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)});
    }
  }
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  {
    // Pieces share nodes within one quarter only; seam nodes get a copy per piece.
    testmeshes::TTestMeshBuilder builder(*mesh);
    std::map<std::tuple<int, int, int>, int> nodes;
    for (const auto& t : soup) {
      // Compares the sum of three corners with 12, which is the same as comparing the centroid
      // with 4. Cells in column 3 give 10 or 11 and those in column 4 give 13 or 14, so no
      // triangle straddles a seam.
      const int piece = (t[0].x + t[1].x + t[2].x < 3 * n / 2.0f ? 0 : 1) +
                        (t[0].y + t[1].y + t[2].y < 3 * n / 2.0f ? 0 : 2);
      int ids[3];
      for (int k = 0; k < 3; ++k) {
        // The piece is part of the key, so the centre node (4, 4) gets four copies and other seam
        // nodes two. The coordinates are taken before the jitter and are whole numbers, so the
        // casts are exact.
        const auto key = std::make_tuple(piece, static_cast<int>(t[static_cast<size_t>(k)].x),
                                         static_cast<int>(t[static_cast<size_t>(k)].y));
        auto found = nodes.find(key);
        if (found == nodes.end()) {
          TVector3f p = t[static_cast<size_t>(k)];
          // The shift is drawn once per copy and then reused through the map; drawing it for each
          // corner would also tear faces apart within a piece.
          p.x += jitter(random);
          p.y += jitter(random);
          found = nodes.emplace(key, builder.AddNode(p)).first;
        }
        ids[k] = found->second;
      }
      builder.AddFace({ids[0], ids[1], ids[2]});
    }
  }
  TQGM_Mesh_Advanced advanced(*mesh);
  const int facesBefore = advtest::LiveFaceCount(advanced);
  Stitch(advanced);
  // Every seam node has its partner within the tolerance, so merging nodes is enough and no edge
  // may be split.
  EXPECT_EQ(advtest::LiveFaceCount(advanced), facesBefore);
  // Only the outline is left, 32 edges. Before stitching, the 16 seam edges were there twice,
  // which made 64 borders.
  EXPECT_EQ(advtest::BorderEdgeCount(advanced), 4 * n);
  EXPECT_EQ(advanced.GetShellCount(), 1);
}

TEST(KDTree, QueriesAndRemovalsAgreeWithAPlainSearch) {
  // Random points on a coarse lattice, so that many share coordinates on some axes and boxes
  // end exactly on points.
  std::mt19937 random(17);
  std::uniform_int_distribution<int> cell(-6, 6);
  TQGM_BasicMesh mesh;
  std::vector<TMeshNodeRecord*> nodes;
  std::set<std::tuple<int, int, int>> taken;
  while (nodes.size() < 300) {
    const int x = cell(random), y = cell(random), z = cell(random);
    // Keeps positions distinct. The lattice has 13 x 13 x 13 = 2197 cells, so 300 different ones
    // can be found.
    if (!taken.emplace(x, y, z).second) continue;
    TMeshNodeRecord* node = mesh.AddNode();
    // Multiples of one half are exact in a float, so a node on the face of a box compares as equal
    // without rounding.
    node->X = 0.5f * x;
    node->Y = 0.5f * y;
    node->Z = 0.5f * z;
    nodes.push_back(node);
  }
  TKDTree tree;
  for (TMeshNodeRecord* node : nodes) tree.AddPoint(node);
  tree.Build();
  std::set<TMeshNodeRecord*> live(nodes.begin(), nodes.end());
  // Captures the live set by reference, so each call compares the tree with the nodes left at that
  // moment.
  const auto expectAgreement = [&] {
    std::vector<TMeshNodeRecord*> all;
    tree.GetAllPoints(all);
    EXPECT_EQ(std::set<TMeshNodeRecord*>(all.begin(), all.end()), live);
    // The comparison of sets would hide a node returned twice; the size shows it.
    EXPECT_EQ(all.size(), live.size());
    for (int q = 0; q < 40; ++q) {
      float minimum[3], maximum[3];
      for (int k = 0; k < 3; ++k) {
        const float a = 0.5f * cell(random), b = 0.5f * cell(random);
        // The two draws may be equal, which gives a box without thickness that must still find the
        // nodes lying in it.
        minimum[k] = std::min(a, b);
        maximum[k] = std::max(a, b);
      }
      std::vector<TMeshNodeRecord*> found;
      tree.QueryBox(minimum, maximum, found);
      std::set<TMeshNodeRecord*> expected;
      for (TMeshNodeRecord* node : live) {
        const float c[3] = {node->X, node->Y, node->Z};
        bool inside = true;
        for (int k = 0; k < 3; ++k) inside = inside && minimum[k] <= c[k] && c[k] <= maximum[k];
        if (inside) expected.insert(node);
      }
      EXPECT_EQ(std::set<TMeshNodeRecord*>(found.begin(), found.end()), expected);
      EXPECT_EQ(found.size(), expected.size());
    }
  };
  expectAgreement();
  std::shuffle(nodes.begin(), nodes.end(), random);
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_TRUE(tree.RemovePoint(nodes[i]));
    // A second removal of the same node must report failure and leave the tree as it was.
    EXPECT_FALSE(tree.RemovePoint(nodes[i]));
    live.erase(nodes[i]);
    // Compares after removals 1, 61, 121, 181 and 241, and once more when the last node is gone.
    if (i % 60 == 0 || live.empty()) expectAgreement();
  }
  std::vector<TMeshNodeRecord*> all;
  tree.GetAllPoints(all);
  EXPECT_TRUE(all.empty());
}

// In the first case a and b merge, so the face has two equal corners and goes. In the second, c
// lies 0.002 above the edge a-b of its own face; that face goes, b falls out of use, and a-c
// becomes a border of the face that stays.
TEST(MeshStitcher, SliversCollapse) {
  struct Case {
    const char* name;
    std::function<void(TRawMesh&)> build;
    TCounts expected;
  };
  const Case cases[] = {
      {"a face whose two border nodes merge goes with them",
       [](TRawMesh& raw) {
         const int a = raw.Node(0, 0), b = raw.Node(0.001f, 0), c = raw.Node(0.5f, 1);
         raw.Tri(a, b, c);
         const int p = raw.Node(5, 5), q = raw.Node(6, 5), r = raw.Node(6, 6);
         raw.Tri(p, q, r);
       },
       {1, 3, 3, 3}},
      {"a sliver's apex near its own base: the sliver goes, its neighbour stays",
       [](TRawMesh& raw) {
         const int a = raw.Node(0, 0), b = raw.Node(1, 0), c = raw.Node(0.5f, 0.002f),
                   d = raw.Node(0.2f, 0.8f);
         raw.Tri(a, b, c);
         raw.Tri(a, c, d);
       },
       {1, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRawMesh raw;
    c.build(raw);
    TQGM_Mesh_Advanced mesh(*raw.mesh);
    Stitch(mesh);
    ExpectCounts(mesh, c.expected);
  }
}

TEST(MeshStitcher, NodesInsertedOneAfterAnotherIntoTheHalvesOfAnEdge) {
  // Below: the edge A(0, 0) - B(2, 0). Above: a fan whose lower border runs through nodes near
  // x = 0.6 and x = 1.4: the first splits A-B, the second then lies on the new half towards B.
  TFixture f(2.0f);
  const int a2 = f.raw.Node(0, 0.001f), p1 = f.raw.Node(0.6f, 0.001f),
            p2 = f.raw.Node(1.4f, 0.002f), b2 = f.raw.Node(2, 0.001f), top = f.raw.Node(1, 1);
  f.raw.Tri(a2, p1, top);
  f.raw.Tri(p1, p2, top);
  f.raw.Tri(p2, b2, top);
  repairtest::AddPlanarTexCoords(*f.raw.mesh);
  TQGM_Mesh_Advanced mesh(*f.raw.mesh);
  Stitch(mesh);
  // The lower face ends as three, matching the three above. Eleven edges are the three along the
  // seam, four to C and four to the apex; only the outer two at C and at the apex are borders.
  ExpectCounts(mesh, {6, 11, 4, 6});
  EXPECT_EQ(repairtest::CheckPlanarTexCoords(mesh, 0.0021f), "");
}

TEST(MeshStitcher, RespectingOrientationKeepsFacesThatRunTheSameWayApart) {
  // The upper triangle runs along its lower edge in the same direction as the lower one.
  struct Case {
    bool respectOrientation;
    TCounts expected;
  };
  // With orientation respected the nodes still merge, which leaves four, but the two edges between
  // A and B stay separate records, so all six edges are borders.
  for (const Case c : {Case{false, {2, 5, 4, 4}}, Case{true, {2, 6, 6, 4}}}) {
    TFixture f;
    const int a2 = f.raw.Node(0, 0.001f), b2 = f.raw.Node(1, 0.001f), top = f.raw.Node(0.5f, 1);
    // Starting at the right end makes this face run from B to A, as the lower face does.
    f.raw.Tri(b2, a2, top);
    TQGM_Mesh_Advanced mesh(*f.raw.mesh);
    Stitch(mesh, nullptr, c.respectOrientation);
    ExpectCounts(mesh, c.expected);
  }
}
