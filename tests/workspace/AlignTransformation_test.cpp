#include "workspace/AlignTransformation.h"

#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

TVector3f Turned(const TAlignTransformation& step, TVector3f v) {
  TMMatrix m;
  step.GetMatrix(m);
  return m.TransformDirection(TMVector(v)).GetRecord();
}

TVector3f Moved(const TMMatrix& m, TVector3f p) { return m.TransformPoint(TMVector(p)).GetRecord(); }

void ExpectNear(TVector3f actual, TVector3f expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

float Dot(TVector3f a, TVector3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(AlignTransformation, PlaneAlignmentsTurnThePartNormalByKind) {
  const TVector3f q{0, 1, 0};
  const TVector3f p{1, 0, 0};
  struct Case {
    int32_t Kind;
    TVector3f Result;  // where p ends up
    int32_t KindCode;
    const char* CaptionKey;
  };
  const Case cases[] = {
      {0, {0, 1, 0}, 1, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_PARALLEL"},
      {1, {0, -1, 0}, 2, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ANTIPARALLEL"},
      // Orthogonal stops a quarter before q, anti-orthogonal a quarter beyond it.
      {2, {1, 0, 0}, 3, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ORTHOGONAL"},
      {3, {-1, 0, 0}, 0, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_ANTIORTHOGONAL"},
      {5, {0, -1, 0}, 6, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_YAXIS"},
      {9, {0, 1, 0}, 1, "ALIGNMENT_TRANSFORMATION_ALIGNPLANES_PARALLEL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    const TAlignTransformation_AlignPlanes step({0, 0, 0}, {5, 5, 5}, q, p, c.Kind);
    ExpectNear(Turned(step, p), c.Result);
    EXPECT_EQ(step.GetKindCode(), c.KindCode);
    std::string key;
    step.GetCaptionKey(key);
    EXPECT_EQ(key, c.CaptionKey);
    ExpectNear(step.Translation, {0, 0, 0});
  }
  // The axis kinds turn the face onto the negative axis.
  for (int32_t kind : {4, 5, 6}) {
    const TVector3f axis{kind == 4 ? 1.0f : 0, kind == 5 ? 1.0f : 0, kind == 6 ? 1.0f : 0};
    const TVector3f normal{0.36f, 0.48f, 0.8f};
    const TAlignTransformation_AlignPlanes step({1, 2, 3}, {}, axis, normal, kind);
    ExpectNear(Turned(step, normal), {-axis.x, -axis.y, -axis.z});
    EXPECT_EQ(step.GetKindCode(), kind + 1);
  }
}

TEST(AlignTransformation, ParallelNormalsTurnByKindAndSign) {
  struct Case {
    TVector3f Q, P;
    int32_t Kind;
    float Angle;
  };
  const Case cases[] = {
      {{0, 1, 0}, {0, 1, 0}, 0, 0},       {{0, 1, 0}, {0, 1, 0}, 1, Pi},
      {{0, 1, 0}, {0, -1, 0}, 0, Pi},     {{0, 1, 0}, {0, -1, 0}, 1, 0},
      {{0, 0, 1}, {0, 0, -1}, 6, 0},      {{0, 0, 1}, {0, 0, 1}, 6, Pi},
      {{1, 0, 0}, {1, 0, 0}, 4, Pi},      {{1, 0, 0}, {-1, 0, 0}, 4, 0},
      {{0, 1, 0}, {0, 1, 0}, 5, Pi},      {{0, 1, 0}, {0, 1, 0}, 2, Pi / 2},
      {{0, 1, 0}, {0, 1, 0}, 3, Pi / 2},
      // The sign is read on the first coordinate of q that is not zero.
      {{0, 0, -1}, {0, 0, -1}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " p.z " << c.P.z);
    const TAlignTransformation_AlignPlanes step({0, 0, 0}, {}, c.Q, c.P, c.Kind);
    EXPECT_FLOAT_EQ(step.Angle, c.Angle);
    // The axis lies across q.
    EXPECT_NEAR(Dot(step.Axis, c.Q), 0.0f, 1e-6f);
  }
  // The face that looks up ends up looking down.
  const TAlignTransformation_AlignPlanes up({0, 0, 0}, {}, {0, 0, 1}, {0, 0, 1}, 6);
  ExpectNear(Turned(up, {0, 0, 1}), {0, 0, -1});
}

TEST(AlignTransformation, TheMatrixTurnsAboutTheCentreThenMoves) {
  TAlignTransformation step;
  step.SetParameters({1, 0, 0}, {0, 0, 1}, Pi / 2, {0, 0, 5});
  TMMatrix m;
  step.GetMatrix(m);
  // A positive angle turns x towards -y about +z: (2, 0, 0) about (1, 0, 0) goes to (1, -1, 0).
  ExpectNear(Moved(m, {2, 0, 0}), {1, -1, 5});
  ExpectNear(Moved(m, {1, 0, 0}), {1, 0, 5});
}

TEST(AlignTransformation, ApplyPartialPlaysTheChosenStepByTheFraction) {
  TAlignmentHandler handler;
  handler.Add(std::make_unique<TAlignTransformation_PointToPoint>(TVector3f{10, 0, 0}));
  auto turn = std::make_unique<TAlignTransformation_AlignPlanes>(
      TVector3f{0, 0, 0}, TVector3f{}, TVector3f{0, 1, 0}, TVector3f{1, 0, 0}, 0);
  turn->Translation = {0, 0, 4};
  handler.Add(std::move(turn));
  handler.Add(std::make_unique<TAlignTransformation_TranslatePlane>(TVector3f{0, 0, 100}, 3));

  TMMatrix m;
  handler.ApplyPartial(m, 1, 0.5);
  // The move fully, then an eighth of a turn and half the lift: (11, 0, 0) turned by π/4.
  const float r = 11 / std::sqrt(2.0f);
  ExpectNear(Moved(m, {1, 0, 0}), {r, r, 2});
  // The fraction is clamped, the index kept to the last step.
  TMMatrix all, clamped;
  handler.ApplyAll(all);
  handler.ApplyPartial(clamped, 7, 3.0);
  EXPECT_LT(TMMatrix::Distance(all, clamped), 1e-6f);
  ExpectNear(Moved(all, {1, 0, 0}), {0, 11, 104}, 1e-4f);
  // Index -1 applies nothing.
  TMMatrix none;
  handler.ApplyPartial(none, -1, 1);
  EXPECT_EQ(TMMatrix::Distance(none, TMMatrix()), 0.0f);
}

TEST(AlignTransformation, ScaledCopiesKeepTheirKindAndInputs) {
  const TAlignTransformation_TranslatePlane move({0, 0, 8}, 12.5f);
  const std::unique_ptr<TAlignTransformation> back = move.CreateScaled(-1);
  ASSERT_NE(dynamic_cast<TAlignTransformation_TranslatePlane*>(back.get()), nullptr);
  ExpectNear(back->Translation, {0, 0, -8});
  EXPECT_EQ(static_cast<TAlignTransformation_TranslatePlane&>(*back).GetDistance(), 12.5f);
  const TAlignTransformation_AlignPlanes turn({1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {1, 0, 0}, 6);
  const std::unique_ptr<TAlignTransformation> half = turn.CreateScaled(0.5);
  auto* plane = dynamic_cast<TAlignTransformation_AlignPlanes*>(half.get());
  ASSERT_NE(plane, nullptr);
  EXPECT_FLOAT_EQ(plane->Angle, turn.Angle / 2);
  EXPECT_EQ(plane->GetKind(), 6);
  ExpectNear(plane->GetReferencePoint(), {2, 2, 2});
}

TEST(AlignTransformation, TheDistanceStepShowsItsDistanceInTheDisplayUnit) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  const TAlignTransformation_TranslatePlane move({0, 0, 1}, 25.4f);
  std::string text;
  move.GetDetailText(text);
  EXPECT_EQ(text, "Distance 25.4000 mm");
  const int previous = LengthUnit;
  SetLengthUnit(2);
  move.GetDetailText(text);
  SetLengthUnit(previous);
  EXPECT_EQ(text, "Distance 1.0000 in");
}

TEST(AlignConstraint, LockToPlaneKeepsOnlyMovesInThePlaneAndTurnsAboutItsNormal) {
  const TAlignConstraint_LockToPlane lock({0, 0, 2}, {0, 0, 0});
  TAlignTransformation input, output;
  input.SetParameters({1, 2, 3}, {0, 0, 1}, 0.5f, {1, 2, 3});
  lock.Apply(input, output);
  ExpectNear(output.Translation, {1, 2, 0});
  // A turn about the normal stays.
  EXPECT_FLOAT_EQ(output.Angle, 0.5f);
  ExpectNear(output.Centre, {1, 2, 3});

  struct Neutral {
    TVector3f Axis;
    float Angle;
  };
  // A tilt out of the plane, and a half turn about an axis 45° from the normal, do not turn
  // about the normal: both become neutral, move included.
  for (const Neutral& c : {Neutral{{1, 0, 0}, Pi / 2}, Neutral{{1, 0, 1}, Pi}}) {
    input.SetParameters({1, 2, 3}, c.Axis, c.Angle, {4, 5, 6});
    lock.Apply(input, output);
    EXPECT_EQ(output.Angle, 0.0f);
    ExpectNear(output.Translation, {0, 0, 0});
    ExpectNear(output.Centre, {0, 0, 0});
    ExpectNear(output.Axis, {1, 0, 0});
  }

  // A quarter turn about a tilted axis keeps the part of the turn about the normal: the
  // in-plane direction u = axis × n goes where the full turn sends it, seen from above.
  // Both senses of the turn.
  for (const float angle : {Pi / 2, -Pi / 2}) {
    SCOPED_TRACE(angle);
    input.SetParameters({0, 0, 0}, {1, 0, 1}, angle, {0, 0, 0});
    lock.Apply(input, output);
    ExpectNear(output.Axis, {0, 0, 1});
    const TVector3f u{0, -1, 0};
    TVector3f v = Turned(input, u);
    v.z = 0;
    const float length = std::sqrt(Dot(v, v));
    ExpectNear(Turned(output, u), {v.x / length, v.y / length, 0});
    EXPECT_GT(std::fabs(output.Angle), 0.1f);
  }
}

TEST(AlignConstraint, TheHandlerLocksEachPlaneThatEarlierLocksDoNotCancel) {
  TAlignmentHandler handler;
  // Face down onto z, then a tilt that the first lock cancels, then a turn about z.
  handler.Add(std::make_unique<TAlignTransformation_AlignPlanes>(
      TVector3f{0, 0, 0}, TVector3f{}, TVector3f{0, 0, 1}, TVector3f{1, 0, 0}, 6));
  handler.Add(std::make_unique<TAlignTransformation_PointToPoint>(TVector3f{1, 1, 1}));
  // Antiparallel to z from z: a half turn about y.
  auto tilt = std::make_unique<TAlignTransformation_AlignPlanes>(
      TVector3f{0, 0, 0}, TVector3f{}, TVector3f{0, 0, 1}, TVector3f{0, 0, 1}, 1);
  handler.Add(std::move(tilt));
  handler.Add(std::make_unique<TAlignTransformation_AlignPlanes>(
      TVector3f{0, 0, 0}, TVector3f{}, TVector3f{0, 1, 0}, TVector3f{1, 0, 0}, 0));
  const TAlignConstraintHandler locks(handler);
  ASSERT_EQ(locks.GetCount(), 2);
  ExpectNear(locks.GetItem(0)->GetNormal(), {0, 0, 1});
  EXPECT_EQ(locks.GetStepIndex(0), 0);
  ExpectNear(locks.GetItem(1)->GetNormal(), {0, 1, 0});
  EXPECT_EQ(locks.GetStepIndex(1), 3);

  // Without locks the output is left alone.
  const TAlignmentHandler empty;
  const TAlignConstraintHandler none(empty);
  TAlignTransformation input, output;
  input.SetParameters({0, 0, 0}, {0, 1, 0}, 1, {0, 0, 1});
  output.SetParameters({9, 9, 9}, {1, 0, 0}, 2, {3, 3, 3});
  none.Apply(input, output);
  EXPECT_EQ(output.Angle, 2.0f);
  // With locks every lock acts in turn: the move along z and then the one along y go.
  locks.Apply(input, output);
  ExpectNear(output.Translation, {0, 0, 0});
}

}  // namespace
