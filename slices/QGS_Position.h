// The placement of a slice stack in the build space: rotation, uniform scaling and translation
// in x and y, and a separate scaling and translation in z. Members of slice groups carry one,
// layers are mapped through one while they load, and projects store it as six numbers.
#pragma once

#include "foundation/Matrix.h"
#include "foundation/Object.h"
#include "foundation/VectorTypes.h"

#include <string>

class TXMLNode;

// Row by row; the last row is (0, 0, 1).
using TQGS_Matrix2D = float[3][3];

class TQGS_Position : public TObject {
public:
  TQGS_Position() = default;

  float Rotation = 0;  // radians, counter-clockwise
  float Scaling = 1;
  float TranslationX = 0;
  float TranslationY = 0;
  float TranslationZ = 0;
  float ZScaling = 1;

  void Reset();
  // A null position gives the identity.
  void Assign(const TQGS_Position* other);

  // "%e %e %e %e %e %e" of translation x, y, rotation, scaling, translation z and z scaling,
  // in Pascal's notation (1.00000000000000E+000) whatever the locale.
  std::string ToText() const;
  // Resets, then takes the numbers only when exactly six are given. A token that is no number,
  // or one beyond single precision, raises the conversion error and leaves the identity. A stored z scaling of 0.00001 or
  // less keeps 1, so the inverse z transform never divides by zero.
  void FromText(const std::string& text);
  void SaveToXMLText(TXMLNode& node) const;
  // A missing "qgs_position" child raises the XML model's missing-value error.
  void LoadFromXMLText(const TXMLNode& node);
  // The six values as float children, for other readers; nothing reads them back.
  void SaveToXML(TXMLNode& node) const;

  void GetMatrix2D(TQGS_Matrix2D m) const;
  // Takes rotation, scaling and the xy translation from a similarity matrix; a first column
  // shorter than 0.0001 changes nothing. The z part stays.
  void SetFromMatrix2D(const TQGS_Matrix2D m);

  TVector2f TransformXYVector(float x, float y) const;
  void TransformXY(float& x, float& y) const;
  float TransformZ(float z) const;
  float InverseTransformZ(float z) const;
  void TransformZInPlace(float& z) const { z = TransformZ(z); }
  void InverseTransformZInPlace(float& z) const { z = InverseTransformZ(z); }
  TVector3f TransformPoint3D(float x, float y, float z) const;
  TOutboxRecord TransformOutbox(const TOutboxRecord& box) const;

  void RotateAround(float angle, float centreX, float centreY);
  // A z factor of 0.00001 or less leaves the z part alone.
  void ScaleAround(float xyFactor, float zFactor, float centreX, float centreY, float centreZ);
  // This position first, the other one after it (2D part only).
  void Concat2D(const TQGS_Position& other);
  // Concat2D, then this z part followed by the other's.
  void Concat(const TQGS_Position& other);
  void MoveXY(float dx, float dy);
  void MoveZ(float dz);
  // Values of 0.00001 or less are ignored.
  void SetZScaling(float value);
  // 4 x 4, column by column; the z part is not included.
  void GetMatrix(float values[16]) const;

private:
  void ApplyAround(const TQGS_Matrix2D transform, float centreX, float centreY);
};
