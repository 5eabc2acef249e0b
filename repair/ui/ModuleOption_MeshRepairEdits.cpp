// The interactive edits of a part's repair under the mouse: splitting a face (or one of its
// edges) at the clicked point, dragging a node, and bridging two border edges with one or two
// new triangles; each with its hover preview. The split and move tools cast pick rays through
// the orthographic view.
#include "repair/ui/ModuleOption_MeshRepair.h"

#include "foundation/Config.h"
#include "foundation/OGLmodelSet.h"
#include "foundation/QMS_ModuleEvents.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OGLtriangleModel.h"
#include "repair/ui/RepairViewColors.h"
#include "scene/ScreenMapping.h"

#include <cmath>
#include <vector>

namespace {

using namespace repairview;

// Counted in screen pixels; GetPickTolerance turns it into scene units, so the margin around an
// edge or corner looks the same at every zoom.
constexpr int32_t PickTolerancePixels = 7;
// Shorter face edges make the split's distances meaningless.
constexpr double ShortestSplitEdge = 0.0001;
// For a direction of unit length, the determinant is twice the face's area as seen along the ray.
// The bound therefore rejects faces seen edge-on and also tiny ones: legs of 0.003 seen straight
// on give 0.000009.
constexpr double ParallelDeterminant = 0.00001;

// The geometry is worked out in double precision; Single rounds to float only where a point goes
// to the mesh or to a model.
struct TVec {
  double x = 0, y = 0, z = 0;
};

TVec Of(const TMeshNodeRecord* node) { return {node->X, node->Y, node->Z}; }
TVec Of(const TVector3d& v) { return {v.x, v.y, v.z}; }
TVec operator-(TVec a, TVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVec operator+(TVec a, TVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVec operator*(double s, TVec a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(TVec a, TVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TVec Cross(TVec a, TVec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(TVec a) { return std::sqrt(Dot(a, a)); }
TVector3f Single(TVec a) {
  return {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)};
}

void AddTriangle(TOGLtriangleContainer& triangles, TVector3f a, TVector3f b, TVector3f c) {
  TOGLtriangle triangle;
  triangle.Corners[0] = a;
  triangle.Corners[1] = b;
  triangle.Corners[2] = c;
  const TVec n = Cross(TVec{b.x - a.x, b.y - a.y, b.z - a.z}, TVec{c.x - a.x, c.y - a.y, c.z - a.z});
  const double length = Length(n);
  // A triangle without area has no direction of its own, and dividing by its zero length would
  // give NaN normals, so it gets a fixed one.
  const TVector3f normal = length > 0 ? Single((1 / length) * n) : TVector3f{0, 0, 1};
  for (TVector3f& corner : triangle.Normals) corner = normal;
  triangles.AddTriangle(triangle);
}

void AddTriangle(TOGLtriangleContainer& triangles, const TMeshNodeRecord* a,
                 const TMeshNodeRecord* b, const TMeshNodeRecord* c) {
  AddTriangle(triangles, QGM_NodePosition(a), QGM_NodePosition(b), QGM_NodePosition(c));
}

// Nodes are compared as records, not by position: two separate nodes at the same place do not
// count as shared.
bool HasNode(const TMeshEdgeRecord* edge, const TMeshNodeRecord* node) {
  return edge->Node1 == node || edge->Node2 == node;
}

// The face the bridge takes the border edge's orientation from: its first face when present
// and live, else its second.
const TMeshFaceRecord* OrientingFace(const TMeshEdgeRecord* edge) {
  if (QGM_IsLiveFace(edge->Face1)) return edge->Face1;
  if (QGM_IsLiveFace(edge->Face2)) return edge->Face2;
  return nullptr;
}

// The edge's nodes against its face's run through it, so that a new triangle on them runs
// through the edge as a consistently oriented neighbour must.
bool NodesAgainstFace(const TMeshEdgeRecord* edge, TMeshNodeRecord*& a, TMeshNodeRecord*& b) {
  const TMeshFaceRecord* face = OrientingFace(edge);
  if (face == nullptr) return false;
  TMeshNodeRecord *c1 = nullptr, *c2 = nullptr, *c3 = nullptr;
  QGM_GetFaceNodes(face, c1, c2, c3);
  // The face runs c1, c2, c3, with Edge1 from c1 to c2. For Edge1 the result is therefore c2 to
  // c1, the opposite way. An edge that is neither Edge1 nor Edge2 is taken to be Edge3, which runs
  // from c3 to c1.
  if (face->Edge1 == edge) {
    a = c2;
    b = c1;
  } else if (face->Edge2 == edge) {
    a = c3;
    b = c2;
  } else {
    a = c1;
    b = c3;
  }
  return true;
}

// The two halves of a face split at q on its edge; each keeps the face's orientation.
void AddSplitHalves(TOGLtriangleContainer& triangles, const TMeshFaceRecord* face,
                    const TMeshEdgeRecord* edge, TVector3f q) {
  TMeshNodeRecord* c[3] = {};
  QGM_GetFaceNodes(face, c[0], c[1], c[2]);
  // Edge k runs from corner k to corner k + 1, wrapping round. For Edge3, k is 2, so the edge runs
  // from c[2] to c[0] and the opposite corner is c[1].
  const int32_t k = face->Edge1 == edge ? 0 : face->Edge2 == edge ? 1 : 2;
  const TVector3f from = QGM_NodePosition(c[k]);
  const TVector3f to = QGM_NodePosition(c[(k + 1) % 3]);
  const TVector3f opposite = QGM_NodePosition(c[(k + 2) % 3]);
  AddTriangle(triangles, from, q, opposite);
  AddTriangle(triangles, q, to, opposite);
}

}  // namespace

// What PickFaceHit found. Face can be set although the pick as a whole failed: the engine named a
// face, but the ray missed it. The other members count only when PickFaceHit returned true.
struct TModuleOption_MeshRepair::TFaceHit {
  int32_t Face = -1;
  TMeshFaceRecord* Record = nullptr;
  // In the order of QGM_GetFaceNodes, which the weights and PlanSplit's edge numbers depend on.
  // The third corner's weight is 1 - U - V.
  TMeshNodeRecord* Corners[3] = {};
  // The weights of the first and second corner.
  double U = 0, V = 0;
  TVector3f Point{};
};

// What a click at a hit would do. Both the click and the hover take it from PlanSplit, so the
// preview shows the split that the click makes. Edge is set only for SplitEdge, and Point means
// nothing for Nothing.
struct TModuleOption_MeshRepair::TSplitPlan {
  enum TKind { Nothing, SplitFace, SplitEdge } Kind = Nothing;
  TMeshEdgeRecord* Edge = nullptr;
  TVector3f Point{};
};

// ---- pick ray -------------------------------------------------------------------------------

void TModuleOption_MeshRepair::GetPickRay(double x, double y, TVector3d& origin,
                                          TVector3d& direction) const {
  // A zero direction is the sign for an empty viewport. MovePickedNode tests for it, and in
  // PickFaceHit it makes the determinant zero, which counts as a miss.
  origin = {0, 0, 0};
  direction = {0, 0, 0};
  const TOGLstate& state = GetRenderState();
  const TOGLviewport viewport = state.GetViewport();
  if (viewport.Width == 0 || viewport.Height == 0) return;
  // One forward direction serves every pixel only in an orthographic view, so any other projection
  // is refused. An empty viewport has already returned by then and does not throw.
  if (state.ProjectionMode != 0) throw EOGLstate("Illegal projection mode");
  // The same mapping as the parts view's picking and the cutting plane's drag.
  const TSceneScreenMapping mapping(state);
  origin = mapping.PixelToScene(x, y);
  direction = mapping.GetForward();
}

long double TModuleOption_MeshRepair::GetPickTolerance() const {
  const TOGLstate& state = GetRenderState();
  const TOGLviewport viewport = state.GetViewport();
  const long double w = state.OrthoRight - state.OrthoLeft;
  const long double h = state.OrthoTop - state.OrthoBottom;
  // These cases would divide by zero below or have no single scale. With a tolerance of 0,
  // PlanSplit splits the face however near an edge the point lies.
  if (state.ProjectionMode != 0 || w == 0 || h == 0 || viewport.Width == 0 ||
      viewport.Height == 0)
    return 0;
  const long double width = viewport.Width, height = viewport.Height;
  // The viewport's aspect against that of the projection. From 1 upwards the viewport is the wider
  // one and the height sets the scale, else the width does. With w = h = 10 and Zoom 1, a viewport
  // of 800 x 400 gives r = 2 and 7 * 10 / 400 = 0.175; one of 400 x 800 gives r = 0.5 and the same
  // 0.175.
  const long double r = (width / height) * h / w;
  if (r >= 1) return PickTolerancePixels * h * state.Zoom / height;
  return PickTolerancePixels * w * state.Zoom / width;
}

// The engine names the face under the pixel, and the ray then gives the exact point on it. On a
// miss by the ray, hit.Face keeps the engine's face, which PreviewFaceSplit reads.
bool TModuleOption_MeshRepair::PickFaceHit(int32_t x, int32_t y, TFaceHit& hit) {
  if (!PickFace(x, y, hit.Face)) return false;
  hit.Record = WorkingMesh->GetFace(hit.Face);
  QGM_GetFaceNodes(hit.Record, hit.Corners[0], hit.Corners[1], hit.Corners[2]);
  TVector3d origin{}, direction{};
  GetPickRay(x, y, origin, direction);
  // Moeller-Trumbore, relative to the third corner.
  const TVec c1 = Of(hit.Corners[0]), c2 = Of(hit.Corners[1]), c3 = Of(hit.Corners[2]);
  const TVec d = Of(direction);
  const TVec e1 = c1 - c3, e2 = c2 - c3;
  const TVec p = Cross(d, e2);
  const double determinant = Dot(e1, p);
  // The sign is ignored, so a face can be hit from either side. Written as a negated comparison,
  // the test also turns away a NaN.
  if (!(std::fabs(determinant) > ParallelDeterminant)) return false;
  const TVec t = Of(origin) - c3;
  // With corners (1, 0, 0), (0, 1, 0), (0, 0, 0), origin (0.25, 0.5, 5) and direction (0, 0, -1),
  // the determinant is 1, u is 0.25 and v is 0.5, so the point is (0.25, 0.5, 0). The distance
  // along the ray is not computed: the face may lie on either side of the origin.
  const double u = Dot(t, p) / determinant;
  const TVec q = Cross(t, e1);
  const double v = Dot(d, q) / determinant;
  // The engine picks by pixel, so at a face's rim the ray can pass just outside the triangle; that
  // is a miss, not a point to clamp.
  if (u < 0 || v < 0 || u + v > 1) return false;
  hit.U = u;
  hit.V = v;
  hit.Point = Single(u * c1 + v * c2 + (1 - u - v) * c3);
  return true;
}

TModuleOption_MeshRepair::TSplitPlan TModuleOption_MeshRepair::PlanSplit(
    const TFaceHit& hit) const {
  const TVec c1 = Of(hit.Corners[0]), c2 = Of(hit.Corners[1]), c3 = Of(hit.Corners[2]);
  const double l12 = Length(c2 - c1), l23 = Length(c3 - c2), l31 = Length(c1 - c3);
  // This must come before the divisions by these lengths below. The exception can come from a
  // hover as well as from a click.
  if (l12 < ShortestSplitEdge || l23 < ShortestSplitEdge || l31 < ShortestSplitEdge)
    throw EOGLstate("Illegal triangle");
  // A corner's weight times twice the area, divided by the length of the opposite edge, is the
  // point's distance from that edge. With legs 3 and 4 twice the area is 12; a weight of 0.25 for
  // the corner opposite the edge of length 4 gives 0.75, a quarter of the height 3.
  const double twiceArea = Length(Cross(c1 - c3, c2 - c3));
  // From the second face edge on; a later edge only when strictly nearer.
  double nearest = hit.U * twiceArea / l23;
  // Edge 0 joins corners 1 and 2, edge 1 corners 2 and 3, edge 2 corners 3 and 1. The lookup of
  // the end nodes and the edges array below both rely on this numbering.
  int32_t edge = 1;
  const double toThird = hit.V * twiceArea / l31;
  if (toThird < nearest) {
    nearest = toThird;
    edge = 2;
  }
  const double toFirst = (1 - hit.U - hit.V) * twiceArea / l12;
  if (toFirst < nearest) {
    nearest = toFirst;
    edge = 0;
  }
  TSplitPlan plan;
  const long double tolerance = GetPickTolerance();
  // Far enough from all three edges: the face itself is split at the clicked point. A distance
  // equal to the tolerance still counts as far enough.
  if (nearest >= tolerance) {
    plan.Kind = TSplitPlan::SplitFace;
    plan.Point = hit.Point;
    return plan;
  }
  const TVec a = Of(hit.Corners[edge]), b = Of(hit.Corners[(edge + 1) % 3]);
  const TVec p{hit.Point.x, hit.Point.y, hit.Point.z};
  const double length = Length(b - a);
  // The foot of the point on the edge, as a share of the way from a to b. With a length of 10 and
  // a tolerance of 1, t = 0.05 lies 0.5 from a and plans nothing, while t = 0.5 lies 5 from both
  // ends and splits the edge.
  const double t = Dot(p - a, b - a) / (length * length);
  // The foot of the point lies within the tolerance of an end, or beyond it.
  if (tolerance >= (1 - t) * length || tolerance >= t * length) return plan;
  plan.Kind = TSplitPlan::SplitEdge;
  TMeshEdgeRecord* const edges[3] = {hit.Record->Edge1, hit.Record->Edge2, hit.Record->Edge3};
  plan.Edge = edges[edge];
  // The edge is split at the foot and not at the clicked point, so that its two parts stay on the
  // old straight line.
  plan.Point = Single((1 - t) * a + t * b);
  return plan;
}

// ---- face split -----------------------------------------------------------------------------

bool TModuleOption_MeshRepair::SplitFaceAt(int32_t x, int32_t y, bool& changed) {
  changed = false;
  TFaceHit hit;
  if (!PickFaceHit(x, y, hit)) return false;
  const TSplitPlan plan = PlanSplit(hit);
  // The return value says that a face was hit, and changed says that the mesh was edited. A click
  // near a corner gives true with changed left false.
  if (plan.Kind == TSplitPlan::Nothing) return true;
  ResizeSelection();
  if (plan.Kind == TSplitPlan::SplitFace)
    WorkingMesh->SplitFaceAtPoint(hit.Record, plan.Point, &Selection);
  else
    WorkingMesh->SplitEdgeAtPoint(plan.Edge, plan.Point, &Selection);
  changed = true;
  RefreshRepairView();
  return true;
}

bool TModuleOption_MeshRepair::PreviewFaceSplit(int32_t x, int32_t y) {
  if (!IsEngineAcquired() || PartModel == nullptr) return false;
  // The result tells the caller whether the view may look different: an old preview went away, or
  // a face is under the mouse now.
  bool changed = PreviewModel != nullptr;
  RemovePreviewModel();
  TFaceHit hit;
  const bool hits = PickFaceHit(x, y, hit);
  if (hit.Face >= 0) changed = true;
  TOGLtriangleContainer triangles;
  int32_t count = 0;
  if (hits) {
    const TSplitPlan plan = PlanSplit(hit);
    if (plan.Kind == TSplitPlan::SplitFace) {
      // Each triangle takes one side of the face in the face's own direction and ends at the split
      // point, so all three keep its orientation.
      TMeshNodeRecord* const* c = hit.Corners;
      AddTriangle(triangles, QGM_NodePosition(c[0]), QGM_NodePosition(c[1]), plan.Point);
      AddTriangle(triangles, QGM_NodePosition(c[1]), QGM_NodePosition(c[2]), plan.Point);
      AddTriangle(triangles, QGM_NodePosition(c[2]), QGM_NodePosition(c[0]), plan.Point);
      count = 3;
    } else if (plan.Kind == TSplitPlan::SplitEdge) {
      AddSplitHalves(triangles, hit.Record, plan.Edge, plan.Point);
      count = 2;
      // Splitting an edge also cuts the face on its other side. A border edge has no such face,
      // and the preview then has two triangles instead of four.
      const TMeshFaceRecord* other =
          plan.Edge->Face1 == hit.Record ? plan.Edge->Face2 : plan.Edge->Face1;
      if (QGM_IsLiveFace(other)) {
        AddSplitHalves(triangles, other, plan.Edge, plan.Point);
        count += 2;
      }
    }
  }
  if (count > 0) {
    auto model = std::make_unique<TOGLtriangleModel>(
        GetRenderEngine()->GetClass().GetRenderScheme(), OGLLoadNormals, triangles);
    model->SetModelId(PreviewModelSlot);
    model->SetColor(OpaqueColorOf("meshrepair_facesplitfaces"));
    model->SetRenderMode(OGLModelShadedWithEdges);
    model->SetEdgeColor(ColorOf("meshrepair_facesplitedges"));
    // The preview lies in the plane of the faces it covers; the negative offset brings it forward
    // in depth, so that the two do not flicker through each other.
    model->SetPolygonOffset(-1.0f, -1.0f);
    model->SetPolygonOffsetEnabled(true);
    // The unique_ptr holds the model until Add has returned, so an exception there still frees it.
    // Afterwards PreviewModel and the scene slot are plain pointers to the same model.
    Models->Add(model.get());
    PreviewModel = model.release();
    SceneSlots[PreviewModelSlot] = PreviewModel;
  }
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
  return changed;
}

// ---- node move ------------------------------------------------------------------------------

bool TModuleOption_MeshRepair::PickNode(int32_t x, int32_t y) {
  TFaceHit hit;
  if (!PickFaceHit(x, y, hit)) return false;
  const TVec p{hit.Point.x, hit.Point.y, hit.Point.z};
  const double d1 = Length(p - Of(hit.Corners[0]));
  const double d2 = Length(p - Of(hit.Corners[1]));
  const double d3 = Length(p - Of(hit.Corners[2]));
  // Each later test overrides the earlier: ties go to the later corner.
  const TMeshNodeRecord* nearest = nullptr;
  // With distances 1, 1 and 2 both this test and the next one pass, and the second corner wins.
  if (d1 <= d2 && d1 <= d3) nearest = hit.Corners[0];
  if (d2 <= d3 && d2 <= d1) nearest = hit.Corners[1];
  if (d3 <= d1 && d3 <= d2) nearest = hit.Corners[2];
  if (nearest != nullptr) PickedNode = nearest->Tag;
  return true;
}

bool TModuleOption_MeshRepair::MovePickedNode(int32_t x, int32_t y) {
  // A negative PickedNode means that no node is being dragged. PickNode starts a drag, this method
  // may then run any number of times, and EndNodeMove finishes it.
  if (PickedNode < 0 || PickedNode >= WorkingMesh->GetNodeCount()) return false;
  TVector3d origin{}, direction{};
  GetPickRay(x, y, origin, direction);
  const TVec o = Of(origin), d = Of(direction);
  // An empty viewport gives no ray: the node stays where it is.
  if (Dot(d, d) == 0) return false;
  TMeshNodeRecord* node = WorkingMesh->GetNode(PickedNode);
  // The node keeps its depth along the ray and moves only across the view. With origin (5, 6, 10),
  // direction (0, 0, -1) and the node at (1, 2, 3), the depth is 7 and the node goes to (5, 6, 3).
  // Dividing by Dot(d, d) makes the length of the direction irrelevant.
  const TVec moved = o + (Dot(Of(node) - o, d) / Dot(d, d)) * d;
  const TVector3f position = Single(moved);
  node->X = position.x;
  node->Y = position.y;
  node->Z = position.z;
  // The mesh has its new position by now, whether or not a model is shown.
  if (PartModel == nullptr) return true;
  // Only the faces around the node change shape, so only they are sent to the model while
  // dragging. A face is reached once through each of its edges at the node; setting the same
  // geometry again does no harm.
  for (TNodeEdgeLink* link = WorkingMesh->GetNodeEdgeLinks(node); link != nullptr;
       link = link->Next)
    for (const TMeshFaceRecord* face : {link->Edge->Face1, link->Edge->Face2}) {
      if (!QGM_IsLiveFace(face)) continue;
      TMeshNodeRecord *c1 = nullptr, *c2 = nullptr, *c3 = nullptr;
      QGM_GetFaceNodes(face, c1, c2, c3);
      const TVector3f corners[3] = {QGM_NodePosition(c1), QGM_NodePosition(c2),
                                    QGM_NodePosition(c3)};
      PartModel->SetFaceGeometry(face->Index, corners, QGM_GetFaceNormal(face));
    }
  return true;
}

bool TModuleOption_MeshRepair::EndNodeMove() {
  if (PickedNode < 0 || PickedNode >= WorkingMesh->GetNodeCount()) return false;
  PickedNode = -1;
  // The drag updates the faces of the part only. What else depends on node positions, the sharp
  // edges, border edges and bad faces, is rebuilt once here, when the node has its final place.
  if (RenderSharpEdges) RebuildSharpEdgeSlot();
  BuildAndShowBorderEdges();
  if (ShowBadFaces) BuildAndShowBadFaces();
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
  return true;
}

// ---- edge connection ------------------------------------------------------------------------

void TModuleOption_MeshRepair::ColorBorderEdges() {
  if (BorderEdgeCount <= 0 || BorderEdgeModel == nullptr) return;
  // All lines go back to the plain colour first, so that an edge no longer chosen loses its mark;
  // the chosen ones are then coloured over it. A line's index in the model is the edge's index in
  // the mesh, and -1 stands for no edge.
  BorderEdgeModel->SetAllColors(ColorBytes("meshrepair_badedges") | 0xFF000000u);
  const TOGLpackedColor chosen = ColorBytes("meshrepair_selectededge") | 0xFF000000u;
  for (const int32_t index : {FirstBorderEdge, SecondBorderEdge})
    if (index >= 0 && index < WorkingMesh->GetEdgeCount())
      BorderEdgeModel->SetLineColor(index, chosen);
}

void TModuleOption_MeshRepair::ResetEdgeConnection() {
  FirstBorderEdge = -1;
  SecondBorderEdge = -1;
  FirstEdgeChosen = false;
  ColorBorderEdges();
}

bool TModuleOption_MeshRepair::HoverBorderEdge(int32_t x, int32_t y) {
  if (!IsEngineAcquired() || BorderEdgeCount <= 0 || BorderEdgeModel == nullptr) return false;
  const auto valid = [&](int32_t index) {
    return index >= 0 && index < WorkingMesh->GetEdgeCount();
  };
  bool changed = false;
  int32_t edge = -1;
  if (PickBorderEdge(x, y, edge)) {
    // Before the first click, hovering only moves the mark of the first edge; after it, hovering
    // another edge previews the bridge. Hovering the chosen first edge itself matches neither
    // branch and leaves the second edge and the preview as they are.
    if (FirstEdgeChosen && edge != FirstBorderEdge) {
      SecondBorderEdge = edge;
      TEdgeBridge bridge;
      BuildEdgeBridge(bridge, WorkingMesh->GetEdge(FirstBorderEdge), WorkingMesh->GetEdge(edge));
      ShowBridgePreview(bridge);
    } else if (!FirstEdgeChosen) {
      FirstBorderEdge = edge;
    }
    changed = true;
  } else if (FirstEdgeChosen) {
    // Leaving the edges counts as a change only if an edge was still marked, so moving over empty
    // space does not announce an update each time.
    changed = valid(SecondBorderEdge);
    SecondBorderEdge = -1;
    RemovePreviewModel();
  } else {
    changed = valid(FirstBorderEdge);
    FirstBorderEdge = -1;
    SecondBorderEdge = -1;
  }
  if (changed) {
    ColorBorderEdges();
    ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
  }
  return changed;
}

bool TModuleOption_MeshRepair::ClickBorderEdge(int32_t x, int32_t y, bool& changed) {
  changed = false;
  if (BorderEdgeCount <= 0 || BorderEdgeModel == nullptr) return false;
  int32_t edge = -1;
  if (PickBorderEdge(x, y, edge)) {
    if (FirstEdgeChosen) {
      // A second click on the first edge itself builds an empty bridge, because both nodes are
      // shared: no face is added, and the refresh ends the choice.
      TEdgeBridge bridge;
      BuildEdgeBridge(bridge, WorkingMesh->GetEdge(FirstBorderEdge), WorkingMesh->GetEdge(edge));
      ApplyEdgeBridge(bridge);
      // The refresh also forgets both edges.
      RefreshRepairView();
      changed = true;
    } else {
      FirstBorderEdge = edge;
      FirstEdgeChosen = true;
    }
  } else {
    // A click beside the border edges cancels the choice. It still returns true, as the click was
    // handled, with changed left false.
    FirstBorderEdge = -1;
    SecondBorderEdge = -1;
    FirstEdgeChosen = false;
    RemovePreviewModel();
  }
  ColorBorderEdges();
  ModuleEventHandler().CallSimple("meshrepair_updatemodeltree");
  return true;
}

void TModuleOption_MeshRepair::BuildEdgeBridge(TEdgeBridge& bridge, TMeshEdgeRecord* first,
                                               TMeshEdgeRecord* second) const {
  // Starting from an empty bridge lets every early return below mean that there is nothing to
  // build; ShowBridgePreview and ApplyEdgeBridge check HasFirst.
  bridge = TEdgeBridge{};
  if (!QGM_IsLiveEdge(first) || !QGM_IsLiveEdge(second)) return;
  const bool firstShared = HasNode(second, first->Node1);
  const bool secondShared = HasNode(second, first->Node2);
  // Both nodes shared: the two edges coincide.
  if (firstShared && secondShared) return;
  TMeshNodeRecord *a = nullptr, *b = nullptr;
  if (!NodesAgainstFace(first, a, b)) return;
  // The edges meet in one node, so a single triangle closes the gap: the first edge against its
  // face, then the far node of the second edge. Only the first edge's face decides the
  // orientation.
  if (firstShared || secondShared) {
    const TMeshNodeRecord* shared = firstShared ? first->Node1 : first->Node2;
    bridge.A = a;
    bridge.B = b;
    bridge.C = second->Node1 == shared ? second->Node2 : second->Node1;
    return;
  }
  TMeshNodeRecord *d = nullptr, *e = nullptr;
  if (!NodesAgainstFace(second, d, e)) return;
  // Which way each triangle of the diagonal a-d faces in the view.
  TVector3d eye{}, centre{}, up{};
  const TOGLstate& state = GetRenderState();
  state.GetLookAt(eye, centre, up);
  const bool orthographic = state.ProjectionMode == 0;
  const auto facesViewer = [&](TVec p, TVec q, TVec r, TVec from) {
    const TVec view = orthographic ? Of(eye) - Of(centre) : Of(eye) - from;
    // With eye and target almost in one place there is no view direction. Both triangles then
    // report false, which counts as agreement and picks the diagonal a-d.
    if (!(Dot(view, view) > 1e-8)) return false;
    return Dot(Cross(q - p, r - p), view) > 0;
  };
  // (d, a, b) and (a, d, e) are the triangles (a, b, d) and (d, e, a) with their corners rotated,
  // which does not change the way they face.
  const bool front1 = facesViewer(Of(d), Of(a), Of(b), Of(a));
  const bool front2 = facesViewer(Of(a), Of(d), Of(e), Of(d));
  // Seen from +z with a = (0, 0), b = (1, 0), d = (1, 1) and e = (0, 1), both triangles turn
  // counterclockwise and a-d serves. With b = (0.4, 0.6), (a, b, d) turns clockwise while (d, e,
  // a) does not, so b-e is taken, and both of its triangles turn counterclockwise.
  if (front1 == front2) {
    // (a, b, d) and (d, e, a), split along a-d.
    bridge = {a, b, d, d, e, a};
  } else {
    // The pair along a-d would fold over; the other diagonal, b-e, keeps a -> b and d -> e and
    // runs its two triangles through the diagonal in opposite directions, as consistent
    // neighbours do.
    bridge = {a, b, e, b, d, e};
  }
}

void TModuleOption_MeshRepair::ShowBridgePreview(const TEdgeBridge& bridge) {
  if (!IsEngineAcquired()) return;
  // The old preview goes first even if the new bridge is empty; otherwise the triangles of the
  // previously hovered edge would stay in view.
  RemovePreviewModel();
  if (!bridge.HasFirst()) return;
  TOGLtriangleContainer triangles;
  AddTriangle(triangles, bridge.A, bridge.B, bridge.C);
  if (bridge.HasSecond()) AddTriangle(triangles, bridge.D, bridge.E, bridge.F);
  auto model = std::make_unique<TOGLtriangleModel>(GetRenderEngine()->GetClass().GetRenderScheme(),
                                                   OGLLoadNormals, triangles);
  model->SetModelId(PreviewModelSlot);
  model->SetColor(OpaqueColorOf("meshrepair_trianglepreview"));
  model->SetBackColor(ColorOf("meshrepair_trianglepreview"));
  model->SetRenderMode(OGLModelShaded);
  model->SetDepthRangeEnabled(true);
  model->SetDepthRange(0.001, 1.0);
  Models->Add(model.get());
  PreviewModel = model.release();
  SceneSlots[PreviewModelSlot] = PreviewModel;
}

void TModuleOption_MeshRepair::ApplyEdgeBridge(const TEdgeBridge& bridge) {
  const auto add = [&](TMeshNodeRecord* x, TMeshNodeRecord* y, TMeshNodeRecord* z) {
    TMeshEdgeRecord* e1 = FindOrAddBorderEdge(x, y);
    TMeshEdgeRecord* e2 = FindOrAddBorderEdge(y, z);
    TMeshEdgeRecord* e3 = FindOrAddBorderEdge(z, x);
    TMeshFaceRecord* face = WorkingMesh->AddFace(e1, e2, e3);
    // The new face takes its information from its neighbours, so this has to follow AddFace, which
    // joins it to them through the shared edges.
    if (TQGM_MeshInformationHandler* handler = WorkingMesh->GetInformationHandler())
      handler->InheritFaceFromNeighbours(face);
  };
  if (bridge.HasFirst()) add(bridge.A, bridge.B, bridge.C);
  // This must follow the first triangle: FindOrAddBorderEdge then finds the diagonal that the
  // first one added, with one face so far, and the two triangles share it.
  if (bridge.HasSecond()) add(bridge.D, bridge.E, bridge.F);
}

TMeshEdgeRecord* TModuleOption_MeshRepair::FindOrAddBorderEdge(TMeshNodeRecord* a,
                                                               TMeshNodeRecord* b) {
  // Only an edge with exactly one face is reused. An edge record has room for two faces, so where
  // the nodes are joined by an edge that is already full, a second edge is added between them.
  for (TNodeEdgeLink* link = WorkingMesh->GetNodeEdgeLinks(a); link != nullptr; link = link->Next)
    if (QGM_GetEdgeFaceCount(link->Edge) == 1 && HasNode(link->Edge, b)) return link->Edge;
  return WorkingMesh->AddEdge(a, b);
}
