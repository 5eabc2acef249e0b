// What primitives share: triangle length, triangle count, volume and surface.
#include "primitives/QGPrimitive_Shared.h"

#include "primitives/QGPrimitive_Entity.h"

#include <cmath>

// Supplies the parts several primitives build on: a float setting whose upper limit is recomputed
// whenever it is clamped or asked for, a row for the triangle count, and rows for volume and
// surface. The last two only turn a current and a target value into a length factor; subclasses
// apply it to their own dimensions. The limits stay as passed in here, because ComputeMin and
// ComputeMax are pure virtual and a derived constructor has to run ApplyLimits.
TQGPrimitive_ESF_TriangleLength::TQGPrimitive_ESF_TriangleLength(TQGPrimitive_Entity* owner,
                                                                 std::string name,
                                                                 float defaultValue,
                                                                 float minValue, float maxValue,
                                                                 int32_t decimals)
    : TQGPrimitive_EntitySetting_Float(owner, std::move(name), defaultValue, minValue, maxValue,
                                       decimals) {}

// Min is not refreshed by Clamp or GetMax, so it keeps the value computed here.
void TQGPrimitive_ESF_TriangleLength::ApplyLimits(float requestedMin) {
  Min = ComputeMin(requestedMin);
  Max = ComputeMax();
}

float TQGPrimitive_ESF_TriangleLength::Clamp(float value) {
  Max = ComputeMax();
  return TQGPrimitive_EntitySetting_Float::Clamp(value);
}

float TQGPrimitive_ESF_TriangleLength::GetMax() {
  Max = ComputeMax();
  return Max;
}

TQGPrimitive_EDII_Triangles::TQGPrimitive_EDII_Triangles(TQGPrimitive_Entity* owner,
                                                         const std::string& parentName)
    : TQGPrimitive_EntityDisplayItem_Integer(owner, "triangles", parentName,
                                             "QGPRIMITIVE_DISPLAYITEM_TRIANGLES") {
  // IsEditable reports this flag, so the row shows as read-only.
  Settings.Enabled = false;
}

int32_t TQGPrimitive_EDII_Triangles::GetValue() const { return Owner->TriangleCount; }

TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume(TQGPrimitive_Entity* owner,
                                                   const std::string& parentName,
                                                   int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(owner, "volume", parentName,
                                           "QGPRIMITIVE_DISPLAYITEM_VOLUME", decimals) {}

// Volume grows with the cube of a length: from 1000 to 8000 the factor is 2. Needs a current value
// above 0.
float TQGPrimitive_EDIF_Volume::ScaleFactor(float current, float target) const {
  return static_cast<float>(std::pow(static_cast<double>(target) / current, 1.0 / 3.0));
}

TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface(TQGPrimitive_Entity* owner,
                                                     const std::string& parentName,
                                                     int32_t decimals)
    : TQGPrimitive_EntityDisplayItem_Float(owner, "surface", parentName,
                                           "QGPRIMITIVE_DISPLAYITEM_SURFACE", decimals) {}

// Area grows with the square of a length: from 100 to 400 the factor is 2.
float TQGPrimitive_EDIF_Surface::ScaleFactor(float current, float target) const {
  return static_cast<float>(std::pow(static_cast<double>(target) / current, 0.5));
}
