#version 330
// The full-screen quad of the composite, resolve and selection programs.

layout(location = 0) in vec2 vxPos;
uniform mat4 modelViewProj;

void main() {
  gl_Position = modelViewProj * vec4(vxPos, 0.0, 1.0);
}
