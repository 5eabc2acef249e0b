// A mesh read from a VRML 2.0 file: the indexed face sets of every shape, placed by their
// transforms, with texture coordinates and colours, as one part.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"

#include <string>

class TProgressHandler;
class TQGM_TextureDataSource;
class TStream;

class TQGM_Mesh_VRMLFile : public TQGM_BasicMesh {
public:
  // Textures are looked up in the file's folder unless a source is given.
  TQGM_Mesh_VRMLFile(const std::string& fileName, TProgressHandler* progress,
                     TQGM_TextureDataSource* textureSource);
  // From the stream's position; without a source textures keep their fallback image.
  TQGM_Mesh_VRMLFile(TStream& stream, TProgressHandler* progress,
                     TQGM_TextureDataSource* textureSource);

private:
  void CreateFromStream(TStream& stream, TProgressHandler* progress,
                        TQGM_TextureDataSource* textureSource);
};
