// What the boolean workbench hands the calculation thread, made from the parts that take part:
// the kept parts and, when subtracting, the subtracted parts inverted, merged into one mesh in
// scene coordinates (or only the faces' corners of that mesh, where those are all the scene
// needs) with the grid unit, the shell count and the kept parts' face count; and the check that
// every part mesh is a closed, oriented volume.
#pragma once

#include "boolean3d/CalculationThread_Boolean.h"
#include "foundation/LargeBlocks.h"
#include "foundation/Matrix.h"
#include "foundation/VectorTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMMatrix;
class TQGM_BasicMesh;
class TQGM_VirtualMesh;

// The merged mesh as the scene reads it, without its edges, links and empty information
// handler: the nodes' positions and every face's corners as node indices, as QGM_GetFaceNodes
// gives them for the same face of the merged mesh. The faces are all live and in the merged
// mesh's order, the nodes are its nodes in its order.
struct TBooleanCompactMesh {
  TLargeBlockVector<TVector3f> Nodes;
  TLargeBlockVector<std::array<int32_t, 3>> Faces;
  // Where known, the box of the faces' corners met face by face in order, as the scene would
  // make it from the faces: it then need not go over them once more.
  std::optional<TOutboxRecord> FaceBox;
};

// One part with a role, in the order of its tree.
struct TBooleanOperandPart {
  TQGM_VirtualMesh* Mesh = nullptr;
  // Mesh coordinates to scene coordinates; none is the identity.
  const TMMatrix* Matrix = nullptr;
  // Red: subtracted (in a subtraction only).
  bool Red = false;
};

struct TBooleanOperands {
  // One of the two: the merged mesh, or its compact form.
  std::unique_ptr<TQGM_BasicMesh> Mesh;
  std::unique_ptr<TBooleanCompactMesh> Compact;
  float GridUnit = 0;
  // The faces of the first operand come first: the subtraction weights the others.
  int32_t FirstOperandFaceCount = 0;
  int32_t ShellCount = 0;
  int32_t PartCount = 0;
  // The part counted first (the first of the first operand, else of the second); -1 for none.
  int32_t FirstPart = -1;
};

// CompactWherePossible: the merged mesh's compact form wherever that is all the scene reads of
// the mesh: no part carries face information, no edge is long enough to be split, every part is
// a basic mesh whose live faces and edges hold each other as in a surface, and the unification
// decides each shell's orientation without its flood. Otherwise, and always for Mesh, the
// merged mesh.
enum class TBooleanOperandForm : uint8_t { Mesh, CompactWherePossible };

// Edges at least this long are split so that every edge of the scene stays within the range the
// exact predicates accept; computed in single precision as the grid unit is.
float BooleanRefinementLength(float gridUnit);

// Splits every edge at least BooleanRefinementLength(gridUnit) long, longest first, as an
// operand is refined against the other, unrefined operand: each new node where the scene's grid,
// whose origin is the minimum of gridBox (the box of the merged mesh's faces), keeps it on the
// planes of the edge's faces; where the grid has no such point near the edge's middle, behind
// the faces if the other operand has a face in one of their planes, else at the midpoint. Where
// the edge's middle lies in a face of the other operand, the node also keeps to the side of
// that face's plane that its own faces face away from: its plane on the grid where the mesh has
// a face in that plane on the grid too, else the plane where its corners stand before the grid
// rounds them. An edge whose two faces the other operand has as well is split at its midpoint,
// as the other splits its copy.
void RefineBooleanOperand(TQGM_BasicMesh& mesh, float gridUnit, const TOutboxRecord& gridBox,
                          const TQGM_VirtualMesh* other);

// The first operand A takes every part except, in a subtraction, the red ones, which form the
// second operand B, inverted; each part through its own matrix. The grid unit is the larger of
// those of A's and B's boxes. A and B are refined on their own before B is appended, so that A's
// faces stay the first ones; after the shells are counted and the orientation unified, the merged
// mesh is refined once more. Where an edge is split, the nodes of each operand that lie in a face
// of the other, in the plane of one of their own faces there, first go on that face's plane
// (as in RefineBooleanOperand), or a step or two behind it, so that walls the operands share
// stay one wall; so do the far corners of the faces that lie in a face of the other.
TBooleanOperands PrepareBooleanOperands(const std::vector<TBooleanOperandPart>& parts,
                                        TBooleanMode mode,
                                        TBooleanOperandForm form = TBooleanOperandForm::Mesh);

// Per face of each mesh (by index; 0 for a dead face or one off the grid), whether the box of its
// corners on the grid of gridBox and gridUnit, widened by 4 grid steps, meets a cell of the grid's
// index that such a box of a face of the other mesh meets too: a superset of the faces whose
// widened boxes overlap one of the other's. Only those can hold the other's nodes, or the nodes
// that split its edges, and PrepareBooleanOperands places nodes against those alone.
void MarkBooleanFacesNearEachOther(const TQGM_VirtualMesh& a, const TQGM_VirtualMesh& b,
                                   const TOutboxRecord& gridBox, float gridUnit,
                                   std::vector<char>& nearA, std::vector<char>& nearB);

enum class TBooleanPartCheck : uint8_t { Ok, Holes, NotOrientable, NotOriented };

struct TBooleanPartCheckEntry {
  std::string Name;
  TQGM_BasicMesh* Mesh = nullptr;
};

struct TBooleanPartCheckLine {
  std::string Name;
  TBooleanPartCheck Result = TBooleanPartCheck::Ok;
};

struct TBooleanPartCheckReport {
  // One line per distinct mesh, in part order, under the name of the first part that uses it.
  std::vector<TBooleanPartCheckLine> Lines;
  // Cleared by holes and by shells that cannot be oriented.
  bool Valid = true;
  // Cleared by a mesh that can be oriented but is not.
  bool Oriented = true;
};

// Not closed, else not orientable, else ok when exactly one of the majority and minority counts
// is positive, else not oriented. Recounts the orientation, which overwrites the face tags.
TBooleanPartCheck CheckBooleanPartMesh(TQGM_BasicMesh& mesh);
// Checks each distinct mesh once, the meshes side by side on the processors.
TBooleanPartCheckReport CheckBooleanParts(const std::vector<TBooleanPartCheckEntry>& parts);
// The threads CheckBooleanParts takes: one per processor the process may use.
size_t GetBooleanPartCheckThreads();
