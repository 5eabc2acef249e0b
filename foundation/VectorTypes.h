// Plain vector records passed by value between the math routines and the mesh code, and the
// facet record of binary STL files.
#pragma once

#include <cstdint>

struct TVector3f {
  float x, y, z;
};

struct TVector3d {
  double x, y, z;
};

struct TVector3i {
  int32_t x, y, z;
};

struct TVector2f {
  float x, y;
};

// One facet exactly as it lies in a binary STL file: 50 bytes, no padding, so that blocks of
// facets can be copied to and from files with memcpy. Being packed, its members cannot be
// bound to references: copy them out (TVector3f n = facet.Normal).
#pragma pack(push, 1)
struct TSTLFacetRecord {
  TVector3f Normal;
  TVector3f Corners[3];
  uint16_t Attribute;
};
#pragma pack(pop)

static_assert(sizeof(TSTLFacetRecord) == 50, "binary STL facets are 50 bytes");
