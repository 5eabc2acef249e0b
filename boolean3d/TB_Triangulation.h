// The exact re-triangulation of the boolean scene: points as meeting points of three scene
// planes, edges between them and the triangles of every plane, with the input triangles that
// cover each one. Workers fill work copies of it; the pipeline merges them into one, which the
// winding numbers and the export then read.
#pragma once

#include "boolean3d/TB_BlockStore.h"
#include "boolean3d/TB_Interface.h"
#include "boolean3d/TB_Intersection.h"
#include "boolean3d/TB_UnsetVector.h"
#include "boolean3d/TB_WorkEdgeLists.h"
#include "foundation/LargeBlocks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

class TQGM_VirtualMesh;
class TTB_TriangulationExportMap;
class TMMatrix;

// 24 bytes: the planes are indices, those of the scene's planes from 0 up, any other plane
// given to AddPoint from -1 down (GetPointPlanes gives them as records). A point's id is its
// place in the triangulation (GetPoint), which the record does not repeat, as an edge's.
struct TTB_TriangulationPoint {
  int32_t Planes[3];
  // Grid units, the exact point correctly rounded.
  float X, Y, Z;
};
static_assert(sizeof(TTB_TriangulationPoint) == 24);

// 8 bytes: the ends are point ids of the triangulation that holds the edge (GetPoint). An
// edge's id is its place in the triangulation, which the record does not repeat: millions of
// edges live at once.
struct TTB_TriangulationEdge {
  int32_t A;
  int32_t B;
};
static_assert(sizeof(TTB_TriangulationEdge) == 8);

// 20 bytes: the edges are edge ids of the triangulation that holds the triangle (GetEdge); the
// triangle's id is its place, as an edge's.
struct TTB_TriangulationTriangle {
  // In cyclic order; the corners follow from them (GetTriangleCorners).
  int32_t Edges[3];
  // The largest scene triangle covering it, which lies in the triangle's plane
  // (TTB_Triangulation::GetTrianglePlane).
  int32_t Source;
  // The summed signed winding weights of the scene triangles covering it.
  int32_t Weight;
};
static_assert(sizeof(TTB_TriangulationTriangle) == 20);

// Edges and triangles come in blocks of 1,024: the merge fills the blocks of the work copies it
// has placed, whose last blocks are partly filled. What a copy had filled of its last block
// stays with the pool if the merge takes the copy's full blocks, or the merge fills what was
// never touched of it: either costs about half a block a copy, and a few hundred copies place
// their records in the merge at once.
inline constexpr int TB_RecordBlockBits = 10;

// Record blocks that work copies, once merged, pass on to the triangulation they merge into.
struct TTB_TriangulationBlockPools {
  // A work copy's own points; they stay with the pool when the copy is freed.
  TTB_BlockPool<TTB_TriangulationPoint> Points;
  TTB_BlockPool<TTB_TriangulationEdge, TB_RecordBlockBits> Edges;
  TTB_BlockPool<TTB_TriangulationTriangle, TB_RecordBlockBits> Triangles;
};

class TTB_Triangulation {
public:
  // The scene's vertex points come first, with the same ids in every copy: for each scene
  // triangle in index order and each corner without a point yet, the point of the triangle's
  // plane and the edge planes of the two edges meeting there. A work copy does not index them:
  // its workers never meet a vertex through AddPoint before the merge.
  TTB_Triangulation(const TTB_Scene& scene, const TTB_Interface& interface,
                    const TTB_IntersectionContainer& container, bool workCopy = false);
  // A work copy that borrows the vertex points of a full triangulation instead of making its
  // own: the lender must not change them while the copy lives (new points may be added). With
  // pools, its edge and triangle blocks come from them and go back when it is freed; the pools
  // must outlive the copy.
  TTB_Triangulation(TTB_Triangulation& vertexLender, const TTB_Interface& interface,
                    TTB_TriangulationBlockPools* pools = nullptr);
  TTB_Triangulation(const TTB_Triangulation&) = delete;
  TTB_Triangulation& operator=(const TTB_Triangulation&) = delete;

  // The id of the equal point when there is one, else of a new one; code 15 when the planes do
  // not meet in exactly one point. A plane that is not the scene's is copied.
  int32_t AddPoint(const TTB_ThreePlanePoint& planes);
  // The same for a point whose planes are known to meet in one point, with its approximation;
  // its plane indices are those of the scene's planes.
  int32_t AddPoint(const TTB_TriangulationPoint& point);
  // The id of the unordered pair's edge between the points of ids a and b, with its stored
  // direction, else of a new edge a -> b.
  int32_t AddEdge(int32_t a, int32_t b);
  // A new triangle over the edges of those ids, covered by the scene triangle `source` (of the
  // same plane), Weight 0; its id is the triangle count before.
  TTB_TriangulationTriangle* AddTriangle(int32_t e0, int32_t e1, int32_t e2, int32_t source);
  // The triangle over the points of those ids as AddEdge for each side, 0 -> 1, 1 -> 2, 2 -> 0,
  // and AddTriangle over the three edges give it, with the weight; where `reversed`, over the
  // edges in the opposite order with the weight negated.
  TTB_TriangulationTriangle* AddTriangleOverPoints(const int32_t corners[3], int32_t source,
                                                   bool reversed, int32_t weight);

  // Room for edges and triangles at the end, each of which the caller then fills once through
  // AppendedEdge and AppendedTriangle (the record, its block made from the pools if need be),
  // from several threads if it likes. The lookups are released: the next AddPoint or AddEdge
  // rebuilds them from the filled records.
  void AppendUnset(int32_t edgeCount, int32_t triangleCount);
  TTB_TriangulationEdge& AppendedEdge(int32_t id, TTB_TriangulationBlockPools& pools) {
    return Edges.FillAt(static_cast<size_t>(id), pools.Edges);
  }
  TTB_TriangulationTriangle& AppendedTriangle(int32_t id, TTB_TriangulationBlockPools& pools) {
    return Triangles.FillAt(static_cast<size_t>(id), pools.Triangles);
  }

  // Test seam: the slice of points from which on the point table is rebuilt on several threads.
  void SetParallelIndexing(int32_t points) { ParallelIndexing = std::max(points, 1); }
  // Test seam: the triangulations made from now on find their vertex points' first corners in a
  // table of all corners, also where the scene numbers its vertices in their order (on), or
  // only where it does not (off).
  static inline bool ForceVertexPointTable = false;
  // Test seam: the vertex points were found from the scene's numbering, without the table.
  bool FoundVertexPointsInCornerOrder() const { return VertexPointsInCornerOrder; }

  // Frees the tables that find equal points and edges, for a triangulation that is complete;
  // a later AddPoint or AddEdge rebuilds them first.
  void ReleaseLookups();
  // Frees the tables of vertex points by scene vertex and by id, for a triangulation whose
  // planes are all done: afterwards GetVertexPoint must not be called and no work copy may
  // borrow its vertex points.
  void ReleaseVertexTables();
  // Frees the edge records, for an export whose map is made: writing the mesh reads the
  // triangles' edge ids, never the edges. Afterwards the triangulation has no edges and gains
  // none.
  void ReleaseEdges();
  // The blocks of the edges and the triangles, sorted and address-adjacent ones joined, handed
  // to the caller, who unmaps them or passes them on; the triangulation has neither afterwards.
  std::vector<TTB_MappedRange> HandOverEdgesAndTriangles();

  int32_t GetPointCount() const { return FirstOwnPoint + static_cast<int32_t>(Points.size()); }
  TTB_TriangulationPoint* GetPoint(int32_t id) {
    return id < FirstOwnPoint ? LentPoint(id) : &Points[id - FirstOwnPoint];
  }
  const TTB_TriangulationPoint* GetPoint(int32_t id) const {
    return id < FirstOwnPoint ? LentPoint(id) : &Points[id - FirstOwnPoint];
  }
  // The scene planes that meet in the point.
  TTB_ThreePlanePoint GetPointPlanes(const TTB_TriangulationPoint& point) const {
    return {&PlaneAt(point.Planes[0]), &PlaneAt(point.Planes[1]), &PlaneAt(point.Planes[2])};
  }
  // A work copy's edge lists, handed from package to package so that they are made only once:
  // the copy takes them empty and gives them back when its planes are done (it then adds no
  // more edges).
  void TakeEdgeLists(TTB_WorkEdgeLists&& lists) { EdgeLists = std::move(lists); }
  TTB_WorkEdgeLists ReturnEdgeLists() { return std::move(EdgeLists); }

  // The vertex points, which come first.
  int32_t GetVertexPointCount() const { return VertexPointCount; }
  int32_t GetEdgeCount() const { return static_cast<int32_t>(Edges.size()); }
  const TTB_TriangulationEdge* GetEdge(int32_t id) const { return &Edges[id]; }
  // For a merge that rewrites a finished work copy's edges in the target's point ids.
  TTB_TriangulationEdge& GetWritableEdge(int32_t id) { return Edges[id]; }
  // The records of edges block << TB_RecordBlockBits on, for such a merge's table of blocks.
  TTB_TriangulationEdge* GetEdgeBlock(size_t block) const { return Edges.GetBlock(block); }
  // The edge's ends as records.
  const TTB_TriangulationPoint* GetEdgeA(const TTB_TriangulationEdge& e) const {
    return GetPoint(e.A);
  }
  const TTB_TriangulationPoint* GetEdgeB(const TTB_TriangulationEdge& e) const {
    return GetPoint(e.B);
  }
  int32_t GetTriangleCount() const { return static_cast<int32_t>(Triangles.size()); }
  TTB_TriangulationTriangle* GetTriangle(int32_t id) { return &Triangles[id]; }
  const TTB_TriangulationTriangle* GetTriangle(int32_t id) const { return &Triangles[id]; }
  // The scene plane the triangle lies in: its source's, read from the scene's triangles unless
  // kept.
  int32_t GetTrianglePlane(int32_t id) const {
    if (!KeptPlanes.Kept) return Scene.GetTrianglePlane(Triangles[id].Source);
    const auto at = static_cast<size_t>(id);
    if (!KeptPlanes.Runs) return KeptPlanes.Planes[at];
    const uint64_t upTo = KeptPlanes.RunStarts[at >> 6] & (~uint64_t{0} >> (63 - (at & 63)));
    return KeptPlanes.FirstPlane + KeptPlanes.StartsBefore[at >> 6] + std::popcount(upTo);
  }
  // Keeps every triangle's plane for the readers after the scene's triangles are gone, on up to
  // `threads` threads; no triangle may be added afterwards.
  void KeepTrianglePlanes(int32_t threads = 1);
  // Test seam: the kept planes take a bit per triangle, not a plane.
  bool KeepsTrianglePlanesInRuns() const { return KeptPlanes.Kept && KeptPlanes.Runs; }
  int32_t GetVertexPointId(int32_t vertex) const {
    return VertexPointIds != nullptr ? (*VertexPointIds)[static_cast<size_t>(vertex)] : vertex;
  }
  TTB_TriangulationPoint* GetVertexPoint(int32_t vertex) {
    return GetPoint(GetVertexPointId(vertex));
  }
  // Corner 0 is the end of edge 0 that edge 1 lacks, corner 1 the end both share, corner 2 the
  // other end of edge 1; the triangle runs 0, 1, 2.
  void GetTriangleCornerIds(const TTB_TriangulationTriangle& t, int32_t corners[3]) const {
    const TTB_TriangulationEdge& e0 = Edges[static_cast<size_t>(t.Edges[0])];
    const TTB_TriangulationEdge& e1 = Edges[static_cast<size_t>(t.Edges[1])];
    const bool aShared = e0.A == e1.A || e0.A == e1.B;
    const int32_t c1 = aShared ? e0.A : e0.B;
    corners[0] = aShared ? e0.B : e0.A;
    corners[1] = c1;
    corners[2] = e1.A == c1 ? e1.B : e1.A;
  }
  void GetTriangleCorners(const TTB_TriangulationTriangle& t,
                          const TTB_TriangulationPoint* corners[3]) const;

  const TTB_Scene& GetScene() const { return Scene; }
  const TTB_Interface& GetInterface() const { return Interface; }
  const TTB_IntersectionContainer& GetContainer() const { return Container; }

  // -1, 0 or 1 by x, then y, then z; exact where the approximations lie within 2.0.
  int32_t ComparePoints(const TTB_TriangulationPoint& p, const TTB_TriangulationPoint& q) const;

  // Every face, those of negative weight flipped; an edge of more than two faces gets an output
  // edge per use. The target must be empty.
  void ExportAll(TQGM_VirtualMesh& mesh, float scale, int32_t threads = 1) const;
  // Every point as a node (unused ones too: edges address nodes by point id), then the map's
  // edges and faces, carrying the source faces' information when the scene has any. A basic
  // mesh is filled on up to `threads` threads, with the records adding one by one gives.
  void WriteMesh(TQGM_VirtualMesh& mesh, const TTB_TriangulationExportMap& map, float scale,
                 int32_t threads = 1) const;
  // The same for a scene that carries no face information, freeing what the mesh no longer
  // needs before each kind of record comes on top: the edges and triangles while the nodes are
  // written (the map holds the faces' output edges; their pages go back to the system on
  // another thread where there are several; a basic mesh's records take them instead), the
  // points once the nodes are written (their pages under a basic mesh's edges and faces), the
  // map's output edges once the mesh's are. Afterwards the triangulation holds no records. Where
  // moveBy is given and the mesh is an empty basic one, the nodes are moved by it as they are
  // written, each by the same arithmetic as TransformNodes afterwards; returns whether they
  // were.
  bool WriteMeshReleasing(TQGM_VirtualMesh& mesh, TTB_TriangulationExportMap& map, float scale,
                          int32_t threads = 1, const TMMatrix* moveBy = nullptr);

private:
  // What a write frees on the way: beside the nodes as they are written, once they are written,
  // once the edges are.
  struct TWriteReleases {
    std::function<void()> BesideNodes, NodesWritten, EdgesWritten;
    // Pages a basic mesh's records are to take over, before any is written.
    std::function<std::vector<TTB_MappedRange>()> PagesForRecords;
    // Pages the edge and face records are to take once the nodes are written, in place of
    // NodesWritten for a basic mesh.
    std::function<std::vector<TTB_MappedRange>()> PagesAfterNodes;
  };
  // Moves the nodes by moveBy, where given, as the records are filled on several threads; true
  // where it did (a basic mesh whose nodes carry no information to interpolate).
  bool WriteRecords(TQGM_VirtualMesh& mesh, const TTB_TriangulationExportMap& map, float scale,
                    int32_t threads, const TWriteReleases& releases,
                    const TMMatrix* moveBy = nullptr) const;
  // The id of the indexed point exactly equal to the probe, or -1.
  int32_t FindPoint(const TTB_TriangulationPoint& probe) const;
  int32_t FindPointIn(std::span<const int32_t> slots, const TTB_TriangulationPoint& probe) const;
  // Points from this id on go into PointSlots as they come; the indexed vertex points below it
  // have a table of their own (VertexSlots).
  int32_t FirstOwnIndexedPoint() const { return std::max(FirstIndexedPoint, VertexPointCount); }
  // Builds VertexSlots unless done.
  void IndexVertexPoints();
  void IndexPoint(int32_t id);
  // Rebuilding the point table takes several threads from so many points on, each taking
  // slices of that many points.
  int32_t ParallelIndexing = 65536;
  // The vertex points are made on several threads, each taking ranges of so many triangles.
  static constexpr size_t VertexPointPart = 8192;
  // Where the scene numbers its vertices in the order of their first corners, the vertex points
  // with the vertices' numbers, found without a table; false (nothing made) where it does not.
  template <class TRange, class TFill>
  bool MakeVertexPointsInCornerOrder(size_t parts, size_t threads, const TRange& range,
                                     const TFill& fill);
  template <class TRange, class TFill>
  void MakeVertexPointTable(size_t parts, size_t threads, const TRange& range, const TFill& fill);
  void RebuildLookups();
  void ListEdgesAtPoints();
  int32_t FindOrAddEdge(int32_t a, int32_t b);

  const TTB_Scene& Scene;
  const TTB_Interface& Interface;
  const TTB_Plane& PlaneAt(int32_t index) const {
    return index >= 0 ? Scene.GetPlane(index) : OtherPlanes[static_cast<size_t>(-1 - index)];
  }
  int32_t PlaneIndex(const TTB_Plane& plane);
  const TTB_IntersectionContainer& Container;
  // Ids below FirstOwnPoint are the lender's vertex points (0 in a full triangulation).
  int32_t FirstOwnPoint = 0;
  int32_t VertexPointCount = 0;
  bool VertexPointsInCornerOrder = false;
  using TPointStore = TTB_BlockStore<TTB_TriangulationPoint>;
  // The lender's blocks of vertex points: its block table itself may grow as points are merged
  // into it while the copy reads.
  const std::vector<TTB_TriangulationPoint*>* LentBlocks = nullptr;
  TTB_TriangulationPoint* LentPoint(int32_t id) const {
    const auto at = static_cast<size_t>(id);
    return &(*LentBlocks)[at / TPointStore::BlockSize][at % TPointStore::BlockSize];
  }
  // Planes given to AddPoint that are not the scene's; records never move.
  std::deque<TTB_Plane> OtherPlanes;
  TPointStore Points;
  // Point ids by their approximations, open addressing, -1 free: equal exact points have the
  // same correctly rounded approximations, so only points of equal floats are compared exactly.
  // Mapped on its own where large, as FirstEdgeAtPoint: released, it goes back to the system
  // instead of staying in the heap of the thread that last grew it.
  TLargeBlockVector<int32_t> PointSlots;
  size_t IndexedPointCount = 0;
  // The indexed vertex points by their approximations, made only when a point whose
  // approximations are all whole numbers is looked up: a vertex is a grid point, so no other
  // point can equal one. The merged triangulation of the pipeline holds every vertex point of the
  // scene but is asked only for the work copies' own points, which hardly ever lie on the grid.
  // As many slots as SlotsFor gives, not the next power of two (a third more room), and the last
  // large page left in small ones: it is made while the packages run, at the stage's peak.
  using TVertexSlots =
      std::vector<int32_t, TLargeBlockAllocator<int32_t, largeblocks::TLargePagesButTail>>;
  TVertexSlots VertexSlots;
  // The slots that many points need: filled up to three quarters. The pipeline's merged table
  // holds every vertex point of the scene but is asked only for the work copies' own points, a
  // few thousand, while it lives through the re-triangulation's peak: longer probes cost
  // nothing there, twice the room would.
  static size_t SlotsFor(size_t points) { return (4 * points + 2) / 3; }
  TTB_BlockStore<TTB_TriangulationEdge, TB_RecordBlockBits> Edges;
  // A work copy finds its edges in lists at their lower points: it holds a package's planes
  // only, and ids below its first own point are not its own.
  TTB_WorkEdgeLists EdgeLists;
  // A full triangulation lists the edges at each point instead, by the lower point id: the
  // first edge, then per edge its higher point and the next edge of its lower point. Eight
  // bytes an edge and four a point, where a table of pairs takes four times that and copies
  // itself whenever it grows.
  struct TEdgeLink {
    int32_t Higher;
    int32_t Next;
  };
  bool ListsEdgesAtPoints = true;
  // The point and edge tables are freed, or not built yet: the next addition builds them.
  bool LookupsReleased = false;
  // FirstEdgeAtPoint and EdgeLinks hold every edge (with the point table built).
  bool EdgesListed = true;
  // Points below it are not in the point table (a work copy's vertex points).
  int32_t FirstIndexedPoint = 0;
  TLargeBlockVector<int32_t> FirstEdgeAtPoint;
  TTB_BlockStore<TEdgeLink, 14> EdgeLinks;
  TTB_BlockStore<TTB_TriangulationTriangle, TB_RecordBlockBits> Triangles;
  // The triangles' planes, once kept. Where each triangle's plane is its predecessor's or the
  // next one, as in the pipeline (a package's planes ascend and the packages follow each other),
  // a bit per triangle that starts a plane other than its predecessor's and the count of such
  // starts before each word of them; else a plane per triangle.
  struct TKeptPlanes {
    bool Kept = false;
    bool Runs = false;
    int32_t FirstPlane = 0;
    std::vector<uint64_t> RunStarts;
    std::vector<int32_t> StartsBefore;
    std::vector<int32_t> Planes;
  } KeptPlanes;
  // Per scene vertex its point's id, and the blocks of the vertex points; borrowed by the copies
  // of a lender. Where the scene numbers its vertices in the order of their first corners, as
  // its builder does, each vertex's point has the vertex's own number and no table is kept
  // (VertexPointIds is nullptr). Mapped on its own: the heap of the thread that makes the
  // triangulation would keep its pages, freed at once where no table is kept, through the
  // packages' work.
  TTB_LargeTable<int32_t> OwnVertexPointIds;
  std::vector<TTB_TriangulationPoint*> VertexBlocks;
  const TTB_LargeTable<int32_t>* VertexPointIds = &OwnVertexPointIds;
};

// Re-triangulates one plane at a time into a triangulation.
class TTB_Triangulator {
public:
  explicit TTB_Triangulator(TTB_Triangulation& triangulation) : Triangulation(&triangulation) {}
  virtual ~TTB_Triangulator() = default;
  TTB_Triangulator(const TTB_Triangulator&) = delete;
  TTB_Triangulator& operator=(const TTB_Triangulator&) = delete;
  virtual void TriangulatePlane(int32_t plane) = 0;
  TTB_Triangulation& GetTriangulation() const { return *Triangulation; }
  // The next planes go into another triangulation of the same scene and container.
  void SetTriangulation(TTB_Triangulation& triangulation) { Triangulation = &triangulation; }

protected:
  TTB_Triangulation* Triangulation;
};
