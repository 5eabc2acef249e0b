#version 330

centroid in vec4 color;
layout(location = 0) out vec4 fragColor;

void main() {
  fragColor = color;
}
