// 3DS import through lib3ds.
#include "meshformats/QGM_Mesh_3DS.h"

#include "foundation/CrashLogger.h"
#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/VectorTypes.h"
#include "mesh/QGM_MeshBuilder.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/Lib3DS.h"
#include "meshformats/Lib3DSChunks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Used only by Read's texture loop, where a failed texture is logged and the import goes on.
constexpr int32_t TextureLogCategory = 4096;
constexpr int32_t TextureLogLevel = 3;

// Fixed-size names of the library are not sure to hold their terminating zero.
std::string LibraryName(const char (&text)[64]) { return std::string(text, strnlen(text, 64)); }

// The text from the last dot on, dot included, decides: "wood.old.png" is judged by ".png". A name
// without a dot is refused before substr could be handed npos.
bool HasImageExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && GetTextureKindFromExtension(name.substr(dot)) != tkUnknown;
}


// lib3ds parses only the chunks our own walk has checked.
void ReadCheckedChunks(TStream& stream, const std::string& fileName, TMemoryStream& checked) {
  std::vector<uint8_t> bytes;
  // The reserve only saves reallocations and is clamped at zero for a position past the end. The
  // loop below relies on Read returning 0 or less at the end, not on the stated size.
  bytes.reserve(static_cast<size_t>(std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0)));
  uint8_t buffer[65536];
  for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  const std::vector<uint8_t> chunks = CheckedLib3DSChunks(bytes.data(), bytes.size(), fileName);
  checked.WriteBuffer(chunks.data(), static_cast<int64_t>(chunks.size()));
  // Writing leaves the position at the end; without the rewind lib3ds would start there and find
  // no data.
  checked.SetPosition(0);
}

}  // namespace

uint32_t MixMaterialColor(const float ambient[4], const float diffuse[4]) {
  uint32_t colour = 0xFF000000u;
  for (int channel = 0; channel < 3; ++channel) {
    float mixed = (ambient[channel] + diffuse[channel]) / 2.0f;
    if (mixed > 1.0f) mixed = 1.0f;
    // The negated test also catches NaN, which fails every comparison, so it becomes 0 instead of
    // reaching the integer conversion.
    if (!(mixed > 0.0f)) mixed = 0.0f;
    // Channel 0 lands in the low byte, channel 2 in bits 16 to 23. Ambient 0 and diffuse 1 mix to
    // 0.5, and 127.5 rounds to the even 128 in the default rounding mode, which gives 0x80.
    colour |= static_cast<uint32_t>(std::nearbyint(255.0f * mixed)) << (8 * channel);
  }
  return colour;
}

TQGM_Mesh_3DSFile::TQGM_Mesh_3DSFile(const std::string& fileName,
                                     TQGM_TextureDataSource* textureSource, TProgressHandler*) {
  // lib3ds reads a few bytes at a time, so the file is read into memory first.
  TMemoryStream bytes;
  // Whatever goes wrong while opening or reading, the caller gets the same message as for a
  // malformed file.
  try {
    TUniCodeFileStream file(fileName, fmOpenRead);
    bytes.CopyFrom(file, 0);
  } catch (const std::exception&) {
    throw EKorvane("invalid 3DS File: " + fileName);
  }
  bytes.SetPosition(0);
  Read(bytes, fileName, textureSource);
}

TQGM_Mesh_3DSFile::TQGM_Mesh_3DSFile(TStream& stream, const std::string& fileName,
                                     TQGM_TextureDataSource* textureSource) {
  Read(stream, fileName, textureSource);
}

void TQGM_Mesh_3DSFile::Read(TStream& stream, const std::string& fileName,
                             TQGM_TextureDataSource* textureSource) {
  TLib3DS& lib = GetLib3DS();
  // The file must live to the end of Read: the faces, materials and texels used after the merge
  // are still lib3ds's own memory.
  TLib3dsFilePtr file(lib.file_new(), {&lib});
  if (!file) throw EKorvane("invalid 3DS File: " + fileName);
  {
    TMemoryStream checked;
    ReadCheckedChunks(stream, fileName, checked);
    // The io reads out of the checked stream, so it is declared after it and is released first.
    TLib3dsIoPtr io = NewLib3dsStreamIo(lib, checked);
    if (!io || !lib.file_read(file.get(), io.get())) {
      throw EKorvane("invalid 3DS File: " + fileName);
    }
  }

  TMeshBuilder builder;
  bool hasTexels = false;
  for (Lib3dsMesh* libMesh = file->meshes; libMesh != nullptr; libMesh = libMesh->next) {
    // Texels are looked up by point index, so a mesh's texels are usable only when there is one
    // for each point. One such mesh is enough to have the attachment built.
    hasTexels = hasTexels || libMesh->texels == libMesh->points;
    for (Lib3dsDword i = 0; i < libMesh->faces; ++i) {
      Lib3dsFace& face = libMesh->faceL[i];
      // Once the facets of all meshes are in one builder, this pointer is the only way from a face
      // back to its mesh's texels.
      face.user.p = libMesh;
      TSTLFacetRecord facet{};
      for (int k = 0; k < 3; ++k) {
        // Indices count from 0 within each mesh, so the check is against this mesh's own points
        // and comes before the array is read.
        if (face.points[k] >= libMesh->points) throw EKorvane("invalid point index!");
        const Lib3dsFloat* point = libMesh->pointL[face.points[k]].pos;
        facet.Corners[k] = {point[0], point[1], point[2]};
      }
      builder.AddSTLFacet(facet, &face);
    }
  }
  LoadFromMeshBuilder(builder, nullptr);
  const int32_t faceCount = GetFaceCount();
  bool hasFace = false;
  for (int32_t f = 0; f < faceCount && !hasFace; ++f) hasFace = QGM_IsLiveFace(GetFace(f));
  if (!hasFace) throw EKorvane("no faces in 3DS File: " + fileName);
  // Relies on face f of the finished mesh being triangle f of the builder, whose extra is the
  // lib3ds face passed to AddSTLFacet.
  const auto libraryFace = [&](int32_t f) {
    return static_cast<const Lib3dsFace*>(builder.GetTriangleExtra(f));
  };

  if (file->materials != nullptr) {
    std::map<std::string, uint32_t> colours;
    for (Lib3dsMaterial* material = file->materials; material != nullptr;
         material = material->next) {
      // An existing key is left alone, so of several materials with one name the first in the list
      // counts.
      colours.emplace(LibraryName(material->name),
                      MixMaterialColor(material->ambient, material->diffuse));
    }
    auto info = std::make_unique<TQGM_MeshInformation_ColoredNodes>(faceCount);
    for (int32_t f = 0; f < faceCount; ++f) {
      // A face of an unknown material keeps the attachment's default colour.
      const auto found = colours.find(LibraryName(libraryFace(f)->material));
      TMeshColoredNodesRecord* record = info->GetRecord(GetFace(f)->Index);
      if (found == colours.end() || record == nullptr) continue;
      for (uint32_t& corner : record->Colours) corner = found->second;
    }
    AddInformation(std::move(info));
  }

  if (hasTexels) {
    auto info = std::make_unique<TQGM_MeshInformation_TexCoords>(faceCount);
    std::map<std::string, int32_t> numbers;
    for (Lib3dsMaterial* material = file->materials; material != nullptr;
         material = material->next) {
      const std::string name = LibraryName(material->name);
      // Number 0 means no texture. It is replaced only after LoadTexture has succeeded, so a
      // missing source, a name that is no image or a failed load all leave the material
      // untextured.
      int32_t number = 0;
      try {
        TQGM_MeshInformation_TexCoordTextureInfo* texture = info->AddTexture();
        const std::string map = LibraryName(material->texture1_map.name);
        if (textureSource != nullptr && HasImageExtension(map) &&
            texture->LoadTexture(map, textureSource)) {
          number = texture->GetNumber();
        }
      } catch (const std::exception& e) {
        LogException(e, TextureLogCategory, TextureLogLevel);
      }
      numbers.emplace(name, number);
    }
    for (int32_t f = 0; f < faceCount; ++f) {
      const Lib3dsFace* face = libraryFace(f);
      const auto* libMesh = static_cast<const Lib3dsMesh*>(face->user.p);
      // Faces of a mesh without one texel per point keep the attachment's default record.
      if (libMesh->texels != libMesh->points) continue;
      TMeshTexCoordsRecord record{};
      if (!info->GetFaceRecord(GetFace(f)->Index, record)) continue;
      const auto found = numbers.find(LibraryName(face->material));
      if (found != numbers.end() && found->second > 0) {
        record.TextureNumber = static_cast<uint16_t>(found->second);
        for (int k = 0; k < 3; ++k) {
          // The corner indices were checked against the point count when the facets were built,
          // and here the texel count equals it, so they are in range for the texels too.
          const Lib3dsFloat* texel = libMesh->texelL[face->points[k]];
          record.UV[k] = {texel[0], texel[1]};
        }
      } else {
        record.TextureNumber = 0;
      }
      info->SetFaceRecord(GetFace(f)->Index, record);
    }
    AddInformation(std::move(info));
  }
}
