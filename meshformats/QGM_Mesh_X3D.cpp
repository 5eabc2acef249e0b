// X3D import. Each polygon is read corner by corner with its texture coordinate and colour, then
// built through the shared-edge builder (the X3D rule: no edge replacement, faces on invalid
// nodes taken out); polygons of four corners and more go through the polygon triangulation.
#include "meshformats/QGM_Mesh_X3D.h"

#include "foundation/ColorManager.h"
#include "foundation/CrashLogger.h"
#include "foundation/FastLists.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgressHandler.h"
#include "geometry2d/QGM_PolygonFaceTriangulation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "meshformats/MeshFileImport.h"
#include "meshformats/QGM_EdgeSharingBuilder.h"
#include "meshformats/Xiot.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

// Values below 10^-5 or above 10^8 in magnitude, and non-numbers, read as 0.
float TexCoordValue(float value) {
  const float magnitude = std::fabs(value);
  return magnitude < 0.00001f || magnitude > 100000000.0f || std::isnan(value) ? 0.0f : value;
}

// Out-of-range components, negative ones too, become full 255 instead of being clamped to the
// nearer end, and so does a non-number, since it fails both comparisons. For example 1.0 gives
// 255, 1.2 scales to 306 and gives 255, and -0.1 also gives 255.
uint32_t ColourChannel(float component) {
  const float scaled = std::nearbyint(component * 255.0f);
  return scaled >= 0 && scaled <= 255 ? static_cast<uint32_t>(scaled) : 255;
}

// Cuts after the last slash, backslash or colon, so "maps/wood.png" and "c:wood.png" both give
// "wood.png". A name without any of them comes back whole, and one that ends in a separator gives
// an empty string.
std::string FileNamePart(const std::string& url) {
  const size_t cut = url.find_last_of("\\/:");
  return cut == std::string::npos ? url : url.substr(cut + 1);
}

// Turns blocks into faces of one shared mesh. ReadBlock gathers one polygon's corners into the
// member lists, BuildPolygon makes its edges and faces, and the builder's face hook has
// AttachRecords look up the corner data. The lists must therefore stay as they are until
// BuildPolygon returns.
class TX3DImport {
public:
  explicit TX3DImport(TQGM_BasicMesh& build)
      : Build(build), Builder(build, TQGM_EdgeSharingBuilder::TFaceRule::ValidNodes),
        CornerEdges(32) {
    // The hook captures this, so the object has to stay at one address for as long as the builder
    // may call it.
    Builder.SetFaceHook([this](TMeshFaceRecord* face) { AttachRecords(face); });
  }

  // Borrowed pointers: the mesh being built owns both objects. Either stays null when no block of
  // the document needs that kind of record, and the code below tests for it.
  TQGM_MeshInformation_TexCoords* TexCoordInfo = nullptr;
  TQGM_MeshInformation_ColoredNodes* ColourInfo = nullptr;

  // Tells the indices read so far every few thousand.
  void ReadBlock(const TXiotModelData& block, TQGM_TextureDataSource* source, bool loadTextures,
                 const std::function<void(int64_t)>& indicesRead) {
    // The point count is in single floats, three to a point; a leftover of one or two floats at
    // the end makes no node.
    const int32_t p = block.GetPointCount() / 3;
    CurrentTextureNumber = 0;
    // An entry is added for the block even when it names no texture, because the entry also
    // carries the material and its number is what ties the faces to it.
    if (TexCoordInfo != nullptr) {
      TQGM_MeshInformation_TexCoordTextureInfo* info = TexCoordInfo->AddTexture();
      if (loadTextures && !block.TextureName.empty() && source != nullptr) {
        // A texture that fails to load is logged and the import goes on; the entry keeps its
        // number and still receives the material values below.
        try {
          info->LoadTexture(FileNamePart(block.TextureName), source);
        } catch (const std::exception& e) {
          LogException(e, 4096, 3);
        }
      }
      info->SetShininess(block.Shininess);
      info->SetTransparency(block.Transparency);
      info->SetAmbientIntensity(block.AmbientIntensity);
      info->SetSpecularColor(block.SpecularColor.x, block.SpecularColor.y, block.SpecularColor.z);
      info->SetDiffuseColor(block.DiffuseColor.x, block.DiffuseColor.y, block.DiffuseColor.z);
      info->SetEmissiveColor(block.EmissiveColor.x, block.EmissiveColor.y, block.EmissiveColor.z);
      CurrentTextureNumber = info->GetNumber();
    }
    // Indices in a block count from its own first point. The nodes of all blocks sit in one mesh,
    // so this offset must be taken before the block's nodes are added.
    NodeOffset = Build.GetNodeCount();
    CornerOfPoint.assign(static_cast<size_t>(p), 0);
    for (int32_t i = 0; i < p; ++i) {
      TMeshNodeRecord* node = Build.AddNode();
      // Coordinates are stored at 1000 times the file's value, so 0.25 becomes 250.
      node->X = 1000.0f * block.PointData[3 * static_cast<size_t>(i)];
      node->Y = 1000.0f * block.PointData[3 * static_cast<size_t>(i) + 1];
      node->Z = 1000.0f * block.PointData[3 * static_cast<size_t>(i) + 2];
    }

    const std::vector<int32_t>& indices = block.IndexData;
    const int64_t count = static_cast<int64_t>(indices.size());
    const bool hasTexCoords = !block.TexCoordData.empty();
    BlockHasColours = !block.ColorData.empty();
    const int32_t componentCount = block.ColorHasAlpha ? 4 : 3;
    int64_t i = 0;
    int32_t polygon = 0;
    // One pass per polygon. It ends at -1, at the end of the data or, for data that is not face
    // data, after three corners. Each pass takes at least one index or one separator, so the loop
    // always moves on.
    while (i < count) {
      PolygonIndices.clear();
      CornerTexCoords.clear();
      CornerColours.clear();
      int32_t corners = 0;
      while (i < count && indices[static_cast<size_t>(i)] != -1) {
        const int32_t v = indices[static_cast<size_t>(i)];
        PolygonIndices.push_back(v);
        if (v < 0 || v >= p) throw EKorvane("invalid point index!");
        TVector2f uv{0, 0};
        if (hasTexCoords) {
          // Without an index list of their own, texture coordinates are numbered like the points.
          // With one, the entry is taken at position i, which counts the -1 separators too, so
          // both lists must run in step.
          int32_t t = v;
          if (!block.TexCoordIndexData.empty()) {
            if (i >= static_cast<int64_t>(block.TexCoordIndexData.size())) {
              throw EKorvane("not enough texcoord indices!");
            }
            t = block.TexCoordIndexData[static_cast<size_t>(i)];
          }
          if (t < 0 || t >= block.GetTexCoordCount()) {
            throw EKorvane("invalid TexCoord Index: " + std::to_string(t));
          }
          uv = {TexCoordValue(block.TexCoordData[2 * static_cast<size_t>(t)]),
                TexCoordValue(block.TexCoordData[2 * static_cast<size_t>(t) + 1])};
        }
        // Added even when the block has no coordinates, as (0, 0), so that this list has one entry
        // for each corner of the polygon.
        CornerTexCoords.push_back(uv);
        if (BlockHasColours) {
          // For indices 0 1 2 3 -1 4 5 6 -1, the corner with point 4 is at i = 5 in polygon 1.
          // Per-vertex colour reads colour index entry 5, per-face colour reads entry 1. Without
          // colour indices the colour number is the point index 4 or the polygon number 1.
          const int64_t position = block.ColorPerVertex ? i : polygon;
          int32_t c = block.ColorPerVertex ? v : polygon;
          if (!block.ColorIndexData.empty()) {
            if (position >= static_cast<int64_t>(block.ColorIndexData.size())) {
              throw EKorvane("not enough color indices!");
            }
            c = block.ColorIndexData[static_cast<size_t>(position)];
          }
          if (c < 0 || c >= block.GetColorCount()) {
            throw EKorvane("invalid color index: " + std::to_string(c));
          }
          const float* rgba = &block.ColorData[static_cast<size_t>(c) * componentCount];
          // Red goes in the lowest byte, then green, then blue, with alpha on top. Colour (1, 0,
          // 1) without alpha packs to 0xFFFF00FF.
          uint32_t colour = ColourChannel(rgba[0]) | ColourChannel(rgba[1]) << 8 |
                            ColourChannel(rgba[2]) << 16;
          colour |= (block.ColorHasAlpha ? ColourChannel(rgba[3]) : 255u) << 24;
          CornerColours.push_back(colour);
        }
        ++i;
        ++corners;
        if (!block.IndexDataIsFaceData && corners == 3) break;
      }
      // Takes the separator that ended the polygon, or one that follows a triangle cut off after
      // three corners. Two separators in a row give an empty polygon, which BuildPolygon ignores.
      if (i < count && indices[static_cast<size_t>(i)] == -1) ++i;
      BuildPolygon();
      // Counts polygons that BuildPolygon drops as well, since per-face colours go by the position
      // in the file.
      ++polygon;
      if (polygon % 4096 == 0) indicesRead(i);
    }
  }

private:
  // Drops a polygon with fewer than three corners, a repeated point or a repeated edge, without an
  // error. A triangle is made directly from its three edges; larger polygons are triangulated.
  void BuildPolygon() {
    const size_t n = PolygonIndices.size();
    if (n < 3) return;
    // Sorting a copy brings equal indices together while the corner order stays intact. Corners 0
    // 1 2 0 are dropped whole: CornerOfPoint can hold only one corner for each point.
    std::vector<int32_t> sorted = PolygonIndices;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return;
    CornerEdges.SetCount(0);
    for (size_t k = 0; k < n; ++k) {
      // Wraps round, so the last edge closes the polygon: with four corners, edge 3 runs from
      // corner 3 to corner 0.
      const size_t next = (k + 1) % n;
      TMeshNodeRecord* a = Build.GetNode(NodeOffset + PolygonIndices[k]);
      TMeshNodeRecord* b = Build.GetNode(NodeOffset + PolygonIndices[next]);
      CornerOfPoint[static_cast<size_t>(PolygonIndices[k])] = static_cast<int32_t>(k);
      CornerOfPoint[static_cast<size_t>(PolygonIndices[next])] = static_cast<int32_t>(next);
      CornerEdges.Add(Builder.FindOrAddEdge(a, b));
    }
    for (int32_t a = 0; a < CornerEdges.Count(); ++a) {
      for (int32_t b = a + 1; b < CornerEdges.Count(); ++b) {
        if (CornerEdges.Get(a) == CornerEdges.Get(b)) return;
      }
    }
    const auto edge = [&](int32_t k) { return static_cast<TMeshEdgeRecord*>(CornerEdges.Get(k)); };
    if (n == 3) {
      Builder.AddFaceFromEdges(edge(0), edge(1), edge(2));
      return;
    }
    // If the triangulation throws, the rest of this polygon is given up and the import continues;
    // triangles already added stay. Inner edges come from the same builder as the outline, so
    // neighbouring triangles can share them.
    try {
      TQGM_PolygonFaceTriangulation(&Build, CornerEdges)
          .EnumerateTriangles(
              [&](TMeshNodeRecord* a, TMeshNodeRecord* b) { return Builder.FindOrAddEdge(a, b); },
              [&](TMeshEdgeRecord* a, TMeshEdgeRecord* b, TMeshEdgeRecord* c) {
                Builder.AddFaceFromEdges(a, b, c);
              });
    } catch (const std::exception&) {
    }
  }

  // Finds each face corner by its node and not by its position, since a triangulated face may use
  // any three corners of the polygon. With NodeOffset 100, a node tagged 103 is point 3 of the
  // block, and CornerOfPoint[3] gives its place in the corner lists.
  void AttachRecords(TMeshFaceRecord* face) {
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    TMeshTexCoordsRecord record{};
    record.TextureNumber = static_cast<uint16_t>(CurrentTextureNumber);
    TMeshColoredNodesRecord* colours =
        BlockHasColours && ColourInfo != nullptr ? ColourInfo->GetRecord(face->Index) : nullptr;
    for (int j = 0; j < 3; ++j) {
      const auto q = static_cast<size_t>(CornerOfPoint[static_cast<size_t>(nodes[j]->Tag - NodeOffset)]);
      record.UV[j] = CornerTexCoords[q];
      if (colours != nullptr) colours->Colours[j] = CornerColours[q];
    }
    // Written for blocks without texture coordinates too, because the texture number in the record
    // is how ApplyMaterialColours finds a face's material.
    if (TexCoordInfo != nullptr) TexCoordInfo->SetFaceRecord(face->Index, record);
  }

  TQGM_BasicMesh& Build;
  TQGM_EdgeSharingBuilder Builder;
  int32_t CurrentTextureNumber = 0;
  bool BlockHasColours = false;
  int32_t NodeOffset = 0;
  std::vector<int32_t> PolygonIndices;
  std::vector<TVector2f> CornerTexCoords;
  std::vector<uint32_t> CornerColours;
  // Indexed by the block's point number, giving the corner within the current polygon. It is not
  // cleared between polygons: entries of other points are out of date, and only those of the
  // current polygon may be read.
  std::vector<int32_t> CornerOfPoint;
  TFastPointerList CornerEdges;
};

}  // namespace

TQGM_Mesh_X3DFile::TQGM_Mesh_X3DFile(const std::string& fileName,
                                     TQGM_TextureDataSource* textureSource, bool loadTextures,
                                     TProgressHandler* progress) {
  ReadMeshFile(fileName, textureSource, [&](TStream& stream, TQGM_TextureDataSource* source) {
    ReadStream(stream, source, loadTextures, progress);
  });
}

TQGM_Mesh_X3DFile::TQGM_Mesh_X3DFile(TStream& stream, TQGM_TextureDataSource* textureSource,
                                     bool loadTextures, TProgressHandler* progress) {
  ReadStream(stream, textureSource, loadTextures, progress);
}

// Takes a handler that is already loaded. Unlike the stream path it does not end in
// TakeFacesOrRefuse, so a document without faces raises no error here and Omissions is not filled.
TQGM_Mesh_X3DFile::TQGM_Mesh_X3DFile(const TXiotModelHandler& handler,
                                     TQGM_TextureDataSource* textureSource, bool loadTextures) {
  ReadBlocks(handler, textureSource, loadTextures, nullptr);
}

void TQGM_Mesh_X3DFile::ReadStream(TStream& stream, TQGM_TextureDataSource* textureSource,
                                   bool loadTextures, TProgressHandler* progress) {
  TXiotModelHandler handler(&GetXiotLibrary());
  // Loading the document is about half the work, building the triangles the other half.
  if (progress != nullptr) progress->PushInterval(50);
  handler.LoadFromStream(stream, progress);
  if (progress != nullptr) {
    progress->PopInterval();
    progress->PushInterval(100);
  }
  ReadBlocks(handler, textureSource, loadTextures, progress);
  if (progress != nullptr) progress->PopInterval();
  // Has to come after ReadBlocks, as it judges the faces that ended up in this mesh.
  TakeFacesOrRefuse(handler);
}

void TQGM_Mesh_X3DFile::ReadBlocks(const TXiotModelHandler& handler,
                                   TQGM_TextureDataSource* textureSource, bool loadTextures,
                                   TProgressHandler* progress) {
  // Everything is built and merged in a local mesh first and added to this one only at the end, so
  // an error in a block leaves no partly built faces here.
  TQGM_BasicMesh build;
  bool needTexCoords = false;
  bool needColours = false;
  // Looks through all blocks before any face is built, because the records belong to the whole
  // mesh: one block with colours is enough to create them for the document.
  for (int32_t b = 0; b < handler.GetCount(); ++b) {
    const TXiotModelData& block = *handler.GetItem(b);
    // A material colour alone is reason enough, since materials are kept in the texture entries.
    if (!block.TexCoordData.empty() || block.HasMaterialColour()) needTexCoords = true;
    if (!block.ColorData.empty()) needColours = true;
  }
  TX3DImport import(build);
  if (needTexCoords) {
    auto info = std::make_unique<TQGM_MeshInformation_TexCoords>(build.GetFaceCount());
    import.TexCoordInfo = info.get();
    build.AddInformation(std::move(info));
  }
  if (needColours) {
    auto info = std::make_unique<TQGM_MeshInformation_ColoredNodes>(build.GetFaceCount());
    import.ColourInfo = info.get();
    build.AddInformation(std::move(info));
  }
  // The blocks are most of the building, by their indices; merging the nodes is the rest.
  int64_t indexTotal = 0;
  for (int32_t b = 0; b < handler.GetCount(); ++b) indexTotal += handler.GetItem(b)->GetIndexCount();
  int32_t lastPercent = -1;
  int64_t indicesRead = 0;
  const auto report = [&](int64_t read) {
    if (progress == nullptr) return;
    // With 2000 indices in total, 500 read gives 25 percent. A total of zero counts as finished,
    // which avoids the division.
    const auto percent = indexTotal <= 0 ? 100 : static_cast<int32_t>(read * 100 / indexTotal);
    if (percent == lastPercent) return;
    lastPercent = percent;
    progress->SetProgress(percent, progress->GetText());
  };
  if (progress != nullptr) progress->PushInterval(90);
  report(0);
  for (int32_t b = 0; b < handler.GetCount(); ++b) {
    const TXiotModelData& block = *handler.GetItem(b);
    // A block without points or indices adds neither nodes nor a texture entry, but its indices
    // still count below, so the progress reaches the total.
    if (!block.IndexData.empty() && !block.PointData.empty()) {
      import.ReadBlock(block, textureSource, loadTextures,
                       [&](int64_t read) { report(indicesRead + read); });
    }
    indicesRead += block.GetIndexCount();
    report(indicesRead);
  }
  if (progress != nullptr) progress->PopInterval();
  TQGM_Mesh_Advanced advanced(build);
  // Must wait until every block is read: the corner lookup relies on each block's nodes lying in
  // one run from NodeOffset.
  advanced.MergeDuplicateNodes();
  AddMesh(build, nullptr, false);
  if (progress != nullptr) progress->SetProgress(100, progress->GetText());
}

// One live face is enough to accept the document, and what was not read is then kept in Omissions.
// Otherwise it throws, naming the same lists, for example "x3d document holds no faces; geometry
// not read: Box, Sphere; nodes not read: Inline".
void TQGM_Mesh_X3DFile::TakeFacesOrRefuse(const TXiotModelHandler& handler) {
  for (int32_t i = 0; i < GetFaceCount(); ++i) {
    if (QGM_IsLiveFace(GetFace(i))) {
      Omissions.GeometryKinds = handler.GetUnreadGeometry();
      Omissions.NodeKinds = handler.GetUnreadNodes();
      return;
    }
  }
  std::string message = "x3d document holds no faces";
  const std::vector<std::string>& unread = handler.GetUnreadGeometry();
  for (size_t i = 0; i < unread.size(); ++i) {
    message += (i == 0 ? "; geometry not read: " : ", ") + unread[i];
  }
  const std::vector<std::string>& nodes = handler.GetUnreadNodes();
  for (size_t i = 0; i < nodes.size(); ++i) {
    message += (i == 0 ? "; nodes not read: " : ", ") + nodes[i];
  }
  throw EKorvane(message);
}

// Collects the diffuse colours by texture number, then blends them into the corner colours of the
// faces carrying that number. The result replaces the corner colour, so a second call would blend
// the material in again.
void TQGM_Mesh_X3DFile::ApplyMaterialColours() {
  auto* texCoords = GetInformationOf<TQGM_MeshInformation_TexCoords>();
  if (texCoords == nullptr) return;
  std::map<int32_t, uint32_t> materialColours;
  for (int32_t t = 0; t < texCoords->GetTextureCount(); ++t) {
    const TQGM_MeshInformation_TexCoordTextureInfo* info = texCoords->GetTexture(t);
    // Entries with a loaded texture are left out, so their faces keep their corner colours as they
    // are.
    if (info->GetTextureStream() == nullptr && info->GetDiffuseSet()) {
      materialColours[info->GetNumber()] = info->GetDiffuseRGBA();
    }
  }
  if (materialColours.empty()) return;
  auto* colours = GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  // Colour records are created only once a material colour is known to exist, so a mesh without
  // one gains no information object.
  if (colours == nullptr) {
    auto info = std::make_unique<TQGM_MeshInformation_ColoredNodes>(GetFaceCount());
    colours = info.get();
    AddInformation(std::move(info));
  }
  for (int32_t f = 0; f < GetFaceCount(); ++f) {
    TMeshTexCoordsRecord record;
    if (!texCoords->GetFaceRecord(f, record)) continue;
    const auto found = materialColours.find(record.TextureNumber);
    if (found == materialColours.end()) continue;
    TMeshColoredNodesRecord* corners = colours->GetRecord(f);
    for (uint32_t& corner : corners->Colours) corner = BlendColorRGBA(found->second, corner);
  }
}
