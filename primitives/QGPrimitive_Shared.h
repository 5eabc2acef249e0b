// What primitives share: the triangle-length setting whose limits follow the primitive's other
// settings, the read-only triangle-count row, and the volume and surface rows that scale the
// primitive to a typed-in target.
#pragma once

#include "primitives/QGPrimitive_DisplayItems.h"
#include "primitives/QGPrimitive_Settings.h"

class TQGPrimitive_ESF_TriangleLength : public TQGPrimitive_EntitySetting_Float {
public:
  // The most derived class calls ApplyLimits once it is complete, since the limits come from
  // its ComputeMin and ComputeMax.
  TQGPrimitive_ESF_TriangleLength(TQGPrimitive_Entity* owner, std::string name,
                                  float defaultValue, float minValue, float maxValue,
                                  int32_t decimals);

  float Clamp(float value) override;
  float GetMax() override;
  virtual float ComputeMin(float requestedMin) = 0;
  virtual float ComputeMax() = 0;

protected:
  // Lower limit from ComputeMin (computed once), upper limit from ComputeMax.
  void ApplyLimits(float requestedMin);
};

// "triangles": the face count of the mesh built last; read-only.
class TQGPrimitive_EDII_Triangles : public TQGPrimitive_EntityDisplayItem_Integer {
public:
  TQGPrimitive_EDII_Triangles(TQGPrimitive_Entity* owner, const std::string& parentName);
  int32_t GetValue() const override;
  void SetValue(int32_t) override {}
  virtual bool IsEditable() const { return Settings.Enabled; }
  virtual void SetEditable(bool) {}
};

// "volume": the subclass computes the value and scales the primitive to a target.
class TQGPrimitive_EDIF_Volume : public TQGPrimitive_EntityDisplayItem_Float {
public:
  TQGPrimitive_EDIF_Volume(TQGPrimitive_Entity* owner, const std::string& parentName,
                           int32_t decimals);
  // The factor every length is multiplied by: the cube root of target / current.
  virtual float ScaleFactor(float current, float target) const;
};

// "surface": as the volume row, with the square root.
class TQGPrimitive_EDIF_Surface : public TQGPrimitive_EntityDisplayItem_Float {
public:
  TQGPrimitive_EDIF_Surface(TQGPrimitive_Entity* owner, const std::string& parentName,
                            int32_t decimals);
  virtual float ScaleFactor(float current, float target) const;
};
