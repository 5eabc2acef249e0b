// The steps of the alignment tool and the locks between them.
#include "workspace/AlignTransformation.h"

#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Keeps the steps of an alignment as centre, axis, angle and translation, composes them into a
// matrix, and filters a step through the locks left by plane alignments. The step constructors
// derive the four parameters from their inputs, and TAlignmentHandler multiplies the resulting
// matrices oldest first, the last one scaled if asked. TAlignConstraintHandler walks those steps
// once, when it is built, and keeps its own locks, so later changes to the steps do not reach it.
// Its Apply then limits a step to what the locks allow.
constexpr float Pi = std::numbers::pi_v<float>;
constexpr float ParallelLimit = 0.0001f;
// Serves as a limit for angles in radians and for lengths of vectors alike.
constexpr float LockLimit = 0.001f;

TVector3f Cross(TVector3f a, TVector3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(TVector3f a, TVector3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(TVector3f v) { return std::sqrt(Dot(v, v)); }
TVector3f Scaled(TVector3f v, float f) { return {v.x * f, v.y * f, v.z * f}; }
TVector3f Minus(TVector3f a, TVector3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// The vector must not have zero length, as the length is divided by; the callers here check it
// first.
TVector3f Normalised(TVector3f v) { return Scaled(v, 1 / Length(v)); }
int Sign(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Compares exactly with zero, which Reset writes; centre and axis do not matter when nothing turns
// or moves.
bool IsNeutral(const TAlignTransformation& t) {
  return t.Angle == 0 && t.Translation.x == 0 && t.Translation.y == 0 && t.Translation.z == 0;
}

// The angle of a plane alignment by kind (see the header).
float PlaneAngle(TVector3f q, TVector3f p, int32_t kind, TVector3f& axis) {
  // About q x p a positive angle turns p towards q. For q = x and p = y the axis is +z and theta
  // 90 degrees: theta lays y on x, theta - Pi turns it the other way onto -x, and theta - Pi / 2
  // leaves it square to x.
  const TVector3f k = Cross(q, p);
  if (Length(k) > ParallelLimit) {
    axis = Normalised(k);
    // Rounding can push the quotient just past 1, where acos would give NaN.
    const float cosine = std::clamp(Dot(p, q) / (Length(p) * Length(q)), -1.0f, 1.0f);
    const float theta = std::acos(cosine);
    switch (kind) {
      case 1: return theta - Pi;
      case 2: return theta - Pi / 2;
      case 3: return theta + Pi / 2;
      case 4:
      case 5:
      case 6: return theta - Pi;
      default: return theta;
    }
  }
  // Parallel normals: any axis across q will do; the rotation normalises it.
  axis = Cross(q, std::fabs(q.x) < 0.9f ? TVector3f{1, 0, 0} : TVector3f{0, 1, 0});
  const float qs[3] = {q.x, q.y, q.z};
  const float ps[3] = {p.x, p.y, p.z};
  // Looks for the first component of q that is clearly not zero and compares its sign with p's.
  // For q = (0, 0, 1) and p = (0, 0, -1) that is z, the signs differ, and the parallel kind needs
  // a half turn. The search stops at index 2 at the latest.
  int i = 0;
  while (i < 2 && std::fabs(qs[i]) <= ParallelLimit) ++i;
  const bool same = Sign(ps[i]) == Sign(qs[i]);
  switch (kind) {
    case 1: return same ? Pi : 0;
    case 2:
    // From parallel normals a quarter turn either way ends square to q, so both kinds share it.
    case 3: return Pi / 2;
    // A part normal along the positive axis needs a half turn to reach the negative one; otherwise
    // it already points there.
    case 4: return p.x > 0 ? Pi : 0;
    case 5: return p.y > 0 ? Pi : 0;
    case 6: return p.z > 0 ? Pi : 0;
    default: return same ? 0 : Pi;
  }
}

// Indexed by Kind, as is PlaneKindCodes below. A new kind needs an entry in both and a wider range
// check in the constructor.
const char* const PlaneCaptionKeys[] = {
    "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_PARALLEL",
    "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ANTIPARALLEL",
    "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ORTHOGONAL",
    "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ANTIORTHOGONAL",
    "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_XAXIS",
    "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_YAXIS",
    "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ZAXIS",
};
const int32_t PlaneKindCodes[] = {1, 2, 3, 0, 5, 6, 7};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Steps.

std::unique_ptr<TAlignTransformation> TAlignTransformation::CreateScaled(double) const {
  // A base step has no copy of its own kind to offer, so callers have to expect null.
  return nullptr;
}

void TAlignTransformation::Reset() {
  Centre = {0, 0, 0};
  Angle = 0;
  Axis = {1, 0, 0};
  Translation = {0, 0, 0};
}

void TAlignTransformation::SetParameters(TVector3f centre, TVector3f axis, float angle,
                                         TVector3f translation) {
  Centre = centre;
  Axis = axis;
  Angle = angle;
  Translation = translation;
}

void TAlignTransformation::Assign(const TAlignTransformation& other) {
  SetParameters(other.Centre, other.Axis, other.Angle, other.Translation);
}

// Centre and axis stay, so half of a 90 degree turn is 45 degrees about the same line. Only the
// four shared parameters are written; inputs held by a derived step are left alone.
void TAlignTransformation::AssignScaled(const TAlignTransformation& other, double factor) {
  const auto f = static_cast<float>(factor);
  SetParameters(other.Centre, other.Axis, other.Angle * f, Scaled(other.Translation, f));
}

void TAlignTransformation::GetMatrix(TMMatrix& matrix) const {
  // Read from right to left: the centre goes to zero, the turn happens there, the centre goes
  // back, and the move comes last. A point at Centre is therefore shifted by Translation alone.
  matrix = TMMatrix::CreateTranslationXYZ(Translation.x, Translation.y, Translation.z);
  matrix.Multiply(TMMatrix::CreateTranslationXYZ(Centre.x, Centre.y, Centre.z));
  matrix.Multiply(TMMatrix::CreateRotationXYZ(Axis.x, Axis.y, Axis.z, Angle));
  matrix.Multiply(TMMatrix::CreateTranslationXYZ(-Centre.x, -Centre.y, -Centre.z));
}

TAlignTransformation_AlignPlanes::TAlignTransformation_AlignPlanes(TVector3f centre,
                                                                   TVector3f referencePoint,
                                                                   TVector3f q, TVector3f p,
                                                                   int32_t kind)
    : ReferencePoint(referencePoint),
      TargetNormal(q),
      PartNormal(p),
      Kind(kind >= 1 && kind <= 6 ? kind : 0) {
  TVector3f axis{1, 0, 0};
  // Uses the member Kind, already brought into 0 to 6, and not the raw argument, so the angle
  // agrees with the caption and the code.
  const float angle = PlaneAngle(q, p, Kind, axis);
  SetParameters(centre, axis, angle, {0, 0, 0});
}

void TAlignTransformation_AlignPlanes::GetCaptionKey(std::string& text) const {
  text = PlaneCaptionKeys[Kind];
}

std::unique_ptr<TAlignTransformation> TAlignTransformation_AlignPlanes::CreateScaled(
    double factor) const {
  auto scaled = std::make_unique<TAlignTransformation_AlignPlanes>(Centre, ReferencePoint,
                                                                   TargetNormal, PartNormal, Kind);
  // The constructor has worked out the full angle again; this overwrites it with the step's
  // current parameters, scaled.
  scaled->AssignScaled(*this, factor);
  return scaled;
}

int32_t TAlignTransformation_AlignPlanes::GetKindCode() const { return PlaneKindCodes[Kind]; }

TAlignTransformation_PointToPoint::TAlignTransformation_PointToPoint(TVector3f vector) {
  SetParameters({0, 0, 0}, {1, 0, 0}, 0, vector);
}

void TAlignTransformation_PointToPoint::GetCaptionKey(std::string& text) const {
  text = "ALIGNMENT_TRANSFORMATION_ALIGNPOINTOPOINT";
}

std::unique_ptr<TAlignTransformation> TAlignTransformation_PointToPoint::CreateScaled(
    double factor) const {
  auto scaled = std::make_unique<TAlignTransformation_PointToPoint>(Translation);
  scaled->AssignScaled(*this, factor);
  return scaled;
}

TAlignTransformation_TranslatePlane::TAlignTransformation_TranslatePlane(TVector3f vector,
                                                                         float distance)
    : Vector(vector), Distance(distance) {
  SetParameters({0, 0, 0}, {1, 0, 0}, 0, vector);
}

void TAlignTransformation_TranslatePlane::GetCaptionKey(std::string& text) const {
  text = "ALIGNMENT_TRANSFORMATION_ALIGNTRANSLATEPLANE";
}

std::unique_ptr<TAlignTransformation> TAlignTransformation_TranslatePlane::CreateScaled(
    double factor) const {
  // Vector and Distance are passed on unscaled, so a partly played step still lists its full
  // distance.
  auto scaled = std::make_unique<TAlignTransformation_TranslatePlane>(Vector, Distance);
  scaled->AssignScaled(*this, factor);
  return scaled;
}

void TAlignTransformation_TranslatePlane::GetDetailText(std::string& text) const {
  char value[48];
  // Distance is in millimetres and the factor is millimetres per display unit: with a factor of
  // 25.4, 50.8 shows as 2.0000.
  std::snprintf(value, sizeof value, "%.4f", Distance / LengthUnitFactor);
  text = StringResources().GetString("ALIGNENT_DISTANCE") + " " + value + " " +
         StringResources().GetString(LengthUnit == 2 ? "GENERAL_INCH" : "GENERAL_MM");
}

// ---------------------------------------------------------------------------------------------
// The steps in order.

void TAlignmentHandler::Add(std::unique_ptr<TAlignTransformation> step) {
  Steps.push_back(std::move(step));
}

// A bad index throws std::out_of_range; a negative one becomes a huge size_t and throws too. The
// handler keeps ownership, so the pointer ends with Delete or Clear.
TAlignTransformation* TAlignmentHandler::GetItem(int32_t index) const {
  return Steps.at(static_cast<size_t>(index)).get();
}

// The index must be within the list, as erase does not check it. Later steps move down by one,
// while a TAlignConstraintHandler built before keeps the old step indexes.
void TAlignmentHandler::Delete(int32_t index) {
  Steps.erase(Steps.begin() + index);
}

void TAlignmentHandler::ApplyPartial(TMMatrix& matrix, int32_t index, double fraction) const {
  fraction = std::clamp(fraction, 0.0, 1.0);
  // With no steps this gives -1, so the loop is skipped and the matrix stays unchanged.
  index = std::min(index, GetCount() - 1);
  TMMatrix step;
  for (int32_t i = 0; i < index; ++i) {
    Steps[static_cast<size_t>(i)]->GetMatrix(step);
    // Multiplying from the left makes a later step act on the result of the earlier ones. Index 2
    // with fraction 0.5 applies steps 0 and 1 in full, then half of step 2.
    matrix.MultiplyLeft(step);
  }
  if (index < 0) return;
  // A base step scales as a base step.
  const TAlignTransformation& last = *Steps[static_cast<size_t>(index)];
  // GetMatrix reads only the four shared parameters, so a plain step can stand for any kind here.
  TAlignTransformation scaled;
  scaled.AssignScaled(last, fraction);
  scaled.GetMatrix(step);
  matrix.MultiplyLeft(step);
}

void TAlignmentHandler::ApplyAll(TMMatrix& matrix) const { ApplyPartial(matrix, GetCount() - 1, 1); }

// ---------------------------------------------------------------------------------------------
// Locks.

TAlignConstraint_LockToPlane::TAlignConstraint_LockToPlane(TVector3f normal, TVector3f point)
    : Normal(Length(normal) > ParallelLimit ? Normalised(normal) : normal), Point(point) {}

void TAlignConstraint_LockToPlane::Apply(const TAlignTransformation& input,
                                         TAlignTransformation& output) const {
  const TVector3f& n = Normal;
  output.Assign(input);
  // Removes the part of the move along the normal: with n = (0, 0, 1), (3, 4, 5) becomes (3, 4,
  // 0).
  output.Translation = Minus(input.Translation, Scaled(n, Dot(n, input.Translation)));
  // A tiny turn, or one already about the normal, does not tilt the face and passes unchanged.
  if (std::fabs(input.Angle) <= LockLimit || Length(Cross(input.Axis, n)) <= LockLimit) return;
  // u lies in the plane. Turning it and dropping the part along n leaves w, and the angle from u
  // to w is the share of the turn about the normal.
  const TVector3f u = Normalised(Cross(input.Axis, n));
  const TMMatrix rotation =
      TMMatrix::CreateRotationXYZ(input.Axis.x, input.Axis.y, input.Axis.z, input.Angle);
  const TVector3f v = rotation.TransformDirection(TMVector(u)).GetRecord();
  const float d = Dot(n, v);
  TVector3f w = Minus(v, Scaled(n, d));
  // If the turned u has almost no part in the plane, or almost none along the normal as after a
  // half turn, the whole step is dropped, including its move within the plane.
  if (Length(w) <= LockLimit || std::fabs(d) <= LockLimit) {
    output.Reset();
    return;
  }
  w = Normalised(w);
  const float phi = std::acos(std::clamp(Dot(u, w), -1.0f, 1.0f));
  output.Axis = n;
  // acos gives no direction, so the cross product supplies it. For n = +z, u = x and w = y it
  // points along n, and since positive angles turn x towards -y, the angle is -phi.
  output.Angle = Dot(n, Cross(u, w)) > 0 ? -phi : phi;
}

TAlignConstraintHandler::TAlignConstraintHandler(const TAlignmentHandler& handler) {
  // Step order matters, because a plane alignment is tested against the locks gathered from those
  // before it.
  for (int32_t i = 0; i < handler.GetCount(); ++i)
    if (const auto* plane = dynamic_cast<const TAlignTransformation_AlignPlanes*>(handler.GetItem(i)))
      AddFromPlaneAlignment(*plane, i);
}

void TAlignConstraintHandler::AddFromPlaneAlignment(const TAlignTransformation_AlignPlanes& step,
                                                    int32_t stepIndex) {
  const std::unique_ptr<TAlignTransformation> input = step.CreateScaled(1);
  // Has to start as a copy of the step: without locks Apply leaves it untouched, and the first
  // alignment would otherwise look neutral.
  const std::unique_ptr<TAlignTransformation> output = step.CreateScaled(1);
  Apply(*input, *output);
  // A step with no turn and no move left adds no lock, whether the locks cancelled it or it had
  // none.
  if (IsNeutral(*output)) return;
  Constraints.push_back(
      std::make_unique<TAlignConstraint_LockToPlane>(step.GetTargetNormal(), step.Centre));
  // Pushed together with the lock, so both lists share one index.
  StepIndexes.push_back(stepIndex);
}

void TAlignConstraintHandler::Apply(const TAlignTransformation& input,
                                    TAlignTransformation& output) const {
  // Each lock works on the result of the one before. Locks normal to z and then x take a move of
  // (3, 4, 5) to (3, 4, 0) and then to (0, 4, 0), while the input stays as it was.
  TAlignTransformation working;
  working.AssignScaled(input, 1);
  for (const auto& constraint : Constraints) {
    constraint->Apply(working, output);
    working.Assign(output);
  }
}

TAlignConstraint_LockToPlane* TAlignConstraintHandler::GetItem(int32_t index) const {
  return Constraints.at(static_cast<size_t>(index)).get();
}
