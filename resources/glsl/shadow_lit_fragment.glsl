#version 330
// Shadow engine, lit pass: the colour, lit or not, darkened to 0.2 where the shadow map says
// the light cannot see the fragment.

in Geometry {
  smooth vec3 vPos;
  smooth vec3 n;
  smooth vec3 surfaceToEye;
  smooth vec4 shadowCoord;
  smooth float lightSpaceDepth;
} geom;

in Material {
  smooth vec3 fCol;
  smooth vec2 texCoord;
} matl;

uniform int colSrc;
uniform sampler2D colTex;
uniform sampler2DShadow shadowMap;
uniform samplerCube cubeMap;
uniform float reflectivity;
uniform bool lightingEnabled;
layout(location = 0) out vec4 fragColor;

void dirLighting(out vec3 colour, vec3 pos, vec3 n, vec3 mtAmb, vec3 mtAmbBf, vec3 mtDiff,
                 vec3 mtDiffBf);

void main() {
  vec3 colour = vec3(0.0);
  if (colSrc == 0 || colSrc == 1 || colSrc == 2) {
    vec3 base = colSrc == 2 ? texture(colTex, matl.texCoord).rgb : matl.fCol;
    if (lightingEnabled)
      dirLighting(colour, geom.vPos, geom.n, base, base, base, base);
    else
      colour = base;
  }
  float s = 0.2 + 0.8 * textureProj(shadowMap, geom.shadowCoord);
  fragColor = vec4(s * colour, 1.0);
}
