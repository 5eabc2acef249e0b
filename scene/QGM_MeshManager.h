// The meshes of the scene, each held once: an entry carries the mesh, its UUID, an internal id
// and a use count, and caches what every part showing the mesh shares (display, edge and
// reduced models, the colour surface, solidity, shell count and geometry digest). Released
// entries flagged for undo leave their meshes on a disk-backed undo stack.
#pragma once

#include "foundation/Object.h"
#include "foundation/ProgressHandler.h"
#include "foundation/UUIDGenerator.h"
#include "render/OGLrenderEngine.h"
#include "slices/QGS_DirectMeshSlicing.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TGLColorSurface;
class TMeshManagerUndoThread;
class TOGLlineContainer;
class TOGLlineModel;
class TOGLmeshModel;
class TQGM_BasicMesh;
class TQGM_MeshManager;
class TQGM_MeshManagerUndoStackEntry;
class TQGM_VirtualMesh;
class TTempFileStream;

using TMeshDigest = std::array<uint8_t, 16>;

// Crash-log category of the mesh manager.
inline constexpr int32_t MESHMANAGER = 4099;

class TQGM_MeshManagerEntry : public TObject, public IQGS_SlicingMeshEntry {
public:
  // Use count 0, level of detail 1.0, nothing cached; the UUID is copied, or new without one.
  TQGM_MeshManagerEntry(TQGM_MeshManager& manager, std::unique_ptr<TQGM_BasicMesh> mesh,
                        const TUUID* uuid);
  ~TQGM_MeshManagerEntry() override;
  TQGM_MeshManagerEntry(const TQGM_MeshManagerEntry&) = delete;
  TQGM_MeshManagerEntry& operator=(const TQGM_MeshManagerEntry&) = delete;

  // A holder calls AddRef when it takes the entry and Release once when it lets it go; at a
  // use count of zero or less Release hands the entry to the manager, which frees it.
  void AddRef() override { ++UseCount; }
  void Release() override;
  int32_t GetUseCount() const { return UseCount; }

  // Both raise "fatal error: empty mesh manager entry!" once the mesh has been taken.
  TQGM_BasicMesh& GetMesh() const;
  std::unique_ptr<TQGM_BasicMesh> TakeMesh();
  const TUUID& GetUUID() const { return UUID; }
  // What direct slicing asks of the entry: the mesh and the UUID.
  const TQGM_VirtualMesh& GetSlicingMesh() const override;
  const TUUID& GetSlicingUUID() const override { return UUID; }

  // There is no way back: the mesh goes onto the undo stack when the entry is released.
  void SetKeepForUndo() { KeepForUndo = true; }
  bool GetKeepForUndo() const { return KeepForUndo; }

  // Asked of the mesh once, then answered from the cache.
  bool IsSolid();
  int32_t GetShellCount();
  // For what only shows them (a part's row, the information panel, the invalid-part label):
  // nothing while the entry's checks wait for the manager's RunDeferredChecks and have not
  // been asked for otherwise; else IsSolid and GetShellCount.
  std::optional<bool> GetShownSolidity();
  std::optional<int32_t> GetShownShellCount();
  bool AreChecksDeferred() const { return ChecksDeferred; }
  TMeshDigest GetGeometryDigest();
  bool IsDigestValid() const { return DigestValid; }

  // Built on first use with an empty progress callback.
  TGLColorSurface& GetColorSurface();
  void BuildColorSurface(const TProgressEvent& progress);
  // The triangle model of the full mesh, built when missing or when asked to rebuild; the
  // sharp-edge model is built alongside when it is missing, and the shell count then counted.
  // The shell count is not counted there while the entry's checks are deferred.
  TOGLmeshModel& GetOGLMeshModel(TOGLrenderScheme renderScheme, bool rebuild);
  // The sharp-edge model of the full mesh, built once.
  TOGLlineModel& GetOGLEdgeModel(TOGLrenderScheme renderScheme);

  // Level of detail: a fraction of 1.0 or more clears the reduced models; below that they are
  // built from a reduced copy of the mesh. The fraction is stored unless the reducer fails.
  void BuildReducedMesh(const TProgressEvent& progress, TOGLrenderScheme renderScheme,
                        float fraction);
  void BuildReducedMeshLimited(const TProgressEvent& progress, TOGLrenderScheme renderScheme,
                               float fraction);
  // The triangle model of the full mesh when one was built; nil otherwise.
  TOGLmeshModel* GetSharedDisplayModel() const { return DisplayModel.get(); }
  TOGLmeshModel* GetReducedDisplayModel() const { return ReducedDisplayModel.get(); }
  TOGLlineModel* GetReducedEdgeModel() const { return ReducedEdgeModel.get(); }
  float GetLODFraction() const { return LODFraction; }

  // The sharp edges and open borders of any mesh as a black line model that wins the depth
  // test against the faces it lies on.
  static std::unique_ptr<TOGLlineModel> BuildEdgeModel(const TQGM_VirtualMesh& mesh,
                                                       TOGLrenderScheme renderScheme);
  static std::unique_ptr<TOGLlineModel> EdgeModelOf(const TOGLlineContainer& container,
                                                    TOGLrenderScheme renderScheme);

  const int32_t InternalId;
  // True when the mesh was read unchanged from a mesh file or a project; parts of meshes the
  // program computed count as changed.
  bool UnchangedSource = false;
  // The fraction a project stored for this mesh; kept for the next save.
  float StoredLOD = 1.0f;

private:
  friend class TQGM_MeshManager;

  TQGM_MeshManager& Manager;
  TUUID UUID;
  std::unique_ptr<TQGM_BasicMesh> Mesh;
  int32_t UseCount = 0;
  TMeshDigest Digest{};
  std::unique_ptr<TGLColorSurface> ColorSurface;
  std::unique_ptr<TOGLmeshModel> DisplayModel;
  std::unique_ptr<TOGLlineModel> EdgeModel;
  std::unique_ptr<TOGLmeshModel> ReducedDisplayModel;
  std::unique_ptr<TOGLlineModel> ReducedEdgeModel;
  float LODFraction = 1.0f;
  bool DigestValid = false;
  uint8_t Solidity = 0;  // 0 not yet tested, 1 solid, 2 not solid
  int32_t ShellCount = -1;
  bool KeepForUndo = false;
  bool ChecksDeferred = false;
};

// The manager made last is the slicing mesh source through which slice files of sliced parts
// find their meshes; it stops being the source when it goes.
class TQGM_MeshManager final : public IQGS_SlicingMeshSource {
public:
  TQGM_MeshManager();
  // Waits for a running undo writer without taking its result, then frees the undo stack
  // (deleting its temporary files) and every live entry.
  ~TQGM_MeshManager();
  TQGM_MeshManager(const TQGM_MeshManager&) = delete;
  TQGM_MeshManager& operator=(const TQGM_MeshManager&) = delete;

  // A live entry of the UUID is returned as it is and the mesh stays with the caller.
  // Otherwise the mesh moves into a new entry (use count 0), or is freed when it is refused:
  // "Mesh is not topological sane!" for an invalid face, "MeshManager does not allow NULL
  // Faces!" for an empty or deleted face slot.
  TQGM_MeshManagerEntry& AddMesh(std::unique_ptr<TQGM_BasicMesh>&& mesh, const TUUID* uuid,
                                 bool unchangedSource);
  TQGM_MeshManagerEntry* FindEntry(const TUUID& uuid) const;
  // While set, the entries added keep their solidity and shell count for RunDeferredChecks:
  // what only shows them leaves them open until then, and what needs them works them out at
  // once as always. The program sets it, so that the first frame of a large part does not
  // wait for the checks, and runs them once a frame has been drawn.
  void SetChecksDeferred(bool deferred) { DeferChecks = deferred; }
  bool HasDeferredChecks() const;
  // Works out the solidity and shell count of every entry whose checks wait, in the order the
  // entries were added; true when there was any. The entries' checks no longer wait, also
  // when one of them raises.
  bool RunDeferredChecks();
  IQGS_SlicingMeshEntry* FindSlicingEntry(const TUUID& uuid) override { return FindEntry(uuid); }
  // Entries whose digest is known are preferred; the digests of the others are computed on
  // the way until one matches.
  TQGM_MeshManagerEntry* FindEntryByHash(const TMeshDigest& digest) const;
  TQGM_MeshManagerEntry* GetEntryByID(int32_t internalId) const;
  int32_t GetEntryCount() const { return static_cast<int32_t>(Entries.size()); }
  // Live entries in the order they were added; raises "List index out of bounds (<index>)".
  TQGM_MeshManagerEntry* GetEntry(int32_t index) const;

  // For an entry whose use count has dropped to zero: its mesh moves onto the undo stack when
  // it was flagged, and the entry is freed. In every case the undo writer is let start.
  void RemoveEntry(TQGM_MeshManagerEntry& entry);
  // True when a live entry of the UUID exists afterwards: still live, or brought back from the
  // undo stack (from memory, as a copy while its write runs, or from its file). The errors of
  // reading it back reach the caller; the undo entry is gone in any case.
  bool RestoreFromUndo(const TUUID& uuid);
  // Starts the writer for the next queued undo entry when none is running.
  void ProcessUndoQueue();
  // When the program's window goes: the undo write in flight is finished and taken, the
  // entries still queued stay in memory, and no further writer starts.
  void StopUndoWriting();
  // Completion of a writer, on the main thread: takes the file, or takes the mesh back into
  // memory when the write failed. The file of an entry restored meanwhile is discarded without
  // a warning: the undo took a copy of the mesh, nothing went wrong.
  void UndoThreadFinished(int32_t sequence, std::unique_ptr<TTempFileStream>& stream,
                          std::unique_ptr<TQGM_BasicMesh>& mesh);

  // The undo stack, oldest first.
  int32_t GetUndoCount() const { return static_cast<int32_t>(UndoList.size()); }
  const TQGM_MeshManagerUndoStackEntry& GetUndoEntry(int32_t index) const;
  bool IsUndoWriterRunning() const { return UndoThread != nullptr; }

private:
  using TUUIDKey = std::array<uint8_t, 16>;

  void RemoveUndoEntry(const TQGM_MeshManagerUndoStackEntry* undoEntry);

  std::vector<std::unique_ptr<TQGM_MeshManagerEntry>> Entries;
  std::unordered_map<int32_t, TQGM_MeshManagerEntry*> IdIndex;
  // Live UUIDs are unique: AddMesh never makes a second entry of a live UUID.
  std::map<TUUIDKey, TQGM_MeshManagerEntry*> UUIDIndex;
  std::vector<std::unique_ptr<TQGM_MeshManagerUndoStackEntry>> UndoList;
  std::deque<TQGM_MeshManagerUndoStackEntry*> DiskQueue;
  std::unique_ptr<TMeshManagerUndoThread> UndoThread;
  // The last writer that delivered; it is joined when the next one retires or the manager goes.
  std::unique_ptr<TMeshManagerUndoThread> RetiredUndoThread;
  TQGM_MeshManagerUndoStackEntry* CurrentUndoEntry = nullptr;
  // The sequence number of an entry restored while its writer ran: that writer's file is not
  // needed any more, and its completion discards it quietly.
  std::optional<int32_t> WithdrawnSequence;
  int32_t NextSequenceNumber = 0;
  bool DeferChecks = false;
};

// The faces a reduction to the fraction keeps: faces x fraction, rounded half to even.
int32_t GetReducedFaceCount(int32_t faceCount, float fraction);
// The segments of BuildEdgeModel: every edge whose valid faces' normals are 60 degrees or
// more apart, and every edge with exactly one valid face.
void AddSharpEdgeLines(const TQGM_VirtualMesh& mesh, TOGLlineContainer& container);
// The threads AddSharpEdgeLines takes: one per processor the process may use.
size_t GetSharpEdgeLineThreads();

// The mesh manager of the process, created on first use. Main thread only.
TQGM_MeshManager& MeshManager();
// Frees it (at program end); the next MeshManager() makes a new one.
void FreeMeshManager();
