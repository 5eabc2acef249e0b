/*
 * Checks how TVRMLScene turns VRML text into a tree of nodes and fields, and which error it raises
 * for text it cannot read. Parse builds a scene from a string; the tests then compare the root
 * types as one joined string, or look up children and typed fields. EVRMLException is told apart
 * by code and message, while a malformed number raises EConvertError. Much of the expected
 * behaviour is lenient: unknown or stray parts are passed over and reading goes on with the next
 * node.
 */
#include "meshformats/VRMLScene.h"

#include "foundation/NumberText.h"
#include "foundation/Stream.h"
#include "foundation/StringResources.h"
#include "meshformats/QGM_Mesh_VRML.h"
#include "meshformats/VRMLException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::unique_ptr<TVRMLScene> Parse(const std::string& text) {
  // Static, so that the grammar outlives every scene that was given it.
  static const TVRMLGrammar_VRML20 grammar;
  // The stream ends with this function while the scene is used afterwards, so the constructor has
  // to read everything it needs.
  TMemoryStream stream;
  stream.WriteString(text);
  stream.Seek(0, TSeekOrigin::soBeginning);
  // The reader's own allowance for what prototype instances may expand to.
  return std::make_unique<TVRMLScene>(stream, grammar, nullptr,
                                      TVRMLSceneLimits().ExpandedTextAllowance);
}

// Every name is followed by a semicolon, as in "Group;Shape;", and a scene without root nodes
// gives an empty string. Nested nodes do not appear.
std::string Types(const TVRMLScene& scene) {
  std::string types;
  for (int32_t i = 0; i < scene.GetRootNodeCount(); ++i) {
    types += scene.GetRootNode(i)->TypeName + ";";
  }
  return types;
}

TEST(VRMLScene, Headers) {
  struct Case {
    std::string text;
    std::string types;
    int32_t code;  // 0: read
  };
  // The header line is optional. V1.0 counts anywhere in a comment on the first line, but not in a
  // comment after a node. A UTF-8 byte order mark is passed over before the line is judged, so it
  // neither hides an old version nor spoils the first word.
  const Case cases[] = {
      {"#VRML V2.0 utf8\nGroup {}\n", "Group;", 0},
      {"#VRML V1.0 ascii\nGroup {}\n", "", 9},
      {"# written by V1.0 of a tool\nGroup {}\n", "", 9},
      {"Group {}\n# V1.0 later is a comment\n", "Group;", 0},
      {"Group {}", "Group;", 0},
      {"\xEF\xBB\xBFGroup {}", "Group;", 0},
      {"\xEF\xBB\xBF#VRML V1.0 ascii\nGroup {}", "", 9},
  };
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  for (const Case& c : cases) {
    try {
      auto scene = Parse(c.text);
      // Both outcomes are checked against the same code: a scene that loads although an error is
      // due fails here, and an error where 0 is expected fails in the handler.
      EXPECT_EQ(c.code, 0) << c.text;
      EXPECT_EQ(Types(*scene), c.types) << c.text;
    } catch (const EVRMLException& e) {
      EXPECT_EQ(e.ErrorCode, c.code) << c.text;
      EXPECT_STREQ(e.what(), "VRML Version 1.0 is not supported!");
    }
  }
}

TEST(VRMLScene, SkippedStatements) {
  struct Case {
    std::string text;
    std::string types;
  };
  // Viewpoint, WorldInfo and PROTO leave no root node, nor does the Group in the prototype's body,
  // while Billboard is kept. A closing brace without a partner at the top level is ignored. An
  // unknown field with a braced body leaves its Shape a single root node, and the Group after it
  // is still read.
  const Case cases[] = {
      {"Viewpoint { position 0 0 10 } Group {}", "Group;"},
      {"WorldInfo { info [ \"a\" ] } Group {}", "Group;"},
      {"Billboard { children [ Shape {} ] } Group {}", "Billboard;Group;"},
      {"PROTO Thing [ field SFFloat a 1 ] { Group { } } Shape {}", "Shape;"},
      {"Shape { geometry NULL } Group {}", "Shape;Group;"},
      {"} Group {} } Shape {}", "Group;Shape;"},
      {"Group {} ROUTE a.b TO c.d Shape {}", "Group;Shape;"},
      {"Shape { madeUp 5 { Group {} } } Group {}", "Shape;Group;"},
      {"Group { children [ { x } Shape {} ] }", "Group;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Types(*Parse(c.text)), c.types) << c.text;
  // NULL is no node: the fields after it are read.
  auto scene = Parse("Shape { geometry NULL appearance Appearance {} } Group {}");
  // The one child is the Appearance; NULL adds none.
  EXPECT_EQ(scene->GetRootNode(0)->GetChildCount(), 1);
  EXPECT_EQ(Types(*scene), "Shape;Group;");
}

// "]" ends a node list whatever comes before it; commas between nodes are white space; a node
// or list that the input ends inside raises code 7.
TEST(VRMLScene, NodeListsAndTheirEnd) {
  struct Case {
    std::string text;
    std::string types;     // of the root nodes
    std::string children;  // of the first root node
  };
  // A USE in a children list appears as "Group" whatever it refers to, so the list with DEF S
  // Shape and USE S gives "Shape;Group;".
  const Case cases[] = {
      {"Group { children [ Shape {}, ] } Transform {}", "Group;Transform;", "Shape;"},
      {"Group { children [ Shape {},] } Transform {}", "Group;Transform;", "Shape;"},
      {"Group { children [Shape{},Group{},Shape{}] } Transform {}", "Group;Transform;",
       "Shape;Group;Shape;"},
      {"Group { children [ , Shape {} ,, Group {} , ] } Shape {}", "Group;Shape;", "Shape;Group;"},
      {"Group { children [ DEF S Shape {} USE S] } Shape {}", "Group;Shape;", "Shape;Group;"},
      // A control character alone is an empty word, passed over like a space.
      {"Group { children [ \x01 Shape {} ] } Shape {}", "Group;Shape;", "Shape;"},
      // A list without its closing bracket ends with the body around it.
      {"Group { children [ Shape {} } Shape {}", "Group;Shape;", "Shape;"},
  };
  for (const Case& c : cases) {
    auto scene = Parse(c.text);
    EXPECT_EQ(Types(*scene), c.types) << c.text;
    std::string children;
    // Direct children only; what lies deeper is not listed.
    for (const auto& child : scene->GetRootNode(0)->Children) children += child->TypeName + ";";
    EXPECT_EQ(children, c.children) << c.text;
  }
  // The input ends after an opening brace or bracket, after a comma, after a field name that still
  // needs its node, inside a skipped Viewpoint, and after a closed inner part whose outer node
  // stays open.
  const std::string truncated[] = {
      "Group {",
      "Group { children [",
      "Group { children [ Shape {} ",
      "Group { children [ Shape {},",
      "Group { children [ Shape { geometry IndexedFaceSet { coord Coordinate {",
      "Group { children [ Shape {} ] ",
      "Group { children [ Viewpoint { position 0 0 1 ",
      "Shape { geometry ",
      "Shape { appearance Appearance { material Material {} }",
  };
  for (const std::string& text : truncated) {
    try {
      Parse(text);
      // Reached only when the truncated text loads without an error.
      ADD_FAILURE() << text;
    } catch (const EVRMLException& e) {
      EXPECT_EQ(e.ErrorCode, 7) << text;
      EXPECT_STREQ(e.what(), "VRML Error: unexpected end of file inside a node") << text;
    }
  }
  // Statements without a body at the end of the top level are passed over.
  EXPECT_EQ(Types(*Parse("Group {} EXTERNPROTO Thing [ ] \"thing.wrl\"")), "Group;");
}

TEST(VRMLScene, DefAndUse) {
  // S and F are defined inside the first root node, and F is used from another one, so names hold
  // for the whole scene. Nothing and A are not defined anywhere.
  auto scene = Parse(
      "Group { children [ DEF S Shape { geometry DEF F IndexedFaceSet {} } USE S ] }\n"
      "Shape { geometry USE F }\nShape { geometry USE Nothing }\nShape { appearance USE A }");
  // This pointer and the one below lead into the present scene and must not be used once scene is
  // assigned again further down.
  const TVRMLSceneNode* group = scene->GetRootNode(0);
  ASSERT_EQ(group->GetChildCount(), 2);
  // A USE node takes its type from the field it stands in, children giving Group, and UseTarget
  // leads to the node that was defined.
  EXPECT_EQ(group->GetChild(1)->TypeName, "Group");
  EXPECT_EQ(group->GetChild(1)->FieldName, "children");
  EXPECT_EQ(group->GetChild(1)->UseTarget, group->GetChild(0));
  const TVRMLSceneNode* used = scene->GetRootNode(1)->GetChild(0);
  EXPECT_EQ(used->TypeName, "IndexedFaceSet");
  EXPECT_EQ(used->UseTarget, group->GetChild(0)->GetChild(0));
  // An undefined name still leaves a node, typed after its field: geometry gives Geometry and
  // appearance gives Appearance. Its UseTarget is null, so code that follows a USE has to check
  // for that.
  EXPECT_EQ(scene->GetRootNode(2)->GetChild(0)->TypeName, "Geometry");
  EXPECT_EQ(scene->GetRootNode(2)->GetChild(0)->UseTarget, nullptr);
  EXPECT_EQ(scene->GetRootNode(3)->GetChild(0)->TypeName, "Appearance");
  // The search returns the defined node and not the USE node standing for it, although both have
  // the type IndexedFaceSet.
  EXPECT_EQ(scene->GetRootNode(1)->FindChild("IndexedFaceSet", true),
            group->GetChild(0)->GetChild(0));
  // At the top level a USE is a node as any other there: its node placed again, of its type.
  // A name not defined places nothing.
  scene = Parse("DEF S Shape {}\nUSE S\nUSE Nothing\nGroup {}");
  EXPECT_EQ(Types(*scene), "Shape;Shape;Group;");
  // The node placed again is a root node of its own that points to the first one.
  EXPECT_EQ(scene->GetRootNode(1)->UseTarget, scene->GetRootNode(0));
  // A USE in a field that implies no type.
  try {
    Parse("Appearance { textureTransform USE T }");
    ADD_FAILURE();
  } catch (const EVRMLException& e) {
    EXPECT_EQ(e.ErrorCode, 8);
    EXPECT_STREQ(e.what(), "VRML import error");
  }
}

std::vector<TVector3f> Points(const std::string& list) {
  auto scene = Parse("Coordinate { point " + list + " }");
  const auto* field =
      scene->GetRootNode(0)->FindFieldOf<TVRMLSceneField_MultiVector3f>("point");
  // The values are copied out because the field goes away with the scene. A missing field and an
  // empty list both give an empty vector.
  return field != nullptr ? field->Value : std::vector<TVector3f>{};
}

TEST(VRMLScene, Lists) {
  // 0.5, -4 and 1000 are exact in a float, so the results can be compared for equality.
  const std::vector<TVector3f> expected{{1, 2, 3}, {0.5f, -4, 1e3f}};
  // Within a list commas count as white space, also after the last number, and comments are passed
  // over. Words before the opening bracket are skipped.
  const std::string forms[] = {
      "[ 1 2 3, .5 -4 1e3 ]",
      "[1 2 3 .5 -4 1E3]",
      "[\n  1 2 3, # first\n  # between\n  0.5 -4 1000,\n]",
      "[1,2,3,0.5,-4,1000,]",
      "no brackets [ 1 2 3 .5 -4 1e3 ]",
  };
  for (const std::string& form : forms) {
    const auto points = Points(form);
    // Asserted because the loop below uses one index for both lists.
    ASSERT_EQ(points.size(), expected.size()) << form;
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].x, expected[i].x) << form;
      EXPECT_EQ(points[i].y, expected[i].y) << form;
      EXPECT_EQ(points[i].z, expected[i].z) << form;
    }
  }
  // An empty number list leaves no field at all, unlike the empty string list tested further down.
  EXPECT_EQ(Parse("Coordinate { point [ ] }")->GetRootNode(0)->GetFieldCount(), 0);
  struct Bad {
    std::string text;
    std::string message;
  };
  // A single number is read as a whole word, so a comma stays in it: "0,5" is not split into 0 and
  // 5. Input that ends inside a number list yields an empty word as the next number. A brace
  // directly behind an integer becomes part of that word.
  const Bad bad[] = {
      {"Material { shininess 0,5 }", "\"0,5\" is an invalid float"},
      {"Coordinate { point [ 1 2", "\"\" is an invalid float"},
      {"Switch { whichChoice 1}", "\"1}\" is an invalid integer"},
  };
  for (const Bad& b : bad) {
    try {
      Parse(b.text);
      ADD_FAILURE() << b.text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), b.message);
    }
  }
  // Behind a float the closing brace may follow without a space, which the integer case above does
  // not allow.
  auto material = Parse("Material { shininess .25} Material{transparency 2e-1}");
  EXPECT_EQ(material->GetRootNode(0)->FindFieldOf<TVRMLSceneField_SingleFloat>("shininess")->Value,
            0.25f);
  EXPECT_EQ(
      material->GetRootNode(1)->FindFieldOf<TVRMLSceneField_SingleFloat>("transparency")->Value,
      0.2f);
}

TEST(VRMLScene, StringsAndBools) {
  struct Case {
    std::string value;
    std::vector<std::string> strings;
  };
  // One string needs no brackets. A backslash keeps the quote or backslash after it as plain text.
  // A list holding only a comment gives a field with no strings.
  const Case cases[] = {
      {"\"a.png\"", {"a.png"}},
      {"[ \"a.png\", \"b.png\" ]", {"a.png", "b.png"}},
      {"[\n\t\"a.png\"\n\t\"b \\\"q\\\" \\\\.png\"\n]", {"a.png", "b \"q\" \\.png"}},
      {"[ # none\n ]", {}},
  };
  for (const Case& c : cases) {
    // The two fields after the url show that reading goes on at the right place behind each form.
    // Their values are written True and FALSE, so the case of the letters does not matter.
    auto scene = Parse("ImageTexture { url " + c.value + " repeatS True repeatT FALSE }");
    const TVRMLSceneNode* node = scene->GetRootNode(0);
    const auto* url = node->FindFieldOf<TVRMLSceneField_MultiString>("url");
    ASSERT_NE(url, nullptr) << c.value;
    EXPECT_EQ(url->Value, c.strings) << c.value;
    EXPECT_TRUE(node->FindFieldOf<TVRMLSceneField_SingleBool>("repeatS")->Value);
    EXPECT_FALSE(node->FindFieldOf<TVRMLSceneField_SingleBool>("repeatT")->Value);
  }
  // A word without quotes is refused alone, in a list, and also after a proper string.
  for (const std::string bad : {"ImageTexture { url a.png }", "ImageTexture { url [ a ] }",
                                "ImageTexture { url [ \"a\" b ] }"}) {
    try {
      Parse(bad);
      ADD_FAILURE() << bad;
    } catch (const EVRMLException& e) {
      EXPECT_EQ(e.ErrorCode, 1);
      EXPECT_STREQ(e.what(), "VRML Error: invalid character (multistring)");
    }
  }
}

TEST(VRMLScene, LongTokenComesInTwoPieces) {
  // One byte more than the 1,024 that a single piece holds, so the first string is cut there and
  // the last x is not part of it.
  const std::string url(1025, 'x');
  auto scene = Parse("ImageTexture { url \"" + url + "\" }");
  EXPECT_EQ(scene->GetRootNode(0)->FindFieldOf<TVRMLSceneField_MultiString>("url")->Value[0],
            std::string(1024, 'x'));
  // A word of 1,025 bytes is two words: the second is not recognised either.
  auto words = Parse(std::string(1024, 'G') + "Group {} Group {}");
  EXPECT_EQ(Types(*words), "Group;");
}

}  // namespace
