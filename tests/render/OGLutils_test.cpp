/*
 * Tests the quaternion that turns one direction and up pair onto another, and the channel-wise
 * product of two packed colours. Fixed cases pin down the degenerate frames, where directions are
 * equal, opposite or parallel to their ups. Random frames are then checked by applying the result
 * with Rotated, so no second way of computing the quaternion is needed.
 */
#include "render/OGLutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Holds for unit quaternions only, which is why the random test checks the length of q before it
// relies on this.
TVector3f Rotated(const TOGLquaternion& q, const TVector3f& v) {
  // v + 2w (n x v) + 2 n x (n x v) with n the vector part.
  const double nx = q.x, ny = q.y, nz = q.z;
  const double cx = ny * v.z - nz * v.y, cy = nz * v.x - nx * v.z, cz = nx * v.y - ny * v.x;
  const double dx = ny * cz - nz * cy, dy = nz * cx - nx * cz, dz = nx * cy - ny * cx;
  return {static_cast<float>(v.x + 2 * (q.w * cx + dx)),
          static_cast<float>(v.y + 2 * (q.w * cy + dy)),
          static_cast<float>(v.z + 2 * (q.w * cz + dz))};
}

// Compares the signs too: q and -q are the same rotation, but only the listed one passes.
void ExpectQuaternion(const TOGLquaternion& q, const TOGLquaternion& expected) {
  EXPECT_NEAR(q.w, expected.w, 1e-6);
  EXPECT_NEAR(q.x, expected.x, 1e-6);
  EXPECT_NEAR(q.y, expected.y, 1e-6);
  EXPECT_NEAR(q.z, expected.z, 1e-6);
}

TEST(GetFrameRotationQuaternion, EdgeCases) {
  // Cosine and sine of 45 degrees, the half angle of a quarter turn.
  const double h = std::sqrt(0.5);
  struct Case {
    const char* name;
    // a and b are direction and up of the first frame, c and d those of the second.
    TVector3f a, b, c, d;
    TOGLquaternion expected;
  };
  const Case cases[] = {
      {"equal frames", {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0, 0}},
      {"opposite directions: half turn about z", {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, 1},
       {0, 0, 0, 1}},
      {"same direction, up from z to y: quarter turn about -x", {1, 0, 0}, {0, 0, 1}, {1, 0, 0},
       {0, 1, 0}, {h, -h, 0, 0}},
      {"ups along the directions: the direction rotation only", {1, 0, 0}, {2, 0, 0}, {0, 1, 0},
       {0, 1, 0}, {h, 0, 0, h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectQuaternion(GetFrameRotationQuaternion(c.a, c.b, c.c, c.d), c.expected);
  }
}

TEST(GetFrameRotationQuaternion, CarriesRandomFramesOntoEachOther) {
  // The fixed seed gives the same 200 frames on each run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-1, 1);
  auto unit = [&] {
    TVector3f v{coordinate(random), coordinate(random), coordinate(random)};
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return TVector3f{v.x / length, v.y / length, v.z / length};
  };
  for (int i = 0; i < 200; ++i) {
    const TVector3f a = unit(), b = unit(), c = unit(), d = unit();
    const TOGLquaternion q = GetFrameRotationQuaternion(a, b, c, d);
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1, 1e-6);
    const TVector3f ra = Rotated(q, a);
    EXPECT_NEAR(ra.x, c.x, 1e-3);
    EXPECT_NEAR(ra.y, c.y, 1e-3);
    EXPECT_NEAR(ra.z, c.z, 1e-3);
    // b's part perpendicular to a lands in the half plane of d's part perpendicular to c.
    const TVector3f rb = Rotated(q, b);
    // a now lies on c, so taking the part along c out of the turned b leaves what b had
    // perpendicular to a.
    const float bc = rb.x * c.x + rb.y * c.y + rb.z * c.z;
    const float dc = d.x * c.x + d.y * c.y + d.z * c.z;
    const TVector3f bp{rb.x - bc * c.x, rb.y - bc * c.y, rb.z - bc * c.z};
    const TVector3f dp{d.x - dc * c.x, d.y - dc * c.y, d.z - dc * c.z};
    const float cross[3] = {bp.y * dp.z - bp.z * dp.y, bp.z * dp.x - bp.x * dp.z,
                            bp.x * dp.y - bp.y * dp.x};
    // A zero cross product says only that the two parts are parallel; the positive dot product
    // below rules out that they point in opposite ways.
    EXPECT_NEAR(std::hypot(cross[0], cross[1], cross[2]), 0, 1e-3) << i;
    EXPECT_GT(bp.x * dp.x + bp.y * dp.y + bp.z * dp.z, 0) << i;
  }
}

TEST(BlendColorRGBA, MultipliesTheChannels) {
  struct Case {
    uint32_t a, b, expected;
  };
  // The quotient is rounded to nearest, not cut off: 3 x 43 / 255 = 0.506 has to give 1, while
  // 64.25 and 1.13 go down to 64 and 1.
  const Case cases[] = {
      {0xFF808080u, 0xFF808080u, 0xFF404040u},  // 128 x 128 / 255 = 64.25
      {0x12345678u, 0xFFFFFFFFu, 0x12345678u},  // white is neutral
      {0x12345678u, 0, 0},
      {0, 0xFFFFFFFFu, 0},
      {0x000000FFu, 0x00000080u, 0x00000080u},
      {0x00000011u, 0x00000011u, 0x00000001u},  // 17 x 17 / 255 = 1.13
      {0x00000003u, 0x0000002Bu, 0x00000001u},  // 3 x 43 / 255 = 0.506
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlendColorRGBA(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;
}

}  // namespace
