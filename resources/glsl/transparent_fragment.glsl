// Transparent stage: accumulates the translucent fragments (Σ αc, Σ α and the layer count),
// and the cut-away part of a clipped model at its clipped-section alpha. With WIREFRAME defined
// (the transparent wireframe program) it also blends the edge colour near edges.

uniform float clippedSectionAlpha;
layout(location = 0) out vec4 colSum;
layout(location = 1) out float colCount;

#ifdef WIREFRAME
// Declared for the draw-buffer layout of the opaque wireframe stage; nothing is written to it.
layout(location = 2) out vec2 offset;

subroutine vec4 CalcFragWfColSubr(vec4 c);
subroutine uniform CalcFragWfColSubr calcFragWfCol;
subroutine(CalcFragWfColSubr) vec4 calcFragWfCol_disabled(vec4 c) {
  return c;
}
subroutine(CalcFragWfColSubr) vec4 calcFragWfCol_enabled(vec4 c) {
  float e = min(3.0, min(dist.x, min(dist.y, dist.z)));
  float v = exp2(-2.0 * e * e);
  return vec4(v * wfCol + (1.0 - v) * c.rgb, c.a);
}
#endif

subroutine vec4 CheckFragSubr(vec4 c);
subroutine uniform CheckFragSubr checkFrag;
subroutine(CheckFragSubr) vec4 checkFrag_clipDisabled(vec4 c) {
#ifdef WIREFRAME
  if (c.a < 0.003 || c.a >= 0.997) discard;
#else
  if (c.a < 0.003 || c.a > 0.997) discard;
#endif
  return c;
}
subroutine(CheckFragSubr) vec4 checkFrag_clipEnabled(vec4 c) {
  bool cut = false;
  for (int i = 0; i < 8 && !cut; ++i) cut = isCutAway(i);
  if (!cut) discard;
  return vec4(c.rgb, clippedSectionAlpha);
}

subroutine vec4 CalcFragColSubr(vec4 c);
subroutine uniform CalcFragColSubr calcFragCol;
subroutine(CalcFragColSubr) vec4 calcFragCol_lightDisabled(vec4 c) {
  return c;
}
subroutine(CalcFragColSubr) vec4 calcFragCol_lightEnabled(vec4 c) {
  return vec4(dirLighting(geom.vPos, geom.n, c.rgb, c.rgb, matl.spec, matlShininess), c.a);
}

subroutine vec4 CalcClipContourColSubr(vec4 c);
subroutine uniform CalcClipContourColSubr calcClipContourCol;
subroutine(CalcClipContourColSubr) vec4 calcClipContourCol_disabled(vec4 c) {
  return c;
}
subroutine(CalcClipContourColSubr) vec4 calcClipContourCol_enabled(vec4 c) {
  vec4 contour = contourColour(true, 2.5);
  vec4 r = contour + (1.0 - contour.a) * c;
  if (r.a < 0.003) discard;
  return r;
}

void main() {
  vec4 c = calcMatlAmbDiff();
  c = checkFrag(c);
  c = calcFragCol(c);
#ifdef WIREFRAME
  c = calcFragWfCol(c);
#endif
  c = calcClipContourCol(c);
  colSum = vec4(c.rgb * c.a, c.a);
  colCount = 1.0;
}
