/*
 * Turns hovers and clicks on the measured parts into markings. UpdateHover snaps the mouse hit and
 * feeds the highlight and the Preview; AddPick snaps again for a click and hands a step to
 * AddStep, which builds the marking once the mode has enough steps. NextPick holds what the next
 * click has to hit; Reset sets it for a new measurement and AddStep for the picks that follow.
 * Steps from clicks keep part coordinates, while hover, picked highlights and preview use world
 * coordinates.
 */
#include "measure/ui/MessungHandler.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "measure/MarkingMath.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/MeshPlaneIntersection.h"
#include "measure/ui/MeasurePreview.h"
#include "measure/ui/form_MarkingEdit.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"

#include <QApplication>

#include <string>

using namespace ogl;
using namespace marking;

namespace {

// Inverts the matrix with each call, so the part's matrix has to be invertible.
TVector3f ToPart(const TMMatrix& matrix, TVector3f world) {
  return matrix.Inverted().TransformPoint(TMVector(world)).GetRecord();
}

TVector3f ToWorld(const TMMatrix& matrix, TVector3f part) {
  return matrix.TransformPoint(TMVector(part)).GetRecord();
}

float DistanceSquared(TVector3f a, TVector3f b) { return Dot(Sub(a, b), Sub(a, b)); }

// The nearer end of the segment; the second end when both are equally far.
TVector3f NearerEnd(TVector3f a, TVector3f b, TVector3f p) {
  return DistanceSquared(a, p) < DistanceSquared(b, p) ? a : b;
}

// The edges of the flat region around the face, as world segments.
void AddFaceRegion(TGLPointVertexBuffer& buffer, TModuleOptionMeshContainerEntry& entry,
                   TMeshFaceRecord* face) {
  buffer.AddSharpEdgesOfShell(entry.MeshEntry->GetMesh(), face, 0.1f, entry.Matrix);
}

// Replaces the first %d only; a translation without one comes back unchanged.
std::string ReplaceCount(std::string format, int32_t count) {
  const size_t at = format.find("%d");
  if (at != std::string::npos) format.replace(at, 2, std::to_string(count));
  return format;
}

std::string Translate(const std::string& key) { return StringResources().GetString(key); }

}  // namespace

// -----------------------------------------------------------------------------------------------
// Steps

TAnchorPtr TMeasureStep_MeshPoint::GetAnchor(TMeshMarkingHandler&) const {
  // Normal is the face normal for points and faces, but the vector along the edge for an edge
  // pick; AddPick decides which.
  return std::make_unique<TMeshMarking_MeshObjectAnchor>(PartUUID, Normal, Position);
}

TAnchorPtr TMeasureStep_MeshCircle::GetAnchorAt(TMeshMarkingHandler&, int i) const {
  // The normal comes from all three points, so the anchors for i = 0 to 2 share it. Points in one
  // line would leave it undefined.
  const TVector3f n = Normalised(CrossF(Sub(Points[1], Points[0]), Sub(Points[2], Points[0])));
  return std::make_unique<TMeshMarking_MeshObjectAnchor>(PartUUID, n, Points[i]);
}

TAnchorPtr TMeasureStep_Anchor::GetAnchor(TMeshMarkingHandler& markingHandler) const {
  TMeshMarking* marking = markingHandler.FindMarking(MarkingId);
  // The marking is looked up by id only when the measurement completes and may be gone by then;
  // the null makes CollectAnchors throw.
  if (marking == nullptr) return nullptr;
  return marking->GetDerivedAnchor(AnchorCode);
}

// -----------------------------------------------------------------------------------------------
// The handler

TMessungHandler::TMessungHandler() : Preview(std::make_unique<TMeasurePreview>()) {
  ResetCullingSettings(CutSettings);
  // A callable that can be replaced; CreateAnnotation makes nothing when it is empty or returns
  // false.
  AnnotationDialog = [](TAnnotationLook& look) { return EditNewAnnotation(look, QApplication::activeWindow()); };
}

// Defined here, where TMeasurePreview is a complete type, as its deletion through the unique_ptr
// needs.
TMessungHandler::~TMessungHandler() = default;

// Nothing in the handler creates the preview again, so every use of Preview tests for null.
// Picking and marking go on without it.
void TMessungHandler::RemovePreview() { Preview.reset(); }

// Steps and NextPick stay as they were. Reset has to follow so that the first pick fits the new
// mode and no steps of the old one count.
void TMessungHandler::SetMeasureMode(TMeasureMode mode) {
  MeasureMode = mode;
  if (Preview) Preview->Mode = mode;
  UpdateStatus();
}

void TMessungHandler::SetPointMode(TPointMode mode) {
  PointMode = mode;
  UpdateStatus();
}

void TMessungHandler::Reset() {
  if (Preview) {
    Preview->Clear();
    // Clear has set the preview's mode to 0, so it is written back.
    Preview->Mode = MeasureMode;
  }
  // Only the kind of the first pick is chosen here, a point unless the mode starts with a face,
  // edge or circle. AddStep chooses the later ones.
  NextPick = TMeasurePickKind::pkPoint;
  if (MeasureMode == mmFacePoint || MeasureMode == mmWallThickness)
    NextPick = TMeasurePickKind::pkFace;
  else if (MeasureMode == mmEdgePoint || MeasureMode == mmEdgeEdge || MeasureMode == mmEdgeAngle)
    NextPick = TMeasurePickKind::pkEdge;
  else if (MeasureMode == mmCircleArc)
    NextPick = TMeasurePickKind::pkCircle;
  Steps.clear();
  HoverLines.Clear();
  PickedLines.Clear();
  PickedPoints.Clear();
}

// On success point is in world coordinates but edgeStart and edgeEnd are in part coordinates,
// whichever source they come from. On false the outputs must not be used. In the free mode an edge
// is still required, yet point is the hit itself; edge picks rely on that.
bool TMessungHandler::SnapPoint(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face,
                                TVector3f hit, TVector3f& point, TVector3f& edgeStart,
                                TVector3f& edgeEnd) const {
  if (PointMode == pmCut || PointMode == pmCutCorner) {
    // There are no cut lines until SetCutPlanes has been called with at least one slice shown.
    if (!CutLines) return false;
    TVector3f a, b, p;
    float distance;
    if (!CutLines->FindNearestPoint(hit, a, b, p, distance)) return false;
    if (PointMode == pmCutCorner) p = NearerEnd(a, b, p);
    // Cut lines are held in world coordinates, unlike the mesh edges below, so their ends are
    // converted to match.
    edgeStart = ToPart(entry.Matrix, a);
    edgeEnd = ToPart(entry.Matrix, b);
    point = p;
    return true;
  }
  TVector3f a, b, p;
  if (!NearestSharpEdge(entry, face, ToPart(entry.Matrix, hit), a, b, p)) return false;
  if (PointMode == pmCorner) p = NearerEnd(a, b, p);
  edgeStart = a;
  edgeEnd = b;
  point = PointMode == pmFree ? hit : ToWorld(entry.Matrix, p);
  return true;
}

// A mesh's address can be reused by a later mesh, so the entry's id and the element counts are
// compared too. A change that keeps all of these, such as moved nodes, does not alter the key and
// calls for ForgetSnapRegion.
TMessungHandler::TSnapMeshKey TMessungHandler::SnapKeyOf(TModuleOptionMeshContainerEntry& entry) {
  const TQGM_VirtualMesh& mesh = entry.MeshEntry->GetMesh();
  return {&mesh, entry.MeshEntry->InternalId, mesh.GetFaceCount(), mesh.GetEdgeCount(),
          mesh.GetNodeCount()};
}

// Const for the callers although it fills the cache. The regions sit behind a unique_ptr, so the
// reference survives growth of the vector; it ends when the mesh's state changes and a later call
// replaces the entry, or with ForgetSnapRegion.
const TQGM_SharpEdgeRegions& TMessungHandler::RegionsOf(
    TModuleOptionMeshContainerEntry& entry) const {
  const TSnapMeshKey key = SnapKeyOf(entry);
  for (TSnapRegions& kept : SnapRegions)
    if (kept.Key == key) return *kept.Regions;
  // What was kept for an earlier state of the same mesh goes.
  std::erase_if(SnapRegions, [&key](const TSnapRegions& kept) {
    return kept.Key.Mesh == key.Mesh || kept.Key.MeshEntryId == key.MeshEntryId;
  });
  SnapRegions.push_back(
      {key, std::make_unique<TQGM_SharpEdgeRegions>(entry.MeshEntry->GetMesh(), 5.0f)});
  ++SnapRegionBuildCount;
  return *SnapRegions.back().Regions;
}

// Works in part coordinates. Faces covered by the prepared regions are looked up there; for any
// other face the edges around it are collected once and kept until the face or the mesh state
// changes.
bool TMessungHandler::NearestSharpEdge(TModuleOptionMeshContainerEntry& entry,
                                       TMeshFaceRecord* face, TVector3f partPoint,
                                       TVector3f& node1, TVector3f& node2,
                                       TVector3f& closestPoint) const {
  float distance;
  const TQGM_SharpEdgeRegions& regions = RegionsOf(entry);
  if (regions.Covers(face))
    return regions.FindNearest(face, partPoint, node1, node2, closestPoint, distance);
  // The face's region flooded, kept for hovering on over the same face.
  const TSnapMeshKey key = SnapKeyOf(entry);
  TSnapRegion& kept = SnapRegion;
  // A null face never counts as a match, so an empty cache entry cannot be taken for a result.
  if (!(kept.Key == key && kept.StartFace == face && face != nullptr)) {
    // Emptied first and given its key last, so an exception while collecting leaves no edges
    // behind under a valid key.
    kept = TSnapRegion();
    // The limit is the same 5.0 that RegionsOf uses; with different values the snapping would
    // change between covered and other faces.
    kept.Edges = entry.MeshEntry->GetMesh().CollectSharpEdges(face, 5.0f);
    kept.Key = key;
    kept.StartFace = face;
    ++SnapRegionBuildCount;
  }
  const int32_t nearest =
      TQGM_VirtualMesh::NearestSharpEdge(kept.Edges, partPoint, closestPoint, distance);
  // A negative index means that the region has no sharp edge to snap to, and the outputs stay
  // without meaning.
  if (nearest < 0) return false;
  node1 = kept.Edges[static_cast<size_t>(nearest)].Node1;
  node2 = kept.Edges[static_cast<size_t>(nearest)].Node2;
  return true;
}

// The returned regions are ignored on purpose: the call fills the cache, so the first hover over a
// part does not have to wait for the build.
void TMessungHandler::PrepareSnapping(TModuleOptionMeshContainer& container) {
  for (int32_t i = 0; i < container.GetCount(); ++i) RegionsOf(*container.GetEntry(i));
}

void TMessungHandler::ForgetSnapRegion() {
  SnapRegions.clear();
  SnapRegion = TSnapRegion();
}

// The cut lines are searched with the world hit, the mesh with the hit in part coordinates plus
// the matrix. Either way the results are world points, which AddPick converts back.
bool TMessungHandler::FindCircle(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face,
                                 TVector3f hit, TVector3f& centre, TVector3f& c1, TVector3f& c2,
                                 TVector3f& c3, float& radius) const {
  if (PointMode == pmCut || PointMode == pmCutCorner) {
    if (!CutLines) return false;
    return CutLines->DetectCircle(hit, centre, c1, c2, c3, radius);
  }
  return entry.MeshEntry->GetMesh().FindCircleAtSharpEdge(
      &entry.Matrix, face, ToPart(entry.Matrix, hit), centre, c1, c2, c3, radius);
}

void TMessungHandler::UpdateHover(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face,
                                  TVector3f hit) {
  HoverLines.Clear();
  switch (NextPick) {
    case TMeasurePickKind::pkPoint: {
      TVector3f a, b;
      // A free point needs no edge nearby, whereas SnapPoint would fail on a face whose region has
      // no sharp edge.
      if (PointMode == pmFree) {
        HoverValid = true;
        HoverPoint = hit;
      } else {
        HoverValid = SnapPoint(entry, face, hit, HoverPoint, a, b);
      }
      if (Preview) Preview->SetPoints(HoverPoint, HoverPoint, HoverValid);
      break;
    }
    case TMeasurePickKind::pkEdge: {
      TVector3f a{0, 0, 0}, b{0, 0, 0};
      HoverValid = SnapPoint(entry, face, hit, HoverPoint, a, b);
      // SnapPoint returns the ends in part coordinates; the highlight and the preview need world
      // coordinates.
      a = ToWorld(entry.Matrix, a);
      b = ToWorld(entry.Matrix, b);
      if (HoverValid) HoverLines.AddLine(a, b);
      if (Preview) Preview->SetPoints(a, b, HoverValid);
      break;
    }
    case TMeasurePickKind::pkFace: {
      HoverValid = true;
      AddFaceRegion(HoverLines, entry, face);
      if (!Preview) break;
      const TVector3f n = Normalised(QGM_GetTransformedFaceNormal(face, &entry.Matrix));
      if (MeasureMode == mmWallThickness) {
        const TVector3f inward = Scale(n, -1);
        // The ray starts 0.001 below the surface so that it does not meet the face it starts from.
        // The far end is measured from that start: a wall of 2 gives d = 1.999 and an end exactly
        // 2 below the hit.
        const TVector3f s = Add(hit, Scale(inward, 0.001f));
        const float d =
            entry.MeshEntry->GetMesh().GetHitDistance(&entry.Matrix, s, inward);
        Preview->SetPoints(hit, Add(s, Scale(inward, d)), HoverValid);
      } else {
        // The preview sizes the square of the measured plane by this box, so it has to be set
        // before the plane is drawn.
        Preview->PartBox = entry.GetOutbox();
        Preview->SetPoints(hit, n, HoverValid);
      }
      break;
    }
    case TMeasurePickKind::pkCircle: {
      TVector3f centre, c1, c2, c3;
      float radius;
      HoverValid = FindCircle(entry, face, hit, centre, c1, c2, c3, radius);
      if (!HoverValid || !Preview) break;
      // Two points opposite each other are in line with the centre and fix no plane. With c1 at 0,
      // c3 at 180 and c2 at 90 degrees the first pair fails and c2 with c1 is taken.
      const TVector3f pairs[3][2] = {{c3, c1}, {c2, c1}, {c3, c2}};
      bool found = false;
      for (const auto& pair : pairs) {
        if (Length(CrossF(Sub(pair[0], centre), Sub(pair[1], centre))) > 1e-4f) {
          Preview->SetCircle(centre, pair[0], pair[1], true);
          found = true;
          break;
        }
      }
      // All three pairs are in line with the centre, so there is no circle to offer.
      if (!found) HoverValid = false;
      break;
    }
  }
}

// Snaps anew from the hit instead of using the hover's result, so a click does not depend on a
// hover before it. A failed snap ignores the click and keeps the steps picked so far.
void TMessungHandler::AddPick(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face,
                              TVector3f hit, TMeshMarkingHandler& markingHandler) {
  if (NextPick == TMeasurePickKind::pkCircle) {
    TVector3f centre, c1, c2, c3;
    float radius;
    if (!FindCircle(entry, face, hit, centre, c1, c2, c3, radius)) return;
    AddStep(std::make_unique<TMeasureStep_MeshCircle>(entry.PartUUID, ToPart(entry.Matrix, c3),
                                                      ToPart(entry.Matrix, c2),
                                                      ToPart(entry.Matrix, c1)),
            markingHandler);
    return;
  }
  TVector3f p = hit, a{0, 0, 0}, b{0, 0, 0};
  // Faces and free points take the hit as it is; everything else has to find an edge or a cut
  // line.
  if (!(NextPick == TMeasurePickKind::pkFace ||
        (NextPick == TMeasurePickKind::pkPoint && PointMode == pmFree))) {
    if (!SnapPoint(entry, face, hit, p, a, b)) return;
  }
  // One click completes this mode, so it goes round AddStep and its counting of steps.
  if (MeasureMode == mmWallThickness) {
    AddWallThickness(entry, face, p, markingHandler);
    return;
  }
  if (NextPick == TMeasurePickKind::pkPoint) PickedPoints.AddPoint(p);
  std::unique_ptr<TMeasureStep> step;
  if (NextPick == TMeasurePickKind::pkEdge) {
    // An edge is stored as its first end plus the vector to the second, not scaled to length 1:
    // from (1,0,0) to (4,0,0) the position is (1,0,0) and the normal (3,0,0).
    step = std::make_unique<TMeasureStep_MeshPoint>(entry.PartUUID, a, Sub(b, a));
    PickedLines.AddLine(ToWorld(entry.Matrix, a), ToWorld(entry.Matrix, b));
  } else {
    if (NextPick == TMeasurePickKind::pkFace) AddFaceRegion(PickedLines, entry, face);
    // The normal is taken without the part's matrix, to match the position in part coordinates.
    step = std::make_unique<TMeasureStep_MeshPoint>(entry.PartUUID, ToPart(entry.Matrix, p),
                                                    Normalised(QGM_GetFaceNormal(face)));
  }
  AddStep(std::move(step), markingHandler);
}

void TMessungHandler::AddWallThickness(TModuleOptionMeshContainerEntry& entry,
                                       TMeshFaceRecord* face, TVector3f point,
                                       TMeshMarkingHandler& markingHandler) {
  const TVector3f n = Scale(Normalised(QGM_GetTransformedFaceNormal(face, &entry.Matrix)), -1);
  // The same offset and ray as in UpdateHover, so the marking agrees with the previewed line.
  const TVector3f s = Add(point, Scale(n, 0.001f));
  const float d = entry.MeshEntry->GetMesh().GetHitDistance(&entry.Matrix, s, n);
  // A ray that leaves the part without meeting a wall measures nothing: no marking of about 0.
  if (d <= 0) {
    Reset();
    return;
  }
  const TVector3f e = Add(s, Scale(n, d));
  const TMeasureStep_MeshPoint near(entry.PartUUID, ToPart(entry.Matrix, point), n);
  const TMeasureStep_MeshPoint far(entry.PartUUID, ToPart(entry.Matrix, e), n);
  FinishMarking(std::make_unique<TMeshMarking_WallThickness>(near.GetAnchor(markingHandler),
                                                             far.GetAnchor(markingHandler)),
                markingHandler);
  Reset();
}

// The marking handler owns the marking from here on; added only refers to it. The event goes out
// last, so listeners find the value recalculated and the specification reset.
void TMessungHandler::FinishMarking(std::unique_ptr<TMeshMarking> marking,
                                    TMeshMarkingHandler& markingHandler) {
  TMeshMarking& added = markingHandler.AddMarking(std::move(marking));
  markingHandler.RecalculateAll();
  added.ResetSpecification();
  ModuleEventHandler().CallSimple("messung_updatemessungen");
}

// The anchors are fetched before Reset, which destroys the steps. Reset in turn comes before the
// exception, so a step whose marking has gone does not block the next measurement.
std::vector<TAnchorPtr> TMessungHandler::CollectAnchors(TMeshMarkingHandler& markingHandler) {
  std::vector<TAnchorPtr> anchors;
  bool complete = true;
  for (const auto& step : Steps) {
    anchors.push_back(step->GetAnchor(markingHandler));
    if (!anchors.back()) complete = false;
  }
  Reset();
  if (!complete) throw EKorvane("Invalid Measure Point");
  return anchors;
}

void TMessungHandler::AddStep(std::unique_ptr<TMeasureStep> step,
                              TMeshMarkingHandler& markingHandler) {
  Steps.push_back(std::move(step));
  // A point is the usual next pick; modes that need an edge or circle change it in the switch.
  // When the measurement completes, Reset inside CollectAnchors sets the first kind again.
  NextPick = TMeasurePickKind::pkPoint;
  HoverLines.Clear();
  // Moves the preview to its next slot, so the following hover no longer overwrites the point just
  // picked.
  if (Preview) ++Preview->Stage;
  const size_t count = Steps.size();
  std::unique_ptr<TMeshMarking> marking;
  switch (MeasureMode) {
    case mmPointPoint:
      if (count >= 2) {
        auto a = CollectAnchors(markingHandler);
        marking = std::make_unique<TMeshMarking_Distance_PointPoint>(std::move(a[0]),
                                                                     std::move(a[1]));
      }
      break;
    case mmFacePoint:
      if (count >= 2) {
        auto a = CollectAnchors(markingHandler);
        // The face was picked first, but the marking takes the point first, hence the swapped
        // order.
        marking = std::make_unique<TMeshMarking_PointFace>(std::move(a[1]), std::move(a[0]));
      }
      break;
    case mmCircleRadius:
      if (count >= 3) {
        auto a = CollectAnchors(markingHandler);
        marking = std::make_unique<TMeshMarking_CircleRadius>(std::move(a[0]), std::move(a[1]),
                                                              std::move(a[2]));
      }
      break;
    case mmCircleArc: {
      NextPick = TMeasurePickKind::pkCircle;
      // One circle pick carries all three points. A step made from an existing marking's anchor is
      // no circle, so the cast gives null and the step is dropped without a marking.
      auto* circle = dynamic_cast<TMeasureStep_MeshCircle*>(Steps[0].get());
      if (circle != nullptr)
        marking = std::make_unique<TMeshMarking_CircleRadius>(
            circle->GetAnchorAt(markingHandler, 0), circle->GetAnchorAt(markingHandler, 1),
            circle->GetAnchorAt(markingHandler, 2));
      // Destroys the circle step, so it may only come after the anchors have been made from it.
      Reset();
      break;
    }
    case mmAngle:
      if (count >= 3) {
        auto a = CollectAnchors(markingHandler);
        // The second pick is the corner of the angle and goes first, as the preview also takes P2
        // for the apex.
        marking = std::make_unique<TMeshMarking_Angle>(std::move(a[1]), std::move(a[0]),
                                                       std::move(a[2]));
      }
      break;
    // AddWallThickness builds this marking straight from the click; a step that arrives here, for
    // instance from AddAnchorStep, is discarded.
    case mmWallThickness:
      Reset();
      break;
    case mmPointEdge:
      // Only the second pick is an edge; after it Reset has already returned to the point.
      if (count == 1) NextPick = TMeasurePickKind::pkEdge;
      if (count >= 2) {
        auto a = CollectAnchors(markingHandler);
        // The edge's anchor goes first here and in the edge-point mode, so both pick orders lead
        // to the same kind of marking.
        marking = std::make_unique<TMeshMarking_Distance_PointLine>(std::move(a[1]),
                                                                    std::move(a[0]));
      }
      break;
    case mmEdgePoint:
      if (count >= 2) {
        auto a = CollectAnchors(markingHandler);
        marking = std::make_unique<TMeshMarking_Distance_PointLine>(std::move(a[0]),
                                                                    std::move(a[1]));
      }
      break;
    case mmEdgeEdge:
      NextPick = TMeasurePickKind::pkEdge;
      if (count >= 2) {
        auto a = CollectAnchors(markingHandler);
        marking = std::make_unique<TMeshMarking_Distance_LineLine>(std::move(a[0]),
                                                                   std::move(a[1]));
      }
      break;
    case mmSphere:
      if (count >= 4) {
        auto a = CollectAnchors(markingHandler);
        marking = std::make_unique<TMeshMarking_Sphere>(std::move(a[0]), std::move(a[1]),
                                                        std::move(a[2]), std::move(a[3]));
      }
      break;
    case mmEdgeAngle:
      NextPick = TMeasurePickKind::pkEdge;
      if (count >= 2) {
        auto a = CollectAnchors(markingHandler);
        marking = std::make_unique<TMeshMarking_Angle_LineLine>(std::move(a[0]), std::move(a[1]));
      }
      break;
    default:
      break;
  }
  // By now the steps are cleared and the handler is ready for the next measurement.
  if (marking) FinishMarking(std::move(marking), markingHandler);
  UpdateStatus();
}

void TMessungHandler::AddAnchorStep(int32_t markingId, uint8_t anchorCode, TVector3f position,
                                    TMeshMarkingHandler& markingHandler) {
  // Has to come before AddStep, which raises the stage: afterwards the position would land in the
  // slot of the next pick.
  if (Preview) Preview->SetPoints(position, position, true);
  AddStep(std::make_unique<TMeasureStep_Anchor>(markingId, anchorCode), markingHandler);
}

void TMessungHandler::AddAnnotation(TModuleOptionMeshContainerEntry& entry, TMeshFaceRecord* face,
                                    TVector3f hit, TMeshMarkingHandler& markingHandler,
                                    const std::vector<std::string>* text) {
  // Drops a measurement in progress and sets NextPick, which the test below reads.
  Reset();
  TVector3f p = hit, a, b;
  if (!(PointMode == pmFree && NextPick == TMeasurePickKind::pkPoint)) {
    if (!SnapPoint(entry, face, hit, p, a, b)) return;
  }
  const TMeasureStep_MeshPoint step(entry.PartUUID, ToPart(entry.Matrix, p),
                                    Normalised(QGM_GetFaceNormal(face)));
  CreateAnnotation(step, markingHandler, text);
  UpdateStatus();
}

// Given text creates the annotation at once with its default look. Without text, or with an empty
// list, the dialog supplies text and look, and cancelling it creates nothing.
void TMessungHandler::CreateAnnotation(const TMeasureStep& step,
                                       TMeshMarkingHandler& markingHandler,
                                       const std::vector<std::string>* text) {
  if (text != nullptr && !text->empty()) {
    auto annotation = std::make_unique<TMeshMarking_Annotation>(step.GetAnchor(markingHandler));
    annotation->Annotations = *text;
    markingHandler.AddMarking(std::move(annotation));
    ModuleEventHandler().CallSimple("messung_updatemessungen");
    return;
  }
  TAnnotationLook look;
  if (!AnnotationDialog || !AnnotationDialog(look)) return;
  auto annotation = std::make_unique<TMeshMarking_Annotation>(step.GetAnchor(markingHandler));
  annotation->TextColor = look.FontColor;
  annotation->Annotations = look.Lines;
  annotation->BorderColor = look.BorderColor;
  annotation->BackgroundColor = look.BackgroundColor;
  annotation->Transparency = look.Transparency;
  annotation->LineColor = look.ArrowColor;
  annotation->UseZBuffer = look.UseZBuffer;
  annotation->ShowMeasure = look.ShowValue;
  markingHandler.AddMarking(std::move(annotation));
  ModuleEventHandler().CallSimple("messung_updatemessungen");
}

// Lasts until a hover with valid points makes the preview visible again.
void TMessungHandler::HidePreviewValue() {
  if (Preview) Preview->Visible = false;
}

// The texts are looked up under a key built from the mode and the pick that is due. In the angle
// mode with one step taken they are MEASUREMENT_STATUSSTRING_ANGLE1 and
// MEASUREMENT_STATUSSTRING_ANGLE2_STEP2. A mode missing from the table uses DEFAULT.
void TMessungHandler::GetStatusTexts(std::string& text1, std::string& text2) const {
  struct TModeWords {
    TMeasureMode Mode;
    const char* Word;
  };
  static constexpr TModeWords words[] = {
      {0, "POINTPOINT"}, {1, "FACEPOINT"},     {2, "CIRCLERADIUS"}, {3, "CIRCLEARC"},
      {4, "ANGLE"},      {5, "WALLTHICKNESS"}, {6, "POINTEDGE"},    {7, "EDGEPOINT"},
      {8, "EDGEEDGE"},   {10, "SPHERE"},       {12, "EDGEANGLE"},   {15, "ANNOTATION"}};
  std::string word = "DEFAULT";
  for (const TModeWords& w : words)
    if (w.Mode == MeasureMode) word = w.Word;
  const std::string key = "MEASUREMENT_STATUSSTRING_" + word;
  text1 = Translate(key + "1");
  const int32_t count = GetStepCount();
  // Beyond the last step there is no text to look up, so text2 keeps what the caller passed in.
  auto steps = [&](int32_t last) {
    if (count <= last) text2 = Translate(key + "2_STEP" + std::to_string(count + 1));
  };
  switch (MeasureMode) {
    case mmPointPoint:
      text2 = Translate(key + (count == 0 ? "2_START" : "2_END"));
      break;
    case mmCircleRadius:
    case mmSphere:
      // The placeholder gets the number of the pick that is due, 2 after one step.
      text2 = ReplaceCount(Translate(key + "2"), count + 1);
      break;
    case mmAngle:
      steps(2);
      break;
    case mmFacePoint:
    case mmPointEdge:
    case mmEdgePoint:
    case mmEdgeEdge:
    case mmEdgeAngle:
      steps(1);
      break;
    default:
      text2 = Translate(key + "2");
      break;
  }
}

void TMessungHandler::UpdateStatus() const { ModuleEventHandler().CallSimple("updatestatusbar"); }

void TMessungHandler::SetCutPlanes(const TCullingSettings& settings,
                                   TModuleOptionMeshContainer& container) {
  // Dropped before the test, so without a visible slice there are no cut lines and the cut modes
  // find nothing to snap to.
  CutLines.reset();
  CutSettings = settings;
  if (!settings.Axes[0].ShowSlices && !settings.Axes[1].ShowSlices &&
      !settings.Axes[2].ShowSlices)
    return;
  CutLines = std::make_unique<TIntersections>();
  // All parts are cut with the box of the whole container, not their own. The lines are computed
  // with the matrices of this moment, so moving a part calls for this method again.
  const TOutboxRecord box = container.GetOutbox();
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    TModuleOptionMeshContainerEntry* entry = container.GetEntry(i);
    CutLines->Compute(entry->MeshEntry->GetMesh(), &entry->Matrix, false, box, settings);
  }
}

void TMessungHandler::DrawHover(TViewPort& viewport) {
  glPointSize(6.0f);
  glEnableClientState(GL_VERTEX_ARRAY);
  // These arrays stay off for the drawing below, as only vertex pointers are set and an enabled
  // array would be read through an old pointer.
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_EDGE_FLAG_ARRAY);
  glDisableClientState(GL_INDEX_ARRAY);
  if (Preview) Preview->Draw(viewport);
  auto drawBuffer = [](const TGLPointVertexBuffer& buffer, GLenum mode) {
    if (buffer.GetCount() == 0) return;
    glVertexPointer(3, GL_FLOAT, 0, buffer.GetData());
    glDrawArrays(mode, 0, buffer.GetCount());
  };
  if (HoverValid) {
    glColor3f(1, 1, 0);
    if (NextPick == TMeasurePickKind::pkPoint) {
      glBegin(GL_POINTS);
      glVertex3f(HoverPoint.x, HoverPoint.y, HoverPoint.z);
      glEnd();
    } else {
      // An edge also gets its two ends marked, by drawing the same buffer as points. For a circle
      // pick the buffer is empty and the preview shows the circle.
      drawBuffer(HoverLines, GL_LINES);
      if (NextPick == TMeasurePickKind::pkEdge) drawBuffer(HoverLines, GL_POINTS);
    }
  }
  glColor3f(0, 0.5f, 1);
  drawBuffer(PickedLines, GL_LINES);
  drawBuffer(PickedPoints, GL_POINTS);
  // Point size and vertex array go back, but the normal array stays off; BeginMeasuredPartScene
  // enables it again for the parts.
  glPointSize(1.0f);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Needs DrawHover before it, since the preview's Draw sets the label's text and position.
void TMessungHandler::DrawPreviewLabel(TViewPort& viewport) {
  if (Preview) Preview->DrawLabel(viewport);
}
