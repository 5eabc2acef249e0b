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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int32_t TextureLogCategory = 4096;
constexpr int32_t TextureLogLevel = 3;

// Fixed-size names of the library are not sure to hold their terminating zero.
std::string LibraryName(const char (&text)[64]) { return std::string(text, strnlen(text, 64)); }

bool HasImageExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && GetTextureKindFromExtension(name.substr(dot)) != tkUnknown;
}


// lib3ds computes face normals while it reads a mesh and trusts the face indices it has just
// read: an index past the point array makes it read outside that array. So the chunks of every
// triangle mesh are walked before lib3ds sees them, and a face naming a point the mesh does not
// have is refused here.
uint16_t ChunkWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ChunkLength(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void CheckMeshChunk(const uint8_t* data, size_t size) {
  uint32_t points = 0;
  bool pointsSeen = false;
  uint32_t highestIndex = 0;
  bool facesSeen = false;
  for (size_t at = 0; at + 6 <= size;) {
    const uint16_t id = ChunkWord(data + at);
    // lib3ds reads a chunk cut short by the end of the file as far as it goes, and so does this.
    const size_t length = std::min<size_t>(ChunkLength(data + at + 2), size - at);
    if (length < 6) break;
    const uint8_t* body = data + at + 6;
    const size_t bodySize = length - 6;
    if (id == 0x4110 && bodySize >= 2) {
      // Of several point arrays the smallest counts; a count its chunk cannot hold is refused.
      const uint32_t count = ChunkWord(body);
      if (2 + size_t{count} * 12 > bodySize) throw EKorvane("invalid point index!");
      points = pointsSeen ? std::min(points, count) : count;
      pointsSeen = true;
    } else if (id == 0x4120 && bodySize >= 2) {
      const size_t faces = ChunkWord(body);
      if (2 + faces * 8 > bodySize) throw EKorvane("invalid point index!");
      for (size_t f = 0; f < faces && 2 + (f + 1) * 8 <= bodySize; ++f) {
        for (int k = 0; k < 3; ++k) {
          highestIndex = std::max<uint32_t>(highestIndex, ChunkWord(body + 2 + f * 8 + k * 2));
        }
        facesSeen = true;
      }
    }
    at += length;
  }
  if (facesSeen && highestIndex >= points) throw EKorvane("invalid point index!");
}

void CheckMeshIndices(const uint8_t* data, size_t size, int depth) {
  if (depth > 16) return;
  for (size_t at = 0; at + 6 <= size;) {
    const uint16_t id = ChunkWord(data + at);
    const size_t length = std::min<size_t>(ChunkLength(data + at + 2), size - at);
    if (length < 6) return;
    const uint8_t* body = data + at + 6;
    const size_t bodySize = length - 6;
    if (id == 0x4D4D || id == 0x3D3D) {
      CheckMeshIndices(body, bodySize, depth + 1);
    } else if (id == 0x4000) {
      // A named object: its name, then its chunks.
      const void* end = std::memchr(body, 0, bodySize);
      if (end != nullptr) {
        const size_t skip = static_cast<const uint8_t*>(end) - body + 1;
        CheckMeshIndices(body + skip, bodySize - skip, depth + 1);
      }
    } else if (id == 0x4100) {
      CheckMeshChunk(body, bodySize);
    }
    at += length;
  }
}

void CheckMeshIndices(TStream& stream) {
  const int64_t start = stream.GetPosition();
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (int64_t n; (n = stream.Read(buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  stream.Seek(start, TSeekOrigin::soBeginning);
  CheckMeshIndices(bytes.data(), bytes.size(), 0);
}

}  // namespace

uint32_t MixMaterialColor(const float ambient[4], const float diffuse[4]) {
  uint32_t colour = 0xFF000000u;
  for (int channel = 0; channel < 3; ++channel) {
    float mixed = (ambient[channel] + diffuse[channel]) / 2.0f;
    if (mixed > 1.0f) mixed = 1.0f;
    if (!(mixed > 0.0f)) mixed = 0.0f;
    colour |= static_cast<uint32_t>(std::nearbyint(255.0f * mixed)) << (8 * channel);
  }
  return colour;
}

TQGM_Mesh_3DSFile::TQGM_Mesh_3DSFile(const std::string& fileName,
                                     TQGM_TextureDataSource* textureSource, TProgressHandler*) {
  // lib3ds reads a few bytes at a time, so the file is read into memory first.
  TMemoryStream bytes;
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
  TLib3dsFilePtr file(lib.file_new(), {&lib});
  if (!file) throw EKorvane("invalid 3DS File: " + fileName);
  CheckMeshIndices(stream);
  {
    TLib3dsIoPtr io = NewLib3dsStreamIo(lib, stream);
    if (!io || !lib.file_read(file.get(), io.get())) {
      throw EKorvane("invalid 3DS File: " + fileName);
    }
  }

  TMeshBuilder builder;
  bool hasTexels = false;
  for (Lib3dsMesh* libMesh = file->meshes; libMesh != nullptr; libMesh = libMesh->next) {
    hasTexels = hasTexels || libMesh->texels == libMesh->points;
    for (Lib3dsDword i = 0; i < libMesh->faces; ++i) {
      Lib3dsFace& face = libMesh->faceL[i];
      face.user.p = libMesh;
      TSTLFacetRecord facet{};
      for (int k = 0; k < 3; ++k) {
        if (face.points[k] >= libMesh->points) throw EKorvane("invalid point index!");
        const Lib3dsFloat* point = libMesh->pointL[face.points[k]].pos;
        facet.Corners[k] = {point[0], point[1], point[2]};
      }
      builder.AddSTLFacet(facet, &face);
    }
  }
  LoadFromMeshBuilder(builder, nullptr);
  const int32_t faceCount = GetFaceCount();
  const auto libraryFace = [&](int32_t f) {
    return static_cast<const Lib3dsFace*>(builder.GetTriangleExtra(f));
  };

  if (file->materials != nullptr) {
    std::map<std::string, uint32_t> colours;
    for (Lib3dsMaterial* material = file->materials; material != nullptr;
         material = material->next) {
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
      if (libMesh->texels != libMesh->points) continue;
      TMeshTexCoordsRecord record{};
      if (!info->GetFaceRecord(GetFace(f)->Index, record)) continue;
      const auto found = numbers.find(LibraryName(face->material));
      if (found != numbers.end() && found->second > 0) {
        record.TextureNumber = static_cast<uint16_t>(found->second);
        for (int k = 0; k < 3; ++k) {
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
