// The event queue of the segment-intersection sweep: the graph's points, ordered once, merged with
// the crossings that the sweep finds on its way. Crossings wait in an array heap whose entries
// carry the whole parts of their coordinates, so that most comparisons read no event record.
#pragma once

#include "geometry2d/LineSegIntxnSweepTree.h"

#include <cstdint>
#include <vector>

class TSweepEventQueue {
public:
  // Starts over with these point events, in any order; the records must outlive the queue's use.
  void Start(const std::vector<TSweepEvent*>& points);
  // A crossing found during the sweep; never before the event taken last.
  void Push(TSweepEvent* crossing);
  // The next event by X, then Y; at one position the points come first (in the order Start got
  // them), then the crossings in the order they were pushed. Nil when none is left.
  TSweepEvent* Pop();

  // Frees the entries (the memory is kept for the next sweep).
  void Clear();
  // The memory held, in bytes.
  size_t GetBytes() const {
    return (Points.capacity() + Heap.capacity()) * sizeof(TEntry);
  }

private:
  struct TEntry {
    // Whole parts: the value of an integer, the Whole of a fraction.
    int64_t X;
    int64_t Y;
    // Points: their place in Start's list; crossings: their push count.
    uint32_t Order;
    bool XFract;
    bool YFract;
    TSweepEvent* Event;
  };

  static TEntry EntryOf(TSweepEvent* event, uint32_t order);
  // -1, 0 or 1 by position alone, exact.
  static int ComparePositions(const TEntry& a, const TEntry& b);
  static bool Before(const TEntry& a, const TEntry& b);
  void SiftUp(size_t i);
  void SiftDown(size_t i);

  std::vector<TEntry> Points;
  size_t NextPoint = 0;
  std::vector<TEntry> Heap;
  uint32_t Pushed = 0;
};
