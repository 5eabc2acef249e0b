// A mesh read from an X3D or binary X3D file through the X3D layer: every geometry block
// becomes triangles of shared edges with its texture coordinates, material and colours;
// coordinates are converted from metres to millimetres and coinciding nodes of all blocks are
// merged.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/MeshReadOmissions.h"

#include <string>

class TProgressHandler;
class TQGM_TextureDataSource;
class TStream;
class TXiotModelHandler;

class TQGM_Mesh_X3DFile : public TQGM_BasicMesh {
public:
  // Textures are looked up in the file's folder unless a source is given. A document that
  // yields no face raises "x3d document holds no faces", followed by "; geometry not read: "
  // and the node names of the geometry it holds that is not read (Box, Sphere...); beside faces
  // that geometry is left out and named in the omissions, as are the nodes whose content is not
  // read (an Inline, a prototype the document does not declare); a document without faces names
  // them after "; nodes not read: ". The progress, when given, runs from 0 to 100.
  TQGM_Mesh_X3DFile(const std::string& fileName, TQGM_TextureDataSource* textureSource,
                    bool loadTextures, TProgressHandler* progress = nullptr);
  // From the stream's position to its end.
  TQGM_Mesh_X3DFile(TStream& stream, TQGM_TextureDataSource* textureSource, bool loadTextures,
                    TProgressHandler* progress = nullptr);
  // From blocks loaded or made by the caller.
  TQGM_Mesh_X3DFile(const TXiotModelHandler& handler, TQGM_TextureDataSource* textureSource,
                    bool loadTextures);

  // Turns the diffuse colour of every texture info without an image into the corner colours
  // of its faces (the product of the two colours). Callers run it after construction.
  void ApplyMaterialColours();

  const TMeshReadOmissions& GetOmissions() const { return Omissions; }

private:
  void ReadStream(TStream& stream, TQGM_TextureDataSource* textureSource, bool loadTextures,
                  TProgressHandler* progress);
  void ReadBlocks(const TXiotModelHandler& handler, TQGM_TextureDataSource* textureSource,
                  bool loadTextures, TProgressHandler* progress);
  // Raises for a document without faces; otherwise notes the geometry left out.
  void TakeFacesOrRefuse(const TXiotModelHandler& handler);

  TMeshReadOmissions Omissions;
};
