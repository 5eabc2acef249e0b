/*
 * Checks the XML and the binary X3D writer on structure, units, colours, textures and round trips.
 * Write produces a document in memory, and Infoset turns either encoding into the same flat list
 * of elements, so that both can be compared with one expectation. AddColours and AddTextures
 * attach data in a repeating pattern, while Corners reduces a mesh to a sorted list that does not
 * depend on the order of faces or nodes. The last test hands a document to the assimp command line
 * tool.
 */
#include "meshformats/QGM_MeshWriter_X3D.h"

#include "foundation/FileStreams.h"
#include "foundation/Matrix.h"
#include "foundation/XmlNode.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/FastInfoset.h"
#include "meshformats/QGM_Mesh_X3D.h"
#include "tests/common/MissingTool.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Everything is on by default, so a test names only the options it turns off.
struct TFlags {
  bool Textures = true, NodeColours = true, FaceColours = true, NodeNormals = true;
};

// The default folder is meant for meshes without images. Tests that attach images pass a scratch
// folder, because the writer saves the images there.
std::string Write(TQGM_VirtualMesh& mesh, bool binary, const std::string& folder = "/nonexistent/",
                  const TMMatrix* matrix = nullptr, TFlags flags = {}) {
  TMemoryStream stream;
  // The binary writer is held through the XML writer's type, so the options and the calls below
  // are the same for both.
  std::unique_ptr<TQGM_MeshWriter_X3D> writer =
      binary ? std::make_unique<TQGM_MeshWriter_X3DB>(stream, false, true, "part", folder)
             : std::make_unique<TQGM_MeshWriter_X3D>(stream, false, true, "part", folder);
  writer->ExportTextures = flags.Textures;
  writer->ExportNodeColours = flags.NodeColours;
  writer->ExportFaceColours = flags.FaceColours;
  writer->ExportNodeNormals = flags.NodeNormals;
  writer->WriteHeader();
  writer->WriteMesh(mesh, matrix, nullptr);
  writer->WriteFooter(nullptr);
  writer->finish();
  return stream.ToString();
}

// The document as a list of "<name a='v' ...>" and "</>" entries, from either encoding.
std::vector<std::string> Infoset(const std::string& document) {
  std::vector<std::string> items;
  // Attributes keep the order in which the document gives them, so a writer that reorders them
  // fails the comparison.
  const auto start = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::string item = "<" + name;
    for (const auto& [key, value] : attributes) item += " " + key + "='" + value + "'";
    items.push_back(item + ">");
  };
  if (TFastInfosetReader::HasSignature(document)) {
    TFastInfosetReader reader(document);
    for (;;) {
      const auto event = reader.Next();
      if (event == TFastInfosetReader::TEvent::End) break;
      if (event == TFastInfosetReader::TEvent::EndElement) {
        items.push_back("</>");
        continue;
      }
      std::vector<std::pair<std::string, std::string>> attributes;
      // Binary attributes can hold typed values; turning them into text makes them comparable with
      // the strings of the XML form.
      for (const auto& [key, value] : reader.GetAttributes()) attributes.emplace_back(key, value.ToText());
      start(reader.GetName(), attributes);
    }
  } else {
    TXmlEventScanner scanner(document, true);
    for (;;) {
      const auto event = scanner.Next();
      // Events other than tags are passed over, so character data or comments do not show up in
      // the list.
      if (event == TXmlEventScanner::TEvent::End) break;
      if (event == TXmlEventScanner::TEvent::EndTag) items.push_back("</>");
      if (event == TXmlEventScanner::TEvent::StartTag || event == TXmlEventScanner::TEvent::EmptyTag) {
        start(scanner.GetName(), scanner.GetAttributes());
      }
      // An empty tag adds a start and an end entry, and so equals a start tag directly followed by
      // its end tag.
      if (event == TXmlEventScanner::TEvent::EmptyTag) items.push_back("</>");
    }
  }
  return items;
}

// Keeps what follows the start of the scene. The end entries of the scene and of the document are
// kept too, which is why expected lists close with two more ends than their shapes need. The scene
// tag must have no attributes to be recognised.
std::vector<std::string> ShapeItems(const std::vector<std::string>& infoset) {
  std::vector<std::string> items;
  bool inScene = false;
  for (const std::string& item : infoset) {
    if (item == "<Scene>") inScene = true;
    else if (inScene) items.push_back(item);
  }
  return items;
}

// Corner k of face f gets colour (3 * f + k) modulo the list size. With two colours, face 0 gets
// the first, second and first, and face 1 the second, first and second. The list must not be
// empty.
void AddColours(TQGM_BasicMesh& mesh, const std::vector<uint32_t>& colours) {
  auto info = std::make_unique<TQGM_MeshInformation_ColoredNodes>(mesh.GetFaceCount());
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    for (int k = 0; k < 3; ++k) info->GetRecord(f)->Colours[k] = colours[static_cast<size_t>(3 * f + k) % colours.size()];
  }
  mesh.AddInformation(std::move(info));
}

TQGM_TextureStream* Image(const std::string& content) {
  TMemoryStream data;
  data.WriteString(content);
  data.SetPosition(0);
  return TQGM_TextureStreamManager::AddTexture(data, tkPNG, nullptr, "");
}

// Face f takes texture info (f mod textures) + 1; info k shows image k mod images.
void AddTextures(TQGM_BasicMesh& mesh, int textures, const std::vector<TQGM_TextureStream*>& images) {
  // At least one texture is needed as soon as the mesh has faces, because the face index is taken
  // modulo that count.
  auto info = std::make_unique<TQGM_MeshInformation_TexCoords>(mesh.GetFaceCount());
  for (int k = 0; k < textures; ++k) {
    TQGM_MeshInformation_TexCoordTextureInfo* texture = info->AddTexture();
    // Without images the infos carry a diffuse colour only.
    if (!images.empty()) texture->SetTextureStream(images[static_cast<size_t>(k) % images.size()]);
    texture->SetDiffuseColor(0.5f, 0.25f, 1);
  }
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    TMeshTexCoordsRecord record{};
    // The number is read from the info instead of being worked out, since the face record has to
    // match whatever AddTexture assigned.
    record.TextureNumber = static_cast<uint16_t>(info->GetTexture(f % textures)->GetNumber());
    record.UV[0] = {0.25f, 0.5f};
    record.UV[1] = {1, 0};
    // The last coordinate tells the faces apart; eighths are exact in a float, for instance 3 / 8
    // = 0.375 for face 3.
    record.UV[2] = {0, static_cast<float>(f) / 8};
    info->SetFaceRecord(f, record);
  }
  mesh.AddInformation(std::move(info));
}

TEST(QGM_MeshWriter_X3D, MeshWithoutAttachments) {
  // Lengths are written divided by 1000 and rounded to six decimals with trailing zeros removed.
  // So 1000 becomes 1, 12.3456 becomes 0.012346, and -0.0004 rounds to zero but keeps its sign.
  auto mesh = testmeshes::BuildMesh({{0, 0, 0}, {1000, 0, 0}, {0, 12.3456f, -0.0004f}}, {{0, 1, 2}});
  const std::vector<std::string> expected = {
      "<Shape>",
      "<IndexedFaceSet normalPerVertex='false' coordIndex='0 1 2 -1'>",
      "<Coordinate point='0 0 0 1 0 0 0 0.012346 -0'>", "</>", "</>", "</>", "</>", "</>"};
  EXPECT_EQ(ShapeItems(Infoset(Write(*mesh, false))), expected);
  const std::vector<std::string> head = {
      "<X3D profile='Interchange' version='3.0'>", "<head>", "<component name='Rendering' level='3'>",
      "</>", "<meta name='generator' content='Korvane Tessaly'>", "</>",
      "<meta name='version' content='2.0.0'>", "</>", "</>", "<Scene>"};
  const std::vector<std::string> document = Infoset(Write(*mesh, false));
  // The first ten entries run from the root element to the start of the scene, and both encodings
  // are expected to share them through the comparison further down.
  EXPECT_EQ(std::vector<std::string>(document.begin(), document.begin() + 10), head);
}

TEST(QGM_MeshWriter_X3D, EmptyMeshAndRegistration) {
  // With nothing to list, the coordIndex and point attributes are left out altogether instead of
  // being written empty, while the elements themselves stay.
  TQGM_BasicMesh empty;
  const std::vector<std::string> expected = {"<Shape>", "<IndexedFaceSet normalPerVertex='false'>",
                                             "<Coordinate>", "</>", "</>", "</>", "</>", "</>"};
  EXPECT_EQ(ShapeItems(Infoset(Write(empty, false))), expected);
  EXPECT_EQ(MeshWriterRegistry().FindByWriterID(4), &TQGM_MeshWriter_X3D::Class);
  EXPECT_EQ(MeshWriterRegistry().FindByWriterID(10), &TQGM_MeshWriter_X3DB::Class);
  EXPECT_STREQ(TQGM_MeshWriter_X3D::Class.Extension, "x3d");
  EXPECT_STREQ(TQGM_MeshWriter_X3DB::Class.Extension, "x3db");
}

TEST(QGM_MeshWriter_X3D, MatrixPlacesThePoints) {
  auto mesh = testmeshes::BuildTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // The matrix works in mesh units, before the division by 1000: x = 1 becomes 11 and then 0.011.
  // In the other order it would come out as 10.001.
  const TMMatrix moved = TMMatrix::CreateTranslationXYZ(10, 0, 0);
  EXPECT_EQ(ShapeItems(Infoset(Write(*mesh, false, "/x/", &moved)))[2],
            "<Coordinate point='0.01 0 0 0.011 0 0 0.01 0.001 0'>");
}

TEST(QGM_MeshWriter_X3D, TexturesAreSavedOnceNextToTheTarget) {
  TScratchFolder scratch;
  auto mesh = testmeshes::BuildStrip(3);
  // Three texture infos share two images: infos 0 and 2 show the first one and info 1 the second.
  AddTextures(*mesh, 3, {Image("first"), Image("second")});
  const std::vector<std::string> items = ShapeItems(Infoset(Write(*mesh, false, scratch.GetPath() + "/")));
  std::vector<std::string> urls;
  for (const std::string& item : items) {
    // The url value is itself wrapped in double quotes. The prefix up to and including the inner
    // quote has 20 characters, and the quote, apostrophe and bracket at the end have 3, so the
    // bare name is 23 shorter than the entry. This relies on url being the only attribute.
    if (item.rfind("<ImageTexture url='\"", 0) == 0) urls.push_back(item.substr(20, item.size() - 23));
  }
  // There is one shape per texture info, even where two infos show the same image.
  EXPECT_EQ(std::count(items.begin(), items.end(), "<Shape>"), 3);
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[0], urls[2]);
  EXPECT_NE(urls[0], urls[1]);
  std::vector<std::string> names = scratch.Names();
  // Directory listings come in no set order, so both lists are sorted. Comparing them whole also
  // shows that no third file was written.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {urls[0], urls[1]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_NE(std::find(items.begin(), items.end(), "<Material diffuseColor='0.5 0.25 1'>"), items.end());
}

TEST(QGM_MeshWriter_X3D, NodeColoursAndIgnoredFlags) {
  auto mesh = testmeshes::BuildTetrahedron();
  // The second colour has an alpha of 0x80, so the mesh needs the colour node with four channels.
  AddColours(*mesh, {0xFF0000FF, 0x8000FF00});
  const auto text = [&](TFlags flags) { return Write(*mesh, false, "/x/", nullptr, flags); };
  const std::string colours = text({});
  EXPECT_NE(colours.find("colorPerVertex='true'"), std::string::npos);
  EXPECT_NE(colours.find("<ColorRGBA color="), std::string::npos);
  const std::string without = text({.NodeColours = false});
  // The capitalised search covers both colour nodes, and the next one the attribute on the face
  // set.
  EXPECT_EQ(without.find("Color"), std::string::npos);
  EXPECT_EQ(without.find("colorPerVertex"), std::string::npos);
  // For this mesh the options for face colours and node normals make no difference, whether node
  // colours are written or not.
  EXPECT_EQ(text({.FaceColours = false, .NodeNormals = false}), colours);
  EXPECT_EQ(Write(*mesh, false, "/x/", nullptr, {.NodeColours = false, .FaceColours = false}), without);
}

// The mesh core's default white has alpha 0: such colours are written opaque and read back so.
TEST(QGM_MeshWriter_X3D, ColoursWithAlphaZeroAreOpaque) {
  auto mesh = testmeshes::BuildTetrahedron();
  AddColours(*mesh, {0x00FFFFFF, 0x000000FF});
  const std::string text = Write(*mesh, false);
  const std::vector<std::string> items = ShapeItems(Infoset(text));
  // Two distinct colours remain, white and red, with three channels each. Taken literally, an
  // alpha of 0 would have called for the node with four.
  EXPECT_NE(std::find(items.begin(), items.end(), "<Color color='1 1 1 1 0 0'>"), items.end());
  EXPECT_EQ(text.find("ColorRGBA"), std::string::npos);
  TMemoryStream stream;
  stream.WriteString(text);
  stream.SetPosition(0);
  TQGM_Mesh_X3DFile read(stream, nullptr, false);
  auto* colours = read.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  for (int32_t f = 0; f < read.GetFaceCount(); ++f) {
    // Alpha is the top byte, so a shift by 24 leaves it alone.
    for (const uint32_t c : colours->GetRecord(f)->Colours) EXPECT_EQ(c >> 24, 255u);
  }
}

TEST(QGM_MeshWriter_X3DB, SameInfosetAsTheXMLWriter) {
  TScratchFolder scratch;
  auto mesh = testmeshes::BuildStrip(4);
  AddTextures(*mesh, 2, {Image("one")});
  // The alphas 0xFF, 0x80 and 0x01 make both writers put out fractional colour values, where
  // differences between the encodings would show.
  AddColours(*mesh, {0xFF0000FF, 0x80FF8000, 0x01020304});
  const std::string folder = scratch.GetPath() + "/";
  const std::string xml = Write(*mesh, false, folder);
  const std::string binary = Write(*mesh, true, folder);
  EXPECT_TRUE(TFastInfosetReader::HasSignature(binary));
  EXPECT_EQ(Infoset(binary), Infoset(xml));
  // Guards against two lists that agree only because nearly nothing was read.
  EXPECT_GT(Infoset(xml).size(), 20u);
}

// Corners are ordered by position first, then by colour and texture coordinates. Several corners
// share a position, so the later fields are needed to give them the same order before and after
// the round trip.
struct TCorner {
  float X, Y, Z;
  uint32_t Colour;
  float U, V;
  bool operator<(const TCorner& o) const {
    return std::tie(X, Y, Z, Colour, U, V) < std::tie(o.X, o.Y, o.Z, o.Colour, o.U, o.V);
  }
};

std::vector<TCorner> Corners(TQGM_BasicMesh& mesh) {
  std::vector<TCorner> corners;
  auto* colours = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  auto* texCoords = mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    TMeshNodeRecord* nodes[3];
    QGM_GetFaceNodes(mesh.GetFace(f), nodes[0], nodes[1], nodes[2]);
    // Starts at zero, so a mesh without texture coordinates yields zeros, just as missing colours
    // yield 0 below.
    TMeshTexCoordsRecord record{};
    if (texCoords != nullptr) texCoords->GetFaceRecord(f, record);
    for (int k = 0; k < 3; ++k) {
      // Positions are rounded to 0.001, the step left by six decimals after the division by 1000.
      // Otherwise a tiny difference in one coordinate could change the sort order and pair up the
      // wrong corners.
      corners.push_back({std::round(nodes[k]->X * 1000) / 1000, std::round(nodes[k]->Y * 1000) / 1000,
                         std::round(nodes[k]->Z * 1000) / 1000,
                         colours != nullptr ? colours->GetRecord(f)->Colours[k] : 0, record.UV[k].x,
                         record.UV[k].y});
    }
  }
  std::sort(corners.begin(), corners.end());
  return corners;
}

TEST(QGM_MeshWriter_X3D, RoundTripsKeepTheMesh) {
  // The German locale has a decimal comma; it must affect neither the numbers written nor those
  // read.
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    const TScopedLocale scoped(locale);
    for (const bool binary : {false, true}) {
      TScratchFolder scratch;
      // The value 100.004 becomes 0.100004 in the file and so needs all six decimals to survive.
      auto mesh = testmeshes::BuildMesh({{0.5f, 1.25f, -3.125f}, {100.004f, 0, 0}, {0, 100, 0}, {0, 0, 2.5f}},
                                        {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
      // All four colours are opaque, so they can be expected back unchanged.
      AddColours(*mesh, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF808080});
      AddTextures(*mesh, 2, {Image("a"), Image("b")});
      const std::string file = scratch.File(binary ? "part.x3db" : "part.x3d");
      {
        TUniCodeFileStream stream(file, fmCreate);
        std::unique_ptr<TQGM_MeshWriter_X3D> writer =
            binary ? std::make_unique<TQGM_MeshWriter_X3DB>(stream, false, true, "part", scratch.GetPath() + "/")
                   : std::make_unique<TQGM_MeshWriter_X3D>(stream, false, true, "part", scratch.GetPath() + "/");
        writer->WriteHeader();
        writer->WriteMesh(*mesh, nullptr, nullptr);
        writer->WriteFooter(nullptr);
        writer->finish();
        // Both the writer and the stream are finished and released before the file is opened for
        // reading.
        stream.finish();
      }
      TQGM_Mesh_X3DFile read(file, nullptr, true);
      read.ApplyMaterialColours();
      EXPECT_EQ(read.GetFaceCount(), 4) << locale << binary;
      const std::vector<TCorner> before = Corners(*mesh), after = Corners(read);
      // The loop below indexes both lists by the same i, so a difference in length has to end the
      // test here.
      ASSERT_EQ(before.size(), after.size());
      for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(after[i].X, before[i].X, 0.001) << locale << binary;
        EXPECT_NEAR(after[i].Y, before[i].Y, 0.001) << locale << binary;
        EXPECT_NEAR(after[i].Z, before[i].Z, 0.001) << locale << binary;
        EXPECT_EQ(after[i].Colour, before[i].Colour) << locale << binary;
        // Texture coordinates are not scaled, so they are held to float precision, whereas
        // positions may differ by 0.001.
        EXPECT_FLOAT_EQ(after[i].U, before[i].U);
        EXPECT_FLOAT_EQ(after[i].V, before[i].V);
      }
      auto* textures = read.GetInformationOf<TQGM_MeshInformation_TexCoords>();
      ASSERT_NE(textures, nullptr);
      ASSERT_EQ(textures->GetTextureCount(), 2);
      EXPECT_NE(textures->GetTexture(0)->GetTextureStream(), nullptr);
    }
  }
}

// assimp reads our X3D documents with all their faces. (assimp 5.2.5 refuses an ImageTexture
// whose url holds one quoted string, the form X3D prescribes, so textures stay out here.)
TEST(QGM_MeshWriter_X3D, AssimpReadsTheDocument) {
  // The shell reports a non-zero status when no assimp can be found on the path.
  if (std::system("assimp version >/dev/null 2>&1") != 0) KORVANE_SKIP_MISSING("assimp missing");
  TScratchFolder scratch;
  auto mesh = testmeshes::BuildTetrahedron();
  AddColours(*mesh, {0xFF0000FF, 0x8000FF00});
  const std::string file = scratch.File("t.x3d");
  {
    TUniCodeFileStream stream(file, fmCreate);
    const std::string text = Write(*mesh, false, scratch.GetPath() + "/");
    stream.WriteString(text);
    stream.finish();
  }
  // The status of a pipeline is that of its last command, so 0 means that grep found the four
  // faces of the tetrahedron in the report.
  EXPECT_EQ(std::system(("assimp info " + file + " 2>&1 | grep -q 'Faces: *4'").c_str()), 0);
}

}  // namespace
