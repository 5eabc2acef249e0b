// A mesh read from an AMF file, plain XML or a ZIP archive whose first member holds the XML:
// the vertices and triangles of every object's meshes, with shared edges, in millimetres after
// the document's unit. Materials, colours, texture maps and constellations are not read.
#pragma once

#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <string>

class TStream;

// "amf read error: <code>", then the reason in words: 1 a vertex without x, y or z; 2 an end
// tag outside the amf element; 3 a triangle without v1, v2 or v3; 4 a zipped file without
// members; 5 a triangle index outside its object's vertices; 6 an element left open at the end
// of the file or at its parent's end tag (a file cut short); 7 the file yields no triangle; 8 a
// unit the format does not define.
class EAMFException : public EKorvane {
public:
  explicit EAMFException(int code, const std::string& detail = "")
      : EKorvane(MessageOf(code, detail)), Code(code) {}
  int Code;

private:
  static std::string MessageOf(int code, const std::string& detail) {
    const std::string message = "amf read error: " + std::to_string(code) + ", ";
    switch (code) {
      case 1: return message + "a vertex lacks its x, y or z coordinate";
      case 2: return message + "an element ends outside the amf element";
      case 3: return message + "a triangle lacks its v1, v2 or v3 index";
      case 4: return message + "the zipped file holds no member";
      case 5: return message + "a triangle index lies outside its object's vertices";
      case 6: return message + "the element \"" + detail + "\" is not closed";
      case 7: return message + "the file holds no triangle";
      case 8: return message + "unknown unit \"" + detail + "\"";
      default: return message + "unknown reason";
    }
  }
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
