
// The eight clip planes of a model, appended to the vertex stages that declare modelToWorld
// and modelView: each plane in its space (0 the vertex's own, 1 the scene, 2 the eye), with
// half-space 1 keeping the positive side, 2 the negative one, 3 nothing.
uniform vec4 clipPlanesHNF[8];
uniform int clipPlanesSpace[8];
uniform int clipPlanesHalfspace[8];

// The signed distance of the vertex to plane i, positive on the side the plane keeps.
float clipPlaneDistance(int i, vec4 h) {
  int space = clipPlanesSpace[i];
  float v = 0.0;
  if (space == 0)
    v = dot(clipPlanesHNF[i], h);
  else if (space == 1)
    v = dot(clipPlanesHNF[i], modelToWorld * h);
  else if (space == 2)
    v = dot(clipPlanesHNF[i], modelView * h);
  return clipPlanesHalfspace[i] == 2 ? -v : v;
}

bool clipPlaneRemovesAll(int i) {
  return clipPlanesHalfspace[i] == 3;
}
