// The status of the segment-intersection sweep: the lines that the vertical sweep line cuts,
// ordered by their Y at the current event. Lines that are collinear and overlap there share one
// node (a list of entries). The sweep keeps node references across insertions and deletions: the
// tree relinks nodes on deletion and never moves an item from one node to another. Each node also
// links its neighbours, so that the sweep's many steps to the next line read one pointer instead
// of walking the tree.
#pragma once

#include "geometry2d/ElementStore.h"
#include "geometry2d/GraphContainer.h"
#include "geometry2d/SweepKeys.h"

#include "foundation/RBTree.h"

struct TLineEntry;
struct TStatusSlot;

// A point of the sweep: an existing graph point, or a crossing (Point nil until the lines are
// split) whose fractions come from the graph.
struct TSweepEvent {
  TGraphPoint* Point;
  TGraphCoord X;
  TGraphCoord Y;
  // A line whose status node lies among the lines through the event when it comes up: for a
  // crossing one of the two lines that cross there, for a point a line that ends there (nil when
  // none does).
  const TLineEntry* Through;
  // For a crossing the other of its two lines, which passes through it too; nil for a point.
  const TLineEntry* Across = nullptr;
  // For a crossing, once a sweep in slabs is joined: the highest id of the lines through it, the
  // first line whose split meets it.
  int32_t FirstLine = -1;
};

// A line in the status, with a copy of its start point and direction so that the status search
// reads no line or point record.
struct TLineEntry {
  TGraphLine* Line;
  TLineEntry* Next;
  int64_t SX;
  int64_t SY;
  int32_t DX;
  int32_t DY;
  // The status node whose list holds the entry, while it is in the status.
  TRBTreeNode<TStatusSlot>* Node;
  // The lines just above and below whose crossings with this one were queued last, or nil.
  // Lines cross at most once, so meeting such a neighbour again finds nothing new.
  const TLineEntry* QueuedAbove;
  const TLineEntry* QueuedBelow;
};

// Side of the point (x, y) with respect to a line with integer end points and valid direction:
// 1 above, -1 below, 0 on it. A vertical line compares by X only.
int SideOfPoint(const TGraphCoord& x, const TGraphCoord& y, const TGraphLine* line);

// What a status node holds: the list of its lines and the nodes just below and above it (nil at
// the ends).
struct TStatusSlot {
  TLineEntry* Lines = nullptr;
  TRBTreeNode<TStatusSlot>* Below = nullptr;
  TRBTreeNode<TStatusSlot>* Above = nullptr;
};

class TSweepTreeNodeHeapLSI : public TGrowingElementHeap {
public:
  TSweepTreeNodeHeapLSI();
};

extern template class TRBTree<TStatusSlot, TSweepTreeNodeHeapLSI>;

// The tree's own insertions and deletions are hidden: only these keep the neighbour links.
class TSweepTreeLSI : protected TRBTree<TStatusSlot, TSweepTreeNodeHeapLSI> {
public:
  using TNode = TRBTreeNode<TStatusSlot>;
  using TRBTree::GetHeap;

  explicit TSweepTreeLSI(TSweepTreeNodeHeapLSI* heap = nullptr);

  // A node for the entry between two neighbouring nodes (nil beyond the ends): the place is
  // known, so no line is compared.
  TNode* InsertBetween(TNode* below, TNode* above, TLineEntry* entry);
  // A node above every other, for an entry known to lie above all of them.
  TNode* Append(TLineEntry* entry);
  // A node whose line passes through the current event, or nil; then below and above are the
  // neighbouring nodes the event lies between (nil beyond the ends).
  TNode* FindThroughEvent(TNode*& below, TNode*& above);
  void DeleteNode(TNode* node) override;

  // The neighbours of a node, nil beyond the ends.
  TNode* Next(const TNode* node) const { return node->Item.Above; }
  TNode* Prev(const TNode* node) const { return node->Item.Below; }
  void MoveNext(TNode*& node) const { node = node->Item.Above; }

  // Order of an entry (whose line passes through, or starts at, the current event) against a
  // node's first entry; with a nil entry, the side of the event against the node's line, so that
  // Find(nullptr) locates a node whose line passes through the event.
  int CompareSweepItems(const TLineEntry* item, const TLineEntry* nodeItem) const;

  // SideOfPoint of the current event against the entry's line, decided on the event's keys where
  // they suffice.
  int SideOfEvent(const TLineEntry* entry) const;
  // The entry's line ends at the current event.
  bool EndsAtEvent(const TLineEntry* entry) const {
    return CurrentPosition.X.Part == 0 && CurrentPosition.Y.Part == 0 &&
           CurrentPosition.X.Whole == entry->SX + entry->DX &&
           CurrentPosition.Y.Whole == entry->SY + entry->DY;
  }

  void SetCurrentEvent(const TSweepEvent* event, const TSweepPosition& position) {
    CurrentEvent = event;
    CurrentPosition = position;
    EventIsInteger = position.X.Part == 0 && position.Y.Part == 0;
  }
  const TSweepEvent* GetCurrentEvent() const { return CurrentEvent; }
  const TSweepPosition& GetCurrentPosition() const { return CurrentPosition; }

private:
  // Links a node the tree has just placed between its neighbours.
  void LinkNeighbours(TNode* node);
  void LinkNeighbours(TNode* node, TNode* below, TNode* above);
  // SideOfEvent at an integer event beyond the line's span of X, or on a vertical line.
  [[gnu::noinline]] int SideOfIntegerEventBeyond(const TLineEntry* entry) const;
  // SideOfEvent at an event with a fractional coordinate.
  [[gnu::noinline]] int SideOfCrossing(const TLineEntry* entry) const;

  const TSweepEvent* CurrentEvent = nullptr;
  TSweepPosition CurrentPosition{};
  bool EventIsInteger = true;
};
