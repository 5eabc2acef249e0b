// Removal of the faces of a triangle mesh that are degenerate at a tolerance: the mesh is
// snapped onto a grid whose step is the tolerance, faces whose corners become collinear there
// are flipped away or collapsed, duplicate edges are separated, and the result is a new mesh.
#pragma once

#include "foundation/NumberRange.h"

#include <memory>

class TIntegerMesh;
class TQGM_BasicMesh;

class TDegenerateFaceRemoval {
public:
  // The smallest tolerance; smaller ones (0 included) work as this.
  static constexpr float MinimumTolerance = 0.0001f;
  // The tolerances a user may give: from the smallest grid step on. A smaller one would be
  // raised to that step without a word, and that step splits every edge longer than 3 mm.
  static constexpr TNumberRange ToleranceRange = TNumberRange::AtLeast(MinimumTolerance);
  // Search radius, in grid steps, for the nodes that separate duplicate edges.
  static constexpr int32_t SeparationRadius = 5;

  // Consumes the mesh, also when it raises: long edges are split first so that none is longer
  // than 30400 tolerances, then the mesh is copied onto the grid.
  TDegenerateFaceRemoval(std::unique_ptr<TQGM_BasicMesh> mesh, float tolerance);
  ~TDegenerateFaceRemoval();
  TDegenerateFaceRemoval(const TDegenerateFaceRemoval&) = delete;
  TDegenerateFaceRemoval& operator=(const TDegenerateFaceRemoval&) = delete;

  // Computes a new result from the integer mesh; a second run starts from the already
  // processed grid copy and replaces a result that was not taken.
  void Execute();
  // The result, nullptr before Execute; the remover keeps no hold on it afterwards.
  std::unique_ptr<TQGM_BasicMesh> TakeResult();
  float GetTolerance() const { return Tolerance; }

private:
  float Tolerance;
  std::unique_ptr<TIntegerMesh> IntegerMesh;
  std::unique_ptr<TQGM_BasicMesh> Result;
};
