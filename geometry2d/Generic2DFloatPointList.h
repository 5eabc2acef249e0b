// A list of 2D points in single precision, kept in blocks that never move, with the turning sense
// of the polygon they form: the projected loops of the polygon face triangulation and of the X3D
// reader.
#pragma once

#include "foundation/FastLists.h"

#include <cstdint>

struct TGF2DPoint {
  float X;
  float Y;
};

inline constexpr uint8_t GF2DOrientationNone = 0;
inline constexpr uint8_t GF2DClockwise = 1;
inline constexpr uint8_t GF2DCounterClockwise = 2;

// Point i lies in block i div BlockSize at position i mod BlockSize; a pointer to a point stays
// valid until Clear. Blocks are zero-filled when allocated.
class TGF2DPointList : public TFastBlockList {
public:
  explicit TGF2DPointList(int32_t blockSize);

  TGF2DPoint* NewPoint() { return reinterpret_cast<TGF2DPoint*>(Append()); }
  TGF2DPoint* AddPoint(float x, float y);
  // Raises "invalid array index" outside 0 .. Count - 1.
  TGF2DPoint* GetPoint(int32_t index) const { return reinterpret_cast<TGF2DPoint*>(At(index)); }
  // At the extreme corner (smallest x, of those the largest y), in single precision: clockwise,
  // counter-clockwise (x to the right, y upwards), or none when fewer than three points or the
  // corner's neighbours lie on one line with it. Closed: the last point repeats the first.
  uint8_t GetOrientation(bool closed) const;
};
