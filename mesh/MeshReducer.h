// Lowers the face count of a mesh by collapsing edges, cheapest first: by shortest edge onto an
// end point, or by quadric error onto the point of least error. The parts scene builds its
// lighter display models with it.
//
// On more than one thread a large mesh is cut into regions by a median split of its face
// centres, two per thread. Each region is reduced on its own, towards its share of the
// target, with the nodes it shares with other regions held where they are. A split into one
// region more, whose cuts lie elsewhere, then reduces those seams in the same way; the seams
// it leaves are reduced on the calling thread, all edges together again, down to the target.
// What a thread count gives never depends on how the threads are scheduled.
#pragma once

#include "foundation/CalculationThread.h"
#include "foundation/ProgressHandler.h"
#include "foundation/VectorTypes.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class TQGM_Mesh_Advanced;
struct TMeshEdgeRecord;
struct TMeshNodeRecord;
struct TMeshFaceRecord;

class TMeshReducer {
public:
  // The mesh is not owned; it is changed in place.
  explicit TMeshReducer(TQGM_Mesh_Advanced& mesh);
  ~TMeshReducer();
  TMeshReducer(const TMeshReducer&) = delete;
  TMeshReducer& operator=(const TMeshReducer&) = delete;

  // Collapses the shortest edges first onto the end point whose move sweeps the least volume,
  // refusing a collapse that costs more than the cost limit, until no more live faces than
  // the target (at least 5) are left or the shortest edge exceeds the length limit.
  void ReduceToFaceCount(int32_t targetFaceCount, float costLimit, float lengthLimit,
                         const TProgressEvent& progress);
  // Collapses the edges of least quadric error first onto the point of least error, refusing
  // collapses whose error reaches the maximum, that turn a neighbouring face by much or
  // stretch an edge beyond the length limit, until no more live faces than the target (at
  // least 3) are left. Raises ECalculationTerminated when the cancel query answers true.
  void ReduceToFaceCountLimited(int32_t targetFaceCount, float maximumError, float lengthLimit,
                                const TProgressEvent& progress, const TCancelQuery& cancel);

  // The threads a reduction may use: 1 (the default) reduces on the calling thread alone, 0 on
  // every processor this process may run on.
  void SetThreadCount(int32_t threads) { ThreadCount = threads; }

  // The priority of an edge in the queue: the single its Tag holds during a reduction.
  static float GetEdgePriority(const TMeshEdgeRecord* edge);

private:
  // An allocator whose resize leaves the new elements of a plain type unwritten: large arrays
  // are first written, and their pages faulted in, by the regions side by side.
  template <class T>
  struct TUnwrittenAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = TUnwrittenAllocator<U>;
    };
    TUnwrittenAllocator() = default;
    template <class U>
    explicit TUnwrittenAllocator(const TUnwrittenAllocator<U>&) {}
    template <class U, class... TArguments>
    void construct(U* at, TArguments&&... arguments) {
      if constexpr (sizeof...(TArguments) == 0) {
        ::new (static_cast<void*>(at)) U;
      } else {
        ::new (static_cast<void*>(at)) U(std::forward<TArguments>(arguments)...);
      }
    }
  };
  // The heap places of the queued edges by edge index, -1 for an edge not queued.
  using TPlaces = std::vector<int32_t, TUnwrittenAllocator<int32_t>>;
  struct TCollapse;
  class TEdgeQueue;
  struct TRegionControl;

  void Prepare();
  // The main loops, from a filled queue down to the target; the percent reported last is given.
  void RunEndpointLoop(TEdgeQueue& queue, int32_t target, float costLimit, float lengthLimit,
                       const TProgressEvent& progress, int32_t lastPercent);
  void RunQuadricLoop(TEdgeQueue& queue, int32_t target, float lengthLimit,
                      const TProgressEvent& progress, const TCancelQuery& cancel,
                      int32_t lastPercent);
  // The reduction by regions; false, with nothing changed, for a mesh too small to be cut.
  bool ReduceByRegions(bool quadric, int32_t target, float costLimit, float lengthLimit,
                       const TProgressEvent& progress, const TCancelQuery& cancel);
  // One round of regions reduced side by side, their records released: the reducers, whose
  // queues and edges at held nodes are left for the seams.
  std::vector<std::unique_ptr<TMeshReducer>> ReduceRegionRound(
      int32_t regions, size_t threads, bool quadric, int32_t target, float costLimit,
      float lengthLimit, TRegionControl& control, std::vector<uint8_t>& held, TPlaces& places);
  // Splits the live faces into that many regions of about the same number.
  std::vector<std::vector<int32_t>> SplitIntoRegions(int32_t regions, size_t threads) const;
  // A region's reducer: reduces its faces towards the target and keeps what it left queued.
  void ReduceRegion(bool quadric, int32_t target, int32_t faces, float costLimit,
                    float lengthLimit, TRegionControl& control);
  // An edge at a held node, which a region's reducer leaves alone.
  bool IsHeld(const TMeshEdgeRecord* edge) const;
  // Takes the collapsed elements out of use: at once on one thread; in a region their links to
  // held nodes and their records' release wait for ReleaseDeferredElements.
  void RemoveCollapsedElements(const TCollapse& collapse, TEdgeQueue& queue);
  void ReleaseDeferredElements();
  void ClearFaceTags();
  int32_t GetLiveFaceCount() const;
  bool CheckCollapse(TMeshEdgeRecord* edge, TCollapse& collapse) const;
  void MoveEdgesToKeptNode(const TCollapse& collapse, TVector3f position);
  void DeleteCollapsedElements(const TCollapse& collapse);
  bool CollapseEdgeToEndpoint(TMeshEdgeRecord* edge, TEdgeQueue& queue, float costLimit);
  bool CollapseEdgeToPosition(TMeshEdgeRecord* edge, TVector3f position, TEdgeQueue& queue,
                              float lengthLimit);
  // The cost of moving the node of the edge end onto the other end.
  float GetEndPointCost(TMeshEdgeRecord* edge, int32_t end);
  // Stores the cost in the edge's Tag and returns the position of least error.
  TVector3f ComputeQuadricCost(TMeshEdgeRecord* edge, float lengthLimit);
  void ReportProgress(int32_t target, const TProgressEvent& progress,
                      int32_t& lastPercent) const;

  TQGM_Mesh_Advanced& Mesh;
  int32_t ThreadCount = 1;
  int32_t VisitStamp = 0;
  int32_t InitialFaceCount = 0;
  // The error limit of ReduceToFaceCountLimited plus 1: any penalty forbids a collapse.
  float Penalty = 0.0f;
  // Scratch lists, kept to spare an allocation per collapse: the distinct faces around an
  // edge whose cost is computed, and every entry of a face in the order they are summed.
  std::vector<const TMeshFaceRecord*> AroundFaces;
  std::vector<TMeshFaceRecord*> EntryFaces;
  // A face around an edge whose cost is computed, with its number of entries.
  struct TAround {
    TVector3f Corners[3];
    TVector3f Normal;
    double Plane[4];
    int32_t Moving;  // the one corner at an end of the edge, -1 for none or two
    double Entries;
  };
  std::vector<TAround> AroundData;
  // The plane (unit normal, distance) of every face by index, worked out once and again only
  // after its corners moved: a face is met in the cost of every edge around it.
  // A plane not worked out yet has a NaN distance; a plane worked out as NaN is worked out
  // again, to the same NaN.
  struct TFacePlane {
    float Plane[4];
  };
  static constexpr TFacePlane UnknownPlane{
      {0.0f, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}};
  static bool IsKnown(const TFacePlane& plane) { return !std::isnan(plane.Plane[3]); }
  using TFacePlanes = std::vector<TFacePlane, TUnwrittenAllocator<TFacePlane>>;
  TFacePlanes OwnPlanes;
  // Shared by the reducers of all regions: each works out only its own faces' planes.
  TFacePlanes* FacePlanes = &OwnPlanes;
  void ForgetPlanesAround(const TMeshNodeRecord* node);

  // Set for a region's reducer. Held nodes by node index; the region's face indices; the queue
  // places of the edges, by edge index, shared by all regions; the collapses whose elements
  // wait for their release; the faces still live in the region.
  const std::vector<uint8_t>* Held = nullptr;
  std::vector<int32_t> RegionFaces;
  TPlaces* SharedPlaces = nullptr;
  std::vector<TCollapse> Deferred;
  // The links of deleted edges to held nodes, to be taken away with the records' release.
  std::vector<std::pair<TMeshNodeRecord*, TMeshEdgeRecord*>> HeldLinks;
  std::unique_ptr<TEdgeQueue> RegionQueue;
  // What the region leaves for the seams besides its queue: its edges at held nodes.
  std::vector<TMeshEdgeRecord*> HeldEdges;
};
