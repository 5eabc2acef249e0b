// Exact plane sweep over a generic planar graph: finds every point where its lines cross or touch,
// adds the crossing points to the graph and replaces every line met in its interior by its pieces
// between those points, so that afterwards no two lines meet except at common end points. Written
// once over a number-traits type and compiled per number type (NULineSegmentIntersection,
// RLineSegmentIntersection).
//
// The sweep line is vertical and moves towards larger X; events at equal X go by Y. The status
// orders the lines cut by the sweep line from bottom to top; collinear lines that overlap through
// the current event share one status entry, chained.
//
// Use: AssignGraph (a graph that keeps line data, has no two equal points and no line from a
// point to itself), FindIntersections, Execute. Execute leaves the object empty and ready for
// another graph, so that callers running one sweep per small graph reuse its blocks.
#pragma once

#include "geometry2d/GenericGraphContainer.h"
#include "geometry2d/PlanarElementHeaps.h"
#include "geometry2d/PointerRBTree.h"

#include "foundation/Object.h"

#include <cstdint>
#include <vector>

template <class TNumber>
struct TLSIEvent {
  int32_t Index;  // graph point index; -1 for a crossing until Execute adds it
  TNumber X;
  TNumber Y;
  int32_t Tag;  // -1 for existing points; GetIntersectionTag for a crossing
};

template <class TNumber>
struct TLSIEventListNode {
  TLSIEvent<TNumber>* Event;
  TLSIEventListNode* Next;
};

// One per line: its place in the start lists, the requeue list and the status chains.
struct TLSILineListNode {
  int32_t Line;  // -1 once released
  TLSILineListNode* Next;
};

using TLSIlineListNodeHeap = TPlanarElementHeap<TLSILineListNode>;

template <class TTraits>
class TGenericLineSegmentIntersection : public TObject {
public:
  using TNumber = typename TTraits::TNumber;
  using TGraph = TGenericGraphContainer<TTraits>;
  using TEvent = TLSIEvent<TNumber>;
  using TEventListNode = TLSIEventListNode<TNumber>;
  using TEventHeap = TPlanarElementHeap<TEvent>;
  using TEventListNodeHeap = TPlanarElementHeap<TEventListNode>;
  using TLineData = TGCLineData<TNumber>;

  TGenericLineSegmentIntersection();
  ~TGenericLineSegmentIntersection() override;
  TGenericLineSegmentIntersection(const TGenericLineSegmentIntersection&) = delete;
  TGenericLineSegmentIntersection& operator=(const TGenericLineSegmentIntersection&) = delete;

  // Resets, then queues the graph's points and files its lines under their left points; nil
  // leaves the object empty.
  void AssignGraph(TGraph* graph);
  virtual void FindIntersections();
  // Adds the crossing points, splits the lines, resets. Nothing happens without a sweep.
  void Execute();
  // Forgets the graph and gives every record back at once; the numbers of crossings not yet
  // added to a graph are released.
  virtual void Reset();

  virtual int32_t CompareNumbers(const TNumber& a, const TNumber& b) = 0;
  virtual int32_t ComparePoints(const TNumber& x1, const TNumber& y1, const TNumber& x2,
                                const TNumber& y2);
  // Sign of (y - Left.Y)(Right.X - Left.X) - (x - Left.X)(Right.Y - Left.Y): 1 left of the
  // direction from Left to Right; 0 on the line, and always at Left and Right.
  virtual int32_t PointLineSide(const TNumber& x, const TNumber& y, int32_t line) = 0;
  int32_t CompareEvents(const TEvent* e, const TEvent* f) {
    return ComparePoints(e->X, e->Y, f->X, f->Y);
  }
  // item nil is the probe for an entry through the current event point.
  int32_t CompareStatus(const TLSILineListNode* item, const TLSILineListNode* nodeItem);
  // Queues the crossing of two lines strictly inside both, when it lies after the current event.
  virtual void IntersectLines(int32_t i, int32_t j) = 0;

  // Hooks: before a line is replaced by its pieces (its index is then still in use), and after
  // each piece with the index of the new or merged line, or -1 when two consecutive split points
  // coincide and no piece was added.
  virtual void BeforeLineSplit(int32_t line);
  virtual void AfterPieceAdded(int32_t line);
  // Tag of the crossing point computed on line i with line j.
  virtual int32_t GetIntersectionTag(int32_t i, int32_t j);

  TGraph* GetGraph() const { return Graph; }

protected:
  // Gives back the numbers of a crossing event that no graph point took over.
  virtual void ReleaseEventNumbers(TEvent& event) = 0;
  // An event record whose numbers the instance fills.
  TEvent* NewEvent() { return EventHeap.New(); }
  // Takes over a crossing event of lines i and j with its coordinates set.
  void QueueCrossing(TEvent* event, int32_t i, int32_t j);
  const TLineData& Data(int32_t line) const { return *Graph->LineData[line]; }

  TGraph* Graph = nullptr;
  TEvent* CurrentEvent = nullptr;

private:
  using TStatusNode = TPointerRBTree::TNode;

  void RemoveLinesAtEvent();
  void TakeOutStatusEntry(TStatusNode* node);
  bool PassesThroughEvent(const TStatusNode* node);
  void HandleEvent();
  void InsertStatusEntry(TLSILineListNode* line);
  static int32_t FirstLine(const TStatusNode* node) {
    return static_cast<const TLSILineListNode*>(node->Item)->Line;
  }
  void InsertIntersectionPoints();
  void SplitLines();
  void AddPiece(int32_t from, int32_t to, int32_t tag);

  TPointerRBTree EventTree;
  TPointerRBTree StatusTree;
  TEventHeap EventHeap{SweepHeapBlockSize};
  TEventListNode* NewPoints = nullptr;
  TEventListNodeHeap EventListNodeHeap{SweepHeapBlockSize};
  TLSIlineListNodeHeap LineListNodeHeap{SweepHeapBlockSize};
  std::vector<TLSILineListNode*> LineStarts;
  TLSILineListNode* Requeue = nullptr;
  std::vector<TEventListNode*> LineEvents;
  TStatusNode* BundleTop = nullptr;
  TStatusNode* AboveBundle = nullptr;
  TStatusNode* BundleBottom = nullptr;
  TStatusNode* BelowBundle = nullptr;
  bool LinesTakenOut = false;
};
