// VRML 2.0 export.
#include "meshformats/QGM_MeshWriter_VRML.h"

#include "foundation/Matrix.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/ExportBaseName.h"
#include "meshformats/FormatFixed.h"
#include "meshformats/QGM_MeshWriter_Preprocessor_Default.h"
#include "meshformats/QGM_MeshWriter_Preprocessor_TexCoords.h"
#include "meshformats/VRML.h"

namespace {

// Writes a mesh as one VRML scene. The private WriteDocument numbers the nodes through their tags,
// builds a preprocessor that splits the faces by texture when texture coordinates or colours are
// exported, and a plain one otherwise, then writes a Shape per sub-mesh. The points go into the
// first Shape and later ones refer to them by name, so coordinate indices count the mesh's nodes,
// while texture and colour indices count the selected sub-mesh's own lists. TextureFileNames
// outlives a single document, so a saved image is referred to again by the same name.
std::unique_ptr<TQGM_MeshWriter> Create(TStream& stream, bool ownsStream, bool singleMesh,
                                        const std::string& name, const std::string& folder) {
  return std::make_unique<TQGM_MeshWriter_VRML>(stream, ownsStream, singleMesh, name, folder);
}

std::string ColorLine(const char* field, TVector3f colour) {
  std::string text = field;
  for (const float c : {colour.x, colour.y, colour.z}) {
    text += ' ';
    AppendFixed(text, c, 6);
  }
  return text;
}

// The getter passed as entries supplies three corner numbers per face. sourceIndices maps them
// from sub-mesh vertices to mesh nodes, so it suits vertex numbers only: corners 0, 1, 2 that
// stand for nodes 7, 4, 9 are written as 7 4 9 -1.
void WriteIndexList(TVRMLWriter& w, const char* name, const TQGM_Writer_Preprocessor& pre,
                    const int32_t* (TQGM_Writer_Preprocessor::*entries)(int32_t) const,
                    bool sourceIndices) {
  w.BeginList(name);
  const int32_t faceCount = pre.GetFaceCount();
  for (int32_t f = 0; f < faceCount; ++f) {
    const int32_t* corners = (pre.*entries)(f);
    for (int32_t k = 0; k < 3; ++k) {
      w.WriteIndex(sourceIndices ? pre.GetVertexSourceIndex(corners[k]) : corners[k], false);
    }
    // The -1 ends the polygon. It follows every third corner, so it alone can be the last entry of
    // the list and the corners pass false.
    w.WriteIndex(-1, f == faceCount - 1);
  }
  w.EndList();
}

}  // namespace

const TQGM_MeshWriterClass TQGM_MeshWriter_VRML::Class{7, "wrl", true, Create};

TQGM_MeshWriter_VRML::TQGM_MeshWriter_VRML(TStream& stream, bool ownsStream, bool singleMesh,
                                           const std::string& name, const std::string& folder)
    : TQGM_DocumentMeshWriter(stream, ownsStream, singleMesh, name, folder),
      BaseName(ExportBaseName(stream, name)) {
}

TQGM_MeshWriter_VRML::~TQGM_MeshWriter_VRML() = default;

void TQGM_MeshWriter_VRML::WriteDocument(TQGM_VirtualMesh& mesh, const TMMatrix* matrix,
                                        TProgressHandler* /*progress*/) {
  WriteDocument(Stream, mesh, matrix);
}

void TQGM_MeshWriter_VRML::WriteDocument(TStream& stream, TQGM_VirtualMesh& mesh,
                                         const TMMatrix* matrix) {
  TVRMLWriter w(stream, ThreeVectorsPerLine, ThreeFacesPerLine);
  int32_t savedCount = 0;
  w.WriteHeader();
  w.BeginNode("NavigationInfo");
  w.WriteLine("type [ \"EXAMINE\", \"ANY\" ]");
  w.EndNode();
  w.BeginNode("Transform");
  w.WriteLine("scale 1 1 1");
  w.WriteLine("translation 0 0 0");
  w.BeginList("children");

  const int32_t nodeCount = mesh.GetNodeCount();
  // The preprocessor takes node indices from these tags, so this has to run before it is built.
  for (int32_t i = 0; i < nodeCount; ++i) mesh.GetNode(i)->Tag = i;
  auto* texInfo = ExportTextures ? mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>() : nullptr;
  auto* colourInfo =
      ExportNodeColors ? mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>() : nullptr;
  TQGM_Writer_Preprocessor_TexCoords* textured = nullptr;
  std::unique_ptr<TQGM_Writer_Preprocessor> pre;
  if (texInfo != nullptr || colourInfo != nullptr) {
    auto split = std::make_unique<TQGM_Writer_Preprocessor_TexCoords>(mesh, texInfo, colourInfo,
                                                                      0.001);
    // Keeps the derived type for GetCurrentTexture. pre owns the object, so this pointer is good
    // only until pre.reset().
    textured = split.get();
    pre = std::move(split);
  } else {
    pre = std::make_unique<TQGM_Writer_Preprocessor_Default>(mesh);
  }

  for (int32_t s = 0; s < pre->GetSubMeshCount(); ++s) {
    pre->SelectSubMesh(s);
    w.BeginNode("Shape");
    w.BeginNode("geometry IndexedFaceSet");
    w.WriteLine("creaseAngle .5");
    // Tells viewers not to cull back faces, so the surface shows from both sides.
    w.WriteLine("solid FALSE");
    if (colourInfo != nullptr) w.WriteLine("colorPerVertex TRUE");
    // USE needs an earlier DEF in the document, so sub-mesh 0 has to be written first.
    if (s > 0) {
      w.WriteLine("coord USE AllCoords");
    } else {
      w.BeginNode(textured != nullptr ? "coord DEF AllCoords Coordinate" : "coord Coordinate");
      w.BeginList("point");
      // Nodes that no face uses are written too: a point's place in this list must equal the node
      // index that coordIndex holds. The matrix works on copies, so the mesh keeps its
      // coordinates.
      for (int32_t i = 0; i < nodeCount; ++i) {
        const TMeshNodeRecord* node = mesh.GetNode(i);
        float x = node->X, y = node->Y, z = node->Z;
        if (matrix != nullptr) matrix->TransformXYZ(x, y, z);
        w.WriteVector3(x, y, z, i == nodeCount - 1);
      }
      w.EndList();
      w.EndNode();
    }
    if (pre->HasTexCoords()) {
      w.BeginNode("texCoord TextureCoordinate");
      w.BeginList("point");
      const int32_t count = pre->GetTexCoordCount();
      for (int32_t t = 0; t < count; ++t) {
        const TVector2f uv = *pre->GetTexCoord(t);
        w.WriteVector2(uv.x, uv.y, t == count - 1);
      }
      w.EndList();
      w.EndNode();
    }
    if (pre->HasColors()) {
      w.BeginNode("color Color ");
      w.BeginList("color");
      const int32_t count = pre->GetColorCount();
      for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = pre->GetColor(i);
        // Red is the lowest byte: 0x00FF8000 gives red 0, green 128 / 255, about 0.502, and blue
        // 1. The top byte is not written, as a VRML Color node has no alpha.
        w.WriteVector3(static_cast<float>(c & 255) / 255, static_cast<float>((c >> 8) & 255) / 255,
                       static_cast<float>((c >> 16) & 255) / 255, i == count - 1);
      }
      w.EndList();
      w.EndNode();
    }
    // Passes true because the points are those of the whole mesh. The other two lists refer to
    // entries just written for this sub-mesh and stay in its numbering.
    WriteIndexList(w, "coordIndex", *pre, &TQGM_Writer_Preprocessor::GetFaceVertexIndices, true);
    if (pre->HasTexCoords()) {
      WriteIndexList(w, "texCoordIndex", *pre, &TQGM_Writer_Preprocessor::GetFaceTexCoordIndices,
                     false);
    }
    if (pre->HasColors()) {
      WriteIndexList(w, "colorIndex", *pre, &TQGM_Writer_Preprocessor::GetFaceColorIndices, false);
    }
    w.EndNode();

    TQGM_MeshInformation_TexCoordTextureInfo* ti =
        textured != nullptr ? textured->GetCurrentTexture() : nullptr;
    if (ti != nullptr && ti->HasMaterial()) {
      w.BeginNode("appearance Appearance");
      if (TQGM_TextureStream* tex = ti->GetTextureStream()) {
        // The key is known before anything is saved, so a texture met again, here or in a later
        // document, finds the name it was given. Changing the prefix in between gives a new key
        // and a new file.
        const std::string key = TextureNamePrefix + BaseName + "_" + tex->GetDefaultFileName();
        const auto known = TextureFileNames.find(key);
        const std::string url = known != TextureFileNames.end()
                                    ? known->second
                                    : tex->GetExportFileName(TextureNamePrefix + BaseName,
                                                             savedCount);
        w.BeginNode("texture ImageTexture");
        w.WriteLine("url \"" + url + "\"");
        w.EndNode();
        if (known == TextureFileNames.end()) {
          // Folder and url are joined without a separator, so Folder must end with one. The
          // document itself holds url alone, without the folder.
          tex->SaveToFile(Folder + url, false);
          // Entered only after the save, so a save that throws leaves no name behind for a file
          // that was not completed.
          TextureFileNames[key] = url;
          ++savedCount;
        }
      }
      if (ti->GetDiffuseSet() || ti->GetSpecularSet() || ti->GetShininessSet()) {
        w.BeginNode("material Material");
        if (ti->GetDiffuseSet()) w.WriteLine(ColorLine("diffuseColor", ti->GetDiffuseColor()));
        if (ti->GetSpecularSet()) w.WriteLine(ColorLine("specularColor", ti->GetSpecularColor()));
        if (ti->GetShininessSet()) {
          std::string text = "shininess  ";
          AppendFixed(text, ti->GetShininess(), 6);
          w.WriteLine(text);
        }
        w.EndNode();
      }
      w.EndNode();
    }
    w.EndNode();
  }
  pre.reset();
  w.EndList();
  w.EndNode();
  w.finish();
}
