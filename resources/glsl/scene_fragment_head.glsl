#version 330
#extension GL_ARB_shader_subroutine : enable
// What the four scene fragment stages share: the interpolated material, position and clip
// distances, the light and cap uniforms, and the functions appended after each stage.

in Geometry {
  smooth vec3 vPos;
  smooth vec3 n;
} geom;

in Material {
  smooth vec4 fAmbDiff;
  smooth vec3 bAmbDiff;
  smooth vec3 spec;
  smooth vec2 texCoord;
} matl;

in ClipDistances {
  smooth vec4 low;
  smooth vec4 high;
} clip;

uniform int matlShininess;
uniform sampler2D colTex;
uniform bool lightOn;
uniform vec3 ltDir;
uniform vec3 ltAmb;
uniform vec3 ltDiff;
uniform vec3 ltSpec;
uniform int clipPlanesHalfspace[8];
uniform vec3 clipPlanesColor[8];
uniform bool clipContoursEnabled[8];
uniform float clipContourWidth;

vec3 dirLighting(vec3 pos, vec3 n, vec3 fMatlAmbDiff, vec3 bMatlAmbDiff, vec3 matlSpec,
                 int matlShininess);
vec2 calcGBAA(vec3 mdd, int md);

subroutine vec4 CalcMatlAmbDiffSubr();
subroutine uniform CalcMatlAmbDiffSubr calcMatlAmbDiff;
subroutine(CalcMatlAmbDiffSubr) vec4 calcMatlAmbDiff_texDisabled() {
  return matl.fAmbDiff;
}
subroutine(CalcMatlAmbDiffSubr) vec4 calcMatlAmbDiff_texEnabled() {
  return matl.fAmbDiff * texture(colTex, matl.texCoord);
}

float clipDistance(int i) {
  return i < 4 ? clip.low[i] : clip.high[i - 4];
}

// The fragment lies on the removed side of plane i, or the plane removes the whole model.
bool isCutAway(int i) {
  int halfspace = clipPlanesHalfspace[i];
  return halfspace == 3 || ((halfspace == 1 || halfspace == 2) && clipDistance(i) < 0.0);
}

// Colour bands around the cuts: the weighted cap colours and the largest weight, for t_i the
// distance to plane i in contour widths (capped at limit).
vec4 contourColour(bool absolute, float limit) {
  vec3 sum = vec3(0.0);
  float u = 0.0;
  for (int i = 0; i < 8; ++i) {
    if (!clipContoursEnabled[i]) continue;
    float d = clipDistance(i) / clipContourWidth;
    float t = min(limit, absolute ? abs(d) : d);
    float w = exp2(-2.0 * t * t);
    sum += w * clipPlanesColor[i];
    u = max(u, w);
  }
  return vec4(sum, u);
}
