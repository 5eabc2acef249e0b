// The planar graph of the exact integer kernel: points on an integer grid (or at exact fractions
// between grid points, where the sweep finds crossings) and straight lines between them. The slice
// booleans and 2D offsets fill it with contour edges; the sweep splits the lines at every crossing
// and writes their winding numbers; the polygon booleans chain the result contours out of it.
// Records live in block stores and are only recycled, never freed one by one, so a reference to a
// point or line stays valid for the life of the container.
#pragma once

#include "geometry2d/ElementStore.h"
#include "geometry2d/GraphIdStack.h"
#include "geometry2d/GraphPointerStack.h"

#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <vector>

// Whole + Num / Den with 0 < Num < Den: canonical but never reduced, so 3/6 and 1/2 are both
// legal and compare equal.
struct TGraphFract {
  int64_t Whole;
  int64_t Num;
  int64_t Den;
};

enum class TGraphCoordKind : uint8_t { None = 0, Integer = 1, Fraction = 2 };

// A coordinate value, copied by value. A number without fractional part is always an integer,
// so an integer never equals a fraction. Fraction records belong to the container.
struct TGraphCoord {
  TGraphCoordKind Kind;
  union {
    int64_t Value;
    TGraphFract* Fract;
  };
};

inline TGraphCoord IntCoord(int64_t value) {
  TGraphCoord c;
  c.Kind = TGraphCoordKind::Integer;
  c.Value = value;
  return c;
}

inline TGraphCoord FractCoord(TGraphFract* fract) {
  TGraphCoord c;
  c.Kind = TGraphCoordKind::Fraction;
  c.Fract = fract;
  return c;
}

struct TGraphPoint {
  int32_t Id;   // index in the container's points; -1 while it has none
  int32_t Tag;  // the caller's; -1 when made
  TGraphCoord X;
  TGraphCoord Y;
};

// A line runs from its smaller to its larger point (x first, then y).
struct TGraphLine {
  int32_t Id;
  TGraphPoint* StartPoint;
  TGraphPoint* EndPoint;
  // Net direction of the contour edges the line stands for: +1 for each edge from StartPoint to
  // EndPoint, -1 for each edge the other way.
  int32_t Sign;
  bool DirValid;
  // EndPoint minus StartPoint, truncated to 32 bits; only for integer end points. DX >= 0.
  int32_t DX;
  int32_t DY;
  // Winding numbers of the regions left (above) and right (below) of the line seen from
  // StartPoint towards EndPoint.
  int32_t WindAbove;
  int32_t WindBelow;
  int32_t Tag;  // the caller's; -1 when made; the sections of a split line inherit it
};

struct TLineWindings {
  int32_t WindAbove;
  int32_t WindBelow;
};

// The line index: lines by the ids of their end points, in an open-addressing hash table with
// linear probing. The key sits beside each entry, so a lookup reads no line record.
class TGraphLineIndex {
public:
  TGraphLineIndex() = default;
  ~TGraphLineIndex();
  TGraphLineIndex(const TGraphLineIndex&) = delete;
  TGraphLineIndex& operator=(const TGraphLineIndex&) = delete;

  // The line with the same end points, or nil when there is none (the line is then entered).
  TGraphLine* FindOrInsert(TGraphLine* line);
  // The line from start to end, or nil.
  TGraphLine* Find(const TGraphPoint* start, const TGraphPoint* end) const;
  // Removes the entry of this line's end points.
  void Remove(const TGraphLine* line);
  // Room for this many lines without growing.
  void Reserve(size_t count);

private:
  struct TEntry {
    uint64_t Key;
    TGraphLine* Line;
  };
  static constexpr uint64_t EmptyKey = ~uint64_t{0};
  static uint64_t KeyOf(const TGraphPoint* start, const TGraphPoint* end) {
    return uint64_t{static_cast<uint32_t>(start->Id)} << 32 | static_cast<uint32_t>(end->Id);
  }
  static uint64_t KeyOf(const TGraphLine* line) { return KeyOf(line->StartPoint, line->EndPoint); }
  size_t SlotOf(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> Shift);
  }
  void Grow();
  void Grow(size_t size);

  // The table's memory comes from the per-thread block cache, like the record stores', so that
  // one boolean per layer does not fault it in again.
  TEntry* Entries = nullptr;
  size_t Size = 0;
  int32_t Shift = 64;
  size_t Used = 0;
};

// The point index: points by their exact position, in an open-addressing hash table with linear
// probing. Equal positions hash alike whatever their fractions' terms (3/6 and 1/2).
class TGraphPointIndex {
public:
  TGraphPointIndex() = default;
  ~TGraphPointIndex();
  TGraphPointIndex(const TGraphPointIndex&) = delete;
  TGraphPointIndex& operator=(const TGraphPointIndex&) = delete;

  // The point at the same position, or nil when there is none (the point is then entered).
  TGraphPoint* FindOrInsert(TGraphPoint* point);
  // Room for this many points without growing.
  void Reserve(size_t count);

private:
  struct TEntry {
    uint64_t Hash;
    TGraphPoint* Point;  // nil: empty
  };
  static uint64_t HashOf(const TGraphPoint* point);
  size_t SlotOf(uint64_t hash) const { return static_cast<size_t>(hash >> Shift); }
  void Grow(size_t size);

  // From the per-thread block cache, like the line index.
  TEntry* Entries = nullptr;
  size_t Size = 0;
  int32_t Shift = 64;
  size_t Used = 0;
};

using TGraphPointStore = TElementStore<TGraphPoint>;
using TGraphLineStore = TElementStore<TGraphLine>;
using TGraphFractStore = TElementStore<TGraphFract>;

class TGraphContainer : public TObject {
public:
  // The slice booleans index both points and lines.
  TGraphContainer(bool usePointTree, bool useLineTree);
  ~TGraphContainer() override;
  TGraphContainer(const TGraphContainer&) = delete;
  TGraphContainer& operator=(const TGraphContainer&) = delete;

  // Switching the point index on enters the points already present (the first of equal ones).
  // Callers switch it off before the sweep, which adds its crossings without it.
  void SetPointTree(bool enabled);
  bool GetUsePointTree() const { return UsePointTree; }
  bool GetUseLineTree() const { return UseLineTree; }

  // A new point; with the point index on, the existing point of equal coordinates instead.
  TGraphPoint* AddPoint(const TGraphCoord& x, const TGraphCoord& y);
  // Room for this many more points and lines without moving the slot arrays or the line index;
  // nothing else changes.
  void Reserve(int32_t morePoints, int32_t moreLines);
  // The line for the contour edge from point `from` to point `to` (ids, which must differ); with
  // the line index on, an existing line between the same points takes the edge's sign instead.
  TGraphLine* AddLine(int32_t from, int32_t to);
  // The same; merged tells whether an existing line took the edge.
  TGraphLine* AddLine(int32_t from, int32_t to, bool& merged);
  // The same for a caller who knows that point start comes before point end (ComparePoints < 0):
  // the line runs from start to end with the given sign (+1 or -1) and merges as AddLine does.
  TGraphLine* AddOrderedLine(int32_t start, int32_t end, int32_t sign);
  // Removes the line; nothing when the slot is empty. Points are never deleted.
  void DeleteLine(int32_t id);
  // Splitting a line in place, for the sweep: possible while the line index rests (or is off)
  // and no freed line id or record waits. Then DeleteLine(id) followed by AddOrderedLine hands
  // the first section the line's own record and id, and every further section a new record and
  // the next id; ReuseLineAsSection and AppendOrderedLine give exactly those without the round
  // trip through the free queues.
  bool CanSplitInPlace() const {
    return (!UseLineTree || LineIndexSuspended) && FreeLineIds.GetCount() == 0 &&
           FreeLineRecords.GetCount() == 0;
  }
  // The present line `id` becomes the section from start to end (ComparePoints < 0).
  TGraphLine* ReuseLineAsSection(int32_t id, TGraphPoint* start, TGraphPoint* end, int32_t sign);
  TGraphLine* AppendOrderedLine(TGraphPoint* start, TGraphPoint* end, int32_t sign);
  // Filling the graph on several threads. With the point index off and no freed point id or
  // record waiting (CanAppendPoints), ReservePoints hands out the records and ids that `count`
  // calls of AddPoint would take, in that order; ReserveLines does the same for AddOrderedLine
  // (CanSplitInPlace). Each returns the first id, the others follow it; the slots stay empty
  // until FillPoint or FillOrderedLine fills a record and its slot, from any thread, each once.
  bool CanAppendPoints() const {
    return !UsePointTree && FreePointIds.GetCount() == 0 && FreePointRecords.GetCount() == 0;
  }
  int32_t ReservePoints(int32_t count, TGraphPoint** records);
  int32_t ReserveLines(int32_t count, TGraphLine** records);
  void FillPoint(TGraphPoint* record, int32_t id, const TGraphCoord& x, const TGraphCoord& y) {
    record->Id = id;
    record->Tag = -1;
    record->X = x;
    record->Y = y;
    Slots.Points[id] = record;
  }
  TGraphLine* FillOrderedLine(TGraphLine* record, int32_t id, TGraphPoint* start,
                              TGraphPoint* end, int32_t sign);
  // While suspended, the line index is not kept: AddLine merges nothing and the caller must add
  // no line whose end points a present line already has. Resuming rebuilds the index from the
  // present lines when a call next needs it.
  void SuspendLineIndex();
  void ResumeLineIndex();
  void FreePoint(TGraphPoint* point);
  void FreeLine(TGraphLine* line);
  // A fraction record of undefined contents: the caller fills all three fields.
  TGraphFract* NewFract();
  void FreeFract(TGraphFract* fract);
  // The container takes the records of another store as its own, alive until it ends.
  void AdoptFracts(std::unique_ptr<TGraphFractStore> store);

  // -1, 0 or 1, exact.
  static int ComparePoints(const TGraphPoint* a, const TGraphPoint* b);
  static int CompareCoords(const TGraphCoord& a, const TGraphCoord& b) {
    // Two integers, the common case of the sweep, inline; fractions out of line.
    if (a.Kind == TGraphCoordKind::Integer && b.Kind == TGraphCoordKind::Integer)
      return a.Value < b.Value ? -1 : (a.Value > b.Value ? 1 : 0);
    return CompareWithFraction(a, b);
  }

  // Sets DX, DY and DirValid of every line with two integer end points that lacks them.
  void UpdateLineDirections();
  // The id must name a present line.
  TLineWindings GetLineWindings(int32_t id) const;
  void SetLineWindings(int32_t id, const TLineWindings& windings);

  // Slots in use, deleted ones included; an empty slot or an id outside reads as nil.
  int32_t GetPointCount() const { return PointCount; }
  TGraphPoint* GetPoint(int32_t id) const {
    return id >= 0 && id < PointCount ? Slots.Points[id] : nullptr;
  }
  int32_t GetLineCount() const { return LineCount; }
  TGraphLine* GetLine(int32_t id) const {
    return id >= 0 && id < LineCount ? Slots.Lines[id] : nullptr;
  }

private:
  static int CompareWithFraction(const TGraphCoord& a, const TGraphCoord& b);
  // A fresh line record without end points, and its entry into the slots and the line index
  // (or the existing line between its end points, which takes its sign).
  TGraphLine* NewLine();
  TGraphLine* EnterLine(TGraphLine* line, bool& merged);
  void IndexPresentPoints();
  // The line index is in use and up to date (rebuilt first when it was resumed).
  bool LineIndexReady();

  // The slot arrays by id, taken from the thread's spare set and given back at the end.
  struct TSlots {
    std::vector<TGraphPoint*> Points;
    std::vector<TGraphLine*> Lines;
    size_t Bytes() const;
    void Clear();
  };

  TSlots Slots;
  TGraphFractStore FractStore;
  std::vector<std::unique_ptr<TGraphFractStore>> AdoptedFracts;
  TGraphPointerStack FreeFracts;
  int32_t PointBlockSize = 0x20000;
  int32_t PointCount = 0;
  TGraphPointStore PointStore;
  TGraphIdStack FreePointIds;
  TGraphPointerStack FreePointRecords;
  bool UsePointTree = false;
  std::unique_ptr<TGraphPointIndex> PointIndex;
  int32_t LineBlockSize = 0x20000;
  int32_t LineCount = 0;
  TGraphLineStore LineStore;
  TGraphIdStack FreeLineIds;
  TGraphPointerStack FreeLineRecords;
  bool UseLineTree = false;
  std::unique_ptr<TGraphLineIndex> LineTree;
  bool LineIndexSuspended = false;
  bool LineIndexStale = false;
};
