// Selection over the captured scene: the pixels inside the rectangle (bounds included) are
// tinted with the selection colour; with DISC defined only those of the disc of radius
// floor((xmax - xmin) / 2) in the lower-left corner of the square.

uniform sampler2DRect sceneTex;
uniform int xmin;
uniform int xmax;
uniform int ymin;
uniform int ymax;
uniform vec4 rectCol;
layout(location = 0) out vec4 fragCol;

void main() {
  vec4 scene = texture(sceneTex, gl_FragCoord.xy);
  vec2 p = gl_FragCoord.xy;
  bool inside = p.x >= float(xmin) && p.x <= float(xmax) && p.y >= float(ymin) &&
                p.y <= float(ymax);
#ifdef DISC
  float r = floor(float(xmax - xmin) * 0.5);
  inside = inside && distance(p, vec2(float(xmin) + r, float(ymin) + r)) <= r;
#endif
  fragCol = inside ? vec4(rectCol.a * rectCol.rgb + (1.0 - rectCol.a) * scene.rgb, 1.0) : scene;
}
