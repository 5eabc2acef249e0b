// The shape an indexed-face writer (VRML, X3D) reads a mesh in: vertex, texture-coordinate and
// colour lists with index lists into them, four entries per face (three corners, then -1),
// grouped into sub-meshes by texture.
#pragma once

#include "foundation/VectorTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

struct TMeshFaceRecord;
struct TMeshNodeRecord;

class TQGM_Writer_Preprocessor {
public:
  virtual ~TQGM_Writer_Preprocessor() = default;

  // All counts and elements concern the selected sub-mesh.
  virtual int32_t GetVertexCount() const = 0;
  virtual int32_t GetFaceCount() const = 0;
  virtual bool HasTexCoords() const = 0;
  virtual bool HasColors() const = 0;
  virtual int32_t GetTexCoordCount() const { return 0; }
  virtual int32_t GetColorCount() const { return 0; }
  // Some colour has a fourth channel below 255.
  virtual bool HasColorAlpha() const = 0;
  // nullptr outside the range.
  virtual TMeshFaceRecord* GetFace(int32_t index) const = 0;
  virtual TMeshNodeRecord* GetVertex(int32_t index) const = 0;
  // The vertex's index in the mesh's own node numbering.
  virtual int32_t GetVertexSourceIndex(int32_t index) const { return index; }
  // The face's four entries of the list, nullptr outside the range or without the list.
  virtual const int32_t* GetFaceVertexIndices(int32_t faceIndex) const = 0;
  virtual const int32_t* GetFaceTexCoordIndices(int32_t) const { return nullptr; }
  virtual const int32_t* GetFaceColorIndices(int32_t) const { return nullptr; }
  virtual std::optional<TVector2f> GetTexCoord(int32_t index) const = 0;
  virtual const std::vector<int32_t>& GetVertexIndexList() const = 0;
  virtual int32_t GetSubMeshCount() const = 0;
  // A colour word as the mesh stores node colours (red in the low byte); 0 outside the range.
  virtual uint32_t GetColor(int32_t index) const = 0;
  // An index outside 0 .. count - 1 keeps the selection.
  virtual void SelectSubMesh(int32_t index) = 0;
  // nullptr for a sub-mesh without the list.
  virtual const std::vector<int32_t>* GetTexCoordIndexList() const { return nullptr; }
  virtual const std::vector<int32_t>* GetColorIndexList() const { return nullptr; }
};
