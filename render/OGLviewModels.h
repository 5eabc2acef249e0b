// The models of the 3D view that the engines recognise by class: the coordinate axes (drawn by
// their own routine in the overlay pass and pickable as triangles), the length ruler (own
// routine in the overlay pass) and the shearing display (pickable as triangles). The 3D view
// derives its models from these; platform and marker models are plain models with a line style.
#pragma once

#include "render/OGLmodel.h"

class TOGLcoordsystemModel : public TOGLmodel, public IOGLlineStyle {
public:
  using TOGLmodel::TOGLmodel;
};

class TOGLRulerModel : public TOGLmodel {
public:
  using TOGLmodel::TOGLmodel;
};

class TOGLShearingModel : public TOGLmodel {
public:
  using TOGLmodel::TOGLmodel;
};
