// Degenerate-face removal on the tolerance grid.
#include "repair/QGM_DegenerateFaceRemoval.h"

#include "mesh/QGM_Mesh_Advanced.h"
#include "repair/QGB_IntegerMesh.h"

TDegenerateFaceRemoval::TDegenerateFaceRemoval(std::unique_ptr<TQGM_BasicMesh> mesh,
                                               float tolerance)
    : Tolerance(tolerance >= MinimumTolerance ? tolerance : MinimumTolerance) {
  TQGM_Mesh_Advanced advanced(std::move(mesh));
  // A coordinate the grid cannot hold raises before the long edges are split: the split would
  // halve an edge of a coordinate that is not a number, or one far out, without end.
  for (int32_t i = 0; i < advanced.GetNodeCount(); ++i) {
    const TMeshNodeRecord* node = advanced.GetNode(i);
    for (const float coordinate : {node->X, node->Y, node->Z})
      IntegerGridCoordinate(coordinate, Tolerance);
  }
  // Computed in extended precision and handed over as a single; afterwards every edge is
  // shorter than 30400 tolerances, which the flooring onto the grid keeps below 31999 steps.
  const long double limit = static_cast<long double>(Tolerance) * 0.95L * 32000.0L;
  advanced.RefineLongEdges(nullptr, static_cast<float>(limit));
  IntegerMesh = std::make_unique<TIntegerMesh>(advanced, Tolerance, false);
}

TDegenerateFaceRemoval::~TDegenerateFaceRemoval() = default;

void TDegenerateFaceRemoval::Execute() {
  Result = std::make_unique<TQGM_BasicMesh>();
  IntegerMesh->RemoveZeroAreaFaces();
  IntegerMesh->SeparateDuplicateEdges(SeparationRadius);
  IntegerMesh->SaveToMesh(*Result);
}

std::unique_ptr<TQGM_BasicMesh> TDegenerateFaceRemoval::TakeResult() { return std::move(Result); }
