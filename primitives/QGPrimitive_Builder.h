// The mesh builders of the primitives. The simple builder turns triangles and quadrilaterals of
// existing nodes into faces with shared edges; the quad builder subdivides the sides of its
// quadrilaterals to a triangle length, shares the pieces between neighbours and fills each
// quadrilateral with a regular grid; the node curator merges positions closer than a tolerance.
// None of them owns the mesh.
#pragma once

#include "foundation/FastBuffers.h"
#include "foundation/KorvaneException.h"
#include "foundation/ElementHeap.h"
#include "foundation/RBTree.h"
#include "foundation/VectorTypes.h"
#include "mesh/QGM_Mesh.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class TConfigHandler;
class TQGM_BasicMesh;

// The default of the triangle cap, and its place in the settings.
inline constexpr int32_t QGPrimitive_DefaultMaxTriangleCount = 10000000;
inline constexpr const char* QGPrimitive_MaxTriangleGroup = "qgprimitives";
inline constexpr const char* QGPrimitive_MaxTriangleKey = "maxtrianglecount";
// The user's cap (settings group "qgprimitives", key "maxtrianglecount"), 10,000,000 unless set;
// the first call declares the setting and loads the user's value.
int32_t QGPrimitive_GetMaxTriangleCount();
int32_t QGPrimitive_GetMaxTriangleCount(TConfigHandler& config);

// Raised before anything is allocated when a mesh would exceed the triangle cap; the message is
// the translated text of QGPRIMITIVE_TOO_MANY_TRIANGLES with the count and the cap.
class EQGPrimitiveTooManyTriangles : public EKorvane {
public:
  EQGPrimitiveTooManyTriangles(double count, int64_t cap);
  double Count;
  int64_t Cap;
};

// Edges by unordered node pair: the first face on a pair makes the edge, the second takes it
// and removes the pair, so an edge is shared by at most two faces.
class TQGPrimitive_EdgeMatcher {
public:
  explicit TQGPrimitive_EdgeMatcher(TQGM_BasicMesh& mesh) : Mesh(mesh) {}
  TMeshEdgeRecord* Edge(TMeshNodeRecord* first, TMeshNodeRecord* second);
  TMeshFaceRecord* AddTriangle(TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c);

  struct PairHash {
    size_t operator()(const std::pair<TMeshNodeRecord*, TMeshNodeRecord*>& key) const;
  };

private:
  TQGM_BasicMesh& Mesh;
  std::unordered_map<std::pair<TMeshNodeRecord*, TMeshNodeRecord*>, TMeshEdgeRecord*, PairHash>
      Pending;
};

class TQGPrimitive_SimpleBuilder {
public:
  explicit TQGPrimitive_SimpleBuilder(TQGM_BasicMesh& mesh) : Mesh(mesh), Edges(mesh) {}
  // The corner order is the face's orientation.
  TMeshFaceRecord* AddTriangle(TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c);
  // (a, b, c) and (a, c, d): the diagonal runs from a to c.
  void AddQuad(TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c, TMeshNodeRecord* d);

private:
  TQGM_BasicMesh& Mesh;
  TQGPrimitive_EdgeMatcher Edges;
};

class TQGPrimitive_Builder {
public:
  // The cap is the user's setting unless one (0 or more) is given; never above 10^9.
  TQGPrimitive_Builder(TQGM_BasicMesh& mesh, float triangleLength, int64_t maxTriangleCount = -1);
  virtual ~TQGPrimitive_Builder();
  TQGPrimitive_Builder(const TQGPrimitive_Builder&) = delete;
  TQGPrimitive_Builder& operator=(const TQGPrimitive_Builder&) = delete;

  // Sides (a, b), (b, c), (c, d), (d, a).
  void AddQuad(TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c, TMeshNodeRecord* d);
  virtual void AddTriangleRecord(TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c);
  // Build, then every queued triangle into the mesh in order. A polygon that cannot be filled
  // raises "invalid polygon!" and a mesh over the cap EQGPrimitiveTooManyTriangles, before any
  // face is written.
  void Flush();
  // The triangles Flush would write; over the cap raises as Flush does. Shares the sides of
  // the polygons queued so far: queue nothing after it.
  double CountTriangles();

  const float TriangleLength;
  const int64_t MaxTriangleCount;

protected:
  struct TSideRecord;
  struct TCellRecord {
    TMeshNodeRecord* Node;
    TCellRecord* Next;
  };
  struct TPolygonRecord {
    int32_t CornerCount;
    TMeshNodeRecord* Corners[4];
    TSideRecord* Sides[4];
  };
  struct TSideRecord {
    TMeshNodeRecord* Node1;
    TMeshNodeRecord* Node2;
    TPolygonRecord* Polygon1;
    TPolygonRecord* Polygon2;
    // From the node next to Node2 towards Node1.
    TCellRecord* Nodes;
    int32_t InsertedCount;
    int32_t Pieces;
  };
  struct TTriangleRecord {
    TMeshNodeRecord* Nodes[3];
  };

  // Queues a polygon record of any corner count (at most four corners are kept), for
  // primitives that queue their own polygons.
  void AddPolygonRecord(int32_t cornerCount, TMeshNodeRecord* a, TMeshNodeRecord* b,
                        TMeshNodeRecord* c, TMeshNodeRecord* d);
  virtual void ShareEdges();
  virtual void SplitEdges();
  virtual void Build();
  virtual void TriangulateQuad(TPolygonRecord& polygon);
  virtual void TriangulateTriangle(TPolygonRecord& polygon);

  int32_t SideNodeCount(const TPolygonRecord& polygon, int32_t side) const;
  bool IsSideReversed(const TPolygonRecord& polygon, int32_t side) const;
  // The nodes of the side from corner side+1 back to corner side, both corners included.
  std::vector<TMeshNodeRecord*> CollectSideNodes(const TPolygonRecord& polygon,
                                                 int32_t side) const;

  TQGM_BasicMesh& Mesh;
  TGenericRecordBuffer Triangles;
  TGenericRecordBuffer Polygons;
  TGenericRecordBuffer Sides;
  TGenericRecordBuffer Cells;

private:
  void CheckPolygons() const;
  int32_t PiecesOf(const TSideRecord& side) const;
  bool Shared = false;
};

// An entry of the node curator's position set: the node's position copied beside it, so that a
// look-up reads one record per level of the tree instead of the tree node and the mesh node.
struct TQGPrimitive_CuratorPosition {
  float X;
  float Y;
  float Z;
  TMeshNodeRecord* Node;
};

class TQGPrimitive_CuratorHeap : public TElementHeap {
public:
  TQGPrimitive_CuratorHeap();
};

extern template class TRBTree<TQGPrimitive_CuratorPosition, TQGPrimitive_CuratorHeap>;

class TQGPrimitive_NodeCurator {
public:
  TQGPrimitive_NodeCurator(TQGM_BasicMesh& mesh, float tolerance);
  virtual ~TQGPrimitive_NodeCurator();
  TQGPrimitive_NodeCurator(const TQGPrimitive_NodeCurator&) = delete;
  TQGPrimitive_NodeCurator& operator=(const TQGPrimitive_NodeCurator&) = delete;

  // The node within the tolerance on every axis, or a new one at the position.
  virtual TMeshNodeRecord* GetNode(const TVector3f& position);
  virtual TMeshNodeRecord* FindNode(const TVector3f& position);
  virtual bool HasNode(const TVector3f& position);

private:
  // The position set: the order of the mesh's tolerance-keyed node set (the first axis, x, y,
  // z, whose difference reaches the tolerance decides), over entries that carry their position.
  // A look-up walks some twenty levels of a large tree; each level is one record, and both
  // children are fetched while the current one is compared.
  class TPositionTree : public TRBTree<TQGPrimitive_CuratorPosition, TQGPrimitive_CuratorHeap> {
  public:
    explicit TPositionTree(float tolerance);
    TMeshNodeRecord* Find(float x, float y, float z) const;
    bool Insert(TMeshNodeRecord* node);

  private:
    double Tolerance;
  };

  // A hash grid beside the position set that answers most look-ups without walking it: a
  // position with no stored node within the tolerance finds nothing, and one whose only such
  // node stands apart from its neighbours on every axis (see the source) finds that node, as
  // the walk would. Everything else walks the set.
  class TPositionIndex;

  TQGM_BasicMesh& Mesh;
  TPositionTree Positions;
  std::unique_ptr<TPositionIndex> Index;
};
