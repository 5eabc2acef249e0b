// Conversions between a point and its corner parameter (s, t) in a triangle, the point being
// p0 + s·(p1 − p0) + t·(p2 − p0): texture coordinates follow face splits through them, and face
// splitting finds the parameter of a 3D point in a mesh face. All arithmetic is single precision.
#pragma once

#include "foundation/MatrixHelpers.h"
#include "foundation/VectorTypes.h"

struct TMeshFaceRecord;

struct TQGM_TriangleMapping {
  TVector2f p0, p1, p2;
  // Columns p1 − p0 and p2 − p0.
  TMatrix2x2f EdgeMatrix;
  // The inverse of the edge matrix; the identity when the corners are collinear.
  TMatrix2x2f InverseMatrix;
};

void SetupTriangleMapping(TQGM_TriangleMapping& mapping, TVector2f p0, TVector2f p1, TVector2f p2);
// The parameter (s, t) of the point.
void GetTriangleMappingCoordinates(const TQGM_TriangleMapping& mapping, TVector2f point,
                                   TVector2f& parameter);
// The point of the parameter (s, t).
void GetTriangleMappingPoint(const TQGM_TriangleMapping& mapping, TVector2f parameter,
                             TVector2f& point);
// The parameter of the point in the triangle (a, b, c), taken in the projection along the
// dominant axis of the triangle's normal: a point off the plane gets the parameter of the point
// of the plane it covers in that direction.
void GetTriangleBarycentric3D(TVector3f a, TVector3f b, TVector3f c, TVector2f& parameter,
                              TVector3f point);
// GetTriangleBarycentric3D of the face's nodes in the order of QGM_GetFaceNodes.
void GetFaceBarycentric(const TMeshFaceRecord* face, TVector3f point, TVector2f& parameter);
