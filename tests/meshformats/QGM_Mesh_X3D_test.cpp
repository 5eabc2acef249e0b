/*
 * Tests the X3D reader at two depths. The first tests fill index, point, colour and texture arrays
 * by hand and pass them through a model handler, so they check triangulation, merging, colours and
 * index errors without any parsing. The later ones build or open whole documents and check
 * parsing, prototypes, levels of detail, omissions and progress. Small helpers assemble the input,
 * and others reduce the mesh to values that compare directly: corner colours, face heights or an x
 * range. Failures are compared by the text that RaisedMessage returns, where an empty string
 * stands for a read that raised nothing.
 */
#include "meshformats/QGM_Mesh_X3D.h"

#include "foundation/KorvaneException.h"
#include "foundation/FileStreams.h"
#include "foundation/ProgressHandler.h"
#include "foundation/Stream.h"
#include "mesh/QGM_TextureSource.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/Xiot.h"
#include "tests/RaisedMessage.h"
#include "tests/common/HeapPeak.h"
#include "tests/common/MissingTool.h"
#include "tests/common/PeerReaders.h"
#include "tests/common/ScratchFolder.h"
#include "KorvaneTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

namespace {

// Four corners as x, y, z triples in order around the square, so valid point indices run from 0 to
// 3 and 4 is the first one out of range.
const std::vector<float> Square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

// Sets only indices and points; every other setting keeps its default, and a test changes what it
// needs on the returned block before handing it to Read.
std::unique_ptr<TXiotModelData> Block(std::vector<int32_t> indices, std::vector<float> points = Square) {
  auto block = std::make_unique<TXiotModelData>();
  block->IndexData = std::move(indices);
  block->PointData = std::move(points);
  return block;
}

// Takes the blocks over, so a caller cannot touch them afterwards. The handler is local and the
// mesh returned here outlives it. No texture source is passed, which is why the test that loads an
// image builds its mesh itself.
std::unique_ptr<TQGM_Mesh_X3DFile> Read(std::vector<std::unique_ptr<TXiotModelData>> blocks) {
  TXiotModelHandler handler(&GetXiotLibrary());
  for (auto& block : blocks) handler.AddItem(std::move(block));
  return std::make_unique<TQGM_Mesh_X3DFile>(handler, nullptr, false);
}

// The vector is filled with push_back because an initializer list would have to copy the
// unique_ptr, which cannot be copied.
std::unique_ptr<TQGM_Mesh_X3DFile> Read(std::unique_ptr<TXiotModelData> block) {
  std::vector<std::unique_ptr<TXiotModelData>> blocks;
  blocks.push_back(std::move(block));
  return Read(std::move(blocks));
}

// Lists three colours per face in face order, so two triangles give six entries. The colour
// information is used without a null check: call this only on a mesh that has it.
std::vector<uint32_t> CornerColours(TQGM_BasicMesh& mesh) {
  std::vector<uint32_t> colours;
  auto* info = mesh.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    for (const uint32_t c : info->GetRecord(f)->Colours) colours.push_back(c);
  }
  return colours;
}

// With IndexDataIsFaceData unset the indices are taken in threes, with no -1 between triangles.
// With it set, -1 ends a polygon and a polygon of n corners gives n - 2 triangles: 0 1 2 3 gives
// two. A polygon left with fewer than three different corners gives none, so 0 1 1 disappears, and
// in 0 1 -1 0 1 2 only the second polygon counts. The end of the list closes the last polygon as
// -1 would.
TEST(QGM_Mesh_X3DFile, PolygonsBecomeTriangles) {
  const struct {
    const char* Name;
    std::vector<int32_t> Indices;
    bool FaceData;
    std::vector<float> Points;
    int32_t Faces;
  } cases[] = {
      {"plain triangle list", {0, 1, 2, 3, 4, 5}, false,
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0}, 2},
      {"quadrangle through the triangulation", {0, 1, 2, 3, -1}, true, Square, 2},
      {"repeated corner dropped", {0, 1, 1, -1}, true, Square, 0},
      {"two corners dropped", {0, 1, -1, 0, 1, 2}, true, Square, 1},
      {"last polygon without -1", {0, 1, 2, -1, 0, 2, 3}, true, Square, 2},
  };
  for (const auto& c : cases) {
    auto block = Block(c.Indices, c.Points);
    block->IndexDataIsFaceData = c.FaceData;
    EXPECT_EQ(Read(std::move(block))->GetFaceCount(), c.Faces) << c.Name;
  }
}

TEST(QGM_Mesh_X3DFile, MetresBecomeMillimetresAndBlocksMerge) {
  std::vector<std::unique_ptr<TXiotModelData>> blocks;
  // The two triangles share the edge from (0.5, 0, 0) to (0, 0.5, 0), each block with its own copy
  // of those points. Six points therefore have to end as four nodes, which happens only if nodes
  // are merged across blocks.
  blocks.push_back(Block({0, 1, 2, -1}, {0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}));
  blocks.push_back(Block({0, 1, 2, -1}, {0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0}));
  const auto mesh = Read(std::move(blocks));
  EXPECT_EQ(mesh->GetFaceCount(), 2);
  EXPECT_EQ(mesh->GetNodeCount(), 4);
  float maxX = 0;
  for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) maxX = std::max(maxX, mesh->GetNode(i)->X);
  // Exact comparison works here because 0.5 has an exact binary form, and so has its product with
  // 1000.
  EXPECT_EQ(maxX, 500.0f);
}

TEST(QGM_Mesh_X3DFile, ColoursByFaceAndByPoint) {
  // Colours are packed with red in the lowest byte, then green, blue and alpha in the highest. A
  // colour given without alpha gets alpha 0xFF.
  const uint32_t red = 0xFF0000FF, green = 0xFF00FF00, blue = 0xFFFF0000;
  // When there are no colour indices, the polygon's number picks the colour if colours go by face,
  // and the point index does if they go by point: corners 0 2 3 then take colours 0, 2 and 3,
  // which are red, blue and red. Colour indices per corner carry a -1 at the same places as the
  // point indices. In the alpha case 0.5 becomes 127.5 and rounds to 0x80, 0.2 becomes 51 or 0x33,
  // and both 2 and -0.1 become 0xFF, so a negative part does not turn into 0.
  const struct {
    const char* Name;
    bool PerVertex;
    std::vector<float> Colours;
    bool Alpha;
    std::vector<int32_t> ColourIndices;
    std::vector<uint32_t> Expected;
  } cases[] = {
      {"polygon k takes colour k", false, {1, 0, 0, 0, 1, 0}, false, {}, {red, red, red, green, green, green}},
      {"colour index per polygon", false, {1, 0, 0, 0, 1, 0}, false, {1, 0}, {green, green, green, red, red, red}},
      {"point index picks the colour", true, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, false, {},
       {red, green, blue, red, blue, red}},
      {"colour index per corner", true, {1, 0, 0, 0, 1, 0}, false, {1, 1, 1, -1, 0, 0, 0, -1},
       {green, green, green, red, red, red}},
      {"alpha, rounding, out of range to 255", false, {0.5f, 2, -0.1f, 0.2f}, true, {0, 0},
       {0x33FFFF80, 0x33FFFF80, 0x33FFFF80, 0x33FFFF80, 0x33FFFF80, 0x33FFFF80}},
  };
  for (const auto& c : cases) {
    // Two triangles of the square, so that colours by face and by corner give different results.
    auto block = Block({0, 1, 2, -1, 0, 2, 3, -1});
    block->ColorPerVertex = c.PerVertex;
    block->ColorData = c.Colours;
    block->ColorHasAlpha = c.Alpha;
    block->ColorIndexData = c.ColourIndices;
    auto mesh = Read(std::move(block));
    // Stops here on a wrong face count, since the expected lists hold exactly six corners.
    ASSERT_EQ(mesh->GetFaceCount(), 2) << c.Name;
    EXPECT_EQ(CornerColours(*mesh), c.Expected) << c.Name;
  }
}

TEST(QGM_Mesh_X3DFile, TexCoordsAndTextureInfos) {
  auto first = Block({0, 1, 2, -1});
  // Three u, v pairs. The first u is tiny on purpose: the sum expected for that corner is exactly
  // 2.5, and 2.500001 is a different float, so the test passes only if this u arrives as 0.
  first->TexCoordData = {0.000001f, 0.25f, 1, 0.5f, 0, 1};
  first->TexCoordIndexData = {0, 1, 2, -1};
  // Has no texture coordinates and lies apart from the first triangle. Its corners are expected at
  // (0, 0) under a texture number of its own.
  auto second = Block({0, 1, 2, -1}, {5, 0, 0, 6, 0, 0, 5, 1, 0});
  std::vector<std::unique_ptr<TXiotModelData>> blocks;
  blocks.push_back(std::move(first));
  blocks.push_back(std::move(second));
  auto mesh = Read(std::move(blocks));
  auto* info = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
  ASSERT_NE(info, nullptr);
  // Every block has a texture info of its own, in block order.
  ASSERT_EQ(info->GetTextureCount(), 2);
  const int n1 = info->GetTexture(0)->GetNumber(), n2 = info->GetTexture(1)->GetNumber();
  std::vector<std::pair<int, float>> seen;
  for (int32_t f = 0; f < mesh->GetFaceCount(); ++f) {
    TMeshTexCoordsRecord record;
    ASSERT_TRUE(info->GetFaceRecord(f, record));
    // Folds each pair into one number to compare, u + 10 v: (1, 0.5) gives 6 and (0, 1) gives 10.
    for (const TVector2f& uv : record.UV) seen.emplace_back(record.TextureNumber, uv.x + 10 * uv.y);
  }
  // Sorting makes the check independent of face and corner order. Pairs sort by texture number
  // first, so the expected list also requires the first block's number to be the lower one.
  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<int, float>> expected = {{n1, 2.5f}, {n1, 6}, {n1, 10},
                                                       {n2, 0}, {n2, 0}, {n2, 0}};
  EXPECT_EQ(seen, expected);
}

// Each case breaks one rule, and the import has to fail with that rule's message instead of
// dropping the polygon. Points go from 0 to 3, so 4 is refused, and so is -2, because -1 is the
// only negative value with a meaning. Index lists that are too short are refused as well: two
// entries cannot serve three corners, nor one entry two polygons.
TEST(QGM_Mesh_X3DFile, BadIndicesFailTheImport) {
  // Three coordinates and, below, two colours, both fewer than the square's four points. Without
  // an index list the point index is used to look them up, so corner 3 finds no coordinate and
  // corner 2 no colour.
  const auto texCoords = [](TXiotModelData& b) { b.TexCoordData = {0, 0, 1, 0, 1, 1}; };
  const auto colours = [](TXiotModelData& b) { b.ColorData = {1, 0, 0, 0, 1, 0}; };
  const struct {
    std::vector<int32_t> Indices;
    std::function<void(TXiotModelData&)> Setup;
    std::string Message;
  } cases[] = {
      {{0, 1, 4, -1}, nullptr, "invalid point index!"},
      {{0, 1, -2, -1}, nullptr, "invalid point index!"},
      {{0, 1, 2, -1},
       [&](TXiotModelData& b) { texCoords(b); b.TexCoordIndexData = {0, 1}; }, "not enough texcoord indices!"},
      {{0, 1, 2, -1},
       [&](TXiotModelData& b) { texCoords(b); b.TexCoordIndexData = {0, 7, 1}; }, "invalid TexCoord Index: 7"},
      {{0, 1, 3, -1}, texCoords, "invalid TexCoord Index: 3"},
      {{0, 1, 2, -1}, [&](TXiotModelData& b) { colours(b); b.ColorIndexData = {0, 5, 1}; },
       "invalid color index: 5"},
      {{0, 1, 2, -1}, colours, "invalid color index: 2"},
      {{0, 1, 2, -1}, [&](TXiotModelData& b) { colours(b); b.ColorIndexData = {0, 1}; },
       "not enough color indices!"},
      {{0, 1, 2, -1, 0, 2, 3, -1},
       [&](TXiotModelData& b) { colours(b); b.ColorPerVertex = false; b.ColorIndexData = {0}; },
       "not enough color indices!"},
  };
  for (const auto& c : cases) {
    auto block = Block(c.Indices);
    // The nullptr cases hold an empty std::function, and calling one would throw.
    if (c.Setup) c.Setup(*block);
    EXPECT_EQ(RaisedMessage([&] { Read(std::move(block)); }), c.Message);
  }
}

TEST(QGM_Mesh_X3DFile, MaterialColoursWithoutImage) {
  // The same block is read twice; the only difference is whether its texture holds an image when
  // the material colours are applied.
  for (const bool withImage : {false, true}) {
    auto block = Block({0, 1, 2, -1});
    // Becomes 0x000080FF below: red 1 is 0xFF in the lowest byte, green 0.5 rounds to 0x80 and
    // blue is 0.
    block->DiffuseColor = {1, 0.5f, 0};
    auto mesh = Read(std::move(block));
    auto* info = mesh->GetInformationOf<TQGM_MeshInformation_TexCoords>();
    // The block has neither texture coordinates nor an image, yet the texture information exists,
    // and the image is attached to its first entry.
    ASSERT_NE(info, nullptr);
    if (withImage) {
      TMemoryStream data;
      // These bytes are no real PNG. What counts here is that the texture has a stream at all.
      data.WriteString("image");
      data.SetPosition(0);
      info->GetTexture(0)->SetTextureStream(
          TQGM_TextureStreamManager::AddTexture(data, tkPNG, nullptr, ""));
    }
    mesh->ApplyMaterialColours();
    auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    if (!withImage) {
      ASSERT_NE(colours, nullptr);
      // The default corner colour is white with alpha 0.
      EXPECT_EQ(CornerColours(*mesh), std::vector<uint32_t>(3, 0x000080FF));
    } else {
      // With an image present, no colour information may be added to the mesh.
      EXPECT_EQ(colours, nullptr);
    }
  }
}

// A texture is looked up by its file name in the source's folder, whatever folders the url
// names before it.
TEST(QGM_Mesh_X3DFile, TexturesByFileName) {
  TScratchFolder scratch;
  {
    // The inner block closes the file before any reader opens it.
    TUniCodeFileStream image(scratch.File("tex.png"), fmCreate);
    image.WriteString("pixels");
    image.finish();
  }
  TQGM_TextureDataSource_File source(scratch.GetPath());
  // Folders have to be cut off at slashes and at backslashes alike, whatever system the test runs
  // on. Only tex.png exists, directly in the scratch folder, so a lookup by the full name would
  // find nothing for the last two.
  for (const char* name : {"tex.png", "../elsewhere/tex.png", "C:\\images\\tex.png"}) {
    auto block = Block({0, 1, 2, -1});
    block->TexCoordData = {0, 0, 1, 0, 1, 1};
    block->TextureName = name;
    TXiotModelHandler handler(&GetXiotLibrary());
    handler.AddItem(std::move(block));
    // Built directly and not through Read, because this test needs the texture source.
    TQGM_Mesh_X3DFile mesh(handler, &source, true);
    TQGM_TextureStream* texture =
        mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>()->GetTexture(0)->GetTextureStream();
    ASSERT_NE(texture, nullptr) << name;
    // The word written above has six letters, so a size of 6 shows that the file was taken byte
    // for byte.
    EXPECT_EQ(texture->GetData().GetSize(), 6) << name;
  }
}

TEST(QGM_Mesh_X3DFile, NodesBeyondRangeDropTheirFaces) {
  // The last point lies at y = 2e9 metres, or 2e12 millimetres. Only the second triangle uses it,
  // so that one goes, while the first stays and the import does not fail.
  auto block = Block({0, 1, 2, -1, 0, 2, 3, -1}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 2e9f, 0});
  const auto mesh = Read(std::move(block));
  EXPECT_EQ(mesh->GetFaceCount(), 1);
}

// Writing leaves the position at the end, so the stream is rewound before the reader gets it. An
// empty string gives a stream of no bytes, which one case below relies on.
std::unique_ptr<TQGM_Mesh_X3DFile> ReadDocument(const std::string& document) {
  TMemoryStream stream;
  stream.WriteString(document);
  stream.SetPosition(0);
  return std::make_unique<TQGM_Mesh_X3DFile>(stream, nullptr, false);
}

// Attributes in these documents use single quotes, so that string lists such as url can hold their
// double quotes inside.
std::string Scene(const std::string& scene) {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<X3D profile='Interchange' version='3.0'><Scene>" +
         scene + "</Scene></X3D>";
}

// A document that yields no face is no part: the error names the geometry it holds that is not
// read. Beside faces, that geometry is left out and named in the omissions.
TEST(QGM_Mesh_X3DFile, DocumentsWithoutFacesRaise) {
  const std::string triangle =
      "<Shape><IndexedFaceSet coordIndex='0 1 2 -1'><Coordinate point='0 0 0, 1 0 0, 0 1 0'/>"
      "</IndexedFaceSet></Shape>";
  // A kind is named once, in the order it first appears: the two boxes among the primitives give a
  // single Box at the head of the list. A face set that yields no face makes the document fail but
  // is not named itself, as its kind is one that is read.
  const struct {
    const char* Name;
    std::string Document;
    std::string Message;  // empty: one face
    std::vector<std::string> LeftOut = {};
  } cases[] = {
      {"empty file", "", "x3d document holds no faces"},
      {"one byte", "x", "x3d document holds no faces"},
      {"empty scene", Scene(""), "x3d document holds no faces"},
      {"primitives", Scene("<Shape><Box/></Shape><Transform><Shape><Appearance/><Sphere/></Shape></Transform>"
                           "<Shape><Cylinder/></Shape><Shape><Cone/></Shape><Shape><Box size='2 2 2'/></Shape>"),
       "x3d document holds no faces; geometry not read: Box, Sphere, Cylinder, Cone"},
      {"extrusion, text, elevation grid",
       Scene("<Shape><Extrusion/></Shape><Shape><Text string='\"a\"'/></Shape><Shape><ElevationGrid/></Shape>"),
       "x3d document holds no faces; geometry not read: Extrusion, Text, ElevationGrid"},
      {"face set without faces beside a box",
       Scene("<Shape><IndexedFaceSet coordIndex='0 1 -1'><Coordinate point='0 0 0, 1 0 0'/></IndexedFaceSet></Shape>"
             "<Shape><Box/></Shape>"),
       "x3d document holds no faces; geometry not read: Box"},
      {"a face beside a box", Scene("<Shape><Box/></Shape>" + triangle), "", {"Box"}},
      {"a face beside primitives under a transform",
       Scene("<Transform><Shape><Sphere/></Shape></Transform>" + triangle +
             "<Shape><Box/></Shape><Shape><Sphere/></Shape>"),
       "", {"Sphere", "Box"}},
      {"a face alone", Scene(triangle), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TQGM_Mesh_X3DFile> mesh;
    EXPECT_EQ(RaisedMessage([&] { mesh = ReadDocument(c.Document); }), c.Message);
    // If the constructor raised, the assignment never happened and the pointer is still null, so
    // the mesh is examined only in the cases that expect a face.
    if (mesh) {
      EXPECT_EQ(mesh->GetFaceCount(), 1);
      EXPECT_EQ(mesh->GetOmissions().GeometryKinds, c.LeftOut);
    }
  }
}

// The heights of the live faces in millimetres, lowest first: the triangles of these documents
// lie flat, each at a height of its own, so that they tell which triangles were read.
std::vector<float> FaceHeights(const TQGM_BasicMesh& mesh) {
  std::vector<float> heights;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    // The face count includes faces that are no longer live, and these must not add a height.
    if (!QGM_IsLiveFace(mesh.GetFace(i))) continue;
    TMeshNodeRecord *a, *b, *c;
    QGM_GetFaceNodes(mesh.GetFace(i), a, b, c);
    // One corner is enough because the triangle is flat. Rounding removes the float error left by
    // going from a decimal text in metres to millimetres.
    heights.push_back(std::nearbyint(a->Z));
  }
  std::sort(heights.begin(), heights.end());
  return heights;
}

// A triangle at that height in millimetres.
std::string TriangleAt(int height) {
  // std::to_string writes six decimals, so a height of 7 becomes 0.007000 and whole millimetres
  // keep their value.
  return "<Transform translation='0 0 " + std::to_string(height / 1000.0) +
         "'><Shape><IndexedFaceSet coordIndex='0 1 2 -1'><Coordinate point='0 0 0, 0.01 0 0, "
         "0 0.01 0'/></IndexedFaceSet></Shape></Transform>";
}

// A prototype of a triangle placed by a field, with more nodes by another.
const std::string TriangleProto =
    "<ProtoDeclare name='Tri'><ProtoInterface>"
    "<field name='at' type='SFVec3f' accessType='initializeOnly' value='0 0 0'/>"
    "<field name='extra' type='MFNode' accessType='inputOutput'/>"
    "</ProtoInterface><ProtoBody><Transform><IS><connect nodeField='translation' "
    "protoField='at'/><connect nodeField='children' protoField='extra'/></IS>"
    "<Shape><IndexedFaceSet coordIndex='0 1 2 -1'><Coordinate point='0 0 0, 0.01 0 0, 0 0.01 "
    "0'/></IndexedFaceSet></Shape></Transform><Group/></ProtoBody></ProtoDeclare>";

// An LOD is read by its first (most detailed) level; prototype instances are expanded where the
// document declares their prototype; what is not read (an Inline, whose file is never opened,
// an instance of a prototype not declared here) is named.
TEST(QGM_Mesh_X3DFile, LevelsOfDetailPrototypesAndInlines) {
  // The metadata node in front of the LOD's levels is not a level, so the triangle at 3 is read
  // and the one at 4 is not. In the prototype case the instances land at 7 as given, at 0 by the
  // field's default, and at 8; the last also receives a triangle at 1 through its second field,
  // inside the moved transform, hence 8 + 1 = 9. In the nested case the value 14 passes through
  // two interfaces before it reaches the transform.
  const struct {
    const char* Name;
    std::string Scene;
    std::vector<float> Heights;
    std::vector<std::string> Nodes;
  } cases[] = {
      {"LOD", "<LOD range='10'><MetadataString name='a'/>" + TriangleAt(3) + "<Group>" +
                  TriangleAt(4) + "</Group></LOD>",
       {3}, {}},
      {"inline", "<Inline url='\"other.x3d\"'/>" + TriangleAt(0), {0}, {"Inline"}},
      {"prototype", TriangleProto + "<ProtoInstance name='Tri'><fieldValue name='at' value='0 0 "
                                    "0.007'/></ProtoInstance><ProtoInstance name='Tri'/>"
                                    "<ProtoInstance name='Tri' DEF='P'><fieldValue name='at' "
                                    "value='0 0 0.008'/><fieldValue name='extra'>" +
                                    TriangleAt(1) + "</fieldValue></ProtoInstance>",
       {0, 7, 8, 9}, {}},
      {"prototype in a prototype",
       TriangleProto + "<ProtoDeclare name='Two'><ProtoInterface><field name='at' type='SFVec3f' "
                       "value='0 0 0'/></ProtoInterface><ProtoBody><Group><ProtoInstance "
                       "name='Tri'><IS><connect nodeField='at' protoField='at'/></IS>"
                       "</ProtoInstance></Group></ProtoBody></ProtoDeclare>"
                       "<ProtoInstance name='Two'><fieldValue name='at' value='0 0 0.014'/>"
                       "</ProtoInstance>",
       {14}, {}},
      {"prototypes not declared",
       "<ExternProtoDeclare name='Ext' url='\"ext.x3d#Ext\"'/><ProtoInstance name='Ext'/>"
       "<Group><ProtoInstance name='Nowhere'/></Group>" + TriangleAt(0),
       {0}, {"ProtoInstance Ext", "ProtoInstance Nowhere"}},
      {"all at once", TriangleAt(0) + "<Anchor url='\"a.html\"'>" + TriangleAt(1) +
                          "</Anchor><Billboard>" + TriangleAt(2) + "</Billboard><LOD>" +
                          TriangleAt(3) + TriangleAt(4) + "</LOD><Inline url='\"x.x3d\"'/>" +
                          TriangleProto + "<ProtoInstance name='Tri'><fieldValue name='at' "
                                          "value='0 0 0.005'/></ProtoInstance>",
       {0, 1, 2, 3, 5}, {"Inline"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TQGM_Mesh_X3DFile> mesh;
    ASSERT_EQ(RaisedMessage([&] { mesh = ReadDocument(Scene(c.Scene)); }), "");
    EXPECT_EQ(FaceHeights(*mesh), c.Heights);
    EXPECT_EQ(mesh->GetOmissions().NodeKinds, c.Nodes);
    EXPECT_TRUE(mesh->GetOmissions().GeometryKinds.empty());
  }
  // With no face read, both lists go into one message, geometry first and then nodes.
  EXPECT_EQ(RaisedMessage([] { ReadDocument(Scene("<Inline url='\"x.x3d\"'/><Shape><Box/></Shape>")); }),
            "x3d document holds no faces; geometry not read: Box; nodes not read: Inline");
  // A prototype that holds itself would never end.
  EXPECT_EQ(RaisedMessage([] {
              // The triangle beside the instance would give a face, but the nesting error ends the
              // whole import and is not recorded as an omission.
              ReadDocument(Scene("<ProtoDeclare name='Loop'><ProtoBody><Group><ProtoInstance "
                                 "name='Loop'/></Group></ProtoBody></ProtoDeclare>"
                                 "<ProtoInstance name='Loop'/>" + TriangleAt(0)));
            }),
            "x3d document nested too deeply");
}

std::string DataFile(const std::string& name) {
  return std::string(KORVANE_TEST_DATA) + "/x3d/" + name;
}

// The lowest and highest x of the faces read, in millimetres: the tetrahedra of the probe's
// documents lie side by side along x, so that they tell which were read.
std::pair<float, float> XRange(const TQGM_BasicMesh& mesh) {
  // Gives only the two extremes: a tetrahedron missing between two others would not change the
  // result.
  const TOutboxRecord box = mesh.GetOutbox(nullptr);
  return {std::nearbyint(box.Minimum.x), std::nearbyint(box.Maximum.x)};
}

// A tetrahedron from x to x + 10 (metres).
std::string TetrahedronAt(int x) {
  // The corner at x, y, z = (x, 0, 0) and one step of 10 along each axis. Read in millimetres, the
  // shape at 100 covers 100000 to 110000 in x.
  const auto at = [&](int dx, int y, int z) {
    return std::to_string(x + dx) + " " + std::to_string(y) + " " + std::to_string(z) + " ";
  };
  return "<Shape><IndexedFaceSet coordIndex='0 2 1 -1 0 1 3 -1 1 2 3 -1 0 3 2 -1'><Coordinate "
         "point='" + at(0, 0, 0) + at(10, 0, 0) + at(0, 10, 0) + at(0, 0, 10) +
         "'/></IndexedFaceSet></Shape>";
}

// Declares no interface, so an instance takes no values and the body alone decides where its
// geometry lies.
std::string Declare(const std::string& name, const std::string& body) {
  return "<ProtoDeclare name='" + name + "'><ProtoBody>" + body + "</ProtoBody></ProtoDeclare>";
}

std::string Instance(const std::string& name) { return "<ProtoInstance name='" + name + "'/>"; }

// A prototype declared inside another's body is seen only inside that body; outside it the
// document's own declaration of the same name holds.
TEST(QGM_Mesh_X3DFile, APrototypeDeclaredInABodyIsSeenOnlyThere) {
  const TQGM_Mesh_X3DFile file(DataFile("proto_scope_nested_same_name.x3d"), nullptr, false);
  EXPECT_EQ(XRange(file), std::make_pair(0.0f, 10000.0f));
  const std::string outer =
      Declare("Outer", Declare("Inner", TetrahedronAt(100)) + "<Group>" + Instance("Inner") +
                           "</Group>");
  // Every declaration of Inner has a place of its own, so the range tells which one an instance
  // found. In the last case Mid has to use its own at 200 and Top its own at 100, giving 100000 to
  // 210000. Had the document's been used, the range would start at 0; had Mid's leaked into Top,
  // it would start at 200000; had Mid taken Top's, it would end at 110000.
  const struct {
    const char* Name;
    std::string Scene;
    std::pair<float, float> Range;
  } cases[] = {
      {"the body's own", Declare("Inner", TetrahedronAt(0)) + outer + Instance("Outer"),
       {100000, 110000}},
      {"the document's after the body", outer + Declare("Inner", TetrahedronAt(0)) +
                                            Instance("Inner"),
       {0, 10000}},
      {"around the body", Declare("Far", TetrahedronAt(20)) +
                              Declare("Outer", Declare("Inner", TetrahedronAt(100)) + "<Group>" +
                                                   Instance("Far") + "</Group>") +
                              Instance("Outer"),
       {20000, 30000}},
      {"nested twice",
       Declare("Inner", TetrahedronAt(0)) +
           Declare("Top", Declare("Inner", TetrahedronAt(100)) +
                              Declare("Mid", Declare("Inner", TetrahedronAt(200)) + "<Group>" +
                                                 Instance("Inner") + "</Group>") +
                              "<Group>" + Instance("Mid") + Instance("Inner") + "</Group>") +
           Instance("Top"),
       {100000, 210000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TQGM_Mesh_X3DFile> mesh;
    ASSERT_EQ(RaisedMessage([&] { mesh = ReadDocument(Scene(c.Scene)); }), "");
    EXPECT_EQ(XRange(*mesh), c.Range);
  }
}

// A route or a declaration among an LOD's children is no level, nor a Switch's choice: the
// first level is the first node after it, and the choices are counted among the nodes.
TEST(QGM_Mesh_X3DFile, AnLODsFirstLevelIsItsFirstNode) {
  for (const char* name : {"lod_route_first.x3d", "lod_externproto_first.x3d"}) {
    SCOPED_TRACE(name);
    const TQGM_Mesh_X3DFile file(DataFile(name), nullptr, false);
    EXPECT_EQ(XRange(file), std::make_pair(0.0f, 30000.0f));
    // The range does not tell how many shapes lie within it, so the faces are counted too.
    EXPECT_EQ(file.GetFaceCount(), 8);
  }
  const std::string route = "<ROUTE fromNode='a' fromField='b' toNode='c' toField='d'/>";
  // Choices count from 0. With the route left out, choice 1 among 3, 4 and 5 is the triangle at 4;
  // counting the route would give 3. Choice 2 of two nodes selects nothing, whereas counting the
  // route would select 4. The triangle at 0 is there because a document without any face raises.
  const struct {
    const char* Name;
    std::string Scene;
    std::vector<float> Heights;
  } cases[] = {
      {"prototype first", "<LOD>" + Declare("P", TriangleAt(9)) + TriangleAt(1) + TriangleAt(2) +
                              "</LOD>",
       {1}},
      {"switch", "<Switch whichChoice='1'>" + route + TriangleAt(3) + TriangleAt(4) +
                     TriangleAt(5) + "</Switch>",
       {4}},
      {"switch past its nodes", "<Switch whichChoice='2'>" + TriangleAt(3) + route +
                                    TriangleAt(4) + "</Switch>" + TriangleAt(0),
       {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TQGM_Mesh_X3DFile> mesh;
    ASSERT_EQ(RaisedMessage([&] { mesh = ReadDocument(Scene(c.Scene)); }), "");
    EXPECT_EQ(FaceHeights(*mesh), c.Heights);
  }
}

// A prototype's field value is copied into every field connected to it: what the copies hold
// is counted before each is made, so that a document whose value is connected four thousand
// times is refused at the limit (64 MiB and four times the document) instead of taking the
// 400 MB it asks for.
TEST(QGM_Mesh_X3DFile, AValueConnectedManyTimesIsRefusedAtTheLimit) {
  if (!CanWatchHeap()) GTEST_SKIP() << "the heap is watched through the sanitizer's allocator";
  std::string numbers;
  // Sixteen characters 6500 times make a value of 104000 bytes; 4000 copies of it would take 416
  // million.
  for (int i = 0; i < 6500; ++i) numbers += "1.2345678901234 ";
  std::string body;
  for (int i = 0; i < 4000; ++i) {
    body += "<WorldInfo><IS><connect nodeField='info' protoField='f'/></IS></WorldInfo>";
  }
  const std::string document =
      Scene("<ProtoDeclare name='M'><ProtoInterface><field name='f' type='MFFloat' value='" +
            numbers + "'/></ProtoInterface><ProtoBody><Group>" + body +
            "</Group></ProtoBody></ProtoDeclare>" + Instance("M") + TriangleAt(0));
  // Keeps the part of the limit that grows with the document under 2 MB, so that the limit stays
  // close to 64 MiB.
  ASSERT_LT(document.size(), 500000u);
  std::string message;
  const int64_t peak =
      HeapPeakOf([&] { message = RaisedMessage([&] { ReadDocument(document); }); });
  EXPECT_EQ(message, "x3d document's prototype instances expand to too much data");
  // 96 MiB leaves room for the document and its parsed form on top of the limit, yet is less than
  // a quarter of what the full expansion would need.
  EXPECT_LT(peak, int64_t{96} << 20);
}

// The import's progress goes from 0 to 100 over a long read in many steps, never back, as the
// other readers report it.
TEST(QGM_Mesh_X3DFile, ProgressRunsFromZeroToAHundred) {
  // Each of the 3000 triangles has three points of its own and stands 1 mm from the next along x.
  // The eight shapes are set 10 mm apart in y, so none overlap and all 24000 faces have to arrive.
  std::string points, indices;
  for (int i = 0; i < 3000; ++i) {
    const std::string x = std::to_string(i * 0.001);
    points += x + " 0 0, " + x + " 0.001 0, " + x + " 0 0.001, ";
    indices += std::to_string(3 * i) + " " + std::to_string(3 * i + 1) + " " +
               std::to_string(3 * i + 2) + " -1 ";
  }
  std::string scene;
  for (int shape = 0; shape < 8; ++shape) {
    scene += "<Transform translation='0 " + std::to_string(shape * 0.01) +
             " 0'><Shape><IndexedFaceSet coordIndex='" + indices + "'><Coordinate point='" +
             points + "'/></IndexedFaceSet></Shape></Transform>";
  }
  const std::string document = Scene(scene);
  std::vector<int32_t> percents;
  TProgressHandler progress([&percents](int32_t percent, const std::string&) {
    percents.push_back(percent);
  });
  // Discards anything reported while the handler was being constructed, so that the first value
  // checked comes from the import.
  percents.clear();
  TMemoryStream stream;
  stream.WriteString(document);
  stream.SetPosition(0);
  const TQGM_Mesh_X3DFile mesh(stream, nullptr, false, &progress);
  EXPECT_EQ(mesh.GetFaceCount(), 8 * 3000);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  // A percentage may repeat, but it must not fall.
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]) << i;
  std::vector<int32_t> steps = percents;
  // std::unique removes only neighbouring repeats, which is enough in a sequence that never falls.
  // At least 20 different values have to remain.
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  EXPECT_GE(steps.size(), 20u);
}

// Two tetrahedra, one in a face set, one in a triangle set under a second transform; assimp keeps
// metres, we read millimetres.
TEST(QGM_Mesh_X3DFile, AssimpReadsTheSameParts) {
  if (!PeerToolInstalled("/usr/bin/assimp")) KORVANE_SKIP_MISSING("assimp-utils not installed");
  const std::string file = std::string(KORVANE_TEST_DATA) + "/x3d/tetrahedra_in_transforms.x3d";
  const TQGM_Mesh_X3DFile mesh(file, nullptr, false);
  const TMeshFigures ours = FiguresOf(mesh);
  EXPECT_EQ(ours.Triangles, 8);
  // A tetrahedron is a sixth of the box spanned by three edges from one corner. The two boxes hold
  // 1000 and 2000 cubic millimetres, so the volume is 500.
  EXPECT_NEAR(ours.Volume, (10 * 20 * 5 + 2 * 1000) / 6.0, 1e-3);
  // The factor 1000 brings assimp's metres to our millimetres before the comparison.
  ExpectSameFigures(ours, AssimpFigures(file, 1000.0));
}

// Their geometry is Extrusion, Sphere and Text, none of which becomes faces: each file is refused
// with the kinds it holds and the reader does not read.
TEST(QGM_Mesh_X3DFile, AssimpTestModelsAreRefusedNamingTheirGeometry) {
  const std::filesystem::path folder = "/usr/share/assimp/models/X3D";
  if (!std::filesystem::exists(folder)) KORVANE_SKIP_MISSING("assimp-testmodels not installed");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".x3d") continue;
    ++files;
    SCOPED_TRACE(entry.path().string());
    const std::string message = RaisedMessage([&] {
      TQGM_Mesh_X3DFile mesh(entry.path().string(), nullptr, true);
    });
    // A search from the end limited to position 0 can match only at the start, so this checks the
    // prefix. The kinds after it differ from file to file.
    EXPECT_EQ(message.rfind("x3d document holds no faces; geometry not read: ", 0), 0u) << message;
  }
  // ComputerKeyboard.x3d and HelloX3dTrademark.x3d.
  EXPECT_EQ(files, 2);
}

}  // namespace
