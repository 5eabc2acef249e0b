#version 330
#extension GL_ARB_shader_subroutine : enable
// Opaque stage for surfaces in one colour: the colours the scene stages interpolate are the
// same at every vertex here, so they are taken from the uniforms, computed as the scene vertex
// stage computes them. The pixels equal those of the opaque scene stage.

in PlainGeometry {
  smooth vec3 vPos;
  smooth vec3 n;
} geom;

uniform vec4 uniFCol;
uniform vec3 uniBCol;
uniform float bColEnabled;
uniform vec3 matlSpec;
uniform int matlShininess;
uniform vec3 ltDir;
uniform vec3 ltAmb;
uniform vec3 ltDiff;
uniform vec3 ltSpec;

layout(location = 0) out vec4 outCol;
layout(location = 1) out vec2 offset;

vec3 dirLighting(vec3 pos, vec3 n, vec3 fMatlAmbDiff, vec3 bMatlAmbDiff, vec3 matlSpec,
                 int matlShininess);

subroutine vec3 CalcFragColSubr(vec3 front, vec3 back);
subroutine uniform CalcFragColSubr calcFragCol;
subroutine(CalcFragColSubr) vec3 calcFragCol_lightDisabled(vec3 front, vec3 back) {
  return gl_FrontFacing ? front : back;
}
subroutine(CalcFragColSubr) vec3 calcFragCol_lightEnabled(vec3 front, vec3 back) {
  return dirLighting(geom.vPos, geom.n, front, back, matlSpec, matlShininess);
}

void main() {
  if (uniFCol.a < 0.997) discard;
  vec3 back = mix(uniFCol.rgb, uniBCol, bColEnabled);
  outCol = vec4(calcFragCol(uniFCol.rgb, back), 1.0);
  offset = vec2(0.5);
}
