#include "meshformats/QGM_Mesh_3MF.h"

#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/Lib3MF.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string Data = std::string(KORVANE_TEST_DATA) + "/3mf/";

// The live faces' corners, each as "x y z", sorted.
std::vector<std::string> Corners(const TQGM_BasicMesh& mesh) {
  std::vector<std::string> corners;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    for (const TMeshNodeRecord* node : nodes) {
      char text[64];
      std::snprintf(text, sizeof text, "%g %g %g", node->X, node->Y, node->Z);
      corners.push_back(text);
    }
  }
  std::sort(corners.begin(), corners.end());
  return corners;
}

TEST(QGM_Mesh_3MF, PlacementOfItemsComponentsAndUnits) {
  const struct {
    const char* file;
    std::vector<std::string> corners;
  } cases[] = {
      // Translations are scaled with the vertices.
      {"inch_translated.3mf", {"25.4 0 0", "25.4 25.4 0", "50.8 0 0"}},
      // Item (scale 2, up 5) times component (x 10 or y 20).
      {"components_translated.3mf",
       {"0 40 5", "0 42 5", "2 40 5", "20 0 5", "20 2 5", "22 0 5"}},
      {"one_object_two_items.3mf", {"0 0 0", "0 0 7", "0 1 0", "0 1 7", "1 0 0", "1 0 7"}},
  };
  for (const auto& c : cases) {
    const TQGM_Mesh_3MFFile mesh(Data + c.file);
    EXPECT_EQ(Corners(mesh), c.corners) << c.file;
  }
}

TEST(QGM_Mesh_3MF, TrianglesAndTheirProperties) {
  // lib3mf itself refuses such indices in a file; the binding hands them over here.
  struct Case {
    const char* name;
    void (*fake)(TLib3MF&);
    std::string error;
    int32_t faces;
  };
  const Case cases[] = {
      {"as stored", [](TLib3MF&) {}, "", 2},
      {"two equal indices",
       [](TLib3MF& lib) {
         lib.meshobject_gettriangleindices = [](T3MFHandle, T3MFTriangle* triangles, uint32_t,
                                                uint32_t*) -> T3MFResult {
           triangles[0] = {{0, 0, 2}};
           triangles[1] = {{0, 1, 2}};
           return 0;
         };
       },
       "", 1},
      {"index at the vertex count",
       [](TLib3MF& lib) {
         lib.meshobject_gettriangleindices = [](T3MFHandle, T3MFTriangle* triangles, uint32_t,
                                                uint32_t*) -> T3MFResult {
           triangles[0] = {{0, 1, 2}};
           triangles[1] = {{0, 3, 2}};
           return 0;
         };
       },
       "3mf error: invalid triangle index", 0},
  };
  for (const Case& c : cases) {
    TLib3MF lib;
    c.fake(lib);
    std::unique_ptr<TQGM_Mesh_3MFFile> mesh;
    EXPECT_EQ(RaisedMessage([&] {
                mesh = std::make_unique<TQGM_Mesh_3MFFile>(Data + "two_coloured_triangles.3mf", &lib);
              }),
              c.error)
        << c.name;
    if (!mesh) continue;
    ASSERT_EQ(mesh->GetFaceCount(), c.faces) << c.name;
    const auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    ASSERT_NE(colours, nullptr);
    // The kept face is the second triangle, of the first colour (alpha kept).
    for (const uint32_t colour : colours->GetRecord(c.faces - 1)->Colours) {
      EXPECT_EQ(colour, 0x800000FFu) << c.name;
    }
  }

  const TQGM_Mesh_3MFFile box("/usr/share/assimp/models/3MF/box.3mf");
  EXPECT_EQ(box.GetFaceCount(), 12);
}

TEST(QGM_Mesh_3MF, Textures) {
  struct Case {
    const char* name;
    void (*fake)(TLib3MF&);
    std::string error;
    TTextureKind kind;
  };
  const Case cases[] = {
      {"as stored", [](TLib3MF&) {}, "", tkPNG},
      {"unknown content type",
       [](TLib3MF& lib) {
         lib.texture2d_getcontenttype = [](T3MFHandle, int32_t* type) -> T3MFResult {
           *type = 0;
           return 0;
         };
       },
       "", tkUnknown},
      {"stream too large",
       [](TLib3MF& lib) {
         lib.texture2d_getstreamsize = [](T3MFHandle, uint64_t* size) -> T3MFResult {
           *size = 524288001;
           return 0;
         };
       },
       "3mf error 0x80004005: A003 (invalid stream size)", tkUnknown},
      {"path too long",
       [](TLib3MF& lib) {
         lib.texture2d_getpathutf8 = [](T3MFHandle, char*, uint32_t, uint32_t* needed) -> T3MFResult {
           *needed = 2049;
           return 0;
         };
       },
       "3mf error 0x80004005: A004 (invalid name length)", tkUnknown},
  };
  for (const Case& c : cases) {
    TLib3MF lib;
    c.fake(lib);
    std::unique_ptr<TQGM_Mesh_3MFFile> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = std::make_unique<TQGM_Mesh_3MFFile>(Data + "textured.3mf", &lib); }),
              c.error)
        << c.name;
    if (!c.error.empty()) continue;
    const auto* texCoords = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
    ASSERT_NE(texCoords, nullptr);
    TMeshTexCoordsRecord record{};
    ASSERT_TRUE(texCoords->GetFaceRecord(0, record));
    const TQGM_MeshInformation_TexCoordTextureInfo* info = texCoords->FindTexture(record.TextureNumber);
    ASSERT_NE(info, nullptr) << c.name;
    ASSERT_NE(info->GetTextureStream(), nullptr);
    EXPECT_EQ(info->GetTextureStream()->GetKind(), c.kind) << c.name;
    std::vector<float> uv;
    for (const TVector2f& corner : record.UV) uv.insert(uv.end(), {corner.x, corner.y});
    EXPECT_EQ(uv, (std::vector<float>{0, 0, 1, 0, 0.5f, 1})) << c.name;
  }
}

TEST(QGM_Mesh_3MF, ExceptionText) {
  const struct {
    int32_t result;
    int32_t code;
    const char* text;
    const char* message;
  } cases[] = {
      {static_cast<int32_t>(0x80004005), 0xA003, "invalid stream size",
       "3mf error 0x80004005: A003 (invalid stream size)"},
      {1, 0x8, "x", "3mf error 0x00000001: 0008 (x)"},
      {static_cast<int32_t>(0x80BB), 0x12345, "y", "3mf error 0x000080BB: 12345 (y)"},
  };
  for (const auto& c : cases) EXPECT_EQ(E3MFException(c.result, c.code, c.text).what(), std::string(c.message));
  TLib3MF lib;
  lib.getlasterror = [](T3MFHandle, uint32_t* code, const char** message) -> T3MFResult {
    *code = 0x42;
    *message = nullptr;
    return 0;
  };
  EXPECT_EQ(RaisedMessage([&] { lib.CheckResult(static_cast<int32_t>(0x80004005), nullptr); }),
            "3mf error 0x80004005: 0042 (unknown error)");
}

}  // namespace
