// A mesh drawn directly with fixed-function calls, flat-shaded, in patches of at most 32000
// faces, with its sharp and smooth edges. It copies the mesh's positions when it is built, so
// later changes of the mesh do not show.
#pragma once

#include "foundation/ProgressHandler.h"
#include "render/OGLdrawable.h"

#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

class TQGM_VirtualMesh;

// Edges whose faces meet at more than this angle (radians), and border edges, are sharp.
inline constexpr float GLSurfaceSharpAngle = 0.3f * std::numbers::pi_v<float>;
inline constexpr int32_t GLSurfaceMaxPatchFaces = 32000;

class TGLColorSurfacePatch {
public:
  // Takes up to maxFaces live faces from firstFace on; nextFace comes back as the index after
  // the last face visited. Edges met for the first time are tagged 1 (sharp) or 2 (smooth)
  // and then 3 once listed, so an edge is listed once over all patches.
  TGLColorSurfacePatch(TQGM_VirtualMesh& mesh, int32_t& nextFace, int32_t maxFaces,
                       int32_t firstFace);

  // The faces flat-shaded and lit, then DrawEdges; with showEdges the faces are pushed back
  // by polygon offset so that the edges lie on top.
  void Draw(bool highlightSharpEdges, bool showEdges) const;
  // Sharp edges black and 2 pixels wide when highlighted, else dark grey like the smooth
  // edges, which are drawn only with showEdges.
  void DrawEdges(bool highlightSharpEdges, bool showEdges) const;

  int32_t GetFaceCount() const { return FaceCount; }
  int32_t GetSmoothEdgeCount() const { return SmoothEdgeCount; }
  int32_t GetSharpEdgeCount() const { return SharpEdgeCount; }
  // Three singles per vertex, three vertices per face, in face-node order.
  const std::vector<float>& GetPositions() const { return Positions; }
  const std::vector<float>& GetNormals() const { return Normals; }
  // Vertex-index pairs.
  const std::vector<uint32_t>& GetSmoothEdges() const { return SmoothEdges; }
  const std::vector<uint32_t>& GetSharpEdges() const { return SharpEdges; }

private:
  std::vector<float> Positions;
  std::vector<float> Normals;
  std::vector<uint32_t> SmoothEdges;
  std::vector<uint32_t> SharpEdges;
  int32_t FaceCount = 0;
  int32_t SmoothEdgeCount = 0;
  int32_t SharpEdgeCount = 0;
};

class TGLColorSurface {
public:
  // Builds the patches; the progress event gets the share of faces visited after each patch
  // and 100 at the end. Leaves every edge of a live face tagged 3.
  explicit TGLColorSurface(TQGM_VirtualMesh& mesh, const TProgressEvent& progress = {});

  int32_t GetPatchCount() const { return static_cast<int32_t>(Patches.size()); }
  const TGLColorSurfacePatch* GetPatch(int32_t index) const;
  void Draw(bool highlightSharpEdges, bool showEdges) const;

  // Material with specular = the colour's red, green and blue halved, ambient = diffuse = the
  // colour. Face selector 0 front, 1 back, other both.
  static void SetMaterialColor(TOGLpackedColor color, int32_t face, float shininess);
  // glMaterialfv of specular, shininess, ambient and diffuse, colours with alpha 1.
  static void SetMaterial(TOGLpackedColor specular, TOGLpackedColor ambient, int32_t face,
                          float shininess, TOGLpackedColor diffuse);

private:
  std::vector<std::unique_ptr<TGLColorSurfacePatch>> Patches;
};
