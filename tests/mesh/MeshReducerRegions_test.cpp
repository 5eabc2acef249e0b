// The reduction on several threads: regions reduced side by side with their shared nodes held,
// then the seams. It must reach the same face count as one thread, with a result about as close
// to the input, the same for every run at a thread count, and a mesh as sound as ever.
#include "mesh/MeshReducer.h"

#include "AdvancedMeshTestUtil.h"
#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using advtest::CheckLinks;
using advtest::LiveFaceCount;

enum class TStrategy { Endpoint, Quadric };

const char* Name(TStrategy strategy) {
  return strategy == TStrategy::Endpoint ? "ReduceToFaceCount" : "ReduceToFaceCountLimited";
}

// Both strategies with the settings of the parts scene.
void Reduce(TQGM_Mesh_Advanced& mesh, TStrategy strategy, int32_t threads, int32_t target,
            const TProgressEvent& progress = {}, const TCancelQuery& cancel = {}) {
  TMeshReducer reducer(mesh);
  reducer.SetThreadCount(threads);
  if (strategy == TStrategy::Endpoint) {
    reducer.ReduceToFaceCount(target, 10000.0f, 10000.0f, progress);
  } else {
    reducer.ReduceToFaceCountLimited(target, 1.0f, 400.0f, progress, cancel);
  }
}

constexpr float Radius = 100.0f;

// A sphere of radius 100 of 9,600 faces whose nodes lie up to 0.05 off it.
std::unique_ptr<TQGM_BasicMesh> MakeRoughSphere() {
  std::mt19937 random(86);
  return advtest::MakeSphere(80, 61, Radius, &random, 0.05f);
}

// How far the corners and face centres of the live faces lie from the sphere (root mean
// square), and the volume they enclose.
struct TQuality {
  double Deviation = 0;
  double Volume = 0;
};

TQuality Measure(const TQGM_VirtualMesh& mesh) {
  double squares = 0;
  int64_t count = 0;
  TQuality quality;
  const auto add = [&](double x, double y, double z) {
    const double d = std::sqrt(x * x + y * y + z * z) - Radius;
    squares += d * d;
    ++count;
  };
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* n[3];
    QGM_GetFaceNodes(face, n[0], n[1], n[2]);
    for (const TMeshNodeRecord* node : n) add(node->X, node->Y, node->Z);
    add((n[0]->X + n[1]->X + n[2]->X) / 3.0, (n[0]->Y + n[1]->Y + n[2]->Y) / 3.0,
        (n[0]->Z + n[1]->Z + n[2]->Z) / 3.0);
    const double a[3] = {n[0]->X, n[0]->Y, n[0]->Z};
    const double b[3] = {n[1]->X, n[1]->Y, n[1]->Z};
    const double c[3] = {n[2]->X, n[2]->Y, n[2]->Z};
    quality.Volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                       a[2] * (b[0] * c[1] - b[1] * c[0])) /
                      6.0;
  }
  quality.Deviation = std::sqrt(squares / static_cast<double>(count));
  return quality;
}

std::string Hex(const std::array<uint8_t, 16>& digest) {
  std::string hex;
  for (const uint8_t byte : digest) {
    const char digits[] = "0123456789abcdef";
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

struct TCase {
  TStrategy Strategy;
  int32_t Threads;
  // The target is the faces divided by it. A half leaves enough faces after the first regions
  // for a second split into one region more.
  int32_t Divisor;
};

std::string CaseName(const testing::TestParamInfo<TCase>& info) {
  return std::string(Name(info.param.Strategy)) + "_on_" + std::to_string(info.param.Threads) +
         "_to_1_in_" + std::to_string(info.param.Divisor);
}

class MeshReducerRegions : public testing::TestWithParam<TCase> {};

}  // namespace

// The face count of one thread, the deviation from the sphere and the change of volume at most
// 1.1 times those of one thread, closed and oriented with consistent links; twice at the same
// thread count the very same mesh, and not the one thread's: the regions were reduced apart.
TEST_P(MeshReducerRegions, MatchesOneThreadWithinTheQualityBoundAndRepeatsItself) {
  const TCase& c = GetParam();
  TQGM_Mesh_Advanced single(MakeRoughSphere());
  const TQuality input = Measure(single);
  const int32_t target = LiveFaceCount(single) / c.Divisor;
  Reduce(single, c.Strategy, 1, target);
  const TQuality one = Measure(single);
  const int oneFaces = LiveFaceCount(single);
  ASSERT_LE(oneFaces, target);
  ASSERT_GE(oneFaces, target - 1);

  TQGM_Mesh_Advanced mesh(MakeRoughSphere());
  Reduce(mesh, c.Strategy, c.Threads, target);
  EXPECT_EQ(LiveFaceCount(mesh), oneFaces);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_TRUE(mesh.AllFacesValid());
  EXPECT_EQ(CheckLinks(mesh), "");
  const TQuality quality = Measure(mesh);
  EXPECT_LE(quality.Deviation, 1.1 * one.Deviation);
  EXPECT_LE(std::fabs(quality.Volume - input.Volume), 1.1 * std::fabs(one.Volume - input.Volume));
  const std::string digest = Hex(mesh.GetGeometryDigest());
  EXPECT_NE(digest, Hex(single.GetGeometryDigest()));

  TQGM_Mesh_Advanced again(MakeRoughSphere());
  Reduce(again, c.Strategy, c.Threads, target);
  EXPECT_EQ(Hex(again.GetGeometryDigest()), digest);
}

INSTANTIATE_TEST_SUITE_P(StrategiesAndThreads, MeshReducerRegions,
                         testing::Values(TCase{TStrategy::Endpoint, 2, 4},
                                         TCase{TStrategy::Endpoint, 3, 4},
                                         TCase{TStrategy::Endpoint, 8, 4},
                                         TCase{TStrategy::Endpoint, 2, 2},
                                         TCase{TStrategy::Quadric, 2, 4},
                                         TCase{TStrategy::Quadric, 3, 4},
                                         TCase{TStrategy::Quadric, 8, 4},
                                         TCase{TStrategy::Quadric, 2, 2}),
                         CaseName);

// Progress comes from the calling thread alone, first 0 and then only when the percent has
// grown, on to the seams; a cancel, asked on the calling thread alone, stops every region and
// leaves a sound mesh.
TEST(MeshReducerRegionsProgress, ReportsGrowOnTheCallingThreadAndACancelLeavesASoundMesh) {
  const std::thread::id caller = std::this_thread::get_id();
  for (const TStrategy strategy : {TStrategy::Endpoint, TStrategy::Quadric}) {
    SCOPED_TRACE(Name(strategy));
    TQGM_Mesh_Advanced mesh(MakeRoughSphere());
    std::vector<int32_t> reports;
    bool elsewhere = false;
    Reduce(mesh, strategy, 4, LiveFaceCount(mesh) / 4,
           [&](int32_t percent, const std::string& text) {
             EXPECT_EQ(text, "");
             elsewhere = elsewhere || std::this_thread::get_id() != caller;
             reports.push_back(percent);
           });
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0);
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i], reports[i - 1]);
    // The regions of so small a mesh are much border: the seams take the last fifth.
    EXPECT_GE(reports.back(), 80);
    EXPECT_LE(reports.back(), 100);
  }

  TQGM_Mesh_Advanced mesh(MakeRoughSphere());
  const int faces = LiveFaceCount(mesh);
  int asked = 0;
  bool elsewhere = false;
  EXPECT_EQ(RaisedMessage([&] {
              Reduce(mesh, TStrategy::Quadric, 4, faces / 4, {}, [&] {
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
                ++asked;
                return true;
              });
            }),
            "calculation terminated");
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(asked, 1);
  EXPECT_LT(LiveFaceCount(mesh), faces);
  EXPECT_GT(LiveFaceCount(mesh), faces / 4);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_EQ(CheckLinks(mesh), "");
}

// Every thread of the pool held in a pass of its own until released: the passes started
// meanwhile run on their callers alone, part after part in order.
class TPoolHeld {
public:
  TPoolHeld()
      : Threads(static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()))),
        Holder([this] {
          parallelparts::ForEachPart(Threads, Threads, [this](size_t) {
            Entered.fetch_add(1);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!Released.load() && std::chrono::steady_clock::now() < until)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          });
        }) {}
  ~TPoolHeld() {
    Released.store(true);
    Holder.join();
  }
  TPoolHeld(const TPoolHeld&) = delete;
  TPoolHeld& operator=(const TPoolHeld&) = delete;

  // Whether every thread of the pool, and the holder's own, came in.
  bool AllHeld() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Entered.load() < Threads && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Entered.load() == Threads;
  }

private:
  const size_t Threads;  // the pool's threads and the holder
  std::atomic<size_t> Entered{0};
  std::atomic<bool> Released{false};
  std::thread Holder;
};

// Faces, edges and nodes filed as deleted: those of whole collapses, two faces, three edges and
// a node each, as many as went out of use.
void ExpectWholeCollapses(const TQGM_Mesh_Advanced& mesh, int32_t faces) {
  const int32_t removed = faces - LiveFaceCount(mesh);
  EXPECT_EQ(removed % 2, 0);
  EXPECT_EQ(mesh.GetDeletedFaceCount(), removed);
  EXPECT_EQ(mesh.GetDeletedEdgeCount(), removed / 2 * 3);
  EXPECT_EQ(mesh.GetDeletedNodeCount(), removed / 2);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_TRUE(mesh.AllFacesValid());
  EXPECT_EQ(CheckLinks(mesh), "");
}

// A cancel stops the regions: no region starts after it, and none makes another collapse past
// the step at which it learns of it, a thousand edges at most. With the pool's threads held,
// the regions run one after the other on the calling thread, whose first region asks after its
// first thousand edges: what it collapsed then, two faces at most per edge, is all that goes.
// On free threads the others stop at their next step; either way the call raises at once, with
// every collapse made whole in the mesh and nothing half done. A sphere of 80,000 faces, whose
// regions take more than a thousand edges each on up to 8 threads.
TEST(MeshReducerRegionsProgress, ACancelStopsEveryRegionAtItsNextStep) {
  const auto sphere = [] {
    std::mt19937 random(86);
    return advtest::MakeSphere(400, 101, Radius, &random, 0.05f);
  };
  for (const bool held : {true, false})
    for (const int32_t threads : {2, 3, 8}) {
      SCOPED_TRACE(std::string(held ? "pool held" : "pool free") + ", " +
                   std::to_string(threads) + " threads");
      TQGM_Mesh_Advanced mesh(sphere());
      const int32_t faces = LiveFaceCount(mesh);
      ASSERT_EQ(faces, 80000);
      int asked = 0;
      std::string raised;
      {
        std::unique_ptr<TPoolHeld> pool;
        if (held) {
          pool = std::make_unique<TPoolHeld>();
          ASSERT_TRUE(pool->AllHeld());
        }
        raised = RaisedMessage([&] {
          Reduce(mesh, TStrategy::Quadric, threads, faces / 4, {}, [&] {
            ++asked;
            return true;
          });
        });
      }
      EXPECT_EQ(raised, "calculation terminated");
      EXPECT_EQ(asked, 1);
      const int32_t removed = faces - LiveFaceCount(mesh);
      EXPECT_GT(removed, 0);
      // On free threads, how far the others got before the cancel depends on their pace.
      if (held) EXPECT_LE(removed, 2 * 1000);
      ExpectWholeCollapses(mesh, faces);
    }
}

// An edge without faces belongs to no region: its nodes are held, so no two regions move its
// two ends at once, and it is still there afterwards, as on one thread.
TEST(MeshReducerRegionsProgress, AnEdgeWithoutFacesStays) {
  for (const TStrategy strategy : {TStrategy::Endpoint, TStrategy::Quadric}) {
    SCOPED_TRACE(Name(strategy));
    TQGM_Mesh_Advanced mesh(MakeRoughSphere());
    // The poles, which lie in different regions.
    TMeshEdgeRecord* lone = mesh.AddEdge(mesh.GetNode(0), mesh.GetNode(mesh.GetNodeCount() - 1));
    const int32_t target = LiveFaceCount(mesh) / 4;
    Reduce(mesh, strategy, 8, target);
    EXPECT_TRUE(QGM_IsLiveEdge(lone));
    EXPECT_EQ(lone->Face1, nullptr);
    EXPECT_EQ(lone->Face2, nullptr);
    EXPECT_LE(LiveFaceCount(mesh), target);
    EXPECT_GE(LiveFaceCount(mesh), target - 1);
    EXPECT_EQ(CheckLinks(mesh), "");
  }
}

// The whole result at a thread count, pinned: the split, the regions' shares of the target, the
// order of the seams' collapses and the costs they start from all show in it. The first two
// reduce once by regions, the last two twice, the second time across the first seams.
TEST(MeshReducerRegionsProgress, ReducedMeshesStayTheSameAtEachThreadCount) {
  const struct {
    TStrategy strategy;
    int32_t threads;
    int32_t divisor;
    const char* digest;
  } cases[] = {
      {TStrategy::Endpoint, 3, 4, "cd770da3cbf6ab958f594b3b95ff2f1a"},
      {TStrategy::Quadric, 3, 4, "fef6ce27eede0372841215fafbc4b491"},
      {TStrategy::Endpoint, 2, 2, "cde531595ca1215da55f79ed47c53c64"},
      {TStrategy::Quadric, 2, 2, "cf3830201578907f7a42451cdd2a839f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(c.strategy)) + " on " + std::to_string(c.threads));
    TQGM_Mesh_Advanced mesh(MakeRoughSphere());
    Reduce(mesh, c.strategy, c.threads, LiveFaceCount(mesh) / c.divisor);
    EXPECT_EQ(Hex(mesh.GetGeometryDigest()), c.digest);
  }
}

// The seams begin with clean visit stamps. The regions leave theirs in the face tags, and a cost
// at a pole that every region shares sums hundreds of faces, each filed under a stamp of its
// own: taking a region's stamp for one of its own, it would sum a face in another's place, or
// read past the faces it has met. A sphere of 4,400 long, thin faces with poles of valence 200,
// reduced by quadric cost to 4,000 faces on two threads (four regions, which leave the poles'
// fans to the seams): the face count of one thread, a sound mesh and a result about as close to
// the sphere.
TEST(MeshReducerRegionsProgress, TheSeamsAtPolesOfAllRegionsStartFromCleanStamps) {
  TQGM_Mesh_Advanced single(advtest::MakeSphere(200, 12, Radius));
  ASSERT_EQ(LiveFaceCount(single), 4400);
  const int32_t target = 4000;
  Reduce(single, TStrategy::Quadric, 1, target);
  TQGM_Mesh_Advanced mesh(advtest::MakeSphere(200, 12, Radius));
  Reduce(mesh, TStrategy::Quadric, 2, target);
  EXPECT_EQ(LiveFaceCount(mesh), LiveFaceCount(single));
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_TRUE(mesh.AllFacesValid());
  EXPECT_EQ(CheckLinks(mesh), "");
  EXPECT_LE(Measure(mesh).Deviation, 1.1 * Measure(single).Deviation);
}

// Fewer than 2,000 faces make no two regions of a thousand: on four threads such a mesh is
// reduced as on one, to the very same mesh. From 2,000 faces two regions are worth it: the
// result is no longer the one thread's.
TEST(MeshReducerRegionsProgress, AMeshTooSmallForTwoRegionsIsReducedAsOnOneThread) {
  struct TCase {
    TStrategy Strategy;
    int Stacks;
    int32_t Faces;
    bool AsOnOneThread;
  };
  const TCase cases[] = {{TStrategy::Endpoint, 25, 1920, true},
                         {TStrategy::Quadric, 25, 1920, true},
                         {TStrategy::Endpoint, 27, 2080, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(Name(c.Strategy)) + " of " + std::to_string(c.Faces) + " faces");
    const auto sphere = [&c] {
      std::mt19937 random(86);
      return advtest::MakeSphere(40, c.Stacks, Radius, &random, 0.05f);
    };
    TQGM_Mesh_Advanced single(sphere());
    ASSERT_EQ(LiveFaceCount(single), c.Faces);
    Reduce(single, c.Strategy, 1, c.Faces / 2);
    TQGM_Mesh_Advanced mesh(sphere());
    Reduce(mesh, c.Strategy, 4, c.Faces / 2);
    EXPECT_LT(LiveFaceCount(single), c.Faces);
    EXPECT_EQ(LiveFaceCount(mesh), LiveFaceCount(single));
    EXPECT_EQ(Hex(mesh.GetGeometryDigest()) == Hex(single.GetGeometryDigest()), c.AsOnOneThread);
  }
}

// The queue places are cleared for the seams in parts of at least 65,536 edges side by side: a
// sphere of 134,100 edges takes two, and the reduction on two threads still reaches the target
// with a sound mesh.
TEST(MeshReducerRegionsProgress, MoreEdgesThanOnePartOfTheClearingStillReachTheTarget) {
  std::mt19937 random(86);
  TQGM_Mesh_Advanced mesh(advtest::MakeSphere(300, 150, Radius, &random, 0.05f));
  ASSERT_EQ(mesh.GetEdgeCount(), 134100);
  Reduce(mesh, TStrategy::Endpoint, 2, 44700);
  EXPECT_LE(LiveFaceCount(mesh), 44700);
  EXPECT_GE(LiveFaceCount(mesh), 44699);
  EXPECT_TRUE(mesh.IsClosedAndOriented());
  EXPECT_EQ(CheckLinks(mesh), "");
}
