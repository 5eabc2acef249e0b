// Exact cutting of a triangle mesh along the plane z = 0 of its integer grid: the faces that cross
// the plane are split, both openings are optionally closed with flat caps, and the pieces are
// sorted into the shells above, below and still crossing the plane. Every side decision is an
// integer comparison; the caps are triangulated on GMP rationals.
#pragma once

#include "foundation/FastLists.h"
#include "foundation/KorvaneException.h"
#include "foundation/MatrixHelpers.h"
#include "foundation/VectorTypes.h"
#include "repair/QGB_IntegerMesh.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class TGMPLibrary;
class TIntegerMesh;
class TQGM_BasicMesh;
class TQGM_VirtualMesh;
struct TIntegerMeshEdge;
struct TIntegerMeshFace;
struct TMeshEdgeRecord;
struct TMeshFaceRecord;
struct TMeshNodeRecord;

// The cut's own failures: "invalid classification!" and "cutting topology error!".
class ECuttingError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

struct TPlanarCuttingFaceRecord;
struct TPlanarCuttingContourRecord;

// One integer-mesh edge whose two nodes lie on different sides of the plane.
struct TPlanarCuttingEdgeRecord {
  TIntegerMeshEdge* Edge = nullptr;
  TPlanarCuttingFaceRecord* Face1 = nullptr;
  TPlanarCuttingFaceRecord* Face2 = nullptr;
  TMeshNodeRecord* CutNode = nullptr;
  // From the output node of the edge's upper (lower) node to the cut node.
  TMeshEdgeRecord* UpperHalfEdge = nullptr;
  TMeshEdgeRecord* LowerHalfEdge = nullptr;
  int32_t GraphPoint = -1;
  // The record's position in its buffer: the tag of its point in the cap graph.
  int32_t Index = 0;
};

// The fewest records one part of the cut's passes over nodes, edges or faces takes.
inline constexpr size_t PlanarCutPassGrain = 4096;

// A node on the plane is moved one grid unit off it, up onto the upper side, unless every face
// lying in the plane that it is a corner of has the part's material below: lifted, those faces
// would stand one unit above the plane as a film that is not in the part, so their corners go one
// unit down instead. Each face in the plane marks its corners with the side its material lies on,
// found from its corners' grid x and y in face order (none for a face without area). A node that
// is a corner of no such face goes down too where none of its faces reaches above the plane (a
// tip, a node of a ridge): lifted, it would stand as a piece of its own one unit high. Every
// other face at a node on the plane marks the node where a corner of it lies above.
inline constexpr uint8_t PlaneFaceMaterialAbove = 1;
inline constexpr uint8_t PlaneFaceMaterialBelow = 2;
inline constexpr uint8_t PlaneFaceReachesAbove = 4;

inline uint8_t PlaneFaceMaterial(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx,
                                 int32_t cy) {
  // The sign of the z of the face's normal, exact for corners of any distance on the grid: an
  // outward normal up has the material below.
  const int turn = IntOrientation2D({ax, ay}, {bx, by}, {cx, cy});
  return turn > 0 ? PlaneFaceMaterialBelow : (turn < 0 ? PlaneFaceMaterialAbove : 0);
}

// Whether a node on the plane with these marks from its faces goes down off it.
inline bool LowersOffPlane(uint8_t marks) {
  const uint8_t material = marks & (PlaneFaceMaterialAbove | PlaneFaceMaterialBelow);
  return material == PlaneFaceMaterialBelow || marks == 0;
}

inline constexpr uint8_t PlanarCutApexAbove = 2;
inline constexpr uint8_t PlanarCutApexBelow = 3;
inline constexpr uint8_t PlanarCutExcluded = 4;

// One integer-mesh face that crosses the plane; its cut runs from A's cut point to B's, with the
// solid's material on the left seen from above.
struct TPlanarCuttingFaceRecord {
  TPlanarCuttingEdgeRecord* A = nullptr;
  TPlanarCuttingEdgeRecord* B = nullptr;
  TIntegerMeshFace* Face = nullptr;
  int32_t Index = 0;
  TPlanarCuttingContourRecord* Contour = nullptr;
  uint8_t State = 0;
};

struct TPlanarCuttingContourRecord {
  int32_t Id = 0;
  TPlanarCuttingFaceRecord* First = nullptr;
  uint8_t Active = 1;
};

// The seconds one cut spent in each of its stages, for callers that ask for them.
struct TPlaneCutStageTimes {
  // The source copied into the plane's frame and onto the integer grid (free-plane cut); where
  // only the faces around the plane are cut, the nodes placed on the grid and the source's
  // checks.
  double Grid = 0;
  // Nodes on the plane lifted, zero-area faces removed, every face's side and crossing found.
  double Classification = 0;
  // The crossing faces joined into contours, restricted to the rectangle.
  double Contours = 0;
  // The uncut faces copied, the cut points made and the crossing faces split.
  double CrossedFaces = 0;
  // The caps triangulated and each side's cut stitched.
  double Caps = 0;
  // Where only the faces around the plane are cut: the shells of the whole mesh joined across
  // the cut part's border and sorted into the upper, lower and mixed results; on several
  // workers, with the wait for the work beside the part's cut.
  double Shells = 0;
  // The shells sorted into the upper, lower and mixed results, and these handed out; where only
  // the faces around the plane are cut, the results written from the source and the cut part
  // (on several workers, the source's records beside the part's cut, unless made again).
  double Results = 0;
  // Where only the faces around the plane are cut on several workers: whether the source's
  // records, marked beside the part's cut as if every face went with its side, were marked again
  // because a shell reached both sides.
  bool MarkedAgain = false;
  // Where only the faces around the plane are cut on several workers: whether the results, made
  // beside the part's cut as its faces and records were foreseen to go, were made again after it,
  // because one went otherwise.
  bool MadeAgain = false;
};

// The part of a larger closed, consistently oriented mesh that a cut changes: the faces that
// cross the plane and their neighbours across edges. The part's border edges have their other
// face outside it.
struct TPlanarCutBorder {
  // The whole mesh's box on the grid, with the nodes on the plane moved off it: the caps' frame.
  TIntegerBox Box{};
  // Per edge of the part: 1 where its other face lies outside the part.
  std::vector<uint8_t> Held;
  // The part's nodes where they are, in the plane's frame (see TQGM_PlanarCutting).
  std::vector<TVector3f> Positions;
  // Per node of the part, 1 where it lies on the plane and goes down off it (LowersOffPlane),
  // as the whole mesh's faces in the plane decide: the part may hold only some of them.
  std::vector<uint8_t> Lowered;
  // Told the grid copy of the part once its faces without area are removed, before it is cut;
  // not told where the cut stops before. The cut lets go of it when it is done.
  std::function<void(const TIntegerMesh&)> Repaired;
};

// Adds the time since the last lap to a stage, where the caller asked for stage times.
class TPlaneCutStageClock {
public:
  explicit TPlaneCutStageClock(TPlaneCutStageTimes* times);
  void Lap(double TPlaneCutStageTimes::*stage);

private:
  TPlaneCutStageTimes* Times;
  std::chrono::steady_clock::time_point Last;
};

// Tags of the output faces, one per face in face-index order.
enum TPlanarCutFaceTag : int32_t {
  PlanarCutUpperSide = 1,
  PlanarCutUpperCap = 2,
  PlanarCutLowerSide = 3,
  PlanarCutLowerCap = 4,
  PlanarCutStraddling = 5,
  PlanarCutUpperStitched = 6,
  PlanarCutLowerStitched = 7,
};

class TQGM_PlanarCutting {
public:
  // Performs the whole cut of the mesh, whose frame puts the cutting plane at z = 0; the half
  // extents of the cutting rectangle are in grid units. The stages run on up to `workers`
  // threads; the results are the same for any number. Positions, where given, are the grid
  // mesh's first nodes where they are, in millimetres in the same frame: the grid rounds them
  // down, and a cut point of an edge between two of them that the plane left alone is made on
  // the segment between these positions, on the part's own edge, rather than on the grid.
  TQGM_PlanarCutting(std::unique_ptr<TIntegerMesh> mesh, TGMPLibrary* gmp, bool buildCaps,
                     bool restrictToRectangle, int32_t halfWidth, int32_t halfHeight,
                     size_t workers = 1, TPlaneCutStageTimes* times = nullptr,
                     std::vector<TVector3f> positions = {});
  // The cut of the part of a larger mesh around the plane (see TPlanarCutBorder): the same
  // stages on the part, its border edges counted as closed, the output kept for the caller to
  // join to the rest of the mesh instead of being sorted into results.
  TQGM_PlanarCutting(std::unique_ptr<TIntegerMesh> mesh, TGMPLibrary* gmp, bool buildCaps,
                     bool restrictToRectangle, int32_t halfWidth, int32_t halfHeight,
                     TPlanarCutBorder border, size_t workers = 1,
                     TPlaneCutStageTimes* times = nullptr);
  ~TQGM_PlanarCutting();
  TQGM_PlanarCutting(const TQGM_PlanarCutting&) = delete;
  TQGM_PlanarCutting& operator=(const TQGM_PlanarCutting&) = delete;

  // Some face lies (wholly or partly) above and some below: only then is there a cut. Once cut,
  // a side is empty where no result holds a piece on it: a tip cut off so close to its point
  // that nothing of it is left, or only a shell without volume (see RemoveShellsWithoutVolume).
  bool HasBothSides() const { return FacesAbove && FacesBelow; }
  // Open or flipped output, or an ambiguous cap region.
  bool GetProblem() const { return Problem; }
  // Each result once; nullptr for a result without shells. Grid nodes, where asked for, get
  // for each node of the result the index of the grid mesh's node it stands for, or -1 for a
  // node the cut made (on the plane, in a cap) or moved (off the plane).
  std::unique_ptr<TQGM_BasicMesh> TakeUpperMesh(std::vector<int32_t>* gridNodes = nullptr);
  std::unique_ptr<TQGM_BasicMesh> TakeLowerMesh(std::vector<int32_t>* gridNodes = nullptr);
  std::unique_ptr<TQGM_BasicMesh> TakeMixedMesh(std::vector<int32_t>* gridNodes = nullptr);

  // The cut of a part: its output, whose first nodes are the part's nodes in order; each output
  // face's tag (TPlanarCutFaceTag); the output edge of a part edge, for the border edges, which
  // keep their records. Joinable: every border edge still joins the nodes it joined, with one
  // face that runs it as the part's face did; the part's output can then stand in for the
  // part in the whole mesh.
  const TQGM_BasicMesh& GetPartOutput() const { return *Output; }
  int32_t GetPartFaceTag(int32_t face) const;
  TMeshEdgeRecord* GetPartEdge(int32_t edge) const { return EdgeMap[static_cast<size_t>(edge)]; }
  bool IsPartJoinable() const { return Joinable; }
  // The whole mesh's sides, where the cut was of a part: HasBothSides answers for the whole.
  void SetWholeMeshSides(bool above, bool below) {
    FacesAbove = above;
    FacesBelow = below;
  }

  // The floating-point cut point of a crossing edge, in grid units.
  static void GetCutPoint(const TIntegerMeshEdge* edge, float& x, float& y);
  // The cut point of a crossing edge between two nodes of the given positions that the plane
  // left alone, in millimetres: where the plane crosses the segment between their positions.
  // False for any other edge.
  bool GetOwnCutPoint(const TIntegerMeshEdge* edge, float& x, float& y) const;

private:
  struct TCapEdgeRecord {
    TMeshEdgeRecord* Upper;
    TMeshEdgeRecord* Lower;
  };

  void Cut(bool buildCaps, TPlaneCutStageTimes* times,
           const std::function<void(const TIntegerMesh&)>& repaired);
  // An edge of the output that is a border edge of the part.
  bool IsHeld(const TMeshEdgeRecord* edge) const;
  // Whether every border edge is as the part left it (IsPartJoinable).
  bool BorderKept() const;
  // The nodes on the plane that go down off it, after all were lifted (LowersOffPlane).
  void LowerOffPlane();
  void Classify();
  void FindContours();
  void RestrictToRectangle();
  void CopyUncutFaces();
  void AddCutPoints();
  void SplitFace(TPlanarCuttingFaceRecord& record);
  // A side's faces on the plane with their neighbours, copied and stitched apart from the
  // output, then put back in place of the faces they were copied from.
  struct TSideStitch;
  void StitchSides();
  std::unique_ptr<TSideStitch> StitchedSide(int32_t sideTag, int32_t capTag) const;
  void PutStitchedSide(TSideStitch& stitched, int32_t sideTag, int32_t capTag,
                       int32_t stitchedTag);
  // The shells the cut made that enclose nothing, removed from the output.
  void RemoveShellsWithoutVolume();
  void Extract();
  // Per output face slot the key of its shell, -1 for a dead face (Extract).
  bool JoinShells(std::vector<int32_t>& shellOf) const;
  void FloodShells(std::vector<int32_t>& shellOf);
  TMeshFaceRecord* AddTaggedFace(TMeshEdgeRecord* e1, TMeshEdgeRecord* e2, TMeshEdgeRecord* e3,
                                 int32_t tag);
  TMeshEdgeRecord* MappedEdge(const TIntegerMeshEdge* edge) const;
  static bool IsCrossingRecordUsed(const TPlanarCuttingEdgeRecord& record);
  // The faces given to one result (0 upper, 1 lower, 2 mixed) copied into a mesh of their own;
  // the grid nodes of its nodes.
  std::unique_ptr<TQGM_BasicMesh> ExtractResult(const std::vector<int8_t>& results, int8_t result,
                                                std::vector<int32_t>& gridNodes) const;
  static std::unique_ptr<TQGM_BasicMesh> TakeIfShells(std::unique_ptr<TQGM_BasicMesh>& mesh,
                                                      std::vector<int32_t>& nodes,
                                                      std::vector<int32_t>* gridNodes);

  // The caps (QGM_PlanarCuttingCaps.cpp).
  void BuildCaps();

  std::unique_ptr<TIntegerMesh> Mesh;
  std::unique_ptr<TQGM_BasicMesh> Output;
  TFastIntegerList FaceTags;
  std::deque<TPlanarCuttingEdgeRecord> Crossings;
  std::deque<TPlanarCuttingFaceRecord> CutFaces;
  std::deque<TPlanarCuttingContourRecord> Contours;
  TGMPLibrary* GMP;
  std::vector<TMeshNodeRecord*> NodeMap;
  std::vector<TMeshEdgeRecord*> EdgeMap;
  std::unique_ptr<TQGM_BasicMesh> UpperMesh;
  std::unique_ptr<TQGM_BasicMesh> LowerMesh;
  std::unique_ptr<TQGM_BasicMesh> MixedMesh;
  std::vector<int32_t> UpperGridNodes;
  std::vector<int32_t> LowerGridNodes;
  std::vector<int32_t> MixedGridNodes;
  // The grid nodes that stood on the plane and were moved one grid unit off it, most up, some
  // down (LowersOffPlane).
  std::vector<uint8_t> Lifted;
  // The grid's first nodes where they are, in the plane's frame, where the caller gave them.
  std::vector<TVector3f> Positions;
  int32_t HalfWidth;
  int32_t HalfHeight;
  size_t Workers;
  float Unit;
  bool Restrict;
  bool FacesAbove = false;
  bool FacesBelow = false;
  bool Problem = false;
  // The faces the cut made (split, capped, stitched) come from this index on.
  int32_t FirstCutFace = 0;
  // Per line of the caps' graph: its two output edges once made, none before.
  std::vector<TCapEdgeRecord> CapEdges;
  // The cut of a part: its border; per output edge whether it is a border edge; each border
  // edge's output record as copied, with its nodes and whether the part's face ran it forward.
  struct THeldEdge {
    TMeshEdgeRecord* Edge;
    TMeshNodeRecord* Node1;
    TMeshNodeRecord* Node2;
    bool Forward;
  };
  std::unique_ptr<TPlanarCutBorder> Border;
  std::vector<uint8_t> HeldOutput;
  std::vector<THeldEdge> HeldEdges;
  bool Joinable = true;

  friend class TPlanarCapBuilder;
};
