// A mesh read from a 3DS file through lib3ds: all the file's meshes become one, coincident
// vertices merged; material colours become corner colours, and the first texture maps of the
// materials with the meshes' texels become texture coordinates with their textures.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"

#include <cstdint>
#include <string>

class TProgressHandler;
class TQGM_TextureDataSource;
class TStream;

class TQGM_Mesh_3DSFile : public TQGM_BasicMesh {
public:
  // Raises "invalid 3DS File: " + fileName when the file cannot be read or a chunk is
  // malformed, and "invalid point index!" for a face corner outside its mesh's points or a point
  // or face count its chunk cannot hold, and "no faces in 3DS File: " + fileName for a file
  // that yields no face; lib3ds sees only chunks checked beforehand (CheckedLib3DSChunks). The
  // progress is not used.
  TQGM_Mesh_3DSFile(const std::string& fileName, TQGM_TextureDataSource* textureSource,
                    TProgressHandler* progress);
  // The same from the stream's position; fileName only names the file in the error.
  TQGM_Mesh_3DSFile(TStream& stream, const std::string& fileName,
                    TQGM_TextureDataSource* textureSource);

private:
  void Read(TStream& stream, const std::string& fileName, TQGM_TextureDataSource* textureSource);
};

// The mean of the two colours per channel in single precision, clamped to 1, as a colour word
// (red in the low byte) with alpha 255; the inputs' alpha is not used.
uint32_t MixMaterialColor(const float ambient[4], const float diffuse[4]);
