// Clipping settings, their clip planes and XML, and the clipped mesh copies of the culler.
#include "view/MeshCulling.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_Mesh.h"
#include "render/OpenGL.h"

#include <cmath>
#include <numbers>
#include <string>

using namespace ogl;

namespace {

// Turns per-axis clipping settings into clip planes or XML, and clips meshes on the CPU for
// fixed-function drawing. TMeshCuller::Rebuild places each live face with the matrix, passes it
// through the three axes in turn and stores the remaining pieces; sharp edges take the same path.
// Draw then only replays the stored records. The cache holds cullers by mesh key and drops those
// not marked as used.
constexpr int32_t CullerBlockSize = 16384;
// Edges whose faces meet at more than this angle (radians) are drawn.
constexpr float SharpEdgeAngle = 0.2f * std::numbers::pi_v<float>;
constexpr float CutEpsilon = 0.000001f;

const char* const AxisNames[3] = {"X", "Y", "Z"};
const char* const SliceColorNames[3] = {"slices_x", "slices_y", "slices_z"};

bool HidesAHalf(const TCullingAxis& axis) { return !axis.UpperHalf || !axis.LowerHalf; }

bool InUse(const TCullingAxis& axis) { return HidesAHalf(axis) || axis.ShowSlices; }

float Coordinate(const TVector3f& p, int axis) {
  return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

// A point exactly at the cut position counts as lower half. With both halves hidden, no point is
// kept.
bool Kept(const TVector3f& p, int axis, const TCullingAxis& settings) {
  return Coordinate(p, axis) > settings.Value ? settings.UpperHalf : settings.LowerHalf;
}

// The point of the segment from p to q at the cut position; p itself when the segment is
// (nearly) parallel to the cut plane.
TVector3f CutPoint(const TVector3f& p, const TVector3f& q, int axis, float value) {
  const float pa = Coordinate(p, axis);
  const float delta = Coordinate(q, axis) - pa;
  if (std::fabs(delta) < CutEpsilon) return p;
  // Callers pass a kept and a dropped point, so t stays between 0 and 1. From coordinate 2 to 10
  // with the cut at 4, t is 0.25.
  const float t = (value - pa) / delta;
  return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t};
}

// Appends what remains of the triangle on the shown side of the axis; the pieces keep the
// triangle's orientation and normal.
void ClipTriangle(const TCulledTriangle& triangle, int axis, const TCullingAxis& settings,
                  std::vector<TCulledTriangle>& out) {
  if (settings.UpperHalf && settings.LowerHalf) {
    out.push_back(triangle);
    return;
  }
  const TVector3f* p = triangle.Corners;
  // The number of kept corners decides the result: three keep the triangle, one leaves a smaller
  // triangle, two leave a quad, and none adds nothing to the output.
  bool kept[3];
  int keptCount = 0;
  for (int i = 0; i < 3; ++i) {
    kept[i] = Kept(p[i], axis, settings);
    if (kept[i]) ++keptCount;
  }
  const float value = settings.Value;
  if (keptCount == 3) {
    out.push_back(triangle);
  } else if (keptCount == 1) {
    // Taking b and c cyclically after a preserves the winding. If only corner 1 is kept, a, b and
    // c are 1, 2 and 0.
    const int a = kept[0] ? 0 : (kept[1] ? 1 : 2);
    const int b = (a + 1) % 3;
    const int c = (a + 2) % 3;
    out.push_back({{p[a], CutPoint(p[a], p[b], axis, value), CutPoint(p[a], p[c], axis, value)},
                   triangle.Normal});
  } else if (keptCount == 2) {
    // The remaining quad runs a, b, cutB, cutA and is split along the diagonal from a to cutB. If
    // corner 1 is dropped, a is 2 and b is 0, which again keeps the winding.
    const int dropped = !kept[0] ? 0 : (!kept[1] ? 1 : 2);
    const int a = (dropped + 1) % 3;
    const int b = (dropped + 2) % 3;
    const TVector3f cutB = CutPoint(p[b], p[dropped], axis, value);
    const TVector3f cutA = CutPoint(p[a], p[dropped], axis, value);
    out.push_back({{p[a], p[b], cutB}, triangle.Normal});
    out.push_back({{p[a], cutB, cutA}, triangle.Normal});
  }
}

// False when nothing of the segment remains.
bool ClipSegment(TCulledSegment& segment, int axis, const TCullingAxis& settings) {
  if (settings.UpperHalf && settings.LowerHalf) return true;
  const bool first = Kept(segment.Ends[0], axis, settings);
  const bool second = Kept(segment.Ends[1], axis, settings);
  if (first && second) return true;
  if (!first && !second) return false;
  const TVector3f kept = first ? segment.Ends[0] : segment.Ends[1];
  const TVector3f lost = first ? segment.Ends[1] : segment.Ends[0];
  // The kept end always comes first, so the segment's direction may be reversed. That makes no
  // difference to a drawn line.
  segment = {{kept, CutPoint(kept, lost, axis, settings.Value)}};
  return true;
}

TVector3f Transformed(const TMMatrix& matrix, const TMeshNodeRecord* node) {
  TVector3f p = QGM_NodePosition(node);
  matrix.TransformRecord(p);
  return p;
}

// The normal is the cross product of the two edges leaving corner 0, so it points towards the side
// from which the corners run counter-clockwise. A triangle without area gets a zero normal instead
// of a division by zero.
TVector3f UnitNormal(const TVector3f (&p)[3]) {
  const TVector3f u{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
  const TVector3f v{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
  const TVector3f n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (length == 0) return {0, 0, 0};
  return {n.x / length, n.y / length, n.z / length};
}

[[noreturn]] void RaiseIndex(int32_t index) {
  throw EKorvane("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

void ResetCullingSettings(TCullingSettings& settings) { settings = TCullingSettings{}; }

bool IsCullingActive(const TCullingSettings& settings) {
  for (const TCullingAxis& axis : settings.Axes)
    if (InUse(axis)) return true;
  return false;
}

// Unlike IsCullingActive, this ignores ShowSlices: an axis that shows both halves removes nothing
// from the part, even with slices switched on.
bool IsCullingActiveFor(const TCullingSettings& settings, bool partSelected) {
  if (settings.OnlySelected && !partSelected) return false;
  for (const TCullingAxis& axis : settings.Axes)
    if (HidesAHalf(axis)) return true;
  return false;
}

std::array<bool, 3> GetCullingAxes(const TCullingSettings& settings) {
  return {InUse(settings.Axes[0]), InUse(settings.Axes[1]), InUse(settings.Axes[2])};
}

TOGLclipPlanes CullingToClipPlanes(const TCullingSettings& settings) {
  TOGLclipPlanes planes{};
  const TColorManager& colors = ConfigHandler().GetColorManager();
  for (int i = 0; i < 3; ++i) {
    const TCullingAxis& axis = settings.Axes[i];
    TOGLclipPlane& plane = planes[static_cast<size_t>(i)];
    plane.Space = 1;  // the cut positions are world coordinates
    // 1 keeps -x + value >= 0, the lower half; 2 the upper half; 3 neither.
    plane.HalfSpaceMode = static_cast<uint8_t>((axis.UpperHalf ? 0 : 1) + (axis.LowerHalf ? 0 : 2));
    // The plane evaluates to Value minus the coordinate. With Value 10, a point at 4 gives 6 and
    // lies in the lower half, while a point at 15 gives -5 and lies in the upper half.
    plane.Equation = {0, 0, 0, axis.Value};
    plane.Equation[static_cast<size_t>(i)] = -1;
    const uint32_t color = static_cast<uint32_t>(colors.GetColor(SliceColorNames[i]));
    // The lowest byte of the colour becomes the first component, and each byte is scaled from
    // 0..255 to 0..1.
    plane.CapColor = {static_cast<float>(color & 0xFF) / 255.0f,
                      static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                      static_cast<float>((color >> 16) & 0xFF) / 255.0f};
    plane.CapFlag = axis.ShowSlices ? 1 : 0;
  }
  return planes;
}

void SaveCullingSettings(const TCullingSettings& settings, TXMLNode& node) {
  node.WriteInteger("OnlySelected", settings.OnlySelected ? 1 : 0);
  for (int i = 0; i < 3; ++i) {
    const TCullingAxis& axis = settings.Axes[i];
    TXMLNode& child = *node.GetOrAddChild(AxisNames[i]);
    child.WriteInteger("UpperHalf", axis.UpperHalf ? 1 : 0);
    child.WriteInteger("LowerHalf", axis.LowerHalf ? 1 : 0);
    child.WriteInteger("ShowSlices", axis.ShowSlices ? 1 : 0);
    child.WriteFloat("Value", axis.Value);
  }
}

void LoadCullingSettings(TCullingSettings& settings, const TXMLNode* node) {
  // Everything is read into a local record and copied out only at the end, so an exception on the
  // way leaves the caller's settings untouched. Without a node, the defaults of this record are
  // what gets copied.
  TCullingSettings read;
  if (node != nullptr) {
    // This value may be absent and then counts as off, and only exactly 1 switches it on. The axis
    // flags below must be present, and any non-zero number sets them.
    read.OnlySelected = node->ReadIntegerDefault("OnlySelected", 0) == 1;
    for (int i = 0; i < 3; ++i) {
      const TXMLNode& child = *node->FindChild(AxisNames[i], true);
      TCullingAxis& axis = read.Axes[i];
      axis.UpperHalf = child.ReadInteger("UpperHalf") != 0;
      axis.LowerHalf = child.ReadInteger("LowerHalf") != 0;
      axis.ShowSlices = child.ReadInteger("ShowSlices") != 0;
      axis.Value = static_cast<float>(child.ReadFloat("Value"));
    }
  }
  settings = read;
}

TMeshCuller::TMeshCuller()
    : Triangles(sizeof(TCulledTriangle), CullerBlockSize),
      Segments(sizeof(TCulledSegment), CullerBlockSize) {}

void TMeshCuller::Update(const TCullingSettings& settings, const TQGM_VirtualMesh& mesh,
                         bool drawEdges, const TMMatrix& matrix) {
  Refresh(settings, mesh, matrix);
  Draw(drawEdges);
}

bool TMeshCuller::Refresh(const TCullingSettings& settings, const TQGM_VirtualMesh& mesh,
                          const TMMatrix& matrix) {
  // The face count is the only property of the mesh compared here. New settings or a new matrix
  // have no effect while it stays the same, so such changes need a direct Rebuild or a new culler.
  if (!RebuildNeeded && mesh.GetFaceCount() == FaceCount) return false;
  Rebuild(settings, mesh, matrix);
  return true;
}

void TMeshCuller::Rebuild(const TCullingSettings& settings, const TQGM_VirtualMesh& mesh,
                          const TMMatrix& matrix) {
  Settings = settings;
  RebuildNeeded = false;
  // Stores the full count, including faces that are skipped below as not live, because Refresh
  // compares against the same GetFaceCount.
  FaceCount = mesh.GetFaceCount();

  Triangles.Clear();
  std::vector<TCulledTriangle> pieces;
  std::vector<TCulledTriangle> next;
  for (int32_t i = 0; i < FaceCount; ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord *n0, *n1, *n2;
    QGM_GetFaceNodes(face, n0, n1, n2);
    TCulledTriangle triangle{{Transformed(matrix, n0), Transformed(matrix, n1),
                              Transformed(matrix, n2)}, {}};
    // Computed once from the placed corners, before clipping. The pieces inherit it, so thin
    // slivers are lit like the whole face.
    triangle.Normal = UnitNormal(triangle.Corners);
    pieces.assign(1, triangle);
    // Each axis clips what the previous one left, with pieces and next swapping roles. An axis can
    // at most double the number of pieces, so one face yields no more than eight. The loop ends
    // early once nothing is left.
    for (int axis = 0; axis < 3 && !pieces.empty(); ++axis) {
      next.clear();
      for (const TCulledTriangle& piece : pieces)
        ClipTriangle(piece, axis, Settings.Axes[axis], next);
      pieces.swap(next);
    }
    for (const TCulledTriangle& piece : pieces)
      *static_cast<TCulledTriangle*>(Triangles.NewRecord()) = piece;
  }

  Segments.Clear();
  const int32_t edgeCount = mesh.GetEdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    // The angle test needs two faces, so border edges with only one are never drawn.
    if (!QGM_IsLiveEdge(edge) || edge->Face1 == nullptr || edge->Face2 == nullptr) continue;
    if (std::fabs(QGM_GetFaceAngle(edge->Face1, edge->Face2)) <= SharpEdgeAngle) continue;
    TCulledSegment segment{{Transformed(matrix, edge->Node1), Transformed(matrix, edge->Node2)}};
    bool remains = true;
    // ClipSegment shortens the segment in place, so each axis works on the result of the one
    // before.
    for (int axis = 0; axis < 3 && remains; ++axis)
      remains = ClipSegment(segment, axis, Settings.Axes[axis]);
    if (remains) *static_cast<TCulledSegment*>(Segments.NewRecord()) = segment;
  }
}

void TMeshCuller::Draw(bool drawEdges) const {
  // Lighting is on only for the triangles, so the edges come out in plain black. On return
  // lighting is off, and after drawing edges the current colour is black, whatever the state was
  // before.
  glEnable(GL_LIGHTING);
  glBegin(GL_TRIANGLES);
  for (int32_t i = 0; i < GetTriangleCount(); ++i) {
    const TCulledTriangle& triangle = GetTriangle(i);
    // One normal serves all three corners, which gives flat shading. The calls read three
    // consecutive floats starting at x.
    glNormal3fv(&triangle.Normal.x);
    for (const TVector3f& corner : triangle.Corners) glVertex3fv(&corner.x);
  }
  glEnd();
  glDisable(GL_LIGHTING);
  if (!drawEdges) return;
  glColor4f(0, 0, 0, 1);
  glBegin(GL_LINES);
  for (int32_t i = 0; i < GetSegmentCount(); ++i) {
    const TCulledSegment& segment = GetSegment(i);
    glVertex3fv(&segment.Ends[0].x);
    glVertex3fv(&segment.Ends[1].x);
  }
  glEnd();
}

// An index without a record raises the list error instead of returning a null reference. The
// reference should not be kept across a Rebuild, which clears and refills the buffer.
const TCulledTriangle& TMeshCuller::GetTriangle(int32_t index) const {
  const void* record = Triangles.GetRecord(index);
  if (record == nullptr) RaiseIndex(index);
  return *static_cast<const TCulledTriangle*>(record);
}

const TCulledSegment& TMeshCuller::GetSegment(int32_t index) const {
  const void* record = Segments.GetRecord(index);
  if (record == nullptr) RaiseIndex(index);
  return *static_cast<const TCulledSegment*>(record);
}

TQGM_CullingCacheEntry::TQGM_CullingCacheEntry(const TUUID& meshKey)
    : MeshKey(meshKey), Culler(std::make_unique<TMeshCuller>()) {}

TQGM_CullingCacheEntry& TQGM_CullingCache::GetOrCreate(const TUUID& meshKey) {
  TQGM_CullingCacheEntry* entry = Find(meshKey);
  if (entry == nullptr) {
    // Entries are allocated one by one, so a returned reference stays valid while the list grows,
    // until that entry is removed.
    Entries.push_back(std::make_unique<TQGM_CullingCacheEntry>(meshKey));
    entry = Entries.back().get();
  }
  entry->Used = true;
  return *entry;
}

// A linear search that leaves the mark alone. An entry reached only through Find is still dropped
// by the next RemoveUnmarked if its mark was cleared.
TQGM_CullingCacheEntry* TQGM_CullingCache::Find(const TUUID& meshKey) const {
  for (const auto& entry : Entries)
    if (entry->MeshKey.IsEqual(meshKey)) return entry.get();
  return nullptr;
}

void TQGM_CullingCache::ClearMarks() {
  for (const auto& entry : Entries) entry->Used = false;
}

void TQGM_CullingCache::RemoveUnmarked() {
  // Destroys the culler along with its entry, so references taken from GetOrCreate for removed
  // keys end here.
  std::erase_if(Entries, [](const auto& entry) { return !entry->Used; });
}

void TQGM_CullingCache::Clear() { Entries.clear(); }

TQGM_CullingCacheEntry& TQGM_CullingCache::GetEntry(int32_t index) const {
  // Negative values are rejected before the cast to size_t, which would turn them into huge
  // indices.
  if (index < 0 || index >= GetEntryCount()) RaiseIndex(index);
  return *Entries[static_cast<size_t>(index)];
}
