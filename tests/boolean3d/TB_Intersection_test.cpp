#include "boolean3d/TB_Intersection.h"

#include "boolean3d/TB_SceneBucketTree.h"
#include "boolean3d/TB_TriangleIntersection.h"
#include "tests/RaisedMessage.h"
#include "tests/boolean3d/TBTestScenes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <utility>

namespace {

using TRecordTuple = std::tuple<int32_t, int32_t, int, int>;

TRecordTuple AsTuple(const TTB_IntersectionRecord& r) {
  return {r.LowerTriangle, r.HigherTriangle, r.FirstEnd, r.SecondEnd};
}

TEST(TBIntersectionContainer, OneRecordPerPairInTheLowerTrianglesView) {
  TTB_IntersectionContainer container;
  container.Add(7, 3, 1, 5);
  container.Add(3, 7, 4, 2);
  container.Add(2, 9, 0, 0);
  ASSERT_EQ(container.GetCount(), 2);
  EXPECT_EQ(AsTuple(container.GetIntersection(0)), TRecordTuple(3, 7, 4, 2));
  EXPECT_EQ(AsTuple(container.GetIntersection(1)), TRecordTuple(2, 9, 0, 0));

  struct Case {
    int32_t a, b;
    uint8_t first, second;
    const char* message;
  };
  const Case cases[] = {
      {3, 7, 4, 3, "TB error: #12, one triangle pair with two different edges"}, {7, 3, 1, 4, "TB error: #12, one triangle pair with two different edges"}, {3, 7, 2, 4, "TB error: #12, one triangle pair with two different edges"},
      {5, 5, 0, 1, "TB error: #10, a triangle paired with itself"}, {8, 1, 6, 0, "TB error: #11, an edge id outside 0 to 5"}, {8, 1, 0, 255, "TB error: #11, an edge id outside 0 to 5"},
      {-1, -1, 0, 0, "TB error: #10, a triangle paired with itself"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RaisedMessage([&] { container.Add(c.a, c.b, c.first, c.second); }), c.message)
        << c.a << " " << c.b;
  EXPECT_EQ(container.GetCount(), 2);
  const uint8_t mirrored[] = {3, 4, 5, 0, 1, 2};
  for (uint8_t id = 0; id < 6; ++id) EXPECT_EQ(TTB_IntersectionContainer::MirrorEdgeId(id), mirrored[id]);
}

// Room reserved before, between and after the adds: the pairs held before still count as known
// (the same pair again adds nothing, with other ids it raises), and the records keep their order.
TEST(TBIntersectionContainer, ReservingRoomKeepsThePairsItHolds) {
  struct Case {
    int32_t before, reserve, after;
  };
  const Case cases[] = {
      {0, 1000, 600}, {3, 1000, 600}, {300, 5000, 600}, {300, 10, 600}, {300, 0, 0}, {200, 200, 0},
  };
  const auto pair = [](int32_t i) { return std::pair<int32_t, int32_t>{3 * i + 1, 2 * i}; };
  for (const Case& c : cases) {
    TTB_IntersectionContainer container;
    for (int32_t i = 0; i < c.before; ++i) container.Add(pair(i).first, pair(i).second, 0, 4);
    container.Reserve(c.reserve);
    for (int32_t i = 0; i < c.before; ++i) {
      container.Add(pair(i).second, pair(i).first, 3, 1);
      EXPECT_EQ(RaisedMessage([&] { container.Add(pair(i).first, pair(i).second, 1, 4); }),
                "TB error: #12, one triangle pair with two different edges")
          << c.before << " " << c.reserve << " " << i;
    }
    for (int32_t i = c.before; i < c.before + c.after; ++i)
      container.Add(pair(i).first, pair(i).second, 0, 4);
    ASSERT_EQ(container.GetCount(), c.before + c.after) << c.before << " " << c.reserve;
    for (int32_t i = 0; i < container.GetCount(); ++i)
      EXPECT_EQ(AsTuple(container.GetIntersection(i)), TRecordTuple(2 * i, 3 * i + 1, 3, 1)) << i;
  }
}

// Two boxes crossing each other, with bottoms in one plane that overlap.
std::unique_ptr<TTB_Scene> CrossingBoxes() {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, BoxTriangles({0, 0, 0}, {10, 10, 10}));
  AddFaces(faces, BoxTriangles({5, 5, 0}, {15, 15, 10}));
  return BuildTestScene(faces);
}

TEST(TBIntersectionBuilder, RecordsCrossingPairsAndSkipsCoplanarOnes) {
  auto scene = CrossingBoxes();
  TTB_SceneBucketTree tree(*scene);
  TTB_IntersectionBuilderImplementation builder(scene.get(), false, &tree, false);
  // The two bottoms share a plane and overlap: skipped, not raised.
  ASSERT_EQ(scene->GetTriangle(0).Plane, scene->GetTriangle(12).Plane);
  builder.IntersectPairCallback(0, 12);
  builder.IntersectPairCallback(12, 1);
  EXPECT_EQ(builder.GetContainer()->GetCount(), 0);
  tree.ForEachPair([&](int32_t a, int32_t b) { builder.IntersectPairCallback(a, b); }, nullptr, {});
  const auto container = builder.ExtractContainer();
  EXPECT_EQ(builder.GetContainer(), nullptr);
  ASSERT_GT(container->GetCount(), 0);
  std::set<std::pair<int32_t, int32_t>> pairs;
  for (int32_t i = 0; i < container->GetCount(); ++i) {
    const TTB_IntersectionRecord& r = container->GetIntersection(i);
    EXPECT_LT(r.LowerTriangle, r.HigherTriangle);
    EXPECT_NE(scene->GetTriangle(r.LowerTriangle).Plane, scene->GetTriangle(r.HigherTriangle).Plane);
    EXPECT_TRUE(pairs.insert({r.LowerTriangle, r.HigherTriangle}).second);
  }
  // The side x = 10 of the first box (triangles 10, 11) crosses the side y = 5 of the second
  // (triangles 16, 17) along x = 10, y = 5.
  bool sidesCross = false;
  for (const auto& [lower, higher] : pairs)
    sidesCross |= (lower == 10 || lower == 11) && (higher == 16 || higher == 17);
  EXPECT_TRUE(sidesCross);
}

// Triangles on a few shared points of a small grid: many pairs share a corner or an edge, touch,
// cross or lie on one side of each other. The builder leaves out the pairs it can tell apart
// without the exact test; what it records, whole tree or bucket by bucket, is what the exact
// test answers for every pair of different planes. Also on points near the far ends of the grid
// (the scene's edge planes need room beyond them), with edges near their longest, where a plane side's products reach 2^60: a side computed in
// fewer bits, or in floating point, misplaces the corners that lie exactly in the other plane.
TEST(TBIntersectionBuilder, RecordsExactlyWhatTheExactTestFinds) {
  struct Placement {
    int32_t low, high;
  };
  const Placement placements[] = {
      {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8},
      {INT32_MAX - 40000, INT32_MAX - 22000}, {INT32_MIN + 22000, INT32_MIN + 40000}, {-9000, 9000},
  };
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> pick(0, 9);
  for (int round = 0; round < static_cast<int>(std::size(placements)); ++round) {
    std::uniform_int_distribution<int32_t> coordinate(placements[round].low, placements[round].high);
    std::vector<TTB_Point> pool;
    for (int i = 0; i < 10; ++i) pool.push_back({coordinate(random), coordinate(random), coordinate(random)});
    std::vector<TTB_Triangle> triangles;
    for (int i = 0; i < 80; ++i) {
      const int p = pick(random), q = pick(random), r = pick(random);
      if (p != q && q != r && p != r) triangles.push_back({pool[p], pool[q], pool[r]});
    }
    std::vector<TTBTestFace> faces;
    AddFaces(faces, triangles);
    auto scene = BuildTestScene(faces);
    std::set<TRecordTuple> expected;
    for (int32_t i = 0; i < scene->GetTriangleCount(); ++i)
      for (int32_t j = i + 1; j < scene->GetTriangleCount(); ++j) {
        const TTB_SceneTriangle& a = scene->GetTriangle(i);
        const TTB_SceneTriangle& b = scene->GetTriangle(j);
        if (a.Plane == b.Plane) continue;
        uint8_t first, second;
        const auto corner = [&](const TTB_SceneTriangle& t, int k) { return scene->GetVertex(t.Corners[k]); };
        if (IntersectTrianglesExact(corner(a, 0), corner(a, 1), corner(a, 2), corner(b, 0),
                                    corner(b, 1), corner(b, 2), first, second))
          expected.insert({i, j, first, second});
      }
    ASSERT_GT(expected.size(), 20u) << round;

    TTB_SceneBucketTree tree(*scene);
    TTB_IntersectionBuilderImplementation pairByPair(scene.get(), false, &tree, false);
    for (int32_t i = 0; i < scene->GetTriangleCount(); ++i)
      for (int32_t j = i + 1; j < scene->GetTriangleCount(); ++j) pairByPair.IntersectPairCallback(i, j);
    TTB_IntersectionBuilderImplementation byBucket(scene.get(), false, &tree, false);
    byBucket.IntersectBucket(tree.GetRoot(), nullptr, {});
    for (const TTB_IntersectionBuilderImplementation* builder : {&pairByPair, &byBucket}) {
      std::set<TRecordTuple> found;
      for (int32_t k = 0; k < builder->GetContainer()->GetCount(); ++k)
        found.insert(AsTuple(builder->GetContainer()->GetIntersection(k)));
      EXPECT_EQ(found, expected) << round;
    }
  }
}

// The records of the tree's leaves tested one after another by one builder, and those of its
// candidate pairs tested one by one by another (each pair also shown to `seen`), as sets.
struct TLeafAndPairRecords {
  std::set<TRecordTuple> ByPair, ByLeaf;
};
TLeafAndPairRecords RecordsByLeafAndByPair(TTB_Scene& scene,
                                           const std::function<void(int32_t, int32_t)>& seen) {
  TTB_SceneBucketTree tree(scene);
  TTB_IntersectionBuilderImplementation pairByPair(&scene, false, &tree, false);
  tree.ForEachPair(
      [&](int32_t a, int32_t b) {
        seen(a, b);
        pairByPair.IntersectPairCallback(a, b);
      },
      nullptr, {});
  TTB_IntersectionBuilderImplementation byBucket(&scene, false, &tree, false);
  byBucket.IntersectBucket(tree.GetRoot(), nullptr, {});
  TLeafAndPairRecords records;
  for (int32_t k = 0; k < pairByPair.GetContainer()->GetCount(); ++k)
    records.ByPair.insert(AsTuple(pairByPair.GetContainer()->GetIntersection(k)));
  for (int32_t k = 0; k < byBucket.GetContainer()->GetCount(); ++k)
    records.ByLeaf.insert(AsTuple(byBucket.GetContainer()->GetIntersection(k)));
  return records;
}

// Two spheres of 8,000 triangles each: more triangles than a builder keeps prepared, so that
// triangles whose indices share their low bits take turns in its keeping. The records of the
// leaves tested one after another are those of the tree's candidate pairs tested one by one.
TEST(TBIntersectionBuilder, ALargeSceneGivesTheRecordsOfItsCandidatePairs) {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, SphereTriangles({0, 0, 0}, 20000, 64, 64));
  AddFaces(faces, SphereTriangles({9000, 3000, 1000}, 20000, 64, 64));
  auto scene = BuildTestScene(faces);
  ASSERT_GT(static_cast<size_t>(scene->GetTriangleCount()),
            TTB_IntersectionBuilderImplementation::RecentSlots);
  const TLeafAndPairRecords records = RecordsByLeafAndByPair(*scene, [](int32_t, int32_t) {});
  EXPECT_GT(records.ByPair.size(), 100u);
  EXPECT_EQ(records.ByLeaf, records.ByPair);
}

// Two crossing boxes whose triangles' indices lie so far apart that each of the first box's
// triangles and the same side of the second have one keeping place in a builder, so that they
// take turns there while their leaf is prepared: the records are still those of the candidate
// pairs tested one by one, each triangle read as itself.
TEST(TBIntersectionBuilder, TrianglesSharingAKeepingPlaceInOneLeafStayApart) {
  using TBuilder = TTB_IntersectionBuilderImplementation;
  const std::vector<TTB_Triangle> first = BoxTriangles({5000, 5000, 5000}, {5010, 5010, 5010});
  const auto boxSize = static_cast<int32_t>(first.size());
  // The nearest distance at which every triangle of the second box has the keeping place of
  // the first box's triangle with the same place in its box.
  int32_t apart = boxSize;
  const auto sharesPlaces = [&](int32_t distance) {
    for (int32_t k = 0; k < boxSize; ++k)
      if (TBuilder::RecentSlot(k + distance) != TBuilder::RecentSlot(k)) return false;
    return true;
  };
  while (!sharesPlaces(apart)) ++apart;
  ASSERT_LT(apart, 100000);
  std::vector<TTBTestFace> faces;
  AddFaces(faces, first);
  std::vector<TTB_Triangle> filler = FlatGridTriangles(80, 10);
  ASSERT_GE(filler.size(), static_cast<size_t>(apart - boxSize));
  filler.resize(static_cast<size_t>(apart - boxSize));
  AddFaces(faces, filler);
  const std::vector<TTB_Triangle> second = BoxTriangles({5005, 5005, 5000}, {5015, 5015, 5010});
  AddFaces(faces, second);
  auto scene = BuildTestScene(faces);
  ASSERT_EQ(scene->GetTriangleCount(), apart + boxSize);
  const TTB_Point corner = scene->GetVertex(scene->GetTriangle(apart).Corners[0]);
  EXPECT_TRUE(corner.x == second[0].A.x && corner.y == second[0].A.y && corner.z == second[0].A.z);

  int turns = 0;
  const TLeafAndPairRecords records = RecordsByLeafAndByPair(*scene, [&](int32_t a, int32_t b) {
    turns += TBuilder::RecentSlot(a) == TBuilder::RecentSlot(b);
  });
  ASSERT_GT(turns, 0);
  EXPECT_GT(records.ByPair.size(), 4u);
  EXPECT_EQ(records.ByLeaf, records.ByPair);
}

TEST(TBIntersectionMap, RecordsOfEachPlane) {
  auto scene = CrossingBoxes();
  TTB_IntersectionContainer container;
  // Triangles 10 (plane x = 10) and 16 (plane y = 5); 2 and 17; 17 and 10.
  container.Add(10, 16, 0, 3);
  container.Add(17, 2, 1, 1);
  container.Add(17, 10, 2, 4);
  const TTB_IntersectionMap map(container, *scene);
  struct Case {
    int32_t plane;
    std::vector<const TTB_IntersectionRecord*> records;
  };
  const TTB_IntersectionRecord* first = &container.GetIntersection(0);
  const TTB_IntersectionRecord* second = &container.GetIntersection(1);
  const TTB_IntersectionRecord* third = &container.GetIntersection(2);
  const std::vector<Case> cases = {
      {scene->GetTriangle(10).Plane, {third, first}},
      {scene->GetTriangle(16).Plane, {third, second, first}},
      {scene->GetTriangle(2).Plane, {second}},
      {scene->GetTriangle(0).Plane, {}},
      {-1, {}},
      {scene->GetPlaneCount(), {}},
  };
  ASSERT_EQ(scene->GetTriangle(16).Plane, scene->GetTriangle(17).Plane);
  for (const Case& c : cases) {
    // The list keeps what it held.
    std::vector<const TTB_IntersectionRecord*> list = {nullptr}, expected = {nullptr};
    expected.insert(expected.end(), c.records.begin(), c.records.end());
    map.GetIntersections(c.plane, list);
    EXPECT_EQ(list, expected) << c.plane;
    EXPECT_EQ(map.HasIntersections(c.plane), !c.records.empty()) << c.plane;
  }

  const TTB_IntersectionContainer empty;
  const TTB_IntersectionMap emptyMap(empty, *scene);
  for (int32_t plane = 0; plane < scene->GetPlaneCount(); ++plane)
    EXPECT_FALSE(emptyMap.HasIntersections(plane));
}

} // namespace
