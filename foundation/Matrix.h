// The small 3D linear algebra of the whole system: vectors, rays with their intersection tests,
// the 4 x 4 transformation matrix that places parts, meshes and slices in the scene, and the
// axis-aligned outboxes every part reports its extent with. Coordinates and matrix elements are
// single precision; doubles appear only where an interface names them.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/VectorTypes.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

class EVectorError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

class EMatrixError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

struct TVector4f {
  float x, y, z, w;
};

// Axis-aligned box; the fourth components carry no meaning. Valid when Minimum <= Maximum on
// every axis, which the routines do not check.
struct TOutboxRecord {
  TVector4f Minimum;
  TVector4f Maximum;
};

class TMVector {
public:
  TMVector() = default;
  TMVector(float x, float y, float z) : x_(x), y_(y), z_(z) {}
  explicit TMVector(TVector3f v) : x_(v.x), y_(v.y), z_(v.z) {}

  // Coordinate 0, 1 or 2; any other index raises EVectorError.
  float GetField(int index) const;
  void SetField(int index, float value);
  float GetX() const { return x_; }
  float GetY() const { return y_; }
  float GetZ() const { return z_; }
  void SetX(float v) { x_ = v; }
  void SetY(float v) { y_ = v; }
  void SetZ(float v) { z_ = v; }

  // Raises EVectorError "tried to normalize Zero vector" for a length of exactly 0.
  void Normalize();
  void Add(const TMVector& other);
  void Subtract(const TMVector& other);
  void Assign(const TMVector& other) { *this = other; }
  void AssignRecord(TVector3f v);
  void AssignDoubleRecord(TVector3d v);  // rounded to singles
  TVector3f GetRecord() const { return {x_, y_, z_}; }
  // Widens the box so that it contains this point.
  void ExtendBox(TOutboxRecord& box) const;

private:
  float x_ = 0, y_ = 0, z_ = 0;
};

// A line with a start: the point of parameter t is Origin + t x Direction. The direction need not
// have unit length; every parameter counts in multiples of it.
class TMRay {
public:
  TMRay() = default;
  TMRay(const TMVector& origin, const TMVector& direction) : Origin(origin), Direction(direction) {}

  TVector3f GetPoint(float t) const;
  // The meeting point with the plane (also behind the origin); none when the ray is parallel.
  std::optional<TMVector> IntersectPlane(TVector3f pointOnPlane, TVector3f normal) const;
  // True when the ray's line meets the triangle (t of either sign). t is written whenever the
  // ray is not parallel to the triangle's plane, hit or not; corner (1, 2 or 3) on a hit only.
  bool IntersectTriangle(TVector3f a, TVector3f b, TVector3f c, float& t, int& corner) const;
  // True when the ray's line passes within the radius of the centre; t is then the entry point.
  bool IntersectSphere(TVector3f centre, float radius, float& t) const;
  // True when the ray's line meets the box surface; t is the smallest parameter along the
  // whole line, 1.0E10 when nothing is hit.
  bool IntersectBox(const TOutboxRecord& box, float& t) const;
  // True when the ray's line passes within the tolerance of the segment at a point between its
  // ends. t and closest are written whenever the line passes within the tolerance.
  bool PassesNearSegment(TVector3f p1, TVector3f p2, float tolerance, float& t,
                         TVector3f& closest) const;

  TMVector Origin;
  TMVector Direction;
};

// 4 x 4 matrix applied to column vectors: the transformed point is M x (x, y, z, 1), the
// translation is column 3, and in A x B the transform B acts first.
class TMMatrix {
public:
  TMMatrix();  // identity

  // Values given column by column (element (r, c) = value 4c + r), the layout OpenGL uses.
  static TMMatrix CreateFromArray(std::span<const float, 16> values);
  static TMMatrix CreateScaling(const TMVector& s);
  static TMMatrix CreateScalingXYZ(float sx, float sy, float sz);
  static TMMatrix CreateTranslation(const TMVector& d);
  static TMMatrix CreateTranslationXYZ(float dx, float dy, float dz);
  // Turns a positive angle (radians) clockwise about the axis when the axis points at the
  // viewer. The axis is normalised; a zero axis raises EVectorError.
  static TMMatrix CreateRotation(const TMVector& axis, float angle);
  // As CreateRotation, but the axis is normalised only when longer than 0.0001 and never raises.
  static TMMatrix CreateRotationXYZ(float ax, float ay, float az, float angle);
  // The inverse; the identity when the determinant is exactly 0.
  static TMMatrix CreateInverse(const TMMatrix& m);
  TMMatrix Inverted() const { return CreateInverse(*this); }

  void SetFromArray(std::span<const float, 16> values);  // column by column
  // Values given row by row (element (r, c) = value 4r + c), unlike GetDoubleArray.
  void SetFromDoubleArray(std::span<const double, 16> values);
  void SetIdentity();
  void SetZero();
  void Assign(const TMMatrix& other) { *this = other; }

  void Multiply(const TMMatrix& other);      // self := self x other
  void MultiplyLeft(const TMMatrix& other);  // self := other x self

  // Row and column 0..3; anything else raises EMatrixError.
  float GetField(int row, int column) const;
  void SetField(int row, int column, float value);

  TMVector TransformPoint(const TMVector& v) const;
  TMVector TransformDirection(const TMVector& v) const;  // no translation
  TMRay TransformRay(const TMRay& ray) const;
  void TransformXYZ(float& x, float& y, float& z) const;
  // Sums formed in double; each result is rounded to single before it is stored back.
  void TransformXYZDouble(double& x, double& y, double& z) const;
  void TransformRecord(TVector3f& v) const;
  void RotateXYZ(float& x, float& y, float& z) const;  // as a direction

  // Elements column by column (value 4c + r = element (r, c)), the layout OpenGL expects.
  void GetTransposedArray(std::span<float, 16> values) const;
  void GetDoubleArray(std::span<double, 16> values) const;

  // The 16 elements column by column, each as "1.0000000000000000E+000" followed by one blank.
  std::string ToText() const;
  // Reads the form ToText writes. A bad number raises the conversion error; the elements read
  // before it stay set.
  void FromText(std::string_view text);

  // Square root of the summed squared element differences.
  static float Distance(const TMMatrix& a, const TMMatrix& b);

private:
  float m_[4][4];
};

// Determinant of a 3 x 3 matrix given row by row, by the rule of Sarrus.
float Determinant3x3(const float m[3][3]);
// Solves m x solution = rhs by elimination with partial pivoting; false when singular.
bool SolveLinear3x3(const float m[3][3], TVector3f rhs, TVector3f& solution);
// Distance of p from the line through a and b, with the foot of the perpendicular.
float PointLineDistance(TVector3f a, TVector3f b, TVector3f p, TVector3f& foot);
// Signed distance of line A (through a1, a2) and line B (through b1, b2), with the closest
// points on each; parallel lines give the distance of a1 from line B with pa = a1.
float LineLineClosestPoints(TVector3f a1, TVector3f a2, TVector3f b1, TVector3f b2,
                            TVector3f& pa, TVector3f& pb);

class TMOutbox {
public:
  TMOutbox() = default;  // empty, both corners at the origin
  explicit TMOutbox(const TOutboxRecord& box) { SetFromRecord(box); }

  const TMVector& GetMinimum() const { return minimum_; }
  const TMVector& GetMaximum() const { return maximum_; }
  bool IsEmpty() const { return empty_; }

  void Reset();
  TOutboxRecord GetBox() const;  // the empty flag is not consulted
  void SetFromRecord(const TOutboxRecord& box);
  // Widens the box by the point, transformed first when a matrix is given.
  void AddPoint(const TMMatrix* matrix, float x, float y, float z);
  // Widens the box by the other box's eight corners; an empty other box adds the origin.
  void AddOutbox(const TMOutbox& other, const TMMatrix* matrix);
  void AddBoxRecord(const TOutboxRecord& box, const TMMatrix* matrix);

private:
  TMVector minimum_;
  TMVector maximum_;
  bool empty_ = true;
};

// Routines on box records.
class TOutboxFunctons {
public:
  // Corner 0..7: corner 0 is the maximum corner, corner 6 the minimum corner.
  static TVector3f GetCorner(const TOutboxRecord& box, int index);
  static void AddBox(TOutboxRecord& target, const TOutboxRecord& source);
  static void AddOffsetBox(TOutboxRecord& target, const TOutboxRecord& source, TVector3f offset);
  static float BoxDiagonal(const TOutboxRecord& box);
  static float GetHeight(const TOutboxRecord& box);
  // Slab test on the whole line (both directions) with a tolerance of 0.0001.
  static bool IntersectsRay(const TOutboxRecord& box, TVector3d origin, TVector3d direction);
};

// Raises "invalid triangle" for collinear or coincident corners.
TVector3f TriangleCircumcentre(TVector3f a, TVector3f b, TVector3f c);
// Positive on the side the normal points to; 0 for a normal shorter than about 0.003.
float PointPlaneDistance(TVector3f pointOnPlane, TVector3f normal, TVector3f point);
// True when the foot of p lies on the segment ab (ends included); otherwise the closest point is
// the nearer end. For a segment shorter than 0.00001, closest := p and distance is not written.
bool PointSegmentDistance(TVector3f a, TVector3f b, TVector3f p, TVector3f& closest,
                          float& distance);
// Three numbers separated by single blanks; a bad number raises the conversion error, the
// coordinates read before it stay written.
void ParseVector3f(std::string_view text, TVector3f& v);
