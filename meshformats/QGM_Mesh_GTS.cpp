// Reading GTS files. The file numbers vertices and edges from 1 in file order; an edge that
// already has two faces is copied for a third face, so that no edge record holds more.
#include "meshformats/QGM_Mesh_GTS.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_GTSLoader.h"
#include "mesh/QGM_Mesh_Advanced.h"

#include <vector>

namespace {

// Reports at 0, 1000, 2000 and so on, to keep the calls few. Index 1000 of 4000 gives 25. The
// product is taken in 64 bits because i * 100 can exceed 32 bits, and count is above zero whenever
// a caller's loop runs.
void ReportEvery1000(TProgressHandler* progress, int32_t i, int32_t count) {
  if (progress != nullptr && i % 1000 == 0) {
    progress->SetProgress(static_cast<int32_t>(int64_t{i} * 100 / count), "");
  }
}

// Three distinct edges that join three distinct nodes in a closed loop.
bool ClosesTriangle(const TMeshEdgeRecord* e1, const TMeshEdgeRecord* e2,
                    const TMeshEdgeRecord* e3) {
  // Three edges that meet in one node like a star give the same common node each time, and an open
  // chain lacks one; both are refused.
  if (e1 == e2 || e2 == e3 || e1 == e3) return false;
  const TMeshNodeRecord* a = QGM_GetCommonNode(e1, e2);
  const TMeshNodeRecord* b = QGM_GetCommonNode(e2, e3);
  const TMeshNodeRecord* c = QGM_GetCommonNode(e3, e1);
  return a != nullptr && b != nullptr && c != nullptr && a != b && b != c && a != c;
}

}  // namespace

TQGM_Mesh_GTSFile::TQGM_Mesh_GTSFile(const std::string& fileName, TProgressHandler* progress) {
  TUniCodeFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  ReadFromStream(stream, progress);
}

TQGM_Mesh_GTSFile::TQGM_Mesh_GTSFile(TStream& stream, TProgressHandler* progress) {
  ReadFromStream(stream, progress);
}

void TQGM_Mesh_GTSFile::ReadFromStream(TStream& stream, TProgressHandler* progress) {
  TGtsFileLoader loader(&stream, false);
  loader.ReadHeader();
  const int32_t vertexCount = loader.GetVertexCount();
  const int32_t edgeCount = loader.GetEdgeCount();
  const int32_t faceCount = loader.GetFaceCount();

  if (progress != nullptr) progress->PushInterval(33);
  for (int32_t i = 0; i < vertexCount; ++i) {
    float x = 0;
    float y = 0;
    float z = 0;
    loader.ReadCoordinate(x, y, z);
    TMeshNodeRecord* node = AddNode();
    node->X = x;
    node->Y = y;
    node->Z = z;
    ReportEvery1000(progress, i, vertexCount);
  }
  if (progress != nullptr) progress->PopInterval();

  // The file's edges by number - 1; copies made for third faces are not numbered.
  std::vector<TMeshEdgeRecord*> edges;
  if (progress != nullptr) progress->PushInterval(66);
  for (int32_t i = 0; i < edgeCount; ++i) {
    int32_t a = 0;
    int32_t b = 0;
    loader.ReadIndexPair(a, b);
    // Checked before the lookup, as the file's numbers start at 1: number 1 is node 0, and 0 is
    // refused.
    if (a < 1 || a > vertexCount || b < 1 || b > vertexCount) {
      throw EKorvane("invalid GTS node index");
    }
    // Every edge line adds an entry, even one that repeats an earlier pair, so that position
    // number - 1 stays right for the faces.
    edges.push_back(AddEdge(GetNode(a - 1), GetNode(b - 1)));
    ReportEvery1000(progress, i, edgeCount);
  }
  if (progress != nullptr) progress->PopInterval();

  if (progress != nullptr) progress->PushInterval(100);
  for (int32_t i = 0; i < faceCount; ++i) {
    int32_t numbers[3] = {};
    loader.ReadIndexTriple(numbers[0], numbers[1], numbers[2]);
    TMeshEdgeRecord* faceEdges[3];
    for (int k = 0; k < 3; ++k) {
      if (numbers[k] < 1 || numbers[k] > edgeCount) throw EKorvane("invalid GTS edge index");
      faceEdges[k] = edges[static_cast<size_t>(numbers[k] - 1)];
    }
    if (ClosesTriangle(faceEdges[0], faceEdges[1], faceEdges[2])) {
      for (TMeshEdgeRecord*& edge : faceEdges) {
        // Only this face's entry is replaced; the edges list keeps the original. A fourth face
        // naming the same number finds that original still full and gets a copy of its own.
        if (QGM_GetEdgeFaceCount(edge) >= 2) edge = AddEdge(edge->Node1, edge->Node2);
      }
      AddFace(faceEdges[0], faceEdges[1], faceEdges[2]);
    }
    ReportEvery1000(progress, i, faceCount);
  }
  if (progress != nullptr) progress->PopInterval();

  TQGM_Mesh_Advanced advanced(*this);
  // Edges named by no face, or only by dropped faces, are still in the mesh at this point.
  advanced.DeleteUnusedEdges();
}
