// Centre lines of the parts of a layer thinner than about twice an offset, written as hatches.
// The contours are shrunk by 1.02 x offset; where a wall is thinner the shrunk contour turns
// inside out, and those parts, clipped to the material, are the thin regions. Each region is
// rasterized at 30 pixels per offset with its boundary split into sides at corners; the borders
// between the sides' pixels are its skeleton, whose longest paths are simplified, shortened
// where they run into a corner and written.
#pragma once

#include "slices/QGS_Skeleton.h"
#include "slices/QGS_SingleSlicePointReduction.h"

#include <cstdint>
#include <vector>

class TSkeletonLocalization;
class TContourRelation;

struct TTHWPoint {
  float x, y;
};

using TTHWPointArray = std::vector<TTHWPoint>;

class TQGS_SingleSliceThinWalls : public TQGS_SingleSlicePointCalculation {
public:
  TQGS_SingleSliceThinWalls(TQGS_Slice* source, bool ownsSource, TQGS_Slice* target,
                            bool ownsTarget, float offset, float terminalShortening);
  // Appends hatch segments only, never contours.
  void Execute(TQGS_CalculationState* state);

  // The thin regions of the source into the target; corner and core points are collected.
  void Prepare(TQGS_Slice& regions);
  void ExtractRegions(const TQGS_Slice& regions);

  // Within 0.02 in x, then the first within 0.02 in y; the array is sorted by x.
  static bool FindPoint(float x, float y, const TTHWPointArray& points);
  // Convex vertices turning by 90 degrees or more, and the sharpest vertex of every convex bend
  // that turns by 90 degrees within (pi / 2) x offset.
  void CollectCornerPoints(const TQGS_Slice& slice);
  const TTHWPointArray& GetCornerPoints() const { return CornerPoints; }
  const TTHWPointArray& GetCorePoints() const { return CorePoints; }

private:
  // The vertices of the shrunk contours' union, sorted by x.
  void CollectCorePoints(TQGS_Slice& shrunk);
  void ProcessRegion(const TQGS_Slice& regions, const TContourRelation& outer);
  int32_t RasterizeContour(TSkeletonLocalization& localization, const TQGS_Slice& regions,
                           int32_t contourIndex, double pixel, int32_t lastSide) const;
  void MarkCornerNodes(TSkeletonPathList& paths, float minX, float minY, double pixel) const;
  void WritePaths(const TSkeletonPathList& paths, const std::vector<double>& store, double length,
                  float minX, float minY, double pixel);

  float Offset;
  float TerminalShortening;
  double MinimumSize = 0.01;
  TTHWPointArray CornerPoints;
  TTHWPointArray CorePoints;
};
