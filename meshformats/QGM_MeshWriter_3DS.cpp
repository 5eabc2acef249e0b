// 3DS export through lib3ds.
#include "meshformats/QGM_MeshWriter_3DS.h"

#include "foundation/KorvaneException.h"
#include "foundation/Matrix.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/Lib3DS.h"

#include <algorithm>
#include <cstdio>

namespace {

std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_3DS>(stream, ownsStream, singleMesh, name, folder);
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_3DS::Class{6, "3ds", true, Create};

TQGM_MeshWriter_3DS::TQGM_MeshWriter_3DS(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder)
    : TQGM_DocumentMeshWriter(stream, ownsStream, singleMesh, name, folder) {}

TQGM_MeshWriter_3DS::~TQGM_MeshWriter_3DS() = default;

void TQGM_MeshWriter_3DS::WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                        TProgressHandler* /*progress*/) {
  Write3DS(Stream, mesh, matrix);
}

// Builds the complete lib3ds file in memory, one mesh and one object node per block, and touches
// the target stream only after the library has written everything. A lib3ds failure therefore
// throws before this method has put a byte on the stream.
void TQGM_MeshWriter_3DS::Write3DS(TStream& stream, TQGM_VirtualMesh& mesh,
                                   const TMMatrix* matrix) {
  TLib3DS& lib = GetLib3DS();
  TLib3dsFilePtr file(lib.file_new(), {&lib});
  if (!file) throw EKorvane("could not create 3DS file!");
  auto* texInfo =
      ExportTextures ? mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>() : nullptr;

  const int32_t faceCount = mesh.GetFaceCount();
  // With three points per face a block holds at most 3 * 16000 = 48000 points, so the highest
  // index, 47999, fits the 16-bit face fields. The counter c also advances over skipped blocks:
  // with 40,000 slots and no live face in the second block, the meshes are named mesh1 and mesh3.
  for (int32_t first = 0, c = 1; first < faceCount; first += FacesPerBlock, ++c) {
    const int32_t last = std::min(first + FacesPerBlock, faceCount);
    // The library lists get their size up front, so live faces are counted before they are filled.
    // Both loops must use the same test, or j could run past the end of the lists.
    Lib3dsDword live = 0;
    for (int32_t i = first; i < last; ++i) live += QGM_IsLiveFace(mesh.GetFace(i)) ? 1 : 0;
    if (live == 0) continue;

    char name[16];
    std::snprintf(name, sizeof name, "mesh%d", c);
    Lib3dsMesh* libMesh = lib.mesh_new(name);
    if (libMesh == nullptr) throw EKorvane("could not create mesh!");
    // The file frees what it holds; until then the mesh is ours.
    std::unique_ptr<Lib3dsMesh, decltype(lib.mesh_free)> ownedMesh(libMesh, lib.mesh_free);
    if (!lib.mesh_new_point_list(libMesh, 3 * live)) {
      throw EKorvane("could not create 3DS pointlist");
    }
    if (!lib.mesh_new_face_list(libMesh, live)) throw EKorvane("could not create 3DS facelist");
    if (texInfo != nullptr && !lib.mesh_new_texel_list(libMesh, 3 * live)) {
      throw EKorvane("could not create 3DS texel list");
    }
    // Numbers live faces only, so dead slots leave no gaps: the live face with j = 2 owns points
    // 6, 7 and 8.
    Lib3dsDword j = 0;
    for (int32_t i = first; i < last; ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      TMeshTexCoordsRecord record{};
      const bool hasRecord = texInfo != nullptr && texInfo->GetFaceRecord(face->Index, record);
      for (int k = 0; k < 3; ++k) {
        const Lib3dsDword point = 3 * j + static_cast<Lib3dsDword>(k);
        float x = nodes[k]->X;
        float y = nodes[k]->Y;
        float z = nodes[k]->Z;
        if (matrix != nullptr) matrix->TransformXYZ(x, y, z);
        libMesh->pointL[point].pos[0] = x;
        libMesh->pointL[point].pos[1] = y;
        libMesh->pointL[point].pos[2] = z;
        libMesh->faceL[j].points[k] = static_cast<Lib3dsWord>(point);
        // Once the texel list exists, a face without a record gets explicit zeros, which keeps one
        // texel for each point.
        if (texInfo != nullptr) {
          libMesh->texelL[point][0] = hasRecord ? record.UV[k].x : 0.0f;
          libMesh->texelL[point][1] = hasRecord ? record.UV[k].y : 0.0f;
        }
      }
      ++j;
    }
    // The file takes over the mesh here, so the guard must let go of it or the mesh would be freed
    // twice.
    lib.file_insert_mesh(file.get(), ownedMesh.release());

    // An object node refers to its mesh by name, so both must carry the same one.
    Lib3dsNode* node = lib.node_new_object();
    if (node == nullptr) throw EKorvane("could not create 3DS scene Node");
    node->node_id = static_cast<Lib3dsWord>(c);
    std::snprintf(node->name, sizeof node->name, "%s", name);
    lib.file_insert_node(file.get(), node);
  }

  // The library seeks back to patch chunk sizes, so the file is built in memory first.
  TMemoryStream buffer;
  {
    TLib3dsIoPtr io = NewLib3dsStreamIo(lib, buffer);
    if (!io || !lib.file_write(file.get(), io.get())) {
      throw EKorvane("could not write to file: " + Name);
    }
  }
  // The library leaves the position where its last write or seek ended, so the buffer is rewound
  // before copying.
  buffer.SetPosition(0);
  stream.CopyFrom(buffer, buffer.GetSize());
}
