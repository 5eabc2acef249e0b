/*
 * Saves meshes to the compact stream, inspects or alters the inflated bytes, and loads them again
 * to compare topology, positions, textures and other per-face information. The content is an
 * 88-byte header, 12 bytes per node, 12 per face and then a 100-byte additional header that
 * locates face pairs, edge position bytes, texture records and information. Tests of damaged or
 * older content go through Save, Inflate, a patch, Deflate and Load, so the compression stays
 * valid and the reader itself is tested. Meshes are compared by node Tag and face Index, which
 * therefore have to be the positions in the mesh. Textures live in a manager shared by all meshes,
 * so some tests also check that images leave it with their mesh.
 */
#include "mesh/QGM_Mesh_Basic.h"

#include "foundation/Stream.h"
#include "mesh/PortableZLib.h"
#include "mesh/QGM_MeshInformation_Displacement.h"
#include "mesh/QGM_MeshInformation_Distance.h"
#include "mesh/QGM_MeshInformation_NodeNormals.h"
#include "mesh/QGM_MeshInformation_SupportInformation.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "tests/common/Bytes.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

using namespace testmeshes;

namespace {

// Reads the whole stream from its start, wherever the position was, and leaves the position at the
// end.
TBytes BytesOf(TStream& stream) {
  TBytes bytes(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

TBytes Save(TQGM_BasicMesh& mesh, bool withTextures = true) {
  TMemoryStream stream;
  mesh.SaveToCompactStream(stream, withTextures, nullptr);
  return BytesOf(stream);
}

TBytes Inflate(const TBytes& compressed) {
  TMemoryStream source;
  source.WriteBuffer(compressed.data(), static_cast<int64_t>(compressed.size()));
  source.SetPosition(0);
  TMemoryStream content;
  PortableZDecompress(source, content, int64_t{1} << 30);
  return BytesOf(content);
}

// Finish has to come before the bytes are read: until then the compressor may hold back data, and
// the end of the zlib stream with its checksum is not written.
TBytes Deflate(const TBytes& content) {
  TMemoryStream target;
  TPortableZCompressionStream compressor(target, 9);
  compressor.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  compressor.Finish();
  return BytesOf(target);
}

std::unique_ptr<TQGM_BasicMesh> Load(const TBytes& compressed) {
  TMemoryStream source;
  // Writing leaves the position at the end, so it is set back before the reader starts.
  source.WriteBuffer(compressed.data(), static_cast<int64_t>(compressed.size()));
  source.SetPosition(0);
  return TQGM_BasicMesh::CreateFromCompactStream(source);
}

// Numbers in the content are little-endian whatever the machine, so they are put together from
// bytes.
uint32_t Get32(const TBytes& bytes, size_t offset) {
  return static_cast<uint32_t>(GetLE(bytes, offset, 4));
}

int64_t Get64(const TBytes& bytes, size_t offset) {
  return static_cast<int64_t>(GetLE(bytes, offset, 8));
}

// Takes the four bytes as the bit pattern of a float; a cast would convert the integer's value
// instead.
float GetFloat(const TBytes& bytes, size_t offset) {
  return std::bit_cast<float>(Get32(bytes, offset));
}

void Put32(TBytes& bytes, size_t offset, uint32_t value) { PutLE(bytes, offset, value, 4); }

// Offset of the additional header in the content of a mesh.
size_t AdditionalOffset(const TBytes& content) {
  // The node count is at offset 12 and the face count at 20. A tetrahedron has four of each, which
  // gives 88 + 48 + 48 = 184. Widening to size_t first keeps large counts from wrapping at 32
  // bits.
  return 88 + 12 * size_t{Get32(content, 12)} + 12 * size_t{Get32(content, 20)};
}

// The content as a writer of version 2 stored it: the pairs without their position bytes.
TBytes WithoutPositions(TBytes content) {
  const size_t additional = AdditionalOffset(content);
  // Only header fields change: the version, and the eight bytes at offset 36, cleared in two
  // halves. The position bytes themselves stay in the content, so no other offset has to move.
  Put32(content, additional + 4, 2);
  Put32(content, additional + 36, 0);
  Put32(content, additional + 40, 0);
  return content;
}

// Nodes at the points, in order.
std::vector<TMeshNodeRecord*> AddNodes(TQGM_BasicMesh& mesh,
                                       std::initializer_list<TVector3f> points) {
  std::vector<TMeshNodeRecord*> nodes;
  for (const TVector3f& p : points) {
    TMeshNodeRecord* node = mesh.AddNode();
    node->X = p.x;
    node->Y = p.y;
    node->Z = p.z;
    nodes.push_back(node);
  }
  return nodes;
}

// Returns the message of the exception, or "loaded" when there was none, so a case that wrongly
// loads fails with a readable difference. Other exception types pass through and fail the test.
std::string LoadError(const TBytes& content) {
  try {
    Load(Deflate(content));
  } catch (const EKorvane& e) {
    return e.what();
  }
  return "loaded";
}

// Counts live edges because GetEdgeCount includes deleted slots, and two meshes with equal
// topology may differ in those.
int32_t LiveEdgeCount(const TQGM_VirtualMesh& mesh) {
  int32_t count = 0;
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i)
    count += QGM_IsLiveEdge(mesh.GetEdge(i)) ? 1 : 0;
  return count;
}

// Per face: its node indices and the face across each of its edges (-1 at a border).
std::vector<std::array<int32_t, 6>> Topology(const TQGM_VirtualMesh& mesh) {
  // Uses indexes and not pointers, so the results for two meshes can be compared directly. The
  // order of corners and edges within a face counts too: a face that was merely turned compares as
  // different. Every face has to be live.
  std::vector<std::array<int32_t, 6>> topology;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    std::array<int32_t, 6> entry{};
    for (int r = 0; r < 3; ++r) {
      entry[static_cast<size_t>(r)] = nodes[r]->Tag;
      const TMeshFaceRecord* neighbour = QGM_GetNeighbourFace(face, r);
      entry[static_cast<size_t>(3 + r)] = neighbour != nullptr ? neighbour->Index : -1;
    }
    topology.push_back(entry);
  }
  return topology;
}

// Every face sits on each of its edges, every live edge's faces hold it.
void ExpectConsistent(const TQGM_VirtualMesh& mesh) {
  // A failed ASSERT leaves only this function, so the calling test carries on after it.
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    TMeshFaceRecord* face = mesh.GetFace(i);
    for (TMeshEdgeRecord* edge : {face->Edge1, face->Edge2, face->Edge3}) {
      ASSERT_TRUE(QGM_IsLiveEdge(edge)) << i;
      ASSERT_TRUE(edge->Face1 == face || edge->Face2 == face) << i;
    }
  }
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = mesh.GetEdge(i);
    if (!QGM_IsLiveEdge(edge)) continue;
    for (const TMeshFaceRecord* face : {edge->Face1, edge->Face2}) {
      // A border edge has no face on one side.
      if (face == nullptr) continue;
      ASSERT_TRUE(face->Edge1 == edge || face->Edge2 == edge || face->Edge3 == edge) << i;
    }
  }
}

// A grid of (n + 1)^2 nodes with random heights, spanning the width along x and y.
std::unique_ptr<TQGM_BasicMesh> RandomGrid(int n, float origin, float width, uint32_t seed) {
  // The fixed seed gives the same heights on each run. They stay within a quarter of the width, so
  // x and y decide the largest extent.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> height(-width / 4, width / 4);
  std::vector<TVector3f> nodes;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      nodes.push_back({origin + width * static_cast<float>(i) / static_cast<float>(n),
                       origin + width * static_cast<float>(j) / static_cast<float>(n),
                       height(random)});
  std::vector<TTriangle> faces;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // The cell's first corner. With n = 6, i = 1 and j = 2 this is node 15, and the faces are
      // 15, 16, 23 and 15, 23, 22, which share the diagonal 15-23.
      const int a = j * (n + 1) + i;
      faces.push_back({a, a + 1, a + n + 2});
      faces.push_back({a, a + n + 2, a + n + 1});
    }
  }
  return MakeMesh(nodes, faces);
}

void ExpectSameGeometry(const TQGM_VirtualMesh& original, const TQGM_VirtualMesh& loaded,
                        float scale) {
  // The loops below index both meshes with the same numbers, so unequal counts have to stop the
  // function here.
  ASSERT_EQ(loaded.GetNodeCount(), original.GetNodeCount());
  ASSERT_EQ(loaded.GetFaceCount(), original.GetFaceCount());
  EXPECT_EQ(LiveEdgeCount(loaded), LiveEdgeCount(original));
  EXPECT_EQ(Topology(loaded), Topology(original));
  for (int32_t i = 0; i < original.GetNodeCount(); ++i) {
    const TVector3f p = QGM_NodePosition(original.GetNode(i));
    const TVector3f q = QGM_NodePosition(loaded.GetNode(i));
    // Quantisation, plus the rounding of single-precision positions of that size.
    const auto tolerance = [&](float c) { return scale * 0.000005f + std::fabs(c) * 2.4e-7f; };
    // Positions are kept in steps of 0.00001 times the scale, so rounding is off by half a step at
    // most. For a coordinate of 100,000 at scale 1 the float part dominates: 0.000005 + 0.024.
    EXPECT_NEAR(q.x, p.x, tolerance(p.x)) << i;
    EXPECT_NEAR(q.y, p.y, tolerance(p.y)) << i;
    EXPECT_NEAR(q.z, p.z, tolerance(p.z)) << i;
  }
}

// Nodes 0 and 1 with apexes 2 .. 5, and faces on the pair (0, 1) whose edges are given: faces
// listed with the same edge number share that edge record. The edge on the pair is each face's
// first, or with turned set the third, second, first, third of the faces in turn.
std::unique_ptr<TQGM_BasicMesh> FacesOnOnePair(const std::vector<int>& edgeOfFace,
                                               bool turned = false) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  std::vector<TMeshNodeRecord*> nodes;
  // Nodes 2 to 5 serve as apexes, one per face, so edgeOfFace may hold at most four entries.
  for (int i = 0; i < 6; ++i) {
    TMeshNodeRecord* node = mesh->AddNode();
    node->X = static_cast<float>(i);
    node->Y = static_cast<float>(i * i % 5);
    node->Z = static_cast<float>(i % 2);
    nodes.push_back(node);
  }
  std::vector<TMeshEdgeRecord*> shared;
  for (size_t f = 0; f < edgeOfFace.size(); ++f) {
    // The list of shared edges grows until it holds number e, so a number used again finds the
    // edge made earlier.
    const size_t e = static_cast<size_t>(edgeOfFace[f]);
    while (shared.size() <= e) shared.push_back(mesh->AddEdge(nodes[0], nodes[1]));
    TMeshNodeRecord* apex = nodes[2 + f];
    // Alternate the direction so that faces on one edge are consistently oriented.
    TMeshNodeRecord* a = f % 2 == 0 ? nodes[0] : nodes[1];
    TMeshNodeRecord* b = f % 2 == 0 ? nodes[1] : nodes[0];
    // Runs around the face from a to b to the apex. Even faces use 0, 1, apex and odd ones 1, 0,
    // apex, so two faces on one shared edge pass it in opposite directions.
    TMeshEdgeRecord* edges[3] = {shared[e], mesh->AddEdge(b, apex), mesh->AddEdge(apex, a)};
    // Starts the list of edges at another one without changing their cyclic order, which keeps the
    // orientation. For f = 0 the order is 1, 2, 0, so the shared edge comes third; for f = 1 it is
    // 2, 0, 1 and comes second.
    const size_t first = turned ? (f + 1) % 3 : 0;
    mesh->AddFace(edges[first], edges[(first + 1) % 3], edges[(first + 2) % 3]);
  }
  return mesh;
}

// Random bytes stand in for a PNG, as the tests compare sizes, digests and identifiers and do not
// need a picture. Different seeds give images with different digests.
TQGM_TextureStream* AddImage(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  TMemoryStream data;
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<uint8_t>(random());
    data.WriteBuffer(&byte, 1);
  }
  data.SetPosition(0);
  return TQGM_TextureStreamManager::AddTexture(data, tkPNG, nullptr, "image.png");
}

}  // namespace

TEST(CompactStream, IsOneZlibStreamOfLevelNine) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  const TBytes stream = Save(*mesh);
  ASSERT_GE(stream.size(), 2u);
  // 0x78 announces deflate with a 32K window, and 0xDA is the second byte zlib writes for its
  // strongest compression.
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ(stream[1], 0xDA);
  const TBytes content = Inflate(stream);
  EXPECT_EQ(std::string(content.begin(), content.begin() + 4), "tGcm");
  // Pairs of offset and expected value. The value at offset 16 is where the faces begin: 88 bytes
  // of header plus four nodes of 12 bytes.
  const uint32_t header[][2] = {{4, 1}, {8, 88}, {12, 4}, {16, 88 + 48}, {20, 4}, {24, 0}, {84, 0}};
  for (const auto& [offset, value] : header) EXPECT_EQ(Get32(content, offset), value) << offset;
  const size_t additional = AdditionalOffset(content);
  EXPECT_EQ(std::string(content.begin() + additional, content.begin() + additional + 4), "tGca");
  EXPECT_EQ(Get32(content, additional + 4), 3u);
  // The pair data would start right after the 100-byte header. This mesh has no pairs, textures or
  // information, so the content also ends there.
  EXPECT_EQ(Get64(content, additional + 8), static_cast<int64_t>(additional + 100));
  EXPECT_EQ(Get64(content, additional + 20), 0);  // no information handler
  EXPECT_EQ(GetFloat(content, additional + 64), 1.0f);
  EXPECT_EQ(GetFloat(content, additional + 68), 0.0f);
  EXPECT_EQ(content.size(), additional + 100);
  // Quantised positions: (0, 0, 1) is stored as (0, 0, 100,000).
  EXPECT_EQ(Get32(content, 88 + 36 + 8), 100000u);
}

TEST(CompactStream, RoundTripKeepsTopologyAndPositions) {
  struct Case {
    float origin, width, scale;
  };
  // An int32 of hundred-thousandths reaches about 21,474, which decides the cases. Around 100,000
  // the values do not fit, but the mesh is only 100 wide and fits once it is centred. A mesh
  // 60,000 wide reaches 30,000 from its centre and is scaled down to 21,000, just within the
  // range.
  const Case cases[] = {
      {-7.5f, 15, 1},                   // within the int32 range: s = 1, no translation
      {100000, 100, 1},                 // far away but small: translated only
      {-30000, 60000, 30000.0f / 21000}, // wider than the range: scaled and centred
  };
  for (const Case& c : cases) {
    auto mesh = RandomGrid(6, c.origin, c.width, 7);
    const TBytes content = Inflate(Save(*mesh));
    // The scale is read from the header as well, because a round trip alone would also pass with a
    // needlessly coarse one.
    EXPECT_EQ(GetFloat(content, AdditionalOffset(content) + 64), c.scale) << c.origin;
    auto loaded = Load(Save(*mesh));
    ExpectSameGeometry(*mesh, *loaded, c.scale);
    ExpectConsistent(*loaded);
    EXPECT_EQ(loaded->GetInformationHandler(), nullptr);
  }
}

TEST(CompactStream, FarMeshIsCentredByTheWriter) {
  auto mesh = MakeMesh({{100000, 10, -4}, {100100, 20, -4}, {100050.5f, 30, 6}}, {{0, 1, 2}});
  const TBytes content = Inflate(Save(*mesh));
  const size_t additional = AdditionalOffset(content);
  EXPECT_EQ(GetFloat(content, additional + 64), 1.0f);
  // The writer's translation is minus the box centre; the header stores its negation.
  EXPECT_EQ(GetFloat(content, additional + 68), 100050.0f);
  EXPECT_EQ(GetFloat(content, additional + 72), 20.0f);
  EXPECT_EQ(GetFloat(content, additional + 76), 1.0f);
  // Node 0 lies 50 below the centre in x, which is -5,000,000 in steps of 0.00001.
  EXPECT_EQ(static_cast<int32_t>(Get32(content, 88)), -5000000);
  auto loaded = Load(Save(*mesh));
  EXPECT_EQ(loaded->GetNode(0)->X, 100000.0f);
  EXPECT_EQ(loaded->GetNode(1)->X, 100100.0f);
  EXPECT_EQ(loaded->GetNode(2)->X, 100050.5f);
  EXPECT_EQ(loaded->GetNode(2)->Z, 6.0f);
}

TEST(CompactStream, WriterTransformsNodesAndNeedsNumberedNodes) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  // Moves node 3 from (0, 0, 1) to (0, 50000, 3). That y is beyond the int32 range, so the writer
  // has to judge the range after the transform and not before.
  const TMMatrix shift = TMMatrix::CreateTranslationXYZ(0, 50000, 2);
  TMemoryStream stream;
  mesh->SaveToCompactStream(stream, true, &shift);
  stream.SetPosition(0);
  auto loaded = TQGM_BasicMesh::CreateFromCompactStream(stream);
  EXPECT_EQ(loaded->GetNode(3)->Y, 50000.0f);
  EXPECT_EQ(loaded->GetNode(3)->Z, 3.0f);
  EXPECT_EQ(loaded->GetNode(1)->X, 1.0f);

  // Node tags that are no indices, as after a deleted face or a scratch marking.
  mesh->SetNodeTags(-1);
  // The stream names nodes by their tags, so with all tags at -1 the faces could not be written.
  // The writer must raise instead of storing wrong indexes.
  TMemoryStream refused;
  try {
    mesh->SaveToCompactStream(refused, true, nullptr);
    ADD_FAILURE();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "mesh nodes are not numbered for the compact stream");
  }
}

TEST(CompactStream, NodePairsOfMoreThanTwoFacesKeepTheirEdges) {
  struct Case {
    const char* name;
    std::vector<int> edgeOfFace;  // per face on the pair (0, 1): its edge there
    bool turned;
    uint32_t pairs;
    int32_t pairEdges;  // live edges on the pair after reading
  };
  // Faces are stored by their nodes only, so the reader joins two faces that are alone on a node
  // pair. With more faces there it cannot tell which belong together, and the stream lists the
  // joined ones as pairs. Two separate border edges need no pair but come back as one edge; three
  // border edges stay three.
  const Case cases[] = {
      {"four faces joined as two edges", {0, 0, 1, 1}, false, 2, 2},
      // The joins at the edge positions 2 and 1, and 0 and 2.
      {"four faces joined at other edges", {0, 0, 1, 1}, true, 2, 2},
      {"two border edges", {0, 1}, false, 0, 1},
      {"one shared edge and a border edge", {0, 0, 1}, false, 1, 2},
      {"three border edges", {0, 1, 2}, false, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = FacesOnOnePair(c.edgeOfFace, c.turned);
    const TBytes content = Inflate(Save(*mesh));
    EXPECT_EQ(Get32(content, AdditionalOffset(content) + 16), c.pairs);
    auto loaded = Load(Save(*mesh));
    ExpectConsistent(*loaded);
    int32_t pairEdges = 0;
    for (int32_t i = 0; i < loaded->GetEdgeCount(); ++i) {
      const TMeshEdgeRecord* edge = loaded->GetEdge(i);
      // Tags are not negative and the ends of these edges differ, so a sum of 1 means exactly
      // nodes 0 and 1.
      if (QGM_IsLiveEdge(edge) && edge->Node1->Tag + edge->Node2->Tag == 1) ++pairEdges;
    }
    EXPECT_EQ(pairEdges, c.pairEdges);
    // Two border edges come back joined, which makes their faces neighbours that were none before.
    // Topology is therefore compared only where pairs were stored.
    if (c.pairs > 0) {
      EXPECT_EQ(Topology(*loaded), Topology(*mesh));
    }
  }
}

TEST(CompactStream, APairMayNameFaceZeroSecond) {
  // The first join again with its two faces named the other way round, their edge positions
  // swapped with them: face 0 is the pair's second face, which is as valid as the first.
  auto mesh = FacesOnOnePair({0, 0, 1, 1});
  TBytes content = Inflate(Save(*mesh));
  // The pairs follow the 100-byte header. Two pairs of two face numbers take 16 bytes, and then
  // comes one position byte per pair.
  const size_t pairs = AdditionalOffset(content) + 100;
  const size_t positions = pairs + 16;
  const uint32_t first = Get32(content, pairs);
  const uint32_t second = Get32(content, pairs + 4);
  // The swap tests what it is meant to only if face 0 was named first.
  ASSERT_EQ(first, 0u);
  Put32(content, pairs, second);
  Put32(content, pairs + 4, first);
  const uint8_t position = content[positions];
  // The high half of the byte is the edge position in the first face and the low half that in the
  // second, so they change places with the faces: 0x21 would become 0x12.
  content[positions] = static_cast<uint8_t>(position % 16 * 16 + position / 16);
  auto loaded = Load(Deflate(content));
  ExpectConsistent(*loaded);
  EXPECT_EQ(Topology(*loaded), Topology(*mesh));
}

TEST(CompactStream, OlderAdditionalHeaders) {
  // Without position bytes the pairs are stitched by their common border edges.
  auto mesh = FacesOnOnePair({0, 0, 1, 1});
  TBytes content = Inflate(Save(*mesh));
  // Here the two faces of a pair have just one node pair in common, so their join can be found
  // without the position byte.
  auto stitched = Load(Deflate(WithoutPositions(content)));
  ExpectConsistent(*stitched);
  EXPECT_EQ(Topology(*stitched), Topology(*mesh));

  // Version 1 has no scaling: the stored values stay as they are.
  auto far = MakeMesh({{100000, 0, 0}, {100001, 0, 0}, {100000, 1, 0}}, {{0, 1, 2}});
  content = Inflate(Save(*far));
  const size_t additional = AdditionalOffset(content);
  Put32(content, additional + 4, 1);
  auto unscaled = Load(Deflate(content));
  // The centre in x is 100,000.5, so node 1 is stored as 0.5 and stays there when version 1
  // ignores the translation.
  EXPECT_FLOAT_EQ(unscaled->GetNode(1)->X, 0.5f);
  // Version 2 has it.
  auto scaled = Load(Deflate(WithoutPositions(Inflate(Save(*far)))));
  EXPECT_FLOAT_EQ(scaled->GetNode(1)->X, 100001.0f);
}

TEST(CompactStream, PairsWithoutPositionsThatShareThreeNodesAreJoinedLastFirst) {
  // Faces A (0, 1, 2), B (1, 0, 2) and C (2, 1, 0) on the same three nodes, B joined to A at
  // 0-1 and C at 1-2: every node pair has three faces, so the stream keeps both joins as pairs.
  // Without the position bytes both pairs share three nodes and wait; joined last first, C takes
  // the last free edge of A, 2-0, and B then takes 1-2.
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  const std::vector<TMeshNodeRecord*> n = AddNodes(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  TMeshEdgeRecord* e01 = mesh->AddEdge(n[0], n[1]);
  TMeshEdgeRecord* e12 = mesh->AddEdge(n[1], n[2]);
  mesh->AddFace(e01, e12, mesh->AddEdge(n[2], n[0]));
  // Both new edges are made inside the argument list, and C++ leaves the order of those calls
  // open. Edge indexes may therefore vary, but Topology does not look at them.
  mesh->AddFace(e01, mesh->AddEdge(n[0], n[2]), mesh->AddEdge(n[2], n[1]));
  mesh->AddFace(e12, mesh->AddEdge(n[1], n[0]), mesh->AddEdge(n[0], n[2]));
  TBytes content = Inflate(Save(*mesh));
  // Makes sure both joins were stored as pairs; otherwise the order of joining would not be tested
  // at all.
  ASSERT_EQ(Get32(content, AdditionalOffset(content) + 16), 2u);

  // In the saved mesh A meets B at 0-1 and C at 1-2. Now A meets B at 1-2 and C at 2-0: the same
  // faces are neighbours, but at other edges, which is what the fixed order gives when the
  // positions are gone.
  auto loaded = Load(Deflate(WithoutPositions(content)));

  ExpectConsistent(*loaded);
  // Per face: its nodes, then the face across each of its edges.
  EXPECT_EQ(Topology(*loaded),
            (std::vector<std::array<int32_t, 6>>{
                {0, 1, 2, -1, 1, 2}, {1, 0, 2, -1, -1, 0}, {2, 1, 0, -1, -1, 0}}));
}

TEST(CompactStream, PairsWithoutPositionsThatShareTwoNodesAreJoinedFirst) {
  // Face A (0, 1, 2) shares its edges 1-2 and 2-0 with D and E, and then 0-1 with B, a face on
  // its own three nodes; C sits on 0-1 as well, so that every side of A has three faces and
  // each join is a pair, (A, D), (A, E) and (A, B) in that order. Without the position bytes
  // the joins of D and E come first and leave B only the side 0-1, where it was.
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  const std::vector<TMeshNodeRecord*> n = AddNodes(
      *mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, -1, 0.2f}, {1, 1, 0.3f}, {-1, 0.5f, 0.4f}});
  TMeshEdgeRecord* e12 = mesh->AddEdge(n[1], n[2]);
  TMeshEdgeRecord* e20 = mesh->AddEdge(n[2], n[0]);
  TMeshEdgeRecord* e01 = mesh->AddEdge(n[0], n[1]);
  mesh->AddFace(e01, e12, e20);                                              // A
  // B also runs along 0-2 and 2-1 on edges of its own. That makes it the third face on each of
  // those sides, next to A and E or A and D.
  mesh->AddFace(e01, mesh->AddEdge(n[0], n[2]), mesh->AddEdge(n[2], n[1]));  // B
  mesh->AddFace(mesh->AddEdge(n[1], n[0]), mesh->AddEdge(n[0], n[3]),
                mesh->AddEdge(n[3], n[1]));                                  // C
  mesh->AddFace(e12, mesh->AddEdge(n[1], n[4]), mesh->AddEdge(n[4], n[2]));  // D
  mesh->AddFace(e20, mesh->AddEdge(n[2], n[5]), mesh->AddEdge(n[5], n[0]));  // E
  TBytes content = Inflate(Save(*mesh));
  ASSERT_EQ(Get32(content, AdditionalOffset(content) + 16), 3u);

  auto loaded = Load(Deflate(WithoutPositions(content)));

  ExpectConsistent(*loaded);
  // B shares all three nodes with A and would fit on each side of it. Since D and E are placed
  // first, only the original side is left and the whole topology comes back unchanged.
  EXPECT_EQ(Topology(*loaded), Topology(*mesh));
}

TEST(CompactStream, StreamEndingAfterTheFacesLoadsWithoutTheRest) {
  auto mesh = MakeMesh({{100000, 0, 0}, {100001, 0, 0}, {100000, 1, 0}}, {{0, 1, 2}});
  mesh->AddInformation(std::make_unique<TQGM_MeshInformation_NodeNormals>(1));
  TBytes content = Inflate(Save(*mesh));
  // Leaves 99 of the header's 100 bytes. An incomplete additional header counts as absent and not
  // as an error, so the load succeeds without scale, translation or information.
  content.resize(AdditionalOffset(content) + 99);
  auto loaded = Load(Deflate(content));
  EXPECT_EQ(loaded->GetFaceCount(), 1);
  EXPECT_EQ(loaded->GetInformationHandler(), nullptr);
  // Unscaled and untranslated: the stored values around the centre.
  EXPECT_FLOAT_EQ(loaded->GetNode(0)->X, -0.5f);
}

TEST(CompactStream, MalformedContentRaises) {
  auto mesh = FacesOnOnePair({0, 0, 1, 1});
  mesh->AddInformation(std::make_unique<TQGM_MeshInformation_SupportInformation>(4));
  const TBytes content = Inflate(Save(*mesh));
  const size_t additional = AdditionalOffset(content);
  const size_t pairs = additional + 100;
  const size_t positions = pairs + 16;
  // The offset of the information block is read from the header, as it depends on what lies before
  // it.
  const size_t information = static_cast<size_t>(Get64(content, additional + 20));
  const uint32_t firstPosition = content[positions];
  const uint32_t secondPosition = content[positions + 1];
  // Patches write four bytes at a time, but only the first two here are position bytes. The two
  // that follow are kept in the upper half, so a case changes nothing beyond what it names.
  const uint32_t positionWord = Get32(content, positions) & ~0xFFFFu;
  struct TPatch {
    size_t offset;
    uint32_t value;
  };
  struct Case {
    const char* name;
    std::vector<TPatch> patches;
    const char* message;
  };
  // Each case breaks one rule and leaves the rest of the content valid. The mesh has 6 nodes and 4
  // faces, so 6 and 4 are the first indexes out of range; 88 + 72 is the first corner of face 0.
  // Adding 16 modulo 48 moves the high half of a position byte to the next edge and wraps after 2,
  // so 0x21 would become 0x01.
  const Case cases[] = {
      {"main magic", {{0, 0x6D634774 ^ 0x20}}, "Invalid STL File"},
      {"main version", {{4, 2}}, "Invalid STL File"},
      {"node count beyond the data", {{12, 0x10000000}}, "Invalid STL File"},
      {"negative face count", {{20, 0xFFFFFFFF}}, "Invalid STL File"},
      {"node index beyond the nodes", {{88 + 72, 6}}, "Invalid STL File"},
      {"negative node index", {{88 + 72 + 4, 0xFFFFFFFF}}, "Invalid STL File"},
      {"additional magic", {{additional, 0x61634774 ^ 0x200}}, "Invalid additional header"},
      {"additional version", {{additional + 4, 0}}, "Invalid additional version"},
      {"pair count beyond the data", {{additional + 16, 0x20000000}}, "Invalid additional header"},
      {"negative pair count", {{additional + 16, 0xFFFFFFFE}}, "Invalid additional header"},
      {"pair face beyond the faces", {{pairs, 4}}, "Invalid additional header"},
      {"pair of a face with itself", {{pairs + 4, Get32(content, pairs)}},
       "Invalid additional header"},
      {"position nibble 3",
       {{positions, positionWord | secondPosition << 8 | (firstPosition & 0xF0) | 3}},
       "Invalid additional header"},
      // The second pair joins face 2 onto the edge of face 0 that the first pair filled.
      {"join onto a full edge",
       {{pairs + 8, 0}, {positions, positionWord | (firstPosition & 0xF0) << 8 |
                                        (secondPosition >> 4) << 8 | firstPosition}},
       "Invalid additional header"},
      // Face 0's next edge joins other nodes than face 1's edge.
      {"join of unrelated edges",
       {{positions, positionWord | secondPosition << 8 | ((firstPosition + 16) % 48)}},
       "Invalid additional header"},
      {"texture count beyond the data", {{additional + 52, 1}, {additional + 60, 1000}},
       "Invalid additional header"},
      {"information kind that is not known", {{information + 80, 9}},
       "invalid mesh information block"},
      {"information of fewer faces", {{information + 120 + 8, 3}},
       "invalid mesh information block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the untouched content, so patches do not add up.
    TBytes changed = content;
    for (const TPatch& patch : c.patches) Put32(changed, patch.offset, patch.value);
    EXPECT_EQ(LoadError(changed), c.message);
  }
}

TEST(CompactStream, InformationMustHaveOneRecordPerFace) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  // Five records for four faces. Saving accepts the mismatch; the reader is the one that compares
  // the count with the faces and refuses it.
  mesh->AddInformation(std::make_unique<TQGM_MeshInformation_Distance>(5));
  EXPECT_EQ(LoadError(Inflate(Save(*mesh))), "invalid mesh information block");
}

TEST(CompactStream, DamagedCompressionRaises) {
  auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
  TBytes stream = Save(*mesh);
  // Cuts off the four checksum bytes and one byte of compressed data, so the reader runs out of
  // input.
  TBytes truncated(stream.begin(), stream.end() - 5);
  try {
    Load(truncated);
    ADD_FAILURE();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  // All compressed data is still there and inflates, so the damage shows only when the checksum is
  // compared at the end.
  stream[stream.size() - 1] ^= 0xFF;  // the Adler-32 checksum
  try {
    Load(stream);
    ADD_FAILURE();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Invalid compressed data");
  }
}

TEST(CompactStream, TexturedRoundTripRestoresImagesAndCoordinates) {
  // These outlive the mesh of the inner block. That mesh has to be destroyed before loading, or
  // its images would still be in the manager and nothing would prove that the stream restores
  // them.
  TUUID identifiers[2];
  std::string digests[2];
  TBytes stream;
  {
    auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
    mesh->AddInformation(std::make_unique<TQGM_MeshInformation_TexCoords>(4));
    auto* texCoords = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
    for (int i = 0; i < 2; ++i) {
      TQGM_TextureStream* image = AddImage(1000 * (i + 1), 100 + i);
      // The textures get the numbers 3 and 7, with a gap, so a reader that renumbered them from
      // the front would be noticed.
      texCoords->AddTextureWithNumber(3 + 4 * i)->SetTextureStream(image);
      identifiers[i] = image->GetUUID();
      digests[i] = image->GetDigest();
    }
    for (int32_t face = 0; face < 4; ++face)
      texCoords->SetFaceRecord(face, {static_cast<uint16_t>(face % 2 == 0 ? 3 : 7),
                                      {{0.1f * face, 0}, {1, 0.5f}, {0, 1}}});
    stream = Save(*mesh);

    const TBytes content = Inflate(stream);
    const size_t additional = AdditionalOffset(content);
    const auto textures = static_cast<size_t>(Get64(content, additional + 44));
    // Each texture record has 104 bytes before its image: 104 + 1000 and 104 + 2000. The 16
    // identifier bytes at offset 88 are the last of them.
    EXPECT_EQ(Get64(content, additional + 52), 1104 + 2104);
    EXPECT_EQ(Get32(content, additional + 60), 2u);
    // The information block follows the last texture record directly.
    EXPECT_EQ(Get64(content, additional + 20), static_cast<int64_t>(textures + 1104 + 2104));
    EXPECT_EQ(Get32(content, textures), 1u);  // the record version
    EXPECT_EQ(Get64(content, textures + 8), 1000);
    EXPECT_EQ(std::memcmp(content.data() + textures + 88, identifiers[0].GetBytes().data(), 16), 0);
    EXPECT_EQ(Get32(content, textures + 1104), 1u);
    EXPECT_EQ(Get32(content, static_cast<size_t>(Get64(content, additional + 20))), 0x58DE26C1u);
  }
  // The mesh took its images along: the stream brings them back.
  for (const TUUID& identifier : identifiers)
    EXPECT_EQ(TQGM_TextureStreamManager::FindTexture(identifier), nullptr);

  auto loaded = Load(stream);
  auto* texCoords = loaded->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(texCoords, nullptr);
  ASSERT_EQ(texCoords->GetTextureCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const TQGM_MeshInformation_TexCoordTextureInfo* info = texCoords->FindTexture(3 + 4 * i);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->GetTextureUUID().IsEqual(identifiers[i]));
    ASSERT_NE(info->GetTextureStream(), nullptr);
    EXPECT_EQ(info->GetTextureStream()->GetDigest(), digests[i]);
    // The coordinates are the only holder. A higher count would mean that loading kept a
    // reference, and the image would outlive the mesh.
    EXPECT_EQ(info->GetTextureStream()->GetReferenceCount(), 1);
  }
  for (int32_t face = 0; face < 4; ++face) {
    TMeshTexCoordsRecord record{};
    ASSERT_TRUE(texCoords->GetFaceRecord(face, record));
    EXPECT_EQ(record.TextureNumber, face % 2 == 0 ? 3 : 7);
    // Compared exactly, because texture coordinates are stored as floats and not rounded like
    // positions.
    EXPECT_EQ(record.UV[0].x, 0.1f * face);
    EXPECT_EQ(record.UV[1].y, 0.5f);
  }

  // Without textures the stream has no texture records.
  const TBytes bare = Inflate(Save(*loaded, false));
  const size_t additional = AdditionalOffset(bare);
  EXPECT_EQ(Get64(bare, additional + 52), 0);
  EXPECT_EQ(Get32(bare, additional + 60), 0u);
  EXPECT_EQ(Get64(bare, additional + 20), Get64(bare, additional + 44));
}

TEST(CompactStream, OtherInformationKindsSurviveARoundTrip) {
  TBytes stream;
  TUUID relief;
  {
    auto mesh = MakeMesh(TetrahedronNodes(), TetrahedronFaces());
    // Each kind gets a value in a different record and not just in the first, so a shift between
    // records would show.
    auto normals = std::make_unique<TQGM_MeshInformation_NodeNormals>(4);
    *normals->GetRecord(2) = {{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}};
    mesh->AddInformation(std::move(normals));
    auto support = std::make_unique<TQGM_MeshInformation_SupportInformation>(4);
    support->SetFaceRecord(1, {-3, 1});
    mesh->AddInformation(std::move(support));
    auto distance = std::make_unique<TQGM_MeshInformation_Distance>(4);
    distance->SetV(2, 77);
    *distance->GetRecord(3) = {{1, 2, 3}};
    mesh->AddInformation(std::move(distance));
    auto displacement = std::make_unique<TQGM_MeshInformation_Displacement>(4);
    {
      const auto info = TQGM_DisplacementReliefInfo::CreateFromTextureStream(AddImage(300, 5));
      displacement->AddReliefInfo(info.get());
      // Kept outside the block because info and the mesh are both gone by the time the loaded
      // relief is compared with it.
      relief = info->GetTextureUUID();
    }
    TMeshDisplacementRecord record{};
    // Reliefs are numbered from 1: the only one is fetched as number 1 further down.
    record.ReliefId = 1;
    record.Corners[1].Direction = {0, 0, -1};
    displacement->SetFaceRecord(0, record);
    mesh->AddInformation(std::move(displacement));
    stream = Save(*mesh);
  }
  // The relief image left the manager with its mesh, so the identifier found after loading comes
  // from the stream.
  EXPECT_EQ(TQGM_TextureStreamManager::FindTexture(relief), nullptr);

  auto loaded = Load(stream);
  EXPECT_EQ(loaded->GetInformationHandler()->GetCount(), 4);
  auto* normals = loaded->GetInformationOf<TQGM_MeshInformation_NodeNormals>();
  ASSERT_NE(normals, nullptr);
  EXPECT_EQ(normals->GetRecord(2)->Normals[2].x, 1.0f);
  auto* support = loaded->GetInformationOf<TQGM_MeshInformation_SupportInformation>();
  ASSERT_NE(support, nullptr);
  TMeshSupportInformationRecord supportRecord{};
  support->GetFaceRecord(1, supportRecord);
  EXPECT_EQ(supportRecord.Value, -3);
  EXPECT_EQ(supportRecord.Flag, 1);
  auto* distance = loaded->GetInformationOf<TQGM_MeshInformation_Distance>();
  ASSERT_NE(distance, nullptr);
  EXPECT_EQ(distance->GetV(2), 77u);
  EXPECT_EQ(distance->GetRecord(3)->Values[2], 3.0f);
  auto* displacement = loaded->GetInformationOf<TQGM_MeshInformation_Displacement>();
  ASSERT_NE(displacement, nullptr);
  ASSERT_EQ(displacement->GetReliefInfoCount(), 1);
  EXPECT_TRUE(displacement->GetReliefInfo(1)->GetTextureUUID().IsEqual(relief));
  TMeshDisplacementRecord record{};
  displacement->GetFaceRecord(0, record);
  EXPECT_EQ(record.ReliefId, 1);
  EXPECT_EQ(record.Corners[1].Direction.z, -1.0f);
}

TEST(CompactStream, DamagedStreamsRaiseAndNeverCrash) {
  // A stream with every part: pairs, position bytes, textures and information.
  auto mesh = FacesOnOnePair({0, 0, 1, 1});
  auto texCoords = std::make_unique<TQGM_MeshInformation_TexCoords>(4);
  texCoords->AddTexture()->SetTextureStream(AddImage(40, 9));
  texCoords->SetFaceRecord(0, {1, {{0, 0}, {1, 0}, {0, 1}}});
  mesh->AddInformation(std::move(texCoords));
  mesh->AddInformation(std::make_unique<TQGM_MeshInformation_NodeNormals>(4));
  mesh->AddInformation(std::make_unique<TQGM_MeshInformation_Distance>(4));
  const TBytes stream = Save(*mesh);
  const TBytes content = Inflate(stream);

  // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
  std::mt19937 random(20240611);
  // Values at the edges of what counts, indexes and offsets can hold: zero, small numbers, the
  // limits of signed and unsigned 32 bits, and the two header sizes 88 and 100.
  const uint32_t interesting[] = {0, 1, 2, 3, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 88, 100};
  int loadedCount = 0;
  for (int round = 0; round < 200; ++round) {
    TBytes changed = content;
    // Picks an index from 0 to size - 1; size must not be zero.
    const auto at = [&](size_t size) { return static_cast<size_t>(random() % size); };
    // The four kinds of damage take turns, 50 rounds each. The first three alter the content and
    // compress it again, so they get past the checksum and reach the mesh reader.
    switch (round % 4) {
      case 0:
        changed.resize(at(changed.size()));
        break;
      case 1:
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
          changed[at(changed.size())] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 2:
        // Leaving out the last three offsets keeps all four bytes inside the content.
        Put32(changed, at(changed.size() - 3), interesting[random() % std::size(interesting)]);
        break;
      default: {
        // This kind damages the compressed bytes, so it loads them directly and skips the common
        // path below, which would compress the unchanged content.
        TBytes compressed = stream;
        if (random() % 2 == 0)
          compressed.resize(at(compressed.size()));
        else
          compressed[at(compressed.size())] ^= static_cast<uint8_t>(1u << (random() % 8));
        try {
          ExpectConsistent(*Load(compressed));
          ++loadedCount;
        } catch (const EKorvane&) {
        }
        continue;
      }
    }
    try {
      // Two outcomes are accepted: an EKorvane, or a mesh whose faces and edges still refer to
      // each other correctly. Another exception type would fail the test.
      ExpectConsistent(*Load(Deflate(changed)));
      ++loadedCount;
    } catch (const EKorvane&) {
    }
  }
  // Damage to values that do not matter loads; the rest raised.
  EXPECT_GT(loadedCount, 0);
  // The rounds above may leave images in the shared manager that no mesh uses; they are dropped
  // here so later tests do not find them.
  TQGM_TextureStreamManager::RemoveUnused();
}
