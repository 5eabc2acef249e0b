// The re-triangulation stage on several workers: the work copies of its packages, merged into
// the shared triangulation, must give record for record what one triangulator working through
// every plane in order gives, whatever the package size and the number of workers.
#include "boolean3d/MultiCoreCalculation_TopBoolean.h"

#include "tests/RaisedMessage.h"
#include "tests/boolean3d/TBKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points, edges (with their direction) and triangles alike, id for id.
void ExpectSameRecords(const TTB_Triangulation& expected, const TTB_Triangulation& actual) {
  ASSERT_EQ(actual.GetPointCount(), expected.GetPointCount());
  ASSERT_EQ(actual.GetEdgeCount(), expected.GetEdgeCount());
  ASSERT_EQ(actual.GetTriangleCount(), expected.GetTriangleCount());
  for (int32_t id = 0; id < expected.GetPointCount(); ++id) {
    const TTB_TriangulationPoint &e = *expected.GetPoint(id), &a = *actual.GetPoint(id);
    ASSERT_TRUE(a.X == e.X && a.Y == e.Y && a.Z == e.Z) << "point " << id;
    for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(a.Planes[k], e.Planes[k]) << "point " << id;
  }
  for (int32_t id = 0; id < expected.GetEdgeCount(); ++id) {
    const TTB_TriangulationEdge &e = *expected.GetEdge(id), &a = *actual.GetEdge(id);
    ASSERT_EQ(a.A, e.A) << "edge " << id;
    ASSERT_EQ(a.B, e.B) << "edge " << id;
  }
  for (int32_t id = 0; id < expected.GetTriangleCount(); ++id) {
    const TTB_TriangulationTriangle &e = *expected.GetTriangle(id), &a = *actual.GetTriangle(id);
    for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(a.Edges[k], e.Edges[k]) << "triangle " << id;
    ASSERT_EQ(a.Source, e.Source) << "triangle " << id;
    ASSERT_EQ(a.Weight, e.Weight) << "triangle " << id;
  }
}

// A tetrahedron whose lower edge lies in the box's top face: that face's plane meets the edge's
// ends as segment ends, which a work copy makes points of its own for (it does not look the
// vertices up), so one copy holds two edges that are one edge of the shared triangulation.
std::vector<TTBTestFace> BoxWithTetrahedronOnTop() {
  const TTB_Point p0{1000, 1500, 3000}, p1{2000, 1500, 3000}, p2{1500, 1000, 3800},
      p3{1500, 2000, 3800};
  return Faces({BoxTriangles({0, 0, 0}, {3000, 3000, 3000}),
                {{p0, p1, p2}, {p0, p3, p1}, {p0, p2, p3}, {p1, p3, p2}}});
}

std::vector<TTBTestFace> TwoSpheres() {
  return Faces({SphereTriangles({0, 0, 0}, 3000, 12, 6),
                SphereTriangles({1500, 300, 200}, 3000, 12, 6)});
}

// The two spheres' scene cut into about forty packages, and the records one triangulator gives
// working through every plane in order.
struct TTwoSpheresInForty {
  TTBKernel Kernel;
  int32_t PlanesPerTask = 0;
  std::unique_ptr<TTB_Triangulation> Expected;

  TTwoSpheresInForty() : Kernel(TwoSpheres()) {
    Kernel.Triangulate();
    const int32_t planes = Kernel.Scene->GetPlaneCount();
    PlanesPerTask = (planes + 39) / 40;
    Expected =
        std::make_unique<TTB_Triangulation>(*Kernel.Scene, Kernel.Interface, *Kernel.Container);
    TTB_Triangulator_Implementation one(*Expected, Kernel.Universe);
    for (int32_t p = 0; p < planes; ++p) one.TriangulatePlane(p);
  }
};

TEST(MultiCoreTopBoolean, MergedPackagesAreTheTriangulationOfOneTriangulator) {
  struct Case {
    bool spheres;
    // Planes triangulated before the stage: the target's own edges and triangles come first and
    // keep their ids, and the stage's planes meet them again.
    bool planesBefore;
    // 0: one package for all planes; else about so many packages.
    int32_t packages;
    int32_t workers;
    // Every third package held back a little: the packages after it finish first and wait for
    // it to be merged.
    bool lateThirds;
    // Spheres fine enough for the packages' triangle lists to span several pages, which go as
    // the merge moves on.
    bool fine;
    // The first package held back long: the others finish ahead of the merge, and their lists
    // go back to the system a page at a time while it still reads its own.
    bool lateFirst = false;
    // The workers' state freed and the planes-done hook called beside the placing, as for a
    // large scene.
    bool beside = false;
  };
  const Case cases[] = {
      {true, false, 7, 1, false, false},   {true, false, 7, 8, false, false},
      {true, true, 7, 3, false, false},    {false, false, 0, 3, false, false},
      {false, false, 1000, 3, false, false}, {false, true, 3, 8, false, false},
      {true, false, 40, 1, false, true},   {true, false, 40, 3, true, true},
      {true, false, 40, 8, true, true},    {false, false, 1000, 8, true, false},
      {true, false, 40, 3, false, true, true}, {true, false, 40, 8, false, true, true},
      {true, false, 40, 8, false, true, false, true}, {false, true, 3, 8, false, false, false, true},
      {true, true, 7, 1, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.spheres ? "spheres" : "tetrahedron on a box") << ", "
                                    << c.planesBefore << ", " << c.packages << " packages, "
                                    << c.workers << " workers, " << c.lateThirds << ", " << c.fine
                                    << ", " << c.lateFirst << ", " << c.beside);
    TTBKernel k(!c.spheres ? BoxWithTetrahedronOnTop()
                : c.fine   ? Faces({SphereTriangles({0, 0, 0}, 3000, 48, 24),
                                    SphereTriangles({1500, 300, 200}, 3000, 48, 24)})
                           : TwoSpheres());
    k.Triangulate();  // for its intersection records
    const int32_t planes = k.Scene->GetPlaneCount();
    const int32_t before = c.planesBefore ? planes / 3 : 0;
    // The expected records: planes [0, before), then every plane, one at a time.
    TTB_Triangulation expected(*k.Scene, k.Interface, *k.Container);
    {
      TTB_Triangulator_Implementation one(expected, k.Universe);
      for (int32_t p = 0; p < before; ++p) one.TriangulatePlane(p);
      for (int32_t p = 0; p < planes; ++p) one.TriangulatePlane(p);
    }
    TTB_Triangulation target(*k.Scene, k.Interface, *k.Container);
    {
      TTB_Triangulator_Implementation first(target, k.Universe);
      for (int32_t p = 0; p < before; ++p) first.TriangulatePlane(p);
    }
    const int32_t planesPerTask = c.packages == 0 ? planes : (planes + c.packages - 1) / c.packages;
    TMultiCoreCalculation_TopBoolean calculation(target, planesPerTask, c.workers);
    // The packages have their edge planes and triangles copied: the scene's edge planes may go
    // before they run (as the pipeline frees them), and a worker still reading them would raise.
    k.Scene->ReleaseEdgePlanes();
    if (c.beside) calculation.SetReleaseBesideFrom(0);
    if (c.lateThirds)
      calculation.SetPackageHook([](int32_t package) {
        if (package % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
    if (c.lateFirst) {
      calculation.SetAheadReleaseBytes(4096);
      calculation.SetPackageHook([](int32_t package) {
        if (package == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
      });
    }
    // Once every plane is done, the scene's stage data may go (as the pipeline frees it): a
    // worker still reading it would raise.
    int32_t planesDone = 0;
    calculation.SetPlanesDoneHook([&] {
      ++planesDone;
      k.Scene->ReleaseStageData();
    });
    TMultiCoreOfflineCalculation runner(calculation, c.workers);
    ASSERT_TRUE(runner.Run(nullptr));
    EXPECT_EQ(planesDone, 1);
    EXPECT_EQ(calculation.GetMergedPackageCount(), calculation.GetTaskCount());
    ExpectSameRecords(expected, target);
    // Afterwards the target finds its records as before.
    const TTB_TriangulationEdge& e = *target.GetEdge(0);
    EXPECT_EQ(target.AddEdge(e.B, e.A), 0);
  }
}

// A failing package fails the run with its message and nothing is reported merged; a pause
// starts no further package until it is lifted, and the run then ends with the same records as
// one triangulator gives.
TEST(MultiCoreTopBoolean, AFailureFailsTheRunAndAPauseHoldsIt) {
  TTwoSpheresInForty spheres;
  TTBKernel& k = spheres.Kernel;
  const int32_t planesPerTask = spheres.PlanesPerTask;
  const TTB_Triangulation& expected = *spheres.Expected;
  {
    TTB_Triangulation target(*k.Scene, k.Interface, *k.Container);
    TMultiCoreCalculation_TopBoolean calculation(target, planesPerTask, 3);
    calculation.SetPackageHook([](int32_t package) {
      if (package == 5) throw EKorvane("package 5 failed");
    });
    TMultiCoreOfflineCalculation runner(calculation, 3);
    EXPECT_FALSE(runner.Run(nullptr));
    ASSERT_FALSE(runner.GetErrors().empty());
    EXPECT_EQ(runner.GetErrors().front(), "package 5 failed");
    EXPECT_EQ(calculation.GetMergedPackageCount(), 0);
  }
  TTB_Triangulation target(*k.Scene, k.Interface, *k.Container);
  TMultiCoreCalculation_TopBoolean calculation(target, planesPerTask, 3);
  ASSERT_GE(calculation.GetTaskCount(), 30);
  std::atomic<bool> paused{false};
  std::atomic<int32_t> started{0};
  calculation.SetPackageHook([&](int32_t package) {
    ++started;
    if (package == 2) paused = true;
  });
  // Lifted after ten polls that saw it. How many packages start before the first poll sees it
  // depends on how fast the workers go; once it is seen, the queued packages are taken back and
  // only one a worker had already taken may still start.
  int32_t pausedPolls = 0, startedWhenSeen = -1, startedWhenLifted = -1;
  TMultiCoreOfflineCalculation runner(calculation, 3);
  runner.SetPauseQuery([&] {
    if (!paused) return false;
    if (++pausedPolls == 1) startedWhenSeen = started;
    if (pausedPolls <= 10) return true;
    paused = false;
    startedWhenLifted = started;
    return false;
  });
  ASSERT_TRUE(runner.Run(nullptr));
  EXPECT_GT(pausedPolls, 10);
  EXPECT_LE(startedWhenLifted - startedWhenSeen, 3);
  EXPECT_LT(startedWhenLifted, calculation.GetTaskCount());
  EXPECT_EQ(started, calculation.GetTaskCount());
  EXPECT_EQ(calculation.GetMergedPackageCount(), calculation.GetTaskCount());
  ExpectSameRecords(expected, target);
}

// The target made alongside the packages' layout (as the pipeline makes it) receives the same
// records as one triangulator gives, on one worker and on several; a target that cannot be made
// fails the calculation's construction with its message.
TEST(MultiCoreTopBoolean, ATargetMadeAlongsideThePackagesGetsTheSameRecords) {
  TTwoSpheresInForty spheres;
  TTBKernel& k = spheres.Kernel;
  const int32_t planesPerTask = spheres.PlanesPerTask;
  const TTB_Triangulation& expected = *spheres.Expected;
  for (const int32_t workers : {1, 2, 8}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    std::unique_ptr<TTB_Triangulation> target;
    TMultiCoreCalculation_TopBoolean calculation(
        *k.Scene, *k.Container,
        [&]() -> TTB_Triangulation& {
          target = std::make_unique<TTB_Triangulation>(*k.Scene, k.Interface, *k.Container);
          return *target;
        },
        planesPerTask, workers);
    ASSERT_NE(target, nullptr);
    TMultiCoreOfflineCalculation runner(calculation, workers);
    ASSERT_TRUE(runner.Run(nullptr));
    EXPECT_EQ(calculation.GetMergedPackageCount(), calculation.GetTaskCount());
    ExpectSameRecords(expected, *target);
  }
  EXPECT_EQ(RaisedMessage([&] {
              TMultiCoreCalculation_TopBoolean calculation(
                  *k.Scene, *k.Container,
                  []() -> TTB_Triangulation& { throw EKorvane("no target"); }, planesPerTask,
                  3);
            }),
            "no target");
}

// A record whose end names no edge (code 11), or one of two triangles of one plane (code 13),
// fails the packages, which read the edge planes copied for them, as it fails one triangulator
// reading the scene's.
TEST(MultiCoreTopBoolean, ABadIntersectionRecordFailsThePackagesAsItFailsOneTriangulator) {
  struct Case {
    const char* name;
    bool samePlane;
    uint8_t firstEnd;
    const char* message;
  };
  const Case cases[] = {
      {"an end beyond the edges", false, 6, "TB error: #11, an edge id outside 0 to 5"},
      {"an end of the higher triangle beyond them", false, 9, "TB error: #11, an edge id outside 0 to 5"},
      {"two triangles of one plane", true, 0, "TB error: #13, end-point planes asked for two triangles of one plane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTBKernel k(Faces({BoxTriangles({0, 0, 0}, {3000, 3000, 3000})}));
    int32_t a = 0, b = 1;
    while (b < k.Scene->GetTriangleCount() &&
           (k.Scene->GetTriangle(a).Plane == k.Scene->GetTriangle(b).Plane) != c.samePlane)
      ++b;
    ASSERT_LT(b, k.Scene->GetTriangleCount());
    TTB_IntersectionContainer container;
    container.Add(a, b, c.firstEnd, 3);
    TTB_Triangulation serial(*k.Scene, k.Interface, container);
    TTB_Triangulator_Implementation one(serial, k.Universe);
    EXPECT_EQ(RaisedMessage([&] {
                for (int32_t p = 0; p < k.Scene->GetPlaneCount(); ++p) one.TriangulatePlane(p);
              }),
              c.message);
    TTB_Triangulation target(*k.Scene, k.Interface, container);
    TMultiCoreCalculation_TopBoolean calculation(target, 2, 3);
    k.Scene->ReleaseEdgePlanes();
    TMultiCoreOfflineCalculation runner(calculation, 3);
    EXPECT_FALSE(runner.Run(nullptr));
    ASSERT_FALSE(runner.GetErrors().empty());
    EXPECT_EQ(runner.GetErrors().front(), c.message);
  }
}

// A page released while a package still in work has lists on it would lose them: only pages the
// range covers whole may go, and none past the mapping's end.
TEST(MultiCoreTopBoolean, OnlyWholePagesOfAFinishedRangeAreReleased) {
  struct TCase {
    const char* Name;
    size_t Begin, End, Size, First, Last;
  };
  const TCase cases[] = {
      {"one whole page", 0, 4096, 8192, 0, 4096},
      {"a byte short of the page's end", 0, 4095, 8192, 0, 0},
      {"a byte past the page's start", 1, 4096, 8192, 4096, 4096},
      {"ends inside a page", 4000, 12000, 16384, 4096, 8192},
      {"ends just below a boundary", 8190, 16380, 65536, 8192, 12288},
      {"starts on a boundary", 4096, 8192, 8192, 4096, 8192},
      {"starts just above a boundary", 8193, 20480, 65536, 12288, 20480},
      {"past the mapping's end", 4096, 20000, 16384, 4096, 16384},
  };
  for (const TCase& c : cases) {
    const TTB_PageRange pages = TB_WholePagesWithin(c.Begin, c.End, c.Size);
    EXPECT_EQ(pages.First, c.First) << c.Name;
    EXPECT_EQ(pages.Last, c.Last) << c.Name;
  }
}

// The pages of finished lists become record blocks of five and of two pages: as many of five as
// leave a rest that blocks of two fill, so that at most one page of a run is lost to them.
TEST(MultiCoreTopBoolean, PagesAreCutIntoAsManyLargeBlocksAsLeaveNoOddPage) {
  struct TCase {
    size_t Pages, Large, Small, Left;
  };
  const TCase cases[] = {
      {0, 0, 0, 0}, {1, 0, 0, 1}, {2, 0, 1, 0}, {3, 0, 1, 1},  {4, 0, 2, 0},
      {5, 1, 0, 0}, {6, 0, 3, 0}, {7, 1, 1, 0}, {11, 1, 3, 0}, {12, 2, 1, 0},
      {13, 1, 4, 0}, {64, 12, 2, 0}, {65, 13, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Pages);
    const TTB_PageBlocks blocks = TB_CutPages(c.Pages, 5, 2);
    EXPECT_EQ(blocks.Large, c.Large);
    EXPECT_EQ(blocks.Small, c.Small);
    EXPECT_EQ(blocks.Left, c.Left);
    EXPECT_EQ(5 * blocks.Large + 2 * blocks.Small + blocks.Left, c.Pages);
  }
}

// Finished lists become pool blocks: whole pages of the lists' mapping, none twice, none a list
// still in work lies on, blocks of five pages for triangles and of two for edges; the odd page
// of a run does not become a block.
TEST(MultiCoreTopBoolean, FinishedListsBecomeBlocksOfTheirWholePages) {
  constexpr size_t Page = 4096, PerPage = Page / sizeof(int32_t);
  struct TRelease {
    bool Below;  // ReleaseBelow(End), else ReleaseRange(Begin, End)
    size_t Begin, End;
  };
  struct TCase {
    const char* Name;
    size_t Lists;  // ints
    std::vector<TRelease> Releases;
    bool All;  // GiveAll at the end
    size_t TriangleBlocks, EdgeBlocks;
    std::vector<size_t> Pages;  // the pages given
  };
  const auto pages = [](size_t first, size_t last) {
    std::vector<size_t> v;
    for (size_t p = first; p < last; ++p) v.push_back(p);
    return v;
  };
  const TCase cases[] = {
      {"ten whole pages", 10 * PerPage, {{false, 0, 10 * PerPage}}, false, 2, 0, pages(0, 10)},
      {"pages a list ends and starts on stay", 10 * PerPage, {{false, 100, 7 * PerPage + 5}},
       false, 0, 3, pages(1, 7)},
      {"an odd run keeps its last page", 10 * PerPage, {{false, 0, 3 * PerPage}}, false, 0, 1,
       pages(0, 2)},
      {"a range twice and one overlapping it", 20 * PerPage,
       {{false, 0, 5 * PerPage}, {false, 0, 5 * PerPage}, {false, 2 * PerPage, 9 * PerPage}},
       false, 1, 2, pages(0, 9)},
      {"below a quarter megabyte nothing goes", 100 * PerPage, {{true, 0, 30 * PerPage}}, false, 0,
       0, {}},
      {"below, after a range", 100 * PerPage,
       {{false, 5 * PerPage, 10 * PerPage}, {true, 0, 70 * PerPage}}, false, 14, 0,
       pages(0, 70)},
      // Runs of three pages before the range and five after it.
      {"all that is left", 12 * PerPage + 7, {{false, 3 * PerPage, 8 * PerPage}}, true, 2, 1,
       [&] {
         std::vector<size_t> v = pages(0, 2), rest = pages(3, 13);
         v.insert(v.end(), rest.begin(), rest.end());
         return v;
       }()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTB_TriangulationBlockPools pools;
    TMultiCoreCalculation_TopBoolean::TTriangleLists lists;
    lists.Allocate(c.Lists, pools);
    char* const base = reinterpret_cast<char*>(lists.Data());
    for (size_t i = 0; i < c.Lists; ++i) lists.Data()[i] = static_cast<int32_t>(i);
    for (const TRelease& r : c.Releases) {
      if (r.Below)
        lists.ReleaseBelow(r.End);
      else
        lists.ReleaseRange(r.Begin, r.End);
    }
    if (c.All) lists.GiveAll();
    EXPECT_EQ(pools.Triangles.GetSpareCount(), c.TriangleBlocks);
    EXPECT_EQ(pools.Edges.GetSpareCount(), c.EdgeBlocks);
    // The blocks' pages, each on a page boundary inside the mapping.
    std::vector<size_t> given;
    const auto take = [&](char* block, size_t bytes) {
      const auto offset = static_cast<size_t>(block - base);
      ASSERT_TRUE(block >= base && offset + bytes <= lists.GetBytes());
      ASSERT_EQ(offset % Page, 0u);
      for (size_t p = 0; p < bytes / Page; ++p) given.push_back(offset / Page + p);
    };
    std::vector<TTB_TriangulationTriangle*> triangles;
    std::vector<TTB_TriangulationEdge*> edges;
    for (size_t k = 0; k < c.TriangleBlocks; ++k) {
      triangles.push_back(pools.Triangles.Take());
      take(reinterpret_cast<char*>(triangles.back()), 5 * Page);
    }
    for (size_t k = 0; k < c.EdgeBlocks; ++k) {
      edges.push_back(pools.Edges.Take());
      take(reinterpret_cast<char*>(edges.back()), 2 * Page);
    }
    std::sort(given.begin(), given.end());
    EXPECT_EQ(given, c.Pages);
    // Pages not given keep their lists.
    for (size_t p = 0; p * PerPage < c.Lists; ++p) {
      if (!std::binary_search(given.begin(), given.end(), p) && !c.All &&
          std::none_of(c.Releases.begin(), c.Releases.end(), [&](const TRelease& r) {
            return (r.Below ? 0 : r.Begin) <= p * PerPage && (p + 1) * PerPage <= r.End;
          })) {
        EXPECT_EQ(lists.Data()[p * PerPage], static_cast<int32_t>(p * PerPage)) << p;
      }
    }
    // The blocks are the pools' now: they unmap them.
    for (auto* block : triangles) pools.Triangles.Give(block);
    for (auto* block : edges) pools.Edges.Give(block);
    lists.Free();
  }
}

}  // namespace
