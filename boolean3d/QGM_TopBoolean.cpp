// The four stages of the exact mesh booleans.
#include "boolean3d/QGM_TopBoolean.h"

#include "boolean3d/BooleanOperands.h"
#include "boolean3d/MultiCoreCalculation_TBIntersection.h"
#include "boolean3d/MultiCoreCalculation_TopBoolean.h"
#include "boolean3d/TB_SeedFinder.h"
#include "boolean3d/TB_TriangulationExportMap.h"
#include "boolean3d/TB_Parallel.h"
#include "boolean3d/TB_WindingNumbers.h"
#include "geometry2d/NU_Universe32.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

// The grid unit with its reciprocal in double precision, made once for all coordinates.
struct TGridStep {
  explicit TGridStep(float unit) : Unit(unit), Reciprocal(1.0 / static_cast<double>(unit)) {}
  float Unit;
  double Reciprocal;
};

// (c - m) / u to the nearest integer, ties to even; the subtraction was single precision. False
// when that integer lies beyond 32 bits.
bool ToGridCoordinate(float translated, const TGridStep& step, int32_t& coordinate) {
  // The product with the reciprocal, rounded twice, is within 2^-52 of the exact quotient
  // relatively, so below 2^30 within 2^-22: unless it lies within 2^-20 of a half step it
  // rounds to the same integer as the extended quotient. That holds for all but a few
  // coordinates (the half steps themselves among them), and the extended division below is
  // many times slower. Below 2^51, adding and taking away 1.5 x 2^52 rounds to the nearest
  // integer, ties to even, as the default rounding does, without a library call.
  const double d = static_cast<double>(translated) * step.Reciprocal;
  if (std::fabs(d) < 0x1p30) {
    constexpr double Rounder = 0x1.8p52;
    const double rounded = (d + Rounder) - Rounder;
    if (std::fabs(std::fabs(d - rounded) - 0.5) > 0x1p-20) {
      coordinate = static_cast<int32_t>(rounded);
      return true;
    }
  }
  const long double q = std::nearbyint(static_cast<long double>(translated) / step.Unit);
  if (!(q >= std::numeric_limits<int32_t>::min() && q <= std::numeric_limits<int32_t>::max()))
    return false;
  coordinate = static_cast<int32_t>(q);
  return true;
}

// A node's position on the grid; false when a coordinate lies beyond 32 bits.
bool NodeOnGrid(const TMeshNodeRecord& node, const TMMatrix& toGrid, const TGridStep& step, TTB_Point& p) {
  float x = node.X, y = node.Y, z = node.Z;
  toGrid.TransformXYZ(x, y, z);
  return ToGridCoordinate(x, step, p.x) && ToGridCoordinate(y, step, p.y) &&
         ToGridCoordinate(z, step, p.z);
}

const char* const ReleasedByTheExport = "boolean data released by the export";
// The box of faces 0 .. faceCount - 1, each extended into a box by extend(face, box), on several
// threads for many faces: each part's box from its faces in order, the parts' boxes merged in
// order with the same strict comparisons, so that of equal coordinates (0 and -0) the first met
// stays.
template <class TExtend>
TOutboxRecord FaceBoxByParts(size_t faceCount, const TExtend& extend) {
  TOutboxRecord box{};
  if (faceCount < 1) return box;
  constexpr float far = 1e20f;
  box.Minimum = {far, far, far, 0.0f};
  box.Maximum = {-far, -far, -far, 0.0f};
  const size_t threads = faceCount < (1 << 16) ? 1 : TB_ProcessorThreadCount();
  const size_t parts = 4 * threads;
  std::vector<TOutboxRecord> partBoxes(parts, box);
  parallelparts::ForEachPart(parts, threads, [&](size_t part) {
    // Extended here and stored once: the parts' boxes share cache lines.
    TOutboxRecord own = partBoxes[part];
    for (size_t i = faceCount * part / parts; i < faceCount * (part + 1) / parts; ++i)
      extend(i, own);
    partBoxes[part] = own;
  });
  for (const TOutboxRecord& part : partBoxes) TOutboxFunctons::AddBox(box, part);
  return box;
}

// The box of the live faces' corners, as TQGM_VirtualMesh::GetOutbox gives it.
TOutboxRecord FaceBox(const TQGM_VirtualMesh& mesh) {
  const auto extend = [&mesh](size_t i, TOutboxRecord& own) {
    const TMeshFaceRecord* face = mesh.GetFace(static_cast<int32_t>(i));
    if (!QGM_IsLiveFace(face)) return;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    for (const TMeshNodeRecord* node : nodes) TMVector(node->X, node->Y, node->Z).ExtendBox(own);
  };
  return FaceBoxByParts(static_cast<size_t>(std::max(mesh.GetFaceCount(), 0)), extend);
}

// The mesh's live faces put on the grid as the scene builder reads them: a copy of them all
// would be the largest thing the build holds. A node is a corner of about six faces, so the
// nodes are put on the grid first, once each, on all threads, when their tags are their
// indices and every one of them fits the grid; otherwise each corner is put on the grid as it
// is read, and a node beyond the grid fails the build at the first face that uses it.
class TMeshTriangleSource : public TTB_TriangleSource {
public:
  // allRead, when given, is called once every source has been made, by the thread that made
  // the last: the mesh is read no more.
  TMeshTriangleSource(const TQGM_VirtualMesh& mesh, const TMMatrix& toGrid, float gridUnit,
                      std::function<void()> allRead = {})
      : Mesh(mesh), ToGrid(toGrid), Step(gridUnit), Count(mesh.GetFaceCount()),
        AllRead(std::move(allRead)) {
    if (AllRead) Chunks = std::make_unique<TChunk[]>(static_cast<size_t>(ChunkCount()));
    const auto nodeCount = static_cast<size_t>(std::max(mesh.GetNodeCount(), 0));
    NodesOnGrid.resize(nodeCount);
    std::atomic<bool> usable{true};
    parallelparts::ForEachRange(nodeCount, 1 << 14, TB_ProcessorThreadCount(), [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end && usable.load(std::memory_order_relaxed); ++i) {
        const TMeshNodeRecord* node = mesh.GetNode(static_cast<int32_t>(i));
        if (static_cast<size_t>(node->Tag) != i || !NodeOnGrid(*node, toGrid, Step, NodesOnGrid[i]))
          usable = false;
      }
    });
    if (!usable) TLargeBlockVector<TTB_Point>().swap(NodesOnGrid);
  }

  int32_t GetSourceCount() const override { return Count; }
  void AllMade() const override { TLargeBlockVector<TTB_Point>().swap(NodesOnGrid); }

  bool MakeTriangle(int32_t index, TTB_Triangle& triangle, int32_t& sourceFaceIndex) const override {
    // The builder makes each source once; one that raises fails the build, and the mesh is
    // then let go with the pipeline's construction. The sources are counted by chunks, each
    // made by about one thread, and the chunks done once each: one count for all would be
    // fought over by every thread at every source.
    const bool made = Make(index, triangle, sourceFaceIndex);
    if (AllRead) {
      const int32_t chunk = index / ChunkSize;
      const int32_t size = std::min(ChunkSize, Count - chunk * ChunkSize);
      if (Chunks[static_cast<size_t>(chunk)].Made.fetch_add(1, std::memory_order_acq_rel) + 1 ==
              size &&
          ChunksDone.fetch_add(1, std::memory_order_acq_rel) + 1 == ChunkCount())
        AllRead();
    }
    return made;
  }

private:
  bool Make(int32_t index, TTB_Triangle& triangle, int32_t& sourceFaceIndex) const {
    const TMeshFaceRecord* face = Mesh.GetFace(index);
    if (!QGM_IsLiveFace(face)) return false;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    TTB_Point* corners[3] = {&triangle.A, &triangle.B, &triangle.C};
    if (!NodesOnGrid.empty()) {
      for (int32_t k = 0; k < 3; ++k) *corners[k] = NodesOnGrid[static_cast<size_t>(nodes[k]->Tag)];
    } else {
      for (int32_t k = 0; k < 3; ++k)
        if (!NodeOnGrid(*nodes[k], ToGrid, Step, *corners[k]))
          throw EKorvane("boolean grid coordinate beyond 32 bits");
    }
    sourceFaceIndex = index;
    return true;
  }

  const TQGM_VirtualMesh& Mesh;
  const TMMatrix& ToGrid;
  TGridStep Step;
  static constexpr int32_t ChunkSize = 4096;
  struct alignas(64) TChunk {
    std::atomic<int32_t> Made{0};
  };
  int32_t ChunkCount() const { return (Count + ChunkSize - 1) / ChunkSize; }

  // Read once: the mesh may be gone while other threads count their last sources.
  int32_t Count;
  std::function<void()> AllRead;
  std::unique_ptr<TChunk[]> Chunks;
  mutable std::atomic<int32_t> ChunksDone{0};
  // Emptied once the builder has made every face.
  mutable TLargeBlockVector<TTB_Point> NodesOnGrid;
};

// The box of the compact form's faces, as FaceBox gives it for the mesh the form stands for.
TOutboxRecord FaceBox(const TBooleanCompactMesh& mesh) {
  return FaceBoxByParts(mesh.Faces.size(), [&mesh](size_t i, TOutboxRecord& own) {
    for (const int32_t node : mesh.Faces[i]) {
      const TVector3f& p = mesh.Nodes[static_cast<size_t>(node)];
      TMVector(p.x, p.y, p.z).ExtendBox(own);
    }
  });
}

// The compact form's faces put on the grid as the scene builder reads them, the nodes first,
// once each, on all threads. Where a node does not fit the grid, it fails the build at the
// first face that uses it, as it does for a mesh. Each node's grid point takes the place of its
// position, which is read no more, so that no fresh memory is needed for them; the faces and the
// grid points go once the builder has made every face.
class TCompactTriangleSource : public TTB_TriangleSource {
public:
  TCompactTriangleSource(std::unique_ptr<TBooleanCompactMesh> mesh, const TMMatrix& toGrid,
                         float gridUnit)
      : Mesh(std::move(mesh)), Count(static_cast<int32_t>(Mesh->Faces.size())) {
    static_assert(sizeof(TTB_Point) == sizeof(TVector3f), "a grid point takes a position's place");
    const size_t nodeCount = Mesh->Nodes.size();
    const TGridStep step(gridUnit);
    std::atomic<bool> usable{true};
    parallelparts::ForEachRange(nodeCount, 1 << 14, TB_ProcessorThreadCount(), [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const TVector3f p = Mesh->Nodes[i];
        const TMeshNodeRecord node{p.x, p.y, p.z, static_cast<int32_t>(i)};
        TTB_Point point;
        if (!NodeOnGrid(node, toGrid, step, point)) {
          point = BeyondGrid;
          usable.store(false, std::memory_order_relaxed);
        }
        std::memcpy(&Mesh->Nodes[i], &point, sizeof point);
      }
    });
    AllOnGrid = usable.load();
  }

  int32_t GetSourceCount() const override { return Count; }
  void AllMade() const override {
    TLargeBlockVector<std::array<int32_t, 3>>().swap(Mesh->Faces);
    TLargeBlockVector<TVector3f>().swap(Mesh->Nodes);
  }

  bool MakeTriangle(int32_t index, TTB_Triangle& triangle, int32_t& sourceFaceIndex) const override {
    const std::array<int32_t, 3>& face = Mesh->Faces[static_cast<size_t>(index)];
    TTB_Point* corners[3] = {&triangle.A, &triangle.B, &triangle.C};
    for (size_t k = 0; k < 3; ++k) {
      std::memcpy(corners[k], &Mesh->Nodes[static_cast<size_t>(face[k])], sizeof(TTB_Point));
      if (!AllOnGrid && IsBeyondGrid(*corners[k]))
        throw EKorvane("boolean grid coordinate beyond 32 bits");
    }
    sourceFaceIndex = index;
    return true;
  }

private:
  // A face's corners lie in the box whose corner is the grid's origin: no grid point of one has
  // a negative x, so this marks a node beyond the grid.
  static constexpr TTB_Point BeyondGrid{std::numeric_limits<int32_t>::min(), 0, 0};
  static bool IsBeyondGrid(const TTB_Point& p) { return p.x == BeyondGrid.x; }

  // Its nodes hold their grid points (as bytes) once the source is made; emptied, with the
  // faces, once the builder has made every face.
  std::unique_ptr<TBooleanCompactMesh> Mesh;
  int32_t Count;
  bool AllOnGrid = true;
};

// TQGM_VirtualMesh::TransformNodes on several threads for a large basic mesh, whose node records
// are read and written in place, each by one thread: the same arithmetic node by node. On one
// thread it was a serial tail of the export; below a few ten thousand nodes waking the threads
// costs more than it saves.
void TransformNodes(TQGM_VirtualMesh& mesh, const TMMatrix& matrix, int32_t threads) {
  constexpr size_t Grain = 1 << 14;
  auto* basic = dynamic_cast<TQGM_BasicMesh*>(&mesh);
  const auto nodeCount = static_cast<size_t>(mesh.GetNodeCount());
  if (basic == nullptr || threads <= 1 || nodeCount < 2 * Grain) {
    mesh.TransformNodes(matrix);
    return;
  }
  parallelparts::ForEachRange(nodeCount, Grain, static_cast<size_t>(threads),
                              [&](size_t begin, size_t end) {
                                for (size_t i = begin; i < end; ++i) {
                                  TMeshNodeRecord* node = basic->GetNode(static_cast<int32_t>(i));
                                  matrix.TransformXYZ(node->X, node->Y, node->Z);
                                }
                              });
}

void RaiseOnFailure(bool done, const TMultiCoreOfflineCalculation& runner) {
  if (done) return;
  const auto& errors = runner.GetErrors();
  throw EKorvane(errors.empty() ? std::string("calculation failed") : errors.front());
}

} // namespace

float TQGM_TopBoolean::GetGridUnit(const TOutboxRecord& box) {
  float unit = TOutboxFunctons::BoxDiagonal(box) / 100000.0f;
  if (unit < 1e-6f) unit = 1e-6f;
  if (unit > 1.0f) unit = 1.0f;
  return unit;
}

bool TQGM_TopBoolean::PointOnGrid(const TOutboxRecord& box, float gridUnit, const TVector3f& point,
                                  TTB_Point& p) {
  // The scene's to-grid matrix is the translation by the box's minimum: of a finite point it
  // makes the single-precision difference, taken here without the matrix, as the placement of
  // boolean operands asks this for thousands of points.
  const TGridStep step(gridUnit);
  return ToGridCoordinate(point.x - box.Minimum.x, step, p.x) &&
         ToGridCoordinate(point.y - box.Minimum.y, step, p.y) &&
         ToGridCoordinate(point.z - box.Minimum.z, step, p.z);
}

TQGM_TopBoolean::TQGM_TopBoolean(const TQGM_VirtualMesh& mesh, float gridUnit)
    : GridUnit(gridUnit), WorkerCount(MultiCoreThreadCount()),
      Universe(std::make_unique<TNumberUniverse32>()) {
  BuildScene(mesh, nullptr);
}

TQGM_TopBoolean::TQGM_TopBoolean(std::unique_ptr<TQGM_BasicMesh> mesh, float gridUnit)
    : GridUnit(gridUnit), WorkerCount(MultiCoreThreadCount()),
      Universe(std::make_unique<TNumberUniverse32>()) {
  const TQGM_BasicMesh& read = *mesh;
  BuildScene(read, std::move(mesh));
}

TQGM_TopBoolean::TQGM_TopBoolean(std::unique_ptr<TBooleanCompactMesh> mesh, float gridUnit)
    : GridUnit(gridUnit), WorkerCount(MultiCoreThreadCount()),
      Universe(std::make_unique<TNumberUniverse32>()) {
  PlaceGrid(mesh->FaceBox ? *mesh->FaceBox : FaceBox(*mesh));
  {
    const TCompactTriangleSource source(std::move(mesh), ToGrid, GridUnit);
    BuildSceneFrom(source);
  }
  // The merged mesh would carry an information handler, empty: the result gets one too.
  Scene->GetInformationHandler();
  // No heap trim: the form and the build's large tables lie in mappings of their own, given
  // back as they go, and the build leaves about a megabyte in the heaps, where the later stages
  // take it up again; a trim goes over every free block of every heap, which costs milliseconds
  // on the calling thread alone.
}

void TQGM_TopBoolean::PlaceGrid(const TOutboxRecord& faceBox) {
  Box = faceBox;
  ToGrid = TMMatrix::CreateTranslationXYZ(-Box.Minimum.x, -Box.Minimum.y, -Box.Minimum.z);
  Back = TMMatrix::CreateTranslationXYZ(Box.Minimum.x, Box.Minimum.y, Box.Minimum.z);
  Interface = std::make_unique<TTB_Interface_Implementation>(*Universe);
}

void TQGM_TopBoolean::BuildSceneFrom(const TTB_TriangleSource& source) {
  TTB_SceneBuilder_Implementation builder(source);
  // The intersections read none of the edge planes: they are made as the re-triangulation
  // starts.
  builder.SetDeferEdgePlanes(true);
  builder.Build();
  Scene = builder.ExtractScene();
}

void TQGM_TopBoolean::BuildScene(const TQGM_VirtualMesh& mesh,
                                 std::unique_ptr<TQGM_BasicMesh> owned) {
  PlaceGrid(FaceBox(mesh));
  const TQGM_MeshInformationHandler* information = mesh.GetInformationHandler();
  const bool carried = information != nullptr && information->GetCount() > 0;
  // An owned mesh without information to copy goes once read, and its records, freed into the
  // heap under blocks still in use, go back to the system.
  std::function<void()> allRead;
  if (owned && !carried)
    allRead = [&owned] {
      owned.reset();
      malloc_trim(0);
    };
  {
    const TMeshTriangleSource source(mesh, ToGrid, GridUnit, std::move(allRead));
    BuildSceneFrom(source);
  }

  // A handler without information has nothing to copy for any face (merging one adds no kind).
  if (information != nullptr) {
    TQGM_MeshInformationHandler& handler = Scene->GetInformationHandler();
    if (carried) {
      handler.PrepareMerge(*information, Scene->GetTriangleCount());
      for (int32_t i = 0; i < Scene->GetTriangleCount(); ++i)
        handler.CopyFaceInformation(i, *information, Scene->GetSourceFaceIndex(i));
    }
  }
  owned.reset();
  // The build's tables were freed into the heaps of its threads, between blocks still in use
  // there: the heaps would keep those pages (a few megabytes for two spheres of half a million
  // triangles each) through every later stage.
  malloc_trim(0);
}

TQGM_TopBoolean::~TQGM_TopBoolean() {
  // The triangulation refers to the container, the scene and the predicates.
  Triangulation.reset();
  Container.reset();
}

void TQGM_TopBoolean::CheckNotExported() const {
  if (Exported) throw EKorvane(ReleasedByTheExport);
}

const TTB_Scene& TQGM_TopBoolean::GetScene() const {
  CheckNotExported();
  return *Scene;
}

const TTB_Triangulation* TQGM_TopBoolean::GetTriangulation() const {
  CheckNotExported();
  return Triangulation.get();
}

void TQGM_TopBoolean::WeightSubtractedTriangles(int32_t firstFaceCount, int32_t weight) {
  CheckNotExported();
  Scene->CheckStageData();
  // The scene's triangles run in source face order: the subtracted ones are the last.
  int32_t first = 0, end = Scene->GetTriangleCount();
  while (first < end) {
    const int32_t middle = first + (end - first) / 2;
    if (Scene->GetSourceFaceIndex(middle) >= firstFaceCount) end = middle;
    else first = middle + 1;
  }
  Scene->SetTriangleWeights(first, Scene->GetTriangleCount(), weight);
}

void TQGM_TopBoolean::CalculateIntersections(TProgressHandler* progress, const TCancelQuery&) {
  // Before anything goes: after a release the exports still work.
  CheckNotExported();
  Scene->CheckStageData();
  Triangulation.reset();
  Container.reset();
  // The bucket tree pairs the triangles here only (the seed rays of the export mostly do
  // without it). Its top is split on as many threads as the stage's workers; each part below it
  // is split by the worker that takes it and gone once its pairs are tested: the whole tree
  // would hold more than half as much again as the scene.
  const TTB_SceneBucketTop top(*Scene, WorkerCount);
  TMultiCoreCalculation_TBIntersection calculation(*Scene, top, WorkerCount);
  if (PackageHook) calculation.SetPackageHook([this](int32_t package) { PackageHook(2, package); });
  TMultiCoreOfflineCalculation runner(calculation, WorkerCount);
  runner.SetPauseQuery(PauseQuery);
  RaiseOnFailure(runner.Run(progress), runner);
  Container = calculation.GetResult();
}

void TQGM_TopBoolean::Triangulate(TProgressHandler* progress, const TCancelQuery&) {
  CheckNotExported();
  Scene->CheckStageData();
  Triangulation.reset();
  if (!Container) Container = std::make_unique<TTB_IntersectionContainer>();
  // Made on the workers before the packages copy the ones they read; left in full width where
  // they go once copied.
  Scene->PrepareEdgePlanes(WorkerCount, KeepStageData);
  {
    TMultiCoreCalculation_TopBoolean calculation(
        *Scene, *Container,
        [this]() -> TTB_Triangulation& {
          Triangulation = std::make_unique<TTB_Triangulation>(*Scene, *Interface, *Container);
          return *Triangulation;
        },
        5000, WorkerCount);
    // The calculation has copied the edge planes its packages read: they go before the
    // packages' work comes on top.
    if (!KeepStageData) Scene->ReleaseEdgePlanes();
    if (PackageHook)
      calculation.SetPackageHook([this](int32_t package) { PackageHook(3, package); });
    // Freed before the merge, whose tables come on top.
    if (!KeepStageData) calculation.SetPlanesDoneHook([this] { ReleaseStageData(); });
    TMultiCoreOfflineCalculation runner(calculation, WorkerCount);
    runner.SetPauseQuery(PauseQuery);
    RaiseOnFailure(runner.Run(progress), runner);
  }
  // The exports only read it.
  Triangulation->ReleaseLookups();
  Triangulation->ReleaseVertexTables();
  // A scene without planes has no package to end with the release. The calculation has given
  // the heaps' free pages back.
  if (!KeepStageData) ReleaseStageData();
}

void TQGM_TopBoolean::ReleaseStageData() {
  // Nothing after the re-triangulation reads the intersection records or the scene's stage data.
  *Container = TTB_IntersectionContainer();
  Scene->ReleaseStageData();
}

void TQGM_TopBoolean::ExportAtLevel(TQGM_VirtualMesh& target, int32_t level,
                                    TProgressHandler* progress, const TCancelQuery& cancel) {
  CheckNotExported();
  TTB_TriangulationExportMap map(*Triangulation);
  {
    // Seeds, edge topology and winding numbers go before the mesh is written: the map holds
    // all the mesh needs.
    auto seedFinder = std::make_unique<TTB_SeedFinderNU>(*Scene, *Triangulation, *Universe);
    seedFinder->SetThreads(WorkerCount);
    TTB_WindingNumbers_Implementation windings(*Triangulation, *seedFinder, WorkerCount);
    // With the seeds found, the map's tables and the propagation's come on top of what is left:
    // the seed finder and the scene's triangles and vertices go first. Pairing the faces at
    // the edges reads the scene's planes only.
    const bool releaseTriangles = !KeepStageData && !Scene->CarriesFaceInformation();
    // Pairing faces at edges of more than two reads their planes. Kept before the seeds are
    // searched: planes kept in runs tell the seed finder that they ascend, which it would
    // otherwise check face by face.
    if (releaseTriangles) Triangulation->KeepTrianglePlanes(WorkerCount);
    const auto releaseForPropagation = [&] {
      seedFinder.reset();
      if (!KeepStageData) {
        Exported = true;
        if (releaseTriangles) Scene->ReleaseTrianglesAndVertices();
      }
    };
    windings.SetSeedsDoneHook(releaseForPropagation);
    windings.Compute(progress, cancel);
    // A triangulation without faces has no seed.
    if (seedFinder) releaseForPropagation();
    // The components and the numbers, but for the selection, go before the map is made.
    windings.ReleaseComponents();
    windings.KeepSelectionOnly(level);
    windings.BuildExportMap(map, level);
  }
  if (!KeepStageData) {
    // The map holds the output edges and every face's, and the mesh comes on top of what is
    // left: the triangulation's edges go before it is written. Unless the source faces'
    // information is to be carried over, which reads the scene's triangles and the
    // triangulation's, the scene's geometry and the triangulation's triangles go too, and its
    // points once the nodes are written.
    if (!Scene->CarriesFaceInformation()) {
      Scene->ReleaseGeometry();
      // Moved back as they are written, where the target is an empty basic mesh: a pass over
      // the nodes the less.
      if (!Triangulation->WriteMeshReleasing(target, map, GridUnit, WorkerCount, &Back))
        MoveBack(target);
      return;
    }
    Triangulation->ReleaseEdges();
  }
  Triangulation->WriteMesh(target, map, GridUnit, WorkerCount);
  MoveBack(target);
}

void TQGM_TopBoolean::ExportResult(TQGM_VirtualMesh& target, TProgressHandler* progress,
                                   const TCancelQuery& cancel) {
  ExportAtLevel(target, 0, progress, cancel);
}

void TQGM_TopBoolean::ExportIntersection(TQGM_VirtualMesh& target, int32_t partCount,
                                         const TCancelQuery& cancel, TProgressHandler* progress) {
  ExportAtLevel(target, partCount - 1, progress, cancel);
}

void TQGM_TopBoolean::ExportPlain(TQGM_VirtualMesh& target, TProgressHandler*,
                                  const TCancelQuery&) {
  CheckNotExported();
  Triangulation->ExportAll(target, GridUnit, WorkerCount);
  MoveBack(target);
}

void TQGM_TopBoolean::MoveBack(TQGM_VirtualMesh& target) const {
  TransformNodes(target, Back, WorkerCount);
}
