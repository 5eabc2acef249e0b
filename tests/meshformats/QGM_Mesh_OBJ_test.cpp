#include "meshformats/QGM_Mesh_OBJ.h"

#include "tests/RaisedMessage.h"
#include "tests/common/SeekCountingStream.h"
#include "tests/mesh/AdvancedMeshTestUtil.h"
#include "KorvaneTestPaths.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureSource.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Libraries held in memory by name; records the names asked for.
class TMemorySource : public TQGM_TextureDataSource {
public:
  std::unique_ptr<TStream> OpenStream(const std::string& name) override {
    Asked.push_back(name);
    const auto file = Files.find(name);
    if (file == Files.end()) return nullptr;
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(file->second.data(), static_cast<int64_t>(file->second.size()));
    stream->SetPosition(0);
    return stream;
  }
  std::map<std::string, std::string> Files;
  std::vector<std::string> Asked;
};

std::unique_ptr<TQGM_Mesh_OBJFile> ReadOBJ(const std::string& text,
                                           TQGM_TextureDataSource* source = nullptr) {
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream.SetPosition(0);
  return std::make_unique<TQGM_Mesh_OBJFile>(stream, source, nullptr);
}

const char* const Square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 1.5 0\n";

TEST(QGM_Mesh_OBJ, FacesAndErrors) {
  struct Case {
    std::string text;
    int32_t faces;
    int32_t edges;
    std::string error;
  };
  const Case cases[] = {
      {std::string(Square) + "f 1 2 3\n", 1, 3, ""},
      {std::string(Square) + "f 1 2 3 4\n", 2, 5, ""},
      {std::string(Square) + "f 1 2 3 5 4\n", 3, 7, ""},
      {std::string(Square) + "f 1 2\n", 0, 0, "wavefront file contains no faces"},
      {std::string(Square) + "f -3 -2 -1\n", 1, 3, ""},
      {std::string(Square) + "f 1/7/2 2//3 3\n", 1, 3, ""},
      {std::string(Square) + "vn 0 0 1\ng a\no b\ns 1\nf 1 2 3\n", 1, 3, ""},
      {"# only\n\n   \n#comments\n", 0, 0, "wavefront file contains no faces"},
      {"", 0, 0, "wavefront file contains no faces"},
      // The file's own line number: comment and blank lines count.
      {std::string("# c\n\n \n") + Square + "f 0 1 2\n", 0, 0, "wavefront parse error in line 9"},
      {std::string(Square) + "f 1 2 6\n", 0, 0, "wavefront parse error in line 6"},
      {std::string(Square) + "f 1\n", 0, 0, "wavefront file contains no faces"},
      {"v 1,5 2 3\n", 0, 0, "invalid OBJ"},
      {"v 1 2\n", 0, 0, "wavefront parse error in line 1"},
      {"vt 1\n", 0, 0, "wavefront parse error in line 1"},
      {std::string(Square) + "f 1 /3 2\n", 0, 0, "invalid OBJ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TQGM_Mesh_OBJFile> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = ReadOBJ(c.text); }), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(advtest::LiveFaceCount(*mesh), c.faces);
    EXPECT_EQ(advtest::LiveEdgeCount(*mesh), c.edges);
  }
}

// A face of one or two corners makes no triangle: both are passed over alike, the rest of the
// file is read, and the omissions name the lines for the import's warning.
TEST(QGM_Mesh_OBJ, FacesOfFewerThanThreeCornersAreSkippedAndNamed) {
  std::string many = Square;
  for (int i = 0; i < 12; ++i) many += "f 1 4\n";
  struct Case {
    std::string text;
    int32_t faces;
    std::vector<int64_t> lines;
    int64_t count;
  };
  const Case cases[] = {
      {std::string(Square) + "f 1 2 3\nf 1 4\n", 1, {7}, 1},
      {std::string(Square) + "f 1\nf 1 2 3\n", 1, {6}, 1},
      {std::string(Square) + "f\n\nf 1 2 3\n# two\nf 2 3\n", 1, {6, 10}, 2},
      // An index beyond the vertices does not matter in a face that is skipped anyway.
      {std::string(Square) + "f 1 99\nf 1 2 3\n", 1, {6}, 1},
      {many + "f 1 2 3 4\n", 2, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 12},
      {std::string(Square) + "f 1 2 3\n", 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TQGM_Mesh_OBJFile> mesh;
    ASSERT_EQ(RaisedMessage([&] { mesh = ReadOBJ(c.text); }), "");
    EXPECT_EQ(advtest::LiveFaceCount(*mesh), c.faces);
    EXPECT_EQ(mesh->GetOmissions().ShortFaceLines, c.lines);
    EXPECT_EQ(mesh->GetOmissions().ShortFaceCount, c.count);
    EXPECT_TRUE(mesh->GetOmissions().GeometryKinds.empty());
  }
}

// Lines, points, free-form curves and surfaces are not read: beside faces they are named once
// each, in the order first met; other statements (groups, normals, smoothing) are no geometry
// and go without a word.
TEST(QGM_Mesh_OBJ, LinesPointsCurvesAndSurfacesAreNamed) {
  struct Case {
    std::string text;
    int32_t faces;
    std::vector<std::string> kinds;
  };
  const std::string surface =
      "cstype bspline\ndeg 1 1\nsurf 0 1 0 1 1 2 3 4\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n";
  const Case cases[] = {
      {std::string(Square) + "f 1 2 3\nl 1 2 3\np 4\nl 2 5\n", 1, {"lines (l)", "points (p)"}},
      {std::string(Square) + "p 1 2\nf 1 2 3 4\n" + surface + "curv 0 1 1 2\n", 2,
       {"points (p)", "surfaces (surf)", "curves (curv)"}},
      {std::string(Square) + "g part\no part\ns 1\nvn 0 0 1\nlod 1\nf 1 2 3\npoint 1\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TQGM_Mesh_OBJFile> mesh;
    ASSERT_EQ(RaisedMessage([&] { mesh = ReadOBJ(c.text); }), "");
    EXPECT_EQ(advtest::LiveFaceCount(*mesh), c.faces);
    EXPECT_EQ(mesh->GetOmissions().GeometryKinds, c.kinds);
    EXPECT_EQ(mesh->GetOmissions().ShortFaceCount, 0);
  }
  // A file of them only is no part, and says what it held.
  EXPECT_EQ(RaisedMessage([&] { ReadOBJ(std::string(Square) + "l 1 2 3\n"); }),
            "wavefront file contains no faces; geometry not read: lines (l)");
  EXPECT_EQ(RaisedMessage([&] { ReadOBJ(std::string(Square) + "p\t1\nl 1 2\nf 1 2\n"); }),
            "wavefront file contains no faces; geometry not read: points (p), lines (l)");
}

// Keywords end at a tab as at a space; the old free-form patches are named too, and "fo" is the
// old form of "f".
TEST(QGM_Mesh_OBJ, KeywordsEndAtAnyBlank) {
  for (const char* name : {"lines_tab.obj", "points_tab.obj"}) {
    SCOPED_TRACE(name);
    const TQGM_Mesh_OBJFile mesh(std::string(KORVANE_TEST_DATA) + "/obj/" + name, nullptr,
                                 nullptr);
    EXPECT_EQ(advtest::LiveFaceCount(mesh), 4);
    EXPECT_EQ(mesh.GetOmissions().GeometryKinds,
              std::vector<std::string>{name[0] == 'l' ? "lines (l)" : "points (p)"});
  }
  struct Case {
    std::string text;
    int32_t faces;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {std::string(Square) + "f 1 2 3\nl\t1\t2\np\t3\ncurv\t0 1 1 2\nsurf\t0 1 0 1 1 2 3\n", 1,
       {"lines (l)", "points (p)", "curves (curv)", "surfaces (surf)"}},
      {std::string(Square) + "f 1 2 3\nbzp 1 2 3 4\nbsp 1 2 3 4\ncdp 1 2 3 4\n", 1,
       {"Bezier patches (bzp)", "B-spline patches (bsp)", "Cardinal patches (cdp)"}},
      {std::string(Square) + "fo 1 2 3\nfo 1 3 4\n", 2, {}},
      {std::string(Square) + "fo\t1\t2\t3\n", 1, {}},
      {"v\t0 0 0\nv 1\t0\t0\nv\t0\t1\t0\nf\t1\t2\t3\n", 1, {}},
      // "f" needs no blank after it, as before.
      {std::string(Square) + "f1 2 3\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TQGM_Mesh_OBJFile> mesh;
    ASSERT_EQ(RaisedMessage([&] { mesh = ReadOBJ(c.text); }), "");
    EXPECT_EQ(advtest::LiveFaceCount(*mesh), c.faces);
    EXPECT_EQ(mesh->GetOmissions().GeometryKinds, c.kinds);
  }
}

// The import always passes a progress handler: the position comes from the bytes the loader has
// taken, and the stream is asked for its size and position once, however many lines it holds.
// The percentages are those of the position after each 1,024-byte block, each reported once.
// A file read from inside a larger stream (a project's member) counts from where it starts: its
// percentages run from 0 to 100 all the same.
TEST(QGM_Mesh_OBJ, ProgressComesFromTheBytesReadNotFromTheStream) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "v " + std::to_string(i) + " 0 0\n";
  for (int i = 1; i + 2 <= 600; i += 3) {
    text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
  }
  for (const size_t before : {size_t{0}, size_t{3000}, text.size() * 3}) {
    SCOPED_TRACE(before);
    TSeekCountingStream stream(std::string(before, '#') + text);
    stream.SetPosition(static_cast<int64_t>(before));
    stream.Seeks = 0;
    std::vector<int32_t> percents;
    TProgressHandler progress([&percents](int32_t percent, const std::string&) {
      if (percents.empty() || percents.back() != percent) percents.push_back(percent);
    });
    percents.clear();
    const TQGM_Mesh_OBJFile mesh(stream, nullptr, &progress);
    EXPECT_EQ(advtest::LiveFaceCount(mesh), 200);
    EXPECT_LE(stream.Seeks, 4);
    const auto size = static_cast<int64_t>(text.size());
    std::vector<int32_t> expected{0};
    for (int64_t read = 1024;; read += 1024) {
      expected.push_back(static_cast<int32_t>(std::min(read, size) * 100 / size));
      if (read >= size) break;
    }
    EXPECT_EQ(percents, expected);
  }
}

// The pentagon's corner (2,2) lies on the line from (0,0) to (4,4): it is no ear, and no face
// comes out without area; the same mirrored.
TEST(QGM_Mesh_OBJ, StraightCornerOfAPolygonGivesNoFlatFace) {
  for (const char* text : {"v 0 0 0\nv 6 0 0\nv 6 2 0\nv 4 4 0\nv 2 2 0\nf 1 2 3 4 5\n",
                           "v 0 0 0\nv 6 0 0\nv 6 -2 0\nv 4 -4 0\nv 2 -2 0\nf 1 2 3 4 5\n"}) {
    SCOPED_TRACE(text);
    const auto mesh = ReadOBJ(text);
    ASSERT_EQ(advtest::LiveFaceCount(*mesh), 3);
    float area = 0;
    for (int32_t i = 0; i < mesh->GetFaceCount(); ++i) {
      EXPECT_GT(QGM_GetFaceArea(mesh->GetFace(i)), 0) << i;
      area += QGM_GetFaceArea(mesh->GetFace(i));
    }
    EXPECT_EQ(area, 14);
  }
}

TEST(QGM_Mesh_OBJ, VertexLines) {
  struct Case {
    const char* text;
    int32_t nodes;
    float x;
  };
  const Case cases[] = {
      {"v 1 2 3 1\n", 1, 1},
      {"v   -1.5e1  2 3\r\n", 1, -15},
      // A tab ends the keyword and separates the numbers as a space does.
      {"v\t1\t2\t3\n", 1, 1},
      {"V 1 2 3\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto mesh = ReadOBJ(std::string(c.text) + "v 5 0 0\nv 0 5 0\nv 0 0 5\nf -3 -2 -1\n");
    ASSERT_EQ(mesh->GetNodeCount(), c.nodes + 3);
    if (c.nodes > 0) {
      EXPECT_EQ(mesh->GetNode(0)->X, c.x);
    }
  }
}

// A file of one line far longer than the read buffer, without line breaks.
TEST(QGM_Mesh_OBJ, LongLineWithoutBreaks) {
  EXPECT_EQ(RaisedMessage([] { ReadOBJ("# " + std::string(4 << 20, 'x')); }),
            "wavefront file contains no faces");
}

TEST(QGM_Mesh_OBJ, MaterialLibraryNames) {
  struct Case {
    const char* line;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"mtllib \"my parts.mtl\"\n", {"my parts.mtl"}},
      {"mtllib 'a.mtl'\n", {"a.mtl"}},
      {"mtllib a.mtl b.mtl\n", {}},
      {"mtllib a.MTL\n", {}},
      {"mtllib a.mtl.mtl\n", {}},
      {"mtllib\ta.mtl\n", {"a.mtl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TMemorySource source;
    ReadOBJ(c.line + std::string(Square) + "f 1 2 3\n", &source);
    EXPECT_EQ(source.Asked, c.asked);
  }
}

TEST(QGM_Mesh_OBJ, MaterialColours) {
  TMemorySource source;
  source.Files["m.mtl"] =
      "newmtl red\nKd 1 0 0\nnewmtl grey\nKd  0.5   0.5 0.5\nnewmtl half\nKd 0.00196 0 1\n"
      "newmtl plain\nKa 1 1 1\n";
  const std::string text = std::string(Square) +
                           "f 1 2 3\nmtllib m.mtl\nusemtl red\nf 1 2 3\nusemtl grey\nf 1 3 4\n"
                           "usemtl half\nf 1 2 4\nusemtl plain\nf 2 3 4\n";
  auto mesh = ReadOBJ(text, &source);
  auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  // 0.00196 x 255 = 0.4998 rounds to 0; the face read before the library keeps the default.
  const uint32_t expected[] = {TQGM_MeshInformation_ColoredNodes::DefaultColour, 0x0000FF,
                               0x808080, 0xFF0000, 0x080808};
  ASSERT_EQ(mesh->GetFaceCount(), 5);
  for (int32_t f = 0; f < 5; ++f) {
    SCOPED_TRACE(f);
    for (uint32_t colour : colours->GetRecord(f)->Colours) EXPECT_EQ(colour, expected[f]);
  }
  source.Files["m.mtl"] = "newmtl red\nKd 1 x 0\n";
  EXPECT_EQ(RaisedMessage([&] { ReadOBJ(text, &source); }), "\"x\" is an invalid float");
}

TEST(QGM_Mesh_OBJ, Textures) {
  TMemorySource source;
  source.Files["m.mtl"] =
      "newmtl wood\nmap_Kd tex/wood.png\nnewmtl oak\nmap_Kd \"WOOD.png\"\nnewmtl stone\n"
      "map_Kd stone.png\nnewmtl plain\nKd 1 1 1\n";
  const std::string head = std::string(Square) + "mtllib m.mtl\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  struct Case {
    std::string faces;
    uint16_t number;
    TVector2f third;
    std::string error;
  };
  const Case cases[] = {
      {"usemtl wood\nf 1/1 2/2 3/4\n", 1, {0, 1}, ""},
      {"usemtl oak\nf 1/1 2/2 3/-1\n", 1, {0, 1}, ""},
      {"usemtl stone\nf 1/1 2/2 3/3\n", 2, {1, 1}, ""},
      {"usemtl wood\nf 1 2 3\n", 1, {1, 1}, ""},
      {"usemtl wood\nf 1//1 2//1 3//1\n", 1, {0, 0}, ""},
      {"usemtl plain\nf 1/1 2/2 3/3\n", 0, {0, 0}, ""},
      {"usemtl wood\nf 1/1 2/2 3/9\n", 0, {0, 0}, "invalid array index"},
      {"usemtl wood\nf 1/1 2/2 3//2\n", 0, {0, 0}, "invalid array index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces);
    std::unique_ptr<TQGM_Mesh_OBJFile> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = ReadOBJ(head + c.faces, &source); }), c.error);
    if (!c.error.empty()) continue;
    auto* tex = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->GetTextureCount(), 2);
    TMeshTexCoordsRecord record{};
    ASSERT_TRUE(tex->GetFaceRecord(0, record));
    EXPECT_EQ(record.TextureNumber, c.number);
    EXPECT_EQ(record.UV[2].x, c.third.x);
    EXPECT_EQ(record.UV[2].y, c.third.y);
  }
  // A textured material in a file without vt lines.
  EXPECT_EQ(RaisedMessage([&] {
              ReadOBJ(std::string(Square) + "mtllib m.mtl\nusemtl wood\nf 1 2 3\n", &source);
            }),
            "invalid array index");
}

// Faults of real-world files: a file that yields no face is no part, and parse errors name the
// file's own line, blank lines and every kind of line end counted.
TEST(QGM_Mesh_OBJ, RealFileFaults) {
  const std::string longComment = "#" + std::string(1022, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"empty file", "", "wavefront file contains no faces"},
      {"one byte", "v", "wavefront file contains no faces"},
      {"one line end", "\n", "wavefront file contains no faces"},
      {"vertices only", Square, "wavefront file contains no faces"},
      {"vertices and texture coordinates", std::string(Square) + "vt 0 0\nvn 0 0 1\n",
       "wavefront file contains no faces"},
      {"blank lines before", "\n\n\n" + std::string(Square) + "f 1 2 9\n",
       "wavefront parse error in line 9"},
      {"CR LF", "# a\r\n\r\nv 0 0 0\r\nv 1 0 0\r\n\r\nf 1 2 3\r\n",
       "wavefront parse error in line 6"},
      {"CR", "\r\rv 1 2\r", "wavefront parse error in line 3"},
      {"LF, CR LF and CR", "\n\r\n\rv 1\n", "wavefront parse error in line 4"},
      {"CR LF across the read block", longComment + "\r\n\r\n\r\nv 1\n",
       "wavefront parse error in line 4"},
      {"blank lines across the read block", longComment + "\n\n\n\nv 1\n",
       "wavefront parse error in line 5"},
      {"a line of several blocks", "# " + std::string(3000, 'x') + "\n\nv 1\n",
       "wavefront parse error in line 3"},
      {"index beyond the vertices", "v 0 0 0\n\nv 1 0 0\n\nv 0 1 0\n\nf 1 2 4\n",
       "wavefront parse error in line 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RaisedMessage([&] { ReadOBJ(c.text); }), c.error);
  }
}

}  // namespace
