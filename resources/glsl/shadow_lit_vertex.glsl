#version 330
// Shadow engine, lit pass: eye-space position and normal, the position in the shadow map and
// the material colour.

layout(location = 0) in vec3 vxPos;
layout(location = 1) in vec3 vxNormal;
layout(location = 2) in vec3 vxCol;
layout(location = 3) in vec2 vxTexCoord;

uniform vec3 eye;
uniform mat4 modelToWorld;
uniform mat4 modelView;
uniform mat4 modelViewProj;
uniform mat4 normalMx;
uniform mat4 modelToShadowMap;
uniform mat4 modelToLight;
uniform int colSrc;
uniform vec3 uniCol;

out Geometry {
  smooth vec3 vPos;
  smooth vec3 n;
  smooth vec3 surfaceToEye;
  smooth vec4 shadowCoord;
  smooth float lightSpaceDepth;
} geom;

out Material {
  smooth vec3 fCol;
  smooth vec2 texCoord;
} matl;

void main() {
  vec4 p = vec4(vxPos, 1.0);
  gl_Position = modelViewProj * p;
  geom.vPos = (modelView * p).xyz;
  geom.n = normalize(mat3(normalMx) * vxNormal);
  geom.surfaceToEye = eye - (modelToWorld * p).xyz;
  geom.shadowCoord = modelToShadowMap * p;
  geom.lightSpaceDepth = -(modelToLight * p).z;
  matl.fCol = colSrc == 0 ? uniCol : colSrc == 1 ? vxCol / 255.0 : vec3(0.0);
  matl.texCoord = colSrc == 2 ? vxTexCoord : vec2(0.0);
}
