#version 330
#extension GL_ARB_shader_subroutine : enable
// Scene vertex stage of the standard shader engine: material colours, eye-space position and
// normal, and the distances to the model's eight clip planes. The engine draws with hardware
// clipping off, so the distances travel as two vec4 varyings for the fragment stage to test.

layout(location = 0) in vec3 vxPos;
layout(location = 1) in vec3 vxNormal;
layout(location = 2) in vec4 vxCol;
layout(location = 3) in vec2 vxTexCoord;
layout(location = 4) in vec3 vxSecCol;

uniform mat4 modelToWorld;
uniform mat4 modelView;
uniform mat4 modelViewProj;
uniform vec4 uniFCol;
uniform vec3 uniBCol;
uniform float useFColAttrib;
uniform float bColEnabled;
uniform float useBColAttrib;
uniform vec3 matlSpec;

out Geometry {
  smooth vec3 vPos;
  smooth vec3 n;
} geom;

out Material {
  smooth vec4 fAmbDiff;
  smooth vec3 bAmbDiff;
  smooth vec3 spec;
  smooth vec2 texCoord;
} matl;

out ClipDistances {
  smooth vec4 low;
  smooth vec4 high;
} clip;

float clipPlaneDistance(int i, vec4 h);

subroutine void CalcClipDistSubr(vec4 h, out float d[8]);
subroutine uniform CalcClipDistSubr calcClipDist;

subroutine(CalcClipDistSubr) void calcClipDist_disabled(vec4 h, out float d[8]) {
  for (int i = 0; i < 8; ++i) d[i] = 0.0;
}

subroutine(CalcClipDistSubr) void calcClipDist_enabled(vec4 h, out float d[8]) {
  for (int i = 0; i < 8; ++i) d[i] = clipPlaneDistance(i, h);
}

void main() {
  vec4 h = vec4(vxPos, 1.0);
  gl_Position = modelViewProj * h;
  vec4 pos = modelView * h;
  matl.fAmbDiff = mix(uniFCol, vxCol / 255.0, useFColAttrib);
  vec3 c = mix(matl.fAmbDiff.rgb, uniBCol, bColEnabled);
  matl.bAmbDiff = mix(c, vxSecCol / 255.0, useBColAttrib);
  matl.spec = matlSpec;
  matl.texCoord = vxTexCoord;
  geom.vPos = pos.xyz;
  geom.n = normalize(transpose(inverse(mat3(modelView))) * vxNormal);
  float d[8];
  calcClipDist(h, d);
  clip.low = vec4(d[0], d[1], d[2], d[3]);
  clip.high = vec4(d[4], d[5], d[6], d[7]);
}
