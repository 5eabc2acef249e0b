// Hole closing: the batch that walks all holes of a mesh (optionally only inside a selection or
// within perimeter limits) and closes each, and the filler that triangulates one hole in a
// patch mesh and copies the patch into the mesh on the hole's own border nodes and edges.
#pragma once

#include "foundation/CalculationThread.h"

#include <cstdint>
#include <memory>

class TFastIntegerList;
class TMeshHole;
class TMeshHoleTria;
class TPackedBitArray;
class TProgressHandler;
class TQGM_Mesh_Advanced;

class TMeshHoleFilling {
public:
  TMeshHoleFilling();
  ~TMeshHoleFilling();
  TMeshHoleFilling(const TMeshHoleFilling&) = delete;
  TMeshHoleFilling& operator=(const TMeshHoleFilling&) = delete;

  // Sets the mesh to repair, forgets the hole and frees any patch.
  void SetMesh(TQGM_Mesh_Advanced* mesh);
  // Sets the hole (owned by its hole list) and frees any patch.
  void SetHole(TMeshHole* hole);
  // Builds the patch: node i is hole node i, the first edges run along the loop, the faces are
  // the triangulation's. Raises "patching mesh is not sane" for a triangle that gives no valid
  // face, and the triangulator's errors (ECalculationTerminated when cancelled).
  void Fill(TProgressHandler* progress, const TCancelQuery& cancel);
  // Copies the patch into the mesh on the hole's nodes and edges, new face indexes into the
  // list when one is given, then frees the patch and the edges it made that got no face. Raises
  // "patching mesh is not sane!" and "mesh sanity failed while applying patch".
  void AddToMesh(TFastIntegerList* newFaces);
  bool HasPatch() const { return Patch != nullptr; }

private:
  TQGM_Mesh_Advanced* Mesh = nullptr;
  TMeshHole* Hole = nullptr;
  std::unique_ptr<TMeshHoleTria> Triangulator;
  std::unique_ptr<TQGM_Mesh_Advanced> Patch;
};

class TQGM_BatchRepair {
public:
  explicit TQGM_BatchRepair(TQGM_Mesh_Advanced& mesh);

  // Closes the holes, last first, and returns how many. A negative limit means none; with a
  // limit of 0 or more the holes are filtered by perimeter and the final pass over the holes
  // of two and three edges is skipped. With a selection only holes all of whose faces are
  // selected are closed. Raises "sanity failed before closeholes" / "... after closeholes".
  int32_t CloseHoles(TProgressHandler* progress, const TCancelQuery& cancel, float maxPerimeter,
                     float minPerimeter, TFastIntegerList* newFaces,
                     const TPackedBitArray* selection);
  int32_t CloseAllHoles(TProgressHandler* progress, const TCancelQuery& cancel, float maxPerimeter,
                        float minPerimeter, TFastIntegerList* newFaces);
  // Fills one hole of more than three nodes; false for a hole of one node or none. A hole whose
  // first edge does not join its first two nodes counts as handled without change. Raises
  // "sanity check failed for repairhole" and, when the cancel query answers true,
  // ECalculationTerminated.
  bool RepairHole(TMeshHole& hole, TProgressHandler* progress, TFastIntegerList* newFaces,
                  const TCancelQuery& cancel);

private:
  // RepairHole without the check of the whole mesh. The batch checks the mesh before and after
  // and every face it adds as it is added, so a check per hole could only repeat the first one
  // and would make closing many holes quadratic.
  bool FillHole(TMeshHole& hole, TProgressHandler* progress, TFastIntegerList* newFaces,
                const TCancelQuery& cancel);

  TQGM_Mesh_Advanced& Mesh;
};
