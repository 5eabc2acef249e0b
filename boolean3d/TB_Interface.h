// Exact predicates on points given as the meeting point of three scene planes. Coordinates are
// fractions of Cramer's rule: the determinant of the normals (128 bits) below, the determinant
// with one column of negated offsets (192 bits) above.
#pragma once

#include "boolean3d/TB_Scene.h"

struct TNURational;
class TNumberUniverse32;

class TTB_Interface {
public:
  virtual ~TTB_Interface() = default;
  virtual bool PlanesMeetInOnePoint(const TTB_ThreePlanePoint& p) const = 0;
  virtual void GetPointDouble(const TTB_ThreePlanePoint& p, double& x, double& y,
                              double& z) const = 0;
  virtual void GetPointSingle(const TTB_ThreePlanePoint& p, float& x, float& y, float& z) const = 0;
  // -1, 0 or 1 by x, then y, then z.
  virtual int32_t ComparePointsExact(const TTB_ThreePlanePoint& p,
                                     const TTB_ThreePlanePoint& q) const = 0;
  // The coordinates (axis + 1) mod 3 and (axis + 2) mod 3 of p, exactly, with one denominator.
  virtual void GetProjectedPoint(const TTB_ThreePlanePoint& p, int32_t axis, TNURational& u,
                                 TNURational& v) const = 0;
  // -1, 0 or 1 as p's coordinate on the axis is below, equal to or above q's.
  virtual int32_t CompareCoordinateExact(const TTB_ThreePlanePoint& p,
                                         const TTB_ThreePlanePoint& q, int32_t axis) const = 0;
};

// Computes its rationals in one number universe: one thread only.
class TTB_Interface_Implementation : public TTB_Interface {
public:
  explicit TTB_Interface_Implementation(TNumberUniverse32& universe);
  bool PlanesMeetInOnePoint(const TTB_ThreePlanePoint& p) const override;
  void GetPointDouble(const TTB_ThreePlanePoint& p, double& x, double& y, double& z) const override;
  void GetPointSingle(const TTB_ThreePlanePoint& p, float& x, float& y, float& z) const override;
  int32_t ComparePointsExact(const TTB_ThreePlanePoint& p,
                             const TTB_ThreePlanePoint& q) const override;
  void GetProjectedPoint(const TTB_ThreePlanePoint& p, int32_t axis, TNURational& u,
                         TNURational& v) const override;
  int32_t CompareCoordinateExact(const TTB_ThreePlanePoint& p, const TTB_ThreePlanePoint& q,
                                 int32_t axis) const override;

private:
  TNumberUniverse32& Universe;
};
