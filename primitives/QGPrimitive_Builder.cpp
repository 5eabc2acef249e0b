// The mesh builders of the primitives and the node curator.
#include "primitives/QGPrimitive_Builder.h"

#include "foundation/Config.h"
#include "foundation/HashMix.h"
#include "foundation/LargeBlocks.h"
#include "foundation/NumberText.h"
#include "foundation/RBTreeImpl.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace {

constexpr int32_t RecordsPerBlock = 64;
// Above this the mesh's edge count would leave 32 bits, whatever the user set.
constexpr int64_t HardTriangleCap = 1000000000;

std::string CountText(double count) {
  if (!(count < 9.0e18)) return FloatToStr(count);
  return IntToStr(static_cast<int64_t>(count));
}

std::string TooManyTrianglesMessage(double count, int64_t cap) {
  std::string text = StringResources().GetString("QGPRIMITIVE_TOO_MANY_TRIANGLES");
  const std::string values[] = {CountText(count), IntToStr(cap)};
  for (const std::string& value : values) {
    const auto at = text.find("%s");
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
  }
  return text;
}

TMeshNodeRecord* NewNode(TQGM_BasicMesh& mesh, float x, float y, float z) {
  TMeshNodeRecord* node = mesh.AddNode();
  node->X = x;
  node->Y = y;
  node->Z = z;
  return node;
}

}  // namespace

int32_t QGPrimitive_GetMaxTriangleCount() { return QGPrimitive_GetMaxTriangleCount(ConfigHandler()); }

int32_t QGPrimitive_GetMaxTriangleCount(TConfigHandler& config) {
  // Declared on first use, and the user's stored value read then; saved with every group.
  if (!config.FindSetting(QGPrimitive_MaxTriangleGroup, QGPrimitive_MaxTriangleKey, false)) {
    config.RegisterDefault(QGPrimitive_MaxTriangleGroup, QGPrimitive_MaxTriangleKey,
                           IntToStr(QGPrimitive_DefaultMaxTriangleCount));
    config.LoadGroupByName(QGPrimitive_MaxTriangleGroup);
  }
  return config.GetInt(QGPrimitive_MaxTriangleGroup, QGPrimitive_MaxTriangleKey);
}

EQGPrimitiveTooManyTriangles::EQGPrimitiveTooManyTriangles(double count, int64_t cap)
    : EKorvane(TooManyTrianglesMessage(count, cap)), Count(count), Cap(cap) {}

// Edge matcher ----------------------------------------------------------------------------------

size_t TQGPrimitive_EdgeMatcher::PairHash::operator()(
    const std::pair<TMeshNodeRecord*, TMeshNodeRecord*>& key) const {
  const auto a = reinterpret_cast<uintptr_t>(key.first);
  const auto b = reinterpret_cast<uintptr_t>(key.second);
  return static_cast<size_t>(MixBits(a * 0x9E3779B97F4A7C15ULL ^ b));
}

TMeshEdgeRecord* TQGPrimitive_EdgeMatcher::Edge(TMeshNodeRecord* first, TMeshNodeRecord* second) {
  const auto key = first < second ? std::make_pair(first, second) : std::make_pair(second, first);
  const auto it = Pending.find(key);
  if (it != Pending.end()) {
    TMeshEdgeRecord* edge = it->second;
    Pending.erase(it);
    return edge;
  }
  TMeshEdgeRecord* edge = Mesh.AddEdge(first, second);
  Pending.emplace(key, edge);
  return edge;
}

TMeshFaceRecord* TQGPrimitive_EdgeMatcher::AddTriangle(TMeshNodeRecord* a, TMeshNodeRecord* b,
                                                       TMeshNodeRecord* c) {
  TMeshEdgeRecord* ab = Edge(a, b);
  TMeshEdgeRecord* bc = Edge(b, c);
  TMeshEdgeRecord* ca = Edge(c, a);
  return Mesh.AddFace(ab, bc, ca);
}

// Simple builder --------------------------------------------------------------------------------

TMeshFaceRecord* TQGPrimitive_SimpleBuilder::AddTriangle(TMeshNodeRecord* a, TMeshNodeRecord* b,
                                                         TMeshNodeRecord* c) {
  return Edges.AddTriangle(a, b, c);
}

void TQGPrimitive_SimpleBuilder::AddQuad(TMeshNodeRecord* a, TMeshNodeRecord* b,
                                         TMeshNodeRecord* c, TMeshNodeRecord* d) {
  AddTriangle(a, b, c);
  AddTriangle(a, c, d);
}

// Quad builder ----------------------------------------------------------------------------------

TQGPrimitive_Builder::TQGPrimitive_Builder(TQGM_BasicMesh& mesh, float triangleLength,
                                           int64_t maxTriangleCount)
    : TriangleLength(triangleLength),
      MaxTriangleCount(std::min(
          maxTriangleCount < 0 ? int64_t{QGPrimitive_GetMaxTriangleCount()} : maxTriangleCount,
          HardTriangleCap)),
      Mesh(mesh),
      Triangles(sizeof(TTriangleRecord), RecordsPerBlock),
      Polygons(sizeof(TPolygonRecord), RecordsPerBlock),
      Sides(sizeof(TSideRecord), RecordsPerBlock),
      Cells(sizeof(TCellRecord), RecordsPerBlock) {}

TQGPrimitive_Builder::~TQGPrimitive_Builder() = default;

void TQGPrimitive_Builder::AddQuad(TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c,
                                   TMeshNodeRecord* d) {
  AddPolygonRecord(4, a, b, c, d);
}

void TQGPrimitive_Builder::AddPolygonRecord(int32_t cornerCount, TMeshNodeRecord* a,
                                            TMeshNodeRecord* b, TMeshNodeRecord* c,
                                            TMeshNodeRecord* d) {
  auto* polygon = static_cast<TPolygonRecord*>(Polygons.NewRecord());
  polygon->CornerCount = cornerCount;
  polygon->Corners[0] = a;
  polygon->Corners[1] = b;
  polygon->Corners[2] = c;
  polygon->Corners[3] = d;
}

void TQGPrimitive_Builder::AddTriangleRecord(TMeshNodeRecord* a, TMeshNodeRecord* b,
                                             TMeshNodeRecord* c) {
  auto* triangle = static_cast<TTriangleRecord*>(Triangles.NewRecord());
  triangle->Nodes[0] = a;
  triangle->Nodes[1] = b;
  triangle->Nodes[2] = c;
}

void TQGPrimitive_Builder::CheckPolygons() const {
  // Before any side is shared: a record with more corners than it holds must not be walked.
  for (int32_t i = 0; i < Polygons.Count(); ++i) {
    const auto* polygon = static_cast<const TPolygonRecord*>(Polygons.GetRecord(i));
    if (polygon->CornerCount != 3 && polygon->CornerCount != 4)
      throw EKorvane("invalid polygon!");
  }
}

void TQGPrimitive_Builder::ShareEdges() {
  std::unordered_map<std::pair<TMeshNodeRecord*, TMeshNodeRecord*>, TSideRecord*,
                     TQGPrimitive_EdgeMatcher::PairHash>
      open;
  for (int32_t p = 0; p < Polygons.Count(); ++p) {
    auto* polygon = static_cast<TPolygonRecord*>(Polygons.GetRecord(p));
    const int32_t corners = polygon->CornerCount;
    for (int32_t i = 0; i < corners; ++i) {
      TMeshNodeRecord* from = polygon->Corners[i];
      TMeshNodeRecord* to = polygon->Corners[(i + 1) % corners];
      const auto key = from < to ? std::make_pair(from, to) : std::make_pair(to, from);
      const auto it = open.find(key);
      if (it != open.end()) {
        TSideRecord* side = it->second;
        open.erase(it);
        side->Polygon2 = polygon;
        polygon->Sides[i] = side;
        continue;
      }
      auto* side = static_cast<TSideRecord*>(Sides.NewRecord());
      side->Node1 = from;
      side->Node2 = to;
      side->Polygon1 = polygon;
      side->Polygon2 = nullptr;
      side->Nodes = nullptr;
      side->InsertedCount = 0;
      side->Pieces = PiecesOf(*side);
      polygon->Sides[i] = side;
      open.emplace(key, side);
    }
  }
}

int32_t TQGPrimitive_Builder::PiecesOf(const TSideRecord& side) const {
  const float dx = side.Node2->X - side.Node1->X;
  const float dy = side.Node2->Y - side.Node1->Y;
  const float dz = side.Node2->Z - side.Node1->Z;
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double pieces = std::ceil(static_cast<double>(length / TriangleLength));
  // An unbounded count (no or a negative triangle length) counts as over any cap.
  if (!(pieces < 2147483647.0)) return INT32_MAX;
  return pieces < 1.0 ? 1 : static_cast<int32_t>(pieces);
}

double TQGPrimitive_Builder::CountTriangles() {
  CheckPolygons();
  if (!Shared) {
    ShareEdges();
    Shared = true;
  }
  double count = Triangles.Count();
  for (int32_t p = 0; p < Polygons.Count(); ++p) {
    const auto* polygon = static_cast<const TPolygonRecord*>(Polygons.GetRecord(p));
    if (polygon->CornerCount == 3)
      count += 1.0;
    else
      count += 2.0 * polygon->Sides[0]->Pieces * polygon->Sides[1]->Pieces;
  }
  if (count > static_cast<double>(MaxTriangleCount))
    throw EQGPrimitiveTooManyTriangles(count, MaxTriangleCount);
  return count;
}

void TQGPrimitive_Builder::SplitEdges() {
  for (int32_t s = 0; s < Sides.Count(); ++s) {
    auto* side = static_cast<TSideRecord*>(Sides.GetRecord(s));
    const int32_t n = side->Pieces;
    if (n < 2) continue;
    const TMeshNodeRecord a = *side->Node1;
    const TMeshNodeRecord b = *side->Node2;
    for (int32_t j = 1; j < n; ++j) {
      const float f = static_cast<float>(j) / static_cast<float>(n);
      TMeshNodeRecord* node =
          NewNode(Mesh, a.X + (b.X - a.X) * f, a.Y + (b.Y - a.Y) * f, a.Z + (b.Z - a.Z) * f);
      auto* cell = static_cast<TCellRecord*>(Cells.NewRecord());
      cell->Node = node;
      cell->Next = side->Nodes;
      side->Nodes = cell;
      ++side->InsertedCount;
    }
  }
}

void TQGPrimitive_Builder::Build() {
  // The count is known from the sides alone, so an oversized mesh is refused before a single
  // node is inserted.
  CountTriangles();
  SplitEdges();
  for (int32_t p = 0; p < Polygons.Count(); ++p) {
    auto* polygon = static_cast<TPolygonRecord*>(Polygons.GetRecord(p));
    if (polygon->CornerCount == 3)
      TriangulateTriangle(*polygon);
    else if (polygon->CornerCount == 4)
      TriangulateQuad(*polygon);
    else
      throw EKorvane("invalid polygon!");
  }
}

void TQGPrimitive_Builder::Flush() {
  Build();
  TQGPrimitive_EdgeMatcher edges(Mesh);
  for (int32_t t = 0; t < Triangles.Count(); ++t) {
    const auto* triangle = static_cast<const TTriangleRecord*>(Triangles.GetRecord(t));
    edges.AddTriangle(triangle->Nodes[0], triangle->Nodes[1], triangle->Nodes[2]);
  }
}

int32_t TQGPrimitive_Builder::SideNodeCount(const TPolygonRecord& polygon, int32_t side) const {
  return polygon.Sides[side]->InsertedCount + 2;
}

bool TQGPrimitive_Builder::IsSideReversed(const TPolygonRecord& polygon, int32_t side) const {
  const TSideRecord* record = polygon.Sides[side];
  return record->Node1 == polygon.Corners[(side + 1) % polygon.CornerCount] &&
         record->Node2 == polygon.Corners[side];
}

std::vector<TMeshNodeRecord*> TQGPrimitive_Builder::CollectSideNodes(const TPolygonRecord& polygon,
                                                                    int32_t side) const {
  const TSideRecord* record = polygon.Sides[side];
  // The record's list runs from Node2 towards Node1.
  std::vector<TMeshNodeRecord*> nodes;
  nodes.reserve(record->InsertedCount + 2);
  nodes.push_back(record->Node2);
  for (const TCellRecord* cell = record->Nodes; cell; cell = cell->Next) nodes.push_back(cell->Node);
  nodes.push_back(record->Node1);
  // Now from Node2 to Node1; wanted from corner side+1 to corner side.
  if (IsSideReversed(polygon, side)) std::reverse(nodes.begin(), nodes.end());
  return nodes;
}

void TQGPrimitive_Builder::TriangulateQuad(TPolygonRecord& polygon) {
  const int32_t m = SideNodeCount(polygon, 0);
  const int32_t k = SideNodeCount(polygon, 1);
  // Opposite sides with different counts leave no regular grid to fill.
  if (SideNodeCount(polygon, 2) != m || SideNodeCount(polygon, 3) != k)
    throw EKorvane("invalid polygon!");

  std::vector<TMeshNodeRecord*> grid(static_cast<size_t>(m) * k, nullptr);
  auto at = [&](int32_t i, int32_t j) -> TMeshNodeRecord*& {
    return grid[static_cast<size_t>(i) * k + j];
  };
  const auto side0 = CollectSideNodes(polygon, 0);  // N1 .. N0
  const auto side1 = CollectSideNodes(polygon, 1);  // N2 .. N1
  const auto side2 = CollectSideNodes(polygon, 2);  // N3 .. N2
  const auto side3 = CollectSideNodes(polygon, 3);  // N0 .. N3
  for (int32_t i = 0; i < m; ++i) at(i, 0) = side0[m - 1 - i];
  for (int32_t j = 0; j < k; ++j) at(m - 1, j) = side1[k - 1 - j];
  for (int32_t i = 0; i < m; ++i) at(i, k - 1) = side2[i];
  for (int32_t j = 0; j < k; ++j) at(0, j) = side3[j];

  const TMeshNodeRecord n0 = *polygon.Corners[0];
  const TMeshNodeRecord n1 = *polygon.Corners[1];
  const TMeshNodeRecord n2 = *polygon.Corners[2];
  const TMeshNodeRecord n3 = *polygon.Corners[3];
  for (int32_t i = 1; i < m - 1; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(m - 1);
    for (int32_t j = 1; j < k - 1; ++j) {
      const float v = static_cast<float>(j) / static_cast<float>(k - 1);
      const float w0 = (1.0f - u) * (1.0f - v);
      const float w1 = u * (1.0f - v);
      const float w2 = u * v;
      const float w3 = (1.0f - u) * v;
      at(i, j) = NewNode(Mesh, w0 * n0.X + w1 * n1.X + w2 * n2.X + w3 * n3.X,
                         w0 * n0.Y + w1 * n1.Y + w2 * n2.Y + w3 * n3.Y,
                         w0 * n0.Z + w1 * n1.Z + w2 * n2.Z + w3 * n3.Z);
    }
  }

  for (int32_t i = 0; i < m - 1; ++i) {
    for (int32_t j = 0; j < k - 1; ++j) {
      AddTriangleRecord(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      AddTriangleRecord(at(i + 1, j + 1), at(i, j + 1), at(i, j));
    }
  }
}

void TQGPrimitive_Builder::TriangulateTriangle(TPolygonRecord& polygon) {
  AddTriangleRecord(polygon.Corners[0], polygon.Corners[1], polygon.Corners[2]);
}

// Node curator ----------------------------------------------------------------------------------

template class TRBTree<TQGPrimitive_CuratorPosition, TQGPrimitive_CuratorHeap>;

namespace {

// The first axis, in the order x, y, z, whose difference reaches the tolerance decides;
// differences in double, and a NaN is never within the tolerance (the order of the position set).
int ComparePositions(float x, float y, float z, const TQGPrimitive_CuratorPosition& stored,
                     double tolerance) {
  const float a[3] = {x, y, z};
  const float b[3] = {stored.X, stored.Y, stored.Z};
  for (int axis = 0; axis < 3; ++axis) {
    const double d = static_cast<double>(a[axis]) - static_cast<double>(b[axis]);
    if (!(std::fabs(d) < tolerance)) return a[axis] > b[axis] ? 1 : -1;
  }
  return 0;
}

}  // namespace

// Large blocks: the nodes of one build lie close together.
TQGPrimitive_CuratorHeap::TQGPrimitive_CuratorHeap()
    : TElementHeap(sizeof(TRBTreeNode<TQGPrimitive_CuratorPosition>), 4096) {}

TQGPrimitive_NodeCurator::TPositionTree::TPositionTree(float tolerance)
    : TRBTree(
          [this](const TQGPrimitive_CuratorPosition& a, const TQGPrimitive_CuratorPosition& b) {
            return ComparePositions(a.X, a.Y, a.Z, b, Tolerance);
          },
          nullptr),
      Tolerance(tolerance) {}

TMeshNodeRecord* TQGPrimitive_NodeCurator::TPositionTree::Find(float x, float y, float z) const {
  const double tolerance = Tolerance;
  const TNode* sentinel = GetSentinel();
  for (const TNode* node = GetRoot(); node != sentinel;) {
    __builtin_prefetch(node->Left);
    __builtin_prefetch(node->Right);
    const int c = ComparePositions(x, y, z, node->Item, tolerance);
    if (c == 0) return node->Item.Node;
    node = c < 0 ? node->Left : node->Right;
  }
  return nullptr;
}

bool TQGPrimitive_NodeCurator::TPositionTree::Insert(TMeshNodeRecord* node) {
  const double tolerance = Tolerance;
  TNode* stored = nullptr;
  return InsertWith(TQGPrimitive_CuratorPosition{node->X, node->Y, node->Z, node},
                    [tolerance](const TQGPrimitive_CuratorPosition& item,
                                const TQGPrimitive_CuratorPosition& other) {
                      return ComparePositions(item.X, item.Y, item.Z, other, tolerance);
                    },
                    stored);
}

namespace {

// A zero-filled array of plain records whose slots are read in random order: from a megabyte
// on, mapped on its own and asked for as large pages, which spare the address cache.
template <class T>
class TSlotArray {
public:
  TSlotArray() = default;
  explicit TSlotArray(size_t count) : Count(count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (Bytes() >= largeblocks::LargeBlock) {
      Data = static_cast<T*>(largeblocks::MapLarge(Bytes()));
      Mapped = true;
    } else {
      Data = static_cast<T*>(std::calloc(count, sizeof(T)));
    }
    if (Data == nullptr) throw std::bad_alloc();
  }
  ~TSlotArray() { Release(); }
  TSlotArray(const TSlotArray&) = delete;
  TSlotArray& operator=(const TSlotArray&) = delete;
  void Swap(TSlotArray& other) noexcept {
    std::swap(Data, other.Data);
    std::swap(Count, other.Count);
    std::swap(Mapped, other.Mapped);
  }
  void Clear() {
    TSlotArray empty;
    Swap(empty);
  }
  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  T& operator[](size_t i) { return Data[i]; }
  const T& operator[](size_t i) const { return Data[i]; }
  const T* begin() const { return Data; }
  const T* end() const { return Data + Count; }

private:
  size_t Bytes() const { return Count * sizeof(T); }
  void Release() {
    if (Data == nullptr) return;
    if (Mapped)
      largeblocks::UnmapLarge(Data, Bytes());
    else
      std::free(Data);
    Data = nullptr;
  }
  T* Data = nullptr;
  size_t Count = 0;
  bool Mapped = false;
};

}  // namespace

// Why the grid may answer for the walk. Call two stored positions apart on an axis when their
// coordinates there are equal or differ by at least `Apart` (2.5 tolerances). Say a stored
// position q stands apart when, on x, every stored position is apart from it; on y, every one
// with q's x; on z, every one with q's x and y, none sharing all three. Then the comparison
// with q orders any two stored positions as the set does (a < b gives never a > q > b), so the
// set's in-order sequence holds everything below q before q and everything above after it,
// however intransitive the comparison is elsewhere (an insertion keeps this and a rotation keeps
// the sequence). A position p within the tolerance of q compares with every other stored
// position exactly as q does, since no bound of a tolerance lies between them; the walk for p
// therefore descends towards q and stops there. Being apart only ever ends as positions are
// added, so it is tracked per axis and never restored.
class TQGPrimitive_NodeCurator::TPositionIndex {
public:
  enum class TAnswer { Nothing, Found, Walk };

  explicit TPositionIndex(double tolerance)
      : Tolerance(tolerance),
        Apart(2.5 * tolerance),
        Reach(4.0 * tolerance),
        PerCell(1.0 / (64.0 * tolerance)),
        PerBucket(1.0 / Apart),
        Disabled(!(tolerance > 0) || !std::isfinite(64.0 * tolerance)) {}

  TAnswer Find(float x, float y, float z, TMeshNodeRecord*& node) {
    // A probe on the same line along z as the one before follows nearly the same path through
    // the set, whose records are then still in the cache: the walk is cheaper than a grid slot.
    const bool sameLine = std::fabs(static_cast<double>(x) - LastX) < Tolerance &&
                          std::fabs(static_cast<double>(y) - LastY) < Tolerance;
    LastX = x;
    LastY = y;
    if (sameLine || Disabled || !Usable(x) || !Usable(y) || !Usable(z)) return TAnswer::Walk;
    const double p[3] = {x, y, z};
    int64_t lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
      lo[axis] = CellOf(p[axis] - Reach);
      hi[axis] = CellOf(p[axis] + Reach);
    }
    // Every stored position within reach of p (the tolerance, then Apart around the one found).
    const TEntry* nearby[8];
    int nearbyCount = 0;
    const TEntry* candidate = nullptr;
    int candidates = 0;
    for (int64_t cx = lo[0]; cx <= hi[0]; ++cx)
      for (int64_t cy = lo[1]; cy <= hi[1]; ++cy)
        for (int64_t cz = lo[2]; cz <= hi[2]; ++cz) {
          const uint64_t mask = Cells.size() - 1;
          for (uint64_t i = CellHash(cx, cy, cz) & mask; Cells[i].Node != nullptr;
               i = (i + 1) & mask) {
            const TEntry& entry = Cells[i];
            if (!Within(entry, p, Reach)) continue;
            if (CellOf(entry.X) != cx || CellOf(entry.Y) != cy || CellOf(entry.Z) != cz)
              continue;
            if (nearbyCount == 8) return TAnswer::Walk;
            nearby[nearbyCount++] = &entry;
            if (Within(entry, p, Tolerance)) {
              candidate = &entry;
              ++candidates;
            }
          }
        }
    if (candidates == 0) {
      node = nullptr;
      return TAnswer::Nothing;
    }
    if (candidates > 1) return TAnswer::Walk;
    const double q[3] = {candidate->X, candidate->Y, candidate->Z};
    for (int k = 0; k < nearbyCount; ++k)
      if (nearby[k] != candidate && Within(*nearby[k], q, Apart)) return TAnswer::Walk;
    if (!Alone(AxisX, XKey(candidate->X))) return TAnswer::Walk;
    if (!Alone(AxisY, YKey(candidate->X, candidate->Y))) return TAnswer::Walk;
    node = candidate->Node;
    return TAnswer::Found;
  }

  // A position out of the grid's range, or memory running out, leaves every later look-up to
  // the set, which holds the node already.
  void Insert(TMeshNodeRecord* node) {
    if (Disabled) return;
    if (!Usable(node->X) || !Usable(node->Y) || !Usable(node->Z)) {
      Disable();
      return;
    }
    try {
      if ((CellCount + 1) * 2 > Cells.size()) Grow();
      Place(Cells, TEntry{node->X, node->Y, node->Z, 0, node});
      ++CellCount;
      Mark(AxisX, XKey(node->X), node->X);
      Mark(AxisY, YKey(node->X, node->Y), node->Y);
    } catch (const std::bad_alloc&) {
      Disable();
    }
  }

private:
  void Disable() {
    Disabled = true;
    Cells.Clear();
    AxisX.Slots.Clear();
    AxisY.Slots.Clear();
  }

  struct TEntry {
    float X, Y, Z;
    uint32_t Unused;
    TMeshNodeRecord* Node;  // nil in an empty slot
  };
  // A bucket of `Apart` on one axis: the first coordinate seen in it, and whether any other
  // coordinate lies in it or in a neighbouring bucket.
  struct TAxisSlot {
    uint64_t Key;
    float Value;
    uint32_t State;  // 0 empty, 1 one coordinate, 2 crowded
  };
  struct TAxisTable {
    TSlotArray<TAxisSlot> Slots;
    size_t Count = 0;
  };

  bool Usable(float value) const {
    return std::isfinite(value) && std::fabs(static_cast<double>(value)) < Apart * 1073741824.0;
  }
  static int64_t Floor(double value) {
    const auto truncated = static_cast<int64_t>(value);
    return truncated > value ? truncated - 1 : truncated;
  }
  int64_t CellOf(double value) const { return Floor(value * PerCell); }
  int64_t BucketOf(float value) const { return Floor(static_cast<double>(value) * PerBucket); }
  static uint64_t CellHash(int64_t cx, int64_t cy, int64_t cz) {
    return MixBits(static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ULL ^
                   static_cast<uint64_t>(cy) * 0xC2B2AE3D27D4EB4FULL ^
                   static_cast<uint64_t>(cz));
  }
  // The x bucket; y buckets are counted per x value (-0 and 0 being the same value).
  uint64_t XKey(float x) const { return static_cast<uint32_t>(BucketOf(x)); }
  uint64_t YKey(float x, float y) const {
    uint32_t bits = 0;
    if (x != 0.0f) std::memcpy(&bits, &x, sizeof bits);
    return (static_cast<uint64_t>(bits) << 32) | static_cast<uint32_t>(BucketOf(y));
  }
  static uint64_t Neighbour(uint64_t key, int step) {
    // The bucket is the low 32 bits; the x value above it stays.
    const uint32_t bucket = static_cast<uint32_t>(key) + static_cast<uint32_t>(step);
    return (key & 0xFFFFFFFF00000000ULL) | bucket;
  }
  bool Within(const TEntry& entry, const double* p, double reach) const {
    return std::fabs(entry.X - p[0]) < reach && std::fabs(entry.Y - p[1]) < reach &&
           std::fabs(entry.Z - p[2]) < reach;
  }

  void Place(TSlotArray<TEntry>& cells, const TEntry& entry) const {
    const uint64_t mask = cells.size() - 1;
    uint64_t i = CellHash(CellOf(entry.X), CellOf(entry.Y), CellOf(entry.Z)) & mask;
    while (cells[i].Node != nullptr) i = (i + 1) & mask;
    cells[i] = entry;
  }
  void Grow() {
    TSlotArray<TEntry> cells(std::max<size_t>(1024, Cells.size() * 2));
    for (const TEntry& entry : Cells)
      if (entry.Node != nullptr) Place(cells, entry);
    Cells.Swap(cells);
  }

  static TAxisSlot* Slot(TAxisTable& table, uint64_t key, bool create) {
    if (create && (table.Count + 1) * 2 > table.Slots.size()) {
      TSlotArray<TAxisSlot> slots(std::max<size_t>(256, table.Slots.size() * 2));
      const uint64_t mask = slots.size() - 1;
      for (const TAxisSlot& slot : table.Slots) {
        if (slot.State == 0) continue;
        uint64_t i = MixBits(slot.Key) & mask;
        while (slots[i].State != 0) i = (i + 1) & mask;
        slots[i] = slot;
      }
      table.Slots.Swap(slots);
    }
    if (table.Slots.empty()) return nullptr;
    const uint64_t mask = table.Slots.size() - 1;
    uint64_t i = MixBits(key) & mask;
    for (; table.Slots[i].State != 0; i = (i + 1) & mask)
      if (table.Slots[i].Key == key) return &table.Slots[i];
    if (!create) return nullptr;
    ++table.Count;
    table.Slots[i].Key = key;
    return &table.Slots[i];
  }
  static bool Alone(const TAxisTable& table, uint64_t key) {
    if (table.Slots.empty()) return false;
    const uint64_t mask = table.Slots.size() - 1;
    for (uint64_t i = MixBits(key) & mask; table.Slots[i].State != 0; i = (i + 1) & mask)
      if (table.Slots[i].Key == key) return table.Slots[i].State == 1;
    return false;
  }
  // Enters a coordinate into its bucket; a second value there, or any value in a neighbouring
  // bucket, crowds both.
  static void Mark(TAxisTable& table, uint64_t key, float value) {
    TAxisSlot* slot = Slot(table, key, true);
    if (slot->State == 0) {
      slot->Value = value;
      slot->State = 1;
    } else if (slot->Value != value) {
      slot->State = 2;
    }
    bool crowded = false;
    for (const int step : {-1, 1})
      if (TAxisSlot* other = Slot(table, Neighbour(key, step), false)) {
        other->State = 2;
        crowded = true;
      }
    if (crowded) slot->State = 2;
  }

  const double Tolerance;
  const double Apart;
  const double Reach;
  const double PerCell;
  const double PerBucket;
  bool Disabled;
  TSlotArray<TEntry> Cells{1024};
  size_t CellCount = 0;
  double LastX = std::numeric_limits<double>::quiet_NaN();
  double LastY = std::numeric_limits<double>::quiet_NaN();
  TAxisTable AxisX;
  TAxisTable AxisY;
};

TQGPrimitive_NodeCurator::TQGPrimitive_NodeCurator(TQGM_BasicMesh& mesh, float tolerance)
    : Mesh(mesh), Positions(tolerance), Index(std::make_unique<TPositionIndex>(tolerance)) {}

TQGPrimitive_NodeCurator::~TQGPrimitive_NodeCurator() = default;

TMeshNodeRecord* TQGPrimitive_NodeCurator::FindNode(const TVector3f& position) {
  TMeshNodeRecord* node = nullptr;
  switch (Index->Find(position.x, position.y, position.z, node)) {
    case TPositionIndex::TAnswer::Nothing:
      return nullptr;
    case TPositionIndex::TAnswer::Found:
      return node;
    case TPositionIndex::TAnswer::Walk:
      break;
  }
  return Positions.Find(position.x, position.y, position.z);
}

bool TQGPrimitive_NodeCurator::HasNode(const TVector3f& position) {
  return FindNode(position) != nullptr;
}

TMeshNodeRecord* TQGPrimitive_NodeCurator::GetNode(const TVector3f& position) {
  if (TMeshNodeRecord* node = FindNode(position)) return node;
  TMeshNodeRecord* node = NewNode(Mesh, position.x, position.y, position.z);
  if (!Positions.Insert(node)) throw EKorvane("Could not insert new Node in RB-Tree!");
  Index->Insert(node);
  return node;
}
