#include "meshformats/QGM_Mesh_VRML.h"

#include "foundation/FileStreams.h"
#include "foundation/Matrix.h"
#include "foundation/Stream.h"
#include "mesh/QGM_MeshInformation_NodeColor.h"
#include "mesh/QGM_MeshInformation_TexCoords.h"
#include "mesh/QGM_TextureStreamManager.h"
#include "meshformats/QGM_MeshWriter_VRML.h"
#include "meshformats/VRMLException.h"
#include "tests/RaisedMessage.h"
#include "tests/common/HeapPeak.h"
#include "tests/common/MissingTool.h"
#include "tests/common/PeerReaders.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"
#include "KorvaneTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using QGM_Mesh_VRML = ScratchFolderTest;

std::unique_ptr<TQGM_Mesh_VRMLFile> Read(const std::string& text) {
  TMemoryStream stream;
  stream.WriteString(text);
  stream.Seek(0, TSeekOrigin::soBeginning);
  return std::make_unique<TQGM_Mesh_VRMLFile>(stream, nullptr, nullptr);
}

int32_t LiveFaces(const TQGM_VirtualMesh& mesh) {
  int32_t count = 0;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) count += QGM_IsLiveFace(mesh.GetFace(i));
  return count;
}

std::string Shape(const std::string& points, const std::string& indices,
                  const std::string& more = "") {
  return "Shape { geometry IndexedFaceSet { coord Coordinate { point [ " + points +
         " ] } coordIndex [ " + indices + " ] " + more + " } }\n";
}

// A triangle of at least 1 unit, so that the small-model rule leaves it alone.
const std::string Triangle = "0 0 0, 10 0 0, 0 10 0";
const std::string Square = "0 0 0, 10 0 0, 10 10 0, 0 10 0";

TEST_F(QGM_Mesh_VRML, WhatAShapeAdds) {
  struct Case {
    std::string text;
    int32_t faces;
  };
  const Case cases[] = {
      {Shape(Triangle, "0 1 2"), 1},
      {Shape(Square, "0 1 2 -1 0 2 3 -1"), 2},
      {Shape(Square, "0 1 2 3"), 2},
      {Shape("0 0 0, 10 0 0, 15 5 0, 10 10 0, 0 10 0", "0 1 2 3 4 -1"), 3},
      {Shape(Square, "0 1 -1 -1 0 1 2"), 1},
      {"Switch { whichChoice 1 choice [ " + Shape(Triangle, "0 1 2") +
           Shape(Square, "0 1 2 3") + " ] }",
       2},
      {"Group { children [ DEF S " + Shape(Triangle, "0 1 2") +
           " Transform { translation 0 0 50 children USE S } ] }",
       2},
      {"Shape { geometry DEF F IndexedFaceSet { coord Coordinate { point [ " + Triangle +
           " ] } coordIndex [ 0 1 2 ] } }"
           "Transform { translation 0 0 50 children Shape { geometry USE F } }",
       2},
  };
  for (const Case& c : cases) EXPECT_EQ(LiveFaces(*Read(c.text)), c.faces) << c.text;
  struct Bad {
    std::string text;
    std::string message;
  };
  const Bad bad[] = {
      {"Shape { geometry IndexedFaceSet { coordIndex [ 0 1 2 ] } }", "VRML import error"},
      {"Shape { geometry IndexedFaceSet { coord Coordinate { point [ ] } coordIndex [ 0 1 2 ] } }",
       "VRML import error"},
      {Shape(Triangle, "0 1 3"), "invalid array index"},
      // Shapes that add no face: a file of them is no part.
      {"Shape { geometry Box { size 1 1 1 } }", "VRML Error: no faces found; geometry not read: Box"},
      {"Shape { geometry IndexedFaceSet { coord Coordinate { point [ " + Triangle + " ] } } }",
       "VRML Error: no faces found"},
      {"Switch { whichChoice -1 choice [ " + Shape(Triangle, "0 1 2") + " ] }",
       "VRML Error: no faces found"},
      {Shape(Triangle, "0 1 2", "colorPerVertex FALSE color Color { color [ 1 0 0 ] } "
                                "colorIndex [ 4 ]"),
       "invalid array index"},
  };
  for (const Bad& b : bad) {
    try {
      Read(b.text);
      ADD_FAILURE() << b.text;
    } catch (const EKorvane& e) {
      EXPECT_EQ(e.what(), b.message) << b.text;
    }
  }
}

// Geometry of kinds the grammar does not read is passed over beside the faces, and named once
// each, in the order first met; a USE of a face set or a NULL geometry is nothing left out.
TEST_F(QGM_Mesh_VRML, GeometryNotReadBesideFacesIsNamed) {
  struct Case {
    std::string text;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {"Shape { geometry Box { size 1 1 1 } }\n" + Shape(Triangle, "0 1 2"), {"Box"}},
      {Shape(Triangle, "0 1 2") + "Transform { children [ Shape { geometry Sphere { } } "
                                  "Shape { appearance Appearance { } geometry DEF B Box { } } ] }\n"
                                  "Shape { geometry Sphere { radius 2 } }\n"
                                  "Shape { geometry ElevationGrid { height [ 0 0 0 0 ] } }",
       {"Sphere", "Box", "ElevationGrid"}},
      {"Shape { geometry DEF F IndexedFaceSet { coord Coordinate { point [ " + Triangle +
           " ] } coordIndex [ 0 1 2 ] } }\nShape { geometry USE F }\nShape { geometry NULL }",
       {}},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<TQGM_Mesh_VRMLFile> mesh = Read(c.text);
    EXPECT_GE(LiveFaces(*mesh), 1) << c.text;
    EXPECT_EQ(mesh->GetOmissions().GeometryKinds, c.kinds) << c.text;
  }
}

// The heights of the live faces, lowest first: the triangles of these files lie flat, each at
// a height of its own, so that they tell which triangles were read.
std::vector<float> FaceHeights(const TQGM_VirtualMesh& mesh) {
  std::vector<float> heights;
  for (int32_t i = 0; i < mesh.GetFaceCount(); ++i) {
    if (!QGM_IsLiveFace(mesh.GetFace(i))) continue;
    TMeshNodeRecord *a, *b, *c;
    QGM_GetFaceNodes(mesh.GetFace(i), a, b, c);
    heights.push_back(a->Z);
  }
  std::sort(heights.begin(), heights.end());
  return heights;
}

// A triangle at that height.
std::string At(int height) {
  return "Transform { translation 0 0 " + std::to_string(height) + " children " +
         Shape(Triangle, "0 1 2") + " }\n";
}

// A prototype of a triangle placed by a field, with more children by another; the body binds
// an event as well, which carries nothing into the geometry.
const std::string TriangleProto =
    "PROTO Tri [ field SFVec3f at 0 0 0 exposedField MFNode extra [ ] eventIn SFVec3f move ] {\n"
    "  Transform { translation IS at set_translation IS move\n"
    "    children [ " + Shape(Triangle, "0 1 2") + " Group { children IS extra } ] }\n"
    "  ROUTE a.b TO c.d\n"
    "}\n";

// Grouping nodes are read through, an LOD by its first (most detailed) level; prototypes are
// expanded where the file declares them; what is not read (an Inline, whose file is never
// opened, an external or unreadable prototype, a node type that is not VRML 2.0's) is named.
TEST_F(QGM_Mesh_VRML, GroupingNodesPrototypesAndInlines) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<float> heights;
    std::vector<std::string> nodes;
  };
  const Case cases[] = {
      {"anchor", "Anchor { url \"page.html\" description \"Go there, now\" children [ " + At(1) +
                     " ] }\n" + At(0),
       {0, 1}, {}},
      {"billboard", "Billboard { axisOfRotation 0 1 0 children [ " + At(2) + " ] }", {2}, {}},
      {"LOD", "LOD { range [ 10 ] level [ " + At(3) + " Group { children [ " + At(4) + " ] } ] }",
       {3}, {}},
      {"LOD used", "DEF A " + At(5) + "LOD { level [ USE A " + At(6) + " ] }", {5, 5}, {}},
      {"inline", "Inline { url \"other.wrl\" }\n" + At(0), {0}, {"Inline"}},
      {"prototype", TriangleProto + "Tri { at 0 0 7 }\nTri { at 0 0 8 extra [ " + At(1) +
                        " ] }\nTri { }\n",
       {0, 7, 8, 9}, {}},
      {"prototype used", TriangleProto + "DEF P Tri { at 0 0 12 }\n"
                                         "Transform { translation 0 0 1 children USE P }\n",
       {12, 13}, {}},
      {"prototype of geometry",
       "PROTO Face [ field MFInt32 idx [ 0 1 2 ] ] { IndexedFaceSet { coord Coordinate { point "
       "[ " + Square + " ] } coordIndex IS idx } }\nShape { geometry Face { } }\n"
       "Transform { translation 0 0 11 children Shape { geometry Face { idx [ 0 1 2 -1 0 2 3 ] "
       "} } }\n",
       {0, 11, 11}, {}},
      {"prototype in a prototype",
       TriangleProto + "PROTO Two [ field SFVec3f at 0 0 0 ] { Group { children [ Tri { at IS "
                       "at } ] } }\nTwo { at 0 0 14 }\n",
       {14}, {}},
      {"external prototype",
       "EXTERNPROTO Ext [ field SFFloat a ] \"ext.wrl#Ext\"\nEXTERNPROTO Ext2 [ ] [ \"a.wrl\" "
       "\"b.wrl\" ]\nExt { a 1 }\n" + At(0) + "Group { children [ Ext2 { } ] }\n",
       {0}, {"EXTERNPROTO Ext", "EXTERNPROTO Ext2"}},
      {"prototype not taken apart",
       "PROTO Bad [ inputOutput SFFloat a 1 ] { Group { } }\nBad { }\n" + TriangleProto +
           "Tri { at 0 0 1 missing 2 }\n" + At(0),
       {0}, {"PROTO Bad", "PROTO Tri"}},
      {"other nodes", "Group { children [ Viewpoint { position 0 0 10 } DirectionalLight { } "
                      "MyNode { children [ " + At(1) + " ] } ] }\n" + At(0),
       {0}, {"MyNode"}},
      {"all at once", At(0) + "Anchor { children [ " + At(1) + " ] }\nBillboard { children [ " +
                          At(2) + " ] }\nLOD { level [ " + At(3) + At(4) + " ] }\n" +
                          "Inline { url \"x.wrl\" }\n" + TriangleProto + "Tri { at 0 0 5 }\n",
       {0, 1, 2, 3, 5}, {"Inline"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TQGM_Mesh_VRMLFile> mesh;
    ASSERT_EQ(RaisedMessage([&] { mesh = Read("#VRML V2.0 utf8\n" + c.text); }), "");
    EXPECT_EQ(FaceHeights(*mesh), c.heights);
    EXPECT_EQ(mesh->GetOmissions().NodeKinds, c.nodes);
    EXPECT_TRUE(mesh->GetOmissions().GeometryKinds.empty());
  }
  // A prototype that holds itself would never end; a file whose only content is not read is
  // no part.
  EXPECT_EQ(RaisedMessage([] {
              Read("PROTO Loop [ ] { Group { children [ Loop { } ] } }\nLoop { }\n" + At(0));
            }),
            "VRML import error: prototypes nested too deeply");
  EXPECT_EQ(RaisedMessage([] { Read("Inline { url \"x.wrl\" }\n"); }),
            "VRML Error: no faces found; nodes not read: Inline");
}

std::string DataFile(const std::string& name) {
  return std::string(KORVANE_TEST_DATA) + "/vrml/" + name;
}

// A file whose content is all left out is refused naming what it held, as X3D documents are.
TEST_F(QGM_Mesh_VRML, AFileWithoutFacesNamesWhatItHeld) {
  EXPECT_EQ(RaisedMessage([] {
              const TQGM_Mesh_VRMLFile mesh(DataFile("only_inline.wrl"), nullptr, nullptr);
            }),
            "VRML Error: no faces found; nodes not read: Inline");
  EXPECT_EQ(RaisedMessage([] {
              Read("Inline { url \"x.wrl\" }\nShape { geometry Box { } }\n"
                   "Group { children [ Shape { geometry Sphere { } } MyNode { } ] }\n");
            }),
            "VRML Error: no faces found; geometry not read: Box, Sphere; nodes not read: Inline, "
            "MyNode");
  EXPECT_EQ(RaisedMessage([] { Read("WorldInfo { }\n"); }), "VRML Error: no faces found");
}

// The lowest and highest x of the faces read: the tetrahedra of the probe's files lie side by
// side along x, so that they tell which were read.
std::pair<float, float> XRange(const TQGM_VirtualMesh& mesh) {
  const TOutboxRecord box = mesh.GetOutbox(nullptr);
  return {box.Minimum.x, box.Maximum.x};
}

// A prototype declared inside another's body is seen only inside that body; outside it the
// file's own declaration of the same name holds, whichever came last.
TEST_F(QGM_Mesh_VRML, APrototypeDeclaredInABodyIsSeenOnlyThere) {
  const TQGM_Mesh_VRMLFile file(DataFile("proto_scope_nested_same_name.wrl"), nullptr, nullptr);
  EXPECT_EQ(XRange(file), std::make_pair(0.0f, 10.0f));
  EXPECT_EQ(LiveFaces(file), 4);
  const std::string tetrahedron =
      " { Shape { geometry IndexedFaceSet { coord Coordinate { point [ X 0 0, X1 0 0, X 10 0, "
      "X 0 10 ] } coordIndex [ 0 2 1 -1 0 1 3 -1 1 2 3 -1 0 3 2 -1 ] } } }\n";
  const auto at = [&](int x) {
    std::string text = tetrahedron;
    for (size_t i = text.find('X'); i != std::string::npos; i = text.find('X', i)) {
      const bool plusTen = text[i + 1] == '1';
      text.replace(i, plusTen ? 2 : 1, std::to_string(plusTen ? x + 10 : x));
    }
    return text;
  };
  const std::string outer = "PROTO Outer [ ] { PROTO Inner [ ]" + at(100) +
                            " Group { children [ Inner { } ] } }\n";
  const struct {
    const char* Name;
    std::string Text;
    std::pair<float, float> Range;
  } cases[] = {
      {"the body's own", "PROTO Inner [ ]" + at(0) + outer + "Outer { }\n", {100, 110}},
      {"the file's after the body", outer + "PROTO Inner [ ]" + at(0) + "Inner { }\n", {0, 10}},
      {"the file's before the body", "PROTO Inner [ ]" + at(0) + outer + "Inner { }\n", {0, 10}},
      // A prototype of the file used inside a body that declares others.
      {"around the body", "PROTO Far [ ]" + at(20) +
                              "PROTO Outer [ ] { PROTO Inner [ ]" + at(100) +
                              " Group { children [ Far { } ] } }\nOuter { }\n",
       {20, 30}},
      // Each body sees its own declaration, however deep: the middle one's holds inside it.
      {"nested twice", "PROTO Inner [ ]" + at(0) + "PROTO Top [ ] { PROTO Inner [ ]" + at(100) +
                           " PROTO Mid [ ] { PROTO Inner [ ]" + at(200) +
                           " Group { children [ Inner { } ] } } Group { children [ Mid { } "
                           "Inner { } ] } }\nTop { }\n",
       {100, 210}},
      // Declared in a node list of the body, not at its top: still the body's alone.
      {"in a list of the body", "PROTO Inner [ ]" + at(0) +
                                    "PROTO Outer [ ] { Group { children [ PROTO Inner [ ]" +
                                    at(100) + " Inner { } ] } }\nOuter { }\nInner { }\n",
       {0, 110}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TQGM_Mesh_VRMLFile> mesh;
    ASSERT_EQ(RaisedMessage([&] { mesh = Read("#VRML V2.0 utf8\n" + c.Text); }), "");
    EXPECT_EQ(XRange(*mesh), c.Range);
  }
}

// At the file's top level a node type the grammar does not read, or an instance of a prototype
// declared only later, is named as it is inside a grouping node; nodes that hold no geometry go
// without a word.
TEST_F(QGM_Mesh_VRML, TopLevelNodesNotReadAreNamed) {
  const struct {
    const char* File;
    std::vector<std::string> Nodes;
  } files[] = {
      {"root_unknown_node.wrl", {"FooNode"}},
      {"proto_used_before_declared.wrl", {"Tet"}},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.File);
    const TQGM_Mesh_VRMLFile mesh(DataFile(f.File), nullptr, nullptr);
    EXPECT_EQ(XRange(mesh), std::make_pair(0.0f, 10.0f));
    EXPECT_EQ(mesh.GetOmissions().NodeKinds, f.Nodes);
  }
  const std::unique_ptr<TQGM_Mesh_VRMLFile> quiet =
      Read("#VRML V2.0 utf8\nWorldInfo { title \"t\" }\nViewpoint { position 0 0 1 }\n"
           "NavigationInfo { }\nBackground { }\nDirectionalLight { }\n" + At(0));
  EXPECT_TRUE(quiet->GetOmissions().NodeKinds.empty());
}

// A route or a declaration among an LOD's levels is no level: the first node after it is, and
// nothing is named as left out.
TEST_F(QGM_Mesh_VRML, AnLODsFirstLevelIsItsFirstNode) {
  const TQGM_Mesh_VRMLFile file(DataFile("lod_route_first.wrl"), nullptr, nullptr);
  EXPECT_EQ(XRange(file), std::make_pair(0.0f, 30.0f));
  EXPECT_EQ(LiveFaces(file), 8);
  EXPECT_TRUE(file.GetOmissions().NodeKinds.empty());
  const struct {
    const char* Name;
    std::string Text;
    std::vector<float> Heights;
  } cases[] = {
      {"route", "LOD { level [ ROUTE a.b TO c.d " + At(1) + At(2) + " ] }", {1}},
      {"prototype", "LOD { level [ PROTO P [ ] { Group { } } " + At(3) + At(4) + " ] }", {3}},
      {"external prototype",
       "LOD { level [ EXTERNPROTO E [ ] \"e.wrl\" " + At(5) + At(6) + " ] }", {5}},
      {"route in children", "Group { children [ ROUTE a.b TO c.d " + At(7) + " ] }", {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TQGM_Mesh_VRMLFile> mesh;
    ASSERT_EQ(RaisedMessage([&] { mesh = Read("#VRML V2.0 utf8\n" + c.Text); }), "");
    EXPECT_EQ(FaceHeights(*mesh), c.Heights);
    EXPECT_TRUE(mesh->GetOmissions().NodeKinds.empty());
  }
}

// A box placed by a DEF at the top, then each level a group of two uses of the level before,
// each level placed at the top as well: 2^(levels + 1) - 1 boxes. The box's last face ends
// with the list unless a closing mark is given.
std::string BoxDoubling(int levels, const std::string& closing = "") {
  std::string text = "#VRML V2.0 utf8\nDEF L0 " +
                     Shape("0 0 0, 1 0 0, 1 1 0, 0 1 0, 0 0 1, 1 0 1, 1 1 1, 0 1 1",
                           "0 3 2 1 -1 4 5 6 7 -1 0 1 5 4 -1 1 2 6 5 -1 2 3 7 6 -1 3 0 4 7" +
                               closing);
  for (int i = 1; i <= levels; ++i) {
    const std::string use = "USE L" + std::to_string(i - 1) + " ";
    text += "DEF L" + std::to_string(i) + " Group { children [ " + use + use + "] }\n";
  }
  return text;
}

// Each limit a file passes is named after "VRML import error". Instancing that doubles at every
// level (prototypes in prototypes, DEF/USE, both) is counted before any shape is built.
TEST_F(QGM_Mesh_VRML, LimitsSayWhichOneAFilePassed) {
  std::string deep = At(0);
  for (int i = 0; i < 250; ++i) deep = "Group { children [ " + deep + " ] }";
  std::string chain = "DEF L0 " + At(0);
  for (int i = 1; i <= 250; ++i) {
    chain += "DEF L" + std::to_string(i) + " Group { children [ USE L" + std::to_string(i - 1) +
             " ] }\n";
  }
  const struct {
    const char* Name;
    std::string Text;
    std::string Message;
  } cases[] = {
      {"nesting", deep, "VRML import error: nodes nested too deeply"},
      {"nesting through USE", chain, "VRML import error: nodes nested too deeply"},
      {"DEF/USE doubling", ReadFile(DataFile("defuse30.wrl")),
       "VRML import error: the scene places too many nodes"},
      {"DEF/USE doubling in a prototype", ReadFile(DataFile("proto_defuse30.wrl")),
       "VRML import error: the scene places too many nodes"},
      {"prototypes doubling through DEF/USE", ReadFile(DataFile("exp30_defuse_in_proto.wrl")),
       "VRML import error: the scene places too many nodes"},
      {"prototypes doubling", ReadFile(DataFile("exp30_shape.wrl")),
       "VRML import error: the scene places too many nodes"},
      // 2^20 - 1 placements of a box: 12.6 million faces from a file that holds 12, well within
      // the counts of nodes and faces that a file holding them itself may have.
      {"DEF/USE doubling of a box", BoxDoubling(19),
       "VRML import error: the scene holds too many faces"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RaisedMessage([&] { Read(c.Text); }), c.Message) << c.Name;
  }
  // The same box placed 2^14 - 1 times, 196,596 faces, is read.
  std::unique_ptr<TQGM_Mesh_VRMLFile> mesh;
  ASSERT_EQ(RaisedMessage([&] { mesh = Read(BoxDoubling(13)); }), "");
  EXPECT_EQ(LiveFaces(*mesh), 12 * ((1 << 14) - 1));
}

std::string ReadWithLimits(const std::string& text, const TVRMLSceneLimits& limits,
                           int32_t* faces = nullptr) {
  return RaisedMessage([&] {
    TMemoryStream stream;
    stream.WriteString(text);
    stream.Seek(0, TSeekOrigin::soBeginning);
    const TQGM_Mesh_VRMLFile mesh(stream, nullptr, nullptr, limits);
    if (faces != nullptr) *faces = LiveFaces(mesh);
  });
}

// The faces of a placement are counted before it is built, a face that ends with the list as
// well as those closed by -1: 1,023 boxes of 12 faces pass a bound that 10 faces a box would
// not, with or without the last face's closing mark; 511 boxes do not pass it.
TEST_F(QGM_Mesh_VRML, TheLastFaceOfAListCountsAgainstTheBound) {
  TVRMLSceneLimits limits;
  limits.InstancedTriangleAllowance = 11000;
  const struct {
    const char* Name;
    std::string Text;
    std::string Message;
  } cases[] = {
      {"closed", BoxDoubling(9, " -1"), "VRML import error: the scene holds too many faces"},
      {"open", BoxDoubling(9), "VRML import error: the scene holds too many faces"},
      {"open, placed half as often", BoxDoubling(8), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadWithLimits(c.Text, limits), c.Message) << c.Name;
}

// The points a placement adds count as its faces do, whether or not faces use them: a shape of
// a hundred points and one triangle, doubled through DEF/USE, asks for few faces but many
// points. Placed a few dozen times it is read, by uses in a group or at the file's top level,
// where a USE places its node as any other node there does; placed a hundred times it is not.
TEST_F(QGM_Mesh_VRML, ThePointsAScenePlacesAreBoundedByThePointsItHolds) {
  TVRMLSceneLimits limits;
  limits.InstancedTriangleAllowance = 1000;
  std::string points = Triangle;
  for (int i = 3; i < 100; ++i) points += ", " + std::to_string(i) + " 20 0";
  const std::string shape = Shape(points, "0 1 2");
  const std::string header = "#VRML V2.0 utf8\nDEF L0 Group { children [ " + shape + " ] }\n";
  // 2^9 - 1 placements: 511 faces, 51,100 points, where 1,000 + 64 x 100 are allowed.
  std::string doubling = header;
  for (int i = 1; i <= 8; ++i) {
    const std::string use = "USE L" + std::to_string(i - 1) + " ";
    doubling += "DEF L" + std::to_string(i) + " Group { children [ " + use + use + "] }\n";
  }
  const auto uses = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "USE L0\n";
    return text;
  };
  const std::string tooMany = "VRML import error: the scene holds too many points";
  const struct {
    const char* Name;
    std::string Text;
    std::string Message;
    int32_t Faces;
  } cases[] = {
      {"doubling", doubling, tooMany, 0},
      // 5,000 points.
      {"in a group", header + "Group { children [ " + uses(49) + "] }\n", "", 50},
      {"at the top", header + uses(49), "", 50},
      // 10,000 points.
      {"a hundred at the top", header + uses(99), tooMany, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int32_t faces = 0;
    EXPECT_EQ(ReadWithLimits(c.Text, limits, &faces), c.Message);
    EXPECT_EQ(faces, c.Faces);
  }
}

// An instance made again of the same prototype and values is placed as a USE of the first, and
// counted as the text it stands for: a prototype of a hundred DEF names placed two thousand
// times is refused by a reader that allows no more text than four times the file, and read by
// one with the usual allowance.
TEST_F(QGM_Mesh_VRML, AnInstancePlacedAgainCountsAsTheTextItStandsFor) {
  std::string body;
  for (int i = 0; i < 100; ++i) body += "DEF name" + std::to_string(i) + " Group { } ";
  std::string text = "#VRML V2.0 utf8\nPROTO B [ ] { Group { children [ " + body + "] } }\n";
  for (int i = 0; i < 2000; ++i) text += "B { }\n";
  text += At(0);
  for (const auto& [allowance, message] :
       {std::pair<int64_t, std::string>{0, "VRML import error: prototype instances expand to too "
                                           "much text"},
        std::pair<int64_t, std::string>{TVRMLSceneLimits().ExpandedTextAllowance, ""}}) {
    SCOPED_TRACE(allowance);
    TVRMLSceneLimits limits;
    limits.ExpandedTextAllowance = allowance;
    EXPECT_EQ(ReadWithLimits(text, limits), message);
  }
}

// A prototype's field value is substituted at every IS: what that would make is counted before
// any of it is made, so that a small file whose value is used a thousand times is refused
// holding little more than its own text, not the hundred megabytes it asks for.
TEST_F(QGM_Mesh_VRML, AFieldUsedAThousandTimesIsRefusedBeforeItIsCopied) {
  if (!CanWatchHeap()) GTEST_SKIP() << "the heap is watched through the sanitizer's allocator";
  std::string numbers;
  for (int i = 0; i < 6500; ++i) numbers += "1.2345678901234 ";
  std::string text = "#VRML V2.0 utf8\nPROTO M [ field MFFloat f [ " + numbers +
                     "] ] { Group { children [ ";
  for (int i = 0; i < 1000; ++i) text += "WorldInfo { info IS f } ";
  text += "] } }\nM { }\n" + At(0);
  ASSERT_LT(text.size(), 200000u);
  std::string message;
  const int64_t peak = HeapPeakOf([&] { message = RaisedMessage([&] { Read(text); }); });
  EXPECT_EQ(message, "VRML import error: prototype instances expand to too much text");
  EXPECT_LT(peak, int64_t{8} << 20);
  // Used a few times, the same value is read.
  std::string few = "#VRML V2.0 utf8\nPROTO M [ field MFFloat f [ " + numbers +
                    "] ] { Group { children [ ";
  for (int i = 0; i < 10; ++i) few += "WorldInfo { info IS f } ";
  few += At(0) + "] } }\nM { }\n";
  std::unique_ptr<TQGM_Mesh_VRMLFile> mesh;
  ASSERT_EQ(RaisedMessage([&] { mesh = Read(few); }), "");
  EXPECT_EQ(FaceHeights(*mesh), std::vector<float>{0});
  // Ten uses make about a megabyte: more than four times the file, which is all a reader given
  // no allowance beyond that takes, and less than a reader given a megabyte more takes.
  for (const auto& [allowance, message] :
       {std::pair<int64_t, std::string>{0, "VRML import error: prototype instances expand to too "
                                           "much text"},
        std::pair<int64_t, std::string>{int64_t{1} << 20, ""}}) {
    SCOPED_TRACE(allowance);
    TMemoryStream stream;
    stream.WriteString(few);
    stream.Seek(0, TSeekOrigin::soBeginning);
    TVRMLSceneLimits limits;
    limits.ExpandedTextAllowance = allowance;
    EXPECT_EQ(RaisedMessage([&] { TQGM_Mesh_VRMLFile(stream, nullptr, nullptr, limits); }),
              message);
  }
}

// Prototypes declared in prototypes' bodies, thirty deep, are taken apart where they lie: each
// level's body is not copied for the level inside it.
TEST_F(QGM_Mesh_VRML, NestedDeclarationsAreNotCopiedLevelByLevel) {
  if (!CanWatchHeap()) GTEST_SKIP() << "the heap is watched through the sanitizer's allocator";
  std::string ones;
  for (int i = 0; i < 100000; ++i) ones += "1 ";
  std::string nested = "PROTO N0 [ ] { Coordinate { point [ " + ones + "] } }";
  for (int i = 1; i <= 30; ++i) {
    nested = "PROTO N" + std::to_string(i) + " [ ] { " + nested + " Group { } }";
  }
  const int64_t peak = HeapPeakOf([&] { Read("#VRML V2.0 utf8\n" + nested + "\n" + At(0)); });
  EXPECT_LT(peak, int64_t{16} << 20);
}

// The file an Inline names is never opened, even where it lies beside the one read.
TEST_F(QGM_Mesh_VRML, AnInlineNeverReadsItsFile) {
  WriteFile(Folder + "part.wrl", "#VRML V2.0 utf8\n" + At(4));
  WriteFile(Folder + "main.wrl",
            "#VRML V2.0 utf8\nInline { url [ \"part.wrl\" \"" + Folder + "part.wrl\" ] }\n" +
                At(0));
  const TQGM_Mesh_VRMLFile mesh(Folder + "main.wrl", nullptr, nullptr);
  EXPECT_EQ(FaceHeights(mesh), std::vector<float>{0});
  EXPECT_EQ(mesh.GetOmissions().NodeKinds, std::vector<std::string>{"Inline"});
}

TEST_F(QGM_Mesh_VRML, Placement) {
  struct Case {
    std::string text;
    TVector3f minimum, maximum;
  };
  const Case cases[] = {
      // 0.5 x 0.2 x 0.1 about (1.25, 1.1, 1.05) grows by 1000 about that centre.
      {Shape("1 1 1, 1.5 1 1, 1 1.2 1.1", "0 1 2"), {-248.75f, 1.1f - 100, 1.05f - 50},
       {251.25f, 101.1f, 1.05f + 50}},
      {Shape("0 0 0, 1 0 0, 0 0.5 0", "0 1 2"), {0, 0, 0}, {1, 0.5f, 0}},
      // The inner transform acts first: (10, 0, 0) turned by 90 degrees about z.
      {"Transform { rotation 0 0 1 1.5707963 children Transform { translation 10 0 0 children " +
           Shape(Triangle, "0 1 2") + " } }",
       {-10, 10, 0}, {0, 20, 0}},
      // Scaling by 2 along axes turned by 90 degrees: x grows along y.
      {"Transform { scale 2 1 1 scaleOrientation 0 0 1 1.5707963 children " +
           Shape(Triangle, "0 1 2") + " }",
       {0, 0, 0}, {10, 20, 0}},
      {"Transform { center 10 0 0 rotation 0 0 1 3.14159265 children " +
           Shape(Triangle, "0 1 2") + " }",
       {10, -10, 0}, {20, 0, 0}},
  };
  for (const Case& c : cases) {
    auto mesh = Read(c.text);
    const TOutboxRecord box = mesh->GetOutbox(nullptr);
    EXPECT_NEAR(box.Minimum.x, c.minimum.x, 1e-3) << c.text;
    EXPECT_NEAR(box.Minimum.y, c.minimum.y, 1e-3) << c.text;
    EXPECT_NEAR(box.Minimum.z, c.minimum.z, 1e-3) << c.text;
    EXPECT_NEAR(box.Maximum.x, c.maximum.x, 1e-3) << c.text;
    EXPECT_NEAR(box.Maximum.y, c.maximum.y, 1e-3) << c.text;
    EXPECT_NEAR(box.Maximum.z, c.maximum.z, 1e-3) << c.text;
  }
}

TEST_F(QGM_Mesh_VRML, Colours) {
  struct Case {
    std::string more;
    uint32_t first[3], second[3];
  };
  const std::string red = "1 0 0", green = "0 1 0", blue = "0 0 1";
  const Case cases[] = {
      // Per face in polygon order.
      {"colorPerVertex FALSE color Color { color [ " + red + ", " + green + " ] }",
       {0xFF, 0xFF, 0xFF}, {0xFF00, 0xFF00, 0xFF00}},
      // Per face through colorIndex.
      {"colorPerVertex FALSE color Color { color [ " + red + ", " + green + " ] } "
       "colorIndex [ 1 0 ]",
       {0xFF00, 0xFF00, 0xFF00}, {0xFF, 0xFF, 0xFF}},
      // Per vertex by point, floor(255 c), components clamped to 0 .. 1.
      {"color Color { color [ " + red + ", " + green + ", " + blue + ", 0.5 1.5 -1 ] }",
       {0xFF, 0xFF00, 0xFF0000}, {0xFF, 0xFF0000, 0xFF7F}},
      // Per vertex through colorIndex, by position in coordIndex.
      {"color Color { color [ " + red + ", " + green + " ] } colorIndex [ 1 1 0 -1 0 0 1 -1 ]",
       {0xFF00, 0xFF00, 0xFF}, {0xFF, 0xFF, 0xFF00}},
  };
  for (const Case& c : cases) {
    auto mesh = Read(Shape(Square, "0 1 2 -1 0 2 3 -1", c.more));
    auto* colours = mesh->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
    ASSERT_NE(colours, nullptr) << c.more;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(colours->GetRecord(0)->Colours[k], c.first[k]) << c.more << " corner " << k;
      EXPECT_EQ(colours->GetRecord(1)->Colours[k], c.second[k]) << c.more << " corner " << k;
    }
  }
  auto material = Read(
      "Shape { appearance Appearance { material Material { diffuseColor 0.5 1 0 } } geometry "
      "IndexedFaceSet { coord Coordinate { point [ " +
      Square + " ] } coordIndex [ 0 1 2 -1 0 2 3 -1 ] } }");
  auto* colours = material->GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->GetRecord(1)->Colours[2], 0x00FF7Fu);
}

TEST_F(QGM_Mesh_VRML, Textures) {
  TScratchFolder scratch;
  WriteFile(scratch.File("wood.png"), "wood image");
  const std::string appearance =
      "appearance Appearance { texture ImageTexture { url [ \"maps/wood.png\",\n \"x.png\" ] } } ";
  struct Case {
    std::string texCoords;
    bool textured;
  };
  const Case cases[] = {
      {"texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1 ] } texCoordIndex [ 2 1 0 ]", true},
      {"texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1 ] }", true},
      {"texCoord TextureCoordinate { point [ 0 0, 1 0 ] }", false},
  };
  for (const Case& c : cases) {
    {
      TUniCodeFileStream file(scratch.File("t.wrl"), fmCreate);
      file.WriteString("#VRML V2.0 utf8\nShape { " + appearance +
                       "geometry IndexedFaceSet { coord Coordinate { point [ " + Triangle +
                       " ] } coordIndex [ 0 1 2 ] " + c.texCoords + " } }");
      file.finish();
    }
    TQGM_Mesh_VRMLFile mesh(scratch.File("t.wrl"), nullptr, nullptr);
    auto* tex = mesh.GetInformationOf<TQGM_MeshInformation_TexCoords>();
    ASSERT_EQ(tex != nullptr, c.textured) << c.texCoords;
    if (tex == nullptr) continue;
    TMeshTexCoordsRecord record{};
    ASSERT_TRUE(tex->GetFaceRecord(0, record));
    TQGM_TextureStream* image = tex->FindTexture(record.TextureNumber)->GetTextureStream();
    ASSERT_NE(image, nullptr);
    TMemoryStream bytes;
    WriteFile(scratch.File("copy.png"), "");
    image->SaveToFile(scratch.File("copy.png"), false);
    EXPECT_EQ(ReadFile(scratch.File("copy.png")), "wood image");
    const bool indexed = c.texCoords.find("texCoordIndex") != std::string::npos;
    EXPECT_EQ(record.UV[0].x, indexed ? 1.0f : 0.0f) << c.texCoords;
    EXPECT_EQ(record.UV[1].x, 1.0f) << c.texCoords;
  }
}

// Written by our writer and read back: faces, corner colours and texture coordinates survive.
TEST_F(QGM_Mesh_VRML, RoundTrip) {
  TScratchFolder scratch;
  auto mesh = testmeshes::BuildMesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {5, 5, 8}},
                                    {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 2, 1}});
  auto colours = std::make_unique<TQGM_MeshInformation_ColoredNodes>(5);
  for (int32_t f = 0; f < 5; ++f) {
    *colours->GetRecord(f) = {{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}};
  }
  mesh->AddInformation(std::move(colours));
  {
    TUniCodeFileStream stream(scratch.File("round.wrl"), fmCreate);
    TQGM_MeshWriter_VRML writer(stream, false, true, "part", scratch.File(""));
    writer.WriteMesh(*mesh, nullptr, nullptr);
    writer.finish();
    stream.finish();
  }
  TQGM_Mesh_VRMLFile back(scratch.File("round.wrl"), nullptr, nullptr);
  ASSERT_EQ(LiveFaces(back), 5);
  EXPECT_EQ(back.GetNodeCount(), 5);
  auto* backColours = back.GetInformationOf<TQGM_MeshInformation_ColoredNodes>();
  ASSERT_NE(backColours, nullptr);
  EXPECT_EQ(backColours->GetRecord(4)->Colours[0], 0x0000FFu);
  EXPECT_EQ(backColours->GetRecord(4)->Colours[1], 0x00FF00u);
  EXPECT_EQ(backColours->GetRecord(4)->Colours[2], 0xFF0000u);
}

const std::string TwoTransforms =
    std::string(KORVANE_TEST_DATA) + "/vrml/two_transforms_trailing_commas.wrl";

// "}, ]" and "},]" end a children list; a comma between nodes is white space. Each of the
// three shapes keeps its own transform: 12 triangles from (0 0 0) to (30 20 40).
TEST_F(QGM_Mesh_VRML, CommasAfterTheLastNodeOfAList) {
  const TQGM_Mesh_VRMLFile mesh(TwoTransforms, nullptr, nullptr);
  const TMeshFigures figures = FiguresOf(mesh);
  EXPECT_EQ(figures.Triangles, 12);
  EXPECT_EQ(figures.Minimum, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(figures.Maximum, (std::array<double, 3>{30, 20, 40}));
  EXPECT_NEAR(figures.Volume, 4000.0 / 6.0, 1e-3);
  EXPECT_EQ(mesh.GetNodeCount(), 12);

  struct Case {
    std::string text;
    int32_t faces;
  };
  const std::string a = Shape(Triangle, "0 1 2");
  const std::string b = "Transform { translation 0 0 50 children [ " + a + " ] }";
  const Case cases[] = {
      {"Group { children [ " + a + ", ] } Group { children [ " + a + " ] }", 2},
      {"Group { children [ " + a + ",] }" + b, 2},
      {"Group { children [ " + a + "," + b + ",,, ] }", 2},
      {"Group { children [ DEF S " + a + " USE S, ] } Transform { translation 0 0 9 children [ USE S] }", 3},
      // A NULL node is no node: the shape's body and the next group are kept.
      {"Shape { appearance NULL geometry IndexedFaceSet { coord Coordinate { point [ " + Triangle +
           " ] } coordIndex [ 0 1 2 ] } } Group { children " + a + " }",
       2},
  };
  for (const Case& c : cases) EXPECT_EQ(LiveFaces(*Read(c.text)), c.faces) << c.text;
}

// A file cut short inside a node or a node list raises instead of loading what it holds so far.
TEST_F(QGM_Mesh_VRML, TruncatedFilesRaise) {
  const std::string whole = ReadFile(TwoTransforms);
  const struct {
    const char* cutBefore;
    int occurrence;
    std::string message;
  } cases[] = {
      {"]\n}\nTransform", 1, "VRML Error: unexpected end of file inside a node"},
      {"},]\n    },]", 1, "VRML Error: unexpected end of file inside a node"},
      {"},Transform", 1, "VRML Error: unexpected end of file inside a node"},
      {"Shape", 3, "VRML Error: unexpected end of file inside a node"},
      {"children", 2, "VRML Error: unexpected end of file inside a node"},
      {"geometry", 1, "VRML Error: unexpected end of file inside a node"},
      {"}\n", 8, "VRML Error: unexpected end of file inside a node"},
      {"0 3 2 -1", 2, "\"\" is an invalid integer"},
      {"20 0 0\n", 1, "\"\" is an invalid float"},
      {"Transform", 1, "VRML Error: no faces found"},
      {"", 0, "VRML Error: no faces found"},
      {"\n", 0, "VRML Error: no faces found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cutBefore) + " #" + std::to_string(c.occurrence));
    size_t cut = 0;
    for (int i = 0; i < c.occurrence; ++i) cut = whole.find(c.cutBefore, i == 0 ? 0 : cut + 1);
    ASSERT_NE(cut, std::string::npos);
    const std::string text = c.occurrence == 0 ? c.cutBefore : whole.substr(0, cut);
    EXPECT_EQ(RaisedMessage([&] { Read(text); }), c.message);
  }
  // Between the two top-level transforms the file is whole: the first one loads.
  EXPECT_EQ(LiveFaces(*Read(whole.substr(0, whole.find("Transform {\n  translation 20")))), 4);
}

// The same files through view3dscene's converter and assimp: the same triangles, box and volume
// (the capture's transforms turn its points in single precision here).
TEST_F(QGM_Mesh_VRML, OtherProgramsReadTheSameFiles) {
  if (!PeerToolInstalled("/usr/bin/tovrmlx3d") || !PeerToolInstalled("/usr/bin/assimp") ||
      !PeerToolInstalled("/usr/share/assimp/models/WRL")) {
    KORVANE_SKIP_MISSING("view3dscene, assimp-utils or assimp-testmodels not installed");
  }
  const struct {
    std::string file;
    double tolerance;
  } cases[] = {
      {TwoTransforms, 1e-6},
      {"/usr/share/assimp/models/WRL/Wuson.wrl", 1e-5},
      {"/usr/share/assimp/models/WRL/MotionCaptureROM.WRL", 1e-4},
  };
  TScratchFolder scratch;
  const std::string x3d = scratch.File("converted.x3d");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string convert = "/usr/bin/tovrmlx3d '" + c.file + "' --encoding=xml > '" + x3d +
                                "' 2>'" + x3d + ".log'";
    ASSERT_EQ(std::system(convert.c_str()), 0) << ReadFile(x3d + ".log");
    const TQGM_Mesh_VRMLFile mesh(c.file, nullptr, nullptr);
    ExpectSameFigures(FiguresOf(mesh), AssimpFigures(x3d), c.tolerance);
  }
}

// Another program's view of our documents: tovrmlx3d converts them to X3D, in which assimp counts
// the faces we wrote (a closed pyramid of 6 triangles and a fan of 3 more).
TEST_F(QGM_Mesh_VRML, OtherProgramsCountTheFacesWeWrite) {
  if (!std::filesystem::exists("/usr/bin/tovrmlx3d") || !std::filesystem::exists("/usr/bin/assimp"))
    KORVANE_SKIP_MISSING("view3dscene or assimp-utils not installed");
  TScratchFolder scratch;
  auto mesh = testmeshes::BuildMesh(
      {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {5, 5, 8}, {20, 0, 0}, {30, 0, 0},
       {30, 10, 0}, {20, 10, 0}},
      {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 2, 1}, {0, 3, 2}, {5, 6, 7}, {5, 7, 8},
       {5, 8, 6}});
  {
    TUniCodeFileStream stream(scratch.File("ours.wrl"), fmCreate);
    TQGM_MeshWriter_VRML writer(stream, false, true, "part", scratch.File(""));
    writer.WriteMesh(*mesh, nullptr, nullptr);
    writer.finish();
    stream.finish();
  }
  const std::string x3d = scratch.File("ours.x3d");
  const std::string convert = "/usr/bin/tovrmlx3d '" + scratch.File("ours.wrl") +
                              "' --encoding=xml > '" + x3d + "' 2>'" + x3d + ".log'";
  ASSERT_EQ(std::system(convert.c_str()), 0) << ReadFile(x3d + ".log");
  const std::string info = "/usr/bin/assimp info '" + x3d + "' 2>/dev/null";
  FILE* pipe = popen(info.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  const size_t at = output.find("Faces:");
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_EQ(std::stoi(output.substr(at + 6)), 9) << output;
}

}  // namespace
