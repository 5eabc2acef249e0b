/*
 * Exercises a rational B-spline from construction to its text form. Weighted points are added
 * first, Prepare then derives the degree and the knots, and after that the curve can be evaluated,
 * measured and searched for a closest point. The derived degree is 1 for two points and 2 for
 * three or four. Errors are compared by message through RaisedMessage, which yields an empty
 * string when nothing was raised.
 */
#include "view/BSpline.h"

#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Four-point easing curve: the low second value 0.2 holds back the start, and the repeated value 1
// flattens the end.
TBSpline Smooth() {
  TBSpline spline;
  spline.AddPointD({0, 0, 0}, 1);
  spline.AddPointD({0.2, 0, 0}, 0.5);
  spline.AddPointD({1, 0, 0}, 0.5);
  spline.AddPointD({1, 0, 0}, 1);
  spline.Prepare();
  return spline;
}

}  // namespace

TEST(BSpline, SmoothEasingRunsFromZeroToOneAndStartsSlowly) {
  const TBSpline spline = Smooth();
  EXPECT_EQ(spline.GetDegree(), 2);
  // Four points of degree 2 need 4 + 2 + 1 = 7 knots; the threefold end knots make the curve meet
  // its first and last points.
  EXPECT_EQ(spline.GetKnots(), (std::vector<double>{0, 0, 0, 0.5, 1, 1, 1}));
  EXPECT_FLOAT_EQ(spline.Evaluate(0).x, 0.0f);
  EXPECT_FLOAT_EQ(spline.Evaluate(1).x, 1.0f);
  EXPECT_LT(spline.Evaluate(0.05).x, 0.05f);
  // Rational weights: at the knot 0.5 the two middle points share equally.
  EXPECT_NEAR(spline.Evaluate(0.5).x, 0.6f, 1e-6);
  float previous = 0;
  for (int i = 1; i <= 20; ++i) {
    const float value = spline.Evaluate(i / 20.0).x;
    EXPECT_GE(value, previous);
    previous = value;
  }
}

TEST(BSpline, ParameterAndDegreeErrorsRaiseTheirMessages) {
  TBSpline spline = Smooth();
  struct Case {
    std::function<void()> action;
    const char* message;
  };
  TBSpline unprepared;
  unprepared.AddPointD({0, 0, 0}, 1);
  // With four points degree 4 is refused, while 3 is accepted after the loop. The last row
  // prepares a spline that has no points.
  const Case cases[] = {
      {[&] { spline.Evaluate(1.0000001); }, "u must be in [0,1]"},
      {[&] { spline.Evaluate(-1e-9); }, "u must be in [0,1]"},
      {[&] { spline.SetDegree(-1); }, "Degree must be greater or equal 0"},
      {[&] { spline.SetDegree(4); }, "Degree must be lower than the number of base points"},
      {[&] { unprepared.Evaluate(0.5); }, "the vector uv has invalid size. init spline first"},
      {[&] { TBSpline().Prepare(); }, "Degree must be greater or equal 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedMessage(c.action), c.message);
  EXPECT_EQ(RaisedMessage([&] { spline.SetDegree(3); }), "");
}

TEST(BSpline, TwoPointsAreALineThreeAQuadraticThroughTheEnds) {
  TBSpline line;
  line.AddPointD({0, 0, 0}, 1);
  line.AddPointD({10, 20, -4}, 1);
  line.Prepare();
  EXPECT_EQ(line.GetDegree(), 1);
  EXPECT_FLOAT_EQ(line.Evaluate(0.25).x, 2.5f);
  EXPECT_FLOAT_EQ(line.Evaluate(0.25).y, 5.0f);
  EXPECT_FLOAT_EQ(line.Evaluate(0.25).z, -1.0f);
  // The ends differ by (10, 20, -4), so the length is sqrt(100 + 400 + 16).
  EXPECT_NEAR(static_cast<double>(line.GetLength()), std::sqrt(516.0), 1e-4);

  TBSpline curve;
  curve.AddPointD({0, 0, 0}, 1);
  curve.AddPointD({5, 10, 0}, 1);
  curve.AddPointD({10, 0, 0}, 1);
  curve.Prepare();
  EXPECT_EQ(curve.GetDegree(), 2);
  EXPECT_FLOAT_EQ(curve.Evaluate(1).x, 10.0f);
  EXPECT_FLOAT_EQ(curve.Evaluate(0.5).y, 5.0f);  // the middle point pulls, but is not reached
  const TVector3f nearest = curve.ClosestPoint({5, 20, 0});
  EXPECT_NEAR(nearest.x, 5.0f, 0.05f);
  EXPECT_NEAR(nearest.y, 5.0f, 0.05f);
}

TEST(BSpline, TextFormKeepsDegreeAndPointsAndRejectsAMissingField) {
  TBSpline spline;
  spline.AddPointD({1.5, -2, 0}, 3);
  spline.AddPointD({4, 5, 6}, 1);
  spline.Prepare();
  const std::string text = spline.ToString();
  EXPECT_EQ(text.substr(0, 24), "1|1.50000000000000E+000|");
  // One degree and two points of three coordinates make 7 fields, hence 6 separators.
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 6);
  TBSpline read;
  read.FromString(text);
  EXPECT_EQ(read.GetDegree(), 1);
  ASSERT_EQ(read.GetPointCount(), 2);
  EXPECT_EQ(read.GetPoint(0).Y, -2.0);
  EXPECT_EQ(read.GetPoint(0).Weight, 1.0);  // weights are not written
  EXPECT_EQ(read.GetPoint(1).Z, 6.0);
  // Cutting at the last separator drops the Z of the second point.
  const std::string shorter = text.substr(0, text.rfind('|'));
  EXPECT_EQ(RaisedMessage([&] { read.FromString(shorter); }), "invalid spline string.");
}
