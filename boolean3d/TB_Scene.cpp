// Building the boolean scene: a graph deduplicates the collection's points, edges and planes in
// hash tables of indices, then hands its flat arrays to the scene, which every worker reads
// without locks.
#include "boolean3d/TB_Scene.h"

#include "mesh/QGM_MeshInformation.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

uint64_t MixBits(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

uint64_t PackPair(int32_t high, int32_t low) {
  return (uint64_t{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low);
}

struct PointKey {
  static uint64_t Hash(const TTB_Point& p) {
    return MixBits(PackPair(p.x, p.y) ^ MixBits(static_cast<uint32_t>(p.z)));
  }
  static bool Equal(const TTB_Point& a, const TTB_Point& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
};

struct PlaneKey {
  static uint64_t Hash(const TTB_Plane& p) {
    return MixBits(PackPair(p.Nx, p.Ny) ^ MixBits(PackPair(p.Nz, 0) ^ static_cast<uint64_t>(p.Offset)));
  }
  static bool Equal(const TTB_Plane& a, const TTB_Plane& b) { return TB_ComparePlanes(a, b) == 0; }
};

// An edge by its point indices, the lower one first.
struct EdgeKey {
  static uint64_t Hash(uint64_t key) { return MixBits(key); }
  static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};

// Distinct values numbered in the order they first came: an open-addressing table of indices
// into the value list (linear probing, at most half full). Nothing is allocated per value.
template <class Value, class Key>
class TNumberedSet {
public:
  // The number of the value, and whether it was new.
  std::pair<int32_t, bool> Add(const Value& value) {
    if (2 * (Values.size() + 1) > Slots.size()) Rehash(std::max<size_t>(64, 2 * Slots.size()));
    const size_t mask = Slots.size() - 1;
    for (size_t i = Key::Hash(value) & mask;; i = (i + 1) & mask) {
      const int32_t slot = Slots[i];
      if (slot < 0) {
        Slots[i] = static_cast<int32_t>(Values.size());
        Values.push_back(value);
        return {Slots[i], true};
      }
      if (Key::Equal(Values[slot], value)) return {slot, false};
    }
  }
  void Reserve(size_t count) {
    Values.reserve(count);
    size_t slots = 64;
    while (slots < 2 * count) slots *= 2;
    if (slots > Slots.size()) Rehash(slots);
  }

  std::vector<Value> Values;

private:
  void Rehash(size_t slotCount) {
    Slots.assign(slotCount, -1);
    const size_t mask = slotCount - 1;
    for (size_t n = 0; n < Values.size(); ++n) {
      size_t i = Key::Hash(Values[n]) & mask;
      while (Slots[i] >= 0) i = (i + 1) & mask;
      Slots[i] = static_cast<int32_t>(n);
    }
  }

  std::vector<int32_t> Slots;
};

struct TTB_GraphEdge {
  int32_t Lower;
  int32_t Higher;
  int32_t FirstPlane = -1;
  int32_t SecondPlane = -1;
};

struct TTB_GraphTriangle {
  int32_t Plane;
  int32_t Edges[3];
  int32_t Corners[3];
  TMeshFaceRecord* SourceFace;
  int32_t SourceFaceIndex;
};

// The deduplicating intermediate of the builder: points, edges and planes are numbered in the
// order they first appear.
class TTriangleCollectionGraph {
public:
  explicit TTriangleCollectionGraph(size_t triangleCount) {
    // A closed mesh has about half as many points and one and a half times as many edges as
    // triangles; every edge may bring an auxiliary plane.
    Points.Reserve(triangleCount / 2 + 8);
    EdgeKeys.Reserve(3 * triangleCount / 2 + 8);
    Edges.reserve(3 * triangleCount / 2 + 8);
    Planes.Reserve(triangleCount + 8);
    Triangles.reserve(triangleCount);
  }

  void AddTriangle(const TTB_CollectionTriangle* triangle) {
    if (triangle == nullptr) throw ETBException(5);
    const TTB_Triangle& t = triangle->Triangle;
    if (!TB_IsValidTriangle(t)) throw ETBException(1);
    TTB_GraphTriangle record;
    record.Corners[0] = Points.Add(t.A).first;
    record.Corners[1] = Points.Add(t.B).first;
    record.Corners[2] = Points.Add(t.C).first;
    record.Plane = Planes.Add(TB_PlaneFromTriangle(t)).first;
    for (int k = 0; k < 3; ++k) record.Edges[k] = AddEdge(record.Corners[k], record.Corners[(k + 1) % 3]);
    for (const int32_t edge : record.Edges) AttachPlane(record.Plane, edge);
    record.SourceFace = triangle->SourceFace;
    record.SourceFaceIndex = triangle->SourceFaceIndex;
    Triangles.push_back(record);
  }

  // Every edge that only one plane reached gets an auxiliary plane through it.
  void AddEdgePlanes() {
    for (size_t e = 0; e < Edges.size(); ++e) {
      const TTB_GraphEdge& edge = Edges[e];
      if (edge.FirstPlane < 0) throw ETBException(7);
      if (edge.SecondPlane >= 0) continue;
      const TTB_Plane plane = TB_EdgePlane(Planes.Values[edge.FirstPlane], Points.Values[edge.Lower],
                                           Points.Values[edge.Higher]);
      AttachPlane(Planes.Add(plane).first, static_cast<int32_t>(e));
    }
  }

  TNumberedSet<TTB_Point, PointKey> Points;
  TNumberedSet<TTB_Plane, PlaneKey> Planes;
  std::vector<TTB_GraphEdge> Edges;
  std::vector<TTB_GraphTriangle> Triangles;

private:
  int32_t AddEdge(int32_t a, int32_t b) {
    if (a == b) throw ETBException(4);
    if (a > b) std::swap(a, b);
    const auto [index, added] = EdgeKeys.Add(PackPair(a, b));
    if (added) Edges.push_back({a, b});
    return index;
  }

  // A third plane through a non-manifold edge is not recorded.
  void AttachPlane(int32_t planeIndex, int32_t edgeIndex) {
    TTB_GraphEdge& edge = Edges[edgeIndex];
    const TTB_Plane& plane = Planes.Values[planeIndex];
    if (!TB_PointOnPlane(plane, Points.Values[edge.Lower]) ||
        !TB_PointOnPlane(plane, Points.Values[edge.Higher]))
      throw ETBException(6);
    if (edge.FirstPlane < 0)
      edge.FirstPlane = planeIndex;
    else if (edge.SecondPlane < 0 && !TB_SameNormal(plane, Planes.Values[edge.FirstPlane]))
      edge.SecondPlane = planeIndex;
  }

  TNumberedSet<uint64_t, EdgeKey> EdgeKeys;
};

} // namespace

TTB_CollectionTriangle* TTB_TriangleCollection::AddTriangle(TTB_Point a, TTB_Point b, TTB_Point c,
                                                            TMeshFaceRecord* sourceFace,
                                                            int32_t sourceFaceIndex) {
  const TTB_Triangle t = TB_MakeTriangle(a, b, c);
  if (!TB_EdgesWithinLimit(t)) throw ETBException(2);
  if (!TB_NormalIsNonZero(t)) return nullptr;
  Triangles.push_back({t, sourceFace, sourceFaceIndex});
  return &Triangles.back();
}

TTB_Scene::TTB_Scene(int32_t planeCount, int32_t vertexCount, int32_t triangleCount)
    : Planes(planeCount), Vertices(vertexCount), Triangles(triangleCount),
      FirstTriangleOfPlane(planeCount, -1) {}

TTB_Scene::~TTB_Scene() = default;

TTB_ThreePlanePoint TTB_Scene::GetEndPointPlanes(const TTB_SceneTriangle& a,
                                                 const TTB_SceneTriangle& b,
                                                 int32_t edgeId) const {
  if (a.Plane == b.Plane) throw ETBException(13);
  int32_t edgePlane;
  if (edgeId >= 0 && edgeId <= 2)
    edgePlane = a.EdgePlanes[edgeId];
  else if (edgeId >= 3 && edgeId <= 5)
    edgePlane = b.EdgePlanes[edgeId - 3];
  else
    throw ETBException(11);
  return {&Planes[a.Plane], &Planes[b.Plane], &Planes[edgePlane]};
}

const TTB_SceneTriangle* TTB_Scene::GetFirstTriangleOfPlane(int32_t plane) const {
  const int32_t first = FirstTriangleOfPlane[plane];
  return first < 0 ? nullptr : &Triangles[first];
}

const TTB_SceneTriangle* TTB_Scene::GetNextTriangleOfPlane(const TTB_SceneTriangle& t) const {
  return t.Next < 0 ? nullptr : &Triangles[t.Next];
}

bool TTB_Scene::IsCanonicallyOriented(const TTB_SceneTriangle& triangle) const {
  const TTB_Normal64 n = TB_TriangleNormal(TB_MakeTriangle(
      Vertices[triangle.Corners[0]], Vertices[triangle.Corners[1]], Vertices[triangle.Corners[2]]));
  const int64_t first = n.X != 0 ? n.X : (n.Y != 0 ? n.Y : n.Z);
  return first > 0;
}

TQGM_MeshInformationHandler& TTB_Scene::GetInformationHandler() {
  if (!InformationHandler) InformationHandler = std::make_unique<TQGM_MeshInformationHandler>();
  return *InformationHandler;
}

void TTB_Scene::SetTriangleWeight(int32_t index, int32_t weight) {
  if (Weights.empty()) Weights.assign(Triangles.size(), 1);
  Weights[index] = weight;
}

int32_t TTB_Scene::GetTriangleWeight(int32_t index) const {
  return Weights.empty() ? 1 : Weights[index];
}

void TTB_Scene::BuildPlaneLists() {
  std::fill(FirstTriangleOfPlane.begin(), FirstTriangleOfPlane.end(), -1);
  for (TTB_SceneTriangle& t : Triangles) {
    t.Next = FirstTriangleOfPlane[t.Plane];
    FirstTriangleOfPlane[t.Plane] = t.Index;
  }
}

TTB_SceneBuilder::TTB_SceneBuilder(TTB_TriangleCollection* collection, bool ownsCollection)
    : Collection(collection), OwnedCollection(ownsCollection ? collection : nullptr) {}

TTB_SceneBuilder::~TTB_SceneBuilder() = default;

std::unique_ptr<TTB_Scene> TTB_SceneBuilder::ExtractScene() { return std::move(Scene); }

void TTB_SceneBuilder_Implementation::Build() {
  Scene.reset();
  TTriangleCollectionGraph graph(Collection != nullptr ? static_cast<size_t>(Collection->GetCount()) : 0);
  {
    // The collection goes when the graph has it, also when the graph raises.
    struct ReleaseCollection {
      TTB_SceneBuilder_Implementation& Builder;
      ~ReleaseCollection() {
        if (Builder.OwnedCollection) {
          Builder.OwnedCollection.reset();
          Builder.Collection = nullptr;
        }
      }
    } release{*this};
    if (Collection != nullptr)
      for (int32_t i = 0; i < Collection->GetCount(); ++i)
        graph.AddTriangle(&Collection->GetTriangle(i));
    graph.AddEdgePlanes();
  }

  // The triangles are appended below, not cleared first.
  auto scene = std::make_unique<TTB_Scene>(0, 0, 0);
  scene->Triangles.reserve(graph.Triangles.size());
  scene->Planes = std::move(graph.Planes.Values);
  scene->FirstTriangleOfPlane.assign(scene->Planes.size(), -1);
  scene->Vertices = std::move(graph.Points.Values);
  scene->Box = TIntBox3D{};
  for (const TTB_Point& point : scene->Vertices) ExtendIntBox3D(scene->Box, point);

  // Triangles by source face index. Collections come in that order as a rule, so the sort runs
  // only when some index repeats or falls.
  const std::vector<TTB_GraphTriangle>& triangles = graph.Triangles;
  std::vector<int32_t> order(triangles.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  const auto bySourceFace = [&](int32_t a, int32_t b) {
    return triangles[a].SourceFaceIndex < triangles[b].SourceFaceIndex;
  };
  const bool increasing =
      std::adjacent_find(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return !bySourceFace(a, b);
      }) == order.end();
  if (!increasing) std::sort(order.begin(), order.end(), bySourceFace);
  for (size_t i = 0; i < order.size(); ++i) {
    const TTB_GraphTriangle& source = triangles[order[i]];
    TTB_SceneTriangle& t = scene->Triangles.emplace_back();
    t.Index = static_cast<int32_t>(i);
    t.SourceFaceIndex = source.SourceFaceIndex;
    t.Plane = source.Plane;
    for (int k = 0; k < 3; ++k) {
      t.Corners[k] = source.Corners[k];
      const TTB_GraphEdge& edge = graph.Edges[source.Edges[k]];
      t.EdgePlanes[k] = edge.FirstPlane == source.Plane ? edge.SecondPlane : edge.FirstPlane;
    }
    t.SourceFace = source.SourceFace;
  }
  scene->BuildPlaneLists();
  Scene = std::move(scene);
}
