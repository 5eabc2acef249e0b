// A mesh read from a PLY file (ASCII or binary little-endian): vertex positions, vertex or face
// colours as corner colours, face texture-coordinate lists or vertex texture coordinates with
// the texture files the header names, and texture numbers. Faces of four corners go through
// the quadrangle split, more through the polygon face triangulation.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"

#include <string>

class TProgressHandler;
class TQGM_TextureDataSource;
class TStream;

class TQGM_Mesh_PLYFile : public TQGM_BasicMesh {
public:
  // Textures are opened inside the file's folder unless a source is given.
  TQGM_Mesh_PLYFile(const std::string& fileName, TQGM_TextureDataSource* textureSource,
                    TProgressHandler* progress);
  // The whole stream, from offset 0. Raises the loader's errors, the translated
  // MESSAGE_OPEN_BIGENDIAN_ERROR for a big-endian body, "Vertex isnot the first element",
  // "Missing vertex property" for a vertex element without x, y or z, "invalid point index!"
  // for a corner outside the vertices, "texture coordinates do not match with face nodes" and
  // "cannot read texture number in face". A file that yields no face is not a part: it raises
  // "PLY file without end_header" when its header does not end (an empty file too), else
  // "PLY file contains no faces".
  TQGM_Mesh_PLYFile(TStream& stream, TQGM_TextureDataSource* textureSource,
                    TProgressHandler* progress);

private:
  void ReadFromStream(TStream& stream, TQGM_TextureDataSource* textureSource,
                      TProgressHandler* progress);
};
