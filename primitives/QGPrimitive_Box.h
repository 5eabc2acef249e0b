// The primitive "box": an axis-aligned box from the origin to (length, width, height), solid,
// hollow (a closed cavity behind walls of a given thickness) or with a rectangular through-hole
// along x, y or z. Its settings keep each other consistent: the wall thickness bounds the sizes
// and the sizes bound the wall thickness and the triangle length.
#pragma once

#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

enum class TQGPrimitive_BoxType : int32_t {
  Solid = 0,
  Hollow = 1,
  HoleX = 2,
  HoleY = 3,
  HoleZ = 4,
};

class TQGPrimitive_Box : public TQGPrimitive_Entity {
public:
  explicit TQGPrimitive_Box(TQGPrimitive_Handler* owner);
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

// "boxtype": a new type shows or hides the wall thickness and sets it again, so that the sizes'
// lower limits and its own upper limit follow the type.
class TQGPrimitive_ESSL_Type_Box : public TQGPrimitive_EntitySetting_StringList {
public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};

// "wallthickness": its lower limit (W_min) is fixed at construction from the sizes' lower
// limits; its upper limit keeps the cavity or hole non-empty; setting it moves the sizes' lower
// limits.
class TQGPrimitive_ESF_WallThickness_Box : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_WallThickness_Box(TQGPrimitive_Entity* owner, std::string name,
                                     float defaultValue, float minValue, float maxValue,
                                     int32_t decimals);
  void SetValue(float value) override;
  float Clamp(float value) override;
  float GetMax() override;
  virtual float ComputeMax();
};

// "trianglelength": never longer than the longest side.
class TQGPrimitive_ESF_TriangleLength_Box : public TQGPrimitive_ESF_TriangleLength {
public:
  TQGPrimitive_ESF_TriangleLength_Box(TQGPrimitive_Entity* owner, std::string name,
                                      float defaultValue, float minValue, float maxValue,
                                      int32_t decimals);
  float ComputeMin(float requestedMin) override;
  float ComputeMax() override;
};

class TQGPrimitive_EDIF_Volume_Box : public TQGPrimitive_EDIF_Volume {
public:
  using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
  // Single precision, from the current settings.
  float GetValue() const override;
  // Scales sizes and wall thickness by the cube root of target / current; targets that are
  // not positive or equal the current value change nothing.
  void SetValue(float target) override;
};

class TQGPrimitive_EDIF_Surface_Box : public TQGPrimitive_EDIF_Surface {
public:
  using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
  float GetValue() const override;
  void SetValue(float target) override;
};
