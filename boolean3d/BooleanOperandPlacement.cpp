// The placement of each boolean operand's nodes against the other operand's faces, and the
// refinement of long edges that keeps to it (see BooleanOperandPlacement.h for the rule).
#include "boolean3d/BooleanOperandPlacement.h"

#include "boolean3d/BooleanOperands.h"
#include "boolean3d/QGM_TopBoolean.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// The normal of the three grid points, whose coordinates all lie within MaxGridCoordinate (and
// a few steps) of the origin: their differences stay below 2^28 and the products below 2^56,
// exact in 64 bits.
TWideVector GridNormal(const TTB_Point& a, const TTB_Point& b, const TTB_Point& c) {
  static_assert(MaxGridCoordinate <= (1 << 26));
  const int64_t ux = int64_t{b.x} - a.x, uy = int64_t{b.y} - a.y, uz = int64_t{b.z} - a.z;
  const int64_t vx = int64_t{c.x} - a.x, vy = int64_t{c.y} - a.y, vz = int64_t{c.z} - a.z;
  return {TWide{uy * vz - uz * vy}, TWide{uz * vx - ux * vz}, TWide{ux * vy - uy * vx}};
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
    Numbering = TCellNumbering(far, CellSize);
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
  // The cells of the grid up to `far`, numbered one after another: along each axis from the one
  // below the grid (-1) to the one that holds `far` widened by Near, at most 67 with the sizes
  // of CellSizeOf. Only a face or a point off the grid's box meets a cell beyond them. Tables
  // by these numbers take the place of sorted or hashed sets of cells, whose sorting and
  // hashing cost more than the rest of a small operand's placement.
  class TCellNumbering {
  public:
    TCellNumbering() = default;
    TCellNumbering(const TTB_Point& far, double cellSize) {
      const int32_t ends[3] = {far.x, far.y, far.z};
      for (size_t axis = 0; axis < 3; ++axis)
        Along[axis] = CellOf(static_cast<double>(ends[axis]) + Near, cellSize) + 2;
    }
    size_t Count() const { return static_cast<size_t>(Along[0] * Along[1] * Along[2]); }
    // Whether every cell from low to high on each axis has a number.
    bool Holds(const int64_t (&low)[3], const int64_t (&high)[3]) const {
      for (size_t axis = 0; axis < 3; ++axis)
        if (low[axis] < -1 || high[axis] > Along[axis] - 2) return false;
      return true;
    }
    // The number of a cell that it holds.
    size_t Number(int64_t x, int64_t y, int64_t z) const {
      return static_cast<size_t>(((x + 1) * Along[1] + y + 1) * Along[2] + z + 1);
    }

  private:
    int64_t Along[3] = {0, 0, 0};
  };
  // Beyond this many cells a face is asked about everywhere instead.
  static constexpr int64_t MostCells = 1 << 15;
  // The cells that the box of the corners, widened by Near, meets, in bounds low and high per
  // axis; false where they are more than MostCells, or reach beyond the numbered ones.
  static bool BoxCells(const TTB_Point (&corners)[3], double cellSize,
                       const TCellNumbering& numbering, int64_t (&low)[3], int64_t (&high)[3]) {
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
    return (high[0] - low[0] + 1) * (high[1] - low[1] + 1) * (high[2] - low[2] + 1) <=
               MostCells &&
           numbering.Holds(low, high);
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
  // The moves and the nodes inside walls that the placement of a part recorded in its own
  // surface, where this surface holds that part among others.
  void TakeMovesOf(const TOtherSurface& placed) {
    for (const auto& [from, to] : placed.Moved) Moved.insert_or_assign(from, to);
    InWall.insert(placed.InWall.begin(), placed.InWall.end());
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
    const int64_t at[3] = {CellOf(p[0]), CellOf(p[1]), CellOf(p[2])};
    if (CellStart.empty() || !Numbering.Holds(at, at)) return;
    const size_t cell = Numbering.Number(at[0], at[1], at[2]);
    for (size_t at = CellStart[cell]; at < CellStart[cell + 1]; ++at) test(CellFaces[at]);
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
    // A face across much of the grid, or off it, is asked about everywhere instead.
    if (!BoxCells(f.Corners, CellSize, Numbering, low, high)) {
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
            Filed.emplace_back(Numbering.Number(x, y, z), index);
        }
  }

  std::vector<TFace> Faces;
  bool HasNode(const std::array<float, 3>& at) const {
    return std::binary_search(Nodes.begin(), Nodes.end(), at);
  }
  // Sorted once all faces are in, for the searches.
  void Sort() {
    // The faces per cell in the order filed, which is the faces' order.
    CellStart.assign(Numbering.Count() + 1, 0);
    for (const auto& [cell, face] : Filed) ++CellStart[cell + 1];
    std::partial_sum(CellStart.begin(), CellStart.end(), CellStart.begin());
    CellFaces.resize(Filed.size());
    std::vector<size_t> next(CellStart.begin(), CellStart.end() - 1);
    for (const auto& [cell, face] : Filed) CellFaces[next[cell]++] = face;
    Filed = {};
    std::sort(Keys.begin(), Keys.end());
    Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());
    std::sort(Nodes.begin(), Nodes.end());
    Nodes.erase(std::unique(Nodes.begin(), Nodes.end()), Nodes.end());
  }

  // Per cell that a face is near, by number, the faces: those of cell c are CellFaces[CellStart[c]]
  // up to CellFaces[CellStart[c + 1]]. Filed: per face filed, the cell and the face, until Sort.
  std::vector<size_t> CellStart;
  std::vector<int32_t> CellFaces;
  std::vector<std::pair<size_t, int32_t>> Filed;
  std::vector<int32_t> Wide;
  double CellSize = 512.0;
  TCellNumbering Numbering;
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
// many cells to list, or reaching off the grid's box, meets every cell, and one not on the grid
// none.
void MarkFacesNearEachOther(const TQGM_VirtualMesh& a, const TQGM_VirtualMesh& b,
                            const TOperandGrid& grid, std::vector<char>& nearA,
                            std::vector<char>& nearB) {
  nearA.assign(static_cast<size_t>(a.GetFaceCount()), 0);
  nearB.assign(static_cast<size_t>(b.GetFaceCount()), 0);
  TTB_Point far;
  if (!FarGridPoint(grid, far)) return;
  const double cellSize =
      TOtherSurface::CellSizeOf(far, int64_t{a.GetFaceCount()} + b.GetFaceCount());
  const TOtherSurface::TCellNumbering numbering(far, cellSize);
  // Per face: 0 not on the grid, 1 its cells listed, 2 across too many or off the box.
  const auto forCells = [&](const TQGM_VirtualMesh& mesh, int32_t i, const auto& f) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) return 0;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    TTB_Point corners[3];
    for (int32_t k = 0; k < 3; ++k)
      if (!grid.Place(*nodes[k], corners[k])) return 0;
    int64_t low[3], high[3];
    if (!TOtherSurface::BoxCells(corners, cellSize, numbering, low, high)) return 2;
    for (int64_t x = low[0]; x <= high[0]; ++x)
      for (int64_t y = low[1]; y <= high[1]; ++y)
        for (int64_t z = low[2]; z <= high[2]; ++z)
          if (f(numbering.Number(x, y, z))) return 1;
    return 1;
  };
  const bool aFirst = a.GetFaceCount() <= b.GetFaceCount();
  const TQGM_VirtualMesh& first = aFirst ? a : b;
  const TQGM_VirtualMesh& second = aFirst ? b : a;
  std::vector<char>& nearFirst = aFirst ? nearA : nearB;
  std::vector<char>& nearSecond = aFirst ? nearB : nearA;
  // The cells of the first mesh's faces, by number; whether one of them meets every cell.
  std::vector<char> cells(numbering.Count(), 0);
  bool anyCell = false, everywhere = false;
  for (int32_t i = 0; i < first.GetFaceCount(); ++i)
    everywhere = forCells(first, i, [&](size_t cell) {
                   cells[cell] = 1;
                   anyCell = true;
                   return false;
                 }) == 2 ||
                 everywhere;
  // The second mesh's faces that meet them, and their cells.
  std::vector<char> met(numbering.Count(), 0);
  bool anyMet = false, metEverywhere = false;
  // One face's cells at a time, kept from face to face so that it is allocated once.
  std::vector<size_t> own;
  for (int32_t i = 0; i < second.GetFaceCount(); ++i) {
    bool near = everywhere;
    own.clear();
    const int32_t placed = forCells(second, i, [&](size_t cell) {
      own.push_back(cell);
      near = near || cells[cell] != 0;
      return false;
    });
    if (placed == 0) continue;
    if (placed == 2) near = anyCell || everywhere;
    if (!near) continue;
    nearSecond[static_cast<size_t>(i)] = 1;
    metEverywhere = metEverywhere || placed == 2;
    for (const size_t cell : own) met[cell] = 1;
    anyMet = anyMet || !own.empty();
  }
  // The first mesh's faces that meet those.
  for (int32_t i = 0; i < first.GetFaceCount(); ++i) {
    bool near = metEverywhere;
    const int32_t placed = forCells(first, i, [&](size_t cell) {
      near = near || met[cell] != 0;
      return near;
    });
    if (placed == 2) near = anyMet || metEverywhere;
    nearFirst[static_cast<size_t>(i)] = placed != 0 && near ? 1 : 0;
  }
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
// operand that meet along a wall keep meeting; in a union, against the other operand, not
// behind its faces (GrowsInstead). An edge whose two faces the other operand has
// as well, corner for corner, is split where the other splits its copy, whichever way either
// turns: at the midpoint, so that the copies stay one. The point is the one that the scene puts
// on that grid point.
class TGridSplitPlacement {
public:
  // `shared`, where given, holds the planes of the other operand's faces; `other`, its faces.
  // `itself`, where given, is the surface of the mesh refined, whose moves it recorded.
  // `bothKept`: the other operand is kept as this one is, in a union or an intersection.
  TGridSplitPlacement(const TOperandGrid& grid, const TGridPlaneSet* shared,
                      const TOtherSurface* other = nullptr, const TOtherSurface* itself = nullptr,
                      int32_t way = 1, bool bothKept = false)
      : Grid(grid), Shared(shared), Other(other), Itself(itself), Way(way), BothKept(bothKept) {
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
    // A node of the other operand at the midpoint of an edge where walls meet, from the place
    // where it stood: the split node goes where that one went, so that both operands have it.
    // Not inside a wall, nor where the other's node lies inside a wall that both share: its side
    // is the other operand's, and the split node keeps to this one's side there.
    TVector3f placed;
    const bool sharedNode =
        Other != nullptr && Crease(edge) && Other->NodePlaced(StoodMidpoint(edge), placed);
    TTB_Point ends[2], middle;
    if (!OnGrid(*edge->Node1, ends[0]) || !OnGrid(*edge->Node2, ends[1]) ||
        !TQGM_TopBoolean::PointOnGrid(Grid.Box, Grid.Unit, midpoint, middle)) {
      if (sharedNode) point = placed;
      return sharedNode;
    }
    TFacePlane planes[2];
    int32_t planeCount = 0;
    if (!FacePlanes(edge, planes, planeCount)) {
      if (sharedNode) point = placed;
      return sharedNode;
    }
    if (Other != nullptr) {
      std::vector<std::array<TTB_Point, 3>> own;
      for (int32_t i = 0; i < planeCount; ++i)
        own.push_back({planes[i].Corners[0], planes[i].Corners[1], planes[i].Corners[2]});
      OtherPlanesAt(*Other, GridPositionOf(Grid, midpoint.x, midpoint.y, midpoint.z), own,
                    Others, Way);
    } else {
      Others.clear();
    }
    // The other's node went to the side of this operand's faces that the other's placement
    // keeps. In a difference that side is this operand's too: the kept operand recedes where
    // the subtracted one grows. Where both are kept, the two keep opposite sides, and the
    // other's may be this operand's wrong one: a cylinder whose bottom's middle stands on the
    // middle of a box's edge recedes into itself in an intersection, and the box's split node,
    // taken there, would grow into the cylinder and leave a film. It is taken there only where
    // it keeps to this operand's side of the other's faces too and turns none of the edge's.
    if (sharedNode) {
      TTB_Point at;
      if (!BothKept || (Grid.Place({placed.x, placed.y, placed.z, 0}, at) && Keeps(at) &&
                        SharedNodeKeepsOwnFaces(at, planes, planeCount))) {
        point = placed;
        return true;
      }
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
      else if (SharedPlane(planes, planeCount) == nullptr &&
               !GrowsInstead(best, middle, planes, planeCount))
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
  // In a union, against the other operand, a node whose midpoint's grid point lies behind a
  // face of the edge goes to the best point around, in front of the faces, rather than to the
  // midpoint: the face would recede there by a fraction of a step under a part that stands on
  // it, a box on part of a slope or parts turned through their part matrices, and leave the
  // contact on both sides.
  bool GrowsInstead(const TCandidate& best, const TTB_Point& middle,
                    const TFacePlane (&planes)[2], int32_t planeCount) const {
    if (Way >= 0 || Other == nullptr || best.On < 0) return false;
    for (int32_t i = 0; i < planeCount; ++i)
      if (Way * planes[i].Side(middle) > 0) return true;
    return false;
  }
  // Whether a node at p turns none of the faces the split makes of the edge's, and, where the
  // other operand has no face in their planes, keeps to their side as NearestAround does.
  bool SharedNodeKeepsOwnFaces(const TTB_Point& p, const TFacePlane (&planes)[2],
                               int32_t planeCount) const {
    for (int32_t i = 0; i < planeCount; ++i)
      if (!((Way * planes[i].Side(p) <= 0 || !Others.empty()) && planes[i].KeepsTurn(p)))
        return false;
    return true;
  }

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
  bool BothKept;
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
  // The corners of the faces taken, each once, sorted: a node is known by its place here. Flat
  // tables by that number rather than a set or map per property, which would allocate a node
  // for every corner of a small operand and cost more than the placement itself.
  std::vector<const TMeshNodeRecord*> all;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    if (!taken(i)) continue;
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(mesh.GetFace(i), corners[0], corners[1], corners[2]);
    all.insert(all.end(), corners, corners + 3);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  const auto numberOf = [&all](const TMeshNodeRecord* node) {
    return static_cast<size_t>(std::lower_bound(all.begin(), all.end(), node) - all.begin());
  };
  // The nodes that may move (`moves`): those that lie near a face of the other operand, and the
  // corners of the faces that lie in one, which keep to its plane at their far corners too
  // (`farPlanes`: per such corner, by number, a face of the other, in the order met; a face met
  // twice is held once). `inWall`: per face, whether it lies in a face of the other.
  std::vector<char> moves(all.size(), 0);
  for (size_t k = 0; k < all.size(); ++k)
    other.ForFacesAt(positionOf(*all[k]), [&](const TOtherSurface::TFace&) { moves[k] = 1; });
  std::vector<std::pair<size_t, const TOtherSurface::TFace*>> farPlanes;
  std::vector<char> inWall(static_cast<size_t>(mesh.GetFaceCount()), 0);
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    if (!taken(i)) continue;
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(mesh.GetFace(i), corners[0], corners[1], corners[2]);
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
      inWall[static_cast<size_t>(i)] = 1;
      for (const TMeshNodeRecord* node : corners) {
        const size_t k = numberOf(node);
        moves[k] = 1;
        farPlanes.emplace_back(k, &wall);
      }
    });
  }
  std::stable_sort(farPlanes.begin(), farPlanes.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  // Those that move in the order the faces first name them (`nodes`), with their faces: those
  // of nodes[n] are faceList[faceStart[n]] up to faceList[faceStart[n + 1]].
  std::vector<int32_t> slot(all.size(), -1);
  std::vector<TMeshNodeRecord*> nodes;
  std::vector<int32_t> faceStart(1, 0);
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    if (!taken(i)) continue;
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(mesh.GetFace(i), corners[0], corners[1], corners[2]);
    for (TMeshNodeRecord* node : corners) {
      const size_t k = numberOf(node);
      if (!moves[k]) continue;
      if (slot[k] < 0) {
        slot[k] = static_cast<int32_t>(nodes.size());
        nodes.push_back(node);
        faceStart.push_back(0);
      }
      ++faceStart[static_cast<size_t>(slot[k]) + 1];
    }
  }
  std::partial_sum(faceStart.begin(), faceStart.end(), faceStart.begin());
  std::vector<int32_t> faceList(static_cast<size_t>(faceStart.back()));
  {
    std::vector<int32_t> filled(faceStart.begin(), faceStart.end() - 1);
    for (int32_t i = 0; i < mesh.GetFaceCount() && !nodes.empty(); ++i) {
      if (!taken(i)) continue;
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(mesh.GetFace(i), corners[0], corners[1], corners[2]);
      for (TMeshNodeRecord* node : corners)
        if (const int32_t n = slot[numberOf(node)]; n >= 0)
          faceList[static_cast<size_t>(filled[static_cast<size_t>(n)]++)] = i;
    }
  }
  // The normal on the grid of each face the nodes that move belong to, as the operand came:
  // a node may go only where each of its faces still faces the way it came. Against the faces
  // as the nodes before it left them instead, a small face whose corners move one after
  // another could turn by a little less than a right angle at each and end up turned over.
  std::vector<TWideVector> asCame(nodes.empty() ? 0 : static_cast<size_t>(mesh.GetFaceCount()));
  for (const int32_t face : faceList) {
    TMeshNodeRecord* corners[3];
    QGM_GetFaceNodes(mesh.GetFace(face), corners[0], corners[1], corners[2]);
    TTB_Point c[3];
    asCame[static_cast<size_t>(face)] =
        grid.Place(*corners[0], c[0]) && grid.Place(*corners[1], c[1]) &&
                grid.Place(*corners[2], c[2])
            ? GridNormal(c[0], c[1], c[2])
            : TWideVector{0, 0, 0};
  }
  // Per node, kept from node to node so that they are allocated once: the planes to hold, the
  // node's faces on the grid with the node's corner marked, and of the planes the distinct ones.
  std::vector<TOtherPlane> planes;
  std::vector<std::array<TTB_Point, 3>> own;
  std::vector<int32_t> corner;
  std::vector<const TOtherPlane*> distinct;
  for (size_t n = 0; n < nodes.size(); ++n) {
    TMeshNodeRecord& node = *nodes[n];
    TTB_Point rounded;
    if (!grid.Place(node, rounded)) continue;
    own.clear();
    corner.clear();
    bool placed = true;
    const auto facesOfNode = std::span(faceList).subspan(
        static_cast<size_t>(faceStart[n]), static_cast<size_t>(faceStart[n + 1] - faceStart[n]));
    for (const int32_t face : facesOfNode) {
      TMeshNodeRecord* corners[3];
      QGM_GetFaceNodes(mesh.GetFace(face), corners[0], corners[1], corners[2]);
      std::array<TTB_Point, 3> c;
      for (int32_t k = 0; k < 3; ++k) {
        placed = placed && grid.Place(*corners[k], c[static_cast<size_t>(k)]);
        if (corners[k] == &node) corner.push_back(k);
      }
      own.push_back(c);
    }
    if (!placed) continue;
    bool allInWall = true;
    for (const int32_t face : facesOfNode)
      allInWall = allInWall && inWall[static_cast<size_t>(face)] != 0;
    if (allInWall) itself.NodeInWall(node);
    OtherPlanesAt(other, positionOf(node), own, planes, way);
    const auto walls = std::equal_range(
        farPlanes.begin(), farPlanes.end(),
        std::pair<size_t, const TOtherSurface::TFace*>{numberOf(&node), nullptr},
        [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto wall = walls.first; wall != walls.second; ++wall) {
      const TOtherSurface::TFace* g = wall->second;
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
    // Whether the other operand has the node as well; it has not moved yet.
    const bool both = other.HasNodeAt(node);
    distinct.clear();
    if (both)
      for (const TOtherPlane& plane : planes) {
        if (!plane.Face->ByTruePlane) continue;
        bool seen = false;
        for (const TOtherPlane* d : distinct) seen = seen || SameTruePlane(*d->Face, *plane.Face);
        if (!seen) distinct.push_back(&plane);
      }
    // The planes held at a grid point, -1 where a face of the node would be turned over there,
    // or flat, from the way it came.
    const auto score = [&](const TTB_Point& p) {
      int32_t held = 0;
      if (both)
        for (const TOtherPlane* d : distinct) held += d->Side(p) == 0 ? 1 : 0;
      else
        held = PlanesHeld(planes, p);
      for (size_t f = 0; f < own.size() && held >= 0; ++f) {
        std::array<TTB_Point, 3> c = own[f];
        c[static_cast<size_t>(corner[f])] = p;
        const TWideVector& came = asCame[static_cast<size_t>(facesOfNode[f])];
        const bool flat = came.X == 0 && came.Y == 0 && came.Z == 0;
        if (!flat && Dot(GridNormal(c[0], c[1], c[2]), came) <= 0) return -1;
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
            const TOtherSurface* itself = nullptr, int32_t way = 1, bool bothKept = false) {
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
                                               itself, way, bothKept));
  return true;
}

}  // namespace

TPlacementWay PlacementWay(TBooleanMode mode) {
  return mode == TBooleanMode::Add ? TPlacementWay::InFront : TPlacementWay::Behind;
}

bool HasLongBooleanEdge(TQGM_BasicMesh& mesh, float length) { return HasLongEdge(mesh, length); }

void SetBooleanRefinementTags(TQGM_BasicMesh& mesh) { SetRefinementTags(mesh); }

bool PlaceAndRefineBooleanOperands(TQGM_BasicMesh& a, TQGM_BasicMesh& b,
                                   const TOutboxRecord& gridBox, float gridUnit,
                                   bool aHasLongEdge, bool bHasLongEdge, TPlacementWay placement,
                                   bool bothKept) {
  const TOperandGrid grid{gridBox, gridUnit};
  const float length = BooleanRefinementLength(gridUnit);
  const int32_t way = static_cast<int32_t>(placement);
  // Where the operands' surfaces are made, only the faces that may meet the other's count
  // (MarkFacesNearEachOther): they are all that is near an edge of the other.
  std::optional<std::vector<char>> nearA, nearB;
  const auto planesOfB = [&]() { return FacePlanesOnGrid(b, grid, nearB ? &*nearB : nullptr); };
  std::optional<TOtherSurface> surfaceOfA, surfaceOfB;
  if ((aHasLongEdge || bHasLongEdge) && a.GetFaceCount() > 0 && b.GetFaceCount() > 0) {
    nearA.emplace();
    nearB.emplace();
    MarkFacesNearEachOther(a, b, grid, *nearA, *nearB);
    const TGridPlaneSet keysOfA = FacePlanesOnGrid(a, grid, &*nearA);
    const TGridPlaneSet keysOfB = FacePlanesOnGrid(b, grid, &*nearB);
    surfaceOfA.emplace(a, grid, keysOfB, &*nearA);
    surfaceOfB.emplace(b, grid, keysOfA, &*nearB);
    PlaceNodesAgainstOtherSurface(a, grid, *surfaceOfB, *surfaceOfA, &*nearA, way);
    PlaceNodesAgainstOtherSurface(b, grid, *surfaceOfA, *surfaceOfB, &*nearB, way);
  }
  // A's planes are taken before A is refined, where B has an edge to split.
  std::optional<TGridPlaneSet> planesOfA;
  if (bHasLongEdge) planesOfA = FacePlanesOnGrid(a, grid, nearA ? &*nearA : nullptr);
  bool split = Refine(a, length, grid, planesOfB, aHasLongEdge,
                      surfaceOfB ? &*surfaceOfB : nullptr, surfaceOfA ? &*surfaceOfA : nullptr,
                      way, bothKept);
  if (b.GetFaceCount() > 0) {
    const auto planes = [&planesOfA] { return std::move(planesOfA).value_or(TGridPlaneSet{}); };
    split = Refine(b, length, grid, planes, bHasLongEdge, surfaceOfA ? &*surfaceOfA : nullptr,
                   surfaceOfB ? &*surfaceOfB : nullptr, way, bothKept) ||
            split;
  }
  return split;
}

bool SameBooleanFaces(const TQGM_VirtualMesh& a, const TQGM_VirtualMesh& b) {
  const auto keys = [](const TQGM_VirtualMesh& mesh) {
    std::vector<TFaceKey> all;
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
      if (QGM_IsLiveFace(mesh.GetFace(i))) all.push_back(FaceKeyOf(mesh.GetFace(i)));
    std::sort(all.begin(), all.end());
    return all;
  };
  return keys(a) == keys(b);
}

bool PlaceAndRefineBooleanParts(const std::vector<TQGM_BasicMesh*>& parts,
                                const TOutboxRecord& gridBox, float gridUnit,
                                TPlacementWay placement) {
  const TOperandGrid grid{gridBox, gridUnit};
  const float length = BooleanRefinementLength(gridUnit);
  const int32_t way = static_cast<int32_t>(placement);
  const size_t count = parts.size();
  // Each part's others, as they came: the merge of every other part, in order.
  const auto othersOf = [&parts](size_t k) {
    auto others = std::make_unique<TQGM_BasicMesh>();
    for (size_t j = 0; j < parts.size(); ++j)
      if (j != k && parts[j]->GetFaceCount() > 0) others->AddMesh(*parts[j], nullptr, false);
    return others;
  };
  std::vector<std::unique_ptr<TQGM_BasicMesh>> others(count);
  std::vector<char> hasLongEdge(count, 0);
  bool anyLongEdge = false;
  for (size_t k = 0; k < count; ++k) {
    others[k] = othersOf(k);
    hasLongEdge[k] = parts[k]->GetFaceCount() > 0 && HasLongEdge(*parts[k], length) ? 1 : 0;
    anyLongEdge = anyLongEdge || hasLongEdge[k] != 0;
  }
  // Per part: the faces near the others' and the others' near its own, its own surface (where
  // its placement records its moves) and the others' surface.
  std::vector<std::vector<char>> nearOwn(count), nearOthers(count);
  std::vector<std::optional<TOtherSurface>> own(count), theirs(count);
  if (anyLongEdge)
    for (size_t k = 0; k < count; ++k) {
      if (parts[k]->GetFaceCount() == 0 || others[k]->GetFaceCount() == 0) continue;
      MarkFacesNearEachOther(*parts[k], *others[k], grid, nearOwn[k], nearOthers[k]);
      const TGridPlaneSet keysOfOwn = FacePlanesOnGrid(*parts[k], grid, &nearOwn[k]);
      const TGridPlaneSet keysOfOthers = FacePlanesOnGrid(*others[k], grid, &nearOthers[k]);
      own[k].emplace(*parts[k], grid, keysOfOthers, &nearOwn[k]);
      theirs[k].emplace(*others[k], grid, keysOfOwn, &nearOthers[k]);
    }
  for (size_t k = 0; k < count; ++k)
    if (own[k])
      PlaceNodesAgainstOtherSurface(*parts[k], grid, *theirs[k], *own[k], &nearOwn[k], way);
  // What each part's placement moved, its others' surfaces know too; and the planes of the
  // others as placed, before any part is refined.
  for (size_t k = 0; k < count; ++k)
    for (size_t j = 0; j < count; ++j)
      if (j != k && theirs[k] && own[j]) theirs[k]->TakeMovesOf(*own[j]);
  std::vector<TGridPlaneSet> planes(count);
  for (size_t k = 0; k < count; ++k)
    if (hasLongEdge[k] && theirs[k])
      planes[k] = FacePlanesOnGrid(*othersOf(k), grid, &nearOthers[k]);
  bool split = false;
  for (size_t k = 0; k < count; ++k) {
    if (parts[k]->GetFaceCount() == 0) continue;
    const auto shared = [&planes, k] { return std::move(planes[k]); };
    split = Refine(*parts[k], length, grid, shared, hasLongEdge[k] != 0,
                   theirs[k] ? &*theirs[k] : nullptr, own[k] ? &*own[k] : nullptr, way, true) ||
            split;
  }
  return split;
}

bool RefineMergedBooleanOperands(TQGM_BasicMesh& merged, const TOutboxRecord& gridBox,
                                 float gridUnit) {
  return Refine(merged, BooleanRefinementLength(gridUnit), TOperandGrid{gridBox, gridUnit}, {});
}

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
