// Exact union, difference and intersection of closed triangle meshes. The merged input is
// snapped once to an integer grid; from then on every decision (which triangles cross, where,
// how the planes are cut, which side of the result a piece lies on) is exact. A vertex moves by
// at most half a grid unit per axis, and a face that collapses on the grid disappears.
//
// Use: construct (builds the scene, on the caller's thread), WeightSubtractedTriangles for a
// subtraction, CalculateIntersections, Triangulate, then one export. Each stage frees what only it
// and those before read, unless KeepStageDataForRepeats: the re-triangulation the intersection
// records and the scene's edge planes, plane lists, source face indices and weights (the stages
// then raise "boolean scene data released after the re-triangulation"), an export with winding
// numbers the triangulation's edges before it writes the mesh and, unless face information is
// carried over, the scene's triangles and vertices once its last seed is found (for faces of one
// piece, before any table of the winding numbers is made), its planes and the triangulation's
// triangles before it writes the mesh and the triangulation's points once the nodes are written
// (every later call then raises "boolean data released by the export").
#pragma once

#include "boolean3d/TB_Interface.h"
#include "boolean3d/TB_Intersection.h"
#include "boolean3d/TB_SceneBucketTree.h"
#include "boolean3d/TB_Triangulation.h"
#include "foundation/CalculationThread.h"
#include "foundation/Matrix.h"

#include <functional>
#include <memory>

class TNumberUniverse32;
class TProgressHandler;
class TQGM_BasicMesh;
class TQGM_VirtualMesh;
struct TBooleanCompactMesh;

class TQGM_TopBoolean {
public:
  // The box diagonal / 100,000 in single precision, within 1e-6 .. 1.0.
  static float GetGridUnit(const TOutboxRecord& box);
  // Where the scene of a mesh whose live faces have that box puts a point on the grid of that
  // unit: the point less the box's minimum in single precision, over the unit, to the nearest
  // integer, ties to even. False where a coordinate lies beyond 32 bits.
  static bool PointOnGrid(const TOutboxRecord& box, float gridUnit, const TVector3f& point,
                          TTB_Point& p);
  // The box of the mesh's live faces, whose corner is the grid's origin.
  const TOutboxRecord& GetBox() const { return Box; }

  // The source mesh is read here only. Raises the scene builder's errors ("TB error: #2, ..." for
  // an edge beyond the grid limit) and "boolean grid coordinate beyond 32 bits" when the grid
  // cannot hold a coordinate.
  TQGM_TopBoolean(const TQGM_VirtualMesh& mesh, float gridUnit);
  // The same with the mesh handed over: it goes as soon as the scene has read its faces (when
  // it carries face information, once that is copied) and its memory back to the system, so
  // that the scene's tables are not built on top of it.
  TQGM_TopBoolean(std::unique_ptr<TQGM_BasicMesh> mesh, float gridUnit);
  // The scene of the merged mesh the compact form stands for (which has an information handler
  // without information), the same as from that mesh handed over; where the form carries its
  // faces' box, the faces are not gone over for it. The nodes' grid points take the place of
  // their positions; they go with the faces as the scene has read them.
  TQGM_TopBoolean(std::unique_ptr<TBooleanCompactMesh> mesh, float gridUnit);
  ~TQGM_TopBoolean();
  TQGM_TopBoolean(const TQGM_TopBoolean&) = delete;
  TQGM_TopBoolean& operator=(const TQGM_TopBoolean&) = delete;

  // Every scene triangle from the source face firstFaceCount on gets the weight.
  void WeightSubtractedTriangles(int32_t firstFaceCount, int32_t weight);
  // Stages 2 and 3 run to their end; the cancel query is not asked. A failed worker raises its
  // message: a partial result is never taken for the whole.
  void CalculateIntersections(TProgressHandler* progress, const TCancelQuery& cancel);
  void Triangulate(TProgressHandler* progress, const TCancelQuery& cancel);
  // Level 0 (add, subtract).
  void ExportResult(TQGM_VirtualMesh& target, TProgressHandler* progress,
                    const TCancelQuery& cancel);
  // Level part count - 1.
  void ExportIntersection(TQGM_VirtualMesh& target, int32_t partCount, const TCancelQuery& cancel,
                          TProgressHandler* progress);
  // Every re-triangulated face, without selection.
  void ExportPlain(TQGM_VirtualMesh& target, TProgressHandler* progress,
                   const TCancelQuery& cancel);

  float GetGridUnitValue() const { return GridUnit; }
  // Both raise once an export has freed them.
  const TTB_Scene& GetScene() const;
  const TTB_Triangulation* GetTriangulation() const;
  void SetWorkerCount(int32_t count) { WorkerCount = count; }
  // The stages keep what they read, so that they can run again.
  void KeepStageDataForRepeats() { KeepStageData = true; }
  // While it answers true, stages 2 and 3 start no new package.
  void SetPauseQuery(TCancelQuery query) { PauseQuery = std::move(query); }
  // Test seam: called on the worker threads before each package of stage 2 (intersections)
  // and 3 (re-triangulation) with the stage and the package number; what it raises fails the
  // package and so the stage.
  void SetPackageHook(std::function<void(int32_t stage, int32_t package)> hook) {
    PackageHook = std::move(hook);
  }

private:
  // The scene from the mesh; an owned mesh goes once read.
  void BuildScene(const TQGM_VirtualMesh& mesh, std::unique_ptr<TQGM_BasicMesh> owned);
  // The grid's origin at the corner of the box of the source's faces.
  void PlaceGrid(const TOutboxRecord& faceBox);
  void BuildSceneFrom(const TTB_TriangleSource& source);
  void ReleaseStageData();
  // The written mesh's nodes from the grid's origin back to the source's.
  void MoveBack(TQGM_VirtualMesh& target) const;
  void CheckNotExported() const;
  void ExportAtLevel(TQGM_VirtualMesh& target, int32_t level, TProgressHandler* progress,
                     const TCancelQuery& cancel);

  float GridUnit;
  int32_t WorkerCount;
  bool KeepStageData = false;
  // The first export (but the plain one) has freed the triangulation's edges and triangles and
  // the scene's geometry.
  bool Exported = false;
  std::unique_ptr<TNumberUniverse32> Universe;
  std::unique_ptr<TTB_Scene> Scene;
  std::unique_ptr<TTB_Interface_Implementation> Interface;
  std::unique_ptr<TTB_IntersectionContainer> Container;
  std::unique_ptr<TTB_Triangulation> Triangulation;
  TMMatrix ToGrid;
  TMMatrix Back;
  TOutboxRecord Box{};
  TCancelQuery PauseQuery;
  std::function<void(int32_t, int32_t)> PackageHook;
};
