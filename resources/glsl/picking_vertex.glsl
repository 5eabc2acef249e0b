#version 330
#extension GL_ARB_shader_subroutine : enable
// Picking: every primitive carries an identifier (its element's, or the model's) into an
// integer target. Clipping uses the hardware clip distances.

layout(location = 0) in vec3 vxPos;
layout(location = 2) in vec4 vxCol;
layout(location = 5) in int vxId;

uniform vec4 uniFCol;
uniform float useFColAttrib;
uniform mat4 modelToWorld;
uniform mat4 modelView;
uniform mat4 modelViewProj;
uniform int modelId;

out float gl_ClipDistance[8];
flat out int id;
smooth out vec4 fCol;

subroutine int GetPickIdSubr();
subroutine uniform GetPickIdSubr getPickId;
subroutine(GetPickIdSubr) int getPickId_in() {
  return vxId;
}
subroutine(GetPickIdSubr) int getPickId_modelId() {
  return modelId;
}

float clipPlaneDistance(int i, vec4 h);
bool clipPlaneRemovesAll(int i);

subroutine void CalcClipDistSubr(vec4 h, out float d[8]);
subroutine uniform CalcClipDistSubr calcClipDist;

subroutine(CalcClipDistSubr) void calcClipDist_disabled(vec4 h, out float d[8]) {
  for (int i = 0; i < 8; ++i) d[i] = 0.0;
}

// A plane that removes the whole model puts every vertex on its removed side.
subroutine(CalcClipDistSubr) void calcClipDist_enabled(vec4 h, out float d[8]) {
  for (int i = 0; i < 8; ++i) d[i] = clipPlaneRemovesAll(i) ? -1.0 : clipPlaneDistance(i, h);
}

void main() {
  vec4 h = vec4(vxPos, 1.0);
  gl_Position = modelViewProj * h;
  float d[8];
  calcClipDist(h, d);
  for (int i = 0; i < 8; ++i) gl_ClipDistance[i] = d[i];
  id = getPickId();
  fCol = mix(uniFCol, vxCol / 255.0, useFColAttrib);
}
