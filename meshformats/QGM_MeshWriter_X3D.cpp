// X3D and binary X3D export: the same node and field sequence in either encoding.
#include "meshformats/QGM_MeshWriter_X3D.h"

#include "foundation/Matrix.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/ExportBaseName.h"
#include "meshformats/QGM_MeshWriter_Preprocessor_Default.h"
#include "meshformats/QGM_MeshWriter_Preprocessor_TexCoords.h"
#include "meshformats/Xiot.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Writes a mesh as an X3D scene, with BinaryEncoding choosing the encoding and the rest shared by
// both writers. WriteDocument tags the nodes, builds the preprocessor that suits the exported data
// and writes one Shape per sub-mesh: the appearance first, then the face set with its index lists,
// then the points, texture coordinates and colours. Each Shape carries its own points, so its
// indices stay in the sub-mesh's numbering. ExportedTextures links a texture key to the file name
// already written, which lets several Shapes share one image.
template <class T>
std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<T>(stream, ownsStream, singleMesh, name, folder);
}

// The millimetre value rounded to a thousandth, in metres.
float Metres(float value) {
  // 12.3456 becomes 12345.6, then 12346, then 0.012346. In the default rounding mode an exact half
  // goes to the even neighbour: 0.0625 becomes 62.5, then 62 and 0.000062. The arithmetic is done
  // in double and narrowed once at the end.
  return static_cast<float>(std::nearbyint(1000.0 * value) * 0.000001);
}

// Appends the bytes from the lowest up, as red, green, blue and, if wanted, alpha, each scaled to
// 0..1. 0x800000FF gives 1, 0, 0 and, with alpha, 128 / 255, about 0.502. The caller's node type
// must match: three floats for Color, four for ColorRGBA.
void AppendColour(std::vector<float>& out, uint32_t colour, bool alpha) {
  for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8) {
    out.push_back(static_cast<float>(colour >> shift & 0xFF) / 255.0f);
  }
}

// The mesh core's default white has alpha 0; a mesh whose colours all have alpha 0 means them
// opaque, not invisible.
bool AllAlphaZero(TQGM_VirtualMesh& mesh, const TQGM_MeshInformation_ColoredNodes& colours) {
  // Stops at the first live corner with a non-zero alpha. One such corner makes the answer false
  // for the whole mesh, and an alpha of 0 elsewhere then counts as transparent. A mesh without
  // live faces gives true.
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    if (!QGM_IsLiveFace(mesh.GetFace(f))) continue;
    for (const uint32_t c : colours.GetRecord(f)->Colours) {
      if (c >> 24 != 0) return false;
    }
  }
  return true;
}

void SetIndexList(TXiotModelWriter& w, int32_t field, const std::vector<int32_t>& list) {
  w.SetMFInt(field, list.data(), static_cast<int32_t>(list.size()));
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_X3D::Class{4, "x3d", true,
                                                      Create<TQGM_MeshWriter_X3D>};
const TQGM_MeshWriterClass TQGM_MeshWriter_X3DB::Class{10, "x3db", true,
                                                       Create<TQGM_MeshWriter_X3DB>};

TQGM_MeshWriter_X3D::TQGM_MeshWriter_X3D(TStream& stream, bool ownsStream, bool singleMesh,
                                         const std::string& name, const std::string& folder)
    : TQGM_DocumentMeshWriter(stream, ownsStream, singleMesh, name, folder),
      BaseName(ExportBaseName(stream, name)) {}

TQGM_MeshWriter_X3D::~TQGM_MeshWriter_X3D() = default;

TQGM_MeshWriter_X3DB::TQGM_MeshWriter_X3DB(TStream& stream, bool ownsStream, bool singleMesh,
                                           const std::string& name, const std::string& folder)
    : TQGM_MeshWriter_X3D(stream, ownsStream, singleMesh, name, folder) {
  // Read only when WriteDocument creates its model writer, so setting it after the base
  // constructor is early enough.
  BinaryEncoding = true;
}

void TQGM_MeshWriter_X3D::WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                        TProgressHandler* /*progress*/) {
  TXiotModelWriter w(&GetXiotLibrary(), BinaryEncoding, Stream);
  w.StartNode(x3dX3D);
  // A node's fields are set before its first child is started, because in the XML encoding they
  // are attributes of the opening tag. The same order holds for the face set below.
  w.SetString(x3dProfile, "Interchange");
  w.SetString(x3dVersion, "3.0");
  w.StartNode(x3dHead);
  w.StartNode(x3dComponent);
  w.SetString(x3dName, "Rendering");
  w.SetInt(x3dLevel, 3);
  w.EndNode();
  w.AddMeta("generator", "Korvane Tessaly");
  w.AddMeta("version", "2.0.0");
  w.EndNode();
  w.StartNode(x3dScene);

  // Sets the node indices that the splitting preprocessor expects in the tags; earlier tag values
  // are lost.
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) mesh.GetNode(i)->Tag = i;
  auto* texCoords =
      ExportTextures ? mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>() : nullptr;
  auto* colours =
      ExportNodeColours ? mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>() : nullptr;
  // Decided once for the whole mesh, so that all sub-meshes treat alpha alike.
  const bool opaque = colours != nullptr && AllAlphaZero(mesh, *colours);
  TQGM_Writer_Preprocessor_TexCoords* textured = nullptr;
  std::unique_ptr<TQGM_Writer_Preprocessor> pre;
  if (texCoords != nullptr || colours != nullptr) {
    auto split =
        std::make_unique<TQGM_Writer_Preprocessor_TexCoords>(mesh, texCoords, colours, 0.001);
    // A second, non-owning view of the object that pre holds, needed to ask for the current
    // texture; it ends with pre.reset().
    textured = split.get();
    pre = std::move(split);
  } else {
    pre = std::make_unique<TQGM_Writer_Preprocessor_Default>(mesh);
  }

  int32_t savedCount = 0;
  std::vector<float> values;
  for (int32_t s = 0; s < pre->GetSubMeshCount(); ++s) {
    pre->SelectSubMesh(s);
    w.StartNode(x3dShape);
    bool textureWritten = false;
    TQGM_MeshInformation_TexCoordTextureInfo* info =
        textured != nullptr ? textured->GetCurrentTexture() : nullptr;
    // Faces without a texture have no info, so their Shape gets no appearance.
    if (info != nullptr && pre->HasTexCoords() && info->HasMaterial()) {
      w.StartNode(x3dAppearance);
      if (TQGM_TextureStream* texture = info->GetTextureStream()) {
        std::string url;
        std::string key;
        // A texture known by name only is referred to by that name: no file is saved, nothing is
        // recorded and key stays empty.
        if (texture->GetKind() == tkNameOnly) {
          url = texture->GetName();
        } else {
          key = BaseName + "_" + texture->GetDefaultFileName();
          const auto known = ExportedTextures.find(key);
          // A texture exported earlier keeps its first file name; otherwise a new one is
          // requested, with the number of images saved so far in this document.
          url = known != ExportedTextures.end() ? known->second
                                                : texture->GetExportFileName(BaseName, savedCount);
        }
        textureWritten = true;
        w.StartNode(x3dImageTexture);
        w.SetString(x3dUrl, url);
        // The key is still absent here if the name was newly made, and this is what triggers the
        // save. It is recorded afterwards, so a failed save that throws leaves no entry.
        if (texture->GetKind() != tkNameOnly && !ExportedTextures.contains(key)) {
          texture->SaveToFile(Folder + url, false);
          ExportedTextures[key] = url;
          ++savedCount;
        }
        w.EndNode();
      }
      if (info->GetDiffuseSet() || info->GetSpecularSet() || info->GetShininessSet()) {
        w.StartNode(x3dMaterial);
        // Leaves out a property that was not set, so a reader applies its own default instead of a
        // stored value that means nothing.
        const auto colour = [&](bool set, int32_t field, const TVector3f& c) {
          if (set) w.SetVec3f(field, c.x, c.y, c.z);
        };
        colour(info->GetDiffuseSet(), x3dDiffuseColor, info->GetDiffuseColor());
        colour(info->GetSpecularSet(), x3dSpecularColor, info->GetSpecularColor());
        colour(info->GetEmissiveSet(), x3dEmissiveColor, info->GetEmissiveColor());
        if (info->GetShininessSet()) w.SetFloat(x3dShininess, info->GetShininess());
        if (info->GetAmbientSet()) w.SetFloat(x3dAmbientIntensity, info->GetAmbientIntensity());
        if (info->GetTransparencySet()) w.SetFloat(x3dTransparency, info->GetTransparency());
        w.EndNode();
      }
      w.EndNode();
    }

    w.StartNode(x3dIndexedFaceSet);
    if (colours != nullptr) w.SetBool(x3dColorPerVertex, true);
    w.SetBool(x3dNormalPerVertex, false);
    // These indices count the vertices of this sub-mesh, in the order in which GetVertex lists
    // them for the Coordinate node below.
    if (pre->GetFaceCount() > 0) SetIndexList(w, x3dCoordIndex, pre->GetVertexIndexList());
    if (texCoords != nullptr && pre->GetTexCoordIndexList() != nullptr && pre->HasTexCoords()) {
      SetIndexList(w, x3dTexCoordIndex, *pre->GetTexCoordIndexList());
    }
    if (colours != nullptr && pre->GetColorIndexList() != nullptr && pre->HasColors()) {
      SetIndexList(w, x3dColorIndex, *pre->GetColorIndexList());
    }

    w.StartNode(x3dCoordinate);
    values.clear();
    for (int32_t v = 0; v < pre->GetVertexCount(); ++v) {
      const TMeshNodeRecord* node = pre->GetVertex(v);
      float x = node->X, y = node->Y, z = node->Z;
      // The matrix comes before the conversion, since it works in the mesh's millimetres; rounding
      // first would let it magnify the rounding error. x, y and z are copies, so the mesh is not
      // moved.
      if (matrix != nullptr) matrix->TransformXYZ(x, y, z);
      values.insert(values.end(), {Metres(x), Metres(y), Metres(z)});
    }
    if (pre->GetVertexCount() > 0) {
      w.SetMFFloat(x3dPoint, values.data(), static_cast<int32_t>(values.size()));
    }
    w.EndNode();

    if (textureWritten) {
      w.StartNode(x3dTextureCoordinate);
      values.clear();
      for (int32_t t = 0; t < pre->GetTexCoordCount(); ++t) {
        // A missing coordinate is written as (0, 0) rather than skipped, so later entries keep the
        // places that the index list refers to.
        const TVector2f uv = pre->GetTexCoord(t).value_or(TVector2f{0, 0});
        values.insert(values.end(), {uv.x, uv.y});
      }
      if (!values.empty()) w.SetMFFloat(x3dPoint, values.data(), static_cast<int32_t>(values.size()));
      w.EndNode();
    }

    if (pre->HasColors()) {
      // When the whole mesh has alpha 0, the alpha byte is dropped and a plain Color node written;
      // otherwise the colours would turn out invisible.
      const bool alpha = pre->HasColorAlpha() && !opaque;
      w.StartNode(alpha ? x3dColorRGBA : x3dColor);
      values.clear();
      for (int32_t c = 0; c < pre->GetColorCount(); ++c) AppendColour(values, pre->GetColor(c), alpha);
      if (pre->GetVertexCount() > 0) {
        w.SetMFFloat(x3dColorField, values.data(), static_cast<int32_t>(values.size()));
      }
      w.EndNode();
    } else if (colours != nullptr) {
      w.StartNode(x3dColorRGBA);
      values.clear();
      for (int32_t f = 0; f < pre->GetFaceCount(); ++f) {
        const TMeshFaceRecord* face = pre->GetFace(f);
        // f counts within the sub-mesh while the colour records follow the mesh's own numbering,
        // hence face->Index. A face without a record gets 0.
        const TMeshColoredNodesRecord* record = colours->GetRecord(face->Index);
        uint32_t average = record != nullptr ? TQGM_MeshInformation_ColoredNodes::GetAverageColour(*record) : 0;
        // Fills the alpha byte, as this branch always writes four components: 0x00336699 becomes
        // 0xFF336699, with alpha 1.
        if (opaque) average |= 0xFF000000u;
        AppendColour(values, average, true);
      }
      if (pre->GetFaceCount() > 0) {
        w.SetMFFloat(x3dColorField, values.data(), static_cast<int32_t>(values.size()));
      }
      w.EndNode();
    }
    // Closes the face set and then its Shape; the appearance was closed earlier as a sibling of
    // the face set.
    w.EndNode();
    w.EndNode();
  }
  pre.reset();
  w.EndNode();
  w.EndNode();
  // Comes last, after the scene and the root node have been closed.
  w.Finish();
}
