/*
 * Pins the values a fresh label record starts with, and checks that a copied record keeps its own
 * text and numbers when its source changes later.
 */
#include "foundation/OGLlabelModel.h"

#include <gtest/gtest.h>

namespace {

TEST(OGLlabelInfo, DefaultsAndCopy) {
  const TOGLlabelInfo info;
  EXPECT_EQ(info.ContentMode, 0);
  EXPECT_EQ(info.PositioningMode, 0);
  EXPECT_EQ(info.Alignment, 4);
  // The extra parentheses keep the commas inside the braces from being read as separators of macro
  // arguments.
  EXPECT_EQ(info.AnchorPoint, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(info.ScreenX, 0);
  EXPECT_EQ(info.ScreenY, 0);
  EXPECT_EQ(info.ScreenDepth, 0.1);
  EXPECT_EQ(info.SizeFactor, 1.0);
  EXPECT_EQ(info.Text, "");
  EXPECT_EQ(info.FontName, "Arial");
  EXPECT_EQ(info.FontSize, 10);
  EXPECT_EQ(info.TextColor, (TOGLlabelInfo::TRGBA{0, 0, 0, 255}));
  EXPECT_EQ(info.BackgroundColor, (TOGLlabelInfo::TRGBA{255, 255, 255, 0}));
  EXPECT_EQ(info.Margins, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(info.FrameWidth, 0);
  EXPECT_EQ(info.FrameColor, (TOGLlabelInfo::TRGBA{0, 0, 0, 255}));
  EXPECT_EQ(info.ImageName, "");
  EXPECT_EQ(info.ImageRect, (std::array<double, 4>{0, 1, 1, 0}));

  TOGLlabelInfo source;
  source.Text = "12.5 mm";
  source.PositioningMode = 1;
  source.ScreenX = 40;
  TOGLlabelInfo copy(source);
  // Changed only after the copy was made: a copy that shared its text with the source would now
  // read "changed" instead of "12.5 mm".
  source.Text = "changed";
  EXPECT_EQ(copy.Text, "12.5 mm");
  EXPECT_EQ(copy.PositioningMode, 1);
  EXPECT_EQ(copy.ScreenX, 40);
}

}  // namespace
