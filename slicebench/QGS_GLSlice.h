// The drawing object of a slice in the slice workbench: it turns one layer into a vertex array
// of line segments with the ends of open contours, arrow heads that show each segment's
// direction and an optional cross-hatch fill of the closed contours, keeps the layer's box, area
// and lengths, and draws them with fixed-function OpenGL. Building touches no GL state.
#pragma once

#include "foundation/FastLists.h"
#include "foundation/Matrix.h"
#include "foundation/MatrixHelpers.h"
#include "foundation/Object.h"

#include <cstdint>
#include <memory>
#include <vector>

class TQGS_Position;
class TQGS_Slice;

class TQGS_GLSlice : public TObject {
public:
  TQGS_GLSlice() = default;

  // Replaces the held geometry by the layer (the slice stays the caller's); without a slice the
  // object is emptied and only takes the id.
  void SetSlice(int32_t layerID, const TQGS_Slice* slice, bool buildFill);
  void Clear();
  // fraction 0 draws no segment, 1 all (rounded half to even, clamped).
  void Draw(int32_t color, bool selected, float fraction, bool showDirections,
            const TQGS_Position* interaction, const TOutboxRecord& outbox,
            const TQGS_Position* position, bool showFilling, bool showOutbox,
            bool showVertices) const;
  // The smallest distance of the point from a segment (and from a fill line with the flag);
  // 100000000 when there is nothing.
  float GetDistance(bool includeFill, float x, float y) const;
  // A cross-hatch of lines spacing apart along both axes.
  void BuildFill(const TQGS_Slice& slice, float spacing);

  int32_t GetLayerID() const { return LayerID; }
  int32_t GetSegmentCount() const { return SegmentCount; }
  // Segment k is vertices 2k and 2k + 1.
  const std::vector<TVector3f>& GetVertices() const { return Vertices; }
  const TMOutbox& GetOutbox() const { return Outbox; }
  const TFastVectorList* GetEndPoints() const { return EndPoints.get(); }
  const TFastVectorList* GetDirectionMarks() const { return DirectionMarks.get(); }
  const TFastVectorList* GetFillLines() const { return FillLines.get(); }
  float GetArea() const { return Area; }
  float GetContourLength() const { return ContourLength; }
  float GetHatchLength() const { return HatchLength; }

private:
  void AddSegment(const TVector2f& p, const TVector2f& c, float& length);
  void AddFillSpan(float left, float right, float y);

  int32_t LayerID = -1;
  int32_t SegmentCount = 0;
  std::vector<TVector3f> Vertices;
  TMOutbox Outbox;
  std::unique_ptr<TFastVectorList> EndPoints;
  std::unique_ptr<TFastVectorList> DirectionMarks;
  std::unique_ptr<TFastVectorList> FillLines;
  float FillResolution = 0;
  TMatrix2x3f FillBack{};
  float Area = 0;
  float ContourLength = 0;
  float HatchLength = 0;
};

// The selection box of the workbench with its corner points, centre and the four edge handles
// (the middle 40 percent of each side) that its hit test picks.
void DrawSliceSelectionBox(const TOutboxRecord& box);
// A stippled rectangle in the colour; with corners, red points at the corners and the centre.
void DrawSliceOutbox(const TOutboxRecord& box, int32_t color, bool showCorners);
