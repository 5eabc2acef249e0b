// Building the boolean scene: a graph deduplicates the collection's points, edges and planes,
// then the scene copies them into flat arrays that every worker reads without locks.
#include "boolean3d/TB_Scene.h"

#include "mesh/QGM_MeshInformation.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace {

struct TTB_GraphPoint {
  TTB_Point Point;
  int32_t Index;
};

struct TTB_GraphPlane {
  TTB_Plane Plane;
  int32_t Index;
};

struct TTB_GraphEdge {
  TTB_GraphPoint* Lower;
  TTB_GraphPoint* Higher;
  int32_t Index;
  TTB_GraphPlane* FirstPlane;
  TTB_GraphPlane* SecondPlane;
};

struct TTB_GraphTriangle {
  TTB_GraphPlane* Plane;
  TTB_GraphEdge* Edges[3];
  TMeshFaceRecord* SourceFace;
  int32_t SourceFaceIndex;
};

struct PointOrder {
  bool operator()(const TTB_Point& a, const TTB_Point& b) const {
    return CompareIntPoints3D(a, b) < 0;
  }
};

struct PlaneOrder {
  bool operator()(const TTB_Plane& a, const TTB_Plane& b) const {
    return TB_ComparePlanes(a, b) < 0;
  }
};

// The deduplicating intermediate of the builder. Records never move (deques grow in blocks),
// so the maps and the records point at each other.
class TTriangleCollectionGraph {
public:
  void AddTriangle(const TTB_CollectionTriangle* triangle) {
    if (triangle == nullptr) throw ETBException(5);
    const TTB_Triangle& t = triangle->Triangle;
    if (!TB_IsValidTriangle(t)) throw ETBException(1);
    TTB_GraphPoint* corners[3] = {AddPoint(t.A), AddPoint(t.B), AddPoint(t.C)};
    TTB_GraphPlane* plane = AddPlane(TB_PlaneFromTriangle(t));
    TTB_GraphEdge* edges[3];
    for (int k = 0; k < 3; ++k) edges[k] = AddEdge(corners[k], corners[(k + 1) % 3]);
    for (TTB_GraphEdge* edge : edges) AttachPlane(plane, edge);
    Triangles.push_back(
        {plane, {edges[0], edges[1], edges[2]}, triangle->SourceFace, triangle->SourceFaceIndex});
  }

  // Every edge that only one plane reached gets an auxiliary plane through it.
  void AddEdgePlanes() {
    for (TTB_GraphEdge& edge : Edges) {
      if (edge.FirstPlane == nullptr) throw ETBException(7);
      if (edge.SecondPlane != nullptr) continue;
      AttachPlane(AddPlane(TB_EdgePlane(edge.FirstPlane->Plane, edge.Lower->Point,
                                        edge.Higher->Point)),
                  &edge);
    }
  }

  // The corners in the order the triangle had, recovered from its first two edges.
  static std::array<const TTB_GraphPoint*, 3> GetTriangleCorners(const TTB_GraphTriangle& t) {
    const TTB_GraphEdge& e0 = *t.Edges[0];
    const TTB_GraphEdge& e1 = *t.Edges[1];
    if (e0.Higher == e1.Lower) return {e0.Lower, e0.Higher, e1.Higher};
    if (e0.Higher == e1.Higher) return {e0.Lower, e0.Higher, e1.Lower};
    if (e0.Lower == e1.Lower) return {e0.Higher, e0.Lower, e1.Higher};
    return {e0.Higher, e0.Lower, e1.Lower};
  }

  std::deque<TTB_GraphPoint> Points;
  std::deque<TTB_GraphEdge> Edges;
  std::deque<TTB_GraphPlane> Planes;
  std::deque<TTB_GraphTriangle> Triangles;

private:
  TTB_GraphPoint* AddPoint(TTB_Point p) {
    const auto [it, added] = PointMap.try_emplace(p, nullptr);
    if (added) {
      Points.push_back({p, static_cast<int32_t>(Points.size())});
      it->second = &Points.back();
    }
    return it->second;
  }

  TTB_GraphPlane* AddPlane(const TTB_Plane& plane) {
    const auto [it, added] = PlaneMap.try_emplace(plane, nullptr);
    if (added) {
      Planes.push_back({plane, static_cast<int32_t>(Planes.size())});
      it->second = &Planes.back();
    }
    return it->second;
  }

  TTB_GraphEdge* AddEdge(TTB_GraphPoint* a, TTB_GraphPoint* b) {
    if (a == nullptr || b == nullptr) throw ETBException(5);
    if (a == b) throw ETBException(4);
    if (a->Index > b->Index) std::swap(a, b);
    const auto [it, added] = EdgeMap.try_emplace({a->Index, b->Index}, nullptr);
    if (added) {
      Edges.push_back({a, b, static_cast<int32_t>(Edges.size()), nullptr, nullptr});
      it->second = &Edges.back();
    }
    return it->second;
  }

  // A third plane through a non-manifold edge is not recorded.
  static void AttachPlane(TTB_GraphPlane* plane, TTB_GraphEdge* edge) {
    if (plane == nullptr || edge == nullptr) throw ETBException(5);
    if (!TB_PointOnPlane(plane->Plane, edge->Lower->Point) ||
        !TB_PointOnPlane(plane->Plane, edge->Higher->Point))
      throw ETBException(6);
    if (edge->FirstPlane == nullptr)
      edge->FirstPlane = plane;
    else if (edge->SecondPlane == nullptr && !TB_SameNormal(plane->Plane, edge->FirstPlane->Plane))
      edge->SecondPlane = plane;
  }

  std::map<TTB_Point, TTB_GraphPoint*, PointOrder> PointMap;
  std::map<std::pair<int32_t, int32_t>, TTB_GraphEdge*> EdgeMap;
  std::map<TTB_Plane, TTB_GraphPlane*, PlaneOrder> PlaneMap;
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
  TTriangleCollectionGraph graph;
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

  auto scene = std::make_unique<TTB_Scene>(static_cast<int32_t>(graph.Planes.size()),
                                           static_cast<int32_t>(graph.Points.size()),
                                           static_cast<int32_t>(graph.Triangles.size()));
  for (const TTB_GraphPlane& plane : graph.Planes) scene->Planes[plane.Index] = plane.Plane;
  scene->Box = TIntBox3D{};
  for (const TTB_GraphPoint& point : graph.Points) {
    scene->Vertices[point.Index] = point.Point;
    ExtendIntBox3D(scene->Box, point.Point);
  }

  std::vector<const TTB_GraphTriangle*> sorted;
  sorted.reserve(graph.Triangles.size());
  for (const TTB_GraphTriangle& t : graph.Triangles) sorted.push_back(&t);
  std::sort(sorted.begin(), sorted.end(), [](const TTB_GraphTriangle* a, const TTB_GraphTriangle* b) {
    return a->SourceFaceIndex < b->SourceFaceIndex;
  });
  for (size_t i = 0; i < sorted.size(); ++i) {
    const TTB_GraphTriangle& source = *sorted[i];
    TTB_SceneTriangle& t = scene->Triangles[i];
    t.Index = static_cast<int32_t>(i);
    t.SourceFaceIndex = source.SourceFaceIndex;
    t.Plane = source.Plane->Index;
    const auto corners = TTriangleCollectionGraph::GetTriangleCorners(source);
    for (int k = 0; k < 3; ++k) {
      t.Corners[k] = corners[k]->Index;
      const TTB_GraphEdge& edge = *source.Edges[k];
      t.EdgePlanes[k] =
          edge.FirstPlane == source.Plane ? edge.SecondPlane->Index : edge.FirstPlane->Index;
    }
    t.SourceFace = source.SourceFace;
  }
  scene->BuildPlaneLists();
  Scene = std::move(scene);
}
