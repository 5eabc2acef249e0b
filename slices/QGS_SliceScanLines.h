// The scan-line filler of the slice drawing: the closed contours of a layer, turned by an angle,
// are cut by equally spaced horizontal lines on an integer grid, and the spans where the winding
// count is positive (inside counter-clockwise outer contours, outside clockwise holes) are handed
// out line by line. No drawing happens here.
#pragma once

#include "foundation/FastBuffers.h"
#include "foundation/MatrixHelpers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TQGS_Slice;

// One crossing of an edge with a scan line; records live in the filler's block store and never
// move, so the chains of a line link them directly.
struct TScanLineCrossing {
  float x;          // grid units of the rotated frame, fractional
  float LineIndex;
  int32_t Direction;  // -1: the edge's grid y increases; +1: it decreases
  TScanLineCrossing* Next;
};

class TQGS_SliceScanLine {
public:
  void AddCrossing(TScanLineCrossing* crossing) {
    crossing->Next = First;
    First = crossing;
  }
  TScanLineCrossing* GetFirst() const { return First; }

private:
  TScanLineCrossing* First = nullptr;
};

class TQGS_SliceScanLines {
public:
  // The spans of a line: left x, right x and y, in millimetres of the rotated frame.
  using TSpanCallback = std::function<void(float left, float right, float y)>;

  // mask = 2^bits - 1 and the line step is lineDistance div mask grid units of the resolution
  // (mm per unit). Enters every contour closed at the resolution with more than two points.
  TQGS_SliceScanLines(const TQGS_Slice& slice, int32_t bits, float phaseOffset, float angle,
                      float resolution, int32_t lineDistance, float minX, float maxX, float minY,
                      float maxY);
  TQGS_SliceScanLines(const TQGS_SliceScanLines&) = delete;
  TQGS_SliceScanLines& operator=(const TQGS_SliceScanLines&) = delete;

  void EnumerateSpans(const TSpanCallback& callback) const;
  // Both edge ends in grid coordinates; an edge meets the lines above its lower end and at or
  // below its upper end.
  void AddEdge(int32_t xa, int32_t ya, int32_t xb, int32_t yb);

  int32_t GetLineCount() const { return static_cast<int32_t>(Lines.size()); }
  int32_t GetStep() const { return Step; }
  float GetFirstLineY() const { return FirstY; }
  float GetLastLineY() const { return LastY; }
  // The inverse rotation: maps spans back into the slice plane.
  const TMatrix2x3f& GetBackTransform() const { return Back; }

private:
  std::vector<TQGS_SliceScanLine> Lines;
  float Resolution;
  int32_t Step;
  int32_t Mask;
  TGenericRecordBuffer Crossings;
  float FirstY = 0;
  float LastY = 0;
  TMatrix2x3f Forward;
  TMatrix2x3f Back;
};

// -1, 0 or +1 by x.
int CompareScanLineCrossings(const TScanLineCrossing* a, const TScanLineCrossing* b);
