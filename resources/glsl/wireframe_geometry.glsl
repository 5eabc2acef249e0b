#version 330
#extension GL_ARB_shader_subroutine : enable
// Wireframe stage: gives every vertex its pixel distance to the opposite edge, so that the
// fragment stages know how far they lie from each edge (edge colour) and along which axis the
// nearest edge runs (edge antialiasing offsets).

layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;

in Geometry {
  smooth vec3 vPos;
  smooth vec3 n;
} geomIn[];

in Material {
  smooth vec4 fAmbDiff;
  smooth vec3 bAmbDiff;
  smooth vec3 spec;
  smooth vec2 texCoord;
} matlIn[];

in ClipDistances {
  smooth vec4 low;
  smooth vec4 high;
} clipIn[];

out Geometry {
  smooth vec3 vPos;
  smooth vec3 n;
} geomOut;

out Material {
  smooth vec4 fAmbDiff;
  smooth vec3 bAmbDiff;
  smooth vec3 spec;
  smooth vec2 texCoord;
} matlOut;

out ClipDistances {
  smooth vec4 low;
  smooth vec4 high;
} clipOut;

noperspective out vec3 dist;
noperspective out vec3 mdd;
flat out int md;

uniform ivec2 vpSize;
uniform float wfWidth;
uniform mat4 projMx;

subroutine vec3 CalcWfSubr(int k, vec3 d, float width);
subroutine uniform CalcWfSubr calcWf;

subroutine(CalcWfSubr) vec3 calcWf_disabled(int k, vec3 d, float width) {
  return vec3(0.0);
}

subroutine(CalcWfSubr) vec3 calcWf_enabled(int k, vec3 d, float width) {
  vec3 v = vec3(0.0);
  v[k] = abs(d[k]) / width;
  return v;
}

subroutine void AntialiasingSubr(int k, vec3 d, vec2 m[3], int bits, out vec3 mddOut,
                                 out int mdOut);
subroutine uniform AntialiasingSubr aa;

subroutine(AntialiasingSubr) void aa_disabled(int k, vec3 d, vec2 m[3], int bits,
                                              out vec3 mddOut, out int mdOut) {
  mddOut = vec3(0.0);
  mdOut = 0;
}

subroutine(AntialiasingSubr) void aa_GBAA(int k, vec3 d, vec2 m[3], int bits, out vec3 mddOut,
                                          out int mdOut) {
  mddOut = vec3(0.0);
  mddOut[k] = ((bits >> k) & 1) != 0 ? d[k] / m[k].x : d[k] / m[k].y;
  mdOut = bits;
}

void main() {
  vec2 u = vec2(vpSize) * 0.5;
  vec2 p[3];
  for (int k = 0; k < 3; ++k) p[k] = gl_in[k].gl_Position.xy / gl_in[k].gl_Position.w * u + u;
  vec2 e[3];
  e[0] = p[2] - p[1];
  e[1] = p[0] - p[2];
  e[2] = p[1] - p[0];
  vec2 m[3];
  for (int k = 0; k < 3; ++k) m[k] = normalize(vec2(-e[k].y, e[k].x));
  vec3 d = vec3(dot(e[2], m[0]), dot(e[0], m[1]), dot(e[1], m[2]));
  int bits = 0;
  for (int k = 0; k < 3; ++k)
    if (abs(m[k].x) > abs(m[k].y)) bits |= 1 << k;
  for (int k = 0; k < 3; ++k) {
    gl_Position = gl_in[k].gl_Position;
    geomOut.vPos = geomIn[k].vPos;
    geomOut.n = geomIn[k].n;
    matlOut.fAmbDiff = matlIn[k].fAmbDiff;
    matlOut.bAmbDiff = matlIn[k].bAmbDiff;
    matlOut.spec = matlIn[k].spec;
    matlOut.texCoord = matlIn[k].texCoord;
    clipOut.low = clipIn[k].low;
    clipOut.high = clipIn[k].high;
    dist = calcWf(k, d, wfWidth);
    aa(k, d, m, bits, mdd, md);
    EmitVertex();
  }
  EndPrimitive();
}
