// The frustum family's base: the entity that the frustum pyramid, pyramid, cone, frustum cone and
// cylinder share (shape mode, type setting name, edge count), and the settings and rows that
// couple their height, radii, wall thickness, chord tolerance and edge count, with the volume and
// surface of the polygonal body the mesher builds. Settings here read the others quietly: a
// missing one reads as 0 and a write to it does nothing.
#pragma once

#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

#include <string>

// 0: the top radius is 0 (an upright pyramid), 1: the bottom radius is 0 (one on its tip),
// 2: both radii positive.
enum class TQGPrimitive_FrustumShape : int32_t { Upright = 0, OnTip = 1, Frustum = 2 };
// The index of the type setting.
enum class TQGPrimitive_FrustumType : int32_t { Solid = 0, Hollow = 1, Shell = 2 };

class TQGPrimitive_Entity_Frustum : public TQGPrimitive_Entity {
public:
  TQGPrimitive_Entity_Frustum(TQGPrimitive_Handler* owner, std::string name,
                              std::string captionKey, std::string descriptionKey,
                              int32_t defaultColor);
  virtual int32_t GetShapeMode() const { return ShapeMode; }
  virtual std::string GetTypeSettingName() const { return TypeSettingName; }
  virtual void SetShapeMode(int32_t mode) { ShapeMode = mode; }
  virtual void SetTypeSettingName(const std::string& name) { TypeSettingName = name; }
  // Clamped to 3..1500.
  virtual void SetEdgeCount(int32_t count);
  int32_t GetEdgeCount() const { return EdgeCount; }
  // The index of the type setting, read quietly.
  int32_t GetTypeIndex() const { return GetStringListIndex(TypeSettingName, false); }

private:
  int32_t ShapeMode = 2;
  std::string TypeSettingName = "type";
  int32_t EdgeCount = 3;
};

// The frustum entity a setting or row belongs to; another owner is an invalid cast.
TQGPrimitive_Entity_Frustum& QGPrimitive_FrustumOf(TQGPrimitive_Entity* owner);

// "sizez": a new height sets the wall thickness again.
class TQGPrimitive_ESF_Height_Frustum : public TQGPrimitive_EntitySetting_Float {
public:
  using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
  void SetValue(float value) override;
};

// "radius_top" and "radius_bottom": only the smaller of the two may be 0, never both; a new
// radius decides the shape mode and sets the wall thickness and the tolerance again.
class TQGPrimitive_ESF_Radius_Frustum : public TQGPrimitive_EntitySetting_Float {
public:
  enum class TSide { None, Bottom, Top };
  TQGPrimitive_ESF_Radius_Frustum(TQGPrimitive_Entity* owner, std::string name,
                                  float defaultValue, float minValue, float maxValue,
                                  int32_t decimals);
  void SetValue(float value) override;
  float GetMin() override;
  float Clamp(float value) override;
  // 0 while the partner is larger than the value, else the registered lower limit (Min).
  virtual float ComputeMin(float value);
  TSide Side;

private:
  TQGPrimitive_EntitySetting_Float* Partner() const;
};

// "wallthickness" of the two-radius bodies: its upper limit follows the shape, setting it
// raises the lower limits of height and radii so that the wall still fits.
class TQGPrimitive_ESF_WallThickness_Frustum : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_WallThickness_Frustum(TQGPrimitive_Entity* owner, std::string name,
                                         float defaultValue, float minValue, float maxValue,
                                         int32_t decimals);
  float Clamp(float value) override;
  float GetMax() override;
  void SetValue(float value) override;
  virtual float GetWallLimit();
};

// The solid / hollow / shell choice: the wall row is shown for hollow and shell.
class TQGPrimitive_ESSL_Type_Frustum : public TQGPrimitive_EntitySetting_StringList {
public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};

// "good_triangles" (off, circle surface, side surface, both): with good side steps the height
// partitions play no part, so their rows are disabled.
class TQGPrimitive_ESSL_GoodTriangles_Frustum : public TQGPrimitive_EntitySetting_StringList {
public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};

// "diameter_top" / "diameter_bottom": twice the radius; a value below twice the lower limit
// clamps, one above twice the upper limit is ignored.
class TQGPrimitive_EDIF_Diameter_Frustum : public TQGPrimitive_EntityDisplayItem_Float {
public:
  TQGPrimitive_EDIF_Diameter_Frustum(TQGPrimitive_Entity* owner, std::string name,
                                     const std::string& parentName, std::string captionKey,
                                     int32_t decimals);
  float GetValue() const override;
  void SetValue(float value) override;

private:
  std::string RadiusName;
};

// "lateral_edgelength": the length of one band of a uniformly partitioned mantle; entering a
// length sets floor(L / x) partitions, so every band becomes shorter than asked.
class TQGPrimitive_EDIF_EdgeLength_Frustum : public TQGPrimitive_EntityDisplayItem_Float {
public:
  TQGPrimitive_EDIF_EdgeLength_Frustum(TQGPrimitive_Entity* owner,
                                       const std::string& parentName, int32_t decimals);
  float GetValue() const override;
  // A length of 0 would ask for unbounded partitions and is ignored, as are lengths out of
  // 0..L.
  void SetValue(float value) override;
  virtual float GetLateralLength() const;
};

// The exact volume and area of the two-radius polygonal body, cavity and openings included.
class TQGPrimitive_EDIF_Volume_Frustum : public TQGPrimitive_EDIF_Volume {
public:
  using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
  float GetValue() const override;
  void SetValue(float target) override;
  virtual int32_t GetEdgeCount() const = 0;
};

class TQGPrimitive_EDIF_Surface_Frustum : public TQGPrimitive_EDIF_Surface {
public:
  using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
  float GetValue() const override;
  void SetValue(float target) override;
  virtual int32_t GetEdgeCount() const = 0;
};

// Single-radius family (pyramid, cone, cylinder) and the tolerance coupling --------------------

// "edges" under the tolerance: shows the entity's edge count; a count typed in becomes the
// tolerance of that many sides.
class TQGPrimitive_EDII_Edges_ConeBase : public TQGPrimitive_EntityDisplayItem_Integer {
public:
  using TQGPrimitive_EntityDisplayItem_Integer::TQGPrimitive_EntityDisplayItem_Integer;
  int32_t GetValue() const override;
  void SetValue(int32_t value) override;
  virtual float GetRadius() const = 0;
};

class TQGPrimitive_EDII_Edges_ConeSPF : public TQGPrimitive_EDII_Edges_ConeBase {
public:
  using TQGPrimitive_EDII_Edges_ConeBase::TQGPrimitive_EDII_Edges_ConeBase;
  float GetRadius() const override;
};

// "tolerance": between the tolerance of 1500 sides (or the registered lower limit) and half the
// limiting radius (a triangle); setting it derives the entity's edge count.
class TQGPrimitive_ESF_Tolerance_ConeBase : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_Tolerance_ConeBase(TQGPrimitive_Entity* owner, std::string name,
                                      float defaultValue, float minValue, float maxValue,
                                      int32_t decimals);
  float Clamp(float value) override;
  float GetMax() override;
  float GetMin() override;
  void SetValue(float value) override;
  virtual float ComputeMax();
  virtual float ComputeMin();
  virtual float GetLimitRadius() = 0;
  virtual float GetEdgeRadius() = 0;
  float RegisteredMin;

protected:
  // The limits come from the radii through the subclass, so its constructor applies them.
  void ApplyLimits();
};

class TQGPrimitive_ESF_Tolerance_ConeSPF : public TQGPrimitive_ESF_Tolerance_ConeBase {
public:
  TQGPrimitive_ESF_Tolerance_ConeSPF(TQGPrimitive_Entity* owner, std::string name,
                                     float defaultValue, float minValue, float maxValue,
                                     int32_t decimals);
  float GetLimitRadius() override;
  float GetEdgeRadius() override;
};

// "radius" of the single-radius bodies: the edge count follows the new radius.
class TQGPrimitive_ESF_Radius_ConeSPF : public TQGPrimitive_EntitySetting_Float {
public:
  using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
  void SetValue(float value) override;
};

class TQGPrimitive_ESSL_Type_ConeSPF : public TQGPrimitive_EntitySetting_StringList {
public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};

// "wallthickness" of a pyramid or cone: limited by the distance from the base's centre to the
// mantle (the inradius of the axial section when hollow).
class TQGPrimitive_ESF_WallThickness_ConeSPF : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_WallThickness_ConeSPF(TQGPrimitive_Entity* owner, std::string name,
                                         float defaultValue, float minValue, float maxValue,
                                         int32_t decimals);
  float Clamp(float value) override;
  float GetMax() override;
  void SetValue(float value) override;
  virtual float GetWallLimit();
};

// "diameter" of the single radius: values outside twice the radius's limits are ignored.
class TQGPrimitive_EDIF_Diameter_ConeSPF : public TQGPrimitive_EntityDisplayItem_Float {
public:
  using TQGPrimitive_EntityDisplayItem_Float::TQGPrimitive_EntityDisplayItem_Float;
  float GetValue() const override;
  void SetValue(float value) override;
};

class TQGPrimitive_EDIF_EdgeLength_ConeSPF : public TQGPrimitive_EDIF_EdgeLength_Frustum {
public:
  using TQGPrimitive_EDIF_EdgeLength_Frustum::TQGPrimitive_EDIF_EdgeLength_Frustum;
  float GetLateralLength() const override;
};

class TQGPrimitive_EDIF_Volume_ConeSPF : public TQGPrimitive_EDIF_Volume {
public:
  using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
  float GetValue() const override;
  void SetValue(float target) override;
};

class TQGPrimitive_EDIF_Surface_ConeSPF : public TQGPrimitive_EDIF_Surface {
public:
  using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
  float GetValue() const override;
  void SetValue(float target) override;
};

// Frustum cone and cylinder -------------------------------------------------------------------

class TQGPrimitive_EDII_Edges_FrustumCone : public TQGPrimitive_EDII_Edges_ConeBase {
public:
  using TQGPrimitive_EDII_Edges_ConeBase::TQGPrimitive_EDII_Edges_ConeBase;
  float GetRadius() const override;
};

// The upper limit follows the smaller radius (the other one when a radius is 0); the sides
// follow the larger one.
class TQGPrimitive_ESF_Tolerance_FrustumCone : public TQGPrimitive_ESF_Tolerance_ConeBase {
public:
  TQGPrimitive_ESF_Tolerance_FrustumCone(TQGPrimitive_Entity* owner, std::string name,
                                         float defaultValue, float minValue, float maxValue,
                                         int32_t decimals);
  float GetLimitRadius() override;
  float GetEdgeRadius() override;
};

class TQGPrimitive_EDIF_Volume_FrustumCone : public TQGPrimitive_EDIF_Volume_Frustum {
public:
  using TQGPrimitive_EDIF_Volume_Frustum::TQGPrimitive_EDIF_Volume_Frustum;
  int32_t GetEdgeCount() const override;
};

class TQGPrimitive_EDIF_Surface_FrustumCone : public TQGPrimitive_EDIF_Surface_Frustum {
public:
  using TQGPrimitive_EDIF_Surface_Frustum::TQGPrimitive_EDIF_Surface_Frustum;
  int32_t GetEdgeCount() const override;
};

class TQGPrimitive_EDIF_EdgeLength_Cylinder : public TQGPrimitive_EDIF_EdgeLength_ConeSPF {
public:
  using TQGPrimitive_EDIF_EdgeLength_ConeSPF::TQGPrimitive_EDIF_EdgeLength_ConeSPF;
  float GetLateralLength() const override;
};

class TQGPrimitive_EDIF_Volume_Cylinder : public TQGPrimitive_EDIF_Volume {
public:
  using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
  float GetValue() const override;
  void SetValue(float target) override;
};

class TQGPrimitive_EDIF_Surface_Cylinder : public TQGPrimitive_EDIF_Surface {
public:
  using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
  float GetValue() const override;
  void SetValue(float target) override;
};

// "wallthickness" of the cylinder: a hollow one keeps a wall at top and bottom.
class TQGPrimitive_ESF_WallThickness_Cylinder : public TQGPrimitive_EntitySetting_Float {
public:
  TQGPrimitive_ESF_WallThickness_Cylinder(TQGPrimitive_Entity* owner, std::string name,
                                          float defaultValue, float minValue, float maxValue,
                                          int32_t decimals);
  float Clamp(float value) override;
  float GetMax() override;
  void SetValue(float value) override;
  virtual float GetWallLimit();
};
