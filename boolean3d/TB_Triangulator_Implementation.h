// Re-triangulates one plane of the boolean scene exactly: the plane's triangles and the segments
// where other planes' triangles cross them go into a planar graph on number-universe rationals,
// the sweep cuts the lines at their crossings, the Seidel triangulation fills the pieces, and
// every graph triangle that some input triangle covers becomes a triangle of the triangulation.
#pragma once

#include "boolean3d/IntegerSetCollection.h"
#include "boolean3d/TB_Triangulation.h"
#include "geometry2d/NULineSegmentIntersection.h"

#include <array>
#include <memory>

class TNUGraphContainer;
class TNUSeidelTria;
class TTB_GridGraphContainer;
class TTB_GridSeidelTria;
class TTB_NULineSegmentIntersection;
class TTB_PlanarTriangulationLookup;

// What the re-triangulation of a package of consecutive planes reads of the scene's per-triangle
// data, copied out before the packages run: the scene's edge planes and plane lists can then go
// before the packages' work comes on top of them.
struct TTB_PlanePackage {
  // The package's triangles by plane, within a plane from the highest index down (the order of
  // the scene's plane lists).
  const int32_t* Triangles = nullptr;
  size_t TriangleCount = 0;
  // In ascending order, the triangles whose edge planes the package reads: those of its planes
  // that hold more than one triangle or are crossed, and those crossing them.
  std::vector<int32_t> LinkedTriangles;
  std::vector<TTB_SceneTriangleLinks> Links;
};

class TTB_Triangulator_Implementation : public TTB_Triangulator {
public:
  // The universe belongs to the calling thread and outlives the triangulator.
  TTB_Triangulator_Implementation(TTB_Triangulation& triangulation, TNumberUniverse32& universe);
  // With the records of each plane from a map that the caller keeps (workers share one).
  TTB_Triangulator_Implementation(TTB_Triangulation& triangulation, TNumberUniverse32& universe,
                                  const TTB_IntersectionMap& map);
  ~TTB_Triangulator_Implementation() override;

  void TriangulatePlane(int32_t plane) override;
  // TriangulatePlane for each plane from first up to last, a package's in one walk through its
  // triangles.
  void TriangulatePlanes(int32_t first, int32_t last);
  // The next planes' triangles and edge planes come from the package, which the caller keeps,
  // instead of the scene; nullptr goes back to the scene.
  void SetPackage(const TTB_PlanePackage* package) {
    Package = package;
    PackageCursor = package != nullptr ? package->Triangles : nullptr;
    CursorPlane = -1;
    ForgetEarlierEnds();
  }
  // The id of the point where two further planes (the tags of two crossing graph lines) meet
  // the plane; code 15 when the three do not meet in one point.
  int32_t CreateCrossingPoint(int32_t plane, int32_t planeA, int32_t planeB);
  // Whether the triangulation point of the id is one of the given plane's points by its record
  // (false says nothing: the point may lie on it still).
  bool RecordsPointOnPlane(int32_t point, int32_t plane) const {
    const TTB_TriangulationPoint& p = *Triangulation->GetPoint(point);
    return p.Planes[0] == plane || p.Planes[1] == plane || p.Planes[2] == plane;
  }
  // Test seam: planes of two triangles with a common edge take what the map decided for the same
  // arrangement before (on), or always the map (off).
  void SetPairDecisions(bool use) { UsePairDecisions = use; }
  // Test seam: forgets the decisions of every triangulator.
  static void ForgetPairDecisions();
  // Test seam: planes of a few triangles that nothing crosses take what the map decided for the
  // same arrangement before (on), or always the map (off).
  void SetFewDecisions(bool use) { UseFewDecisions = use; }
  // Test seam: forgets those decisions of every triangulator.
  static void ForgetFewDecisions();
  // How many planes took a stored decision instead of the map: of two triangles with a common
  // edge, and of a few triangles.
  int64_t GetPairDecisionsTaken() const { return PairDecisionsTaken; }
  int64_t GetFewDecisionsTaken() const { return FewDecisionsTaken; }
  // Test seam: the sweep takes a point's side of a line, and whether two lines cross, from the
  // points' records where it can (on), or always works them out (off); and how many it took so.
  void SetRecordedSides(bool use);
  int64_t GetRecordedSides() const;
  // Test seam: an end of a crossing segment on the same edge and crossing plane as one before
  // takes that one's graph point (on), or each is worked out and looked up (off); and how many
  // took it so.
  void SetKnownEnds(bool use) { UseKnownEnds = use; }
  int64_t GetKnownEndsTaken() const { return KnownEndsTaken; }
  // Test seam: an end of a crossing segment on the same edge and crossing plane as an end on an
  // earlier plane of the same triangulation takes that one's point id (on), or each plane works
  // its ends' points out (off); and how many took it so.
  void SetEarlierEnds(bool use) { UseEarlierEnds = use; }
  int64_t GetEarlierEndsTaken() const { return EarlierEndsTaken; }

private:
  struct TPlaneState;
  // The plane of the scene triangle of that index, which it holds alone and nothing crosses:
  // the triangle over its vertex points.
  [[gnu::always_inline]] void TriangulateUncrossedTriangle(int32_t triangle) {
    // Read once: the calls below cannot tell the compiler that they leave the member alone.
    TTB_Triangulation& triangulation = *Triangulation;
    const TTB_Scene& scene = triangulation.GetScene();
    int32_t corners[3];
    const bool canonical = scene.GetOrientedCorners(triangle, corners);
    for (int32_t& corner : corners) corner = triangulation.GetVertexPointId(corner);
    triangulation.AddTriangleOverPoints(corners, triangle, !canonical,
                                        scene.GetTriangleWeight(triangle));
  }
  // A plane of several triangles, or of one that something crosses: its triangle ids from first
  // up to last. Kept out of TriangulatePlane, which most planes (one triangle that nothing
  // crosses) leave early and which then saves and restores only the few registers they use.
  [[gnu::noinline]] void TriangulateGathered(int32_t plane, const int32_t* first,
                                             const int32_t* last);
  // The point of three planes, projected, which the graph may hold already (it then keeps its
  // own).
  void AddProjectedPoint(TPlaneState& state, const TTB_ThreePlanePoint& planes, int32_t tag,
                         int32_t& index);
  // A grid point, which must be new to the graph (code 16 otherwise).
  void AddGridPoint(TPlaneState& state, int32_t u, int32_t v, int32_t tag, int32_t& index);
  void AddFrame(TPlaneState& state, int32_t uMin, int32_t vMin, int32_t uMax, int32_t vMax);
  // Without split, the graph's lines are known to meet at their ends only: no sweep.
  void SplitAndTriangulate(TPlaneState& state, bool split);
  // A plane of a few triangles that nothing crosses, in the graph on grid numbers; false (with
  // nothing added) when two of its lines meet other than at their ends.
  bool TriangulateUncrossed(TPlaneState& state, int32_t plane);
  // A plane of two triangles with a common edge that nothing crosses, as the map decided for an
  // earlier plane of the same arrangement; false (nothing added) when it has not decided yet or
  // the map is not what decides, with the arrangement's key for RememberPair (-1 for none).
  bool TriangulatePair(TPlaneState& state, int32_t plane, int32_t& key);
  // What TriangulateUncrossed (which returned `done`) decided for the arrangement of the key.
  void RememberPair(const TPlaneState& state, int32_t key, bool done);
  // A plane of a few triangles that nothing crosses, as the map decided for an earlier plane of
  // the same arrangement; false (nothing added) when it has not decided yet or the map is not
  // what decides, with the arrangement's key for RememberFew unless the plane has none.
  struct TFewKey {
    std::array<uint64_t, 12> Words{};
    bool Valid = false;
    bool operator==(const TFewKey& other) const { return Words == other.Words; }
  };
  struct TFewDecisions;
  // Shared by every triangulator: a key's decision is the same whichever plane made it.
  static TFewDecisions& SharedFewDecisions();
  bool TriangulateFew(TPlaneState& state, int32_t plane, TFewKey& key);
  void RememberFew(const TPlaneState& state, const TFewKey& key, bool done);
  template <class TGraph>
  void BuildCoverage(TPlaneState& state, const TGraph& graph);
  template <class TGraph>
  void EmitTriangles(TPlaneState& state, const TGraph& graph);
  // For a plane of triangles that neither meet other than at common corners and edges nor
  // overlap, without the lookup.
  void EmitApartTriangles(TPlaneState& state, const TTB_GridGraphContainer& graph,
                          const std::vector<std::array<int32_t, 3>>& graphTriangles);
  // The input triangle whose edges the three graph lines all are; -1 when none.
  static int32_t CommonSource(TPlaneState& state, int32_t a, int32_t b, int32_t c);
  void ReleaseGraphNumbers(TNUGraphContainer& graph);
  // The planes through the triangle's edges (one search of the package for the three).
  TTB_SceneTriangleLinks EdgePlanes(const TTB_SceneTriangle& triangle) const;
  int32_t EdgePlane(const TTB_SceneTriangle& triangle, int32_t edge) const;
  // As TTB_Scene::GetEndPointPlanes, with the edge planes EdgePlane gives.
  TTB_ThreePlanePoint EndPointPlanes(const TTB_SceneTriangle& lower,
                                     const TTB_SceneTriangle& higher, int32_t edgeId) const;

  // The point ids of crossing segments' ends met on earlier planes, by edge and crossing plane:
  // an edge crossed by a plane is met again on the plane of the triangle across it, and working
  // out and looking up a point of three planes costs some thousand instructions. Slots of
  // another generation are empty; the ids hold for one triangulation, so a new package or
  // triangulation starts a new generation.
  struct TEarlierEnd {
    std::array<int32_t, 2> Edge;
    const TTB_Plane* Crossing;
    int32_t Point;
    uint32_t Generation;
  };
  // -1 when none.
  int32_t FindEarlierEnd(const std::array<int32_t, 2>& edge, const TTB_Plane* crossing) const;
  void KeepEarlierEnd(const std::array<int32_t, 2>& edge, const TTB_Plane* crossing, int32_t point);
  void ForgetEarlierEnds();
  size_t EarlierEndHome(const std::array<int32_t, 2>& edge, const TTB_Plane* crossing) const;
  std::vector<TEarlierEnd> EarlierEnds;
  size_t EarlierEndsUsed = 0;
  uint32_t EarlierGeneration = 1;
  const TTB_Triangulation* EarlierOwner = nullptr;
  bool UseEarlierEnds = true;
  int64_t EarlierEndsTaken = 0;

  std::unique_ptr<TTB_IntersectionMap> OwnMap;
  const TTB_IntersectionMap& Map;
  TNumberUniverse32& Universe;
  // The sweep's sets between planes.
  TIntegerSetCollection IdleSets;
  // Kept from plane to plane: they give their blocks back between graphs instead of freeing.
  std::unique_ptr<TTB_NULineSegmentIntersection> Sweep;
  std::unique_ptr<TNUSeidelTria> Tria;
  std::unique_ptr<TTB_GridSeidelTria> GridTria;
  std::unique_ptr<TPlaneState> State;
  // The current plane's triangles and intersection records.
  std::vector<TTB_SceneTriangle> PlaneTriangles;
  std::vector<int32_t> PlaneTriangleIds;
  std::vector<const TTB_IntersectionRecord*> PlaneRecords;
  const TTB_PlanePackage* Package = nullptr;
  // Where the package's next plane's triangles start, unless planes come out of order.
  const int32_t* PackageCursor = nullptr;
  // The plane of the triangle at the cursor once a plane has ended there (-1 before the first
  // plane): a plane above the last one starts at the cursor when it is that plane, else further
  // on.
  int32_t CursorPlane = -1;
  int32_t LastPlane = -1;
  bool UsePairDecisions = true;
  bool UseFewDecisions = true;
  bool UseKnownEnds = true;
  int64_t KnownEndsTaken = 0;
  int64_t PairDecisionsTaken = 0;
  int64_t FewDecisionsTaken = 0;
};

// The sweep of one plane's graph: crossing points get the ids of their three-plane points, and
// the sets of triangle edges on a split line pass to its pieces.
class TTB_NULineSegmentIntersection : public TNULineSegmentIntersection {
public:
  TTB_NULineSegmentIntersection(TNumberUniverse32* universe, TIntegerSetCollection& sets,
                                int32_t plane, TTB_Triangulator_Implementation& triangulator);
  // The plane and the line sets of the next graph.
  void SetPlane(int32_t plane, TIntegerSetCollection& sets) {
    Plane = plane;
    Sets = &sets;
  }

  int32_t GetIntersectionTag(int32_t i, int32_t j) override;
  // A point of the plane on a line's second plane (the tag) lies on the line's support: the
  // event points that a record names so (an end of a crossing segment on a triangle's edge,
  // met where the sweep takes out the lines through it) need no exact test.
  int32_t PointLineSide(const TNUNumber& x, const TNUNumber& y, int32_t line) override;
  // Two lines of which one has an end on the other's support meet there only (or overlap): no
  // crossing inside both, without working one out.
  void IntersectLines(int32_t i, int32_t j) override;
  bool UseRecords = true;
  int64_t RecordedSides = 0;
  void BeforeLineSplit(int32_t line) override;
  // -1 (two split points coincide, no piece) is ignored.
  void AfterPieceAdded(int32_t line) override;

private:
  // Whether the record of an end of the line names the other line's second plane.
  bool EndOnSupport(int32_t line, int32_t other) const;

  TIntegerSetCollection* Sets;
  int32_t Plane;
  TTB_Triangulator_Implementation& Triangulator;
};
