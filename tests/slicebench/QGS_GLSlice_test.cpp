#include "slicebench/QGS_GLSlice.h"

#include "render/OpenGL.h"
#include "slices/QGS_Position.h"
#include "tests/render/FakeGL.h"
#include "tests/slices/SliceTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using slicetest::MakeLayer;
using slicetest::Points;

const Points CCWSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
const Points CWSquare = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};

std::vector<TVector3f> ListVectors(const TFastVectorList* list) {
  std::vector<TVector3f> vectors;
  if (list == nullptr) return vectors;
  for (int32_t i = 0; i < list->Count(); ++i) {
    TVector3f v;
    list->Get(i, v);
    vectors.push_back(v);
  }
  return vectors;
}

// The vertex-array lines drawn: the counts of every glDrawArrays(GL_LINES, …).
std::vector<std::string> LineDraws(const TFakeGL& gl) { return gl.CallsStartingWith("glDrawArrays(1,"); }

TEST(QGS_GLSlice, OpenContourHasEndPointsAndMarks) {
  const auto slice = MakeLayer({{{0, 0}, {2, 0}, {2, 1}}});
  TQGS_GLSlice drawing;
  drawing.SetSlice(3, slice.get(), false);
  EXPECT_EQ(drawing.GetLayerID(), 3);
  EXPECT_EQ(drawing.GetSegmentCount(), 2);
  const auto ends = ListVectors(drawing.GetEndPoints());
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_FLOAT_EQ(ends[0].x, 0);
  EXPECT_FLOAT_EQ(ends[1].x, 2);
  EXPECT_FLOAT_EQ(ends[1].y, 1);
  // Two lines a segment: C, W1, C, W2.
  const auto marks = ListVectors(drawing.GetDirectionMarks());
  ASSERT_EQ(marks.size(), 8u);
  // The first segment ends at (2, 0) coming from the left: d = (-0.2, 0), wings at
  // C + (d.x - d.y, d.x + d.y) = (1.8, -0.2) and C + (d.x + d.y, d.y - d.x) = (1.8, 0.2).
  EXPECT_FLOAT_EQ(marks[0].x, 2);
  EXPECT_NEAR(marks[1].x, 1.8f, 1e-6);
  EXPECT_NEAR(marks[1].y, -0.2f, 1e-6);
  EXPECT_NEAR(marks[3].x, 1.8f, 1e-6);
  EXPECT_NEAR(marks[3].y, 0.2f, 1e-6);
  EXPECT_FLOAT_EQ(drawing.GetArea(), slice->GetTotalArea());
  EXPECT_FLOAT_EQ(drawing.GetContourLength(), 3);
  EXPECT_FLOAT_EQ(drawing.GetHatchLength(), 0);
  EXPECT_EQ(drawing.GetFillLines(), nullptr);
}

TEST(QGS_GLSlice, ClosedSquareWithFill) {
  auto slice = MakeLayer({CCWSquare});
  slice->AddHatch(nullptr, 0, 0, 0, 3);
  TQGS_GLSlice drawing;
  drawing.SetSlice(0, slice.get(), true);
  EXPECT_EQ(drawing.GetSegmentCount(), 5);
  EXPECT_TRUE(ListVectors(drawing.GetEndPoints()).empty());
  EXPECT_FLOAT_EQ(drawing.GetContourLength(), 4);
  EXPECT_FLOAT_EQ(drawing.GetHatchLength(), 3);
  EXPECT_FLOAT_EQ(drawing.GetOutbox().GetBox().Maximum.y, 3);
  // The fill of a layer whose box reaches to y 3: three horizontal spans through the square,
  // then three vertical ones.
  const auto fill = ListVectors(drawing.GetFillLines());
  // The box reaches above the square, so the line at y 1 exists too and meets the sides at
  // their upper ends: four horizontal spans, then the three vertical ones.
  ASSERT_EQ(fill.size(), 14u);
  const float heights[4] = {0.25f, 0.5f, 0.75f, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(fill[2 * i].y, heights[i], 1e-4);
    EXPECT_NEAR(fill[2 * i + 1].y, heights[i], 1e-4);
    EXPECT_NEAR(fill[2 * i].x, 0, 1e-4);
    EXPECT_NEAR(fill[2 * i + 1].x, 1, 1e-4);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(fill[8 + 2 * i].x, heights[i], 1e-4);
    EXPECT_NEAR(fill[8 + 2 * i + 1].x, heights[i], 1e-4);
    EXPECT_NEAR(std::fabs(fill[8 + 2 * i].y - fill[8 + 2 * i + 1].y), 1, 1e-4);
  }
  // Without the hatch the box ends at y 1: the spans at 0.25, 0.5, 0.75 only.
  drawing.SetSlice(0, MakeLayer({CCWSquare}).get(), true);
  EXPECT_EQ(ListVectors(drawing.GetFillLines()).size(), 12u);
  // A clockwise square is not filled; distances reach fill lines only with the flag.
  drawing.SetSlice(0, MakeLayer({CWSquare}).get(), true);
  EXPECT_TRUE(ListVectors(drawing.GetFillLines()).empty());
  drawing.SetSlice(0, MakeLayer({CCWSquare}).get(), true);
  EXPECT_NEAR(drawing.GetDistance(false, 0.6f, 0.3f), 0.3f, 1e-5);
  EXPECT_NEAR(drawing.GetDistance(true, 0.6f, 0.3f), 0.05f, 1e-5);
}

TEST(QGS_GLSlice, FractionChoosesHowManySegmentsAreDrawn) {
  Points zigzag;
  for (int i = 0; i <= 7; ++i) zigzag.emplace_back(static_cast<float>(i), static_cast<float>(i % 2));
  const auto slice = MakeLayer({zigzag});
  TQGS_GLSlice drawing;
  drawing.SetSlice(0, slice.get(), false);
  ASSERT_EQ(drawing.GetSegmentCount(), 7);
  struct Case {
    float Fraction;
    int Vertices;
  };
  // 7 × 0.5 = 3.5 rounds half to even: 4 segments.
  for (const Case c : {Case{0.5f, 8}, Case{2, 14}, Case{-1, 0}, Case{1, 14}, Case{0, 0}}) {
    TFakeGL gl;
    drawing.Draw(0xFF, false, c.Fraction, false, nullptr, {}, nullptr, false, false, false);
    const auto draws = LineDraws(gl);
    ASSERT_EQ(draws.size(), 1u) << c.Fraction;
    EXPECT_EQ(draws[0], "glDrawArrays(1, 0, " + std::to_string(c.Vertices) + ")") << c.Fraction;
  }
}

TEST(QGS_GLSlice, HalfSegmentsRoundToEven) {
  Points line;
  for (int i = 0; i <= 8; ++i) line.emplace_back(static_cast<float>(i), 0);
  TQGS_GLSlice drawing;
  drawing.SetSlice(0, MakeLayer({line}).get(), false);
  TFakeGL gl;
  // 8 × 0.3125 = 2.5 segments: 2, not 3.
  drawing.Draw(0, false, 0.3125f, false, nullptr, {}, nullptr, false, false, false);
  EXPECT_EQ(LineDraws(gl), std::vector<std::string>{"glDrawArrays(1, 0, 4)"});
}

TEST(QGS_GLSlice, DrawHonoursItsFlags) {
  const auto slice = MakeLayer({{{0, 0}, {2, 0}, {2, 1}}});
  TQGS_GLSlice drawing;
  drawing.SetSlice(1, slice.get(), true);
  TQGS_Position moved;
  moved.MoveXY(5, 0);
  {
    TFakeGL gl;
    drawing.Draw(0x0000FF00, true, 1, true, &moved, {}, &moved, true, true, true);
    // End points red, size 3; marks in the colour at width 0.6; segments and vertices; the
    // outbox under the position with its corners because the slice is selected.
    EXPECT_TRUE(gl.Called("glColor4f(1, 0, 0, 1)"));
    EXPECT_TRUE(gl.Called("glPointSize(3)"));
    EXPECT_TRUE(gl.Called("glLineWidth(0.6)"));
    EXPECT_TRUE(gl.Called("glColor4f(0, 1, 0, 1)"));
    EXPECT_TRUE(gl.Called("glDrawArrays(0, 0, 2)"));  // end points
    EXPECT_TRUE(gl.Called("glDrawArrays(1, 0, 8)"));  // marks
    EXPECT_TRUE(gl.Called("glDrawArrays(1, 0, 4)"));  // segments
    EXPECT_TRUE(gl.Called("glDrawArrays(0, 0, 4)"));  // vertices
    EXPECT_TRUE(gl.Called("glPointSize(5)"));
    EXPECT_TRUE(gl.Called("glLineStipple(2, 61680)"));
    // Interaction transform for the selected slice, then the position for the outbox.
    EXPECT_EQ(gl.CallsStartingWith("glMultMatrixf").size(), 2u);
    EXPECT_EQ(gl.CallsStartingWith("glPushMatrix").size(), gl.CallsStartingWith("glPopMatrix").size());
  }
  {
    TFakeGL gl;
    drawing.Draw(0x0000FF00, false, 1, false, &moved, {}, &moved, false, false, false);
    EXPECT_FALSE(gl.Called("glLineWidth(0.6)"));
    EXPECT_TRUE(gl.CallsStartingWith("glMultMatrixf").empty());
    EXPECT_TRUE(gl.CallsStartingWith("glLineStipple").empty());
    EXPECT_EQ(LineDraws(gl).size(), 1u);  // no fill without the flag
  }
}

TEST(QGS_GLSlice, ClearAndEmptyLayers) {
  const auto slice = MakeLayer({{{0, 0}, {2, 0}, {2, 1}}});
  TQGS_GLSlice drawing;
  EXPECT_FLOAT_EQ(drawing.GetDistance(true, 0, 0), 100000000);
  drawing.SetSlice(2, slice.get(), true);
  drawing.Clear();
  EXPECT_EQ(drawing.GetLayerID(), -1);
  EXPECT_FLOAT_EQ(drawing.GetDistance(true, 0, 0), 100000000);
  EXPECT_FLOAT_EQ(drawing.GetArea(), 0);
  EXPECT_FLOAT_EQ(drawing.GetContourLength(), 0);
  {
    TFakeGL gl;
    drawing.Draw(0, true, 1, true, nullptr, {}, nullptr, true, true, true);
    EXPECT_TRUE(gl.CallsStartingWith("glDrawArrays").empty());
    EXPECT_TRUE(gl.CallsStartingWith("glLineStipple").empty());  // no outbox at id -1
  }
  // No slice but an id: an empty layer whose outbox is drawn.
  drawing.SetSlice(7, nullptr, true);
  EXPECT_EQ(drawing.GetLayerID(), 7);
  EXPECT_EQ(drawing.GetSegmentCount(), 0);
  TFakeGL gl;
  drawing.Draw(0, false, 1, false, nullptr, {}, nullptr, false, true, false);
  EXPECT_TRUE(gl.CallsStartingWith("glDrawArrays").empty());
  EXPECT_EQ(gl.CallsStartingWith("glLineStipple").size(), 1u);
}

TEST(QGS_GLSlice, SelectionBoxHandles) {
  TOutboxRecord box{};
  box.Minimum = {0, 10, 0, 0};
  box.Maximum = {10, 30, 0, 0};
  TFakeGL gl;
  DrawSliceSelectionBox(box);
  const auto vertices = gl.CallsStartingWith("glVertex3f");
  ASSERT_EQ(vertices.size(), 5u + 4u + 1u + 8u);
  // The outline, the corners, the centre, then the handles over 30 % to 70 % of each side.
  EXPECT_EQ(std::vector<std::string>(vertices.begin(), vertices.begin() + 5),
            (std::vector<std::string>{"glVertex3f(0, 10, 0)", "glVertex3f(10, 10, 0)",
                                      "glVertex3f(10, 30, 0)", "glVertex3f(0, 30, 0)",
                                      "glVertex3f(0, 10, 0)"}));
  EXPECT_EQ(vertices[9], "glVertex3f(5, 20, 0)");
  EXPECT_EQ(std::vector<std::string>(vertices.end() - 8, vertices.end()),
            (std::vector<std::string>{"glVertex3f(0, 16, 0)", "glVertex3f(0, 24, 0)",
                                      "glVertex3f(10, 16, 0)", "glVertex3f(10, 24, 0)",
                                      "glVertex3f(3, 10, 0)", "glVertex3f(7, 10, 0)",
                                      "glVertex3f(3, 30, 0)", "glVertex3f(7, 30, 0)"}));
  EXPECT_EQ(gl.CallsOf({"glPointSize", "glLineWidth"}),
            (std::vector<std::string>{"glPointSize(6)", "glPointSize(10)", "glPointSize(1)",
                                      "glLineWidth(3)", "glLineWidth(1)"}));
  EXPECT_TRUE(gl.Called("glColor4f(0, 0.5, 0.2, 0.9)"));
}

TEST(QGS_GLSlice, OutboxWithAndWithoutCorners) {
  TOutboxRecord box{};
  box.Minimum = {1, 2, 0, 0};
  box.Maximum = {5, 8, 0, 0};
  const std::vector<std::string> outline = {"glVertex3f(1, 2, 0)", "glVertex3f(5, 2, 0)",
                                            "glVertex3f(5, 8, 0)", "glVertex3f(1, 8, 0)",
                                            "glVertex3f(1, 2, 0)"};
  {
    TFakeGL gl;
    DrawSliceOutbox(box, 0x808080, false);
    EXPECT_EQ(gl.CallsStartingWith("glVertex3f"), outline);
    EXPECT_TRUE(gl.CallsStartingWith("glPointSize").empty());
    EXPECT_EQ(gl.CallsOf({"glEnable", "glLineStipple", "glDisable"}),
              (std::vector<std::string>{"glEnable(" + std::to_string(GL_LINE_STIPPLE) + ")",
                                        "glLineStipple(2, 61680)",
                                        "glDisable(" + std::to_string(GL_LINE_STIPPLE) + ")"}));
  }
  TFakeGL gl;
  DrawSliceOutbox(box, 0x808080, true);
  const auto vertices = gl.CallsStartingWith("glVertex3f");
  ASSERT_EQ(vertices.size(), 10u);
  EXPECT_EQ(vertices[4], "glVertex3f(3, 5, 0)");  // the centre among the red corners
  EXPECT_EQ(std::vector<std::string>(vertices.begin() + 5, vertices.end()), outline);
  EXPECT_TRUE(gl.Called("glPointSize(5)"));
  EXPECT_TRUE(gl.Called("glColor4f(1, 0, 0, 1)"));
}

TEST(QGS_GLSlice, ArraysAndStatistics) {
  auto slice = MakeLayer({CCWSquare, {{5, 5}}, {{0, 0}, {3, 0}}});
  TQGS_GLSlice drawing;
  drawing.SetSlice(0, slice.get(), false);
  // A one-point contour draws nothing and has no ends; the open two-point one has two.
  EXPECT_EQ(drawing.GetSegmentCount(), 5);
  EXPECT_EQ(ListVectors(drawing.GetEndPoints()).size(), 2u);
  EXPECT_FLOAT_EQ(drawing.GetArea(), slice->GetTotalArea());
  EXPECT_NE(drawing.GetArea(), 0);
  drawing.Clear();
  EXPECT_FLOAT_EQ(drawing.GetArea(), 0);
  drawing.SetSlice(0, slice.get(), false);
  TFakeGL gl;
  drawing.Draw(0, false, 1, true, nullptr, {}, nullptr, false, false, false);
  // Each list and the segments are drawn from their own arrays.
  EXPECT_EQ(gl.CallsOf({"glVertexPointer", "glDrawArrays"}),
            (std::vector<std::string>{"glVertexPointer(3, 5126, 12, *)", "glDrawArrays(0, 0, 2)",
                                      "glVertexPointer(3, 5126, 12, *)", "glDrawArrays(1, 0, 20)",
                                      "glVertexPointer(3, 5126, 12, *)",
                                      "glDrawArrays(1, 0, 10)"}));
  for (const GLenum array : {GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY,
                             GL_INDEX_ARRAY})
    EXPECT_TRUE(gl.Called("glDisableClientState(" + std::to_string(array) + ")")) << array;
}

}  // namespace
