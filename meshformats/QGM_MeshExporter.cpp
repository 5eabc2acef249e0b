// Export jobs and the file exports of the workspace.
#include "meshformats/QGM_MeshExporter.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"

namespace {

// Runs export jobs, each a writer paired with a source of placed meshes, and writes single parts
// to files of their own. A job list first adds up the meshes of its jobs and then runs them in
// order, so the progress count continues from one file to the next. Both ways drive the writer
// through header, meshes, footer and finish, in that order. An exception passes straight to the
// caller, and the steps after it do not run.
void SplitPath(const std::string& fileName, std::string& folder, std::string& name) {
  const size_t delimiter = fileName.rfind('/');
  folder = delimiter == std::string::npos ? std::string() : fileName.substr(0, delimiter + 1);
  name = delimiter == std::string::npos ? fileName : fileName.substr(delimiter + 1);
}

}  // namespace

TQGM_MeshExporter::TQGM_MeshExporter(std::unique_ptr<TQGM_MeshWriter> writer,
                                     const std::string& caption)
    : Writer(std::move(writer)), Caption(caption) {}

std::unique_ptr<TQGM_MeshExporter> TQGM_MeshExporter::CreateForFile(
    const TQGM_MeshWriterClass& writerClass, const std::string& fileName, bool singleMesh) {
  std::string folder;
  std::string name;
  SplitPath(fileName, folder, name);
  // Owned by the writer from its base constructor on, also when a later step of its
  // construction fails.
  TStream* stream = new TReplacingFileStream(fileName);
  return std::make_unique<TQGM_MeshExporter>(
      writerClass.Create(*stream, true, singleMesh, name, folder), name);
}

void TQGM_MeshExporter::Export(TProgressHandler* progress, int32_t meshesBefore,
                               int32_t meshesTotal) {
  Writer->WriteHeader();
  for (int32_t i = 0; i < GetMeshCount(); ++i) {
    if (progress != nullptr) {
      // The count is 1-based across all jobs: after a job of 2 meshes, the first mesh of a 3-mesh
      // job shows "(3/5)".
      progress->SetProgress(0, Caption + " (" + std::to_string(meshesBefore + i + 1) + "/" +
                                   std::to_string(meshesTotal) + ")");
    }
    Writer->WriteMesh(Meshes->GetExportMesh(i), &Meshes->GetExportMatrix(i), progress);
  }
  Writer->WriteFooter(progress);
  Writer->finish();
}

int32_t TQGM_MeshExporter::GetMeshCount() const {
  // A job without a source counts as empty, and Export still writes its header and footer.
  return Meshes != nullptr ? Meshes->GetExportMeshCount() : 0;
}

void TQGM_MeshExporterList::Add(std::unique_ptr<TQGM_MeshExporter> job) {
  Jobs.push_back(std::move(job));
}

TQGM_MeshExporter* TQGM_MeshExporterList::GetItem(int32_t index) const {
  // Tested before the cast, which would turn a negative index into a huge one. The list keeps
  // ownership of the returned job.
  if (index < 0 || index >= GetCount()) {
    throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
  }
  return Jobs[static_cast<size_t>(index)].get();
}

void TQGM_MeshExporterList::ExportAll(TProgressHandler* progress) {
  int32_t meshesTotal = 0;
  // The total must be known before the first job runs, since its captions already show it.
  for (const auto& job : Jobs) meshesTotal += job->GetMeshCount();
  int32_t meshesBefore = 0;
  for (const auto& job : Jobs) {
    job->Export(progress, meshesBefore, meshesTotal);
    meshesBefore += job->GetMeshCount();
  }
}

void ExportMeshToFile(int32_t writerID, const std::string& fileName, const std::string& partName,
                      TQGM_VirtualMesh& mesh, TProgressHandler* progress) {
  // Looked up before the stream is made, so an unknown id does not touch the file.
  const TQGM_MeshWriterClass* writerClass = MeshWriterRegistry().FindByWriterID(writerID);
  if (writerClass == nullptr) throw EKorvane("unknown export type!");
  std::string folder;
  std::string name;
  SplitPath(fileName, folder, name);
  TReplacingFileStream stream(fileName);
  // The stream is a local object, so the writer must not own it: false here keeps it from being
  // deleted.
  std::unique_ptr<TQGM_MeshWriter> writer =
      writerClass->Create(stream, false, true, partName, folder);
  writer->WriteHeader();
  writer->WriteMesh(mesh, nullptr, progress);
  writer->WriteFooter(progress);
  writer->finish();
  // The writer holds a reference to the stream, so it goes first. Its finish only closes a stream
  // it owns, which is why this one is finished separately below.
  writer.reset();
  stream.finish();
}
