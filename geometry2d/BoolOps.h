// Polygon booleans on a swept integer planar graph: selects the lines that separate an inside
// region from an outside one, orients them by their sign and chains them end to start into closed
// rings. An operation is a pair of winding thresholds: a region is outside when its winding
// number is at most OutsideMax and inside when it is at least InsideMin; (0, 1) unites the
// operands, (n - 1, n) keeps the common part of n operands. Outer rings run counter-clockwise,
// holes clockwise.
#pragma once

#include "geometry2d/GraphContainer.h"

#include "foundation/Object.h"
#include "foundation/UnsetVector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Below this many lines a graph's lines are classified on the calling thread alone; above, in
// parts of about BoolOpsPartLines on the pool.
inline constexpr int32_t BoolOpsThreadMinLines = 20000;
inline constexpr size_t BoolOpsPartLines = 8192;

struct TContourNode {
  TGraphPoint* Point;  // where the line begins in contour direction
  TGraphLine* Line;
  TContourNode* Prev;
  TContourNode* Next;
};

class TBoolOps : public TObject {
public:
  // The graph is not owned and must outlive the use of the rings.
  explicit TBoolOps(TGraphContainer* graph);
  ~TBoolOps() override;
  TBoolOps(const TBoolOps&) = delete;
  TBoolOps& operator=(const TBoolOps&) = delete;

  // Computes the rings; nothing without a graph. alongside(begin, end), when given, runs for
  // ranges of line ids that cover them all, on the threads that classify those lines, as soon
  // as they are: work of the caller's on the free lines (GetFreeStart) rides on that pass.
  void Execute(int32_t outsideMax, int32_t insideMin,
               const std::function<void(int32_t, int32_t)>& alongside = {});
  // Within alongside: where line id begins in contour direction when it bounds the selection,
  // the point its node in a ring will hold (nil for a line that does not).
  const TGraphPoint* GetFreeStart(int32_t id) const {
    return Work.LineState[static_cast<size_t>(id)] != TLineState::Off
               ? Work.Outgoing[static_cast<size_t>(id)].Start
               : nullptr;
  }
  int32_t GetContourCount() const { return ContourCount; }
  // The first node of ring index (nil outside 0 to GetContourCount() - 1); follow Next until it
  // comes back. Valid until the next Execute.
  TContourNode* GetContour(int32_t index) const {
    return index >= 0 && index < ContourCount ? Work.Contours[index] : nullptr;
  }

private:
  // A line that bounds the selection, as the chaining reads it: all it needs of the line and of
  // its ends, noted on the pool, so that the walk on the calling thread reads no line record.
  struct TOutgoing {
    TGraphLine* Line;
    TGraphPoint* Start;  // where it begins in contour direction
    TOutgoing* Next;     // the next free line from the same point
    int32_t EndId;       // the id of where it ends in contour direction
    int32_t Low;         // the smaller of its winding numbers
    int32_t High;        // the larger
  };
  enum class TLineState : uint8_t { Off = 0, Free = 1, Used = 2 };

  void Classify(int32_t outsideMax, int32_t insideMin,
                const std::function<void(int32_t, int32_t)>& alongside);
  // The free line to follow from point id, or -1.
  int32_t NextLine(int32_t point, int32_t outsideMax, int32_t insideMin) const;
  void Chain(int32_t first, int32_t outsideMax, int32_t insideMin);

  // Room for records by line or point id that is not cleared for each layer: a record is
  // written before it is read (an outgoing entry when its line is classified, a node when a
  // chain takes it, a point's list in the classifying pass).
  template <class T>
  struct TRecordRoom {
    std::unique_ptr<T[]> Data;
    size_t Size = 0;
    void Fit(size_t count) {
      if (count <= Size) return;
      Data.reset(new T[count]);
      Size = count;
    }
    T& operator[](size_t index) { return Data[index]; }
    const T& operator[](size_t index) const { return Data[index]; }
  };

  // The work arrays, taken from the thread's spare set and given back at the end.
  struct TArrays {
    TUnsetVector<TLineState> LineState;  // each written by the classifying pass first
    TRecordRoom<TOutgoing> Outgoing;  // by line id
    TRecordRoom<TOutgoing*> OutgoingLists;  // by point id, emptied by Classify
    TRecordRoom<int32_t> StartIds;  // by free line: the id of its start in contour direction
    TRecordRoom<TContourNode> ContourNodes;
    std::vector<TContourNode*> Contours;
    size_t Bytes() const;
    void Clear();
  };

  TGraphContainer* Graph;
  TArrays Work;
  int32_t ContourCount = 0;
};
