/*
 * Checks how a position survives conversion to text, XML and matrices, how it moves points and
 * boxes, and how several moves combine. Each test fills the public fields, runs the conversions
 * and compares the outcome with values worked out by hand, often through ExpectPosition. The tests
 * share no objects, and the first keeps its locale change inside a block that closes before the
 * comparisons.
 */
#include "slices/QGS_Position.h"

#include "foundation/NumberText.h"
#include "foundation/XmlNode.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ProcessSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <numbers>

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

// Makes the comma the decimal sign, so numbers written or read through the global C++ locale would
// no longer match the expected text.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

// Values come in the order of the text form, with the z shift after the scaling. At most six may
// be given, since each one indexes the array; a shorter list leaves the rest unchecked.
void ExpectPosition(const TQGS_Position& p, std::initializer_list<float> values) {
  const float actual[6] = {p.TranslationX, p.TranslationY, p.Rotation,
                           p.Scaling,      p.TranslationZ, p.ZScaling};
  int i = 0;
  for (float v : values) EXPECT_NEAR(actual[i++], v, 1e-5) << "value " << i - 1;
}

TEST(QGS_Position, TextIsPascalScientificAndRoundTripsInAnyLocale) {
  TQGS_Position p;
  p.TranslationX = 1.5f;
  p.TranslationY = -0.1f;
  p.Rotation = 5;
  p.Scaling = 2;
  p.TranslationZ = 1e-7f;
  p.ZScaling = 3;
  std::string text;
  TQGS_Position back;
  {
    const TScopedGlobalLocale comma(std::locale(std::locale::classic(), new CommaPunct));
    const TScopedLocale german("de_DE.UTF-8");
    text = p.ToText();
    back.FromText(text);
  }
  EXPECT_EQ(text,
            "1.50000000000000E+000 -1.00000001490116E-001 5.00000000000000E+000 "
            "2.00000000000000E+000 1.00000001168610E-007 3.00000000000000E+000");
  // Texts are compared because the 1e-5 tolerance of ExpectPosition would hide a TranslationZ of
  // 1e-7 that came back as 0.
  EXPECT_EQ(back.ToText(), text);

  TQGS_Position identity;
  back.FromText(identity.ToText());
  ExpectPosition(back, {0, 0, 0, 1, 0, 1});
}

TEST(QGS_Position, FromTextTakesExactlySixNumbers) {
  struct Case {
    const char* text;
    std::initializer_list<float> expected;
  } cases[] = {
      {"1 2 3 4 5 6", {1, 2, 3, 4, 5, 6}},
      {"  1   2 3 4 5 6  ", {1, 2, 3, 4, 5, 6}},
      {"1 2 3 4 5", {0, 0, 0, 1, 0, 1}},
      {"", {0, 0, 0, 1, 0, 1}},
      {"1 2 3 4 5 6 7", {1, 2, 3, 4, 5, 6}},
      // A stored z scaling that the inverse z transform could not divide by keeps 1.
      {"1 2 3 4 5 0", {1, 2, 3, 4, 5, 1}},
      {"1 2 3 4 5 0.00001", {1, 2, 3, 4, 5, 1}},
  };
  for (const Case& c : cases) {
    TQGS_Position p;
    // The stale 9 shows that too few numbers reset the position to identity instead of leaving old
    // values in place; a seventh number is ignored.
    p.TranslationX = 9;
    p.FromText(c.text);
    ExpectPosition(p, c.expected);
  }
  TQGS_Position p;
  p.Scaling = 7;
  EXPECT_EQ(RaisedMessage([&] { p.FromText("1 2 x 4 5 6"); }), "\"x\" is an invalid float");
  // Neither the old 7 nor the 1 and 2 already parsed remain after a failed read.
  ExpectPosition(p, {0, 0, 0, 1, 0, 1});
  // Beyond single precision a number would be infinite.
  p.Scaling = 7;
  EXPECT_EQ(RaisedMessage([&] { p.FromText("1 2 3 -4e38 5 6"); }), "\"-4e38\" is an invalid float");
  ExpectPosition(p, {0, 0, 0, 1, 0, 1});
}

TEST(QGS_Position, XmlTextRoundTrip) {
  TQGS_Position p;
  p.TranslationX = 4;
  p.ZScaling = 2;
  TXMLNode node;
  p.SaveToXMLText(node);
  p.SaveToXMLText(node);
  EXPECT_EQ(node.GetChildCount(), 1);
  TQGS_Position back;
  back.LoadFromXMLText(node);
  ExpectPosition(back, {4, 0, 0, 1, 0, 2});
  TXMLNode empty;
  EXPECT_EQ(RaisedMessage([&] { back.LoadFromXMLText(empty); }), "Value qgs_position not found");

  TXMLNode plain;
  p.SaveToXML(plain);
  ASSERT_EQ(plain.GetChildCount(), 6);
  const char* names[] = {"translationx", "translationy", "translationz",
                         "scaling",      "zscaling",     "rotation"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(plain.GetChild(i)->Name, names[i]);
  EXPECT_EQ(plain.ReadFloat("zscaling"), 2);
}

TEST(QGS_Position, TransformsAndMatrices) {
  TQGS_Position p;
  p.Rotation = Pi / 2;
  p.Scaling = 2;
  p.TranslationX = 1;
  p.TranslationY = 2;
  p.TranslationZ = 3;
  p.ZScaling = 4;
  // (1, 0) is scaled to (2, 0), turned to (0, 2), then shifted by (1, 2) to (1, 4).
  const TVector2f v = p.TransformXYVector(1, 0);
  EXPECT_NEAR(v.x, 1, 1e-6);
  EXPECT_NEAR(v.y, 4, 1e-6);
  EXPECT_EQ(p.TransformZ(1), 7);
  EXPECT_EQ(p.InverseTransformZ(7), 1);
  const TVector3f q = p.TransformPoint3D(0, 1, 0);
  EXPECT_NEAR(q.x, -1, 1e-6);
  EXPECT_NEAR(q.y, 2, 1e-6);
  EXPECT_EQ(q.z, 3);

  // The matrix is stored column by column and carries the XY part only: m[10] and m[14] stay 1 and
  // 0 despite the z scaling of 4 and z shift of 3.
  float m[16];
  p.GetMatrix(m);
  EXPECT_NEAR(m[1], 2, 1e-6);   // row 1, column 0: s sin r
  EXPECT_NEAR(m[4], -2, 1e-6);  // row 0, column 1
  EXPECT_EQ(m[12], 1);
  EXPECT_EQ(m[13], 2);
  EXPECT_EQ(m[10], 1);
  EXPECT_EQ(m[14], 0);

  // Scaling makes the box x 0..2 and y 0..4, the quarter turn x -4..0 and y 0..2, and the shift x
  // -3..1 and y 2..4. Z runs from 3 + 4 * 0 to 3 + 4 * 1.
  const TOutboxRecord box = p.TransformOutbox({{0, 0, 0, 0}, {1, 2, 1, 0}});
  EXPECT_NEAR(box.Minimum.x, -3, 1e-5);
  EXPECT_NEAR(box.Maximum.x, 1, 1e-5);
  EXPECT_NEAR(box.Minimum.y, 2, 1e-5);
  EXPECT_NEAR(box.Maximum.y, 4, 1e-5);
  EXPECT_EQ(box.Minimum.z, 3);
  EXPECT_EQ(box.Maximum.z, 7);
}

TEST(QGS_Position, SetFromMatrix2DRestoresRotationAndScaling) {
  TQGS_Position p;
  p.Rotation = 5;
  p.Scaling = 2;
  p.TranslationX = 3;
  TQGS_Matrix2D m;
  p.GetMatrix2D(m);
  TQGS_Position back;
  back.TranslationZ = 9;
  back.SetFromMatrix2D(m);
  ExpectPosition(back, {3, 0, 5, 2, 9, 1});
  // A first column of zeros yields neither scale nor angle, so the call changes nothing, not even
  // the translation to (5, 6).
  const TQGS_Matrix2D zeroColumn = {{0, 1, 5}, {0, 1, 6}, {0, 0, 1}};
  back.SetFromMatrix2D(zeroColumn);
  ExpectPosition(back, {3, 0, 5, 2, 9, 1});
}

TEST(QGS_Position, CompositionsApplyTheirPartsInOrder) {
  TQGS_Position p;
  // Seen from the centre the origin is (-1, 0); it turns to (0, -1) and lands at (1, -1).
  p.RotateAround(Pi / 2, 1, 0);
  const TVector2f origin = p.TransformXYVector(0, 0);
  const TVector2f centre = p.TransformXYVector(1, 0);
  EXPECT_NEAR(origin.x, 1, 1e-6);
  EXPECT_NEAR(origin.y, -1, 1e-6);
  EXPECT_NEAR(centre.x, 1, 1e-6);
  EXPECT_NEAR(centre.y, 0, 1e-6);

  TQGS_Position a, b;
  a.TranslationZ = 1;
  a.ZScaling = 2;
  b.TranslationZ = 3;
  b.ZScaling = 4;
  a.TranslationX = 1;
  b.Rotation = Pi / 2;
  // Z passes through a, then b: 3 + 4 * (1 + 2z) = 7 + 8z.
  a.Concat(b);
  EXPECT_EQ(a.TranslationZ, 7);
  EXPECT_EQ(a.ZScaling, 8);
  // a's move first, then b's quarter turn.
  const TVector2f moved = a.TransformXYVector(0, 0);
  EXPECT_NEAR(moved.x, 0, 1e-6);
  EXPECT_NEAR(moved.y, 1, 1e-6);

  TQGS_Position s;
  s.TranslationZ = 1;
  // X becomes 1 + 2 * (0 - 1) = -1, while the z factor of 0 leaves both z values alone.
  s.ScaleAround(2, 0, 1, 0, 0);
  EXPECT_EQ(s.Scaling, 2);
  EXPECT_EQ(s.TranslationX, -1);
  EXPECT_EQ(s.TranslationZ, 1);
  EXPECT_EQ(s.ZScaling, 1);
  s.ScaleAround(1, 3, 0, 0, 2);
  EXPECT_EQ(s.ZScaling, 3);
  EXPECT_EQ(s.TranslationZ, -1);  // 2 + 3 (1 - 2)

  TQGS_Position z;
  z.SetZScaling(0.00001f);
  EXPECT_EQ(z.ZScaling, 1);
  z.SetZScaling(0.00002f);
  EXPECT_EQ(z.ZScaling, 0.00002f);
  z.MoveXY(1, 2);
  z.MoveZ(3);
  ExpectPosition(z, {1, 2, 0, 1, 3, 0.00002f});
  z.Assign(nullptr);
  ExpectPosition(z, {0, 0, 0, 1, 0, 1});
}

}  // namespace
