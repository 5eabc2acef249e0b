// Exact face planes and the filing of faces by plane.
#include "repair/QGB_PlanarPatches.h"

#include "geometry2d/Int128.h"

#include <cstdlib>

namespace {

// Comparing instead of subtracting keeps the sign right where a difference would overflow the
// type, as for two 64-bit plane distances of opposite sign.
template <typename T>
int32_t CompareNumbers(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int32_t ComparePlaneKeys(const TIntegerPlaneKey& a, const TIntegerPlaneKey& b) {
  if (int32_t c = CompareNumbers(a.nx, b.nx)) return c;
  if (int32_t c = CompareNumbers(a.ny, b.ny)) return c;
  if (int32_t c = CompareNumbers(a.nz, b.nz)) return c;
  return CompareNumbers(a.d, b.d);
}

void GetIntegerFacePlane(const TIntegerMeshFace* face, TIntegerPlaneKey& key) {
  const TIntegerNormal64 n = GetIntegerFaceNormal(face);
  if (n.x == 0 && n.y == 0 && n.z == 0) throw EKorvane("face is degenerated");
  TIntegerMeshNode *c1, *c2, *c3;
  GetIntegerFaceNodes(face, c1, c2, c3);
  // The normal is perpendicular to the whole face, so the first corner alone fixes d.
  int64_t v[4] = {n.x, n.y, n.z, -(n.x * c1->x + n.y * c1->y + n.z * c1->z)};
  // Coplanar faces of different size have normals of different length; dividing by the common
  // divisor levels them. A normal of (0, 0, -6) at z = 4 gives (0, 0, -6, 24), then (0, 0, -1, 4),
  // and the sign step below makes it (0, 0, 1, -4).
  const int64_t g = std::llabs(GcdInt64(GcdInt64(GcdInt64(v[0], v[1]), v[2]), v[3]));
  if (g > 1)
    for (int64_t& x : v) x /= g;
  // Without a fixed sign, two faces in one plane wound in opposite directions would get different
  // keys.
  const int64_t first = v[0] != 0 ? v[0] : (v[1] != 0 ? v[1] : v[2]);
  if (first < 0)
    for (int64_t& x : v) x = -x;
  // The normal fits 32 bits under the edge bound of the integer mesh.
  key = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
         v[3]};
}

TQGB_PlanarPatching::TQGB_PlanarPatching(TIntegerMesh& mesh)
    : Entries(static_cast<size_t>(mesh.GetFaceCount())),
      FacePlanes(static_cast<size_t>(mesh.GetFaceCount())) {}

void TQGB_PlanarPatching::MarkFace(TIntegerMeshFace* face) {
  if (IsFaceMarked(face)) return;
  TIntegerPlaneKey key;
  GetIntegerFacePlane(face, key);
  // Leaves a record that is already there untouched, so its face list survives.
  auto found = Planes.try_emplace(key, TPlaneRecord{key, 0, nullptr}).first;
  TPlaneRecord& plane = found->second;
  TFaceEntry& entry = Entries[static_cast<size_t>(face->index)];
  // The list link is the face's own slot in Entries, so filing a face twice would break the chain;
  // the check at the top prevents that.
  entry = {face, plane.faces};
  plane.faces = &entry;
  plane.work = 0;
  FacePlanes[static_cast<size_t>(face->index)] = &plane;
}

bool TQGB_PlanarPatching::IsFaceMarked(const TIntegerMeshFace* face) const {
  return GetFacePlane(face) != nullptr;
}

const TQGB_PlanarPatching::TPlaneRecord* TQGB_PlanarPatching::GetFacePlane(
    const TIntegerMeshFace* face) const {
  const auto i = static_cast<size_t>(face->index);
  return i < FacePlanes.size() ? FacePlanes[i] : nullptr;
}
