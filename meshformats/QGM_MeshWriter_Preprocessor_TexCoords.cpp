// Per-texture preprocessing for the indexed-face writers.
#include "meshformats/QGM_MeshWriter_Preprocessor_TexCoords.h"

#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"

#include <array>
#include <cmath>

namespace {

// Texture coordinates closer than 1 / KeyScale in both directions (after rounding) are one.
constexpr double KeyScale = 102400.0;

// Turns a coordinate into its grid step, so that nearby values can be found by exact comparison:
// 0.5 gives 51200, and so does 0.500001.
int32_t TexCoordKey(float value) {
  // Rounded to nearest, ties to even; values beyond the integer range (and NaN) saturate.
  const double scaled = std::nearbyint(static_cast<double>(value) * KeyScale);
  // Written as a negated comparison so that NaN, which fails every ordering test, ends here too.
  // Converting such a value to an integer would be undefined.
  if (!(scaled > -2147483648.0)) return INT32_MIN;
  if (scaled > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

// Clears the record first, so nothing from the previous face remains in it. Number 0 stands both
// for a face without a record and for a mesh without texture coordinates.
uint16_t TextureNumberOf(const TQGM_MeshInformation_TexCoords* texCoords,
                         const TMeshFaceRecord* face, TMeshTexCoordsRecord& record) {
  record = TMeshTexCoordsRecord{};
  if (texCoords == nullptr || !texCoords->GetFaceRecord(face->Index, record)) return 0;
  return record.TextureNumber;
}

}  // namespace

// Goes through the whole mesh and keeps the live faces with the given texture number, building
// local vertex, texture coordinate and colour lists. Node tags must hold the node indices.
TQGM_Writer_Preprocessor_SubMesh::TQGM_Writer_Preprocessor_SubMesh(
    TQGM_VirtualMesh& mesh, TQGM_MeshInformation_TexCoords* texCoords,
    TQGM_MeshInformation_ColoredNodes* nodeColors, int32_t textureNumber,
    TQGM_MeshInformation_TexCoordTextureInfo* texture, double /*tolerance*/,
    int32_t expectedFaceCount)
    : Texture(texture), NodeColors(nodeColors) {
  // Leads from a mesh node index to the vertex number in this sub-mesh, -1 while the node has not
  // been used.
  NodeMap.assign(static_cast<size_t>(mesh.GetNodeCount()), -1);
  // Three corners and the closing -1 per face. The expected count only reserves memory; the lists
  // still grow if it is too low.
  const size_t room = 4 * static_cast<size_t>(expectedFaceCount);
  VertexIndexList.reserve(room);
  TexCoordIndexList.reserve(room);
  ColorIndexList.reserve(room);
  Faces.reserve(static_cast<size_t>(expectedFaceCount));
  // Puts the origin at index 0 before any face is read. Corners without texture data can then
  // point to 0, and HasTexCoords stays false while no corner needs another entry.
  AddTexCoord({0, 0});
  const int32_t faceCount = mesh.GetFaceCount();
  for (int32_t i = 0; i < faceCount; ++i) {
    TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshTexCoordsRecord record;
    if (TextureNumberOf(texCoords, face, record) != textureNumber) continue;
    Faces.push_back(face);
    const TMeshColoredNodesRecord* colours =
        nodeColors != nullptr ? nodeColors->GetRecord(face->Index) : nullptr;
    std::array<TMeshNodeRecord*, 3> nodes;
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    for (size_t corner = 0; corner < 3; ++corner) {
      // A face without a colour record gets colour 0. Without any colour information the entries
      // are plain zeros that keep the list in step, and Colors stays empty.
      ColorIndexList.push_back(nodeColors != nullptr
                                   ? AddColor(colours != nullptr ? colours->Colours[corner] : 0)
                                   : 0);
      TexCoordIndexList.push_back(texCoords != nullptr ? AddTexCoord(record.UV[corner]) : 0);
      int32_t& vertex = NodeMap[static_cast<size_t>(nodes[corner]->Tag)];
      // Numbers a node at its first use. Faces on nodes 5, 9, 2 and 9, 2, 7 give the vertices 5,
      // 9, 2, 7 and the index list 0, 1, 2, -1, 1, 2, 3, -1.
      if (vertex < 0) {
        vertex = static_cast<int32_t>(Vertices.size());
        Vertices.push_back(nodes[corner]);
      }
      VertexIndexList.push_back(vertex);
    }
    // Closing the three lists together keeps them parallel: face f starts at entry 4 * f in each.
    VertexIndexList.push_back(-1);
    TexCoordIndexList.push_back(-1);
    ColorIndexList.push_back(-1);
    ++FaceCount;
  }
}

// Returns the index of an equal pair on the grid or adds a new one. The size is read before the
// insertion and so is the new entry's index; the coordinates kept are those of the first pair.
int32_t TQGM_Writer_Preprocessor_SubMesh::AddTexCoord(TVector2f uv) {
  const auto [place, added] = TexCoordTree.try_emplace({TexCoordKey(uv.x), TexCoordKey(uv.y)},
                                                       static_cast<int32_t>(TexCoords.size()));
  if (added) TexCoords.push_back({uv, place->second});
  if (place->second != 0) HasTexCoords = true;
  return place->second;
}

// Shares equal colour words. Colour 0 gets an entry but does not count as a colour, so a sub-mesh
// holding nothing else reports HasColors false. A word such as 0x800000FF has 128 in its top byte
// and sets HasColorAlpha.
int32_t TQGM_Writer_Preprocessor_SubMesh::AddColor(uint32_t colour) {
  const auto [place, added] = ColorTree.try_emplace(colour, static_cast<int32_t>(Colors.size()));
  if (added) Colors.push_back({colour, place->second});
  if (colour != 0) {
    HasColors = true;
    if ((colour >> 24) < 255) HasColorAlpha = true;
  }
  return place->second;
}

TQGM_Writer_Preprocessor_TexCoords::TQGM_Writer_Preprocessor_TexCoords(
    TQGM_VirtualMesh& mesh, TQGM_MeshInformation_TexCoords* texCoords,
    TQGM_MeshInformation_ColoredNodes* nodeColors, double tolerance) {
  // Has a slot for each value a 16-bit texture number can take, so the count below needs no range
  // check. Counting first avoids empty sub-meshes and tells each one how much room to reserve.
  std::vector<int32_t> counts(65536, 0);
  const int32_t faceCount = mesh.GetFaceCount();
  for (int32_t i = 0; i < faceCount; ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshTexCoordsRecord record;
    ++counts[TextureNumberOf(texCoords, face, record)];
  }
  // Each call makes the sub-mesh constructor scan the whole mesh again, so the time grows with the
  // number of used textures times the number of faces.
  const auto add = [&](int32_t number, TQGM_MeshInformation_TexCoordTextureInfo* texture) {
    SubMeshes.push_back(std::make_unique<TQGM_Writer_Preprocessor_SubMesh>(
        mesh, texCoords, nodeColors, number, texture, tolerance,
        counts[static_cast<size_t>(number)]));
  };
  // Untextured faces come first, with no texture attached, so GetCurrentTexture returns nullptr
  // for them.
  if (counts[0] > 0) add(0, nullptr);
  if (texCoords == nullptr) return;
  for (int32_t i = 0; i < texCoords->GetTextureCount(); ++i) {
    TQGM_MeshInformation_TexCoordTextureInfo* texture = texCoords->GetTexture(i);
    const int32_t number = texture->GetNumber();
    // The range test must precede the lookup, since it keeps the index inside counts.
    if (number > 0 && number < 65536 && counts[static_cast<size_t>(number)] > 0) {
      add(number, texture);
    }
  }
}

TQGM_Writer_Preprocessor_TexCoords::~TQGM_Writer_Preprocessor_TexCoords() = default;

// Current is null until SelectSubMesh has succeeded once. Up to then the counts are 0 and the
// flags false, so a caller has to select a sub-mesh before reading anything.
int32_t TQGM_Writer_Preprocessor_TexCoords::GetVertexCount() const {
  return Current != nullptr ? static_cast<int32_t>(Current->Vertices.size()) : 0;
}

int32_t TQGM_Writer_Preprocessor_TexCoords::GetFaceCount() const {
  return Current != nullptr ? Current->FaceCount : 0;
}

bool TQGM_Writer_Preprocessor_TexCoords::HasTexCoords() const {
  return Current != nullptr && Current->HasTexCoords;
}

bool TQGM_Writer_Preprocessor_TexCoords::HasColors() const {
  return Current != nullptr && Current->HasColors;
}

int32_t TQGM_Writer_Preprocessor_TexCoords::GetTexCoordCount() const {
  return Current != nullptr ? static_cast<int32_t>(Current->TexCoords.size()) : 0;
}

int32_t TQGM_Writer_Preprocessor_TexCoords::GetColorCount() const {
  return Current != nullptr ? static_cast<int32_t>(Current->Colors.size()) : 0;
}

bool TQGM_Writer_Preprocessor_TexCoords::HasColorAlpha() const {
  return Current != nullptr && Current->HasColorAlpha;
}

TMeshFaceRecord* TQGM_Writer_Preprocessor_TexCoords::GetFace(int32_t index) const {
  if (Current == nullptr || index < 0 || index >= Current->FaceCount) return nullptr;
  return Current->Faces[static_cast<size_t>(index)];
}

TMeshNodeRecord* TQGM_Writer_Preprocessor_TexCoords::GetVertex(int32_t index) const {
  // The count is 0 without a selection, so this test also keeps Current from being used while it
  // is null. Other getters below rely on the same effect.
  if (index < 0 || index >= GetVertexCount()) return nullptr;
  return Current->Vertices[static_cast<size_t>(index)];
}

int32_t TQGM_Writer_Preprocessor_TexCoords::GetVertexSourceIndex(int32_t index) const {
  const TMeshNodeRecord* node = GetVertex(index);
  // Reads the tag at the time of the call, so the node tags must still hold the node indices then.
  return node != nullptr ? node->Tag : -1;
}

const int32_t* TQGM_Writer_Preprocessor_TexCoords::GetFaceVertexIndices(int32_t faceIndex) const {
  if (faceIndex < 0 || faceIndex >= GetFaceCount()) return nullptr;
  return Current->VertexIndexList.data() + 4 * static_cast<size_t>(faceIndex);
}

const int32_t* TQGM_Writer_Preprocessor_TexCoords::GetFaceTexCoordIndices(
    int32_t faceIndex) const {
  // A selected sub-mesh has at least the origin entry, so the count is 0 only while nothing is
  // selected.
  if (GetTexCoordCount() == 0 || faceIndex < 0 || faceIndex >= GetFaceCount()) return nullptr;
  return Current->TexCoordIndexList.data() + 4 * static_cast<size_t>(faceIndex);
}

const int32_t* TQGM_Writer_Preprocessor_TexCoords::GetFaceColorIndices(int32_t faceIndex) const {
  // Without colour information Colors is empty, and the placeholder zeros in the index list are
  // withheld here.
  if (GetColorCount() == 0 || faceIndex < 0 || faceIndex >= GetFaceCount()) return nullptr;
  return Current->ColorIndexList.data() + 4 * static_cast<size_t>(faceIndex);
}

std::optional<TVector2f> TQGM_Writer_Preprocessor_TexCoords::GetTexCoord(int32_t index) const {
  if (index < 0 || index >= GetTexCoordCount()) return std::nullopt;
  return Current->TexCoords[static_cast<size_t>(index)].UV;
}

const std::vector<int32_t>& TQGM_Writer_Preprocessor_TexCoords::GetVertexIndexList() const {
  // Gives the returned reference something lasting to refer to while no sub-mesh is selected.
  static const std::vector<int32_t> none;
  return Current != nullptr ? Current->VertexIndexList : none;
}

int32_t TQGM_Writer_Preprocessor_TexCoords::GetSubMeshCount() const {
  return static_cast<int32_t>(SubMeshes.size());
}

uint32_t TQGM_Writer_Preprocessor_TexCoords::GetColor(int32_t index) const {
  if (index < 0 || index >= GetColorCount()) return 0;
  return Current->Colors[static_cast<size_t>(index)].Color;
}

void TQGM_Writer_Preprocessor_TexCoords::SelectSubMesh(int32_t index) {
  // Current borrows from SubMeshes, which does not change after construction. The selection is
  // shared by the getters, so pointers fetched before a switch still describe the earlier
  // sub-mesh.
  if (index >= 0 && index < GetSubMeshCount()) Current = SubMeshes[static_cast<size_t>(index)].get();
}

const std::vector<int32_t>* TQGM_Writer_Preprocessor_TexCoords::GetTexCoordIndexList() const {
  // Not a test for real texture coordinates: a sub-mesh whose corners all point to the origin
  // returns its list too. HasTexCoords tells the two apart.
  return GetTexCoordCount() > 0 ? &Current->TexCoordIndexList : nullptr;
}

const std::vector<int32_t>* TQGM_Writer_Preprocessor_TexCoords::GetColorIndexList() const {
  return GetColorCount() > 0 ? &Current->ColorIndexList : nullptr;
}

TQGM_MeshInformation_TexCoordTextureInfo* TQGM_Writer_Preprocessor_TexCoords::GetCurrentTexture()
    const {
  return Current != nullptr ? Current->Texture : nullptr;
}
