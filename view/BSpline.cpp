// Rational B-splines with clamped uniform knots.
#include "view/BSpline.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// Always returns at least one field: an empty text gives one empty field, and "|1|2" gives an
// empty field, "1" and "2".
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

// Exponent form as the program's number texts write it: "1.00000000000000E+000".
std::string ExponentText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14E", value);
  std::string text = buffer;
  // Skips the "E" and the sign to reach the digits, which are padded to three: "E+00" becomes
  // "E+000".
  const size_t e = text.find('E');
  std::string exponent = text.substr(e + 2);
  while (exponent.size() < 3) exponent.insert(exponent.begin(), '0');
  return text.substr(0, e + 2) + exponent;
}

double Distance(const TVector3f& a, const TVector3f& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void TSpline::Clear() { Points.clear(); }

// Index counts from 1. The reference stays valid as more points are added, because the vector
// holds pointers. The knots are not adapted here, so a TBSpline needs SetDegree or Prepare before
// it can be evaluated again.
TBasePoint& TSpline::AddPointD(const TVector3d& point, double weight) {
  auto added = std::make_unique<TBasePoint>();
  added->X = point.x;
  added->Y = point.y;
  added->Z = point.z;
  added->Weight = weight;
  added->Index = static_cast<int32_t>(Points.size()) + 1;
  Points.push_back(std::move(added));
  return *Points.back();
}

TBasePoint& TSpline::AddPoint(const TVector3f& point, double weight) {
  return AddPointD({point.x, point.y, point.z}, weight);
}

// Sums 100 straight chords at equal steps of the parameter, so curved parts come out slightly
// short.
long double TSpline::GetLength() const {
  long double length = 0;
  TVector3f previous = Evaluate(0.0);
  for (int i = 1; i <= 100; ++i) {
    const TVector3f next = Evaluate(i / 100.0);
    length += Distance(previous, next);
    previous = next;
  }
  return length;
}

// Narrows a window in seven passes of five samples each. The first tries 0, 0.25, 0.5, 0.75 and 1;
// each later one is centred on the best sample so far, with two thirds of the width.
TVector3f TSpline::ClosestPoint(const TVector3f& point) const {
  double centre = 0.5;
  double width = 0.5;
  for (int pass = 0; pass < 7; ++pass) {
    double best = 1.7e308;
    double bestT = centre;
    for (int j = -2; j <= 2; ++j) {
      // Clamped because Evaluate throws outside 0 to 1.
      const double t = std::clamp(centre + j * width / 2.0, 0.0, 1.0);
      const double distance = Distance(Evaluate(t), point);
      if (distance < best) {
        best = distance;
        bestT = t;
      }
    }
    centre = bestT;
    width = width * 2.0 / 3.0;
  }
  return Evaluate(centre);
}

void TSpline::Assign(const TSpline& other) {
  Clear();
  for (const auto& p : other.Points) AddPointD({p->X, p->Y, p->Z}, p->Weight);
}

std::string TSpline::ToString() const {
  std::string text;
  for (const auto& p : Points)
    text += "|" + ExponentText(p->X) + "|" + ExponentText(p->Y) + "|" + ExponentText(p->Z);
  return text;
}

void TSpline::FromString(const std::string& text) {
  Clear();
  const auto fields = SplitFields(text);
  // Starting at the remainder skips the empty field before the leading bar: "|1|2|3" has four
  // fields, and 4 % 3 = 1. Weights are not part of the text and become 1.
  for (size_t i = fields.size() % 3; i + 2 < fields.size(); i += 3)
    AddPointD({StrToFloat(fields[i]), StrToFloat(fields[i + 1]), StrToFloat(fields[i + 2])}, 1);
  Prepare();
}

// Builds clamped knots, with degree + 1 zeros in front and as many ones at the end. Five points of
// degree 2 give 0, 0, 0, 1/3, 2/3, 1, 1, 1. The checks run before anything changes and keep n -
// degree above zero.
void TBSpline::SetDegree(int32_t degree) {
  const int32_t n = GetPointCount();
  if (degree < 0) throw ESpline("Degree must be greater or equal 0");
  if (degree >= n) throw ESpline("Degree must be lower than the number of base points");
  Degree = degree;
  Knots.assign(static_cast<size_t>(n + degree + 1), 0.0);
  for (int32_t i = degree; i <= n; ++i)
    Knots[static_cast<size_t>(i)] = static_cast<double>(i - degree) / (n - degree);
  for (int32_t i = n; i <= n + degree; ++i) Knots[static_cast<size_t>(i)] = 1.0;
}

// Quadratic from three points on, a line for two, a constant for one. Without points the degree
// would be -1, and SetDegree throws.
void TBSpline::Prepare() { SetDegree(std::min(GetPointCount() - 1, 2)); }

TVector3f TBSpline::Evaluate(double t) const {
  const int32_t n = GetPointCount();
  const int32_t p = Degree;
  // Also catches points added or removed since the knots were built.
  if (n == 0 || static_cast<int32_t>(Knots.size()) != n + p + 1)
    throw ESpline("the vector uv has invalid size. init spline first");
  // Written as a negation so that NaN is rejected too.
  if (!(t >= 0.0 && t <= 1.0)) throw ESpline("u must be in [0,1]");
  // The intervals are open at their upper end, so t = 1 matches none and keeps this last span.
  int32_t span = n - 1;
  for (int32_t j = 0; j < n; ++j)
    if (Knots[j] <= t && t < Knots[j + 1]) span = j;
  // basis[i] holds N_k[i] for the degree k reached so far.
  std::vector<double> basis(static_cast<size_t>(n + p + 1), 0.0);
  basis[static_cast<size_t>(span)] = 1.0;
  // Repeated knots give a zero denominator, and such a term counts as 0.
  const auto ratio = [](double numerator, double denominator) {
    return denominator > 0.0 ? numerator / denominator : 0.0;
  };
  // Works in place with i ascending, so basis[i + 1] still holds the previous degree when it is
  // read. For three points, degree 2 and t = 0.5, the values go from 1 to 0.5, 0.5 and then to
  // 0.25, 0.5, 0.25.
  for (int32_t k = 1; k <= p; ++k)
    for (int32_t i = std::max(span - k, 0); i <= span; ++i)
      basis[i] = ratio(t - Knots[i], Knots[i + k] - Knots[i]) * basis[i] +
                 ratio(Knots[i + k + 1] - t, Knots[i + k + 1] - Knots[i + 1]) * basis[i + 1];
  double x = 0, y = 0, z = 0, w = 0;
  for (int32_t i = std::max(span - p, 0); i <= span; ++i) {
    const TBasePoint& point = *Points[static_cast<size_t>(i)];
    const double factor = point.Weight * basis[static_cast<size_t>(i)];
    x += factor * point.X;
    y += factor * point.Y;
    z += factor * point.Z;
    w += factor;
  }
  // Dividing by the summed weights makes the curve rational; with equal weights it changes nothing
  // but rounding.
  if (w != 0.0) {
    x /= w;
    y /= w;
    z /= w;
  }
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// Another kind of spline supplies only its points. Degree and knots then stay as they were, so
// SetDegree or Prepare must follow.
void TBSpline::Assign(const TSpline& other) {
  TSpline::Assign(other);
  if (const auto* spline = dynamic_cast<const TBSpline*>(&other)) {
    Degree = spline->Degree;
    Knots = spline->Knots;
  }
}

// The degree comes first, then the coordinates rounded to float; weights are left out.
std::string TBSpline::ToString() const {
  std::string text = IntToStr(Degree);
  for (const auto& p : Points)
    text += "|" + ExponentText(static_cast<float>(p->X)) + "|" +
            ExponentText(static_cast<float>(p->Y)) + "|" + ExponentText(static_cast<float>(p->Z));
  return text;
}

void TBSpline::FromString(const std::string& text) {
  Clear();
  const auto fields = SplitFields(text);
  // One degree plus three fields per point always leaves a remainder of 1: three points make 10
  // fields.
  if (fields.size() % 3 != 1) throw ESpline("invalid spline string.");
  const int32_t degree = StrToInt(fields[0]);
  for (size_t i = 1; i + 2 < fields.size(); i += 3)
    AddPointD({static_cast<float>(StrToFloat(fields[i])),
               static_cast<float>(StrToFloat(fields[i + 1])),
               static_cast<float>(StrToFloat(fields[i + 2]))},
              1);
  // Comes after the points, because the degree is checked against their number.
  SetDegree(degree);
}
