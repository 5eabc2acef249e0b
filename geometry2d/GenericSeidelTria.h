// Seidel's trapezoidation and triangulation of a generic planar graph: every line of the graph is
// threaded into a trapezoidal map with a query structure (point nodes, segment nodes and sinks),
// every bounded trapezoid whose low and high point are not the ends of one of its segments gets a
// diagonal, and the monotone mountains that result are cut into triangles by ear cutting. The
// diagonals go into the graph with the tag -1, the triangles into its triangle table as three
// line indices whose shared corners run counter-clockwise. Written once over a number-traits type
// and compiled per number type (NUSeidelTria, DSeidelTria, RSeidelTria).
//
// Every bounded face is triangulated: the insides of holes, and also pockets of the outer face
// that lie between lines above and below (a notch of a non-convex outline). Which triangles
// belong to a shape is the caller's decision, by the tags of the lines and points.
//
// Use: AssignGraph (a graph that keeps line data, whose lines meet only at common end points and
// whose points are all distinct), SetRandomOrder where the instance offers it, Triangulate; then
// read the graph. After an exception the object is only fit to be freed.
#pragma once

#include "geometry2d/GenericGraphContainer.h"
#include "geometry2d/PlanarElementHeaps.h"

#include "foundation/IntSLL.h"
#include "foundation/KorvaneException.h"
#include "foundation/Object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

// Raised by the triangulation of every number type.
class ESTria : public EKorvane {
public:
  using EKorvane::EKorvane;
};

inline constexpr uint8_t STriaPointNode = 1;
inline constexpr uint8_t STriaSegmentNode = 2;
inline constexpr uint8_t STriaSinkNode = 3;

// A node of the query structure. At a point node Child1 leads to what lies before the point and
// Child2 to what lies at or after it; at a segment node Child1 leads to the segment's positive
// side (above, or left of a vertical segment) and Child2 to its negative side.
struct TSTriaNode {
  uint8_t Kind;
  TSTriaNode* Child1;
  TSTriaNode* Child2;
  void* Data;  // the point, the line or the trapezoid
};

// Neighbour links come in lanes: t.After1.Before1 = t and t.After2.Before2 = t. After a point
// strictly between its segments, After1 lies above the point and After2 below it; when the lower
// segment ends at HighPoint the only neighbour is After1, when the upper one ends there After2.
template <class TNumber>
struct TSTriaTrapezoid {
  int32_t Index;
  uint8_t Lane;  // 1 or 2 while a segment passes above or below HighPoint
  TGCPoint<TNumber>* LowPoint;  // nil: unbounded
  TGCPoint<TNumber>* HighPoint;
  TGCLine* UpperSegment;
  TGCLine* LowerSegment;
  TSTriaTrapezoid* Before1;
  TSTriaTrapezoid* Before2;
  TSTriaTrapezoid* After1;
  TSTriaTrapezoid* After2;
  TSTriaNode* Sink;
};

inline constexpr uint8_t STriaRandomOrder = 0x01;
inline constexpr uint8_t STriaTrapezoidated = 0x08;
inline constexpr uint8_t STriaDiagonalsAdded = 0x20;
inline constexpr uint8_t STriaTriangulated = 0x40;
inline constexpr int32_t STriaTableGrowth = 256;

// The stream of 32-bit outputs of an MT19937 with a fixed seed, one per triangulation object, so
// that runs repeat and threads share nothing. Most graphs need fewer draws than the generator's
// state holds: those are read from a table made once, and a generator is seeded (and moved past
// the table) only for larger ones.
class TSTriaRandom {
public:
  static constexpr uint32_t Seed = std::mt19937::default_seed;

  uint32_t operator()();

private:
  size_t Drawn = 0;
  std::unique_ptr<std::mt19937> Generator;
};

// The random insertion order: for every i, a j drawn from the whole table (not from the part not
// yet visited) as the upper 32 bits of the next 32-bit output times n, and order[i], order[j]
// swapped.
void STriaShuffle(std::vector<int32_t>& order, TSTriaRandom& random);

template <class TTraits>
class TGenericSeidelTria : public TObject {
public:
  using TNumber = typename TTraits::TNumber;
  using TGraph = TGenericGraphContainer<TTraits>;
  using TPoint = TGCPoint<TNumber>;
  using TLineData = TGCLineData<TNumber>;
  using TTrapezoid = TSTriaTrapezoid<TNumber>;
  using TNodeHeap = TPlanarElementHeap<TSTriaNode>;
  using TTrapHeap = TPlanarElementHeap<TTrapezoid>;

  // Random order on, no graph.
  TGenericSeidelTria();
  ~TGenericSeidelTria() override;
  TGenericSeidelTria(const TGenericSeidelTria&) = delete;
  TGenericSeidelTria& operator=(const TGenericSeidelTria&) = delete;

  bool GetRandomOrder() const { return (Flags & STriaRandomOrder) != 0; }
  // A second graph drops everything of the first, every flag included (random order too).
  void AssignGraph(TGraph* graph);
  // Each stage runs the one before it when that has not run, and runs once per graph.
  void AddDiagonals();
  void Triangulate();
  // The first stage alone: the lines threaded into the map (AddDiagonals and Triangulate go on
  // from there). Then the chains of three lines that Triangulate would store as triangles were
  // the map left as it is, as line indices in the table's order. A face that is a triangle of
  // three lines with no point inside needs no diagonal and keeps its trapezoids: it comes out
  // as Triangulate stores it, and such faces in the order it stores them.
  void ThreadLines();
  template <class TFound>
  void ForEachWholeTriangle(TFound found) {
    for (int32_t i = 0; i < TrapezoidCount; ++i) {
      bool mirror;
      if (!FollowChain(Table[i], TrapezoidCount, mirror) || Chain.size() != 3) continue;
      if (mirror)
        found(Chain[0]->Index, Chain[2]->Index, Chain[1]->Index);
      else
        found(Chain[0]->Index, Chain[1]->Index, Chain[2]->Index);
    }
  }

  virtual int32_t CompareNumbers(const TNumber& a, const TNumber& b) = 0;
  // By X, then by Y.
  virtual int32_t ComparePoints(const TPoint* p, const TPoint* q);
  // Sign of (q.y - a.y)(b.x - a.x) - (q.x - a.x)(b.y - a.y), a and b the line's low and high
  // point: +1 on the positive side.
  virtual int32_t PointLineSide(const TPoint* q, const TGCLine* line) = 0;

  uint8_t GetFlags() const { return Flags; }
  // The high-water mark of trapezoid indices and the trapezoid of an index (nil when free).
  int32_t GetTrapezoidCount() const { return TrapezoidCount; }
  const TTrapezoid* GetTrapezoid(int32_t index) const { return Table[index]; }

protected:
  // Offered by the instances whose callers insert their lines in a meaningful order.
  void SetRandomOrder(bool value) {
    Flags = value ? (Flags | STriaRandomOrder) : (Flags & ~STriaRandomOrder);
  }
  const TLineData& Data(const TGCLine* line) const { return *Graph->LineData[line->Index]; }
  // Called at the end of AssignGraph, the new graph in place.
  virtual void GraphAssigned() {}

  TGraph* Graph = nullptr;

private:
  void Trapezoidate();
  TTrapezoid* NewTrapezoid();
  void FreeTrapezoid(TTrapezoid* t);
  TSTriaNode* NewNode();
  TSTriaNode* NewSink(TTrapezoid* t);
  void InsertSegment(TGCLine* s);
  TTrapezoid* LocateSegmentStart(const TGCLine* s);
  void CollectCrossedTrapezoids(const TGCLine* s);
  void SplitTrapezoids(TGCLine* s);
  void UpdateQueryStructure(TGCLine* s);
  // Turns the sink of crossed trapezoid i into a segment node over its upper and lower part.
  void MakeSegmentNode(TSTriaNode* node, TGCLine* s, size_t i);
  // The line of the graph between the two points (an existing one or a new diagonal).
  TGCLine* AddDiagonal(const TPoint* a, const TPoint* b);
  // Whether the trapezoid starts a monotone mountain, then in Chain its base and the other side
  // from the base's low point to its high point.
  bool FollowChain(const TTrapezoid* t, int32_t count, bool& mirror);
  void TriangulateMountain(const std::vector<TGCLine*>& chain, bool mirror);
  int32_t EmitTriangle(const TGCLine* s1, const TGCLine* s2, const TGCLine* s3, bool mirror);

  uint8_t Flags = STriaRandomOrder;
  TSTriaNode* Root = nullptr;
  TNodeHeap NodeHeap;
  int32_t TrapezoidCount = 0;
  std::vector<TTrapezoid*> Table;
  // Freed indices, reused first-freed-first.
  TIntSLL FreeIndices;
  TTrapHeap TrapHeap;
  TTrapezoid* PendingBefore = nullptr;
  TTrapezoid* PendingAfter = nullptr;
  std::vector<TTrapezoid*> UpperParts;
  std::vector<TTrapezoid*> LowerParts;
  std::vector<TTrapezoid*> Crossed;
  std::vector<TGCLine*> Stack;
  // The insertion order and a mountain's chain, kept from graph to graph.
  std::vector<int32_t> Order;
  std::vector<TGCLine*> Chain;
  TSTriaRandom Random;
};
