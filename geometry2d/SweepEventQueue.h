// The event queue of the segment-intersection sweep: the graph's points, ordered once, merged with
// the crossings that the sweep finds on its way. Crossings wait in entries that carry the keys of
// their coordinates, so that comparisons read no event or fraction record.
//
// Most crossings lie just ahead of the sweep (neighbouring lines meet close to where they became
// neighbours), so they wait in a short sorted list, the least at its end: taking one is free and
// placing one passes only the few entries before it. Crossings beyond the list's reach wait in
// a binary heap, which keeps the cost of long queues to a logarithm.
#pragma once

#include "geometry2d/LineSegIntxnSweepTree.h"
#include "geometry2d/SweepKeys.h"

#include <array>
#include <cstdint>
#include <vector>

class TSweepEventQueue {
public:
  // Starts over with these point events, in any order; the records must outlive the queue's use.
  void Start(const std::vector<TSweepEvent*>& points);
  // A crossing found during the sweep; never before the event taken last.
  void Push(TSweepEvent* crossing);
  // The same with the crossing's position keys, when the caller has them.
  void Push(TSweepEvent* crossing, const TSweepPosition& position);
  // The next event by X, then Y; at one position the points come first (in the order Start got
  // them), then the crossings in the order they were pushed. Nil when none is left.
  TSweepEvent* Pop();
  // The keys of the event taken last.
  const TSweepPosition& GetLastPosition() const { return LastPosition; }

  // Frees the entries (the memory is kept for the next sweep).
  void Clear();
  // The memory held, in bytes.
  size_t GetBytes() const {
    return (Points.capacity() + Slots.capacity()) * sizeof(TEntry) +
           Heap.capacity() * sizeof(THeapEntry) +
           FreeSlots.capacity() * sizeof(uint32_t);
  }

private:
  struct TEntry {
    TSweepPosition Position;
    // Points: their place in Start's list; crossings: their push count.
    uint32_t Order;
    TSweepEvent* Event;
  };

  // The first key of a crossing and where its whole entry waits, so that placing and sifting
  // move small records and most comparisons end on the X keys.
  struct THeapEntry {
    int64_t XWhole;
    double XPart;
    uint32_t Order;
    uint32_t Slot;  // in Slots
  };

  // -1, 0 or 1 by position alone, exact.
  static int ComparePositions(const TEntry& a, const TEntry& b);
  static bool Before(const TEntry& a, const TEntry& b);
  // Inline on the whole parts of X, which decide most comparisons.
  bool Before(const THeapEntry& a, const THeapEntry& b) const {
    if (a.XWhole != b.XWhole) return a.XWhole < b.XWhole;
    if (const int c = CompareSweepParts(a.XPart, b.XPart); c != 0) return c < 0;
    return Before(Slots[a.Slot], Slots[b.Slot]);
  }
  // Places a crossing in the sorted list; one that is before every crossing in the heap.
  void PlaceNear(const THeapEntry& entry);
  // Moves the later half of the sorted list to the heap.
  void SpillNear();
  void PushHeap(const THeapEntry& entry);
  void SiftUp(size_t i);
  void SiftDown(size_t i);

  std::vector<TEntry> Points;
  size_t NextPoint = 0;
  // Crossings before every one in Heap, sorted with the least at the end.
  static constexpr size_t NearLength = 64;
  std::array<THeapEntry, NearLength> Near{};
  size_t NearCount = 0;
  std::vector<THeapEntry> Heap;
  // The whole entries of the crossings in the heap; slots of taken ones are used again.
  std::vector<TEntry> Slots;
  std::vector<uint32_t> FreeSlots;
  uint32_t Pushed = 0;
  TSweepPosition LastPosition{};
};
