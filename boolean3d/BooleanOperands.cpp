// The operands and the part check of the boolean workbench.
#include "boolean3d/BooleanOperands.h"

#include "boolean3d/QGM_TopBoolean.h"
#include "foundation/Matrix.h"
#include "foundation/ParallelParts.h"
#include "foundation/SystemInformation.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_ShellOrientation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

// Whether a live edge is at least `length` long, by the refinement's own measure, looked for on
// the threads of the mesh passes.
bool HasLongEdge(TQGM_BasicMesh& mesh, float length) {
  std::atomic<bool> found{false};
  QGM_ForEachPassRange(mesh.GetEdgeCount(), [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      if (QGM_IsLiveEdge(edge) && QGM_GetEdgeLength(edge) >= length)
        found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load();
}

// An edge's length by the refinement's measure, its nodes standing at `ends` instead.
float PlacedEdgeLength(const TMeshEdgeRecord* edge, TMeshNodeRecord (&ends)[2]) {
  TMeshEdgeRecord placed = *edge;
  placed.Node1 = &ends[0];
  placed.Node2 = &ends[1];
  return QGM_GetEdgeLength(&placed);
}

// Whether a live edge of the part, its nodes placed through the matrix as AddMesh places them,
// is at least `length` long by the refinement's measure.
bool PartHasLongEdge(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, float length) {
  std::atomic<bool> found{false};
  QGM_ForEachPassRange(mesh.GetEdgeCount(), [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      if (!QGM_IsLiveEdge(edge)) continue;
      TMeshNodeRecord ends[2] = {*edge->Node1, *edge->Node2};
      if (matrix != nullptr)
        for (TMeshNodeRecord& node : ends) matrix->TransformXYZ(node.X, node.Y, node.Z);
      if (PlacedEdgeLength(edge, ends) >= length) found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load();
}

// The tags a refinement that finds no edge to split leaves: the nodes numbered, every live
// face tagged 1.
void SetRefinementTags(TQGM_BasicMesh& mesh) {
  QGM_ForEachPassRange(mesh.GetNodeCount(), [&mesh](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) mesh.GetNode(i)->Tag = i;
  });
  mesh.SetFaceTags(1);
}

// A plane of the grid, either orientation: the normal over the gcd of its components, its first
// non-zero component positive, and the offset that goes with it.
struct TGridPlaneKey {
  int64_t X, Y, Z;
  __int128 Offset;
  bool operator==(const TGridPlaneKey&) const = default;
};

// A set of grid planes, sorted once made.
class TGridPlaneSet {
public:
  TGridPlaneSet() = default;
  explicit TGridPlaneSet(std::vector<TGridPlaneKey> keys) : Keys(std::move(keys)) {
    std::sort(Keys.begin(), Keys.end(), Less);
    Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());
  }
  bool contains(const TGridPlaneKey& key) const {
    return std::binary_search(Keys.begin(), Keys.end(), key, Less);
  }

private:
  static bool Less(const TGridPlaneKey& a, const TGridPlaneKey& b) {
    return std::tie(a.X, a.Y, a.Z, a.Offset) < std::tie(b.X, b.Y, b.Z, b.Offset);
  }
  std::vector<TGridPlaneKey> Keys;
};

// Beyond this, products of normals would not fit the wide integers; no grid comes near it.
constexpr int32_t MaxGridCoordinate = 1 << 26;

// The grid of the merged mesh: its faces' box, whose minimum is the origin, and the unit.
struct TOperandGrid {
  TOutboxRecord Box;
  float Unit;

  bool Place(const TMeshNodeRecord& node, TTB_Point& p) const {
    return TQGM_TopBoolean::PointOnGrid(Box, Unit, {node.X, node.Y, node.Z}, p) &&
           std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}) < MaxGridCoordinate;
  }
};

// The key of the plane through three grid points; false where they lie on one line.
bool PlaneKey(const TTB_Point& a, const TTB_Point& b, const TTB_Point& c, TGridPlaneKey& key) {
  const int64_t ux = int64_t{b.x} - a.x, uy = int64_t{b.y} - a.y, uz = int64_t{b.z} - a.z;
  const int64_t vx = int64_t{c.x} - a.x, vy = int64_t{c.y} - a.y, vz = int64_t{c.z} - a.z;
  int64_t n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
  const int64_t g = std::gcd(std::gcd(std::abs(n[0]), std::abs(n[1])), std::abs(n[2]));
  if (g == 0) return false;
  const int64_t sign = (n[0] != 0 ? n[0] : (n[1] != 0 ? n[1] : n[2])) > 0 ? 1 : -1;
  for (int64_t& v : n) v = v / g * sign;
  key = {n[0], n[1], n[2],
         -(__int128{n[0]} * a.x + __int128{n[1]} * a.y + __int128{n[2]} * a.z)};
  return true;
}

// The planes of the mesh's live faces on the grid: where the operand refined next meets this
// one in a wall. `only`, where given, names the faces to take.
TGridPlaneSet FacePlanesOnGrid(const TQGM_VirtualMesh& mesh, const TOperandGrid& grid,
                               const std::vector<char>* only = nullptr) {
  std::vector<TGridPlaneKey> planes;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face) || (only != nullptr && !(*only)[static_cast<size_t>(i)])) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    TTB_Point p[3];
    TGridPlaneKey key;
    if (grid.Place(*nodes[0], p[0]) && grid.Place(*nodes[1], p[1]) && grid.Place(*nodes[2], p[2]) &&
        PlaneKey(p[0], p[1], p[2], key))
      planes.push_back(key);
  }
  return TGridPlaneSet(std::move(planes));
}

using TWide = __int128;
struct TWideVector {
  TWide X, Y, Z;
};

TWideVector GridNormal(const TTB_Point& a, const TTB_Point& b, const TTB_Point& c) {
  const TWide ux = TWide{b.x} - a.x, uy = TWide{b.y} - a.y, uz = TWide{b.z} - a.z;
  const TWide vx = TWide{c.x} - a.x, vy = TWide{c.y} - a.y, vz = TWide{c.z} - a.z;
  return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

TWide Dot(const TWideVector& a, const TWideVector& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }

// Positive in front of the plane through anchor with that normal, zero on it.
TWide SideOf(const TWideVector& normal, const TTB_Point& anchor, const TTB_Point& p) {
  return normal.X * (TWide{p.x} - anchor.x) + normal.Y * (TWide{p.y} - anchor.y) +
         normal.Z * (TWide{p.z} - anchor.z);
}

using TGridPosition = std::array<double, 3>;

// A node's place on the grid before the scene rounds it: the subtraction in single precision,
// as the scene's to-grid matrix does it.
TGridPosition GridPositionOf(const TOperandGrid& grid, float x, float y, float z) {
  const auto along = [&grid](float coordinate, float minimum) {
    const float translated = coordinate - minimum;
    return static_cast<double>(translated) / static_cast<double>(grid.Unit);
  };
  return {along(x, grid.Box.Minimum.x), along(y, grid.Box.Minimum.y),
          along(z, grid.Box.Minimum.z)};
}

// The grid point beyond which no node is placed: that of the box's maximum; false where it lies
// beyond the grid.
bool FarGridPoint(const TOperandGrid& grid, TTB_Point& far) {
  return TQGM_TopBoolean::PointOnGrid(grid.Box, grid.Unit,
                                      {grid.Box.Maximum.x, grid.Box.Maximum.y, grid.Box.Maximum.z},
                                      far) &&
         std::max({far.x, far.y, far.z}) < MaxGridCoordinate;
}

// A point within the box that the scene puts on the grid point; false where single precision
// has none near the grid point's centre.
bool PointAtGridPoint(const TOperandGrid& grid, const TTB_Point& target, TVector3f& point) {
  const TOutboxRecord& box = grid.Box;
  const int32_t want[3] = {target.x, target.y, target.z};
  const float low[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  const float high[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  float at[3];
  // Kept within the box: a grid point at its far side, which the box's maximum rounds to, is
  // met from below.
  for (int32_t axis = 0; axis < 3; ++axis)
    at[axis] = std::clamp(
        static_cast<float>(static_cast<double>(low[axis]) +
                           static_cast<double>(want[axis]) * static_cast<double>(grid.Unit)),
        low[axis], high[axis]);
  for (int32_t attempt = 0; attempt < 8; ++attempt) {
    TTB_Point got;
    if (!TQGM_TopBoolean::PointOnGrid(box, grid.Unit, {at[0], at[1], at[2]}, got)) return false;
    const int32_t has[3] = {got.x, got.y, got.z};
    bool all = true;
    for (int32_t axis = 0; axis < 3; ++axis)
      if (has[axis] != want[axis]) {
        all = false;
        at[axis] = std::nextafter(at[axis], has[axis] < want[axis] ? high[axis] + 1.0f
                                                                   : low[axis] - 1.0f);
      }
    if (all) {
      for (int32_t axis = 0; axis < 3; ++axis)
        if (!(at[axis] >= low[axis] && at[axis] <= high[axis])) return false;
      point = {at[0], at[1], at[2]};
      return true;
    }
  }
  return false;
}

// A face by the single-precision places of its corners, whichever corner comes first and
// whichever way it turns: a face of one operand that the other has too.
struct TFaceKey {
  std::array<float, 9> Corners;
  bool operator==(const TFaceKey&) const = default;
  bool operator<(const TFaceKey& other) const { return Corners < other.Corners; }
};

struct TFaceKeyHash {
  size_t operator()(const TFaceKey& k) const {
    uint64_t h = 0;
    for (const float v : k.Corners)
      h = (h ^ std::bit_cast<uint32_t>(v)) * 0x100000001b3ull + (h >> 29);
    return static_cast<size_t>(h);
  }
};

TFaceKey FaceKeyOf(std::array<const TMeshNodeRecord*, 3> nodes) {
  std::array<std::array<float, 3>, 3> corners;
  // + 0.0f makes -0 the 0 it equals.
  for (size_t k = 0; k < 3; ++k)
    corners[k] = {nodes[k]->X + 0.0f, nodes[k]->Y + 0.0f, nodes[k]->Z + 0.0f};
  std::sort(corners.begin(), corners.end());
  TFaceKey key;
  for (size_t k = 0; k < 3; ++k)
    for (size_t axis = 0; axis < 3; ++axis) key.Corners[3 * k + axis] = corners[k][axis];
  return key;
}

TFaceKey FaceKeyOf(const TMeshFaceRecord* face) {
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
  return FaceKeyOf({nodes[0], nodes[1], nodes[2]});
}

// The faces of the other operand on the grid, found by where they lie. Where a face of one
// operand lies in a face of the other, the scene puts the corners of each on the grid on their
// own, and two walls that were one come out a fraction of a step apart and crossing, unless
// they are one wall on the grid as well; the nodes of one operand that lie in a face of the
// other are placed against that face's plane (see TOtherPlane and
// PlaceNodesAgainstOtherSurface).
class TOtherSurface {
public:
  // How far, in grid steps, a point may lie from a face and count as lying in it: a corner put
  // on the grid moves half a step along each axis, and a face's plane on the grid tilts by as
  // much at its corners. Surfaces of the two operands this near each other are one wall to the
  // placement, as the grid cannot tell a wall that both hold from two a few steps apart: a
  // part minus its own copy shifted by a few micrometres loses the walls whose own gap is
  // under about 3 steps (1.5 micrometres on a grid of 0.5), where it should leave a sliver that
  // thin. That is below what the grid resolves, and the distance is kept no wider than this.
  static constexpr double Near = 4.0;

  struct TFace {
    TTB_Point Corners[3];
    TWideVector Normal;
    // The unit normal and its offset, and per side the unit normal within the plane that points
    // inwards, with its offset: a point's distances from the plane and the sides.
    TGridPosition Unit;
    double Offset;
    std::array<TGridPosition, 3> Inward;
    std::array<double, 3> InwardOffset;
    // The plane of the corners where they stand before the grid rounds them: its unit normal
    // and offset.
    TGridPosition TrueUnit;
    double TrueOffset;
    // Whether a node is kept to this plane rather than to the face's plane on the grid: where no
    // face of the operand placed against it has the same plane on the grid (see TOtherPlane).
    bool ByTruePlane;
  };

  // `theirs`: the planes on the grid of the faces of the mesh placed against this one. `only`,
  // where given, names the faces to take: those that may be met (see MarkFacesNearEachOther).
  TOtherSurface(const TQGM_VirtualMesh& mesh, const TOperandGrid& grid,
                const TGridPlaneSet& theirs, const std::vector<char>* only = nullptr) {
    TTB_Point far;
    if (!FarGridPoint(grid, far)) return;
    CellSize = CellSizeOf(far, mesh.GetFaceCount());
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      if (!QGM_IsLiveFace(face) || (only != nullptr && !(*only)[static_cast<size_t>(i)])) continue;
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      TFace f{};
      bool placed = true;
      for (int32_t k = 0; k < 3; ++k) placed = placed && grid.Place(*nodes[k], f.Corners[k]);
      if (!placed || !Describe(f)) continue;
      TGridPlaneKey key;
      f.ByTruePlane = !(PlaneKey(f.Corners[0], f.Corners[1], f.Corners[2], key) &&
                        theirs.contains(key)) &&
                      TruePlane(grid, nodes, f);
      Keys.push_back(FaceKeyOf({nodes[0], nodes[1], nodes[2]}));
      for (const TMeshNodeRecord* node : nodes)
        Nodes.push_back({node->X + 0.0f, node->Y + 0.0f, node->Z + 0.0f});
      Insert(static_cast<int32_t>(Faces.size()), f);
      Faces.push_back(f);
    }
    Sort();
  }

  // The side of the cells that faces are filed in, in grid steps, for `faces` faces: a face of
  // a surface of that many is about the grid's size over their square root across, and meets a
  // few cells of twice that side; at most 64 cells along an axis, at least 512 steps. A small
  // operand thus has few cells, each face listed in a handful, not in thousands.
  static double CellSizeOf(const TTB_Point& far, int64_t faces) {
    const double along =
        std::clamp(std::sqrt(static_cast<double>(std::max<int64_t>(faces, 1))) / 2, 1.0, 64.0);
    return std::max(512.0, std::max({far.x, far.y, far.z}) / along);
  }
  static int64_t CellOf(double coordinate, double cellSize) {
    return std::clamp<int64_t>(static_cast<int64_t>(std::floor(coordinate / cellSize)), -1,
                               1 << 20);
  }
  static uint64_t CellKey(int64_t x, int64_t y, int64_t z) {
    return (static_cast<uint64_t>(x + 1) << 42) | (static_cast<uint64_t>(y + 1) << 21) |
           static_cast<uint64_t>(z + 1);
  }
  // Beyond this many cells a face is asked about everywhere instead.
  static constexpr int64_t MostCells = 1 << 15;
  // The cells that the box of the corners, widened by Near, meets, in bounds low and high per
  // axis; false where they are more than MostCells.
  static bool BoxCells(const TTB_Point (&corners)[3], double cellSize, int64_t (&low)[3],
                       int64_t (&high)[3]) {
    for (int32_t axis = 0; axis < 3; ++axis) {
      double lo = 1e300, hi = -1e300;
      for (const TTB_Point& c : corners) {
        const double v = axis == 0 ? c.x : (axis == 1 ? c.y : c.z);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      low[axis] = CellOf(lo - Near, cellSize);
      high[axis] = CellOf(hi + Near, cellSize);
    }
    return (high[0] - low[0] + 1) * (high[1] - low[1] + 1) * (high[2] - low[2] + 1) <= MostCells;
  }

  bool HasFace(const TFaceKey& key) const {
    return std::binary_search(Keys.begin(), Keys.end(), key);
  }
  bool HasNodeAt(const TMeshNodeRecord& node) const {
    return HasNode({node.X + 0.0f, node.Y + 0.0f, node.Z + 0.0f});
  }
  // Where the other operand's node that stood at the point was placed (see
  // PlaceNodesAgainstOtherSurface); false where it had none there, or one inside a shared wall
  // (NodeInWall), which the operand splitting an edge there keeps to its own side of the wall.
  bool NodePlaced(const TVector3f& at, TVector3f& placed) const {
    const std::array<float, 3> key{at.x + 0.0f, at.y + 0.0f, at.z + 0.0f};
    if (!HasNode(key) || InWall.contains(key)) return false;
    const auto moved = Moved.find(key);
    placed = moved != Moved.end() ? moved->second : at;
    return true;
  }
  // Every face of the node that stands at the point lies in a face of the other operand.
  void NodeInWall(const TMeshNodeRecord& node) {
    InWall.insert({node.X + 0.0f, node.Y + 0.0f, node.Z + 0.0f});
  }
  // The node that stood at `from` was placed at `to`.
  void NodeMoved(const TMeshNodeRecord& from, const TVector3f& to) {
    const std::array<float, 3> key{from.X + 0.0f, from.Y + 0.0f, from.Z + 0.0f};
    Moved.insert_or_assign(key, to);
    Stood.insert_or_assign(std::array<float, 3>{to.x + 0.0f, to.y + 0.0f, to.z + 0.0f},
                           TVector3f{key[0], key[1], key[2]});
  }
  // Where the operand's node now at the point stood before it was placed: the point itself
  // where no node was moved there.
  TVector3f StoodAt(const TMeshNodeRecord& node) const {
    const auto stood = Stood.find({node.X + 0.0f, node.Y + 0.0f, node.Z + 0.0f});
    return stood != Stood.end() ? stood->second : TVector3f{node.X, node.Y, node.Z};
  }

  // Each face that the point lies in, within Near, once.
  template <class F>
  void ForFacesAt(const TGridPosition& p, const F& f) const {
    const auto test = [&](int32_t index) {
      const TFace& face = Faces[static_cast<size_t>(index)];
      if (std::abs(Along(face.Unit, p) - face.Offset) > Near) return;
      bool inside = true;
      for (size_t k = 0; k < 3 && inside; ++k)
        inside = Along(face.Inward[k], p) - face.InwardOffset[k] >= -Near;
      if (inside) f(face);
    };
    for (const int32_t index : Wide) test(index);
    const uint64_t cell = CellKey(CellOf(p[0]), CellOf(p[1]), CellOf(p[2]));
    for (auto at = std::lower_bound(Cells.begin(), Cells.end(),
                                    std::pair<uint64_t, int32_t>{cell, -1});
         at != Cells.end() && at->first == cell; ++at)
      test(at->second);
  }

  // Whether the three grid points lie in the face's plane, within Near.
  static bool InPlane(const TFace& face, const TTB_Point (&corners)[3]) {
    for (const TTB_Point& c : corners)
      if (std::abs(Along(face.Unit, {double(c.x), double(c.y), double(c.z)}) - face.Offset) > Near)
        return false;
    return true;
  }

private:
  static double Along(const TGridPosition& direction, const TGridPosition& p) {
    return direction[0] * p[0] + direction[1] * p[1] + direction[2] * p[2];
  }

  // The plane of the nodes where they stand, in grid steps; false where they lie on one line.
  static bool TruePlane(const TOperandGrid& grid, TMeshNodeRecord* const (&nodes)[3], TFace& f) {
    TGridPosition c[3];
    for (int32_t k = 0; k < 3; ++k)
      c[k] = GridPositionOf(grid, nodes[k]->X, nodes[k]->Y, nodes[k]->Z);
    const TGridPosition u{c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
    const TGridPosition v{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
    const TGridPosition n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                          u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(Along(n, n));
    if (!(length > 0)) return false;
    f.TrueUnit = {n[0] / length, n[1] / length, n[2] / length};
    f.TrueOffset = Along(f.TrueUnit, c[0]);
    return true;
  }

  static bool Describe(TFace& f) {
    f.Normal = GridNormal(f.Corners[0], f.Corners[1], f.Corners[2]);
    const TGridPosition n{double(f.Normal.X), double(f.Normal.Y), double(f.Normal.Z)};
    const double length = std::sqrt(Along(n, n));
    if (!(length > 0)) return false;
    TGridPosition c[3];
    for (int32_t k = 0; k < 3; ++k)
      c[k] = {double(f.Corners[k].x), double(f.Corners[k].y), double(f.Corners[k].z)};
    f.Unit = {n[0] / length, n[1] / length, n[2] / length};
    f.Offset = Along(f.Unit, c[0]);
    for (size_t k = 0; k < 3; ++k) {
      const TGridPosition& a = c[k];
      const TGridPosition& b = c[(k + 1) % 3];
      const TGridPosition d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      // The unit normal cross the side points into the face.
      TGridPosition in{f.Unit[1] * d[2] - f.Unit[2] * d[1], f.Unit[2] * d[0] - f.Unit[0] * d[2],
                       f.Unit[0] * d[1] - f.Unit[1] * d[0]};
      const double size = std::sqrt(Along(in, in));
      if (!(size > 0)) return false;
      for (double& v : in) v /= size;
      f.Inward[k] = in;
      f.InwardOffset[k] = Along(in, a);
    }
    return true;
  }

  int64_t CellOf(double coordinate) const { return CellOf(coordinate, CellSize); }

  // Into every cell that the face's box, widened by Near, meets and that its plane passes
  // within Near of.
  void Insert(int32_t index, const TFace& f) {
    int64_t low[3], high[3];
    // A face across much of the grid is asked about everywhere instead.
    if (!BoxCells(f.Corners, CellSize, low, high)) {
      Wide.push_back(index);
      return;
    }
    const double reach =
        0.5 * CellSize * (std::abs(f.Unit[0]) + std::abs(f.Unit[1]) + std::abs(f.Unit[2])) + Near;
    for (int64_t x = low[0]; x <= high[0]; ++x)
      for (int64_t y = low[1]; y <= high[1]; ++y)
        for (int64_t z = low[2]; z <= high[2]; ++z) {
          const TGridPosition centre{(double(x) + 0.5) * CellSize, (double(y) + 0.5) * CellSize,
                                     (double(z) + 0.5) * CellSize};
          if (std::abs(Along(f.Unit, centre) - f.Offset) <= reach)
            Cells.emplace_back(CellKey(x, y, z), index);
        }
  }

  std::vector<TFace> Faces;
  bool HasNode(const std::array<float, 3>& at) const {
    return std::binary_search(Nodes.begin(), Nodes.end(), at);
  }
  // Sorted once all faces are in, for the searches.
  void Sort() {
    std::sort(Cells.begin(), Cells.end());
    std::sort(Keys.begin(), Keys.end());
    Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());
    std::sort(Nodes.begin(), Nodes.end());
    Nodes.erase(std::unique(Nodes.begin(), Nodes.end()), Nodes.end());
  }

  // Per cell that a face is near, the cell's key and the face; sorted by cell, then face.
  std::vector<std::pair<uint64_t, int32_t>> Cells;
  std::vector<int32_t> Wide;
  double CellSize = 512.0;
  std::vector<TFaceKey> Keys;
  std::vector<std::array<float, 3>> Nodes;
  std::map<std::array<float, 3>, TVector3f> Moved, Stood;
  std::set<std::array<float, 3>> InWall;
};

// Per face of each mesh, whether the box of its corners on the grid, widened by Near, meets a
// cell that such a box of a face of the other meets too: only there can a node of the other, or
// one that splits an edge of the other, lie in the face, and the surface of each (TOtherSurface)
// takes only those. The cells of the mesh with fewer faces are listed; the faces of the other
// that meet them, and the faces of the first that meet those, are the ones. A face across too
// many cells to list meets every cell, and one not on the grid none.
void MarkFacesNearEachOther(const TQGM_VirtualMesh& a, const TQGM_VirtualMesh& b,
                            const TOperandGrid& grid, std::vector<char>& nearA,
                            std::vector<char>& nearB) {
  nearA.assign(static_cast<size_t>(a.GetFaceCount()), 0);
  nearB.assign(static_cast<size_t>(b.GetFaceCount()), 0);
  TTB_Point far;
  if (!FarGridPoint(grid, far)) return;
  const double cellSize =
      TOtherSurface::CellSizeOf(far, int64_t{a.GetFaceCount()} + b.GetFaceCount());
  // Per face: 0 not on the grid, 1 its cells listed, 2 across too many.
  const auto forCells = [&](const TQGM_VirtualMesh& mesh, int32_t i, const auto& f) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) return 0;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    TTB_Point corners[3];
    for (int32_t k = 0; k < 3; ++k)
      if (!grid.Place(*nodes[k], corners[k])) return 0;
    int64_t low[3], high[3];
    if (!TOtherSurface::BoxCells(corners, cellSize, low, high)) return 2;
    for (int64_t x = low[0]; x <= high[0]; ++x)
      for (int64_t y = low[1]; y <= high[1]; ++y)
        for (int64_t z = low[2]; z <= high[2]; ++z)
          if (f(TOtherSurface::CellKey(x, y, z))) return 1;
    return 1;
  };
  const bool aFirst = a.GetFaceCount() <= b.GetFaceCount();
  const TQGM_VirtualMesh& first = aFirst ? a : b;
  const TQGM_VirtualMesh& second = aFirst ? b : a;
  std::vector<char>& nearFirst = aFirst ? nearA : nearB;
  std::vector<char>& nearSecond = aFirst ? nearB : nearA;
  // The cells of the first mesh's faces; whether one of them meets every cell.
  std::unordered_set<uint64_t> cells;
  bool everywhere = false;
  for (int32_t i = 0; i < first.GetFaceCount(); ++i)
    everywhere = forCells(first, i, [&cells](uint64_t cell) {
                   cells.insert(cell);
                   return false;
                 }) == 2 ||
                 everywhere;
  // The second mesh's faces that meet them, and their cells.
  std::unordered_set<uint64_t> met;
  bool metEverywhere = false;
  // One face's cells at a time, kept from face to face so that it is allocated once.
  std::vector<uint64_t> own;
  for (int32_t i = 0; i < second.GetFaceCount(); ++i) {
    bool near = everywhere;
    own.clear();
    const int32_t placed = forCells(second, i, [&](uint64_t cell) {
      own.push_back(cell);
      near = near || cells.contains(cell);
      return false;
    });
    if (placed == 0) continue;
    if (placed == 2) near = !cells.empty() || everywhere;
    if (!near) continue;
    nearSecond[static_cast<size_t>(i)] = 1;
    metEverywhere = metEverywhere || placed == 2;
    met.insert(own.begin(), own.end());
  }
  // The first mesh's faces that meet those.
  for (int32_t i = 0; i < first.GetFaceCount(); ++i) {
    bool near = metEverywhere;
    const int32_t placed = forCells(first, i, [&](uint64_t cell) {
      near = near || met.contains(cell);
      return near;
    });
    if (placed == 2) near = !met.empty() || metEverywhere;
    nearFirst[static_cast<size_t>(i)] = placed != 0 && near ? 1 : 0;
  }
}

// Which side of the other operand's faces a node keeps where the grid cannot put it on them.
// A difference keeps what lies in the first operand and outside the second, an intersection
// what lies inside both: each operand's faces may recede into it there (the second's, inverted,
// grow), so that of a wall both hold nothing stays twice, and where two operands touch from
// outside they do not overlap. A union keeps what lies in either, the other way round: each
// operand's faces may grow, so that operands touching from outside leave no gap.
enum class TPlacementWay : int32_t { Behind = 1, InFront = -1 };

TPlacementWay PlacementWay(TBooleanMode mode) {
  return mode == TBooleanMode::Add ? TPlacementWay::InFront : TPlacementWay::Behind;
}

// A plane of the other operand that a node must not pass: on it or behind it, as the node's
// own operand faces, so that the kept operand only recedes into what is subtracted and the
// subtracted one, inverted, only grows over what is kept.
struct TOtherPlane {
  const TOtherSurface::TFace* Face;
  // +1 where the node's own face faces as the other's does, -1 where it faces the other way.
  int32_t Sign;
  // Which of the node's own faces lies in the plane.
  size_t Own;
  // 1 where the grid point lies in front of the plane, 0 on it, -1 behind it. The plane is the
  // face's on the grid where the node's operand has a face in that plane on the grid too: the
  // two walls are one there, as walls along the grid's axes are. Elsewhere each operand's
  // corners, put on the grid each on its own, tilt its faces against the other's, and the two
  // operands, each kept to the other's faces as they came, leave their walls crossing; both are
  // kept to the plane where the faces stand instead, which is one plane for the two, each on its
  // own side. On it counts within a millionth of a step, far below the rounding of the grid.
  int32_t Side(const TTB_Point& p) const {
    if (!Face->ByTruePlane) {
      const TWide side = Sign * SideOf(Face->Normal, Face->Corners[0], p);
      return side > 0 ? 1 : (side < 0 ? -1 : 0);
    }
    const TGridPosition& n = Face->TrueUnit;
    const double side = Sign * (n[0] * p.x + n[1] * p.y + n[2] * p.z - Face->TrueOffset);
    return side > 1e-6 ? 1 : (side < -1e-6 ? -1 : 0);
  }
};

// The other operand's faces that lie in a plane of one of the given faces of the node's own
// operand, at the node's place: each with the side the node must keep, behind as its own face
// faces where `way` is 1, in front where it is -1 (see TPlacementWay).
int32_t OtherPlanesAt(const TOtherSurface& other, const TGridPosition& at,
                      const std::vector<std::array<TTB_Point, 3>>& ownFaces,
                      std::vector<TOtherPlane>& planes, int32_t way) {
  planes.clear();
  other.ForFacesAt(at, [&](const TOtherSurface::TFace& face) {
    for (size_t i = 0; i < ownFaces.size(); ++i) {
      const TTB_Point corners[3] = {ownFaces[i][0], ownFaces[i][1], ownFaces[i][2]};
      if (!TOtherSurface::InPlane(face, corners)) continue;
      const TWide facing = Dot(GridNormal(corners[0], corners[1], corners[2]), face.Normal);
      if (facing == 0) continue;
      planes.push_back({&face, (facing > 0 ? 1 : -1) * way, i});
      return;
    }
  });
  return static_cast<int32_t>(planes.size());
}

// How many of the planes the grid point lies on; -1 where it lies in front of one.
int32_t PlanesHeld(const std::vector<TOtherPlane>& planes, const TTB_Point& p) {
  int32_t held = 0;
  for (const TOtherPlane& plane : planes) {
    const int32_t side = plane.Side(p);
    if (side > 0) return -1;
    held += side == 0 ? 1 : 0;
  }
  return held;
}

// Of the grid points within `reach` steps of `centre` and inside the grid up to `far`, the one
// that `score` rates highest (-1: not to be taken), of equal ones the nearest to `at`, the
// place before rounding; first in the order of the steps. Its score is -1 where none was taken.
template <class TScore>
std::pair<TTB_Point, int32_t> BestGridPointAround(const TTB_Point& centre, const TTB_Point& far,
                                                  int32_t reach, const TGridPosition& at,
                                                  const TScore& score) {
  std::pair<TTB_Point, int32_t> best{centre, -1};
  double bestDistance = 0;
  for (int32_t dx = -reach; dx <= reach; ++dx)
    for (int32_t dy = -reach; dy <= reach; ++dy)
      for (int32_t dz = -reach; dz <= reach; ++dz) {
        const TTB_Point p{centre.x + dx, centre.y + dy, centre.z + dz};
        if (p.x < 0 || p.y < 0 || p.z < 0 || p.x > far.x || p.y > far.y || p.z > far.z) continue;
        const int32_t held = score(p);
        if (held < 0) continue;
        const double ex = p.x - at[0], ey = p.y - at[1], ez = p.z - at[2];
        const double distance = ex * ex + ey * ey + ez * ez;
        if (held > best.second || (held == best.second && distance < bestDistance)) {
          best = {p, held};
          bestDistance = distance;
        }
      }
  return best;
}

// Where the scene's grid keeps the node that splits a long edge on the planes of the edge's
// faces. The scene puts every node on its own grid point, and the midpoint of a slanted edge
// lands up to half a step off the line, and so off the planes, that the grid points of the
// edge's ends give: where a face of the other operand lies in such a plane, the two walls that
// were one then cross each other in slivers, and a difference leaves them as skins. The node
// goes instead to a grid point on the planes of both faces: its own where that lies on them,
// else the nearest within a few steps of the midpoint, else one on the edge itself. Where the
// grid has none (a wall whose plane holds grid points only on lines far apart) and the other
// operand has a face in the plane, it goes a step or two behind the faces: the kept operand
// only recedes there and the subtracted one, inverted, only grows, so that the part of a wall
// that both share lies in both or in neither; it keeps to the same side of the other operand's
// face on the grid, which the corners of the two walls, each put on the grid on its own, may
// have tilted against its own. Elsewhere it stays at the midpoint, where the parts of one
// operand that meet along a wall keep meeting. An edge whose two faces the other operand has
// as well, corner for corner, is split where the other splits its copy, whichever way either
// turns: at the midpoint, so that the copies stay one. The point is the one that the scene puts
// on that grid point.
class TGridSplitPlacement {
public:
  // `shared`, where given, holds the planes of the other operand's faces; `other`, its faces.
  // `itself`, where given, is the surface of the mesh refined, whose moves it recorded.
  TGridSplitPlacement(const TOperandGrid& grid, const TGridPlaneSet* shared,
                      const TOtherSurface* other = nullptr, const TOtherSurface* itself = nullptr,
                      int32_t way = 1)
      : Grid(grid), Shared(shared), Other(other), Itself(itself), Way(way) {
    Usable = FarGridPoint(grid, Far);
  }

  bool operator()(const TMeshEdgeRecord* edge, TVector3f& point) const {
    if (!Usable) return false;
    const TVector3f midpoint{0.5f * edge->Node1->X + 0.5f * edge->Node2->X,
                             0.5f * edge->Node1->Y + 0.5f * edge->Node2->Y,
                             0.5f * edge->Node1->Z + 0.5f * edge->Node2->Z};
    if (Other != nullptr && SharedWithItsFaces(edge)) {
      point = midpoint;
      return true;
    }
    // A node of the other operand at the midpoint of an edge where walls meet: the split node
    // goes where that one went, so that both operands have it. Not inside a wall, nor where the
    // other's node lies inside a wall that both share: its side is the other operand's, and the
    // split node keeps to this one's side there.
    if (Other != nullptr && Crease(edge) && Other->NodePlaced(StoodMidpoint(edge), point))
      return true;
    TTB_Point ends[2], middle;
    if (!OnGrid(*edge->Node1, ends[0]) || !OnGrid(*edge->Node2, ends[1]) ||
        !TQGM_TopBoolean::PointOnGrid(Grid.Box, Grid.Unit, midpoint, middle))
      return false;
    TFacePlane planes[2];
    int32_t planeCount = 0;
    if (!FacePlanes(edge, planes, planeCount)) return false;
    if (Other != nullptr) {
      std::vector<std::array<TTB_Point, 3>> own;
      for (int32_t i = 0; i < planeCount; ++i)
        own.push_back({planes[i].Corners[0], planes[i].Corners[1], planes[i].Corners[2]});
      OtherPlanesAt(*Other, GridPositionOf(Grid, midpoint.x, midpoint.y, midpoint.z), own,
                    Others, Way);
    } else {
      Others.clear();
    }
    // Where the midpoint's own grid point lies on the planes (or the edge's faces have none)
    // and on the right side of the other operand's, the node stays at the midpoint.
    bool onAll = Keeps(middle);
    for (int32_t i = 0; i < planeCount; ++i) onAll = onAll && planes[i].Side(middle) == 0;
    if (onAll) return false;
    TCandidate best = NearestAround(midpoint, middle, planes, planeCount);
    if (best.On < planeCount) {
      const std::optional<TTB_Point> on = PointOnEdge(ends[0], ends[1]);
      if (on && Keeps(*on))
        best = {*on, planeCount, planeCount};
      else if (SharedPlane(planes, planeCount) == nullptr)
        return false;
    }
    // A node put behind a plane is not remembered with it: the faces around it are measured
    // against the planes of their own corners when their edges are split in turn. Measuring
    // them against the plane of the face that lies in the other's instead (or that of the
    // edge's first face) moves some split nodes by a step and changes no result of a part
    // minus or with its copy, turned, of parts touching on a whole face or a part of one, nor
    // of walls leaning in any direction that lie in each other.
    return best.On >= 0 && PointAtGridPoint(Grid, best.Point, point);
  }

private:
  // How many grid steps around the midpoint the node may move.
  static constexpr int32_t Reach = 2;

  // A face of the edge on the grid, its corners in the face's order, and the plane of its
  // corners.
  struct TFacePlane {
    TTB_Point Corners[3];
    // Per corner: 1 or 2 for the edge's first or second node, 0 for the opposite one.
    int32_t Split[3];
    TWideVector Normal;
    TTB_Point Anchor;
    TGridPlaneKey Key;
    // Positive in front of the face, zero on its plane.
    TWide Side(const TTB_Point& p) const { return SideOf(Normal, Anchor, p); }
    // Both faces that a node at p makes of this one face the way it does.
    bool KeepsTurn(const TTB_Point& p) const {
      for (int32_t replaced = 1; replaced <= 2; ++replaced) {
        TTB_Point c[3];
        for (int32_t k = 0; k < 3; ++k) c[k] = Split[k] == replaced ? p : Corners[k];
        if (Dot(GridNormal(c[0], c[1], c[2]), Normal) <= 0) return false;
      }
      return true;
    }
  };

  // A grid point for the node with the number of face planes it lies on (-1 for none), and the
  // number of those and of the other operand's planes.
  struct TCandidate {
    TTB_Point Point{};
    int32_t On = -1;
    int32_t Held = -1;
  };

  // Whether a face of the edge is a face of the other operand, or a face that splits of such
  // edges made, which the other operand makes of its copies too: the other has the edge as well,
  // with that face, whatever its other face, and splits it alike. The faces that the split makes
  // of such a face are recorded.
  bool SharedWithItsFaces(const TMeshEdgeRecord* edge) const {
    bool shared[2] = {false, false};
    const TMeshFaceRecord* faces[2] = {edge->Face1, edge->Face2};
    for (size_t k = 0; k < 2; ++k)
      if (faces[k] != nullptr) {
        const TFaceKey key = FaceKeyOf(faces[k]);
        shared[k] = Other->HasFace(key) || Made.contains(key);
      }
    if (!shared[0] && !shared[1]) return false;
    TMeshNodeRecord middle{};
    middle.X = 0.5f * edge->Node1->X + 0.5f * edge->Node2->X;
    middle.Y = 0.5f * edge->Node1->Y + 0.5f * edge->Node2->Y;
    middle.Z = 0.5f * edge->Node1->Z + 0.5f * edge->Node2->Z;
    for (size_t k = 0; k < 2; ++k) {
      if (!shared[k]) continue;
      const TMeshFaceRecord* face = faces[k];
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      const TMeshNodeRecord* opposite = nodes[0];
      for (const TMeshNodeRecord* node : nodes)
        if (node != edge->Node1 && node != edge->Node2) opposite = node;
      Made.insert(FaceKeyOf({edge->Node1, &middle, opposite}));
      Made.insert(FaceKeyOf({&middle, edge->Node2, opposite}));
    }
    return true;
  }

  // Whether the edge's faces lie in two planes (or it has fewer than two, or one without area):
  // an edge where walls meet, not one inside a wall.
  static bool Crease(const TMeshEdgeRecord* edge) {
    if (edge->Face1 == nullptr || edge->Face2 == nullptr) return true;
    std::array<std::array<double, 3>, 2> normals;
    for (size_t k = 0; k < 2; ++k) {
      TMeshNodeRecord* c[3];
      QGM_GetFaceNodes(k == 0 ? edge->Face1 : edge->Face2, c[0], c[1], c[2]);
      const double u[3] = {double(c[1]->X) - c[0]->X, double(c[1]->Y) - c[0]->Y,
                           double(c[1]->Z) - c[0]->Z};
      const double v[3] = {double(c[2]->X) - c[0]->X, double(c[2]->Y) - c[0]->Y,
                           double(c[2]->Z) - c[0]->Z};
      std::array<double, 3>& n = normals[k];
      n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (!(length > 0)) return true;
      for (double& x : n) x /= length;
    }
    const double dot = normals[0][0] * normals[1][0] + normals[0][1] * normals[1][1] +
                       normals[0][2] * normals[1][2];
    return dot < 1 - 1e-6;
  }
  // The midpoint of the edge's ends where they stood before they were placed against the other
  // operand's faces: where a node of the other operand stood.
  TVector3f StoodMidpoint(const TMeshEdgeRecord* edge) const {
    const auto at = [this](const TMeshNodeRecord* node) {
      return Itself != nullptr ? Itself->StoodAt(*node) : TVector3f{node->X, node->Y, node->Z};
    };
    const TVector3f a = at(edge->Node1), b = at(edge->Node2);
    return {0.5f * a.x + 0.5f * b.x, 0.5f * a.y + 0.5f * b.y, 0.5f * a.z + 0.5f * b.z};
  }

  // On or behind every plane of the other operand's at the node's place.
  bool Keeps(const TTB_Point& p) const { return PlanesHeld(Others, p) >= 0; }

  // The planes of the edge's faces on the grid, those that collapse to a line left out; false
  // where a corner lies beyond the grid.
  bool FacePlanes(const TMeshEdgeRecord* edge, TFacePlane (&planes)[2], int32_t& count) const {
    for (const TMeshFaceRecord* face : {edge->Face1, edge->Face2}) {
      if (face == nullptr) continue;
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      TFacePlane& plane = planes[count];
      for (int32_t k = 0; k < 3; ++k) {
        if (!OnGrid(*nodes[k], plane.Corners[k])) return false;
        plane.Split[k] = nodes[k] == edge->Node1 ? 1 : (nodes[k] == edge->Node2 ? 2 : 0);
      }
      plane.Normal = GridNormal(plane.Corners[0], plane.Corners[1], plane.Corners[2]);
      plane.Anchor = plane.Corners[0];
      // Without area on the grid it has no plane (nor has PlaneKey).
      if (!PlaneKey(plane.Corners[0], plane.Corners[1], plane.Corners[2], plane.Key))
        continue;
      ++count;
    }
    return true;
  }

  // The first of the edge's faces whose plane holds a face of the other operand, found where
  // the edge's middle lies or by its key on the grid; none.
  const TFacePlane* SharedPlane(const TFacePlane (&planes)[2], int32_t planeCount) const {
    if (!Others.empty()) return &planes[Others.front().Own];
    if (Shared == nullptr) return nullptr;
    for (int32_t i = 0; i < planeCount; ++i)
      if (Shared->contains(planes[i].Key)) return &planes[i];
    return nullptr;
  }
  // The grid points a step or two around the midpoint's own, on or behind every plane, and with
  // every face that the split makes turned as the face it replaces: the most planes held, the
  // other operand's among them, then the nearest to the midpoint as the scene would place it,
  // so that along an axis the node keeps the grid point that other nodes of that coordinate get.
  TCandidate NearestAround(const TVector3f& midpoint, const TTB_Point& middle,
                           const TFacePlane (&planes)[2], int32_t planeCount) const {
    const auto onOwn = [&](const TTB_Point& p) {
      int32_t on = 0;
      for (int32_t i = 0; i < planeCount; ++i) {
        const TWide side = planes[i].Side(p);
        if (!((Way * side <= 0 || !Others.empty()) && planes[i].KeepsTurn(p))) return -1;
        on += side == 0 ? 1 : 0;
      }
      return on;
    };
    const auto [point, held] = BestGridPointAround(
        middle, Far, Reach, GridPositionOf(Grid, midpoint.x, midpoint.y, midpoint.z),
        [&](const TTB_Point& p) {
          const int32_t on = onOwn(p);
          const int32_t other = on < 0 ? -1 : PlanesHeld(Others, p);
          return other < 0 ? -1 : on + other;
        });
    if (held < 0) return {};
    return {point, onOwn(point), held};
  }

  // A grid point inside the edge, which lies on every plane through it, near the middle; none
  // where the edge's steps have no common divisor.
  static std::optional<TTB_Point> PointOnEdge(const TTB_Point& from, const TTB_Point& to) {
    const int64_t d[3] = {int64_t{to.x} - from.x, int64_t{to.y} - from.y, int64_t{to.z} - from.z};
    const int64_t steps = std::gcd(std::gcd(std::abs(d[0]), std::abs(d[1])), std::abs(d[2]));
    if (steps < 2) return std::nullopt;
    const int64_t k = steps / 2;
    return TTB_Point{static_cast<int32_t>(from.x + d[0] / steps * k),
                     static_cast<int32_t>(from.y + d[1] / steps * k),
                     static_cast<int32_t>(from.z + d[2] / steps * k)};
  }

  bool OnGrid(const TMeshNodeRecord& node, TTB_Point& p) const { return Grid.Place(node, p); }

  TOperandGrid Grid;
  const TGridPlaneSet* Shared;
  const TOtherSurface* Other;
  const TOtherSurface* Itself;
  // 1 where the node goes behind the faces, -1 in front (see TPlacementWay).
  int32_t Way;
  // The faces that splits of edges both of whose faces the other operand has made.
  mutable std::unordered_set<TFaceKey, TFaceKeyHash> Made;
  // The other operand's planes at the edge being split.
  mutable std::vector<TOtherPlane> Others;
  TTB_Point Far{};
  bool Usable = false;
};

// Whether the true planes of the two faces are one, either way round.
bool SameTruePlane(const TOtherSurface::TFace& a, const TOtherSurface::TFace& b) {
  const double dot = a.TrueUnit[0] * b.TrueUnit[0] + a.TrueUnit[1] * b.TrueUnit[1] +
                     a.TrueUnit[2] * b.TrueUnit[2];
  return std::abs(dot) > 1 - 1e-12 &&
         std::abs(a.TrueOffset - (dot > 0 ? 1 : -1) * b.TrueOffset) < 1e-6;
}

// Each node of the mesh that lies in a face of the other operand, in the plane of one of its
// own faces there, goes to a grid point on that face's plane (TOtherPlane), or a step or two
// behind it as its own faces face, as the nodes that split long edges do (TGridSplitPlacement):
// the corners of a wall that lies in a wall of the other operand are put on the grid each on its
// own, which tilts the two walls against each other. So do the far corners of a face that lies
// in a face of the other, wherever they lie: the whole face keeps to its side. No face of the
// mesh turns over. A node that both operands have goes, in both, to the grid point nearest it
// that lies on the most of those planes where they stand, and stays where none lies near: faces
// that both have stay one. `only`, where given, names the faces that may lie in the other's
// (MarkFacesNearEachOther); a node of the mesh whose faces all do is marked in `itself`
// (TOtherSurface::NodeInWall).
void PlaceNodesAgainstOtherSurface(TQGM_BasicMesh& mesh, const TOperandGrid& grid,
                                   const TOtherSurface& other, TOtherSurface& itself,
                                   const std::vector<char>* only, int32_t way) {
  constexpr int32_t Reach = 2;
  TTB_Point far;
  if (!FarGridPoint(grid, far)) return;
  const auto positionOf = [&grid](const TMeshNodeRecord& node) {
    return GridPositionOf(grid, node.X, node.Y, node.Z);
  };
  const auto taken = [&mesh, only](int32_t i) {
    return QGM_IsLiveFace(mesh.GetFace(i)) && (only == nullptr || (*only)[static_cast<size_t>(i)]);
  };
  // The nodes that may move: those that lie near a face of the other operand, and the corners of
  // the faces that lie in one, which keep to its plane at their far corners too (`farPlanes`:
  // those faces of the other per node). `shared`: those that the other operand has as well.
  // `inWall`: the faces that lie in a face of the other.
  std::unordered_map<const TMeshNodeRecord*, int32_t> index;
  std::unordered_set<const TMeshNodeRecord*> looked, shared;
  std::unordered_map<const TMeshNodeRecord*, std::vector<const TOtherSurface::TFace*>> farPlanes;
  std::unordered_set<const TMeshFaceRecord*> inWall;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    if (!taken(i)) continue;
    const TMeshFaceRecord* face = mesh.GetFace(i);
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(face, corners[0], corners[1], corners[2]);
    for (const TMeshNodeRecord* node : corners) {
      if (!looked.insert(node).second) continue;
      bool near = false;
      other.ForFacesAt(positionOf(*node), [&near](const TOtherSurface::TFace&) { near = true; });
      if (!near) continue;
      index.emplace(node, -1);
      if (other.HasNodeAt(*node)) shared.insert(node);
    }
    TTB_Point c[3];
    if (!grid.Place(*corners[0], c[0]) || !grid.Place(*corners[1], c[1]) ||
        !grid.Place(*corners[2], c[2]))
      continue;
    const TGridPosition centre{(double(c[0].x) + c[1].x + c[2].x) / 3,
                               (double(c[0].y) + c[1].y + c[2].y) / 3,
                               (double(c[0].z) + c[1].z + c[2].z) / 3};
    other.ForFacesAt(centre, [&](const TOtherSurface::TFace& wall) {
      if (!TOtherSurface::InPlane(wall, c) || Dot(GridNormal(c[0], c[1], c[2]), wall.Normal) == 0)
        return;
      inWall.insert(face);
      for (const TMeshNodeRecord* node : corners) {
        if (index.try_emplace(node, -1).second && other.HasNodeAt(*node)) shared.insert(node);
        std::vector<const TOtherSurface::TFace*>& walls = farPlanes[node];
        if (std::find(walls.begin(), walls.end(), &wall) == walls.end()) walls.push_back(&wall);
      }
    });
  }
  // Those in the order the faces first name them, with their faces.
  std::vector<TMeshNodeRecord*> nodes;
  std::vector<std::vector<const TMeshFaceRecord*>> faces;
  for (int32_t i = 0; i < mesh.GetFaceCount() && !index.empty(); ++i) {
    if (!taken(i)) continue;
    const TMeshFaceRecord* face = mesh.GetFace(i);
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(face, corners[0], corners[1], corners[2]);
    for (TMeshNodeRecord* node : corners) {
      const auto it = index.find(node);
      if (it == index.end()) continue;
      if (it->second < 0) {
        it->second = static_cast<int32_t>(nodes.size());
        nodes.push_back(node);
        faces.emplace_back();
      }
      faces[static_cast<size_t>(it->second)].push_back(face);
    }
  }
  std::vector<TOtherPlane> planes;
  for (size_t n = 0; n < nodes.size(); ++n) {
    TMeshNodeRecord& node = *nodes[n];
    TTB_Point rounded;
    if (!grid.Place(node, rounded)) continue;
    // The node's faces on the grid, the node's corner marked.
    std::vector<std::array<TTB_Point, 3>> own;
    std::vector<int32_t> corner;
    bool placed = true;
    for (const TMeshFaceRecord* face : faces[n]) {
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(face, corners[0], corners[1], corners[2]);
      std::array<TTB_Point, 3> c;
      for (int32_t k = 0; k < 3; ++k) {
        placed = placed && grid.Place(*corners[k], c[static_cast<size_t>(k)]);
        if (corners[k] == &node) corner.push_back(k);
      }
      own.push_back(c);
    }
    if (!placed) continue;
    bool allInWall = true;
    for (const TMeshFaceRecord* face : faces[n]) allInWall = allInWall && inWall.contains(face);
    if (allInWall) itself.NodeInWall(node);
    OtherPlanesAt(other, positionOf(node), own, planes, way);
    if (const auto walls = farPlanes.find(&node); walls != farPlanes.end())
      for (const TOtherSurface::TFace* g : walls->second) {
        bool seen = false;
        for (const TOtherPlane& plane : planes) seen = seen || plane.Face == g;
        if (seen) continue;
        for (size_t i = 0; i < own.size(); ++i) {
          const TTB_Point corners[3] = {own[i][0], own[i][1], own[i][2]};
          if (!TOtherSurface::InPlane(*g, corners)) continue;
          const TWide facing = Dot(GridNormal(corners[0], corners[1], corners[2]), g->Normal);
          if (facing == 0) continue;
          planes.push_back({g, (facing > 0 ? 1 : -1) * way, i});
          break;
        }
      }
    if (planes.empty()) continue;
    std::vector<TWideVector> normals;
    for (const auto& c : own) normals.push_back(GridNormal(c[0], c[1], c[2]));
    const bool both = shared.contains(&node);
    std::vector<const TOtherPlane*> distinct;
    if (both)
      for (const TOtherPlane& plane : planes) {
        if (!plane.Face->ByTruePlane) continue;
        bool seen = false;
        for (const TOtherPlane* d : distinct) seen = seen || SameTruePlane(*d->Face, *plane.Face);
        if (!seen) distinct.push_back(&plane);
      }
    // The planes held at a grid point, -1 where a face of the node would turn over there.
    const auto score = [&](const TTB_Point& p) {
      int32_t held = 0;
      if (both)
        for (const TOtherPlane* d : distinct) held += d->Side(p) == 0 ? 1 : 0;
      else
        held = PlanesHeld(planes, p);
      for (size_t f = 0; f < own.size() && held >= 0; ++f) {
        std::array<TTB_Point, 3> c = own[f];
        c[static_cast<size_t>(corner[f])] = p;
        const bool flat = normals[f].X == 0 && normals[f].Y == 0 && normals[f].Z == 0;
        if (!flat && Dot(GridNormal(c[0], c[1], c[2]), normals[f]) <= 0) return -1;
      }
      return held;
    };
    // A node whose own grid point holds every plane stays: no point holds more, and none is
    // nearer. So does every node of faces that both operands have alike, as in a part minus
    // its copy, where there is no true plane to hold.
    const size_t most = both ? distinct.size() : planes.size();
    if (score(rounded) == static_cast<int32_t>(most)) continue;
    const auto [best, bestHeld] = BestGridPointAround(rounded, far, Reach, positionOf(node), score);
    TVector3f point;
    if (bestHeld < 0 || (best.x == rounded.x && best.y == rounded.y && best.z == rounded.z) ||
        !PointAtGridPoint(grid, best, point))
      continue;
    itself.NodeMoved(node, point);
    node.X = point.x;
    node.Y = point.y;
    node.Z = point.z;
  }
}

// Whether the mesh had a long edge to split. sharedPlanes, where given, makes the planes of the
// other operand's faces, wanted only once an edge is to be split; other, where given, is the
// other operand's surface; hasLongEdge, where known, spares the search for one.
bool Refine(TQGM_BasicMesh& mesh, float length, const TOperandGrid& grid,
            const std::function<TGridPlaneSet()>& sharedPlanes,
            std::optional<bool> hasLongEdge = std::nullopt, const TOtherSurface* other = nullptr,
            const TOtherSurface* itself = nullptr, int32_t way = 1) {
  // The advanced mesh links every node to its edges first, which costs several times the search
  // for a long edge; most operands have none. Without one the refinement leaves only its
  // tags, which are left the same here.
  if (!(hasLongEdge.has_value() ? *hasLongEdge : HasLongEdge(mesh, length))) {
    SetRefinementTags(mesh);
    return false;
  }
  const TGridPlaneSet shared = sharedPlanes ? sharedPlanes() : TGridPlaneSet{};
  TQGM_Mesh_Advanced advanced(mesh);
  advanced.RefineLongEdges(nullptr, length,
                           TGridSplitPlacement(grid, sharedPlanes ? &shared : nullptr, other,
                                               itself, way));
  return true;
}

// A face's edges in the order of its copy in the merged mesh: a copy made inverted, or flipped,
// has its first two swapped.
std::array<TMeshEdgeRecord*, 3> MergedEdges(const TMeshFaceRecord* face, bool swapped) {
  if (swapped) return {face->Edge2, face->Edge1, face->Edge3};
  return {face->Edge1, face->Edge2, face->Edge3};
}

// The corners QGM_GetFaceNodes gives for a face of these edges, as merged node indices:
// merged(tag) is the merged index of the source node with that tag.
template <class TMerged>
std::array<int32_t, 3> MergedCorners(const std::array<TMeshEdgeRecord*, 3>& edges,
                                     const TMerged& merged) {
  const TMeshFaceRecord face{edges[0], edges[1], edges[2], 0, 0};
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(&face, nodes[0], nodes[1], nodes[2]);
  return {merged(nodes[0]->Tag), merged(nodes[1]->Tag), merged(nodes[2]->Tag)};
}

bool FaceHoldsEdge(const TMeshFaceRecord* face, const TMeshEdgeRecord* edge) {
  return face->Edge1 == edge || face->Edge2 == edge || face->Edge3 == edge;
}

bool EdgeHasNode(const TMeshEdgeRecord* edge, const TMeshNodeRecord* node) {
  return edge->Node1 == node || edge->Node2 == node;
}

int32_t EdgePosition(const std::array<TMeshEdgeRecord*, 3>& edges, const TMeshEdgeRecord* edge) {
  return edges[0] == edge ? 0 : (edges[1] == edge ? 1 : 2);
}

// The square of the distance that the refinement measures between two places: the same
// differences and sum, without the root.
float SquaredDistance(const TVector3f& a, const TVector3f& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// An edge's length by the refinement's measure, its nodes at their merged places.
template <class TMerged>
float MergedEdgeLength(const TMeshEdgeRecord* edge, const TLargeBlockVector<TVector3f>& nodes,
                       const TMerged& merged) {
  TMeshNodeRecord ends[2];
  for (int32_t e = 0; e < 2; ++e) {
    const TMeshNodeRecord* node = e == 0 ? edge->Node1 : edge->Node2;
    const TVector3f& p = nodes[static_cast<size_t>(merged(node->Tag))];
    ends[e] = {p.x, p.y, p.z, 0};
  }
  return PlacedEdgeLength(edge, ends);
}

// The square of that length.
template <class TMerged>
float SquaredEdgeLength(const TMeshEdgeRecord* edge, const TLargeBlockVector<TVector3f>& nodes,
                        const TMerged& merged) {
  const auto at = [&](const TMeshNodeRecord* node) {
    return nodes[static_cast<size_t>(merged(node->Tag))];
  };
  return SquaredDistance(at(edge->Node1), at(edge->Node2));
}

// The box that any corner extends: the start of a box made of corners.
TOutboxRecord FarBox() {
  constexpr float far = 1e20f;
  TOutboxRecord box{};
  box.Minimum = {far, far, far, 0.0f};
  box.Maximum = {-far, -far, -far, 0.0f};
  return box;
}

// TMVector::ExtendBox, inline: the same strict comparisons.
void ExtendBox(TOutboxRecord& box, const TVector3f& p) {
  if (p.x < box.Minimum.x) box.Minimum.x = p.x;
  if (p.y < box.Minimum.y) box.Minimum.y = p.y;
  if (p.z < box.Minimum.z) box.Minimum.z = p.z;
  if (p.x > box.Maximum.x) box.Maximum.x = p.x;
  if (p.y > box.Maximum.y) box.Maximum.y = p.y;
  if (p.z > box.Maximum.z) box.Maximum.z = p.z;
}

// How the faces on either side of an edge run it, as the unification's classification asks it
// from each side (a face runs the edge backwards when its next edge holds the edge's first node):
// Agree when they run it opposite ways, Asymmetric when the answer depends on the side asked.
enum class TNeighbours : uint8_t { Agree, Disagree, Asymmetric };
TNeighbours CompareNeighbours(const TMeshEdgeRecord* edge, const std::array<TMeshEdgeRecord*, 3>& face,
                              int32_t position, const std::array<TMeshEdgeRecord*, 3>& other) {
  const TMeshEdgeRecord* faceNext = face[static_cast<size_t>((position + 1) % 3)];
  const TMeshEdgeRecord* otherNext =
      other[static_cast<size_t>((EdgePosition(other, edge) + 1) % 3)];
  const bool agrees = EdgeHasNode(faceNext, edge->Node1) == EdgeHasNode(otherNext, edge->Node2);
  if (agrees != (EdgeHasNode(otherNext, edge->Node1) == EdgeHasNode(faceNext, edge->Node2)))
    return TNeighbours::Asymmetric;
  return agrees ? TNeighbours::Agree : TNeighbours::Disagree;
}

// The shells of a part's faces, by source face index. The face pass joins the faces of each of
// its ranges on the range's own thread, where nothing else reads or writes their entries, and
// keeps the joins that reach beyond the range for afterwards, when any thread may join any two.
// A root is only ever linked below a smaller index, as in TSmallestRootSets; only the number of
// shells is read, the faces less the links made.
class TFaceShells {
public:
  explicit TFaceShells(int32_t count) : Parent(static_cast<size_t>(count)) {}

  // Every index from first to last a root, before the range's joins.
  void StartRange(int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i) Entry(i).store(i, std::memory_order_relaxed);
  }
  // The two faces, both in the calling thread's range, in one shell; whether two shells became
  // one (each such link leaves one shell fewer).
  bool JoinInRange(int32_t a, int32_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return false;
    if (a < b) std::swap(a, b);
    Entry(a).store(b, std::memory_order_relaxed);
    return true;
  }
  // Once every range is done, on any thread.
  bool Join(int32_t a, int32_t b) {
    for (;;) {
      a = Find(a);
      b = Find(b);
      if (a == b) return false;
      if (a < b) std::swap(a, b);
      int32_t expected = a;
      if (Entry(a).compare_exchange_weak(expected, b, std::memory_order_relaxed)) return true;
    }
  }
  int32_t Find(int32_t x) {
    for (;;) {
      const int32_t p = Entry(x).load(std::memory_order_relaxed);
      if (p == x) return x;
      const int32_t g = Entry(p).load(std::memory_order_relaxed);
      if (g != p) Entry(x).store(g, std::memory_order_relaxed);
      x = g;
    }
  }

private:
  std::atomic_ref<int32_t> Entry(int32_t i) {
    return std::atomic_ref<int32_t>(Parent[static_cast<size_t>(i)]);
  }
  // Left unset until each range sets its own.
  TLargeBlockVector<int32_t> Parent;
};

// A range of one part's records, for the passes that go over the records of every part at once.
struct TPartRange {
  size_t Part = 0;
  int32_t Begin = 0, End = 0;
  // The range's place among those of its part.
  size_t Place = 0;
};

// Each part's records 0 .. count(part) in ranges, as many as a whole-mesh pass would cut them
// into, every part's in turn.
template <class TParts, class TCount>
std::vector<TPartRange> PartRanges(const TParts& parts, const TCount& count) {
  constexpr int32_t Grain = 32768;
  std::vector<TPartRange> ranges;
  for (size_t p = 0; p < parts.size(); ++p) {
    const int64_t items = std::max(count(parts[p]), 0);
    const auto cut = static_cast<int64_t>(
        std::clamp<size_t>(static_cast<size_t>(items / Grain), 1, 4 * QGM_GetMeshPassThreads()));
    for (int64_t r = 0; r < cut; ++r)
      ranges.push_back({p, static_cast<int32_t>(items * r / cut),
                        static_cast<int32_t>(items * (r + 1) / cut), static_cast<size_t>(r)});
  }
  return ranges;
}

// f(range) for every range, on the threads of the whole-mesh passes: one pass for all parts.
template <class F>
void ForEachPartRange(const std::vector<TPartRange>& ranges, const F& f) {
  parallelparts::ForEachPart(ranges.size(), QGM_GetMeshPassThreads(),
                             [&](size_t r) { f(ranges[r]); });
}

// The merged mesh's compact form (see TBooleanOperandForm), made from the parts' own records:
// the corners that AddMesh, a refinement that splits nothing and the orientation's unification
// would leave in the merged mesh, and its nodes, without a copy of any record. Where something
// would make the merged mesh otherwise than the parts' records show it, Run answers nothing.
class TCompactMerge {
public:
  TCompactMerge(const std::vector<TBooleanOperandPart>& parts, TBooleanMode mode)
      : Parts(parts), Mode(mode) {}
  std::optional<TBooleanOperands> Run();

private:
  struct TPart {
    const TQGM_BasicMesh* Mesh = nullptr;
    const TMMatrix* Matrix = nullptr;
    bool Inverted = false;
    // The merged node of each source node that a live edge holds (AddMesh's node map), -1 for
    // the others; left empty where every node is used, each then the part's first plus its tag.
    TLargeBlockVector<int32_t> NodeMap;
    // Where every node is taken to be used: per node whether a live face has it as a corner.
    TLargeBlockVector<uint8_t> Cornered;
    // Per node range the used nodes before it, until the nodes are placed.
    std::vector<int32_t> UsedBefore;
    // The first of the parts that share the mesh: it numbers the mesh's node tags.
    bool WritesTags = true;
    // The merged index of the part's first used node.
    int32_t FirstNode = 0;
    // The live faces' source indices, left empty where every face is live.
    std::vector<int32_t> LiveFaces;
    int32_t FaceCount = 0;
    // The merged index of the part's first face.
    int32_t FirstFace = 0;
    int32_t LiveEdgeCount = 0;
    // Found by the face pass: the live edges that live faces hold, the longest of them, and
    // whether every two faces across an edge have the same orientation, with the faces' shells
    // joined then.
    int32_t FaceEdgeCount = 0;
    float LongestFaceEdge = 0;
    bool Oriented = true;
    // The box of the faces' corners.
    TOutboxRecord Box{};
    std::unique_ptr<TFaceShells> Shells;
    // Of an oriented part, found by the face pass.
    int32_t ShellCount = 0;
    int32_t SourceFace(int32_t k) const {
      return LiveFaces.empty() ? k : LiveFaces[static_cast<size_t>(k)];
    }
    int32_t MergedNode(int32_t tag) const {
      return NodeMap.empty() ? FirstNode + tag : NodeMap[static_cast<size_t>(tag)];
    }
  };
  // What the face pass finds besides the parts' own findings.
  enum class TFaces : uint8_t { Usual, Unusual, Dead };

  bool TakeParts(std::vector<TPart>& parts, TBooleanOperands& operands) const;
  void Count(std::vector<TPart>& parts, TBooleanOperands& operands);
  std::optional<bool> PlaceAllInUse(std::vector<TPart>& parts, TBooleanOperands& operands);
  bool Number(std::vector<TPart>& parts);
  void PlaceNodes(std::vector<TPart>& parts);
  TFaces PlaceFaces(std::vector<TPart>& parts);
  bool HasLongEdge(const TPart& part, float length) const;
  bool UnifyOrientation(const TPart& part, int32_t& shellCount);

  const std::vector<TBooleanOperandPart>& Parts;
  TBooleanMode Mode;
  std::unique_ptr<TBooleanCompactMesh> Compact;
  // The ranges of the node passes, the same for counting the used nodes and numbering them.
  std::vector<TPartRange> NodeRanges;
};

// Node tags become the indices, as AddMesh sets them (once per mesh where parts share one), and
// the nodes that live edges hold are marked and counted by node ranges; the live faces are
// counted and, where some face is dead, listed. False where a part has no live face.
bool TCompactMerge::Number(std::vector<TPart>& parts) {
  for (TPart& part : parts) part.NodeMap.resize(static_cast<size_t>(part.Mesh->GetNodeCount()));
  NodeRanges = PartRanges(parts, [](const TPart& part) { return part.Mesh->GetNodeCount(); });
  // Tags that hold the index already are left as they are, so that their records stay clean.
  // The map holds -1 for a node that no live edge holds, 0 for the others until they are
  // numbered.
  ForEachPartRange(NodeRanges, [&parts](const TPartRange& range) {
    TPart& part = parts[range.Part];
    for (int32_t i = range.Begin; i < range.End; ++i) {
      if (part.WritesTags) {
        TMeshNodeRecord* node = part.Mesh->GetNode(i);
        if (node->Tag != i) node->Tag = i;
      }
      part.NodeMap[static_cast<size_t>(i)] = -1;
    }
  });
  // Counted here, the live edges tell the face pass whether it has met them all.
  std::vector<std::atomic<int32_t>> liveEdges(parts.size());
  ForEachPartRange(PartRanges(parts, [](const TPart& part) { return part.Mesh->GetEdgeCount(); }),
                   [&](const TPartRange& range) {
                     TPart& part = parts[range.Part];
                     int32_t own = 0;
                     for (int32_t i = range.Begin; i < range.End; ++i) {
                       const TMeshEdgeRecord* edge = part.Mesh->GetEdge(i);
                       if (!QGM_IsLiveEdge(edge)) continue;
                       ++own;
                       for (const TMeshNodeRecord* node : {edge->Node1, edge->Node2})
                         std::atomic_ref<int32_t>(part.NodeMap[static_cast<size_t>(node->Tag)])
                             .store(0, std::memory_order_relaxed);
                     }
                     liveEdges[range.Part].fetch_add(own, std::memory_order_relaxed);
                   });
  // The used nodes by node range, and the live faces, in one pass.
  for (TPart& part : parts) part.UsedBefore.assign(1, 0);
  for (const TPartRange& range : NodeRanges) parts[range.Part].UsedBefore.push_back(0);
  const std::vector<TPartRange> faceRanges =
      PartRanges(parts, [](const TPart& part) { return part.Mesh->GetFaceCount(); });
  std::vector<std::atomic<int32_t>> liveFaces(parts.size());
  parallelparts::ForEachPart(
      NodeRanges.size() + faceRanges.size(), QGM_GetMeshPassThreads(), [&](size_t r) {
        if (r < NodeRanges.size()) {
          const TPartRange& range = NodeRanges[r];
          TPart& part = parts[range.Part];
          const auto map = part.NodeMap.begin();
          part.UsedBefore[range.Place + 1] =
              static_cast<int32_t>(std::count(map + range.Begin, map + range.End, 0));
          return;
        }
        const TPartRange& range = faceRanges[r - NodeRanges.size()];
        const TQGM_BasicMesh& mesh = *parts[range.Part].Mesh;
        int32_t own = 0;
        for (int32_t i = range.Begin; i < range.End; ++i)
          own += QGM_IsLiveFace(mesh.GetFace(i)) ? 1 : 0;
        liveFaces[range.Part].fetch_add(own, std::memory_order_relaxed);
      });
  bool faced = true;
  for (size_t p = 0; p < parts.size(); ++p) {
    TPart& part = parts[p];
    part.LiveEdgeCount = liveEdges[p].load();
    for (size_t r = 1; r < part.UsedBefore.size(); ++r)
      part.UsedBefore[r] += part.UsedBefore[r - 1];
    part.FaceCount = liveFaces[p].load();
    const TQGM_BasicMesh& mesh = *part.Mesh;
    if (part.FaceCount < mesh.GetFaceCount())
      part.LiveFaces = QGM_CollectPassIndexes(
          mesh.GetFaceCount(), [&mesh](int32_t i) { return QGM_IsLiveFace(mesh.GetFace(i)); });
    faced = faced && part.FaceCount > 0;
  }
  return faced;
}

// The used nodes numbered in index order from each part's first, and placed through the part's
// matrix, as AddMesh numbers and places them.
void TCompactMerge::PlaceNodes(std::vector<TPart>& parts) {
  auto& nodes = Compact->Nodes;
  ForEachPartRange(NodeRanges, [&](const TPartRange& range) {
    TPart& part = parts[range.Part];
    int32_t to = part.FirstNode + part.UsedBefore[range.Place];
    for (int32_t i = range.Begin; i < range.End; ++i) {
      int32_t& mapped = part.NodeMap[static_cast<size_t>(i)];
      if (mapped < 0) continue;
      mapped = to;
      const TMeshNodeRecord* from = part.Mesh->GetNode(i);
      TVector3f& node = nodes[static_cast<size_t>(to++)];
      node = {from->X, from->Y, from->Z};
      if (part.Matrix != nullptr) part.Matrix->TransformXYZ(node.x, node.y, node.z);
    }
  });
  for (TPart& part : parts) std::vector<int32_t>().swap(part.UsedBefore);
}

// What the ranges of one part's face pass gather.
struct TFacePass {
  std::mutex Lock;
  std::atomic<bool> Usual{true};
  std::atomic<bool> Oriented{true};
  std::atomic<int32_t> FaceEdges{0};
  // The links between shells: the part's shells are its faces less these.
  std::atomic<int32_t> Links{0};
  // Squared, as the root is taken of the longest alone.
  float Longest = 0;
  // The joins of faces in different ranges, as pairs of source face indexes.
  std::vector<std::vector<std::array<int32_t, 2>>> Crossing;
  // Each range's box with the range's first face, merged in face order afterwards.
  std::vector<std::pair<int32_t, TOutboxRecord>> RangeBoxes;
};

// The parts' faces' corners as the merged mesh's copies give them before the unification, and
// each part's box of them. False where a face and its edges do not hold each other as in a
// surface (each live face held by its three distinct live edges, across each edge nothing or
// one other live face that holds the edge too), where AddMesh could link the copies otherwise.
// On the way, while the records are at hand: each edge's length, measured once, from the face
// that holds it first, as the refinement measures it; and whether the faces across each edge
// agree in orientation, joining their shells.
TCompactMerge::TFaces TCompactMerge::PlaceFaces(std::vector<TPart>& parts) {
  const auto& nodes = Compact->Nodes;
  auto& faces = Compact->Faces;
  std::vector<TFacePass> passes(parts.size());
  std::atomic<bool> dead{false};
  for (TPart& part : parts) part.Shells = std::make_unique<TFaceShells>(part.Mesh->GetFaceCount());
  ForEachPartRange(PartRanges(parts, [](const TPart& part) { return part.FaceCount; }),
                   [&](const TPartRange& range) {
    TPart& part = parts[range.Part];
    TFacePass& pass = passes[range.Part];
    const TQGM_BasicMesh& mesh = *part.Mesh;
    TFaceShells& shells = *part.Shells;
    const int32_t begin = range.Begin, end = range.End;
    TOutboxRecord own = FarBox();
    int32_t ownEdges = 0;
    float longest = 0;
    bool ownOriented = true;
    const int32_t last = end > begin ? part.SourceFace(end - 1) : -1;
    if (end > begin) shells.StartRange(part.SourceFace(begin), last);
    std::vector<std::array<int32_t, 2>> ownCrossing;
    const auto mergedNode = [&part](int32_t tag) { return part.MergedNode(tag); };
    const bool cornered = !part.Cornered.empty();
    int32_t links = 0;
    for (int32_t k = begin; k < end; ++k) {
      const int32_t index = part.SourceFace(k);
      const TMeshFaceRecord* face = mesh.GetFace(index);
      // Only where every face is taken to be live, as the live ones are listed otherwise.
      if (!QGM_IsLiveFace(face)) {
        dead.store(true, std::memory_order_relaxed);
        return;
      }
      const std::array<TMeshEdgeRecord*, 3> edges = MergedEdges(face, part.Inverted);
      bool holds = face->Index == index && edges[0] != edges[1] && edges[1] != edges[2] &&
                   edges[0] != edges[2];
      const TMeshFaceRecord* others[3] = {nullptr, nullptr, nullptr};
      for (int32_t position = 0; position < 3 && holds; ++position) {
        const TMeshEdgeRecord* edge = edges[static_cast<size_t>(position)];
        holds = QGM_IsLiveEdge(edge) && (edge->Face1 == face || edge->Face2 == face);
        const TMeshFaceRecord* other = edge->Face1 == face ? edge->Face2 : edge->Face1;
        holds = holds && (other == nullptr || (other != face && QGM_IsLiveFace(other) &&
                                               FaceHoldsEdge(other, edge)));
        others[position] = other;
      }
      if (!holds) {
        pass.Usual.store(false, std::memory_order_relaxed);
        return;
      }
      const TMeshFaceRecord merged{edges[0], edges[1], edges[2], 0, 0};
      TMeshNodeRecord* ends[3];
      QGM_GetFaceNodes(&merged, ends[0], ends[1], ends[2]);
      std::array<int32_t, 3> corners;
      TVector3f at[3];
      for (size_t c = 0; c < 3; ++c) {
        corners[c] = part.MergedNode(ends[c]->Tag);
        at[c] = nodes[static_cast<size_t>(corners[c])];
        ExtendBox(own, at[c]);
        if (cornered)
          std::atomic_ref<uint8_t>(part.Cornered[static_cast<size_t>(ends[c]->Tag)])
              .store(1, std::memory_order_relaxed);
      }
      faces[static_cast<size_t>(part.FirstFace + k)] = corners;
      for (int32_t position = 0; position < 3; ++position) {
        const TMeshEdgeRecord* edge = edges[static_cast<size_t>(position)];
        if ((edge->Face1 != nullptr ? edge->Face1 : edge->Face2) == face) {
          ++ownEdges;
          // The edge between corners position and position + 1, as a face that holds its
          // edges as in a surface has it; measured from its own nodes otherwise.
          const size_t a = static_cast<size_t>(position), b = (a + 1) % 3;
          const float square =
              (edge->Node1 == ends[a] && edge->Node2 == ends[b]) ||
                      (edge->Node1 == ends[b] && edge->Node2 == ends[a])
                  ? SquaredDistance(at[a], at[b])
                  : SquaredEdgeLength(edge, nodes, mergedNode);
          if (square > longest) longest = square;
        }
        const TMeshFaceRecord* other = others[position];
        if (other == nullptr || other->Index < index || !ownOriented) continue;
        if (CompareNeighbours(edge, edges, position, MergedEdges(other, part.Inverted)) !=
            TNeighbours::Agree)
          ownOriented = false;
        else if (other->Index <= last)
          links += shells.JoinInRange(index, other->Index) ? 1 : 0;
        else
          ownCrossing.push_back({index, other->Index});
      }
    }
    pass.FaceEdges.fetch_add(ownEdges, std::memory_order_relaxed);
    pass.Links.fetch_add(links, std::memory_order_relaxed);
    if (!ownOriented) pass.Oriented.store(false, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> guard(pass.Lock);
    pass.RangeBoxes.emplace_back(begin, own);
    if (longest > pass.Longest) pass.Longest = longest;
    if (!ownCrossing.empty()) pass.Crossing.push_back(std::move(ownCrossing));
  });
  // A range that stopped at a dead face or at faces otherwise than in a surface may have left
  // indexes unset: no joins then.
  if (dead.load()) return TFaces::Dead;
  if (!std::all_of(passes.begin(), passes.end(),
                   [](const TFacePass& pass) { return pass.Usual.load(); }))
    return TFaces::Unusual;
  // The joins across ranges of every part whose faces all agree in orientation.
  std::vector<std::pair<size_t, const std::vector<std::array<int32_t, 2>>*>> crossing;
  for (size_t p = 0; p < parts.size(); ++p)
    if (passes[p].Oriented.load())
      for (const auto& pairs : passes[p].Crossing) crossing.emplace_back(p, &pairs);
  parallelparts::ForEachPart(crossing.size(), QGM_GetMeshPassThreads(), [&](size_t r) {
    const size_t p = crossing[r].first;
    TFaceShells& shells = *parts[p].Shells;
    int32_t links = 0;
    for (const std::array<int32_t, 2>& pair : *crossing[r].second)
      links += shells.Join(pair[0], pair[1]) ? 1 : 0;
    passes[p].Links.fetch_add(links, std::memory_order_relaxed);
  });
  for (size_t p = 0; p < parts.size(); ++p) {
    TPart& part = parts[p];
    TFacePass& pass = passes[p];
    // The refinement's measure is the root of the squared length in single precision, which
    // keeps the order of the squares: the longest edge's length is the root of the longest
    // square.
    part.LongestFaceEdge = std::sqrt(pass.Longest);
    // In face order, so that of equal coordinates (0 and -0) the first met stays, as in a box
    // made of the faces one after another.
    std::sort(pass.RangeBoxes.begin(), pass.RangeBoxes.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    part.Box = FarBox();
    for (const auto& [first, box] : pass.RangeBoxes) TOutboxFunctons::AddBox(part.Box, box);
    part.FaceEdgeCount = pass.FaceEdges.load();
    part.Oriented = pass.Oriented.load();
    // No face of an oriented part is flipped, as each shell's faces all have its first face's
    // orientation.
    if (part.Oriented) part.ShellCount = part.FaceCount - pass.Links.load();
    part.Shells.reset();
  }
  return TFaces::Usual;
}

// Whether a live edge of the part is at least `length` long by the refinement's measure.
bool TCompactMerge::HasLongEdge(const TPart& part, float length) const {
  const TQGM_BasicMesh& mesh = *part.Mesh;
  const auto& nodes = Compact->Nodes;
  std::atomic<bool> found{false};
  QGM_ForEachPassRange(mesh.GetEdgeCount(), [&](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end && !found.load(std::memory_order_relaxed); ++i) {
      const TMeshEdgeRecord* edge = mesh.GetEdge(i);
      if (QGM_IsLiveEdge(edge) &&
          MergedEdgeLength(edge, nodes, [&part](int32_t tag) { return part.MergedNode(tag); }) >=
              length)
        found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load();
}

// The part's shells counted and its faces turned as UnifyOrientationCountingShells counts and
// flips those of the merged mesh, on the part's own records: no shell reaches from one part's
// copy to another's, and in a part's copy the faces meet as in the part. The merged mesh's face
// indices run on with the part's, so that the first face of a shell and the order in which its
// areas are summed are the same. False where the unification would flood a shell: an area that
// is not finite, a shell whose sums are too close to decide, or faces whose agreement depends on
// the side asked.
bool TCompactMerge::UnifyOrientation(const TPart& part, int32_t& shellCount) {
  const TQGM_BasicMesh& mesh = *part.Mesh;
  const auto& nodes = Compact->Nodes;
  auto& faces = Compact->Faces;
  const int32_t faceSlots = mesh.GetFaceCount();
  std::vector<float> areas(static_cast<size_t>(part.FaceCount), 0.0f);
  std::vector<int32_t> first(static_cast<size_t>(part.FaceCount));
  std::vector<int8_t> sameAsFirst(static_cast<size_t>(part.FaceCount));
  {
    std::atomic<bool> usual{true};
    TSmallestRootSets sets(2 * faceSlots);
    QGM_ForEachPassRange(part.FaceCount, [&](int32_t begin, int32_t end) {
      for (int32_t k = begin; k < end; ++k) {
        const int32_t index = part.SourceFace(k);
        const TMeshFaceRecord* face = mesh.GetFace(index);
        // The area as QGM_GetFaceArea gives it for the copy, of the placed corners in its order.
        const std::array<int32_t, 3>& corners = faces[static_cast<size_t>(part.FirstFace + k)];
        TMeshNodeRecord placed[3];
        for (int32_t c = 0; c < 3; ++c) {
          const TVector3f& p = nodes[static_cast<size_t>(corners[static_cast<size_t>(c)])];
          placed[c] = {p.x, p.y, p.z, c};
        }
        TMeshEdgeRecord sides[3] = {{&placed[0], &placed[1], nullptr, nullptr, 0, 0},
                                    {&placed[1], &placed[2], nullptr, nullptr, 1, 0},
                                    {&placed[2], &placed[0], nullptr, nullptr, 2, 0}};
        const TMeshFaceRecord triangle{&sides[0], &sides[1], &sides[2], 0, 0};
        areas[static_cast<size_t>(k)] = QGM_GetFaceArea(&triangle);
        const std::array<TMeshEdgeRecord*, 3> edges = MergedEdges(face, part.Inverted);
        for (int32_t position = 0; position < 3; ++position) {
          const TMeshEdgeRecord* edge = edges[static_cast<size_t>(position)];
          if (edge->Face1 == nullptr || edge->Face2 == nullptr) continue;
          const TMeshFaceRecord* other = edge->Face1 == face ? edge->Face2 : edge->Face1;
          if (other->Index < index) continue;
          const TNeighbours neighbours =
              CompareNeighbours(edge, edges, position, MergedEdges(other, part.Inverted));
          if (neighbours == TNeighbours::Asymmetric) {
            usual.store(false, std::memory_order_relaxed);
            return;
          }
          sets.JoinFaces(index, other->Index, neighbours == TNeighbours::Agree);
        }
      }
    });
    if (!usual.load()) return false;
    // Per face its shell's first face, as a place among the part's faces, and whether it has
    // that face's orientation (1), the other (0), or none (-1).
    QGM_ForEachPassRange(part.FaceCount, [&](int32_t begin, int32_t end) {
      for (int32_t k = begin; k < end; ++k) {
        sets.GetFaceClass(part.SourceFace(k), first[static_cast<size_t>(k)],
                          sameAsFirst[static_cast<size_t>(k)]);
      }
    });
  }
  if (!std::all_of(areas.begin(), areas.end(), [](float area) { return std::isfinite(area); }))
    return false;

  // The shells' sums and decisions as the unification makes them.
  std::vector<TShellAreaSums> shells;
  {
    // The shell that each first face starts, by source index; a face's first face comes
    // before it. Each face's first face gives way to its shell.
    std::vector<int32_t> shellOf(static_cast<size_t>(faceSlots), -1);
    for (int32_t k = 0; k < part.FaceCount; ++k) {
      int32_t& start = first[static_cast<size_t>(k)];
      if (start == part.SourceFace(k)) {
        shellOf[static_cast<size_t>(start)] = static_cast<int32_t>(shells.size());
        shells.emplace_back();
      }
      start = shellOf[static_cast<size_t>(start)];
    }
  }
  for (int32_t k = 0; k < part.FaceCount; ++k)
    shells[static_cast<size_t>(first[static_cast<size_t>(k)])].Add(
        sameAsFirst[static_cast<size_t>(k)], areas[static_cast<size_t>(k)]);
  for (TShellAreaSums& shell : shells)
    if (shell.Orientable && !shell.Decide()) return false;
  shellCount += static_cast<int32_t>(shells.size());
  // A flipped face's copy has its first two edges swapped back.
  QGM_ForEachPassRange(part.FaceCount, [&](int32_t begin, int32_t end) {
    for (int32_t k = begin; k < end; ++k) {
      const TShellAreaSums& shell = shells[static_cast<size_t>(first[static_cast<size_t>(k)])];
      if (shell.FlipClass == 0 ||
          sameAsFirst[static_cast<size_t>(k)] != (shell.FlipClass == 1 ? 1 : 0))
        continue;
      faces[static_cast<size_t>(part.FirstFace + k)] = MergedCorners(
          MergedEdges(mesh.GetFace(part.SourceFace(k)), !part.Inverted),
          [&part](int32_t tag) { return part.MergedNode(tag); });
    }
  });
  return true;
}

// The kept parts first, then the subtracted ones, as the merged mesh takes them; false where a
// part is not a basic mesh or carries face information.
bool TCompactMerge::TakeParts(std::vector<TPart>& parts, TBooleanOperands& operands) const {
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < Parts.size(); ++i) {
      const bool subtracted = Mode == TBooleanMode::Subtract && Parts[i].Red;
      if (subtracted != (pass == 1)) continue;
      const TQGM_BasicMesh* mesh = dynamic_cast<const TQGM_BasicMesh*>(Parts[i].Mesh);
      if (mesh == nullptr) return false;
      const TQGM_MeshInformationHandler* information = mesh->GetInformationHandler();
      if (information != nullptr && information->GetCount() > 0) return false;
      TPart& part = parts.emplace_back();
      part.Mesh = mesh;
      part.Matrix = Parts[i].Matrix;
      part.Inverted = subtracted;
      if (operands.PartCount++ == 0) operands.FirstPart = static_cast<int32_t>(i);
    }
  for (size_t p = 0; p < parts.size(); ++p) {
    TPart& part = parts[p];
    part.WritesTags = std::none_of(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(p),
                                   [&part](const TPart& before) { return before.Mesh == part.Mesh; });
  }
  return true;
}

// Each part's first merged node and face, from the used nodes and the live faces counted, and
// the compact form made to hold them all.
void TCompactMerge::Count(std::vector<TPart>& parts, TBooleanOperands& operands) {
  int32_t nodeCount = 0, faceCount = 0;
  for (TPart& part : parts) {
    part.FirstNode = nodeCount;
    nodeCount += part.NodeMap.empty() ? part.Mesh->GetNodeCount() : part.UsedBefore.back();
    part.FirstFace = faceCount;
    faceCount += part.FaceCount;
    if (!part.Inverted) operands.FirstOperandFaceCount = faceCount;
  }
  Compact = std::make_unique<TBooleanCompactMesh>();
  Compact->Nodes.resize(static_cast<size_t>(nodeCount));
  Compact->Faces.resize(static_cast<size_t>(faceCount));
}

// The nodes and faces placed on the guess that every record is in use, as in most meshes: every
// face live and every node a corner of one, every edge held by a face. A node's merged index is
// then its part's first plus its tag, and neither the edges nor the faces need a pass of their
// own before the faces are placed. True where the guess holds; false where it does not (nothing
// is decided then, the parts are counted as they are); nothing where the faces do not hold each
// other as in a surface.
std::optional<bool> TCompactMerge::PlaceAllInUse(std::vector<TPart>& parts,
                                                 TBooleanOperands& operands) {
  for (TPart& part : parts) {
    part.FaceCount = part.Mesh->GetFaceCount();
    if (part.FaceCount <= 0) return false;
    part.Cornered.resize(static_cast<size_t>(part.Mesh->GetNodeCount()));
  }
  Count(parts, operands);
  auto& nodes = Compact->Nodes;
  const std::vector<TPartRange> nodeRanges =
      PartRanges(parts, [](const TPart& part) { return part.Mesh->GetNodeCount(); });
  // Tags that hold the index already are left as they are, so that their records stay clean.
  ForEachPartRange(nodeRanges, [&](const TPartRange& range) {
    TPart& part = parts[range.Part];
    for (int32_t i = range.Begin; i < range.End; ++i) {
      TMeshNodeRecord* from = part.Mesh->GetNode(i);
      if (part.WritesTags && from->Tag != i) from->Tag = i;
      part.Cornered[static_cast<size_t>(i)] = 0;
      TVector3f& node = nodes[static_cast<size_t>(part.FirstNode + i)];
      node = {from->X, from->Y, from->Z};
      if (part.Matrix != nullptr) part.Matrix->TransformXYZ(node.x, node.y, node.z);
    }
  });
  const TFaces faces = PlaceFaces(parts);
  if (faces == TFaces::Dead) return false;
  if (faces == TFaces::Unusual) return std::nullopt;
  // Every edge held by a face: the edges the faces hold, each counted once, are all there are.
  for (const TPart& part : parts)
    if (part.FaceEdgeCount != part.Mesh->GetEdgeCount()) return false;
  std::atomic<bool> all{true};
  ForEachPartRange(nodeRanges, [&](const TPartRange& range) {
    const auto cornered = parts[range.Part].Cornered.begin();
    if (std::find(cornered + range.Begin, cornered + range.End, 0) != cornered + range.End)
      all.store(false, std::memory_order_relaxed);
  });
  if (!all.load()) return false;
  for (TPart& part : parts) {
    part.LiveEdgeCount = part.FaceEdgeCount;
    TLargeBlockVector<uint8_t>().swap(part.Cornered);
  }
  return true;
}

std::optional<TBooleanOperands> TCompactMerge::Run() {
  if (Parts.empty()) return std::nullopt;
  TBooleanOperands operands;
  std::vector<TPart> parts;
  if (!TakeParts(parts, operands)) return std::nullopt;
  const std::optional<bool> allInUse = PlaceAllInUse(parts, operands);
  if (!allInUse) return std::nullopt;
  if (!*allInUse) {
    // Counted afresh, with the node map and the list of live faces.
    parts.clear();
    operands = {};
    TakeParts(parts, operands);
    if (!Number(parts)) return std::nullopt;
    Count(parts, operands);
    PlaceNodes(parts);
    if (PlaceFaces(parts) != TFaces::Usual) return std::nullopt;
  }

  // The grid unit from the boxes of both operands; an empty one has an all-zero box.
  TOutboxRecord boxes[2]{};
  bool boxed[2] = {false, false};
  // The box of all faces in the merged mesh's order.
  TOutboxRecord faceBox = FarBox();
  for (const TPart& part : parts) {
    const int operand = part.Inverted ? 1 : 0;
    if (!boxed[operand]) {
      boxes[operand] = FarBox();
      boxed[operand] = true;
    }
    TOutboxFunctons::AddBox(boxes[operand], part.Box);
    TOutboxFunctons::AddBox(faceBox, part.Box);
  }
  operands.GridUnit = std::max(TQGM_TopBoolean::GetGridUnit(boxes[0]),
                               TQGM_TopBoolean::GetGridUnit(boxes[1]));
  const float length = BooleanRefinementLength(operands.GridUnit);
  for (const TPart& part : parts) {
    // An edge that no live face holds is measured on its own.
    if (part.LongestFaceEdge >= length ||
        (part.FaceEdgeCount < part.LiveEdgeCount && HasLongEdge(part, length)))
      return std::nullopt;
  }

  bool turned = false;
  for (const TPart& part : parts) {
    if (part.Oriented) {
      operands.ShellCount += part.ShellCount;
      continue;
    }
    if (!UnifyOrientation(part, operands.ShellCount)) return std::nullopt;
    turned = true;
  }
  // A face turned by the unification meets its corners in another order.
  if (!turned) Compact->FaceBox = faceBox;
  operands.Compact = std::move(Compact);
  return operands;
}

}  // namespace

float BooleanRefinementLength(float gridUnit) { return gridUnit * 0.95f * 32000.0f; }

void RefineBooleanOperand(TQGM_BasicMesh& mesh, float gridUnit, const TOutboxRecord& gridBox,
                          const TQGM_VirtualMesh* other) {
  const TOperandGrid grid{gridBox, gridUnit};
  const TGridPlaneSet shared = other != nullptr ? FacePlanesOnGrid(*other, grid) : TGridPlaneSet{};
  std::optional<TOtherSurface> surface;
  if (other != nullptr) surface.emplace(*other, grid, FacePlanesOnGrid(mesh, grid));
  TQGM_Mesh_Advanced(mesh).RefineLongEdges(
      nullptr, BooleanRefinementLength(gridUnit),
      TGridSplitPlacement(grid, other != nullptr ? &shared : nullptr,
                          surface ? &*surface : nullptr));
}

void MarkBooleanFacesNearEachOther(const TQGM_VirtualMesh& a, const TQGM_VirtualMesh& b,
                                   const TOutboxRecord& gridBox, float gridUnit,
                                   std::vector<char>& nearA, std::vector<char>& nearB) {
  MarkFacesNearEachOther(a, b, TOperandGrid{gridBox, gridUnit}, nearA, nearB);
}

TBooleanOperands PrepareBooleanOperands(const std::vector<TBooleanOperandPart>& parts,
                                        TBooleanMode mode, TBooleanOperandForm form) {
  if (form == TBooleanOperandForm::CompactWherePossible)
    if (std::optional<TBooleanOperands> compact = TCompactMerge(parts, mode).Run())
      return std::move(*compact);
  TBooleanOperands operands;
  const auto subtracted = [mode](const TBooleanOperandPart& part) {
    return mode == TBooleanMode::Subtract && part.Red;
  };
  const auto count = [&operands](size_t index) {
    if (operands.PartCount++ == 0) operands.FirstPart = static_cast<int32_t>(index);
  };
  auto a = std::make_unique<TQGM_BasicMesh>();
  for (size_t i = 0; i < parts.size(); ++i)
    if (!subtracted(parts[i])) {
      a->AddMesh(*parts[i].Mesh, parts[i].Matrix, false);
      count(i);
    }
  std::vector<const TBooleanOperandPart*> red;
  for (size_t i = 0; i < parts.size(); ++i)
    if (subtracted(parts[i])) {
      red.push_back(&parts[i]);
      count(i);
    }

  // B, made on its own, is copied into A after both are refined. When B's parts carry no
  // information and hold no edge to split, they go straight into A instead, as that copy would
  // put them there: B's box and edge lengths come from the parts through their matrices.
  const TOutboxRecord boxA = a->GetOutbox(nullptr);
  const float unitA = TQGM_TopBoolean::GetGridUnit(boxA);
  TOutboxRecord boxB{};
  bool direct = !red.empty();
  for (size_t k = 0; k < red.size() && direct; ++k) {
    TQGM_VirtualMesh& mesh = *red[k]->Mesh;
    const TQGM_MeshInformationHandler* information = mesh.GetInformationHandler();
    const TOutboxRecord box = mesh.GetOutbox(red[k]->Matrix);
    // A part without live faces would leave its box unset.
    direct = (information == nullptr || information->GetCount() == 0) &&
             mesh.GetFaceCount() > 0 && box.Minimum.x <= box.Maximum.x;
    if (!direct) break;
    if (k == 0) boxB = box;
    else TOutboxFunctons::AddBox(boxB, box);
  }
  if (direct) {
    operands.GridUnit = std::max(unitA, TQGM_TopBoolean::GetGridUnit(boxB));
    const float length = BooleanRefinementLength(operands.GridUnit);
    for (const TBooleanOperandPart* part : red)
      direct = direct && !PartHasLongEdge(*part->Mesh, part->Matrix, length);
  }
  TQGM_BasicMesh b;
  if (!direct)
    for (const TBooleanOperandPart* part : red) b.AddMesh(*part->Mesh, part->Matrix, true);

  // An empty operand has an all-zero box and so the smallest unit.
  if (!direct) {
    boxB = b.GetOutbox(nullptr);
    operands.GridUnit = std::max(unitA, TQGM_TopBoolean::GetGridUnit(boxB));
  }
  const float length = BooleanRefinementLength(operands.GridUnit);
  // The scene's grid starts at the corner of the merged mesh's box, which the refinement does
  // not widen; an operand without faces has no box.
  std::optional<TOutboxRecord> merged;
  const auto widen = [&merged](const TOutboxRecord& box) {
    if (!merged) merged = box;
    else TOutboxFunctons::AddBox(*merged, box);
  };
  if (a->GetFaceCount() > 0) widen(boxA);
  if (direct || b.GetFaceCount() > 0) widen(boxB);
  const TOperandGrid grid{merged.value_or(TOutboxRecord{}), operands.GridUnit};
  // Each operand is refined against the planes of the other as it came; A's are taken before
  // A is refined, where B has an edge to split.
  // Where the operands' surfaces are made, only the faces that may meet the other's count
  // (MarkFacesNearEachOther): they are all that is near an edge of the other.
  std::optional<std::vector<char>> nearA, nearB;
  const auto planesOfB = [&]() {
    if (!direct) return FacePlanesOnGrid(b, grid, nearB ? &*nearB : nullptr);
    TQGM_BasicMesh parts;
    for (const TBooleanOperandPart* part : red) parts.AddMesh(*part->Mesh, part->Matrix, true);
    return FacePlanesOnGrid(parts, grid);
  };
  // Where an edge is to be split, B is made on its own, so that each operand's nodes can be
  // placed against the other's faces.
  bool aHasLongEdge = a->GetFaceCount() > 0 && HasLongEdge(*a, length);
  // In a union or an intersection every part is kept. Where an edge is to be split, the first
  // part is one operand and the others the second, not inverted, so that what the first and
  // another part hold in the same place is placed alike in both; the merged mesh is the same
  // parts in the same order.
  std::vector<size_t> kept;
  for (size_t i = 0; i < parts.size(); ++i)
    if (!subtracted(parts[i])) kept.push_back(i);
  const bool apart = mode != TBooleanMode::Subtract && aHasLongEdge && kept.size() >= 2;
  if (apart) {
    a = std::make_unique<TQGM_BasicMesh>();
    a->AddMesh(*parts[kept[0]].Mesh, parts[kept[0]].Matrix, false);
    for (size_t k = 1; k < kept.size(); ++k)
      b.AddMesh(*parts[kept[k]].Mesh, parts[kept[k]].Matrix, false);
    aHasLongEdge = a->GetFaceCount() > 0 && HasLongEdge(*a, length);
  }
  const int32_t way = static_cast<int32_t>(PlacementWay(mode));
  if (direct && aHasLongEdge) {
    direct = false;
    for (const TBooleanOperandPart* part : red) b.AddMesh(*part->Mesh, part->Matrix, true);
  }
  const bool bHasLongEdge = !direct && b.GetFaceCount() > 0 && HasLongEdge(b, length);
  // Each operand's nodes that lie in the other's faces are placed against those faces as the
  // other came, and then each is refined against the other as it came.
  std::optional<TOtherSurface> surfaceOfA, surfaceOfB;
  if ((aHasLongEdge || bHasLongEdge) && a->GetFaceCount() > 0 && b.GetFaceCount() > 0) {
    nearA.emplace();
    nearB.emplace();
    MarkFacesNearEachOther(*a, b, grid, *nearA, *nearB);
    const TGridPlaneSet keysOfA = FacePlanesOnGrid(*a, grid, &*nearA);
    const TGridPlaneSet keysOfB = FacePlanesOnGrid(b, grid, &*nearB);
    surfaceOfA.emplace(*a, grid, keysOfB, &*nearA);
    surfaceOfB.emplace(b, grid, keysOfA, &*nearB);
    PlaceNodesAgainstOtherSurface(*a, grid, *surfaceOfB, *surfaceOfA, &*nearA, way);
    PlaceNodesAgainstOtherSurface(b, grid, *surfaceOfA, *surfaceOfB, &*nearB, way);
  }
  std::optional<TGridPlaneSet> planesOfA;
  if (bHasLongEdge) planesOfA = FacePlanesOnGrid(*a, grid, nearA ? &*nearA : nullptr);
  // Whether an edge was split: the merged mesh needs another search only then, as its edges
  // are otherwise those of A and B, which were searched already.
  bool split = Refine(*a, length, grid, planesOfB, aHasLongEdge,
                      surfaceOfB ? &*surfaceOfB : nullptr, surfaceOfA ? &*surfaceOfA : nullptr,
                      way);
  operands.FirstOperandFaceCount = a->GetFaceCount();
  if (direct) {
    for (const TBooleanOperandPart* part : red) a->AddMesh(*part->Mesh, part->Matrix, true);
  } else if (b.GetFaceCount() > 0) {
    const auto planes = [&planesOfA] { return std::move(planesOfA).value_or(TGridPlaneSet{}); };
    split = Refine(b, length, grid, planes, bHasLongEdge, surfaceOfA ? &*surfaceOfA : nullptr,
                   surfaceOfB ? &*surfaceOfB : nullptr, way) ||
            split;
    a->AddMesh(b, nullptr, false);
  }
  if (apart) operands.FirstOperandFaceCount = a->GetFaceCount();
  operands.ShellCount = a->UnifyOrientationCountingShells(nullptr);
  if (split)
    Refine(*a, length, grid, {});
  else
    SetRefinementTags(*a);
  operands.Mesh = std::move(a);
  return operands;
}

TBooleanPartCheck CheckBooleanPartMesh(TQGM_BasicMesh& mesh) {
  if (!mesh.IsClosed()) return TBooleanPartCheck::Holes;
  int32_t majority = 0, minority = 0;
  if (!mesh.GetOrientationCounts(majority, minority, true)) return TBooleanPartCheck::NotOrientable;
  if ((majority > 0) != (minority > 0)) return TBooleanPartCheck::Ok;
  return TBooleanPartCheck::NotOriented;
}

size_t GetBooleanPartCheckThreads() {
  return static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
}

TBooleanPartCheckReport CheckBooleanParts(const std::vector<TBooleanPartCheckEntry>& parts) {
  TBooleanPartCheckReport report;
  std::unordered_map<const TQGM_BasicMesh*, size_t> checked;
  std::vector<TQGM_BasicMesh*> meshes;
  for (const TBooleanPartCheckEntry& part : parts)
    if (checked.emplace(part.Mesh, meshes.size()).second) {
      meshes.push_back(part.Mesh);
      report.Lines.push_back({part.Name, TBooleanPartCheck::Ok});
    }
  parallelparts::ForEachPart(meshes.size(), GetBooleanPartCheckThreads(), [&](size_t i) {
    report.Lines[i].Result = CheckBooleanPartMesh(*meshes[i]);
  });
  for (const TBooleanPartCheckLine& line : report.Lines) {
    if (line.Result == TBooleanPartCheck::Holes || line.Result == TBooleanPartCheck::NotOrientable)
      report.Valid = false;
    if (line.Result == TBooleanPartCheck::NotOriented) report.Oriented = false;
  }
  return report;
}
