#version 330
// Scene vertex stage for surfaces drawn in one colour, with no clip plane, cap or texture: only
// the eye-space position and normal go on to the fragment stage. A software renderer's vertex
// work grows with the values each vertex hands on, and the scene stage hands on 26 of them.

layout(location = 0) in vec3 vxPos;
layout(location = 1) in vec3 vxNormal;

uniform mat4 modelView;
uniform mat4 modelViewProj;

out PlainGeometry {
  smooth vec3 vPos;
  smooth vec3 n;
} geom;

void main() {
  vec4 h = vec4(vxPos, 1.0);
  gl_Position = modelViewProj * h;
  vec4 pos = modelView * h;
  geom.vPos = pos.xyz;
  geom.n = normalize(transpose(inverse(mat3(modelView))) * vxNormal);
}
