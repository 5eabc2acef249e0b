// A mesh read from a Wavefront OBJ file with the MTL material libraries it names: positions,
// texture coordinates and faces of any number of corners (four-corner faces through the
// quadrangle split, more through the polygon face triangulation), diffuse colours as corner
// colours and diffuse textures as texture coordinates. Groups, objects, smoothing groups and
// normals are not read: all faces form one mesh.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/MeshReadOmissions.h"

#include <string>

class TProgressHandler;
class TQGM_TextureDataSource;
class TStream;

class TQGM_Mesh_OBJFile : public TQGM_BasicMesh {
public:
  // Libraries and textures are opened inside the file's folder unless a source is given.
  TQGM_Mesh_OBJFile(const std::string& fileName, TProgressHandler* progress,
                    TQGM_TextureDataSource* textureSource);
  // From the stream's position; without a source no library is read. Raises the loader's
  // errors, "invalid array index", and "wavefront file contains no faces" for a file that
  // yields no face (an empty file too), followed by "; geometry not read: " and the kinds of
  // the lines, points, curves or surfaces it held.
  TQGM_Mesh_OBJFile(TStream& stream, TQGM_TextureDataSource* textureSource,
                    TProgressHandler* progress);

  // The faces of fewer than three corners, which make no triangle and are passed over.
  const TMeshReadOmissions& GetOmissions() const { return Omissions; }

private:
  void ReadFromStream(TStream& stream, TQGM_TextureDataSource* textureSource,
                      TProgressHandler* progress);

  TMeshReadOmissions Omissions;
};
