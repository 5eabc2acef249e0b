// Markings drawn by a real driver: the immediate-mode calls, GLU's sphere included, are
// accepted, and what they draw shows.
#include "measure/MeshMarkingKinds.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "tests/render_gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ogl;

namespace {

const std::vector<uint8_t> White = {255, 255, 255, 255};

std::unique_ptr<TMeshMarking_MeshObjectAnchor> At(TVector3f position) {
  return std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID::CreateNew(), TVector3f{0, 0, 1},
                                                         position);
}

void StartFrame() {
  glUseProgram(0);
  glViewport(0, 0, TGLTestContext::Width, TGLTestContext::Height);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_TEXTURE_2D})
    glDisable(cap);
}

}  // namespace

TEST(MarkingDrawing, SphereAndDistanceShowWithoutErrors) {
  KORVANE_REQUIRE_GL();
  TGLErrorWatch errors;
  StartFrame();
  // A ball of radius 0.5 about the origin, and a distance along the middle of pixel row 224.
  TMeshMarking_Sphere sphere(At({0.5f, 0, 0}), At({0, 0.5f, 0}), At({-0.5f, 0, 0}),
                             At({0, 0, 0.5f}));
  sphere.LineColor = 0x000000FF;
  sphere.Recalculate();
  ASSERT_FLOAT_EQ(0.5f, sphere.Radius);
  sphere.Draw(0.05f);
  TMeshMarking_Distance_PointPoint distance(At({-0.9f, 0.7539f, 0}), At({0.9f, 0.7539f, 0}));
  distance.LineColor = 0x00FF0000;
  distance.Recalculate();
  distance.Draw(0.05f);
  sphere.DrawAnchorPoints();
  glFinish();
  EXPECT_EQ(std::vector<std::string>{}, errors.Errors());

  // Inside the ball, off its circles: only the translucent GLU sphere covers it.
  const std::vector<uint8_t> ball = ReadBackPixel(160, 160);
  EXPECT_NE(White, ball);
  EXPECT_GT(ball[0], ball[2]);  // reddish
  // The distance's line in blue (0x00BBGGRR), a quarter of the height below the top.
  const std::vector<uint8_t> line = ReadBackPixel(TGLTestContext::Width / 2,
                                                  TGLTestContext::Height * 7 / 8);
  EXPECT_EQ(0, line[0]);
  EXPECT_EQ(255, line[2]);
  // Far from both: untouched.
  EXPECT_EQ(White, ReadBackPixel(10, 10));
}
