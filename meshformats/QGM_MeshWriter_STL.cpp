// STL export: binary and colour STL through the mesh's own facet writer, ASCII STL as text
// with CR LF line ends and six decimals.
#include "meshformats/QGM_MeshWriter_STL.h"

#include "foundation/FileStreams.h"
#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_STL.h"
#include "meshformats/FormatFixed.h"

#include <cmath>

namespace {

// Writes meshes as STL facets, with one class holding the code and Mode picking the variant; the
// derived classes set Mode in their constructors. WriteHeader creates the one output helper the
// mode needs, a facet writer or a text buffer. WriteMesh and the ASCII footer use that helper
// without a null test, so the header has to come first. Binary and colour meshes are handed to the
// mesh's own saving code, while ASCII facets are formatted here. Complete finishes whichever
// helper exists.
template <class Writer>
std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<Writer>(stream, ownsStream, singleMesh, name, folder);
}

void AppendTriple(std::string& text, const char* prefix, TVector3f v) {
  text += prefix;
  AppendFixed(text, v.x, 6);
  text += ' ';
  AppendFixed(text, v.y, 6);
  text += ' ';
  AppendFixed(text, v.z, 6);
  text += "\r\n";
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_STL::Class{1, "stl", true, Create<TQGM_MeshWriter_STL>};
const TQGM_MeshWriterClass TQGM_MeshWriter_ASCIISTL::Class{11, "stl", true,
                                                           Create<TQGM_MeshWriter_ASCIISTL>};
const TQGM_MeshWriterClass TQGM_MeshWriter_COLORSTL::Class{15, "stl", true,
                                                           Create<TQGM_MeshWriter_COLORSTL>};

TQGM_MeshWriter_STL::TQGM_MeshWriter_STL(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder)
    : TQGM_MeshWriter(stream, ownsStream, singleMesh, name, folder) {}

// The facet writer and the text buffer go before the stream they write to.
TQGM_MeshWriter_STL::~TQGM_MeshWriter_STL() {
  BinaryWriter.reset();
  TextWriter.reset();
}

TQGM_MeshWriter_ASCIISTL::TQGM_MeshWriter_ASCIISTL(TStream& stream, bool ownsStream,
                                                   bool singleMesh, const std::string& name,
                                                   const std::string& folder)
    : TQGM_MeshWriter_STL(stream, ownsStream, singleMesh, name, folder) {
  // The TQGM_MeshWriter_STL constructor does not read Mode, so setting it after that has run is
  // early enough; WriteHeader is the first to depend on it.
  Mode = ModeASCII;
}

TQGM_MeshWriter_COLORSTL::TQGM_MeshWriter_COLORSTL(TStream& stream, bool ownsStream,
                                                   bool singleMesh, const std::string& name,
                                                   const std::string& folder)
    : TQGM_MeshWriter_STL(stream, ownsStream, singleMesh, name, folder) {
  Mode = ModeColor;
}

// Filters byte by byte, so the result may be shorter or empty. "Part", CR, LF, "1é" gives "Part1":
// CR and LF lie below 32, and the two UTF-8 bytes of é, C3 and A9, lie above 127. A line end let
// through would break the "solid" line in two.
std::string TQGM_MeshWriter_STL::MakeSolidName(const std::string& name) {
  std::string solidName;
  for (const char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == 9 || (byte >= 32 && byte <= 127)) solidName += c;
  }
  return solidName;
}

void TQGM_MeshWriter_STL::WriteHeader() {
  if (Mode == ModeASCII) {
    // Kept for WriteFooter, so that the closing line repeats exactly the same filtered name.
    SolidName = MakeSolidName(Name);
    TextWriter = std::make_unique<TBufferedStreamWriter>(Stream, 1024);
    TextWriter->WriteString("solid " + SolidName + "\r\n");
  } else {
    BinaryWriter = std::make_unique<TSTLWriter>(&Stream, false);
  }
}

void TQGM_MeshWriter_STL::WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                    TProgressHandler* progress) {
  if (Mode == ModeASCII) {
    WriteASCIIMesh(mesh, matrix, progress);
    return;
  }
  // The mesh's facet writer converts to the current length unit itself.
  TProgressEvent event;
  if (progress != nullptr) {
    // The lambda holds the bare pointer, so the handler must live as long as event is in use.
    // Without a handler event stays as constructed.
    event = [progress](int32_t percent, const std::string& text) {
      progress->SetProgress(percent, text);
    };
  }
  mesh.SaveToSTL(*BinaryWriter, matrix, Mode == ModeColor, event);
}

void TQGM_MeshWriter_STL::WriteASCIIMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                         TProgressHandler* progress) {
  // Corners placed by the matrix, then divided by the factor of the current length unit.
  const float unitScale = 1.0f / LengthUnitFactor.load();
  // With a factor of 25.4, a corner placed at x = 50.8 is written as 2.000000. Both steps sit in
  // one matrix, so each corner needs a single transformation; without a matrix only the unit
  // scaling remains.
  TMMatrix placement = TMMatrix::CreateScalingXYZ(unitScale, unitScale, unitScale);
  if (matrix != nullptr) placement.Multiply(*matrix);

  const int32_t faceCount = mesh.GetFaceCount();
  std::string text;
  for (int32_t i = 0; i < faceCount; ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    // Takes matrix, not placement: the unit scale is the same on all axes and would not turn the
    // normal.
    TVector3f normal = QGM_GetTransformedFaceNormal(face, matrix);
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    // (0, 0, 4) becomes (0, 0, 1). A length of 0.0001 or less is left as it is, which keeps a zero
    // normal from causing a division by zero.
    if (length > 0.0001f) normal = {normal.x / length, normal.y / length, normal.z / length};
    text.clear();
    AppendTriple(text, " facet normal ", normal);
    text += "  outer loop\r\n";
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    for (const TMeshNodeRecord* node : nodes) {
      AppendTriple(text, "   vertex ",
                   placement.TransformPoint(TMVector(node->X, node->Y, node->Z)).GetRecord());
    }
    text += "  endloop\r\n endfacet\r\n";
    TextWriter->WriteString(text);
    // Dead faces have already been skipped, so one that falls on a multiple of 10000 gives no
    // report. The product needs 64 bits: at i = 30000000, i * 100 is 3000000000, more than int32_t
    // holds.
    if (progress != nullptr && i % 10000 == 0) {
      progress->SetProgress(static_cast<int32_t>(int64_t{i} * 100 / faceCount), "");
    }
  }
}

void TQGM_MeshWriter_STL::WriteFooter(TProgressHandler*) {
  if (Mode == ModeASCII) TextWriter->WriteString("endsolid " + SolidName + "\r\n");
}

// A pointer is null unless WriteHeader filled it, so without a header there is nothing to finish.
void TQGM_MeshWriter_STL::Complete() {
  if (BinaryWriter != nullptr) BinaryWriter->finish();
  if (TextWriter != nullptr) TextWriter->finish();
}
