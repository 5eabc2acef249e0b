// The compact mesh stream of QCM files and project mesh entries, written and read by the basic
// mesh: quantised node positions, faces as node triples, the pairings of edges that more than
// two faces share, the textures and the information block, all in one zlib stream.
#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/LittleEndian.h"
#include "foundation/Stream.h"
#include "mesh/PortableZLib.h"
#include "mesh/QGM_MeshInformation.h"
#include "mesh/QGM_MeshInformation_Displacement.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr char MainMagic[4] = {'t', 'G', 'c', 'm'};
constexpr int32_t MainVersion = 1;
constexpr int32_t MainHeaderSize = 88;
constexpr char AdditionalMagic[4] = {'t', 'G', 'c', 'a'};
constexpr int32_t AdditionalVersion = 3;
constexpr int32_t AdditionalHeaderSize = 100;
constexpr int32_t NodeSize = 12;
constexpr int32_t FaceSize = 12;
constexpr int32_t PairSize = 8;
// Smallest texture record: its header and identifier without image bytes.
constexpr int64_t TextureRecordMinimum = 104;
// Coordinates are stored in units of 0.00001; the int32 range holds ±21,474 of them after
// scaling, so a mesh wider than ±21,000 is scaled and centred.
constexpr long double QuantumsPerUnit = 100000.0L;
constexpr long double CoordinateLimit = 21000.0L;
// Inflated streams larger than this are refused.
constexpr int64_t MaxInflatedSize = int64_t{1} << 32;

float GetFloat(const uint8_t* source) {
  return std::bit_cast<float>(static_cast<uint32_t>(GetLE(source, 4)));
}
void PutFloat(uint8_t* target, float value) { PutLE(target, std::bit_cast<uint32_t>(value), 4); }

[[noreturn]] void InvalidFile() { throw EKorvane("Invalid STL File"); }
[[noreturn]] void InvalidAdditionalHeader() { throw EKorvane("Invalid additional header"); }
[[noreturn]] void NodesNotNumbered() {
  throw EKorvane("mesh nodes are not numbered for the compact stream");
}

TMeshEdgeRecord*& FaceEdge(TMeshFaceRecord* face, int32_t position) {
  return position == 0 ? face->Edge1 : position == 1 ? face->Edge2 : face->Edge3;
}

void DeleteEdge(TMeshEdgeRecord* edge) {
  edge->Node1 = QGM_DeletedNode;
  edge->Node2 = QGM_DeletedNode;
}

int64_t Remaining(TStream& stream) { return stream.GetSize() - stream.GetPosition(); }

// Groups items by unordered node pair: for items given as (lower node index, higher node
// index), First[i] is the smallest item of i's pair. The items are put into buckets by their
// lower node and each bucket is sorted by the higher one, so the work follows the node order
// (which a mesh's faces mostly do) instead of jumping through a table; a node that many edges
// meet costs a sort, not a search per item.
class TPairGroups {
public:
  TPairGroups(const std::vector<uint32_t>& low, const std::vector<uint32_t>& high,
              uint32_t nodeCount)
      : First(low.size()) {
    std::vector<uint32_t> start(static_cast<size_t>(nodeCount) + 1, 0);
    for (const uint32_t node : low) ++start[node + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    // High node in the upper half, item in the lower: a bucket sorted by it is sorted by the
    // high node, and by item within one pair.
    std::vector<uint64_t> keys(low.size());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < low.size(); ++i)
      keys[fill[low[i]]++] = uint64_t{high[i]} << 32 | static_cast<uint32_t>(i);
    for (uint32_t node = 0; node < nodeCount; ++node) {
      const auto begin = keys.begin() + start[node];
      const auto end = keys.begin() + start[node + 1];
      if (end - begin > 1) std::sort(begin, end);
      for (auto run = begin; run != end;) {
        const uint32_t first = static_cast<uint32_t>(*run);
        const uint64_t pair = *run >> 32;
        for (; run != end && *run >> 32 == pair; ++run) First[static_cast<uint32_t>(*run)] = first;
      }
    }
  }

  std::vector<uint32_t> First;
};

// ---- writing ----------------------------------------------------------------------------

// Collects records and hands them to the target 64 KiB at a time, so that no block of a whole
// mesh's records is made.
class TRecordWriter {
public:
  explicit TRecordWriter(TStream& target) : Target(target) {}
  TRecordWriter(const TRecordWriter&) = delete;
  TRecordWriter& operator=(const TRecordWriter&) = delete;

  // Room for the next record of size bytes (at most the buffer's size).
  uint8_t* Next(size_t size) {
    if (Used + size > Buffer.size()) Flush();
    uint8_t* record = Buffer.data() + Used;
    Used += size;
    return record;
  }
  // Must be called before anything else is written to the target.
  void Flush() {
    Target.WriteBuffer(Buffer.data(), static_cast<int64_t>(Used));
    Used = 0;
  }

private:
  TStream& Target;
  std::vector<uint8_t> Buffer = std::vector<uint8_t>(65536);
  size_t Used = 0;
};

struct TQuantisation {
  float Scale = 1.0f;
  TVector3f Translation{0, 0, 0};
};

TQuantisation GetQuantisation(const TOutboxRecord& box) {
  const long double minimum[3] = {box.Minimum.x, box.Minimum.y, box.Minimum.z};
  const long double maximum[3] = {box.Maximum.x, box.Maximum.y, box.Maximum.z};
  long double scale = 1.0L;
  bool translate = false;
  for (int k = 0; k < 3; ++k) {
    if (maximum[k] > CoordinateLimit || minimum[k] < -CoordinateLimit) {
      scale = std::max(scale, (maximum[k] - minimum[k]) / 2.0L / CoordinateLimit);
      translate = true;
    }
  }
  TQuantisation result;
  result.Scale = static_cast<float>(scale);
  if (translate) {
    const auto centre = [&](int k) {
      return static_cast<float>(-(minimum[k] + maximum[k]) / 2.0L);
    };
    result.Translation = {centre(0), centre(1), centre(2)};
  }
  return result;
}

// The writer quantises with the very single-precision scale and translation that the header
// stores, so that the reader's restoring matches it.
uint32_t Quantise(float coordinate, float translation, float scale) {
  const long double value =
      (1.0L / scale) * (static_cast<long double>(coordinate) + translation) * QuantumsPerUnit;
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llrint(value)));
}

struct TPairs {
  std::vector<int32_t> FacesA;
  std::vector<int32_t> FacesB;
  std::vector<uint8_t> Positions;
};

// A pair for every two-face edge whose node pair more than two faces use: the reader gives
// each face of such a node pair an edge of its own and the pairs join the shared edges back.
// The node tags hold the node indices (the faces' corners have been checked).
TPairs CollectPairs(TQGM_BasicMesh& mesh) {
  const int32_t edgeCount = mesh.GetEdgeCount();
  std::vector<TMeshEdgeRecord*> used;
  std::vector<uint32_t> low;
  std::vector<uint32_t> high;
  used.reserve(static_cast<size_t>(edgeCount));
  low.reserve(static_cast<size_t>(edgeCount));
  high.reserve(static_cast<size_t>(edgeCount));
  for (int32_t i = 0; i < edgeCount; ++i) {
    TMeshEdgeRecord* edge = mesh.GetEdge(i);
    if (!QGM_IsLiveEdge(edge) || QGM_GetEdgeFaceCount(edge) == 0) continue;
    const auto a = static_cast<uint32_t>(edge->Node1->Tag);
    const auto b = static_cast<uint32_t>(edge->Node2->Tag);
    if (std::max(a, b) >= static_cast<uint32_t>(mesh.GetNodeCount())) NodesNotNumbered();
    used.push_back(edge);
    low.push_back(std::min(a, b));
    high.push_back(std::max(a, b));
  }
  const TPairGroups groups(low, high, static_cast<uint32_t>(mesh.GetNodeCount()));
  std::vector<int32_t> faceCounts(used.size(), 0);
  for (size_t i = 0; i < used.size(); ++i)
    faceCounts[groups.First[i]] += QGM_GetEdgeFaceCount(used[i]);
  TPairs pairs;
  for (size_t i = 0; i < used.size(); ++i) {
    const TMeshEdgeRecord* edge = used[i];
    if (QGM_GetEdgeFaceCount(edge) != 2 || faceCounts[groups.First[i]] <= 2) continue;
    uint8_t positionA = 0;
    uint8_t positionB = 0;
    QGM_GetEdgePositionsInFaces(edge, positionA, positionB);
    pairs.FacesA.push_back(edge->Face1->Index);
    pairs.FacesB.push_back(edge->Face2->Index);
    pairs.Positions.push_back(static_cast<uint8_t>(16 * positionA + positionB));
  }
  return pairs;
}

// The images of the texture infos and of the referenced relief infos that the texture stream
// manager holds, each once.
std::vector<TQGM_TextureStream*> CollectTextures(const TQGM_MeshInformationHandler& handler) {
  std::vector<TQGM_TextureStream*> textures;
  const auto add = [&](const TUUID& identifier) {
    TQGM_TextureStream* texture = TQGM_TextureStreamManager::FindTexture(identifier);
    if (texture == nullptr) return;
    if (std::find(textures.begin(), textures.end(), texture) == textures.end())
      textures.push_back(texture);
  };
  if (const auto* texCoords = handler.GetInformationOf<TQGM_MeshInformation_TexCoords>()) {
    for (int32_t i = 0; i < texCoords->GetTextureCount(); ++i)
      add(texCoords->GetTexture(i)->GetTextureUUID());
  }
  if (const auto* displacement = handler.GetInformationOf<TQGM_MeshInformation_Displacement>()) {
    for (int32_t id = 1; id <= displacement->GetReliefInfoCount(); ++id) {
      const TQGM_DisplacementReliefInfo* info = displacement->GetReliefInfo(id);
      if (info->GetReferenced()) add(info->GetTextureUUID());
    }
  }
  return textures;
}

// ---- reading ----------------------------------------------------------------------------

// Holds a reference on every texture record read until the information block has taken
// them, so that releases on the way cannot free one that is still to be taken.
class TTextureHold {
public:
  TTextureHold() = default;
  TTextureHold(const TTextureHold&) = delete;
  TTextureHold& operator=(const TTextureHold&) = delete;
  ~TTextureHold() {
    for (const TUUID& identifier : Identifiers)
      TQGM_TextureStreamManager::ReleaseTexture(identifier);
  }
  void Add(TQGM_TextureStream* texture) {
    texture->AddRef();
    Identifiers.push_back(texture->GetUUID());
  }

private:
  std::vector<TUUID> Identifiers;
};

// Edges by node pair, made in the order the faces first reach them; each face on a node pair
// that more than two faces use gets an edge of its own.
void RebuildEdges(TQGM_BasicMesh& mesh, const std::vector<TMeshNodeRecord*>& nodes,
                  const std::vector<int32_t>& corners) {
  const size_t faceCount = corners.size() / 3;
  // Item 3 * face + r is the face's side from corner r to corner r + 1.
  const auto sideStart = [&](size_t item) { return corners[item]; };
  const auto sideEnd = [&](size_t item) { return corners[item - item % 3 + (item % 3 + 1) % 3]; };
  std::vector<uint32_t> low(corners.size());
  std::vector<uint32_t> high(corners.size());
  for (size_t item = 0; item < corners.size(); ++item) {
    const auto a = static_cast<uint32_t>(sideStart(item));
    const auto b = static_cast<uint32_t>(sideEnd(item));
    low[item] = std::min(a, b);
    high[item] = std::max(a, b);
  }
  const TPairGroups groups(low, high, static_cast<uint32_t>(nodes.size()));
  low = {};
  high = {};

  // The edge of every side; its tag counts the sides on it.
  std::vector<TMeshEdgeRecord*> sideEdges(corners.size());
  for (size_t item = 0; item < corners.size(); ++item) {
    const uint32_t first = groups.First[item];
    if (first == item) {
      sideEdges[item] = mesh.AddEdge(nodes[static_cast<size_t>(sideStart(item))],
                                     nodes[static_cast<size_t>(sideEnd(item))]);
      sideEdges[item]->Tag = 0;
    } else {
      sideEdges[item] = sideEdges[first];
    }
    ++sideEdges[item]->Tag;
  }

  for (size_t face = 0; face < faceCount; ++face) {
    TMeshEdgeRecord* faceEdges[3];
    for (size_t r = 0; r < 3; ++r) {
      const size_t item = 3 * face + r;
      TMeshEdgeRecord* edge = sideEdges[item];
      if (edge->Tag > 2) {
        edge = mesh.AddEdge(nodes[static_cast<size_t>(sideStart(item))],
                            nodes[static_cast<size_t>(sideEnd(item))]);
        edge->Tag = 1;
      }
      faceEdges[r] = edge;
    }
    mesh.AddFace(faceEdges[0], faceEdges[1], faceEdges[2]);
  }

  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    TMeshEdgeRecord* edge = mesh.GetEdge(i);
    if (edge->Tag > 2 && QGM_GetEdgeFaceCount(edge) == 0) DeleteEdge(edge);
  }
}

// Moves face B from its edge at position pb onto face A's edge at position pa. The two edges
// must be different edges of the same two nodes, B must sit on its edge once and A's edge
// must have a free face slot.
void JoinPair(TQGM_BasicMesh& mesh, TMeshFaceRecord* a, TMeshFaceRecord* b, int32_t pa,
              int32_t pb) {
  TMeshEdgeRecord* edgeA = FaceEdge(a, pa);
  TMeshEdgeRecord* edgeB = FaceEdge(b, pb);
  const bool bOnce = (edgeB->Face1 == b) != (edgeB->Face2 == b);
  const bool free = edgeA->Face1 == nullptr || edgeA->Face2 == nullptr;
  if (edgeA == edgeB || !QGM_EdgesJoinSameNodes(edgeA, edgeB) || !bOnce || !free)
    InvalidAdditionalHeader();
  mesh.UnlinkFaceFromEdge(b, edgeB);
  mesh.LinkFaceToEdge(b, edgeA);
  for (int32_t position = 0; position < 3; ++position) {
    if (FaceEdge(b, position) == edgeB) {
      FaceEdge(b, position) = edgeA;
      break;
    }
  }
  if (QGM_GetEdgeFaceCount(edgeB) == 0) DeleteEdge(edgeB);
}

// The nodes, dequantised; the main header gives their count.
std::vector<TMeshNodeRecord*> ReadNodes(TQGM_BasicMesh& mesh, TStream& data, int32_t count) {
  std::vector<uint8_t> block(static_cast<size_t>(count) * NodeSize);
  data.ReadBuffer(block.data(), static_cast<int64_t>(block.size()));
  std::vector<TMeshNodeRecord*> nodes(static_cast<size_t>(count));
  for (size_t i = 0; i < nodes.size(); ++i) {
    TMeshNodeRecord* node = mesh.AddNode();
    const uint8_t* q = block.data() + i * NodeSize;
    node->X = static_cast<float>(GetInt32(q + 0) / QuantumsPerUnit);
    node->Y = static_cast<float>(GetInt32(q + 4) / QuantumsPerUnit);
    node->Z = static_cast<float>(GetInt32(q + 8) / QuantumsPerUnit);
    nodes[i] = node;
  }
  return nodes;
}

// Three node indices per face, each checked against the node count.
std::vector<int32_t> ReadFaceCorners(TStream& data, int32_t faceCount, int32_t nodeCount) {
  std::vector<uint8_t> block(static_cast<size_t>(faceCount) * FaceSize);
  data.ReadBuffer(block.data(), static_cast<int64_t>(block.size()));
  std::vector<int32_t> corners(static_cast<size_t>(faceCount) * 3);
  for (size_t i = 0; i < corners.size(); ++i) {
    corners[i] = GetInt32(block.data() + 4 * i);
    if (corners[i] < 0 || corners[i] >= nodeCount) InvalidFile();
  }
  return corners;
}

// What the additional header says of the blocks that follow it.
struct TAdditionalHeader {
  int32_t Version;
  int32_t PairCount;
  bool HasInformation;
  bool HasPositions;
  bool HasTextures;
  int32_t TextureCount;
  float Scale;
  TVector3f Translation;
};

TAdditionalHeader ReadAdditionalHeader(TStream& data) {
  uint8_t additional[AdditionalHeaderSize];
  data.ReadBuffer(additional, AdditionalHeaderSize);
  if (std::memcmp(additional, AdditionalMagic, 4) != 0) InvalidAdditionalHeader();
  TAdditionalHeader header{};
  header.Version = GetInt32(additional + 4);
  if (header.Version < 1) throw EKorvane("Invalid additional version");
  header.PairCount = GetInt32(additional + 16);
  header.HasInformation = GetInt64(additional + 28) > 0;
  header.HasPositions = GetInt64(additional + 36) > 0;
  header.HasTextures = GetInt64(additional + 52) > 0;
  header.TextureCount = GetInt32(additional + 60);
  header.Scale = GetFloat(additional + 64);
  header.Translation = {GetFloat(additional + 68), GetFloat(additional + 72),
                        GetFloat(additional + 76)};
  return header;
}

// The face pairs of edges that more than two faces share, with the edge positions on the two
// faces when the stream has them (one byte: A's position times 16 plus B's).
struct TFacePairs {
  std::vector<TMeshFaceRecord*> FacesA;
  std::vector<TMeshFaceRecord*> FacesB;
  std::vector<uint8_t> Positions;
};

TFacePairs ReadFacePairs(TQGM_BasicMesh& mesh, TStream& data, const TAdditionalHeader& header,
                         int32_t faceCount) {
  const int32_t pairCount = header.PairCount;
  if (pairCount < 0 ||
      int64_t{pairCount} * (PairSize + (header.HasPositions ? 1 : 0)) > Remaining(data))
    InvalidAdditionalHeader();
  std::vector<uint8_t> block(static_cast<size_t>(pairCount) * PairSize);
  data.ReadBuffer(block.data(), static_cast<int64_t>(block.size()));
  TFacePairs pairs;
  pairs.FacesA.resize(static_cast<size_t>(pairCount));
  pairs.FacesB.resize(static_cast<size_t>(pairCount));
  for (size_t i = 0; i < pairs.FacesA.size(); ++i) {
    const int32_t a = GetInt32(block.data() + PairSize * i);
    const int32_t b = GetInt32(block.data() + PairSize * i + 4);
    if (a < 0 || a >= faceCount || b < 0 || b >= faceCount || a == b) InvalidAdditionalHeader();
    pairs.FacesA[i] = mesh.GetFace(a);
    pairs.FacesB[i] = mesh.GetFace(b);
  }
  if (header.HasPositions) {
    pairs.Positions.resize(static_cast<size_t>(pairCount));
    data.ReadBuffer(pairs.Positions.data(), pairCount);
    for (const uint8_t position : pairs.Positions)
      if (position / 16 > 2 || position % 16 > 2) InvalidAdditionalHeader();
  }
  return pairs;
}

// The textures, held until the information block that refers to them has been read, then
// that block, with one record per face in every information.
void ReadTexturesAndInformation(TQGM_BasicMesh& mesh, TStream& data,
                                const TAdditionalHeader& header, int32_t faceCount) {
  TTextureHold textures;
  if (header.HasTextures) {
    if (header.TextureCount < 0 || header.TextureCount * TextureRecordMinimum > Remaining(data))
      InvalidAdditionalHeader();
    for (int32_t i = 0; i < header.TextureCount; ++i)
      textures.Add(TQGM_TextureStreamManager::LoadTextureFromCompactStream(data));
  }
  if (header.HasInformation) {
    TQGM_MeshInformationHandler* handler = mesh.NeedInformationHandler();
    handler->LoadFromStream(data);
    for (int32_t i = 0; i < handler->GetCount(); ++i)
      if (handler->GetItem(i)->GetContainer().GetRecordCount() != faceCount)
        throw EKorvane("invalid mesh information block");
  }
}

// With positions each pair is joined where the stream says. Without, the pairs whose faces
// share two nodes are stitched first, in stream order; the others after them, last first.
void JoinFacePairs(TQGM_BasicMesh& mesh, const TFacePairs& pairs) {
  if (!pairs.Positions.empty()) {
    for (size_t i = 0; i < pairs.Positions.size(); ++i)
      JoinPair(mesh, pairs.FacesA[i], pairs.FacesB[i], pairs.Positions[i] / 16,
               pairs.Positions[i] % 16);
    return;
  }
  std::vector<size_t> later;
  for (size_t i = 0; i < pairs.FacesA.size(); ++i) {
    if (QGM_CountCommonNodes(pairs.FacesA[i], pairs.FacesB[i]) == 2)
      mesh.StitchFacePair(pairs.FacesA[i], pairs.FacesB[i]);
    else
      later.push_back(i);
  }
  for (auto i = later.rbegin(); i != later.rend(); ++i)
    mesh.StitchFacePair(pairs.FacesA[*i], pairs.FacesB[*i]);
}

void ReadCompactContent(TQGM_BasicMesh& mesh, TStream& data) {
  uint8_t header[MainHeaderSize];
  data.ReadBuffer(header, MainHeaderSize);
  if (std::memcmp(header, MainMagic, 4) != 0 || GetInt32(header + 4) != MainVersion)
    InvalidFile();
  const int32_t nodeCount = GetInt32(header + 12);
  const int32_t faceCount = GetInt32(header + 20);
  if (nodeCount < 0 || faceCount < 0 ||
      int64_t{nodeCount} * NodeSize + int64_t{faceCount} * FaceSize > Remaining(data))
    InvalidFile();
  // A closed surface has one and a half edges per face.
  mesh.ReserveRecords(nodeCount, faceCount / 2 * 3, faceCount);
  const std::vector<TMeshNodeRecord*> nodes = ReadNodes(mesh, data, nodeCount);
  RebuildEdges(mesh, nodes, ReadFaceCorners(data, faceCount, nodeCount));

  // A stream may end after the faces: no pairs, no information, no scaling.
  if (Remaining(data) < AdditionalHeaderSize) return;
  const TAdditionalHeader additional = ReadAdditionalHeader(data);
  const TFacePairs pairs = ReadFacePairs(mesh, data, additional, faceCount);
  ReadTexturesAndInformation(mesh, data, additional, faceCount);
  JoinFacePairs(mesh, pairs);
  const TVector3f& translation = additional.Translation;
  const bool identity =
      additional.Scale == 1.0f && translation.x == 0 && translation.y == 0 && translation.z == 0;
  if (additional.Version >= 2 && !identity) {
    const float scale = additional.Scale;
    mesh.TransformNodes(TMMatrix::CreateScalingXYZ(scale, scale, scale));
    mesh.TransformNodes(TMMatrix::CreateTranslationXYZ(
        additional.Translation.x, additional.Translation.y, additional.Translation.z));
  }
}

}  // namespace

void TQGM_BasicMesh::SaveToCompactStream(TStream& stream, bool withTextures,
                                         const TMMatrix* matrix) {
  TPortableZCompressionStream target(stream, TPortableZCompressionStream::CompactLevels);
  const int32_t nodeCount = GetNodeCount();
  const int32_t faceCount = GetFaceCount();

  uint8_t header[MainHeaderSize] = {};
  std::memcpy(header, MainMagic, 4);
  PutLE(header + 4, MainVersion, 4);
  PutLE(header + 8, MainHeaderSize, 4);
  PutLE(header + 12, static_cast<uint32_t>(nodeCount), 4);
  PutLE(header + 16, static_cast<uint32_t>(MainHeaderSize + NodeSize * nodeCount), 4);
  PutLE(header + 20, static_cast<uint32_t>(faceCount), 4);
  target.WriteBuffer(header, MainHeaderSize);

  const TQuantisation quantisation = GetQuantisation(GetOutbox(matrix));
  TRecordWriter records(target);
  for (int32_t i = 0; i < nodeCount; ++i) {
    TMVector p(QGM_NodePosition(GetNode(i)));
    if (matrix != nullptr) p = matrix->TransformPoint(p);
    uint8_t* q = records.Next(NodeSize);
    const float scale = quantisation.Scale;
    PutLE(q + 0, Quantise(p.GetX(), quantisation.Translation.x, scale), 4);
    PutLE(q + 4, Quantise(p.GetY(), quantisation.Translation.y, scale), 4);
    PutLE(q + 8, Quantise(p.GetZ(), quantisation.Translation.z, scale), 4);
  }

  // Node tags must hold the node indices; a deleted face (tags -1) would make a stream that
  // no reader accepts, so it fails here instead.
  for (int32_t i = 0; i < faceCount; ++i) {
    TMeshNodeRecord* corner[3];
    QGM_GetFaceNodes(GetFace(i), corner[0], corner[1], corner[2]);
    uint8_t* q = records.Next(FaceSize);
    for (int k = 0; k < 3; ++k) {
      if (corner[k]->Tag < 0 || corner[k]->Tag >= nodeCount) NodesNotNumbered();
      PutLE(q + 4 * k, static_cast<uint32_t>(corner[k]->Tag), 4);
    }
  }
  records.Flush();

  const TPairs pairs = CollectPairs(*this);
  const auto pairCount = static_cast<int64_t>(pairs.Positions.size());
  const TQGM_MeshInformationHandler* handler = GetInformationHandler();
  std::vector<TQGM_TextureStream*> textures;
  if (handler != nullptr && withTextures) textures = CollectTextures(*handler);
  int64_t textureSize = 0;
  for (TQGM_TextureStream* texture : textures) textureSize += texture->GetCompactSize();

  uint8_t additional[AdditionalHeaderSize] = {};
  const int64_t pairOffset = target.GetPosition() + AdditionalHeaderSize;
  const int64_t positionOffset = pairOffset + PairSize * pairCount;
  std::memcpy(additional, AdditionalMagic, 4);
  PutLE(additional + 4, AdditionalVersion, 4);
  PutLE(additional + 8, static_cast<uint64_t>(pairOffset), 8);
  PutLE(additional + 16, static_cast<uint64_t>(pairCount), 4);
  PutLE(additional + 36, static_cast<uint64_t>(positionOffset), 8);
  if (handler != nullptr) {
    const int64_t textureOffset = positionOffset + pairCount;
    PutLE(additional + 20, static_cast<uint64_t>(textureOffset + textureSize), 8);
    PutLE(additional + 28, static_cast<uint64_t>(handler->GetStreamSize()), 8);
    PutLE(additional + 44, static_cast<uint64_t>(textureOffset), 8);
    PutLE(additional + 52, static_cast<uint64_t>(textureSize), 8);
    PutLE(additional + 60, textures.size(), 4);
  }
  PutFloat(additional + 64, quantisation.Scale);
  PutFloat(additional + 68, -quantisation.Translation.x);
  PutFloat(additional + 72, -quantisation.Translation.y);
  PutFloat(additional + 76, -quantisation.Translation.z);
  target.WriteBuffer(additional, AdditionalHeaderSize);

  for (size_t i = 0; i < pairs.Positions.size(); ++i) {
    uint8_t* q = records.Next(PairSize);
    PutLE(q, static_cast<uint32_t>(pairs.FacesA[i]), 4);
    PutLE(q + 4, static_cast<uint32_t>(pairs.FacesB[i]), 4);
  }
  records.Flush();
  target.WriteBuffer(pairs.Positions.data(), pairCount);
  for (TQGM_TextureStream* texture : textures) texture->SaveToCompactStream(target);
  if (handler != nullptr) handler->SaveToStream(target);
  target.Finish();
}

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CreateFromCompactStream(TStream& source) {
  // Attachments seek inside the information block, so the whole stream is inflated first.
  const std::unique_ptr<TInflatedStream> data = PortableZInflate(source, MaxInflatedSize);
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  ReadCompactContent(*mesh, *data);
  return mesh;
}
