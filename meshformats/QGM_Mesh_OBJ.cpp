// Reading OBJ files and their material libraries. Faces become triangles of shared edges
// through the edge-sharing builder; a face that cannot be split is dropped without a message,
// a face of fewer than three corners is passed over and its line noted for the import's warning,
// as are lines, points, curves and surfaces, which are not read.
#include "meshformats/QGM_Mesh_OBJ.h"

#include "foundation/FastLists.h"
#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "geometry2d/QGM_PolygonFaceTriangulation.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureSource.h"
#include "meshformats/BufferedASCIIReader.h"
#include "meshformats/MeshFileImport.h"
#include "meshformats/QGM_EdgeSharingBuilder.h"
#include "meshformats/QGM_OBJLoader.h"
#include "meshformats/QGM_QuadrangleTriangulation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <strings.h>
#include <vector>

namespace {

// Red is in the lowest byte, as in ColourWord; this is the colour of a face whose material has no
// Kd entry.
constexpr uint32_t NoMaterialColour = 0x080808;

// Quotes are removed wherever they stand in the text, not only at its ends.
std::string WithoutQuotes(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c != '"' && c != '\'') result += c;
  }
  return result;
}

// Channel x 255, rounded half to even.
uint32_t ColourWord(const TVector3f& rgb) {
  const auto channel = [](float value) {
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(value) * 255));
  };
  // Red goes to the lowest byte, then green, then blue. For (1, 0.5, 0) the channels are 255, 128
  // (from 127.5) and 0, which gives 0x0080FF.
  return static_cast<uint32_t>(channel(rgb.x) + 256 * channel(rgb.y) + 65536 * channel(rgb.z)) &
         0xFFFFFF;
}

[[noreturn]] void RaiseInvalidIndex() { throw EKorvane("invalid array index"); }

// An empty file, or one of vertices, comments or dropped faces only, is no part; a file of
// lines or points only says that they were there.
[[noreturn]] void RaiseNoFaces(const TMeshReadOmissions* omissions = nullptr) {
  std::string message = "wavefront file contains no faces";
  if (omissions != nullptr) {
    for (size_t i = 0; i < omissions->GeometryKinds.size(); ++i) {
      message += (i == 0 ? "; geometry not read: " : ", ") + omissions->GeometryKinds[i];
    }
  }
  throw EKorvane(message);
}

// Everything that lives only while one file is read.
class TObjReading {
public:
  // The hook captures this object's address, so the object has to stay where it was built. Through
  // the hook, triangles from a split polygon get their texture and colour records the same way as
  // plain ones.
  TObjReading(TQGM_BasicMesh& mesh, TStream& stream, TQGM_TextureDataSource* source,
              TMeshReadOmissions& omissions)
      : Mesh(mesh), Loader(stream), Builder(mesh), Source(source), Omissions(omissions) {
    Builder.SetFaceHook([this](TMeshFaceRecord* face) { AttachFaceInformation(face); });
  }

  // The stream has to be the one the constructor gave to the loader; here it is asked only for its
  // size and position.
  void Read(TStream& stream, TProgressHandler* progress) {
    // The stream is asked for its size and position once: on a file each question costs
    // system calls, and a line is read in far less time.
    const int64_t size = stream.GetSize();
    if (size <= 0) RaiseNoFaces();
    // Read from inside a larger stream (a project's member), the file is the bytes from here
    // to the end: its percentages count from where the reading started.
    const int64_t length = progress != nullptr ? size - stream.GetPosition() : 0;
    if (progress != nullptr) progress->PushInterval(100);
    int32_t lastPercent = -1;
    int64_t bytesAtPercent = -1;
    TVector3f vector{};
    std::string name;
    do {
      // The position moves a whole buffer at a time, so the percentage is worked out anew only
      // when the loader has taken another buffer.
      if (progress != nullptr && Loader.GetBytesRead() != bytesAtPercent) {
        bytesAtPercent = Loader.GetBytesRead();
        // With a length of 2000 and 500 bytes taken this gives 25. The minimum keeps the result at
        // 100 or below, and a length of zero counts as finished.
        const auto percent = length <= 0 ? 100
                                          : static_cast<int32_t>(std::min(bytesAtPercent, length) *
                                                                 int64_t{100} / length);
        if (percent != lastPercent) progress->SetProgress(percent, "");
        lastPercent = percent;
      }
      // Both lists are emptied for each element, so a face sees only its own corners. What name
      // holds depends on the kind returned: a material, a library or a kind of geometry.
      VertexIndices.clear();
      TexIndices.clear();
      switch (Loader.ReadElement(vector, VertexIndices, TexIndices, name)) {
        case TObjElementKind::Vertex: {
          TMeshNodeRecord* node = Mesh.AddNode();
          node->X = vector.x;
          node->Y = vector.y;
          node->Z = vector.z;
          break;
        }
        case TObjElementKind::TexCoord:
          TexCoords.push_back({vector.x, vector.y});
          break;
        case TObjElementKind::MaterialUse:
          // The material stays in force for all following faces until another one is named;
          // AttachFaceInformation looks it up for each new triangle.
          CurrentMaterial = name;
          break;
        case TObjElementKind::MaterialLibrary:
          UseMaterialLibrary(name);
          break;
        case TObjElementKind::Face:
          AddFace();
          break;
        case TObjElementKind::UnreadGeometry:
          Omissions.AddGeometryKind(name);
          break;
        case TObjElementKind::Nothing:
          break;
      }
    } while (!Loader.IsEOF());
    if (progress != nullptr) progress->PopInterval();
    // Corner edges are created before a face is known to succeed, so dropped faces can leave edges
    // behind. These go before the check for a live face.
    Builder.DeleteFacelessEdges();
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
      if (QGM_IsLiveFace(Mesh.GetFace(i))) return;
    }
    RaiseNoFaces(&Omissions);
  }

private:
  // Runs at each library line. It starts new information sets for the faces that follow, while
  // textures and colours registered by earlier libraries stay known.
  void UseMaterialLibrary(const std::string& name) {
    const size_t at = name.find(".mtl");
    // The first ".mtl" in the name must also be its end, in lower case: for "part.mtl" at is 4 and
    // 4 + 4 is the length. Other names are not opened.
    if (at != std::string::npos && at + 4 == name.size()) {
      Loader.SetParseTextureIndices(LoadMaterialLibrary(name));
    }
    TexCoordInfo = nullptr;
    if (!TextureFiles.empty()) {
      auto info = std::make_unique<TQGM_MeshInformation_TexCoords>(Mesh.GetFaceCount());
      // The mesh takes ownership on the next line, so the plain pointer is taken before the move.
      // It is used later to write the face records.
      TexCoordInfo = info.get();
      Mesh.AddInformation(std::move(info));
      try {
        for (size_t i = 0; i < TextureFiles.size(); ++i) {
          TQGM_MeshInformation_TexCoordTextureInfo* texture =
              TexCoordInfo->AddTextureWithNumber(static_cast<int32_t>(i) + 1);
          if (Source != nullptr) texture->LoadTexture(TextureFiles[i], Source);
        }
      } catch (const std::exception&) {
        // A texture that fails to load does not stop the reading. Later faces get no texture
        // records, and AddFace then skips its check of their texture indices.
        TexCoordInfo = nullptr;
      }
    }
    ColourInfo = nullptr;
    if (HasColours) {
      auto info = std::make_unique<TQGM_MeshInformation_ColoredNodes>(Mesh.GetFaceCount());
      ColourInfo = info.get();
      Mesh.AddInformation(std::move(info));
    }
  }

  // True when the library registered at least one new texture file.
  bool LoadMaterialLibrary(const std::string& name) {
    // Without a source, or when it yields no stream, the mesh is still read, just without what
    // this library would have added.
    if (Source == nullptr) return false;
    std::unique_ptr<TStream> stream = Source->OpenStream(name);
    if (!stream) return false;
    bool registered = false;
    std::string material;
    TBufferedASCIIReader reader(*stream);
    while (!reader.IsEOF()) {
      const std::string line = TrimControl(reader.ReadLine(true));
      // The name starts after "newmtl" and one separator, at position 7. It applies to the map_Kd
      // and Kd lines up to the next newmtl.
      if (line.rfind("newmtl", 0) == 0) material = line.size() > 7 ? line.substr(7) : "";
      if (line.rfind("map_Kd", 0) == 0) {
        const std::string path = WithoutQuotes(line.size() > 7 ? line.substr(7) : "");
        // Only the file name is kept, with either kind of slash taken as separator:
        // "maps\wood.png" becomes "wood.png".
        const size_t slash = path.find_last_of("/\\");
        const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        const auto known = std::find_if(TextureFiles.begin(), TextureFiles.end(),
                                        [&](const std::string& other) {
                                          return strcasecmp(other.c_str(), file.c_str()) == 0;
                                        });
        // A file already listed, in whatever letter case, shares its number and does not count as
        // newly registered. If a material has several map_Kd lines, the last one that assigns a
        // number holds.
        if (known != TextureFiles.end()) {
          TexturedMaterials[material] = static_cast<int32_t>(known - TextureFiles.begin()) + 1;
        } else if (line.size() > 6) {
          registered = true;
          TextureFiles.push_back(file);
          // Taken after the append, so the size is the new file's position + 1.
          TexturedMaterials[material] = static_cast<int32_t>(TextureFiles.size());
        }
      }
      if (line.rfind("Kd", 0) == 0) {
        std::vector<std::string> words = SplitAtBlanks(line, 2);
        // Padded to three words so that the three accesses below stay inside the vector when the
        // line has fewer values.
        words.resize(std::max<size_t>(words.size(), 3));
        const TVector3f rgb{static_cast<float>(StrToFloat(words[0])),
                            static_cast<float>(StrToFloat(words[1])),
                            static_cast<float>(StrToFloat(words[2]))};
        // Repeated materials are all kept; the search in AttachFaceInformation stops at the first,
        // so the earliest Kd of a name holds.
        ColouredMaterials.emplace_back(material, rgb);
        HasColours = true;
      }
    }
    return registered;
  }

  void AddFace() {
    if (VertexIndices.size() < 3) {
      Omissions.AddShortFace(Loader.GetLineNumber());
      return;
    }
    FaceHasTexCoords = Loader.GetFaceHasTextureIndices();
    const auto nodeCount = static_cast<int32_t>(Mesh.GetNodeCount());
    for (int32_t& index : VertexIndices) {
      // Negative indices count back from the vertices read so far. With 10 nodes, -2 becomes 9,
      // the last node; results still out of range are caught below.
      if (index < 0) index = nodeCount + 1 + index;
    }
    if (TexCoordInfo != nullptr && FaceHasTexCoords) {
      for (int32_t& index : TexIndices) {
        if (index < 0) index = static_cast<int32_t>(TexCoords.size()) + 1 + index;
      }
      // Each corner needs a texture index of its own, because the hook uses the corner's position
      // to find it.
      if (TexIndices.size() < VertexIndices.size()) RaiseInvalidIndex();
    }
    FaceVertexIndices.clear();
    FaceTexCoordIndices.clear();
    // The lists are set before any triangle is added, since the builder's hook reads them for each
    // triangle made from this face.
    if (!TextureFiles.empty() && !TexCoords.empty()) {
      FaceVertexIndices = VertexIndices;
      if (FaceHasTexCoords) FaceTexCoordIndices = TexIndices;
    }
    const auto n = static_cast<int32_t>(VertexIndices.size());
    TFastPointerList cornerEdges(32);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t a = VertexIndices[static_cast<size_t>(k)];
      // The modulo closes the loop: for four corners the edges are 0-1, 1-2, 2-3 and 3-0.
      const int32_t b = VertexIndices[static_cast<size_t>((k + 1) % n)];
      if (a < 0 || a >= nodeCount || b < 0 || b >= nodeCount) {
        throw EKorvane("wavefront parse error in line " + std::to_string(Loader.GetLineNumber()));
      }
      cornerEdges.Add(Builder.FindOrAddEdge(Mesh.GetNode(a), Mesh.GetNode(b)));
    }
    const auto edge = [&](int32_t k) { return static_cast<TMeshEdgeRecord*>(cornerEdges.Get(k)); };
    // Splitting needs inner edges as well. Asking the builder for them lets the two triangles
    // beside a diagonal share one edge.
    const TQGM_GetEdgeHandler getEdge = [this](TMeshNodeRecord* a, TMeshNodeRecord* b) {
      return Builder.FindOrAddEdge(a, b);
    };
    const TQGM_AddTriangleHandler addTriangle = [this](TMeshEdgeRecord* a, TMeshEdgeRecord* b,
                                                       TMeshEdgeRecord* c) {
      Builder.AddFaceFromEdges(a, b, c);
    };
    // A triangle needs no split. Four corners and five or more go to different splitters, which
    // return their triangles through the same two callbacks.
    if (n == 3) {
      Builder.AddFaceFromEdges(edge(0), edge(1), edge(2));
    } else if (n == 4) {
      try {
        TQGM_QuadrangleTriangulation(&Mesh, cornerEdges).Split(getEdge, addTriangle);
      } catch (const std::exception&) {
      }
    } else if (n >= 5) {
      try {
        TQGM_PolygonFaceTriangulation(&Mesh, cornerEdges).EnumerateTriangles(getEdge, addTriangle);
      } catch (const std::exception&) {
      }
    }
  }

  void AttachFaceInformation(TMeshFaceRecord* face) {
    if (TexCoordInfo != nullptr) {
      // A material without a texture gives number 0, and the face still gets a record, with its
      // coordinates at zero.
      const auto material = TexturedMaterials.find(CurrentMaterial);
      TMeshTexCoordsRecord record{};
      record.TextureNumber =
          material == TexturedMaterials.end() ? 0 : static_cast<uint16_t>(material->second);
      if (record.TextureNumber > 0) {
        TMeshNodeRecord* nodes[3];
        // The face's nodes need not come in the order of the file's corners, so each is found
        // again by its Tag, which must equal its vertex index. For corners 7, 2, 5 with texture
        // indices 0, 1, 3, the node tagged 2 is at position 1 and takes coordinate 1.
        QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
        for (int k = 0; k < 3; ++k) {
          const auto at =
              std::find(FaceVertexIndices.begin(), FaceVertexIndices.end(), nodes[k]->Tag);
          if (at == FaceVertexIndices.end()) RaiseInvalidIndex();
          // A face without texture indices keeps its texture number, with UV left at zero.
          if (!FaceHasTexCoords) continue;
          const auto position = static_cast<size_t>(at - FaceVertexIndices.begin());
          if (position >= FaceTexCoordIndices.size()) RaiseInvalidIndex();
          const int32_t t = FaceTexCoordIndices[position];
          if (t < 0 || t >= static_cast<int32_t>(TexCoords.size())) RaiseInvalidIndex();
          record.UV[k] = TexCoords[static_cast<size_t>(t)];
        }
      }
      TexCoordInfo->SetFaceRecord(face->Index, record);
    }
    if (ColourInfo != nullptr) {
      uint32_t colour = NoMaterialColour;
      for (const auto& [name, rgb] : ColouredMaterials) {
        if (name == CurrentMaterial) {
          colour = ColourWord(rgb);
          break;
        }
      }
      TMeshColoredNodesRecord* record = ColourInfo->GetRecord(face->Index);
      // The colour belongs to the material, so all three corners get the same value.
      if (record != nullptr) record->Colours[0] = record->Colours[1] = record->Colours[2] = colour;
    }
  }

  TQGM_BasicMesh& Mesh;
  TObjFileLoader Loader;
  TQGM_EdgeSharingBuilder Builder;
  TQGM_TextureDataSource* Source;
  TMeshReadOmissions& Omissions;
  std::vector<int32_t> VertexIndices;
  std::vector<int32_t> TexIndices;
  std::vector<TVector2f> TexCoords;
  // Both information sets belong to the mesh; these pointers name the latest ones, or are null
  // while there is nothing to record.
  TQGM_MeshInformation_TexCoords* TexCoordInfo = nullptr;
  TQGM_MeshInformation_ColoredNodes* ColourInfo = nullptr;
  std::vector<std::string> TextureFiles;
  // Material name to texture number (texture file position + 1).
  std::map<std::string, int32_t> TexturedMaterials;
  // Parallel lists for the face being added: the same position in both is the same corner. They
  // are filled in AddFace and read in AttachFaceInformation.
  std::vector<int32_t> FaceVertexIndices;
  std::vector<int32_t> FaceTexCoordIndices;
  std::string CurrentMaterial;
  std::vector<std::pair<std::string, TVector3f>> ColouredMaterials;
  bool HasColours = false;
  bool FaceHasTexCoords = false;
};

}  // namespace

TQGM_Mesh_OBJFile::TQGM_Mesh_OBJFile(const std::string& fileName, TProgressHandler* progress,
                                     TQGM_TextureDataSource* textureSource) {
  // The source handed to the callback is the one used for reading, not the constructor's argument
  // directly.
  ReadMeshFile(fileName, textureSource, [&](TStream& stream, TQGM_TextureDataSource* source) {
    ReadFromStream(stream, source, progress);
  });
}

TQGM_Mesh_OBJFile::TQGM_Mesh_OBJFile(TStream& stream, TQGM_TextureDataSource* textureSource,
                                     TProgressHandler* progress) {
  ReadFromStream(stream, textureSource, progress);
}

void TQGM_Mesh_OBJFile::ReadFromStream(TStream& stream, TQGM_TextureDataSource* textureSource,
                                       TProgressHandler* progress) {
  // The reading state ends with this call; what remains is in the mesh and in Omissions, both of
  // which it holds by reference.
  TObjReading reading(*this, stream, textureSource, Omissions);
  reading.Read(stream, progress);
}
