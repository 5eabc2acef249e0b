// The GLSL program sets of the shader engines, built from the sources in resources/glsl:
// the nine programs of the standard engine's scene, the background gradient, the picking
// program and the two programs of the shadow engine.
#pragma once

#include "render/OGLshader.h"

// 0 opaque, 1 transparent, 2 opaque with edges, 3 transparent with edges (the wireframe
// geometry stage), 4 composite, 5 antialiasing resolve, 6 selection rectangle, 7 selection
// disc (the full-screen quad), 8 opaque in one colour (no clip plane, cap, texture, vertex or
// back colours: the opaque stage's pixels from a lighter vertex stage).
class TOGLshaderEnhanced : public TOGLshader {
public:
  TOGLshaderEnhanced();
};

class TOGLshaderBackgroundGradient : public TOGLshader {
public:
  TOGLshaderBackgroundGradient();
};

class TOGLshaderPicking : public TOGLshader {
public:
  TOGLshaderPicking();
};

// 0 depth, 1 lit; the third entry stays 0.
class TOGLshaderPretty : public TOGLshader {
public:
  TOGLshaderPretty();
};
