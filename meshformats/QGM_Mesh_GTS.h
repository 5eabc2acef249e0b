// A mesh read from a GTS file: vertices, edges as vertex pairs and faces as edge triples, so
// that the mesh keeps the file's edge structure.
#pragma once

#include "mesh/QGM_Mesh_Basic.h"

#include <string>

class TProgressHandler;
class TStream;

class TQGM_Mesh_GTSFile : public TQGM_BasicMesh {
public:
  // Reads the whole file. Failures raise: the loader's messages, "invalid GTS node index" for
  // an edge naming a vertex that does not exist, "invalid GTS edge index" for a face naming an
  // edge that does not exist. A face whose edges do not close a triangle is dropped.
  TQGM_Mesh_GTSFile(const std::string& fileName, TProgressHandler* progress);
  // The same from the stream's position.
  TQGM_Mesh_GTSFile(TStream& stream, TProgressHandler* progress);

private:
  void ReadFromStream(TStream& stream, TProgressHandler* progress);
};
