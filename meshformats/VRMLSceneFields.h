// The values of the non-node fields of a parsed VRML scene, one class per field type.
#pragma once

#include "foundation/VectorTypes.h"
#include "meshformats/VRMLGrammar.h"

#include <array>
#include <string>
#include <vector>

// Gives field values of different types a common base that carries the field's name, so they can
// be held and destroyed through one pointer type. Code with only a base pointer calls GetFieldType
// to learn the grammar type, then casts to the matching alias below to reach Value.
class TVRMLSceneField {
public:
  explicit TVRMLSceneField(std::string name) : Name(std::move(name)) {}
  virtual ~TVRMLSceneField() = default;
  virtual TVRMLFieldType GetFieldType() const = 0;

  std::string Name;
};

// Rotation i is Axes[i] turned by Angles[i]; nothing here keeps the lists equally long, so append
// to both together.
struct TVRMLRotations {
  std::vector<TVector3f> Axes;
  std::vector<float> Angles;
};

// Type is part of the class identity: vftSFColor and vftSFVec3f both store a TVector3f, yet give
// unrelated classes, so a dynamic_cast to the wrong one yields null.
template <class TValue, TVRMLFieldType Type>
class TVRMLSceneFieldOf : public TVRMLSceneField {
public:
  // Readable without an object, so generic code can compare it with GetFieldType before casting.
  static constexpr TVRMLFieldType FieldType = Type;
  // Without a value, numbers start at 0, a bool at false, and lists and strings empty.
  explicit TVRMLSceneFieldOf(std::string name, TValue value = {})
      : TVRMLSceneField(std::move(name)), Value(std::move(value)) {}
  TVRMLFieldType GetFieldType() const override { return Type; }

  TValue Value;
};

// Two-component vectors keep 0 as their third component.
using TVRMLSceneField_MultiColor = TVRMLSceneFieldOf<std::vector<TVector3f>, vftMFColor>;
using TVRMLSceneField_MultiFloat = TVRMLSceneFieldOf<std::vector<float>, vftMFFloat>;
using TVRMLSceneField_MultiInt32 = TVRMLSceneFieldOf<std::vector<int32_t>, vftMFInt32>;
using TVRMLSceneField_MultiRotation = TVRMLSceneFieldOf<TVRMLRotations, vftMFRotation>;
using TVRMLSceneField_MultiString = TVRMLSceneFieldOf<std::vector<std::string>, vftMFString>;
using TVRMLSceneField_MultiVector2f = TVRMLSceneFieldOf<std::vector<TVector3f>, vftMFVec2f>;
using TVRMLSceneField_MultiVector3f = TVRMLSceneFieldOf<std::vector<TVector3f>, vftMFVec3f>;
using TVRMLSceneField_SingleBool = TVRMLSceneFieldOf<bool, vftSFBool>;
using TVRMLSceneField_SingleColor = TVRMLSceneFieldOf<TVector3f, vftSFColor>;
using TVRMLSceneField_SingleFloat = TVRMLSceneFieldOf<float, vftSFFloat>;
using TVRMLSceneField_SingleInt32 = TVRMLSceneFieldOf<int32_t, vftSFInt32>;
// Axis x, y, z, then the angle.
using TVRMLSceneField_SingleRotation = TVRMLSceneFieldOf<std::array<float, 4>, vftSFRotation>;
using TVRMLSceneField_SingleString = TVRMLSceneFieldOf<std::string, vftSFString>;
using TVRMLSceneField_SingleVector2f = TVRMLSceneFieldOf<TVector3f, vftSFVec2f>;
using TVRMLSceneField_SingleVector3f = TVRMLSceneFieldOf<TVector3f, vftSFVec3f>;
