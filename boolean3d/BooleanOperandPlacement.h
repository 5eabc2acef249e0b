// The placement of each boolean operand's nodes against the other operand's faces, and the
// refinement of the operands' long edges that keeps to it. The rule: what both operands hold in
// the same place (the same single-precision coordinates: a corner, an edge, a face) is placed
// the same way in both, whatever the operation and whichever side each lies on, and a face that
// lies in a face of the other operand stays in it. In a union or an intersection of two parts
// the operands are the two; of more, each part is placed against all the others.
#pragma once

#include "boolean3d/CalculationThread_Boolean.h"
#include "foundation/Matrix.h"

#include <cstdint>
#include <vector>

class TQGM_BasicMesh;
class TQGM_VirtualMesh;

// Which side of the other operand's faces a node keeps where the grid cannot put it on them.
// A difference keeps what lies in the first operand and outside the second, an intersection
// what lies inside both: each operand's faces may recede into it there (the second's, inverted,
// grow), so that of a wall both hold nothing stays twice, and where two operands touch from
// outside they do not overlap. A union keeps what lies in either, the other way round: each
// operand's faces may grow, so that operands touching from outside leave no gap.
enum class TPlacementWay : int32_t { Behind = 1, InFront = -1 };

TPlacementWay PlacementWay(TBooleanMode mode);

// Whether a live edge is at least `length` long, by the refinement's own measure.
bool HasLongBooleanEdge(TQGM_BasicMesh& mesh, float length);

// The tags a refinement that finds no edge to split leaves: the nodes numbered, every live
// face tagged 1.
void SetBooleanRefinementTags(TQGM_BasicMesh& mesh);

// Each operand's nodes that lie in the other's faces placed against those faces as the other
// came, then each refined against the other as it came (A first, against B's faces before B is
// refined), on the grid of gridBox and gridUnit; b may have no faces. Whether an edge was split.
// hasLongEdge tells whether each has an edge to split, as HasLongBooleanEdge finds it;
// bothKept, whether b is kept as a is (a union or an intersection), not subtracted.
bool PlaceAndRefineBooleanOperands(TQGM_BasicMesh& a, TQGM_BasicMesh& b,
                                   const TOutboxRecord& gridBox, float gridUnit,
                                   bool aHasLongEdge, bool bHasLongEdge, TPlacementWay way,
                                   bool bothKept = false);

// Three or more parts of a union or an intersection, each placed against the others' faces as
// they came and refined against them, as two operands are against each other, so that what any
// two hold in the same place is placed alike in both; the parts are merged afterwards, in order.
// Whether an edge was split.
bool PlaceAndRefineBooleanParts(const std::vector<TQGM_BasicMesh*>& parts,
                                const TOutboxRecord& gridBox, float gridUnit,
                                TPlacementWay way);

// Whether the two meshes have the same live faces in the same single-precision places,
// whichever corner of each comes first and whichever way it turns: a part and its copy.
bool SameBooleanFaces(const TQGM_VirtualMesh& a, const TQGM_VirtualMesh& b);

// The merged operands' long edges split once more, on their faces' planes on the grid where it
// allows; whether one was split.
bool RefineMergedBooleanOperands(TQGM_BasicMesh& merged, const TOutboxRecord& gridBox,
                                 float gridUnit);
