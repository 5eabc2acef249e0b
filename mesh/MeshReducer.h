// Lowers the face count of a mesh by collapsing edges, cheapest first: by shortest edge onto an
// end point, or by quadric error onto the point of least error. The parts scene builds its
// lighter display models with it.
#pragma once

#include "foundation/CalculationThread.h"
#include "foundation/ProgressHandler.h"
#include "foundation/VectorTypes.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

class TQGM_Mesh_Advanced;
struct TMeshEdgeRecord;
struct TMeshNodeRecord;
struct TMeshFaceRecord;

class TMeshReducer {
public:
  // The mesh is not owned; it is changed in place.
  explicit TMeshReducer(TQGM_Mesh_Advanced& mesh);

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

  // The priority of an edge in the queue: the single its Tag holds during a reduction.
  static float GetEdgePriority(const TMeshEdgeRecord* edge);

private:
  struct TCollapse;
  class TEdgeQueue;

  void Prepare();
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
  std::vector<TFacePlane> FacePlanes;
  void ForgetPlanesAround(const TMeshNodeRecord* node);
};
