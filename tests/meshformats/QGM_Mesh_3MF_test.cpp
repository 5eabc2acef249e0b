/*
 * Exercises the import and export of 3MF parts against fixture files, against assimp, and through
 * a lib3mf binding whose entries can be swapped. The importer takes a path and optionally a
 * TLib3MF, and a test overwrites function pointers in that table before the import so that chosen
 * answers reach the importer's own checks. The replacements are lambdas without captures, so the
 * data they hand over or catch lies in namespace-scope variables or static members. The writer
 * tests call header, meshes, footer and finish in that order, save the memory stream into a
 * temporary folder and read it back. Meshes are compared as lines of text, which keeps a mismatch
 * readable.
 */
#include "meshformats/QGM_Mesh_3MF.h"
#include "meshformats/QGM_MeshWriter_3MF.h"

#include "foundation/Matrix.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"

#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/Lib3MF.h"
#include "meshformats/ZipMemberSizes.h"
#include "tests/RaisedMessage.h"
#include "tests/common/MissingTool.h"
#include "tests/common/PeerReaders.h"
#include "tests/common/TestMeshes.h"
#include "tests/mesh/AdvancedMeshTestUtil.h"
#include "KorvaneTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

// Ends in a slash, so a test appends the bare file name.
const std::string Data = std::string(KORVANE_TEST_DATA) + "/3mf/";

// The live faces' corners, each as "x y z", sorted.
std::vector<std::string> Corners(const TQGM_BasicMesh& mesh) {
  std::vector<std::string> corners;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    // A face that is no longer live still takes up an index, so it is passed over here rather than
    // counted on to be absent.
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(face, nodes[0], nodes[1], nodes[2]);
    for (const TMeshNodeRecord* node : nodes) {
      char text[64];
      // %g rounds to six significant digits, so a float near 25.4 prints as "25.4" and the
      // expected lists can be written by hand.
      std::snprintf(text, sizeof text, "%g %g %g", node->X, node->Y, node->Z);
      corners.push_back(text);
    }
  }
  // The order is that of the text, not of the numbers: "2 40 5" comes before "20 0 5" because a
  // blank sorts before a digit. Expected lists must be written in this order.
  std::sort(corners.begin(), corners.end());
  return corners;
}

// The component's own shift applies before the item's transform. A corner at x 1 in the component
// moved by x 10 lands at (1 + 10) * 2 = 22, and z 0 becomes 0 * 2 + 5 = 5, which is the corner "22
// 0 5". With the order reversed it would come out at 1 * 2 + 10 = 12.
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

// assimp's own 3MF reader gives the same triangles, box and volume.
TEST(QGM_Mesh_3MF, AssimpReadsTheSameParts) {
  // The tool and its sample models are installed separately, so both are looked for before either
  // is used.
  if (!PeerToolInstalled("/usr/bin/assimp") ||
      !PeerToolInstalled("/usr/share/assimp/models/3MF/box.3mf")) {
    KORVANE_SKIP_MISSING("assimp-utils or assimp-testmodels not installed");
  }
  const std::string files[] = {"/usr/share/assimp/models/3MF/box.3mf",
                               Data + "components_translated.3mf", Data + "one_object_two_items.3mf",
                               Data + "two_coloured_triangles.3mf", Data + "textured.3mf"};
  for (const std::string& file : files) {
    // The comparison happens inside a helper shared by the files, so without the trace a failure
    // would not tell which file it belongs to.
    SCOPED_TRACE(file);
    const TQGM_Mesh_3MFFile mesh(file);
    ExpectSameFigures(FiguresOf(mesh), AssimpFigures(file));
  }
}

TEST(QGM_Mesh_3MF, TrianglesAndTheirProperties) {
  // lib3mf itself refuses such indices in a file; the binding hands them over here.
  struct Case {
    const char* name;
    // Overwrites entries of the binding before the import uses it. A plain function pointer
    // suffices because the lambdas capture nothing, and the row "as stored" leaves the table as it
    // was constructed.
    void (*fake)(TLib3MF&);
    std::string error;
    // Looked at only when the import succeeds; the rows that expect an error hold 0 here.
    int32_t faces;
  };
  const Case cases[] = {
      {"as stored", [](TLib3MF&) {}, "", 2},
      {"two equal indices",
       [](TLib3MF& lib) {
         // The triangle count still comes from the file, which holds two, so a replacement must
         // fill exactly two entries.
         lib.meshobject_gettriangleindices = [](T3MFHandle, T3MFTriangle* triangles, uint32_t,
                                                uint32_t*) -> T3MFResult {
           // The first triangle names vertex 0 twice and is dropped without an error, which leaves
           // one face out of two.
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
           // The fixture has three vertices, 0 to 2, so 3 is the first index outside. The good
           // triangle before it does not save the import: one bad index refuses the whole file.
           triangles[1] = {{0, 3, 2}};
           return 0;
         };
       },
       "3mf error: invalid triangle index", 0},
      {"every triangle with a repeated corner",
       [](TLib3MF& lib) {
         lib.meshobject_gettriangleindices = [](T3MFHandle, T3MFTriangle* triangles, uint32_t,
                                                uint32_t*) -> T3MFResult {
           triangles[0] = {{0, 0, 2}};
           // Here the equal corners are the first and the last, so a test of neighbouring indices
           // has to wrap round to find them.
           triangles[1] = {{1, 2, 1}};
           return 0;
         };
       },
       "3mf error: the build holds no triangles", 0},
      {"no build item",
       [](TLib3MF& lib) {
         // Reports the end on the first call. A build without items ends in the same message as a
         // build whose triangles were all dropped.
         lib.builditemiterator_movenext = [](T3MFHandle, int32_t* hasNext) -> T3MFResult {
           *hasNext = 0;
           return 0;
         };
       },
       "3mf error: the build holds no triangles", 0},
  };
  for (const Case& c : cases) {
    TLib3MF lib;
    c.fake(lib);
    // Declared outside the lambda so that the mesh outlives the call. When the constructor raises,
    // the pointer stays null.
    std::unique_ptr<TQGM_Mesh_3MFFile> mesh;
    EXPECT_EQ(RaisedMessage([&] {
                mesh = std::make_unique<TQGM_Mesh_3MFFile>(Data + "two_coloured_triangles.3mf", &lib);
              }),
              c.error)
        << c.name;
    // A null pointer means the import raised, and its message has been compared already.
    if (!mesh) continue;
    // A wrong count ends the whole test, because the record index below is worked out from it.
    ASSERT_EQ(mesh->GetFaceCount(), c.faces) << c.name;
    const auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    ASSERT_NE(colours, nullptr);
    // The kept face is the second triangle, of the first colour (alpha kept).
    for (const uint32_t colour : colours->GetRecord(c.faces - 1)->Colours) {
      EXPECT_EQ(colour, 0x800000FFu) << c.name;
    }
  }

  const TQGM_Mesh_3MFFile box("/usr/share/assimp/models/3MF/box.3mf");
  // Six sides of two triangles each.
  EXPECT_EQ(box.GetFaceCount(), 12);
}

// The mesh handed over by the faked binding below, in place of the file's.
std::vector<T3MFVertex> FakeVertices;
// At namespace scope because the functions installed by FakeMesh cannot capture anything. A test
// fills both vectors before it starts an import.
std::vector<T3MFTriangle> FakeTriangles;

// Replaces counts and contents together so that they agree. The entries look at the vectors when
// they are called, not when they are installed, so a test may change the vectors after this call
// and between two imports.
void FakeMesh(TLib3MF& lib) {
  lib.meshobject_getvertexcount = [](T3MFHandle, uint32_t* count) -> T3MFResult {
    *count = static_cast<uint32_t>(FakeVertices.size());
    return 0;
  };
  lib.meshobject_gettrianglecount = [](T3MFHandle, uint32_t* count) -> T3MFResult {
    *count = static_cast<uint32_t>(FakeTriangles.size());
    return 0;
  };
  lib.meshobject_getvertices = [](T3MFHandle, T3MFVertex* vertices, uint32_t,
                                  uint32_t*) -> T3MFResult {
    // The stated buffer size is not looked at: the buffer must have been sized from the count
    // given above, and the vector must not grow between the two calls.
    std::copy(FakeVertices.begin(), FakeVertices.end(), vertices);
    return 0;
  };
  lib.meshobject_gettriangleindices = [](T3MFHandle, T3MFTriangle* triangles, uint32_t,
                                         uint32_t*) -> T3MFResult {
    std::copy(FakeTriangles.begin(), FakeTriangles.end(), triangles);
    return 0;
  };
  // The triangles handed over are not those of the file, so the file's object cannot be asked for
  // their properties. The same answer is given for each triangle.
  lib.propertyhandler_getpropertytype = [](T3MFHandle, uint32_t, int32_t* type) -> T3MFResult {
    *type = 0;
    return 0;
  };
}

// Every record as text: nodes with their position and tag, edges with their nodes in their
// direction and their faces, faces with their edges, all by index.
std::vector<std::string> Records(const TQGM_BasicMesh& mesh) {
  std::vector<std::string> records;
  // Wide enough for the longest line, an edge with six integers and its words; snprintf would cut
  // a longer one short and so hide a difference at its end.
  char text[160];
  // An edge with a free side has no second face, and -1 stands for it since indices start at 0.
  const auto face = [](const TMeshFaceRecord* f) { return f == nullptr ? -1 : f->Index; };
  for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
    const TMeshNodeRecord* n = mesh.GetNode(i);
    std::snprintf(text, sizeof text, "node %g %g %g tag %d", n->X, n->Y, n->Z, n->Tag);
    records.push_back(text);
  }
  for (int32_t i = 0; i < mesh.GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* e = mesh.GetEdge(i);
    // Node1 and Node2 are printed in stored order, and so are the two faces. An edge that was
    // built the other way round, or that met its faces in another order, thus shows up as a
    // difference.
    std::snprintf(text, sizeof text, "edge %d %d->%d faces %d %d tag %d", e->Index, e->Node1->Tag,
                  e->Node2->Tag, face(e->Face1), face(e->Face2), e->Tag);
    records.push_back(text);
  }
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* f = mesh.GetFace(i);
    std::snprintf(text, sizeof text, "face %d edges %d %d %d tag %d", f->Index, f->Edge1->Index,
                  f->Edge2->Index, f->Edge3->Index, f->Tag);
    records.push_back(text);
  }
  return records;
}

// A mesh whose triangles all join three vertices and use every vertex is built straight into
// the part; with one vertex more that no triangle uses it is built apart and copied in. Both
// must give the same records, edge directions, fins and fans included.
TEST(QGM_Mesh_3MF, PlainMeshesGiveTheRecordsOfTheCopiedBuild) {
  struct Case {
    const char* name;
    std::vector<T3MFVertex> vertices;
    std::vector<T3MFTriangle> triangles;
  };
  std::vector<Case> cases = {
      {"closed tetrahedron",
       {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}},
       {{{0, 2, 1}}, {{0, 1, 3}}, {{1, 2, 3}}, {{2, 0, 3}}}},
      // Four sheets on the pair 0-1, two of them running the same way, and a face twice.
      {"fin and repeated face",
       {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, -1, 0}}, {{0, 0, 1}}, {{0, 0, -1}}},
       {{{0, 1, 2}}, {{1, 0, 3}}, {{0, 1, 4}}, {{0, 1, 5}}, {{0, 1, 2}}, {{2, 4, 1}}}},
      {"fan", {}, {}},
  };
  // A triangle with a repeated corner is dropped either way.
  const T3MFTriangle repeats[] = {{{2, 2, 0}}, {{1, 2, 2}}, {{3, 0, 3}}};
  // The three repeats cover the three ways two corners can coincide: first and second, second and
  // third, third and first.
  for (const T3MFTriangle& repeat : repeats) {
    Case withRepeat = cases.front();
    withRepeat.name = "tetrahedron with a repeated corner";
    // Placed in the middle, before the third triangle, so that the faces after the dropped one
    // have to close the gap in the numbering.
    withRepeat.triangles.insert(withRepeat.triangles.begin() + 2, repeat);
    cases.push_back(withRepeat);
  }
  // A closed double fan of 40 triangles around a centre of the lowest index and 40 around one
  // of the highest, many more neighbours than a vertex usually has.
  Case& fan = cases[2];
  // The reference into the list is taken after the last push_back, because growth of the vector
  // would leave an earlier one dangling.
  fan.vertices.push_back({{0, 0, 0}});
  // The rim takes the indices 1 to 40. Forty steps of 0.157 make 6.28, just short of a full turn,
  // so the last rim vertex does not fall on the first.
  for (int k = 0; k < 40; ++k) {
    const float angle = static_cast<float>(k) * 0.157f;
    fan.vertices.push_back({{std::cos(angle), std::sin(angle), 0}});
  }
  // The upper centre gets index 1 + 40 = 41, the number used in the second triangle of each pair
  // below.
  fan.vertices.push_back({{0, 0, 1}});
  for (uint32_t k = 1; k <= 40; ++k) {
    // Closes the ring: k = 1 gives 2, k = 39 gives 40 and k = 40 gives 1.
    const uint32_t next = k % 40 + 1;
    fan.triangles.push_back({{0, k, next}});
    // Runs along the rim from next to k, against the direction of the triangle before it, so both
    // fans share the rim edge as neighbours on a closed surface do.
    fan.triangles.push_back({{next, k, 41}});
  }
  // A third sheet on two of the centre's pairs.
  fan.triangles.push_back({{0, 1, 2}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLib3MF lib;
    FakeMesh(lib);
    FakeVertices = c.vertices;
    FakeTriangles = c.triangles;
    // The file only supplies the package around the mesh, such as its object and build item;
    // vertices and triangles come from the vectors. Its unit scales both imports alike, so the
    // comparison is not disturbed.
    const TQGM_Mesh_3MFFile plain(Data + "inch_translated.3mf", &lib);
    // Appended at the end, so the triangle indices stay valid. No triangle uses it, and the equal
    // records below also demand that it leaves no node behind.
    FakeVertices.push_back({{5, 5, 5}});
    const TQGM_Mesh_3MFFile copied(Data + "inch_translated.3mf", &lib);
    // Counts the triangles with three different corners straight from the input, independently of
    // both builds.
    const auto kept =
        std::count_if(c.triangles.begin(), c.triangles.end(), [](const T3MFTriangle& t) {
          return t.Indices[0] != t.Indices[1] && t.Indices[1] != t.Indices[2] &&
                 t.Indices[2] != t.Indices[0];
        });
    // Without this, two builds that lost the same face would still agree with each other.
    EXPECT_EQ(plain.GetFaceCount(), kept);
    EXPECT_EQ(Records(plain), Records(copied));
    // The faked triangles carry no properties, but the part must have its information handler all
    // the same.
    EXPECT_NE(plain.GetInformationHandler(), nullptr);
  }

  // An index at the vertex count, in any corner, is refused as before.
  const std::vector<T3MFTriangle> outside[] = {{{{0, 1, 2}}, {{3, 1, 2}}},
                                                {{{0, 1, 2}}, {{0, 3, 2}}},
                                                {{{0, 1, 2}}, {{0, 1, 3}}},
                                                {{{3, 1, 2}}, {{0, 1, 2}}}};
  // Index 3 is tried in each corner of the second triangle and once in the very first triangle, so
  // the check may depend neither on the corner nor on an earlier good triangle.
  for (const std::vector<T3MFTriangle>& triangles : outside) {
    TLib3MF lib;
    FakeMesh(lib);
    FakeVertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    FakeTriangles = triangles;
    EXPECT_EQ(RaisedMessage([&] { TQGM_Mesh_3MFFile(Data + "inch_translated.3mf", &lib); }),
              "3mf error: invalid triangle index");
  }
}

TEST(QGM_Mesh_3MF, Textures) {
  struct Case {
    const char* name;
    void (*fake)(TLib3MF&);
    std::string error;
    // Compared only in the rows without an error.
    TTextureKind kind;
  };
  const Case cases[] = {
      {"as stored", [](TLib3MF&) {}, "", tkPNG},
      {"unknown content type",
       [](TLib3MF& lib) {
         // An unknown type does not refuse the file: the texture is still loaded and its stream is
         // marked tkUnknown.
         lib.texture2d_getcontenttype = [](T3MFHandle, int32_t* type) -> T3MFResult {
           *type = 0;
           return 0;
         };
       },
       "", tkUnknown},
      {"stream too large",
       [](TLib3MF& lib) {
         // 524288001 is 500 * 1024 * 1024 + 1. The texture's data stays as it is, so the stated
         // size alone has to bring about the refusal.
         lib.texture2d_getstreamsize = [](T3MFHandle, uint64_t* size) -> T3MFResult {
           *size = 524288001;
           return 0;
         };
       },
       "3mf error 0x80004005, the call failed: A003, error of the library's use (invalid stream size)", tkUnknown},
      {"path too long",
       [](TLib3MF& lib) {
         // Only the needed length is reported, 2048 + 1, and the buffer is left untouched. The
         // refusal must come from that length.
         lib.texture2d_getpathutf8 = [](T3MFHandle, char*, uint32_t, uint32_t* needed) -> T3MFResult {
           *needed = 2049;
           return 0;
         };
       },
       "3mf error 0x80004005, the call failed: A004, error of the library's use (invalid name length)", tkUnknown},
  };
  for (const Case& c : cases) {
    TLib3MF lib;
    c.fake(lib);
    std::unique_ptr<TQGM_Mesh_3MFFile> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = std::make_unique<TQGM_Mesh_3MFFile>(Data + "textured.3mf", &lib); }),
              c.error)
        << c.name;
    // In the rows with an error the pointer is null and must not be followed below.
    if (!c.error.empty()) continue;
    const auto* texCoords = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
    ASSERT_NE(texCoords, nullptr);
    TMeshTexCoordsRecord record{};
    ASSERT_TRUE(texCoords->GetFaceRecord(0, record));
    // The face record holds a number and not a pointer; the texture information turns that number
    // into the texture.
    const TQGM_MeshInformation_TexCoordTextureInfo* info = texCoords->FindTexture(record.TextureNumber);
    ASSERT_NE(info, nullptr) << c.name;
    ASSERT_NE(info->GetTextureStream(), nullptr);
    EXPECT_EQ(info->GetTextureStream()->GetKind(), c.kind) << c.name;
    std::vector<float> uv;
    for (const TVector2f& corner : record.UV) uv.insert(uv.end(), {corner.x, corner.y});
    // Exact comparison is possible because 0, 0.5 and 1 have exact float values. The list reads as
    // (0, 0), (1, 0) and (0.5, 1), one pair for each corner in order.
    EXPECT_EQ(uv, (std::vector<float>{0, 0, 1, 0, 0.5f, 1})) << c.name;
  }
}

// A package whose texture member states 4 GB unpacked from 28 packed bytes: lib3mf would reserve
// the 4 GB before unpacking. The sizes are stated twice, in the central directory (offset 1446 of
// the fixture's last record) and in the member's own header (offset 1111); each must fit the
// packed data, up to deflate's ratio, and the packed data the file.
TEST(QGM_Mesh_3MF, MembersStatingMoreThanTheirDataHoldsAreRefused) {
  const std::string fixture = Data + "oversized_texture_member.3mf";
  std::ifstream in(fixture, std::ios::binary);
  // The extra parentheses round the first iterator keep the line from being read as the
  // declaration of a function.
  const std::string package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The offsets below are absolute positions in this one fixture. If it is ever rebuilt they have
  // to be found again, and this check stops the test before it patches the wrong bytes.
  ASSERT_EQ(package.size(), 1534u);
  // Returns a changed copy and leaves the package alone. The packed size is altered in the
  // directory only; the member's own header keeps what the fixture states there.
  const auto patched = [&](size_t central, size_t local, size_t centralPacked = 28) {
    std::string bytes = package;
    // ZIP stores these sizes as 32 bits with the lowest byte first, so 1535, or 0x5FF, becomes FF
    // 05 00 00. In the directory record the packed size lies at 20 and the unpacked at 24; in the
    // member's header the unpacked size lies at 22.
    for (int i = 0; i < 4; ++i) {
      bytes[1446 + 24 + i] = static_cast<char>((central >> (8 * i)) & 0xFF);
      bytes[1111 + 22 + i] = static_cast<char>((local >> (8 * i)) & 0xFF);
      bytes[1446 + 20 + i] = static_cast<char>((centralPacked >> (8 * i)) & 0xFF);
    }
    return bytes;
  };
  const std::string member = "3D/Textures/skin.png";
  const struct {
    const char* name;
    std::string bytes;
    // The name of the first member found to overstate its size, or empty when there is none. The
    // rows stand in pairs on either side of a limit: (28 + 1) * DeflateMaxRatio passes and one
    // byte more does not, and packed data of 1534 bytes, the length of the file, passes while 1535
    // does not.
    std::string oversized;
  } cases[] = {
      {"as found by the fuzzer", package, member},
      {"the true size in both places", patched(26, 26), ""},
      {"deflate's ratio exactly", patched((28 + 1) * DeflateMaxRatio, 26), ""},
      {"one byte past it in the directory", patched((28 + 1) * DeflateMaxRatio + 1, 26), member},
      {"one byte past it in the member's header", patched(26, (28 + 1) * DeflateMaxRatio + 1), member},
      {"packed data as long as the file", patched(26, 26, 1534), ""},
      {"packed data a byte longer than the file", patched(26, 26, 1535), member},
  };
  // One name serves all rows; each row truncates the file and writes it anew.
  const std::string file = std::filesystem::temp_directory_path() / "korvane_oversized_member.3mf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The unnamed stream closes at the end of this statement, so the bytes are on disc before the
    // next line opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(FindOversizedZipMember(file), c.oversized);
  }
  // The same check seen from the import: the constructor raises and names the member.
  EXPECT_EQ(RaisedMessage([&] { TQGM_Mesh_3MFFile mesh(fixture); }),
            "3mf error: the package member \"3D/Textures/skin.png\" states more bytes than its data holds");
  // Ordinary packages must not be caught by the limits.
  for (const char* name : {"components_translated.3mf", "textured.3mf", "two_coloured_triangles.3mf"}) {
    EXPECT_EQ(FindOversizedZipMember(Data + name), "") << name;
  }
  // A file that cannot be opened gives the same empty answer as a sound package, so an empty
  // answer does not prove that the file exists.
  EXPECT_EQ(FindOversizedZipMember(Data + "no such file.3mf"), "");
  std::filesystem::remove(file);
}

TEST(QGM_Mesh_3MF, ExceptionText) {
  const struct {
    int32_t result;
    // Printed with at least four hexadecimal digits: 0x8 becomes 0008, while 0x12345 keeps its
    // five. The words after it name the range the code falls in, such as 0x2001 for the core
    // framework, and a code outside the known ranges reads as an unknown error.
    int32_t code;
    const char* text;
    const char* message;
  } cases[] = {
      {static_cast<int32_t>(0x80004005), 0xA003, "invalid stream size",
       "3mf error 0x80004005, the call failed: A003, error of the library's use (invalid stream size)"},
      {1, 0x8, "x", "3mf error 0x00000001, unknown result: 0008, user interaction (x)"},
      {static_cast<int32_t>(0x80BB), 0x12345, "y", "3mf error 0x000080BB, unknown result: 12345, unknown error (y)"},
      {static_cast<int32_t>(0x80004001), 0x1000, "a", "3mf error 0x80004001, not implemented: 1000, general error (a)"},
      {static_cast<int32_t>(0x80004003), 0x2001, "b",
       "3mf error 0x80004003, invalid pointer: 2001, error of the core framework (b)"},
      {static_cast<int32_t>(0x8007000E), 0x8002, "c", "3mf error 0x8007000E, out of memory: 8002, error in the model (c)"},
      {static_cast<int32_t>(0x80070057), 0x9003, "d", "3mf error 0x80070057, invalid argument: 9003, error in the XML (d)"},
      {static_cast<int32_t>(0x80070058), 0x3004, "e", "3mf error 0x80070058, unknown result: 3004, unknown error (e)"},
  };
  // Turning the expected text into a std::string makes this compare the characters and not two
  // pointers.
  for (const auto& c : cases) EXPECT_EQ(E3MFException(c.result, c.code, c.text).what(), std::string(c.message));
  TLib3MF lib;
  // Leaves the message null, for which CheckResult has to put in "unknown error" instead of
  // reading through the pointer.
  lib.getlasterror = [](T3MFHandle, uint32_t* code, const char** message) -> T3MFResult {
    *code = 0x42;
    *message = nullptr;
    return 0;
  };
  EXPECT_EQ(RaisedMessage([&] { lib.CheckResult(static_cast<int32_t>(0x80004005), nullptr); }),
            "3mf error 0x80004005, the call failed: 0042, user interaction (unknown error)");
}

}  // namespace

namespace {

// A package written into a file of a fresh folder, removed again with it.
class TPackageFile {
public:
  // mkdtemp replaces the six X in place, so the template has to be a writable array. Folder copies
  // the result before that array goes out of scope.
  TPackageFile() {
    char folder[] = "/tmp/korvane_3mf_XXXXXX";
    Folder = mkdtemp(folder);
    Path = Folder + "/part.3mf";
  }
  // Takes the package along with the folder, so Path must be read while the object lives. Copying
  // the object would let the first copy to go remove the folder of the other.
  ~TPackageFile() { std::filesystem::remove_all(Folder); }
  void Save(const TMemoryStream& stream) const {
    // The unnamed stream closes with this statement, so the file is complete when Save returns.
    // The cast is needed to call GetSize on a const stream.
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<std::streamsize>(
                                                                        const_cast<TMemoryStream&>(stream).GetSize()));
  }
  std::string Folder;
  std::string Path;
};

TQGM_TextureStream* Image(TTextureKind kind, const std::string& bytes) {
  TMemoryStream data;
  data.WriteString(bytes);
  // Writing leaves the position behind the last byte, so it is put back to the start before the
  // stream is handed on.
  data.SetPosition(0);
  return TQGM_TextureStreamManager::AddTextureStream(data, kind, "skin");
}

// Two unit triangles, coloured and textured as asked.
std::unique_ptr<TQGM_BasicMesh> TwoTriangles(bool coloured, TQGM_TextureStream* image) {
  // The triangles are the two halves of a unit square at z 0. Both extras are optional, and a null
  // image leaves the mesh without texture coordinates.
  auto mesh = advtest::MakeSoup({{TVector3f{0, 0, 0}, TVector3f{1, 0, 0}, TVector3f{0, 1, 0}},
                                 {TVector3f{1, 0, 0}, TVector3f{1, 1, 0}, TVector3f{0, 1, 0}}});
  if (coloured) {
    auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(2);
    // Face 0 has three different colours and face 1 two equal ones. The top byte is 0 throughout,
    // which matters when the colours are read back.
    const uint32_t values[2][3] = {{0x000000FF, 0x0000FF00, 0x00FF0000}, {0x00102030, 0x00102030, 0x00405060}};
    for (int f = 0; f < 2; ++f) {
      for (int k = 0; k < 3; ++k) colours->GetRecord(f)->Colours[k] = values[f][k];
    }
    mesh->AddInformation(std::move(colours));
  }
  if (image != nullptr) {
    auto texCoords = std::make_unique<TQGM_MeshInformation_TexCoords>(2);
    texCoords->AddTexture()->SetTextureStream(image);
    for (int f = 0; f < 2; ++f) {
      // Number 1 refers to the texture added just above, the first of this mesh. The last
      // coordinate is the face's own index, 0 or 1, so swapped records can be told apart.
      TMeshTexCoordsRecord record{1, {{0.25f, 0.5f}, {1, 0}, {0, static_cast<float>(f)}}};
      texCoords->SetFaceRecord(f, record);
    }
    mesh->AddInformation(std::move(texCoords));
  }
  return mesh;
}

TEST(QGM_MeshWriter_3MF, WriteThenReadBack) {
  // Behind the PNG signature stands plain text, so the round trip works only if the bytes are
  // carried along without being decoded as a picture.
  TQGM_TextureStream* png = Image(tkPNG, "\x89PNG\r\n\x1a\nround trip");
  // The cases keep a pointer to this matrix, so it has to outlive the loop.
  const TMMatrix shift = TMMatrix::CreateTranslationXYZ(0, 0, 3);
  struct Case {
    const char* name;
    bool coloured;
    TQGM_TextureStream* image;
    const TMMatrix* matrix;
  };
  for (const Case& c : {Case{"plain", false, nullptr, nullptr}, Case{"placed", false, nullptr, &shift},
                        Case{"coloured", true, nullptr, nullptr}, Case{"textured", false, png, nullptr}}) {
    const auto mesh = TwoTriangles(c.coloured, c.image);
    TPackageFile file;
    TMemoryStream stream;
    {
      // The inner block ends the writer's life before the stream is saved.
      TQGM_MeshWriter_3MF writer(stream, false, false, "part.3mf", file.Folder);
      writer.WriteHeader();
      writer.WriteMesh(*mesh, c.matrix, nullptr);
      // Writing the mesh a second time gives four faces, where faces 2 and 3 repeat 0 and 1. The
      // checks below find the original of face f at f % 2.
      writer.WriteMesh(*mesh, c.matrix, nullptr);
      writer.WriteFooter(nullptr);
      writer.finish();
    }
    file.Save(stream);
    const TQGM_Mesh_3MFFile back(file.Path);
    ASSERT_EQ(back.GetFaceCount(), 4) << c.name;
    std::vector<std::string> expected = Corners(*mesh);
    if (c.matrix != nullptr) {
      // The corners lie at z 0, so their text ends in a single "0", and the shift by 3 turns "1 0
      // 0" into "1 0 3".
      for (std::string& corner : expected) corner = corner.substr(0, corner.size() - 1) + "3";
    }
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    // The second half was appended after the first, so the list must be sorted again to match the
    // order Corners gives.
    std::sort(twice.begin(), twice.end());
    EXPECT_EQ(Corners(back), twice) << c.name;
    const auto* colours = back.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    EXPECT_EQ(colours != nullptr, c.coloured) << c.name;
    if (colours != nullptr) {
      const auto* original = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
      for (int32_t f = 0; f < 4; ++f) {
        for (int k = 0; k < 3; ++k) {
          // The colours went out with a top byte of 0 and come back opaque: 0x00102030 returns as
          // 0xFF102030.
          EXPECT_EQ(colours->GetRecord(f)->Colours[k], original->GetRecord(f % 2)->Colours[k] | 0xFF000000u)
              << c.name << f << k;
        }
      }
    }
    const auto* texCoords = back.GetInformationOf<TQGM_MeshInformation_TexCoords>();
    EXPECT_EQ(texCoords != nullptr, c.image != nullptr) << c.name;
    if (texCoords != nullptr) {
      for (int32_t f = 0; f < 4; ++f) {
        TMeshTexCoordsRecord record{};
        ASSERT_TRUE(texCoords->GetFaceRecord(f, record));
        const auto* info = texCoords->FindTexture(record.TextureNumber);
        ASSERT_NE(info, nullptr);
        // The very same stream object is expected and not just equal bytes: the image read back
        // must resolve to the one registered before writing.
        EXPECT_EQ(info->GetTextureStream(), png) << f;
        EXPECT_EQ(record.UV[2].y, static_cast<float>(f % 2));
      }
    }
  }
}

// The import's progress goes from 0 to 100 over the reading, in many steps: the library's
// reading of the package, then the build items. The library is asked to go on each time.
TEST(QGM_Mesh_3MF, ProgressRunsFromZeroToAHundred) {
  // A large part written four times, so that reading takes long enough to report many steps.
  const auto strip = testmeshes::BuildStrip(60000);
  TPackageFile file;
  TMemoryStream stream;
  {
    TQGM_MeshWriter_3MF writer(stream, false, false, "part.3mf", file.Folder);
    writer.WriteHeader();
    for (int item = 0; item < 4; ++item) writer.WriteMesh(*strip, nullptr, nullptr);
    writer.WriteFooter(nullptr);
    writer.finish();
  }
  file.Save(stream);
  std::vector<int32_t> percents;
  // The callback writes into the list by reference, so the list is declared first and outlives the
  // handler.
  TProgressHandler progress([&percents](int32_t percent, const std::string&) {
    percents.push_back(percent);
  });
  // Drops whatever was reported while the handler was set up, so the first entry below belongs to
  // the import.
  percents.clear();
  const TQGM_Mesh_3MFFile mesh(file.Path, nullptr, &progress);
  EXPECT_EQ(advtest::LiveFaceCount(mesh), 4 * 60000);
  // Stops the test here, since front and back must not be called on an empty list.
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  // Equal neighbours are allowed; only a step back is a failure.
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]) << i;
  std::vector<int32_t> steps = percents;
  // unique removes neighbouring repeats only, which is enough in a list that never falls. What
  // remains are the distinct percentages.
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  EXPECT_GE(steps.size(), 10u);
}

TEST(QGM_MeshWriter_3MF, DuplicateEdgesAreSplitOnTheWayOut) {
  // Three faces on one node pair, each with its own edge: the second and third edges are split
  // at 1/3 and 2/3 of the way, so the package holds five faces.
  TQGM_BasicMesh mesh;
  advtest::AddThreeFacesOnOneNodePair(mesh);
  TPackageFile file;
  TMemoryStream stream;
  {
    TQGM_MeshWriter_3MF writer(stream, false, false, "part.3mf", file.Folder);
    writer.WriteHeader();
    writer.WriteMesh(mesh, nullptr, nullptr);
    writer.WriteFooter(nullptr);
    writer.finish();
  }
  file.Save(stream);
  const TQGM_Mesh_3MFFile back(file.Path);
  // One face stays whole and two are cut in half: 1 + 2 + 2 = 5.
  EXPECT_EQ(back.GetFaceCount(), 5);
  const std::vector<std::string> expected = {
      "0 0 0", "0 0 0", "0 0 0", "1 -1 0", "1 -1 0", "1 0 0", "1 0 0", "1 0 1", "1 0 1",
      "1 1 0", "2 0 0", "2 0 0", "3 0 0", "3 0 0", "3 0 0"};
  // The shared pair runs from "0 0 0" to "3 0 0", so the cuts lie at "1 0 0" and "2 0 0". Each cut
  // point belongs to both halves of its face and appears twice, as do the far corners "1 -1 0" and
  // "1 0 1" of the cut faces.
  EXPECT_EQ(Corners(back), expected);
  EXPECT_EQ(mesh.GetFaceCount(), 3);  // the written mesh is left as it was
}

TEST(QGM_MeshWriter_3MF, TextureTypesAndNames) {
  TQGM_TextureStream* tga = Image(tkTGA, "tga bytes");
  const auto mesh = TwoTriangles(false, tga);
  TMemoryStream stream;
  TQGM_MeshWriter_3MF writer(stream, false, false, "part.3mf", "");
  // The refusal comes from WriteMesh itself, before any footer is written.
  EXPECT_EQ(RaisedMessage([&] { writer.WriteMesh(*mesh, nullptr, nullptr); }),
            "3mf error 0x80004005, the call failed: A006, error of the library's use (Invalid texture type)");
}

// What the writer hands the library for the object's name, the build item's transform and the
// added textures, caught on the way.
struct TCaught {
  // The lists grow for as long as the program runs, so the exact comparisons in the test below
  // hold only while no other test adds to them.
  static inline std::vector<std::string> Names;
  static inline std::vector<T3MFTransform> Transforms;
  static inline std::vector<std::string> TexturePaths;
  // Points at a local variable of the test and may be followed only while that test runs.
  static inline TLib3MF* Real;
};

TEST(QGM_MeshWriter_3MF, NamesTransformsAndTexturesPerMesh) {
  TLib3MF real;
  TLib3MF lib;
  // Two tables are needed: a replacement that called its own entry in lib would call itself
  // without end, so it goes through the untouched table instead.
  TCaught::Real = &real;
  lib.object_setnameutf8 = [](T3MFHandle object, const char* name) -> T3MFResult {
    TCaught::Names.push_back(name);
    return TCaught::Real->object_setnameutf8(object, name);
  };
  lib.model_addbuilditem = [](T3MFHandle model, T3MFHandle object, const T3MFTransform* transform,
                              T3MFHandle* item) -> T3MFResult {
    // Keeps a copy of the transform and not the pointer, then passes the call on so that the
    // writer gets a real build item.
    TCaught::Transforms.push_back(*transform);
    return TCaught::Real->model_addbuilditem(model, object, transform, item);
  };
  lib.model_addtexture2dutf8 = [](T3MFHandle model, const char* path, T3MFHandle* texture) -> T3MFResult {
    TCaught::TexturePaths.push_back(path);
    return TCaught::Real->model_addtexture2dutf8(model, path, texture);
  };
  TQGM_TextureStream* png = Image(tkPNG, "\x89PNG\r\n\x1a\nnames");
  const auto mesh = TwoTriangles(false, png);
  TMemoryStream stream;
  TQGM_MeshWriter_3MF writer(stream, false, false, "part.3mf", "", &lib);
  writer.WriteMesh(*mesh, nullptr, nullptr);
  writer.WriteMesh(*mesh, nullptr, nullptr);
  writer.WriteFooter(nullptr);
  EXPECT_EQ(TCaught::Names, (std::vector<std::string>{"part.3mf", "part.3mf"}));
  ASSERT_EQ(TCaught::Transforms.size(), 2u);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      // With no matrix given, the identity is expected: ones where row equals column, zeros
      // elsewhere, including the whole fourth column.
      EXPECT_EQ(TCaught::Transforms[0].Fields[row][column], row == column ? 1.0f : 0.0f);
    }
  }
  // The path is built from the stream's UUID in lower case and from an ending that fits its kind.
  std::string uuid = png->GetUUID().ToString();
  std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Once per mesh: the second object adds the same image again, under the same path.
  EXPECT_EQ(TCaught::TexturePaths,
            (std::vector<std::string>{"/3D/Textures/" + uuid + ".png", "/3D/Textures/" + uuid + ".png"}));
}

}  // namespace
