// Cross-sections of parts by up to three axis planes (x, y or z = const): the section lines
// where a part's surface meets each plane, as a graph of points and directed segments whose
// equal end points are merged, with the queries the measuring tools snap to (nearest point,
// pick along a ray, a circle fitted to a closed section loop).
#pragma once

#include "foundation/Matrix.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

class TQGM_VirtualMesh;
struct TCullingSettings;

struct TIntersectionLink;

struct TIntersectionPoint {
  float x, y, z;
  TIntersectionLink* FirstLink = nullptr;  // the segments that start here
};

struct TIntersectionSegment {
  TIntersectionPoint* Start;
  TIntersectionPoint* End;
  uint8_t Alive;  // 1 when made, 0 once merged into another segment
};

struct TIntersectionLink {
  TIntersectionSegment* Segment;
  TIntersectionLink* Next;
};

// The section of one axis plane.
class TIntersectionPolyData {
public:
  TIntersectionPolyData() = default;
  TIntersectionPolyData(const TIntersectionPolyData&) = delete;
  TIntersectionPolyData& operator=(const TIntersectionPolyData&) = delete;

  void Clear();
  // Adds the segment where the triangle meets the plane, oriented with the triangle's winding.
  void IntersectTriangle(TVector3d v0, TVector3d v1, TVector3d v2, float position, int axis);
  // The merged point where the edge a-b meets the plane; null for an edge along the plane.
  TIntersectionPoint* EdgePlanePoint(TVector3d a, TVector3d b, float position, int axis);
  // Joins chains of nearly collinear segments.
  void MergeCollinear(float tolerance);
  // Gives the section lines a vertex where they cross another axis plane.
  void SplitAtPlane(int axis, float position);
  // Releases the point index and rebuilds the line list.
  void Finish();
  // The alive segment nearest to the point among those its perpendicular foot falls on.
  TIntersectionSegment* FindNearestSegment(TVector3f point, TVector3f& nearest,
                                           float& distance) const;

  int32_t GetSegmentCount() const { return static_cast<int32_t>(Segments.size()); }
  TIntersectionSegment& GetSegment(int32_t index) { return Segments.at(index); }
  const TIntersectionSegment& GetSegment(int32_t index) const { return Segments.at(index); }
  int32_t GetAliveSegmentCount() const;
  // Start and end of every alive segment, in segment order.
  const std::vector<TVector3f>& GetLines() const { return Lines; }

  TIntersectionPoint* NewPoint(float x, float y, float z);
  TIntersectionSegment* NewSegment(TIntersectionPoint* start, TIntersectionPoint* end);
  void AddLink(TIntersectionPoint* point, TIntersectionSegment* segment);

private:
  // A point's coordinates times 100000, rounded and kept as singles.
  struct TKey {
    float x, y, z;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& key) const;
  };
  void RebuildLines();

  // Deques keep the addresses of their records when they grow.
  std::deque<TIntersectionPoint> Points;
  std::deque<TIntersectionSegment> Segments;
  std::deque<TIntersectionLink> Links;
  std::unordered_map<TKey, TIntersectionPoint*, TKeyHash> Index;
  std::vector<TVector3f> Lines;
};

class TIntersections {
public:
  TIntersections() = default;
  TIntersections(const TIntersections&) = delete;
  TIntersections& operator=(const TIntersections&) = delete;

  // Adds the section of one mesh, placed by the matrix (or unplaced), to the planes that are
  // switched on ("show slices" of an axis) and lie within the outbox of all meshes.
  void Compute(const TQGM_VirtualMesh& mesh, const TMMatrix* matrix, bool clear,
               const TOutboxRecord& outbox, const TCullingSettings& settings);
  void Clear();
  void Draw(bool showPoints, int32_t colorX, int32_t colorY, int32_t colorZ) const;
  // The nearest section segment whose perpendicular foot from the point lies on it.
  bool FindNearestPoint(TVector3f point, TVector3f& segmentStart, TVector3f& segmentEnd,
                        TVector3f& nearest, float& distance) const;
  // The section point nearest along the ray among the segments it passes within 0.5 of.
  bool PickWithRay(const TMRay& ray, TVector3f& point) const;
  // A circle through three points of the section loop nearest to the point, when more than half
  // of the loop's points (each counted once) lie within 0.1 of it, each with chords to its
  // neighbours on the circle that span at most an eighth of it (a faceted circle of eight sides
  // or more). The answer is the same wherever on the loop the point lies.
  bool DetectCircle(TVector3f point, TVector3f& centre, TVector3f& p1, TVector3f& p2,
                    TVector3f& p3, float& radius) const;

  // Null until a plane was first switched on.
  const TIntersectionPolyData* GetPolyData(int axis) const { return PolyData[axis].get(); }
  float GetPosition(int axis) const { return Positions[axis]; }

private:
  std::unique_ptr<TIntersectionPolyData> PolyData[3];
  float Positions[3] = {0, 0, 0};
};
