// Geometry-only preprocessing for the indexed-face writers.
#include "meshformats/QGM_MeshWriter_Preprocessor_Default.h"

#include "mesh/QGM_Mesh.h"

// Builds the lists once. Face indices here count live faces, so they can differ from the mesh's
// face slots, whereas vertex indices are the mesh's node indices.
TQGM_Writer_Preprocessor_Default::TQGM_Writer_Preprocessor_Default(TQGM_VirtualMesh& mesh)
    : Mesh(mesh) {
  const int32_t faceCount = mesh.GetFaceCount();
  for (int32_t i = 0; i < faceCount; ++i) {
    TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    Faces.push_back(face);
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    // A first face on nodes 0, 1 and 2 adds 0, 1, 2 and then the closing -1.
    for (TMeshNodeRecord* node : nodes) VertexIndexList.push_back(node->Tag);
    VertexIndexList.push_back(-1);
    ++FaceCount;
  }
}

int32_t TQGM_Writer_Preprocessor_Default::GetVertexCount() const { return Mesh.GetNodeCount(); }

TMeshFaceRecord* TQGM_Writer_Preprocessor_Default::GetFace(int32_t index) const {
  return index >= 0 && index < FaceCount ? Faces[static_cast<size_t>(index)] : nullptr;
}

TMeshNodeRecord* TQGM_Writer_Preprocessor_Default::GetVertex(int32_t index) const {
  return index >= 0 && index < Mesh.GetNodeCount() ? Mesh.GetNode(index) : nullptr;
}

const int32_t* TQGM_Writer_Preprocessor_Default::GetFaceVertexIndices(int32_t faceIndex) const {
  if (faceIndex < 0 || faceIndex >= FaceCount) return nullptr;
  // Four entries per face put face 2 at entry 8. The pointer leads into this object's own list, so
  // it is valid as long as the object lives.
  return VertexIndexList.data() + 4 * static_cast<size_t>(faceIndex);
}
