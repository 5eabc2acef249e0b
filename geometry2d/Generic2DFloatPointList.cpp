// The block list of 2D points in single precision.
#include "geometry2d/Generic2DFloatPointList.h"

// Appends points to the block list and finds a polygon's turning sense from the cross product at
// one extreme corner, in a single pass and without summing an area.
TGF2DPointList::TGF2DPointList(int32_t blockSize) : TFastBlockList(sizeof(TGF2DPoint), blockSize) {}

TGF2DPoint* TGF2DPointList::AddPoint(float x, float y) {
  TGF2DPoint* p = NewPoint();
  p->X = x;
  p->Y = y;
  return p;
}

uint8_t TGF2DPointList::GetOrientation(bool closed) const {
  const int32_t m = closed ? Count() - 1 : Count();
  if (m < 3) return GF2DOrientationNone;
  int32_t j = 0;
  const TGF2DPoint* p = GetPoint(0);
  for (int32_t i = 1; i < m; ++i) {
    const TGF2DPoint* q = GetPoint(i);
    if (q->X < p->X || (q->X == p->X && q->Y > p->Y)) {
      p = q;
      j = i;
    }
  }
  const TGF2DPoint* prev = GetPoint((j + m - 1) % m);
  const TGF2DPoint* next = GetPoint((j + 1) % m);
  const float ux = prev->X - p->X;
  const float uy = prev->Y - p->Y;
  const float wx = next->X - p->X;
  const float wy = next->Y - p->Y;
  // For the square (0,0), (1,0), (1,1), (0,1) the corner is (0,1), u is (1,0), w is (0,-1) and c
  // is -1: counter-clockwise.
  const float c = ux * wy - wx * uy;
  if (c > 0) return GF2DClockwise;
  if (c < 0) return GF2DCounterClockwise;
  return GF2DOrientationNone;
}
