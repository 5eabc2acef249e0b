#version 330
// The four-colour background quad.

layout(location = 0) in vec2 vxPos;
layout(location = 1) in vec4 vxColor;
uniform mat4 modelViewProjMatrix;
centroid out vec4 color;

void main() {
  gl_Position = modelViewProjMatrix * vec4(vxPos, 0.0, 1.0);
  color = vxColor / 255.0;
}
