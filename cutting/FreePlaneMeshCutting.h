// Cutting one part's mesh by an arbitrary plane of the scene: the mesh is copied into the plane's
// frame on a fixed integer grid, cut there exactly, and the pieces are handed back one by one in
// world coordinates.
#pragma once

#include "cutting/QGM_PlanarCutting.h"
#include "foundation/Matrix.h"
#include "foundation/VectorTypes.h"

#include <memory>
#include <mutex>
#include <vector>

class TGMPLibrary;
class TQGM_BasicMesh;
class TQGM_VirtualMesh;

class TFreePlaneMeshCutting {
public:
  // The smallest half extent of the cutting rectangle, in millimetres.
  static constexpr float MinimumHalfExtent = 0.1f;
  // Edges at least this many grid units long are split before the copy goes onto the grid.
  static constexpr float LongEdgeGridUnits = 30400.0f;

  // How much of the mesh goes onto the grid: only the faces around the plane, and around the
  // faces the grid's repair works on, where the source allows it (a closed, consistently
  // oriented mesh whose grid repair stays within the faces taken), otherwise the whole mesh; or
  // the whole mesh in any case. Both give the same faces.
  enum class TReach { AroundPlane, WholeMesh };

  // Cuts the source (unchanged), placed by the part matrix (none: untransformed), by the plane
  // through the origin spanned by the two axes; the upper side is the side of x × y. Copying
  // the source numbers its node and edge tags: cuts of one mesh on several threads share a
  // source lock, held while the source is copied or read. The cut's stages run on up to
  // `workers` threads, with the same result for any number. Stage times, where asked for, are
  // added to as the cut goes on, the results' hand-out included.
  TFreePlaneMeshCutting(TQGM_VirtualMesh& source, const TMMatrix* partMatrix, TVector3f origin,
                        TVector3f xAxis, TVector3f yAxis, TGMPLibrary* gmp, float gridUnit,
                        bool buildCaps, bool restrictToRectangle, float halfWidth,
                        float halfHeight, std::mutex* sourceLock = nullptr, size_t workers = 1,
                        TPlaneCutStageTimes* times = nullptr,
                        TReach reach = TReach::AroundPlane);
  ~TFreePlaneMeshCutting();
  TFreePlaneMeshCutting(const TFreePlaneMeshCutting&) = delete;
  TFreePlaneMeshCutting& operator=(const TFreePlaneMeshCutting&) = delete;

  // The upper result, then the lower, then the mixed one, each once, in world coordinates;
  // nullptr when none is left. A source node that the plane does not touch and that the grid
  // copy keeps comes out at its placed coordinates exactly; a node the cut made on an edge
  // between two of them lies on that edge. Of nodes that fall on one grid point, as nodes
  // closer than a grid unit may, the grid copy keeps one wherever they lie, however far from
  // the plane: the others go, their faces take the kept node, and the faces this leaves without
  // area are repaired. Only the nodes moved off the plane onto the grid's upper side (or its
  // lower side, where all the faces lying in the plane have their material below, or where none
  // lies in the plane and none reaches above it), those made on their edges and those the caps
  // add where cut lines cross stand on the grid.
  // With stitch the result's borders are stitched with the tolerance and its two- and
  // three-edge holes closed.
  std::unique_ptr<TQGM_BasicMesh> GetNextResultMesh(bool stitch, float stitchTolerance);

  TQGM_PlanarCutting& GetPlanarCutting() const { return *Cutting; }
  const TMMatrix& GetFrame() const { return Frame; }
  float GetHalfWidth() const { return HalfWidth; }
  float GetHalfHeight() const { return HalfHeight; }
  // Whether only the faces around the plane went onto the grid.
  bool CutAroundPlaneOnly() const { return AroundPlane; }

private:
  // The cut of the faces around the plane only, the rest of the source written straight into
  // the results (PlaneCutAroundPlane.cpp); false, with nothing kept, where the source does not
  // allow it. Raises what the whole mesh's grid copy raises.
  bool CutAroundPlane(TQGM_VirtualMesh& source, const TMMatrix* partMatrix, TGMPLibrary* gmp,
                      float gridUnit, bool buildCaps, bool restrictToRectangle);
  int32_t Cells(float halfExtent, float gridUnit) const;
  // With stitch the result's borders stitched and its small holes closed.
  static std::unique_ptr<TQGM_BasicMesh> Stitched(std::unique_ptr<TQGM_BasicMesh> result,
                                                  bool stitch, float stitchTolerance);

  // The grid mesh built from the source itself, its nodes placed in the plane's frame (their
  // positions there given back); nullptr where the source needs a copy first: a removed record
  // or a node without an edge (the copy leaves them out), face information, a record not at its
  // own index, or an edge long enough to be refined.
  std::unique_ptr<TIntegerMesh> GridWithoutCopy(TQGM_VirtualMesh& source,
                                                const TMMatrix* partMatrix, float gridUnit,
                                                std::vector<TVector3f>& positions);

  std::unique_ptr<TQGM_PlanarCutting> Cutting;
  // The source's nodes as placed by the part matrix, by their index in the grid mesh.
  std::vector<TVector3f> Placed;
  TMMatrix Frame;
  float HalfWidth;
  float HalfHeight;
  size_t Workers;
  TPlaneCutStageTimes* Times;
  // The results of the cut around the plane, in hand-out order, written in world coordinates.
  std::vector<std::unique_ptr<TQGM_BasicMesh>> Finished;
  size_t NextFinished = 0;
  bool AroundPlane = false;
};
