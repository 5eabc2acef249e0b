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
#include <unordered_map>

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
  // Only while a build is under way.
  virtual void BuildCube(int32_t steps, const TFaceFlags& flags, const TVector3f& corner,
                         const TVector3f& size);
  // 2 x (6 x 8^n + I(n)) with the tunnel quads I(0) = 0, I(n) = 20 I(n-1) + 24 x 8^(n-1).
  static double CountTriangles(int32_t steps);

 private:
  // A corner's place on the lattice of the smallest boxes, counted from the sponge's corner.
  struct TLatticePoint {
    int64_t X, Y, Z;
  };
  void BuildBox(int32_t steps, const TFaceFlags& flags, const TVector3f& corner,
                const TVector3f& size, const TLatticePoint& lattice);
  TMeshNodeRecord* Corner(const TVector3f& position, const TLatticePoint& lattice);

  std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
  std::unique_ptr<TQGPrimitive_NodeCurator> Curator;
  // The node of each lattice point met so far. Sides near 10,000 reach a shared corner along
  // different sums of thirds that differ by a unit in the last place of a single, more than the
  // curator's 0.0001: the corners are matched by their lattice point, and the curator sees each
  // point once, the first time, with the position it would have kept.
  std::unordered_map<uint64_t, TMeshNodeRecord*> Lattice;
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
