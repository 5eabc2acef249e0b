// The sweep's event queue: a sorted array of points and a binary heap of crossings.
#include "geometry2d/SweepEventQueue.h"

#include "geometry2d/GraphContainer.h"

#include <algorithm>

namespace {

int CompareWhole(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A fraction lies strictly between its Whole and Whole + 1: with equal whole parts an integer
// comes first, and two fractions need the exact comparison.
int CompareCoord(int64_t aWhole, bool aFract, const TGraphCoord& a, int64_t bWhole, bool bFract,
                 const TGraphCoord& b) {
  if (const int c = CompareWhole(aWhole, bWhole); c != 0) return c;
  if (aFract != bFract) return aFract ? 1 : -1;
  if (!aFract) return 0;
  return TGraphContainer::CompareCoords(a, b);
}

int64_t WholeOf(const TGraphCoord& c) {
  return c.Kind == TGraphCoordKind::Fraction ? c.Fract->Whole : c.Value;
}

}  // namespace

TSweepEventQueue::TEntry TSweepEventQueue::EntryOf(TSweepEvent* event, uint32_t order) {
  return {WholeOf(event->X), WholeOf(event->Y), order,
          event->X.Kind == TGraphCoordKind::Fraction, event->Y.Kind == TGraphCoordKind::Fraction,
          event};
}

int TSweepEventQueue::ComparePositions(const TEntry& a, const TEntry& b) {
  if (const int c = CompareCoord(a.X, a.XFract, a.Event->X, b.X, b.XFract, b.Event->X); c != 0)
    return c;
  return CompareCoord(a.Y, a.YFract, a.Event->Y, b.Y, b.YFract, b.Event->Y);
}

bool TSweepEventQueue::Before(const TEntry& a, const TEntry& b) {
  const int c = ComparePositions(a, b);
  return c != 0 ? c < 0 : a.Order < b.Order;
}

void TSweepEventQueue::Start(const std::vector<TSweepEvent*>& points) {
  Clear();
  Points.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    Points.push_back(EntryOf(points[i], static_cast<uint32_t>(i)));
  std::sort(Points.begin(), Points.end(), Before);
}

void TSweepEventQueue::Push(TSweepEvent* crossing) {
  Heap.push_back(EntryOf(crossing, Pushed++));
  SiftUp(Heap.size() - 1);
}

TSweepEvent* TSweepEventQueue::Pop() {
  const bool havePoint = NextPoint < Points.size();
  if (Heap.empty()) return havePoint ? Points[NextPoint++].Event : nullptr;
  // At one position the point goes first.
  if (havePoint && ComparePositions(Points[NextPoint], Heap.front()) <= 0)
    return Points[NextPoint++].Event;
  TSweepEvent* event = Heap.front().Event;
  Heap.front() = Heap.back();
  Heap.pop_back();
  if (!Heap.empty()) SiftDown(0);
  return event;
}

void TSweepEventQueue::Clear() {
  Points.clear();
  NextPoint = 0;
  Heap.clear();
  Pushed = 0;
}

void TSweepEventQueue::SiftUp(size_t i) {
  const TEntry entry = Heap[i];
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!Before(entry, Heap[parent])) break;
    Heap[i] = Heap[parent];
    i = parent;
  }
  Heap[i] = entry;
}

void TSweepEventQueue::SiftDown(size_t i) {
  const TEntry entry = Heap[i];
  const size_t n = Heap.size();
  for (;;) {
    size_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && Before(Heap[child + 1], Heap[child])) ++child;
    if (!Before(Heap[child], entry)) break;
    Heap[i] = Heap[child];
    i = child;
  }
  Heap[i] = entry;
}
