/*
 * Checks how a label becomes a textured quad, how that quad is placed and sized for a view, and
 * which pixels count as hits. A test fills in a label info, builds the model, lets UpdatePlacement
 * derive ModelMatrix from a camera state, and then probes the matrix or HitTest. UpdatePlacement
 * has to run again after the state or the info changes, since the placement is worked out there.
 * Text size does not come from a real font: the fixture dictates it through static fields of the
 * test texture manager, so expected pixels can be computed by hand.
 */
#include "render/OGLlabelModel.h"

#include "ModelTestGL.h"

#include "foundation/Stream.h"
#include "render/OGLstate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Looking down z at the origin, an orthographic box of width x height units around it.
std::unique_ptr<TOGLstate> OrthoState(double width, double height, uint32_t viewportWidth,
                                      uint32_t viewportHeight) {
  // The eye stands at z = 10, so near 1 and far 21 enclose the origin at distance 10. A 200 x 150
  // box on 800 x 600 pixels gives 4 pixels per unit, the scale behind most expected numbers below.
  auto state = std::make_unique<TOGLstate>();
  state->SetLookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  state->SetProjectionMode(0);
  state->SetOrthoLeft(-width / 2);
  state->SetOrthoRight(width / 2);
  state->SetOrthoBottom(-height / 2);
  state->SetOrthoTop(height / 2);
  state->SetOrthoNear(1);
  state->SetOrthoFar(21);
  state->SetZoom(1);
  state->SetViewport(0, 0, viewportWidth, viewportHeight);
  return state;
}

// The matrix is stored column by column, so column 1 starts at element 4. The length of a column
// is the scale the matrix applies along that axis, whatever way the label is turned.
double ColumnLength(const TOGLmatrix& m, int column) {
  return std::hypot(m[4 * column], m[4 * column + 1], m[4 * column + 2]);
}

// Everything but the text keeps its default, which means text content placed at a scene point and
// centred on it.
TOGLlabelInfo TextInfo(const std::string& text) {
  TOGLlabelInfo info;
  info.Text = text;
  return info;
}

class OGLlabelModel : public ::testing::Test {
protected:
  // The sizes are static and outlive a test, so they are set anew before each one; a test may then
  // override them without affecting the next.
  void SetUp() override {
    TTestTextureManager::TextWidth = 80;
    TTestTextureManager::TextHeight = 20;
  }
  // As a fixture member this outlives the labels local to a test body, so their textures and
  // buffers are released while the test GL still exists.
  TModelTestGL GL;
};

TEST_F(OGLlabelModel, ATextLabelIsATexturedQuadOfTheTextsSize) {
  TOGLlabelModel label(OGLRenderSchemeFixedFunction, TextInfo("12.5 mm"));
  ASSERT_EQ(label.GetDrawableCount(), 1);
  const TOGLdrawable& quad = *label.GetDrawable(0);
  EXPECT_EQ(quad.GetPrimitiveKind(), static_cast<GLenum>(GL_QUADS));
  EXPECT_TRUE(quad.GetLightingEnabled());
  EXPECT_TRUE(quad.GetUseTexture());
  EXPECT_NE(quad.GetTextureId(), 0u);
  EXPECT_EQ(quad.GetTextureName().size(), 32u);
  EXPECT_EQ(label.GetLabelWidth(), 80);
  EXPECT_EQ(label.GetLabelHeight(), 20);
  // The text fills the lower left of a 128 x 32 texture.
  EXPECT_EQ(GL.Values<float>(quad, TOGLdrawable::BufferTexCoords),
            (std::vector<float>{0, 0, 0.625f, 0, 0.625f, 0.625f, 0, 0.625f}));
  // The quad is a unit square around the origin and holds no size itself. The label's extent comes
  // from the model matrix, so a change of view needs no new vertices.
  EXPECT_EQ(GL.Values<float>(quad, TOGLdrawable::BufferPositions),
            (std::vector<float>{-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0}));
  EXPECT_TRUE(label.UseSceneProjection);
}

// 80 x 20 pixels at 4 pixels per unit make 20 x 5 units. Centred on pixel (400, 300), the label
// covers x 360 to 440 and y 290 to 310, with the border pixels counted as hits.
TEST_F(OGLlabelModel, PlacementKeepsTheSizeInPixels) {
  TOGLlabelModel label(OGLRenderSchemeShader, TextInfo("x"));
  auto state = OrthoState(200, 150, 800, 600);
  label.UpdatePlacement(*state);
  EXPECT_DOUBLE_EQ(ColumnLength(label.ModelMatrix, 0), 20);
  EXPECT_DOUBLE_EQ(ColumnLength(label.ModelMatrix, 1), 5);
  EXPECT_EQ(label.ModelMatrix[0], 20);  // along the screen's x axis
  EXPECT_EQ(label.ModelMatrix[5], 5);
  EXPECT_EQ(label.ModelMatrix[10], 1);
  EXPECT_TRUE(label.HitTest(*state, 360, 290));
  EXPECT_TRUE(label.HitTest(*state, 440, 310));
  EXPECT_FALSE(label.HitTest(*state, 441, 300));
  EXPECT_FALSE(label.HitTest(*state, 400, 289));

  // Zoomed, the label follows the scene projection and keeps its pixels.
  state->SetZoom(2);
  label.UpdatePlacement(*state);
  // Zoom 2 doubles the visible box, leaving 2 pixels per unit, so 80 pixels now need 40 units. The
  // same pixels are hit as before.
  EXPECT_DOUBLE_EQ(ColumnLength(label.ModelMatrix, 0), 40);
  EXPECT_TRUE(label.HitTest(*state, 360, 290));
  EXPECT_FALSE(label.HitTest(*state, 441, 300));

  // A box narrower than the viewport's aspect is widened in y.
  auto wide = OrthoState(200, 100, 800, 600);
  // 800 x 600 pixels need a height of 150 for a width of 200, so the box of 100 is treated as 150
  // and the scale stays at 4 pixels per unit in both directions.
  label.UpdatePlacement(*wide);
  EXPECT_DOUBLE_EQ(ColumnLength(label.ModelMatrix, 0), 20);
  EXPECT_NEAR(ColumnLength(label.ModelMatrix, 1), 5, 1e-12);
  EXPECT_TRUE(label.HitTest(*wide, 360, 290));
  EXPECT_TRUE(label.HitTest(*wide, 440, 310));
  EXPECT_FALSE(label.HitTest(*wide, 400, 311));
}

TEST_F(OGLlabelModel, ScreenLabelsSitAtTheirOffsetFromTheTopLeft) {
  TOGLlabelInfo info = TextInfo("status");
  info.PositioningMode = 1;
  info.ScreenX = 0;
  info.ScreenY = 0;
  TOGLlabelModel label(OGLRenderSchemeShader, info);
  EXPECT_FALSE(label.UseSceneProjection);
  auto state = OrthoState(200, 150, 800, 600);
  state->SetZoom(3);  // the unzoomed projection: zoom plays no part
  label.UpdatePlacement(*state);
  // Pixel (0, 0) is the top left corner of the view, which is (-100, 75) in the unzoomed box.
  // Screen y runs down while scene y runs up.
  EXPECT_DOUBLE_EQ(label.ModelMatrix[12], -100);
  EXPECT_DOUBLE_EQ(label.ModelMatrix[13], 75);
  // The depth is a blend of one tenth of the far distance and nine tenths of the near one, here 3.
  EXPECT_DOUBLE_EQ(label.ModelMatrix[14], 0.1 * 21 + 0.9 * 1);
  EXPECT_DOUBLE_EQ(ColumnLength(label.ModelMatrix, 0), 20);
  EXPECT_TRUE(label.HitTest(*state, 0, 0));
  // The label is centred on the corner, so just its lower right quarter, 40 x 10 pixels, lies
  // within the view.
  EXPECT_TRUE(label.HitTest(*state, 40, 10));
  EXPECT_FALSE(label.HitTest(*state, 41, 10));

  info.ScreenX = 400;
  info.ScreenY = 300;
  label.SetLabelInfo(info);
  label.UpdatePlacement(*state);
  // Pixel (400, 300) is the middle of the viewport and so maps to the scene's origin.
  EXPECT_NEAR(label.ModelMatrix[12], 0, 1e-12);
  EXPECT_NEAR(label.ModelMatrix[13], 0, 1e-12);
}

// The alignment picks the label's point that sits on its position: column left, centre, right
// and row top, middle, bottom of a 3 x 3 grid. A console hung at pixel (5, 5) by its top left
// corner lies wholly inside the view.
TEST_F(OGLlabelModel, TheAlignedPointOfTheLabelSitsOnItsPosition) {
  struct TCase {
    uint8_t Alignment;
    int32_t Left;  // the label's pixel rectangle, 80 x 20
    int32_t Top;
  };
  // Left is 5 less 0, 40 or 80 for the column, Top is 5 less 0, 10 or 20 for the row. Alignment 5,
  // for instance, is column 2 and row 1: 5 - 80 = -75 and 5 - 10 = -5.
  const TCase cases[] = {{0, 5, 5},     {1, -35, 5},   {2, -75, 5},
                         {3, 5, -5},    {4, -35, -5},  {5, -75, -5},
                         {6, 5, -15},   {7, -35, -15}, {8, -75, -15},
                         {9, -35, -5}};  // off the grid: centred
  auto state = OrthoState(200, 150, 800, 600);
  for (const TCase& c : cases) {
    // The second round moves the label by (400, 200) pixels. The first leaves parts of most labels
    // at negative pixels, where hits must still be reported.
    for (int32_t offset : {0, 400}) {
      TOGLlabelInfo info = TextInfo("[ 06:21:41 ] invalid undo entry for saving!");
      info.PositioningMode = 1;
      info.Alignment = c.Alignment;
      info.ScreenX = 5 + offset;
      info.ScreenY = 5 + offset / 2;
      TOGLlabelModel label(OGLRenderSchemeShader, info);
      label.UpdatePlacement(*state);
      const int32_t left = c.Left + offset;
      const int32_t top = c.Top + offset / 2;
      SCOPED_TRACE(testing::Message() << "alignment " << int(c.Alignment) << " at "
                                      << info.ScreenX << ", " << info.ScreenY);
      // Two opposite corners must hit, and one pixel beyond each of the four sides must miss,
      // which pins the rectangle exactly.
      EXPECT_TRUE(label.HitTest(*state, left, top));
      EXPECT_TRUE(label.HitTest(*state, left + 80, top + 20));
      EXPECT_FALSE(label.HitTest(*state, left - 1, top + 10));
      EXPECT_FALSE(label.HitTest(*state, left + 81, top + 10));
      EXPECT_FALSE(label.HitTest(*state, left + 40, top - 1));
      EXPECT_FALSE(label.HitTest(*state, left + 40, top + 21));
    }
  }

  // A label at a scene point hangs from it the same way.
  TOGLlabelInfo scene = TextInfo("12.5 mm");
  scene.Alignment = 0;
  TOGLlabelModel label(OGLRenderSchemeShader, scene);
  label.UpdatePlacement(*state);
  EXPECT_TRUE(label.HitTest(*state, 400, 300));
  EXPECT_TRUE(label.HitTest(*state, 480, 320));
  EXPECT_FALSE(label.HitTest(*state, 399, 310));
  EXPECT_FALSE(label.HitTest(*state, 440, 299));
}

// Seen from +x with z up, the screen's right is +y, its up is +z and the direction to the viewer
// is +x; these form the three columns. They have unit length, so no pixel size is applied, and
// HitTest reports nothing even at the middle of the view.
TEST_F(OGLlabelModel, PerspectiveViewsOnlyTurnTheLabel) {
  TOGLlabelModel label(OGLRenderSchemeShader, TextInfo("x"));
  auto state = OrthoState(200, 150, 800, 600);
  state->SetLookAt({10, 0, 0}, {0, 0, 0}, {0, 0, 1});
  state->SetProjectionMode(1);
  label.UpdatePlacement(*state);
  const TOGLmatrix expected = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(label.ModelMatrix[i], expected[i], 1e-12) << i;
  EXPECT_FALSE(label.HitTest(*state, 400, 300));
}

// The texture name serves as the sign of a rebuild: placement and scale fields must leave it
// alone, and so must the image name while the label shows text.
TEST_F(OGLlabelModel, OnlyContentChangesRebuildTheTexture) {
  TOGLlabelInfo info = TextInfo("first");
  TOGLlabelModel label(OGLRenderSchemeShader, info);
  const std::string firstName = label.GetDrawable(0)->GetTextureName();
  info.AnchorPoint = {1, 2, 3};
  info.ScreenDepth = 0.5;
  info.SizeFactor = 2;
  label.SetLabelInfo(info);
  EXPECT_EQ(label.GetDrawable(0)->GetTextureName(), firstName);
  EXPECT_EQ(label.GetLabelInfo().SizeFactor, 2);
  info.ImageName = "ignored for text";
  label.SetLabelInfo(info);
  EXPECT_EQ(label.GetDrawable(0)->GetTextureName(), firstName);

  struct Change {
    const char* name;
    void (*apply)(TOGLlabelInfo&);
  };
  const Change changes[] = {
      {"text", [](TOGLlabelInfo& i) { i.Text += "!"; }},
      {"font", [](TOGLlabelInfo& i) { i.FontName = "Courier"; }},
      {"size", [](TOGLlabelInfo& i) { ++i.FontSize; }},
      {"text colour", [](TOGLlabelInfo& i) { i.TextColor[3] = 7; }},
      {"background", [](TOGLlabelInfo& i) { i.BackgroundColor[0] = 7; }},
      {"margin", [](TOGLlabelInfo& i) { ++i.Margins[3]; }},
      {"frame", [](TOGLlabelInfo& i) { ++i.FrameWidth; }},
      {"frame colour", [](TOGLlabelInfo& i) { i.FrameColor[1] = 7; }},
      {"widest", [](TOGLlabelInfo& i) { i.MaxWidth = 300; }},
  };
  // The changes pile up in one info, so each step differs from the one before by a single field.
  // The old name must no longer resolve to a texture id, or every edit would leave a texture
  // behind.
  for (const Change& change : changes) {
    const std::string before = label.GetDrawable(0)->GetTextureName();
    change.apply(info);
    label.SetLabelInfo(info);
    const std::string after = label.GetDrawable(0)->GetTextureName();
    EXPECT_NE(after, before) << change.name;
    EXPECT_EQ(TOGLtextureManager::GetTextureId(before), 0u) << change.name;  // released
  }
}

// With nothing to draw, placement leaves the identity matrix, no pixel is hit, and switching the
// lighting has to cope without a drawable.
TEST_F(OGLlabelModel, AnEmptyTextHasNoDrawable) {
  TOGLlabelModel label(OGLRenderSchemeFixedFunction, TextInfo(""));
  EXPECT_EQ(label.GetDrawableCount(), 0);
  auto state = OrthoState(200, 150, 800, 600);
  label.UpdatePlacement(*state);
  EXPECT_EQ(label.ModelMatrix, OGLIdentityMatrix());
  EXPECT_FALSE(label.HitTest(*state, 400, 300));
  label.SetLightingEnabled(true);
}

TEST_F(OGLlabelModel, AnImageRegionTakesItsShareOfTheImage) {
  TMemoryStream image;
  const int32_t size[2] = {256, 128};
  image.WriteBuffer(size, sizeof size);
  TOGLtextureManager::LoadTextureFromStream("atlas", image, 2);
  TOGLlabelInfo info;
  info.ContentMode = 1;
  info.ImageName = "atlas";
  // The region spans 0.25 to 0.75 across and the full height, so the label measures 0.5 * 256 =
  // 128 by 128 pixels.
  info.ImageRect = {0.25, 0.75, 1, 0};
  TOGLlabelModel label(OGLRenderSchemeShader, info);
  EXPECT_EQ(label.GetLabelWidth(), 128);
  EXPECT_EQ(label.GetLabelHeight(), 128);
  const TOGLdrawable& quad = *label.GetDrawable(0);
  EXPECT_EQ(quad.GetTextureName(), "atlas");
  EXPECT_EQ(GL.Values<float>(quad, TOGLdrawable::BufferTexCoords),
            (std::vector<float>{0.25f, 0, 0.75f, 0, 0.75f, 1, 0.25f, 1}));
  label.SetLightingEnabled(false);
  EXPECT_FALSE(quad.GetLightingEnabled());
}

// The two modes are checked at different times: a bad content mode stops the constructor, while a
// bad positioning mode goes unnoticed until UpdatePlacement.
TEST_F(OGLlabelModel, UnknownModesRaise) {
  TOGLlabelInfo info = TextInfo("x");
  info.ContentMode = 2;
  EXPECT_EQ(ExceptionMessage([&] { TOGLlabelModel label(OGLRenderSchemeShader, info); }),
            "Unknown label content mode.");
  info.ContentMode = 0;
  info.PositioningMode = 2;
  TOGLlabelModel label(OGLRenderSchemeShader, info);
  auto state = OrthoState(200, 150, 800, 600);
  EXPECT_EQ(ExceptionMessage([&] { label.UpdatePlacement(*state); }),
            "Unknown positioning mode.");
}

TEST_F(OGLlabelModel, AHugeTextGetsNoTextureBeyondTheDriversLimit) {
  // A measured width of a million pixels must be cut to the largest texture size, both for the
  // label and for the texture behind it.
  TTestTextureManager::TextWidth = 1000000;
  TOGLlabelModel label(OGLRenderSchemeShader, TextInfo(std::string(100000, 'W')));
  EXPECT_EQ(label.GetLabelWidth(), TOGLtextureManager::GetMaxTextureSize());
  int32_t width = 0, height = 0;
  TOGLtextureManager::GetImageSize(label.GetDrawable(0)->GetTextureName(), width, height);
  EXPECT_LE(width, TOGLtextureManager::GetMaxTextureSize());
}

}  // namespace
