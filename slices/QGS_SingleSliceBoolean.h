// Three per-layer calculations that the thin-wall extraction chains: the self-union of a layer,
// the regions it covers n times, and a raw mitred offset (sizing) meant to be cleaned next.
#pragma once

#include "slices/QGS_SingleSlicePointReduction.h"

#include <cstdint>
#include <vector>

class TQGS_SingleSliceBoolean : public TQGS_SingleSlicePointCalculation {
public:
  TQGS_SingleSliceBoolean(TQGS_Slice* source, float unit, bool ownsSource, TQGS_Slice* target,
                          bool ownsTarget);
  // The outline of every region the contours wind around at least once; no hatches.
  void Execute(TQGS_CalculationState* state);

private:
  float Unit;
};

class TQGS_SingleSliceIntersection : public TQGS_SingleSlicePointCalculation {
public:
  TQGS_SingleSliceIntersection(TQGS_Slice* source, float unit, int32_t count, bool ownsSource,
                               TQGS_Slice* target, bool ownsTarget);
  // The regions covered count times or more.
  void Execute(TQGS_CalculationState* state);

private:
  int32_t Count;
  float Unit;
};

struct TSizingDoublePoint {
  double x, y;
};

class TQGS_SingleSliceSizing : public TQGS_SingleSlicePointCalculation {
public:
  // A positive size moves contours to their right (growing the material), a negative one to
  // their left; reverseOutput writes a shrunk contour against its source's direction.
  TQGS_SingleSliceSizing(TQGS_Slice* source, bool ownsSource, TQGS_Slice* target, bool ownsTarget,
                         float size, bool reverseOutput);
  // One sized contour per usable source contour; no cleanup, no hatches. The size becomes |size|.
  void Execute(TQGS_CalculationState* state);

private:
  void SizeContour(const TQGS_SliceContour* contour, bool left, bool reversedOutput);
  bool TakeWorkingPolygon(const TQGS_SliceContour* contour);
  void Bevel(bool left);
  void Offset();
  void Write(bool backwards);

  float Size;
  bool ReverseOutput;
  std::vector<TSizingDoublePoint> Polygon;
  std::vector<TSizingDoublePoint> Scratch;
  std::vector<TSizingDoublePoint> Mitre;
  std::vector<uint8_t> Concave;
  std::vector<uint8_t> Split;
};
