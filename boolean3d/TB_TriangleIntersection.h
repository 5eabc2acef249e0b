// Whether two grid triangles meet, decided exactly, and their common segment named by the two
// triangle edges whose crossings with the other triangle's plane give its ends. No coordinates
// are computed: the re-triangulation builds the ends from these edge ids and the scene's planes.
#pragma once

#include "boolean3d/TB_Predicates.h"

#include <cstdint>

// Edge ids: 0 = A0A1, 1 = A1A2, 2 = A2A0, 3 = B0B1, 4 = B1B2, 5 = B2B0. On true, firstEnd and
// secondEnd name the lower and the upper end of the common segment along the axis of the
// largest component of the common line's direction; they are equal for a point contact.
// Triangles sharing an edge never meet. Coplanar triangles raise "triangles are in the same
// plane": the caller skips pairs of one plane.
bool IntersectTrianglesExact(TTB_Point a0, TTB_Point a1, TTB_Point a2, TTB_Point b0, TTB_Point b1,
                             TTB_Point b2, uint8_t& firstEnd, uint8_t& secondEnd);

// Of three signs (-1, 0, 1): the index of the one that differs from two equal others, or, when
// all three differ, of the positive one. Three equal signs raise "invalid parameter".
int32_t GetLoneSignIndex(int32_t s0, int32_t s1, int32_t s2);

// For two triangles with exactly one corner in common, corner sharedA of A and sharedB of B, each
// given with its corners' distances from the other's plane (any non-zero multiple of them, the
// same for a triangle's three) and neither with its other two corners on one side of that plane:
// whether they meet at that corner alone, the answer IntersectTrianglesExact gives as false. False
// also where it cannot tell: when a triangle's other two corners both lie in the other's plane.
bool TrianglesMeetAtTheSharedCornerAlone(const TTB_Point (&a)[3], const int64_t (&distA)[3],
                                         int sharedA, const TTB_Point (&b)[3],
                                         const int64_t (&distB)[3], int sharedB);

// For two triangles with no corner in common, each crossing the other's plane (neither with its
// three corners on one side of it, nor with all three in it), given with their corners' distances
// from the other's plane (any non-zero multiple of them, the same for a triangle's three) and
// their planes: true where each one's crossing with the other's plane is known to lie apart from
// the other's on the common line, the answer IntersectTrianglesExact gives as false. Decided in
// floating point with a margin above its rounding: false where the crossings meet or lie too
// close to tell, and for triangles outside these conditions.
bool TrianglesApartOnTheCommonLine(const TTB_Point (&a)[3], const int64_t (&distA)[3],
                                   const TTB_Plane& planeA, const TTB_Point (&b)[3],
                                   const int64_t (&distB)[3], const TTB_Plane& planeB);
