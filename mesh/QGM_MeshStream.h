// The plain mesh stream: an uncompressed dump of a mesh's node, edge and face slots, deleted
// ones included, that the undo stack writes to temporary files and reads back.
//
// Layout (little-endian int32, offsets from the first header byte): "MESH", version 1, node
// offset, node count, edge offset, edge count, face offset, face count, zeros up to 384 bytes;
// then x, y, z (singles) per node, the two node indices per edge and the three edge indices
// per face. A deleted edge names node -1 twice, a deleted face names edge -1 first.
#pragma once

#include <cstdint>
#include <memory>

class TMMatrix;
class TQGM_BasicMesh;
class TQGM_VirtualMesh;
class TStream;

inline constexpr int32_t MeshStreamHeaderSize = 384;

// Writes at the stream's position; the nodes are placed by the matrix when one is given. The
// node tags must hold the node indices.
void QGM_SaveToMeshStream(const TQGM_VirtualMesh& mesh, TStream& stream, const TMMatrix* matrix);

// Reads a plain mesh stream starting at the stream's position into the mesh, which is
// expected to be empty; deleted slots come back as deleted slots. Raises "Invalid Mesh File"
// for a wrong signature or blocks beyond the stream's end, and "Invalid Mesh Version" for a
// version other than 1, before anything is added; "Invalid Mesh File" also for an index
// outside the records, leaving what was read so far in the mesh.
void QGM_LoadFromMeshStream(TQGM_BasicMesh& mesh, TStream& stream);

// A new mesh read from the stream.
std::unique_ptr<TQGM_BasicMesh> QGM_CreateFromMeshStream(TStream& stream);
