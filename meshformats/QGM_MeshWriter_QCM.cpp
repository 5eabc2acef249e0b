// QCM export.
#include "meshformats/QGM_MeshWriter_QCM.h"

#include "mesh/QGM_Mesh_Basic.h"

namespace {

// Saves one mesh as a single compact mesh stream: Class carries the id, the extension and Create,
// and the writer that Create builds hands the work to the mesh.
std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_QCM>(stream, ownsStream, singleMesh, name, folder);
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_QCM::Class{8, "qcm", false, Create};

TQGM_MeshWriter_QCM::TQGM_MeshWriter_QCM(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder)
    : TQGM_DocumentMeshWriter(stream, ownsStream, singleMesh, name, folder) {}

TQGM_MeshWriter_QCM::~TQGM_MeshWriter_QCM() = default;

void TQGM_MeshWriter_QCM::WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                        TProgressHandler* /*progress*/) {
  // Nothing is written before or after this call, so the file is the mesh's own stream; matrix is
  // passed on, not applied here.
  mesh.SaveToCompactStream(Stream, true, matrix);
}
