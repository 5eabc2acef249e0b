// The edge-drawing variants of the scene fragment stages: distances to the triangle's edges
// from the wireframe stage, the edge colour and the edge antialiasing offset.
#define WIREFRAME

noperspective in vec3 dist;
noperspective in vec3 mdd;
flat in int md;
uniform vec3 wfCol;

subroutine vec2 AntialiasingSubr();
subroutine uniform AntialiasingSubr aa;
subroutine(AntialiasingSubr) vec2 aa_disabled() {
  return vec2(0.0);
}
subroutine(AntialiasingSubr) vec2 aa_GBAA() {
  return calcGBAA(mdd, md);
}
