// STL for the basic mesh: meshes made from binary and ASCII STL facets through the mesh
// builder, and the binary STL output.
#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/Matrix.h"
#include "foundation/Stream.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_MeshBuilder.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_STL.h"

#include <cmath>
#include <vector>

namespace {

constexpr int32_t FacetsPerBatch = 1024;
constexpr float MillimetresPerInch = 25.4f;

uint16_t AttributeWord(uint32_t colour) {
  const auto channel = [&](int shift) {
    return static_cast<uint16_t>(std::nearbyint(((colour >> shift) & 0xFF) * 31.0 / 255.0));
  };
  return static_cast<uint16_t>(channel(0) | channel(8) << 5 | channel(16) << 10);
}

}  // namespace

void TQGM_BasicMesh::LoadFromMeshBuilder(TMeshBuilder& builder, const TMMatrix* matrix) {
  builder.LoadMesh(*this, matrix, false);
}

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CreateFromSTLFile(TSTLFile& file,
                                                                  const TProgressEvent& progress) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TMeshBuilder builder;
  if (file.GetHasColour()) builder.SetDefaultColour(file.GetDefaultColour());
  TStream& stream = *file.GetStream();
  stream.SetPosition(STLFacetOffset);
  builder.PrefillRecordPages(file.GetFacetCount());
  builder.ReadSTLFacets(stream, file.GetFacetCount(), progress);
  // The builder is let go as the mesh is built: the peak memory is then the mesh's records.
  if (file.GetUnit() == STLUnitInch) {
    const TMMatrix inch =
        TMMatrix::CreateScalingXYZ(MillimetresPerInch, MillimetresPerInch, MillimetresPerInch);
    builder.LoadMesh(*mesh, &inch, true);
  } else {
    builder.LoadMesh(*mesh, nullptr, true);
  }
  return mesh;
}

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CreateFromAsciiSTL(TAsciiSTL& stl,
                                                                   const TProgressEvent& progress,
                                                                   int32_t solidIndex,
                                                                   bool freeFacets) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  TMeshBuilder builder;
  // The facets go to the builder where they lie, and are released before the mesh is built.
  const std::vector<TAsciiSTLFacetRun> runs = stl.GetFacetRuns(solidIndex);
  int32_t count = 0;
  for (const TAsciiSTLFacetRun& run : runs) count += run.Count;
  auto next = runs.begin();
  builder.AddSTLFacetPieces(
      count,
      [&](int32_t& pieceCount) {
        pieceCount = next->Count;
        return (next++)->Facets;
      },
      progress);
  if (freeFacets) stl.Clear();
  // ASCII files name no unit.
  builder.LoadMesh(*mesh, nullptr, true);
  return mesh;
}

void TQGM_BasicMesh::SaveToSTL(TSTLWriter& writer, const TMMatrix* matrix, bool withColours,
                               const TProgressEvent& progress) {
  // The coordinates go out in the length unit the writer names in its header; this is the
  // only place where they are converted.
  TMMatrix working = matrix != nullptr ? *matrix : TMMatrix();
  const float factor = LengthUnitFactor;
  if (factor != 1.0f)
    working.MultiplyLeft(TMMatrix::CreateScalingXYZ(1 / factor, 1 / factor, 1 / factor));

  const auto* colours =
      NeedInformationHandler()->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  withColours = withColours && colours != nullptr;

  std::vector<TSTLFacetRecord> batch(FacetsPerBatch);
  const int32_t batchCount = FaceCount / FacetsPerBatch + 1;
  for (int32_t b = 0; b < batchCount; ++b) {
    const int32_t end = std::min(FaceCount, (b + 1) * FacetsPerBatch);
    int32_t used = 0;
    for (int32_t i = b * FacetsPerBatch; i < end; ++i) {
      const TMeshFaceRecord* face = GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TSTLFacetRecord& facet = batch[static_cast<size_t>(used++)];
      QGM_GetFaceSTLFacet(face, facet, &working);
      if (withColours)
        if (const TMeshColoredNodesRecord* record = colours->GetRecord(face->Index))
          facet.Attribute =
              AttributeWord(TQGM_MeshInformation_ColoredNodes::GetAverageColour(*record));
    }
    if (used > 0) writer.WriteFacets(batch.data(), used);
    if (progress) progress((b + 1) * 100 / batchCount, "");
  }
}
