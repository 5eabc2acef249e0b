#version 330
// Weighted-average transparency: the n translucent layers of a pixel become n layers of their
// average colour and opacity over the opaque colour.

uniform sampler2DRect colTex0;
uniform sampler2DRect colTex1;
uniform sampler2DRect colTex2;
layout(location = 0) out vec4 fragCol;

void main() {
  vec4 opaque = texture(colTex0, gl_FragCoord.xy);
  float n = texture(colTex2, gl_FragCoord.xy).r;
  if (n == 0.0) {
    fragCol = opaque;
    return;
  }
  vec4 sum = texture(colTex1, gl_FragCoord.xy);
  float alpha = sum.a / n;
  vec3 colour = sum.rgb / sum.a;
  float t = pow(1.0 - alpha, n);
  fragCol = vec4(colour * (1.0 - t) + opaque.rgb * t, 1.0);
}
