// Mesh models: the faces of a mesh in driver-sized chunks per texture, with the attributes the
// load flags ask for, and in-place recolouring of faces through the face map.
#include "render/OGLmeshModel.h"

#include "foundation/SystemInformation.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_NodeNormals.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "render/OGLbufferFill.h"
#include "render/OGLtextureManager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>

using namespace ogl;

namespace {

// Back colour of every vertex of a mesh loaded with back colours.
constexpr uint8_t MeshBackColor[3] = {175, 0, 0};

// The largest chunk the driver draws well, in faces.
int32_t ChunkLimit() {
  // Both limits start at 0, so a query that writes nothing gives a limit of 0, which the minimum
  // below replaces.
  GLint maxVertices = 0;
  GLint maxIndices = 0;
  glGetIntegerv(GL_MAX_ELEMENTS_VERTICES, &maxVertices);
  glGetIntegerv(GL_MAX_ELEMENTS_INDICES, &maxIndices);
  // Each face has three vertices of its own and so as many indices as vertices, hence the smaller
  // limit over 3: 3000 vertices and 4500 indices give 1000 faces, while 600 and 600 give 200,
  // which is raised to 256.
  const int32_t limit = std::min(maxVertices, maxIndices) / 3;
  return limit <= OGLMinimumChunkFaces ? OGLMinimumChunkFaces : limit;
}

// The texture number of a face, 0 without texture coordinates.
int32_t TextureKey(const TQGM_MeshInformation_TexCoords* texCoords, const TMeshFaceRecord* face) {
  // A face without a record counts as texture 0 and joins that group, just like a face whose
  // record says 0.
  TMeshTexCoordsRecord record{};
  if (texCoords == nullptr || !texCoords->GetFaceRecord(face->Index, record)) return 0;
  return record.TextureNumber;
}

void PutVector(float* target, const TVector3f& v) {
  target[0] = v.x;
  target[1] = v.y;
  target[2] = v.z;
}

void PutNode(float* target, const TMeshNodeRecord* node) {
  target[0] = node->X;
  target[1] = node->Y;
  target[2] = node->Z;
}

// The texture-manager name of the chunk's texture, loaded on first use; empty when the texture
// number has no info, the info no image, or the image is of a kind the manager cannot decode.
class TChunkTextures {
public:
  explicit TChunkTextures(const TQGM_MeshInformation_TexCoords* texCoords)
      : TexCoords(texCoords) {}

  // A failed load is cached too, as an empty name, so further chunks of the same texture number
  // don't try the stream again.
  std::string NameOf(int32_t number) {
    auto found = Names.find(number);
    if (found != Names.end()) return found->second;
    std::string name = Load(number);
    Names.emplace(number, name);
    return name;
  }

private:
  std::string Load(int32_t number) const {
    // TexCoords is used without a null test; BuildChunks creates this object only when the mesh
    // has texture coordinates.
    const TQGM_MeshInformation_TexCoordTextureInfo* info = TexCoords->FindTexture(number);
    TQGM_TextureStream* stream = info != nullptr ? info->GetTextureStream() : nullptr;
    if (stream == nullptr) return {};
    const TTextureKind kind = stream->GetKind();
    // The test relies on the order of the enumeration: every kind from tkPNG to tkTGA must be one
    // the manager can decode.
    if (kind < tkPNG || kind > tkTGA) return {};
    std::string name = TOGLtextureManager::GetStreamTextureName(stream->GetName(),
                                                                stream->GetData());
    TOGLtextureManager::LoadTextureFromStream(name, stream->GetData(), kind);
    return name;
  }

  const TQGM_MeshInformation_TexCoords* TexCoords;
  std::map<int32_t, std::string> Names;
};

// The live faces in load order: grouped by texture number (ascending), ascending face index
// within a group. Returns the size of each group by texture number.
std::map<int32_t, int32_t> GroupFacesByTexture(const TQGM_VirtualMesh& mesh,
                                               const TQGM_MeshInformation_TexCoords* texCoords,
                                               std::vector<int32_t>& order) {
  std::map<int32_t, int32_t> groupSizes;
  order.reserve(static_cast<size_t>(mesh.GetFaceCount()));
  // Without texture coordinates every face is of texture 0: one group in face order.
  if (texCoords == nullptr) {
    // Deleted faces are skipped, so a position in the load order generally differs from the face
    // index stored there.
    for (int32_t i = 0; i < mesh.GetFaceCount(); ++i)
      if (QGM_IsLiveFace(mesh.GetFace(i))) order.push_back(i);
    // An empty group must not be entered: SplitIntoChunks would compute 0 chunks for it and then
    // divide by that number.
    if (!order.empty()) groupSizes[0] = static_cast<int32_t>(order.size());
    return groupSizes;
  }
  // Runs parallel to order: keys[k] is the texture number of face order[k], kept so that the
  // grouping below need not look it up again.
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    const int32_t key = TextureKey(texCoords, face);
    ++groupSizes[key];
    order.push_back(i);
    keys.push_back(key);
  }
  // A counting sort over the texture numbers; with a single group the order is already right.
  // Faces 0 to 3 with keys 2, 0, 2, 0 give group sizes of 2 and 2, starts at 0 for key 0 and 2 for
  // key 2, and the order 1, 3, 0, 2.
  if (groupSizes.size() > 1) {
    std::map<int32_t, int32_t> groupStarts;
    int32_t start = 0;
    for (const auto& [key, size] : groupSizes) {
      groupStarts[key] = start;
      start += size;
    }
    std::vector<int32_t> grouped(order.size());
    // The start of a group doubles as its write position and moves on by one per face. Since faces
    // are visited in ascending order, they stay ascending within their group.
    for (size_t k = 0; k < order.size(); ++k) grouped[groupStarts[keys[k]]++] = order[k];
    order.swap(grouped);
  }
  return groupSizes;
}

// Each group becomes the fewest chunks of at most `limit` faces, as even as can be: the first
// ones take one face more. Chunks follow the load order.
template <class TChunkList>
void SplitIntoChunks(const std::map<int32_t, int32_t>& groupSizes, int32_t limit,
                     TChunkList& chunks) {
  // Runs on across the groups without a reset, because First counts from the start of the whole
  // load order.
  int32_t first = 0;
  for (const auto& [key, size] : groupSizes) {
    // Rounds up, so no chunk exceeds the limit. A group of 1000 faces with a limit of 300 gives 4
    // chunks of 250; 1001 faces give 251, 250, 250 and 250.
    const int32_t chunkCount = (size + limit - 1) / limit;
    const int32_t smallSize = size / chunkCount;
    const int32_t largeCount = size % chunkCount;
    for (int32_t c = 0; c < chunkCount; ++c) {
      const int32_t count = c < largeCount ? smallSize + 1 : smallSize;
      chunks.push_back({first, count, key});
      first += count;
    }
  }
}

// The faces of one chunk: Count faces of the load order from First on.
struct TChunkFaces {
  // Both references point at data of the caller, which must outlive the fills and stay unchanged
  // while writers run.
  const TQGM_VirtualMesh& Mesh;
  const std::vector<int32_t>& Order;
  int32_t First;
  int32_t Count;

  // Turns a position within the chunk into a face index of the mesh. The second chunk of a group,
  // with First 251, finds its face 0 at position 251 of the load order.
  int32_t FaceIndex(int32_t j) const { return Order[static_cast<size_t>(First + j)]; }
  const TMeshFaceRecord* Face(int32_t j) const { return Mesh.GetFace(FaceIndex(j)); }
};

// The writers of the vertex attributes into a chunk's mapped buffer, three vertices per face.
void WritePositions(uint8_t* data, const TChunkFaces& faces) {
  // Nine floats per face, three for each corner. The offset uses the position within the chunk, as
  // every chunk has a buffer of its own that starts at 0.
  auto* target = reinterpret_cast<float*>(data);
  for (int32_t j = 0; j < faces.Count; ++j) {
    TMeshNodeRecord *a, *b, *c;
    QGM_GetFaceNodes(faces.Face(j), a, b, c);
    PutNode(target + 9 * j, a);
    PutNode(target + 9 * j + 3, b);
    PutNode(target + 9 * j + 6, c);
  }
}

// The node normals where the mesh has them, else the face normal at each corner.
void WriteNormals(uint8_t* data, const TChunkFaces& faces,
                  const TQGM_MeshInformation_NodeNormals* normals) {
  auto* target = reinterpret_cast<float*>(data);
  for (int32_t j = 0; j < faces.Count; ++j) {
    const TMeshFaceRecord* face = faces.Face(j);
    // The choice is made per face: a mesh may have node normals and still lack a record for some
    // faces, which then get the flat normal.
    const TMeshNodeNormalsRecord* record =
        normals != nullptr ? normals->GetRecord(face->Index) : nullptr;
    const TVector3f faceNormal = record == nullptr ? QGM_GetFaceNormal(face) : TVector3f{};
    for (int32_t corner = 0; corner < 3; ++corner)
      PutVector(target + 9 * j + 3 * corner,
                record != nullptr ? record->Normals[corner] : faceNormal);
  }
}

// The node colours where the mesh has them, else white; always opaque.
void WriteColors(uint8_t* data, const TChunkFaces& faces,
                 const TQGM_MeshInformation_ColoredNodes* colours) {
  auto* target = reinterpret_cast<TOGLpackedColor*>(data);
  for (int32_t j = 0; j < faces.Count; ++j) {
    const TMeshColoredNodesRecord* record =
        colours != nullptr ? colours->GetRecord(faces.Face(j)->Index) : nullptr;
    for (int32_t corner = 0; corner < 3; ++corner) {
      const TOGLpackedColor rgb = record != nullptr ? record->Colours[corner] : 0xFFFFFFu;
      // Keeps the low 24 bits and forces the high byte to 255, whatever the mesh stored there:
      // 0x00123456 becomes 0xFF123456.
      target[3 * j + corner] = (rgb & 0x00FFFFFFu) | 0xFF000000u;
    }
  }
}

void WriteBackColors(uint8_t* data, int32_t vertexCount) {
  // Back colours are three tightly packed bytes per vertex, without alpha; BuildChunks counts the
  // same 3 bytes when it sizes the heap.
  for (int32_t v = 0; v < vertexCount; ++v) std::memcpy(data + 3 * v, MeshBackColor, 3);
}

void WriteTexCoords(uint8_t* data, const TChunkFaces& faces,
                    const TQGM_MeshInformation_TexCoords& texCoords) {
  auto* target = reinterpret_cast<float*>(data);
  for (int32_t j = 0; j < faces.Count; ++j) {
    // Cleared for each face, so a face without a record gets (0, 0) at its corners instead of the
    // coordinates of the face before it.
    TMeshTexCoordsRecord record{};
    texCoords.GetFaceRecord(faces.Face(j)->Index, record);
    for (int32_t corner = 0; corner < 3; ++corner) {
      target[6 * j + 2 * corner] = record.UV[corner].x;
      target[6 * j + 2 * corner + 1] = record.UV[corner].y;
    }
  }
}

// The secondary colours carry the mesh's face index at every corner (picking by face).
void WriteFaceIndices(uint8_t* data, const TChunkFaces& faces) {
  // The index is written as a raw 32-bit integer into the four bytes of each secondary colour. It
  // is the index in the mesh, not the position in the chunk, so a picked value needs no
  // translation back.
  auto* target = reinterpret_cast<int32_t*>(data);
  for (int32_t j = 0; j < faces.Count; ++j) std::fill_n(target + 3 * j, 3, faces.FaceIndex(j));
}

size_t& FillThreads() {
  // 0 means that no count was set; GetOGLmeshModelFillThreads then asks for the processor count at
  // each call.
  static size_t threads = 0;
  return threads;
}

}  // namespace

void SetOGLmeshModelFillThreads(size_t threads) { FillThreads() = threads; }

size_t GetOGLmeshModelFillThreads() {
  // The lower bound of 1 keeps at least the calling thread even if the processor count comes back
  // as 0.
  return FillThreads() > 0 ? FillThreads()
                           : static_cast<size_t>(std::max(1, TSystemInformation::GetProcessorCount()));
}

TOGLmeshModel::TOGLmeshModel(TOGLrenderScheme renderScheme) : TOGLmodel(renderScheme) {}

TOGLmeshModel::TOGLmeshModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                             const TQGM_VirtualMesh& mesh)
    : TOGLmodel(renderScheme) {
  // The qualified name spells out what happens in any case: during construction a virtual call
  // does not reach the override of a derived class.
  TOGLmeshModel::LoadFromMesh(mesh, loadFlags);
}

// The base class makes the drawable copies. IOGLdrawMode is built fresh, since the render mode and
// edge colour it gives access to are members here and are copied by name.
TOGLmeshModel::TOGLmeshModel(const TOGLmeshModel& source)
    : TOGLmodel(source),
      IOGLdrawMode(),
      RenderMode(source.RenderMode),
      EdgeColor(source.EdgeColor) {}

void TOGLmeshModel::LoadFromMesh(const TQGM_VirtualMesh& mesh, uint8_t loadFlags) {
  // The load order and the chunks serve only the build here and are dropped; TOGLmappedMeshModel
  // keeps what it needs of them in its face map.
  std::vector<int32_t> order;
  std::vector<TChunk> chunks;
  BuildChunks(mesh, loadFlags, order, chunks);
}

void TOGLmeshModel::BuildChunks(const TQGM_VirtualMesh& mesh, uint8_t loadFlags,
                                std::vector<int32_t>& order, std::vector<TChunk>& chunks) {
  // The old drawables go first, even if the new mesh turns out to have no live faces and the
  // function returns early.
  ClearDrawables();
  order.clear();
  chunks.clear();
  const int32_t limit = ChunkLimit();
  const auto* texCoords = mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
  // The grouping fills order as a side effect, and the First of every chunk is a position in it.
  // Both vectors must stay as they are until the fills end.
  SplitIntoChunks(GroupFacesByTexture(mesh, texCoords, order), limit, chunks);
  if (chunks.empty()) return;

  const auto facesOf = [&](size_t i) {
    return TChunkFaces{mesh, order, chunks[i].First, chunks[i].Count};
  };
  const size_t threads = GetOGLmeshModelFillThreads();
  // The bytes of every buffer asked for, and the driver's slack of each: Mesa's llvmpipe takes
  // some 1.4 KiB more for a buffer than its data.
  constexpr int64_t BufferSlack = 2048;
  // Texture coordinates are loaded only where the mesh has them: a mesh without them makes no
  // such buffers, and the heap kept for them would be faulted in for nothing.
  const uint8_t loaded =
      texCoords != nullptr ? loadFlags : static_cast<uint8_t>(loadFlags & ~OGLLoadTexCoords);
  // Bytes per vertex and buffers per chunk, starting with the positions, which are always made:
  // three floats, one buffer. Normals and colours raise this to 12 + 12 + 4 = 28 bytes and 3
  // buffers.
  int64_t vertexBytes = 12;
  int32_t buffers = 1;
  for (const auto& [flag, bytes] :
       {std::pair<uint8_t, int64_t>{OGLLoadNormals, 12}, {OGLLoadColors, 4},
        {OGLLoadBackColors, 3}, {OGLLoadTexCoords, 8}, {OGLLoadSecondaryColors, 4}})
    if ((loaded & flag) != 0) {
      vertexBytes += bytes;
      ++buffers;
    }
  int64_t vertices = 0;
  // Summed in 64 bits, so the byte count below can't overflow on large meshes.
  for (const TChunk& chunk : chunks) vertices += 3 * int64_t{chunk.Count};
  // For 10000 faces in 2 chunks with normals and colours this is 30000 * 28 + 2 * 3 * 2048 =
  // 852288 bytes. The named object lives until the function returns, so through all allocations
  // and fills.
  const TOGLheapWarmup warmup(
      vertices * vertexBytes + static_cast<int64_t>(chunks.size()) * buffers * BufferSlack,
      threads);
  // One attribute at a time over all chunks, in buffer order; each attribute's buffers are
  // made while the one before is filled.
  for (const TChunk& chunk : chunks) {
    // One drawable per chunk, in chunk order, so Drawables[i] belongs to chunks[i]. The writers,
    // the texture loop and the face map of TOGLmappedMeshModel all depend on this.
    std::unique_ptr<TOGLdrawable> drawable = CreateDrawable(GL_TRIANGLES, 3 * chunk.Count);
    drawable->AllocatePositions(GL_STATIC_DRAW);
    AddDrawable(std::move(drawable));
  }
  // Made after the last AddDrawable: the fill works on the Drawables list, which doesn't change
  // from here on.
  TOGLbufferFill fill(Drawables, threads);
  fill.Start(TOGLdrawable::BufferPositions,
             [&](uint8_t* data, size_t i) { WritePositions(data, facesOf(i)); });
  if ((loadFlags & OGLLoadNormals) != 0) {
    const auto* normals = mesh.GetInformationOf<TQGM_MeshInformation_NodeNormals>();
    for (const auto& drawable : Drawables) drawable->AllocateNormals(GL_STATIC_DRAW);
    // The pointer is captured by value because it is local to this block, which ends while the
    // fill may still be running. The other captures are references to the mesh and to locals of
    // the whole function.
    fill.Start(TOGLdrawable::BufferNormals,
               [&, normals](uint8_t* data, size_t i) { WriteNormals(data, facesOf(i), normals); });
  }
  if ((loadFlags & OGLLoadColors) != 0) {
    const auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    // Colours and back colours are declared dynamic because the recolouring methods rewrite them
    // after loading; the other attributes made here are declared static.
    for (const auto& drawable : Drawables) drawable->AllocateColors(GL_DYNAMIC_DRAW);
    fill.Start(TOGLdrawable::BufferColors,
               [&, colours](uint8_t* data, size_t i) { WriteColors(data, facesOf(i), colours); });
  }
  if ((loadFlags & OGLLoadBackColors) != 0) {
    for (const auto& drawable : Drawables) drawable->AllocateBackColors(GL_DYNAMIC_DRAW);
    fill.Start(TOGLdrawable::BufferBackColors, [&](uint8_t* data, size_t i) {
      // Every vertex gets the same colour, so the writer needs just the vertex count and not the
      // faces of the chunk.
      WriteBackColors(data, Drawables[i]->GetVertexCount());
    });
  }
  // The flag alone is not enough: without coordinates in the mesh neither buffers nor textures are
  // made. This is the same condition that went into the heap estimate.
  const bool withTexCoords = (loadFlags & OGLLoadTexCoords) != 0 && texCoords != nullptr;
  if (withTexCoords) {
    for (const auto& drawable : Drawables) drawable->AllocateTexCoords(GL_STATIC_DRAW);
    fill.Start(TOGLdrawable::BufferTexCoords, [&](uint8_t* data, size_t i) {
      WriteTexCoords(data, facesOf(i), *texCoords);
    });
  }
  if ((loadFlags & OGLLoadSecondaryColors) != 0) {
    for (const auto& drawable : Drawables) drawable->AllocateSecondaryColors(GL_STATIC_DRAW);
    fill.Start(TOGLdrawable::BufferSecondary,
               [&](uint8_t* data, size_t i) { WriteFaceIndices(data, facesOf(i)); });
  }
  // The writers refer to locals of this function, so the fills must be finished before it returns.
  fill.Finish();
  if (withTexCoords) {
    // The textures are loaded into the GL context, so on this thread.
    TChunkTextures textures(texCoords);
    for (size_t i = 0; i < chunks.size(); ++i) {
      // All faces of a chunk share one texture number, so one name per drawable is enough. Where
      // the name is empty, the drawable is left without a texture and the load goes on.
      const std::string name = textures.NameOf(chunks[i].Key);
      if (!name.empty()) Drawables[i]->SetTexture(name);
    }
  }
  SetBoundsFromOutbox(mesh.GetOutbox(nullptr));
}

bool TOGLmeshModel::IsSupported() const {
  // Adds what a mesh model needs beyond the base: glGetIntegerv for the chunk limit, and
  // glLineWidth.
  return TOGLmodel::IsSupported() && glGetIntegerv != nullptr && glLineWidth != nullptr;
}

bool TOGLmeshModel::HasNormals() const {
  // This and the queries below are false for a model without drawables.
  return std::ranges::any_of(Drawables, [](const auto& d) { return d->HasNormals(); });
}

bool TOGLmeshModel::HasColors() const {
  return std::ranges::any_of(Drawables, [](const auto& d) { return d->HasColors(); });
}

bool TOGLmeshModel::HasTexCoords() const {
  return std::ranges::any_of(Drawables, [](const auto& d) { return d->HasTexCoords(); });
}

bool TOGLmeshModel::HasBackColors() const {
  return std::ranges::any_of(Drawables, [](const auto& d) { return d->HasBackColors(); });
}

bool TOGLmeshModel::UsesVertexColors() const {
  return std::ranges::any_of(Drawables, [](const auto& d) { return d->GetUseVertexColors(); });
}

bool TOGLmeshModel::UsesTexture() const {
  return std::ranges::any_of(Drawables, [](const auto& d) { return d->GetUseTexture(); });
}

bool TOGLmeshModel::IsTwoSided() const {
  return std::ranges::any_of(Drawables, [](const auto& d) { return d->GetTwoSided(); });
}

void TOGLmeshModel::SetLightingEnabled(bool enabled) {
  // The setting is passed on to the drawables and not kept in the model, as with the three setters
  // below. It has no effect on a model without drawables, and must be made again after
  // LoadFromMesh has replaced them.
  for (auto& drawable : Drawables) drawable->SetLightingEnabled(enabled);
}

void TOGLmeshModel::SetUseVertexColors(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetUseVertexColors(enabled);
}

void TOGLmeshModel::SetUseTexture(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetUseTexture(enabled);
}

void TOGLmeshModel::SetTwoSided(bool enabled) {
  for (auto& drawable : Drawables) drawable->SetTwoSided(enabled);
}

void TOGLmeshModel::CheckColorsLoaded() const {
  // One drawable with colours is enough to pass; BuildChunks gives colours either to all its
  // drawables or to none.
  if (!HasColors()) throw EOGLmeshModel("No colors loaded.");
}

void TOGLmeshModel::SetAllColors(TOGLpackedColor color, TOGLpackedColor backColor) {
  CheckColorsLoaded();
  for (auto& drawable : Drawables) {
    drawable->FillColors(0, drawable->GetVertexCount(), color);
    drawable->FillBackColors(0, drawable->GetVertexCount(), backColor);
  }
}

TOGLmappedMeshModel::TOGLmappedMeshModel(TOGLrenderScheme renderScheme, uint8_t loadFlags,
                                         const TQGM_VirtualMesh& mesh)
    : TOGLmeshModel(renderScheme) {
  // The base is built without loading. If its constructor loaded the mesh, it would run the base
  // version of LoadFromMesh and the face map would stay empty.
  TOGLmappedMeshModel::LoadFromMesh(mesh, loadFlags);
}

void TOGLmappedMeshModel::LoadFromMesh(const TQGM_VirtualMesh& mesh, uint8_t loadFlags) {
  bool anyLive = false;
  for (int32_t i = 0; i < mesh.GetFaceCount() && !anyLive; ++i)
    anyLive = QGM_IsLiveFace(mesh.GetFace(i));
  // Returns before BuildChunks clears anything, so the previous drawables and the face map that
  // belongs to them both stay.
  if (!anyLive) return;
  std::vector<int32_t> order;
  std::vector<TChunk> chunks;
  BuildChunks(mesh, loadFlags, order, chunks);
  if (chunks.empty()) throw EOGLmeshModel("Cannot subdivide mesh.");
  // One entry for every face of the mesh, deleted ones included, so the face index can be used
  // directly. Faces that are not drawn keep (-1, -1).
  FaceMap.assign(static_cast<size_t>(mesh.GetFaceCount()), TFaceEntry{});
  // Inverts the load order. If chunk 1 starts at position 300 and position 302 holds face 57, then
  // j is 2 and face 57 maps to drawable 1, first vertex 6.
  for (size_t i = 0; i < chunks.size(); ++i)
    for (int32_t j = 0; j < chunks[i].Count; ++j)
      FaceMap[static_cast<size_t>(order[chunks[i].First + j])] = {static_cast<int32_t>(i), 3 * j};
}

TOGLmappedMeshModel::TFaceEntry TOGLmappedMeshModel::GetFaceEntry(int32_t faceIndex) const {
  if (faceIndex < 0 || static_cast<size_t>(faceIndex) >= FaceMap.size()) return {};
  return FaceMap[static_cast<size_t>(faceIndex)];
}

TOGLdrawable* TOGLmappedMeshModel::Locate(int32_t faceIndex, int32_t& firstVertex) const {
  // For a face that is not drawn, firstVertex becomes -1 and the result is nil. GetDrawable also
  // gives nil when the recorded drawable no longer exists, so callers need to test only the
  // pointer.
  const TFaceEntry entry = GetFaceEntry(faceIndex);
  firstVertex = entry.FirstVertex;
  return entry.Drawable >= 0 ? GetDrawable(entry.Drawable) : nullptr;
}

std::vector<std::vector<int32_t>> TOGLmappedMeshModel::GatherPerDrawable(
    std::span<const int32_t> faceIndices) const {
  // One list per drawable, empty ones included, so that the list index is the drawable index.
  // Entries (0, 3), (1, 0) and (0, 9) give the lists {3, 9} and {0}.
  std::vector<std::vector<int32_t>> lists(static_cast<size_t>(GetDrawableCount()));
  for (int32_t faceIndex : faceIndices) {
    const TFaceEntry entry = GetFaceEntry(faceIndex);
    if (entry.Drawable < 0 || entry.Drawable >= GetDrawableCount()) continue;
    lists[static_cast<size_t>(entry.Drawable)].push_back(entry.FirstVertex);
  }
  return lists;
}

void TOGLmappedMeshModel::SetFaceColor(int32_t faceIndex, TOGLpackedColor color,
                                       TOGLpackedColor backColor) {
  // Checked before the face is looked up, so a model without colours raises even for a face that
  // would be ignored.
  CheckColorsLoaded();
  int32_t firstVertex = 0;
  TOGLdrawable* drawable = Locate(faceIndex, firstVertex);
  if (drawable == nullptr) return;
  drawable->FillColors(firstVertex, 3, color);
  drawable->FillBackColors(firstVertex, 3, backColor);
}

void TOGLmappedMeshModel::SetFacesColor(std::span<const int32_t> faceIndices,
                                        TOGLpackedColor color) {
  CheckColorsLoaded();
  // Gathering first means one call per affected drawable instead of one per face; drawables
  // without a listed face are not touched.
  const auto lists = GatherPerDrawable(faceIndices);
  for (size_t i = 0; i < lists.size(); ++i)
    if (!lists[i].empty()) Drawables[i]->SetColorsAt(lists[i], 3, color);
}

void TOGLmappedMeshModel::SetFacesColors(std::span<const int32_t> faceIndices,
                                         TOGLpackedColor color, TOGLpackedColor backColor) {
  CheckColorsLoaded();
  // Both checks come before the first write, so a call that fails here has changed no colour.
  if (!HasBackColors()) throw EOGLmeshModel("No secondary colors loaded.");
  const auto lists = GatherPerDrawable(faceIndices);
  for (size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].empty()) continue;
    Drawables[i]->SetColorsAt(lists[i], 3, color);
    Drawables[i]->SetBackColorsAt(lists[i], 3, backColor);
  }
}

void TOGLmappedMeshModel::SetFaceGeometry(int32_t faceIndex, const TVector3f (&corners)[3],
                                          const TVector3f& normal) {
  int32_t firstVertex = 0;
  TOGLdrawable* drawable = Locate(faceIndex, firstVertex);
  // The writers below put three vertices straight into buffer memory, so the whole range is
  // checked against the vertex count first.
  if (drawable == nullptr || firstVertex < 0 || firstVertex + 3 > drawable->GetVertexCount())
    return;
  drawable->WriteBuffer(TOGLdrawable::BufferPositions, [&](uint8_t* data) {
    // Three floats per vertex: first vertex 6 starts at float 18, and the face takes floats 18 to
    // 26.
    auto* target = reinterpret_cast<float*>(data) + 3 * firstVertex;
    for (int32_t corner = 0; corner < 3; ++corner) PutVector(target + 3 * corner, corners[corner]);
  });
  drawable->WriteBuffer(TOGLdrawable::BufferNormals, [&](uint8_t* data) {
    auto* target = reinterpret_cast<float*>(data) + 3 * firstVertex;
    // All three corners get the same normal, so the face is shaded flat even if it was loaded with
    // node normals.
    for (int32_t corner = 0; corner < 3; ++corner) PutVector(target + 3 * corner, normal);
  });
}
