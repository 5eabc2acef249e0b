// Released meshes kept for undo: an undo entry holds the mesh until a writer thread has put it
// into a temporary file, then holds the file; an undo reads the mesh back from whichever it
// holds. One writer runs at a time and hands its result to the main thread.
#pragma once

#include "foundation/UUIDGenerator.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class IMainThreadDispatcher;
class TQGM_BasicMesh;
class TTempFileStream;

class TQGM_MeshManagerUndoStackEntry {
public:
  // 0 mesh in memory, waiting to be written; 1 being written; 2 on disk; 3 failed (a write
  // that failed keeps its mesh in memory).
  enum TState : uint8_t { Queued = 0, Writing = 1, OnDisk = 2, Failed = 3 };

  TQGM_MeshManagerUndoStackEntry(int32_t sequenceNumber, bool unchangedSource,
                                 std::unique_ptr<TQGM_BasicMesh> mesh, const TUUID& uuid);
  ~TQGM_MeshManagerUndoStackEntry();
  TQGM_MeshManagerUndoStackEntry(const TQGM_MeshManagerUndoStackEntry&) = delete;
  TQGM_MeshManagerUndoStackEntry& operator=(const TQGM_MeshManagerUndoStackEntry&) = delete;

  // The mesh for the caller to own: the one held in memory, a copy of the one being written,
  // or the one read back from the file (which is deleted). Raises "undo saving failed",
  // "undo disk stream not found!", "undo stream error" or "invalid undo stack entry!".
  std::unique_ptr<TQGM_BasicMesh> LoadMesh();

  // The mesh in memory, the entry's own or the one lent to the writer; null when there is none.
  const TQGM_BasicMesh* GetMesh() const;
  bool OwnsMesh() const { return Mesh != nullptr; }
  const TTempFileStream* GetDiskStream() const { return DiskStream.get(); }

  TState State = Queued;
  const TUUID UUID;
  const bool UnchangedSource;
  const int32_t SequenceNumber;

private:
  friend class TQGM_MeshManager;

  std::unique_ptr<TQGM_BasicMesh> Mesh;
  // The mesh while the writer owns it (state 1); it is freed on the main thread only after the
  // writer's completion has cleared this reference.
  const TQGM_BasicMesh* LentMesh = nullptr;
  std::unique_ptr<TTempFileStream> DiskStream;
};

// Writes one mesh into a new temporary file on a thread of its own and delivers the file (or
// the mesh, when writing failed) through a synchronised call on the main thread; the mesh is
// freed there, after the completion.
class TMeshManagerUndoThread {
public:
  using TCompletion =
      std::function<void(int32_t sequenceNumber, std::unique_ptr<TTempFileStream>& stream,
                         std::unique_ptr<TQGM_BasicMesh>& mesh)>;

  // Creates the temporary file; raises when it cannot be created. The result goes to the
  // dispatcher of the constructing (main) thread.
  TMeshManagerUndoThread(int32_t sequenceNumber, TCompletion completion);
  // Joins the thread: destroy it only after its result was delivered, or after WaitFor.
  ~TMeshManagerUndoThread();
  TMeshManagerUndoThread(const TMeshManagerUndoThread&) = delete;
  TMeshManagerUndoThread& operator=(const TMeshManagerUndoThread&) = delete;

  // Takes the mesh and starts writing; the mesh stays the caller's when the thread cannot
  // start. The mesh's node tags must hold the node indices.
  void Start(std::unique_ptr<TQGM_BasicMesh>& mesh);
  // Main thread: no completion is called any more.
  void DetachCompletion() { Completion = nullptr; }
  // Main thread: the file is finished but not delivered; the thread frees it and its mesh.
  void Terminate() { Terminated = true; }
  // Main thread: serves the synchronised calls until the thread has ended, then joins it.
  void WaitFor();

private:
  void Run();
  void Execute();
  void DeliverResult();

  IMainThreadDispatcher& Dispatcher;
  int32_t SequenceNumber;
  TCompletion Completion;
  std::unique_ptr<TQGM_BasicMesh> Mesh;
  std::unique_ptr<TTempFileStream> FileStream;
  std::atomic<bool> Terminated{false};
  std::atomic<bool> Finished{false};
  std::thread Thread;
};
