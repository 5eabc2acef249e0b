// The degeneration checker: corners snapped to a sparse grid of cells, first come first served.
#include "repair/QGM_DegenerationChecker.h"

#include "foundation/KorvaneException.h"
#include "mesh/QGM_Mesh.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

template <typename T>
int32_t CompareNumbers(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Cell records: three 32-bit integers; edge records: two ids and a use count.
constexpr int32_t RecordsPerBlock = 512;

// Rounds down rather than towards zero, so that all cells are equally wide. With a tolerance of
// 0.5, 0.2 falls into cell 0 and -0.2 into cell -1; cutting off the fraction would put both into
// cell 0. The range test is written negated because a value that is not a number fails every
// comparison.
int32_t CellOf(float coordinate, float tolerance) {
  const long double cell =
      std::floor(static_cast<long double>(coordinate) / static_cast<long double>(tolerance));
  // Beyond 32 bits (a far-off or malformed coordinate) the cell has no key.
  if (!(cell >= std::numeric_limits<int32_t>::min() && cell <= std::numeric_limits<int32_t>::max()))
    throw EKorvane("coordinate outside the snapping grid");
  return static_cast<int32_t>(cell);
}

}  // namespace

TQGM_DegenerationChecker::TQGM_DegenerationChecker(float tolerance) : Tolerance(tolerance) {
  CreateMaps();
}

TQGM_DegenerationChecker::~TQGM_DegenerationChecker() = default;

void TQGM_DegenerationChecker::CreateMaps() {
  // The trees hold pointers to records in the buffers, so they are dropped before the buffers are
  // replaced.
  VertexMap.reset();
  EdgeMap.reset();
  CellKeys = std::make_unique<TGenericRecordBuffer>(sizeof(TCellKey), RecordsPerBlock);
  EdgeRecords = std::make_unique<TGenericRecordBuffer>(sizeof(TEdgeRecord), RecordsPerBlock);
  VertexMap = std::make_unique<TGenericBinaryTree>([](void* a, void* b) {
    const auto* p = static_cast<const TCellKey*>(a);
    const auto* q = static_cast<const TCellKey*>(b);
    if (int32_t c = CompareNumbers(p->x, q->x)) return c;
    if (int32_t c = CompareNumbers(p->y, q->y)) return c;
    return CompareNumbers(p->z, q->z);
  });
  // The use count is left out of the comparison, so a probe with count 0 finds its edge and the
  // count can change without disturbing the tree.
  EdgeMap = std::make_unique<TGenericBinaryTree>([](void* a, void* b) {
    const auto* p = static_cast<const TEdgeRecord*>(a);
    const auto* q = static_cast<const TEdgeRecord*>(b);
    if (int32_t c = CompareNumbers(p->smallerId, q->smallerId)) return c;
    return CompareNumbers(p->largerId, q->largerId);
  });
}

void TQGM_DegenerationChecker::Reset() { CreateMaps(); }

// Only a cell that opens a vertex is stored, so two stored cells are never adjacent and the result
// depends on the order of arrival. After cell (5, 0, 0) opens vertex 1, (6, 0, 0) joins it without
// being stored, and (7, 0, 0) finds nothing around it and opens vertex 2.
int32_t TQGM_DegenerationChecker::VertexOfCell(const TCellKey& cell) {
  // The first occupied cell among the 27 around it, x outermost and z innermost.
  for (int32_t dx = -1; dx <= 1; ++dx)
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dz = -1; dz <= 1; ++dz) {
        // Widened to 64 bits so that a neighbour beyond the 32-bit range is skipped instead of
        // wrapping round to the far side.
        const int64_t x = int64_t{cell.x} + dx, y = int64_t{cell.y} + dy, z = int64_t{cell.z} + dz;
        if (x != static_cast<int32_t>(x) || y != static_cast<int32_t>(y) ||
            z != static_cast<int32_t>(z))
          continue;
        TCellKey probe{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)};
        if (void* id = VertexMap->Get(&probe))
          return static_cast<int32_t>(reinterpret_cast<intptr_t>(id));
      }
  // The tree refers to its key by pointer, so the key needs a record that outlasts this call; the
  // probe on the stack would not.
  auto* key = static_cast<TCellKey*>(CellKeys->NewRecord());
  *key = cell;
  // Ids start at 1 because they are stored as pointers, where 0 would look like a cell that was
  // not found.
  const int32_t id = NextVertexId++;
  VertexMap->Put(key, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
  return id;
}

void TQGM_DegenerationChecker::AddEdge(int32_t a, int32_t b) {
  // Ordering the ids makes both directions of an edge one record.
  TEdgeRecord probe{a < b ? a : b, a < b ? b : a, 0};
  if (auto* found = static_cast<TEdgeRecord*>(EdgeMap->Get(&probe))) {
    if (++found->useCount > 2) ++OverusedEdgeCount;
    return;
  }
  auto* record = static_cast<TEdgeRecord*>(EdgeRecords->NewRecord());
  *record = probe;
  record->useCount = 1;
  // The record serves as key and value at once, so a later lookup returns the very count to raise.
  EdgeMap->Put(record, record);
}

void TQGM_DegenerationChecker::AddMesh(const TQGM_VirtualMesh& mesh, const TMMatrix* matrix) {
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    // Export passes compact meshes; a deleted slot is passed over.
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    TCellKey cells[3];
    int32_t ids[3];
    for (int32_t k = 0; k < 3; ++k) {
      // Works on copies, so the transformation does not reach the mesh.
      float x = nodes[k]->X, y = nodes[k]->Y, z = nodes[k]->Z;
      if (matrix) matrix->TransformXYZ(x, y, z);
      cells[k] = {CellOf(x, Tolerance), CellOf(y, Tolerance), CellOf(z, Tolerance)};
      ids[k] = VertexOfCell(cells[k]);
    }
    // Each corner's own cell decides; cell differences may pass 32 bits, their products 64.
    const __int128 d1[3] = {int64_t{cells[1].x} - cells[0].x, int64_t{cells[1].y} - cells[0].y,
                            int64_t{cells[1].z} - cells[0].z};
    const __int128 d2[3] = {int64_t{cells[2].x} - cells[0].x, int64_t{cells[2].y} - cells[0].y,
                            int64_t{cells[2].z} - cells[0].z};
    // The cross product of the two sides is zero when the corners lie on one line or coincide.
    // Cells (0, 0, 0), (1, 1, 0) and (3, 3, 0) give sides (1, 1, 0) and (3, 3, 0), and all three
    // comparisons hold.
    if (d1[1] * d2[2] == d1[2] * d2[1] && d1[2] * d2[0] == d1[0] * d2[2] &&
        d1[0] * d2[1] == d1[1] * d2[0])
      ++DegenerateFaceCount;
    for (int32_t k = 0; k < 3; ++k) AddEdge(ids[k], ids[(k + 1) % 3]);
  }
}
