// A mesh read from a VRML 2.0 file: the indexed face sets of every shape, placed by their
// transforms, with texture coordinates and colours, as one part.
#pragma once

#include "foundation/VectorTypes.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/MeshReadOmissions.h"

#include <array>
#include <cstdint>
#include <string>

class TMMatrix;
class TProgressHandler;
class TQGM_TextureDataSource;
class TStream;

// What a scene may place and build, counted before any shape is built: instancing (DEF/USE,
// prototypes) can make a few kilobytes ask for gigabytes. Beyond a first allowance, each face
// the file holds may be placed PlacementsPerHeldTriangle times.
struct TVRMLSceneLimits {
  int64_t MaxWalkSteps = 10000000;
  int64_t MaxTriangles = 50000000;
  int64_t InstancedTriangleAllowance = 4000000;
  int64_t PlacementsPerHeldTriangle = 64;
  // The bytes of text all prototype instances together may make beyond four times the file's
  // size, counted before any of it is made.
  int64_t ExpandedTextAllowance = int64_t{64} << 20;
};

class TQGM_Mesh_VRMLFile : public TQGM_BasicMesh {
public:
  // Textures are looked up in the file's folder unless a source is given. A file that yields
  // no face raises "VRML Error: no faces found", followed by "; geometry not read: " and
  // "; nodes not read: " with what it held that is not read; a file past one of the limits
  // raises "VRML import error: " and the limit.
  TQGM_Mesh_VRMLFile(const std::string& fileName, TProgressHandler* progress,
                     TQGM_TextureDataSource* textureSource);
  // From the stream's position; without a source textures keep their fallback image.
  TQGM_Mesh_VRMLFile(TStream& stream, TProgressHandler* progress,
                     TQGM_TextureDataSource* textureSource, const TVRMLSceneLimits& limits = {});

  // The shapes' geometry of kinds that are not read (Box, Sphere...), and the nodes whose
  // content is not read (Inline, prototypes that cannot be expanded), left out beside the faces.
  const TMeshReadOmissions& GetOmissions() const { return Omissions; }

private:
  void CreateFromStream(TStream& stream, TProgressHandler* progress,
                        TQGM_TextureDataSource* textureSource, const TVRMLSceneLimits& limits);

  TMeshReadOmissions Omissions;
};

// The local matrix of a Transform node as VRML 2.0 (and X3D) define it: translation, then
// rotation and scale about the centre, the scale turned by the scale orientation. Rotations are
// (axis x, y, z, angle in radians), right-handed.
TMMatrix VRMLTransformMatrix(const TVector3f& translation, const TVector3f& center,
                             const std::array<float, 4>& rotation, const TVector3f& scale,
                             const std::array<float, 4>& scaleOrientation);
