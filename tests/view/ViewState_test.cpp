/*
 * Checks how TViewState carries a camera to and from XML, another TViewState and a TOGLstate. The
 * object holds two cameras: the look-at values with zoom and orthographic bounds, and the Simple
 * values with the NeverStored flag. The transfers tested here move the first and leave the second
 * as constructed. Most tests therefore start from SampleCamera and end with ExpectSameLookAt for
 * what must arrive and ExpectConstructedSimpleCamera for what must not.
 */
#include "view/ViewState.h"

#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "render/OGLstate.h"

#include <gtest/gtest.h>

namespace {

// A camera whose values all differ and are exact in single precision.
TViewState SampleCamera() {
  // Opposite bounds differ in size as well as in sign, for example -40 and 41. A swapped pair or a
  // lost sign therefore shows up as a mismatch. The Simple values stay as constructed, and tests
  // that need others set them afterwards.
  TViewState state;
  const double eye[3] = {1.5, -2.25, 300};
  const double center[3] = {0.5, 4, -8};
  const double up[3] = {0, 0.25, 1};
  for (int i = 0; i < 3; ++i) {
    state.Eye[i] = eye[i];
    state.Center[i] = center[i];
    state.Up[i] = up[i];
  }
  state.Zoom = 3.5;
  state.OrthoLeft = -40;
  state.OrthoRight = 41;
  state.OrthoBottom = -30;
  state.OrthoTop = 31;
  state.OrthoNear = 0.125;
  state.OrthoFar = 500;
  return state;
}

// Compares with exact equality, which works because the sample values survive a pass through float
// unchanged. The Simple values and NeverStored are left out on purpose, since the transfers do not
// carry them.
void ExpectSameLookAt(const TViewState& a, const TViewState& b) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.Eye[i], b.Eye[i]) << i;
    EXPECT_EQ(a.Center[i], b.Center[i]) << i;
    EXPECT_EQ(a.Up[i], b.Up[i]) << i;
  }
  EXPECT_EQ(a.Zoom, b.Zoom);
  EXPECT_EQ(a.OrthoLeft, b.OrthoLeft);
  EXPECT_EQ(a.OrthoRight, b.OrthoRight);
  EXPECT_EQ(a.OrthoBottom, b.OrthoBottom);
  EXPECT_EQ(a.OrthoTop, b.OrthoTop);
  EXPECT_EQ(a.OrthoNear, b.OrthoNear);
  EXPECT_EQ(a.OrthoFar, b.OrthoFar);
}

void ExpectConstructedSimpleCamera(const TViewState& state) {
  EXPECT_EQ(state.SimpleZoom, 100.0f);
  EXPECT_EQ(TMMatrix::Distance(state.SimpleMatrix, TMMatrix()), 0.0f);
  EXPECT_EQ(state.SimpleCenter.GetX(), 0.0f);
  EXPECT_EQ(state.SimpleCenter.GetY(), 0.0f);
  EXPECT_EQ(state.SimpleCenter.GetZ(), 0.0f);
  EXPECT_TRUE(state.NeverStored);
}

}  // namespace

TEST(ViewState, ConstructionGivesZeroLookAtAndDefaultSimpleCamera) {
  TViewState state;
  ExpectSameLookAt(state, TViewState());
  EXPECT_EQ(state.Zoom, 0.0);
  EXPECT_EQ(state.Eye[2], 0.0);
  ExpectConstructedSimpleCamera(state);
}

TEST(ViewState, XmlRoundTripKeepsTheTenValuesAndNotTheSimpleCamera) {
  TViewState state = SampleCamera();
  // These three are changed before saving so that a leak into the XML would be noticed: the state
  // read back must still have zoom 100, centre x 0 and NeverStored true.
  state.SimpleZoom = 7;
  state.SimpleCenter.SetX(3);
  state.NeverStored = false;
  TXMLNode node;
  state.SaveToXML(node);

  const char* const order[] = {"eye", "center", "up", "zoom", "ortho_bottom", "ortho_top",
                               "ortho_left", "ortho_right", "ortho_near", "ortho_far"};
  // An ASSERT, because the loop below takes children by index and must not run past a shorter
  // list.
  ASSERT_EQ(node.GetChildCount(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(node.GetChild(i)->Name, order[i]);

  TViewState read;
  ASSERT_TRUE(read.LoadFromXML(node));
  ExpectSameLookAt(read, state);
  ExpectConstructedSimpleCamera(read);
}

TEST(ViewState, IncompleteNodes) {
  struct Case {
    const char* missing;
    bool raises;  // false: nothing is read
  };
  // The first four children are looked for before anything is taken over, and a gap there makes
  // LoadFromXML return false. The two orthographic bounds tried here raise instead when they are
  // missing.
  const Case cases[] = {
      {"eye", false},          {"center", false},       {"up", false},
      {"zoom", false},         {"ortho_bottom", true},  {"ortho_far", true},
  };
  for (const Case& c : cases) {
    TXMLNode full;
    SampleCamera().SaveToXML(full);
    TXMLNode node;
    node.Name = "camera";
    for (int i = 0; i < full.GetChildCount(); ++i)
      if (full.GetChild(i)->Name != c.missing) node.AddChild("x")->Assign(*full.GetChild(i));

    // 4 and 9 differ both from the constructed zeros and from the sample's 1.5 and 3.5, so finding
    // them again proves that the state was not touched.
    TViewState state;
    state.Eye[0] = 4;
    state.Zoom = 9;
    if (c.raises) {
      try {
        state.LoadFromXML(node);
        ADD_FAILURE() << c.missing;
      } catch (const EKorvane& e) {
        EXPECT_EQ(std::string(e.what()), std::string("Value ") + c.missing + " not found");
      }
    } else {
      EXPECT_FALSE(state.LoadFromXML(node)) << c.missing;
      EXPECT_EQ(state.Eye[0], 4.0) << c.missing;
      EXPECT_EQ(state.Zoom, 9.0) << c.missing;
      // The sample has 1 here. When just the zoom is missing, "up" is present in the node and
      // still must not be taken over, so a refused load is all or nothing.
      EXPECT_EQ(state.Up[2], 0.0) << c.missing;
    }
  }
}

TEST(ViewState, AssignCopiesTheLookAtCameraOnly) {
  TViewState source = SampleCamera();
  source.SimpleZoom = 12;
  source.SimpleMatrix.SetField(0, 3, 5);
  source.SimpleCenter.SetZ(2);
  source.NeverStored = false;

  TViewState target;
  target.Assign(source);
  ExpectSameLookAt(target, source);
  ExpectConstructedSimpleCamera(target);
}

TEST(ViewState, OGLStateRoundTrip) {
  const TViewState state = SampleCamera();
  TOGLstate gl;
  // Cleared first so that the flags checked below can come from ApplyToOGLState alone. Both are
  // needed, as the camera changes the view and the projection.
  gl.ClearChangeFlags();
  state.ApplyToOGLState(gl);
  EXPECT_NE(gl.ChangeFlags & OGLStateView, 0u);
  EXPECT_NE(gl.ChangeFlags & OGLStateProjection, 0u);
  EXPECT_EQ(gl.Zoom, 3.5);
  EXPECT_EQ(gl.OrthoTop, 31.0);
  EXPECT_EQ(gl.OrthoNear, 0.125);

  TViewState back;
  back.AssignFromOGLState(gl);
  ExpectSameLookAt(back, state);
  ExpectConstructedSimpleCamera(back);
}

TEST(ViewState, AssignFromOGLStateTakesTheTransformedCamera) {
  TOGLstate gl;
  gl.SetLookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
  gl.ApplyEyeTransform(OGLTranslationMatrix({1, 2, 3}));
  TViewState state;
  state.AssignFromOGLState(gl);
  // The translation is added to the eye: (0, 0, 10) + (1, 2, 3) = (1, 2, 13). The up vector is a
  // direction and does not shift, and the centre stays at the origin.
  const double eye[3] = {1, 2, 13};
  const double up[3] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(state.Eye[i], eye[i]) << i;
    EXPECT_EQ(state.Up[i], up[i]) << i;
    EXPECT_EQ(state.Center[i], 0.0) << i;
  }
}
