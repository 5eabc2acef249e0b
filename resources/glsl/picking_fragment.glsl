#version 330
// Fully transparent geometry never hides what lies behind it from picking.

flat in int id;
smooth in vec4 fCol;
layout(location = 0) out int primitiveId;

void main() {
  if (fCol.a < 0.003) discard;
  primitiveId = id;
}
