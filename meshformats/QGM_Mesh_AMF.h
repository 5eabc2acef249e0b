// A mesh read from an AMF file, plain XML or a ZIP archive whose first member holds the XML:
// the vertices and triangles of every object's meshes, with shared edges. Units, materials,
// colours, texture maps and constellations are not read; coordinates are taken as they stand.
#pragma once

#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <string>

class TStream;

// "amf read error: <code>": 1 a vertex without x, y or z; 2 an end tag outside the amf
// element; 3 a triangle without v1, v2 or v3; 4 a zipped file without members; 5 a triangle
// index outside its object's vertices.
class EAMFException : public EKorvane {
public:
  explicit EAMFException(int code) : EKorvane("amf read error: " + std::to_string(code)), Code(code) {}
  int Code;
};

class TQGM_Mesh_AMFFile : public TQGM_BasicMesh {
public:
  explicit TQGM_Mesh_AMFFile(const std::string& fileName);
  // The whole stream, from offset 0. Raises EAMFException, the unzip errors, "xml parse error"
  // and the number conversion errors.
  explicit TQGM_Mesh_AMFFile(TStream& stream);

private:
  void ReadFromStream(TStream& stream);
  void LoadXML(TStream& stream);
};
