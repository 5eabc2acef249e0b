// QCM export.
#include "meshformats/QGM_MeshWriter_QCM.h"

#include "mesh/QGM_Mesh_Basic.h"

namespace {

std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_QCM>(stream, ownsStream, singleMesh, name, folder);
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_QCM::Class{8, "qcm", false, Create};

TQGM_MeshWriter_QCM::TQGM_MeshWriter_QCM(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder)
    : TQGM_MeshWriter(stream, ownsStream, singleMesh, name, folder) {
  if (!SingleMesh) MergedMesh = std::make_unique<TQGM_BasicMesh>();
}

TQGM_MeshWriter_QCM::~TQGM_MeshWriter_QCM() = default;

void TQGM_MeshWriter_QCM::WriteHeader() {}

void TQGM_MeshWriter_QCM::WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                    TProgressHandler*) {
  if (SingleMesh) {
    mesh.SaveToCompactStream(Stream, true, matrix);
  } else {
    MergedMesh->AddMesh(mesh, matrix, false);
  }
}

void TQGM_MeshWriter_QCM::WriteFooter(TProgressHandler*) {
  if (!SingleMesh) MergedMesh->SaveToCompactStream(Stream, true, nullptr);
}
