// Coloured surfaces: a mesh copied into flat-shaded patches with their edge lists, drawn with
// fixed-function client arrays.
#include "render/QGM_GLSurfaces.h"

#include "mesh/QGM_Mesh.h"
#include "render/OpenGLWrapper.h"

using namespace ogl;

namespace {

// Edge tags while building: 0 not seen, 1 sharp, 2 smooth, 3 listed.
constexpr int32_t TagSharp = 1;
constexpr int32_t TagSmooth = 2;
// Marks an edge as already drawn by some patch, which keeps an edge shared by two faces or two
// patches from being listed twice.
constexpr int32_t TagListed = 3;

void Append(std::vector<float>& target, const TVector3f& v) {
  target.insert(target.end(), {v.x, v.y, v.z});
}

void DrawPairs(const std::vector<uint32_t>& pairs) {
  glDrawElements(GL_LINES, static_cast<GLsizei>(pairs.size()), GL_UNSIGNED_INT, pairs.data());
}

// The colour's red, green and blue bytes as a 0x00BBGGRR value.
int32_t RGBOf(TOGLpackedColor color) {
  return static_cast<int32_t>(color & 0x00FFFFFFu);
}

}  // namespace

// Works in two passes over the same faces: the first tags edges and counts, the second fills
// arrays reserved to those counts. Edge tags must be 0 before the first patch and stay untouched
// between patches. The mesh must not change meanwhile.
TGLColorSurfacePatch::TGLColorSurfacePatch(TQGM_VirtualMesh& mesh, int32_t& nextFace,
                                           int32_t maxFaces, int32_t firstFace) {
  const int32_t faceCount = mesh.GetFaceCount();
  nextFace = firstFace;
  for (int32_t i = firstFace; i < faceCount && FaceCount < maxFaces; ++i) {
    // Dead faces are consumed too, but do not count towards maxFaces. On return nextFace is one
    // past the last face looked at, which is where the next patch starts.
    nextFace = i + 1;
    TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    for (TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
      if (edge->Tag != 0) continue;
      const bool sharp = QGM_IsSharpEdge(edge, GLSurfaceSharpAngle);
      edge->Tag = sharp ? TagSharp : TagSmooth;
      ++(sharp ? SharpEdgeCount : SmoothEdgeCount);
    }
    ++FaceCount;
  }

  // Nine floats per face: three corners of three coordinates. Corners are not shared between
  // faces, so each can carry its own face's normal.
  Positions.reserve(9 * static_cast<size_t>(FaceCount));
  Normals.reserve(9 * static_cast<size_t>(FaceCount));
  SmoothEdges.reserve(2 * static_cast<size_t>(SmoothEdgeCount));
  SharpEdges.reserve(2 * static_cast<size_t>(SharpEdgeCount));
  uint32_t k = 0;
  for (int32_t i = firstFace; i < nextFace; ++i) {
    TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord *a, *b, *c;
    QGM_GetFaceNodes(face, a, b, c);
    for (const TMeshNodeRecord* node : {a, b, c}) Append(Positions, QGM_NodePosition(node));
    const TVector3f normal = QGM_GetFaceNormal(face);
    for (int32_t corner = 0; corner < 3; ++corner) Append(Normals, normal);
    TMeshEdgeRecord* edges[3] = {face->Edge1, face->Edge2, face->Edge3};
    for (uint32_t e = 0; e < 3; ++e) {
      std::vector<uint32_t>* pairs = edges[e]->Tag == TagSharp    ? &SharpEdges
                                     : edges[e]->Tag == TagSmooth ? &SmoothEdges
                                                                  : nullptr;
      if (pairs == nullptr) continue;
      // k counts live faces only, matching the positions just appended. The pair joins corner e to
      // the next one round: for k = 2 and e = 2 it is 8 and 6. This relies on Edge1 to Edge3
      // following the node order of QGM_GetFaceNodes.
      pairs->insert(pairs->end(), {3 * k + e, 3 * k + (e + 1) % 3});
      edges[e]->Tag = TagListed;
    }
    ++k;
  }
}

void TGLColorSurfacePatch::Draw(bool highlightSharpEdges, bool showEdges) const {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  // An array left enabled by other drawing code would be read through its old pointer during the
  // draw call.
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_EDGE_FLAG_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
  glShadeModel(GL_FLAT);
  glVertexPointer(3, GL_FLOAT, 12, Positions.data());
  glNormalPointer(GL_FLOAT, 12, Normals.data());
  // Needed for each patch, because DrawEdges leaves lighting off.
  glEnable(GL_LIGHTING);
  if (showEdges) {
    // Pushes the filled triangles back in depth, so that edge lines lying in the same plane are
    // not hidden by them. The offset does not apply to lines.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1, 1);
  }
  if (FaceCount > 0) glDrawArrays(GL_TRIANGLES, 0, 3 * FaceCount);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  if (showEdges) glPolygonOffset(1, 0);
  DrawEdges(highlightSharpEdges, showEdges);
  if (showEdges) glDisable(GL_POLYGON_OFFSET_FILL);
}

void TGLColorSurfacePatch::DrawEdges(bool highlightSharpEdges, bool showEdges) const {
  // With lighting on, the material and not glColor4f would decide the line colour.
  glDisable(GL_LIGHTING);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_EDGE_FLAG_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  // Set again here so that the edges do not depend on the pointer Draw left behind. The stride of
  // 12 bytes is three floats.
  glVertexPointer(3, GL_FLOAT, 12, Positions.data());
  if (SharpEdgeCount > 0) {
    // Highlighting draws the sharp edges even when showEdges is off; the smooth ones below need
    // showEdges.
    if (highlightSharpEdges) {
      glColor4f(0, 0, 0, 1);
      glLineWidth(2);
      DrawPairs(SharpEdges);
      glLineWidth(1);
    } else if (showEdges) {
      glColor4f(0.2f, 0.2f, 0.2f, 1);
      glLineWidth(1);
      DrawPairs(SharpEdges);
    }
  }
  if (showEdges && SmoothEdgeCount > 0) {
    glColor4f(0.2f, 0.2f, 0.2f, 1);
    glLineWidth(1);
    DrawPairs(SmoothEdges);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}

TGLColorSurface::TGLColorSurface(TQGM_VirtualMesh& mesh, const TProgressEvent& progress) {
  // Old tags from an earlier surface of this mesh would make the patches skip those edges.
  mesh.SetEdgeTags(0);
  const int32_t faceCount = mesh.GetFaceCount();
  int32_t next = 0;
  // Each patch moves next on by at least one face as long as GLSurfaceMaxPatchFaces is above 0,
  // which ends the loop. An empty mesh skips it, and with it the division by faceCount.
  while (next < faceCount) {
    const int32_t first = next;
    auto patch = std::make_unique<TGLColorSurfacePatch>(mesh, next, GLSurfaceMaxPatchFaces, first);
    // A patch is empty when the faces left at the end of the mesh are all dead.
    if (patch->GetFaceCount() > 0) Patches.push_back(std::move(patch));
    // Widened to 64 bits because next * 100 exceeds 32 bits from about 21.5 million faces. At 3000
    // of 12000 faces it reports 25.
    if (progress) progress(static_cast<int32_t>(int64_t{next} * 100 / faceCount), "");
  }
  if (progress) progress(100, "");
}

const TGLColorSurfacePatch* TGLColorSurface::GetPatch(int32_t index) const {
  if (index < 0 || index >= GetPatchCount()) return nullptr;
  return Patches[static_cast<size_t>(index)].get();
}

void TGLColorSurface::Draw(bool highlightSharpEdges, bool showEdges) const {
  for (const auto& patch : Patches) patch->Draw(highlightSharpEdges, showEdges);
}

void TGLColorSurface::SetMaterialColor(TOGLpackedColor color, int32_t face, float shininess) {
  // Halves each channel separately, so 0x00FF8040 gives 0x007F4020; the top byte is dropped.
  const TOGLpackedColor specular =
      (color & 0xFFu) / 2 | ((color >> 8 & 0xFFu) / 2) << 8 | ((color >> 16 & 0xFFu) / 2) << 16;
  SetMaterial(specular, color, face, shininess, color);
}

void TGLColorSurface::SetMaterial(TOGLpackedColor specular, TOGLpackedColor ambient, int32_t face,
                                  float shininess, TOGLpackedColor diffuse) {
  // The argument order differs from this method's own: diffuse moves ahead of shininess, and face
  // goes last. The top byte is masked off, and GLSetMaterial supplies alpha 1.
  GLSetMaterial(RGBOf(specular), RGBOf(ambient), RGBOf(diffuse), shininess, face);
}
