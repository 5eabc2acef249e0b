// The planar straight-line graph that the exact 3D booleans, the plane cutting and the polygon
// face triangulation of the importers fill: points, lines between two points, optional per-line
// geometry and triangles of three lines. Written once over a number-traits type and compiled for
// each number type in its own unit (NUGraphContainer, DGraphContainer, RGraphContainer), whose
// instance class supplies the comparison of two numbers. Points and lines are merged on insertion,
// so that a point or a line reached twice gets one index.
//
// The container never releases the numbers of its points: universe words stay with their
// universe, GMP rationals with their heap. A caller whose AddPoint finds an existing point (see
// its wasNew result) gives the numbers it passed back itself.
#pragma once

#include "geometry2d/PlanarElementHeaps.h"
#include "geometry2d/PointerRBTree.h"

#include "foundation/IntSLL.h"
#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <vector>

template <class TNumber>
struct TGCPoint {
  int32_t Index;  // slot in the point table; -1 while unregistered
  TNumber X;
  TNumber Y;
};

template <class TNumber>
struct TGCPointEntry {
  uint8_t Used;  // bit 0: the slot holds a point
  TGCPoint<TNumber>* Point;
  int32_t Tag;
};

struct TGCLine {
  int32_t Index;  // slot in the line table; -1 while unregistered and after deletion
  int32_t PointA;
  int32_t PointB;
};

struct TGCLineEntry {
  uint8_t Used;
  TGCLine* Line;
  int32_t Tag;
};

inline constexpr uint8_t GCLineGeneral = 0;
inline constexpr uint8_t GCLineHorizontal = 1;  // also when both end points coincide
inline constexpr uint8_t GCLineVertical = 2;

template <class TNumber>
struct TGCLineData {
  uint8_t Kind;
  TGCPoint<TNumber>* Left;   // smaller by X, then by Y
  TGCPoint<TNumber>* Right;
  TGCPoint<TNumber>* Upper;  // larger Y; Right when both Y agree
  TGCPoint<TNumber>* Lower;  // smaller Y; Left when both Y agree
  // Filled by the instance: doubles DX, DY and the unit direction; GMP rationals DX and DY;
  // nothing for the number universe.
  TNumber DX;
  TNumber DY;
  TNumber UX;
  TNumber UY;
  int32_t User;
};

struct TGCTriangle {
  int32_t Index;
  int32_t LineA;
  int32_t LineB;
  int32_t LineC;
};

inline constexpr uint8_t GCKeepLineData = 1;
inline constexpr int32_t GCTableGrowth = 256;

// One thread only. Indices given to the container must be valid and in use (debug builds assert
// it); only GetLineTag checks its range.
template <class TTraits>
class TGenericGraphContainer : public TObject {
public:
  using TNumber = typename TTraits::TNumber;
  using TPoint = TGCPoint<TNumber>;
  using TPointEntry = TGCPointEntry<TNumber>;
  using TLineData = TGCLineData<TNumber>;
  using TPointHeap = TPlanarElementHeap<TPoint>;
  using TLineHeap = TPlanarElementHeap<TGCLine>;
  using TLineDataHeap = TPlanarElementHeap<TLineData>;
  using TTriangleHeap = TPlanarElementHeap<TGCTriangle>;

  explicit TGenericGraphContainer(bool keepLineData);
  ~TGenericGraphContainer() override;
  TGenericGraphContainer(const TGenericGraphContainer&) = delete;
  TGenericGraphContainer& operator=(const TGenericGraphContainer&) = delete;

  // The index of the point; when an equal point exists, its index (it keeps its tag) and wasNew
  // false: the numbers passed in are then not referenced and stay the caller's.
  int32_t AddPoint(const TNumber& x, const TNumber& y, int32_t tag, bool* wasNew = nullptr);
  // The index of the line from a to b; a line between the same two points in either direction
  // is the same line and keeps its tag and direction.
  int32_t AddLine(int32_t a, int32_t b, int32_t tag);
  int32_t AddTriangle(int32_t la, int32_t lb, int32_t lc);
  // Frees the line's slot; the oldest freed slot is reused first.
  void DeleteLine(int32_t index);
  // Empties the graph as a new one is empty, keeping its tables and record blocks: a caller that
  // fills one small graph after another makes them once. The numbers of its points are not
  // released (see above).
  void Clear();

  // True when the record was entered (existing nil); false with the equal record already there.
  virtual bool RegisterPoint(TPoint* record, TPoint*& existing);
  virtual void BuildLineData(int32_t index);
  virtual bool RegisterLine(TGCLine* record, TGCLine*& existing);
  virtual int32_t CompareNumbers(const TNumber& a, const TNumber& b) const = 0;

  int32_t ComparePointRecords(const TPoint* p, const TPoint* q) const;
  static int32_t CompareLineRecords(const TGCLine* l, const TGCLine* m);

  int32_t GetPointTag(int32_t index) const;
  // 0 outside the table and for a free slot.
  int32_t GetLineTag(int32_t index) const;

  uint8_t Options;
  std::vector<TPointEntry> Points;
  int32_t PointCount = 0;
  std::vector<TGCLineEntry> Lines;
  int32_t LineCount = 0;
  std::vector<TLineData*> LineData;
  std::vector<TGCTriangle*> Triangles;
  int32_t TriangleCount = 0;

protected:
  // The instance's numbers of a fresh line's data (left and right already set).
  virtual void FillLineDataNumbers(TLineData& data) = 0;

  TPointHeap PointHeap;
  TLineHeap LineHeap;
  std::unique_ptr<TLineDataHeap> LineDataHeap;
  TTriangleHeap TriangleHeap;
  TIntSLLNodeHeap ListNodeHeap;
  TIntSLL FreePoints{&ListNodeHeap};
  TIntSLL FreeLines{&ListNodeHeap};
  TPointerRBTree PointTree;
  TPointerRBTree LineTree;
};
