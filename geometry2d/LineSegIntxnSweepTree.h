// The status of the segment-intersection sweep: the lines that the vertical sweep line cuts,
// ordered by their Y at the current event. Lines that are collinear and overlap there share one
// node (a list of entries). The sweep keeps node references across insertions and deletions: the
// tree relinks nodes on deletion and never moves an item from one node to another.
#pragma once

#include "geometry2d/ElementStore.h"
#include "geometry2d/GraphContainer.h"
#include "geometry2d/SweepKeys.h"

#include "foundation/RBTree.h"

struct TLineEntry;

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
  TRBTreeNode<TLineEntry*>* Node;
  // The lines just above and below whose crossings with this one were queued last, or nil.
  // Lines cross at most once, so meeting such a neighbour again finds nothing new.
  const TLineEntry* QueuedAbove;
  const TLineEntry* QueuedBelow;
};

// Side of the point (x, y) with respect to a line with integer end points and valid direction:
// 1 above, -1 below, 0 on it. A vertical line compares by X only.
int SideOfPoint(const TGraphCoord& x, const TGraphCoord& y, const TGraphLine* line);

class TSweepTreeNodeHeapLSI : public TGrowingElementHeap {
public:
  TSweepTreeNodeHeapLSI();
};

extern template class TRBTree<TLineEntry*, TSweepTreeNodeHeapLSI>;

class TSweepTreeLSI : public TRBTree<TLineEntry*, TSweepTreeNodeHeapLSI> {
public:
  explicit TSweepTreeLSI(TSweepTreeNodeHeapLSI* heap = nullptr);

  // An entry that compares equal to a node (collinear and overlapping at the event) joins the
  // front of that node's list. True in both cases; node is the new or the joined node.
  bool InsertGetNode(TLineEntry* const& entry, TNode*& node) override;
  // A node above every other, for an entry known to lie above all of them.
  TNode* Append(TLineEntry* entry) {
    TNode* node = nullptr;
    InsertWith(entry, [](const TLineEntry*, const TLineEntry*) { return 1; }, node);
    entry->Node = node;
    return node;
  }
  // The node whose first entry compares equal (Find(nullptr): a node through the event), or nil.
  TNode* Find(TLineEntry* const& item) override;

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
  // SideOfEvent at an event with a fractional coordinate.
  [[gnu::noinline]] int SideOfCrossing(const TLineEntry* entry) const;

  const TSweepEvent* CurrentEvent = nullptr;
  TSweepPosition CurrentPosition{};
  bool EventIsInteger = true;
};
