// The mesh manager: entries with their caches and models, and the undo stack of released meshes.
#include "scene/QGM_MeshManager.h"

#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/InterfacedObjectNoRefCount.h"
#include "foundation/KorvaneException.h"
#include "foundation/LargeBlocks.h"
#include "foundation/ParallelParts.h"
#include "foundation/ScopeGuard.h"
#include "foundation/SystemInformation.h"
#include "mesh/MeshReducer.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/QGM_GLSurfaces.h"
#include "scene/QGM_MeshManagerUndo.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Normals, colours, texture coordinates and face pick ids.
constexpr uint8_t DisplayModelLoadFlags = 15;
// Timing marks bracketing the start of an undo write and the taking of its result.
constexpr int16_t UndoWriteStartMark = 1024;
constexpr int16_t UndoWriteResultMark = 1025;
constexpr int32_t UndoLogLevel = 3;

std::unique_ptr<TOGLmeshModel> CreateDisplayModel(const TQGM_VirtualMesh& mesh,
                                                  TOGLrenderScheme renderScheme) {
  auto model = std::make_unique<TOGLmeshModel>(renderScheme, DisplayModelLoadFlags, mesh);
  model->SetUseVertexColors(model->HasColors());
  model->SetUseTexture(model->HasTexCoords());
  model->SetLightingEnabled(model->HasNormals());
  return model;
}

TQGM_MeshManager*& GlobalManager() {
  static TQGM_MeshManager* manager = nullptr;
  return manager;
}

}  // namespace

int32_t GetReducedFaceCount(int32_t faceCount, float fraction) {
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(faceCount) * fraction));
}

size_t GetSharpEdgeLineThreads() {
  return static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
}

void AddSharpEdgeLines(const TQGM_VirtualMesh& mesh, TOGLlineContainer& container) {
  constexpr double SharpAngle = std::numbers::pi / 3;
  const double sharpCosine = std::cos(SharpAngle);
  // Each face borders three edges: its normal is worked out once, by the face's index. The
  // normals and then the edges are taken a range at a time on the pool's threads, and the
  // ranges' lines added in edge order, so the lines are those of one pass in order.
  constexpr size_t Grain = 32768;
  const size_t threads = GetSharpEdgeLineThreads();
  // Every entry read is written first (a face's own slot): the array is left unset, on large
  // pages, instead of being cleared 4 KiB page by page.
  TLargeBlockVector<TVector3f> normals(static_cast<size_t>(std::max(mesh.GetFaceCount(), 0)));
  parallelparts::ForEachRange(normals.size(), Grain, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(static_cast<int32_t>(i));
      if (face != nullptr && face->Index == static_cast<int32_t>(i))
        normals[i] = QGM_GetFaceNormal(face);
    }
  });
  const auto normalOf = [&](const TMeshFaceRecord* face) {
    const auto index = static_cast<size_t>(face->Index);
    if (face->Index < 0 || index >= normals.size() || mesh.GetFace(face->Index) != face)
      return QGM_GetFaceNormal(face);
    return normals[index];
  };
  const auto isSharp = [&](const TMeshEdgeRecord* edge) {
    if (!QGM_IsLiveEdge(edge)) return false;
    const bool face1Valid = QGM_IsLiveFace(edge->Face1);
    const bool face2Valid = QGM_IsLiveFace(edge->Face2);
    bool sharp = true;
    if (face1Valid && face2Valid) {
      const TVector3f n1 = normalOf(edge->Face1);
      const TVector3f n2 = normalOf(edge->Face2);
      const float length1 = std::sqrt(n1.x * n1.x + n1.y * n1.y + n1.z * n1.z);
      const float length2 = std::sqrt(n2.x * n2.x + n2.y * n2.y + n2.z * n2.z);
      if (length1 > QGM_MeshEpsilon && length2 > QGM_MeshEpsilon) {
        const double dot = std::clamp(static_cast<double>(n2.x * n1.x + n2.y * n1.y + n2.z * n1.z),
                                      -1.0, 1.0);
        // The arc cosine falls as the cosine rises: only near the threshold is it needed.
        if (std::abs(dot - sharpCosine) > 1e-6)
          sharp = dot < sharpCosine;
        else
          sharp = !(std::acos(dot) < SharpAngle);
      }
    }
    return sharp && (face1Valid || face2Valid);
  };
  const auto edgeCount = static_cast<size_t>(std::max(mesh.GetEdgeCount(), 0));
  const size_t parts = std::clamp<size_t>(edgeCount / Grain, 1, 4 * threads);
  std::vector<std::vector<int32_t>> sharpEdges(parts);
  parallelparts::ForEachPart(parts, threads, [&](size_t part) {
    for (size_t i = edgeCount * part / parts; i < edgeCount * (part + 1) / parts; ++i)
      if (isSharp(mesh.GetEdge(static_cast<int32_t>(i))))
        sharpEdges[part].push_back(static_cast<int32_t>(i));
  });
  for (const std::vector<int32_t>& edges : sharpEdges)
    for (const int32_t i : edges) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      TOGLline line;
      line.Point1 = QGM_NodePosition(edge->Node1);
      line.Point2 = QGM_NodePosition(edge->Node2);
      container.AddLine(line);
    }
}

TQGM_MeshManagerEntry::TQGM_MeshManagerEntry(TQGM_MeshManager& manager,
                                             std::unique_ptr<TQGM_BasicMesh> mesh,
                                             const TUUID* uuid)
    : InternalId(TInternalIDGenerator::NewID()), Manager(manager),
      UUID(uuid != nullptr ? *uuid : TUUID::CreateNew()), Mesh(std::move(mesh)) {}

TQGM_MeshManagerEntry::~TQGM_MeshManagerEntry() = default;

void TQGM_MeshManagerEntry::Release() {
  if (--UseCount <= 0) Manager.RemoveEntry(*this);
}

TQGM_BasicMesh& TQGM_MeshManagerEntry::GetMesh() const {
  if (Mesh == nullptr) throw EKorvane("fatal error: empty mesh manager entry!");
  return *Mesh;
}

const TQGM_VirtualMesh& TQGM_MeshManagerEntry::GetSlicingMesh() const { return GetMesh(); }

std::unique_ptr<TQGM_BasicMesh> TQGM_MeshManagerEntry::TakeMesh() {
  GetMesh();
  return std::move(Mesh);
}

bool TQGM_MeshManagerEntry::IsSolid() {
  if (Solidity == 0) Solidity = GetMesh().IsSolid() ? 1 : 2;
  return Solidity == 1;
}

int32_t TQGM_MeshManagerEntry::GetShellCount() {
  if (ShellCount < 0) ShellCount = GetMesh().GetShellCount();
  return ShellCount;
}

std::optional<bool> TQGM_MeshManagerEntry::GetShownSolidity() {
  if (ChecksDeferred && Solidity == 0) return std::nullopt;
  return IsSolid();
}

std::optional<int32_t> TQGM_MeshManagerEntry::GetShownShellCount() {
  if (ChecksDeferred && ShellCount < 0) return std::nullopt;
  return GetShellCount();
}

TMeshDigest TQGM_MeshManagerEntry::GetGeometryDigest() {
  if (!DigestValid) {
    Digest = GetMesh().GetGeometryDigest();
    DigestValid = true;
  }
  return Digest;
}

TGLColorSurface& TQGM_MeshManagerEntry::GetColorSurface() {
  if (ColorSurface == nullptr) BuildColorSurface({});
  return *ColorSurface;
}

void TQGM_MeshManagerEntry::BuildColorSurface(const TProgressEvent& progress) {
  ColorSurface.reset();
  ColorSurface = std::make_unique<TGLColorSurface>(GetMesh(), progress);
}

TOGLmeshModel& TQGM_MeshManagerEntry::GetOGLMeshModel(TOGLrenderScheme renderScheme,
                                                      bool rebuild) {
  if (DisplayModel == nullptr || rebuild) {
    DisplayModel.reset();
    if (EdgeModel != nullptr) {
      DisplayModel = CreateDisplayModel(GetMesh(), renderScheme);
      return *DisplayModel;
    }
    // The sharp edges, asked for next, are found on another thread meanwhile: much of the
    // display model's time is the GL thread's own work. The shell count that the part's row
    // shows follows them there, unless the entry's checks wait for the part's first frame:
    // then the model does not wait for the count. The display model reads the mesh's nodes,
    // edges, faces' edges and information records; the edges only read, and the shells write
    // only the faces' tags and the mesh's shell list. What cannot be had so is worked out when
    // asked for, as before.
    const TQGM_VirtualMesh& mesh = GetMesh();
    TOGLlineContainer lines;
    bool linesFound = false;
    const bool countShells = ShellCount < 0 && !ChecksDeferred;
    std::thread finder;
    try {
      finder = std::thread([&] {
        try {
          AddSharpEdgeLines(mesh, lines);
          linesFound = true;
          if (countShells) GetShellCount();
        } catch (const std::exception&) {
          // GetOGLEdgeModel and GetShellCount try again and raise.
        }
      });
    } catch (const std::exception&) {
      // No thread to be had.
    }
    {
      TScopeGuard join([&finder] {
        if (finder.joinable()) finder.join();
      });
      DisplayModel = CreateDisplayModel(mesh, renderScheme);
    }
    if (linesFound) EdgeModel = EdgeModelOf(lines, renderScheme);
  }
  return *DisplayModel;
}

TOGLlineModel& TQGM_MeshManagerEntry::GetOGLEdgeModel(TOGLrenderScheme renderScheme) {
  if (EdgeModel == nullptr) EdgeModel = BuildEdgeModel(GetMesh(), renderScheme);
  return *EdgeModel;
}

std::unique_ptr<TOGLlineModel> TQGM_MeshManagerEntry::BuildEdgeModel(
    const TQGM_VirtualMesh& mesh, TOGLrenderScheme renderScheme) {
  TOGLlineContainer container;
  AddSharpEdgeLines(mesh, container);
  return EdgeModelOf(container, renderScheme);
}

std::unique_ptr<TOGLlineModel> TQGM_MeshManagerEntry::EdgeModelOf(
    const TOGLlineContainer& container, TOGLrenderScheme renderScheme) {
  auto model = std::make_unique<TOGLlineModel>(renderScheme, 0, container);
  model->SetDepthRangeEnabled(true);
  model->SetDepthRange(0.0, 0.9999);
  TOGLlineStyle style = model->GetLineStyle();
  style.Width = 1.5f;
  model->SetLineStyle(style);
  model->SetColor({0, 0, 0, 1});
  return model;
}

void TQGM_MeshManagerEntry::BuildReducedMesh(const TProgressEvent& progress,
                                             TOGLrenderScheme renderScheme, float fraction) {
  ReducedDisplayModel.reset();
  ReducedEdgeModel.reset();
  if (fraction < 1.0f) {
    TQGM_Mesh_Advanced reduced(TQGM_BasicMesh::CreateCopy(GetMesh()));
    TMeshReducer reducer(reduced);
    reducer.SetThreadCount(0);
    reducer.ReduceToFaceCount(GetReducedFaceCount(GetMesh().GetFaceCount(), fraction), 10000.0f,
                              10000.0f, progress);
    ReducedDisplayModel = CreateDisplayModel(reduced, renderScheme);
    ReducedEdgeModel = BuildEdgeModel(reduced, renderScheme);
  }
  LODFraction = fraction;
}

void TQGM_MeshManagerEntry::BuildReducedMeshLimited(const TProgressEvent& progress,
                                                    TOGLrenderScheme renderScheme,
                                                    float fraction) {
  ReducedDisplayModel.reset();
  ReducedEdgeModel.reset();
  if (fraction < 1.0f) {
    TQGM_Mesh_Advanced reduced(TQGM_BasicMesh::CreateCopy(GetMesh()));
    TMeshReducer reducer(reduced);
    reducer.SetThreadCount(0);
    reducer.ReduceToFaceCountLimited(GetReducedFaceCount(GetMesh().GetFaceCount(), fraction),
                                     1.0f, 400.0f, progress, {});
    ReducedDisplayModel = CreateDisplayModel(reduced, renderScheme);
    ReducedEdgeModel = BuildEdgeModel(reduced, renderScheme);
  }
  LODFraction = fraction;
}

TQGM_MeshManager::TQGM_MeshManager() { SetSlicingMeshSource(this); }

TQGM_MeshManager::~TQGM_MeshManager() {
  if (GetSlicingMeshSource() == this)
    SetSlicingMeshSource(nullptr);
  if (UndoThread != nullptr) {
    UndoThread->DetachCompletion();
    UndoThread->Terminate();
    UndoThread->WaitFor();
    UndoThread.reset();
  }
  RetiredUndoThread.reset();
  CurrentUndoEntry = nullptr;
  DiskQueue.clear();
  UndoList.clear();
  IdIndex.clear();
  UUIDIndex.clear();
  Entries.clear();
}

void TQGM_MeshManager::StopUndoWriting() {
  // Entries not yet written keep their meshes in memory.
  DiskQueue.clear();
  // The write in flight is finished, its result delivered here (the worker's synchronised
  // call is served while waiting), so that no worker is left waiting for a main thread that
  // has stopped serving calls.
  if (TMeshManagerUndoThread* writer = UndoThread.get()) writer->WaitFor();
  UndoThread.reset();
  RetiredUndoThread.reset();
}

TQGM_MeshManagerEntry& TQGM_MeshManager::AddMesh(std::unique_ptr<TQGM_BasicMesh>&& mesh,
                                                 const TUUID* uuid, bool unchangedSource) {
  if (uuid != nullptr) {
    if (TQGM_MeshManagerEntry* live = FindEntry(*uuid)) return *live;
  }
  std::unique_ptr<TQGM_BasicMesh> taken = std::move(mesh);
  if (taken == nullptr) throw EKorvane("fatal error: empty mesh manager entry!");
  if (!taken->AllFacesValid()) throw EKorvane("Mesh is not topological sane!");
  if (taken->HasDeletedFaces()) throw EKorvane("MeshManager does not allow NULL Faces!");
  auto entry = std::make_unique<TQGM_MeshManagerEntry>(*this, std::move(taken), uuid);
  entry->UnchangedSource = unchangedSource;
  entry->ChecksDeferred = DeferChecks;
  TQGM_MeshManagerEntry& added = *entry;
  Entries.push_back(std::move(entry));
  IdIndex[added.InternalId] = &added;
  UUIDIndex[added.GetUUID().GetBytes()] = &added;
  return added;
}

TQGM_MeshManagerEntry* TQGM_MeshManager::FindEntry(const TUUID& uuid) const {
  auto found = UUIDIndex.find(uuid.GetBytes());
  return found != UUIDIndex.end() ? found->second : nullptr;
}

bool TQGM_MeshManager::HasDeferredChecks() const {
  return std::any_of(Entries.begin(), Entries.end(),
                     [](const auto& entry) { return entry->ChecksDeferred; });
}

bool TQGM_MeshManager::RunDeferredChecks() {
  std::vector<TQGM_MeshManagerEntry*> waiting;
  for (const auto& entry : Entries)
    if (std::exchange(entry->ChecksDeferred, false)) waiting.push_back(entry.get());
  for (TQGM_MeshManagerEntry* entry : waiting) {
    entry->IsSolid();
    entry->GetShellCount();
  }
  return !waiting.empty();
}

TQGM_MeshManagerEntry* TQGM_MeshManager::FindEntryByHash(const TMeshDigest& digest) const {
  for (const auto& entry : Entries)
    if (entry->IsDigestValid() && entry->GetGeometryDigest() == digest) return entry.get();
  for (const auto& entry : Entries)
    if (!entry->IsDigestValid() && entry->GetGeometryDigest() == digest) return entry.get();
  return nullptr;
}

TQGM_MeshManagerEntry* TQGM_MeshManager::GetEntryByID(int32_t internalId) const {
  auto found = IdIndex.find(internalId);
  return found != IdIndex.end() ? found->second : nullptr;
}

TQGM_MeshManagerEntry* TQGM_MeshManager::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetEntryCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return Entries[static_cast<size_t>(index)].get();
}

const TQGM_MeshManagerUndoStackEntry& TQGM_MeshManager::GetUndoEntry(int32_t index) const {
  if (index < 0 || index >= GetUndoCount())
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  return *UndoList[static_cast<size_t>(index)];
}

void TQGM_MeshManager::RemoveEntry(TQGM_MeshManagerEntry& entry) {
  if (entry.GetUseCount() <= 0) {
    if (entry.GetKeepForUndo()) {
      UndoList.push_back(std::make_unique<TQGM_MeshManagerUndoStackEntry>(
          NextSequenceNumber, entry.UnchangedSource, entry.TakeMesh(), entry.GetUUID()));
      DiskQueue.push_back(UndoList.back().get());
      ++NextSequenceNumber;
    }
    IdIndex.erase(entry.InternalId);
    UUIDIndex.erase(entry.GetUUID().GetBytes());
    auto it = std::find_if(Entries.begin(), Entries.end(),
                           [&entry](const auto& e) { return e.get() == &entry; });
    if (it != Entries.end()) Entries.erase(it);
  }
  ProcessUndoQueue();
}

void TQGM_MeshManager::ProcessUndoQueue() {
  if (DiskQueue.empty() || UndoThread != nullptr) return;
  TTimingMark mark(UndoWriteStartMark);
  TQGM_MeshManagerUndoStackEntry* undoEntry = DiskQueue.front();
  DiskQueue.pop_front();
  if (undoEntry->State != TQGM_MeshManagerUndoStackEntry::Queued) return;
  try {
    auto writer = std::make_unique<TMeshManagerUndoThread>(
        undoEntry->SequenceNumber,
        [this](int32_t sequence, std::unique_ptr<TTempFileStream>& stream,
               std::unique_ptr<TQGM_BasicMesh>& mesh) {
          UndoThreadFinished(sequence, stream, mesh);
        });
    // The mesh stream names nodes by their tags, which algorithms may have used as marks.
    TQGM_BasicMesh& mesh = *undoEntry->Mesh;
    for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) mesh.GetNode(i)->Tag = i;
    writer->Start(undoEntry->Mesh);
    undoEntry->LentMesh = &mesh;
    undoEntry->State = TQGM_MeshManagerUndoStackEntry::Writing;
    UndoThread = std::move(writer);
    CurrentUndoEntry = undoEntry;
  } catch (const std::exception& e) {
    // The mesh stays in the undo entry: the undo is kept in memory.
    LogException(e, MESHMANAGER, UndoLogLevel);
    undoEntry->State = TQGM_MeshManagerUndoStackEntry::Failed;
  }
}

void TQGM_MeshManager::UndoThreadFinished(int32_t sequence,
                                          std::unique_ptr<TTempFileStream>& stream,
                                          std::unique_ptr<TQGM_BasicMesh>& mesh) {
  {
    TTimingMark mark(UndoWriteResultMark);
    const bool current =
        CurrentUndoEntry != nullptr && CurrentUndoEntry->SequenceNumber == sequence;
    try {
      if (stream == nullptr) {
        // The write failed: the mesh comes back into memory rather than being lost.
        if (current && mesh != nullptr) {
          CurrentUndoEntry->Mesh = std::move(mesh);
          CurrentUndoEntry->State = TQGM_MeshManagerUndoStackEntry::Failed;
        }
        throw EKorvane("undo saving error!");
      }
      if (!current) {
        // An undo that met the entry while it was written took a copy: the file is not needed,
        // and nothing went wrong that a warning should tell.
        if (WithdrawnSequence != sequence) throw EKorvane("invalid undo entry for saving!");
      } else {
        CurrentUndoEntry->DiskStream = std::move(stream);
        CurrentUndoEntry->State = TQGM_MeshManagerUndoStackEntry::OnDisk;
      }
    } catch (const std::exception& e) {
      LogException(e, MESHMANAGER, UndoLogLevel);
    }
    if (CurrentUndoEntry != nullptr) CurrentUndoEntry->LentMesh = nullptr;
    // The writer is inside this call: it is joined once it has returned, when the next
    // writer retires or the manager goes.
    RetiredUndoThread = std::move(UndoThread);
    CurrentUndoEntry = nullptr;
    WithdrawnSequence.reset();
    stream.reset();
  }
  ProcessUndoQueue();
}

bool TQGM_MeshManager::RestoreFromUndo(const TUUID& uuid) {
  if (FindEntry(uuid) != nullptr) return true;
  auto found = std::find_if(UndoList.begin(), UndoList.end(),
                            [&uuid](const auto& u) { return u->UUID.IsEqual(uuid); });
  if (found == UndoList.end()) return false;
  TQGM_MeshManagerUndoStackEntry* undoEntry = found->get();
  std::exception_ptr failure;
  try {
    AddMesh(undoEntry->LoadMesh(), &undoEntry->UUID, undoEntry->UnchangedSource);
  } catch (...) {
    failure = std::current_exception();
  }
  RemoveUndoEntry(undoEntry);
  if (failure) std::rethrow_exception(failure);
  return true;
}

void TQGM_MeshManager::RemoveUndoEntry(const TQGM_MeshManagerUndoStackEntry* undoEntry) {
  // A writer still busy with it finds no current entry and discards its file.
  if (CurrentUndoEntry == undoEntry) {
    CurrentUndoEntry = nullptr;
    WithdrawnSequence = undoEntry->SequenceNumber;
  }
  std::erase(DiskQueue, undoEntry);
  std::erase_if(UndoList, [undoEntry](const auto& u) { return u.get() == undoEntry; });
}

TQGM_MeshManager& MeshManager() {
  TQGM_MeshManager*& manager = GlobalManager();
  if (manager == nullptr) manager = new TQGM_MeshManager;
  return *manager;
}

void FreeMeshManager() {
  delete std::exchange(GlobalManager(), nullptr);
}
