// Centre lines of a region bounded by polygon sides, on a pixel raster. Every boundary segment
// claims the pixels within a fixed reach of it; each pixel takes the side id of its nearest
// segment; the borders between pixels of different sides are the skeleton, collected as a graph
// on pixel corners from which longest paths are peeled and simplified.
#pragma once

#include "foundation/Object.h"
#include "slices/QGS_StaticGraph.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

struct TSkeletonSegment;

struct TSkeletonSegmentLink {
  TSkeletonSegment* Segment;
  TSkeletonSegmentLink* Next;
};

struct TSkeletonPoint {
  int32_t Index;
  double x, y;
  TSkeletonSegmentLink* Segments;  // newest first
};

struct TSkeletonSegment {
  int32_t Index;
  TSkeletonPoint* First;
  TSkeletonPoint* Second;
  int32_t SideId;
};

class TSkeletonLocalization : public TObject {
public:
  TSkeletonLocalization(double originX, double originY, double cellSize, double width,
                        double height, double reach);
  ~TSkeletonLocalization() override;

  // Rounded to the pixel centre in grid cells.
  TSkeletonPoint* AddPoint(double x, double y);
  // The segment claims every pixel within 1.5 x reach four-neighbour steps of the pixels it
  // crosses.
  TSkeletonSegment* AddSegment(TSkeletonPoint* first, TSkeletonPoint* second, int32_t sideId);
  // The side id of the nearest claiming segment when the pixel lies on its inner side within
  // the reach; 0 where only one side claims the pixel.
  int32_t PixelSide(int32_t column, int32_t row) const;
  // PixelSide of every pixel, row by row (index column + row x columns).
  void PixelSides(std::vector<int32_t>& sides) const;

  // Columns first .. last of a row.
  struct TSpan {
    int32_t First, Last;
  };

  int32_t GetColumns() const { return Columns; }
  int32_t GetRows() const { return Rows; }
  double GetReach() const { return Reach; }

private:
  friend class TSkeletonBitmap;

  // What the claims of all segments leave at one pixel, and the segments near each bucket of
  // pixels; built at the first question after the last segment was added.
  struct TClaims;

  bool Inside(int32_t column, int32_t row) const {
    return column >= 0 && column < Columns && row >= 0 && row < Rows;
  }
  // The pixels the segment crosses, inside the grid, each once.
  void Rasterize(const TSkeletonSegment& segment, std::vector<int32_t>& pixels) const;
  int32_t GrowthSteps() const;
  const TClaims& Prepare() const;
  // Whether the segment claims the pixel: one of its crossed pixels lies within the growth
  // steps.
  bool SegmentClaims(int32_t segment, int32_t column, int32_t row, int32_t steps) const;
  // The side of a pixel that two sides claim; nearest gets the deciding segment's index or -1.
  // Seeds (-1 for none) are segments likely to be nearest, tried first.
  int32_t SideAt(const TClaims& claims, int32_t column, int32_t row, const int32_t* seeds,
                 int32_t seedCount, int32_t& nearest) const;
  // PixelSide of the pixels that several sides claim, into sides (columns x rows, zero
  // elsewhere and left so). Runs of row r, runs[rowStart[r] .. rowStart[r + 1]), cover those
  // pixels, left to right; a run ends where 16 or more pixels follow that none claims twice.
  void WriteSides(int32_t* sides, std::vector<TSpan>& runs, std::vector<int32_t>& rowStart) const;

  double CellSize;
  double OriginX;
  double OriginY;
  double Reach;
  int32_t Columns;
  int32_t Rows;
  std::deque<TSkeletonSegment> SegmentStore;
  std::deque<TSkeletonPoint> PointStore;
  std::deque<TSkeletonSegmentLink> LinkStore;
  // Crossed pixels of segment i: RasterPixels[RasterStart[i] .. RasterStart[i + 1]).
  std::vector<int32_t> RasterPixels;
  std::vector<size_t> RasterStart{0};
  mutable std::unique_ptr<TClaims> Prepared;
};

struct TSkeletonNode {
  int32_t Index;
  int32_t Column;
  int32_t Row;
  int32_t Flag;  // the user's; 0 when made
};

struct TSkeletonEdge {
  int32_t Index;
  TSkeletonNode* First;
  TSkeletonNode* Second;
};

class TSkeletonGraph;

class TSkeletonBitmap : public TObject {
public:
  explicit TSkeletonBitmap(const TSkeletonLocalization& localization);
  ~TSkeletonBitmap() override;
  TSkeletonBitmap(const TSkeletonBitmap&) = delete;
  TSkeletonBitmap& operator=(const TSkeletonBitmap&) = delete;
  // 0 outside the grid.
  int32_t Value(int32_t column, int32_t row) const;
  // An edge along every pixel border between two different sides.
  void BuildGraph(TSkeletonGraph& graph) const;

private:
  int32_t Columns;
  int32_t Rows;
  std::vector<int32_t> Sides;
  // Per row, runs of columns that may hold a side (see WriteSides); zero lies outside them.
  std::vector<TSkeletonLocalization::TSpan> Runs;
  std::vector<int32_t> RowStart;
};

// Paths are lists of node references, each closed by a nil entry.
using TSkeletonPathList = std::vector<TSkeletonNode*>;

class TSkeletonGraph : public TObject {
public:
  explicit TSkeletonGraph(bool weighted);
  ~TSkeletonGraph() override;

  TSkeletonNode* GetOrAddNode(int32_t column, int32_t row);
  TSkeletonEdge* AddEdge(TSkeletonNode* first, TSkeletonNode* second);
  int32_t GetNodeCount() const { return static_cast<int32_t>(Nodes.size()); }
  int32_t GetEdgeCount() const { return static_cast<int32_t>(Edges.size()); }
  TSkeletonNode* GetNode(int32_t index) { return &Nodes[static_cast<size_t>(index)]; }
  TSkeletonEdge* GetEdge(int32_t index) { return &Edges[static_cast<size_t>(index)]; }

  // Peels longest paths off the graph until no edge is left, each reduced at the tolerance
  // (pixels) and appended with a nil entry after it. Consumes the graph.
  void ExtractPaths(TSkeletonPathList& paths, double tolerance);
  // Cuts path ends at corner nodes (flag 0) back by length (pixels): nodes within it become nil,
  // and cut positions go into the store, one value per list entry (see the thin walls).
  static void TrimPaths(TSkeletonPathList& paths, double length, std::vector<double>& store);

private:
  void BuildStaticGraph();
  void EmitPath(int32_t end, TSkeletonPathList& paths, double tolerance);

  bool Weighted;
  std::deque<TSkeletonNode> Nodes;
  std::deque<TSkeletonEdge> Edges;
  std::unordered_map<int64_t, int32_t> NodeMap;
  std::unique_ptr<TStaticGraph> Graph;
};

// Ramer-Douglas-Peucker over a list of skeleton nodes, with an explicit stack.
class TSkeletonGraph_RDPContour : public TObject {
public:
  TSkeletonGraph_RDPContour(const std::vector<TSkeletonNode*>& nodes, float tolerance);
  void Execute();
  bool IsKept(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(Marks.size()) &&
           Marks[static_cast<size_t>(index)] == MarkValue;
  }

private:
  const std::vector<TSkeletonNode*>& Nodes;
  float Tolerance;
  int32_t FirstIndex;
  int32_t LastIndex;
  int32_t MarkValue = 1;
  std::vector<int32_t> Marks;
};
