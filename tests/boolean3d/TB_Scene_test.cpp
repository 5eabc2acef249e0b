#include "boolean3d/TB_Scene.h"

#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh.h"
#include "tests/RaisedMessage.h"
#include "tests/boolean3d/TBTestScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <map>
#include <set>

namespace {

bool SamePoint(TTB_Point a, TTB_Point b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

std::array<TTB_Point, 3> CornersOf(const TTB_Scene& scene, const TTB_SceneTriangle& t) {
  return {scene.GetVertex(t.Corners[0]), scene.GetVertex(t.Corners[1]),
          scene.GetVertex(t.Corners[2])};
}

// Every edge of every triangle has a second plane that holds both its ends and is not the
// triangle's own plane.
void ExpectTwoPlanesPerEdge(const TTB_Scene& scene) {
  for (int32_t i = 0; i < scene.GetTriangleCount(); ++i) {
    const TTB_SceneTriangle& t = scene.GetTriangle(i);
    const auto corners = CornersOf(scene, t);
    for (int k = 0; k < 3; ++k) {
      const TTB_Plane& own = scene.GetPlane(t.Plane);
      const TTB_Plane& second = scene.GetPlane(scene.GetEdgePlane(t, k));
      EXPECT_NE(scene.GetEdgePlane(t, k), t.Plane) << i << " " << k;
      EXPECT_FALSE(TB_SameNormal(own, second)) << i << " " << k;
      EXPECT_TRUE(TB_PointOnPlane(second, corners[k]) && TB_PointOnPlane(second, corners[(k + 1) % 3]))
          << i << " " << k;
      EXPECT_TRUE(TB_PlaneIsNormalized(second));
    }
  }
}

TEST(TBScene, CollectionDropsCollinearTrianglesAndRejectsLongEdges) {
  TTB_TriangleCollection collection;
  EXPECT_NE(collection.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, nullptr, 0), nullptr);
  EXPECT_EQ(collection.AddTriangle({0, 0, 0}, {1, 1, 1}, {3, 3, 3}, nullptr, 1), nullptr);
  EXPECT_EQ(RaisedMessage([&] {
              collection.AddTriangle({0, 0, 0}, {32001, 0, 0}, {0, 1, 0}, nullptr, 2);
            }),
            "TB error: #2, an edge beyond the grid's limit");
  EXPECT_EQ(collection.GetCount(), 1);
  EXPECT_EQ(collection.GetTriangle(0).SourceFaceIndex, 0);
}

// Many triangles: records keep their place and are found by their number.
TEST(TBScene, CollectionRecordsNeverMove) {
  TTB_TriangleCollection collection;
  std::vector<const TTB_CollectionTriangle*> added;
  for (int32_t i = 0; i < 140000; ++i)
    added.push_back(collection.AddTriangle({i, 0, 0}, {i + 1, 0, 0}, {i, 1, 0}, nullptr, i));
  ASSERT_EQ(collection.GetCount(), 140000);
  for (const int32_t i : {0, 65535, 65536, 131071, 131072, 139999}) {
    EXPECT_EQ(&collection.GetTriangle(i), added[i]) << i;
    EXPECT_EQ(collection.GetTriangle(i).SourceFaceIndex, i);
    EXPECT_EQ(collection.GetTriangle(i).Triangle.A.x, i);
  }
}

// Triangles made at once on several threads: the records, their order and the first error are
// those of adding the sources one by one, also after records added before, across blocks and
// where sources are left out or collapse.
TEST(TBScene, CollectionAddsManySourcesAtOnceAsOneByOne) {
  constexpr int32_t Sources = 100000;
  std::vector<TMeshFaceRecord> faces(Sources);
  struct TSource {
    bool Live;
    TTB_Point A, B, C;
  };
  const auto source = [](int32_t i) -> TSource {
    if (i % 7 == 3) return {false, {}, {}, {}};
    // Collinear on the grid: the collection leaves it out.
    if (i % 11 == 5) return {true, {i, 0, 0}, {i + 1, 1, 1}, {i + 2, 2, 2}};
    return {true, {i, 0, 0}, {i + 1, 0, 0}, {i, 1, i % 100}};
  };
  const auto make = [&](int32_t i, TTB_Point& a, TTB_Point& b, TTB_Point& c,
                        TMeshFaceRecord*& face, int32_t& faceIndex) {
    const TSource s = source(i);
    a = s.A;
    b = s.B;
    c = s.C;
    face = &faces[i];
    faceIndex = 7 * i;
    return s.Live;
  };
  TTB_TriangleCollection reference;
  for (const int32_t before : {0, 1, 2, 3, 4})
    reference.AddTriangle({before, 5, 0}, {before + 1, 5, 0}, {before, 6, 1}, nullptr, -before);
  for (int32_t i = 0; i < Sources; ++i) {
    const TSource s = source(i);
    if (s.Live) reference.AddTriangle(s.A, s.B, s.C, &faces[i], 7 * i);
  }
  reference.AddTriangle({0, 9, 0}, {1, 9, 0}, {0, 10, 1}, nullptr, 99);

  for (const size_t threads : {size_t{1}, size_t{3}, size_t{8}}) {
    TTB_TriangleCollection collection;
    for (const int32_t before : {0, 1, 2, 3, 4})
      collection.AddTriangle({before, 5, 0}, {before + 1, 5, 0}, {before, 6, 1}, nullptr, -before);
    collection.AddTriangles(Sources, threads, make);
    const TTB_CollectionTriangle* last =
        collection.AddTriangle({0, 9, 0}, {1, 9, 0}, {0, 10, 1}, nullptr, 99);
    ASSERT_EQ(collection.GetCount(), reference.GetCount()) << threads;
    EXPECT_EQ(last, &collection.GetTriangle(collection.GetCount() - 1)) << threads;
    for (int32_t i = 0; i < reference.GetCount(); ++i) {
      const TTB_CollectionTriangle& got = collection.GetTriangle(i);
      const TTB_CollectionTriangle& want = reference.GetTriangle(i);
      ASSERT_TRUE(SamePoint(got.Triangle.A, want.Triangle.A) && SamePoint(got.Triangle.B, want.Triangle.B) &&
                  SamePoint(got.Triangle.C, want.Triangle.C))
          << threads << " " << i;
      ASSERT_EQ(got.SourceFaceIndex, want.SourceFaceIndex) << threads << " " << i;
      ASSERT_EQ(got.SourceFace, want.SourceFace) << threads << " " << i;
    }
  }

  // The first error in source order is raised, whichever thread meets which first, and the
  // collection is left as it was.
  struct Case {
    const char* name;
    int32_t longEdgeAt, failingAt;
    const char* message;
  };
  const Case cases[] = {
      {"a long edge before the maker's own error", 60001, 70000, "TB error: #2, an edge beyond the grid's limit"},
      {"the maker's error before a long edge", 60001, 50000, "no such face"},
  };
  for (const Case& c : cases)
    for (const size_t threads : {size_t{1}, size_t{8}}) {
      TTB_TriangleCollection collection;
      collection.AddTriangle({0, 5, 0}, {1, 5, 0}, {0, 6, 1}, nullptr, 0);
      EXPECT_EQ(RaisedMessage([&] {
                  collection.AddTriangles(
                      Sources, threads,
                      [&](int32_t i, TTB_Point& a, TTB_Point& b, TTB_Point& t,
                          TMeshFaceRecord*& face, int32_t& faceIndex) {
                        if (i == c.failingAt) throw EKorvane("no such face");
                        const bool live = make(i, a, b, t, face, faceIndex);
                        if (i == c.longEdgeAt) b = {a.x + 32001, a.y, a.z};
                        return live;
                      });
                }),
                c.message)
          << c.name << " " << threads;
      EXPECT_EQ(collection.GetCount(), 1) << c.name << " " << threads;
    }
}

TEST(TBScene, PartsSharingAFaceShareItsPlaneAndPoints) {
  std::vector<TTBTestFace> faces;
  const TTB_Point o{0, 0, 0}, x{10, 0, 0}, y{0, 10, 0}, up{0, 0, 10}, down{0, 0, -10};
  // Two tetrahedra on either side of the face (o, x, y).
  AddFaces(faces, {{o, y, x}, {o, x, up}, {x, y, up}, {y, o, up}});
  AddFaces(faces, {{o, x, y}, {o, down, x}, {x, down, y}, {y, down, o}});
  const auto scene = BuildTestScene(faces);
  ASSERT_EQ(scene->GetTriangleCount(), 8);
  EXPECT_EQ(scene->GetVertexCount(), 5);
  const TTB_SceneTriangle& first = scene->GetTriangle(0);
  const TTB_SceneTriangle& second = scene->GetTriangle(4);
  EXPECT_EQ(first.Plane, second.Plane);
  EXPECT_EQ(std::set<int32_t>(first.Corners, first.Corners + 3),
            std::set<int32_t>(second.Corners, second.Corners + 3));
  EXPECT_FALSE(scene->IsCanonicallyOriented(first));
  EXPECT_TRUE(scene->IsCanonicallyOriented(second));
  // Five distinct planes: the shared face, x = 0 and y = 0 for both parts, and one slanted
  // side for each; every edge has two of them, so no auxiliary plane is needed.
  EXPECT_EQ(scene->GetPlaneCount(), 5);
  ExpectTwoPlanesPerEdge(*scene);
}

// A plane record is found by its address: every one of the scene's at its index, a copy of
// one not at all.
TEST(TBScene, PlaneIndicesAreFoundForTheScenesOwnRecordsOnly) {
  std::vector<TTBTestFace> faces;
  const TTB_Point o{0, 0, 0}, x{10, 0, 0}, y{0, 10, 0}, up{0, 0, 10};
  AddFaces(faces, {{o, y, x}, {o, x, up}, {x, y, up}, {y, o, up}});
  const auto scene = BuildTestScene(faces);
  const int32_t count = scene->GetPlaneCount();
  ASSERT_EQ(count, 4);
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(scene->FindPlaneIndex(scene->GetPlane(i)), i);
  const TTB_Plane copy = scene->GetPlane(0);
  EXPECT_EQ(scene->FindPlaneIndex(copy), -1);
}

TEST(TBScene, ClosedMeshesGiveEveryEdgeTwoPlanes) {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, BoxTriangles({0, 0, 0}, {20, 30, 40}));
  AddFaces(faces, SphereTriangles({100, 100, 100}, 50, 12, 7));
  const auto scene = BuildTestScene(faces);
  ExpectTwoPlanesPerEdge(*scene);
  // A box side is one plane for both its triangles; the diagonal between them gets the
  // auxiliary plane through it, every other edge the plane of the neighbouring side.
  for (int32_t side = 0; side < 6; ++side) {
    const TTB_SceneTriangle& a = scene->GetTriangle(2 * side);
    const TTB_SceneTriangle& b = scene->GetTriangle(2 * side + 1);
    EXPECT_EQ(a.Plane, b.Plane);
    const auto corners = CornersOf(*scene, a);
    // Edge 2 of the first triangle (corner 2 to 0) is the diagonal.
    const TTB_Point lower = a.Corners[2] < a.Corners[0] ? corners[2] : corners[0];
    const TTB_Point higher = a.Corners[2] < a.Corners[0] ? corners[0] : corners[2];
    EXPECT_EQ(TB_ComparePlanes(scene->GetPlane(scene->GetEdgePlane(a, 2)),
                               TB_EdgePlane(scene->GetPlane(a.Plane), lower, higher)),
              0);
    EXPECT_EQ(scene->GetEdgePlane(a, 2), scene->GetEdgePlane(b, 0));
  }
  // The bottom's first edge runs along y at x = 0: its second plane is the side x = 0.
  EXPECT_EQ(scene->GetEdgePlane(scene->GetTriangle(0), 0), scene->GetTriangle(8).Plane);
}

// Source faces falling at one place only, the first pair or the last: still put in order.
TEST(TBScene, TrianglesAreSortedWhereTheSourceFacesFallOnce) {
  const std::vector<std::vector<int32_t>> orders = {{1, 0}, {1, 0, 2, 3}, {0, 1, 3, 2}};
  for (const std::vector<int32_t>& order : orders) {
    std::vector<TTBTestFace> faces;
    for (size_t i = 0; i < order.size(); ++i) {
      const int32_t x = 10 * static_cast<int32_t>(i);
      faces.push_back({{x, 0, 0}, {x + 5, 0, 0}, {x, 5, 1}, order[i]});
    }
    const auto scene = BuildTestScene(faces);
    ASSERT_EQ(scene->GetTriangleCount(), static_cast<int32_t>(order.size()));
    for (int32_t i = 0; i < scene->GetTriangleCount(); ++i) {
      EXPECT_EQ(scene->GetSourceFaceIndex(i), i) << order.size() << " " << i;
      EXPECT_EQ(scene->GetVertex(scene->GetTriangle(i).Corners[0]).x,
                10 * static_cast<int32_t>(std::find(order.begin(), order.end(), i) - order.begin()));
    }
  }
}

// The builder reads its sources in blocks of 4096 and keeps each block's source faces as runs:
// whether the scene needs the sort is told where the blocks' runs meet. A fall, a repeat, a
// rise by one over a left-out source, and a rise by more, each at a block's bound or just
// inside: the scene's triangles come in source face order, each with its own corners.
TEST(TBScene, SourceFacesAreOrderedWhereTheyFallOrRepeatAtABlocksBound) {
  struct TFunctionSource : TTB_TriangleSource {
    int32_t Count = 3 * 4096 + 100;
    std::function<int32_t(int32_t)> Index;
    std::function<bool(int32_t)> LeftOut;
    int32_t GetSourceCount() const override { return Count; }
    bool MakeTriangle(int32_t i, TTB_Triangle& t, int32_t& sourceFaceIndex) const override {
      if (LeftOut(i)) return false;
      t = CornersOf(i);
      sourceFaceIndex = Index(i);
      return true;
    }
    static TTB_Triangle CornersOf(int32_t i) {
      const int32_t x = 20 * (i % 128), y = 20 * (i / 128);
      return {{x, y, 0}, {x + 5, y, 0}, {x, y + 5, 1}};
    }
  };
  const auto none = [](int32_t) { return false; };
  struct Case {
    const char* name;
    std::function<int32_t(int32_t)> index;
    std::function<bool(int32_t)> leftOut;
  };
  const Case cases[] = {
      {"rising by one throughout", [](int32_t i) { return i; }, none},
      {"a fall at the second block's start", [](int32_t i) { return i < 4096 ? i + 10000 : i - 4096; }, none},
      {"a fall one inside the second block", [](int32_t i) { return i < 4097 ? i + 10000 : i - 4097; }, none},
      {"a fall after a left-out block end", [](int32_t i) { return i < 4096 ? i + 10000 : i - 4096; },
       [](int32_t i) { return i >= 4090 && i < 4096; }},
      {"a repeat at the third block's start", [](int32_t i) { return i < 8192 ? i : i - 1; }, none},
      // Back into the run before, above its first source face.
      {"a fall into the run before at the bound", [](int32_t i) { return i < 4096 ? i : i - 100; }, none},
      {"a swap across the bound", [](int32_t i) { return i == 4095 ? 4096 : (i == 4096 ? 4095 : i); }, none},
      {"rising by one over a left-out source at the bound", [](int32_t i) { return i < 4096 ? i : i - 1; },
       [](int32_t i) { return i == 4095; }},
      {"rising by two at the bound", [](int32_t i) { return i < 4096 ? i : i + 1; }, none},
  };
  for (const Case& c : cases)
    for (const int32_t threads : {1, 8}) {
      const std::string name = std::string(c.name) + ", " + std::to_string(threads) + " threads";
      TFunctionSource source;
      source.Index = c.index;
      source.LeftOut = c.leftOut;
      // The kept sources by source face, in source order where one repeats.
      std::multimap<int32_t, int32_t> byIndex;
      for (int32_t i = 0; i < source.Count; ++i)
        if (!c.leftOut(i)) byIndex.emplace(c.index(i), i);
      TTB_SceneBuilder_Implementation builder(source);
      builder.SetThreadCount(threads);
      builder.Build();
      const auto scene = builder.ExtractScene();
      ASSERT_EQ(scene->GetTriangleCount(), static_cast<int32_t>(byIndex.size())) << name;
      auto expected = byIndex.begin();
      for (int32_t j = 0; j < scene->GetTriangleCount(); ++j, ++expected) {
        ASSERT_EQ(scene->GetSourceFaceIndex(j), expected->first) << name << " " << j;
        // A repeated source face may hold either of its sources' triangles.
        const auto [first, last] = byIndex.equal_range(expected->first);
        const auto corners = CornersOf(*scene, scene->GetTriangle(j));
        bool found = false;
        for (auto s = first; s != last; ++s) {
          const TTB_Triangle t = TFunctionSource::CornersOf(s->second);
          found = found || (SamePoint(corners[0], t.A) && SamePoint(corners[1], t.B) && SamePoint(corners[2], t.C));
        }
        EXPECT_TRUE(found) << name << " " << j;
      }
    }
}

TEST(TBScene, TrianglesFollowSourceFaceOrderWithoutGapsAndKeepTheirCorners) {
  const std::vector<TTBTestFace> faces = {
      {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}, 9},
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 3},  // collinear: dropped
      {{0, 0, 7}, {5, 0, 7}, {0, 5, 7}, 5},
      {{9, 9, 9}, {9, 0, 9}, {0, 9, 9}, 1},
      {{0, 0, 3}, {0, 5, 3}, {5, 0, 3}, 7},
  };
  const auto scene = BuildTestScene(faces);
  ASSERT_EQ(scene->GetTriangleCount(), 4);
  const int32_t order[] = {1, 5, 7, 9};
  const TTBTestFace* source[] = {&faces[3], &faces[2], &faces[4], &faces[0]};
  for (int32_t i = 0; i < 4; ++i) {
    const TTB_SceneTriangle& t = scene->GetTriangle(i);
    EXPECT_EQ(scene->GetTriangleIndex(t), i);
    EXPECT_EQ(scene->GetSourceFaceIndex(i), order[i]);
    const auto corners = CornersOf(*scene, t);
    EXPECT_TRUE(SamePoint(corners[0], source[i]->A) && SamePoint(corners[1], source[i]->B) &&
                SamePoint(corners[2], source[i]->C))
        << i;
  }
  EXPECT_EQ(scene->GetVertexCount(), 12);
  EXPECT_EQ(scene->GetBox().Minimum.x, 0);
  EXPECT_EQ(scene->GetBox().Maximum.x, 9);
  EXPECT_EQ(scene->GetBox().Maximum.z, 9);
}

TEST(TBScene, PlaneListsRunFromTheHighestTriangleDown) {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, BoxTriangles({0, 0, 0}, {10, 10, 10}));
  // Two more triangles in the bottom plane z = 0, outside the box.
  AddFaces(faces, {{{20, 0, 0}, {20, 5, 0}, {25, 0, 0}}, {{30, 0, 0}, {30, 5, 0}, {35, 0, 0}}});
  const auto scene = BuildTestScene(faces);
  const int32_t bottom = scene->GetTriangle(0).Plane;
  std::vector<int32_t> walked;
  for (int32_t t = scene->GetFirstTriangleOfPlane(bottom); t >= 0; t = scene->GetNextTriangleOfPlane(t))
    walked.push_back(t);
  EXPECT_EQ(walked, (std::vector<int32_t>{13, 12, 1, 0}));
  // Auxiliary planes hold no triangle.
  const int32_t diagonal = scene->GetEdgePlane(scene->GetTriangle(0), 2);
  EXPECT_EQ(scene->GetFirstTriangleOfPlane(diagonal), -1);
}

TEST(TBScene, AThirdPlaneThroughAnEdgeIsIgnored) {
  const TTB_Point p{0, 0, 0}, q{10, 0, 0};
  const std::vector<TTBTestFace> faces = {
      {p, q, {0, 10, 0}, 0},
      {q, p, {0, 0, 10}, 1},
      {p, q, {0, -10, -10}, 2},
  };
  const auto scene = BuildTestScene(faces);
  const TTB_SceneTriangle& a = scene->GetTriangle(0);
  const TTB_SceneTriangle& b = scene->GetTriangle(1);
  const TTB_SceneTriangle& c = scene->GetTriangle(2);
  EXPECT_EQ(scene->GetEdgePlane(a, 0), b.Plane);
  EXPECT_EQ(scene->GetEdgePlane(b, 0), a.Plane);
  EXPECT_EQ(scene->GetEdgePlane(c, 0), a.Plane);
}

TEST(TBScene, EndPointPlanesAndWeights) {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, BoxTriangles({0, 0, 0}, {10, 10, 10}));
  auto scene = BuildTestScene(faces);
  const TTB_SceneTriangle& a = scene->GetTriangle(0);
  const TTB_SceneTriangle& b = scene->GetTriangle(4);
  for (int32_t id = 0; id < 6; ++id) {
    const TTB_ThreePlanePoint planes = scene->GetEndPointPlanes(a, b, id);
    EXPECT_EQ(planes[0], &scene->GetPlane(a.Plane));
    EXPECT_EQ(planes[1], &scene->GetPlane(b.Plane));
    EXPECT_EQ(planes[2], &scene->GetPlane(id < 3 ? scene->GetEdgePlane(a, id) : scene->GetEdgePlane(b, id - 3)));
  }
  EXPECT_EQ(RaisedMessage([&] { scene->GetEndPointPlanes(a, b, 6); }), "TB error: #11, an edge id outside 0 to 5");
  EXPECT_EQ(RaisedMessage([&] { scene->GetEndPointPlanes(a, b, -1); }), "TB error: #11, an edge id outside 0 to 5");
  EXPECT_EQ(RaisedMessage([&] { scene->GetEndPointPlanes(a, scene->GetTriangle(1), 0); }),
            "TB error: #13, end-point planes asked for two triangles of one plane");

  EXPECT_EQ(scene->GetTriangleWeight(3), 1);
  scene->SetTriangleWeight(3, -2);
  EXPECT_EQ(scene->GetTriangleWeight(3), -2);
  EXPECT_EQ(scene->GetTriangleWeight(2), 1);
  EXPECT_EQ(&scene->GetInformationHandler(), &scene->GetInformationHandler());
}

// Weights set over ranges in any order, back to 1 too, and up to the last triangle: each
// triangle's weight is the one set last over it.
TEST(TBScene, EachTriangleKeepsTheWeightSetLastOverIt) {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, SphereTriangles({100, 100, 100}, 50, 12, 7));
  const auto count = static_cast<int32_t>(faces.size());
  struct Case {
    const char* name;
    std::vector<std::array<int32_t, 3>> ranges;  // first, end, weight
  };
  const Case cases[] = {
      {"the tail", {{100, count, 3}}},
      {"everything, then back to 1 in the middle", {{0, count, -2}, {10, 20, 1}}},
      {"one triangle, then its neighbours to the same weight", {{5, 6, 2}, {4, 5, 2}, {6, 8, 2}}},
      {"a range inside another, then over both ends", {{10, 50, 2}, {20, 30, 4}, {5, 60, 7}}},
      {"ranges meeting end to start with other weights", {{10, 20, 2}, {20, 30, 3}, {0, 10, 4}, {30, count, 5}}},
      {"a range set again to 1, the first triangle alone", {{0, count, 2}, {0, count, 1}, {0, 1, 9}}},
  };
  for (const Case& c : cases) {
    auto scene = BuildTestScene(faces);
    ASSERT_EQ(scene->GetTriangleCount(), count);
    std::vector<int32_t> expected(static_cast<size_t>(count), 1);
    for (const auto& [first, end, weight] : c.ranges) {
      scene->SetTriangleWeights(first, end, weight);
      std::fill(expected.begin() + first, expected.begin() + end, weight);
      for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(scene->GetTriangleWeight(i), expected[static_cast<size_t>(i)]) << c.name << " " << i;
    }
  }
}

// Far more points, edges and planes than triangles, so the builder's lookup tables grow while
// holding records; the second copy of every triangle must find them all again.
TEST(TBScene, PointsAndPlanesAreNumberedInOrderOfFirstUse) {
  const int32_t count = 300;
  std::vector<TTB_Triangle> triangles;
  for (int32_t i = 0; i < count; ++i)
    triangles.push_back({{10 * i, 0, 0}, {10 * i + 5, 0, 0}, {10 * i, 5, i + 1}});
  std::vector<TTBTestFace> faces;
  AddFaces(faces, triangles);
  AddFaces(faces, triangles);
  const auto scene = BuildTestScene(faces);
  ASSERT_EQ(scene->GetTriangleCount(), 2 * count);
  EXPECT_EQ(scene->GetVertexCount(), 3 * count);
  for (int32_t i = 0; i < count; ++i) {
    const TTB_SceneTriangle& first = scene->GetTriangle(i);
    const TTB_SceneTriangle& copy = scene->GetTriangle(count + i);
    const TTB_Point corners[3] = {triangles[i].A, triangles[i].B, triangles[i].C};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(first.Corners[k], 3 * i + k) << i;
      EXPECT_TRUE(SamePoint(scene->GetVertex(3 * i + k), corners[k])) << i;
      EXPECT_EQ(copy.Corners[k], first.Corners[k]) << i;
    }
    // The triangles' own planes come first, in triangle order; auxiliary planes after them.
    EXPECT_EQ(first.Plane, i);
    EXPECT_EQ(copy.Plane, i);
    EXPECT_EQ(TB_ComparePlanes(scene->GetPlane(i), TB_PlaneFromTriangle(triangles[i])), 0);
    for (int k = 0; k < 3; ++k) EXPECT_GE(scene->GetEdgePlane(first, k), count) << i;
  }
  ExpectTwoPlanesPerEdge(*scene);
}

// Auxiliary planes follow the triangles' planes in the order their edges are first used
// (triangle by triangle, edge 0 to 2), not in the order of the edges' lower points; an edge shared
// by two triangles of one plane gets one auxiliary plane for both.
TEST(TBScene, AuxiliaryPlanesAreNumberedInOrderOfFirstEdgeUse) {
  struct Case {
    const char* name;
    std::vector<TTB_Triangle> triangles;
    std::vector<std::array<int32_t, 3>> edgePlanes;
  };
  const TTB_Point o{0, 0, 0}, x{10, 0, 0}, xy{10, 10, 0}, y{0, 10, 0};
  const Case cases[] = {
      // Edges by lower point would be (o, x), (o, y), (x, y).
      {"one triangle", {{o, x, y}}, {{1, 2, 3}}},
      // One plane for both triangles; the diagonal (o, xy) is the first triangle's third edge
      // and the second's first.
      {"a square of two triangles", {{o, x, xy}, {o, xy, y}}, {{1, 2, 3}, {3, 4, 5}}},
      // Points xy, y, o, x: by lower point the diagonal would come second.
      {"the square's triangles the other way round", {{xy, y, o}, {x, xy, o}}, {{1, 2, 3}, {4, 3, 5}}},
  };
  for (const Case& c : cases) {
    std::vector<TTBTestFace> faces;
    AddFaces(faces, c.triangles);
    const auto scene = BuildTestScene(faces);
    ASSERT_EQ(scene->GetTriangleCount(), static_cast<int32_t>(c.edgePlanes.size())) << c.name;
    for (int32_t i = 0; i < scene->GetTriangleCount(); ++i) {
      const TTB_SceneTriangle& t = scene->GetTriangle(i);
      EXPECT_EQ((std::array<int32_t, 3>{scene->GetEdgePlane(t, 0), scene->GetEdgePlane(t, 1), scene->GetEdgePlane(t, 2)}),
                c.edgePlanes[i])
          << c.name << " " << i;
    }
    ExpectTwoPlanesPerEdge(*scene);
  }
}

std::unique_ptr<TTB_Scene> BuildOnThreads(const std::vector<TTBTestFace>& faces, int32_t threads,
                                          bool narrow = true, bool deferEdgePlanes = false) {
  auto collection = std::make_unique<TTB_TriangleCollection>();
  for (const TTBTestFace& f : faces) collection->AddTriangle(f.A, f.B, f.C, nullptr, f.SourceFaceIndex);
  TTB_SceneBuilder_Implementation builder(collection.release(), true);
  builder.SetThreadCount(threads);
  builder.SetNarrowRecords(narrow);
  builder.SetDeferEdgePlanes(deferEdgePlanes);
  builder.Build();
  return builder.ExtractScene();
}

// The planes that are some triangle's own.
int32_t CountTrianglePlanes(const TTB_Scene& scene) {
  std::set<int32_t> planes;
  for (int32_t i = 0; i < scene.GetTriangleCount(); ++i) planes.insert(scene.GetTriangle(i).Plane);
  return static_cast<int32_t>(planes.size());
}

// Everything a scene gives its readers, field for field: points, planes, triangles with their
// edge planes and source faces, the plane lists and the box.
void ExpectSameScene(const TTB_Scene& scene, const TTB_Scene& reference, const std::string& name) {
  ASSERT_EQ(scene.GetVertexCount(), reference.GetVertexCount()) << name;
  ASSERT_EQ(scene.GetPlaneCount(), reference.GetPlaneCount()) << name;
  ASSERT_EQ(scene.GetTriangleCount(), reference.GetTriangleCount()) << name;
  for (int32_t i = 0; i < scene.GetVertexCount(); ++i)
    ASSERT_TRUE(SamePoint(scene.GetVertex(i), reference.GetVertex(i))) << name << " " << i;
  for (int32_t i = 0; i < scene.GetPlaneCount(); ++i) {
    ASSERT_EQ(TB_ComparePlanes(scene.GetPlane(i), reference.GetPlane(i)), 0) << name << " " << i;
    ASSERT_EQ(scene.GetFirstTriangleOfPlane(i), reference.GetFirstTriangleOfPlane(i)) << name << " plane " << i;
  }
  for (int32_t i = 0; i < scene.GetTriangleCount(); ++i) {
    const TTB_SceneTriangle a = scene.GetTriangle(i);
    const TTB_SceneTriangle b = reference.GetTriangle(i);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << name << " " << i;
    ASSERT_EQ(a.Index, i) << name;
    ASSERT_EQ(scene.GetTrianglePlane(i), a.Plane) << name << " " << i;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(scene.GetEdgePlane(a, k), reference.GetEdgePlane(b, k)) << name << " " << i;
    ASSERT_EQ(scene.GetSourceFaceIndex(i), reference.GetSourceFaceIndex(i)) << name << " " << i;
    ASSERT_EQ(scene.GetNextTriangleOfPlane(i), reference.GetNextTriangleOfPlane(i)) << name << " " << i;
    // The orientation kept with a narrow triangle is the one its corners' normal gives, also
    // where the triangles were sorted after it was made.
    ASSERT_EQ(scene.IsCanonicallyOriented(a), scene.IsNormalCanonical(a)) << name << " " << i;
    ASSERT_EQ(reference.IsCanonicallyOriented(b), reference.IsNormalCanonical(b)) << name << " reference " << i;
    // The corners and orientation read without the plane are the full record's.
    for (const auto& [from, record] : {std::pair{&scene, a}, std::pair{&reference, b}}) {
      int32_t corners[3] = {-1, -1, -1};
      ASSERT_EQ(from->GetOrientedCorners(i, corners), from->IsNormalCanonical(record)) << name << " " << i;
      ASSERT_EQ(std::memcmp(corners, record.Corners, sizeof corners), 0) << name << " " << i;
    }
  }
  EXPECT_EQ(std::memcmp(&scene.GetBox(), &reference.GetBox(), sizeof(TIntBox3D)), 0) << name;
}

// Every plane record is a triangle's own plane or some edge's second plane: none is left over.
void ExpectEveryPlaneUsed(const TTB_Scene& scene, const std::string& name) {
  std::vector<bool> used(static_cast<size_t>(scene.GetPlaneCount()), false);
  for (int32_t i = 0; i < scene.GetTriangleCount(); ++i) {
    const TTB_SceneTriangle& t = scene.GetTriangle(i);
    used[static_cast<size_t>(t.Plane)] = true;
    for (int k = 0; k < 3; ++k)
      if (scene.GetEdgePlane(t, k) >= 0) used[static_cast<size_t>(scene.GetEdgePlane(t, k))] = true;
  }
  for (int32_t p = 0; p < scene.GetPlaneCount(); ++p) EXPECT_TRUE(used[static_cast<size_t>(p)]) << name << " plane " << p;
}

// Each plane's list holds exactly the triangles of that plane, from the highest index down.
void ExpectPlaneListsHoldTheirTriangles(const TTB_Scene& scene, const std::string& name) {
  std::vector<std::vector<int32_t>> expected(static_cast<size_t>(scene.GetPlaneCount()));
  for (int32_t i = scene.GetTriangleCount() - 1; i >= 0; --i)
    expected[static_cast<size_t>(scene.GetTriangle(i).Plane)].push_back(i);
  for (int32_t p = 0; p < scene.GetPlaneCount(); ++p) {
    std::vector<int32_t> walked;
    for (int32_t t = scene.GetFirstTriangleOfPlane(p); t >= 0; t = scene.GetNextTriangleOfPlane(t)) {
      walked.push_back(t);
      ASSERT_LE(walked.size(), expected[static_cast<size_t>(p)].size()) << name << " plane " << p;
    }
    ASSERT_EQ(walked, expected[static_cast<size_t>(p)]) << name << " plane " << p;
  }
}

// Scanning the triangles in order, every corner is a point met before or the next new one, and
// so is every triangle's own plane.
void ExpectNumberedInOrderOfFirstUse(const TTB_Scene& scene, const std::vector<TTBTestFace>& faces,
                                     const std::string& name) {
  int32_t nextPoint = 0, nextPlane = 0;
  for (int32_t i = 0; i < scene.GetTriangleCount(); ++i) {
    const TTB_SceneTriangle& t = scene.GetTriangle(i);
    const TTB_Point corners[3] = {faces[i].A, faces[i].B, faces[i].C};
    for (int k = 0; k < 3; ++k) {
      if (t.Corners[k] == nextPoint) ++nextPoint;
      ASSERT_LT(t.Corners[k], nextPoint) << name << " " << i << " " << k;
      ASSERT_TRUE(SamePoint(scene.GetVertex(t.Corners[k]), corners[k])) << name << " " << i;
    }
    if (t.Plane == nextPlane) ++nextPlane;
    ASSERT_LT(t.Plane, nextPlane) << name << " " << i;
    ASSERT_EQ(TB_ComparePlanes(scene.GetPlane(t.Plane),
                               TB_PlaneFromTriangle({corners[0], corners[1], corners[2]})),
              0)
        << name << " " << i;
  }
  EXPECT_EQ(nextPoint, scene.GetVertexCount()) << name;
}

// The build spreads its passes over threads, each filling a part of the point and plane tables:
// the scene is the same, field for field, for any number of threads, also where the tables
// grow far past their first size and where one plane takes every triangle.
// A flat grid's inner edges need auxiliary planes, upright through each edge; walls standing
// elsewhere in many of those planes make them triangles' planes already. Each edge takes the
// triangles' plane where one equals its auxiliary plane, and a plane of its own where none does
// (a filter tells most triangles' planes apart from the auxiliary ones before any lookup).
TEST(TBScene, AnAuxiliaryPlaneThatIsATrianglesPlaneTakesThatPlane) {
  constexpr int32_t Cells = 24, Step = 10;
  std::vector<TTB_Triangle> triangles;
  for (int32_t i = 0; i < Cells; ++i)
    for (int32_t j = 0; j < Cells; ++j) {
      const TTB_Point a{Step * i, Step * j, 0}, b{Step * (i + 1), Step * j, 0},
          c{Step * (i + 1), Step * (j + 1), 0}, d{Step * i, Step * (j + 1), 0};
      triangles.push_back({a, b, c});
      triangles.push_back({a, c, d});
    }
  // Walls in the planes x = const of every other grid line, y = const of every third, and
  // x - y = const of a few diagonals, far above the grid.
  for (int32_t k = 0; k <= Cells; k += 2)
    triangles.push_back({{Step * k, 0, 500}, {Step * k, 7, 500}, {Step * k, 0, 507}});
  for (int32_t k = 0; k <= Cells; k += 3)
    triangles.push_back({{0, Step * k, 600}, {0, Step * k, 607}, {7, Step * k, 600}});
  for (int32_t k = -Cells; k <= Cells; k += 5)
    triangles.push_back({{Step * k + 50, 50, 700}, {Step * k + 57, 57, 700}, {Step * k + 50, 50, 707}});
  std::vector<TTBTestFace> faces;
  AddFaces(faces, triangles);
  for (const int32_t threads : {1, 8}) {
    const auto scene = BuildOnThreads(faces, threads);
    ASSERT_EQ(scene->GetTriangleCount(), static_cast<int32_t>(triangles.size()));
    std::map<std::array<int64_t, 4>, int32_t> trianglePlanes;
    const auto key = [](const TTB_Plane& p) { return std::array<int64_t, 4>{p.Nx, p.Ny, p.Nz, p.Offset}; };
    for (int32_t i = 0; i < scene->GetTriangleCount(); ++i) {
      const int32_t plane = scene->GetTriangle(i).Plane;
      trianglePlanes.emplace(key(scene->GetPlane(plane)), plane);
    }
    int32_t known = 0, own = 0;
    for (int32_t i = 0; i < 2 * Cells * Cells; ++i) {
      const TTB_SceneTriangle& t = scene->GetTriangle(i);
      const auto corners = CornersOf(*scene, t);
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t from = t.Corners[k], to = t.Corners[(k + 1) % 3];
        const TTB_Point lower = from < to ? corners[k] : corners[(k + 1) % 3];
        const TTB_Point higher = from < to ? corners[(k + 1) % 3] : corners[k];
        const bool inner = !(lower.x == higher.x && (lower.x == 0 || lower.x == Step * Cells)) &&
                           !(lower.y == higher.y && (lower.y == 0 || lower.y == Step * Cells));
        if (!inner) continue;
        const TTB_Plane expected = TB_EdgePlane(scene->GetPlane(t.Plane), lower, higher);
        const int32_t edgePlane = scene->GetEdgePlane(t, k);
        ASSERT_EQ(TB_ComparePlanes(scene->GetPlane(edgePlane), expected), 0) << threads << " " << i << " " << k;
        const auto wall = trianglePlanes.find(key(expected));
        if (wall != trianglePlanes.end()) {
          EXPECT_EQ(edgePlane, wall->second) << threads << " " << i << " " << k;
          ++known;
        } else {
          EXPECT_EQ(trianglePlanes.count(key(scene->GetPlane(edgePlane))), 0u) << threads << " " << i << " " << k;
          ++own;
        }
      }
    }
    // Both kinds are met, many times over.
    EXPECT_GT(known, 200) << threads;
    EXPECT_GT(own, 200) << threads;
  }
}

// Every edge inside one plane takes the plane TB_EdgePlane makes through it, on every thread
// count: thousands of such edges, two made side by side and the last of an odd range alone,
// where a plane given to the wrong edge of a pair, or reduced by the other's divisor, shows.
TEST(TBScene, EdgesWithinOnePlaneTakeTheEdgePlaneThroughThem) {
  std::vector<TTBTestFace> faces;
  AddFaces(faces, FlatGridTriangles(60, 10));
  // A tilted plate besides, whose edge planes have divisors of their own to take out.
  std::vector<TTB_Triangle> tilted;
  for (int32_t i = 0; i < 45; ++i)
    for (int32_t j = 0; j < 45; ++j) {
      const auto at = [](int32_t u, int32_t v) { return TTB_Point{1000 + 12 * u, 9 * v, 3 * u + 7 * v}; };
      tilted.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      tilted.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  AddFaces(faces, tilted);
  for (const int32_t threads : {1, 3, 8}) {
    const auto scene = BuildOnThreads(faces, threads);
    ASSERT_EQ(scene->GetTriangleCount(), static_cast<int32_t>(faces.size())) << threads;
    for (int32_t i = 0; i < scene->GetTriangleCount(); ++i) {
      const TTB_SceneTriangle t = scene->GetTriangle(i);
      for (int k = 0; k < 3; ++k) {
        const int32_t a = t.Corners[k], b = t.Corners[(k + 1) % 3];
        const TTB_Plane expected =
            TB_EdgePlane(scene->GetPlane(t.Plane), scene->GetVertex(std::min(a, b)), scene->GetVertex(std::max(a, b)));
        ASSERT_EQ(TB_ComparePlanes(scene->GetPlane(scene->GetEdgePlane(t, k)), expected), 0)
            << threads << " threads, triangle " << i << " edge " << k;
      }
    }
  }
}

TEST(TBScene, TheSceneIsTheSameForEveryThreadCount) {
  struct Case {
    const char* name;
    std::vector<TTBTestFace> faces;
  };
  std::vector<Case> cases(11);
  cases[0].name = "two overlapping closed spheres";
  AddFaces(cases[0].faces, SmallSpherePairTriangles());
  cases[1].name = "triangles sharing nothing, then the same again";
  std::vector<TTB_Triangle> apart;
  for (int32_t i = 0; i < 4000; ++i)
    apart.push_back({{10 * i, 0, 0}, {10 * i + 5, 0, 0}, {10 * i, 5, i % 1000 + 1}});
  AddFaces(cases[1].faces, apart);
  AddFaces(cases[1].faces, apart);
  cases[2].name = "one plane cut into a grid of triangles";
  AddFaces(cases[2].faces, FlatGridTriangles(60, 10));
  // The one place where the source faces fall lies between two threads' ranges: the triangles
  // are still put in source face order.
  cases[3].name = "the second half's source faces first";
  cases[3].faces = cases[1].faces;
  for (size_t i = 0; i < cases[3].faces.size(); ++i)
    cases[3].faces[i].SourceFaceIndex = static_cast<int32_t>((i + 4000) % 8000);

  // Points are first found block by block: the hub is met in every block, the rim's points
  // again after thousands of triangles, and each rim pair's plane comes back with them.
  cases[4].name = "a fan whose points come back block after block";
  std::vector<TTB_Triangle> fan;
  const TTB_Point hub{0, 0, 500};
  for (int32_t i = 0; i < 11000; ++i) {
    const int32_t k = (7 * i) % 2000;
    fan.push_back({hub, {k, 3 * k % 1000, 0}, {k + 1, 3 * (k + 1) % 1000, 0}});
  }
  AddFaces(cases[4].faces, fan);
  // The square's open edges along the axes get the planes y = 0 and x = 0, which the far
  // triangles have already; its other two edges get new planes.
  cases[5].name = "open edges whose plane is another triangle's";
  AddFaces(cases[5].faces, {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
                            {{0, 0, 0}, {10, 10, 0}, {0, 10, 0}},
                            {{100, 0, 100}, {110, 0, 100}, {100, 0, 110}},
                            {{0, 100, 100}, {0, 100, 110}, {0, 110, 100}}});
  // The same with the far triangle in y = 0 first: an open edge takes plane 0.
  cases[6].name = "an open edge whose plane is the first triangle's";
  AddFaces(cases[6].faces, {{{100, 0, 100}, {110, 0, 100}, {100, 0, 110}},
                            {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
                            {{0, 0, 0}, {10, 10, 0}, {0, 10, 0}}});

  // Triangles whose plane came before on both sides of the edges of the 128-triangle blocks
  // that count the first uses, a full block's last triangle counted, and the last triangle.
  cases[7].name = "repeated planes at the edges of the counting blocks";
  std::vector<TTB_Triangle> steps;
  for (int32_t i = 0; i < 300; ++i) {
    const bool repeat = i == 63 || i == 127 || i == 128 || i == 129 || i == 256 || i == 299;
    steps.push_back({{10 * i, 0, 0}, {10 * i + 5, 0, 0}, {10 * i, 5, repeat ? i - 60 : i + 1}});
  }
  AddFaces(cases[7].faces, steps);
  // Sorted after their planes are numbered, triangles come last plane first: the plane marks
  // cannot be made range by range and are made in one pass. Of distinct planes, the first
  // range holds far more new planes than triangles; of planes each met four times (those of
  // the triangles sharing nothing), a range meets fewer new planes than it takes.
  cases[8].name = "distinct planes whose source faces run backwards";
  std::vector<TTB_Triangle> distinct;
  for (int32_t i = 0; i < 4000; ++i) distinct.push_back({{10 * i, 0, 0}, {10 * i + 5, 0, 0}, {10 * i, 5, i + 1}});
  AddFaces(cases[8].faces, distinct);
  cases[9].name = "repeated planes whose source faces run backwards";
  AddFaces(cases[9].faces, apart);
  for (Case* c : {&cases[8], &cases[9]})
    for (size_t i = 0; i < c->faces.size(); ++i)
      c->faces[i].SourceFaceIndex = static_cast<int32_t>(c->faces.size() - 1 - i);
  // Many triangles over a few hundred points: the planes' uses need more room than the points'
  // keys before them.
  cases[10].name = "many triangles over few points";
  std::vector<TTB_Triangle> dense;
  const auto densePoint = [](int32_t j) { return TTB_Point{j * 7 % 101, j * 13 % 97, j}; };
  for (int32_t t = 0; t < 20000; ++t) {
    const int32_t a = t % 300, b = (7 * t + 1) % 300, c = (13 * t + 5) % 300;
    const TTB_Triangle triangle{densePoint(a), densePoint(b), densePoint(c)};
    if (a != b && b != c && a != c && TB_IsValidTriangle(triangle)) dense.push_back(triangle);
  }
  AddFaces(cases[10].faces, dense);

  for (const Case& c : cases) {
    const auto reference = BuildOnThreads(c.faces, 1);
    ASSERT_EQ(reference->GetTriangleCount(), static_cast<int32_t>(c.faces.size())) << c.name;
    // Points and planes are numbered in the collection's order, before the sort.
    const bool sorted =
        std::is_sorted(c.faces.begin(), c.faces.end(), [](const TTBTestFace& a, const TTBTestFace& b) {
          return a.SourceFaceIndex < b.SourceFaceIndex;
        });
    if (sorted) ExpectNumberedInOrderOfFirstUse(*reference, c.faces, c.name);
    ExpectTwoPlanesPerEdge(*reference);
    ExpectPlaneListsHoldTheirTriangles(*reference, c.name);
    ExpectEveryPlaneUsed(*reference, c.name);
    std::vector<TTB_Plane> planes;
    for (int32_t i = 0; i < reference->GetPlaneCount(); ++i) planes.push_back(reference->GetPlane(i));
    const auto planeOrder = [](const TTB_Plane& a, const TTB_Plane& b) { return TB_ComparePlanes(a, b) < 0; };
    std::sort(planes.begin(), planes.end(), planeOrder);
    EXPECT_EQ(std::adjacent_find(planes.begin(), planes.end(),
                                 [](const TTB_Plane& a, const TTB_Plane& b) { return TB_ComparePlanes(a, b) == 0; }),
              planes.end())
        << c.name << ": a plane twice";
    std::vector<int32_t> order;
    for (const TTBTestFace& f : c.faces) order.push_back(f.SourceFaceIndex);
    std::sort(order.begin(), order.end());
    for (int32_t i = 0; i < reference->GetTriangleCount(); ++i)
      ASSERT_EQ(reference->GetSourceFaceIndex(i), order[static_cast<size_t>(i)]) << c.name;
    for (const int32_t threads : {3, 8}) {
      const auto scene = BuildOnThreads(c.faces, threads);
      const std::string name = std::string(c.name) + ", " + std::to_string(threads) + " threads";
      if (sorted) ExpectNumberedInOrderOfFirstUse(*scene, c.faces, name);
      ASSERT_EQ(scene->GetVertexCount(), reference->GetVertexCount()) << name;
      ASSERT_EQ(scene->GetPlaneCount(), reference->GetPlaneCount()) << name;
      for (int32_t i = 0; i < scene->GetVertexCount(); ++i)
        ASSERT_TRUE(SamePoint(scene->GetVertex(i), reference->GetVertex(i))) << name << " " << i;
      for (int32_t i = 0; i < scene->GetPlaneCount(); ++i)
        ASSERT_EQ(TB_ComparePlanes(scene->GetPlane(i), reference->GetPlane(i)), 0) << name << " " << i;
      for (int32_t i = 0; i < scene->GetTriangleCount(); ++i) {
        const TTB_SceneTriangle& a = scene->GetTriangle(i);
        const TTB_SceneTriangle& b = reference->GetTriangle(i);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << name << " " << i;
      }
      EXPECT_EQ(scene->GetBox().Maximum.x, reference->GetBox().Maximum.x) << name;
      ExpectSameScene(*scene, *reference, name);
    }
    // Held in full width, the scene reads the same.
    const auto wide = BuildOnThreads(c.faces, 3, false);
    EXPECT_FALSE(wide->HasNarrowVertices() || wide->HasNarrowLinks() || wide->HasNarrowTriangles()) << c.name;
    EXPECT_TRUE(reference->HasNarrowVertices() && reference->HasNarrowLinks() && reference->HasNarrowTriangles())
        << c.name;
    ExpectSameScene(*wide, *reference, std::string(c.name) + ", wide records");
    // Edge planes left for later are made as at once, on another thread count or on the first
    // read, in either width; triangles that are sorted after the build get them at once.
    for (const bool narrow : {true, false}) {
      const std::string name = std::string(c.name) + (narrow ? ", edge planes later" : ", wide edge planes on first read");
      const auto deferred = BuildOnThreads(c.faces, 3, narrow, true);
      EXPECT_EQ(deferred->HasEdgePlanes(), !sorted) << name;
      if (sorted) EXPECT_EQ(deferred->GetPlaneCount(), CountTrianglePlanes(*reference)) << name;
      if (narrow) deferred->PrepareEdgePlanes(8);
      else EXPECT_EQ(deferred->GetEdgePlane(deferred->GetTriangle(0), 1), reference->GetEdgePlane(reference->GetTriangle(0), 1)) << name;
      EXPECT_TRUE(deferred->HasEdgePlanes()) << name;
      deferred->PrepareEdgePlanes(1);
      EXPECT_EQ(deferred->HasNarrowLinks(), narrow) << name;
      ExpectSameScene(*deferred, *reference, name);
    }
  }
}

// Every triangle's plane is kept at first and moved down to its number once the repeats are
// known, on many threads in waves as large as the room the points leave, each wave's ranges
// side by side: a terrain of about 160,000 triangles over half as many points, whose planes
// fill several waves, flat in every eighth band of cells so that the plane z = 0 comes back
// all along, gives the scene it gives on one thread, where the planes move one by one.
TEST(TBScene, PlanesRepeatedAllAlongAreNumberedAsOnOneThread) {
  constexpr int32_t columns = 400, rows = 200;
  const auto point = [](int32_t x, int32_t y) {
    return TTB_Point{10 * x, 10 * y, y % 8 == 4 || y % 8 == 5 ? 0 : (31 * x * x + 17 * y * y + 7 * x * y) % 61};
  };
  std::vector<TTB_Triangle> terrain;
  for (int32_t y = 0; y + 1 < rows; ++y)
    for (int32_t x = 0; x + 1 < columns; ++x) {
      terrain.push_back({point(x, y), point(x + 1, y), point(x + 1, y + 1)});
      terrain.push_back({point(x, y), point(x + 1, y + 1), point(x, y + 1)});
    }
  std::vector<TTBTestFace> faces;
  AddFaces(faces, terrain);
  const auto reference = BuildOnThreads(faces, 1);
  const auto scene = BuildOnThreads(faces, 8);
  ASSERT_EQ(reference->GetTriangleCount(), static_cast<int32_t>(terrain.size()));
  // Far fewer planes than triangles would leave little to move.
  EXPECT_GT(CountTrianglePlanes(*reference), reference->GetTriangleCount() / 2);
  EXPECT_LT(CountTrianglePlanes(*reference), reference->GetTriangleCount());
  ExpectNumberedInOrderOfFirstUse(*scene, faces, "8 threads");
  ExpectSameScene(*scene, *reference, "8 threads");
}

// Vertices are held in 21 bits a coordinate where every coordinate lies in 0 .. 2^21 - 1: the
// narrow records give back every coordinate exactly at either end of that range, and a scene
// one step beyond it, on either side, is held in full. Two far triangles set the range; a
// closed box between them gives the edges their neighbours' planes.
TEST(TBScene, VerticesAreHeldNarrowWhereTheyFit) {
  constexpr int32_t widest = (1 << 21) - 1;
  struct Case {
    const char* name;
    TTB_Point low;
    TTB_Point span;
    bool narrow;
  };
  const Case cases[] = {
      {"widest span in x", {0, 0, 0}, {widest, 10, 10}, true},
      {"widest span in y", {0, 0, 0}, {10, widest, 10}, true},
      {"widest span in z", {0, 0, 0}, {10, 10, widest}, true},
      {"widest span on every axis", {0, 0, 0}, {widest, widest, widest}, true},
      {"one step too far in x", {1, 0, 0}, {widest, 10, 10}, false},
      {"one step too far in y", {0, 1, 0}, {10, widest, 10}, false},
      {"one step too far in z", {0, 0, 1}, {10, 10, widest}, false},
      {"one step below the origin in x", {-1, 0, 0}, {10, 10, 10}, false},
      {"one step below the origin in y", {0, -1, 0}, {10, 10, 10}, false},
      {"one step below the origin in z", {0, 0, -1}, {10, 10, 10}, false},
      {"far from the origin", {1 << 29, 1 << 29, 1 << 29}, {10, 10, 10}, false},
  };
  for (const Case& c : cases) {
    const TTB_Point& l = c.low;
    const TTB_Point h{l.x + c.span.x, l.y + c.span.y, l.z + c.span.z};
    std::vector<TTB_Triangle> triangles = {
        {l, {l.x + 9, l.y, l.z}, {l.x, l.y + 9, l.z + 3}},
        {h, {h.x, h.y - 9, h.z}, {h.x - 9, h.y, h.z - 3}},
    };
    const TTB_Point m{l.x + c.span.x / 2, l.y + c.span.y / 2, l.z + c.span.z / 2};
    const auto box = BoxTriangles(m, {m.x + 40, m.y + 30, m.z + 20});
    triangles.insert(triangles.end(), box.begin(), box.end());
    std::vector<TTBTestFace> faces;
    AddFaces(faces, triangles);
    for (const int32_t threads : {1, 3}) {
      const auto scene = BuildOnThreads(faces, threads);
      const std::string name = std::string(c.name) + ", " + std::to_string(threads) + " threads";
      EXPECT_EQ(scene->HasNarrowVertices(), c.narrow) << name;
      // The box of every corner and of the origin, known before the vertices are held.
      TIntBox3D box{};
      for (const TTB_Triangle& t : triangles)
        for (const TTB_Point& p : {t.A, t.B, t.C}) ExtendIntBox3D(box, p);
      EXPECT_EQ(std::memcmp(&scene->GetBox(), &box, sizeof box), 0) << name;
      ExpectNumberedInOrderOfFirstUse(*scene, faces, name);
      ExpectSameScene(*scene, *BuildOnThreads(faces, threads, false), name);
    }
  }
}

// Sources made on the fly, some of them left out by the source or collapsed on the grid: the
// scene is the one the kept triangles give from a collection, for any number of threads, with
// the gaps at a block's start, end and inside, and whole blocks left out.
TEST(TBScene, ASourceBuildsTheSceneOfItsKeptTriangles) {
  struct TFunctionSource : TTB_TriangleSource {
    int32_t Count = 0;
    std::function<bool(int32_t, TTB_Triangle&, int32_t&)> Make;
    int32_t GetSourceCount() const override { return Count; }
    bool MakeTriangle(int32_t i, TTB_Triangle& t, int32_t& sourceFaceIndex) const override {
      return Make(i, t, sourceFaceIndex);
    }
  };
  std::vector<TTBTestFace> solid;
  AddFaces(solid, SmallSpherePairTriangles());
  // Source faces that run on by one, jump every thousand and repeat twice.
  const auto SourceFaceOf = [](const TTBTestFace& f) {
    const int32_t i = f.SourceFaceIndex;
    return i + i / 1000 - (i == 3001 || i == 7777 ? 1 : 0);
  };
  // The spheres' faces, each one three times over: as it is, left out, collapsed. Which copy
  // is kept follows a pattern, so that runs of gaps cross the blocks' bounds.
  const auto keptCopy = [](int32_t face) { return face % 5 == 0 ? 2 : (face % 3 == 0 ? 1 : 0); };
  constexpr int32_t Copies = 3;
  TFunctionSource source;
  source.Count = Copies * static_cast<int32_t>(solid.size()) + 9000;
  // The last source one past a whole word of the left-out bits, and left out itself: the bits
  // need a word of their own for it.
  source.Count += (65 - source.Count % 64) % 64;
  source.Make = [&](int32_t i, TTB_Triangle& t, int32_t& sourceFaceIndex) {
    // A stretch of sources left out past the faces: whole blocks with nothing kept.
    if (i >= Copies * static_cast<int32_t>(solid.size())) return false;
    const TTBTestFace& f = solid[static_cast<size_t>(i / Copies)];
    sourceFaceIndex = SourceFaceOf(f);
    if (i % Copies == keptCopy(i / Copies)) {
      t = {f.A, f.B, f.C};
      return true;
    }
    if ((i + i / Copies) % 2 == 0) return false;
    t = {f.A, {f.A.x + 1, f.A.y + 1, f.A.z + 1}, {f.A.x + 2, f.A.y + 2, f.A.z + 2}};
    return true;
  };
  ASSERT_GT(source.Count, 3 * 4096);
  std::vector<TTBTestFace> kept = solid;
  for (TTBTestFace& f : kept) f.SourceFaceIndex = SourceFaceOf(f);
  const auto reference = BuildOnThreads(kept, 1);
  for (const int32_t threads : {1, 3, 8}) {
    TTB_SceneBuilder_Implementation builder(source);
    builder.SetThreadCount(threads);
    builder.Build();
    ExpectSameScene(*builder.ExtractScene(), *reference, std::to_string(threads) + " threads");
  }

  // The first error in source order is raised, whichever thread meets which first.
  struct Case {
    const char* name;
    int32_t longEdgeAt, failingAt;
    const char* message;
  };
  const Case cases[] = {
      {"a long edge before the source's own error", 4000, 9000, "TB error: #2, an edge beyond the grid's limit"},
      {"the source's error before a long edge", 9000, 4000, "no such face"},
  };
  for (const Case& c : cases)
    for (const int32_t threads : {1, 8}) {
      TFunctionSource failing;
      failing.Count = source.Count;
      failing.Make = [&](int32_t i, TTB_Triangle& t, int32_t& sourceFaceIndex) {
        if (i == c.failingAt) throw EKorvane("no such face");
        if (i != c.longEdgeAt) return source.Make(i, t, sourceFaceIndex);
        t = {{0, 0, 0}, {32001, 0, 0}, {0, 1, 0}};
        return true;
      };
      TTB_SceneBuilder_Implementation builder(failing);
      builder.SetThreadCount(threads);
      EXPECT_EQ(RaisedMessage([&] { builder.Build(); }), c.message) << c.name << " " << threads;
    }
}

// Each triangle's plane is the normalised plane of its corners, whatever common factor its
// normal's components share and wherever it is: the smallest two components coprime or not, a
// factor that only the third component rules out, zero components, a first component below
// zero, normals at the edge limit and offsets far from the origin.
TEST(TBScene, EachTriangleTakesTheNormalisedPlaneOfItsCorners) {
  const std::vector<std::pair<const char*, TTB_Triangle>> cases = {
      {"smallest two coprime, first below zero", {{3, -5, -2}, {-2, 2, 1}, {-6, -12, -6}}},
      {"smallest two share 7, the third not", {{-6, -4, 7}, {-6, -6, -2}, {1, 4, 11}}},
      {"smallest two share 6, the third 2 of it", {{0, 4, 4}, {-6, -4, -4}, {3, 13, 5}}},
      {"smallest two share 2, the third odd", {{0, -3, 0}, {-2, 2, 2}, {-5, -5, 4}}},
      {"all share 12", {{7, 6, -9}, {-1, 8, -9}, {7, 12, -3}}},
      {"one zero component", {{1, 2, 3}, {7, 2, 3}, {1, 2, 12}}},
      {"two zero components", {{4, 9, 9}, {4, 9 + 6, 9}, {4, 9, 9 + 10}}},
      {"first zero, second below zero", {{0, 3, 0}, {0, 3, 8}, {6, 3, 0}}},
      {"first below zero, sharing 2", {{0, 0, 0}, {0, 5, -3}, {-4, 0, 2}}},
      {"one large component alone", {{0, 0, 0}, {22000, 0, 0}, {0, 22000, 0}}},
      {"large coprime components", {{0, 0, 0}, {22000, 3, 1}, {7, 21999, 5}}},
      {"large components sharing 31 squared", {{0, 0, 0}, {31 * 700, 31 * 17, 0}, {31 * 5, 31 * 701, 31 * 3}}},
      {"far from the origin", {{(1 << 30) - 5, 1 << 30, 1 << 30}, {(1 << 30) + 1, 1 << 30, (1 << 30) + 4},
                               {(1 << 30) - 5, (1 << 30) + 10, (1 << 30) + 2}}},
      {"far below the origin, sharing 4000", {{-(1 << 30), -(1 << 30), 7}, {-(1 << 30) + 20000, -(1 << 30), 7 + 9000},
                                              {-(1 << 30) + 12, -(1 << 30) + 20000, 1}}},
  };
  // All of them in one scene, where they are made two by two, and each alone.
  std::vector<std::vector<TTB_Triangle>> scenes(1);
  for (const auto& c : cases) {
    scenes.front().push_back(c.second);
    scenes.push_back({c.second});
  }
  for (const std::vector<TTB_Triangle>& triangles : scenes) {
    std::vector<TTBTestFace> faces;
    AddFaces(faces, triangles);
    for (const bool narrow : {true, false}) {
      const auto scene = BuildOnThreads(faces, 1, narrow);
      ASSERT_EQ(scene->GetTriangleCount(), static_cast<int32_t>(triangles.size()));
      for (size_t i = 0; i < triangles.size(); ++i) {
        const auto& c = *std::find_if(cases.begin(), cases.end(), [&](const auto& c) {
          return std::memcmp(&c.second, &triangles[i], sizeof(TTB_Triangle)) == 0;
        });
        const TTB_Plane& plane = scene->GetPlane(scene->GetTriangle(static_cast<int32_t>(i)).Plane);
        EXPECT_EQ(TB_ComparePlanes(plane, TB_PlaneFromTriangle(c.second)), 0) << c.first << ", " << triangles.size();
        EXPECT_TRUE(TB_PlaneIsNormalized(plane)) << c.first;
      }
    }
  }
}

// The builder checks each source's edges against the limit: an edge of exactly the limit passes,
// one a step beyond it, by a component or by its length, fails the build, and so does one whose
// squared length would not fit in 64 bits.
TEST(TBScene, ASourcesEdgesAreCheckedAgainstTheLimit) {
  struct TListSource : TTB_TriangleSource {
    std::vector<TTB_Triangle> Triangles;
    int32_t GetSourceCount() const override { return static_cast<int32_t>(Triangles.size()); }
    bool MakeTriangle(int32_t i, TTB_Triangle& t, int32_t& sourceFaceIndex) const override {
      t = Triangles[static_cast<size_t>(i)];
      sourceFaceIndex = i;
      return true;
    }
  };
  constexpr int32_t far = 2000000000;
  const struct {
    const char* name;
    TTB_Triangle triangle;
    bool passes;
  } cases[] = {
      {"x at the limit", {{0, 0, 0}, {32000, 0, 0}, {16000, 1, 0}}, true},
      {"y at the limit below zero", {{0, 32000, 0}, {0, 0, 0}, {1, 16000, 0}}, true},
      {"z at the limit, closing edge", {{0, 0, 0}, {1, 0, 16000}, {0, 0, 32000}}, true},
      {"length at the limit", {{0, 0, 0}, {19200, 25600, 0}, {9600, 12800, 1}}, true},
      {"x a step beyond", {{0, 0, 0}, {32001, 0, 0}, {16000, 1, 0}}, false},
      {"z a step beyond below zero", {{0, 0, 32001}, {0, 1, 16000}, {0, 0, 0}}, false},
      {"length a step beyond", {{0, 0, 0}, {19200, 25600, 1}, {9600, 12800, 1}}, false},
      {"squared length beyond 64 bits", {{-far, -far, -far}, {far, far, far}, {far, far, -far}}, false},
  };
  for (const auto& c : cases) {
    TListSource source;
    source.Triangles = {c.triangle};
    TTB_SceneBuilder_Implementation builder(source);
    EXPECT_EQ(RaisedMessage([&] { builder.Build(); }), c.passes ? "" : "TB error: #2, an edge beyond the grid's limit") << c.name;
  }
}

TEST(TBScene, EmptyCollectionGivesEmptyScene) {
  const auto scene = BuildTestScene({});
  EXPECT_EQ(scene->GetTriangleCount(), 0);
  EXPECT_EQ(scene->GetPlaneCount(), 0);
  EXPECT_EQ(scene->GetVertexCount(), 0);
}

} // namespace
