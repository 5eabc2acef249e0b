// Vectors, rays, matrices and outboxes in single precision.
#include "foundation/Matrix.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

// The two tolerances of the unit, compared in extended precision against single values.
constexpr long double kDegenerate = 0.00001L;
// Applied to lengths, whereas kDegenerate is also applied to squared lengths, where 0.00001 stands
// for a length of about 0.00316.
constexpr long double kNormalise = 0.0001L;

// Corner k of a box takes, per axis, the side selected by these factors.
constexpr int kCornerFactors[8][3] = {
    {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0},
};

// The six faces of a box as corner quadruples.
constexpr int kBoxFaces[6][4] = {
    {0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {0, 3, 7, 4},
};

TVector3f Sum(TVector3f a, TVector3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVector3f Difference(TVector3f a, TVector3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3f Scaled(TVector3f v, float f) { return {v.x * f, v.y * f, v.z * f}; }
// There is no check for a zero divisor; the callers rule out a zero or tiny length before they
// divide.
TVector3f Divided(TVector3f v, float f) { return {v.x / f, v.y / f, v.z / f}; }
TVector3f Negated(TVector3f v) { return {-v.x, -v.y, -v.z}; }
float Dot(TVector3f a, TVector3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The squares are formed in single precision, so components beyond about 1.8e19 give infinity and
// very small ones give 0.
float Length(TVector3f v) { return std::sqrt(Dot(v, v)); }
TVector3f Cross(TVector3f a, TVector3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Determinant of the matrix whose columns are c0, c1, c2.
float DeterminantOfColumns(TVector3f c0, TVector3f c1, TVector3f c2) {
  const float m[3][3] = {{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}};
  return Determinant3x3(m);
}

// An index other than 0 or 1 reads z without a range check, unlike TMVector::GetField, so callers
// must keep to 0..2.
float Axis(const TVector4f& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
double Axis(TVector3d v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Matrix and vector texts: the run-time number text, plus the words the text form writes for
// values that are not finite.
float TextToFloat(std::string_view token) {
  // The words match only in exactly this spelling; every other token, an empty one included, goes
  // on to StrToFloat.
  if (token == "NAN") return std::numeric_limits<float>::quiet_NaN();
  if (token == "INF") return std::numeric_limits<float>::infinity();
  if (token == "-INF") return -std::numeric_limits<float>::infinity();
  return static_cast<float>(StrToFloat(std::string(token)));
}

// Splits off the text before the first blank; the caller's text has a blank appended, so a text
// that runs out yields empty tokens.
std::string_view NextToken(std::string_view& rest) {
  // Tokens are views into the caller's padded string, which must outlive them. Two blanks in a row
  // produce an empty token between them: "1  2 " gives "1", "" and "2".
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) {
    const std::string_view token = rest;
    rest = {};
    return token;
  }
  const std::string_view token = rest.substr(0, blank);
  rest.remove_prefix(blank + 1);
  return token;
}

// out := a x b, in single precision.
void Product(const float a[4][4], const float b[4][4], float out[4][4]) {
  // The output must not share storage with either factor, as fields of both are still read after
  // the first results are written. Multiply and MultiplyLeft therefore pass a local array and copy
  // it back.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
}

// Expects a unit axis; the caller normalises. The sine signs are laid out so that, with
// TransformXYZ multiplying the matrix by a column vector, a positive angle turns clockwise seen
// from the tip of the axis: about z by a quarter turn, (1, 0, 0) goes to (0, -1, 0).
TMMatrix RotationMatrix(float x, float y, float z, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1 - c;
  TMMatrix m;
  m.SetZero();
  const float rows[3][3] = {
      {t * x * x + c, t * x * y + s * z, t * x * z - s * y},
      {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
      {t * x * z + s * y, t * y * z - s * x, t * z * z + c},
  };
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) m.SetField(r, col, rows[r][col]);
  m.SetField(3, 3, 1);
  return m;
}

}  // namespace

// ---- TMVector ----

float TMVector::GetField(int index) const {
  switch (index) {
    case 0: return x_;
    case 1: return y_;
    case 2: return z_;
  }
  throw EVectorError("GetField out of range");
}

void TMVector::SetField(int index, float value) {
  switch (index) {
    case 0: x_ = value; return;
    case 1: y_ = value; return;
    case 2: z_ = value; return;
  }
  throw EVectorError("SetField out of range");
}

void TMVector::Normalize() {
  // Only a computed length of exactly 0 raises. That includes tiny vectors whose squares vanish in
  // single precision, while any other short vector is scaled up to unit length.
  const float length = Length(GetRecord());
  if (length == 0) throw EVectorError("tried to normalize Zero vector");
  x_ /= length;
  y_ /= length;
  z_ /= length;
}

void TMVector::Add(const TMVector& other) {
  x_ += other.x_;
  y_ += other.y_;
  z_ += other.z_;
}

void TMVector::Subtract(const TMVector& other) {
  x_ -= other.x_;
  y_ -= other.y_;
  z_ -= other.z_;
}

void TMVector::AssignRecord(TVector3f v) {
  x_ = v.x;
  y_ = v.y;
  z_ = v.z;
}

// Each coordinate is rounded to single precision, so a double record does not survive a round trip
// unchanged.
void TMVector::AssignDoubleRecord(TVector3d v) {
  x_ = static_cast<float>(v.x);
  y_ = static_cast<float>(v.y);
  z_ = static_cast<float>(v.z);
}

// Both sides are tested independently, with no else between them, so a box started inside out
// (minimum above maximum) closes onto the first point. A coordinate that is not a number fails
// every comparison and leaves the box as it was.
void TMVector::ExtendBox(TOutboxRecord& box) const {
  if (x_ < box.Minimum.x) box.Minimum.x = x_;
  if (y_ < box.Minimum.y) box.Minimum.y = y_;
  if (z_ < box.Minimum.z) box.Minimum.z = z_;
  if (x_ > box.Maximum.x) box.Maximum.x = x_;
  if (y_ > box.Maximum.y) box.Maximum.y = y_;
  if (z_ > box.Maximum.z) box.Maximum.z = z_;
}

// ---- TMRay ----

TVector3f TMRay::GetPoint(float t) const {
  return Sum(Origin.GetRecord(), Scaled(Direction.GetRecord(), t));
}

// Treats the ray as an endless line: a plane behind the origin gives a negative r and still a
// point. The normal may have any length, since it cancels in the quotient. From z = 10 along (0,
// 0, -2) to the plane z = 0 with normal (0, 0, 1): d = -2, r = -10 / -2 = 5, and the point lies at
// z = 0. Only an exact zero counts as parallel.
std::optional<TMVector> TMRay::IntersectPlane(TVector3f pointOnPlane, TVector3f normal) const {
  const TVector3f origin = Origin.GetRecord();
  const TVector3f direction = Direction.GetRecord();
  const float d = Dot(direction, normal);
  if (d == 0) return std::nullopt;
  const float r = -Dot(Difference(origin, pointOnPlane), normal) / d;
  return TMVector(Sum(origin, Scaled(direction, r)));
}

// Solves origin + t * direction = a + u * e1 + v * e2 for t by Cramer's rule, then finds u and v
// from the hit point. Negative t is accepted, so triangles behind the origin are hit too, from
// either side. Callers may use t and corner only after a true result: t can already be overwritten
// when the point turns out to lie outside.
bool TMRay::IntersectTriangle(TVector3f a, TVector3f b, TVector3f c, float& t,
                              int& corner) const {
  const TVector3f origin = Origin.GetRecord();
  const TVector3f direction = Direction.GetRecord();
  const TVector3f e1 = Difference(b, a);
  const TVector3f e2 = Difference(c, a);
  const TVector3f n = Cross(e1, e2);
  const float d = DeterminantOfColumns(e1, e2, Negated(direction));
  if (d == 0) return false;
  t = DeterminantOfColumns(e1, e2, Difference(origin, a)) / d;
  const TVector3f p = Sum(origin, Scaled(direction, t));
  // With the normal as third column this determinant is the squared length of n, so it is zero for
  // a triangle without area.
  const float d2 = DeterminantOfColumns(e1, e2, n);
  if (d2 == 0) return false;
  const TVector3f ap = Difference(p, a);
  const float u = DeterminantOfColumns(ap, e2, n) / d2;
  const float v = DeterminantOfColumns(e1, ap, n) / d2;
  // Written as a negated condition so that u or v that is not a number counts as a miss.
  if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1 && u <= 1 - v)) return false;
  // The corner nearest to the hit in the (u, v) plane; every tie goes to the first corner.
  const float d1 = u * u + v * v;
  // u is the weight of b and v that of c, so b sits at (1, 0) and c at (0, 1). For u = 0.7 and v =
  // 0.2 the squared distances are 0.53 to a, 0.13 to b and 1.13 to c, which gives corner 2. The
  // measure ignores the triangle's real shape, so in a long thin triangle another corner may be
  // nearer in space.
  const float dB = (1 - u) * (1 - u) + v * v;
  const float dC = (1 - v) * (1 - v) + u * u;
  if (dB < d1 && dB < dC)
    corner = 2;
  else if (dC < d1 && dC < dB)
    corner = 3;
  else
    corner = 1;
  return true;
}

// Measures how far the centre lies from the line, then steps back half the chord to the entry
// point. The final division by length expresses t in multiples of the direction, as GetPoint
// expects: direction (0, 0, 2), centre 10 ahead and radius 1 give t = (10 - 1) / 2 = 4.5, the
// point at z = 9. From inside the sphere t is negative. After a miss t holds no hit.
bool TMRay::IntersectSphere(TVector3f centre, float radius, float& t) const {
  const TVector3f direction = Direction.GetRecord();
  const float length = Length(direction);
  if (length == 0) return false;
  const TVector3f unit = Divided(direction, length);
  const TVector3f q = Difference(centre, Origin.GetRecord());
  const float s = Dot(q, unit);
  t = s;
  const float distance = Length(Difference(Scaled(unit, s), q));
  if (!(distance <= radius)) return false;
  t = (s - std::sqrt(radius * radius - distance * distance)) / length;
  return true;
}

// Tests the two triangles of every face and keeps the smallest t, which may be negative when the
// box surrounds the origin or lies behind it. The starting value 1.0E10 is also the limit: farther
// hits are ignored, and a miss leaves t at that value.
bool TMRay::IntersectBox(const TOutboxRecord& box, float& t) const {
  t = 1.0E10f;
  TVector3f extent = Difference({box.Maximum.x, box.Maximum.y, box.Maximum.z},
                                {box.Minimum.x, box.Minimum.y, box.Minimum.z});
  // A flat box gets a thickness above its minimum so that it can still be hit.
  if (extent.x == 0) extent.x = 0.0001f;
  if (extent.y == 0) extent.y = 0.0001f;
  if (extent.z == 0) extent.z = 0.0001f;
  TVector3f corners[8];
  for (int k = 0; k < 8; ++k)
    corners[k] = {box.Minimum.x + extent.x * kCornerFactors[k][0],
                  box.Minimum.y + extent.y * kCornerFactors[k][1],
                  box.Minimum.z + extent.z * kCornerFactors[k][2]};
  bool hit = false;
  for (const auto& q : kBoxFaces) {
    // Both triangles share the diagonal from q[0] to q[2], so together they cover the face without
    // a gap.
    const int triangles[2][3] = {{q[0], q[1], q[2]}, {q[2], q[3], q[0]}};
    for (const auto& tri : triangles) {
      float candidate = 0;
      int corner = 0;
      if (IntersectTriangle(corners[tri[0]], corners[tri[1]], corners[tri[2]], candidate,
                            corner) &&
          candidate < t) {
        t = candidate;
        hit = true;
      }
    }
  }
  return hit;
}

// The segment is passed as the first line, so pa lies on it and pb on the ray. The nearest point
// must fall between the ends: a ray passing beyond an end is refused even when that end is within
// tolerance. t is in multiples of the direction and may be negative; t and closest are already
// written when this last test fails.
bool TMRay::PassesNearSegment(TVector3f p1, TVector3f p2, float tolerance, float& t,
                              TVector3f& closest) const {
  const TVector3f origin = Origin.GetRecord();
  const TVector3f r = Direction.GetRecord();
  const TVector3f s = Difference(p2, p1);
  const float segmentLength = Length(s);
  const float rayLength = Length(r);
  if (segmentLength <= kDegenerate || rayLength <= kDegenerate) return false;
  TVector3f pa, pb;
  const float distance = LineLineClosestPoints(p1, p2, origin, Sum(origin, r), pa, pb);
  // The distance carries a sign for skew lines, hence the absolute value.
  if (std::fabs(distance) > tolerance) return false;
  closest = pa;
  t = Dot(Difference(pb, origin), Divided(r, rayLength)) / rayLength;
  const float along = Dot(Difference(pa, p1), Divided(s, segmentLength));
  return along >= 0 && along <= segmentLength;
}

// ---- TMMatrix ----

TMMatrix::TMMatrix() { SetIdentity(); }

TMMatrix TMMatrix::CreateFromArray(std::span<const float, 16> values) {
  TMMatrix m;
  m.SetFromArray(values);
  return m;
}

TMMatrix TMMatrix::CreateScaling(const TMVector& s) {
  return CreateScalingXYZ(s.GetX(), s.GetY(), s.GetZ());
}

// The constructor has already made m an identity, so only the three diagonal fields need setting.
TMMatrix TMMatrix::CreateScalingXYZ(float sx, float sy, float sz) {
  TMMatrix m;
  m.m_[0][0] = sx;
  m.m_[1][1] = sy;
  m.m_[2][2] = sz;
  return m;
}

TMMatrix TMMatrix::CreateTranslation(const TMVector& d) {
  return CreateTranslationXYZ(d.GetX(), d.GetY(), d.GetZ());
}

// Offsets go into the fourth column, which TransformXYZ adds and RotateXYZ leaves out.
TMMatrix TMMatrix::CreateTranslationXYZ(float dx, float dy, float dz) {
  TMMatrix m;
  m.m_[0][3] = dx;
  m.m_[1][3] = dy;
  m.m_[2][3] = dz;
  return m;
}

// A zero axis raises EVectorError through Normalize, in contrast to CreateRotationXYZ, which takes
// an axis no longer than kNormalise as it stands and raises nothing.
TMMatrix TMMatrix::CreateRotation(const TMVector& axis, float angle) {
  TMVector a = axis;
  a.Normalize();
  return RotationMatrix(a.GetX(), a.GetY(), a.GetZ(), angle);
}

TMMatrix TMMatrix::CreateRotationXYZ(float ax, float ay, float az, float angle) {
  TMVector a(ax, ay, az);
  if (Length(a.GetRecord()) > kNormalise) a.Normalize();
  return RotationMatrix(a.GetX(), a.GetY(), a.GetZ(), angle);
}

TMMatrix TMMatrix::CreateInverse(const TMMatrix& source) {
  // Adjugate over determinant, with the cofactors formed from 2 x 2 minors in double.
  double a[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) a[r][c] = source.m_[r][c];
  // Determinant of the 2 x 2 block where rows r0, r1 meet columns c0, c1.
  const auto minor2 = [&](int r0, int r1, int c0, int c1) {
    return a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
  };
  double cofactor[4][4];
  for (int i = 0; i < 4; ++i) {
    int rows[3], n = 0;
    for (int r = 0; r < 4; ++r)
      if (r != i) rows[n++] = r;
    for (int j = 0; j < 4; ++j) {
      int cols[3];
      n = 0;
      for (int c = 0; c < 4; ++c)
        if (c != j) cols[n++] = c;
      // Expansion along the first remaining row: with row i and column j struck out, each of its
      // fields is multiplied by the minor of the other two rows, with alternating sign.
      const double minor3 = a[rows[0]][cols[0]] * minor2(rows[1], rows[2], cols[1], cols[2]) -
                            a[rows[0]][cols[1]] * minor2(rows[1], rows[2], cols[0], cols[2]) +
                            a[rows[0]][cols[2]] * minor2(rows[1], rows[2], cols[0], cols[1]);
      cofactor[i][j] = ((i + j) % 2 == 0) ? minor3 : -minor3;
    }
  }
  double determinant = 0;
  for (int i = 0; i < 4; ++i) determinant += a[i][0] * cofactor[i][0];
  TMMatrix result;
  // A singular matrix yields the identity instead of an exception, so the result alone does not
  // tell the caller that there was no inverse. Only a determinant of exactly 0 is caught.
  if (determinant == 0) return result;
  // The swapped indices of the cofactor do the transposing that turns the cofactor matrix into the
  // adjugate.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) result.m_[i][j] = static_cast<float>(cofactor[j][i] / determinant);
  return result;
}

// Reads column by column, so the translation stands in values[12] to values[14].
void TMMatrix::SetFromArray(std::span<const float, 16> values) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m_[r][c] = values[4 * c + r];
}

// Reads row by row, unlike SetFromArray: the x translation comes from values[3]. GetDoubleArray
// writes column by column, so passing its output in here gives the transposed matrix.
void TMMatrix::SetFromDoubleArray(std::span<const double, 16> values) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m_[r][c] = static_cast<float>(values[4 * r + c]);
}

void TMMatrix::SetIdentity() {
  SetZero();
  for (int i = 0; i < 4; ++i) m_[i][i] = 1;
}

void TMMatrix::SetZero() {
  for (auto& row : m_)
    for (float& e : row) e = 0;
}

// The matrix becomes itself times other, so on points other acts first and the former matrix
// second. The local result also allows a matrix to be multiplied by itself.
void TMMatrix::Multiply(const TMMatrix& other) {
  float result[4][4];
  Product(m_, other.m_, result);
  std::copy(&result[0][0], &result[0][0] + 16, &m_[0][0]);
}

// The reverse order: other acts on points after what the matrix did before.
void TMMatrix::MultiplyLeft(const TMMatrix& other) {
  float result[4][4];
  Product(other.m_, m_, result);
  std::copy(&result[0][0], &result[0][0] + 16, &m_[0][0]);
}

float TMMatrix::GetField(int row, int column) const {
  if (row < 0 || row > 3 || column < 0 || column > 3) throw EMatrixError("GetField out of range");
  return m_[row][column];
}

void TMMatrix::SetField(int row, int column, float value) {
  if (row < 0 || row > 3 || column < 0 || column > 3) throw EMatrixError("SetField out of range");
  m_[row][column] = value;
}

TMVector TMMatrix::TransformPoint(const TMVector& v) const {
  float x = v.GetX(), y = v.GetY(), z = v.GetZ();
  TransformXYZ(x, y, z);
  return {x, y, z};
}

TMVector TMMatrix::TransformDirection(const TMVector& v) const {
  float x = v.GetX(), y = v.GetY(), z = v.GetZ();
  RotateXYZ(x, y, z);
  return {x, y, z};
}

// The direction is not brought back to unit length. This keeps t valid across the change of space:
// GetPoint(t) of the new ray is the transformed GetPoint(t) of the old one.
TMRay TMMatrix::TransformRay(const TMRay& ray) const {
  return {TransformPoint(ray.Origin), TransformDirection(ray.Direction)};
}

// The fourth row is ignored and nothing is divided by it, so only affine matrices are applied
// fully. The copies are needed because x is overwritten before y and z are computed from it.
void TMMatrix::TransformXYZ(float& x, float& y, float& z) const {
  const float px = x, py = y, pz = z;
  x = m_[0][0] * px + m_[0][1] * py + m_[0][2] * pz + m_[0][3];
  y = m_[1][0] * px + m_[1][1] * py + m_[1][2] * pz + m_[1][3];
  z = m_[2][0] * px + m_[2][1] * py + m_[2][2] * pz + m_[2][3];
}

void TMMatrix::TransformXYZDouble(double& x, double& y, double& z) const {
  const double px = x, py = y, pz = z;
  const auto row = [&](int r) {
    const double sum = m_[r][0] * px + m_[r][1] * py + m_[r][2] * pz + m_[r][3];
    // The sum is formed in double but rounded to single on purpose of the return value's form: a
    // result of 0.1 comes back as about 0.1000000015. Callers get double variables with single
    // precision in them.
    return static_cast<double>(static_cast<float>(sum));
  };
  x = row(0);
  y = row(1);
  z = row(2);
}

void TMMatrix::TransformRecord(TVector3f& v) const { TransformXYZ(v.x, v.y, v.z); }

// Applies the upper 3 x 3 part, scaling included, and leaves out the translation, as directions
// require.
void TMMatrix::RotateXYZ(float& x, float& y, float& z) const {
  const float px = x, py = y, pz = z;
  x = m_[0][0] * px + m_[0][1] * py + m_[0][2] * pz;
  y = m_[1][0] * px + m_[1][1] * py + m_[1][2] * pz;
  z = m_[2][0] * px + m_[2][1] * py + m_[2][2] * pz;
}

// Column by column, the order SetFromArray reads, so the two undo each other.
void TMMatrix::GetTransposedArray(std::span<float, 16> values) const {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) values[4 * c + r] = m_[r][c];
}

void TMMatrix::GetDoubleArray(std::span<double, 16> values) const {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) values[4 * c + r] = m_[r][c];
}

// Sixteen numbers column by column, each followed by a blank, the last one too; FromText reads the
// same order.
std::string TMMatrix::ToText() const {
  std::string text;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      text += FloatToStrExponent(m_[r][c], 17);
      text += ' ';
    }
  return text;
}

void TMMatrix::FromText(std::string_view text) {
  std::string padded(text);
  padded += ' ';
  std::string_view rest = padded;
  // The first four numbers fill the first column: number 13, counted from 0, goes to row 1, column
  // 3. Tokens after the sixteenth are ignored. Fields are replaced one at a time, so an exception
  // midway leaves the earlier ones changed.
  for (int i = 0; i < 16; ++i) m_[i % 4][i / 4] = TextToFloat(NextToken(rest));
}

// Square root of the summed squared field differences; 0 means that all fields agree, and
// translation and rotation fields weigh the same.
float TMMatrix::Distance(const TMMatrix& a, const TMMatrix& b) {
  float sum = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const float d = a.m_[r][c] - b.m_[r][c];
      sum += d * d;
    }
  return std::sqrt(sum);
}

// ---- plain routines ----

float Determinant3x3(const float m[3][3]) {
  return m[0][0] * m[1][1] * m[2][2] + m[0][1] * m[1][2] * m[2][0] + m[0][2] * m[1][0] * m[2][1] -
         m[0][2] * m[1][1] * m[2][0] - m[0][0] * m[1][2] * m[2][1] - m[0][1] * m[1][0] * m[2][2];
}

// Works on copies, so m stays as it is, and solution is written only on success. Rows are
// multiplied by the pivot instead of divided, so later pivots are products of earlier ones and the
// fixed tolerance depends on scale: the diagonal 0.01, 0.01, 1 gives pivots 0.01, 0.0001 and
// 0.000001, and the last is refused although the system has a solution.
bool SolveLinear3x3(const float m[3][3], TVector3f rhs, TVector3f& solution) {
  float a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = m[r][c];
  float b[3] = {rhs.x, rhs.y, rhs.z};
  // Fraction-free elimination with partial pivoting.
  for (int k = 0; k < 3; ++k) {
    int p = k;
    for (int i = k + 1; i < 3; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    if (p != k) {
      for (int j = k; j < 3; ++j) std::swap(a[k][j], a[p][j]);
      std::swap(b[k], b[p]);
    }
    const float pivot = a[k][k];
    if (std::fabs(pivot) < kDegenerate) return false;
    for (int i = k + 1; i < 3; ++i) {
      for (int j = k + 1; j < 3; ++j) a[i][j] = pivot * a[i][j] - a[i][k] * a[k][j];
      b[i] = pivot * b[i] - b[k] * a[i][k];
      a[i][k] = 0;
    }
  }
  // Back substitution from the last row up: b[k] is still undivided while it is removed from the
  // rows above, which is why the factor there contains the division.
  for (int k = 2; k >= 0; --k) {
    if (std::fabs(a[k][k]) < kDegenerate) return false;
    for (int i = k - 1; i >= 0; --i) {
      b[i] = b[i] - a[i][k] / a[k][k] * b[k];
      a[i][k] = 0;
    }
    b[k] = b[k] / a[k][k];
    a[k][k] = 1;
  }
  solution = {b[0], b[1], b[2]};
  return true;
}

float PointLineDistance(TVector3f a, TVector3f b, TVector3f p, TVector3f& foot) {
  TVector3f d = Difference(b, a);
  // This compares a squared length, so points closer than about 0.00316 count as one, and the
  // distance from a is returned. Otherwise the foot may lie anywhere on the endless line, also
  // outside a and b.
  if (Dot(d, d) < kDegenerate) {
    foot = a;
    return Length(Difference(p, a));
  }
  d = Divided(d, Length(d));
  foot = Sum(a, Scaled(d, Dot(Difference(p, a), d)));
  return Length(Difference(p, foot));
}

// pa is on the first line, pb on the second, both unbounded. For skew lines the result is signed
// by the direction of the cross product and reversing one line flips it; the special cases return
// a plain distance, so callers that want a size must take the absolute value.
float LineLineClosestPoints(TVector3f a1, TVector3f a2, TVector3f b1, TVector3f b2,
                            TVector3f& pa, TVector3f& pb) {
  const TVector3f dA = Difference(a2, a1);
  const TVector3f dB = Difference(b2, b1);
  const float lengthA = Length(dA);
  const float lengthB = Length(dB);
  // A line given by (nearly) one point: the distance of that point from the other line.
  if (lengthA <= kNormalise) {
    pa = a1;
    return PointLineDistance(b1, b2, a1, pb);
  }
  if (lengthB <= kNormalise) {
    pb = b1;
    return PointLineDistance(a1, a2, b1, pa);
  }
  const TVector3f n = Cross(Divided(dA, lengthA), Divided(dB, lengthB));
  // n comes from unit vectors, so this is the squared sine of the angle: lines within about 0.18
  // degrees count as parallel, and a1 serves as the nearest point.
  if (Dot(n, n) < kDegenerate) {
    pa = a1;
    return PointLineDistance(b1, b2, a1, pb);
  }
  const TVector3f unitNormal = Divided(n, Length(n));
  const TVector3f w = Difference(b1, a1);
  const float distance = Dot(w, unitNormal);
  // The columns express b1 - a1 = s.x * dA - s.y * dB + s.z * unitNormal: walking along the first
  // line and then along the normal reaches the second. Only s.x and s.y are used afterwards.
  const float m[3][3] = {{dA.x, -dB.x, unitNormal.x},
                         {dA.y, -dB.y, unitNormal.y},
                         {dA.z, -dB.z, unitNormal.z}};
  TVector3f s;
  if (!SolveLinear3x3(m, w, s)) {
    // The elimination's fixed tolerance rejects the systems of short lines; the normal
    // equations of the two lines solve them.
    const double aa = Dot(dA, dA), ab = Dot(dA, dB), bb = Dot(dB, dB);
    const double aw = Dot(dA, w), bw = Dot(dB, w);
    // Equals the squared lengths times the squared sine of the angle; the checks above have
    // excluded short and parallel lines, which would bring it to zero.
    const double denominator = aa * bb - ab * ab;
    s.x = static_cast<float>((aw * bb - ab * bw) / denominator);
    s.y = static_cast<float>((ab * aw - aa * bw) / denominator);
  }
  pa = Sum(a1, Scaled(dA, s.x));
  pb = Sum(b1, Scaled(dB, s.y));
  return distance;
}

// ---- TMOutbox ----

void TMOutbox::Reset() {
  minimum_ = TMVector();
  maximum_ = TMVector();
  empty_ = true;
}

// An empty outbox returns zeros, the same record as a box holding only the origin; the record
// cannot express emptiness.
TOutboxRecord TMOutbox::GetBox() const {
  TOutboxRecord box{};
  box.Minimum = {minimum_.GetX(), minimum_.GetY(), minimum_.GetZ(), 0};
  box.Maximum = {maximum_.GetX(), maximum_.GetY(), maximum_.GetZ(), 0};
  return box;
}

// The corners are taken as given, without checking that minimum lies below maximum, and the outbox
// counts as filled from then on.
void TMOutbox::SetFromRecord(const TOutboxRecord& box) {
  minimum_ = TMVector(box.Minimum.x, box.Minimum.y, box.Minimum.z);
  maximum_ = TMVector(box.Maximum.x, box.Maximum.y, box.Maximum.z);
  empty_ = false;
}

// A null matrix means that the point is used untransformed. The first point sets both corners,
// because the zeros that Reset leaves would otherwise pull the origin into the box.
void TMOutbox::AddPoint(const TMMatrix* matrix, float x, float y, float z) {
  if (matrix) matrix->TransformXYZ(x, y, z);
  if (empty_) {
    minimum_ = TMVector(x, y, z);
    maximum_ = minimum_;
    empty_ = false;
    return;
  }
  const float p[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    if (p[i] < minimum_.GetField(i)) minimum_.SetField(i, p[i]);
    if (p[i] > maximum_.GetField(i)) maximum_.SetField(i, p[i]);
  }
}

void TMOutbox::AddOutbox(const TMOutbox& other, const TMMatrix* matrix) {
  AddBoxRecord(other.GetBox(), matrix);
}

// All eight corners are needed, as a rotation can make any of them the extreme one. The result
// encloses the turned box and is often larger: a unit cube turned by 45 degrees about z becomes
// about 1.414 wide in x and y.
void TMOutbox::AddBoxRecord(const TOutboxRecord& box, const TMMatrix* matrix) {
  for (int k = 0; k < 8; ++k) {
    const TVector3f c = TOutboxFunctons::GetCorner(box, k);
    AddPoint(matrix, c.x, c.y, c.z);
  }
}

// ---- TOutboxFunctons ----

TVector3f TOutboxFunctons::GetCorner(const TOutboxRecord& box, int index) {
  if (index < 0 || index > 7) throw EKorvane("invalid array index");
  float corner[3];
  for (int axis = 0; axis < 3; ++axis) {
    // Factor 0 selects the maximum and 1 the minimum, the opposite of IntersectBox, which uses the
    // same table: corner 0 is the maximum corner here and the minimum corner there.
    const float f = static_cast<float>(kCornerFactors[index][axis]);
    corner[axis] = (1 - f) * Axis(box.Maximum, axis) + f * Axis(box.Minimum, axis);
  }
  return {corner[0], corner[1], corner[2]};
}

void TOutboxFunctons::AddBox(TOutboxRecord& target, const TOutboxRecord& source) {
  if (source.Minimum.x < target.Minimum.x) target.Minimum.x = source.Minimum.x;
  if (source.Minimum.y < target.Minimum.y) target.Minimum.y = source.Minimum.y;
  if (source.Minimum.z < target.Minimum.z) target.Minimum.z = source.Minimum.z;
  if (source.Maximum.x > target.Maximum.x) target.Maximum.x = source.Maximum.x;
  if (source.Maximum.y > target.Maximum.y) target.Maximum.y = source.Maximum.y;
  if (source.Maximum.z > target.Maximum.z) target.Maximum.z = source.Maximum.z;
}

void TOutboxFunctons::AddOffsetBox(TOutboxRecord& target, const TOutboxRecord& source,
                                   TVector3f offset) {
  // The shift is made on a copy, so the source box keeps its place.
  TOutboxRecord shifted = source;
  shifted.Minimum.x += offset.x;
  shifted.Minimum.y += offset.y;
  shifted.Minimum.z += offset.z;
  shifted.Maximum.x += offset.x;
  shifted.Maximum.y += offset.y;
  shifted.Maximum.z += offset.z;
  AddBox(target, shifted);
}

float TOutboxFunctons::BoxDiagonal(const TOutboxRecord& box) {
  return Length({box.Maximum.x - box.Minimum.x, box.Maximum.y - box.Minimum.y,
                 box.Maximum.z - box.Minimum.z});
}

float TOutboxFunctons::GetHeight(const TOutboxRecord& box) {
  return box.Maximum.z - box.Minimum.z;
}

// Intersects the stretches of the line that lie between the two planes of each axis; the box is
// met when a common stretch remains. For the unit box, origin (-1, 0.5, 0.5) and direction (1, 0,
// 0), x gives 1 to 2 and the other axes only check the origin, so the answer is true. Boxes behind
// the origin count as well. The tolerance is absolute, so a very short direction would look
// parallel to every axis.
bool TOutboxFunctons::IntersectsRay(const TOutboxRecord& box, TVector3d origin,
                                    TVector3d direction) {
  constexpr double kTolerance = 0.0001;
  double tmin = -1.7e308;
  double tmax = 1.7e308;
  for (int i = 0; i < 3; ++i) {
    const double o = Axis(origin, i);
    const double d = Axis(direction, i);
    const double lo = Axis(box.Minimum, i);
    const double hi = Axis(box.Maximum, i);
    if (std::fabs(d) <= kTolerance) {
      if (o < lo - kTolerance || o > hi + kTolerance) return false;
    } else if (d > 0) {
      tmax = std::min(tmax, (hi - o) / d);
      tmin = std::max(tmin, (lo - o) / d);
    } else {
      // A negative direction meets the upper plane first, so the two sides change roles.
      tmax = std::min(tmax, (lo - o) / d);
      tmin = std::max(tmin, (hi - o) / d);
    }
  }
  return tmax >= tmin - kTolerance;
}

// ---- plain geometry on points ----

TVector3f TriangleCircumcentre(TVector3f a, TVector3f b, TVector3f c) {
  const TVector3f e1 = Difference(b, a);
  const TVector3f e2 = Difference(c, a);
  const TVector3f n = Cross(e1, e2);
  // m1 and m2 lie in the plane, perpendicular to the edges ab and ac.
  const TVector3f m1 = Cross(e1, n);
  const TVector3f m2 = Cross(e2, n);
  const float d = DeterminantOfColumns(m1, m2, n);
  if (d == 0) throw EKorvane("invalid triangle");
  const float lambda = DeterminantOfColumns(Scaled(Difference(c, b), 0.5f), m2, n) / d;
  return Sum(Sum(a, Scaled(e1, 0.5f)), Scaled(m1, lambda));
}

// Positive on the side the normal points to, negative on the other. A normal that is nearly zero
// gives 0, which cannot be told from a point on the plane.
float PointPlaneDistance(TVector3f pointOnPlane, TVector3f normal, TVector3f point) {
  const float q = Dot(normal, normal);
  if (q < kDegenerate) return 0;
  // A normal already close to unit length is used unchanged, which spares it another rounding.
  if (std::fabs(static_cast<long double>(q) - 1) > kDegenerate)
    normal = Divided(normal, std::sqrt(q));
  return Dot(Difference(point, pointOnPlane), normal);
}

bool PointSegmentDistance(TVector3f a, TVector3f b, TVector3f p, TVector3f& closest,
                          float& distance) {
  TVector3f d = Difference(b, a);
  const float length = Length(d);
  // With both ends in one place, closest becomes p itself and distance is not written, so the
  // caller must not read it after this case.
  if (length < kDegenerate) {
    closest = p;
    return false;
  }
  d = Divided(d, length);
  const float s = Dot(Difference(p, a), d);
  bool onSegment = false;
  // Beyond an end the result is that end and false, though closest and distance are valid: for a
  // segment from x = 0 to 4 and p at x = 6, closest is b, distance 2. A foot exactly on an end
  // returns true.
  if (s < 0) {
    closest = a;
  } else if (s > length) {
    closest = b;
  } else {
    closest = Sum(a, Scaled(d, s));
    onSegment = true;
  }
  distance = Length(Difference(p, closest));
  return onSegment;
}

// Reads three numbers separated by single blanks and ignores whatever follows them.
void ParseVector3f(std::string_view text, TVector3f& v) {
  std::string padded(text);
  padded += ' ';
  std::string_view rest = padded;
  v.x = TextToFloat(NextToken(rest));
  v.y = TextToFloat(NextToken(rest));
  v.z = TextToFloat(NextToken(rest));
}
