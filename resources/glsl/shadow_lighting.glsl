
uniform vec3 mtSpec;
uniform int mtExp;
uniform vec3 ltDir;
uniform vec3 ltAmb;
uniform vec3 ltDiff;
uniform vec3 ltSpec;

// One directional light in eye space; back faces without a highlight, with the interpolated
// normal as it comes.
void dirLighting(out vec3 colour, vec3 pos, vec3 n, vec3 mtAmb, vec3 mtAmbBf, vec3 mtDiff,
                 vec3 mtDiffBf) {
  vec3 nn = normalize(n);
  vec3 l = normalize(ltDir);
  if (gl_FrontFacing) {
    vec3 r = normalize(2.0 * dot(nn, l) * nn - l);
    vec3 v = normalize(-pos);
    colour = ltAmb * mtAmb + ltDiff * mtDiff * max(0.0, dot(nn, l)) +
             ltSpec * mtSpec * pow(max(0.0, dot(r, v)), float(mtExp));
  } else {
    colour = ltAmb * mtAmbBf + ltDiff * mtDiffBf * max(0.0, dot(-n, l));
  }
}
