// Parametric curves over weighted 3D control points: the easing curves and camera paths of the
// view animations. TBSpline is a rational B-spline with a clamped uniform knot vector.
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ESpline : public EKorvane {
public:
  using EKorvane::EKorvane;
};

struct TBasePoint {
  double X = 0;
  double Y = 0;
  double Z = 0;
  double Weight = 1;
  int32_t Index = 0;  // 1-based position when added
};

class TSpline {
public:
  TSpline() = default;
  // Copies the points with their weights.
  TSpline(const TSpline& other) { TSpline::Assign(other); }
  TSpline& operator=(const TSpline& other) {
    if (this != &other) TSpline::Assign(other);
    return *this;
  }
  virtual ~TSpline() = default;

  virtual void Clear();
  // Called after the control points changed.
  virtual void Prepare() {}
  virtual TVector3f Evaluate(double t) const = 0;
  // Sum of the chords between 101 samples.
  virtual long double GetLength() const;
  // The curve point nearest a point, by seven narrowing passes of five samples.
  virtual TVector3f ClosestPoint(const TVector3f& point) const;
  virtual void Assign(const TSpline& other);
  // The point groups as doubles, no degree.
  virtual std::string ToString() const;
  virtual void FromString(const std::string& text);

  TBasePoint& AddPoint(const TVector3f& point, double weight);
  TBasePoint& AddPointD(const TVector3d& point, double weight);
  int32_t GetPointCount() const { return static_cast<int32_t>(Points.size()); }
  const TBasePoint& GetPoint(int32_t index) const { return *Points.at(index); }

protected:
  std::vector<std::unique_ptr<TBasePoint>> Points;
};

class TBSpline : public TSpline {
public:
  // Degree min(n - 1, 2).
  void Prepare() override;
  // Raises "the vector uv has invalid size. init spline first" before the knots are set up and
  // "u must be in [0,1]" outside the parameter range.
  TVector3f Evaluate(double t) const override;
  void Assign(const TSpline& other) override;
  // The degree, then "|x|y|z" per point in exponent form; weights are not written.
  std::string ToString() const override;
  // Raises "invalid spline string." unless the field count is 1 modulo 3.
  void FromString(const std::string& text) override;

  void SetDegree(int32_t degree);
  int32_t GetDegree() const { return Degree; }
  const std::vector<double>& GetKnots() const { return Knots; }

private:
  std::vector<double> Knots;
  int32_t Degree = 0;
};
