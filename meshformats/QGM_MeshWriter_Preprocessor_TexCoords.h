// A mesh split into one sub-mesh per texture, each with its own numbering of vertices,
// texture coordinates and colours, duplicates merged: what the indexed-face writers use when
// they export texture coordinates or node colours.
#pragma once

#include "meshformats/QGM_MeshWriter_Preprocessor.h"

#include <map>
#include <memory>
#include <utility>

class TQGM_VirtualMesh;
class TQGM_MeshInformation_TexCoords;
class TQGM_MeshInformation_TexCoordTextureInfo;
class TQGM_MeshInformation_ColoredNodes;

// The faces of one texture number.
class TQGM_Writer_Preprocessor_SubMesh {
public:
  // Adds the live faces of texture number textureNumber (every live face without texCoords).
  TQGM_Writer_Preprocessor_SubMesh(TQGM_VirtualMesh& mesh, TQGM_MeshInformation_TexCoords* texCoords,
                                   TQGM_MeshInformation_ColoredNodes* nodeColors,
                                   int32_t textureNumber,
                                   TQGM_MeshInformation_TexCoordTextureInfo* texture,
                                   double tolerance, int32_t expectedFaceCount);

  struct TTexCoordEntry {
    TVector2f UV;
    int32_t Index;
  };
  struct TColorEntry {
    uint32_t Color;
    int32_t Index;
  };

  std::vector<int32_t> VertexIndexList, TexCoordIndexList, ColorIndexList;
  // Records in order of index; the trees find them by key.
  std::vector<TTexCoordEntry> TexCoords;
  std::vector<TColorEntry> Colors;
  std::map<std::pair<int32_t, int32_t>, int32_t> TexCoordTree;
  std::map<uint32_t, int32_t> ColorTree;
  std::vector<TMeshFaceRecord*> Faces;
  std::vector<TMeshNodeRecord*> Vertices;
  std::vector<int32_t> NodeMap;
  int32_t FaceCount = 0;
  bool HasTexCoords = false;
  bool HasColorAlpha = false;
  bool HasColors = false;
  TQGM_MeshInformation_TexCoordTextureInfo* Texture;
  TQGM_MeshInformation_ColoredNodes* NodeColors;

private:
  int32_t AddTexCoord(TVector2f uv);
  int32_t AddColor(uint32_t colour);
};

class TQGM_Writer_Preprocessor_TexCoords : public TQGM_Writer_Preprocessor {
public:
  // Node tags must hold the node indices. tolerance is handed to the sub-meshes, which merge
  // texture coordinates by a fixed key instead.
  TQGM_Writer_Preprocessor_TexCoords(TQGM_VirtualMesh& mesh,
                                     TQGM_MeshInformation_TexCoords* texCoords,
                                     TQGM_MeshInformation_ColoredNodes* nodeColors,
                                     double tolerance);
  ~TQGM_Writer_Preprocessor_TexCoords() override;

  int32_t GetVertexCount() const override;
  int32_t GetFaceCount() const override;
  bool HasTexCoords() const override;
  bool HasColors() const override;
  int32_t GetTexCoordCount() const override;
  int32_t GetColorCount() const override;
  bool HasColorAlpha() const override;
  TMeshFaceRecord* GetFace(int32_t index) const override;
  TMeshNodeRecord* GetVertex(int32_t index) const override;
  int32_t GetVertexSourceIndex(int32_t index) const override;
  const int32_t* GetFaceVertexIndices(int32_t faceIndex) const override;
  const int32_t* GetFaceTexCoordIndices(int32_t faceIndex) const override;
  const int32_t* GetFaceColorIndices(int32_t faceIndex) const override;
  std::optional<TVector2f> GetTexCoord(int32_t index) const override;
  const std::vector<int32_t>& GetVertexIndexList() const override;
  int32_t GetSubMeshCount() const override;
  uint32_t GetColor(int32_t index) const override;
  void SelectSubMesh(int32_t index) override;
  const std::vector<int32_t>* GetTexCoordIndexList() const override;
  const std::vector<int32_t>* GetColorIndexList() const override;

  // The texture of the selected sub-mesh; nullptr for the untextured faces or no selection.
  TQGM_MeshInformation_TexCoordTextureInfo* GetCurrentTexture() const;

private:
  std::vector<std::unique_ptr<TQGM_Writer_Preprocessor_SubMesh>> SubMeshes;
  TQGM_Writer_Preprocessor_SubMesh* Current = nullptr;
};
