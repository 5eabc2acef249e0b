// Bodies of the generic segment-intersection sweep, included only by the units that instantiate
// it.
#pragma once

#include "geometry2d/GenericLineSegmentIntersection.h"

#include <cassert>

// Finds where a graph's lines cross or touch and splits them there, by a sweep over points ordered
// by X, then Y. AssignGraph makes an event of each used point and files each used line under its
// left end. FindIntersections takes the events in order, lifts the lines through each out of the
// status tree, puts back those that go on or start there, and tests new neighbours for crossings,
// which become later events. The graph changes only in Execute, which adds the found points,
// replaces split lines by pieces and resets. Execute does not run the sweep itself, so
// FindIntersections must come before it.
template <class TTraits>
TGenericLineSegmentIntersection<TTraits>::TGenericLineSegmentIntersection()
    : EventTree([this](void* const& a, void* const& b) {
        return CompareEvents(static_cast<const TEvent*>(a), static_cast<const TEvent*>(b));
      }),
      StatusTree([this](void* const& a, void* const& b) {
        return CompareStatus(static_cast<const TLSILineListNode*>(a),
                             static_cast<const TLSILineListNode*>(b));
      }) {
  for (TPointerRBTree* tree : {&EventTree, &StatusTree})
    tree->GetHeap()->SetFullSizes(SweepHeapBlockSize, 32, SweepHeapBlockSize / 3);
}

// Instances release the numbers of pending crossings in their own destructors: the numbers'
// owner is theirs.
template <class TTraits>
TGenericLineSegmentIntersection<TTraits>::~TGenericLineSegmentIntersection() = default;

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::Reset() {
  // Must run before the heaps are emptied, as the events live in EventHeap. Only queued crossings
  // are on this list; the events of graph points hold the graph's own coordinates and are not
  // released.
  for (TEventListNode* n = NewPoints; n != nullptr; n = n->Next) ReleaseEventNumbers(*n->Event);
  NewPoints = nullptr;
  Graph = nullptr;
  CurrentEvent = nullptr;
  EventTree.Clear();
  StatusTree.Clear();
  Requeue = nullptr;
  LineStarts.clear();
  LineEvents.clear();
  BundleTop = AboveBundle = BundleBottom = BelowBundle = nullptr;
  LinesTakenOut = false;
  EventHeap.FreeAll();
  EventListNodeHeap.FreeAll();
  LineListNodeHeap.FreeAll();
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::AssignGraph(TGraph* graph) {
  Reset();
  if (graph == nullptr) return;
  assert(graph->Options & GCKeepLineData);
  Graph = graph;
  LineStarts.assign(static_cast<size_t>(graph->PointCount), nullptr);
  LineEvents.assign(static_cast<size_t>(graph->LineCount), nullptr);
  for (int32_t p = 0; p < graph->PointCount; ++p) {
    const auto& entry = graph->Points[p];
    if (!(entry.Used & 1)) continue;
    // The event carries the point's index, by which HandleEvent finds the lines waiting in
    // LineStarts; a crossing has -1 until Execute gives it a point.
    TEvent* event = EventHeap.New();
    *event = {p, entry.Point->X, entry.Point->Y, -1};
    EventTree.Insert(event);
  }
  for (int32_t l = 0; l < graph->LineCount; ++l) {
    if (!(graph->Lines[l].Used & 1)) continue;
    assert(graph->LineData[l] != nullptr && graph->LineData[l]->Left != nullptr);
    TLSILineListNode* node = LineListNodeHeap.New();
    TLSILineListNode*& starts = LineStarts[graph->LineData[l]->Left->Index];
    *node = {l, starts};
    starts = node;
  }
}

// Negative when the first point is swept earlier: (1, 5) comes before (2, 0), and (1, 5) before
// (1, 7).
template <class TTraits>
int32_t TGenericLineSegmentIntersection<TTraits>::ComparePoints(const TNumber& x1, const TNumber& y1,
                                                               const TNumber& x2, const TNumber& y2) {
  const int32_t c = CompareNumbers(x1, x2);
  return c != 0 ? c : CompareNumbers(y1, y2);
}

// Orders lines by the side of the current event's point, so CurrentEvent must be set before the
// status tree is searched or inserted into. For lines through that point the new line's right end
// decides, which gives their order just after the event. A nil item asks only for some line
// through the point. Zero for a real item means both lie on one another, and they share an entry.
template <class TTraits>
int32_t TGenericLineSegmentIntersection<TTraits>::CompareStatus(const TLSILineListNode* item,
                                                               const TLSILineListNode* nodeItem) {
  const int32_t s = PointLineSide(CurrentEvent->X, CurrentEvent->Y, nodeItem->Line);
  if (s != 0 || item == nullptr) return s;
  const auto* right = Data(item->Line).Right;
  return PointLineSide(right->X, right->Y, nodeItem->Line);
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::BeforeLineSplit(int32_t) {}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::AfterPieceAdded(int32_t) {}

template <class TTraits>
int32_t TGenericLineSegmentIntersection<TTraits>::GetIntersectionTag(int32_t, int32_t) {
  return -1;
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::FindIntersections() {
  void* item = nullptr;
  // The status tree is still empty at the first event, so there is nothing to take out.
  if (!EventTree.PopFirst(item)) return;
  CurrentEvent = static_cast<TEvent*>(item);
  LinesTakenOut = false;
  HandleEvent();
  while (EventTree.PopFirst(item)) {
    CurrentEvent = static_cast<TEvent*>(item);
    RemoveLinesAtEvent();
    HandleEvent();
  }
}

// The lines chained in one entry lie on one another, so the first one answers for all.
template <class TTraits>
bool TGenericLineSegmentIntersection<TTraits>::PassesThroughEvent(const TStatusNode* node) {
  return PointLineSide(CurrentEvent->X, CurrentEvent->Y, FirstLine(node)) == 0;
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::RemoveLinesAtEvent() {
  LinesTakenOut = false;
  TStatusNode* node = StatusTree.Find(nullptr);
  if (node == nullptr) return;
  LinesTakenOut = true;
  // Both neighbours are fetched before the node is deleted. Entries through the event are adjacent
  // in the tree, so walking outwards until one misses the point finds the whole bundle and leaves
  // its outer neighbours.
  TStatusNode* s = StatusTree.Next(node);
  TStatusNode* p = StatusTree.Prev(node);
  TakeOutStatusEntry(node);
  while (s != nullptr && PassesThroughEvent(s)) {
    TStatusNode* next = StatusTree.Next(s);
    TakeOutStatusEntry(s);
    s = next;
  }
  AboveBundle = s;
  while (p != nullptr && PassesThroughEvent(p)) {
    TStatusNode* prev = StatusTree.Prev(p);
    TakeOutStatusEntry(p);
    p = prev;
  }
  BelowBundle = p;
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::TakeOutStatusEntry(TStatusNode* node) {
  if (!PassesThroughEvent(node)) return;
  TLSILineListNode* line = static_cast<TLSILineListNode*>(node->Item);
  StatusTree.DeleteNode(node);
  while (line != nullptr) {
    TLSILineListNode* next = line->Next;
    const TLineData& data = Data(line->Line);
    // A line that ends here is finished and needs no split at its own end point.
    if (ComparePoints(data.Right->X, data.Right->Y, CurrentEvent->X, CurrentEvent->Y) == 0) {
      line->Line = -1;
      line->Next = nullptr;
      LineListNodeHeap.Free(line);
    } else if (ComparePoints(data.Left->X, data.Left->Y, CurrentEvent->X, CurrentEvent->Y) < 0) {
      // The line goes on past the event, so the event becomes a split point. Prepending keeps the
      // list newest first, which SplitLines relies on. The line is then requeued, because its
      // order among the bundle's lines can change here.
      TEventListNode* event = EventListNodeHeap.New();
      *event = {CurrentEvent, LineEvents[line->Line]};
      LineEvents[line->Line] = event;
      line->Next = Requeue;
      Requeue = line;
    }
    line = next;
  }
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::HandleEvent() {
  BundleTop = BundleBottom = nullptr;
  TLSILineListNode* starts = nullptr;
  if (CurrentEvent->Index >= 0) {
    starts = LineStarts[CurrentEvent->Index];
    LineStarts[CurrentEvent->Index] = nullptr;
  }
  bool inserted = false;
  // Lines starting here and lines going on are inserted alike; each is unlinked first, since Next
  // is reused for the chain of an entry.
  for (TLSILineListNode** list : {&starts, &Requeue}) {
    while (*list != nullptr) {
      TLSILineListNode* line = *list;
      *list = line->Next;
      line->Next = nullptr;
      if (!inserted) {
        TStatusNode* node = nullptr;
        if (StatusTree.InsertGetNode(line, node)) {
          BundleTop = BundleBottom = node;
          inserted = true;
          continue;
        }
      }
      InsertStatusEntry(line);
      inserted = true;
    }
  }
  if (inserted) {
    // Only the outermost lines of the bundle have new neighbours outside it; lines within it
    // already meet at this event.
    AboveBundle = StatusTree.Next(BundleTop);
    BelowBundle = StatusTree.Prev(BundleBottom);
    if (AboveBundle != nullptr) IntersectLines(FirstLine(AboveBundle), FirstLine(BundleTop));
    if (BelowBundle != nullptr) IntersectLines(FirstLine(BelowBundle), FirstLine(BundleBottom));
  } else if (LinesTakenOut && BelowBundle != nullptr && AboveBundle != nullptr) {
    IntersectLines(FirstLine(BelowBundle), FirstLine(AboveBundle));
  }
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::InsertStatusEntry(TLSILineListNode* line) {
  TStatusNode* node = nullptr;
  if (StatusTree.InsertGetNode(line, node)) {
    if (BundleTop == nullptr) {
      // The bundle grows only at its ends; a node that lands between them leaves both bounds as
      // they are.
      BundleTop = BundleBottom = node;
    } else if (node == StatusTree.Next(BundleTop)) {
      BundleTop = node;
    } else if (node == StatusTree.Prev(BundleBottom)) {
      BundleBottom = node;
    }
    return;
  }
  // The line lies on the entry's first line through the event point: the one whose right end
  // comes first leads the chain.
  auto* first = static_cast<TLSILineListNode*>(node->Item);
  if (BundleTop == nullptr) BundleTop = BundleBottom = node;
  // Only the leader is tested for crossings, and only its place is ordered: with a leader ending
  // at X 5, a line ending at 3 takes the lead, then one ending at 9 goes second, giving 3, 9, 5.
  if (CompareNumbers(Data(line->Line).Right->X, Data(first->Line).Right->X) < 0) {
    line->Next = first;
    node->Item = line;
  } else {
    line->Next = first->Next;
    first->Next = line;
  }
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::QueueCrossing(TEvent* event, int32_t i, int32_t j) {
  // Takes over the event. A crossing at or before the current point has already been swept, so it
  // is dropped.
  if (ComparePoints(event->X, event->Y, CurrentEvent->X, CurrentEvent->Y) <= 0) {
    ReleaseEventNumbers(*event);
    EventHeap.Free(event);
    return;
  }
  event->Index = -1;
  event->Tag = GetIntersectionTag(i, j);
  // Insertion fails when an event at the same point is waiting, be it a graph point or another
  // crossing. That event will gather the lines through it, so this one is freed.
  if (!EventTree.Insert(event)) {
    ReleaseEventNumbers(*event);
    EventHeap.Free(event);
    return;
  }
  TEventListNode* node = EventListNodeHeap.New();
  *node = {event, NewPoints};
  NewPoints = node;
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::Execute() {
  if (Graph != nullptr) {
    InsertIntersectionPoints();
    SplitLines();
  }
  Reset();
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::InsertIntersectionPoints() {
  for (TEventListNode* n = NewPoints; n != nullptr; n = n->Next) {
    TEvent& event = *n->Event;
    bool wasNew = false;
    // The index is stored in the event that the split lists point to, so SplitLines needs this
    // done first. A new point's numbers stay with the graph; otherwise they are released here.
    event.Index = Graph->AddPoint(event.X, event.Y, event.Tag, &wasNew);
    if (!wasNew) ReleaseEventNumbers(event);
  }
  // Emptied so that the following Reset does not release the same numbers again.
  NewPoints = nullptr;
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::AddPiece(int32_t from, int32_t to, int32_t tag) {
  // A piece whose ends are the same point is not added, but the hook is still called, with -1.
  AfterPieceAdded(from != to ? Graph->AddLine(from, to, tag) : -1);
}

template <class TTraits>
void TGenericLineSegmentIntersection<TTraits>::SplitLines() {
  for (int32_t index = static_cast<int32_t>(LineEvents.size()) - 1; index >= 0; --index) {
    if (LineEvents[index] == nullptr || !(Graph->Lines[index].Used & 1)) continue;
    // Tag and end points are read before the line is deleted, and BeforeLineSplit runs while it
    // still exists.
    const int32_t tag = Graph->GetLineTag(index);
    const int32_t left = Data(index).Left->Index;
    int32_t prev = Data(index).Right->Index;
    BeforeLineSplit(index);
    Graph->DeleteLine(index);
    // Newest first, so from the right end to the left one.
    for (TEventListNode* n = LineEvents[index]; n != nullptr; n = n->Next) {
      AddPiece(prev, n->Event->Index, tag);
      prev = n->Event->Index;
    }
    AddPiece(prev, left, tag);
    LineEvents[index] = nullptr;
  }
}
