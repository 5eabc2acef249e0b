// The boolean kernel's read-only model of its input: grid triangles with their plane, the second
// plane of each of their edges and their corners, all as indices into shared, deduplicated plane
// and vertex tables. Every point the kernel creates later is the meeting point of three of these
// planes. Built once, then read by every worker at once.
#pragma once

#include "boolean3d/TB_Parallel.h"
#include "boolean3d/TB_Predicates.h"
#include "foundation/LargeBlocks.h"
#include "foundation/MatrixHelpers.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct TMeshFaceRecord;
class TQGM_MeshInformationHandler;

// Where a scene builder takes its triangles from. The builder puts them on the grid's terms
// itself (code 2 for an edge beyond the grid limit, a triangle whose corners are collinear on
// the grid left out), so that a source can make them on the fly instead of holding them.
class TTB_TriangleSource {
public:
  virtual ~TTB_TriangleSource() = default;
  virtual int32_t GetSourceCount() const = 0;
  // Sets source i's corners and source face index, or answers false to leave the source out.
  // Called on several threads at once, each source once; what it raises fails the build, the
  // error of the lowest source first.
  virtual bool MakeTriangle(int32_t index, TTB_Triangle& triangle,
                            int32_t& sourceFaceIndex) const = 0;
  // The builder has made every source it wants: what the source keeps only to make them
  // quickly can go, before the build's largest tables are filled.
  virtual void AllMade() const {}
};

// The index before the face record: no padding, 48 bytes.
struct TTB_CollectionTriangle {
  TTB_Triangle Triangle;
  int32_t SourceFaceIndex;
  TMeshFaceRecord* SourceFace;
};

// The quantised triangles of the input, in the order they were added; records never move.
class TTB_TriangleCollection : public TTB_TriangleSource {
public:
  // Raises code 2 when an edge exceeds the grid limit; a triangle whose corners are collinear on
  // the grid is not added (nullptr).
  TTB_CollectionTriangle* AddTriangle(TTB_Point a, TTB_Point b, TTB_Point c,
                                      TMeshFaceRecord* sourceFace, int32_t sourceFaceIndex);
  // Adds the triangles of `count` sources at once, made on up to `threads` threads (0: one per
  // processor): make(i, a, b, c, sourceFace, sourceFaceIndex) sets source i's corners and face
  // and answers false to leave the source out. The triangles, their order and the first error
  // raised are those of AddTriangle called for source 0, 1, 2 ... in turn; nothing is added
  // when an error is raised.
  template <class Make>
  void AddTriangles(int32_t count, size_t threads, Make&& make);
  int32_t GetCount() const { return Count; }
  const TTB_CollectionTriangle& GetTriangle(int32_t index) const {
    return Blocks[static_cast<size_t>(index) / BlockSize][static_cast<size_t>(index) % BlockSize];
  }
  int32_t GetSourceCount() const override { return Count; }
  bool MakeTriangle(int32_t index, TTB_Triangle& triangle, int32_t& sourceFaceIndex) const override {
    const TTB_CollectionTriangle& t = GetTriangle(index);
    triangle = t.Triangle;
    sourceFaceIndex = t.SourceFaceIndex;
    return true;
  }

private:
  // Blocks of one large page each, mapped on their own: freeing the collection gives the memory
  // back to the system at once instead of leaving it in the heap.
  static constexpr size_t BlockSize = largeblocks::LargePage / sizeof(TTB_CollectionTriangle);
  TTB_CollectionTriangle& At(size_t index) { return Blocks[index / BlockSize][index % BlockSize]; }

  std::vector<TLargeBlockVector<TTB_CollectionTriangle>> Blocks;
  int32_t Count = 0;
};

template <class Make>
void TTB_TriangleCollection::AddTriangles(int32_t count, size_t threads, Make&& make) {
  if (count <= 0) return;
  if (threads == 0) threads = TB_ProcessorThreadCount();
  // Source i is made in place start + i of fresh blocks, so that each block is one thread's
  // work; the records are then moved down over the sources left out.
  const size_t oldBlocks = Blocks.size();
  const size_t start = oldBlocks * BlockSize;
  const size_t blockCount = (static_cast<size_t>(count) + BlockSize - 1) / BlockSize;
  std::vector<uint8_t> kept(static_cast<size_t>(count), 0);
  try {
    for (size_t b = 0; b < blockCount; ++b) {
      Blocks.emplace_back().reserve(BlockSize);
      Blocks.back().resize(std::min(BlockSize, static_cast<size_t>(count) - b * BlockSize));
    }
    parallelparts::ForEachPart(blockCount, threads, [&](size_t b) {
      const size_t end = std::min(static_cast<size_t>(count), (b + 1) * BlockSize);
      for (size_t i = b * BlockSize; i < end; ++i) {
        TTB_Point corners[3];
        TMeshFaceRecord* sourceFace = nullptr;
        int32_t sourceFaceIndex = 0;
        if (!make(static_cast<int32_t>(i), corners[0], corners[1], corners[2], sourceFace,
                  sourceFaceIndex))
          continue;
        const TTB_Triangle t = TB_MakeTriangle(corners[0], corners[1], corners[2]);
        if (!TB_EdgesWithinLimit(t)) throw ETBException(2);
        if (!TB_NormalIsNonZero(t)) continue;
        Blocks[oldBlocks + b][i - b * BlockSize] = {t, sourceFaceIndex, sourceFace};
        kept[i] = 1;
      }
    });
  } catch (...) {
    Blocks.resize(oldBlocks);
    throw;
  }
  if (oldBlocks > 0) Blocks[oldBlocks - 1].resize(BlockSize);
  size_t to = static_cast<size_t>(Count);
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    if (kept[i] == 0) continue;
    if (to != start + i) At(to) = At(start + i);
    ++to;
  }
  Count = static_cast<int32_t>(to);
  Blocks.resize((to + BlockSize - 1) / BlockSize);
  if (to % BlockSize != 0) Blocks.back().resize(to % BlockSize);
}

// What every stage reads of a triangle, the export too, made by TTB_Scene::GetTriangle from the
// scene's records; the source face record is needed while the scene is built only.
struct TTB_SceneTriangle {
  int32_t Plane;
  // Vertex indices in the source face's corner order.
  int32_t Corners[3];
  // The triangle's place in the scene.
  int32_t Index;
};

// What the intersections and the re-triangulation read of a triangle besides, kept apart so that
// it can go once they are done.
struct TTB_SceneTriangleLinks {
  // The second plane of edge 0 (corner 0 to 1), edge 1 (1 to 2) and edge 2 (2 to 0): the plane
  // of the neighbour across the edge, or an auxiliary plane through it.
  int32_t EdgePlanes[3];
};

// Three planes that meet in exactly one point: that point.
using TTB_ThreePlanePoint = std::array<const TTB_Plane*, 3>;

class TTB_Scene {
public:
  TTB_Scene();
  ~TTB_Scene();
  TTB_Scene(const TTB_Scene&) = delete;
  TTB_Scene& operator=(const TTB_Scene&) = delete;

  int32_t GetPlaneCount() const { return static_cast<int32_t>(Planes.size()); }
  int32_t GetVertexCount() const {
    return static_cast<int32_t>(NarrowVertices ? PackedVertices.size() : Vertices.size());
  }
  int32_t GetTriangleCount() const {
    return static_cast<int32_t>(NarrowTriangles ? PackedCorners.size() : Triangles.size());
  }
  const TTB_Plane& GetPlane(int32_t index) const { return Planes[index]; }
  // The index of the plane record when it is one of this scene's, else -1.
  int32_t FindPlaneIndex(const TTB_Plane& plane) const {
    const auto at = reinterpret_cast<uintptr_t>(&plane);
    const auto first = reinterpret_cast<uintptr_t>(Planes.data());
    if (at < first || at >= first + Planes.size() * sizeof(TTB_Plane)) return -1;
    return static_cast<int32_t>((at - first) / sizeof(TTB_Plane));
  }
  TTB_Point GetVertex(int32_t index) const {
    if (!NarrowVertices) return Vertices[index];
    const uint64_t packed = PackedVertices[index];
    return {static_cast<int32_t>(packed & NarrowMask),
            static_cast<int32_t>((packed >> NarrowBits) & NarrowMask),
            static_cast<int32_t>(packed >> (2 * NarrowBits))};
  }
  TTB_SceneTriangle GetTriangle(int32_t index) const {
    if (!NarrowTriangles) {
      const TStoredTriangle& t = Triangles[index];
      return {t.Plane, {t.Corners[0], t.Corners[1], t.Corners[2]}, index};
    }
    const uint64_t packed = PackedCorners[index];
    return {GetTrianglePlane(index),
            {static_cast<int32_t>(packed & NarrowMask), static_cast<int32_t>((packed >> NarrowBits) & NarrowMask),
             static_cast<int32_t>((packed >> (2 * NarrowBits)) & NarrowMask)},
            index};
  }
  int32_t GetTrianglePlane(int32_t index) const {
    if (!NarrowTriangles) return Triangles[index].Plane;
    const auto at = static_cast<size_t>(index);
    const uint8_t mark = PlaneMarks[at];
    const int32_t counted = PlanesBefore[at / PlaneMarkBlock] + (mark & CountedBelow);
    return (mark & Counted) != 0 ? counted : RepeatedPlanes[at - static_cast<size_t>(counted)];
  }
  int32_t GetTriangleIndex(const TTB_SceneTriangle& triangle) const { return triangle.Index; }
  // The triangle's vertex indices in its corner order, as GetTriangle gives them, and whether
  // that order is the canonical orientation (IsCanonicallyOriented), without working out the
  // triangle's plane.
  bool GetOrientedCorners(int32_t index, int32_t corners[3]) const {
    if (!NarrowTriangles) {
      const TTB_SceneTriangle t = GetTriangle(index);
      for (int32_t k = 0; k < 3; ++k) corners[k] = t.Corners[k];
      return IsCanonicallyOriented(t);
    }
    const uint64_t packed = PackedCorners[static_cast<size_t>(index)];
    corners[0] = static_cast<int32_t>(packed & NarrowMask);
    corners[1] = static_cast<int32_t>((packed >> NarrowBits) & NarrowMask);
    corners[2] = static_cast<int32_t>((packed >> (2 * NarrowBits)) & NarrowMask);
    return (packed & CanonicalBit) != 0;
  }
  // The vertices, the triangles, and the edge planes while they are held, are kept in narrow
  // records.
  bool HasNarrowVertices() const { return NarrowVertices; }
  bool HasNarrowTriangles() const { return NarrowTriangles; }
  bool HasNarrowLinks() const { return NarrowLinks; }
  // The box of all vertices, from the grid origin.
  const TIntBox3D& GetBox() const { return Box; }

  // The parts below are read up to the re-triangulation only: ReleaseStageData frees them, and
  // each of them raises "boolean scene data released after the re-triangulation" from then on.
  // The second plane of the triangle's edge 0-2.
  int32_t GetEdgePlane(const TTB_SceneTriangle& triangle, int32_t edge) const {
    if (EdgePlanesReleased) RaiseReleased();
    if (!EdgePlanesMade.load(std::memory_order_acquire)) PrepareEdgePlanes();
    const int32_t index = GetTriangleIndex(triangle);
    if (!NarrowLinks) return Links[index].EdgePlanes[edge];
    return static_cast<int32_t>((PackedLinks[index] >> (NarrowBits * edge)) & NarrowMask) - 1;
  }
  // Makes the edge planes and their auxiliary planes, which adds to the plane count, unless
  // made: a builder may leave them to the first stage that reads them, the re-triangulation,
  // so that the intersections run without them. The first GetEdgePlane makes them too, but a
  // reader of the plane count, or of planes past it, calls this first. On up to `threads`
  // threads (0: one per processor); the scene is the same as when built at once. Without
  // `narrowLinks` the edge planes stay in full width where the builder wanted them narrow: for a
  // reader that releases them soon after, packing them would cost a pass over fresh memory and
  // hold both widths at once for nothing.
  void PrepareEdgePlanes(int32_t threads = 0, bool narrowLinks = true) const;
  bool HasEdgePlanes() const { return EdgePlanesMade.load(std::memory_order_acquire); }
  // The index of the source face the triangle was made from.
  int32_t GetSourceFaceIndex(int32_t index) const {
    if (StageDataReleased) RaiseReleased();
    const TTriangleRun& run = RunOf(SourceFaceRuns, index);
    return run.Value + (index - run.Start);
  }
  // The planes whose meeting point is where the named edge (0-2 of a, 3-5 of b) crosses the
  // other triangle's plane: (plane of a, plane of b, the edge's second plane). Raises code 13
  // for two triangles of one plane and 11 for another edge id.
  TTB_ThreePlanePoint GetEndPointPlanes(const TTB_SceneTriangle& a, const TTB_SceneTriangle& b,
                                        int32_t edgeId) const;
  // The triangles of one plane run from the highest triangle index down, -1 after the last. The
  // lists are made at the first call (the re-triangulation's: nothing before it reads them, so
  // the intersections run without them); PreparePlaneLists makes them before several threads
  // read them.
  int32_t GetFirstTriangleOfPlane(int32_t plane) const;
  int32_t GetNextTriangleOfPlane(int32_t triangle) const;
  void PreparePlaneLists() const;
  // A weight not set is 1.
  void SetTriangleWeight(int32_t index, int32_t weight) { SetTriangleWeights(index, index + 1, weight); }
  // The weight of the triangles first .. end - 1.
  void SetTriangleWeights(int32_t first, int32_t end, int32_t weight);
  int32_t GetTriangleWeight(int32_t index) const {
    CheckStageData();
    return RunOf(WeightRuns, index).Value;
  }
  // Frees the edge planes, the plane lists, the source face indices and the weights: the
  // pipeline's intersections and re-triangulation have run, and the export reads none of them.
  void ReleaseStageData();
  // Frees the edge planes alone, for a re-triangulation that has copied those it still reads.
  void ReleaseEdgePlanes();
  bool HasStageData() const { return !StageDataReleased; }
  // Raises the error of a released part when the stage data is gone.
  void CheckStageData() const {
    if (StageDataReleased) [[unlikely]]
      RaiseReleased();
  }
  // Frees the triangles, planes and vertices too, for the pipeline's export once it has no
  // reader left: afterwards the scene holds none and only its information handler is read.
  void ReleaseGeometry();
  // Frees the triangles and vertices but keeps the planes, which the export's pairing of faces
  // at the edges still reads once the seed rays are done.
  void ReleaseTrianglesAndVertices();

  // True when the triangle's normal points the way of its normalised plane record.
  // Narrow triangles read it from their record, the others make it from the corners' normal.
  bool IsCanonicallyOriented(const TTB_SceneTriangle& triangle) const;
  // The same, always made from the corners' normal.
  bool IsNormalCanonical(const TTB_SceneTriangle& triangle) const;
  TQGM_MeshInformationHandler& GetInformationHandler();
  bool HasInformationHandler() const { return InformationHandler != nullptr; }
  // The triangles have face information to carry over to the result.
  bool CarriesFaceInformation() const;
  TQGM_MeshInformationHandler* GetInformationHandlerIfAny() const { return InformationHandler.get(); }

private:
  friend class TTB_SceneBuilder_Implementation;
  // Triangles from Start up to the next run's start: per triangle data that changes in a few
  // places only, held in a few records instead of one per triangle.
  struct TTriangleRun {
    int32_t Start;
    int32_t Value;
  };
  // The run that holds the triangle; the first run starts at 0.
  static const TTriangleRun& RunOf(const std::vector<TTriangleRun>& runs, int32_t index) {
    size_t low = 0, high = runs.size();
    while (high - low > 1) {
      const size_t middle = low + (high - low) / 2;
      if (runs[middle].Start <= index) low = middle;
      else high = middle;
    }
    return runs[low];
  }
  void BuildPlaneLists() const;
  void ReleaseTriangles();
  [[noreturn]] static int32_t RaiseReleased();

  // Vertices and edge planes are held in three fields of NarrowBits in one word where their
  // values fit, as they do in every scene of at most 2^21 - 1 planes whose coordinates
  // lie in 0 .. 2^21 - 1: the pipeline's grid starts at the origin and is a hundred thousand
  // steps across. The wide records stay empty then, and the other way round.
  static constexpr int32_t NarrowBits = 21;
  static constexpr uint64_t NarrowMask = (uint64_t{1} << NarrowBits) - 1;
  static constexpr uint64_t CanonicalBit = uint64_t{1} << 63;
  static_assert(3 * NarrowBits < 64, "the canonical bit lies above the three fields");
  static uint64_t PackThree(int32_t low, int32_t middle, int32_t high) {
    return static_cast<uint64_t>(low) | (static_cast<uint64_t>(middle) << NarrowBits) |
           (static_cast<uint64_t>(high) << (2 * NarrowBits));
  }
  // Pack the links, where their values fit, on up to `threads` threads.
  void PackLinks(size_t threads) const;
  // The narrow triangles' plane marks, from planes[i], the plane of triangle i, on up to
  // `threads` threads: the triangles are held narrow from then on.
  void MarkTrianglePlanes(const int32_t* planes, size_t threads);
  // The same on several threads where the planes come in order of first use; false, with
  // nothing of them kept, where they do not or the scene is small.
  bool MarkPlanesInParallel(const int32_t* planes, size_t threads);
  // Gives every triangle edge its second plane, numbering the auxiliary planes after the
  // triangles' own.
  void BuildEdgePlanes(size_t threads) const;

  // The arrays that live through the stages, read in random order by every stage: in large
  // pages where the system offers them, but for the last, part-filled one, which would hold up
  // to two megabytes of nothing for each of them.
  template <class T>
  using TArray = std::vector<T, TLargeBlockAllocator<T, largeblocks::TLargePagesButTail>>;

  // Mutable for the auxiliary planes that the edge planes add where made on first read.
  mutable TArray<TTB_Plane> Planes;
  TArray<TTB_Point> Vertices;
  // Narrow: a vertex's coordinates, x in the lowest bits.
  TArray<uint64_t> PackedVertices;
  bool NarrowVertices = false;
  struct TStoredTriangle {
    int32_t Plane;
    int32_t Corners[3];
  };
  TArray<TStoredTriangle> Triangles;
  // Narrow triangles: the corners as the vertices are, corner 0 in the lowest bits, in 8 bytes
  // instead of 16, the top bit set where the triangle is canonically oriented (its normal, made
  // once while the scene is built, read back instead of made again), and a byte for the plane. Planes are numbered by first use, so that most
  // triangles' plane is the count of such triangles before them: their byte has the Counted bit
  // set, and below it the count of them before the triangle within its block of PlaneMarkBlock
  // triangles, PlanesBefore the count before the block. Each other triangle's plane is in
  // RepeatedPlanes, at the count of other triangles before it.
  static constexpr size_t PlaneMarkBlock = 128;
  static constexpr uint8_t Counted = 128;
  static constexpr uint8_t CountedBelow = Counted - 1;
  TArray<uint64_t> PackedCorners;
  TArray<uint8_t> PlaneMarks;
  std::vector<int32_t> PlanesBefore;
  std::vector<int32_t> RepeatedPlanes;
  bool NarrowTriangles = false;
  // Per triangle, up to the re-triangulation. Narrow: each edge plane plus one, so that "none"
  // (-1) is 0, edge 0 in the lowest bits. Made as the re-triangulation starts, on all threads,
  // and copied soon after: in small pages.
  mutable TSmallPageVector<TTB_SceneTriangleLinks> Links;
  mutable TArray<uint64_t> PackedLinks;
  mutable bool NarrowLinks = false;
  bool NarrowLinksWanted = false;
  // The links and the auxiliary planes are there; false again once they are released, so that
  // a read raises then.
  mutable std::atomic<bool> EdgePlanesMade{false};
  mutable std::mutex EdgePlanesLock;
  // The source face runs on by one per triangle within a run: a mesh gives one run, and one
  // more after each face it leaves out.
  std::vector<TTriangleRun> SourceFaceRuns;
  std::vector<TTriangleRun> WeightRuns{{0, 1}};
  // The plane lists: a plane's highest triangle, and for each triangle that is not the lowest of
  // its plane the next lower one. Most planes hold one triangle only, so the next triangles are
  // kept for the others alone, in triangle order: a triangle's place among them is the count of
  // HasNext bits before its own, counted per word and summed per eight words in HasNextBefore.
  // The planes below TrianglePlaneCount hold every triangle, the auxiliary planes after them none.
  int32_t TrianglePlaneCount = 0;
  mutable std::atomic<bool> PlaneListsMade{false};
  mutable std::mutex PlaneListsLock;
  mutable TLargeBlockVector<int32_t> FirstTriangleOfPlane;
  mutable std::vector<uint64_t> HasNext;
  mutable std::vector<int32_t> HasNextBefore;
  mutable TLargeBlockVector<int32_t> NextTriangles;
  bool StageDataReleased = false;
  bool EdgePlanesReleased = false;
  std::unique_ptr<TQGM_MeshInformationHandler> InformationHandler;
  TIntBox3D Box{};
};

class TTB_SceneBuilder {
public:
  TTB_SceneBuilder(TTB_TriangleCollection* collection, bool ownsCollection);
  // The source is read during Build only and stays the caller's.
  explicit TTB_SceneBuilder(const TTB_TriangleSource& source);
  virtual ~TTB_SceneBuilder();
  TTB_SceneBuilder(const TTB_SceneBuilder&) = delete;
  TTB_SceneBuilder& operator=(const TTB_SceneBuilder&) = delete;

  virtual void Build() = 0;
  // The scene built last; the caller owns it.
  std::unique_ptr<TTB_Scene> ExtractScene();
  // The most threads a build may use; 0, the default, is one per processor. The scene is the
  // same for every count.
  void SetThreadCount(int32_t count) { ThreadCount = count; }
  // Off: the vertices and edge planes are held in full width even where they would fit in
  // narrower records. The scene reads the same either way.
  void SetNarrowRecords(bool narrow) { Narrow = narrow; }
  // On: the edge planes are left to TTB_Scene::PrepareEdgePlanes where the source's triangles
  // come in source face order, as a mesh gives them.
  void SetDeferEdgePlanes(bool defer) { DeferEdgePlanes = defer; }

protected:
  // Fewer triangles than this per thread are built on fewer threads.
  static constexpr int32_t TrianglesPerThread = 1024;
  int32_t ThreadCount = 0;
  bool Narrow = true;
  bool DeferEdgePlanes = false;
  const TTB_TriangleSource* Source;
  std::unique_ptr<TTB_TriangleCollection> OwnedCollection;
  std::unique_ptr<TTB_Scene> Scene;
};

class TTB_SceneBuilder_Implementation : public TTB_SceneBuilder {
public:
  using TTB_SceneBuilder::TTB_SceneBuilder;
  // Deduplicates points, edges and planes, gives every edge a second plane, and orders the
  // scene's triangles by source face index. The collection is freed if the builder owns it.
  void Build() override;
};
