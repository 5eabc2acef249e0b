// The measuring preview's geometry as the recorded GL calls show it: the angle's legs and arc,
// the face-point plane square, the labels.
#include "measure/ui/MeasurePreview.h"

#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"
#include "tests/render/FakeGL.h"
#include "view/ViewPort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks a measuring preview by feeding it hovers, drawing it, and reading back the recorded GL
// calls, the label text and the label position. Hovers go in through SetPoints, whose effect
// depends on Mode and Stage, and the caller advances Stage between picks. Draw then emits vertices
// and writes the label, so a test declares its TFakeGL before drawing. Vertices are compared by
// index, which ties the expectations to the order in which Draw emits segments, arcs and points.
std::vector<TVector3f> Vertices(const TFakeGL& gl) {
  std::vector<TVector3f> result;
  for (const std::string& call : gl.CallsOf({"glVertex3f"})) {
    TVector3f v;
    std::sscanf(call.c_str(), "glVertex3f(%f, %f, %f)", &v.x, &v.y, &v.z);
    result.push_back(v);
  }
  return result;
}

void ExpectNear(TVector3f expected, TVector3f actual, float tolerance = 1e-3f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

float Distance(TVector3f a, TVector3f b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Feeds the hovers as the handler does: one point per stage, the stage counted up per step.
void Place(TMeasurePreview& preview, uint8_t mode, const std::vector<std::pair<TVector3f, TVector3f>>& hovers) {
  preview.Clear();
  preview.Mode = mode;
  // Stage is not advanced after the last hover, so the preview is left as it stands while the user
  // still hovers over that pick. Three hovers raise Stage by two, a single one leaves it as Clear
  // set it.
  for (size_t i = 0; i < hovers.size(); ++i) {
    preview.SetPoints(hovers[i].first, hovers[i].second, true);
    if (i + 1 < hovers.size()) ++preview.Stage;
  }
}

class MeasurePreviewTest : public ::testing::Test {
protected:
  void SetUp() override {
    measureuitest::EnglishTexts();
    // The length unit is shared by the whole process and decides both number and suffix of the
    // labels, so it is set anew for every test.
    SetLengthUnit(1);
  }
  TViewPort Viewport{0, 0, 800, 600};
};

TEST_F(MeasurePreviewTest, AngleLegsAreDrawnOneAndAHalfTimesTheLongerWithAnArcOfHalfThat) {
  TMeasurePreview preview;
  // Legs of 10 and 20 from the apex at (1, 2, 3); the apex is the second pick.
  const TVector3f apex{1, 2, 3};
  Place(preview, 4, {{{11, 2, 3}, {11, 2, 3}}, {apex, apex}, {{1, 22, 3}, {1, 22, 3}}});
  ASSERT_TRUE(preview.Visible);
  TFakeGL gl;
  preview.Draw(Viewport);
  const std::vector<TVector3f> v = Vertices(gl);
  // Segments apex-U', apex-W', Q-F (both the apex), the arc of 301 points, the three points.
  ASSERT_EQ(6u + 301u + 3u, v.size());
  ExpectNear(apex, v[0]);
  // The longer leg is 20, so both legs are drawn 30 long: 1 + 30 = 31 along x here, 2 + 30 = 32
  // along y for the other.
  ExpectNear({31, 2, 3}, v[1]);
  ExpectNear({1, 32, 3}, v[3]);
  for (size_t i = 6; i < 6 + 301; ++i) EXPECT_NEAR(15, Distance(apex, v[i]), 1e-3f);
  ExpectNear({16, 2, 3}, v[6]);  // the arc starts on the first leg
  ExpectNear({1, 17, 3}, v[6 + 300]);
  EXPECT_EQ("90.00 " + StringResources().GetString("GENERAL_DEG"), preview.LabelText);
  // The label sits midway between the arc's two ends, (16 + 1) / 2 = 8.5 and (2 + 17) / 2 = 9.5,
  // which lies inside the arc, not on it.
  ExpectNear({8.5f, 9.5f, 3}, preview.LabelPos);
}

TEST_F(MeasurePreviewTest, FacePointSquareFallsBackToUpWhenTheHoverIsAboveTheFacePoint) {
  TMeasurePreview preview;
  // The box diagonal is sqrt(300), about 17.32. Half of it, sqrt(75) or about 8.66, is the r that
  // sizes the square below.
  preview.PartBox = {{0, 0, 0, 0}, {10, 10, 10, 0}};
  // The face x = 0 with its normal along x, picked at (0, 5, 5); the hover straight out.
  Place(preview, 1, {{{0, 5, 5}, {1, 0, 0}}, {{3, 5, 5}, {3, 5, 5}}});
  ASSERT_TRUE(preview.Visible);
  TFakeGL gl;
  preview.Draw(Viewport);
  const std::vector<TVector3f> v = Vertices(gl);
  ASSERT_EQ(4u + 2u + 4u, v.size());
  const float r = std::sqrt(75.0f);
  // U1 = r (N x (0, 0, 1)) = r (0, -1, 0), U2 = r (N x U1) = r (0, 0, -1); C = (0, 5, 5).
  ExpectNear({0, 5 - r, 5 - r}, v[6]);
  ExpectNear({0, 5 - r, 5 + r}, v[7]);
  ExpectNear({0, 5 + r, 5 + r}, v[8]);
  ExpectNear({0, 5 + r, 5 - r}, v[9]);
  EXPECT_EQ("3.00 " + GetLengthUnitName(), preview.LabelText);
}

TEST_F(MeasurePreviewTest, DiameterLabelIsTheTranslatedWordFollowedByTheNumber) {
  TMeasurePreview preview;
  preview.Mode = 3;
  // The two radius vectors have length 5, hence the diameter of 10.00 in the label. Stage stays at
  // 1, so a circle needs no further picks before it can be drawn.
  preview.SetCircle({0, 0, 0}, {5, 0, 0}, {0, 5, 0}, true);
  EXPECT_EQ(1, preview.Stage);
  TFakeGL gl;
  preview.Draw(Viewport);
  EXPECT_EQ(StringResources().GetString("GENERAL_DIAMETER") + "10.00 " + GetLengthUnitName(),
            preview.LabelText);
  EXPECT_EQ(720, preview.Lines.GetCount());
  SetLengthUnit(2);
  // The circle is not set again: Draw builds the label afresh from the current unit, and 10 / 25.4
  // gives 0.39.
  preview.Draw(Viewport);
  EXPECT_EQ(StringResources().GetString("GENERAL_DIAMETER") + "0.39 " + GetLengthUnitName(),
            preview.LabelText);
  SetLengthUnit(1);
}

TEST_F(MeasurePreviewTest, PointToPointDrawsNothingBeforeTheFirstPick) {
  TMeasurePreview preview;
  Place(preview, 0, {{{1, 1, 1}, {1, 1, 1}}});
  EXPECT_EQ(1, preview.Stage);
  EXPECT_FALSE(preview.Visible);
  TFakeGL gl;
  preview.Draw(Viewport);
  preview.DrawLabel(Viewport);
  EXPECT_TRUE(gl.Calls.empty());
  // Place leaves Stage at the last hover, so the step to the second pick is made by hand. The
  // points (1, 1, 1) and (4, 5, 1) differ by 3 and 4, giving 5.00, with the label at their
  // midpoint.
  ++preview.Stage;
  preview.SetPoints({4, 5, 1}, {4, 5, 1}, true);
  preview.Draw(Viewport);
  EXPECT_EQ("5.00 " + GetLengthUnitName(), preview.LabelText);
  ExpectNear({2.5f, 3, 1}, preview.LabelPos);
}

TEST_F(MeasurePreviewTest, WhatEachModeTakesFromAHover) {
  struct Case {
    uint8_t Mode;
    int Stage;
    TVector3f P1, P2, P3, P4;
    bool Visible;
  };
  // Point a is passed as the first argument of SetPoints and b as the second, so a row shows which
  // slot each lands in. An o marks a slot the hover must leave alone, as in mode 11 at stage 2,
  // where nothing is taken.
  const TVector3f a{1, 1, 1}, b{2, 2, 2}, o{0, 0, 0};
  const std::vector<Case> cases = {
      {1, 1, o, a, b, o, false}, {1, 2, a, o, o, o, true},  {2, 3, o, o, a, o, true},
      {5, 1, a, b, o, o, true},  {6, 2, o, a, b, o, true},  {7, 1, o, a, b, o, false},
      {8, 2, o, o, a, b, true},  {10, 3, o, o, a, o, false}, {10, 4, o, o, o, a, true},
      {11, 2, o, o, o, o, false}, {15, 2, a, o, o, o, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.Mode) + " stage " + std::to_string(c.Stage));
    TMeasurePreview preview;
    preview.Mode = c.Mode;
    preview.Stage = c.Stage;
    // The slots are zeroed explicitly so that an untouched one can be told from one that was
    // written.
    preview.P1 = preview.P2 = preview.P3 = preview.P4 = o;
    preview.SetPoints(a, b, true);
    ExpectNear(c.P1, preview.P1);
    ExpectNear(c.P2, preview.P2);
    ExpectNear(c.P3, preview.P3);
    ExpectNear(c.P4, preview.P4);
    EXPECT_EQ(c.Visible, preview.Visible);
  }
}

TEST_F(MeasurePreviewTest, CollinearCirclePointsDrawNothingAndKeepTheLabel) {
  TMeasurePreview preview;
  Place(preview, 2, {{{0, 0, 0}, {}}, {{1, 0, 0}, {}}, {{2, 0, 0}, {}}});
  // Set after the hovers, so a change could only come from Draw. Mode 2 is visible at its third
  // stage, so the empty call list comes from the points having no common circle, not from a hidden
  // preview.
  preview.LabelText = "before";
  TFakeGL gl;
  preview.Draw(Viewport);
  EXPECT_TRUE(gl.Calls.empty());
  EXPECT_EQ("before", preview.LabelText);
}

}  // namespace
