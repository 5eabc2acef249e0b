#version 330
// Edge antialiasing: blends each pixel with its neighbour across the nearest edge in
// proportion to the edge's coverage, read from the offsets of the opaque wireframe stage.

uniform sampler2DRect colTex;
uniform sampler2DRect offsets;
layout(location = 0) out vec4 fragCol;

void main() {
  vec2 o = texture(offsets, gl_FragCoord.xy).xy;
  if (max(abs(o.x), abs(o.y)) > 0.5) {
    // No edge through this pixel: one recorded by a neighbour may still pass through it.
    vec2 l = texture(offsets, gl_FragCoord.xy + vec2(-1.0, 0.0)).xy;
    vec2 r = texture(offsets, gl_FragCoord.xy + vec2(1.0, 0.0)).xy;
    vec2 t = texture(offsets, gl_FragCoord.xy + vec2(0.0, 1.0)).xy;
    vec2 b = texture(offsets, gl_FragCoord.xy + vec2(0.0, -1.0)).xy;
    o = vec2(0.5);
    if (abs(l.x - 0.75) < 0.25) o = vec2(l.x - 1.0, 0.5);
    if (abs(r.x + 0.75) < 0.25) o = vec2(r.x + 1.0, 0.5);
    if (abs(t.y + 0.75) < 0.25) o = vec2(0.5, t.y + 1.0);
    if (abs(b.y - 0.75) < 0.25) o = vec2(0.5, b.y - 1.0);
  }
  vec2 s = vec2(o.x >= 0.0 ? 0.5 : -0.5, o.y >= 0.0 ? 0.5 : -0.5);
  fragCol = texture(colTex, gl_FragCoord.xy + s - o);
}
