#include "meshformats/QGM_Mesh_AMF.h"

#include "foundation/Stream.h"
#include "meshformats/NativeZIPWriter.h"

#include "tests/RaisedMessage.h"
#include "tests/common/MissingTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using TFaces = std::vector<std::array<int32_t, 3>>;

TMemoryStream Text(const std::string& text) {
  TMemoryStream s;
  s.WriteString(text);
  return s;
}

// The node tags of the live faces in face order.
TFaces Faces(const TQGM_BasicMesh& mesh) {
  TFaces faces;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    const TMeshFaceRecord* face = mesh.GetFace(i);
    if (!QGM_IsLiveFace(face)) continue;
    TMeshNodeRecord *a, *b, *c;
    QGM_GetFaceNodes(face, a, b, c);
    faces.push_back({a->Tag, b->Tag, c->Tag});
  }
  return faces;
}

std::string Vertex(const std::string& x, const std::string& y, const std::string& z) {
  return "<vertex><coordinates>" + x + y + z + "</coordinates></vertex>";
}

std::string Xyz(int x, int y, int z) {
  return Vertex("<x>" + std::to_string(x) + "</x>", "<y>" + std::to_string(y) + "</y>", "<z>" + std::to_string(z) + "</z>");
}

std::string Triangle(const std::string& indices) { return "<triangle>" + indices + "</triangle>"; }
std::string Tri(int a, int b, int c) {
  return Triangle("<v1>" + std::to_string(a) + "</v1><v2>" + std::to_string(b) + "</v2><v3>" + std::to_string(c) + "</v3>");
}

const std::string ThreeVertices = "<vertices>" + Xyz(0, 0, 0) + Xyz(1, 0, 0) + Xyz(0, 1, 0) + "</vertices>";

std::string Object(const std::string& mesh) { return "<object id=\"0\"><mesh>" + mesh + "</mesh></object>"; }

}  // namespace

TEST(QGM_Mesh_AMFFile, ReadsObjectsAndVolumes) {
  struct TCase {
    const char* Name;
    std::string Text;
    int32_t Nodes;
    TFaces Faces;
  };
  const std::string volume = "<volume materialid=\"1\">" + Tri(0, 1, 2) + "</volume>";
  const TCase cases[] = {
      {"empty root", "<?xml version=\"1.0\"?><amf></amf>", 0, {}},
      {"empty-element root", "<amf/>", 0, {}},
      {"two objects", "<amf>" + Object(ThreeVertices + volume) + Object(ThreeVertices + volume) + "</amf>", 6, {{0, 1, 2}, {3, 4, 5}}},
      {"upper case, vertices after volume", "<AMF><Object><MESH>" + volume + "<Vertices>" + Xyz(0, 0, 0) +
           "<Vertex><X>1</X><Y>0</Y><Z>0</Z></Vertex>" + Xyz(0, 1, 0) + "</Vertices></MESH></Object></AMF>", 3, {{0, 1, 2}}},
      {"repeated indices, colour and map", "<amf>" + Object(ThreeVertices + "<volume>" + Tri(0, 0, 1) + Tri(1, 1, 1) +
           Triangle("<color><r>1</r></color><v1>2</v1><map><v1>9</v1></map><v2>1</v2><v3>0</v3>") + "</volume>") + "</amf>",
       3, {{2, 1, 0}}},
      // The end of a mesh leads back to the file level, where only an object opens: a second
      // mesh of the same object is passed over, a following object is read.
      {"second mesh in one object", "<amf><object><mesh>" + ThreeVertices + volume + "</mesh><mesh>" +
           "<vertices>" + Xyz(5, 5, 5) + Xyz(6, 5, 5) + Xyz(5, 6, 5) + "</vertices>" + volume +
           "</mesh></object>" + Object(ThreeVertices + volume) + "</amf>",
       6, {{0, 1, 2}, {3, 4, 5}}},
      {"empty tags take no part", "<amf>" + Object(ThreeVertices + "<volume/><volume>" + Tri(0, 1, 2) + "</volume>") + "</amf>", 3, {{0, 1, 2}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream stream = Text(c.Text);
    TQGM_Mesh_AMFFile mesh(stream);
    EXPECT_EQ(mesh.GetNodeCount(), c.Nodes);
    EXPECT_EQ(Faces(mesh), c.Faces);
  }
  TMemoryStream stream = Text("<amf><object><mesh><vertices>" + Vertex("<x>1.5</x>", "<y>-2</y>", "<z>3e2</z>") + "</vertices></mesh></object></amf>");
  TQGM_Mesh_AMFFile mesh(stream);
  ASSERT_EQ(mesh.GetNodeCount(), 1);
  EXPECT_EQ(mesh.GetNode(0)->X, 1.5f);
  EXPECT_EQ(mesh.GetNode(0)->Y, -2.0f);
  EXPECT_EQ(mesh.GetNode(0)->Z, 300.0f);
}

TEST(QGM_Mesh_AMFFile, ThirdFaceOnOnePairGetsItsOwnEdge) {
  const std::string vertices = "<vertices>" + Xyz(0, 0, 0) + Xyz(1, 0, 0) + Xyz(0, 1, 0) + Xyz(0, -1, 0) + Xyz(0, 0, 1) + "</vertices>";
  TMemoryStream stream = Text("<amf>" + Object(vertices + "<volume>" + Tri(0, 1, 2) + Tri(1, 0, 3) + Tri(0, 1, 4) + "</volume>") + "</amf>");
  TQGM_Mesh_AMFFile mesh(stream);
  ASSERT_EQ(Faces(mesh).size(), 3u);
  EXPECT_EQ(mesh.GetFace(0)->Edge1, mesh.GetFace(1)->Edge1);
  EXPECT_NE(mesh.GetFace(2)->Edge1, mesh.GetFace(0)->Edge1);
  EXPECT_EQ(mesh.GetEdgeCount(), 3 + 2 + 3);
}

TEST(QGM_Mesh_AMFFile, Errors) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Message;
  };
  const TCase cases[] = {
      {"root not amf", "<?xml version=\"1.0\"?><model><object></object></model>", "amf read error: 2"},
      {"vertex without z", "<amf>" + Object("<vertices>" + Vertex("<x>1</x>", "<y>1</y>", "") + "</vertices>") + "</amf>", "amf read error: 1"},
      {"triangle without v3", "<amf>" + Object(ThreeVertices + "<volume>" + Triangle("<v1>0</v1><v2>1</v2>") + "</volume>") + "</amf>", "amf read error: 3"},
      {"index past the object's vertices", "<amf>" + Object(ThreeVertices + "<volume>" + Tri(0, 1, 3) + "</volume>") + Object(ThreeVertices) + "</amf>", "amf read error: 5"},
      {"negative index", "<amf>" + Object(ThreeVertices + "<volume>" + Tri(-1, 1, 2) + "</volume>") + "</amf>", "amf read error: 5"},
      {"broken markup", "<amf><object", "xml parse error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream stream = Text(c.Text);
    EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { TQGM_Mesh_AMFFile mesh(stream); }), c.Message);
  }
}

TEST(QGM_Mesh_AMFFile, ZippedFromFirstMember) {
  const std::string amf = "<amf>" + Object(ThreeVertices + "<volume>" + Tri(0, 1, 2) + "</volume>") + "</amf>";
  TMemoryStream archive;
  TNativeZIPWriter writer(archive, false, true);
  TMemoryStream first = Text(amf), second = Text("<amf></amf>");
  writer.AddFile(first, "whatever.bin", {}, nullptr);
  writer.AddFile(second, "model.amf", {}, nullptr);
  writer.Finish();
  TQGM_Mesh_AMFFile mesh(archive);
  EXPECT_EQ(Faces(mesh), (TFaces{{0, 1, 2}}));

  TMemoryStream empty;
  TNativeZIPWriter(empty, false, true).Finish();
  EXPECT_EQ(RaisedMessageOf<EAMFException>([&] { TQGM_Mesh_AMFFile emptyMesh(empty); }), "amf read error: 4");
}

// The sample files of the assimp test models: tetrahedra and square pyramids, some with
// constellations, colours or materials, load with every triangle and vertex.
TEST(QGM_Mesh_AMFFile, PeerSampleFilesLoadWhole) {
  const std::string folder = "/usr/share/assimp/models/AMF";
  if (!std::filesystem::is_directory(folder)) KORVANE_SKIP_MISSING("assimp-testmodels not installed");
  struct Case {
    const char* name;
    int32_t faces, nodes;
  };
  const Case cases[] = {
      {"test1.amf", 4, 4}, {"test2.amf", 4, 4}, {"test3.amf", 4, 4},  {"test4.amf", 4, 4},
      {"test5.amf", 4, 4}, {"test5a.amf", 4, 4}, {"test6.amf", 4, 4}, {"test7.amf", 8, 5},
      {"test8.amf", 8, 5}, {"test9.amf", 8, 5}, {"test_with_mat.amf", 8, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = RaisedMessage([&] {
      TQGM_Mesh_AMFFile mesh(folder + "/" + c.name);
      EXPECT_EQ(mesh.GetFaceCount(), c.faces);
      EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
    });
    EXPECT_EQ(message, "");
  }
  // A file the package adds gets a row of its own.
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    if (item.path().extension() != ".amf") continue;
    const std::string name = item.path().filename().string();
    const auto known = [&](const Case& c) { return name == c.name; };
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), known)) << name;
  }
}
