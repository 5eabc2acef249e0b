// Least-area triangulation of a hole loop by dynamic programming over ranges of its nodes.
#include "mesh/QGM_MeshHoleTria.h"

#include "foundation/Config.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_MeshHole.h"

#include <cmath>
#include <experimental/simd>
#include <string>

namespace {

const char* const SettingGroup = "setting_repair";
const char* const SettingMaxEdges = "maxholetriangulationedges";

// The cancel query is asked after every 1000th row of the split table is allocated and after
// every 400,000 candidate triangles.
constexpr int32_t RowsPerCancelPoll = 1000;
constexpr int32_t CandidatesPerCancelPoll = 400000;

// Twice the area below which a triangle counts as degenerate, and the weight that makes the
// search avoid degenerate triangles unless nothing else is possible. 0.0001f is the single just
// below 0.0001, so a single length below 0.0001 is one of at most DegenerateLength.
constexpr float DegenerateLength = 0.0001f;
constexpr float DegenerateWeight = 10000.0f;

// The node positions of the loop, coordinate by coordinate.
struct TLoopPoints {
  std::vector<float> X, Y, Z;
};

// Half the length of (a - c) x (b - c), in single precision; DegenerateWeight when the length
// is below 0.0001.
float TriangleWeight(const TLoopPoints& p, int32_t a, int32_t b, int32_t c) {
  const auto ia = static_cast<size_t>(a), ib = static_cast<size_t>(b), ic = static_cast<size_t>(c);
  const float ax = p.X[ia] - p.X[ic];
  const float ay = p.Y[ia] - p.Y[ic];
  const float az = p.Z[ia] - p.Z[ic];
  const float bx = p.X[ib] - p.X[ic];
  const float by = p.Y[ib] - p.Y[ic];
  const float bz = p.Z[ib] - p.Z[ic];
  const float x = ay * bz - az * by;
  const float y = az * bx - ax * bz;
  const float z = ax * by - ay * bx;
  const float length = std::sqrt(x * x + y * y + z * z);
  return length <= DegenerateLength ? DegenerateWeight : 0.5f * length;
}

namespace stdx = std::experimental;
using TFloats = stdx::native_simd<float>;

// The weights of the triangles (a, k, c) for TFloats::size() consecutive nodes k from k0,
// lane by lane the same single-precision steps as TriangleWeight.
TFloats TriangleWeights(const TLoopPoints& p, int32_t a, int32_t k0, int32_t c) {
  const auto ia = static_cast<size_t>(a), ik = static_cast<size_t>(k0), ic = static_cast<size_t>(c);
  const TFloats ax = p.X[ia] - p.X[ic];
  const TFloats ay = p.Y[ia] - p.Y[ic];
  const TFloats az = p.Z[ia] - p.Z[ic];
  const TFloats bx = TFloats(&p.X[ik], stdx::element_aligned) - p.X[ic];
  const TFloats by = TFloats(&p.Y[ik], stdx::element_aligned) - p.Y[ic];
  const TFloats bz = TFloats(&p.Z[ik], stdx::element_aligned) - p.Z[ic];
  const TFloats x = ay * bz - az * by;
  const TFloats y = az * bx - ax * bz;
  const TFloats z = ax * by - ay * bx;
  const TFloats length = stdx::sqrt(x * x + y * y + z * z);
  TFloats weight = 0.5f * length;
  stdx::where(length <= DegenerateLength, weight) = DegenerateWeight;
  return weight;
}

void PollCancel(const TCancelQuery& cancel) {
  if (cancel && cancel()) throw ECalculationTerminated();
}

// The split table: row r holds the ranges (i, j) of span j - i = r + 1, entry (r, i) the range
// (i, i + r + 1), and gives the node k of the triangle (i, k, j) of the range's least
// triangulation.
using TSplitTable = std::vector<std::vector<int32_t>>;

// Fills the split table by dynamic programming over the ranges (i, j), i < j: a range is closed
// by the triangle (i, k, j) and the least triangulations of (i, k) and (k, j). A tie keeps the
// smaller k.
//
// The least weight W(i, j) of a range is kept twice, at [i][j] and [j][i] of an n x n matrix,
// so that the candidates of a range read both W(i, k) and W(k, j) along a row, k ascending, a
// vector of them at a time: n^2 weights instead of n^2 / 2 for a cubic search that reads memory
// in order.
void ComputeSplitTable(const TLoopPoints& points, TSplitTable& splits, TProgressHandler* progress,
                       const TCancelQuery& cancel) {
  const auto n = static_cast<int32_t>(points.X.size());
  const auto size = static_cast<size_t>(n);
  splits.assign(size - 1, {});
  for (int32_t row = 0; row < n - 1; ++row) {
    splits[static_cast<size_t>(row)].assign(static_cast<size_t>(n - 1 - row), -1);
    if (row % RowsPerCancelPoll == 0) PollCancel(cancel);
  }
  // Allocated after the first cancel query: a cancelled triangulation of a large hole never
  // takes the n x n table.
  std::vector<float> weights(size * size, 0.0f);
  const auto setWeight = [&weights, size](int32_t i, int32_t j, float weight) {
    weights[static_cast<size_t>(i) * size + static_cast<size_t>(j)] = weight;
    weights[static_cast<size_t>(j) * size + static_cast<size_t>(i)] = weight;
  };

  if (progress != nullptr) progress->PushInterval(20.0f);
  for (int32_t i = 0; i + 2 < n; ++i) setWeight(i, i + 2, TriangleWeight(points, i, i + 1, i + 2));
  if (progress != nullptr) {
    progress->PopInterval();
    progress->PushInterval(80.0f);
  }

  std::vector<float> totals(size);
  int32_t candidates = 0;
  for (int32_t span = 3; span < n; ++span) {
    if (progress != nullptr)
      progress->PushInterval(static_cast<float>(span - 2) * 100.0f / static_cast<float>(n - 3));
    std::vector<int32_t>& splitRow = splits[static_cast<size_t>(span - 1)];
    for (int32_t i = 0; i + span < n; ++i) {
      const int32_t j = i + span;
      const float* fromI = &weights[static_cast<size_t>(i) * size];
      const float* toJ = &weights[static_cast<size_t>(j) * size];
      // The totals of all candidates k, a vector of them at a time, then the first least one.
      constexpr auto lanes = static_cast<int32_t>(TFloats::size());
      int32_t k = i + 1;
      for (; k + lanes <= j; k += lanes) {
        const TFloats total = TriangleWeights(points, i, k, j) +
                              TFloats(fromI + k, stdx::element_aligned) +
                              TFloats(toJ + k, stdx::element_aligned);
        total.copy_to(&totals[static_cast<size_t>(k)], stdx::element_aligned);
      }
      for (; k < j; ++k)
        totals[static_cast<size_t>(k)] = TriangleWeight(points, i, k, j) + fromI[k] + toJ[k];
      float best = totals[static_cast<size_t>(i + 1)];
      int32_t bestSplit = i + 1;
      for (k = i + 2; k < j; ++k) {
        if (best > totals[static_cast<size_t>(k)]) {
          best = totals[static_cast<size_t>(k)];
          bestSplit = k;
        }
      }
      setWeight(i, j, best);
      splitRow[static_cast<size_t>(i)] = bestSplit;
      candidates += j - i - 1;
      if (candidates > CandidatesPerCancelPoll) {
        PollCancel(cancel);
        candidates = 0;
      }
    }
    if (progress != nullptr) progress->PopInterval();
  }
  if (progress != nullptr) progress->PopInterval();
}

}  // namespace

EMeshHoleTooLarge::EMeshHoleTooLarge(int32_t edgeCount, int32_t limit)
    : EKorvane("hole too large to triangulate: " + std::to_string(edgeCount) +
               " edges, the limit is " + std::to_string(limit)) {}

void RegisterMeshHoleTriaDefaults(TConfigHandler& config) {
  config.RegisterDefault(SettingGroup, SettingMaxEdges,
                         std::to_string(MeshHoleTria_DefaultMaxEdges));
}

TMeshHoleTria::TMeshHoleTria()
    : MaxEdges(ConfigHandler().GetIntDefault(SettingGroup, SettingMaxEdges,
                                             MeshHoleTria_DefaultMaxEdges)) {}

TMeshHoleTria::~TMeshHoleTria() = default;

void TMeshHoleTria::SetHole(TMeshHole* hole) {
  Triangles.clear();
  FreeTriples.clear();
  TripleBlocks.clear();
  Hole = hole;
}

void TMeshHoleTria::Triangulate(TProgressHandler* progress, const TCancelQuery& cancel) {
  if (Hole == nullptr || Hole->GetNodeCount() < 3) return;
  const int32_t n = Hole->GetNodeCount();
  if (n > MaxEdges) throw EMeshHoleTooLarge(n, MaxEdges);
  TLoopPoints points;
  for (int32_t i = 0; i < n; ++i) {
    const TMeshNodeRecord* node = Hole->GetNode(i)->MeshNode;
    points.X.push_back(node->X);
    points.Y.push_back(node->Y);
    points.Z.push_back(node->Z);
  }

  TSplitTable splits;
  ComputeSplitTable(points, splits, progress, cancel);

  // In-order walk of the split tree: the triangles of the range before the split node, the
  // range's own triangle, then those of the range after it.
  struct TStep {
    int32_t I, K, J;
    bool Emit;
  };
  std::vector<TStep> steps{{0, 0, n - 1, false}};
  while (!steps.empty()) {
    const TStep step = steps.back();
    steps.pop_back();
    if (step.Emit) {
      AddTriangle(step.I, step.K, step.J);
    } else if (step.J == step.I + 2) {
      AddTriangle(step.I, step.I + 1, step.J);
    } else {
      const int32_t k =
          splits[static_cast<size_t>(step.J - step.I - 1)][static_cast<size_t>(step.I)];
      if (step.J != k + 1) steps.push_back({k, 0, step.J, false});
      steps.push_back({step.I, k, step.J, true});
      if (k != step.I + 1) steps.push_back({step.I, 0, k, false});
    }
  }
}

TMeshHoleTriple TMeshHoleTria::GetTriangle(int32_t index) const {
  if (index < 0 || index >= GetTriangleCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return *Triangles[static_cast<size_t>(index)];
}

void TMeshHoleTria::AddTriangle(int32_t a, int32_t b, int32_t c) {
  if (FreeTriples.empty()) {
    TripleBlocks.push_back(std::make_unique<TMeshHoleTriple[]>(BlockSize));
    for (int32_t i = 0; i < BlockSize; ++i) FreeTriples.push_back(&TripleBlocks.back()[i]);
  }
  TMeshHoleTriple* triple = FreeTriples.back();
  FreeTriples.pop_back();
  *triple = {a, b, c};
  Triangles.push_back(triple);
}
