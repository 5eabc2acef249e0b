// The torus and the elliptical torus: an elliptic profile swept around an elliptic path, solid or
// hollow. The edge counts along the path and around the profile follow from two chord
// tolerances; the torus builds through a temporary elliptical torus with equal radii.
#pragma once

#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

#include <array>
#include <string>
#include <vector>

class TQGPrimitive_TorusBase : public TQGPrimitive_Entity {
public:
  TQGPrimitive_TorusBase(TQGPrimitive_Handler* owner, std::string name, std::string captionKey,
                         std::string descriptionKey, int32_t defaultColor);
  // Clamped to 3..1500.
  void SetTorusEdges(int32_t count);
  void SetProfileEdges(int32_t count);
  int32_t GetTorusEdges() const { return TorusEdges; }
  int32_t GetProfileEdges() const { return ProfileEdges; }
  // Rows (cos a, -sin a, 0), (sin a, cos a, 0), (0, 0, 1).
  static std::array<std::array<float, 3>, 3> RotationMatrixZ(double angle);

private:
  int32_t TorusEdges = 3;
  int32_t ProfileEdges = 3;
};

class TQGPrimitive_Torus : public TQGPrimitive_TorusBase {
public:
  explicit TQGPrimitive_Torus(TQGPrimitive_Handler* owner);
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

class TQGPrimitive_Elliptical_Torus : public TQGPrimitive_TorusBase {
public:
  explicit TQGPrimitive_Elliptical_Torus(TQGPrimitive_Handler* owner);
  // A type other than solid or hollow builds nothing; over the triangle cap raises before a
  // node is made.
  void BuildMesh(TQGM_BasicMesh& mesh) override;
};

// A radius shown as a diameter; values outside twice its limits are ignored.
class TQGPrimitive_EDIF_Diameter_Torus : public TQGPrimitive_EntityDisplayItem_Float {
public:
  TQGPrimitive_EDIF_Diameter_Torus(TQGPrimitive_Entity* owner, const std::string& name,
                                   const std::string& parentName, std::string captionKey,
                                   int32_t decimals);
  float GetValue() const override;
  void SetValue(float value) override;
  std::string RadiusName;
};

// "edges_torus" (kind 0) and "edges_profil" (kind 1): a count typed in becomes a tolerance.
class TQGPrimitive_EDII_Edges_TorusBase : public TQGPrimitive_EntityDisplayItem_Integer {
public:
  TQGPrimitive_EDII_Edges_TorusBase(TQGPrimitive_Entity* owner, std::string name,
                                    const std::string& parentName, std::string captionKey);
  int32_t GetValue() const override;
  void SetValue(int32_t value) override;
  virtual float GetRadius() const = 0;
  int32_t Kind;
};

class TQGPrimitive_EDII_Edges_Torus : public TQGPrimitive_EDII_Edges_TorusBase {
public:
  using TQGPrimitive_EDII_Edges_TorusBase::TQGPrimitive_EDII_Edges_TorusBase;
  float GetRadius() const override;
};

class TQGPrimitive_EDII_Edges_EllipticalTorus : public TQGPrimitive_EDII_Edges_TorusBase {
public:
  using TQGPrimitive_EDII_Edges_TorusBase::TQGPrimitive_EDII_Edges_TorusBase;
  float GetRadius() const override;
};

// "tolerance_torus" and "tolerance_profil": up to half the mean of their radii; setting one
// derives its edge count. Stored without SetValue at construction, so the counts stay 3 until
// the defaults are loaded or a radius or tolerance is set.
class TQGPrimitive_ESF_Tolerance_Torus : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_Tolerance_Torus(TQGPrimitive_Entity* owner, std::string name,
                                   float defaultValue, float minValue, float maxValue,
                                   int32_t decimals);
  void SetValue(float value) override;
  float Clamp(float value) override;
  float GetMax() override;
  virtual float GetMaxTolerance();
  virtual float GetMeanRadius();
  virtual float GetSmallestRadiusMin();
  std::vector<std::string> RadiusNames;
  int32_t Kind;
};

class TQGPrimitive_ESSL_Type_Torus : public TQGPrimitive_EntitySetting_StringList {
public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};

// "radius_torus": at least 0.01; the profile stays a gap below it.
class TQGPrimitive_ESF_Radius_Torus : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_Radius_Torus(TQGPrimitive_Entity* owner, std::string name, float defaultValue,
                                float minValue, float maxValue, int32_t decimals);
  void SetValue(float value) override;
  float Gap;
};

// "radius_profil": below the path radius; it bounds the wall.
class TQGPrimitive_ESF_RadiusP_Torus : public TQGPrimitive_EntitySetting_Float {
public:
  using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
  void SetValue(float value) override;
};

// "radius_torus_x" and "radius_torus_y": only the x profile radius is kept below them.
class TQGPrimitive_ESF_Radius_EllipticalTorus : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_Radius_EllipticalTorus(TQGPrimitive_Entity* owner, std::string name,
                                          float defaultValue, float minValue, float maxValue,
                                          int32_t decimals);
  void SetValue(float value) override;
  float Gap;
};

class TQGPrimitive_ESF_RadiusPx_EllipticalTorus : public TQGPrimitive_EntitySetting_Float {
public:
  using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
  void SetValue(float value) override;
};

class TQGPrimitive_ESF_RadiusPz_EllipticalTorus : public TQGPrimitive_EntitySetting_Float {
public:
  using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
  void SetValue(float value) override;
};

// The wall stays inside the smaller profile radius.
class TQGPrimitive_ESF_WallThickness_EllipticalTorus : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_WallThickness_EllipticalTorus(TQGPrimitive_Entity* owner, std::string name,
                                                 float defaultValue, float minValue,
                                                 float maxValue, int32_t decimals);
  float Clamp(float value) override;
  float GetMax() override;
  virtual float GetWallLimit();
};
