// One layer of a slice stack: contours (polylines of 2D points) and hatch segments, stored in
// blocks that never move, so that records handed out stay valid until Clear. A closed contour
// repeats its first point as its last; areas and closedness rest on that.
#pragma once

#include "foundation/FastBuffers.h"
#include "foundation/Object.h"

#include <cstdint>

class TQGS_Position;

struct TQGS_SliceContour {
  int32_t Count;
  int32_t First;  // index of the first point in the slice's point store
};

struct TQGS_SlicePoint {
  float x, y;
};

struct TQGS_SliceHatch {
  float x1, y1, x2, y2;
};

class TQGS_Slice : public TObject {
public:
  static constexpr int32_t ContoursPerBlock = 256;
  static constexpr int32_t PointsPerBlock = 1024;
  static constexpr int32_t HatchesPerBlock = 256;

  TQGS_Slice();

  // Set by the readers that know their layer's height; nothing here reads it.
  float Z = 0;

  void Clear();

  TQGS_SliceContour* AddContour();
  // The next point of the store for the contour. All points of a contour are added before any
  // point of another one: a contour's points are contiguous.
  TQGS_SlicePoint* NewPoint(TQGS_SliceContour* contour);
  // The point goes through the position's 2D transform first when one is given.
  TQGS_SlicePoint* AddPoint(TQGS_SliceContour* contour, const TQGS_Position* position, float x,
                            float y);
  TQGS_SliceHatch* AddHatch(const TQGS_Position* position, float x1, float y1, float x2,
                            float y2);

  // Raise "invalid contour count!", "invalid point index" and "invalid hatch index" outside.
  TQGS_SliceContour* GetContour(int32_t index) const;
  TQGS_SlicePoint* GetPoint(const TQGS_SliceContour* contour, int32_t index) const;
  TQGS_SliceHatch* GetHatch(int32_t index) const;

  int32_t GetContourCount() const { return Contours.Count(); }
  int32_t GetPointCount() const { return Points.Count(); }
  int32_t GetHatchCount() const { return Hatches.Count(); }
  int32_t GetContourBlockCount() const { return Contours.BlockCount(); }
  int32_t GetPointBlockCount() const { return Points.BlockCount(); }
  int32_t GetHatchBlockCount() const { return Hatches.BlockCount(); }

  // First and last point strictly closer than the tolerance; an empty contour is open.
  bool IsContourClosed(const TQGS_SliceContour* contour, float tolerance) const;
  // The shoelace sum over consecutive points, without a closing term: positive for
  // counter-clockwise contours. Terms in long double, summed in float.
  float GetContourArea(const TQGS_SliceContour* contour) const;
  float GetTotalArea() const;

  // Appends every contour (points last to first when reversed) and then every hatch.
  void CopyTo(TQGS_Slice& target, bool reversed) const;
  void AddHatchesFrom(const TQGS_Slice& source);
  // Copies every contour that is open at the tolerance or has at most two points.
  void CopyOpenContours(TQGS_Slice* target, float tolerance) const;
  // Every segment of every contour of the source becomes a hatch here.
  void AddContourSegmentsAsHatches(const TQGS_Slice& source);

private:
  TQGS_SlicePoint* PointAt(int32_t index) const {
    return static_cast<TQGS_SlicePoint*>(Points.GetRecord(index));
  }

  TGenericRecordBuffer Contours;
  TGenericRecordBuffer Points;
  TGenericRecordBuffer Hatches;
};
