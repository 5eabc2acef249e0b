// Export jobs: one writer with the meshes to write into its file, and lists of jobs run under
// one progress count. Also the two ways the workspace writes files: a file per job of the
// export dialog, and a single part by writer id. Both write through a replacing file stream,
// so that a failed export leaves the file that was there before.
#pragma once

#include "meshformats/QGM_ExportMeshSource.h"
#include "meshformats/QGM_MeshWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TProgressHandler;
class TQGM_VirtualMesh;

class TQGM_MeshExporter {
public:
  TQGM_MeshExporter(std::unique_ptr<TQGM_MeshWriter> writer, const std::string& caption);

  // A job writing into the file through a replacing file stream that the writer owns: name and
  // caption are the file's name, folder its folder.
  static std::unique_ptr<TQGM_MeshExporter> CreateForFile(const TQGM_MeshWriterClass& writerClass,
                                                          const std::string& fileName,
                                                          bool singleMesh);

  // Header, the meshes in order (each announced as "<caption> (<n>/<total>)"), footer, and
  // finish. A failure reaches the caller, and the file stays incomplete.
  void Export(TProgressHandler* progress, int32_t meshesBefore, int32_t meshesTotal);

  // The meshes in the order they are written; none writes no mesh.
  int32_t GetMeshCount() const;

  std::unique_ptr<TQGM_MeshWriter> Writer;
  std::string Caption;
  // Set by whoever fills the job.
  std::unique_ptr<IQGM_ExportMeshSource> Meshes;
};

class TQGM_MeshExporterList {
public:
  void Add(std::unique_ptr<TQGM_MeshExporter> job);
  int32_t GetCount() const { return static_cast<int32_t>(Jobs.size()); }
  TQGM_MeshExporter* GetItem(int32_t index) const;
  // Every job in order, counting the meshes of all jobs together; a failing job stops the run.
  void ExportAll(TProgressHandler* progress);

private:
  std::vector<std::unique_ptr<TQGM_MeshExporter>> Jobs;
};

// Writes one mesh (no matrix) as the only content of the file with the writer of the id,
// named after the part. An id without writer class raises "unknown export type!".
void ExportMeshToFile(int32_t writerID, const std::string& fileName, const std::string& partName,
                      TQGM_VirtualMesh& mesh, TProgressHandler* progress);
