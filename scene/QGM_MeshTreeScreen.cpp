// Picking and moving parts with the mouse in the view's orthographic camera.
#include "scene/QGM_MeshTree.h"

#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLstate.h"
#include "render/OGLtriangleModel.h"
#include "render/OGLviewModels.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/ScreenMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <unordered_map>

namespace {

// Mode 1 raises and the other modes pass. Callers run this first, so a raise leaves parts, boxes
// and output arguments untouched.
void RequireOrthographic(const TOGLstate& state) {
  if (state.ProjectionMode == 1) throw EKorvane("Illegal projection mode");
}

// Each sum is widened to double before halving, so large coordinates neither overflow nor lose
// digits in float: a box from 2 to 5 on x gives 3.5.
TVector3d Centre(const TOutboxRecord& box) {
  return {(static_cast<double>(box.Minimum.x) + box.Maximum.x) / 2,
          (static_cast<double>(box.Minimum.y) + box.Maximum.y) / 2,
          (static_cast<double>(box.Minimum.z) + box.Maximum.z) / 2};
}

// A null model gives false, because dynamic_cast of a null pointer yields null.
bool PicksTriangles(const TOGLmodel* model) {
  return dynamic_cast<const TOGLmeshModel*>(model) != nullptr ||
         dynamic_cast<const TOGLtriangleModel*>(model) != nullptr ||
         dynamic_cast<const TOGLcoordsystemModel*>(model) != nullptr ||
         dynamic_cast<const TOGLShearingModel*>(model) != nullptr;
}

}  // namespace

// Without an engine class that supports id-buffer picking, the scene ray is tested against the
// meshes. Otherwise the engine picks twice: first among the models of the parts, then among the
// faces of the part found. In the engine path face and hitPoint are written only when a face was
// resolved, so a part can be returned with both unchanged; callers should set them beforehand.
TQGM_MeshTreeMesh* TQGM_MeshTree::PickAt(int32_t x, int32_t y, TVector3f& hitPoint,
                                         int32_t& auxiliary, TMeshFaceRecord*& face,
                                         const TOGLrenderEngineClass* engineClass,
                                         const TOGLstate& state) {
  RequireOrthographic(state);
  const TSceneScreenMapping mapping(state);
  TVector3d origin{0, 0, 0}, direction{0, 0, 0};
  if (mapping.IsValid()) {
    origin = mapping.PixelToScene(x, y);
    direction = mapping.GetForward();
  }
  const TMRay ray(TMVector(static_cast<float>(origin.x), static_cast<float>(origin.y),
                           static_cast<float>(origin.z)),
                  TMVector(static_cast<float>(direction.x), static_cast<float>(direction.y),
                           static_cast<float>(direction.z)));
  if (engineClass == nullptr || !engineClass->SupportsIdBufferPicking())
    return IntersectRay(ray, face, hitPoint, auxiliary);

  std::vector<TOGLmodelBase*> models;
  // The engine answers with a model id, so this maps it back to an index in Parts. The indices
  // hold only while Parts is unchanged, which is the case within this call.
  std::unordered_map<int32_t, size_t> partOfModel;
  for (size_t i = 0; i < Parts.size(); ++i) {
    TQGM_MeshTreeMesh& part = *Parts[i];
    // Parts whose box the ray misses are left out, which keeps the pick pass small. This relies on
    // the cached boxes being in step with the matrices.
    if (!TOutboxFunctons::IntersectsRay(part.Outbox, origin, direction)) continue;
    if (part.MeshModel) {
      models.push_back(part.MeshModel.get());
      partOfModel[part.MeshModel->GetModelId()] = i;
    }
  }
  if (models.empty()) return nullptr;
  if (!TOGLrenderEngineRegistry::IsEngineAcquired(*engineClass))
    throw EKorvane("Invalid render engine for picking models.");
  TOGLrenderEngine* engine = TOGLrenderEngineRegistry::GetEngine(*engineClass);
  if (engine == nullptr || !engineClass->SupportsPicking()) return nullptr;
  const auto height = static_cast<int32_t>(state.GetViewport().Height);
  engine->SetState(state);
  engine->SetPickModelArray(models);
  int32_t modelId = -1;
  // The engine gets the row counted from the opposite edge: with a viewport height of 600, y = 100
  // is passed as 500. The second pick below must flip it the same way.
  if (!engine->Pick(modelId, x, height - y, 3)) return nullptr;
  const auto found = partOfModel.find(modelId);
  if (found == partOfModel.end()) return nullptr;
  TQGM_MeshTreeMesh* part = Parts[found->second].get();
  if (!TOGLrenderEngineRegistry::IsEngineAcquired(*engineClass))
    throw EKorvane("Invalid render engine for picking triangles.");
  // From here on a part is known, so each failure returns that part rather than none.
  if (!engineClass->SupportsPicking() || !PicksTriangles(part->MeshModel.get())) return part;
  engine->SetState(state);
  engine->SetPickModel(part->MeshModel.get());
  int32_t faceIndex = -1;
  // In this pass the engine returns a face index of the single model set above; a negative index
  // counts as no face.
  if (!engine->Pick(faceIndex, x, height - y, 2) || faceIndex < 0) return part;
  TMeshFaceRecord* picked = part->GetMesh()->GetFace(faceIndex);
  if (picked == nullptr) return part;
  TMeshNodeRecord *a = nullptr, *b = nullptr, *c = nullptr;
  QGM_GetFaceNodes(picked, a, b, c);
  // The face's nodes are in mesh coordinates while the ray is in scene coordinates, so the corners
  // go through the part's matrix before the plane is formed.
  TMVector p0 = part->Matrix.TransformPoint(TMVector(QGM_NodePosition(a)));
  const TMVector p1 = part->Matrix.TransformPoint(TMVector(QGM_NodePosition(b)));
  const TMVector p2 = part->Matrix.TransformPoint(TMVector(QGM_NodePosition(c)));
  const TVector3d e1{p1.GetX() - p0.GetX(), p1.GetY() - p0.GetY(), p1.GetZ() - p0.GetZ()};
  const TVector3d e2{p2.GetX() - p0.GetX(), p2.GetY() - p0.GetY(), p2.GetZ() - p0.GetZ()};
  TVector3d n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // A degenerate triangle has a zero normal. It is left at zero instead of being divided by zero,
  // and the test on along then skips the intersection.
  if (length > 0) n = {n.x / length, n.y / length, n.z / length};
  const double along = direction.x * n.x + direction.y * n.y + direction.z * n.z;
  TVector3d hit = origin;
  // A plane nearly parallel to the ray would make t huge or undefined, so the hit point then stays
  // at the ray's origin.
  if (std::fabs(along) > 1.0e-5) {
    // Ray and plane are solved for t. With the origin at z = 10, direction (0, 0, -1) and a face
    // in the plane z = 2 with normal (0, 0, 1), along is -1, t is (2 - 10) / -1 = 8, and the hit
    // lies at z = 2.
    const double t = ((p0.GetX() - origin.x) * n.x + (p0.GetY() - origin.y) * n.y +
                      (p0.GetZ() - origin.z) * n.z) /
                     along;
    hit = {origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z};
  }
  hitPoint = {static_cast<float>(hit.x), static_cast<float>(hit.y), static_cast<float>(hit.z)};
  face = picked;
  return part;
}

TQGM_MeshTreeMesh* TQGM_MeshTree::IntersectRay(const TMRay& ray, TMeshFaceRecord*& face,
                                               TVector3f& hitPoint, int32_t& auxiliary) {
  // This is also the reach of the test: a hit at a parameter of 1.0e10 or more is ignored.
  double best = 1.0e10;
  TQGM_MeshTreeMesh* result = nullptr;
  for (const auto& part : Parts) {
    if (!part->Visible) continue;
    double t = 0;
    TMeshNodeRecord* corner = nullptr;
    TMeshFaceRecord* hit = part->IntersectRay(ray, t, corner);
    auxiliary = corner != nullptr ? corner->Tag : -1;
    // The parameters of different parts can be compared because each part measures along the same
    // scene ray with its scale kept. The strict comparison lets the earlier part in the list win a
    // tie.
    if (hit != nullptr && t < best) {
      best = t;
      result = part.get();
      face = hit;
    }
  }
  if (result != nullptr) hitPoint = ray.GetPoint(static_cast<float>(best));
  return result;
}

// Finds a selected part whose centre lies near the pixel. The loop does not stop at a match, so
// with overlapping handles partId ends up as the last match in list order; it is unchanged when
// nothing matches.
bool TQGM_MeshTree::HitTestSelectionHandle(int32_t x, int32_t y, int32_t& partId,
                                           const TOGLstate& state) {
  const TSceneScreenMapping mapping(state);
  if (!mapping.IsValid()) return false;
  bool hit = false;
  for (const auto& part : Parts) {
    if (!part->Selected) continue;
    int32_t px = 0, py = 0;
    mapping.SceneToPixel({part->Centre.GetX(), part->Centre.GetY(), part->Centre.GetZ()}, px, py);
    // The handle is a square around the projected centre: a distance of 9 pixels on either axis
    // still hits, 10 misses.
    if (std::abs(px - x) < 10 && std::abs(py - y) < 10) {
      hit = true;
      partId = part->GetID();
    }
  }
  return hit;
}

bool TQGM_MeshTree::IsOverSelectionHandle(int32_t x, int32_t y, const TOGLstate& state) {
  int32_t ignored = 0;
  return HitTestSelectionHandle(x, y, ignored, state);
}

bool TQGM_MeshTree::HitTestOutboxCorners(int32_t x, int32_t y, const TOGLstate& state) {
  const TSceneScreenMapping mapping(state);
  if (!mapping.IsValid()) return false;
  for (const auto& part : Parts) {
    if (!part->Selected) continue;
    const TOutboxRecord& box = part->Outbox;
    for (int corner = 0; corner < 8; ++corner) {
      // The three bits of the corner number choose minimum or maximum per axis: corner 5 is binary
      // 101, which gives maximum x, minimum y and maximum z.
      const double tx = corner & 1, ty = (corner >> 1) & 1, tz = (corner >> 2) & 1;
      const TVector3d p{box.Minimum.x + tx * (static_cast<double>(box.Maximum.x) - box.Minimum.x),
                        box.Minimum.y + ty * (static_cast<double>(box.Maximum.y) - box.Minimum.y),
                        box.Minimum.z + tz * (static_cast<double>(box.Maximum.z) - box.Minimum.z)};
      int32_t px = 0, py = 0;
      mapping.SceneToPixel(p, px, py);
      if (std::abs(px - x) <= 9 && std::abs(py - y) <= 9) return true;
    }
  }
  return false;
}

void TQGM_MeshTree::SelectInRectangle(const std::array<int32_t, 4>& rectangle,
                                      const TOGLstate& state, bool toggle, bool replace) {
  // The rectangle may be dragged in any direction, so its corners are sorted before the size check
  // and the containment test.
  const int32_t left = std::min(rectangle[0], rectangle[2]);
  const int32_t right = std::max(rectangle[0], rectangle[2]);
  const int32_t top = std::min(rectangle[1], rectangle[3]);
  const int32_t bottom = std::max(rectangle[1], rectangle[3]);
  // A drag under 11 pixels in either direction changes nothing, even with replace: a width of 10
  // is ignored, 11 counts.
  if (right - left < 11 || bottom - top < 11) return;
  const TSceneScreenMapping mapping(state);
  if (!mapping.IsValid()) return;
  for (const auto& part : Parts) {
    bool inside = part->Visible;
    // A part is inside only when all eight projected box corners are, borders included. The loop
    // ends at the first corner outside, and a hidden part never counts as inside.
    for (int corner = 0; inside && corner < 8; ++corner) {
      const TVector3f p = TOutboxFunctons::GetCorner(part->Outbox, corner);
      int32_t px = 0, py = 0;
      mapping.SceneToPixel({p.x, p.y, p.z}, px, py);
      inside = px >= left && px <= right && py >= top && py <= bottom;
    }
    // Without replace, parts outside keep their selection. With replace and no toggle, each part
    // ends up selected exactly when it is inside, so hidden parts are deselected.
    if (!inside && !replace) continue;
    part->Selected = toggle ? !part->Selected : inside;
  }
}

void TQGM_MeshTree::MoveSelectionByMouse(int32_t dx, int32_t dy, const TOGLstate& state) {
  RequireOrthographic(state);
  const TSceneScreenMapping mapping(state);
  if (!mapping.IsValid()) return;
  // The mouse step is mapped as if it were a pixel, and the image of pixel (0, 0) is subtracted to
  // leave a pure displacement. This works only because an orthographic view gives the same
  // displacement everywhere on the screen.
  const TVector3d to = mapping.PixelToScene(dx, dy);
  const TVector3d from = mapping.PixelToScene(0, 0);
  const auto ox = static_cast<float>(to.x - from.x);
  const auto oy = static_cast<float>(to.y - from.y);
  const auto oz = static_cast<float>(to.z - from.z);
  // Boxes and matrices must move by the same offset, since the boxes are shifted here and not
  // recomputed from the meshes.
  OffsetOutboxes(true, ox, oy, oz);
  const TMMatrix translation = TMMatrix::CreateTranslationXYZ(ox, oy, oz);
  // Multiplying from the left applies the translation after the part's own placement, so the move
  // follows the scene axes even for a rotated part.
  for (const auto& part : Parts)
    if (part->Selected) part->Matrix.MultiplyLeft(translation);
  MarkChanged();
}

double TQGM_MeshTree::GetScreenAngleAroundSelection(int32_t x, int32_t y,
                                                    const TOGLstate& state) {
  const TSceneScreenMapping mapping(state);
  TOutboxRecord box{};
  GetOutbox(true, false, box);
  int32_t cx = 0, cy = 0;
  if (mapping.IsValid()) mapping.SceneToPixel(Centre(box), cx, cy);
  double dx = x - cx;
  const double dy = y - cy;
  // Avoids a division by zero. With dy = 5 the quotient becomes 500 and the angle about 1.569,
  // just short of a quarter turn.
  if (dx == 0) dx = 0.01;
  double angle = std::atan(dy / dx);
  // The arctangent covers only half a turn, so offsets on the left are shifted by pi: (-1, 1)
  // gives -pi/4 + pi = 3pi/4, and (-1, -1) gives pi/4 - pi = -3pi/4.
  if (dx < 0 && dy > 0) angle += std::numbers::pi;
  if (dx < 0 && dy < 0) angle -= std::numbers::pi;
  return angle;
}

void TQGM_MeshTree::RotateSelectionByMouse(const TOGLstate& state, bool snapToAxis,
                                           double angle) {
  RequireOrthographic(state);
  TVector3d axis = TSceneScreenMapping(state).GetForward();
  // Snapping replaces the view direction by the scene axis it is closest to and keeps the sign:
  // (0.2, -0.9, 0.3) becomes (0, -1, 0). On equal magnitudes the later axis wins because of the >=
  // comparison.
  if (snapToAxis) {
    const double components[] = {axis.x, axis.y, axis.z};
    int largest = 0;
    for (int i = 1; i < 3; ++i)
      if (std::fabs(components[i]) >= std::fabs(components[largest])) largest = i;
    const double sign = components[largest] < 0 ? -1.0 : 1.0;
    axis = {largest == 0 ? sign : 0.0, largest == 1 ? sign : 0.0, largest == 2 ? sign : 0.0};
  }
  RotateParts(TMVector(static_cast<float>(axis.x), static_cast<float>(axis.y),
                       static_cast<float>(axis.z)),
              true, nullptr, static_cast<float>(-angle));
  MarkChanged();
}
