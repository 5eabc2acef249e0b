// Slice positions: the 2D similarity, the z transform, their compositions and the text form.
#include "slices/QGS_Position.h"

#include "foundation/NumberText.h"
#include "foundation/XmlNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Holds a placement as four planar numbers and two for z, and goes through 3 x 3 matrices whenever
// planar placements must be combined. Moves around a centre and concatenations take GetMatrix2D,
// multiply, and read the result back with SetFromMatrix2D, so only rotation, one scale and a
// translation survive. The z part never enters those matrices and is updated beside them. The
// threshold below keeps FromText, ScaleAround and SetZScaling from storing a given z scale that is
// too small for InverseTransformZ to divide by.
constexpr float MinimumZScaling = 0.00001f;

// The product is gathered in r first, so out may be one of the inputs; ApplyAround relies on this
// when it passes m as both b and out.
void Multiply(const TQGS_Matrix2D a, const TQGS_Matrix2D b, TQGS_Matrix2D out) {
  float r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  std::copy(&r[0][0], &r[0][0] + 9, &out[0][0]);
}

void Translation(TQGS_Matrix2D m, float dx, float dy) {
  const float t[3][3] = {{1, 0, dx}, {0, 1, dy}, {0, 0, 1}};
  std::copy(&t[0][0], &t[0][0] + 9, &m[0][0]);
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

void TQGS_Position::Reset() { *this = TQGS_Position(); }

void TQGS_Position::Assign(const TQGS_Position* other) {
  if (other == nullptr)
    Reset();
  else
    *this = *other;
}

std::string TQGS_Position::ToText() const {
  std::string text;
  // The order of this list is the storage format: FromText assigns by index, so a field moved here
  // must move there as well.
  for (float v : {TranslationX, TranslationY, Rotation, Scaling, TranslationZ, ZScaling}) {
    if (!text.empty()) text += ' ';
    text += FloatToStrExponent(v, 15);
  }
  return text;
}

void TQGS_Position::FromText(const std::string& text) {
  Reset();
  // The numbers wait here until the text has been converted, so a failed conversion or a short
  // text leaves the identity set by Reset, never a half-filled placement.
  float values[6];
  int count = 0;
  std::string rest = text;
  for (int i = 0; i < 6; ++i) {
    rest = Trimmed(rest);
    if (rest.empty()) continue;
    const size_t blank = rest.find(' ');
    const std::string token = rest.substr(0, blank);
    rest = blank == std::string::npos ? std::string() : rest.substr(blank);
    const auto value = static_cast<float>(StrToFloat(token));
    // A number beyond single precision would turn into infinity and poison every transform.
    if (!std::isfinite(value)) throw EConvertError("\"" + token + "\" is an invalid float");
    values[count++] = value;
  }
  if (count != 6) return;
  TranslationX = values[0];
  TranslationY = values[1];
  Rotation = values[2];
  Scaling = values[3];
  TranslationZ = values[4];
  if (values[5] > MinimumZScaling) ZScaling = values[5];
}

void TQGS_Position::SaveToXMLText(TXMLNode& node) const {
  node.WriteString("qgs_position", ToText(), true);
}

void TQGS_Position::LoadFromXMLText(const TXMLNode& node) {
  FromText(node.ReadValue("qgs_position"));
}

void TQGS_Position::SaveToXML(TXMLNode& node) const {
  node.WriteFloat("translationx", TranslationX);
  node.WriteFloat("translationy", TranslationY);
  node.WriteFloat("translationz", TranslationZ);
  node.WriteFloat("scaling", Scaling);
  node.WriteFloat("zscaling", ZScaling);
  node.WriteFloat("rotation", Rotation);
}

void TQGS_Position::GetMatrix2D(TQGS_Matrix2D m) const {
  const float c = std::cos(Rotation) * Scaling;
  const float s = std::sin(Rotation) * Scaling;
  const float values[3][3] = {{c, -s, TranslationX}, {s, c, TranslationY}, {0, 0, 1}};
  std::copy(&values[0][0], &values[0][0] + 9, &m[0][0]);
}

void TQGS_Position::SetFromMatrix2D(const TQGS_Matrix2D m) {
  // The first column of a similarity is (scale x cosine, scale x sine), so its length is the
  // scale. The second column is not read; mirroring or skew in m would be lost.
  const float f = std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0]);
  if (f <= 0.0001f) return;
  const float c = m[0][0] / f;
  const float s = m[1][0] / f;
  // acos covers only the half turn from 0 to pi, so a negative sine picks the other half: c = 0
  // with s = -1 gives pi/2, which becomes 3 pi/2. The clamp stops rounding from pushing c past 1,
  // where acos would return NaN.
  float angle = std::acos(std::clamp(c, -1.0f, 1.0f));
  if (s < 0) angle = 2 * std::numbers::pi_v<float> - angle;
  Rotation = angle;
  TranslationX = m[0][2];
  TranslationY = m[1][2];
  Scaling = f;
}

TVector2f TQGS_Position::TransformXYVector(float x, float y) const {
  const float c = std::cos(Rotation);
  const float s = std::sin(Rotation);
  return {Scaling * (c * x - s * y) + TranslationX, Scaling * (s * x + c * y) + TranslationY};
}

void TQGS_Position::TransformXY(float& x, float& y) const {
  const TVector2f v = TransformXYVector(x, y);
  x = v.x;
  y = v.y;
}

float TQGS_Position::TransformZ(float z) const { return z * ZScaling + TranslationZ; }

float TQGS_Position::InverseTransformZ(float z) const { return (z - TranslationZ) / ZScaling; }

TVector3f TQGS_Position::TransformPoint3D(float x, float y, float z) const {
  const TVector2f v = TransformXYVector(x, y);
  return {v.x, v.y, TransformZ(z)};
}

// Maps all eight corners, because after a rotation any of them can supply a minimum or maximum.
TOutboxRecord TQGS_Position::TransformOutbox(const TOutboxRecord& box) const {
  TMOutbox result;
  for (int i = 0; i < 8; ++i) {
    const TVector3f corner = TOutboxFunctons::GetCorner(box, i);
    const TVector3f p = TransformPoint3D(corner.x, corner.y, corner.z);
    result.AddPoint(nullptr, p.x, p.y, p.z);
  }
  return result.GetBox();
}

// T(centre) . transform . T(-centre) applied after the current placement.
void TQGS_Position::ApplyAround(const TQGS_Matrix2D transform, float centreX, float centreY) {
  // For an identity placement and a quarter turn about (10, 0), the translation becomes (-10, 0),
  // the turn makes it (0, -10), and moving back gives (10, -10), so the point (10, 0) stays where
  // it was.
  TQGS_Matrix2D current, t, m;
  GetMatrix2D(current);
  Translation(t, -centreX, -centreY);
  Multiply(t, current, m);
  Multiply(transform, m, m);
  Translation(t, centreX, centreY);
  Multiply(t, m, m);
  SetFromMatrix2D(m);
}

void TQGS_Position::RotateAround(float angle, float centreX, float centreY) {
  const float c = std::cos(angle), s = std::sin(angle);
  const TQGS_Matrix2D rotation = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  ApplyAround(rotation, centreX, centreY);
}

void TQGS_Position::ScaleAround(float xyFactor, float zFactor, float centreX, float centreY,
                                float centreZ) {
  const TQGS_Matrix2D scale = {{xyFactor, 0, 0}, {0, xyFactor, 0}, {0, 0, 1}};
  ApplyAround(scale, centreX, centreY);
  if (zFactor > MinimumZScaling) {
    SetZScaling(zFactor * ZScaling);
    // The distance from the centre grows by the factor: TranslationZ 2, centreZ 10 and factor 3
    // give 10 + 3 x (2 - 10) = -14.
    TranslationZ = centreZ + zFactor * (TranslationZ - centreZ);
  }
}

void TQGS_Position::Concat2D(const TQGS_Position& other) {
  TQGS_Matrix2D mine, theirs, m;
  GetMatrix2D(mine);
  other.GetMatrix2D(theirs);
  Multiply(theirs, mine, m);
  SetFromMatrix2D(m);
}

void TQGS_Position::Concat(const TQGS_Position& other) {
  Concat2D(other);
  // One z transform put into the other: z x 2 + 1 followed by z x 3 + 5 is z x 6 + 8, where 8 is 3
  // x 1 + 5.
  TranslationZ = other.ZScaling * TranslationZ + other.TranslationZ;
  ZScaling = other.ZScaling * ZScaling;
}

void TQGS_Position::MoveXY(float dx, float dy) {
  TranslationX += dx;
  TranslationY += dy;
}

void TQGS_Position::MoveZ(float dz) { TranslationZ += dz; }

void TQGS_Position::SetZScaling(float value) {
  if (value > MinimumZScaling) ZScaling = value;
}

void TQGS_Position::GetMatrix(float values[16]) const {
  TQGS_Matrix2D m;
  GetMatrix2D(m);
  std::fill(values, values + 16, 0.0f);
  values[0] = m[0][0];
  values[1] = m[1][0];
  values[4] = m[0][1];
  values[5] = m[1][1];
  values[10] = 1;
  values[12] = m[0][2];
  values[13] = m[1][2];
  values[15] = 1;
}
