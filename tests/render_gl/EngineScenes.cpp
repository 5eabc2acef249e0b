/*
 * Builds the cameras and small models that the engine tests draw in a real context, and compares
 * the pixels they get back. Each builder returns a new object that the caller owns, and nothing is
 * shared between calls. The models take the render scheme as an argument, so one scene can be
 * drawn in either.
 */
#include "EngineScenes.h"

#include "tests/common/TestMeshes.h"

#include <cstdlib>

namespace enginescenes {

std::unique_ptr<TOGLstate> MakeState(double pixelSize, int32_t width, int32_t height) {
  auto state = std::make_unique<TOGLstate>();
  state->SetViewport(0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  state->SetLookAt({0, 0, 100}, {0, 0, 0}, {0, 1, 0});
  // 256 pixels at 0.5 units each give a half width of 64, so x runs from -64 to 64.
  double halfWidth = width / 2.0 * pixelSize, halfHeight = height / 2.0 * pixelSize;
  state->SetOrthoLeft(-halfWidth);
  state->SetOrthoRight(halfWidth);
  state->SetOrthoBottom(-halfHeight);
  state->SetOrthoTop(halfHeight);
  state->SetOrthoNear(0);
  state->SetOrthoFar(200);
  return state;
}

std::unique_ptr<TOGLstate> IsoView() {
  auto state = std::make_unique<TOGLstate>();
  state->SetViewport(0, 0, TGLTestContext::Width, TGLTestContext::Height);
  // The eye is 200 units from the centre along each axis, about 346 in all, well inside the depth
  // range 1 … 800.
  state->SetLookAt({50 - 200, 50 - 200, 200}, {50, 50, 0}, {0, 0, 1});
  state->SetOrthoLeft(-100);
  state->SetOrthoRight(100);
  state->SetOrthoBottom(-100);
  state->SetOrthoTop(100);
  state->SetOrthoNear(1);
  state->SetOrthoFar(800);
  state->SetZoom(1);
  return state;
}

std::unique_ptr<TOGLtriangleModel> Quad(TOGLrenderScheme scheme, float x0, float y0, float x1,
                                        float y1, float z, int32_t id) {
  TOGLtriangleContainer c;
  TOGLtriangle t;
  t.Id = id;
  t.Corners[0] = {x0, y0, z};
  t.Corners[1] = {x1, y0, z};
  t.Corners[2] = {x1, y1, z};
  t.Normals[0] = t.Normals[1] = t.Normals[2] = {0, 0, 1};
  c.AddTriangle(t);
  // Corner 0, the normals and the id stay from the first triangle. Both run counterclockwise seen
  // from +z as long as x0 < x1 and y0 < y1.
  t.Corners[1] = {x1, y1, z};
  t.Corners[2] = {x0, y1, z};
  c.AddTriangle(t);
  return std::make_unique<TOGLtriangleModel>(scheme, OGLLoadNormals | OGLLoadSecondaryColors, c);
}

std::unique_ptr<TOGLtriangleModel> FlatQuad(TOGLrenderScheme scheme, float x0, float y0,
                                            float x1, float y1, float z,
                                            const TOGLcolor4f& color) {
  auto quad = Quad(scheme, x0, y0, x1, y1, z);
  quad->SetColor(color);
  quad->SetLightingEnabled(false);
  return quad;
}

std::unique_ptr<TOGLmeshModel> Cube(TOGLrenderScheme scheme, float s) {
  // Two faces per side, in the order -z, +z, -y, +y, -x, +x: face ids 2 and 3 are the top.
  auto mesh = testmeshes::MakeMesh(
      {{-s, -s, -s}, {s, -s, -s}, {s, s, -s}, {-s, s, -s}, {-s, -s, s}, {s, -s, s}, {s, s, s},
       {-s, s, s}},
      {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {3, 7, 6}, {3, 6, 2},
       {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}});
  return std::make_unique<TOGLmeshModel>(scheme, OGLLoadNormals | OGLLoadSecondaryColors, *mesh);
}

bool Near(const TRGBA& actual, const TRGBA& expected, int tolerance) {
  // Alpha is left out. The bytes are subtracted as int, so 10 - 12 is -2 and does not wrap.
  for (size_t i = 0; i < 3; ++i)
    if (std::abs(actual[i] - expected[i]) > tolerance) return false;
  return true;
}

}  // namespace enginescenes
