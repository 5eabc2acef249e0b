// The sweep's event queue: a sorted array of points, a short sorted list and a binary heap of
// crossings.
#include "geometry2d/SweepEventQueue.h"

#include "geometry2d/GraphContainer.h"

#include <algorithm>

// Merges the sorted points with crossings pushed during the sweep and hands out the least position
// each time. A crossing's full keys stay in a slot, while small records naming that slot move
// through Near and Heap. No record in Heap comes before one in Near, so Pop needs to look at only
// one of the two. Start resets everything and must precede a sweep's pushes.
int TSweepEventQueue::ComparePositions(const TEntry& a, const TEntry& b) {
  return CompareSweepPositions(a.Position, b.Position);
}

bool TSweepEventQueue::Before(const TEntry& a, const TEntry& b) {
  const int c = ComparePositions(a, b);
  return c != 0 ? c < 0 : a.Order < b.Order;
}

void TSweepEventQueue::Start(const std::vector<TSweepEvent*>& points) {
  Clear();
  Points.reserve(points.size());
  // The index breaks ties, since std::sort alone would not keep equal points in their given order.
  for (size_t i = 0; i < points.size(); ++i)
    Points.push_back({SweepPositionOf(points[i]->X, points[i]->Y), static_cast<uint32_t>(i),
                      points[i]});
  // Most pairs differ in X's whole part already.
  std::sort(Points.begin(), Points.end(), [](const TEntry& a, const TEntry& b) {
    if (a.Position.X.Whole != b.Position.X.Whole) return a.Position.X.Whole < b.Position.X.Whole;
    return Before(a, b);
  });
}

void TSweepEventQueue::Push(TSweepEvent* crossing) {
  Push(crossing, SweepPositionOf(crossing->X, crossing->Y));
}

void TSweepEventQueue::Push(TSweepEvent* crossing, const TSweepPosition& position) {
  uint32_t slot;
  if (!FreeSlots.empty()) {
    slot = FreeSlots.back();
    FreeSlots.pop_back();
  } else {
    slot = static_cast<uint32_t>(Slots.size());
    Slots.emplace_back();
  }
  // The slot is filled before any comparison, because Before reads it when the X keys tie.
  Slots[slot] = {position, Pushed, crossing};
  const THeapEntry entry{position.X.Whole, position.X.Part, Pushed, slot};
  ++Pushed;
  // Spilling comes before the look at Heap's front, which it may change; it also keeps PlaceNear
  // within the array.
  if (NearCount == NearLength) SpillNear();
  if (Heap.empty() || Before(entry, Heap.front()))
    PlaceNear(entry);
  else
    PushHeap(entry);
}

void TSweepEventQueue::PlaceNear(const THeapEntry& entry) {
  size_t i = NearCount++;
  // Entries before the new one shift towards the end: placing 4 in 9, 5, 2 moves only the 2.
  for (; i > 0 && Before(Near[i - 1], entry); --i) Near[i] = Near[i - 1];
  Near[i] = entry;
}

void TSweepEventQueue::SpillNear() {
  // The later entries stand first, so a full list of 64 sends its first 32 to the heap.
  const size_t spilled = NearCount / 2;
  for (size_t i = 0; i < spilled; ++i) PushHeap(Near[i]);
  std::copy(Near.begin() + spilled, Near.begin() + NearCount, Near.begin());
  NearCount -= spilled;
}

void TSweepEventQueue::PushHeap(const THeapEntry& entry) {
  Heap.push_back(entry);
  SiftUp(Heap.size() - 1);
}

TSweepEvent* TSweepEventQueue::Pop() {
  const bool havePoint = NextPoint < Points.size();
  const bool near = NearCount > 0;
  if (!near && Heap.empty()) {
    // An exhausted queue leaves LastPosition at the last event taken.
    if (!havePoint) return nullptr;
    LastPosition = Points[NextPoint].Position;
    return Points[NextPoint++].Event;
  }
  const uint32_t slot = near ? Near[NearCount - 1].Slot : Heap.front().Slot;
  // At one position the point goes first.
  if (havePoint && ComparePositions(Points[NextPoint], Slots[slot]) <= 0) {
    LastPosition = Points[NextPoint].Position;
    return Points[NextPoint++].Event;
  }
  TSweepEvent* event = Slots[slot].Event;
  LastPosition = Slots[slot].Position;
  FreeSlots.push_back(slot);
  if (near) {
    --NearCount;
  } else {
    // With a single entry this assigns it to itself, and the heap is then empty.
    Heap.front() = Heap.back();
    Heap.pop_back();
    if (!Heap.empty()) SiftDown(0);
  }
  return event;
}

void TSweepEventQueue::Clear() {
  Points.clear();
  NextPoint = 0;
  NearCount = 0;
  Heap.clear();
  Slots.clear();
  FreeSlots.clear();
  Pushed = 0;
}

void TSweepEventQueue::SiftUp(size_t i) {
  const THeapEntry entry = Heap[i];
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!Before(entry, Heap[parent])) break;
    Heap[i] = Heap[parent];
    i = parent;
  }
  Heap[i] = entry;
}

void TSweepEventQueue::SiftDown(size_t i) {
  const THeapEntry entry = Heap[i];
  const size_t n = Heap.size();
  for (;;) {
    size_t child = 2 * i + 1;
    if (child >= n) break;
    // The earlier child moves up, or it would end below a later one.
    if (child + 1 < n && Before(Heap[child + 1], Heap[child])) ++child;
    if (!Before(Heap[child], entry)) break;
    Heap[i] = Heap[child];
    i = child;
  }
  Heap[i] = entry;
}
