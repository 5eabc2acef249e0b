// Opaque stage: draws the fragments of full alpha that no clip plane removes. With WIREFRAME
// defined (the wireframe program) it also blends the edge colour over the fragments near an
// edge and writes the edge antialiasing offset.

layout(location = 0) out vec4 outCol;
// Pixels of surfaces without edge information keep the "no edge" offset of the cleared target.
layout(location = 1) out vec2 offset;

#ifdef WIREFRAME
subroutine vec3 CalcFragWfColSubr(vec3 c);
subroutine uniform CalcFragWfColSubr calcFragWfCol;
subroutine(CalcFragWfColSubr) vec3 calcFragWfCol_disabled(vec3 c) {
  return c;
}
subroutine(CalcFragWfColSubr) vec3 calcFragWfCol_enabled(vec3 c) {
  float e = min(3.0, min(dist.x, min(dist.y, dist.z)));
  float v = exp2(-2.0 * e * e);
  return v * wfCol + (1.0 - v) * c;
}
#endif

subroutine void CheckFragSubr(vec4 m);
subroutine uniform CheckFragSubr checkFrag;
subroutine(CheckFragSubr) void checkFrag_clipDisabled(vec4 m) {
  if (m.a < 0.997) discard;
}
subroutine(CheckFragSubr) void checkFrag_clipEnabled(vec4 m) {
  for (int i = 0; i < 8; ++i)
    if (isCutAway(i)) discard;
}

subroutine vec3 CalcFragColSubr(vec4 m);
subroutine uniform CalcFragColSubr calcFragCol;
subroutine(CalcFragColSubr) vec3 calcFragCol_lightDisabled(vec4 m) {
  return gl_FrontFacing ? m.rgb : matl.bAmbDiff;
}
subroutine(CalcFragColSubr) vec3 calcFragCol_lightEnabled(vec4 m) {
  return dirLighting(geom.vPos, geom.n, m.rgb, matl.bAmbDiff, matl.spec, matlShininess);
}

subroutine vec3 CalcClipContourColSubr(vec3 c);
subroutine uniform CalcClipContourColSubr calcClipContourCol;
subroutine(CalcClipContourColSubr) vec3 calcClipContourCol_disabled(vec3 c) {
  return c;
}
subroutine(CalcClipContourColSubr) vec3 calcClipContourCol_enabled(vec3 c) {
#ifdef WIREFRAME
  vec4 contour = contourColour(false, 5.0);
#else
  vec4 contour = contourColour(true, 2.5);
#endif
  return contour.a * contour.rgb + (1.0 - contour.a) * c;
}

void main() {
  vec4 m = calcMatlAmbDiff();
  checkFrag(m);
  vec3 c = calcFragCol(m);
#ifdef WIREFRAME
  c = calcFragWfCol(c);
#endif
  c = calcClipContourCol(c);
  outCol = vec4(c, 1.0);
#ifdef WIREFRAME
  offset = aa();
#else
  offset = vec2(0.5);
#endif
}
