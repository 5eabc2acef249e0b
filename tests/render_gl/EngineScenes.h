// Views and small models for the engine tests in a real context: a view down -z onto the
// origin of the test window, quads, cubes and lines in either render scheme.
#pragma once

#include "GLTestContext.h"

#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLtriangleModel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace enginescenes {

using TRGBA = std::vector<uint8_t>;

// One pixel is pixelSize scene units; the eye at z = 100, depth range 0 … 200.
std::unique_ptr<TOGLstate> MakeState(double pixelSize = 1,
                                     int32_t width = TGLTestContext::Width,
                                     int32_t height = TGLTestContext::Height);

// The iso camera on the centre (50, 50, 0) of a 100 x 100 platform, 200 units across.
std::unique_ptr<TOGLstate> IsoView();

// The rectangle x0 … x1, y0 … y1 at height z, facing +z, as two triangles of one id.
std::unique_ptr<TOGLtriangleModel> Quad(TOGLrenderScheme scheme, float x0, float y0, float x1,
                                        float y1, float z = 0, int32_t id = 1);
// An unlit quad of one colour.
std::unique_ptr<TOGLtriangleModel> FlatQuad(TOGLrenderScheme scheme, float x0, float y0,
                                            float x1, float y1, float z,
                                            const TOGLcolor4f& color);
// An axis-aligned cube of half size s with outward faces, face ids 0 … 11.
std::unique_ptr<TOGLmeshModel> Cube(TOGLrenderScheme scheme, float s);

// The three channels of a pixel within the tolerance of the expected ones.
bool Near(const TRGBA& actual, const TRGBA& expected, int tolerance);

}  // namespace enginescenes
