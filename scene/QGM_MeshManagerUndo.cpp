// Undo entries of released meshes and the thread that moves them into temporary files.
#include "scene/QGM_MeshManagerUndo.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/MainThreadDispatcher.h"
#include "foundation/ScopeGuard.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <vector>

namespace {

// A copy that only reads the source, so that it can be made while the writer reads the same
// mesh: node tags are read as the node indices (set before the writer started), never
// renumbered as TQGM_BasicMesh::CreateCopy does.
std::unique_ptr<TQGM_BasicMesh> CopyWhileWriting(const TQGM_BasicMesh& source) {
  auto copy = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes(static_cast<size_t>(source.GetNodeCount()));
  for (size_t i = 0; i < nodes.size(); ++i) {
    const TMeshNodeRecord* from = source.GetNode(static_cast<int32_t>(i));
    TMeshNodeRecord* node = copy->AddNode();
    node->X = from->X;
    node->Y = from->Y;
    node->Z = from->Z;
    nodes[i] = node;
  }
  std::vector<TMeshEdgeRecord*> edges(static_cast<size_t>(source.GetEdgeCount()), nullptr);
  for (size_t i = 0; i < edges.size(); ++i) {
    const TMeshEdgeRecord* from = source.GetEdge(static_cast<int32_t>(i));
    if (QGM_IsLiveEdge(from)) {
      edges[i] = copy->AddEdge(nodes[static_cast<size_t>(from->Node1->Tag)],
                               nodes[static_cast<size_t>(from->Node2->Tag)]);
    }
  }
  const TQGM_MeshInformationHandler* information = source.GetInformationHandler();
  if (information != nullptr) copy->NeedInformationHandler()->PrepareMerge(*information, 0);
  for (int32_t i = 0; i < source.GetFaceCount(); ++i) {
    const TMeshFaceRecord* from = source.GetFace(i);
    if (!QGM_IsLiveFace(from)) continue;
    TMeshFaceRecord* face = copy->AddFace(edges[static_cast<size_t>(from->Edge1->Index)],
                                          edges[static_cast<size_t>(from->Edge2->Index)],
                                          edges[static_cast<size_t>(from->Edge3->Index)]);
    face->Tag = 0;
    if (information != nullptr)
      copy->GetInformationHandler()->CopyFaceInformation(face->Index, *information, from->Index);
  }
  return copy;
}

}  // namespace

TQGM_MeshManagerUndoStackEntry::TQGM_MeshManagerUndoStackEntry(
    int32_t sequenceNumber, bool unchangedSource, std::unique_ptr<TQGM_BasicMesh> mesh,
    const TUUID& uuid)
    : UUID(uuid), UnchangedSource(unchangedSource), SequenceNumber(sequenceNumber),
      Mesh(std::move(mesh)) {}

TQGM_MeshManagerUndoStackEntry::~TQGM_MeshManagerUndoStackEntry() = default;

const TQGM_BasicMesh* TQGM_MeshManagerUndoStackEntry::GetMesh() const {
  return Mesh != nullptr ? Mesh.get() : LentMesh;
}

std::unique_ptr<TQGM_BasicMesh> TQGM_MeshManagerUndoStackEntry::LoadMesh() {
  std::unique_ptr<TQGM_BasicMesh> result;
  switch (State) {
    case Queued:
      if (Mesh == nullptr) {
        State = Failed;
        throw EKorvane("undo saving failed");
      }
      result = std::move(Mesh);
      break;
    case Writing:
      if (LentMesh == nullptr) {
        State = Failed;
        throw EKorvane("undo saving failed");
      }
      result = CopyWhileWriting(*LentMesh);
      break;
    case OnDisk:
      if (DiskStream == nullptr) throw EKorvane("undo disk stream not found!");
      DiskStream->Seek(0, TSeekOrigin::soBeginning);
      result = TQGM_BasicMesh::CreateFromMeshStream(*DiskStream);
      DiskStream.reset();
      break;
    case Failed:
      if (Mesh == nullptr) throw EKorvane("undo stream error");
      result = std::move(Mesh);
      break;
  }
  if (result == nullptr) throw EKorvane("invalid undo stack entry!");
  return result;
}

TMeshManagerUndoThread::TMeshManagerUndoThread(int32_t sequenceNumber, TCompletion completion)
    : Dispatcher(MainThreadDispatcher()), SequenceNumber(sequenceNumber),
      Completion(std::move(completion)),
      FileStream(std::make_unique<TTempFileStream>()) {}

TMeshManagerUndoThread::~TMeshManagerUndoThread() {
  if (Thread.joinable()) Thread.join();
}

void TMeshManagerUndoThread::Start(std::unique_ptr<TQGM_BasicMesh>& mesh) {
  Mesh = std::move(mesh);
  // A thread that cannot start hands the mesh back.
  TScopeGuard handBack([&] { mesh = std::move(Mesh); });
  Thread = std::thread([this] { Run(); });
  handBack.Dismiss();
}

void TMeshManagerUndoThread::WaitFor() {
  if (!Thread.joinable()) return;
  Dispatcher.ServeUntil([this] { return Finished.load(); });
  Thread.join();
}

void TMeshManagerUndoThread::Run() {
  Execute();
  if (!Terminated) {
    try {
      Dispatcher.Synchronize([this] { DeliverResult(); });
    } catch (...) {
      // DeliverResult swallows what the completion raises; an exception must not end the
      // program from a worker.
    }
  }
  // Left over only when terminated: the file is deleted, and the mesh nobody waits for any
  // more may be freed here.
  FileStream.reset();
  Mesh.reset();
  Finished = true;
  Dispatcher.Wake();
}

void TMeshManagerUndoThread::Execute() {
  try {
    Mesh->SaveToMeshStream(*FileStream, nullptr);
  } catch (...) {
    FileStream.reset();
  }
}

void TMeshManagerUndoThread::DeliverResult() {
  if (Completion) {
    try {
      Completion(SequenceNumber, FileStream, Mesh);
    } catch (...) {
      // The manager logs its own failures; a writer has no one to report to.
    }
  }
  SequenceNumber = 0;
  Mesh.reset();
}
