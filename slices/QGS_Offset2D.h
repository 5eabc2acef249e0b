// Offsets of the closed contours of one layer by a distance, with arc joins at convex corners.
// The raw stage replaces every grid vertex by its offset points and loops back on itself at
// concave corners and narrow places; the cleaning stage resolves those loops exactly and keeps
// the region the raw offset winds around at least once.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/MatrixHelpers.h"
#include "foundation/Object.h"
#include "slices/QGS_SingleSlicePointReduction.h"

#include <cstdint>
#include <memory>
#include <vector>

class TGraphContainer;
class TQGS_Slice;
struct TQGS_SliceContour;
struct TQGS_CalculationState;

class EBoolOpsOffset2D : public EKorvane {
public:
  using EKorvane::EKorvane;
};

struct TRawOffset2DPoint {
  int32_t x, y;
};

struct TRawOffset2DContour {
  int32_t FirstPoint;
  int32_t Count;
};

class TRawOffset2D : public TObject {
public:
  // All contours of the slice, untransformed.
  TRawOffset2D(const TQGS_Slice& slice, float scale, float xDistance, float yDistance,
               float arcAngleStep, bool inner);
  // Only the listed contours, each mapped through the transform first. Open contours and those
  // that keep fewer than two distinct grid points are left out.
  TRawOffset2D(const TQGS_Slice& slice, const TMatrix2x3f& transform, float scale,
               float xDistance, float yDistance, float arcAngleStep, bool inner,
               const std::vector<const TQGS_SliceContour*>& contours);
  ~TRawOffset2D() override = default;

  // Each converted contour's raw offset as one new, closed contour.
  void SaveToSlice(TQGS_Slice& target) const;
  // Appends x, y, x, y ... of every vertex's offset points.
  void OffsetContour(const TRawOffset2DContour& contour, std::vector<int32_t>& list) const;
  // The same for the contour's vertices first .. end - 1 alone.
  void OffsetVertices(const TRawOffset2DContour& contour, int32_t first, int32_t end,
                      std::vector<int32_t>& list) const;
  void OffsetContourByIndex(int32_t index, std::vector<int32_t>& list) const {
    OffsetContour(Contours[static_cast<size_t>(index)], list);
  }
  // Appends whole points (x and y) only: a contour's offset may be taken in runs of vertices.
  virtual void OffsetVertex(std::vector<int32_t>& list, const TRawOffset2DPoint& vertex,
                            const TRawOffset2DPoint& next, const TRawOffset2DPoint& previous) const;

  float GetScale() const { return Scale; }
  int32_t GetContourCount() const { return static_cast<int32_t>(Contours.size()); }
  const std::vector<TRawOffset2DPoint>& GetPoints() const { return Points; }
  const std::vector<TRawOffset2DContour>& GetContours() const { return Contours; }

private:
  void Convert(const TQGS_Slice& slice, const TMatrix2x3f& transform,
               const std::vector<const TQGS_SliceContour*>& contours);

  float Scale;
  float XDistance;  // in grid steps
  float YDistance;
  bool Inner;
  float ArcAngleStep;
  std::vector<TRawOffset2DPoint> Points;
  std::vector<TRawOffset2DContour> Contours;
};

class TBoolOpsOffset2D : public TObject {
public:
  // The raw offset is not owned and must outlive this object.
  explicit TBoolOpsOffset2D(const TRawOffset2D& raw);
  ~TBoolOpsOffset2D() override;
  TBoolOpsOffset2D(const TBoolOpsOffset2D&) = delete;
  TBoolOpsOffset2D& operator=(const TBoolOpsOffset2D&) = delete;

  void Execute(TQGS_Slice& target, int32_t lower, int32_t upper);
  // The graph before Execute sweeps it.
  const TGraphContainer& GetGraph() const { return *Graph; }

private:
  const TRawOffset2D& Raw;
  std::unique_ptr<TGraphContainer> Graph;
};

class TQGS_SingleSliceOffset2D : public TQGS_SingleSlicePointCalculation {
public:
  TQGS_SingleSliceOffset2D(TQGS_Slice* source, bool ownsSource, TQGS_Slice* target,
                           bool ownsTarget, float distance, float arcAngleStep, bool inner);
  // The cleaned offset of the source's closed contours into the target; hatches stay behind.
  void Execute(TQGS_CalculationState* state);

private:
  float XDistance;
  float YDistance;
  float ArcAngleStep;
  bool Inner;
};
