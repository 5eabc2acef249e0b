/*
 * Tests the 3DS mesh reader and writer: files are made or found, read back, and their faces,
 * nodes, colours and texture coordinates compared with expected figures. The files come from
 * lib3ds itself through MakeFile, from chunks put together byte by byte through TCraftedFile, from
 * the writer, and from the assimp sample models. Crafted files carry lengths and counts that do
 * not agree, and go both to the chunk walk, CheckedLib3DSChunks, and to the whole reader. Refusals
 * are compared as message text, where an empty text means that nothing was raised; the name
 * "t.3ds" in them is the one Read passes. The tests on sample models stop early where the models
 * are not installed.
 */
#include "meshformats/QGM_Mesh_3DS.h"
#include "meshformats/QGM_MeshWriter_3DS.h"

#include "foundation/KorvaneException.h"
#include "foundation/Matrix.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureSource.h"
#include "meshformats/Lib3DS.h"
#include "meshformats/Lib3DSChunks.h"
#include "tests/RaisedMessage.h"
#include "tests/common/MissingTool.h"
#include "tests/common/PeerReaders.h"
#include "tests/mesh/AdvancedMeshTestUtil.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace advtest;

// Kept mapped until the leak check at exit, so that its leaks on truncated files are told
// apart by the library's name.
const void* const KeepLib3DSMapped = dlopen(TLib3DS::FileName, RTLD_NOW | RTLD_NODELETE);

// A library file built in the test and saved into memory, as a 3DS file in its bytes.
struct TLibMeshLayout {
  // 6 gives 14 points and 12 triangles, 50 gives 102 points and 100 triangles.
  int facesX;  // a strip of 2·facesX triangles over a (facesX+1) x 2 grid of points
  // Height of the whole strip. Strips start at x 0, so two of them at one height overlap, while
  // different heights keep their points apart.
  float z;
  // 0 writes no texel list. A positive count below the number of points makes a mesh whose texels
  // do not cover its points.
  int texels;  // -1: as many as points
  // Written into each face of the strip. The name need not belong to a material in the file: faces
  // may name one that was never added.
  const char* material;
};

// Builds one lib3ds mesh per layout, lets edit change the finished file in memory, then has the
// library write it. An edit can therefore plant values that the layouts cannot express, such as a
// corner index past the points, or add materials.
std::string MakeFile(const std::vector<TLibMeshLayout>& meshes,
                     const std::function<void(TLib3DS&, Lib3dsFile*)>& edit = nullptr) {
  TLib3DS& lib = GetLib3DS();
  TLib3dsFilePtr file(lib.file_new(), {&lib});
  int n = 0;
  for (const TLibMeshLayout& layout : meshes) {
    // The names m1, m2 and so on keep the meshes in the order of the layouts, since lib3ds sorts
    // its mesh list by name. That holds up to nine meshes; m10 would sort before m2.
    char name[16];
    std::snprintf(name, sizeof name, "m%d", ++n);
    Lib3dsMesh* mesh = lib.mesh_new(name);
    // Two points per column and one column more than quads: facesX 2 gives 6 points, numbered 0 to
    // 5.
    const Lib3dsDword points = 2 * static_cast<Lib3dsDword>(layout.facesX + 1);
    lib.mesh_new_point_list(mesh, points);
    lib.mesh_new_face_list(mesh, 2 * static_cast<Lib3dsDword>(layout.facesX));
    const Lib3dsDword texels = layout.texels < 0 ? points : static_cast<Lib3dsDword>(layout.texels);
    // Without this call the mesh has no texel list at all, so the loop below must not touch
    // texelL; its test i < texels sees to that when texels is 0.
    if (texels > 0) lib.mesh_new_texel_list(mesh, texels);
    for (Lib3dsDword i = 0; i < points; ++i) {
      // Even points lie at y 0 and odd ones at y 1, both at x = i / 2 in whole numbers: point 5 is
      // at (2, 1).
      mesh->pointL[i].pos[0] = static_cast<float>(i / 2);
      mesh->pointL[i].pos[1] = static_cast<float>(i % 2);
      mesh->pointL[i].pos[2] = layout.z;
      if (i < texels) {
        // u tells the points apart, so a test can see which point a corner took its texel from:
        // point 3 carries 0.03.
        mesh->texelL[i][0] = static_cast<float>(i) / 100.0f;
        mesh->texelL[i][1] = 0.5f;
      }
    }
    for (int q = 0; q < layout.facesX; ++q) {
      // a is the lower left point of quad q. For q = 1 it is 2, and the two triangles are (2, 4,
      // 3) and (3, 4, 5), both counter-clockwise seen from +z.
      const Lib3dsWord a = static_cast<Lib3dsWord>(2 * q);
      const Lib3dsWord corners[2][3] = {{a, static_cast<Lib3dsWord>(a + 2),
                                         static_cast<Lib3dsWord>(a + 1)},
                                        {static_cast<Lib3dsWord>(a + 1),
                                         static_cast<Lib3dsWord>(a + 2),
                                         static_cast<Lib3dsWord>(a + 3)}};
      for (int t = 0; t < 2; ++t) {
        Lib3dsFace& face = mesh->faceL[2 * q + t];
        std::memcpy(face.points, corners[t], sizeof face.points);
        // Cuts a name too long for the field and still ends it with a zero.
        std::snprintf(face.material, sizeof face.material, "%s", layout.material);
      }
    }
    // From here the file owns the mesh and releases it with itself, so nothing else may free it.
    lib.file_insert_mesh(file.get(), mesh);
  }
  // Runs after the meshes are in the file, so an edit reaches them through file->meshes, and
  // before the write, so its changes end up in the bytes.
  if (edit) edit(lib, file.get());
  TMemoryStream stream;
  TLib3dsIoPtr io = NewLib3dsStreamIo(lib, stream);
  // An EXPECT and not an ASSERT, because ASSERT returns without a value and cannot stand in a
  // function that returns a string.
  EXPECT_TRUE(lib.file_write(file.get(), io.get()));
  return stream.ToString();
}

// The file frees its materials with free().
void AddMaterial(TLib3DS& lib, Lib3dsFile* file, const char* name, const char* map,
                 float ambient, float diffuse) {
  // calloc leaves the fields not set below at zero, among them the fourth component of both
  // colours.
  auto* material = static_cast<Lib3dsMaterial*>(std::calloc(1, sizeof(Lib3dsMaterial)));
  std::snprintf(material->name, sizeof material->name, "%s", name);
  std::snprintf(material->texture1_map.name, sizeof material->texture1_map.name, "%s", map);
  for (int i = 0; i < 3; ++i) {
    material->ambient[i] = ambient;
    material->diffuse[i] = diffuse;
  }
  lib.file_insert_material(file, material);
}

// Loads bytes from memory. The name "t.3ds" reaches the reader only for its messages, so no file
// of that name has to exist.
std::unique_ptr<TQGM_Mesh_3DSFile> Read(const std::string& bytes,
                                        TQGM_TextureDataSource* source = nullptr) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end; without the rewind the reader would find no bytes.
  stream.SetPosition(0);
  return std::make_unique<TQGM_Mesh_3DSFile>(stream, "t.3ds", source);
}


// Files written byte by byte: a chunk is its id, its length with the six header bytes, then
// its body.
std::string LittleEndianBytes(uint64_t value, int bytes) {
  // The cast keeps the low byte of each shifted value, lowest first: 0x4110 in 2 bytes becomes 10
  // 41. Higher bytes than asked for are dropped.
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i));
  return text;
}
std::string Word(uint64_t value) { return LittleEndianBytes(value, 2); }
// The length counts the header too, so an empty body gives 6. A body may itself be a row of
// chunks, which is how the tests nest them.
std::string Chunk(uint16_t id, const std::string& body) {
  return Word(id) + LittleEndianBytes(body.size() + 6, 4) + body;
}
// A chunk claiming a length of its own.
std::string ChunkOfLength(uint16_t id, uint32_t length, const std::string& body) {
  return Word(id) + LittleEndianBytes(length, 4) + body;
}
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }
// The zero is added as a string of one character, because appending the literal "\0" would add
// nothing.
std::string Name(const std::string& name) { return name + std::string(1, '\0'); }
std::string Floats(std::initializer_list<float> values) {
  std::string text;
  for (const float value : values) {
    // Copies the bit pattern through an integer, so the bytes come out lowest first whatever the
    // byte order of the machine.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    text += LittleEndianBytes(bits, 4);
  }
  return text;
}
// n points along x, and the faces (a, a+1, a+2) of each given a.
std::string PointArray(int n) {
  // A count word, then 12 bytes a point: 4 points make a body of 50 bytes and a chunk of 56.
  std::string body = Word(static_cast<uint64_t>(n));
  // With y = i * i no three different points lie on one line, so the faces built on them have an
  // area and are not dropped as degenerate.
  for (int i = 0; i < n; ++i) body += Floats({static_cast<float>(i), static_cast<float>(i * i), 0});
  return Chunk(0x4110, body);
}
// Returns the body without a header, so that a material group can be appended inside the same face
// chunk, where groups belong. A record is four words: three corners and the flags, here 0. {0, 1}
// gives the faces (0, 1, 2) and (1, 2, 3).
std::string FaceRecords(std::initializer_list<int> firsts) {
  std::string body = Word(firsts.size());
  for (const int a : firsts) body += Word(a) + Word(a + 1) + Word(a + 2) + Word(0);
  return body;
}
// The numbers listed are positions in the mesh's face array, counted from 0, so in a mesh of two
// faces 1 is the last that exists.
std::string MaterialGroup(const std::string& name, std::initializer_list<int> faces) {
  std::string body = Name(name) + Word(faces.size());
  for (const int face : faces) body += Word(face);
  return Chunk(0x4130, body);
}
// A colour is a chunk in a chunk: id says which colour of the material it is, the inner 0x0011
// that it is given as three bytes.
std::string Colour(uint16_t id, uint8_t red, uint8_t green, uint8_t blue) {
  return Chunk(id, Chunk(0x0011, {static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue)}));
}

// One material "red" and one mesh "tri" of two red faces over four points; each part can be
// replaced to show one fault.
struct TCraftedFile {
  std::string material = Chunk(0xA000, Name("red")) + Colour(0xA010, 255, 0, 0) +
                         Colour(0xA020, 255, 0, 0);
  std::string points = PointArray(4);
  // The second face needs point 3, the last of the four, so an array of three points is already
  // too short for it.
  std::string faces = Chunk(0x4120, FaceRecords({0, 1}) + MaterialGroup("red", {0, 1}));
  // Lands between the points and the faces, so a chunk here with too great a length swallows the
  // faces.
  std::string meshExtra;
  std::string objectName = Name("tri");
  std::string dataExtra;
  // Follows the mesh's parents. Left empty, the end of the mesh is also the end of the file, and a
  // chunk running over it looks like a file cut short; filled, the same chunk runs into bytes that
  // belong to something else.
  std::string fileExtra;
  uint16_t top = 0x4D4D;

  // Nests the parts from the inside out, so the lengths around a changed part always fit it and
  // the change is the only thing out of order. With 0x3D3D on top the data chunk is the file
  // itself and must not be wrapped a second time.
  std::string Bytes() const {
    const std::string mesh = Chunk(0x4100, points + meshExtra + faces);
    const std::string data = Chunk(0xAFFF, material) + Chunk(0x4000, objectName + mesh) + dataExtra;
    return Chunk(top, Chunk(0x0002, LittleEndianBytes(3, 4)) +
                          (top == 0x3D3D ? data : Chunk(0x3D3D, data)) + fileExtra);
  }
};

}  // namespace

TEST(QGM_Mesh_3DS, MeshesBecomeOneWithMergedVertices) {
  // Strips of 6 and 50 quads: 12 and 100 faces; the second shares its first column of points
  // with the first when both lie at z 0.
  const struct {
    // 5 keeps the strips apart, giving 14 + 102 nodes. At 0 the first strip's points, x 0 to 6,
    // coincide with points of the second, x 0 to 50, and 102 remain.
    float secondZ;
    int32_t nodes;
  } cases[] = {{5.0f, 14 + 102}, {0.0f, 102}};
  for (const auto& c : cases) {
    const auto mesh = Read(MakeFile({{6, 0.0f, 0, ""}, {50, c.secondZ, 0, ""}}));
    // 12 + 100 in both cases: merging points drops no face, not even where the two strips cover
    // each other.
    EXPECT_EQ(mesh->GetFaceCount(), 112);
    EXPECT_EQ(mesh->GetNodeCount(), c.nodes) << c.secondZ;
    EXPECT_EQ(mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>(), nullptr);
    EXPECT_EQ(mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>(), nullptr);
  }
}

TEST(QGM_Mesh_3DS, BadFilesRaise) {
  const std::string pointPastEnd = MakeFile({{2, 0.0f, 0, ""}}, [](TLib3DS&, Lib3dsFile* file) {
    // The strip has 6 points and 4 faces, so this corner becomes 6, one past the last index 5.
    file->meshes->faceL[3].points[2] = static_cast<Lib3dsWord>(file->meshes->points);
  });
  const std::string lastPoint = MakeFile({{2, 0.0f, 0, ""}}, [](TLib3DS&, Lib3dsFile* file) {
    // The highest index allowed, 5, as the counterpart that must load.
    file->meshes->faceL[3].points[2] = static_cast<Lib3dsWord>(file->meshes->points - 1);
  });
  EXPECT_EQ(RaisedMessage([&] { Read(pointPastEnd); }), "invalid point index!");
  EXPECT_EQ(RaisedMessage([&] { Read(lastPoint); }), "");
  // A file that yields no face is no part.
  const std::string allDegenerate = MakeFile({{1, 0.0f, 0, ""}}, [](TLib3DS&, Lib3dsFile* file) {
    // Two equal corners leave a triangle without area. Both faces get them, so the mesh keeps its
    // points but yields no face.
    for (int f = 0; f < 2; ++f) file->meshes->faceL[f].points[1] = file->meshes->faceL[f].points[0];
  });
  EXPECT_EQ(RaisedMessage([&] { Read(MakeFile({})); }), "no faces in 3DS File: t.3ds");
  EXPECT_EQ(RaisedMessage([&] { Read(allDegenerate); }), "no faces in 3DS File: t.3ds");
  EXPECT_EQ(RaisedMessage([&] { Read("not a 3ds file at all"); }), "invalid 3DS File: t.3ds");
  // A path that cannot be opened gives the same message as bad contents, with the path as the
  // name.
  EXPECT_EQ(RaisedMessage([] { TQGM_Mesh_3DSFile("/nonexistent/x.3ds", nullptr, nullptr); }),
            "invalid 3DS File: /nonexistent/x.3ds");
}

TEST(QGM_Mesh_3DS, CraftedChunksRaiseBeforeTheLibraryReadsThem) {
  const std::string invalid = "invalid 3DS File: t.3ds";
  const std::string badIndex = "invalid point index!";
  // Starts from a new TCraftedFile for each case, so a change never carries over into the next
  // one.
  const auto with = [](const std::function<void(TCraftedFile&)>& change) {
    TCraftedFile file;
    change(file);
    return file.Bytes();
  };
  // Ends with the material group, 16 bytes. Cutting 18 therefore takes the group and the flags of
  // the second face, leaving 16 of the 18 bytes that the count and two records need.
  const std::string whole = TCraftedFile().Bytes();
  // Chunks the reader does not need, after the mesh: its parents end before the file does.
  const std::string keyframer =
      Chunk(0xB000, Chunk(0xB002, ChunkOfLength(0xB010, 0, "")) + "\xFF\xFF\xFF");
  // The keyframer holds a chunk of length 0 and three loose bytes, either of which would be
  // refused if the walk went inside. That this file loads shows that it steps over the chunk by
  // its length.
  const std::string withKeyframer = with([&](TCraftedFile& f) { f.fileExtra = keyframer; });
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;  // empty: loads with the faces below
    // Compared when Read returns a mesh. 0 beside an empty message means that the walk lets the
    // file through and the reader then finds no face in it.
    int32_t faces;
  } cases[] = {
      {"as made", whole, "", 2},
      {"the top chunk as a material library", with([](TCraftedFile& f) { f.top = 0x3DAA; }), "", 2},
      {"the data chunk alone", with([](TCraftedFile& f) { f.top = 0x3D3D; }), "", 2},
      {"the top chunk as a project", with([](TCraftedFile& f) { f.top = 0xC23D; }), "", 2},
      {"another top chunk", with([](TCraftedFile& f) { f.top = 0x4D4C; }), invalid, 0},
      {"fewer bytes than a header", "MM\x05", invalid, 0},
      {"unread chunks are never looked into", withKeyframer, "", 2},
      // lib3ds loops for ever on a chunk that does not move on.
      {"a chunk of length 0", with([](TCraftedFile& f) { f.dataExtra = ChunkOfLength(0x0100, 0, ""); }),
       invalid, 0},
      {"a chunk of length 5", with([](TCraftedFile& f) { f.dataExtra = ChunkOfLength(0x0100, 5, ""); }),
       invalid, 0},
      {"a chunk running past its parent",
       with([&](TCraftedFile& f) {
         // The claimed 400 bytes are more than the rest of the mesh. With the keyframer behind it
         // the mesh does not end with the file, so this is no file cut short and is refused.
         f.meshExtra = ChunkOfLength(0x4111, 400, "");
         f.fileExtra = keyframer;
       }),
       invalid, 0},
      {"the same at the end of the file, as if cut short, runs over the faces",
       with([&](TCraftedFile& f) { f.meshExtra = ChunkOfLength(0x4111, 400, ""); }), "", 0},
      {"bytes too few for a header inside the file",
       with([&](TCraftedFile& f) {
         // Appending a literal stops at its first zero, so three bytes are added, 11 41 06: half a
         // header.
         f.faces += "\x11\x41\x06\x00\x00";
         f.fileExtra = keyframer;
       }),
       invalid, 0},
      {"the same at the end of the file", with([](TCraftedFile& f) { f.faces += "\x11\x41\x06\x00\x00"; }),
       "", 2},
      {"a file cut between two chunks", withKeyframer.substr(0, withKeyframer.size() - keyframer.size()),
       "", 2},
      {"a file cut in its face array", whole.substr(0, whole.size() - 18), badIndex, 0},
      {"a file cut in the mesh's name", whole.substr(0, whole.find("tri") + 2), invalid, 0},
      // The face corners against the points, both counts against the bytes they need.
      {"a corner at the last point", with([](TCraftedFile& f) { f.points = PointArray(4); }), "", 2},
      {"a corner at the point count", with([](TCraftedFile& f) { f.points = PointArray(3); }),
       badIndex, 0},
      {"a point array shorter than its count",
       with([](TCraftedFile& f) { f.points = Chunk(0x4110, Word(4) + std::string(47, '\0')); }),
       badIndex, 0},
      {"a point array without a count",
       with([](TCraftedFile& f) { f.points = Chunk(0x4110, "\x04"); }), badIndex, 0},
      {"no point array", with([](TCraftedFile& f) { f.points.clear(); }), badIndex, 0},
      {"a face array shorter than its count",
       with([](TCraftedFile& f) { f.faces = Chunk(0x4120, Word(3) + FaceRecords({0, 1}).substr(2)); }),
       badIndex, 0},
      {"the last of two point arrays counts",
       with([](TCraftedFile& f) { f.points = PointArray(4) + PointArray(3); }), badIndex, 0},
      {"face flags are no corner",
       with([](TCraftedFile& f) {
         // The fourth word of a record is the flags. Read as a corner, 0xFFFF would be far past
         // the four points.
         f.faces = Chunk(0x4120, Word(1) + Word(0) + Word(1) + Word(2) + Word(0xFFFF));
       }),
       "", 1},
      {"an earlier short point array is replaced",
       with([](TCraftedFile& f) { f.points = PointArray(3) + PointArray(4); }), "", 2},
      {"the last of two face arrays counts",
       with([](TCraftedFile& f) { f.faces = Chunk(0x4120, FaceRecords({0})) + f.faces; }), "", 2},
      // lib3ds copies a group's material name into each face it lists.
      {"a material group naming the last face",
       with([](TCraftedFile& f) { f.faces = Chunk(0x4120, FaceRecords({0, 1}) + MaterialGroup("red", {1})); }),
       "", 2},
      {"a material group naming a face past the faces",
       with([](TCraftedFile& f) { f.faces = Chunk(0x4120, FaceRecords({0, 1}) + MaterialGroup("red", {2})); }),
       invalid, 0},
      {"a material group shorter than its count",
       with([](TCraftedFile& f) {
         // The group claims two faces and lists one, so reading the second would run past the
         // chunk.
         f.faces = Chunk(0x4120, FaceRecords({0, 1}) + Chunk(0x4130, Name("red") + Word(2) + Word(0)));
       }),
       invalid, 0},
      {"a material group naming face 1 of a mesh of one face",
       with([](TCraftedFile& f) { f.faces = Chunk(0x4120, FaceRecords({0}) + MaterialGroup("red", {1})); }),
       invalid, 0},
      {"a material group of a mesh without faces is not read",
       with([](TCraftedFile& f) { f.faces = Chunk(0x4120, Word(0) + MaterialGroup("red", {7})); }), "", 0},
      // Names fill buffers of 64 bytes, their zero included.
      {"a name of 63 characters",
       with([](TCraftedFile& f) { f.objectName = Name(std::string(63, 'n')); }), "", 2},
      {"a name of 64 characters",
       with([](TCraftedFile& f) { f.objectName = Name(std::string(64, 'n')); }), invalid, 0},
      {"a material name without its zero",
       with([](TCraftedFile& f) { f.material = Chunk(0xA000, "red"); }), invalid, 0},
      {"a map name of 64 characters",
       with([](TCraftedFile& f) { f.material += Chunk(0xA200, Chunk(0xA300, Name(std::string(64, 'm')))); }),
       invalid, 0},
      {"a group's material name of 64 characters",
       with([](TCraftedFile& f) {
         // 64 letters and the zero make 65 bytes, one more than the buffer holds.
         f.faces = Chunk(0x4120, FaceRecords({0, 1}) + MaterialGroup(std::string(64, 'r'), {0}));
       }),
       invalid, 0},
      {"a texel array shorter than its count",
       with([](TCraftedFile& f) { f.meshExtra = Chunk(0x4140, Word(4) + Floats({0, 0, 0, 0, 0, 0, 0})); }),
       invalid, 0},
      {"a mesh matrix of 47 bytes",
       with([](TCraftedFile& f) {
         // A matrix is 12 floats, 48 bytes. Eleven floats and three bytes make 47, one short.
         f.meshExtra = Chunk(0x4160, Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}) + std::string(3, '\0'));
       }),
       invalid, 0},
      {"a colour of two bytes",
       with([](TCraftedFile& f) { f.material += Chunk(0xA010, Chunk(0x0011, "\x01\x02")); }), invalid, 0},
      {"a colour of two numbers",
       with([](TCraftedFile& f) { f.material += Chunk(0xA020, Chunk(0x0010, Floats({1, 1}))); }), invalid, 0},
  };
  for (const Case& c : cases) {
    // Our own walk refuses the file before lib3ds reads it, not the reader's checks afterwards.
    EXPECT_EQ(RaisedMessage([&] { CheckedLib3DSChunks(Bytes(c.bytes), c.bytes.size(), "t.3ds"); }),
              c.message)
        << c.what;
    // A file the walk lets through that yields no face is no part for the reader.
    const std::string readMessage =
        c.message.empty() && c.faces == 0 ? "no faces in 3DS File: t.3ds" : c.message;
    std::unique_ptr<TQGM_Mesh_3DSFile> mesh;
    // A raise leaves mesh null, and the face count below is then skipped.
    EXPECT_EQ(RaisedMessage([&] { mesh = Read(c.bytes); }), readMessage) << c.what;
    if (mesh) {
      EXPECT_EQ(mesh->GetFaceCount(), c.faces) << c.what;
    }
  }
}

TEST(QGM_Mesh_3DS, TheChunkWalkKeepsExactlyWhatTheReaderNeeds) {
  // Colours of all four kinds, a texture map, texels, a mesh matrix and a material group; the
  // walk gives such a file back byte for byte.
  const std::string material =
      Chunk(0xA000, Name("red")) +
      Chunk(0xA010, Chunk(0x0010, Floats({0.2f, 0.4f, 1})) + Chunk(0x0011, "abc")) +
      Chunk(0xA020, Chunk(0x0012, "def") + Chunk(0x0013, Floats({0.6f, 0.4f, 1}))) +
      Chunk(0xA200, Chunk(0xA300, Name("skin.png")));
  const std::string texels = Chunk(0x4140, Word(4) + Floats({0, 0, 1, 0, 1, 1, 0, 1}));
  const std::string matrix = Chunk(0x4160, Floats({-1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}));
  const std::string group = MaterialGroup("red", {1, 0});
  // Takes what is to be dropped at five places and nothing else, so the plain file is the exact
  // answer for the decorated one.
  const auto file = [&](const std::string& materialExtra, const std::string& pointsExtra,
                        const std::string& meshExtra, const std::string& dataExtra,
                        const std::string& fileExtra) {
    // Takes the header off the point array and makes a new one, so that pointsExtra lies inside
    // the chunk and counts in its length: "xyz" raises it from 56 to 59.
    const std::string points = Chunk(0x4110, PointArray(4).substr(6) + pointsExtra);
    const std::string mesh =
        Chunk(0x4100, points + meshExtra + texels + matrix + Chunk(0x4120, FaceRecords({0, 1}) + group));
    return Chunk(0x4D4D, fileExtra + Chunk(0x3D3D, dataExtra + Chunk(0xAFFF, material + materialExtra) +
                                                       Chunk(0x4000, Name("tri") + mesh)));
  };
  const std::string plain = file("", "", "", "", "");
  // Chunks the reader never uses: version, shininess, a camera, point flags, smoothing groups,
  // a keyframer, bytes after a point array.
  const std::string decorated =
      file(Chunk(0xA040, Chunk(0x0030, Word(50))), "xyz", Chunk(0x4111, Word(1) + Word(0)),
           Chunk(0x3D3E, LittleEndianBytes(3, 4)) + Chunk(0x4000, Name("cam") + Chunk(0x4700, Floats({0, 0, 0}))),
           Chunk(0x0002, LittleEndianBytes(3, 4)) + Chunk(0xB000, Chunk(0xB00A, "keys")));
  // Returns what the walk would hand to lib3ds, as a string so that a mismatch can be compared
  // directly.
  const auto walked = [](const std::string& bytes) {
    const std::vector<uint8_t> checked = CheckedLib3DSChunks(Bytes(bytes), bytes.size(), "t.3ds");
    return std::string(checked.begin(), checked.end());
  };
  EXPECT_EQ(walked(plain), plain);
  // Equality needs more than leaving chunks out: the point array must be cut back to the bytes its
  // count needs, and the lengths of the chunks around each gap made smaller to match.
  EXPECT_EQ(walked(decorated), plain);
}

TEST(QGM_Mesh_3DS, MeshesAndMaterialsAreCapped) {
  // lib3ds files meshes and materials into lists sorted by name, in quadratic time.
  const auto repeated = [](int times, const std::string& chunk) {
    std::string chunks;
    for (int i = 0; i < times; ++i) chunks += chunk;
    return Chunk(0x4D4D, Chunk(0x3D3D, chunks));
  };
  // Has neither points nor faces and still counts toward the limit, so the limit is on chunks and
  // not on what they hold.
  const std::string mesh = Chunk(0x4000, Name("m") + Chunk(0x4100, ""));
  const std::string material = Chunk(0xAFFF, "");
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {repeated(20000, mesh), ""},
      {repeated(20001, mesh), "invalid 3DS File: t.3ds"},
      {repeated(10000, material), ""},
      {repeated(10001, material), "invalid 3DS File: t.3ds"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedMessage([&] { CheckedLib3DSChunks(Bytes(c.bytes), c.bytes.size(), "t.3ds"); }),
              c.message)
        << c.bytes.size();
  }
}

TEST(QGM_Mesh_3DS, MixMaterialColor) {
  // The result is the mean of both colours times 255, with red in the lowest byte and 0xFF on top.
  // In the first case (0.2 + 0.6) / 2 x 255 = 102 = 0x66 for red, the same for green, and 0xFF for
  // blue. The fourth component has no effect: 0 and 1 both give 0xFF.
  const struct {
    float ambient[4];
    float diffuse[4];
    uint32_t colour;
  } cases[] = {
      {{0.2f, 0.4f, 1.0f, 0.0f}, {0.6f, 0.4f, 1.0f, 0.0f}, 0xFFFF6666u},
      {{1, 1, 1, 1}, {1, 1, 1, 1}, 0xFFFFFFFFu},
      {{1, 0, 0.5f, 0}, {1, 0.002f, 1, 0}, 0xFFBF00FFu},  // 2 clamps to 1; 0.255 rounds to 0
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0xFF000000u},
      // 255 x 0.25 = 63.75 rounds to the nearest, 64.
      {{0.2f, 0.2f, 0.2f, 0}, {0.3f, 0.3f, 0.3f, 0}, 0xFF404040u},
  };
  for (const auto& c : cases) EXPECT_EQ(MixMaterialColor(c.ambient, c.diffuse), c.colour);
}

TEST(QGM_Mesh_3DS, MaterialColoursAndTextureNumbers) {
  // Faces of material "red" take its colour; faces of an unknown material the default colour.
  const std::string bytes =
      MakeFile({{1, 0.0f, -1, "red"}, {1, 3.0f, 0, "nothing"}}, [](TLib3DS& lib, Lib3dsFile* f) {
        // Ambient and diffuse are both 1, so the mixed colour of "red" is white, 0xFFFFFFFF.
        AddMaterial(lib, f, "red", "skin.txt", 1.0f, 1.0f);
      });
  const auto mesh = Read(bytes);
  const auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  const auto* texCoords = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(colours, nullptr);
  ASSERT_NE(texCoords, nullptr);
  ASSERT_EQ(mesh->GetFaceCount(), 4);
  // Faces come in mesh order: two of the "red" strip, then two of the strip whose material does
  // not exist.
  const uint32_t expected[] = {0xFFFFFFFFu, 0xFFFFFFFFu, TQGM_MeshInformation_ColoredNodes::DefaultColour,
                               TQGM_MeshInformation_ColoredNodes::DefaultColour};
  for (int32_t f = 0; f < 4; ++f) {
    const TMeshColoredNodesRecord* record = colours->GetRecord(f);
    for (const uint32_t corner : record->Colours) EXPECT_EQ(corner, expected[f]) << f;
    TMeshTexCoordsRecord tex{};
    ASSERT_TRUE(texCoords->GetFaceRecord(f, tex));
    EXPECT_EQ(tex.TextureNumber, 0) << f;  // "skin.txt" is no image
  }
  // The material's map is counted as a texture although no face carries its number.
  EXPECT_EQ(texCoords->GetTextureCount(), 1);
}

TEST(QGM_Mesh_3DS, WriterBlocksOfSixteenThousandFaces) {
  // 8,001 quads of two faces each: 16,002 faces, two of them deleted.
  std::vector<TCorners> soup;
  for (int i = 0; i < 16002; ++i) {
    const float x = static_cast<float>(i);
    // Each face has its own x, so a point in the written file tells which face it came from.
    soup.push_back({TVector3f{x, 0, 0}, TVector3f{x + 1, 0, 0}, TVector3f{x, 1, 0}});
  }
  auto mesh = MakeSoup(soup);
  {
    auto texCoords = std::make_unique<TQGM_MeshInformation_TexCoords>(mesh->GetFaceCount());
    // Only face 0 gets a record; the others are expected to be written with texels of zero.
    texCoords->SetFaceRecord(0, TMeshTexCoordsRecord{1, {{0.25f, 0.5f}, {0.75f, 0.125f}, {1, 0}}});
    mesh->AddInformation(std::move(texCoords));
  }
  // Marks one slot as deleted, which leaves 16,001 faces to write. Written straight from the mesh,
  // the first block covers 16,000 slots and gets 15,999 faces, the second 2; from the collected
  // copy it is 16,000 and 1.
  mesh->GetFace(3)->Edge1 = QGM_DeletedEdge;
  const struct {
    bool exportTextures;
    bool singleMesh;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (const auto& c : cases) {
    TMemoryStream stream;
    TQGM_MeshWriter_3DS writer(stream, false, c.singleMesh, "part", "");
    writer.SetExportTextures(c.exportTextures);
    writer.WriteHeader();
    writer.WriteMesh(*mesh, nullptr, nullptr);
    writer.WriteFooter(nullptr);
    // The stream is read only after header, mesh, footer and finish have run in this order.
    writer.finish();
    TLib3DS& lib = GetLib3DS();
    // Reads with lib3ds itself and not with the reader under test, because the split into blocks
    // would be lost once the meshes are made into one.
    TLib3dsFilePtr file(lib.file_new(), {&lib});
    stream.SetPosition(0);
    TLib3dsIoPtr io = NewLib3dsStreamIo(lib, stream);
    ASSERT_TRUE(lib.file_read(file.get(), io.get()));
    std::vector<std::string> names;
    for (Lib3dsMesh* m = file->meshes; m != nullptr; m = m->next) {
      // Name, faces, points and texels in one string. Points are three times the faces, 47,997 for
      // 15,999, since the writer shares none between faces.
      names.push_back(std::string(m->name) + " " + std::to_string(m->faces) + " " +
                      std::to_string(m->points) + " " + std::to_string(m->texels));
    }
    // The collected copy has no deleted slots.
    const std::vector<std::string> expected =
        c.singleMesh ? std::vector<std::string>{c.exportTextures ? "mesh1 15999 47997 47997"
                                                                 : "mesh1 15999 47997 0",
                                                c.exportTextures ? "mesh2 2 6 6" : "mesh2 2 6 0"}
                     : std::vector<std::string>{"mesh1 16000 48000 48000", "mesh2 1 3 3"};
    EXPECT_EQ(names, expected);
    ASSERT_NE(file->meshes, nullptr);
    const Lib3dsMesh* first = file->meshes;
    for (Lib3dsDword j = 0; j < first->faces; ++j) {
      // The corners simply count up: face 2 has the points 6, 7 and 8.
      for (int k = 0; k < 3; ++k) ASSERT_EQ(first->faceL[j].points[k], 3 * j + static_cast<Lib3dsDword>(k));
    }
    // Point 9 is the first corner of the fourth written face. Slot 3 is deleted, so it comes from
    // slot 4, at x 4.
    EXPECT_EQ(first->pointL[9].pos[0], 4.0f);  // the fourth face's slot was skipped
    if (c.exportTextures) {
      const std::vector<float> texels = {first->texelL[0][0], first->texelL[0][1], first->texelL[1][0],
                                         first->texelL[1][1], first->texelL[2][0], first->texelL[2][1],
                                         first->texelL[3][0], first->texelL[3][1]};
      EXPECT_EQ(texels, (std::vector<float>{0.25f, 0.5f, 0.75f, 0.125f, 1, 0, 0, 0}));
    }
    ASSERT_NE(file->nodes, nullptr);
    std::vector<int> ids;
    // Each block has a node of its own, numbered from 1 like the mesh names.
    for (Lib3dsNode* node = file->nodes; node != nullptr; node = node->next) ids.push_back(node->node_id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
  }
}

TEST(QGM_Mesh_3DS, WriteThenReadKeepsThePlacedFaces) {
  auto box = MakeBox(2);
  // The box starts at x 0, so after the shift its lowest x must be 10, which shows that the matrix
  // was applied to the points.
  const TMMatrix shift = TMMatrix::CreateTranslationXYZ(10, 0, 0);
  struct Case {
    bool singleMesh;
    bool withMesh;
    int32_t faces;
  };
  for (const Case& c : {Case{true, true, 48}, Case{false, true, 48}, Case{false, false, 0}}) {
    TMemoryStream stream;
    TQGM_MeshWriter_3DS writer(stream, false, c.singleMesh, "part", "");
    writer.WriteHeader();
    if (c.withMesh) writer.WriteMesh(*box, &shift, nullptr);
    writer.WriteFooter(nullptr);
    writer.finish();
    // Header and footer without a mesh make a file that the reader understands but that holds no
    // face.
    if (c.faces == 0) {
      EXPECT_EQ(RaisedMessage([&] { Read(stream.ToString()); }), "no faces in 3DS File: t.3ds");
      continue;
    }
    const auto back = Read(stream.ToString());
    EXPECT_EQ(back->GetFaceCount(), c.faces);
    // The file holds separate points for each face, so the node count matches the box only if the
    // reader merges them again.
    EXPECT_EQ(back->GetNodeCount(), box->GetNodeCount());
    float minX = 1e9f;
    for (int32_t i = 0; i < back->GetNodeCount(); ++i) minX = std::min(minX, back->GetNode(i)->X);
    EXPECT_EQ(minX, 10.0f) << c.singleMesh;
  }
}

TEST(QGM_Mesh_3DS, AssimpTestModelsAndTruncatedCopiesLoadOrRaise) {
  const std::filesystem::path folder = "/usr/share/assimp/models/3DS";
  if (!std::filesystem::exists(folder)) KORVANE_SKIP_MISSING("assimp-testmodels not installed");
  int32_t loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".3ds" && extension != ".3DS") continue;
    SCOPED_TRACE(entry.path().string());
    // Only EKorvane is caught: a model may be refused, but an exception of another type fails the
    // test. The same goes for the cut copies.
    try {
      const TQGM_Mesh_3DSFile mesh(entry.path().string(), nullptr, nullptr);
      if (mesh.GetFaceCount() > 0) ++loaded;
    } catch (const EKorvane&) {
    }
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The first two cuts fall somewhere inside the chunks; the last takes a single byte off the
    // end.
    for (const size_t cut : {bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
      try {
        Read(bytes.substr(0, cut));
      } catch (const EKorvane&) {
      }
    }
  }
  // Keeps the test from passing when the reader refuses each model it finds.
  EXPECT_GT(loaded, 0);
}

// assimp reads the same triangles of the sample files, with the same box in the file's axes and
// the same volume; this reader does not read the keyframer, which places two samples' meshes
// elsewhere without changing their volume.
TEST(QGM_Mesh_3DS, AssimpReadsTheSameTriangles) {
  const std::string folder = "/usr/share/assimp/models/3DS/";
  if (!PeerToolInstalled("/usr/bin/assimp") || !PeerToolInstalled(folder)) {
    KORVANE_SKIP_MISSING("assimp-utils or assimp-testmodels not installed");
  }
  const struct {
    const char* File;
    bool PlacedByKeyframer;
  } cases[] = {
      {"test1.3ds", false},          {"fels.3ds", false},
      {"cubes_with_alpha.3DS", false}, {"cube_with_diffuse_texture.3DS", false},
      {"CameraRollAnim.3ds", false}, {"RotatingCube.3DS", true},
      {"CameraRollAnimWithChildObject.3ds", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const TQGM_Mesh_3DSFile mesh(folder + c.File, nullptr, nullptr);
    const TMeshFigures ours = FiguresOf(mesh);
    const TMeshFigures peer = AssimpFigures(folder + c.File, 1.0, true);
    if (!c.PlacedByKeyframer) {
      ExpectSameFigures(ours, peer);
      continue;
    }
    // Where the keyframer moves the meshes the boxes differ, so only the number of triangles and
    // the volume are compared.
    EXPECT_EQ(ours.Triangles, peer.Triangles);
    // The tolerance grows with the volume; abs keeps it positive for a mesh whose signed volume is
    // negative.
    EXPECT_NEAR(ours.Volume, peer.Volume, 1e-5 * std::abs(peer.Volume));
  }
}

TEST(QGM_Mesh_3DS, AssimpTestModelsKeepTheirFacesAndAttachments) {
  // What the reader takes from the real files must come through the chunk walk unchanged.
  const std::string folder = "/usr/share/assimp/models/3DS/";
  if (!std::filesystem::exists(folder)) KORVANE_SKIP_MISSING("assimp-testmodels not installed");
  const struct {
    const char* file;
    int32_t faces;
    int32_t nodes;
    bool colours;
    // 0 differs from -1: the mesh has texture coordinates but names no texture.
    int32_t textures;  // -1: no texture coordinates
    const char* box;   // lowest and highest corner
  } cases[] = {
      {"CameraRollAnimWithChildObject.3ds", 24, 16, false, 0,
       "-54.8899 -97.4171 0, 45.8689 23.0769 38.7464"},
      {"RotatingCube.3DS", 12, 8, false, 0,
       "-46.0925 -40.8152 -35.5429, 8.76112 25.8876 39.0875"},
      {"cube_with_diffuse_texture.3DS", 12, 8, true, 1,
       "-50 32.6177 -30.5402, 7.68435e-06 82.6177 19.4598"},
      {"cubes_with_alpha.3DS", 60, 40, true, 5,
       "-856.311 -55.1009 -268.159, 98.8105 1227.14 248.438"},
      {"fels.3ds", 768, 386, true, -1,
       "-2.22191 -3.08429 -2.56474, 1.28288 0.121266 2.11686"},
      {"test1.3ds", 108, 72, true, 3,
       "-10.3432 -0.194162 -10.1551, 9.85085 10.2303 10.2476"},
  };
  for (const auto& c : cases) {
    const TQGM_Mesh_3DSFile mesh(folder + c.file, nullptr, nullptr);
    EXPECT_EQ(mesh.GetFaceCount(), c.faces) << c.file;
    EXPECT_EQ(mesh.GetNodeCount(), c.nodes) << c.file;
    EXPECT_EQ(mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>() != nullptr, c.colours) << c.file;
    const auto* texCoords = mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
    EXPECT_EQ(texCoords == nullptr ? -1 : texCoords->GetTextureCount(), c.textures) << c.file;
    // Start values far outside the models, so the first node replaces them all.
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (int32_t i = 0; i < mesh.GetNodeCount(); ++i) {
      const TMeshNodeRecord* node = mesh.GetNode(i);
      const float xyz[3] = {node->X, node->Y, node->Z};
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], xyz[k]);
        high[k] = std::max(high[k], xyz[k]);
      }
    }
    char box[160];
    // %g keeps six significant digits, so the text comparison ignores differences in the last bits
    // of a float.
    std::snprintf(box, sizeof box, "%g %g %g, %g %g %g", low[0], low[1], low[2], high[0], high[1], high[2]);
    EXPECT_EQ(std::string(box), c.box) << c.file;
  }
}

TEST(QGM_Mesh_3DS, TexelsOfMeshesWithATexelPerPoint) {
  // Both meshes use the textured material; only the first has a texel for every point.
  char folder[] = "/tmp/korvane_3ds_XXXXXX";
  const std::string directory = mkdtemp(folder);
  // The eight bytes that open a PNG, then four of filler. The temporary stream closes at the end
  // of the statement, so the file is complete before the reader looks for it.
  std::ofstream(directory + "/skin.png", std::ios::binary) << "\x89PNG\r\n\x1a\nskin";
  TQGM_TextureDataSource_File source(directory);
  const std::string bytes =
      MakeFile({{1, 0.0f, -1, "red"}, {1, 3.0f, 2, "red"}}, [](TLib3DS& lib, Lib3dsFile* f) {
        AddMaterial(lib, f, "red", "skin.png", 1.0f, 1.0f);
      });
  const auto mesh = Read(bytes, &source);
  // Removed before the ASSERTs, which leave the test early and would otherwise keep the folder on
  // disk.
  std::filesystem::remove_all(directory);
  const auto* texCoords = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(texCoords, nullptr);
  ASSERT_EQ(mesh->GetFaceCount(), 4);
  // Points 0..3 of a strip carry u = index / 100; the faces are (0, 2, 1) and (1, 2, 3).
  const struct {
    uint16_t number;
    std::vector<float> u;
  } expected[] = {{1, {0, 0.02f, 0.01f}}, {1, {0.01f, 0.02f, 0.03f}}, {0, {0, 0, 0}}, {0, {0, 0, 0}}};
  for (int32_t f = 0; f < 4; ++f) {
    TMeshTexCoordsRecord record{};
    ASSERT_TRUE(texCoords->GetFaceRecord(f, record));
    EXPECT_EQ(record.TextureNumber, expected[f].number) << f;
    std::vector<float> u;
    for (const TVector2f& corner : record.UV) u.push_back(corner.x);
    // Exact comparison holds because 2 / 100.0f and 0.02f are both the float nearest to 0.02, and
    // the file stores its four bytes unchanged.
    EXPECT_EQ(u, expected[f].u) << f;
  }
}
