// A triangle mesh of the mesh core turned into drawables: the faces are split into chunks the
// driver draws in one call, faces of different textures into different chunks, and each face
// gets three vertices of its own with the attributes the load flags ask for. The mapped mesh
// model also records where each face's vertices lie, so that faces can be recoloured or moved
// in place.
#pragma once

#include "render/OGLmodel.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TQGM_VirtualMesh;

class EOGLmeshModel : public EOGLmodel {
public:
  using EOGLmodel::EOGLmodel;
};

// The fewest faces a chunk may be limited to, whatever the driver reports.
inline constexpr int32_t OGLMinimumChunkFaces = 256;

// The threads that fill the chunks' buffers, the calling one among them; 0 (the default) takes
// every thread of the process's pool. The buffers are the same for any number.
void SetOGLmeshModelFillThreads(size_t threads);
// The threads a fill takes now: the count set, else one per processor the process may use.
size_t GetOGLmeshModelFillThreads();

class TOGLmeshModel : public TOGLmodel, public IOGLdrawMode {
public:
  // Load flags OGLLoadNormals, OGLLoadColors, OGLLoadTexCoords (with the textures),
  // OGLLoadSecondaryColors (the face index as pick id) and OGLLoadBackColors. The model keeps
  // no reference to the mesh.
  TOGLmeshModel(TOGLrenderScheme renderScheme, uint8_t loadFlags, const TQGM_VirtualMesh& mesh);
  // Shares every buffer of the source; recolouring one recolours both.
  TOGLmeshModel(const TOGLmeshModel& source);

  // Replaces the drawables by the mesh's chunks and sets the bounding box from the mesh; a
  // mesh without live faces leaves no drawables and the box as it was.
  virtual void LoadFromMesh(const TQGM_VirtualMesh& mesh, uint8_t loadFlags);
  bool IsSupported() const override;

  // True when any drawable has it.
  bool HasNormals() const;
  bool HasColors() const;
  bool HasTexCoords() const;
  bool HasBackColors() const;
  bool UsesVertexColors() const;
  bool UsesTexture() const;
  bool IsTwoSided() const;
  void SetLightingEnabled(bool enabled);
  void SetUseVertexColors(bool enabled);
  void SetUseTexture(bool enabled);
  void SetTwoSided(bool enabled);

  // Every vertex colour, and every back colour where there are back colours. Raises "No
  // colors loaded." when no drawable has colours.
  void SetAllColors(TOGLpackedColor color, TOGLpackedColor backColor);

  uint8_t GetRenderMode() const override { return RenderMode; }
  void SetRenderMode(uint8_t mode) override { RenderMode = mode; }
  TOGLcolor3f GetEdgeColor() const override { return EdgeColor; }
  void SetEdgeColor(const TOGLcolor3f& color) override { EdgeColor = color; }

protected:
  // A chunk: Count faces of the load order from First on, all of texture Key.
  struct TChunk {
    int32_t First;
    int32_t Count;
    int32_t Key;
  };

  // A model without drawables; subclasses load with their own operation.
  explicit TOGLmeshModel(TOGLrenderScheme renderScheme);
  // Builds the drawables; the face indices in load order and the chunks come back.
  void BuildChunks(const TQGM_VirtualMesh& mesh, uint8_t loadFlags, std::vector<int32_t>& order,
                   std::vector<TChunk>& chunks);
  void CheckColorsLoaded() const;

private:
  uint8_t RenderMode = OGLModelShaded;
  TOGLcolor3f EdgeColor{0, 0, 0};
};

class TOGLmappedMeshModel : public TOGLmeshModel {
public:
  TOGLmappedMeshModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                      const TQGM_VirtualMesh& mesh);
  TOGLmappedMeshModel(const TOGLmappedMeshModel&) = delete;

  // Nothing for a mesh without live faces; raises "Cannot subdivide mesh." when the faces
  // yield no chunk.
  void LoadFromMesh(const TQGM_VirtualMesh& mesh, uint8_t loadFlags) override;

  // Faces outside the map, deleted faces and faces of a drawable that is gone are ignored.
  // Each raises "No colors loaded." when no drawable has colours.
  void SetFaceColor(int32_t faceIndex, TOGLpackedColor color, TOGLpackedColor backColor);
  void SetFacesColor(std::span<const int32_t> faceIndices, TOGLpackedColor color);
  // Also raises "No secondary colors loaded." when no drawable has back colours.
  void SetFacesColors(std::span<const int32_t> faceIndices, TOGLpackedColor color,
                      TOGLpackedColor backColor);
  // The positions of the face's three vertices, and the normal on all three where the
  // drawable has normals.
  void SetFaceGeometry(int32_t faceIndex, const TVector3f (&corners)[3], const TVector3f& normal);

  // Drawable index and first vertex of a face; (-1, -1) for a face that is not drawn.
  struct TFaceEntry {
    int32_t Drawable = -1;
    int32_t FirstVertex = -1;
  };
  TFaceEntry GetFaceEntry(int32_t faceIndex) const;

private:
  TOGLdrawable* Locate(int32_t faceIndex, int32_t& firstVertex) const;
  // The first vertices of the faces, gathered per drawable.
  std::vector<std::vector<int32_t>> GatherPerDrawable(std::span<const int32_t> faceIndices) const;

  std::vector<TFaceEntry> FaceMap;
};
