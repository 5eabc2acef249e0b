#version 330
// Shadow engine, depth pass: the scene as the light sees it.

layout(location = 0) in vec3 vxPos;
uniform mat4 modelViewProj;

void main() {
  gl_Position = modelViewProj * vec4(vxPos, 1.0);
}
