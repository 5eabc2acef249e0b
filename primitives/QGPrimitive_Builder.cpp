// The mesh builders of the primitives and the node curator.
#include "primitives/QGPrimitive_Builder.h"

#include "foundation/Config.h"
#include "foundation/HashMix.h"
#include "foundation/NumberText.h"
#include "foundation/RBTreeImpl.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"

#include <algorithm>
#include <cmath>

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

TQGPrimitive_NodeCurator::TQGPrimitive_NodeCurator(TQGM_BasicMesh& mesh, float tolerance)
    : Mesh(mesh), Positions(tolerance) {}

TQGPrimitive_NodeCurator::~TQGPrimitive_NodeCurator() = default;

TMeshNodeRecord* TQGPrimitive_NodeCurator::FindNode(const TVector3f& position) {
  return Positions.Find(position.x, position.y, position.z);
}

bool TQGPrimitive_NodeCurator::HasNode(const TVector3f& position) {
  return FindNode(position) != nullptr;
}

TMeshNodeRecord* TQGPrimitive_NodeCurator::GetNode(const TVector3f& position) {
  if (TMeshNodeRecord* node = FindNode(position)) return node;
  TMeshNodeRecord* node = NewNode(Mesh, position.x, position.y, position.z);
  if (!Positions.Insert(node)) throw EKorvane("Could not insert new Node in RB-Tree!");
  return node;
}
