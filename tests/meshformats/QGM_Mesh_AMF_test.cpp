/*
 * Feeds AMF documents, mostly put together from small string helpers, through the importer and
 * checks nodes, faces, units and error messages. The helpers nest from a vertex or triangle up to
 * an object, and the tests set the amf root round the result, so a faulty piece can be slipped in
 * at a chosen level. The text becomes a memory stream, the importer builds the mesh in its
 * constructor, and a refusal shows as a raised message. Further tests read zipped input and files
 * from disc, with assimp's figures or fixed counts as the measure.
 */
#include "meshformats/QGM_Mesh_AMF.h"

#include "foundation/Stream.h"
#include "meshformats/NativeZIPWriter.h"

#include "tests/RaisedMessage.h"
#include "tests/common/MissingTool.h"
#include "tests/common/PeerReaders.h"
#include "KorvaneTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using TFaces = std::vector<std::array<int32_t, 3>>;

// The position is not put back after writing, so a reader given this stream must not count on
// finding it at the start.
TMemoryStream Text(const std::string& text) {
  TMemoryStream s;
  s.WriteString(text);
  return s;
}

// The node tags of the live faces in face order.
TFaces Faces(const TQGM_BasicMesh& mesh) {
  // Nothing is sorted here: the order of the faces and of the corners within a face both count, so
  // a reversed triangle is noticed.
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

// Takes complete coordinate elements as text, so a test can leave one out or change the case of
// the tags.
std::string Vertex(const std::string& x, const std::string& y, const std::string& z) {
  return "<vertex><coordinates>" + x + y + z + "</coordinates></vertex>";
}

std::string Xyz(int x, int y, int z) {
  return Vertex("<x>" + std::to_string(x) + "</x>", "<y>" + std::to_string(y) + "</y>", "<z>" + std::to_string(z) + "</z>");
}

// Takes the raw content of the element, which lets a test drop an index or put other elements
// among the indices. Tri is the well-formed variant.
std::string Triangle(const std::string& indices) { return "<triangle>" + indices + "</triangle>"; }
std::string Tri(int a, int b, int c) {
  return Triangle("<v1>" + std::to_string(a) + "</v1><v2>" + std::to_string(b) + "</v2><v3>" + std::to_string(c) + "</v3>");
}

// The valid indices of an object with these vertices are 0 to 2, and its triangle 0, 1, 2 lies in
// the plane z 0.
const std::string ThreeVertices = "<vertices>" + Xyz(0, 0, 0) + Xyz(1, 0, 0) + Xyz(0, 1, 0) + "</vertices>";

std::string Object(const std::string& mesh) { return "<object id=\"0\"><mesh>" + mesh + "</mesh></object>"; }

}  // namespace

TEST(QGM_Mesh_AMFFile, ReadsObjectsAndVolumes) {
  struct TCase {
    const char* Name;
    std::string Text;
    int32_t Nodes;
    // Indices in a document start at 0 in each object, while node tags run on through the mesh.
    // The second object's 0, 1, 2 therefore come out as 3, 4, 5.
    TFaces Faces;
  };
  const std::string volume = "<volume materialid=\"1\">" + Tri(0, 1, 2) + "</volume>";
  // In the row with colour and map, the v1 of 9 inside the map element must not replace the
  // triangle's own v1 of 2, so the face is 2, 1, 0. The two triangles with repeated indices before
  // it leave no face and raise no error as long as a good one remains.
  const TCase cases[] = {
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
  // Covers a decimal fraction, a negative number and an exponent, where 3e2 means 300.
  TMemoryStream stream = Text("<amf><object><mesh><vertices>" + Vertex("<x>1.5</x>", "<y>-2</y>", "<z>3e2</z>") + Xyz(1, 0, 0) + Xyz(0, 1, 0) +
                              "</vertices><volume>" + Tri(0, 1, 2) + "</volume></mesh></object></amf>");
  TQGM_Mesh_AMFFile mesh(stream);
  ASSERT_EQ(mesh.GetNodeCount(), 3);
  EXPECT_EQ(mesh.GetNode(0)->X, 1.5f);
  EXPECT_EQ(mesh.GetNode(0)->Y, -2.0f);
  EXPECT_EQ(mesh.GetNode(0)->Z, 300.0f);
}

TEST(QGM_Mesh_AMFFile, ThirdFaceOnOnePairGetsItsOwnEdge) {
  const std::string vertices = "<vertices>" + Xyz(0, 0, 0) + Xyz(1, 0, 0) + Xyz(0, 1, 0) + Xyz(0, -1, 0) + Xyz(0, 0, 1) + "</vertices>";
  TMemoryStream stream = Text("<amf>" + Object(vertices + "<volume>" + Tri(0, 1, 2) + Tri(1, 0, 3) + Tri(0, 1, 4) + "</volume>") + "</amf>");
  TQGM_Mesh_AMFFile mesh(stream);
  ASSERT_EQ(Faces(mesh).size(), 3u);
  // The second triangle runs 1 to 0 where the first runs 0 to 1, and both hold the same edge
  // object.
  EXPECT_EQ(mesh.GetFace(0)->Edge1, mesh.GetFace(1)->Edge1);
  EXPECT_NE(mesh.GetFace(2)->Edge1, mesh.GetFace(0)->Edge1);
  // The first face makes three edges, the second adds two and shares one, and the third shares
  // none, so it adds three.
  EXPECT_EQ(mesh.GetEdgeCount(), 3 + 2 + 3);
}

TEST(QGM_Mesh_AMFFile, Errors) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Message;
  };
  // In the row with the index past the vertices, index 3 would exist if the vertices of the two
  // objects were counted together. It must be refused because indices are checked against their
  // own object. Markup the XML parser cannot read is reported in the parser's words, without the
  // number the other messages carry.
  const TCase cases[] = {
      {"root not amf", "<?xml version=\"1.0\"?><model><object></object></model>", "amf read error: 2, an element ends outside the amf element"},
      {"vertex without z", "<amf>" + Object("<vertices>" + Vertex("<x>1</x>", "<y>1</y>", "") + "</vertices>") + "</amf>", "amf read error: 1, a vertex lacks its x, y or z coordinate"},
      {"triangle without v3", "<amf>" + Object(ThreeVertices + "<volume>" + Triangle("<v1>0</v1><v2>1</v2>") + "</volume>") + "</amf>", "amf read error: 3, a triangle lacks its v1, v2 or v3 index"},
      {"index past the object's vertices", "<amf>" + Object(ThreeVertices + "<volume>" + Tri(0, 1, 3) + "</volume>") + Object(ThreeVertices) + "</amf>", "amf read error: 5, a triangle index lies outside its object's vertices"},
      {"negative index", "<amf>" + Object(ThreeVertices + "<volume>" + Tri(-1, 1, 2) + "</volume>") + "</amf>", "amf read error: 5, a triangle index lies outside its object's vertices"},
      {"broken markup", "<amf><object", "xml parse error"},
      // A file that yields no face is no part.
      {"empty file", "", "amf read error: 7, the file holds no triangle"},
      {"one byte", "a", "amf read error: 7, the file holds no triangle"},
      {"empty root", "<?xml version=\"1.0\"?><amf></amf>", "amf read error: 7, the file holds no triangle"},
      {"empty-element root", "<amf/>", "amf read error: 7, the file holds no triangle"},
      {"vertices without volume", "<amf>" + Object(ThreeVertices) + "</amf>", "amf read error: 7, the file holds no triangle"},
      {"only triangles with repeated corners", "<amf>" + Object(ThreeVertices + "<volume>" + Tri(0, 0, 1) + Tri(2, 1, 2) + "</volume>") + "</amf>",
       "amf read error: 7, the file holds no triangle"},
      // Elements left open: a file cut short, or an element not closed inside its parent.
      {"object not closed", "<amf><object id=\"0\"><mesh>" + ThreeVertices + "<volume>" + Tri(0, 1, 2) + "</volume></mesh></amf>",
       "amf read error: 6, the element \"object\" is not closed"},
      {"vertex not closed", "<amf>" + Object("<vertices>" + Xyz(0, 0, 0) + "<vertex><coordinates><x>1</x><y>0</y><z>0</z></coordinates></vertices>") + "</amf>",
       "amf read error: 6, the element \"vertex\" is not closed"},
      {"unknown element not closed", "<amf><metadata type=\"name\">x" + Object(ThreeVertices + "<volume>" + Tri(0, 1, 2) + "</volume>") + "</amf>",
       "amf read error: 6, the element \"metadata\" is not closed"},
      // A unit the format does not define.
      {"unit centimeter", "<amf unit=\"centimeter\">" + Object(ThreeVertices + "<volume>" + Tri(0, 1, 2) + "</volume>") + "</amf>",
       "amf read error: 8, unknown unit \"centimeter\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream stream = Text(c.Text);
    // The constructor does the whole reading, so building the mesh is enough to bring the error
    // out.
    EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { TQGM_Mesh_AMFFile mesh(stream); }), c.Message);
  }
}

// A document cut short between elements, or inside one, raises instead of loading the part it
// still holds.
TEST(QGM_Mesh_AMFFile, TruncatedFilesRaise) {
  const std::string whole = "<?xml version=\"1.0\"?>\n<amf unit=\"millimeter\">\n" +
                            Object(ThreeVertices + "<volume>" + Tri(0, 1, 2) + "</volume>") + "\n" +
                            Object(ThreeVertices + "<volume>" + Tri(2, 1, 0) + "</volume>") + "\n</amf>\n";
  TMemoryStream complete = Text(whole);
  // Shows that the uncut document loads with both faces, so the failures below come from the cut
  // alone.
  EXPECT_EQ(Faces(TQGM_Mesh_AMFFile(complete)).size(), 2u);
  const struct {
    const char* CutBefore;
    // Counted from 1.
    int Occurrence;
    // The message names the innermost element still open: a cut before the first volume tag comes
    // after the vertices were closed and leaves mesh as the innermost. A cut before "mesh>" leaves
    // a lone "<", which the parser itself refuses, and a cut before the root leaves no open
    // element, just a file without triangles.
    std::string Message;
  } cases[] = {
      {"\n</amf>", 1, "amf read error: 6, the element \"amf\" is not closed"},
      {"<object", 2, "amf read error: 6, the element \"amf\" is not closed"},
      {"</object>", 2, "amf read error: 6, the element \"object\" is not closed"},
      {"</mesh>", 1, "amf read error: 6, the element \"mesh\" is not closed"},
      {"</volume>", 2, "amf read error: 6, the element \"volume\" is not closed"},
      {"<volume>", 1, "amf read error: 6, the element \"mesh\" is not closed"},
      {"<vertex>", 2, "amf read error: 6, the element \"vertices\" is not closed"},
      {"</z>", 1, "amf read error: 6, the element \"z\" is not closed"},
      {"<amf", 1, "amf read error: 7, the file holds no triangle"},
      {"mesh>", 1, "xml parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.CutBefore) + " #" + std::to_string(c.Occurrence));
    size_t cut = 0;
    // Each further search starts one character behind the last hit, so the second round finds the
    // second occurrence and not the first again.
    for (int i = 0; i < c.Occurrence; ++i) cut = whole.find(c.CutBefore, i == 0 ? 0 : cut + 1);
    ASSERT_NE(cut, std::string::npos);
    TMemoryStream stream = Text(whole.substr(0, cut));
    EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { TQGM_Mesh_AMFFile mesh(stream); }), c.Message);
  }
}

// Coordinates are read in the document's unit and kept in millimetres; without a unit they are
// millimetres, as the format says.
TEST(QGM_Mesh_AMFFile, UnitsBecomeMillimetres) {
  // A tetrahedron with three legs of length 2 along the axes, so its volume is 2 * 2 * 2 / 6 = 8 /
  // 6 in the document's unit.
  const std::string mesh = Object("<vertices>" + Xyz(0, 0, 0) + Xyz(2, 0, 0) + Xyz(0, 2, 0) + Xyz(0, 0, 2) +
                                  "</vertices><volume>" + Tri(0, 2, 1) + Tri(0, 1, 3) + Tri(0, 3, 2) + Tri(1, 2, 3) + "</volume>");
  const struct {
    const char* Root;
    double Millimetres;
  } cases[] = {
      {"<amf>", 1.0},
      {"<amf unit=\"millimeter\">", 1.0},
      {"<amf unit=\"inch\">", 25.4},
      {"<amf unit=\"feet\">", 304.8},
      {"<amf unit=\"meter\">", 1000.0},
      {"<amf unit=\"micron\">", 0.001},
      {"<AMF Unit=\"Inch\" version=\"1.1\">", 25.4},
      // What this system writes, and the attribute name of some older writers: not the unit.
      {"<amf units=\"inch\">", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Root);
    TMemoryStream stream = Text(std::string(c.Root) + mesh + "</amf>");
    const TQGM_Mesh_AMFFile read(stream);
    const TMeshFigures figures = FiguresOf(read);
    EXPECT_EQ(figures.Triangles, 4);
    // Node 1 stands at x 2, which is 50.8 mm for inches. The product is formed in double and
    // rounded to float once, and the comparison is exact.
    EXPECT_EQ(read.GetNode(1)->X, static_cast<float>(2 * c.Millimetres));
    EXPECT_EQ(figures.Minimum, (std::array<double, 3>{0, 0, 0}));
    // A volume grows with the cube of the unit, and the tolerance grows with it, so microns and
    // metres are held to the same relative accuracy. For inches about 21849.4 is expected.
    EXPECT_NEAR(figures.Volume, 8.0 / 6.0 * c.Millimetres * c.Millimetres * c.Millimetres,
                1e-6 * std::pow(c.Millimetres, 3));
  }
}

// assimp keeps an AMF file's numbers as they stand: times the unit, its figures are ours.
TEST(QGM_Mesh_AMFFile, AssimpReadsTheSameParts) {
  if (!PeerToolInstalled("/usr/bin/assimp")) KORVANE_SKIP_MISSING("assimp-utils not installed");
  const std::string data = std::string(KORVANE_TEST_DATA) + "/amf/";
  const struct {
    const char* File;
    double Millimetres;
  } cases[] = {{"tetrahedron_inch.amf", 25.4}, {"tetrahedron_micron.amf", 0.001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const TQGM_Mesh_AMFFile mesh(data + c.File);
    const TMeshFigures ours = FiguresOf(mesh);
    // The factor goes to assimp's side only; our own figures are already in millimetres.
    ExpectSameFigures(ours, AssimpFigures(data + c.File, c.Millimetres));
    // Both tetrahedra are 10 x 20 x 5 mm or more: no unit can be confused with another.
    EXPECT_GT(ours.Maximum[1], 19.9);
  }
}

TEST(QGM_Mesh_AMFFile, ZippedFromFirstMember) {
  const std::string amf = "<amf>" + Object(ThreeVertices + "<volume>" + Tri(0, 1, 2) + "</volume>") + "</amf>";
  TMemoryStream archive;
  TNativeZIPWriter writer(archive, false, true);
  // The good document has a name that says nothing about its format, while the one named like an
  // AMF file holds no triangle. Loading succeeds only if the member is chosen by its place.
  TMemoryStream first = Text(amf), second = Text("<amf></amf>");
  writer.AddFile(first, "whatever.bin", {}, nullptr);
  writer.AddFile(second, "model.amf", {}, nullptr);
  // The archive must be finished before it is read.
  writer.Finish();
  // The importer gets a bare stream without a file name, so it has to recognise the archive by its
  // content.
  TQGM_Mesh_AMFFile mesh(archive);
  EXPECT_EQ(Faces(mesh), (TFaces{{0, 1, 2}}));

  TMemoryStream empty;
  // An archive finished without any member has its own message, distinct from that of a document
  // without triangles.
  TNativeZIPWriter(empty, false, true).Finish();
  EXPECT_EQ(RaisedMessageOf<EAMFException>([&] { TQGM_Mesh_AMFFile emptyMesh(empty); }), "amf read error: 4, the zipped file holds no member");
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
    // An exception from one file is turned into a message, so the remaining files are still tried.
    const std::string message = RaisedMessage([&] {
      TQGM_Mesh_AMFFile mesh(folder + "/" + c.name);
      EXPECT_EQ(mesh.GetFaceCount(), c.faces);
      EXPECT_EQ(mesh.GetNodeCount(), c.nodes);
    });
    // An empty message means that nothing was raised.
    EXPECT_EQ(message, "");
  }
  // A file the package adds gets a row of its own.
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    // The comparison is case-sensitive and the folder's subfolders are not entered, so this covers
    // the files ending in ".amf" directly in it.
    if (item.path().extension() != ".amf") continue;
    const std::string name = item.path().filename().string();
    const auto known = [&](const Case& c) { return name == c.name; };
    // Fails for a sample that has no row above, so a new file cannot go untested unnoticed.
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), known)) << name;
  }
}
