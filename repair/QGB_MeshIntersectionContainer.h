// The exact test of one pair of integer-mesh faces and the container that keeps what the
// self-intersection search finds: segments where two faces cut each other, points where a face
// only touches another, and faces that overlap a coplanar neighbour (filed by plane).
#pragma once

#include "foundation/LargeBlocks.h"
#include "repair/QGB_IntegerMesh.h"
#include "repair/QGB_PlanarPatches.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// An end of an interval on a mesh edge: from + numerator / denominator x (to - from). Ends that
// are whole nodes carry no edge.
struct TSelfIntersectionEnd {
  TIntegerMeshEdge* edge;
  int64_t numerator;
  int64_t denominator;
  TIntegerMeshNode* fromNode;
  TIntegerMeshNode* toNode;
};

struct TQGB_SelfIntersectionInfo {
  // The position in the container's list.
  int32_t index;
  // In the order they were tested.
  TIntegerMeshFace* faceA;
  TIntegerMeshFace* faceB;
  TSelfIntersectionEnd end1;
  TSelfIntersectionEnd end2;
  // The edge of the other face at which end 1 (end 2) lies too when both intervals end there.
  TIntegerMeshEdge* coincidentEdge1;
  TIntegerMeshEdge* coincidentEdge2;

  // Each end as (from + f (to - from)) x unit, f in double precision.
  void GetSegment(TVector3f& point1, TVector3f& point2, float gridUnit) const;
};

struct TQGB_SelfIntersectionTouchPointInfo {
  TSelfIntersectionEnd point;
  // The face that the point touches.
  TIntegerMeshFace* face;
};

// Index 0, 1 or 2 of the corner that a plane separates from the two others, from the signs
// (-1, 0, 1) of the three corners' distances; -1 when all three are equal.
int32_t GetSingleSideIndex(int32_t s1, int32_t s2, int32_t s3);

// The two corners other than the single one, in increasing index order, with the edges that join
// them to it. Raises "invalid single side index" outside 0..2.
struct TSingleSideEdges {
  TIntegerMeshNode* single;
  TIntegerMeshNode* others[2];
  TIntegerMeshEdge* edges[2];
};
TSingleSideEdges GetSingleSideEdges(int32_t index, const TIntegerMeshFace* face);

struct TIntPoint2D64 {
  int64_t x, y;
};

// The closed triangles have a point in common. Raises "degenerated triangles in overlapping
// test" for a zero-area triangle and "common node in triangle overlapping test" when U's first
// corner is a corner of T.
bool IntTrianglesOverlap2D(const TIntPoint2D64 t[3], const TIntPoint2D64 u[3]);
// Two triangles that share the corner p: the closed wedge of one at p holds a side of the other.
bool IntTrianglesOverlapAtNode2D(TIntPoint2D64 p, TIntPoint2D64 a1, TIntPoint2D64 a2, TIntPoint2D64 b1,
                                 TIntPoint2D64 b2);

// What a run of pair tests found, held aside so that runs made on several threads can be filed
// into the container in a fixed order. Segment indexes are given when filed. The records are
// written in order by the thread that found them, so their memory is faulted in by that thread
// at once rather than asked for as large pages.
struct TQGB_PairFindings {
  TFilledBlockVector<TQGB_SelfIntersectionInfo> segments;
  TFilledBlockVector<TQGB_SelfIntersectionTouchPointInfo> touchPoints;
  // Touch points found before those in touchPoints and already moved into the container's
  // keeping (KeepTouchPoints).
  std::span<const TQGB_SelfIntersectionTouchPointInfo> keptTouchPoints;
  // Faces to file by plane, in the order found.
  std::vector<TIntegerMeshFace*> marks;
};

// Records in blocks that never move once filled: a long run of records found on another thread
// is taken over as a block of its own, shorter runs are copied into blocks of the container's.
// Runs may also be copied in ahead of filing, by several threads at once, into room of the
// records' own (TakeRoom), and then filed where they lie (AppendTaken).
template <typename T>
class TStableRecords {
public:
  size_t size() const { return Count; }
  const T& operator[](size_t i) const {
    const auto block = static_cast<size_t>(std::upper_bound(Starts.begin(), Starts.end(), i) -
                                           Starts.begin()) - 1;
    return Blocks[block][i - Starts[block]];
  }
  // Takes the records, leaving the vector empty.
  void Append(TFilledBlockVector<T>& records) {
    if (records.size() >= TakeOverSize) {
      Starts.push_back(Count);
      Count += records.size();
      Blocks.push_back(records.data());
      Owned.push_back(std::move(records));
      records = {};
      TailOpen = false;
      return;
    }
    for (const T& r : records) {
      if (!TailOpen || Owned.back().size() == BlockSize) {
        Starts.push_back(Count);
        Owned.emplace_back().reserve(BlockSize);
        Blocks.push_back(Owned.back().data());
        TailOpen = true;
      }
      Owned.back().push_back(r);
      ++Count;
    }
    records.clear();
  }
  // Room for count records, kept until the records go; safe to call on several threads at
  // once. The room is mapped as large pages a few megabytes at a time: a search finds a
  // million touch points, which in memory faulted in page by page cost more than finding them.
  T* TakeRoom(size_t count) {
    const std::lock_guard<std::mutex> guard(RoomLock);
    if (Room.empty() || RoomUsed + count > Room.back().size()) {
      Room.emplace_back(std::max(count, RoomSize));
      RoomUsed = 0;
    }
    T* taken = Room.back().data() + RoomUsed;
    RoomUsed += count;
    return taken;
  }
  // Files records that lie in room taken from these records.
  void AppendTaken(std::span<const T> records) {
    if (records.empty()) return;
    Starts.push_back(Count);
    Count += records.size();
    Blocks.push_back(records.data());
    TailOpen = false;
  }

private:
  static constexpr size_t BlockSize = 8192;
  static constexpr size_t TakeOverSize = 1024;
  static constexpr size_t RoomSize = (size_t{4} << 20) / sizeof(T);
  // Where each block's records lie, and the index of its first record.
  std::vector<const T*> Blocks;
  std::vector<size_t> Starts;
  // The blocks taken over or made here; the last is the container's own while TailOpen and may
  // take more records, up to BlockSize, without moving.
  std::vector<TFilledBlockVector<T>> Owned;
  size_t Count = 0;
  bool TailOpen = false;
  std::mutex RoomLock;
  std::vector<TLargeBlockVector<T>> Room;
  size_t RoomUsed = 0;
};

// Filing is single-threaded: one container belongs to one search. The Into tests only read the
// mesh and may run on several threads at once.
class TQGB_SelfIntersectionContainer {
public:
  TQGB_SelfIntersectionContainer(TIntegerMesh& mesh, float gridUnit);
  ~TQGB_SelfIntersectionContainer();
  TQGB_SelfIntersectionContainer(const TQGB_SelfIntersectionContainer&) = delete;
  TQGB_SelfIntersectionContainer& operator=(const TQGB_SelfIntersectionContainer&) = delete;

  // Tests one pair and records what it finds; nothing for faces that share an edge record, and
  // with skipSharedNodes nothing for faces that share a node.
  void TestFacePair(TIntegerMeshFace* a, TIntegerMeshFace* b, bool skipSharedNodes);
  // Two faces on one edge that are folded onto each other (opposite parallel normals) are filed
  // as a patch, and every edge they share becomes a segment.
  void TestFoldedPair(TIntegerMeshFace* a, TIntegerMeshFace* b);
  // The same tests, recording into findings instead of the container. Filing the findings of
  // consecutive calls in call order gives what the direct calls give.
  static void TestFacePairInto(TIntegerMeshFace* a, TIntegerMeshFace* b, bool skipSharedNodes,
                               TQGB_PairFindings& out);
  static void TestFoldedPairInto(TIntegerMeshFace* a, TIntegerMeshFace* b,
                                 TQGB_PairFindings& out);
  // Appends the findings in their order and empties them.
  void File(TQGB_PairFindings& findings);
  // Moves the findings' touch points into the container's keeping ahead of filing, leaving
  // their vector empty with its memory, for the next run of tests on the same thread. Several
  // threads may call this at once, each with findings of its own.
  void KeepTouchPoints(TQGB_PairFindings& findings);

  int32_t GetCount() const { return static_cast<int32_t>(Segments.size()); }
  const TQGB_SelfIntersectionInfo& GetInfo(int32_t index) const {
    return Segments[static_cast<size_t>(index)];
  }
  int32_t GetTouchPointCount() const { return static_cast<int32_t>(TouchPoints.size()); }
  const TQGB_SelfIntersectionTouchPointInfo& GetTouchPoint(int32_t index) const {
    return TouchPoints[static_cast<size_t>(index)];
  }
  float GetGridUnit() const { return GridUnit; }
  TQGB_PlanarPatching& GetPlanarPatching() { return *Patching; }
  const TQGB_PlanarPatching& GetPlanarPatching() const { return *Patching; }

private:
  // A position on the intersection line, exact: numerator / denominator with a positive
  // denominator, both far inside 128 bits under the edge bound of the integer mesh.
  struct TLinePosition {
    __int128 numerator;
    __int128 denominator;
  };
  struct TIntervalEnd {
    TSelfIntersectionEnd end;
    TLinePosition position;
  };
  struct TInterval {
    TIntervalEnd low;
    TIntervalEnd high;
  };

  // With marks, a coplanar pair whose faces are both filed already is not tested again.
  static void TestPair(TIntegerMeshFace* a, TIntegerMeshFace* b, bool skipSharedNodes,
                       const TQGB_PlanarPatching* marks, TQGB_PairFindings& out);
  static void TestCoplanarPair(TIntegerMeshFace* a, TIntegerMeshFace* b, int32_t axis,
                               const TQGB_PlanarPatching* marks, TQGB_PairFindings& out);
  static void CompareIntervals(TIntegerMeshFace* a, TIntegerMeshFace* b, TInterval& ia,
                               TInterval& ib, TQGB_PairFindings& out);
  static void AddOverlap(TIntegerMeshFace* a, TIntegerMeshFace* b, const TInterval& ia,
                         const TInterval& ib, TQGB_PairFindings& out);
  static void AddSegment(TIntegerMeshFace* a, TIntegerMeshFace* b,
                         const TSelfIntersectionEnd& end1, const TSelfIntersectionEnd& end2,
                         TIntegerMeshEdge* coincident1, TIntegerMeshEdge* coincident2,
                         TQGB_PairFindings& out);

  // The direct tests find into this and file at once.
  TQGB_PairFindings Scratch;
  // Records never move once appended.
  TStableRecords<TQGB_SelfIntersectionInfo> Segments;
  std::unique_ptr<TQGB_PlanarPatching> Patching;
  float GridUnit;
  TStableRecords<TQGB_SelfIntersectionTouchPointInfo> TouchPoints;
};
