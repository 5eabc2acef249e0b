// Which contour of a layer lies inside which: a nesting tree of outer contours, their holes and
// the islands inside the holes, so that an outer contour can be worked with its holes.
#pragma once

#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <vector>

class TQGS_Slice;

struct ContourPolygon {
  std::vector<float> X;
  std::vector<float> Y;
  int32_t ContourIndex = 0;
  float MinX = 2147483648.0f;
  float MaxX = -2147483648.0f;
  float MinY = 2147483648.0f;
  float MaxY = -2147483648.0f;
  int32_t Count = 0;

  void AddPoint(float x, float y);
  // Even-odd rule.
  bool Contains(float x, float y) const;
};

class TContourRelation : public TObject {
public:
  explicit TContourRelation(int32_t contourIndex) : ContourIndex(contourIndex) {}

  // Every node at an odd depth below this one, in pre-order: on the root, every outer contour
  // and every island inside a hole, never a hole. Each collected node's children are its holes.
  void CollectDescendants(std::vector<TContourRelation*>& list);

  int32_t ContourIndex;  // -1 for the root
  bool IsHole = false;
  std::vector<std::unique_ptr<TContourRelation>> Children;
};

class TSweepLayer : public TObject {
public:
  explicit TSweepLayer(const TQGS_Slice& slice);
  // The root (index -1); a contour is the child of its innermost container, whose box holds its
  // box strictly and whose area holds its first point.
  std::unique_ptr<TContourRelation> BuildContourTree();

private:
  std::unique_ptr<TContourRelation> Descend(ContourPolygon* polygon);

  std::vector<std::unique_ptr<ContourPolygon>> Polygons;  // by contour index
  std::vector<ContourPolygon*> Cluster;                    // by minimum x
  int32_t Depth = 0;
  std::vector<uint8_t> Done;
  std::vector<uint8_t> InProgress;
};
