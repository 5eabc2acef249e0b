// The STL reading steps of the parts import.
#include "meshformats/STLImportReader.h"

#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "meshformats/QGM_STLRecovery.h"

namespace {

TProgressEvent ProgressEventOf(TProgressHandler* progress) {
  if (progress == nullptr) return {};
  return [progress](int32_t percent, const std::string&) {
    progress->SetProgress(percent, progress->GetText());
  };
}

std::unique_ptr<TQGM_BasicMesh> ReadBinary(TStream& stream, TProgressHandler* progress) {
  return ReadBinarySTLMesh(stream, ProgressEventOf(progress));
}

// The salvaged facets go through a temporary file; nullptr when too little can be read.
std::unique_ptr<TQGM_BasicMesh> ReadDamaged(TStream& stream, TProgressHandler* progress) {
  TTempFileStream salvaged;
  TInvalidSTLRecovery recovery(stream);
  if (recovery.Recover(salvaged) == nullptr) return nullptr;
  return ReadBinary(salvaged, progress);
}

}  // namespace

void RaiseInvalidSTLFile(const std::string& fileName) {
  throw EKorvane(StringResources().GetString("EXCEPTION_DEFAULT_INVALIDSTLFILE") + ": " + fileName);
}

bool HasLiveFace(const TQGM_BasicMesh& mesh) {
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    if (QGM_IsLiveFace(mesh.GetFace(i))) return true;
  }
  return false;
}

std::unique_ptr<TQGM_BasicMesh> ReadAsciiSTLMesh(TAsciiSTL& stl, const TProgressEvent& progress,
                                                 int32_t solidIndex, bool freeFacets,
                                                 const std::string& fileName) {
  std::unique_ptr<TQGM_BasicMesh> mesh =
      TQGM_BasicMesh::CreateFromAsciiSTL(stl, progress, solidIndex, freeFacets);
  if (!HasLiveFace(*mesh)) RaiseInvalidSTLFile(fileName);
  return mesh;
}

std::unique_ptr<TQGM_BasicMesh> ReadBinarySTLMesh(TStream& stream, const TProgressEvent& progress) {
  TSTLFile file(&stream, false);
  return TQGM_BasicMesh::CreateFromSTLFile(file, progress);
}

TSTLImportContent ReadSTLForImport(TStream& stream, const std::string& fileName,
                                   TProgressHandler* progress) {
  TSTLImportContent content;
  if (progress != nullptr) progress->PushInterval(50);
  switch (GetSTLStreamKind(stream)) {
    case STLKindBinary:
      if (progress != nullptr)
        progress->SetProgress(0, StringResources().GetString("STATUS_DEFAULT_LOADINGSTL"));
      content.Mesh = ReadBinary(stream, progress);
      break;
    case STLKindASCII: {
      if (progress != nullptr) {
        progress->SetProgress(0, StringResources().GetString("STATUS_DEFAULT_CONVERTINGASCIISTL"));
        progress->PushInterval(80);
      }
      stream.SetPosition(0);
      auto ascii = std::make_unique<TAsciiSTL>(stream, ProgressEventOf(progress));
      if (progress != nullptr) progress->PopInterval();
      if (ascii->GetFacetCount() > 0) {
        content.Ascii = std::move(ascii);
        break;
      }
      // Bytes 128 and above pass the text test, so a binary file whose header begins with
      // "solid" and whose count does not fit its size comes here and holds no ASCII facet.
      [[fallthrough]];
    }
    default:
      content.Mesh = ReadDamaged(stream, progress);
      content.Recovered = true;
      if (content.Mesh == nullptr) RaiseInvalidSTLFile(fileName);
      break;
  }
  // A count of 0, or facets that all collapse, would make an empty part.
  if (content.Mesh != nullptr && !HasLiveFace(*content.Mesh)) RaiseInvalidSTLFile(fileName);
  if (progress != nullptr) progress->PopInterval();
  return content;
}
