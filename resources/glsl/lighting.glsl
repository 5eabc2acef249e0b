
// One directional light in eye space; back faces take their own colour without a highlight.
vec3 dirLighting(vec3 pos, vec3 n, vec3 fMatlAmbDiff, vec3 bMatlAmbDiff, vec3 matlSpec,
                 int matlShininess) {
  vec3 nn = normalize(n);
  vec3 l = normalize(ltDir);
  if (gl_FrontFacing) {
    vec3 r = normalize(2.0 * dot(nn, l) * nn - l);
    vec3 v = -normalize(pos);
    return ltAmb * fMatlAmbDiff + ltDiff * fMatlAmbDiff * max(0.0, dot(nn, l)) +
           ltSpec * matlSpec * pow(max(0.0, dot(r, v)), float(matlShininess));
  }
  return ltAmb * bMatlAmbDiff + ltDiff * bMatlAmbDiff * max(0.0, dot(-nn, l));
}
