// Two free helpers of the rendering layer: the rotation that carries one camera frame onto
// another (camera animation), and the channel-wise product of two packed colours (material
// colours turned into node colours).
#pragma once

#include "foundation/ColorManager.h"
#include "foundation/VectorTypes.h"

#include <cstdint>

// w, x, y, z: the rotation by angle t about the unit axis n is (cos(t/2), sin(t/2) n).
struct TOGLquaternion {
  double w, x, y, z;
};

// The rotation that carries direction a onto direction c (both unit length) and then turns
// about c until the first frame's up b meets the second frame's up d. The up vectors need not
// be unit length nor perpendicular to their directions; when either has no part
// perpendicular to its direction only the direction rotation is returned.
TOGLquaternion GetFrameRotationQuaternion(const TVector3f& a, const TVector3f& b,
                                          const TVector3f& c, const TVector3f& d);


