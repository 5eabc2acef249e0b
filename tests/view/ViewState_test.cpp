#include "view/ViewState.h"

#include "foundation/XmlNode.h"

#include <gtest/gtest.h>

TEST(ViewState, XmlRoundTripAndIncompleteNodes) {
  TViewState state;
  state.Eye[0] = 1.5;
  state.Center[1] = -2.25;
  state.Up[2] = 1;
  state.Zoom = 3.5;
  state.OrthoLeft = -40;
  state.OrthoRight = 40;
  state.OrthoBottom = -30;
  state.OrthoTop = 30;
  state.OrthoFar = 500;
  TXMLNode node;
  state.SaveToXML(node);

  TViewState read;
  ASSERT_TRUE(read.LoadFromXML(node));
  EXPECT_EQ(read.Eye[0], 1.5);
  EXPECT_EQ(read.Center[1], -2.25);
  EXPECT_EQ(read.Up[2], 1.0);
  EXPECT_EQ(read.Zoom, 3.5);
  EXPECT_EQ(read.OrthoLeft, -40.0);
  EXPECT_EQ(read.OrthoTop, 30.0);
  EXPECT_EQ(read.OrthoFar, 500.0);

  // Without "zoom" nothing is read, although eye, center and up are there.
  TXMLNode partial;
  partial.WriteVector("eye", 9, 9, 9);
  partial.WriteVector("center", 9, 9, 9);
  partial.WriteVector("up", 9, 9, 9);
  TViewState untouched;
  untouched.Eye[0] = 4;
  EXPECT_FALSE(untouched.LoadFromXML(partial));
  EXPECT_EQ(untouched.Eye[0], 4.0);
}
