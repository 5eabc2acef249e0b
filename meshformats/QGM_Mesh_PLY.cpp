// Reading PLY files into shared-edge meshes through the edge-sharing builder.
#include "meshformats/QGM_Mesh_PLY.h"

#include "foundation/FastLists.h"
#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "foundation/StringResources.h"
#include "geometry2d/QGM_PolygonFaceTriangulation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureSource.h"
#include "meshformats/MeshFileImport.h"
#include "meshformats/QGM_EdgeSharingBuilder.h"
#include "meshformats/QGM_PLYLoader.h"
#include "meshformats/QGM_QuadrangleTriangulation.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace {

// Everything that lives only while one file is read.
class TPlyReading {
public:
  // Source and Progress may both be null: textures then stay without images and nothing is
  // reported. The hook keeps this object's address, so the reader must stay where it was built
  // while faces are added.
  TPlyReading(TQGM_BasicMesh& mesh, TStream& stream, TQGM_TextureDataSource* source,
              TProgressHandler* progress)
      : Mesh(mesh), Loader(stream), Builder(mesh), Source(source),
        Progress(progress) {
    Builder.SetFaceHook([this](TMeshFaceRecord* face) { AttachFaceInformation(face); });
  }

  // The order is fixed: header, information records, vertices, then faces. Corners are resolved
  // against nodes already in the mesh, and the face hook writes into information that must exist
  // before the first triangle is made.
  void Read() {
    Loader.ReadHeader();
    if (!Loader.GetHeaderValid()) RaiseInvalidHeader();
    if (Loader.GetFormat() == TPlyFormat::BinaryBigEndian) {
      throw EKorvane(StringResources().GetString("MESSAGE_OPEN_BIGENDIAN_ERROR"));
    }
    // Vertex and face colours share one information object holding corner colours. The mesh owns
    // it after the move; ColorInfo is only a borrowed pointer for the hook.
    if (Loader.GetHasVertexColors() || Loader.GetHasFaceColors()) {
      auto info = std::make_unique<TQGM_MeshInformation_ColoredNodes>(Mesh.GetFaceCount());
      ColorInfo = info.get();
      Mesh.AddInformation(std::move(info));
    }
    if (Loader.GetHasFaceTexCoords()) {
      auto info = std::make_unique<TQGM_MeshInformation_TexCoords>(Mesh.GetFaceCount());
      TexCoordInfo = info.get();
      Mesh.AddInformation(std::move(info));
      // When an image fails to load, the information stays in the mesh but the pointer is dropped,
      // so the hook writes no coordinates. ReadFace still reads and checks the coordinate lists.
      if (!AddTextures(*TexCoordInfo)) TexCoordInfo = nullptr;
    }
    if (Progress != nullptr) Progress->PushInterval(100);
    ReadVertices();
    const std::vector<TPlyElement>& elements = Loader.GetElements();
    // The search starts at 1 because ReadVertices has already insisted that element 0 is the
    // vertex element and consumed its records.
    size_t face = 1;
    // Records between the vertex element and the first face element are passed over, in
    // binary by their declared types, in ASCII line by line.
    while (face < elements.size() && elements[face].Kind != TPlyElementKind::Face) {
      Loader.SkipElement(elements[face]);
      ++face;
    }
    if (face >= elements.size()) throw EKorvane("element face not found");
    const TPlyElement& faceElement = elements[face];
    // ReadFace looks for the texture number directly behind the coordinate list, so the header
    // order is settled once here. With the properties corner list, coordinate list, number,
    // texList is 1 and property 2 has to be the number.
    const int32_t texList = PositionOf(faceElement, TPlyPropertyMeaning::TexCoordList);
    TexNumberFollowsList =
        texList >= 0 && static_cast<size_t>(texList) + 1 < faceElement.Properties.size() &&
        faceElement.Properties[static_cast<size_t>(texList) + 1].Meaning ==
            TPlyPropertyMeaning::TexNumber;
    for (int32_t i = 0; i < Loader.GetFaceCount(); ++i) {
      ReportProgress();
      ReadFace(faceElement);
      SplitFace();
    }
    // Vertex coordinates are applied after the last face, when the face count is final, so this
    // information is sized once and filled in one pass. Unlike face lists, they are written even
    // if an image could not be loaded.
    if (VertexTexCoords) {
      auto info = std::make_unique<TQGM_MeshInformation_TexCoords>(Mesh.GetFaceCount());
      TQGM_MeshInformation_TexCoords& texCoords = *info;
      Mesh.AddInformation(std::move(info));
      AddTextures(texCoords);
      ApplyVertexTexCoords(texCoords);
    }
    if (Progress != nullptr) Progress->PopInterval();
    // ReadFace makes the edges of a face before it is known whether triangles come of it. Faces of
    // one or two corners and failed splits can leave edges that belong to no face, and these are
    // removed here.
    Builder.DeleteFacelessEdges();
    if (!HasLiveFace()) throw EKorvane("PLY file contains no faces");
  }

private:
  // False when an image could not be loaded; the remaining entries are still added.
  bool AddTextures(TQGM_MeshInformation_TexCoords& info) {
    bool loaded = true;
    for (const std::string& name : Loader.GetTextureFiles()) {
      TQGM_MeshInformation_TexCoordTextureInfo* texture = info.AddTexture();
      // After the first failure no further image is tried, but entries are still added so that the
      // later textures keep their place in the header's order.
      if (Source == nullptr || !loaded) continue;
      try {
        texture->LoadTexture(name, Source);
      } catch (const std::exception&) {
        loaded = false;
      }
    }
    return loaded;
  }

  // Called once per record, but passes a value on only when the whole percent changes: position 50
  // of 200 gives 25. LastPercent starts at -1 so that 0 is reported too. The size test also keeps
  // the division from meeting zero.
  void ReportProgress() {
    if (Progress == nullptr || Loader.GetStreamSize() <= 0) return;
    const auto percent = static_cast<int32_t>(Loader.GetPosition() * 100 / Loader.GetStreamSize());
    if (percent != LastPercent) Progress->SetProgress(percent, "");
    LastPercent = percent;
  }

  // File texture numbers in order of first occurrence: -1 is no texture, every other number
  // the next mesh texture.
  int32_t MapTexNumber(int32_t fileNumber) {
    // A number seen before returns its stored entry unchanged. The file numbers 7, -1, 3, 7 give
    // 1, 0, 2, 1: -1 keeps the 0 it was entered with and does not advance the counter.
    const auto [entry, added] = TexNumberMap.try_emplace(fileNumber, 0);
    if (added && fileNumber != -1) entry->second = ++TextureCounter;
    return entry->second;
  }

  static int32_t PositionOf(const TPlyElement& element, TPlyPropertyMeaning meaning) {
    for (size_t j = 0; j < element.Properties.size(); ++j) {
      if (element.Properties[j].Meaning == meaning) return static_cast<int32_t>(j);
    }
    return -1;
  }

  // Picks the message for a header the loader did not accept. A missing end is tested first; after
  // that, a declared face element leaves the vertex properties as the reported cause, and without
  // one there are no faces to read.
  [[noreturn]] void RaiseInvalidHeader() const {
    if (!Loader.GetHasEndHeader()) throw EKorvane("PLY file without end_header");
    for (const TPlyElement& element : Loader.GetElements()) {
      if (element.Kind == TPlyElementKind::Face) throw EKorvane("Missing vertex property");
    }
    throw EKorvane("PLY file contains no faces");
  }

  bool HasLiveFace() const {
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
      if (QGM_IsLiveFace(Mesh.GetFace(i))) return true;
    }
    return false;
  }

  // The first property of the meaning whose name is one of the names; -1 when there is none.
  static int32_t PropertyNamed(const TPlyElement& element, TPlyPropertyMeaning meaning,
                               std::initializer_list<const char*> names) {
    // The order of the properties decides, not the order of the names: if an element declares s
    // before u, the search for texture_u, u or s returns s.
    for (size_t j = 0; j < element.Properties.size(); ++j) {
      const TPlyProperty& p = element.Properties[j];
      if (p.Meaning != meaning) continue;
      for (const char* name : names) {
        if (p.Name == name) return static_cast<int32_t>(j);
      }
    }
    return -1;
  }

  // Where the value of a scalar property stands in a record: its property position, unless a
  // list before it takes its count and items.
  static size_t TokenOf(const TPlyRecord& record, const TPlyElement& element, int32_t property) {
    // Walks the record from its start, because a list's length is known only from its own count.
    // With a list of three items before x, the record is 3 a b c x and x stands at 0 + 3 + 1 = 4.
    size_t position = 0;
    for (int32_t j = 0; j < property; ++j) {
      position += element.Properties[static_cast<size_t>(j)].IsList
                      ? static_cast<size_t>(record.GetInt(position)) + 1
                      : 1;
    }
    return position;
  }

  // Adds one node per record in file order. Later steps use a node's Tag as its vertex number, to
  // index the per-vertex lists and to match face corners, so no vertex may be skipped or reordered
  // here.
  void ReadVertices() {
    const std::vector<TPlyElement>& elements = Loader.GetElements();
    if (elements.empty() || elements[0].Kind != TPlyElementKind::Vertex) {
      throw EKorvane("Vertex isnot the first element");
    }
    const TPlyElement& element = elements[0];
    if (element.Properties.size() < 3) throw EKorvane("Missing vertex property");
    using M = TPlyPropertyMeaning;
    const int32_t coordinates[3] = {PropertyNamed(element, M::Coordinate, {"x"}),
                                    PropertyNamed(element, M::Coordinate, {"y"}),
                                    PropertyNamed(element, M::Coordinate, {"z"})};
    for (const int32_t c : coordinates) {
      if (c < 0) throw EKorvane("Missing vertex property");
    }
    const int32_t colours[3] = {PropertyNamed(element, M::VertexColor, {"red"}),
                                PropertyNamed(element, M::VertexColor, {"green"}),
                                PropertyNamed(element, M::VertexColor, {"blue"})};
    // One colour channel in the header is enough to ask for all three; red and green without blue
    // raise here, before the first record is read.
    if (Loader.GetHasVertexColors()) {
      for (const int32_t c : colours) {
        if (c < 0) throw EKorvane("incomplete colorinformation in nodes found");
      }
    }
    const int32_t u = PropertyNamed(element, M::VertexTexCoord, {"texture_u", "u", "s"});
    const int32_t v = PropertyNamed(element, M::VertexTexCoord, {"texture_v", "v", "t"});
    // Both coordinates are needed. With only one of them declared, the vertex coordinates are
    // ignored without an error.
    VertexTexCoords = Loader.GetHasVertexTexCoords() && u >= 0 && v >= 0;
    const int32_t texNumber = PositionOf(element, M::TexNumber);
    const bool lists = std::any_of(element.Properties.begin(), element.Properties.end(),
                                   [](const TPlyProperty& p) { return p.IsList; });
    TPlyRecord record;
    // Without lists each property takes exactly one value, so its position is its index and the
    // walk through the record is spared for each value read.
    const auto token = [&](int32_t property) {
      return lists ? TokenOf(record, element, property) : static_cast<size_t>(property);
    };
    // The arrays grow with the records read, so a count the body cannot hold costs nothing.
    for (int32_t i = 0; i < Loader.GetVertexCount(); ++i) {
      ReportProgress();
      Loader.ReadRecord(record, element);
      const float x = record.GetFloat(token(coordinates[0]));
      const float y = record.GetFloat(token(coordinates[1]));
      const float z = record.GetFloat(token(coordinates[2]));
      TMeshNodeRecord* node = Mesh.AddNode();
      node->X = x;
      node->Y = y;
      node->Z = z;
      if (Loader.GetHasVertexColors()) {
        // Red goes in the low byte, green and blue above it: 255, 128, 0 becomes 0x0080FF. The
        // mask keeps the low 24 bits.
        VertexColors.push_back(static_cast<uint32_t>(record.GetInt(token(colours[0])) |
                                                     record.GetInt(token(colours[1])) << 8 |
                                                     record.GetInt(token(colours[2])) << 16) &
                               0xFFFFFF);
      }
      if (VertexTexCoords) {
        VertexUV.push_back({record.GetFloat(token(u)), record.GetFloat(token(v))});
      }
      if (Loader.GetHasVertexTexNumber()) {
        // Vertices are read before faces, so their file numbers are the first to claim mesh
        // texture numbers in the shared map.
        VertexTexNumbers.push_back(MapTexNumber(record.GetInt(token(texNumber))));
      }
    }
  }

  // Where a property's values start in a record: lists take their count plus one value.
  static size_t ValuePosition(const TPlyRecord& record, const TPlyElement& element,
                              TPlyPropertyMeaning meaning) {
    // For a list the result is the position of its count, with the items starting one later. In
    // the record 3 0 1 2 255 0 0 the face colour starts at 4. If no property has the meaning, the
    // result lies just past the last value.
    size_t position = 0;
    for (const TPlyProperty& p : element.Properties) {
      if (p.Meaning == meaning) break;
      position += p.IsList ? static_cast<size_t>(record.GetInt(position)) + 1 : 1;
    }
    return position;
  }

  // Fills the per-face buffers that SplitFace and the face hook read, so it must run before
  // SplitFace. The buffers are cleared first, or the hook would match nodes against corners of the
  // previous face.
  void ReadFace(const TPlyElement& element) {
    FaceEdges.clear();
    FaceCorners.clear();
    FaceTexCoords.clear();
    if (element.Kind != TPlyElementKind::Face) throw EKorvane("element face not found");
    Loader.ReadRecord(Record, element);
    // LeadingCount values stand before the corner list; the corner count comes next and the
    // indices directly after it.
    const auto leading = static_cast<size_t>(element.LeadingCount);
    const int32_t n = Record.GetInt(leading);
    const int32_t vertexCount = Mesh.GetNodeCount();
    for (int32_t k = 0; k < n; ++k) {
      const int32_t index = Record.GetInt(leading + 1 + static_cast<size_t>(k));
      // All indices are checked before the first edge is made, so a bad corner raises before the
      // face has touched the mesh's edges.
      if (index < 0 || index >= vertexCount) throw EKorvane("invalid point index!");
      FaceCorners.push_back(index);
    }
    // Edge k joins corner k to the next, and the modulo closes the ring: with n = 4 the last edge
    // runs from corner 3 to corner 0. A count of zero skips the loop, so the modulo never sees it.
    for (int32_t k = 0; k < n; ++k) {
      FaceEdges.push_back(Builder.FindOrAddEdge(Mesh.GetNode(FaceCorners[static_cast<size_t>(k)]),
                                                Mesh.GetNode(FaceCorners[static_cast<size_t>((k + 1) % n)])));
    }
    if (Loader.GetHasFaceColors()) {
      // The three channels are taken from consecutive positions, in the order red, green, blue,
      // and not looked up by name. Each is cut to its low byte before packing.
      const size_t c = ValuePosition(Record, element, TPlyPropertyMeaning::FaceColor);
      FaceColor = static_cast<uint32_t>((Record.GetInt(c) & 255) |
                                        (Record.GetInt(c + 1) & 255) << 8 |
                                        (Record.GetInt(c + 2) & 255) << 16);
    }
    if (Loader.GetHasFaceTexCoords()) {
      const size_t p = ValuePosition(Record, element, TPlyPropertyMeaning::TexCoordList);
      const int32_t m = Record.GetInt(p);
      // Each corner needs a u and a v, so a triangle must bring 6 numbers and a quadrangle 8.
      if (m != 2 * n) throw EKorvane("texture coordinates do not match with face nodes");
      for (int32_t k = 0; k < m; ++k) {
        FaceTexCoords.push_back(Record.GetFloat(p + 1 + static_cast<size_t>(k)));
      }
      if (Loader.GetHasFaceTexNumber()) {
        if (!TexNumberFollowsList) throw EKorvane("cannot read texture number in face");
        // The number stands behind the list's count and its m items: with the list at 4 and m = 6,
        // the items fill 5 to 10 and the number is at 11.
        FaceTexNumber = Record.GetInt(p + static_cast<size_t>(m) + 1);
      }
      // Called for its entry in the map; the result is not needed here. The hook only looks
      // numbers up, so this must happen before the face is split. Without a number property
      // FaceTexNumber stays 0 and is mapped like any other number.
      MapTexNumber(FaceTexNumber);
    }
  }

  void SplitFace() {
    const auto n = static_cast<int32_t>(FaceEdges.size());
    if (n == 3) {
      Builder.AddFaceFromEdges(FaceEdges[0], FaceEdges[1], FaceEdges[2]);
      return;
    }
    // Fewer than three corners make no triangle; the face is passed over without an error.
    if (n < 4) return;
    TFastPointerList edges(32);
    for (TMeshEdgeRecord* edge : FaceEdges) edges.Add(edge);
    // Diagonals go through the same lookup as the outline, so the two triangles on either side of
    // a diagonal share one edge.
    const TQGM_GetEdgeHandler getEdge = [this](TMeshNodeRecord* a, TMeshNodeRecord* b) {
      return Builder.FindOrAddEdge(a, b);
    };
    const TQGM_AddTriangleHandler addTriangle = [this](TMeshEdgeRecord* a, TMeshEdgeRecord* b,
                                                       TMeshEdgeRecord* c) {
      Builder.AddFaceFromEdges(a, b, c);
    };
    // A face whose split raises does not end the import. Triangles made before the error stay in
    // the mesh, and reading goes on with the next face.
    try {
      if (n == 4) {
        TQGM_QuadrangleTriangulation(&Mesh, edges).Split(getEdge, addTriangle);
      } else {
        TQGM_PolygonFaceTriangulation(&Mesh, edges).EnumerateTriangles(getEdge, addTriangle);
      }
    } catch (const std::exception&) {
    }
  }

  // Runs for one triangle at a time while the buffers still hold the file's face it came from. A
  // split can hand over the corners in a different order, so nodes are matched by Tag and not by
  // position.
  void AttachFaceInformation(TMeshFaceRecord* face) {
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    if (ColorInfo != nullptr) {
      TMeshColoredNodesRecord* record = ColorInfo->GetRecord(face->Index);
      const auto size = static_cast<int32_t>(VertexColors.size());
      // Vertex colours win when the file has both kinds. With no vertex colours size is 0, the
      // test fails, and all three corners take the face's colour.
      const bool fromVertices = nodes[0]->Tag < size && nodes[1]->Tag < size && nodes[2]->Tag < size;
      for (int k = 0; k < 3; ++k) {
        record->Colours[k] =
            fromVertices ? VertexColors[static_cast<size_t>(nodes[k]->Tag)] : FaceColor;
      }
    }
    if (TexCoordInfo != nullptr) {
      TMeshTexCoordsRecord record{};
      for (int k = 0; k < 3; ++k) {
        // Finds where in the file's face this node stood. With the corners 5 9 2 7, node 2 is at j
        // = 2 and its coordinates are items 4 and 5. If a vertex occurs twice in the face, its
        // first place counts.
        for (size_t j = 0; j < FaceCorners.size(); ++j) {
          if (FaceCorners[j] != nodes[k]->Tag) continue;
          record.UV[k] = {FaceTexCoords[2 * j], FaceTexCoords[2 * j + 1]};
          break;
        }
      }
      // The lookup does not add entries. A file number of -1 is stored as 0, which means no
      // texture, the same value an unknown number gets.
      const auto number = TexNumberMap.find(FaceTexNumber);
      record.TextureNumber =
          number == TexNumberMap.end() ? 0 : static_cast<uint16_t>(number->second);
      TexCoordInfo->SetFaceRecord(face->Index, record);
    }
  }

  // Must run after all vertices and faces are read. Coordinates belong to the vertex here, so each
  // triangle copies them by its nodes' Tags, and faces that are not live are passed over.
  void ApplyVertexTexCoords(TQGM_MeshInformation_TexCoords& info) {
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
      TMeshFaceRecord* face = Mesh.GetFace(i);
      if (!QGM_IsLiveFace(face)) continue;
      TMeshNodeRecord* nodes[3];
      QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
      TMeshTexCoordsRecord record{};
      for (int k = 0; k < 3; ++k) record.UV[k] = VertexUV[static_cast<size_t>(nodes[k]->Tag)];
      // A triangle carries a single texture number, so the first node's number stands for all
      // three. Without vertex numbers the triangle takes 1, the first number MapTexNumber would
      // give out.
      record.TextureNumber = static_cast<uint16_t>(
          Loader.GetHasVertexTexNumber() ? VertexTexNumbers[static_cast<size_t>(nodes[0]->Tag)]
                                         : 1);
      info.SetFaceRecord(face->Index, record);
    }
  }

  TQGM_BasicMesh& Mesh;
  TPlyFileLoader Loader;
  TQGM_EdgeSharingBuilder Builder;
  TQGM_TextureDataSource* Source;
  TProgressHandler* Progress;
  int32_t LastPercent = -1;
  TPlyRecord Record;
  std::vector<TMeshEdgeRecord*> FaceEdges;
  uint32_t FaceColor = 0;
  // Like VertexUV and VertexTexNumbers, this holds one entry per vertex in file order when the
  // header declares the data, and is empty otherwise.
  std::vector<uint32_t> VertexColors;
  std::vector<TVector2f> VertexUV;
  // Already mapped to mesh texture numbers.
  std::vector<int32_t> VertexTexNumbers;
  int32_t FaceTexNumber = 0;
  TQGM_MeshInformation_ColoredNodes* ColorInfo = nullptr;
  std::vector<int32_t> FaceCorners;
  // Two floats per entry of FaceCorners, u before v; empty when the file has no face coordinate
  // lists.
  std::vector<float> FaceTexCoords;
  TQGM_MeshInformation_TexCoords* TexCoordInfo = nullptr;
  // One map for vertex and face texture numbers, so the same file number means the same mesh
  // texture in both.
  std::map<int32_t, int32_t> TexNumberMap;
  int32_t TextureCounter = 0;
  bool VertexTexCoords = false;
  // The face element's texture number property follows its texture coordinate list.
  bool TexNumberFollowsList = false;
};

}  // namespace

TQGM_Mesh_PLYFile::TQGM_Mesh_PLYFile(const std::string& fileName,
                                     TQGM_TextureDataSource* textureSource,
                                     TProgressHandler* progress) {
  // The callback uses the source it is handed and not textureSource, because the file's folder
  // stands in when the caller gave none.
  ReadMeshFile(fileName, textureSource, [&](TStream& stream, TQGM_TextureDataSource* source) {
    ReadFromStream(stream, source, progress);
  });
}

TQGM_Mesh_PLYFile::TQGM_Mesh_PLYFile(TStream& stream, TQGM_TextureDataSource* textureSource,
                                     TProgressHandler* progress) {
  ReadFromStream(stream, textureSource, progress);
}

void TQGM_Mesh_PLYFile::ReadFromStream(TStream& stream, TQGM_TextureDataSource* textureSource,
                                       TProgressHandler* progress) {
  // The reader and its buffers last for this call only, while the information it made stays with
  // the mesh. An error leaves through the constructor, so the caller never receives a partly read
  // mesh.
  TPlyReading reading(*this, stream, textureSource, progress);
  reading.Read();
}
