// BINVOX voxel files as slice stacks: a run-length encoded cube of voxels whose layers are
// traced into contours by the raster contour finder. There is no writer.
#pragma once

#include "foundation/Matrix.h"
#include "slices/QGS_SliceFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQGS_Slice;

// Turns the boundaries between set and clear pixels of a raster into closed polygons with set
// cells on their left: outer boundaries counter-clockwise, holes clockwise (x = column,
// y = row). Call SetPixel, then BuildEdges, TraceContours, RemoveCollinearNodes, CreateSlice.
class TRasterContourFinder {
public:
  TRasterContourFinder(int32_t width, int32_t height);

  // Only below the last column and row: those stay clear so that every corner of a set cell
  // lies inside the node grid.
  void SetPixel(int32_t column, int32_t row, bool set);
  // 0 outside the raster.
  int32_t GetPixel(int32_t column, int32_t row) const;
  void BuildEdges();
  // Iterative: a contour may have as many nodes as the raster has corners.
  void TraceContours();
  void RemoveCollinearNodes();
  // The contours of more than two nodes, reduced at the tolerance (raster units).
  std::unique_ptr<TQGS_Slice> CreateSlice(float tolerance) const;

  // Node positions (column, row) of each contour; a contour starts and ends with one node.
  std::vector<std::vector<std::pair<int32_t, int32_t>>> GetContours() const;

private:
  struct TNode {
    int32_t Column, Row;
    std::vector<int32_t> Links;
  };
  struct TLink {
    int32_t Start, End;
    bool Used;
    int32_t PixelId;
  };
  int32_t NodeAt(int32_t column, int32_t row);
  void AddLink(int32_t c1, int32_t r1, int32_t c2, int32_t r2, int32_t pixelId);

  int32_t Width, Height;
  std::vector<int32_t> Pixels;
  std::vector<int32_t> NodeIndex;  // (Width + 1) x (Height + 1) node positions, -1 for none
  std::vector<TNode> Nodes;
  std::vector<TLink> Links;
  std::vector<std::vector<int32_t>> Contours;
};

class TQGS_BINVOXFile : public TQGS_SliceFile {
public:
  // Reads the header and decodes the voxels. Raises "invalid BINVOX header: no data" without a
  // "data" line, "invalid BINVOX dimension" for a size below 2 or a grid larger than the data
  // can describe.
  TQGS_BINVOXFile(TStream* stream, bool ownsStream, TProgressHandler* progress,
                  const IQGS_SliceManagerInterface* manager);
  static std::unique_ptr<TQGS_BINVOXFile> CreateFromFile(const std::string& fileName,
                                                         TProgressHandler* progress);

  int32_t GetLayerCount() override { return D3; }
  TOutboxRecord GetOutbox() override { return Box.GetBox(); }
  void LoadSlice(int32_t layer, TQGS_Slice& target, bool processed, const TQGS_Position* position,
                 TQGS_CalculationState* state) override;
  // Raises "invalid layer index" outside the layers.
  float GetLayerZ(int32_t layer) override;
  int32_t GetClassID() const override { return QGS_CLASS_BINVOX; }

  bool IsVoxelSet(int32_t x, int32_t y, int32_t layer) const;

private:
  // The layer's contours in raster units.
  std::unique_ptr<TQGS_Slice> Trace(int32_t layer) const;
  float MapX(float u) const;
  float MapY(float v) const;

  int32_t D1 = 0, D2 = 0, D3 = 0, M = 0;
  float Tx = 0, Ty = 0, Tz = 0, S = 1;
  std::vector<bool> Voxels;
  TMOutbox Box;
};
