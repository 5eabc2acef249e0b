/*
 * Feeds small X3D documents, built as strings or with the writer, to the model handler and checks
 * the blocks that come out. Each face set or triangle set yields one block per placement, its
 * points already moved by the enclosing transforms, and a material value the document leaves out
 * shows as a negative number. Loading raises on bad input or an exceeded limit, so the failure
 * cases compare the raised message. The writer tests go the other way round: they write to a
 * memory stream, rewind it and load the result.
 */
#include "meshformats/Xiot.h"

#include "foundation/Stream.h"
#include "meshformats/DynamicLibraryManager.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// The scene text goes in unescaped, so it has to be well-formed markup by itself.
std::string Document(const std::string& scene) {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<X3D profile='Interchange' version='3.0'>"
         "<Scene>" + scene + "</Scene></X3D>";
}

// Holds 13 numbers, four indices and nine coordinates, and the limit tests count with that figure.
// It must start with the bare seven-character Shape tag, because TextureNames cuts exactly seven
// characters off.
const std::string Triangle =
    "<Shape><IndexedFaceSet coordIndex='0 1 2 -1'><Coordinate point='0 0 0, 1 0 0, 0 1 0'/>"
    "</IndexedFaceSet></Shape>";

// An exception from LoadFromMemory passes to the caller, and the unique_ptr frees the handler on
// the way.
std::unique_ptr<TXiotModelHandler> Load(const std::string& document, const TXiotLimits& limits = {}) {
  auto handler = std::make_unique<TXiotModelHandler>(&GetXiotLibrary(), limits);
  handler->LoadFromMemory(document);
  return handler;
}

TEST(XiotLibrary, IsRegisteredAsLibraryOneAndLoads) {
  TDynamicLibraryWrapper* library = DynamicLibraryManager().GetLibrary(1);
  // A null pointer stays null through dynamic_cast, so this one check fails both for a missing
  // library and for one of another class.
  EXPECT_NE(dynamic_cast<TXiotLibrary*>(library), nullptr);
}

TEST(XiotModelHandler, BlocksOfDocuments) {
  struct Case {
    const char* Name;
    std::string Scene;
    int Blocks;
    std::vector<float> FirstPoints;
  };
  // In the transform case the point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and
  // moved to (10, 2, 0), while (0, 1, 0) ends at (8, 0, 0). Another order of the three steps would
  // give other points. The USE case must stay at index 4, since the check after the loop picks it
  // by number.
  const Case cases[] = {
      {"other geometry gives no block",
       "<Shape><Box size='1 1 1'/></Shape><Shape><Sphere/></Shape><Shape><Text string='\"a\"'/></Shape>",
       0, {}},
      {"one face set", Triangle, 1, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"transform: scale, then rotation about z by a quarter turn, then translation",
       "<Transform translation='10 0 0' rotation='0 0 1 1.5707963' scale='2 2 2'>" + Triangle +
           "</Transform>",
       1, {10, 0, 0, 10, 2, 0, 8, 0, 0}},
      {"nested transforms apply outer after inner",
       "<Transform translation='0 0 5'><Transform scale='3 1 1'>" + Triangle +
           "</Transform></Transform>",
       1, {0, 0, 5, 3, 0, 5, 0, 1, 5}},
      {"a USE'd shape is a second block with its own placement",
       "<Group DEF='g'>" + Triangle + "</Group><Transform translation='0 7 0'><Group USE='g'/></Transform>",
       2, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"Switch takes only its chosen child",
       "<Switch whichChoice='1'><Shape><Box/></Shape>" + Triangle + "</Switch><Switch whichChoice='-1'>" +
           Triangle + "</Switch>",
       1, {0, 0, 0, 1, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const auto handler = Load(Document(c.Scene));
    ASSERT_EQ(handler->GetCount(), c.Blocks) << c.Name;
    if (c.Blocks == 0) continue;
    const std::vector<float>& points = handler->GetItem(0)->PointData;
    // Stops the test on a size mismatch, because the loop below indexes FirstPoints by the size of
    // points.
    ASSERT_EQ(points.size(), c.FirstPoints.size()) << c.Name;
    // The quarter turn is given as a rounded decimal, so the rotated coordinates are only close to
    // whole numbers.
    for (size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(points[i], c.FirstPoints[i], 1e-5) << c.Name;
  }
  // The loop looks at the first block only. Here the second one is checked: the y of its first
  // point is 0 moved by the translation of 7.
  const auto used = Load(Document(cases[4].Scene));
  EXPECT_NEAR(used->GetItem(1)->PointData[1], 7, 1e-6);
}

// The first shape sets nearly every field and the second almost none, so values carried over from
// one block to the next would show up in the second.
TEST(XiotModelHandler, FieldsOfOneBlock) {
  const auto handler = Load(Document(
      "<Shape><Appearance><ImageTexture url='\"tex.png\" \"http://example.org/other.png\"'/>"
      "<Material diffuseColor='0.5 0.25 1' shininess='0.3'/></Appearance>"
      "<IndexedFaceSet colorPerVertex='false' coordIndex='0 1 2 -1' colorIndex='0' texCoordIndex='0 1 2 -1'>"
      "<Coordinate point='0 0 0 1 0 0 0 1 0'/><ColorRGBA color='1 0 0 0.5'/>"
      "<TextureCoordinate point='0 0 1 0 0 1'/></IndexedFaceSet></Shape>"
      "<Shape><IndexedTriangleSet index='0 1 2'><Coordinate point='0 0 0 1 0 0 0 1 0'/>"
      "<Color color='0 1 0'/></IndexedTriangleSet></Shape>"));
  ASSERT_EQ(handler->GetCount(), 2);
  const TXiotModelData& face = *handler->GetItem(0);
  EXPECT_EQ(face.TextureName, "tex.png");
  EXPECT_TRUE(face.IndexDataIsFaceData);
  EXPECT_FALSE(face.ColorPerVertex);
  EXPECT_TRUE(face.ColorHasAlpha);
  // Counts are in whole items, not numbers: four RGBA components make one colour, and six texture
  // numbers make three coordinates.
  EXPECT_EQ(face.GetColorCount(), 1);
  EXPECT_EQ(face.ColorIndexData, std::vector<int32_t>{0});
  EXPECT_EQ(face.GetTexCoordCount(), 3);
  EXPECT_FLOAT_EQ(face.DiffuseColor.y, 0.25f);
  EXPECT_FLOAT_EQ(face.Shininess, 0.3f);
  // The material names no specular colour or transparency. Both stay negative instead of taking
  // the X3D default, which lets a caller tell "not given" from a real 0.
  EXPECT_LT(face.SpecularColor.x, 0);
  EXPECT_LT(face.Transparency, 0);
  const TXiotModelData& triangles = *handler->GetItem(1);
  // A triangle set's index has no -1 separators; every three entries are a triangle, so the data
  // must not be read as face data.
  EXPECT_FALSE(triangles.IndexDataIsFaceData);
  EXPECT_TRUE(triangles.ColorPerVertex);
  EXPECT_FALSE(triangles.ColorHasAlpha);
  EXPECT_EQ(triangles.IndexData, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_LT(triangles.DiffuseColor.x, 0);
}

TEST(XiotModelHandler, TextureNames) {
  // Url includes the outer quotes of the XML attribute, as it is pasted directly after "url=".
  const struct {
    const char* Url;
    const char* Name;
  } cases[] = {
      {"'\"a b.png\"'", "a b.png"},
      {"'\"first.png\" \"second.png\"'", "first.png"},
      {"'plain.png'", "plain.png"},
      {"'&quot;tex.png&quot;'", "tex.png"},
  };
  for (const auto& c : cases) {
    // The Appearance has to sit inside the shape, so the opening tag is written here and cut from
    // Triangle.
    const auto handler = Load(Document(std::string("<Shape><Appearance><ImageTexture url=") + c.Url +
                                       "/></Appearance>" + Triangle.substr(7)));
    ASSERT_EQ(handler->GetCount(), 1) << c.Url;
    EXPECT_EQ(handler->GetItem(0)->TextureName, c.Name) << c.Url;
  }
}

TEST(XiotModelData, HasMaterialColour) {
  // One colour with all three components at 0 or above is enough, and black counts. In the fourth
  // case each colour has a single negative component, which rules both out.
  const struct {
    TVector3f Diffuse, Specular;
    bool Expected;
  } cases[] = {
      {{0.1f, 0.2f, 0.3f}, {-1, 0.5f, 0.5f}, true},
      {{0, 0, 0}, {-1, -1, -1}, true},
      {{-1, -1, -1}, {0, 0, 0}, true},
      {{0.5f, -1, 0.5f}, {0.5f, 0.5f, -0.1f}, false},
      {{-1, -1, -1}, {-1, -1, -1}, false},
  };
  for (const auto& c : cases) {
    TXiotModelData block;
    block.DiffuseColor = c.Diffuse;
    block.SpecularColor = c.Specular;
    EXPECT_EQ(block.HasMaterialColour(), c.Expected);
  }
}

TEST(XiotModelHandler, FailuresAndLimits) {
  std::string deep = Triangle;
  for (int i = 0; i < 40; ++i) deep = "<Group>" + deep + "</Group>";
  // Each level uses the previous one twice: 2^30 triangles if nothing stopped it.
  std::string doubling = "<Group DEF='l0'>" + Triangle + "</Group>";
  // Level n holds 2^n triangles: l1 has two, l2 has four, and so on, although each level adds only
  // one short line of text.
  for (int i = 1; i <= 30; ++i) {
    const std::string prev = "l" + std::to_string(i - 1);
    doubling += "<Group DEF='l" + std::to_string(i) + "'><Group USE='" + prev + "'/><Group USE='" +
                prev + "'/></Group>";
  }
  // Each level places the one before inside a Transform: the walk goes one level deeper per
  // level, while no element nests deeper than three.
  const auto chain = [](int levels) {
    std::string text = "<Transform DEF='t0'>" + Triangle + "</Transform>";
    for (int i = 1; i <= levels; ++i) {
      text += "<Transform DEF='t" + std::to_string(i) + "'><Transform USE='t" + std::to_string(i - 1) +
              "'/></Transform>";
    }
    return text;
  };
  // The triangle in t0 is placed once by itself and once through each of the 20 later levels,
  // which makes 21 blocks and stays within the depth of 30.
  EXPECT_EQ(Load(Document(chain(20)), {30, 1 << 20, 1 << 20})->GetCount(), 21);
  // The braces fill TXiotLimits in member order, beginning with the depth. In the last case, 16 is
  // the length of the opening tag of l0 and 8 that of its closing tag, so the triangle is cut out
  // and l0 is left empty. With no numbers to count, only the limit on visited nodes can stop the
  // walk.
  const struct {
    const char* Name;
    std::string Document;
    TXiotLimits Limits;
    std::string Message;
  } cases[] = {
      {"malformed markup", "<X3D><Scene><Shape", {}, "xml parse error"},
      {"bad number", Document("<Shape><IndexedFaceSet coordIndex='0 x'/></Shape>"), {},
       "invalid x3d field value: coordIndex"},
      {"nesting", Document(deep), {30, 1 << 20, 1 << 20}, "x3d document nested too deeply"},
      {"nesting through USE", Document(chain(30)), {30, 1 << 20, 1 << 20}, "x3d document nested too deeply"},
      {"instancing", Document(doubling), {256, 1 << 16, 1 << 20}, "x3d document holds too much geometry"},
      {"instancing without geometry", Document(doubling.substr(0, 16) + "</Group>" +
                                               doubling.substr(16 + Triangle.size() + 8)),
       {256, 1 << 16, 1 << 16}, "x3d document holds too many nodes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedMessage([&] { Load(c.Document, c.Limits); }), c.Message) << c.Name;
  }
  // The same 40 groups load under the default limits, so the refusal above comes from the depth of
  // 30 and not from the document.
  EXPECT_EQ(Load(Document(deep))->GetCount(), 1);
}

// Beyond the first allowance, the numbers placed are bounded by the document's size: a few
// kilobytes that double a triangle at every level are refused long before MaxValues, while a
// document that holds as many numbers itself is read.
TEST(XiotModelHandler, TheNumbersPlacedAreBoundedByTheDocumentsSize) {
  TXiotLimits limits;
  limits.InstancedValueAllowance = 100000;
  std::string doubling = "<Group DEF='l0'>" + Triangle + "</Group>";
  // All 19 groups stand in the scene themselves, so the triangles add up to 1 + 2 + 4 + ... + 2^18
  // = 2^19 - 1, or about 6.8 million numbers.
  for (int i = 1; i <= 18; ++i) {
    const std::string prev = "l" + std::to_string(i - 1);
    doubling += "<Group DEF='l" + std::to_string(i) + "'><Group USE='" + prev + "'/><Group USE='" +
                prev + "'/></Group>";
  }
  // 2^19 - 1 triangles of 13 numbers each, well within MaxValues and MaxVisits.
  ASSERT_LT(doubling.size(), 3000u);
  EXPECT_EQ(RaisedMessage([&] { Load(Document(doubling), limits); }),
            "x3d document holds too much geometry");
  // 20,000 triangles written out: 260,000 numbers, more than the allowance.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += Triangle;
  EXPECT_EQ(Load(Document(many), limits)->GetCount(), 20000);
  // Instanced a few times, as an assembly places its parts, a document is read.
  std::string few = "<Group DEF='part'>" + many.substr(0, 200 * Triangle.size()) + "</Group>";
  for (int i = 0; i < 30; ++i) few += "<Transform translation='" + std::to_string(i) + " 0 0'><Group USE='part'/></Transform>";
  // One definition and 30 uses of 200 triangles make 6,200 blocks. At 13 numbers each that is
  // 80,600, which fits the allowance of 100,000 whatever the document's size.
  EXPECT_EQ(Load(Document(few), limits)->GetCount(), 31 * 200);
}

// Binary X3D may give an index list as floats: only whole numbers in the index range convert.
TEST(XiotModelHandler, FloatIndicesInBinaryDocuments) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An empty message means the load must succeed. The lowest value, -2^31, is a power of two and
  // therefore exact as a float, whereas 3e9 lies above the largest 32-bit integer, 2147483647.
  const struct {
    const char* Name;
    std::vector<float> Indices;
    std::string Message;
  } cases[] = {
      {"whole numbers", {0, 1, 2, -1}, ""},
      {"the lowest 32-bit value", {0, 1, -2147483648.0f, -1}, ""},
      {"not a number", {0, nan, 2, -1}, "invalid x3d field value: coordIndex"},
      {"infinite", {0, 1, std::numeric_limits<float>::infinity(), -1}, "invalid x3d field value: coordIndex"},
      {"beyond 32 bits", {0, 1, 3e9f, -1}, "invalid x3d field value: coordIndex"},
      {"below 32 bits", {0, 1, -3e9f, -1}, "invalid x3d field value: coordIndex"},
      {"a fraction", {0, 1.5f, 2, -1}, "invalid x3d field value: coordIndex"},
  };
  for (const auto& c : cases) {
    TMemoryStream stream;
    TXiotModelWriter w(&GetXiotLibrary(), true, stream);
    w.StartNode(x3dX3D);
    w.StartNode(x3dScene);
    w.StartNode(x3dShape);
    w.StartNode(x3dIndexedFaceSet);
    // The index list is written through the float setter on purpose of the case: it puts floats
    // into a field that otherwise holds integers.
    w.SetMFFloat(x3dCoordIndex, c.Indices.data(), static_cast<int32_t>(c.Indices.size()));
    w.StartNode(x3dCoordinate);
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    w.SetMFFloat(x3dPoint, points, 9);
    // No EndNode was called, so Finish has to complete the document with four nodes and the
    // Coordinate still open.
    w.Finish();
    // Writing leaves the position at the end of the stream; without the rewind the handler would
    // find nothing to read.
    stream.SetPosition(0);
    TXiotModelHandler handler(&GetXiotLibrary());
    EXPECT_EQ(RaisedMessage([&] { handler.LoadFromStream(stream); }), c.Message) << c.Name;
    // The conversion to int32_t below is undefined for NaN, infinity and values out of range, so
    // it may run only for the accepted lists.
    if (c.Message.empty()) {
      ASSERT_EQ(handler.GetCount(), 1);
      const std::vector<int32_t> expected(c.Indices.begin(), c.Indices.end());
      EXPECT_EQ(handler.GetItem(0)->IndexData, expected) << c.Name;
    }
  }
}

// The geometry of shapes that gives no block is named, each kind once, in document order.
TEST(XiotModelHandler, UnreadGeometryKinds) {
  // Appearance and MetadataString come before the geometry in their shapes and must not be taken
  // for it. The second Box adds no second name, and the face set is not listed because it gives a
  // block.
  const auto handler = Load(Document(
      "<Shape><Appearance/><Box/></Shape><Shape><MetadataString/><Sphere/></Shape>"
      "<Transform><Shape><Box/></Shape><Shape><Extrusion/></Shape></Transform>" + Triangle));
  EXPECT_EQ(handler->GetCount(), 1);
  EXPECT_EQ(handler->GetUnreadGeometry(), (std::vector<std::string>{"Box", "Sphere", "Extrusion"}));
}

TEST(XiotModelWriter, BothEncodingsLoadToTheSameBlocks) {
  for (const bool binary : {false, true}) {
    TMemoryStream stream;
    TXiotModelWriter w(&GetXiotLibrary(), binary, stream);
    w.StartNode(x3dX3D);
    w.StartNode(x3dScene);
    w.StartNode(x3dShape);
    w.StartNode(x3dAppearance);
    w.StartNode(x3dImageTexture);
    // The apostrophe and the ampersand have to be escaped in XML, so the name survives the text
    // encoding only if writer and reader agree on that.
    w.SetString(x3dUrl, "a'b&c.png");
    // These two calls close the texture and the appearance, so that the face set becomes a child
    // of the shape.
    w.EndNode();
    w.EndNode();
    w.StartNode(x3dIndexedFaceSet);
    const int32_t indices[] = {0, 1, 2, -1};
    w.SetMFInt(x3dCoordIndex, indices, 4);
    // A node's fields are set before its first child starts, since in XML they are attributes of
    // the start tag.
    w.SetBool(x3dColorPerVertex, false);
    w.StartNode(x3dCoordinate);
    const float points[] = {0, 0, 0, 0.001f, 0, 0, 0, 1e-6f, 0};
    w.SetMFFloat(x3dPoint, points, 9);
    w.Finish();
    stream.SetPosition(0);
    TXiotModelHandler handler(&GetXiotLibrary());
    handler.LoadFromStream(stream);
    ASSERT_EQ(handler.GetCount(), 1) << binary;
    const TXiotModelData& block = *handler.GetItem(0);
    EXPECT_EQ(block.TextureName, "a'b&c.png") << binary;
    EXPECT_EQ(block.IndexData, (std::vector<int32_t>{0, 1, 2, -1})) << binary;
    // Compared without tolerance: the text form must carry enough digits for 0.001f and 1e-6f to
    // come back as the same floats.
    EXPECT_EQ(block.PointData, std::vector<float>(points, points + 9)) << binary;
    EXPECT_FALSE(block.ColorPerVertex) << binary;
  }
  TMemoryStream stream;
  TXiotModelWriter w(&GetXiotLibrary(), false, stream);
  // The refused node leaves the writer usable, as the Shape started next shows. That Shape gives
  // the unknown field a node to be set on.
  EXPECT_EQ(RaisedMessage([&] { w.StartNode(5); }), "unknown x3d node 5");
  w.StartNode(x3dShape);
  EXPECT_EQ(RaisedMessage([&] { w.SetInt(8, 1); }), "unknown x3d field 8");
}

}  // namespace
