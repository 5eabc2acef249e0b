/*
 * Writes meshes as AMF text through a buffered writer that WriteHeader creates, WriteMesh fills
 * and WriteFooter closes, so the calls must come in that order. With Compress set, the text
 * collects in memory and the footer packs it into a ZIP archive on the target stream; otherwise it
 * goes to the target directly. Each mesh is walked twice over its live faces: first to number the
 * nodes they use, then to write triangles with those numbers. The object counter carries on from
 * mesh to mesh, keeping ids distinct within a document.
 */
#include "meshformats/QGM_MeshWriter_AMF.h"

#include "foundation/FileStreams.h"
#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh.h"
#include "meshformats/FormatFixed.h"
#include "meshformats/NativeZIPWriter.h"

#include <vector>

namespace {

std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_AMF>(stream, ownsStream, singleMesh, name, folder);
}

// The product is formed in 64 bits and divided afterwards, so large indices don't overflow: i =
// 10000 of 40000 reports 25.
void ReportEvery10000(TProgressHandler* progress, int64_t i, int64_t count) {
  if (progress != nullptr && i % 10000 == 0 && count > 0)
    progress->SetProgress(static_cast<int32_t>(i * 100 / count), "");
}


}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_AMF::Class{5, "amf", true, Create};

TQGM_MeshWriter_AMF::TQGM_MeshWriter_AMF(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder)
    : TQGM_MeshWriter(stream, ownsStream, singleMesh, name, folder) {}

TQGM_MeshWriter_AMF::~TQGM_MeshWriter_AMF() = default;

void TQGM_MeshWriter_AMF::Line(const std::string& text) {
  Writer->WriteString(text);
  Writer->WriteString("\r\n");
}

// Compress decides here where the text goes and is read again in WriteFooter, so it must not
// change in between.
void TQGM_MeshWriter_AMF::WriteHeader() {
  if (Compress) {
    Collected = std::make_unique<TMemoryStream>();
    Writer = std::make_unique<TBufferedStreamWriter>(*Collected, 1024);
  } else {
    Writer = std::make_unique<TBufferedStreamWriter>(Stream, 1024);
  }
  Line("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  Line("<amf version=\"0.44\" units=\"mm\">");
}

void TQGM_MeshWriter_AMF::WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix, TProgressHandler* progress) {
  Line("  <object id=\"" + std::to_string(ObjectCounter) + "\">");
  Line("    <mesh>");
  // Nodes of live faces, numbered by first use; the tag is the node's index.
  const int32_t nodeCount = mesh.GetNodeCount();
  const int32_t faceCount = mesh.GetFaceCount();
  // Indexed by node tag, with -1 for a node not yet used. Faces with tags 5, 2, 7 and 2, 7, 9
  // number them 5 as 0, 2 as 1, 7 as 2 and 9 as 3.
  std::vector<int32_t> numbers(static_cast<size_t>(nodeCount), -1);
  std::vector<TMeshNodeRecord*> used;
  for (int32_t i = 0; i < faceCount; ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    for (TMeshNodeRecord* node : nodes) {
      // The checked access throws on a tag outside the node range. The triangle loop visits the
      // same faces and can therefore index without checking.
      int32_t& number = numbers.at(static_cast<size_t>(node->Tag));
      if (number >= 0) continue;
      number = static_cast<int32_t>(used.size());
      used.push_back(node);
    }
  }
  Line("      <vertices>");
  if (progress) progress->PushInterval(50);
  std::string text;
  // Vertices have no number in the text; their order is their number, so they must be written in
  // the order of used.
  for (size_t i = 0; i < used.size(); ++i) {
    float x = used[i]->X, y = used[i]->Y, z = used[i]->Z;
    if (matrix) matrix->TransformXYZ(x, y, z);
    Line("      <vertex>");
    Line("        <coordinates>");
    text = "          <x>";
    AppendFixed(text, x, 3);
    text += "</x><y>";
    AppendFixed(text, y, 3);
    text += "</y><z>";
    AppendFixed(text, z, 3);
    text += "</z>";
    Line(text);
    Line("        </coordinates>");
    Line("      </vertex>");
    ReportEvery10000(progress, static_cast<int64_t>(i), nodeCount);
  }
  Line("      </vertices>");
  if (progress) {
    progress->PopInterval();
    progress->PushInterval(100);
  }
  Line("      <volume>");
  for (int32_t i = 0; i < faceCount; ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (QGM_IsLiveFace(face)) {
      TMeshNodeRecord *a, *b, *c;
      QGM_GetFaceNodes(face, a, b, c);
      Line("      <triangle>");
      Line("        <v1>" + std::to_string(numbers[static_cast<size_t>(a->Tag)]) + "</v1><v2>" +
           std::to_string(numbers[static_cast<size_t>(b->Tag)]) + "</v2><v3>" +
           std::to_string(numbers[static_cast<size_t>(c->Tag)]) + "</v3>");
      Line("      </triangle>");
    }
    ReportEvery10000(progress, i, faceCount);
  }
  Line("      </volume>");
  Line("    </mesh>");
  Line("  </object>");
  if (progress) progress->PopInterval();
  ++ObjectCounter;
}

void TQGM_MeshWriter_AMF::WriteFooter(TProgressHandler* progress) {
  Line("</amf>");
  // The buffered text has to be complete before Collected is read, and the writer refers to that
  // stream, so it is finished and dropped first.
  Writer->finish();
  Writer.reset();
  if (!Compress) return;
  TNativeZIPWriter zip(Stream, false, true);
  // Writing left the position at the end; the archive member is read from the start.
  Collected->SetPosition(0);
  if (progress) progress->SetProgress(0, "");
  zip.AddFile(*Collected, "model.amf", ZipLocalNow(), progress);
  zip.Finish();
  Collected.reset();
}
