// OBJ export with its material library.
#include "meshformats/QGM_MeshWriter_OBJ.h"

#include "foundation/FileStreams.h"
#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/ExportBaseName.h"
#include "meshformats/FormatFixed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The factory behind Class below. Code that holds the descriptor can build this writer without
// naming its type.
std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_OBJ>(stream, ownsStream, singleMesh, name, folder);
}

const char* const Separator = "####################################\r\n";

// One entry of the material library. The colour channels keep -1 when the mesh has no corner
// colours, and the library then gets no colour lines. TextureNumber 0 stands for an untextured
// material.
struct TObjMaterial {
  std::string Name;
  std::string TextureFile;
  float Red = -1;
  float Green = -1;
  float Blue = -1;
  int32_t TextureNumber = -1;
};

// Heads both the OBJ text and the material library. The leading # makes the lines comments in
// either format.
void WriteHeaderLines(TBufferedStreamWriter& writer) {
  writer.WriteString(Separator);
  writer.WriteString("# korvane Wavefront export         #\r\n");
  writer.WriteString(Separator);
}

// keyword and the values with the decimals, as one line.
std::string Line(const char* keyword, std::initializer_list<double> values, int decimals) {
  std::string line = keyword;
  for (double value : values) {
    line += ' ';
    AppendFixed(line, value, decimals);
  }
  return line + "\r\n";
}

// Needs count above zero, which holds because the loops call it with i below count. The product is
// formed in size_t before the division, so i = 20000 of 80000 gives 25.
void ReportEvery10000(TProgressHandler* progress, size_t i, size_t count) {
  if (progress != nullptr && i % 10000 == 0) {
    progress->SetProgress(static_cast<int32_t>(i * 100 / count), "");
  }
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_OBJ::Class{3, "obj", true, Create};

TQGM_MeshWriter_OBJ::TQGM_MeshWriter_OBJ(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder)
    : TQGM_DocumentMeshWriter(stream, ownsStream, singleMesh, name, folder),
      BaseName(ExportBaseName(stream, name)) {
}

TQGM_MeshWriter_OBJ::~TQGM_MeshWriter_OBJ() = default;

void TQGM_MeshWriter_OBJ::WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                        TProgressHandler* progress) {
  WriteOBJ(Stream, mesh, matrix, progress);
}

// Works in two shapes. Plain geometry writes a vertex for each node slot in mesh order, while the
// material shape writes just the nodes its faces use and groups the faces by material. In both,
// vertices and normals come before the faces, whose lines refer to them by number.
void TQGM_MeshWriter_OBJ::WriteOBJ(TStream& stream, TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                   TProgressHandler* progress) {
  TBufferedStreamWriter writer(stream, 1 << 16);
  if (progress != nullptr) progress->PushInterval(20);
  WriteHeaderLines(writer);
  auto* texCoords = mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
  auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  const int32_t nodeCount = mesh.GetNodeCount();
  // QGM_GetFaceNodes yields node records, not indices, so the tag is the way back from a face
  // corner to the node's slot. The numbering further down depends on it.
  for (int32_t i = 0; i < nodeCount; ++i) mesh.GetNode(i)->Tag = i;
  const auto vertexLine = [&](const TMeshNodeRecord* node) {
    float x = node->X;
    float y = node->Y;
    float z = node->Z;
    // The matrix works on local copies, so the mesh keeps its own coordinates.
    if (matrix != nullptr) matrix->TransformXYZ(x, y, z);
    writer.WriteString(Line("v", {x, y, z}, 5));
  };
  // Normal numbers by face slot, in writing order.
  std::vector<int32_t> normalNumbers(static_cast<size_t>(mesh.GetFaceCount()), -1);
  // Writes one normal per live face in slot order and notes its zero-based number. With live faces
  // in slots 0 and 2, slot 2 gets number 1 and is referred to as 2, since OBJ counts from one.
  // Slots of other faces keep -1 and are not read later.
  const auto writeNormals = [&] {
    int32_t next = 0;
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      const TVector3f n = QGM_GetTransformedFaceNormal(face, matrix);
      writer.WriteString(Line("vn", {n.x, n.y, n.z}, 3));
      normalNumbers[static_cast<size_t>(i)] = next++;
    }
  };

  if (texCoords == nullptr && colours == nullptr) {
    if (progress != nullptr) progress->PopInterval();
    if (progress != nullptr) progress->PushInterval(33);
    // Unused nodes are written too. That keeps the vertex number equal to Tag + 1, so this branch
    // needs no renumbering table.
    for (int32_t i = 0; i < nodeCount; ++i) {
      vertexLine(mesh.GetNode(i));
      ReportEvery10000(progress, static_cast<size_t>(i), static_cast<size_t>(nodeCount));
    }
    if (progress != nullptr) progress->PopInterval();
    if (progress != nullptr) progress->PushInterval(66);
    writer.WriteString(Separator);
    writeNormals();
    if (progress != nullptr) progress->PopInterval();
    // This interval stays open until the PopInterval shared by both branches at the end of the
    // method; the other branch leaves one open in the same way.
    if (progress != nullptr) progress->PushInterval(100);
    writer.WriteString(Separator);
    std::string line;
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      const std::string k = std::to_string(normalNumbers[static_cast<size_t>(i)] + 1);
      line = "f";
      // The empty middle field says that the corner has no texture coordinate. A first face on
      // nodes 0, 1 and 2 becomes "f 1//1 2//1 3//1", with the face's one normal repeated at each
      // corner.
      for (const TMeshNodeRecord* node : nodes) line += ' ' + std::to_string(node->Tag + 1) + "//" + k;
      writer.WriteString(line + "\r\n");
    }
  } else {
    // One material per distinct pair (texture number, face colour), in order of first use.
    std::map<std::pair<int32_t, uint32_t>, int32_t> materialOf;
    // Holds the materials in order of first use, which the map above cannot do because it sorts by
    // key. Material number n sits at position n - 1.
    std::vector<TObjMaterial> materials;
    std::vector<TMeshFaceRecord*> faces;
    int32_t saved = 0;
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      TMeshFaceRecord* face = mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TMeshTexCoordsRecord record{};
      const int32_t t =
          texCoords != nullptr && texCoords->GetFaceRecord(face->Index, record) ? record.TextureNumber : 0;
      uint32_t c = 0;
      if (colours != nullptr) {
        if (const TMeshColoredNodesRecord* corners = colours->GetRecord(face->Index)) {
          // A material has a single diffuse colour, so the corner colours are averaged. The mask
          // drops the top byte, so faces that differ in that byte alone share a material.
          c = TQGM_MeshInformation_ColoredNodes::GetAverageColour(*corners) & 0xFFFFFF;
        }
      }
      // The 0 is a placeholder that a new entry replaces at once with its one-based number. The
      // third distinct pair gets 3 and the name "material_3".
      auto [entry, added] = materialOf.try_emplace({t, c}, 0);
      if (added) {
        entry->second = static_cast<int32_t>(materials.size()) + 1;
        TObjMaterial material;
        material.Name = "material_" + std::to_string(entry->second);
        material.TextureNumber = t;
        if (colours != nullptr) {
          // Red sits in the low byte. A colour of 0xFF8000 gives red 0, green 128 / 255 = about
          // 0.502 and blue 1.
          material.Red = static_cast<float>(c & 255) / 255;
          material.Green = static_cast<float>((c >> 8) & 255) / 255;
          material.Blue = static_cast<float>((c >> 16) & 255) / 255;
        }
        // A positive t can only have come from a texture record, so texCoords is not null here.
        // Number 1 selects the first texture in the list.
        if (t > 0 && t <= texCoords->GetTextureCount()) {
          if (TQGM_TextureStream* image = texCoords->GetTexture(t - 1)->GetTextureStream()) {
            const std::string key = BaseName + "_" + image->GetDefaultFileName();
            // The map outlives this call, so a later mesh from the same writer that leads to the
            // same key reuses the saved file instead of writing the image again.
            const auto known = ExportedTextures.find(key);
            if (known != ExportedTextures.end()) {
              material.TextureFile = known->second;
            } else {
              material.TextureFile = image->GetExportFileName(BaseName, saved);
              // Folder is joined without a separator, so it has to end with one for the image to
              // land inside it.
              image->SaveToFile(Folder + material.TextureFile, false);
              ExportedTextures[key] = material.TextureFile;
              ++saved;
            }
          }
        }
        materials.push_back(material);
      }
      // From here on the face tag is the one-based material number. The sort, the texture
      // coordinate pass and the usemtl lines all read it.
      face->Tag = entry->second;
      faces.push_back(face);
    }
    // Brings the faces of a material together so that its usemtl line is needed once. The stable
    // sort keeps mesh order within a material: tags 2, 1, 2 in slots 0, 1, 2 come out as slots 1,
    // 0, 2.
    std::stable_sort(faces.begin(), faces.end(),
                     [](const TMeshFaceRecord* a, const TMeshFaceRecord* b) { return a->Tag < b->Tag; });
    // Names the library without its folder, because it is written beside the OBJ file.
    writer.WriteString("mtllib " + BaseName + ".mtl\r\n");
    if (progress != nullptr) progress->PopInterval();
    if (progress != nullptr) progress->PushInterval(40);

    // Indexed by node index; -1 marks a node that has not been written yet.
    std::vector<int32_t> vertexNumbers(static_cast<size_t>(nodeCount), -1);
    int32_t nextVertex = 0;
    for (size_t f = 0; f < faces.size(); ++f) {
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(faces[f], nodes[0], nodes[1], nodes[2]);
      for (const TMeshNodeRecord* node : nodes) {
        // A reference, so the assignment below lands in the table. If the first face uses nodes 7,
        // 3 and 9, they get 0, 1 and 2 and appear in the file as vertices 1, 2 and 3. Nodes
        // without a live face are left out.
        int32_t& number = vertexNumbers[static_cast<size_t>(node->Tag)];
        if (number >= 0) continue;
        number = nextVertex++;
        vertexLine(node);
      }
      ReportEvery10000(progress, f, faces.size());
    }
    if (progress != nullptr) progress->PopInterval();
    if (progress != nullptr) progress->PushInterval(66);
    // The normals go out in slot order although the faces are now sorted by material, so the face
    // lines must look their number up by slot.
    writeNormals();

    // Texture coordinates by corner, shared on the 0.0001 grid.
    std::vector<std::array<int32_t, 3>> texNumbers(faces.size(), {-1, -1, -1});
    if (texCoords != nullptr) {
      std::map<std::pair<int64_t, int64_t>, int32_t> texCoordOf;
      for (size_t f = 0; f < faces.size(); ++f) {
        const TObjMaterial& material = materials[static_cast<size_t>(faces[f]->Tag - 1)];
        // Such a face keeps -1 for its corners, and its face line leaves the texture field empty.
        if (material.TextureNumber <= 0) continue;
        TMeshTexCoordsRecord record{};
        // The result needs no check: a positive texture number shows that the first pass already
        // found a record for this face.
        texCoords->GetFaceRecord(faces[f]->Index, record);
        for (int k = 0; k < 3; ++k) {
          const TVector2f uv = record.UV[k];
          // Rounds to the nearest grid step. The values 0.12344 and 0.12341 both give 1234 and so
          // share one vt line, which carries the pair that came first.
          const std::pair<int64_t, int64_t> key{std::llrint(uv.x / 0.0001), std::llrint(uv.y / 0.0001)};
          // The size is taken before the insertion, so a new pair gets the next free zero-based
          // number.
          auto [entry, added] = texCoordOf.try_emplace(key, static_cast<int32_t>(texCoordOf.size()));
          if (added) writer.WriteString(Line("vt", {uv.x, uv.y, 0}, 5));
          texNumbers[f][static_cast<size_t>(k)] = entry->second;
        }
      }
    }
    if (progress != nullptr) progress->PopInterval();
    if (progress != nullptr) progress->PushInterval(100);

    int32_t current = 0;
    std::string line;
    for (size_t f = 0; f < faces.size(); ++f) {
      const TMeshFaceRecord* face = faces[f];
      // The tags ascend without gaps from 1, since each material was created by a face in this
      // list. The loop therefore runs once at the first face of a material and not at all for its
      // other faces.
      while (current < face->Tag) {
        ++current;
        writer.WriteString("usemtl " + materials[static_cast<size_t>(current - 1)].Name + "\r\n");
      }
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      // Relies on the face's Index being its slot in the mesh, the index under which writeNormals
      // stored the number.
      const std::string k = std::to_string(normalNumbers[static_cast<size_t>(face->Index)] + 1);
      const bool textured =
          texCoords != nullptr && materials[static_cast<size_t>(face->Tag - 1)].TextureNumber > 0;
      line = "f";
      for (int c = 0; c < 3; ++c) {
        // Builds vertex/texture/normal, each counted from one. A textured corner may read "5/2/3"
        // and an untextured one "5//3".
        line += ' ' + std::to_string(vertexNumbers[static_cast<size_t>(nodes[c]->Tag)] + 1) + '/';
        if (textured) line += std::to_string(texNumbers[f][static_cast<size_t>(c)] + 1);
        line += '/' + k;
      }
      writer.WriteString(line + "\r\n");
    }

    TReplacingFileStream library(Folder + BaseName + ".mtl");
    {
      TBufferedStreamWriter mtl(library, 1 << 16);
      WriteHeaderLines(mtl);
      for (const TObjMaterial& material : materials) {
        mtl.WriteString("newmtl " + material.Name + "\r\n");
        // With colours present each material had its channels set above, so the -1 defaults do not
        // reach the file.
        if (colours != nullptr) {
          mtl.WriteString("Ka 0.2 0.2 0.2\r\n");
          mtl.WriteString(Line("Kd", {material.Red, material.Green, material.Blue}, 5));
          mtl.WriteString("Ks 1.0 1.0 1.0\r\n");
        }
        if (material.TextureNumber > 0) mtl.WriteString("map_Kd " + material.TextureFile + "\r\n");
        mtl.WriteString("\r\n");
      }
      mtl.finish();
    }
    library.finish();
  }
  writer.WriteString(Separator);
  if (progress != nullptr) progress->PopInterval();
  writer.finish();
}
