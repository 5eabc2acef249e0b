// The Sierpinski pyramid: a pyramid on a triangle or a square replaced by half-size copies of
// itself, 0 to 7 times; only the smallest pyramids are meshed, each a closed surface of its
// own, and neighbouring copies share the corner nodes where they touch.
#pragma once

#include "primitives/QGPrimitive_Builder.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Shared.h"

#include <memory>

class TQGPrimitive_SierpinskiPyramid : public TQGPrimitive_Entity {
 public:
  explicit TQGPrimitive_SierpinskiPyramid(TQGPrimitive_Handler* owner);
  ~TQGPrimitive_SierpinskiPyramid() override;
  // Leaves TriangleCount alone: the triangles row computes its own count. A pyramid past the
  // triangle cap is refused before a node is made.
  void BuildMesh(TQGM_BasicMesh& mesh) override;
  // D, respectively E, is the apex.
  void BuildTriangularPyramid(TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c,
                              TMeshNodeRecord* d, int32_t steps);
  void BuildSquarePyramid(TMeshNodeRecord* a, TMeshNodeRecord* b, TMeshNodeRecord* c,
                          TMeshNodeRecord* d, TMeshNodeRecord* e, int32_t steps);

  // The values of the computed rows, from the settings read without raising.
  double Volume() const;
  double Surface() const;
  int32_t Triangles() const;
  double TriangleLength() const;

 private:
  TMeshNodeRecord* Mid(TMeshNodeRecord* x, TMeshNodeRecord* y);

  std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
  std::unique_ptr<TQGPrimitive_NodeCurator> Curator;
};

// "baselength" and "sizez": the smallest pyramid stays above 0.0002 in both directions.
class TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid
    : public TQGPrimitive_EntitySetting_Float {
 public:
  TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid(TQGPrimitive_Entity* owner, std::string name,
                                                       float defaultValue, float minValue,
                                                       float maxValue, int32_t decimals);
  float Clamp(float value) override;
  float GetMin() override;
  // The larger of the value and 2^steps x 0.0002.
  virtual float ComputeMin(float value);
  float BaseMin;
};

// "steps": a step is refused while it would make the smallest pyramid too small.
class TQGPrimitive_ESSL_Steps_SierpinskiPyramid : public TQGPrimitive_EntitySetting_StringList {
 public:
  using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
  void SetItemIndex(int32_t index) override;
};

class TQGPrimitive_EDIF_Volume_SierpinskiPyramid : public TQGPrimitive_EDIF_Volume {
 public:
  using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
  float GetValue() const override;
  // Scales height and base length; a target not above 0 or equal to the value changes nothing.
  void SetValue(float value) override;
};

class TQGPrimitive_EDIF_Surface_SierpinskiPyramid : public TQGPrimitive_EDIF_Surface {
 public:
  using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
  float GetValue() const override;
  void SetValue(float value) override;
};

class TQGPrimitive_EDII_Triangles_SierpinskiPyramid : public TQGPrimitive_EDII_Triangles {
 public:
  using TQGPrimitive_EDII_Triangles::TQGPrimitive_EDII_Triangles;
  int32_t GetValue() const override;
};

// "trianglelength": the shorter of base edge and lateral edge of the smallest pyramid.
class TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid
    : public TQGPrimitive_EntityDisplayItem_Float {
 public:
  TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid(TQGPrimitive_Entity* owner,
                                                     const std::string& name,
                                                     const std::string& parentName,
                                                     std::string captionKey, int32_t decimals);
  float GetValue() const override;
  void SetValue(float) override {}
};
