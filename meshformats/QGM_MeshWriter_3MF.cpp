// 3MF export through lib3mf.
#include "meshformats/QGM_MeshWriter_3MF.h"

#include "foundation/Matrix.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/Lib3MF.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace {

std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_3MF>(stream, ownsStream, singleMesh, name, folder);
}

// Write callback for lib3mf, with the target stream as user data. Exceptions are turned into the
// non-zero result 1 because they must not unwind through the library's C interface. A null data
// pointer counts as failure even when count is 0.
uint32_t WriteToStream(const uint8_t* data, uint32_t count, void* user) {
  if (data == nullptr || user == nullptr) return 1;
  try {
    static_cast<TStream*>(user)->WriteBuffer(data, count);
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

// Seek callback, the partner of WriteToStream. The position is passed on unchanged, so it counts
// from the start of the target stream and not from where the stream stood before the export.
uint32_t SeekStream(uint64_t position, void* user) {
  if (user == nullptr) return 1;
  try {
    static_cast<TStream*>(user)->SetPosition(static_cast<int64_t>(position));
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_3MF::Class{13, "3mf", true, Create};

// The interface version is checked before the first model call, so a mismatch throws while there
// is still no model to release. A binding passed in stays the caller's and must outlive the
// writer, since the destructor calls through it. The createmodel result is tested by hand because
// no model handle exists yet to give to CheckResult.
TQGM_MeshWriter_3MF::TQGM_MeshWriter_3MF(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder,
                                         TLib3MF* binding)
    : TQGM_MeshWriter(stream, ownsStream, singleMesh, name, folder) {
  if (binding == nullptr) {
    OwnBinding = std::make_unique<TLib3MF>();
    binding = OwnBinding.get();
  }
  Lib = binding;
  Lib->CheckInterfaceVersion();
  const T3MFResult created = Lib->createmodel(&Model);
  if (created != 0) throw E3MFException(created, 0xA005, "Could not create model");
}

// The body runs before the members are destroyed, so an own binding is still loaded when the model
// is released through it.
TQGM_MeshWriter_3MF::~TQGM_MeshWriter_3MF() {
  if (Lib != nullptr && Model != nullptr) Lib->release(Model);
}

// Nothing to write yet: the constructor has created the model, and meshes gather there until
// WriteFooter.
void TQGM_MeshWriter_3MF::WriteHeader() {}

// Adds one mesh to the model without writing to the stream. Splitting edges and overwriting node
// tags is done on the copy, not on the mesh passed in. Vertices keep their untransformed
// coordinates; the matrix goes into the build item at the end.
void TQGM_MeshWriter_3MF::WriteMesh(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                    TProgressHandler*) {
  // lib3mf refuses an edge of more than two triangles, so duplicate edges are split apart.
  std::unique_ptr<TQGM_BasicMesh> copy = TQGM_BasicMesh::CreateCopy(mesh);
  {
    TQGM_Mesh_Advanced advanced(*copy);
    advanced.SplitDuplicateEdgeGroups();
  }
  // Read after the split, which can change the number of nodes.
  const int32_t nodeCount = copy->GetNodeCount();
  const int32_t faceCount = copy->GetFaceCount();
  std::vector<T3MFVertex> vertices(static_cast<size_t>(nodeCount));
  for (int32_t i = 0; i < nodeCount; ++i) {
    TMeshNodeRecord* node = copy->GetNode(i);
    // The tag takes the node to its vertex index when the triangles are built below.
    node->Tag = i;
    vertices[static_cast<size_t>(i)] = {{node->X, node->Y, node->Z}};
  }
  std::vector<T3MFTriangle> triangles;
  // Runs parallel to triangles: faces[t] is the face index behind triangle t. If slots 0 and 2 are
  // live and 1 is dead, faces holds 0 and 2, and property record 1 must be looked up with face
  // index 2.
  std::vector<int32_t> faces;
  triangles.reserve(static_cast<size_t>(faceCount));
  for (int32_t i = 0; i < faceCount; ++i) {
    const TMeshFaceRecord* face = copy->GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    triangles.push_back({{static_cast<uint32_t>(nodes[0]->Tag), static_cast<uint32_t>(nodes[1]->Tag),
                          static_cast<uint32_t>(nodes[2]->Tag)}});
    faces.push_back(face->Index);
  }

  T3MFHandleGuard object(*Lib);
  Lib->CheckResult(Lib->model_addmeshobject(Model, &object), Model);
  Lib->CheckResult(Lib->object_setnameutf8(object.get(), Name.c_str()), object.get());
  Lib->CheckResult(Lib->meshobject_setgeometry(object.get(), vertices.data(),
                                               static_cast<uint32_t>(vertices.size()),
                                               triangles.data(),
                                               static_cast<uint32_t>(triangles.size())),
                   object.get());

  const auto* colours = copy->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  const auto* texCoords = copy->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  // The properties are indexed by the face numbers of the copy, so they are read from the copy as
  // well. An object without triangles is left out here because the default colour is taken from
  // records[0].
  if ((colours != nullptr || texCoords != nullptr) && !triangles.empty()) {
    T3MFHandleGuard handler(*Lib);
    Lib->CheckResult(Lib->meshobject_createpropertyhandler(object.get(), &handler), object.get());
    // lib3mf writes no object with triangle properties unless it has a default property; a
    // triangle without its own property reads back with it. The first triangle's property is
    // taken, so an object of one colour or one texture reads back unchanged.
    T3MFHandleGuard defaults(*Lib);
    Lib->CheckResult(Lib->object_createdefaultpropertyhandler(object.get(), &defaults),
                     object.get());
    if (colours != nullptr) {
      std::vector<T3MFTriangleColours> records(triangles.size());
      for (size_t t = 0; t < faces.size(); ++t) {
        const TMeshColoredNodesRecord* record = colours->GetRecord(faces[t]);
        for (int k = 0; k < 3; ++k) {
          // Red sits in the lowest byte: 0x204080 gives red 0x80, green 0x40 and blue 0x20. The
          // top byte is ignored and alpha is written as opaque.
          const uint32_t colour =
              record != nullptr ? record->Colours[k] : TQGM_MeshInformation_ColoredNodes::DefaultColour;
          records[t].RGBA[k][0] = static_cast<uint8_t>(colour);
          records[t].RGBA[k][1] = static_cast<uint8_t>(colour >> 8);
          records[t].RGBA[k][2] = static_cast<uint8_t>(colour >> 16);
          records[t].RGBA[k][3] = 255;
        }
      }
      Lib->CheckResult(Lib->propertyhandler_setgradientcolorarray(handler.get(), records.data()),
                       handler.get());
      const uint8_t* first = records[0].RGBA[0];
      Lib->CheckResult(Lib->defaultpropertyhandler_setcolorrgba(defaults.get(), first[0], first[1],
                                                                first[2], 255),
                       defaults.get());
    }
    if (texCoords != nullptr) {
      // Maps an image's UUID to its resource id, so an image used by many triangles of this mesh,
      // even under different texture numbers, is added once.
      std::map<std::string, uint32_t> added;
      std::vector<T3MFTriangleTexture> records(triangles.size());
      for (size_t t = 0; t < faces.size(); ++t) {
        TMeshTexCoordsRecord record{};
        // A face without a record keeps its initial entry with TextureID 0, which the search below
        // takes as untextured. A face whose image is missing keeps its coordinates, but also has
        // id 0.
        if (!texCoords->GetFaceRecord(faces[t], record)) continue;
        T3MFTriangleTexture& out = records[t];
        for (int k = 0; k < 3; ++k) {
          out.U[k] = record.UV[k].x;
          out.V[k] = record.UV[k].y;
        }
        const TQGM_MeshInformation_TexCoordTextureInfo* info =
            texCoords->FindTexture(record.TextureNumber);
        TQGM_TextureStream* image = info != nullptr ? info->GetTextureStream() : nullptr;
        if (image == nullptr) continue;
        const std::string key = image->GetUUID().ToString();
        auto found = added.find(key);
        if (found == added.end()) found = added.emplace(key, AddTexture(*image)).first;
        out.TextureID = found->second;
      }
      Lib->CheckResult(Lib->propertyhandler_settexturearray(handler.get(), records.data()),
                       handler.get());
      const auto textured = std::find_if(records.begin(), records.end(),
                                         [](const T3MFTriangleTexture& r) { return r.TextureID != 0; });
      // Colours take precedence for the default property, so a texture becomes the default only
      // when the mesh has none. It uses the first textured triangle, which need not be triangle 0,
      // with the coordinates of its first corner.
      if (textured != records.end() && colours == nullptr) {
        Lib->CheckResult(Lib->defaultpropertyhandler_settexture(defaults.get(), textured->TextureID,
                                                                textured->U[0], textured->V[0]),
                         defaults.get());
      }
    }
  }

  // Three rows of four fields, the last column holding the translation. Without a matrix this is
  // the identity: row never reaches 3, so the last column stays 0.
  T3MFTransform transform{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      transform.Fields[row][column] =
          matrix != nullptr ? matrix->GetField(row, column) : (row == column ? 1.0f : 0.0f);
    }
  }
  T3MFHandleGuard item(*Lib);
  // A 3MF object is only a resource until a build item refers to it; without this call the mesh
  // would be stored but not placed in the build.
  Lib->CheckResult(Lib->model_addbuilditem(Model, object.get(), &transform, &item), Model);
}

// Rejects unsupported image kinds before touching the model. Extension and content type are chosen
// together so that the part's name and its declared type agree.
uint32_t TQGM_MeshWriter_3MF::AddTexture(TQGM_TextureStream& texture) {
  const char* extension = nullptr;
  int32_t contentType = 0;
  switch (texture.GetKind()) {
    case tkPNG: extension = ".png"; contentType = 1; break;
    case tkJPG: extension = ".jpg"; contentType = 2; break;
    default: throw E3MFException(TLib3MF::GeneralFailure, 0xA006, "Invalid texture type");
  }
  std::string uuid = texture.GetUUID().ToString();
  std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string path = "/3D/Textures/" + uuid + extension;
  T3MFHandleGuard handle(*Lib);
  Lib->CheckResult(Lib->model_addtexture2dutf8(Model, path.c_str(), &handle), Model);
  Lib->CheckResult(Lib->texture2d_setcontenttype(handle.get(), contentType), handle.get());
  // The whole image is read from position 0, wherever an earlier reader left the stream.
  TStream& data = texture.GetData();
  std::vector<uint8_t> bytes(static_cast<size_t>(data.GetSize()));
  data.SetPosition(0);
  data.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  Lib->CheckResult(Lib->texture2d_readfrombuffer(handle.get(), bytes.data(), bytes.size()),
                   handle.get());
  uint32_t id = 0;
  Lib->CheckResult(Lib->resource_getresourceid(handle.get(), &id), handle.get());
  return id;
}

// Writes the whole model as one package, so it must come after the last WriteMesh. The library
// seeks as well as writes, which requires a seekable target. The user pointer is a TStream*,
// exactly the type both callbacks cast back to; a failed callback surfaces through CheckResult.
void TQGM_MeshWriter_3MF::WriteFooter(TProgressHandler*) {
  T3MFHandleGuard writer(*Lib);
  Lib->CheckResult(Lib->model_querywriter(Model, "3mf", &writer), Model);
  Lib->CheckResult(Lib->writer_writetocallback(writer.get(), WriteToStream, SeekStream, &Stream),
                   writer.get());
}
