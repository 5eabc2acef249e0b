// The plain mesh stream of the basic mesh: an uncompressed dump of the node, edge and face
// slots, deleted ones included, that the undo stack writes to temporary files and reads back.
//
// Layout (little-endian int32, offsets from the first header byte): "MESH", version 1, node
// offset, node count, edge offset, edge count, face offset, face count, zeros up to 384 bytes;
// then x, y, z (singles) per node, the two node indices per edge and the three edge indices
// per face. A deleted edge names node -1 twice, a deleted face names edge -1 first; the reader
// turns them back into deleted slots. Blocks move through a small buffer.
#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/KorvaneException.h"
#include "foundation/LittleEndian.h"
#include "foundation/Matrix.h"
#include "foundation/Stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int32_t MeshStreamHeaderSize = 384;
constexpr int32_t MeshStreamVersion = 1;
constexpr int64_t NodeSize = 12;
constexpr int64_t EdgeSize = 8;
constexpr int64_t FaceSize = 12;
// Records moved per read or write.
constexpr int32_t RecordsPerPiece = 8192;

const char* const InvalidMeshFile = "Invalid Mesh File";

void PutSingle(uint8_t* target, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  PutInt32(target, static_cast<int32_t>(bits));
}

float GetSingle(const uint8_t* source) {
  const auto bits = static_cast<uint32_t>(GetInt32(source));
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Writes count records of recordSize bytes, each put into the buffer by put(index, target).
template <class Put>
void WriteBlock(TStream& stream, int32_t count, int64_t recordSize, Put put) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, RecordsPerPiece) * recordSize));
  for (int32_t first = 0; first < count; first += RecordsPerPiece) {
    const int32_t n = std::min(count - first, RecordsPerPiece);
    for (int32_t i = 0; i < n; ++i) put(first + i, buffer.data() + i * recordSize);
    stream.WriteBuffer(buffer.data(), n * recordSize);
  }
}

// Reads count records from base + offset, handing each to take(index, source).
template <class Take>
void ReadBlock(TStream& stream, int64_t position, int32_t count, int64_t recordSize, Take take) {
  stream.SetPosition(position);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, RecordsPerPiece) * recordSize));
  for (int32_t first = 0; first < count; first += RecordsPerPiece) {
    const int32_t n = std::min(count - first, RecordsPerPiece);
    stream.ReadBuffer(buffer.data(), n * recordSize);
    for (int32_t i = 0; i < n; ++i) take(first + i, buffer.data() + i * recordSize);
  }
}

}  // namespace

void TQGM_BasicMesh::SaveToMeshStream(TStream& stream, const TMMatrix* matrix) {
  const int32_t nodeCount = NodeCount;
  const int32_t edgeCount = EdgeCount;
  const int32_t faceCount = FaceCount;
  const int64_t edgeOffset = MeshStreamHeaderSize + NodeSize * nodeCount;
  const int64_t faceOffset = edgeOffset + EdgeSize * edgeCount;
  if (faceOffset > std::numeric_limits<int32_t>::max())
    throw EKorvane("mesh too large for the mesh stream");

  uint8_t header[MeshStreamHeaderSize] = {'M', 'E', 'S', 'H'};
  PutInt32(header + 4, MeshStreamVersion);
  PutInt32(header + 8, MeshStreamHeaderSize);
  PutInt32(header + 12, nodeCount);
  PutInt32(header + 16, static_cast<int32_t>(edgeOffset));
  PutInt32(header + 20, edgeCount);
  PutInt32(header + 24, static_cast<int32_t>(faceOffset));
  PutInt32(header + 28, faceCount);
  stream.WriteBuffer(header, MeshStreamHeaderSize);

  WriteBlock(stream, nodeCount, NodeSize, [&](int32_t i, uint8_t* target) {
    const TMeshNodeRecord* node = GetNode(i);
    float x = node->X, y = node->Y, z = node->Z;
    if (matrix != nullptr) matrix->TransformXYZ(x, y, z);
    PutSingle(target, x);
    PutSingle(target + 4, y);
    PutSingle(target + 8, z);
  });
  // Deleted slots keep their place: the marker node's Tag and the marker edge's Index are -1.
  WriteBlock(stream, edgeCount, EdgeSize, [&](int32_t i, uint8_t* target) {
    const TMeshEdgeRecord* edge = GetEdge(i);
    PutInt32(target, edge->Node1->Tag);
    PutInt32(target + 4, edge->Node2->Tag);
  });
  WriteBlock(stream, faceCount, FaceSize, [&](int32_t i, uint8_t* target) {
    const TMeshFaceRecord* face = GetFace(i);
    PutInt32(target, face->Edge1->Index);
    PutInt32(target + 4, face->Edge2->Index);
    PutInt32(target + 8, face->Edge3->Index);
  });
}

void TQGM_BasicMesh::LoadFromMeshStream(TStream& stream) {
  const int64_t base = stream.GetPosition();
  uint8_t header[MeshStreamHeaderSize];
  stream.ReadBuffer(header, MeshStreamHeaderSize);
  if (std::memcmp(header, "MESH", 4) != 0) throw EKorvane(InvalidMeshFile);
  if (GetInt32(header + 4) != MeshStreamVersion) throw EKorvane("Invalid Mesh Version");

  // Every block must lie inside the stream before anything is allocated.
  const int64_t size = stream.GetSize();
  struct TBlock {
    int64_t Position;
    int32_t Count;
  };
  const auto block = [&](int at, int64_t recordSize) {
    const int32_t offset = GetInt32(header + at);
    const int32_t count = GetInt32(header + at + 4);
    if (offset < 0 || count < 0 || base + offset + recordSize * count > size)
      throw EKorvane(InvalidMeshFile);
    return TBlock{base + offset, count};
  };
  const TBlock nodes = block(8, NodeSize);
  const TBlock edges = block(16, EdgeSize);
  const TBlock faces = block(24, FaceSize);

  const int32_t firstNode = NodeCount;
  ReadBlock(stream, nodes.Position, nodes.Count, NodeSize, [&](int32_t, const uint8_t* source) {
    TMeshNodeRecord* node = AddNode();
    node->X = GetSingle(source);
    node->Y = GetSingle(source + 4);
    node->Z = GetSingle(source + 8);
  });

  // Node -1 is the deleted marker; an edge whose first node is -1 is a deleted slot.
  const auto nodeAt = [&](int32_t index) {
    if (index == -1) return QGM_DeletedNode;
    if (index < 0 || index >= nodes.Count) throw EKorvane(InvalidMeshFile);
    return GetNode(firstNode + index);
  };
  const int32_t firstEdge = EdgeCount;
  ReadBlock(stream, edges.Position, edges.Count, EdgeSize, [&](int32_t, const uint8_t* source) {
    TMeshNodeRecord* node1 = nodeAt(GetInt32(source));
    TMeshNodeRecord* node2 =
        node1 == QGM_DeletedNode ? QGM_DeletedNode : nodeAt(GetInt32(source + 4));
    TMeshEdgeRecord* edge = NewEdge();
    edge->Node1 = node1;
    edge->Node2 = node2;
  });

  // Edge -1 first marks a deleted face, which comes back as the deleted marker's edges and is
  // linked to nothing. A live face must name live edges.
  const auto liveEdgeAt = [&](int32_t index) {
    if (index < 0 || index >= edges.Count) throw EKorvane(InvalidMeshFile);
    TMeshEdgeRecord* edge = GetEdge(firstEdge + index);
    if (edge->Node1 == QGM_DeletedNode) throw EKorvane(InvalidMeshFile);
    return edge;
  };
  ReadBlock(stream, faces.Position, faces.Count, FaceSize, [&](int32_t, const uint8_t* source) {
    if (GetInt32(source) == -1) {
      TMeshFaceRecord* face = NewFace();
      face->Edge1 = face->Edge2 = face->Edge3 = QGM_DeletedEdge;
      return;
    }
    TMeshEdgeRecord* edge1 = liveEdgeAt(GetInt32(source));
    TMeshEdgeRecord* edge2 = liveEdgeAt(GetInt32(source + 4));
    TMeshEdgeRecord* edge3 = liveEdgeAt(GetInt32(source + 8));
    AddFace(edge1, edge2, edge3);
  });
}

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CreateFromMeshStream(TStream& stream) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  mesh->LoadFromMeshStream(stream);
  return mesh;
}
