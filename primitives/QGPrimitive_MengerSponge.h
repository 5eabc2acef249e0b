// The Menger sponge over a box of three side lengths: each step divides every box into 3 x 3 x 3
// and removes the centre and the six face centres. Only the outer surface and the tunnel walls
// are meshed, so the result is one closed surface in which every edge has two triangles.
#pragma once

#include "foundation/VectorTypes.h"
#include "primitives/QGPrimitive_Builder.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

#include <array>
#include <memory>

class TQGPrimitive_MengerSponge : public TQGPrimitive_Entity {
public:
  // A flag per face of a box, set where the face is written: bottom (-z), top (+z), front (-y),
  // right (+x), back (+y), left (-x).
  using TFaceFlags = std::array<bool, 6>;

  explicit TQGPrimitive_MengerSponge(TQGPrimitive_Handler* owner);
  ~TQGPrimitive_MengerSponge() override;
  // A sponge past the triangle cap is refused before a node is made.
  void BuildMesh(TQGM_BasicMesh& mesh) override;
  virtual TFaceFlags MakeFaceFlags(bool bottom, bool top, bool front, bool right, bool back,
                                   bool left) const;
  virtual void BuildCube(int32_t steps, const TFaceFlags& flags, const TVector3f& corner,
                         const TVector3f& size);
  // 2 x (6 x 8^n + I(n)) with the tunnel quads I(0) = 0, I(n) = 20 I(n-1) + 24 x 8^(n-1).
  static double CountTriangles(int32_t steps);

private:
  std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
  std::unique_ptr<TQGPrimitive_NodeCurator> Curator;
};

// "sizex", "sizey" and "sizez": the smallest box stays above 0.0002.
class TQGPrimitive_ESF_Side_MengerSponge : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_Side_MengerSponge(TQGPrimitive_Entity* owner, std::string name,
                                     float defaultValue, float minValue, float maxValue,
                                     int32_t decimals);
  float Clamp(float value) override;
  float GetMin() override;
  // The larger of the value and 3^steps x 0.0002.
  virtual float ComputeMin(float value);
  float BaseMin;
};

class TQGPrimitive_ESSL_Steps_MengerSponge : public TQGPrimitive_EntitySetting_StringList {
public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};
