// A mesh read from a 3MF package through lib3mf: every build item with its object's components
// resolved and all transforms applied, the package's unit turned into millimetres, with
// per-triangle colours and texture coordinates and their texture images.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TLib3MF;
class TMMatrix;
class TProgressHandler;
class TQGM_MeshInformation_TexCoordTextureInfo;
class TQGM_MeshInformation_TexCoords;
struct T3MFTriangle;
struct T3MFTriangleTexture;
struct T3MFVertex;

class TQGM_Mesh_3MFFile : public TQGM_BasicMesh {
public:
  // Components deeper than this, or more triangles than this in all, are refused.
  static constexpr int32_t MaxComponentDepth = 32;
  static constexpr int64_t MaxTriangles = 200000000;
  static constexpr uint64_t MaxTextureStreamSize = 524288000;
  static constexpr uint32_t MaxTexturePathLength = 2048;

  // Raises E3MFException for the library's failures and its own checks, and "3mf error:
  // invalid model object", "3mf error: invalid triangle index", "3mf error: components nested
  // too deeply", "3mf error: too many triangles" and, for a build that yields no face, "3mf
  // error: the build holds no triangles". The binding, when given, is used instead
  // of one made for this reading. The progress, when given, runs from 0 to 100: the library's
  // reading of the package, then the build items one by one.
  explicit TQGM_Mesh_3MFFile(const std::string& fileName, TLib3MF* binding = nullptr,
                             TProgressHandler* progress = nullptr);
  ~TQGM_Mesh_3MFFile() override;

private:
  void AddObject(void* object, const TMMatrix& matrix, int32_t depth);
  void AddMeshObject(void* object, const TMMatrix& matrix);
  // Builds the object straight into this mesh while it is still empty, when the result is the
  // same as building it apart and copying it in: every triangle joins three different vertices,
  // every vertex is used and no triangle has a colour or texture. False, with nothing added,
  // otherwise.
  bool AddPlainMeshObject(const std::vector<T3MFVertex>& vertices,
                          const std::vector<T3MFTriangle>& triangles, void* handler,
                          const TMMatrix& matrix);
  void SetFaceTexture(TQGM_BasicMesh& scratch, TQGM_MeshInformation_TexCoords*& texCoords,
                      int32_t faceIndex, const T3MFTriangleTexture& texture);

  std::unique_ptr<TLib3MF> OwnBinding;
  TLib3MF* Lib = nullptr;
  void* Model = nullptr;
  float UnitFactor = 1.0f;
  int64_t TriangleTotal = 0;
  // Texture resource id to the texture info of the object being read.
  std::map<uint32_t, TQGM_MeshInformation_TexCoordTextureInfo*> Textures;
};
