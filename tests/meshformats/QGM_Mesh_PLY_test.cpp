/*
 * Builds PLY documents as strings, loads them through the mesh reader and checks either the mesh
 * that results or the exact message raised. Text cases are joined from shared header and body
 * fragments, binary ones are packed with a small byte builder, and one damaged input comes from
 * the test data folder. The table-driven tests share one pattern: load inside RaisedMessage,
 * compare the message, and look at the mesh only where no error was expected. Header fragments and
 * bodies have to agree in record count, property order and property width, because the reader
 * takes the body's layout from the header.
 */
#include "meshformats/QGM_Mesh_PLY.h"

#include "foundation/Stream.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "tests/RaisedMessage.h"
#include "tests/mesh/AdvancedMeshTestUtil.h"
#include "tests/common/PeerReaders.h"
#include "tests/meshformats/RichPlyBox.h"
#include "KorvaneTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// The length comes from size(), so binary bodies with zero bytes arrive whole. The stream is a
// local that dies on return, while the tests go on using the mesh: the reader must take all it
// needs inside its constructor.
std::unique_ptr<TQGM_Mesh_PLYFile> ReadPLY(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Reading goes on from the current position, so the stream has to be put back to the first byte
  // after the write.
  stream.SetPosition(0);
  return std::make_unique<TQGM_Mesh_PLYFile>(stream, nullptr, nullptr);
}

// A header fragment for exactly three vertex records of three numbers. It stays open after z, so a
// test can append more vertex properties before the next element line.
const std::string Vertices3 =
    "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n";
// Announces one face record. In a binary body a triangle then takes 13 bytes: one for the count
// and three indices of four bytes each.
const std::string FaceList = "element face 1\nproperty list uchar int vertex_indices\n";
// The text records that go with Vertices3 when no property was added to it; with normals or
// colours appended, each line needs further numbers and the case writes its own body.
const std::string Body3 = "0 0 0\n1 0 0\n0 1 0\n";

// Checks which header variants are accepted in text files and how many nodes, edges and faces come
// out of them.
TEST(QGM_Mesh_PLY, AsciiStructure) {
  struct Case {
    const char* name;
    std::string text;
    int32_t nodes;
    int32_t edges;
    int32_t faces;
    // The whole message expected. Empty means that loading must succeed; otherwise the three
    // counts are not compared and stand at 0.
    std::string error;
  };
  const Case cases[] = {
      {"minimal", "ply\nformat ascii 1.0\n" + Vertices3 + FaceList + "end_header\n" + Body3 +
                      "3 0 1 2\n",
       3, 3, 1, ""},
      {"without ply, CR line ends", "format ascii 1.0\r" + Vertices3 + FaceList + "end_header\r" +
                                        Body3 + "3 0 1 2\r",
       3, 3, 1, ""},
      {"without end_header", "ply\n" + Vertices3 + FaceList + Body3 + "3 0 1 2\n", 0, 0, 0,
       "PLY file without end_header"},
      {"normals as float", "ply\n" + Vertices3 +
                               "property float nx\nproperty float ny\nproperty float nz\n" +
                               FaceList + "end_header\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n" +
                               "3 0 1 2\n",
       3, 3, 1, ""},
      {"normals as double", "ply\n" + Vertices3 +
                                "property double nx\nproperty double ny\nproperty double nz\n" +
                                FaceList + "end_header\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n" +
                                "3 0 1 2\n",
       3, 3, 1, ""},
      {"coordinates as double", "ply\nelement vertex 3\nproperty double x\nproperty double y\n"
                                "property double z\n" + FaceList + "end_header\n" + Body3 +
                                "3 0 1 2\n",
       3, 3, 1, ""},
      {"repeated corner", "ply\n" + Vertices3 + FaceList + "end_header\n" + Body3 + "3 0 0 1\n", 0,
       0, 0, "PLY file contains no faces"},
      {"quadrangle", "ply\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n" +
                         FaceList + "end_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n",
       4, 5, 2, ""},
      {"element between, skipped line by line",
       "ply\n" + Vertices3 + "element material 2\nproperty float a\n" + FaceList +
           "end_header\n" + Body3 + "7\n8\n3 0 1 2\n",
       3, 3, 1, ""},
      {"corner beyond the vertices", "ply\n" + Vertices3 + FaceList + "end_header\n" + Body3 +
                                         "3 0 1 3\n",
       0, 0, 0, "invalid point index!"},
      {"negative corner", "ply\n" + Vertices3 + FaceList + "end_header\n" + Body3 + "3 0 -1 2\n",
       0, 0, 0, "invalid point index!"},
      {"missing records", "ply\n" + Vertices3 + FaceList + "end_header\n0 0 0\n", 0, 0, 0,
       "\"\" is an invalid float"},
      {"other format", "ply\nformat text 1.0\n", 0, 0, 0, "Error reading format"},
      {"vertex not first", "ply\n" + FaceList + Vertices3 + "end_header\n3 0 1 2\n" + Body3, 0, 0,
       0, "Vertex isnot the first element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the lambda so that the mesh outlives the call that catches the error.
    std::unique_ptr<TQGM_Mesh_PLYFile> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = ReadPLY(c.text); }), c.error);
    // When reading raises, the assignment never happens and mesh is still null, so the counts
    // below must not be reached.
    if (!c.error.empty()) continue;
    EXPECT_EQ(mesh->GetNodeCount(), c.nodes);
    EXPECT_EQ(advtest::LiveEdgeCount(*mesh), c.edges);
    EXPECT_EQ(advtest::LiveFaceCount(*mesh), c.faces);
  }
}

// Colours may come with the vertices or with the face; either way they end up as one packed value
// per face corner. A set of colour properties without all three components is refused.
TEST(QGM_Mesh_PLY, Colours) {
  // All three vertices are red, so the result does not depend on the order in which the face
  // stores its corners.
  const std::string vertexColours = "ply\n" + Vertices3 +
                                    "property uchar red\nproperty uchar green\n"
                                    "property uchar blue\n" +
                                    FaceList + "end_header\n0 0 0 255 0 0\n1 0 0 255 0 0\n" +
                                    "0 1 0 255 0 0\n3 0 1 2\n";
  // The face record 9 3 0 1 2 0 0 255 reads as intensity 9, three corners 0 1 2, then blue. The
  // property before the list checks that the corner count is found by its place in the header, not
  // assumed to come first.
  const std::string faceColours = "ply\n" + Vertices3 +
                                  "element face 1\nproperty uchar intensity\n"
                                  "property list uchar int vertex_indices\n"
                                  "property uchar red\nproperty uchar green\nproperty uchar blue\n"
                                  "end_header\n" +
                                  Body3 + "9 3 0 1 2 0 0 255\n";
  // Red sits in the lowest byte and blue in the third: (255, 0, 0) packs to 255 and (0, 0, 255) to
  // 255 * 65536 = 16711680.
  for (const auto& [text, colour] :
       {std::pair{vertexColours, 255u}, std::pair{faceColours, 16711680u}}) {
    auto mesh = ReadPLY(text);
    auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    ASSERT_NE(colours, nullptr);
    for (uint32_t c : colours->GetRecord(0)->Colours) EXPECT_EQ(c, colour);
  }
  // Blue is missing. The text ends with the header, so the error has to be raised before a vertex
  // record is read; otherwise the message would be about a number that cannot be converted.
  EXPECT_EQ(RaisedMessage([&] {
              ReadPLY("ply\n" + Vertices3 + "property uchar red\nproperty uchar green\n" +
                      FaceList + "end_header\n");
            }),
            "incomplete colorinformation in nodes found");
  // The same rule for the face element, with its own message; here only red is declared.
  EXPECT_EQ(RaisedMessage([&] {
              ReadPLY("ply\n" + Vertices3 + FaceList + "property uchar red\nend_header\n");
            }),
            "incomplete colorinformation in facelist found");
}

// Texture coordinates given per face as a flat list of u, v pairs, and the texture number each
// face receives.
TEST(QGM_Mesh_PLY, FaceTextureCoordinates) {
  // Two texture files are named but no texnumber property is declared, so the face has nothing
  // that chooses between them; the check further down expects texture 1.
  const std::string head = "ply\ncomment TextureFile a.png\ncomment TextureFile b.png\n" +
                           Vertices3 + FaceList + "property list uchar float texcoord\n";
  {
    // The list 6 0 0 1 0 0 1 holds two values for each of the three corners: (0, 0), (1, 0) and
    // (0, 1).
    auto mesh = ReadPLY(head + "end_header\n" + Body3 + "3 0 1 2 6 0 0 1 0 0 1\n");
    auto* tex = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
    ASSERT_NE(tex, nullptr);
    TMeshTexCoordsRecord record{};
    ASSERT_TRUE(tex->GetFaceRecord(0, record));
    const float expected[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(record.UV[k].x, expected[k][0]);
      EXPECT_EQ(record.UV[k].y, expected[k][1]);
    }
    EXPECT_EQ(record.TextureNumber, 1);
  }
  // Four values make only two pairs for three corners, so the list cannot be matched to the face
  // and the file is refused.
  EXPECT_EQ(RaisedMessage([&] { ReadPLY(head + "end_header\n" + Body3 + "3 0 1 2 4 0 0 1 0\n"); }),
            "texture coordinates do not match with face nodes");
  // Without a TextureFile comment the list is read and ignored.
  auto plain = ReadPLY("ply\n" + Vertices3 + FaceList + "property list uchar float texcoord\n" +
                       "end_header\n" + Body3 + "3 0 1 2 6 0 0 1 0 0 1\n");
  EXPECT_EQ(plain->GetInformationOf<TQGM_MeshInformation_TexCoords>(), nullptr);
  EXPECT_EQ(advtest::LiveFaceCount(*plain), 1);

  // File numbers in order of first occurrence: 5, 5, -1, 2 give 1, 1, 0, 2.
  std::string numbered = "ply\ncomment TextureFile a.png\nelement vertex 6\nproperty float x\n"
                         "property float y\nproperty float z\nelement face 4\n"
                         "property list uchar int vertex_indices\n"
                         "property list uchar float texcoord\nproperty int texnumber\n"
                         "end_header\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n2 0 0\n2 1 0\n"
                         "3 0 1 2 6 0 0 1 0 0 1 5\n3 1 3 2 6 0 0 1 0 0 1 5\n"
                         "3 1 4 3 6 0 0 1 0 0 1 -1\n3 4 5 3 6 0 0 1 0 0 1 2\n";
  auto mesh = ReadPLY(numbered);
  auto* tex = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(tex, nullptr);
  const uint16_t expected[] = {1, 1, 0, 2};
  for (int32_t f = 0; f < 4; ++f) {
    TMeshTexCoordsRecord record{};
    // The face with file number -1 must have a record too: its texture number is 0, but its
    // coordinates are kept.
    ASSERT_TRUE(tex->GetFaceRecord(f, record));
    EXPECT_EQ(record.TextureNumber, expected[f]) << f;
  }
}

// Little-endian bytes of values.
class TBytes {
public:
  // Appends the characters as they are, without a length or a closing zero, which is what a PLY
  // header needs. Like the other builders it returns the object, so calls can be chained even on a
  // temporary, as long as Data is copied within the same expression.
  TBytes& Text(const std::string& text) {
    Data += text;
    return *this;
  }
  // Copies the value's bytes as they lie in memory, so the order is that of the machine running
  // the test. The type decides the width and must match the header: Put<uint8_t>(3) adds one byte,
  // Put(0.f) four and Put(1.0) eight. T has to be trivially copyable.
  template <class T>
  TBytes& Put(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    Data.append(bytes, sizeof(T));
    return *this;
  }
  // The points of Body3 as nine floats, 36 bytes. They fit Vertices3 only while no further vertex
  // property is declared.
  TBytes& Triangle3() {
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) Put(v);
    return *this;
  }
  // A std::string may hold zero bytes, so it serves for text and binary parts alike.
  std::string Data;
};

// Binary bodies have no line ends to recover by: a wrong width or one byte too many in the header
// shifts all that follows.
TEST(QGM_Mesh_PLY, Binary) {
  // Already contains the vertex element, so cases add only what comes after it.
  const std::string binaryHead = "ply\nformat binary_little_endian 1.0\n" + Vertices3;
  struct Case {
    const char* name;
    std::string bytes;
    int32_t faces;
    std::string error;
  };
  // Repeats a 32-byte comment line until at least 1500 bytes are reached, that is 47 lines or 1504
  // bytes, which puts end_header well beyond the first 1024 bytes of the file.
  const std::string longHeader = [&] {
    std::string comments;
    while (comments.size() < 1500) comments += "comment a line of a long header\n";
    return comments;
  }();
  // The element between has records of different length because of its list: 8 + 1 + 2 = 11 bytes
  // for the first and 8 + 1 + 0 = 9 for the second, so the count in each record must be read to
  // skip it. A ushort corner count and a big-endian body are refused from the header alone. The
  // count 0xFFFFFFFF is followed by no indices at all and must end in the same error as a body cut
  // short.
  const Case cases[] = {
      {"uchar int list",
       TBytes().Text(binaryHead + FaceList + "end_header\n").Triangle3()
           .Put<uint8_t>(3).Put<int32_t>(0).Put<int32_t>(1).Put<int32_t>(2).Data,
       1, ""},
      {"CR LF after end_header",
       TBytes().Text(binaryHead + FaceList + "end_header\r\n").Triangle3()
           .Put<uint8_t>(3).Put<int32_t>(0).Put<int32_t>(1).Put<int32_t>(2).Data,
       1, ""},
      {"ushort float32 texcoord list",
       TBytes().Text("ply\nformat binary_little_endian 1.0\ncomment TextureFile a.png\n" +
                     Vertices3 + FaceList + "property list ushort float32 texcoord\nend_header\n")
           .Triangle3().Put<uint8_t>(3).Put<int32_t>(0).Put<int32_t>(1).Put<int32_t>(2)
           .Put<uint16_t>(6).Put(0.f).Put(0.f).Put(1.f).Put(0.f).Put(0.f).Put(1.f).Data,
       1, ""},
      {"header over 1 KiB",
       TBytes().Text(binaryHead + longHeader + FaceList + "end_header\n").Triangle3()
           .Put<uint8_t>(3).Put<int32_t>(0).Put<int32_t>(1).Put<int32_t>(2).Data,
       1, ""},
      {"element between, sized by its types",
       TBytes().Text(binaryHead + "element extra 2\nproperty double a\n"
                     "property list uchar short b\n" + FaceList + "end_header\n").Triangle3()
           .Put(1.0).Put<uint8_t>(1).Put<int16_t>(5).Put(2.0).Put<uint8_t>(0)
           .Put<uint8_t>(3).Put<int32_t>(0).Put<int32_t>(1).Put<int32_t>(2).Data,
       1, ""},
      {"ushort vertex_index count",
       TBytes().Text(binaryHead + "element face 1\nproperty list ushort int vertex_index\n"
                     "end_header\n").Data,
       0, "Cannot read Facelist"},
      {"truncated body",
       TBytes().Text(binaryHead + FaceList + "end_header\n").Triangle3()
           .Put<uint8_t>(3).Put<int32_t>(0).Put<int32_t>(1).Data,
       0, "unexpected end of PLY file"},
      {"count beyond the body",
       TBytes().Text(binaryHead + "element face 1\nproperty list uint int vertex_index\n"
                     "end_header\n").Triangle3().Put<uint32_t>(0xFFFFFFFF).Data,
       0, "unexpected end of PLY file"},
      {"big-endian",
       TBytes().Text("ply\nformat binary_big_endian 1.0\n" + Vertices3 + FaceList +
                     "end_header\n").Data,
       0, StringResources().GetString("MESSAGE_OPEN_BIGENDIAN_ERROR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TQGM_Mesh_PLYFile> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = ReadPLY(c.bytes); }), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(mesh->GetNodeCount(), 3);
    // Shows that the body was read from its right byte: had the LF after a CR been taken for the
    // first coordinate byte, this value would be spoiled.
    EXPECT_EQ(mesh->GetNode(1)->X, 1.0f);
    EXPECT_EQ(advtest::LiveFaceCount(*mesh), c.faces);
  }
}

// A polygon of 300 corners on a circle: the full count is read, not the count modulo 256.
TEST(QGM_Mesh_PLY, CornerCountAbove255) {
  // A polygon of n corners gives n - 2 triangles, so 298 are expected here. Were the count cut to
  // one byte, 300 would become 44 and only 42 triangles would come out.
  TBytes file;
  file.Text("ply\nformat binary_little_endian 1.0\nelement vertex 300\nproperty float x\n"
            "property float y\nproperty float z\nelement face 1\n"
            "property list int int vertex_indices\nend_header\n");
  for (int i = 0; i < 300; ++i) {
    // Points on a circle are distinct and form a convex polygon, so no triangle is lost to a
    // repeated corner.
    const double angle = 2 * M_PI * i / 300;
    file.Put(static_cast<float>(std::cos(angle))).Put(static_cast<float>(std::sin(angle))).Put(0.f);
  }
  // The count is written with four bytes because the header declares the list as int int.
  file.Put<int32_t>(300);
  for (int i = 0; i < 300; ++i) file.Put<int32_t>(i);
  auto mesh = ReadPLY(file.Data);
  EXPECT_EQ(advtest::LiveFaceCount(*mesh), 298);
}

// Faults of real-world files: vertex properties of any type beside or before x, y, z, unsigned
// values above the signed range, files that yield no face, damaged face headers.
TEST(QGM_Mesh_PLY, RealFileFaults) {
  // Unlike the string of the same name in the Binary test this one has no vertex element, since
  // most cases declare their own.
  const std::string binaryHead = "ply\nformat binary_little_endian 1.0\n";
  const std::string face012 = "element face 1\nproperty list uchar int vertex_indices\n";
  // Appends the one face that face012 announces. It takes a reference to a named object, so the
  // vertex records must already be in it.
  const auto binaryFace = [](TBytes& bytes) -> TBytes& {
    return bytes.Put<uint8_t>(3).Put<int32_t>(0).Put<int32_t>(1).Put<int32_t>(2);
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
    // Node 1 is expected at (1, 2, 3), node 0 at the origin.
    int32_t faces;
    // The x expected of node 2. Only the case with signed short coordinates sets it to something
    // other than 0.
    float node2X = 0;
  };
  // Each vertex takes 2 + 2 + 1 = 5 bytes. The last one is all -1, so that reading a field as
  // unsigned shows up: x would become 65535.
  TBytes shortX;
  shortX.Text(binaryHead + "element vertex 3\nproperty short x\nproperty int16 y\n"
              "property char z\n" + face012 + "end_header\n")
      .Put<int16_t>(0).Put<int16_t>(0).Put<int8_t>(0)
      .Put<int16_t>(1).Put<int16_t>(2).Put<int8_t>(3)
      .Put<int16_t>(-1).Put<int16_t>(-1).Put<int8_t>(-1);
  binaryFace(shortX);
  // Each record has 24 bytes of normals, 4 of flags, 12 of coordinates, 5 of list (a count and two
  // ushorts) and 8 of quality, 53 in all. The coordinates start at byte 28, and the list stands
  // between them and the last property.
  TBytes normalsFirst;
  normalsFirst.Text(binaryHead + "element vertex 3\nproperty double nx\nproperty double ny\n"
                    "property double nz\nproperty uint flags\nproperty float x\n"
                    "property float y\nproperty float z\nproperty list uchar ushort adjacent\n"
                    "property float64 quality\n" + face012 + "end_header\n");
  for (const auto& [x, y, z] : {std::array{0.f, 0.f, 0.f}, std::array{1.f, 2.f, 3.f},
                                 std::array{0.f, 1.f, 0.f}}) {
    // The 9s, the flags and the list values are fillers that differ from the expected coordinates,
    // so a wrong offset cannot pass unnoticed.
    normalsFirst.Put(9.0).Put(9.0).Put(9.0).Put<uint32_t>(0xFFFFFFFF).Put(x).Put(y).Put(z)
        .Put<uint8_t>(2).Put<uint16_t>(7).Put<uint16_t>(8).Put(0.25);
  }
  binaryFace(normalsFirst);
  // 0x80000000 is 2147483648, one above the largest signed 32-bit value. Taken as signed it would
  // be negative and give the message about an invalid point index instead.
  TBytes bigIndex;
  bigIndex.Text(binaryHead + Vertices3 + "element face 1\nproperty list uchar uint vertex_indices\n"
                "end_header\n")
      .Put(0.f).Put(0.f).Put(0.f).Put(1.f).Put(2.f).Put(3.f).Put(0.f).Put(1.f).Put(0.f)
      .Put<uint8_t>(3).Put<uint32_t>(0).Put<uint32_t>(1).Put<uint32_t>(0x80000000u);
  // Node 1 has three different coordinates, so that swapped axes are noticed; Body3 could not show
  // this for y and z at that node.
  const std::string body = "0 0 0\n1 2 3\n0 1 0\n";
  // With z first and a list between, the place of x varies by record: in 0 2 5 5 0 0 the list
  // holds two values and x is the fifth number, in 3 0 1 2 it is empty and x is the third. The
  // case with x declared twice has three coordinate properties but still lacks z, so counting them
  // is not enough. A face of two corners is dropped and leaves the file without faces.
  const Case cases[] = {
      {"id, flags and normals of other types beside x y z",
       "ply\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
       "property int32 id\nproperty ushort flags\nproperty double nx\nproperty uint8 quality\n" +
           face012 + "end_header\n0 0 0 -7 65535 0.5 9\n1 2 3 8 0 0.5 9\n0 1 0 9 1 0.5 9\n" +
           "3 0 1 2\n",
       "", 1},
      {"normals before x y z",
       "ply\nelement vertex 3\nproperty float nx\nproperty float ny\nproperty float nz\n"
       "property float x\nproperty float y\nproperty float z\n" + face012 +
           "end_header\n7 7 7 0 0 0\n7 7 7 1 2 3\n7 7 7 0 1 0\n3 0 1 2\n",
       "", 1},
      {"z before x and y, a list between",
       "ply\nelement vertex 3\nproperty double z\nproperty list uchar int ring\n"
       "property double x\nproperty double y\n" + face012 +
           "end_header\n0 2 5 5 0 0\n3 0 1 2\n0 1 9 0 1\n3 0 1 2\n",
       "", 1},
      {"binary: normals, flags and a list before and around x y z", normalsFirst.Data, "", 1},
      {"binary: signed coordinates of one and two bytes", shortX.Data, "", 1, -1},
      {"binary: index above the signed 32-bit range", bigIndex.Data,
       "\"2147483648\" is an invalid integer", 0},
      // The reference for the case before: the text token has always failed so.
      {"text: the same index", "ply\n" + Vertices3 + face012 + "end_header\n" + body +
                                   "3 0 1 2147483648\n",
       "\"2147483648\" is an invalid integer", 0},
      {"empty file", "", "PLY file without end_header", 0},
      {"one byte", "p", "PLY file without end_header", 0},
      {"one line end", "\n", "PLY file without end_header", 0},
      {"vertices only", "ply\n" + Vertices3 + "end_header\n" + body, "PLY file contains no faces",
       0},
      {"no face records", "ply\n" + Vertices3 + "element face 0\n"
                          "property list uchar int vertex_indices\nend_header\n" + body,
       "PLY file contains no faces", 0},
      {"only a dropped face", "ply\n" + Vertices3 + face012 + "end_header\n" + body + "2 0 1\n",
       "PLY file contains no faces", 0},
      {"no z", "ply\nelement vertex 3\nproperty float x\nproperty float y\n"
               "property float w\n" + face012 + "end_header\n" + body + "3 0 1 2\n",
       "Missing vertex property", 0},
      {"x twice, no z", "ply\nelement vertex 3\nproperty float x\nproperty float y\n"
                        "property double x\n" + face012 + "end_header\n" + body + "3 0 1 2\n",
       "Missing vertex property", 0},
      // A later face element with texture coordinates: only the first face element is read,
      // and its flags are its own.
      {"second face element with texture coordinates",
       "ply\ncomment TextureFile a.png\n" + Vertices3 + face012 + "element face 1\n"
       "property list uchar int vertex_indices\nproperty list uchar float texcoord\n"
       "property int texnumber\nend_header\n" + body + "3 0 1 2\n3 0 1 2 6 0 0 1 0 0 1 4\n",
       "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TQGM_Mesh_PLYFile> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = ReadPLY(c.bytes); }), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(advtest::LiveFaceCount(*mesh), c.faces);
    // Holds for the second face element too: its texture coordinates must not reach the mesh
    // although the file names a texture.
    EXPECT_EQ(mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>(), nullptr);
    EXPECT_EQ(mesh->GetNodeCount(), 3);
    // EXPECT_EQ does not stop the test, and the lines below ask for nodes 1 and 2.
    if (mesh->GetNodeCount() != 3) continue;
    const TMeshNodeRecord* node = mesh->GetNode(1);
    EXPECT_EQ(node->X, 1.f);
    EXPECT_EQ(node->Y, 2.f);
    EXPECT_EQ(node->Z, 3.f);
    EXPECT_EQ(mesh->GetNode(0)->X, 0.f);
    EXPECT_EQ(mesh->GetNode(2)->X, c.node2X);
  }
}

// Vertex texture coordinates and texture numbers found by name, one of them before x y z:
// s and t are u and v, file numbers 7, 5, 7 become mesh textures 1, 2, 1.
TEST(QGM_Mesh_PLY, VertexTextureCoordinatesAndNumbersByName) {
  // A vertex line holds t, x, y, z, nx, s and texnumber. In the first one, 0.5 0 0 0 9 0.25 7, the
  // coordinates are therefore u = 0.25 and v = 0.5, the reverse of their order in the file.
  const auto mesh = ReadPLY(
      "ply\nformat ascii 1.0\ncomment TextureFile a.png\ncomment TextureFile b.png\n"
      "element vertex 3\nproperty float t\nproperty float x\nproperty float y\n"
      "property float z\nproperty double nx\nproperty float s\nproperty int32 texnumber\n"
      "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
      "0.5 0 0 0 9 0.25 7\n0.75 1 2 3 9 1 5\n1 0 1 0 9 0 7\n3 0 1 2\n");
  const auto* tex = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(tex, nullptr);
  TMeshTexCoordsRecord record{};
  ASSERT_TRUE(tex->GetFaceRecord(0, record));
  // The mesh may start a face at another corner than the file does. The expected pairs are
  // therefore looked up by the Tag of each corner's node, which serves here as the vertex's index
  // in the file.
  TMeshNodeRecord* nodes[3];
  QGM_GetFaceNodes(mesh->GetFace(0), nodes[0], nodes[1], nodes[2]);
  const float uv[3][2] = {{0.25f, 0.5f}, {1, 0.75f}, {0, 1}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(record.UV[k].x, uv[nodes[k]->Tag][0]) << k;
    EXPECT_EQ(record.UV[k].y, uv[nodes[k]->Tag][1]) << k;
  }
  // A face has one texture number while its vertices disagree: the first corner's node decides.
  // Node 1 has file number 5, which became 2; nodes 0 and 2 have 7, which became 1.
  EXPECT_EQ(record.TextureNumber, nodes[0]->Tag == 1 ? 2 : 1);
  EXPECT_EQ(mesh->GetNode(1)->X, 1.f);
}

// The input that made the face reader read past the end of the first face element's
// properties: a later face element declared the texture coordinates. Now the first face is
// read without them, and the second record, which the file lacks, fails to convert.
TEST(QGM_Mesh_PLY, DamagedFaceHeaderFromFuzzing) {
  // Binary mode keeps the bytes as they are on every platform, line ends included.
  std::ifstream file(std::string(KORVANE_TEST_DATA) + "/ply/face_property_overflow.ply",
                     std::ios::binary);
  // Stops here if the data file cannot be opened, so that this is not mistaken for a wrong message
  // from the reader.
  ASSERT_TRUE(file);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(RaisedMessage([&] { ReadPLY(bytes); }), "\"\" is an invalid integer");
}

// The same box with colours and texture coordinates is read from text and from little-endian
// bytes. Both must match the known figures and then each other, face by face.
TEST(QGM_Mesh_PLY, EncodingsOfOneRichFileAgree) {
  const auto ascii = ReadPLY(RichBox(TEncoding::Ascii));
  const auto binary = ReadPLY(RichBox(TEncoding::LittleEndian));
  for (const TQGM_Mesh_PLYFile* mesh : {ascii.get(), binary.get()}) {
    EXPECT_EQ(mesh->GetNodeCount(), 8);
    const TMeshFigures summary = FiguresOf(*mesh);
    // Two triangles for each of the six sides of the box.
    EXPECT_EQ(summary.Triangles, 12);
    EXPECT_EQ(summary.Minimum, (std::array<double, 3>{1, -2, 0.5}));
    EXPECT_EQ(summary.Maximum, (std::array<double, 3>{3, 1, 4.5}));
    // The box measures 2 by 3 by 4, from (1, -2, 0.5) to (3, 1, 4.5).
    EXPECT_DOUBLE_EQ(summary.Volume, 24);
    EXPECT_TRUE(mesh->IsClosed());
    EXPECT_NE(mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>(), nullptr);
    EXPECT_NE(mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>(), nullptr);
  }
  ExpectSameFigures(FiguresOf(*ascii), FiguresOf(*binary), 1e-6);
  const auto* asciiColours = ascii->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  const auto* binaryColours = binary->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  const auto* asciiUV = ascii->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  const auto* binaryUV = binary->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  // The loop uses one index for both meshes, so it must not start unless their counts agree. It
  // also expects the faces in the same order in both.
  ASSERT_EQ(ascii->GetFaceCount(), binary->GetFaceCount());
  for (int32_t f = 0; f < ascii->GetFaceCount(); ++f) {
    SCOPED_TRACE(f);
    TMeshTexCoordsRecord a{}, b{};
    ASSERT_TRUE(asciiUV->GetFaceRecord(f, a));
    ASSERT_TRUE(binaryUV->GetFaceRecord(f, b));
    for (int k = 0; k < 3; ++k) {
      // Colours and coordinates are compared without a tolerance: the encoding must not change
      // them at all.
      EXPECT_EQ(asciiColours->GetRecord(f)->Colours[k], binaryColours->GetRecord(f)->Colours[k]);
      EXPECT_EQ(a.UV[k].x, b.UV[k].x);
      EXPECT_EQ(a.UV[k].y, b.UV[k].y);
    }
  }
  // Vertex 7 at (3, 1, 4.5) is coloured 70, 140, 210 and mapped to (7/8, 1/8).
  for (int32_t n = 0; n < 8; ++n) {
    const TMeshNodeRecord* node = binary->GetNode(n);
    // The lowest bit of the index chooses the side in x: node 0 lies at 1 and node 7 at 1 + 2 * 1
    // = 3.
    EXPECT_EQ(node->X, 1 + 2 * (n & 1)) << n;
  }
  // Big-endian bodies are refused as they have always been.
  EXPECT_EQ(RaisedMessage([] { ReadPLY(RichBox(TEncoding::BigEndian)); }),
            StringResources().GetString("MESSAGE_OPEN_BIGENDIAN_ERROR"));
}

}  // namespace
