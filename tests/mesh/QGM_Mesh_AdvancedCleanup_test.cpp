#include "mesh/QGM_Mesh_Advanced.h"

#include "AdvancedMeshTestUtil.h"
#include "foundation/ScopeGuard.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

using advtest::BorderEdgeCount;
using advtest::CheckLinks;
using advtest::LiveEdgeCount;
using advtest::LiveFaceCount;
using advtest::MakeSoup;
using advtest::NodesInUse;
using advtest::SoupOf;
using advtest::TCorners;

std::unique_ptr<TQGM_Mesh_Advanced> Wrap(std::unique_ptr<TQGM_BasicMesh> basic) {
  return std::make_unique<TQGM_Mesh_Advanced>(std::move(basic));
}

TEST(QGM_Mesh_AdvancedCleanup, MergingATwoTriangleSoupLeavesFourNodesInUse) {
  auto mesh =
      Wrap(MakeSoup({{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}}));
  mesh->MergeDuplicateNodes();
  EXPECT_EQ(mesh->GetNodeCount(), 6);
  EXPECT_EQ(NodesInUse(*mesh), 4);
  EXPECT_EQ(LiveEdgeCount(*mesh), 6);
  EXPECT_EQ(mesh->MarkDuplicateEdges(), 1);
  EXPECT_EQ(CheckLinks(*mesh), "");

  mesh->StitchBorderEdges(false, false);
  EXPECT_EQ(LiveEdgeCount(*mesh), 5);
  EXPECT_EQ(BorderEdgeCount(*mesh), 4);
  EXPECT_FALSE(mesh->HasFlippedFaces());
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_AdvancedCleanup, NodesMergeByGridCellNotByDistance) {
  struct Case {
    float a, b;
    bool merged;
  };
  const Case cases[] = {{0.00004f, 0.00001f, true},
                        {0.00004f, 0.00006f, false},
                        {0.00006f, 0.00014f, true},
                        {1.0f, 1.00004f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    auto mesh = Wrap(
        MakeSoup({{{{c.a, 0, 0}, {2, 0, 0}, {2, 2, 0}}}, {{{c.b, 0, 0}, {2, 2, 0}, {0, 2, 0}}}}));
    mesh->MergeDuplicateNodes();
    EXPECT_EQ(NodesInUse(*mesh), c.merged ? 4 : 5);
    // The representative keeps its own position.
    EXPECT_EQ(mesh->GetNode(0)->X, c.a);
  }
}

TEST(QGM_Mesh_AdvancedCleanup, EveryCellMergesOntoItsNodeOfTheLowestIndex) {
  // Soups of jittered spheres whose triangles come in shuffled order, so that a cell's nodes
  // have their indices in no order of position and copies of a corner fall into neighbouring
  // cells. The reference finds each cell's lowest index by search; every face that survives
  // runs through the representatives of its own corners, in its own order.
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto sphere = advtest::MakeSphere(24, 12, 3.0f);
    std::vector<TCorners> triangles;
    std::uniform_real_distribution<float> jitter(-0.00004f, 0.00004f);
    for (int32_t i = 0; i < sphere->GetFaceCount(); ++i) {
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(sphere->GetFace(i), corners[0], corners[1], corners[2]);
      TCorners t;
      for (int k = 0; k < 3; ++k)
        t[static_cast<size_t>(k)] = {corners[k]->X + jitter(random),
                                     corners[k]->Y + jitter(random),
                                     corners[k]->Z + jitter(random)};
      triangles.push_back(t);
    }
    std::shuffle(triangles.begin(), triangles.end(), random);
    auto mesh = Wrap(MakeSoup(triangles));
    const auto cell = [](float c) { return std::llrint(static_cast<double>(c) * 10000.0); };
    std::map<std::array<long long, 3>, int32_t> lowest;
    std::vector<int32_t> representative(static_cast<size_t>(mesh->GetNodeCount()));
    for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
      const TMeshNodeRecord* node = mesh->GetNode(i);
      const auto found = lowest.try_emplace({cell(node->X), cell(node->Y), cell(node->Z)}, i);
      representative[static_cast<size_t>(i)] = found.first->second;
    }
    std::vector<std::array<TMeshNodeRecord*, 3>> expected;
    for (int32_t i = 0; i < mesh->GetFaceCount(); ++i) {
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(mesh->GetFace(i), corners[0], corners[1], corners[2]);
      std::array<TMeshNodeRecord*, 3> merged;
      for (int k = 0; k < 3; ++k)
        merged[static_cast<size_t>(k)] =
            mesh->GetNode(representative[static_cast<size_t>(corners[k]->Tag)]);
      expected.push_back(merged);
    }
    mesh->MergeDuplicateNodes();
    EXPECT_LT(static_cast<int32_t>(lowest.size()), mesh->GetNodeCount());
    EXPECT_EQ(NodesInUse(*mesh), static_cast<int32_t>(lowest.size()));
    for (int32_t i = 0; i < mesh->GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = mesh->GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(face, corners[0], corners[1], corners[2]);
      const auto& want = expected[static_cast<size_t>(i)];
      EXPECT_TRUE(corners[0] == want[0] && corners[1] == want[1] && corners[2] == want[2])
          << "face " << i;
    }
    EXPECT_EQ(CheckLinks(*mesh), "");
  }
}

TEST(QGM_Mesh_AdvancedCleanup, MergingRemovesFacesFoldedOntoALine) {
  // A face whose corners all coincide disappears with its edges.
  auto point = Wrap(MakeSoup({{{{5, 5, 5}, {5, 5, 5.00001f}, {5.00002f, 5, 5}}}}));
  point->MergeDuplicateNodes();
  EXPECT_EQ(LiveFaceCount(*point), 0);
  EXPECT_EQ(LiveEdgeCount(*point), 0);
  EXPECT_EQ(CheckLinks(*point), "");

  // A sliver between the faces (0,2,3') and (2,4,3), with 3' (node 5) on 3: its two long edges
  // become one edge that both faces share. With a second sliver (5,3,6) on the other side of
  // the collapsed edge, that face goes too, and its edges, which no face uses any more.
  const std::vector<TVector3f> nodes = {{0, 0, 0},   {1, 0, 0}, {1, 1, 0},         {0, 1, 0},
                                        {0.5f, 2, 0}, {-1, 1, 0}, {0, 1.00001f, 0}};
  struct Case {
    const char* name;
    std::vector<testmeshes::TTriangle> faces;
  };
  const Case cases[] = {
      {"one side", {{0, 1, 2}, {0, 2, 6}, {6, 2, 3}, {2, 4, 3}}},
      {"both sides", {{0, 1, 2}, {0, 2, 6}, {6, 2, 3}, {2, 4, 3}, {6, 3, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sliver = Wrap(testmeshes::MakeMesh(nodes, c.faces));
    sliver->MergeDuplicateNodes();
    EXPECT_EQ(LiveFaceCount(*sliver), 3);
    EXPECT_EQ(LiveEdgeCount(*sliver), 7);
    EXPECT_EQ(BorderEdgeCount(*sliver), 5);
    EXPECT_TRUE(sliver->AllFacesValid());
    EXPECT_FALSE(sliver->HasFlippedFaces());
    EXPECT_EQ(CheckLinks(*sliver), "");
  }
}

TEST(QGM_Mesh_AdvancedCleanup, MergingASoupOfAClosedMeshClosesIt) {
  auto nodes = testmeshes::TetrahedronNodes();
  auto mesh = Wrap(MakeSoup(SoupOf(nodes, testmeshes::TetrahedronFaces())));
  EXPECT_EQ(mesh->RemoveDuplicateFaces(), 0);
  EXPECT_TRUE(mesh->IsClosedAndOriented());
  EXPECT_EQ(LiveEdgeCount(*mesh), 6);
  EXPECT_EQ(NodesInUse(*mesh), 4);
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_AdvancedCleanup, AFacePresentThreeTimesLosesTwoCopiesAndKeepsTheBrightestColours) {
  const auto nodes = testmeshes::TetrahedronNodes();
  std::vector<TCorners> soup = SoupOf(nodes, testmeshes::TetrahedronFaces());
  // Face 0 again, reversed and as it is.
  soup.push_back({nodes[0], nodes[1], nodes[2]});
  soup.push_back(soup[0]);
  auto basic = MakeSoup(soup);
  basic->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(6));
  auto* colours = basic->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  for (int32_t face : {4, 5}) colours->GetRecord(face)->Colours[0] = 0;
  auto mesh = Wrap(std::move(basic));

  EXPECT_EQ(mesh->RemoveDuplicateFaces(), 2);

  EXPECT_EQ(LiveFaceCount(*mesh), 4);
  EXPECT_TRUE(mesh->IsClosed());
  EXPECT_EQ(LiveEdgeCount(*mesh), 6);
  ASSERT_TRUE(QGM_IsLiveFace(mesh->GetFace(5)));
  EXPECT_EQ(colours->GetRecord(5)->Colours[0], TQGM_MeshInformation_ColoredNodes::DefaultColour);
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_AdvancedCleanup, RemovingDuplicateFacesJoinsTwoEdgesWhateverTheirOrientation) {
  // Two triangles that meet only by coordinates along their diagonal, the second turned over:
  // a pair of border edges is joined without looking at the orientation.
  auto mesh =
      Wrap(MakeSoup({{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{{1, 1, 0}, {0, 0, 0}, {0, 1, 0}}}}));
  EXPECT_EQ(mesh->RemoveDuplicateFaces(), 0);
  EXPECT_EQ(LiveEdgeCount(*mesh), 5);
  EXPECT_EQ(BorderEdgeCount(*mesh), 4);
  EXPECT_TRUE(mesh->HasFlippedFaces());
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_AdvancedCleanup, CopyFaceInformationFollowsTheNodesAndRefusesOtherFaces) {
  auto basic = testmeshes::MakeMesh(testmeshes::TetrahedronNodes(), testmeshes::TetrahedronFaces());
  basic->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(4));
  auto* colours = basic->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  // Face 0 runs (0, 2, 1); face 1 runs (0, 1, 3).
  colours->GetRecord(0)->Colours[0] = 0x10;
  colours->GetRecord(0)->Colours[1] = 0x20;
  colours->GetRecord(0)->Colours[2] = 0x30;
  auto mesh = Wrap(std::move(basic));
  EXPECT_EQ(RaisedMessage([&] { mesh->CopyFaceInformation(mesh->GetFace(0), mesh->GetFace(1)); }),
            "faces are not identical!");

  // The same three nodes in another order.
  TMeshFaceRecord* source = mesh->GetFace(0);
  TMeshFaceRecord* reversed = mesh->AddFace(source->Edge2, source->Edge1, source->Edge3);
  mesh->CopyFaceInformation(source, reversed);
  // The copy runs (1, 2, 0).
  TMeshNodeRecord* n[3];
  QGM_GetFaceNodes(reversed, n[0], n[1], n[2]);
  ASSERT_EQ(n[0]->Tag, 1);
  EXPECT_EQ(colours->GetRecord(4)->Colours[0], 0x30u);
  EXPECT_EQ(colours->GetRecord(4)->Colours[1], 0x20u);
  EXPECT_EQ(colours->GetRecord(4)->Colours[2], 0x10u);
}

// Three border edges on the node pair (0,0,0)-(1,0,0), with faces of the areas 1, 2 and 3;
// the face of area 3 runs the pair the other way.
struct TStitchFan {
  TQGM_Mesh_Advanced Mesh;
  std::vector<TMeshEdgeRecord*> Pair;

  void Add(TVector3f tip, bool reversed, bool edgeBackwards) {
    TMeshNodeRecord* a = Mesh.GetNode(0);
    TMeshNodeRecord* b = Mesh.GetNode(1);
    TMeshNodeRecord* t = Mesh.AddNode();
    t->X = tip.x;
    t->Y = tip.y;
    t->Z = tip.z;
    TMeshEdgeRecord* ab = edgeBackwards ? Mesh.AddEdge(b, a) : Mesh.AddEdge(a, b);
    Pair.push_back(ab);
    if (reversed) {
      Mesh.AddFace(ab, Mesh.AddEdge(a, t), Mesh.AddEdge(t, b));
    } else {
      Mesh.AddFace(ab, Mesh.AddEdge(b, t), Mesh.AddEdge(t, a));
    }
  }

  TStitchFan() {
    Mesh.AddNode();
    Mesh.AddNode()->X = 1.0f;
  }
};

TEST(QGM_Mesh_AdvancedCleanup, StitchingJoinsTheLargestFacesThatRunOpposite) {
  // Three border edges with faces of the areas 1, 2 and 3 (in that order of the pair), some of
  // them running the pair the other way. With three edges in the list the orientation is
  // checked; with the two left over it is not, unless asked for.
  struct Case {
    const char* name;
    std::array<bool, 3> reversed;
    bool alwaysCheck;
    std::array<int, 3> faces;  // per edge afterwards; 0: joined away
  };
  const Case cases[] = {
      {"the largest runs opposite to both others", {false, false, true}, false, {1, 0, 2}},
      {"the largest runs like the second", {true, false, false}, false, {0, 1, 2}},
      {"all run alike: the two left over join unchecked", {false, false, false}, false, {0, 2, 1}},
      {"all run alike, always checked", {false, false, false}, true, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStitchFan fan;
    fan.Add({0, 2, 0}, c.reversed[0], false);
    fan.Add({0, 0, 4}, c.reversed[1], true);
    fan.Add({0, -6, 0}, c.reversed[2], false);
    ASSERT_FLOAT_EQ(QGM_GetFaceArea(fan.Pair[2]->Face1), 3.0f);

    fan.Mesh.StitchBorderEdges(false, c.alwaysCheck);

    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(QGM_IsLiveEdge(fan.Pair[i]) ? QGM_GetEdgeFaceCount(fan.Pair[i]) : 0, c.faces[i])
          << i;
    }
    EXPECT_TRUE(fan.Mesh.AllFacesValid());
    EXPECT_EQ(CheckLinks(fan.Mesh), "");
  }
}

TEST(QGM_Mesh_AdvancedCleanup, StitchingTwoEdgesChecksOrientationOnlyWhenAsked) {
  struct Case {
    bool secondReversed;
    bool check;
    bool joined;
  };
  const Case cases[] = {
      {true, false, true}, {false, false, true}, {true, true, true}, {false, true, false}};
  for (const Case& c : cases) {
    TStitchFan fan;
    fan.Add({0, 2, 0}, false, false);
    fan.Add({0, -2, 0}, c.secondReversed, true);
    fan.Mesh.StitchBorderEdges(false, c.check);
    EXPECT_EQ(LiveEdgeCount(fan.Mesh), c.joined ? 5 : 6);
    EXPECT_EQ(CheckLinks(fan.Mesh), "");
  }
}

TEST(QGM_Mesh_AdvancedCleanup, StitchingLeavesSixteenEdgesOnOnePairAlone) {
  for (int count : {15, 16}) {
    TStitchFan fan;
    for (int i = 0; i < count; ++i) {
      const float angle = 0.39f * static_cast<float>(i);
      fan.Add({0.5f, std::cos(angle), std::sin(angle)}, i % 2 == 1, false);
    }
    fan.Mesh.StitchBorderEdges(false, false);
    EXPECT_EQ(BorderEdgeCount(fan.Mesh), 3 * count - (count == 16 ? 0 : 14)) << count;
  }
}

TEST(QGM_Mesh_AdvancedCleanup, StitchingOnlySelectedUsesFaceTags) {
  auto mesh =
      Wrap(MakeSoup({{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}, {{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}}));
  mesh->MergeDuplicateNodes();
  mesh->SetFaceTags(1);
  mesh->GetFace(1)->Tag = 0;
  mesh->StitchBorderEdges(true, false);
  EXPECT_EQ(LiveEdgeCount(*mesh), 6);
  mesh->GetFace(1)->Tag = 1;
  mesh->StitchBorderEdges(true, false);
  EXPECT_EQ(LiveEdgeCount(*mesh), 5);
}

TEST(QGM_Mesh_AdvancedCleanup, RemoveSmallShellsRemovesOnlyClosedShellsBelowTheLimit) {
  // Tetrahedra of volume 0.5 and exactly 1, and an open sheet.
  std::vector<TCorners> soup;
  const auto tetrahedron = [&soup](float length, float dx) {
    std::vector<TVector3f> nodes{{dx, 0, 0}, {dx + length, 0, 0}, {dx, 1, 0}, {dx, 0, 1}};
    for (const TCorners& t : SoupOf(nodes, testmeshes::TetrahedronFaces())) soup.push_back(t);
  };
  tetrahedron(3.0f, 0.0f);
  tetrahedron(6.0f, 10.0f);
  soup.push_back({{{20, 0, 0}, {30, 0, 0}, {20, 10, 0}}});
  auto mesh = Wrap(MakeSoup(soup));
  mesh->MergeDuplicateNodes();
  mesh->StitchBorderEdges(false, false);
  // Marks an earlier operation left behind do not count.
  mesh->SetFaceTags(2);

  EXPECT_EQ(mesh->RemoveSmallShells(1.0f), 1);

  EXPECT_EQ(LiveFaceCount(*mesh), 5);
  EXPECT_EQ(LiveEdgeCount(*mesh), 9);
  EXPECT_FALSE(QGM_IsLiveFace(mesh->GetFace(0)));
  EXPECT_TRUE(QGM_IsLiveFace(mesh->GetFace(4)));
  EXPECT_EQ(mesh->GetNodeCount(), 27);
  EXPECT_EQ(CheckLinks(*mesh), "");
}

TEST(QGM_Mesh_AdvancedCleanup, DeleteInvalidFacesAndUnusedEdges) {
  TQGM_Mesh_Advanced mesh;
  testmeshes::TTestMeshBuilder builder(mesh);
  for (const TVector3f& p : testmeshes::TetrahedronNodes()) builder.AddNode(p);
  builder.AddFace({0, 1, 2});
  TMeshEdgeRecord* e = builder.Edge(0, 1);
  mesh.AddFace(e, e, builder.Edge(1, 2));
  builder.AddFace({0, 1, 3});
  mesh.DeleteInvalidFaces();
  EXPECT_EQ(LiveFaceCount(mesh), 2);
  EXPECT_FALSE(QGM_IsLiveFace(mesh.GetFace(1)));
  mesh.AddEdge(mesh.GetNode(2), mesh.GetNode(3));
  mesh.DeleteUnusedEdges();
  EXPECT_EQ(LiveEdgeCount(mesh), 5);
  EXPECT_EQ(CheckLinks(mesh), "");
}

TEST(QGM_Mesh_AdvancedCleanup, MarkFacesAtZeroLengthEdgesCountsEachFaceOnce) {
  auto mesh = Wrap(testmeshes::MakeMesh(
      {{0, 0, 0}, {0.00005f, 0, 0}, {0, 0.00005f, 0}, {1, 0, 0}, {0, 1, 0}},
      {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}));
  EXPECT_EQ(mesh->MarkFacesAtZeroLengthEdges(), 2);
  EXPECT_EQ(mesh->GetFace(0)->Tag, 1);
  EXPECT_EQ(mesh->GetFace(1)->Tag, 1);
  EXPECT_EQ(mesh->GetFace(2)->Tag, 0);
}

TEST(QGM_Mesh_AdvancedCleanup, MarkDuplicateEdgesTagsEveryEdgeOfARepeatedPairAndCountsPairs) {
  // Three edges on the pair of nodes 0 and 1, and a second edge beside the edge 1-2 of the
  // first face, running the other way; the tags of an earlier operation do not count.
  TStitchFan fan;
  fan.Add({0, 2, 0}, false, false);
  fan.Add({0, 0, 4}, false, true);
  fan.Add({0, -6, 0}, true, false);
  TMeshEdgeRecord* side = fan.Pair[0]->Face1->Edge2;
  ASSERT_EQ(side->Node2, fan.Mesh.GetNode(2));
  TMeshEdgeRecord* beside = fan.Mesh.AddEdge(fan.Mesh.GetNode(2), fan.Mesh.GetNode(1));
  fan.Mesh.SetEdgeTags(7);

  EXPECT_EQ(fan.Mesh.MarkDuplicateEdges(), 2);

  std::vector<int32_t> tagged;
  for (int32_t i = 0; i < fan.Mesh.GetEdgeCount(); ++i) {
    const int32_t tag = fan.Mesh.GetEdge(i)->Tag;
    ASSERT_TRUE(tag == 0 || tag == 1) << i;
    if (tag == 1) tagged.push_back(i);
  }
  EXPECT_EQ(tagged, (std::vector<int32_t>{fan.Pair[0]->Index, side->Index, fan.Pair[1]->Index,
                                          fan.Pair[2]->Index, beside->Index}));
}

}  // namespace

TEST(QGM_Mesh_AdvancedCleanup, DuplicateFacesOfALargeSoupGoTheSameWayOnAnyNumberOfThreads) {
  // A soup of a 120 x 120 grid of quads, long enough for several parts: every 97th facet
  // again, every 89th again reversed and every 1000th twice more. One face of each group
  // stays, the last one given.
  std::vector<TCorners> soup;
  int32_t copies = 0;
  for (int j = 0; j < 120; ++j) {
    for (int i = 0; i < 120; ++i) {
      const auto x = static_cast<float>(i), y = static_cast<float>(j);
      soup.push_back({{{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}}});
      soup.push_back({{{x, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}}});
    }
  }
  const size_t facets = soup.size();
  for (size_t k = 0; k < facets; ++k) {
    if (k % 97 == 0) soup.push_back(soup[k]), ++copies;
    if (k % 89 == 0) soup.push_back({soup[k][0], soup[k][2], soup[k][1]}), ++copies;
    if (k % 1000 == 0) soup.insert(soup.end(), 2, soup[k]), copies += 2;
  }
  const auto describe = [](const TQGM_Mesh_Advanced& mesh) {
    std::vector<int64_t> d;
    for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* e = mesh.GetEdge(i);
      if (!QGM_IsLiveEdge(e)) {
        d.push_back(-1);
        continue;
      }
      d.insert(d.end(), {e->Node1->Tag, e->Node2->Tag, e->Face1 ? e->Face1->Index : -1,
                         e->Face2 ? e->Face2->Index : -1});
    }
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      const TMeshFaceRecord* f = mesh.GetFace(i);
      d.push_back(QGM_IsLiveFace(f) ? f->Edge1->Index : -1);
    }
    return d;
  };
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  std::vector<int64_t> first;
  for (const size_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetMeshPassThreads(threads);
    auto mesh = Wrap(MakeSoup(soup));
    EXPECT_EQ(mesh->RemoveDuplicateFaces(), copies);
    EXPECT_EQ(LiveFaceCount(*mesh), static_cast<int>(facets));
    EXPECT_EQ(CheckLinks(*mesh), "");
    const std::vector<int64_t> records = describe(*mesh);
    if (first.empty())
      first = records;
    else
      EXPECT_TRUE(records == first);
  }
}

namespace {

// A strip long enough for several parts, then tetrahedra of edge 1 (volume 1/6), 2 (4/3) and
// 1.5 (9/16), every fourth one turned inside out and every fifth one open; with `floodAll`
// three faces on one edge at the end, where the shells are flooded.
std::unique_ptr<TQGM_Mesh_Advanced> ShellsToRemove(bool floodAll) {
  auto basic = testmeshes::BuildStrip(70000);
  for (int k = 0; k < 60; ++k) {
    const float size = k % 3 == 0 ? 1.0f : k % 3 == 1 ? 2.0f : 1.5f;
    const float x = 10.0f * static_cast<float>(k);
    std::vector<TVector3f> nodes = {{x, 50, 0}, {x + size, 50, 0}, {x, 50 + size, 0},
                                    {x, 50, size}};
    std::vector<testmeshes::TTriangle> faces = testmeshes::TetrahedronFaces();
    if (k % 4 == 0) faces = testmeshes::Inverted(faces);
    if (k % 5 == 0) faces.pop_back();
    testmeshes::TTestMeshBuilder builder(*basic);
    for (const TVector3f& p : nodes) builder.AddNode(p);
    for (const testmeshes::TTriangle& f : faces) builder.AddFace(f);
  }
  if (floodAll) {
    // The third face takes the second one's slot in the shared edge.
    testmeshes::TTestMeshBuilder builder(*basic);
    for (const TVector3f& p : std::vector<TVector3f>{{0, 90, 0}, {3, 90, 0}, {1, 91, 0},
                                                     {1, 89, 0}, {1, 90, 1}})
      builder.AddNode(p);
    for (const testmeshes::TTriangle& f : std::vector<testmeshes::TTriangle>{{0, 1, 2}, {1, 0, 3},
                                                                             {0, 1, 4}})
      builder.AddFace(f);
  }
  return Wrap(std::move(basic));
}

}  // namespace

TEST(QGM_Mesh_AdvancedCleanup, SmallShellsGoAsTheFloodRemovesThemOnAnyNumberOfThreads) {
  const auto records = [](const TQGM_Mesh_Advanced& mesh, int32_t faces) {
    std::vector<int32_t> r;
    r.reserve(static_cast<size_t>(faces) + static_cast<size_t>(mesh.GetEdgeCount()));
    for (int32_t i = 0; i < faces; ++i) {
      const TMeshFaceRecord* f = mesh.GetFace(i);
      r.push_back(QGM_IsLiveFace(f) ? f->Tag : -1 - f->Tag);
    }
    for (int32_t i = 0; i < mesh.GetEdgeCount() - (faces == mesh.GetFaceCount() ? 0 : 7); ++i)
      r.push_back(QGM_IsLiveEdge(mesh.GetEdge(i)) ? 1 : 0);
    return r;
  };
  auto flooded = ShellsToRemove(true);
  const int32_t faces = ShellsToRemove(false)->GetFaceCount();
  // Closed tetrahedra below 0.6: those of edge 1 and 1.5 that are not open.
  int32_t expected = 0;
  for (int k = 0; k < 60; ++k) expected += k % 3 != 1 && k % 5 != 0 ? 1 : 0;
  EXPECT_EQ(flooded->RemoveSmallShells(0.6f), expected);
  const std::vector<int32_t> expectedRecords = records(*flooded, faces);
  TScopeGuard allThreads([] { SetMeshPassThreads(0); });
  for (const size_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    SetMeshPassThreads(threads);
    auto mesh = ShellsToRemove(false);
    EXPECT_EQ(mesh->RemoveSmallShells(0.6f), expected);
    EXPECT_TRUE(records(*mesh, faces) == expectedRecords);
    EXPECT_EQ(CheckLinks(*mesh), "");
  }
}
