// The Moebius strip: a band without thickness whose centre line runs once around an ellipse
// while it turns about that line by a whole number of half turns. An odd number gives the
// one-sided strip, 0 a flat ring. The mesh is one open surface, not a solid.
#pragma once

#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

#include <array>
#include <string>

class TQGPrimitive_MoebiusStrip : public TQGPrimitive_Entity {
 public:
  using TMatrix = std::array<std::array<float, 3>, 3>;
  explicit TQGPrimitive_MoebiusStrip(TQGPrimitive_Handler* owner);
  // 2 x tang_edges x rad_edges triangles; over the triangle cap raises before a node is made.
  void BuildMesh(TQGM_BasicMesh& mesh) override;
  // Rows (cos, -sin, 0), (sin, cos, 0), (0, 0, 1); and (cos, 0, sin), (0, 1, 0), (-sin, 0, cos).
  static TMatrix RotationMatrixZ(double angle);
  static TMatrix RotationMatrixY(double angle);
};

// "diameter_x" and "diameter_y": values outside twice the radius's limits are ignored.
class TQGPrimitive_EDIF_Diameter_MoebiusStrip : public TQGPrimitive_EntityDisplayItem_Float {
 public:
  TQGPrimitive_EDIF_Diameter_MoebiusStrip(TQGPrimitive_Entity* owner, const std::string& name,
                                          const std::string& parentName, std::string captionKey,
                                          int32_t decimals);
  float GetValue() const override;
  void SetValue(float value) override;
  std::string RadiusName;
};

// "radius_x" and "radius_y": at least half the band width.
class TQGPrimitive_ESF_Radius_MoebiusStrip : public TQGPrimitive_EntitySetting_Float {
 public:
  TQGPrimitive_ESF_Radius_MoebiusStrip(TQGPrimitive_Entity* owner, std::string name,
                                       float defaultValue, float minValue, float maxValue,
                                       int32_t decimals);
  float Clamp(float value) override;
  float GetMin() override;
  virtual float ComputeMin(float value);
  float RegisteredMin;
};

// "band_width": at most twice each radius.
class TQGPrimitive_ESF_BandWidth_MoebiusStrip : public TQGPrimitive_EntitySetting_Float {
 public:
  TQGPrimitive_ESF_BandWidth_MoebiusStrip(TQGPrimitive_Entity* owner, std::string name,
                                          float defaultValue, float minValue, float maxValue,
                                          int32_t decimals);
  float Clamp(float value) override;
  float GetMax() override;
  virtual float ComputeMax(float value);
};

// "tang_edges": at least turns + 3 while the band turns.
class TQGPrimitive_ESI_TangEdges_MoebiusStrip : public TQGPrimitive_EntitySetting_Integer {
 public:
  TQGPrimitive_ESI_TangEdges_MoebiusStrip(TQGPrimitive_Entity* owner, std::string name,
                                          int32_t defaultValue, int32_t minValue, int32_t maxValue);
  int32_t Clamp(int32_t value) override;
  int32_t GetMin() override;
  virtual int32_t ComputeMin(int32_t value);
};

// "turns": half turns of the band over one loop; the tangential edges follow.
class TQGPrimitive_ESI_Turns_MoebiusStrip : public TQGPrimitive_EntitySetting_Integer {
 public:
  using TQGPrimitive_EntitySetting_Integer::TQGPrimitive_EntitySetting_Integer;
  void SetValue(int32_t value) override;
};
