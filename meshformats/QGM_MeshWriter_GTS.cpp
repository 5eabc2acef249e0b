// GTS export.
#include "meshformats/QGM_MeshWriter_GTS.h"

#include "foundation/FileStreams.h"
#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/FormatFixed.h"

#include <unordered_map>
#include <vector>

namespace {

std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_GTS>(stream, ownsStream, singleMesh, name, folder);
}

// Needs no test for a zero count, because it is called inside loops bounded by count. The 64-bit
// product matters from about 21.5 million slots, where i * 100 exceeds 32 bits.
void ReportEvery10000(TProgressHandler* progress, int32_t i, int32_t count) {
  if (progress != nullptr && i % 10000 == 0) {
    progress->SetProgress(static_cast<int32_t>(int64_t{i} * 100 / count), "");
  }
}

// Joins the values with single spaces and ends the line: 3, 3, 1 becomes "3 3 1" with CR LF.
std::string Numbers(std::initializer_list<int32_t> values) {
  std::string line;
  for (const int32_t value : values) {
    if (!line.empty()) line += ' ';
    line += std::to_string(value);
  }
  return line + "\r\n";
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_GTS::Class{2, "gts", false, Create};

TQGM_MeshWriter_GTS::TQGM_MeshWriter_GTS(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder)
    : TQGM_DocumentMeshWriter(stream, ownsStream, singleMesh, name, folder) {}

TQGM_MeshWriter_GTS::~TQGM_MeshWriter_GTS() = default;

void TQGM_MeshWriter_GTS::WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                        TProgressHandler* progress) {
  WriteGTS(Stream, mesh, matrix, progress);
}

// Writes counts, vertices, edges and faces in that fixed order, because each section refers to the
// one before it by position: edges name vertices and faces name edges.
void TQGM_MeshWriter_GTS::WriteGTS(TStream& stream, TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                   TProgressHandler* progress) {
  TBufferedStreamWriter writer(stream, 1024);

  const int32_t edgeSlots = mesh.GetEdgeCount();
  // Dead edge slots are not written, so live edges get consecutive numbers from 0 and dead ones
  // keep -1. With slot 1 dead, slots 0, 1 and 2 hold 0, -1 and 1.
  std::vector<int32_t> edgeNumbers(static_cast<size_t>(edgeSlots), -1);
  int32_t liveEdges = 0;
  for (int32_t i = 0; i < edgeSlots; ++i) {
    if (QGM_IsLiveEdge(mesh.GetEdge(i))) edgeNumbers[static_cast<size_t>(i)] = liveEdges++;
  }
  const int32_t faceSlots = mesh.GetFaceCount();
  int32_t liveFaces = 0;
  for (int32_t i = 0; i < faceSlots; ++i) {
    if (QGM_IsLiveFace(mesh.GetFace(i))) ++liveFaces;
  }
  const int32_t nodeCount = mesh.GetNodeCount();
  // These counts tell a reader where each section ends, so they must match the loops below: every
  // node slot, but only live edges and faces.
  writer.WriteString(Numbers({nodeCount, liveEdges, liveFaces}));
  // Nodes are numbered by their slots, as they are written. Node tags would be shorter, but
  // algorithms leave their own marks in them.
  std::unordered_map<const TMeshNodeRecord*, int32_t> nodeNumbers;
  nodeNumbers.reserve(static_cast<size_t>(nodeCount));
  // GTS counts from 1, hence i + 1. The record's address is the key, so the mesh must not move or
  // replace nodes during the export.
  for (int32_t i = 0; i < nodeCount; ++i) nodeNumbers.emplace(mesh.GetNode(i), i + 1);

  if (progress != nullptr) progress->PushInterval(33);
  std::string line;
  for (int32_t i = 0; i < nodeCount; ++i) {
    const TMeshNodeRecord* node = mesh.GetNode(i);
    float x = node->X;
    float y = node->Y;
    float z = node->Z;
    if (matrix != nullptr) matrix->TransformXYZ(x, y, z);
    line.clear();
    AppendFixed(line, x, 3);
    line += ' ';
    AppendFixed(line, y, 3);
    line += ' ';
    AppendFixed(line, z, 3);
    line += "\r\n";
    writer.WriteString(line);
    ReportEvery10000(progress, i, nodeCount);
  }
  if (progress != nullptr) progress->PopInterval();

  if (progress != nullptr) progress->PushInterval(66);
  for (int32_t i = 0; i < edgeSlots; ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    // The checked lookup throws if an edge points to a node that is not in the mesh's node list.
    if (QGM_IsLiveEdge(edge))
      writer.WriteString(Numbers({nodeNumbers.at(edge->Node1), nodeNumbers.at(edge->Node2)}));
    ReportEvery10000(progress, i, edgeSlots);
  }
  if (progress != nullptr) progress->PopInterval();

  if (progress != nullptr) progress->PushInterval(100);
  for (int32_t i = 0; i < faceSlots; ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (QGM_IsLiveFace(face)) {
      // Edges are found by their Index, which must equal their slot, and shifted to count from 1:
      // the edge in slot 2 of the example above is written as 2. The edges of a live face must be
      // live themselves, since a dead one would come out as 0.
      writer.WriteString(Numbers({edgeNumbers[static_cast<size_t>(face->Edge1->Index)] + 1,
                                  edgeNumbers[static_cast<size_t>(face->Edge2->Index)] + 1,
                                  edgeNumbers[static_cast<size_t>(face->Edge3->Index)] + 1}));
    }
    ReportEvery10000(progress, i, faceSlots);
  }
  if (progress != nullptr) progress->PopInterval();
  // Completes the buffered output once the last face is written.
  writer.finish();
}
