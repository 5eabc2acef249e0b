// The Klein bottle: a tube of varying radius swept along a closed spine curve in the xz-plane
// and joined to itself with its cross-section reflected; one closed surface without a
// consistent orientation, centred on the origin.
#pragma once

#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

class TQGPrimitive_KleinBottle : public TQGPrimitive_Entity {
 public:
  explicit TQGPrimitive_KleinBottle(TQGPrimitive_Handler* owner);
  // 2 x tang_edges x rad_edges triangles; over the triangle cap raises before a node is made.
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

// "diameter": values outside twice the radius's limits are ignored.
class TQGPrimitive_EDIF_Diameter_KleinBottle : public TQGPrimitive_EntityDisplayItem_Float {
 public:
  using TQGPrimitive_EntityDisplayItem_Float::TQGPrimitive_EntityDisplayItem_Float;
  float GetValue() const override;
  void SetValue(float value) override;
};
