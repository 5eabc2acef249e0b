// The whole mesh as one sub-mesh in its own node numbering, without texture coordinates or
// colours: what the indexed-face writers use when they export geometry only.
#pragma once

#include "meshformats/QGM_MeshWriter_Preprocessor.h"

class TQGM_VirtualMesh;

class TQGM_Writer_Preprocessor_Default : public TQGM_Writer_Preprocessor {
public:
  // Node tags must hold the node indices. Deleted faces are left out; every node slot is a
  // vertex.
  explicit TQGM_Writer_Preprocessor_Default(TQGM_VirtualMesh& mesh);

  int32_t GetVertexCount() const override;
  int32_t GetFaceCount() const override { return FaceCount; }
  bool HasTexCoords() const override { return false; }
  bool HasColors() const override { return false; }
  bool HasColorAlpha() const override { return false; }
  TMeshFaceRecord* GetFace(int32_t index) const override;
  TMeshNodeRecord* GetVertex(int32_t index) const override;
  const int32_t* GetFaceVertexIndices(int32_t faceIndex) const override;
  std::optional<TVector2f> GetTexCoord(int32_t) const override { return std::nullopt; }
  const std::vector<int32_t>& GetVertexIndexList() const override { return VertexIndexList; }
  int32_t GetSubMeshCount() const override { return 1; }
  uint32_t GetColor(int32_t) const override { return 0; }
  void SelectSubMesh(int32_t) override {}

private:
  TQGM_VirtualMesh& Mesh;
  std::vector<int32_t> VertexIndexList;
  std::vector<TMeshFaceRecord*> Faces;
  int32_t FaceCount = 0;
};
