// The planar graph and the Seidel triangulation of a re-triangulated plane whose points are all
// grid points (a few triangles that nothing crosses). The numbers are whole numbers of 32 bits
// held as doubles, which hold them exactly; every comparison decides as the number-universe graph
// and triangulation decide for such points, so that the same input gives the same points, lines,
// triangles and indices, without the universe's numbers.
#pragma once

#include "geometry2d/DGraphContainer.h"
#include "geometry2d/DSeidelTria.h"

#include <algorithm>
#include <cstdint>

class TTB_GridGraphContainer : public TGenericGraphContainer<TDGraphTraits> {
public:
  TTB_GridGraphContainer() : TGenericGraphContainer(true) {}
  int32_t CompareNumbers(const double& a, const double& b) const override {
    return (a > b) - (a < b);
  }
  // A graph of a few triangles holds a few dozen points and lines: the equal record is searched
  // in the tables instead of the trees, which stay empty (no line is ever deleted).
  bool RegisterPoint(TPoint* record, TPoint*& existing) override {
    for (int32_t i = 0; i < PointCount; ++i) {
      TPoint* p = Points[i].Point;
      if ((Points[i].Used & 1) && p->X == record->X && p->Y == record->Y) {
        existing = p;
        return false;
      }
    }
    existing = nullptr;
    return true;
  }
  bool RegisterLine(TGCLine* record, TGCLine*& existing) override {
    const int32_t lo = std::min(record->PointA, record->PointB);
    const int32_t hi = std::max(record->PointA, record->PointB);
    for (int32_t i = 0; i < LineCount; ++i) {
      TGCLine* l = Lines[i].Line;
      if ((Lines[i].Used & 1) && std::min(l->PointA, l->PointB) == lo &&
          std::max(l->PointA, l->PointB) == hi) {
        existing = l;
        return false;
      }
    }
    existing = nullptr;
    return true;
  }

protected:
  void FillLineDataNumbers(TLineData&) override {}
};

// The side test is exact on the whole numbers, as the rational one's is: its float filter takes
// products of exact differences, and rounding keeps their order, so a float difference beyond
// 2.0 has the exact sign. Lines are threaded in their order.
class TTB_GridSeidelTria : public TGenericSeidelTria<TDGraphTraits> {
public:
  TTB_GridSeidelTria() { SetRandomOrder(false); }
  int32_t CompareNumbers(const double& a, const double& b) override { return (a > b) - (a < b); }
  int32_t PointLineSide(const TPoint* q, const TGCLine* line) override {
    const TLineData& d = Data(line);
    const TPoint* a = d.Left;
    const TPoint* b = d.Right;
    const auto whole = [](double x) { return static_cast<__int128>(static_cast<int64_t>(x)); };
    const __int128 e1 = whole(q->Y - a->Y) * whole(b->X - a->X);
    const __int128 e2 = whole(q->X - a->X) * whole(b->Y - a->Y);
    return (e1 > e2) - (e1 < e2);
  }
};
