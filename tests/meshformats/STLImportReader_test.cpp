/*
 * Checks how ReadSTLForImport sorts STL bytes and what it hands back: a finished mesh for binary
 * and recovered input, parsed facets for ASCII input, which ReadAsciiSTLMesh then turns into a
 * mesh. The inputs are built in memory from small facet lists, wrapped in a rewound stream and
 * read under a file name. Refusals are recognised by their message, which carries that name.
 * Messages and progress texts are compared word for word, so the fixture loads the language before
 * each test.
 */
#include "meshformats/STLImportReader.h"

#include "tests/RaisedMessage.h"
#include "tests/common/Bytes.h"
#include "foundation/StringResources.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The twelve facets of the unit cube, two per side.
std::vector<TSTLFacetRecord> CubeFacets() {
  // Points 0 to 3 go round the square at z = 0 and 4 to 7 round the one at z = 1, so that point k
  // + 4 lies above point k.
  const std::array<TVector3f, 8> p = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
  // Each pair of rows splits one side along a diagonal. The corners run counter-clockwise seen
  // from outside: 0, 2, 1 on the bottom gives a normal along -z.
  const int corners[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::vector<TSTLFacetRecord> facets;
  for (const auto& c : corners) {
    // The braces zero the whole record, so nothing but the corners differs from zero.
    TSTLFacetRecord facet{};
    for (int k = 0; k < 3; ++k) facet.Corners[k] = p[static_cast<size_t>(c[k])];
    facets.push_back(facet);
  }
  return facets;
}

std::string AsciiCube() {
  std::string text = "solid cube\n";
  for (const TSTLFacetRecord& facet : CubeFacets()) {
    text += " facet normal 0 0 0\n  outer loop\n";
    for (int k = 0; k < 3; ++k) {
      const TVector3f c = facet.Corners[k];
      text += "   vertex " + std::to_string(c.x) + ' ' + std::to_string(c.y) + ' ' +
              std::to_string(c.z) + '\n';
    }
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid cube\n";
}

// What the writer leaves for a mesh without faces.
std::string EmptyExport() {
  TMemoryStream stream;
  TSTLWriter writer(&stream, false);
  // Finished before the bytes are taken, so that what the writer adds at its end is in them.
  writer.finish();
  return stream.ToString();
}

TMemoryStream StreamOf(const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteString(bytes);
  // Rewound so that the reader starts at the first byte and not behind the last.
  stream.SetPosition(0);
  return stream;
}

// Progress texts and messages come from the English table.
class STLImportReader : public ::testing::Test {
protected:
  void SetUp() override {
    // The language is set first because LoadLanguage takes no argument.
    StringResources().Language = "english";
    StringResources().LoadLanguage();
  }
};

}  // namespace

TEST_F(STLImportReader, EachKindOfFileTakesItsPath) {
  enum class Path { Binary, Ascii, Recovered };
  struct Case {
    const char* name;
    std::string bytes;
    Path path;
    int32_t faces;
    int32_t nodes;
  };
  // BinarySTL takes the facet count apart from the facets, so the two can disagree. The cube's 36
  // facet corners have to be joined to 8 nodes. The 0 nodes of the ASCII case are not compared, as
  // that case leaves the loop body before the mesh checks.
  const Case cases[] = {
      {"binary cube", BinarySTL("cube", 12, CubeFacets()), Path::Binary, 12, 8},
      {"binary cube whose header begins with solid", BinarySTL("solid cube", 12, CubeFacets()),
       Path::Binary, 12, 8},
      {"header begins with solid and the count is one too many",
       BinarySTL("solid cube", 13, CubeFacets()), Path::Recovered, 12, 8},
      {"count one too many", BinarySTL("cube", 13, CubeFacets()), Path::Recovered, 12, 8},
      {"ascii cube", AsciiCube(), Path::Ascii, 12, 0},
      // The body holds more facets than the count says: all of them are read, with the warning.
      {"count five of twelve", BinarySTL("cube", 5, CubeFacets()), Path::Recovered, 12, 8},
  };
  for (const Case& c : cases) {
    TMemoryStream stream = StreamOf(c.bytes);
    TProgressHandler progress;
    const TSTLImportContent content = ReadSTLForImport(stream, "part.stl", &progress);
    EXPECT_EQ(content.Recovered, c.path == Path::Recovered) << c.name;
    // Reading ends at half of the progress on every path, the ASCII one included.
    EXPECT_EQ(progress.GetPercent(), 50) << c.name;
    if (c.path == Path::Ascii) {
      ASSERT_NE(content.Ascii, nullptr) << c.name;
      EXPECT_EQ(content.Mesh, nullptr) << c.name;
      EXPECT_EQ(content.Ascii->GetFacetCount(), c.faces) << c.name;
      EXPECT_EQ(progress.GetText(), "Converting ASCII-STL") << c.name;
      continue;
    }
    ASSERT_NE(content.Mesh, nullptr) << c.name;
    EXPECT_EQ(content.Ascii, nullptr) << c.name;
    EXPECT_EQ(content.Mesh->GetFaceCount(), c.faces) << c.name;
    EXPECT_EQ(content.Mesh->GetNodeCount(), c.nodes) << c.name;
    // The progress text of a recovered file is left unchecked.
    if (c.path == Path::Binary) {
      EXPECT_EQ(progress.GetText(), "Loading STL") << c.name;
    }
  }
}

// Facets whose corners meet in one point or on one line leave no triangle.
std::vector<TSTLFacetRecord> CollapsedFacets() {
  // Every row repeats a corner exactly, so the facets collapse without any rounding or tolerance.
  const TVector3f corners[3][3] = {
      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{5, 5, 5}, {5, 6, 5}, {5, 6, 5}}};
  std::vector<TSTLFacetRecord> facets;
  for (const auto& c : corners) {
    TSTLFacetRecord facet{};
    for (int k = 0; k < 3; ++k) facet.Corners[k] = c[k];
    facets.push_back(facet);
  }
  return facets;
}

// A file that yields no face would become an empty part: it is refused with the reader's error,
// whether nothing can be salvaged or what is read holds no face.
TEST_F(STLImportReader, FilesWithoutAnythingToSalvageAreRefusedByName) {
  // At 50 bytes a facet, a count of 60000000 asks for 3,000,000,000 bytes, more than a signed
  // 32-bit number holds. That file is refused although twelve good facets follow, while a count of
  // 13 is recovered above. The collapsed facets come once with their true count of 3 and once with
  // 2, so that both the plain and the recovering path end without a face.
  const std::string cases[] = {
      "",
      "solid empty\nendsolid empty\n",
      "solid " + std::string(200, 'x') + "\n",
      BinarySTL("solid cube", 60000000, CubeFacets()),
      "no stl at all\n",
      EmptyExport(),
      BinarySTL("cube", 0, {}),
      BinarySTL("cube", 3, CollapsedFacets()),
      BinarySTL("cube", 2, CollapsedFacets()),
  };
  for (const std::string& bytes : cases) {
    TMemoryStream stream = StreamOf(bytes);
    EXPECT_EQ(RaisedMessage([&] { ReadSTLForImport(stream, "/parts/bracket.stl", nullptr); }),
              "Invalid STL file: /parts/bracket.stl")
        << bytes.substr(0, 20);
  }
}

// An ASCII file is parsed for the caller, which builds its solids: one whose facets all collapse
// is refused like a binary one.
TEST_F(STLImportReader, AnAsciiMeshWithoutFacesIsRefusedByName) {
  std::string text = "solid flat\n";
  for (const TSTLFacetRecord& facet : CollapsedFacets()) {
    text += " facet normal 0 0 0\n  outer loop\n";
    for (int k = 0; k < 3; ++k) {
      const TVector3f c = facet.Corners[k];
      text += "   vertex " + std::to_string(c.x) + ' ' + std::to_string(c.y) + ' ' +
              std::to_string(c.z) + '\n';
    }
    text += "  endloop\n endfacet\n";
  }
  text += "endsolid flat\n";
  TMemoryStream stream = StreamOf(text);
  // ReadSTLForImport accepts this text, since it only parses the facets; the refusal comes from
  // ReadAsciiSTLMesh. The two calls get different names, which shows that the message uses the one
  // given to the second.
  TSTLImportContent content = ReadSTLForImport(stream, "flat.stl", nullptr);
  ASSERT_NE(content.Ascii, nullptr);
  EXPECT_EQ(RaisedMessage([&] { ReadAsciiSTLMesh(*content.Ascii, {}, -1, false, "/parts/flat.stl"); }),
            "Invalid STL file: /parts/flat.stl");
  // The cube goes the same way and keeps its twelve faces, so the refusal above is due to the
  // collapsed facets and not to the call.
  TMemoryStream cube = StreamOf(AsciiCube());
  content = ReadSTLForImport(cube, "cube.stl", nullptr);
  ASSERT_NE(content.Ascii, nullptr);
  EXPECT_EQ(ReadAsciiSTLMesh(*content.Ascii, {}, -1, true, "cube.stl")->GetFaceCount(), 12);
}
