/*
 * Checks the text, place and picking of marking labels. A marking is built on fixed anchors and
 * recalculated, ComposeLabel turns it into a label with text and a label point, and LayoutLabel
 * turns that label into a pixel box for a given view. The handler tests run the same path from the
 * other end, from a screen pixel back to a marking that is then selected, dragged or highlighted.
 * Expected pixels rest on the scale of TopView, 8 per millimetre. Text sizes come from a
 * process-wide manager, which one test replaces for its own length so that they don't depend on a
 * font.
 */
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"

#include "render/PortableTextRenderer.h"
#include "tests/common/ProcessSettings.h"
#include "tests/measure/MarkingTestHelpers.h"

#include <gtest/gtest.h>

using namespace markingtest;

namespace {

// Recalculate comes after the setup, and the label then sits halfway between the anchors at (5, 0,
// 0), which the tests below use as its place.
std::unique_ptr<TMeshMarking_Distance_PointPoint> TenMillimetres() {
  auto distance = std::make_unique<TMeshMarking_Distance_PointPoint>(At({0, 0, 0}),
                                                                      At({10, 0, 0}));
  distance->Digits = 2;
  distance->Recalculate();
  return distance;
}

// Measures every text as 7 pixels per character and 12 high, without drawing anything.
class TMeasuredTexts : public TPortableTextRenderManager {
public:
  // The size depends on the character count alone: "abc" is 21 wide and "hello world", with 11
  // characters, 77.
  std::unique_ptr<TPortableTextRenderObject> CreateTextObject(const std::string& text) override {
    auto object = std::make_unique<TPortableTextRenderObject>();
    object->text = text;
    object->width = 7 * static_cast<int32_t>(text.size());
    object->height = 12;
    return object;
  }
};

// The manager is process-wide state, so the destructor takes it out again even when a test leaves
// early. Copying is deleted because the end of a copy would remove the manager while the first
// object still counts on it.
class TScopedMeasuredTexts {
public:
  TScopedMeasuredTexts() { SetTextRenderManager(std::make_unique<TMeasuredTexts>()); }
  ~TScopedMeasuredTexts() { SetTextRenderManager(nullptr); }
  TScopedMeasuredTexts(const TScopedMeasuredTexts&) = delete;
  TScopedMeasuredTexts& operator=(const TScopedMeasuredTexts&) = delete;
};

}  // namespace

// The flag of ComposeLabel chooses between the inspection text and the plain measured one. Actual,
// nominal and limits come from the fields set here, while the plain text keeps the 10.00 measured
// between the anchors. The number leads both.
TEST(MarkingLabelText, InspectionValuesWithNumber) {
  TEnglishWords words;
  TScopedLengthUnit millimetres(1);
  auto distance = TenMillimetres();
  distance->ShowActual = distance->ShowNominal = distance->ShowTolerance = true;
  distance->ActualValue = 10.03f;
  distance->HasActualValue = true;
  distance->SpecifiedValue = 10;
  distance->LowerBorder = 9.9f;
  distance->UpperBorder = 10.1f;
  distance->Number = 4;
  EXPECT_EQ("(4) 10.03 mm | 10.00 mm (9.90-10.10 mm)", distance->ComposeLabel(true).Text);
  EXPECT_EQ("(4) 10.00 mm", distance->ComposeLabel(false).Text);
}

// Each flag adds its own part, and separators appear only between parts that are there. An actual
// value that is asked for but not present gives the placeholder instead of dropping out.
TEST(MarkingLabelText, InspectionCases) {
  TEnglishWords words;
  auto distance = TenMillimetres();
  struct TCase {
    bool ShowActual, HasActual, ShowNominal, ShowTolerance;
    const char* Text;
  };
  const TCase cases[] = {
      {true, false, false, false, "<no value>"},
      {false, false, true, false, "10.00 mm"},
      {false, false, false, true, "(9.00-11.00 mm)"},
      {true, false, false, true, "<no value> (9.00-11.00 mm)"},
      {false, false, false, false, ""},
  };
  // The borders are absolute values, not offsets from the nominal, so 9 and 11 are printed as they
  // stand.
  distance->SpecifiedValue = 10;
  distance->LowerBorder = 9;
  distance->UpperBorder = 11;
  for (const TCase& c : cases) {
    distance->ShowActual = c.ShowActual;
    distance->HasActualValue = c.HasActual;
    distance->ShowNominal = c.ShowNominal;
    distance->ShowTolerance = c.ShowTolerance;
    EXPECT_EQ(c.Text, distance->ComposeLabel(true).Text);
  }

  // Angles carry their unit word after a blank.
  TMeshMarking_Angle angle(At({0, 0, 0}), At({1, 0, 0}), At({0, 1, 0}));
  angle.Digits = 1;
  angle.Recalculate();
  // The nominal equals the angle between the two arms, so this case checks digits and unit, not
  // which of the two values was taken.
  angle.ShowNominal = true;
  angle.SpecifiedValue = 90;
  EXPECT_EQ("90.0 °", angle.ComposeLabel(true).Text);
}

TEST(MarkingLabelText, QuestionTitleAndHiddenMeasure) {
  TEnglishWords words;
  auto distance = TenMillimetres();
  distance->TextVector = {0, 0, 0};
  distance->Recalculate();
  auto twelve = std::make_unique<TMeshMarking_Distance_PointPoint>(At({0, 0, 0}), At({12, 0, 0}));
  twelve->Digits = 2;
  twelve->Recalculate();
  // With this type the title follows the measure in brackets. The inspection text has no part
  // switched on here, so the title stands there alone and without brackets.
  twelve->QuestionType = 2;
  twelve->QuestionTitle = "Check";
  EXPECT_EQ("12.00 mm (Check)", twelve->ComposeLabel(false).Text);
  EXPECT_EQ("Check", twelve->ComposeLabel(true).Text);
  twelve->ShowMeasure = false;
  EXPECT_EQ("Check", twelve->ComposeLabel(false).Text);
  // Type 1 doesn't show the title, although it is still set, and with the measure hidden too
  // nothing is left.
  twelve->QuestionType = 1;
  EXPECT_EQ("", twelve->ComposeLabel(false).Text);
}

TEST(MarkingLabelLayout, EmptyLabelIsASmallCentredBox) {
  TViewPort viewport = TopView();
  TMeshMarking_Annotation note(At({0, 0, 0}));
  note.Recalculate();
  TMarkingLabel label = note.ComposeLabel(false);
  // Turning this off centres the box on the label point instead of pushing it away from the
  // anchor.
  label.PlaceBeside = false;
  int32_t width, height, left, top, x, y;
  note.LayoutLabel(viewport, label, 3, width, height, left, top);
  viewport.WorldToScreen({0, 0, 0}, x, y);
  // Without text the box is the margin of 3 on both sides, so 6 pixels each way.
  EXPECT_EQ(6, width);
  EXPECT_EQ(6, height);
  EXPECT_EQ(x - 3, left);
  EXPECT_EQ(y - 3, top);
}

TEST(MarkingLabelLayout, BesideLabelsGoAwayFromTheirPoint) {
  TViewPort viewport = TopView();
  int32_t x0, y0;
  viewport.WorldToScreen({0, 0, 0}, x0, y0);
  struct TCase {
    TVector3f TextVector;  // world; 8 pixels per millimetre, y up on the screen
    int32_t Left, Top;     // of the 6 x 6 box, relative to the label point
  };
  // The longer screen offset picks the side: 50 pixels across against 10 down places the box left
  // or right, 10 against 50 above or below.
  const TCase cases[] = {
      {{6.25f, -1.25f, 0}, 3, 0},    // right and below: margin right, centre margin below
      {{-6.25f, -1.25f, 0}, -6, -3},  // left: the box ends at the point
      {{1.25f, 6.25f, 0}, -3, -6},    // above: the box sits on the point
      {{1.25f, -6.25f, 0}, -3, 0},    // below: the box hangs from the point
  };
  for (const TCase& c : cases) {
    TMeshMarking_Annotation note(At({0, 0, 0}));
    note.TextVector = c.TextVector;
    note.Recalculate();
    const TMarkingLabel label = note.ComposeLabel(false);
    int32_t qx, qy;
    viewport.WorldToScreen(label.LabelPoint, qx, qy);
    int32_t width, height, left, top;
    note.LayoutLabel(viewport, label, 3, width, height, left, top);
    // Offsets are taken from the label point, so a wrong label point would not show here; the
    // first case is therefore checked in full after the loop.
    EXPECT_EQ(c.Left, left - qx) << c.TextVector.x << " " << c.TextVector.y;
    EXPECT_EQ(c.Top, top - qy) << c.TextVector.x << " " << c.TextVector.y;
  }
  // The first case: the label point 50 pixels right of its point and 10 below it.
  TMeshMarking_Annotation note(At({0, 0, 0}));
  note.TextVector = cases[0].TextVector;
  note.Recalculate();
  int32_t qx, qy;
  viewport.WorldToScreen(note.LabelPoint, qx, qy);
  EXPECT_EQ(50, qx - x0);
  EXPECT_EQ(10, qy - y0);
  int32_t width, height, left, top;
  note.LayoutLabel(viewport, note.ComposeLabel(false), 3, width, height, left, top);
  // The box starts at the label point's height and is 6 high, which puts its centre 3 pixels
  // lower.
  EXPECT_EQ(qy + 3, top + height / 2);
}

TEST(MarkingLabelHandler, SelectsTheLabelDrawnLastAndDragsIt) {
  TViewPort viewport = TopView();
  TMeshMarkingHandler handler;
  TMeshMarking& first = handler.AddMarking(TenMillimetres());
  TMeshMarking& second = handler.AddMarking(TenMillimetres());
  int32_t x, y, id = 0;
  viewport.WorldToScreen({5, 0, 0}, x, y);  // both labels sit on the middle

  EXPECT_FALSE(handler.HitTestLabels(nullptr, x, y, false));
  EXPECT_TRUE(handler.HitTestLabels(&viewport, x, y, false));
  // The box reaches 3 pixels to each side of the label point, so 4 is the first miss.
  EXPECT_FALSE(handler.HitTestLabels(&viewport, x + 4, y, false));
  // Inclusive edges of the 6 x 6 box.
  EXPECT_TRUE(handler.HitTestLabels(&viewport, x + 3, y + 3, false));

  EXPECT_FALSE(handler.ClearSelection());
  // Both boxes cover this pixel, and the marking added later wins, as it lies on top.
  ASSERT_TRUE(handler.SelectLabelAt(&viewport, x, y, false, id));
  EXPECT_EQ(second.Id, id);
  EXPECT_TRUE(second.Selected);
  EXPECT_FALSE(first.Selected);

  // 10 pixels at 800 pixels for 100 mm: 1.25 mm along the view's x axis.
  handler.MoveSelectedTexts(viewport, 10, 0);
  ExpectNear({1.25f, 0, 0}, second.TextVector);
  ExpectNear({0, 0, 0}, first.TextVector);
  // Screen y runs downwards, so 8 pixels down are -1 mm in the world. The move adds to the earlier
  // one, which is why x stays at 1.25.
  handler.MoveSelectedTexts(viewport, 0, 8);
  ExpectNear({1.25f, -1, 0}, second.TextVector);

  // The result tells whether anything was selected, so a second call returns false.
  EXPECT_TRUE(handler.ClearSelection());
  EXPECT_FALSE(handler.ClearSelection());
  EXPECT_FALSE(handler.SelectLabelAt(&viewport, x + 100, y, false, id));
  EXPECT_FALSE(handler.SelectLabelAt(nullptr, x, y, false, id));
}

TEST(MarkingLabelHandler, HighlightsOneMarking) {
  TMeshMarkingHandler handler;
  TMeshMarking& first = handler.AddMarking(TenMillimetres());
  TMeshMarking& second = handler.AddMarking(TenMillimetres());
  handler.SetHighlighted(second.Id);
  EXPECT_FALSE(first.Highlighted);
  EXPECT_TRUE(second.Highlighted);
  // An id that belongs to no marking simply takes the highlight away.
  handler.SetHighlighted(99);
  EXPECT_FALSE(second.Highlighted);
}

TEST(MarkingLabelLayout, TextAndAnnotationLinesStackUp) {
  TScopedMeasuredTexts texts;
  TViewPort viewport = TopView();
  auto distance = TenMillimetres();
  int32_t x, y;
  viewport.WorldToScreen({5, 0, 0}, x, y);
  struct TCase {
    std::string Text;
    std::vector<std::string> Annotations;
    int32_t Width, Height;
  };
  // The widest line gives the width, and two lines of 12 need 27, 3 more than their sum. An empty
  // text takes no line of its own: "a" and "bb" alone are also 27 high.
  const TCase cases[] = {
      {"abc", {}, 21, 12},
      {"abc", {"hello world"}, 77, 27},
      {"", {"a", "bb"}, 14, 27},
      {"a", {}, 7, 12},
  };
  for (const TCase& c : cases) {
    distance->Annotations = c.Annotations;
    TMarkingLabel label = distance->ComposeLabel(false);
    // The text is replaced after composing, so the annotations come from the marking and the first
    // line from the case.
    label.Text = c.Text;
    int32_t width, height, left, top;
    distance->LayoutLabel(viewport, label, 3, width, height, left, top);
    EXPECT_EQ(c.Width, width) << c.Text;
    EXPECT_EQ(c.Height, height) << c.Text;
    // Centred on the label point; halves truncate.
    EXPECT_EQ(x - c.Width / 2, left) << c.Text;
    // A height of 27 puts the top 13 pixels above the label point, not 13.5.
    EXPECT_EQ(y - c.Height / 2, top) << c.Text;
  }
}
