// Per-layer computations that read one layer and write a derived one, and the first of them:
// point reduction, which thins every contour with Ramer-Douglas-Peucker at a tolerance.
#pragma once

#include "foundation/Object.h"
#include "slices/QGS_Slice.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TQGS_CalculationState;

// Holds the source and target layers and frees those it owns.
class TQGS_SingleSlicePointCalculation : public TObject {
public:
  TQGS_SingleSlicePointCalculation(TQGS_Slice* source, bool ownsSource, TQGS_Slice* target,
                                   bool ownsTarget);
  ~TQGS_SingleSlicePointCalculation() override;
  TQGS_SingleSlicePointCalculation(const TQGS_SingleSlicePointCalculation&) = delete;
  TQGS_SingleSlicePointCalculation& operator=(const TQGS_SingleSlicePointCalculation&) = delete;

protected:
  TQGS_Slice* Source;
  TQGS_Slice* Target;

private:
  bool OwnsSource;
  bool OwnsTarget;
};

class TQGS_SingleSlicePointReduction : public TQGS_SingleSlicePointCalculation {
public:
  TQGS_SingleSlicePointReduction(TQGS_Slice* source, float tolerance, bool ownsSource,
                                 TQGS_Slice* target, bool ownsTarget);
  // Appends the reduction of every source contour to the target: closed contours come out
  // closed again, two-point contours unchanged, shorter ones not at all. Hatches stay behind.
  void Execute(TQGS_CalculationState* state);

private:
  float Tolerance;
};

// The reduction of one contour. A closed contour is anchored at the two extremes of its longer
// box side and both arcs between them are reduced; an open one at its ends.
class TQGS_RDPAlgorithm : public TObject {
public:
  TQGS_RDPAlgorithm(const TQGS_Slice& slice, float tolerance, const TQGS_SliceContour* contour);
  // The kept indices, ascending (an anchor twice when both anchors are one point).
  void Execute();

  // |dx (p.y - a.y) - dy (p.x - a.x)| / |b - a|; 0 when a and b coincide.
  static float PointLineDistance(const TQGS_SlicePoint& p, const TQGS_SlicePoint& a,
                                 const TQGS_SlicePoint& b);

  int32_t GetFirstAnchor() const { return FirstAnchor; }
  int32_t GetSecondAnchor() const { return SecondAnchor; }
  bool IsOpen() const { return Open; }
  const std::vector<int32_t>& GetKept() const { return Kept; }

private:
  const TQGS_SlicePoint& Point(int32_t index) const;
  void ReduceArc(int32_t from, int32_t to);

  const TQGS_Slice& Slice;
  const TQGS_SliceContour* Contour;
  float Tolerance;
  int32_t FirstAnchor = 0;
  int32_t SecondAnchor = 0;
  bool Open = true;
  std::vector<int32_t> Kept;
  std::vector<TQGS_SlicePoint> Points;  // the contour's, read at the first arc
};
