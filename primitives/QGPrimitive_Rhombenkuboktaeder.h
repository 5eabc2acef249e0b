// The rhombicuboctahedron: the Archimedean solid of 18 squares and 8 equilateral triangles with
// all 48 edges of one length, centred at the origin. Its nodes, edges and faces are written
// into the mesh directly; a second row shows and takes its width instead of the edge length.
#pragma once

#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

class TQGPrimitive_Rhombenkuboktaeder : public TQGPrimitive_Entity {
 public:
  explicit TQGPrimitive_Rhombenkuboktaeder(TQGPrimitive_Handler* owner);
  // 24 nodes, 66 edges (one diagonal per square) and 44 triangles.
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

// "di_length": the width across two opposite squares, (1 + sqrt 2) times the edge length.
class TQGPrimitive_RDI_LENGTH : public TQGPrimitive_EntityDisplayItem_Float {
 public:
  using TQGPrimitive_EntityDisplayItem_Float::TQGPrimitive_EntityDisplayItem_Float;
  static constexpr double WidthPerEdge = 2.414213562373095;
  float GetValue() const override;
  // Sets the edge length, which clamps it.
  void SetValue(float value) override;
};
