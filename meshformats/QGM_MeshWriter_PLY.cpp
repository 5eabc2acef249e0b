// PLY export.
#include "meshformats/QGM_MeshWriter_PLY.h"

#include "foundation/FileStreams.h"
#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/ExportBaseName.h"
#include "meshformats/FormatFixed.h"

#include <vector>

namespace {

std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_PLY>(stream, ownsStream, singleMesh, name, folder);
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_PLY::Class{9, "ply", true, Create};

TQGM_MeshWriter_PLY::TQGM_MeshWriter_PLY(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder)
    : TQGM_DocumentMeshWriter(stream, ownsStream, singleMesh, name, folder),
      BaseName(ExportBaseName(stream, name)) {
}

TQGM_MeshWriter_PLY::~TQGM_MeshWriter_PLY() = default;

void TQGM_MeshWriter_PLY::WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                        TProgressHandler* progress) {
  WritePLY(Stream, mesh, progress, matrix);
}

// The header announces the texture files and the vertex and face counts, so textures are ordered
// and live faces counted before any data line is written.
void TQGM_MeshWriter_PLY::WritePLY(TStream& stream, TQGM_VirtualMesh& mesh,
                                   TProgressHandler* progress, const TMMatrix* matrix) {
  TBufferedStreamWriter writer(stream, 1 << 16);
  writer.WriteString("ply\r\nformat ascii 1.0\r\n");
  writer.WriteString("comment ####################################\r\n");
  writer.WriteString("comment # korvane PLY export               #\r\n");
  writer.WriteString("comment ####################################\r\n");
  const int32_t nodeCount = mesh.GetNodeCount();
  // The tag leads from a face's node record back to the node's index, which serves both as the
  // vertex number in the face lines and as the key into the node colours.
  for (int32_t i = 0; i < nodeCount; ++i) mesh.GetNode(i)->Tag = i;
  auto* texCoords = mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
  auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();

  // The reader numbers textures in the order of the TextureFile comments and file numbers in
  // the order they first occur; so the comments follow the order of first use, and a face
  // writes the place of its texture among them. Unused textures come last.
  const int32_t textureCount = texCoords != nullptr ? texCoords->GetTextureCount() : 0;
  // Gives the rank of each listed texture among the comments, -1 until it has one; order is the
  // inverse. If three textures are first used in the sequence 2, 0 and texture 1 is unused, order
  // is 2, 0, 1 and place is 1, 2, 0.
  std::vector<int32_t> place(static_cast<size_t>(textureCount), -1);
  std::vector<int32_t> order;
  // Ranks the textures that carry this number. One that already has a rank is skipped, so calling
  // this again for further faces with the same number changes nothing.
  const auto use = [&](int32_t number) {
    for (int32_t i = 0; i < textureCount; ++i) {
      if (texCoords->GetTexture(i)->GetNumber() != number || place[static_cast<size_t>(i)] >= 0) {
        continue;
      }
      place[static_cast<size_t>(i)] = static_cast<int32_t>(order.size());
      order.push_back(i);
    }
  };
  if (texCoords != nullptr) {
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      TMeshTexCoordsRecord record{};
      if (QGM_IsLiveFace(face) && texCoords->GetFaceRecord(face->Index, record) &&
          record.TextureNumber > 0) {
        use(record.TextureNumber);
      }
    }
    // Appends the textures no live face used. After this loop each texture has a rank, so no entry
    // of place is still -1.
    for (int32_t i = 0; i < textureCount; ++i) use(texCoords->GetTexture(i)->GetNumber());
  }
  int32_t saved = 0;
  for (const int32_t i : order) {
    std::string name;
    if (TQGM_TextureStream* image = texCoords->GetTexture(i)->GetTextureStream()) {
      const std::string key = BaseName + "_" + image->GetDefaultFileName();
      const auto known = TextureNames.find(key);
      // A key known from an earlier mesh of this writer reuses the file name without saving the
      // image again.
      if (known != TextureNames.end()) {
        name = known->second;
      } else {
        name = image->GetExportFileName(BaseName, saved);
        // Folder is joined without a separator and has to bring its own.
        image->SaveToFile(Folder + name, false);
        TextureNames[key] = name;
        ++saved;
      }
    }
    // Written even when the texture has no image and the name is empty. Leaving the line out would
    // shift the ranks of the textures after it.
    writer.WriteString("comment TextureFile " + name + "\r\n");
  }
  const bool hasTexCoords = textureCount > 0;
  if (progress != nullptr) {
    progress->PushInterval(33);
    progress->PopInterval();
    progress->PushInterval(66);
  }

  // Counts node slots, used or not, so that a node's tag is directly its zero-based vertex number.
  writer.WriteString("element vertex " + std::to_string(nodeCount) + "\r\n");
  writer.WriteString("property float x\r\nproperty float y\r\nproperty float z\r\n");
  if (colours != nullptr) {
    writer.WriteString("property uchar red\r\nproperty uchar green\r\nproperty uchar blue\r\n");
  }
  int32_t liveFaces = 0;
  // Adds 1 for each live face. The total must match the number of face lines, so the face loop at
  // the end applies the same test.
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) liveFaces += QGM_IsLiveFace(mesh.GetFace(i));
  writer.WriteString("element face " + std::to_string(liveFaces) + "\r\n");
  writer.WriteString("property list uchar int vertex_index\r\n");
  // Declares the order in which a face line continues after its corners: a list of texture values,
  // then the texture number. The face loop uses the same condition.
  if (hasTexCoords) {
    writer.WriteString("property list uchar float texcoord\r\nproperty int texnumber\r\n");
  }
  writer.WriteString("end_header\r\n");

  // One colour per node: the last face written wins.
  std::vector<uint32_t> nodeColours;
  if (colours != nullptr) {
    // Nodes that no coloured live face touches stay at 0 and are written as black.
    nodeColours.assign(static_cast<size_t>(nodeCount), 0);
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
      const TMeshFaceRecord* face = mesh.GetFace(i);
      const TMeshColoredNodesRecord* record = colours->GetRecord(face->Index);
      if (!QGM_IsLiveFace(face) || record == nullptr) continue;
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      for (int k = 0; k < 3; ++k) nodeColours[static_cast<size_t>(nodes[k]->Tag)] = record->Colours[k];
    }
  }
  std::string line;
  for (int32_t i = 0; i < nodeCount; ++i) {
    const TMeshNodeRecord* node = mesh.GetNode(i);
    float x = node->X;
    float y = node->Y;
    float z = node->Z;
    if (matrix != nullptr) matrix->TransformXYZ(x, y, z);
    line.clear();
    AppendFixed(line, x, 5);
    line += ' ';
    AppendFixed(line, y, 5);
    line += ' ';
    AppendFixed(line, z, 5);
    if (colours != nullptr) {
      // Red sits in the low byte, so 0x0080FF is written as "255 128 0". The top byte is not
      // exported.
      const uint32_t c = nodeColours[static_cast<size_t>(i)];
      line += ' ' + std::to_string(c & 255) + ' ' + std::to_string((c >> 8) & 255) + ' ' +
              std::to_string((c >> 16) & 255);
    }
    writer.WriteString(line + "\r\n");
    if (progress != nullptr && i % 10000 == 0) {
      // Widened to 64 bits because i * 100 would exceed the 32-bit range from node 21474837 on.
      // The loop body does not run for nodeCount 0, so the division is defined.
      progress->SetProgress(static_cast<int32_t>(int64_t{i} * 100 / nodeCount), "");
    }
  }
  if (progress != nullptr) {
    progress->PopInterval();
    progress->PushInterval(100);
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    // The leading 3 is the length of the index list. Indices count from zero, so a face on the
    // first three nodes starts "3 0 1 2".
    line = "3 " + std::to_string(nodes[0]->Tag) + ' ' + std::to_string(nodes[1]->Tag) + ' ' +
           std::to_string(nodes[2]->Tag);
    if (hasTexCoords) {
      // The header promised these properties for each face, so a face without a texture still has
      // to write six values and a number.
      TMeshTexCoordsRecord record{};
      texCoords->GetFaceRecord(face->Index, record);
      line += " 6";
      for (const TVector2f& uv : record.UV) {
        line += ' ';
        AppendFixed(line, uv.x, 5);
        line += ' ';
        AppendFixed(line, uv.y, 5);
      }
      // Stays -1 for an untextured face. Otherwise the texture's own number is translated into its
      // rank among the comments: with place 1, 2, 0, a face using the third listed texture writes
      // 0.
      int32_t number = -1;
      for (int32_t t = 0; t < textureCount; ++t) {
        if (record.TextureNumber > 0 && texCoords->GetTexture(t)->GetNumber() == record.TextureNumber) {
          number = place[static_cast<size_t>(t)];
        }
      }
      line += ' ' + std::to_string(number);
    }
    writer.WriteString(line + "\r\n");
  }
  if (progress != nullptr) progress->PopInterval();
  writer.finish();
}
