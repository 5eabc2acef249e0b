// The free-plane cut of a closed mesh around the plane only. The crossing faces and their
// neighbours across edges go onto the grid and through the exact cut, and so do, wherever they
// lie, the faces the grid's repair works on (those without area on the grid and those at nodes
// that fall on one grid point, which the grid merges) with rings of neighbours around them;
// the rest of the source is written straight into the results, joined to the cut part along
// the part's border edges. So a face the plane does not cross comes out as it went in unless
// the grid copy would repair it, as the whole mesh's grid copy does: nodes closer than a grid
// unit far from the plane may be merged here too.
#include "cutting/FreePlaneMeshCutting.h"

#include "foundation/LargeBlocks.h"
#include "foundation/ParallelParts.h"
#include "foundation/ScopeGuard.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_ShellOrientation.h"
#include "repair/QGB_IntegerMesh.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Working arrays left unset, each written whole by a pass on the workers: fresh memory costs
// more to touch than the passes themselves. In small pages where several workers write them, in
// large pages where one worker writes them alone (see largeblocks::MapSmall and
// AdviseLargePages).
template <class T>
using TUnset = TSmallPageVector<T>;

template <class T>
TUnset<T> Unset(size_t count, size_t workers) {
  TUnset<T> values(count);
  if (workers <= 1) largeblocks::AdviseLargePages(values.data(), values.capacity() * sizeof(T));
  return values;
}

// A face's classification: its count of corners above (0 .. 3), and whether it is in the part.
constexpr uint8_t AboveCountMask = 3;
constexpr uint8_t InPart = 4;

// The rings of neighbours across edges taken around the faces the grid's repair works on.
constexpr int32_t RepairMargin = 4;

// The parts a pass over that many records splits into; the results never depend on it.
size_t PassParts(size_t count, size_t workers) {
  return std::clamp<size_t>(count / PlanarCutPassGrain, 1, 4 * workers);
}

// The cut hands out up to three results: the shells above, those below, those on both sides.
constexpr size_t ResultCount = 3;

// Per part of RankGrain records, how many records of each result come before it, and one entry
// past the last part: a result's k-th record is found from its part, without a list of a
// result's records, which would take fresh pages for each.
constexpr size_t RankGrain = 4096;
using TResultRanks = std::vector<std::array<size_t, ResultCount>>;

// The ranks of the records below count, whose results(i) are a bit per result, counted on the
// workers.
template <class Results>
TResultRanks RankByResult(size_t count, size_t workers, const Results& results) {
  const size_t parts = (count + RankGrain - 1) / RankGrain;
  TResultRanks before(parts + 1);
  parallelparts::ForEachRange(parts, 1, workers, [&](size_t from, size_t to) {
    for (size_t p = from; p < to; ++p) {
      std::array<size_t, ResultCount> kept{};
      for (size_t i = p * RankGrain; i < std::min(count, (p + 1) * RankGrain); ++i) {
        const uint8_t bits = results(i);
        for (size_t r = 0; r < ResultCount; ++r) kept[r] += (bits >> r) & 1;
      }
      before[p + 1] = kept;
    }
  });
  for (size_t p = 0; p < parts; ++p)
    for (size_t r = 0; r < ResultCount; ++r) before[p + 1][r] += before[p][r];
  return before;
}

// Calls f(k, i) for the records i of result r ranked begin .. end - 1 (at most its count), in
// order.
template <class Results, class F>
void ForRanked(const TResultRanks& before, size_t r, size_t begin, size_t end,
               const Results& results, F&& f) {
  if (begin >= end) return;
  // The last part with at most `begin` records of the result before it holds the record ranked
  // begin, or its first one comes later.
  const auto after = std::upper_bound(before.begin(), before.end(), begin,
                                      [r](size_t k, const auto& counts) { return k < counts[r]; });
  const auto part = static_cast<size_t>(after - before.begin()) - 1;
  const auto bit = static_cast<uint8_t>(1 << r);
  size_t k = before[part][r];
  for (size_t i = part * RankGrain; k < end; ++i) {
    if ((results(i) & bit) == 0) continue;
    if (k >= begin) f(k, i);
    ++k;
  }
}

// Adds the bit to a record's results. Where other threads add to the same records (`shared`),
// atomically and only while the bit is missing, as the record's faces all reach it, which the
// workers would otherwise take from one another; a thread alone needs no atomic operation.
void AddResult(uint8_t& results, uint8_t bit, bool shared) {
  if (!shared) {
    results |= bit;
    return;
  }
  std::atomic_ref<uint8_t> held(results);
  if ((held.load(std::memory_order_relaxed) & bit) == 0)
    held.fetch_or(bit, std::memory_order_relaxed);
}

// Puts the value into an empty slot (-1) of a table and says so, or gives the value the slot
// holds. Atomically where other threads fill the table at once (`shared`).
bool Claim(int32_t& slot, int32_t value, int32_t& held, bool shared) {
  if (!shared) {
    held = slot;
    if (held != -1) return false;
    slot = value;
    return true;
  }
  held = -1;
  return std::atomic_ref<int32_t>(slot).compare_exchange_strong(held, value,
                                                                std::memory_order_relaxed);
}

// Resident pages of working arrays the cut is done with, kept to go under the results' records
// in place of fresh pages: a fresh page costs its first writer more than the record it holds
// (where the system runs in a virtual machine, that cost is paid one page after the other,
// however many workers write), and the records are all written before they are read.
class TSparePages {
public:
  TSparePages() = default;
  ~TSparePages() { Free(); }
  TSparePages(const TSparePages&) = delete;
  TSparePages& operator=(const TSparePages&) = delete;

  // Takes the pages of an array mapped on its own and leaves the array empty; the pages of an
  // array from the heap, or where the system cannot move them, are freed with it.
  template <class T>
  void Take(TUnset<T>& array) {
    const auto [pages, bytes] = largeblocks::TakePages(array);
    if (pages != nullptr) Pieces.emplace_back(static_cast<char*>(pages), bytes);
  }
  bool Empty() const { return Pieces.empty(); }
  // Moves the pages that fit under the mesh's records reserved last; the rest stay for the next.
  void HandTo(TQGM_BasicMesh& mesh) { mesh.TakeRecordPages(Pieces); }
  void Free() {
    for (const auto& [start, bytes] : Pieces) munmap(start, bytes);
    Pieces.clear();
  }

private:
  std::vector<TQGM_BasicMesh::TPagePiece> Pieces;
};

template <class T>
void ZeroOnWorkers(TUnset<T>& values, size_t workers) {
  parallelparts::ForEachRange(values.size(), PlanarCutPassGrain, workers,
                              [&](size_t begin, size_t end) {
    std::fill(values.begin() + static_cast<std::ptrdiff_t>(begin),
              values.begin() + static_cast<std::ptrdiff_t>(end), T{});
  });
}

int32_t NodeIndex(const TMeshNodeRecord* node) { return node->Tag; }

size_t PositionHash(const TVector3i& p) {
  uint64_t h = static_cast<uint32_t>(p.x);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(p.y);
  h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(p.z);
  return static_cast<size_t>((h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull);
}

}  // namespace

bool TFreePlaneMeshCutting::CutAroundPlane(TQGM_VirtualMesh& source, const TMMatrix* partMatrix,
                                           TGMPLibrary* gmp, float gridUnit, bool buildCaps,
                                           bool restrictToRectangle) {
  TPlaneCutStageClock clock(Times);
  const TQGM_MeshInformationHandler* information = source.GetInformationHandler();
  if (information != nullptr && information->GetCount() > 0) return false;
  const auto nodeCount = static_cast<size_t>(source.GetNodeCount());
  const auto edgeCount = static_cast<size_t>(source.GetEdgeCount());
  const auto faceCount = static_cast<size_t>(source.GetFaceCount());
  if (faceCount == 0) return false;
  const size_t workers = Workers;
  std::atomic<bool> fits{true};
  const auto misfit = [&fits] { fits.store(false, std::memory_order_relaxed); };
  const auto fitting = [&fits] { return fits.load(std::memory_order_relaxed); };

  // Every record live at its own index, every node with its index in its tag.
  parallelparts::ForEachRange(nodeCount, PlanarCutPassGrain, workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && fitting(); ++i)
      if (source.GetNode(static_cast<int32_t>(i))->Tag != static_cast<int32_t>(i)) misfit();
  });
  if (!fits.load()) return false;
  const auto ownNode = [&](const TMeshNodeRecord* node) {
    const int32_t tag = node->Tag;
    return tag >= 0 && static_cast<size_t>(tag) < nodeCount && source.GetNode(tag) == node;
  };
  // The nodes placed and in the plane's frame, as the whole mesh's grid takes them; their grid
  // points, a node on the plane lifted one unit onto the upper side (further on, some go one unit
  // down instead: LowersOffPlane), and their box.
  // Without a matrix the source's own positions are the placed ones, read where they are.
  TUnset<TVector3f> placed = Unset<TVector3f>(partMatrix != nullptr ? nodeCount : 0, workers);
  const auto placedAt = [&](size_t i) {
    return partMatrix != nullptr ? placed[i]
                                 : QGM_NodePosition(source.GetNode(static_cast<int32_t>(i)));
  };
  TUnset<TVector3f> positions = Unset<TVector3f>(nodeCount, workers);
  TUnset<TVector3i> points = Unset<TVector3i>(nodeCount, workers);
  // Per node three bytes in one array, which a large mesh maps on its own rather than have three
  // blocks of the heap faulted page by page: whether the node is lifted, whether an edge uses
  // it, whether another node is at its grid point. The last two start clear.
  TUnset<uint8_t> nodeBytes = Unset<uint8_t>(3 * nodeCount, workers);
  // The records each result uses, a bit per result: the source's nodes and edges that its faces
  // use, and the output's own nodes and edges, numbered after them (marked with the results).
  TUnset<uint8_t> recordResults = Unset<uint8_t>(nodeCount + edgeCount, workers);
  uint8_t* const nodeResults = recordResults.data();
  uint8_t* const edgeResults = nodeResults + nodeCount;
  // A worker alone marks the source's records as their faces are expected to go (below) in the
  // passes over nodes and edges: a node with the side it lies on, an edge with its first node's,
  // each node's edges counted; the part's records are marked again once the part is known.
  // Several workers mark them from the faces beside the part's cut.
  const bool markInPasses = workers == 1;
  TUnset<int32_t> nodeEdges = Unset<int32_t>(markInPasses ? nodeCount : 0, workers);
  uint8_t* const lifted = nodeBytes.data();
  uint8_t* const used = lifted + nodeCount;
  uint8_t* const merged = used + nodeCount;
  const TMMatrix inverse = Frame.Inverted();
  const size_t nodeParts = PassParts(nodeCount, workers);
  std::vector<TIntegerBox> boxes(nodeParts);
  // The lifted nodes' points by node index, kept apart: the results need no other node's.
  using TLiftedPoint = std::pair<size_t, TVector3i>;
  std::vector<std::vector<TLiftedPoint>> liftedParts(nodeParts);
  parallelparts::ForEachPart(nodeParts, workers, [&](size_t part) {
    const size_t begin = nodeCount * part / nodeParts;
    const size_t end = nodeCount * (part + 1) / nodeParts;
    // Kept here and stored once: the parts' boxes share cache lines, which writes at every node
    // would hand from worker to worker.
    TIntegerBox box{};
    for (size_t i = begin; i < end; ++i) {
      TVector3f p = QGM_NodePosition(source.GetNode(static_cast<int32_t>(i)));
      if (partMatrix != nullptr) {
        partMatrix->TransformXYZ(p.x, p.y, p.z);
        placed[i] = p;
      }
      inverse.TransformXYZ(p.x, p.y, p.z);
      positions[i] = p;
      TVector3i& q = points[i];
      // A point off the grid: the whole mesh's cut says so.
      if (!FindIntegerGridCoordinate(p.x, gridUnit, q.x) ||
          !FindIntegerGridCoordinate(p.y, gridUnit, q.y) ||
          !FindIntegerGridCoordinate(p.z, gridUnit, q.z))
        misfit();
      lifted[i] = q.z == 0 ? 1 : 0;
      used[i] = 0;
      merged[i] = 0;
      if (q.z == 0) {
        q.z = 1;
        liftedParts[part].emplace_back(i, q);
      }
      if (markInPasses) {
        nodeResults[i] = q.z >= 0 ? 1 : 2;
        nodeEdges[i] = 0;
      }
      if (i == begin) {
        box = {q.x, q.y, q.z, q.x, q.y, q.z};
      } else {
        box = {std::min(box.minX, q.x), std::min(box.minY, q.y), std::min(box.minZ, q.z),
               std::max(box.maxX, q.x), std::max(box.maxY, q.y), std::max(box.maxZ, q.z)};
      }
    }
    boxes[part] = box;
  });
  if (!fits.load()) return false;
  std::vector<TLiftedPoint> liftedPoints;
  for (const auto& list : liftedParts)
    liftedPoints.insert(liftedPoints.end(), list.begin(), list.end());
  std::vector<std::vector<TLiftedPoint>>().swap(liftedParts);
  TPlanarCutBorder border;
  border.Box = boxes.front();
  for (const TIntegerBox& box : boxes)
    border.Box = {std::min(border.Box.minX, box.minX), std::min(border.Box.minY, box.minY),
                  std::min(border.Box.minZ, box.minZ), std::max(border.Box.maxX, box.maxX),
                  std::max(border.Box.maxY, box.maxY), std::max(border.Box.maxZ, box.maxZ)};
  // A lifted node's place in the list, and its point.
  const auto liftedRank = [&liftedPoints](size_t i) {
    return static_cast<size_t>(std::lower_bound(liftedPoints.begin(), liftedPoints.end(), i,
                                                [](const TLiftedPoint& point, size_t index) {
                                                  return point.first < index;
                                                }) -
                               liftedPoints.begin());
  };
  const auto liftedPoint = [&](size_t i) -> TVector3i& {
    return liftedPoints[liftedRank(i)].second;
  };
  // Every edge with two faces (the face pass checks that they are the mesh's and run it in
  // opposite directions), none long enough to be refined. The nodes that edges use are marked.
  const float longEdge = gridUnit * LongEdgeGridUnits;
  parallelparts::ForEachRange(edgeCount, PlanarCutPassGrain, workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && fitting(); ++i) {
      const TMeshEdgeRecord* edge = source.GetEdge(static_cast<int32_t>(i));
      if (!QGM_IsLiveEdge(edge) || edge->Index != static_cast<int32_t>(i) ||
          !ownNode(edge->Node1) || !ownNode(edge->Node2) || edge->Face1 == nullptr ||
          edge->Face2 == nullptr || edge->Face1 == edge->Face2) {
        misfit();
        return;
      }
      const auto a = static_cast<size_t>(edge->Node1->Tag);
      const auto b = static_cast<size_t>(edge->Node2->Tag);
      const TVector3f d{positions[a].x - positions[b].x, positions[a].y - positions[b].y,
                        positions[a].z - positions[b].z};
      if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) >= longEdge) misfit();
      std::atomic_ref<uint8_t>(used[a]).store(1, std::memory_order_relaxed);
      std::atomic_ref<uint8_t>(used[b]).store(1, std::memory_order_relaxed);
      if (markInPasses) {
        edgeResults[i] = nodeResults[a];
        ++nodeEdges[a];
        ++nodeEdges[b];
      }
    }
  });
  if (!fits.load()) return false;
  TSparePages spare;
  spare.Take(positions);
  parallelparts::ForEachRange(nodeCount, PlanarCutPassGrain, workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && fitting(); ++i)
      if (std::atomic_ref<uint8_t>(used[i]).load(std::memory_order_relaxed) == 0) misfit();
  });
  if (!fits.load()) return false;

  // Nodes at one grid point, which the grid merges: each found by the one after it in a
  // table of node indexes by point, open addressing, filled on the workers.
  std::atomic<bool> anyMerged{false};
  {
    int32_t bits = 1;
    while ((size_t{1} << bits) < 2 * nodeCount) ++bits;
    const size_t mask = (size_t{1} << bits) - 1;
    TUnset<int32_t> table = Unset<int32_t>(mask + 1, workers);
    parallelparts::ForEachRange(table.size(), PlanarCutPassGrain, workers,
                                [&](size_t begin, size_t end) {
      std::fill(table.begin() + static_cast<std::ptrdiff_t>(begin),
                table.begin() + static_cast<std::ptrdiff_t>(end), -1);
    });
    parallelparts::ForEachRange(nodeCount, PlanarCutPassGrain, workers,
                                [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const TVector3i p = points[i];
        size_t slot = PositionHash(p) >> (64 - bits);
        for (;;) {
          int32_t held = -1;
          if (Claim(table[slot], static_cast<int32_t>(i), held, workers > 1)) break;
          const TVector3i q = points[static_cast<size_t>(held)];
          if (p.x == q.x && p.y == q.y && p.z == q.z) {
            std::atomic_ref<uint8_t>(merged[i]).store(1, std::memory_order_relaxed);
            std::atomic_ref<uint8_t>(merged[static_cast<size_t>(held)])
                .store(1, std::memory_order_relaxed);
            anyMerged.store(true, std::memory_order_relaxed);
            break;
          }
          slot = (slot + 1) & mask;
        }
      }
    });
    spare.Take(table);
  }
  if (!fits.load()) return false;

  // Every face proper, held by its edges and of an area on the grid; its count of corners
  // above the plane. The crossing faces in order.
  TUnset<uint8_t> faceClass = Unset<uint8_t>(faceCount, workers);
  const size_t faceParts = PassParts(faceCount, workers);
  std::vector<std::vector<int32_t>> crossedParts(faceParts), repairedParts(faceParts);
  // The faces at nodes on the plane, kept apart until those nodes' side is known.
  std::vector<std::vector<int32_t>> atPlaneParts(faceParts);
  const bool anyLifted = !liftedPoints.empty();
  TUnset<uint8_t> forward = Unset<uint8_t>(2 * edgeCount, workers);
  std::atomic<bool> anyAbove{false}, anyBelow{false};
  // A face's class from its corners' points: whether the grid's repair works on it, its count
  // of corners above the plane and whether it crosses.
  const auto classify = [&](size_t j, const int32_t (&corners)[3], size_t part, bool& above,
                            bool& below) {
    const TVector3i& a = points[static_cast<size_t>(corners[0])];
    const TVector3i& b = points[static_cast<size_t>(corners[1])];
    const TVector3i& c = points[static_cast<size_t>(corners[2])];
    const int64_t ux = int64_t{b.x} - a.x, uy = int64_t{b.y} - a.y, uz = int64_t{b.z} - a.z;
    const int64_t vx = int64_t{c.x} - a.x, vy = int64_t{c.y} - a.y, vz = int64_t{c.z} - a.z;
    // The grid's repair works on a face without area and on every face at a merged node.
    if ((uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0) ||
        (anyMerged.load(std::memory_order_relaxed) &&
         (merged[static_cast<size_t>(corners[0])] != 0 ||
          merged[static_cast<size_t>(corners[1])] != 0 ||
          merged[static_cast<size_t>(corners[2])] != 0)))
      repairedParts[part].push_back(static_cast<int32_t>(j));
    const uint8_t count =
        static_cast<uint8_t>((a.z >= 0 ? 1 : 0) + (b.z >= 0 ? 1 : 0) + (c.z >= 0 ? 1 : 0));
    faceClass[j] = count;
    above = above || count != 0;
    below = below || count != 3;
    if (count == 1 || count == 2) crossedParts[part].push_back(static_cast<int32_t>(j));
  };
  parallelparts::ForEachPart(faceParts, workers, [&](size_t part) {
    bool above = false, below = false;
    for (size_t j = faceCount * part / faceParts; j < faceCount * (part + 1) / faceParts && fitting();
         ++j) {
      const TMeshFaceRecord* face = source.GetFace(static_cast<int32_t>(j));
      if (!QGM_IsLiveFace(face) || face->Index != static_cast<int32_t>(j) ||
          !QGM_IsFaceValid(face)) {
        misfit();
        return;
      }
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      // Per edge and face slot whether the face runs the edge from Node1 to Node2: one of the
      // two, where the mesh is consistently oriented. Each slot is written by its own face.
      for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
        if (edge->Index < 0 || static_cast<size_t>(edge->Index) >= edgeCount ||
            source.GetEdge(edge->Index) != edge || (edge->Face1 != face && edge->Face2 != face)) {
          misfit();
          return;
        }
        const TMeshNodeRecord* n1 = edge->Node1;
        const TMeshNodeRecord* n2 = edge->Node2;
        forward[2 * static_cast<size_t>(edge->Index) + (edge->Face1 == face ? 0 : 1)] =
            (n1 == nodes[0] && n2 == nodes[1]) || (n1 == nodes[1] && n2 == nodes[2]) ||
                    (n1 == nodes[2] && n2 == nodes[0])
                ? 1
                : 0;
      }
      const int32_t corners[3] = {NodeIndex(nodes[0]), NodeIndex(nodes[1]), NodeIndex(nodes[2])};
      // A face at a node on the plane waits until the faces in the plane have said where such
      // nodes go (below); those nodes stand one unit up until then.
      if (anyLifted && (points[static_cast<size_t>(corners[0])].z == 1 ||
                        points[static_cast<size_t>(corners[1])].z == 1 ||
                        points[static_cast<size_t>(corners[2])].z == 1) &&
          (lifted[static_cast<size_t>(corners[0])] != 0 ||
           lifted[static_cast<size_t>(corners[1])] != 0 ||
           lifted[static_cast<size_t>(corners[2])] != 0)) {
        atPlaneParts[part].push_back(static_cast<int32_t>(j));
        continue;
      }
      classify(j, corners, part, above, below);
    }
    if (above) anyAbove.store(true, std::memory_order_relaxed);
    if (below) anyBelow.store(true, std::memory_order_relaxed);
  });
  if (!fits.load()) return false;
  // Every face held by its three edges and every edge holding two: with three faces to every
  // two edges, the edges hold the mesh's faces and nothing else.
  if (3 * faceCount != 2 * edgeCount) return false;
  parallelparts::ForEachRange(edgeCount, PlanarCutPassGrain, workers,
                              [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && fitting(); ++i)
      if (forward[2 * i] == forward[2 * i + 1]) misfit();
  });
  if (!fits.load()) return false;
  spare.Take(forward);
  // The nodes on the plane that go down instead, as the whole mesh's faces at them decide
  // (LowersOffPlane); the part's cut is told, as it holds only some of those faces. Every face
  // at a node on the plane waits among them, and they are then classified.
  std::vector<int32_t> atPlane;
  for (const auto& list : atPlaneParts) atPlane.insert(atPlane.end(), list.begin(), list.end());
  std::vector<std::vector<int32_t>>().swap(atPlaneParts);
  if (!atPlane.empty()) {
    // Every face of a node on the plane is among them: a node none of whose faces marks it
    // reaches above nowhere.
    std::vector<uint8_t> marks(liftedPoints.size(), 0);
    for (const int32_t j : atPlane) {
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(source.GetFace(j), corners[0], corners[1], corners[2]);
      const size_t c[3] = {static_cast<size_t>(corners[0]->Tag),
                           static_cast<size_t>(corners[1]->Tag),
                           static_cast<size_t>(corners[2]->Tag)};
      uint8_t mark = 0;
      if (lifted[c[0]] != 0 && lifted[c[1]] != 0 && lifted[c[2]] != 0)
        mark = PlaneFaceMaterial(points[c[0]].x, points[c[0]].y, points[c[1]].x, points[c[1]].y,
                                 points[c[2]].x, points[c[2]].y);
      else
        for (const size_t i : c)
          if (lifted[i] == 0 && points[i].z > 0) mark = PlaneFaceReachesAbove;
      if (mark == 0) continue;
      for (const size_t i : c)
        if (lifted[i] != 0) marks[liftedRank(i)] |= mark;
    }
    for (size_t k = 0; k < liftedPoints.size(); ++k) {
      if (!LowersOffPlane(marks[k])) continue;
      const size_t i = liftedPoints[k].first;
      liftedPoints[k].second.z = -1;
      points[i].z = -1;
      if (markInPasses) nodeResults[i] = 2;
      border.Box.minZ = std::min(border.Box.minZ, -1);
    }
    // Every edge of a node that went down is an edge of a face at the plane: the pass over the
    // edges marked it with the node's old side.
    if (markInPasses)
      for (const int32_t j : atPlane) {
        const TMeshFaceRecord* face = source.GetFace(j);
        for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
          edgeResults[static_cast<size_t>(edge->Index)] =
              nodeResults[static_cast<size_t>(edge->Node1->Tag)];
      }
    const size_t planeFaceParts = PassParts(atPlane.size(), workers);
    crossedParts.resize(faceParts + planeFaceParts);
    repairedParts.resize(faceParts + planeFaceParts);
    parallelparts::ForEachPart(planeFaceParts, workers, [&](size_t part) {
      bool above = false, below = false;
      for (size_t k = atPlane.size() * part / planeFaceParts;
           k < atPlane.size() * (part + 1) / planeFaceParts; ++k) {
        TMeshNodeRecord* nodes[3];
        QGM_GetFaceNodes(source.GetFace(atPlane[k]), nodes[0], nodes[1], nodes[2]);
        const int32_t corners[3] = {NodeIndex(nodes[0]), NodeIndex(nodes[1]),
                                    NodeIndex(nodes[2])};
        classify(static_cast<size_t>(atPlane[k]), corners, faceParts + part, above, below);
      }
      if (above) anyAbove.store(true, std::memory_order_relaxed);
      if (below) anyBelow.store(true, std::memory_order_relaxed);
    });
  }
  spare.Take(points);
  clock.Lap(&TPlaneCutStageTimes::Grid);

  // The part: the crossing faces and their neighbours, their edges and nodes, in source order.
  std::vector<int32_t> partFaces;
  // Takes a face into the part once; those taken are also added to `taken` where given.
  const auto take = [&](int32_t j, std::vector<int32_t>* taken) {
    if ((faceClass[static_cast<size_t>(j)] & InPart) != 0) return;
    faceClass[static_cast<size_t>(j)] |= InPart;
    partFaces.push_back(j);
    if (taken != nullptr) taken->push_back(j);
  };
  const auto takeNeighbours = [&](int32_t j, std::vector<int32_t>* taken) {
    const TMeshFaceRecord* face = source.GetFace(j);
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
      for (const TMeshFaceRecord* next : {edge->Face1, edge->Face2}) take(next->Index, taken);
  };
  for (const auto& crossed : crossedParts)
    for (const int32_t j : crossed) takeNeighbours(j, nullptr);
  crossedParts.clear();
  // The faces the grid's repair may change, with rings of their neighbours around them: the
  // part repairs them as the whole mesh's grid would, as long as the repair stays inside (the
  // part's cut checks that it does).
  std::vector<int32_t> ring;
  for (const auto& repaired : repairedParts)
    for (const int32_t j : repaired) take(j, &ring);
  repairedParts.clear();
  for (int32_t layer = 0; layer < RepairMargin && !ring.empty(); ++layer) {
    std::vector<int32_t> next;
    for (const int32_t j : ring) takeNeighbours(j, &next);
    ring = std::move(next);
  }
  std::sort(partFaces.begin(), partFaces.end());
  const auto outside = [&](const TMeshFaceRecord* face) {
    return (faceClass[static_cast<size_t>(face->Index)] & InPart) == 0;
  };
  // The side of a source face, 1 above and 2 below: none for a face of the part.
  const auto sourceSide = [&](size_t j) -> uint8_t {
    const uint8_t kind = faceClass[j];
    if ((kind & InPart) != 0) return 0;
    const uint8_t above = kind & AboveCountMask;
    return above == 3 ? 1 : (above == 0 ? 2 : 0);
  };
  // The result of a shell with these sides: the upper, the lower, the one of both, or none.
  const auto resultOfSides = [](uint8_t sides) -> int8_t {
    return sides == 3 ? 2 : (sides == 1 ? 0 : (sides == 2 ? 1 : -1));
  };
  // A result as its bit in the records' marks; none has no bit.
  const auto bitOf = [](int8_t result) {
    return static_cast<uint8_t>(result < 0 ? 0 : 1 << result);
  };
  // The result a source face goes to where no shell reaches both sides of the plane: none for a
  // face of the part, the upper one for a face above, the lower one for a face below.
  const auto expectedResult = [&](size_t j) { return resultOfSides(sourceSide(j)); };
  // Marks the records of the source's faces with the faces' results (-1: in none).
  const auto markSources = [&](const auto& resultOfFace, size_t threads) {
    ZeroOnWorkers(recordResults, threads);
    const bool shared = threads > 1;
    parallelparts::ForEachRange(faceCount, PlanarCutPassGrain, threads,
                                [&](size_t begin, size_t end) {
      for (size_t j = begin; j < end; ++j) {
        const uint8_t bit = bitOf(resultOfFace(j));
        if (bit == 0) continue;
        const TMeshFaceRecord* face = source.GetFace(static_cast<int32_t>(j));
        for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
          AddResult(edgeResults[static_cast<size_t>(edge->Index)], bit, shared);
          for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2})
            AddResult(nodeResults[static_cast<size_t>(node->Tag)], bit, shared);
        }
      }
    });
  };
  std::vector<int32_t> partNodes, partEdges;
  for (const int32_t j : partFaces) {
    const TMeshFaceRecord* face = source.GetFace(j);
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
      partEdges.push_back(edge->Index);
      partNodes.push_back(edge->Node1->Tag);
      partNodes.push_back(edge->Node2->Tag);
    }
  }
  for (std::vector<int32_t>* list : {&partNodes, &partEdges}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  const auto partIndex = [](const std::vector<int32_t>& list, int32_t index) {
    return static_cast<int32_t>(std::lower_bound(list.begin(), list.end(), index) - list.begin());
  };

  // The results: per result, the ranks of the source's records in it, the source's records
  // first in their order, then the output's own.
  TResultRanks faceRanks, nodeRanks, edgeRanks;
  TUnset<int32_t> nodeMap, edgeMap;
  const auto nodeResultsAt = [nodeResults](size_t i) { return nodeResults[i]; };
  const auto edgeResultsAt = [edgeResults](size_t i) { return edgeResults[i]; };
  const auto rankRecords = [&](const auto& faceBits, size_t threads) {
    faceRanks = RankByResult(faceCount, threads, faceBits);
    nodeRanks = RankByResult(nodeCount, threads, nodeResultsAt);
    edgeRanks = RankByResult(edgeCount, threads, edgeResultsAt);
    nodeMap = Unset<int32_t>(nodeCount, workers);
    edgeMap = Unset<int32_t>(edgeCount, workers);
  };
  const auto expectedBits = [&](size_t j) { return bitOf(expectedResult(j)); };
  // A result's mesh with room for these records, on the spare pages that fit; those it leaves
  // are freed for the last result made. Made beside the part's cut, its records are mapped from
  // the system even without spare pages: the heap of a thread of its own would keep them once
  // freed.
  const auto makeResult = [&](size_t nodes, size_t edges, size_t faces, bool last,
                              bool beside) {
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    // An information handler without information, as the whole mesh's grid hands on.
    mesh->NeedInformationHandler()->PrepareMerge(TQGM_MeshInformationHandler(), 0);
    const bool spared = !spare.Empty();
    mesh->ReserveRecords(static_cast<int32_t>(nodes), static_cast<int32_t>(edges),
                         static_cast<int32_t>(faces), spared || beside, workers == 1);
    if (spared) spare.HandTo(*mesh);
    if (last) spare.Free();
    return mesh;
  };
  const TMMatrix& frame = Frame;
  // The source's records of a result: a node the plane left alone goes back where it was; a
  // lifted one from the grid through the frame, as the whole mesh's cut takes it. Each face
  // linked to its edges where linking the faces one by one in order puts it: in Face1 where the
  // edge's other face comes later or there is none, else in Face2. The face of the part across a
  // border edge comes after every face of the source; a source face across an edge is in the
  // same shell, so in this result, whose faces keep the source's order: it comes later where its
  // index is larger.
  const auto link = [](TMeshFaceRecord* face, TMeshEdgeRecord* edge, bool first) {
    (first ? edge->Face1 : edge->Face2) = face;
  };
  const auto fillSource = [&](size_t result, TQGM_BasicMesh& target, size_t threadCount,
                              const auto& faceBits) {
    const auto threads = static_cast<int32_t>(threadCount);
    target.FillNodes(static_cast<int32_t>(nodeRanks.back()[result]), threads,
                     [&](int32_t begin, int32_t end) {
      ForRanked(nodeRanks, result, static_cast<size_t>(begin), static_cast<size_t>(end),
                nodeResultsAt, [&](size_t k, size_t i) {
        nodeMap[i] = static_cast<int32_t>(k);
        TMeshNodeRecord* node = target.GetNode(static_cast<int32_t>(k));
        if (lifted[i] == 0) {
          const TVector3f p = placedAt(i);
          node->X = p.x;
          node->Y = p.y;
          node->Z = p.z;
          return;
        }
        const TVector3i& q = liftedPoint(i);
        node->X = static_cast<float>(q.x) * gridUnit;
        node->Y = static_cast<float>(q.y) * gridUnit;
        node->Z = static_cast<float>(q.z) * gridUnit;
        frame.TransformXYZ(node->X, node->Y, node->Z);
      });
    });
    target.FillEdges(static_cast<int32_t>(edgeRanks.back()[result]), threads,
                     [&](int32_t begin, int32_t end) {
      ForRanked(edgeRanks, result, static_cast<size_t>(begin), static_cast<size_t>(end),
                edgeResultsAt, [&](size_t k, size_t i) {
        edgeMap[i] = static_cast<int32_t>(k);
        TMeshEdgeRecord* edge = target.GetEdge(static_cast<int32_t>(k));
        const TMeshEdgeRecord* from = source.GetEdge(static_cast<int32_t>(i));
        edge->Node1 = target.GetNode(nodeMap[static_cast<size_t>(from->Node1->Tag)]);
        edge->Node2 = target.GetNode(nodeMap[static_cast<size_t>(from->Node2->Tag)]);
      });
    });
    target.FillFaces(
        static_cast<int32_t>(faceRanks.back()[result]), threads,
        [&](int32_t begin, int32_t end) {
          ForRanked(faceRanks, result, static_cast<size_t>(begin), static_cast<size_t>(end),
                    faceBits, [&](size_t k, size_t j) {
            TMeshFaceRecord* face = target.GetFace(static_cast<int32_t>(k));
            TMeshEdgeRecord** slots[3] = {&face->Edge1, &face->Edge2, &face->Edge3};
            const TMeshFaceRecord* from = source.GetFace(static_cast<int32_t>(j));
            const TMeshEdgeRecord* edges3[3] = {from->Edge1, from->Edge2, from->Edge3};
            for (int s = 0; s < 3; ++s) {
              const TMeshEdgeRecord* edge = edges3[s];
              TMeshEdgeRecord* to = target.GetEdge(edgeMap[static_cast<size_t>(edge->Index)]);
              *slots[s] = to;
              const TMeshFaceRecord* other = edge->Face1 == from ? edge->Face2 : edge->Face1;
              link(face, to, !outside(other) || from->Index < other->Index);
            }
          });
        },
        true);
  };

  // On several workers, while this thread cuts the part: the source's records marked as their
  // faces are expected to go, and the results made of them, each of the part's nodes foreseen in
  // the result of its side where the part's grid copy keeps it once repaired (the cut keeps the
  // nodes it is given). Once the part is cut, the shells check that every face went as expected
  // and the output's faces that they use the part's records as foreseen; where they do not, the
  // results are made again.
  std::vector<uint8_t> partNodeMarks, partNodeSides;
  std::array<std::unique_ptr<TQGM_BasicMesh>, ResultCount> made;
  bool prepared = false;
  const bool foresee = anyAbove.load() && anyBelow.load();
  // Per part node whether the repaired grid copy keeps it; none where the cut stopped before.
  std::promise<std::vector<uint8_t>> keptPromise;
  std::future<std::vector<uint8_t>> kept = keptPromise.get_future();
  bool keptTold = false;
  const auto tellKept = [&](std::vector<uint8_t> nodes) {
    if (keptTold) return;
    keptTold = true;
    keptPromise.set_value(std::move(nodes));
  };
  const auto prepare = [&] {
    const size_t threads = workers - 1;
    const std::vector<uint8_t> keeps = kept.get();
    if (keeps.size() != partNodes.size()) return;
    partNodeMarks.resize(partNodes.size());
    partNodeSides.resize(partNodes.size());
    for (size_t k = 0; k < partNodes.size(); ++k) {
      const auto i = static_cast<size_t>(partNodes[k]);
      // The side the node pass gave it, worked out the same way.
      TVector3f p = placedAt(i);
      inverse.TransformXYZ(p.x, p.y, p.z);
      int32_t z = 0;
      FindIntegerGridCoordinate(p.z, gridUnit, z);
      if (lifted[i] != 0) z = liftedPoint(i).z;
      partNodeMarks[k] = nodeResults[i];
      partNodeSides[k] = keeps[k] != 0 ? (z >= 0 ? 1 : 2) : 0;
      nodeResults[i] |= partNodeSides[k];
    }
    rankRecords(expectedBits, threads);
    size_t last = 0;
    const auto any = [&](size_t result) {
      return faceRanks.back()[result] > 0 || nodeRanks.back()[result] > 0 ||
             edgeRanks.back()[result] > 0;
    };
    for (size_t result = 0; result < ResultCount; ++result)
      if (any(result)) last = result;
    for (size_t result = 0; result < ResultCount; ++result) {
      if (!any(result)) continue;
      made[result] = makeResult(nodeRanks.back()[result], edgeRanks.back()[result],
                                faceRanks.back()[result], result == last, true);
      fillSource(result, *made[result], threads, expectedBits);
    }
    prepared = true;
  };
  std::future<void> beside;
  if (workers > 1) {
    try {
      beside = std::async(std::launch::async, [&] {
        markSources(expectedResult, workers - 1);
        if (foresee) prepare();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the records are marked after the part's cut, as on one worker.
    }
  }
  const bool marked = beside.valid() || markInPasses;
  // The beside waits for the part's repair, which a cut that ends before it never tells.
  const TScopeGuard untold([&] { tellKept({}); });
  if (markInPasses) {
    // Off the part, a node's faces and an edge's are all outside it, on the node's side. A part
    // edge is used where a face outside the part holds it. A part node is used where it has
    // more faces than the part's: its faces are as many as its edges, as every edge holds two
    // faces and every face holds two edges at each corner.
    for (const int32_t i : partEdges) {
      const TMeshEdgeRecord* edge = source.GetEdge(i);
      if (!outside(edge->Face1) && !outside(edge->Face2)) edgeResults[static_cast<size_t>(i)] = 0;
    }
    std::vector<int32_t> partUses(partNodes.size(), 0);
    for (const int32_t j : partFaces) {
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(source.GetFace(j), corners[0], corners[1], corners[2]);
      for (const TMeshNodeRecord* node : corners)
        ++partUses[static_cast<size_t>(partIndex(partNodes, node->Tag))];
    }
    for (size_t k = 0; k < partNodes.size(); ++k)
      if (nodeEdges[static_cast<size_t>(partNodes[k])] == partUses[k])
        nodeResults[static_cast<size_t>(partNodes[k])] = 0;
  }
  TQGM_BasicMesh part;
  part.ReserveRecords(static_cast<int32_t>(partNodes.size()),
                      static_cast<int32_t>(partEdges.size()),
                      static_cast<int32_t>(partFaces.size()));
  std::vector<TVector3f> partPositions;
  partPositions.reserve(partNodes.size());
  for (const int32_t i : partNodes) {
    TVector3f p = placedAt(static_cast<size_t>(i));
    inverse.TransformXYZ(p.x, p.y, p.z);
    TMeshNodeRecord* node = part.AddNode();
    node->X = p.x;
    node->Y = p.y;
    node->Z = p.z;
    partPositions.push_back(p);
  }
  border.Held.reserve(partEdges.size());
  for (const int32_t i : partEdges) {
    const TMeshEdgeRecord* edge = source.GetEdge(i);
    part.AddEdge(part.GetNode(partIndex(partNodes, edge->Node1->Tag)),
                 part.GetNode(partIndex(partNodes, edge->Node2->Tag)));
    const bool inside = (faceClass[static_cast<size_t>(edge->Face1->Index)] & InPart) != 0 &&
                        (faceClass[static_cast<size_t>(edge->Face2->Index)] & InPart) != 0;
    border.Held.push_back(inside ? 0 : 1);
  }
  for (const int32_t j : partFaces) {
    const TMeshFaceRecord* face = source.GetFace(j);
    part.AddFace(part.GetEdge(partIndex(partEdges, face->Edge1->Index)),
                 part.GetEdge(partIndex(partEdges, face->Edge2->Index)),
                 part.GetEdge(partIndex(partEdges, face->Edge3->Index)));
  }
  border.Lowered.assign(partNodes.size(), 0);
  for (size_t k = 0; k < partNodes.size(); ++k) {
    const auto i = static_cast<size_t>(partNodes[k]);
    if (lifted[i] != 0 && liftedPoint(i).z < 0) border.Lowered[k] = 1;
  }
  auto grid = std::make_unique<TIntegerMesh>(part, partPositions, gridUnit);
  border.Positions = std::move(partPositions);
  if (beside.valid() && foresee)
    border.Repaired = [&](const TIntegerMesh& repaired) {
      std::vector<uint8_t> nodes(partNodes.size(), 0);
      for (int32_t i = 0; i < repaired.GetEdgeCount(); ++i) {
        const TIntegerMeshEdge* edge = repaired.GetEdge(i);
        if (!IsIntegerEdgeValid(edge)) continue;
        for (const TIntegerMeshNode* node : {edge->node1, edge->node2})
          if (node->index >= 0 && static_cast<size_t>(node->index) < nodes.size())
            nodes[static_cast<size_t>(node->index)] = 1;
      }
      tellKept(std::move(nodes));
    };
  clock.Lap(&TPlaneCutStageTimes::Classification);
  Cutting = std::make_unique<TQGM_PlanarCutting>(
      std::move(grid), gmp, buildCaps, restrictToRectangle, Cells(HalfWidth, gridUnit),
      Cells(HalfHeight, gridUnit), std::move(border), workers, Times);
  clock = TPlaneCutStageClock(Times);
  tellKept({});
  if (beside.valid()) beside.get();
  if (!Cutting->IsPartJoinable()) return false;
  const bool bothSides = anyAbove.load() && anyBelow.load();
  Cutting->SetWholeMeshSides(anyAbove.load(), anyBelow.load());
  if (!bothSides) return true;

  const TQGM_BasicMesh& output = Cutting->GetPartOutput();
  const auto outputFaces = static_cast<size_t>(output.GetFaceCount());
  const size_t members = faceCount + outputFaces;
  TUnset<int8_t> resultOf = Unset<int8_t>(members, workers);
  std::atomic<bool> markedAsExpected{true};
  // The side of a face, 1 above and 2 below (0: neither): a source face's from its corners, none
  // for a face of the part; an output face's from its tag, none where it is not live.
  const auto sideOf = [&](size_t m) -> uint8_t {
    if (m < faceCount) return sourceSide(m);
    const int32_t face = static_cast<int32_t>(m - faceCount);
    if (!QGM_IsLiveFace(output.GetFace(face))) return 0;
    const int32_t tag = Cutting->GetPartFaceTag(face);
    if (tag == PlanarCutUpperSide || tag == PlanarCutUpperCap || tag == PlanarCutUpperStitched)
      return 1;
    if (tag == PlanarCutLowerSide || tag == PlanarCutLowerCap || tag == PlanarCutLowerStitched)
      return 2;
    return 0;
  };
  // A border edge's side outside the part, for the output faces on it: the part's edge at `k`
  // in the output, or nullptr; the face outside, or nullptr.
  const auto borderAt = [&](size_t k, const TMeshFaceRecord*& rest) -> const TMeshEdgeRecord* {
    rest = nullptr;
    const TMeshEdgeRecord* edge = Cutting->GetPartEdge(static_cast<int32_t>(k));
    if (edge == nullptr) return nullptr;
    const TMeshEdgeRecord* from = source.GetEdge(partEdges[k]);
    const TMeshFaceRecord* face = outside(from->Face1) ? from->Face1 : from->Face2;
    if (outside(face)) rest = face;
    return edge;
  };

  // The output's own shells first, joined across its edges. A shell of the whole reaches both
  // sides of the plane only through the output: a face outside the part lies on one side, and
  // meets across its edges only faces on that side, as every face with corners on both sides is
  // in the part with its neighbours. So where every output shell lies on one side, and so does
  // every face outside the part that it meets across a border edge, each shell of the whole lies
  // on one side: a face outside the part goes to its own side's result, as expected, and the
  // source's faces need no joining.
  bool oneSided = true;
  {
    TSmallestRootSets shells(static_cast<int32_t>(outputFaces));
    std::vector<std::pair<int32_t, uint8_t>> met;
    for (size_t k = 0; k < partEdges.size(); ++k) {
      const TMeshFaceRecord* rest = nullptr;
      const TMeshEdgeRecord* edge = borderAt(k, rest);
      if (edge == nullptr || rest == nullptr) continue;
      // The output's faces on the edge are joined below, across it.
      for (const TMeshFaceRecord* face : {edge->Face1, edge->Face2})
        if (QGM_IsLiveFace(face))
          met.emplace_back(face->Index, sideOf(static_cast<size_t>(rest->Index)));
    }
    for (size_t i = 0; i < outputFaces; ++i) {
      const TMeshFaceRecord* face = output.GetFace(static_cast<int32_t>(i));
      if (!QGM_IsLiveFace(face)) continue;
      for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
        for (const TMeshFaceRecord* next : {edge->Face1, edge->Face2})
          if (next != nullptr && next != face && QGM_IsLiveFace(next))
            shells.Join(face->Index, next->Index);
    }
    std::vector<uint8_t> sides(outputFaces, 0);
    for (size_t i = 0; i < outputFaces; ++i)
      sides[static_cast<size_t>(shells.Find(static_cast<int32_t>(i)))] |= sideOf(faceCount + i);
    for (const auto& [face, side] : met) sides[static_cast<size_t>(shells.Find(face))] |= side;
    oneSided = std::find(sides.begin(), sides.end(), uint8_t{3}) == sides.end();
    if (oneSided)
      for (size_t i = 0; i < outputFaces; ++i)
        resultOf[faceCount + i] =
            QGM_IsLiveFace(output.GetFace(static_cast<int32_t>(i)))
                ? resultOfSides(sides[static_cast<size_t>(shells.Find(static_cast<int32_t>(i)))])
                : int8_t{-1};
  }
  if (!oneSided) {
    // The shells of the whole: the source's faces outside the part joined across their edges,
    // the part's output faces across theirs, and both across the part's border edges. Keyed by
    // the smallest member, numbering the source's faces first and the output's after them.
    TSmallestRootSets shells(static_cast<int32_t>(members));
    parallelparts::ForEachRange(edgeCount, PlanarCutPassGrain, workers,
                                [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const TMeshEdgeRecord* edge = source.GetEdge(static_cast<int32_t>(i));
        if (outside(edge->Face1) && outside(edge->Face2))
          shells.Join(edge->Face1->Index, edge->Face2->Index);
      }
    });
    const auto member = [faceCount](const TMeshFaceRecord* face) {
      return static_cast<int32_t>(faceCount) + face->Index;
    };
    for (size_t k = 0; k < partEdges.size(); ++k) {
      const TMeshFaceRecord* rest = nullptr;
      const TMeshEdgeRecord* edge = borderAt(k, rest);
      if (edge == nullptr || rest == nullptr) continue;
      for (const TMeshFaceRecord* face : {edge->Face1, edge->Face2})
        if (QGM_IsLiveFace(face)) shells.Join(member(face), rest->Index);
    }
    for (size_t i = 0; i < outputFaces; ++i) {
      const TMeshFaceRecord* face = output.GetFace(static_cast<int32_t>(i));
      if (!QGM_IsLiveFace(face)) continue;
      for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3})
        for (const TMeshFaceRecord* next : {edge->Face1, edge->Face2})
          if (next != nullptr && next != face && QGM_IsLiveFace(next))
            shells.Join(member(face), member(next));
    }
    // Per shell key: 1 where a face of the shell lies above, 2 where one lies below.
    TUnset<uint8_t> sides = Unset<uint8_t>(members, workers);
    ZeroOnWorkers(sides, workers);
    const auto live = [&](size_t m) {
      return m < faceCount ? (faceClass[m] & InPart) == 0
                           : QGM_IsLiveFace(output.GetFace(static_cast<int32_t>(m - faceCount)));
    };
    parallelparts::ForEachRange(members, PlanarCutPassGrain, workers,
                                [&](size_t begin, size_t end) {
      for (size_t m = begin; m < end; ++m) {
        const uint8_t side = sideOf(m);
        if (side == 0) continue;
        // Written only while the bit is missing: the faces of one shell all reach one key, which
        // the workers would otherwise take from one another at every face.
        std::atomic_ref<uint8_t> key(sides[static_cast<size_t>(shells.Find(static_cast<int32_t>(m)))]);
        if ((key.load(std::memory_order_relaxed) & side) != side)
          key.fetch_or(side, std::memory_order_relaxed);
      }
    });
    parallelparts::ForEachRange(members, PlanarCutPassGrain, workers,
                                [&](size_t begin, size_t end) {
      for (size_t m = begin; m < end; ++m) {
        int8_t result = -1;
        if (live(m)) {
          const uint8_t side = sides[static_cast<size_t>(shells.Find(static_cast<int32_t>(m)))];
          result = resultOfSides(side);
        }
        resultOf[m] = result;
        if (marked && m < faceCount && result != expectedResult(m))
          markedAsExpected.store(false, std::memory_order_relaxed);
      }
    });
    spare.Take(sides);
  }
  clock.Lap(&TPlaneCutStageTimes::Shells);
  // A source face's result: as expected where the output's shells settled it.
  const auto sourceResult = [&](size_t j) { return oneSided ? expectedResult(j) : resultOf[j]; };

  // The output's records of the part's nodes and border edges stand for the source's.
  const auto partNodeCount = static_cast<int32_t>(partNodes.size());
  std::vector<int32_t> heldSource(static_cast<size_t>(output.GetEdgeCount()), -1);
  for (size_t k = 0; k < partEdges.size(); ++k) {
    const TMeshEdgeRecord* edge = Cutting->GetPartEdge(static_cast<int32_t>(k));
    const TMeshEdgeRecord* from = source.GetEdge(partEdges[k]);
    if (edge != nullptr && (outside(from->Face1) || outside(from->Face2)))
      heldSource[static_cast<size_t>(edge->Index)] = partEdges[k];
  }
  // The results made beside the part's cut hold where every source face went as expected and
  // the output's faces use the part's nodes and border edges as foreseen.
  bool held = prepared;
  if (!marked || !markedAsExpected.load()) {
    markSources(sourceResult, workers);
    if (marked && Times != nullptr) Times->MarkedAgain = true;
    held = false;
  } else if (prepared) {
    for (size_t k = 0; k < partNodes.size(); ++k)
      nodeResults[static_cast<size_t>(partNodes[k])] = partNodeMarks[k];
  }
  std::array<std::vector<int32_t>, ResultCount> cutFacesOf, ownNodeMaps, ownEdgeMaps;
  for (size_t result = 0; result < ResultCount; ++result) {
    ownNodeMaps[result].assign(static_cast<size_t>(output.GetNodeCount()), -1);
    ownEdgeMaps[result].assign(static_cast<size_t>(output.GetEdgeCount()), -1);
  }
  for (size_t i = 0; i < outputFaces; ++i) {
    if (resultOf[faceCount + i] < 0) continue;
    const auto result = static_cast<size_t>(resultOf[faceCount + i]);
    const auto bit = static_cast<uint8_t>(1 << result);
    cutFacesOf[result].push_back(static_cast<int32_t>(i));
    const TMeshFaceRecord* face = output.GetFace(static_cast<int32_t>(i));
    for (const TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
      const int32_t from = heldSource[static_cast<size_t>(edge->Index)];
      if (from >= 0) {
        if ((edgeResults[static_cast<size_t>(from)] & bit) == 0) held = false;
        edgeResults[static_cast<size_t>(from)] |= bit;
      } else {
        ownEdgeMaps[result][static_cast<size_t>(edge->Index)] = 0;
      }
      for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2}) {
        const auto index = static_cast<size_t>(node->Tag);
        if (node->Tag < partNodeCount) nodeResults[static_cast<size_t>(partNodes[index])] |= bit;
        else ownNodeMaps[result][index] = 0;
      }
    }
  }
  for (size_t k = 0; k < partNodes.size() && held; ++k)
    if (nodeResults[static_cast<size_t>(partNodes[k])] != (partNodeMarks[k] | partNodeSides[k]))
      held = false;
  const auto faceResults = [&](size_t j) { return bitOf(sourceResult(j)); };
  if (!held) {
    if (prepared && Times != nullptr) Times->MadeAgain = true;
    made = {};
    rankRecords(faceResults, workers);
  }

  // The last result made: the spare pages it leaves are freed before its records are written.
  size_t lastResult = 0;
  for (size_t result = 0; result < ResultCount; ++result)
    if (faceRanks.back()[result] > 0 || !cutFacesOf[result].empty()) lastResult = result;
  std::array<bool, ResultCount> holds{};
  for (size_t result = 0; result < ResultCount; ++result) {
    const size_t faceCountHere = faceRanks.back()[result];
    const std::vector<int32_t> cutFaces = std::move(cutFacesOf[result]);
    holds[result] = faceCountHere > 0 || !cutFaces.empty();
    if (made[result] == nullptr && faceCountHere == 0 && cutFaces.empty()) continue;
    const size_t nodeCountHere = nodeRanks.back()[result];
    const size_t edgeCountHere = edgeRanks.back()[result];
    std::vector<int32_t>& ownNodeMap = ownNodeMaps[result];
    std::vector<int32_t>& ownEdgeMap = ownEdgeMaps[result];
    std::vector<int32_t> ownNodes, ownEdges;
    for (size_t i = 0; i < ownNodeMap.size(); ++i)
      if (ownNodeMap[i] == 0) {
        ownNodeMap[i] = static_cast<int32_t>(nodeCountHere + ownNodes.size());
        ownNodes.push_back(static_cast<int32_t>(i));
      }
    for (size_t i = 0; i < ownEdgeMap.size(); ++i)
      if (ownEdgeMap[i] == 0) {
        ownEdgeMap[i] = static_cast<int32_t>(edgeCountHere + ownEdges.size());
        ownEdges.push_back(static_cast<int32_t>(i));
      }

    std::unique_ptr<TQGM_BasicMesh> mesh = std::move(made[result]);
    if (mesh == nullptr) {
      mesh = makeResult(nodeCountHere + ownNodes.size(), edgeCountHere + ownEdges.size(),
                        faceCountHere + cutFaces.size(), !held && result == lastResult, false);
      fillSource(result, *mesh, workers, faceResults);
    }
    TQGM_BasicMesh& target = *mesh;
    const auto threads = static_cast<int32_t>(workers);
    const auto nodeOf = [&](const TMeshNodeRecord* node) {
      const int32_t index = node->Tag;
      return target.GetNode(index < partNodeCount
                                ? nodeMap[static_cast<size_t>(partNodes[static_cast<size_t>(index)])]
                                : ownNodeMap[static_cast<size_t>(index)]);
    };
    const auto edgeOf = [&](const TMeshEdgeRecord* edge) {
      const int32_t from = heldSource[static_cast<size_t>(edge->Index)];
      return target.GetEdge(from >= 0 ? edgeMap[static_cast<size_t>(from)]
                                      : ownEdgeMap[static_cast<size_t>(edge->Index)]);
    };
    // The output's own records after the source's: its nodes from the grid through the frame,
    // as the whole mesh's cut takes them.
    const auto ownNodesFrom = static_cast<int32_t>(nodeCountHere);
    target.FillNodes(static_cast<int32_t>(ownNodes.size()), threads,
                     [&](int32_t begin, int32_t end) {
      for (int32_t k = begin; k < end; ++k) {
        TMeshNodeRecord* node = target.GetNode(k);
        const TMeshNodeRecord* from =
            output.GetNode(ownNodes[static_cast<size_t>(k - ownNodesFrom)]);
        node->X = from->X;
        node->Y = from->Y;
        node->Z = from->Z;
        frame.TransformXYZ(node->X, node->Y, node->Z);
      }
    });
    const auto ownEdgesFrom = static_cast<int32_t>(edgeCountHere);
    target.FillEdges(static_cast<int32_t>(ownEdges.size()), threads,
                     [&](int32_t begin, int32_t end) {
      for (int32_t k = begin; k < end; ++k) {
        TMeshEdgeRecord* edge = target.GetEdge(k);
        const TMeshEdgeRecord* from =
            output.GetEdge(ownEdges[static_cast<size_t>(k - ownEdgesFrom)]);
        edge->Node1 = nodeOf(from->Node1);
        edge->Node2 = nodeOf(from->Node2);
      }
    });
    // The part's faces after the source's, in Face2 of a border edge.
    const auto cutFacesFrom = static_cast<int32_t>(faceCountHere);
    std::vector<int32_t> cutMap(outputFaces, -1);
    for (size_t i = 0; i < cutFaces.size(); ++i)
      cutMap[static_cast<size_t>(cutFaces[i])] = cutFacesFrom + static_cast<int32_t>(i);
    target.FillFaces(
        static_cast<int32_t>(cutFaces.size()), threads,
        [&](int32_t begin, int32_t end) {
          for (int32_t k = begin; k < end; ++k) {
            TMeshFaceRecord* face = target.GetFace(k);
            TMeshEdgeRecord** slots[3] = {&face->Edge1, &face->Edge2, &face->Edge3};
            const TMeshFaceRecord* from =
                output.GetFace(cutFaces[static_cast<size_t>(k - cutFacesFrom)]);
            const TMeshEdgeRecord* edges3[3] = {from->Edge1, from->Edge2, from->Edge3};
            for (int s = 0; s < 3; ++s) {
              const TMeshEdgeRecord* edge = edges3[s];
              TMeshEdgeRecord* to = edgeOf(edge);
              *slots[s] = to;
              if (heldSource[static_cast<size_t>(edge->Index)] >= 0) {
                link(face, to, false);
                continue;
              }
              const TMeshFaceRecord* other = edge->Face1 == from ? edge->Face2 : edge->Face1;
              const bool alone = other == nullptr || !QGM_IsLiveFace(other);
              link(face, to, alone || k < cutMap[static_cast<size_t>(other->Index)]);
            }
          }
        },
        true);
    // A result with faces has shells: the caller counts them when it needs them.
    Finished.push_back(std::move(mesh));
  }
  // A side left without a piece, as a tip cut off close to its point may be, is empty, as the
  // whole mesh's cut tells it.
  Cutting->SetWholeMeshSides(holds[0] || holds[2], holds[1] || holds[2]);
  clock.Lap(&TPlaneCutStageTimes::Results);
  return true;
}
