// The topological slicer: cuts a triangle mesh into equally spaced layers and streams the
// contours into a USF file. The mesh is snapped onto an integer grid whose z has 100 sub-steps
// per layer and never a node on a layer plane; each face records once which pair of its edges
// the planes between its corners cut, and per layer those pairs are linked into chains through
// shared edges. Contours are therefore closed and oriented whenever the mesh is, without any
// tolerance-based point matching. Layers are worked in sections of 64.
#pragma once

#include "foundation/CalculationThread.h"
#include "foundation/Matrix.h"
#include "foundation/VectorTypes.h"
#include "slices/QGS_USF.h"

#include <cstdint>
#include <memory>
#include <vector>

class TProgressHandler;
class TQGM_VirtualMesh;
class TStream;

// -1, 0 or 1 by x, then y.
int CompareUSFPoints(const TQGS_USFPolyPoint& a, const TQGS_USFPolyPoint& b);

// Ramer-Douglas-Peucker over a run of grid points: marks the points to keep with the mark
// value, so that one mark array serves many runs without clearing. Works with an explicit
// stack, so runs of any length are safe.
class TRDPAlgorithm_USFPointArray {
public:
  TRDPAlgorithm_USFPointArray(const TQGS_USFPolyPoint* points, int32_t count, int32_t* marks,
                              int32_t markValue, float tolerance);
  void Execute();

private:
  const TQGS_USFPolyPoint* Points;
  int32_t Count;
  int32_t* Marks;
  int32_t MarkValue;
  float Tolerance;
};

// The part of one face between two of its corners: every layer plane from FirstLayer to
// LastLayer cuts the face from edge A's cut point to edge B's.
struct TQTCTopologySlicerTrapezoid {
  int32_t FirstLayer;
  int32_t LastLayer;
  int32_t EdgeA;
  int32_t EdgeB;
};

// An edge's line in grid space, anchored at one end node: at sub-step height zs it passes
// through (x + slope x (zs - z), y + slope y (zs - z)). Anchoring at a node (rather than at
// zs = 0) keeps single-precision slopes exact enough for tall parts and flat edges.
struct TQTCTopologyEdgeEntry {
  int32_t X, Y, Z;
  float SlopeX, SlopeY;
};

// One layer as the writer takes it: the contours one after the other, and their counts.
struct TQTCTopologyLayer {
  std::vector<TQGS_USFPolyPoint> Points;
  std::vector<int32_t> ContourCounts;
};

class TQTCTopologySlicer {
public:
  static constexpr int32_t DefaultSubSteps = 100;
  static constexpr int32_t DefaultSectionSize = 64;

  // Sub-steps 100, tolerance 5 x resolution, sections of 64 layers.
  static std::unique_ptr<TQTCTopologySlicer> CreateSimple(const TQGM_VirtualMesh& mesh,
                                                          float thickness, float resolution,
                                                          const TMMatrix* matrix, float bottom,
                                                          float top);
  // The mesh is read here and must not change until WriteUSF has run.
  TQTCTopologySlicer(const TQGM_VirtualMesh& mesh, const TMMatrix* matrix, float thickness,
                     float bottom, float top, float resolution, int32_t subStepsPerLayer,
                     float tolerance, int32_t sectionSize);

  // Writes every layer (also empty ones) into a USF file over the target, which is not owned.
  // The cancel query is polled before each section; true raises ECalculationTerminated.
  void WriteUSF(TStream& target, TProgressHandler* progress, const TCancelQuery& cancel);

  // Sections are independent: this many run at once (0: one per core). Layers are the same
  // for every count.
  void SetThreadCount(int32_t count) { ThreadCount = count; }
  // The threads the passes over the mesh and the sections take: the count set, else one per
  // processor the process may use.
  int32_t GetThreadCount() const;

  // Layer L (global) as WriteUSF writes it, in USF steps of the given units.
  TQTCTopologyLayer ExtractLayer(int32_t layer, float units) const;

  int32_t GetLayerCount() const { return LayerCount; }
  float GetBottom() const { return Bottom; }
  float GetLayerZ(int32_t layer) const {
    return static_cast<float>(layer) * Thickness + Bottom;
  }
  const TOutboxRecord& GetOutbox() const { return Box; }
  const std::vector<int32_t>& GetSectionSizes() const { return SectionSizes; }
  const std::vector<TQTCTopologySlicerTrapezoid>& GetTrapezoids() const { return Trapezoids; }

private:
  struct TSectionLists;
  class TLayerExtractor;

  TSectionLists PrepareSection(int32_t first, int32_t count) const;
  std::vector<TQTCTopologyLayer> SliceSection(int32_t section, float units) const;
  TQGS_USFPolyPoint CutPoint(int32_t edge, int32_t layer, float scale) const;

  int32_t LayerCount;
  float Thickness;
  float Bottom;
  int32_t SubSteps;
  float Resolution;
  float Tolerance;
  int32_t SectionSize;
  int32_t ThreadCount = 0;
  TOutboxRecord Box;
  std::vector<TQTCTopologyEdgeEntry> Edges;
  std::vector<TQTCTopologySlicerTrapezoid> Trapezoids;
  std::vector<int32_t> SectionSizes;
  std::vector<int32_t> SectionStarts;
  // The trapezoids reaching into section k: SectionTrapezoids[SectionOffsets[k] ..
  // SectionOffsets[k + 1]), in trapezoid order.
  std::vector<int32_t> SectionOffsets;
  std::vector<int32_t> SectionTrapezoids;
};
