
// The signed distance to the nearest edge in the component of that edge's major axis, 0.5 in
// the other one.
vec2 calcGBAA(vec3 mdd, int md) {
  float dist = mdd[0];
  int major = md & 1;
  if (abs(mdd[1]) < abs(dist)) {
    dist = mdd[1];
    major = md & 2;
  }
  if (abs(mdd[2]) < abs(dist)) {
    dist = mdd[2];
    major = md & 4;
  }
  return major > 0 ? vec2(dist, 0.5) : vec2(0.5, dist);
}
