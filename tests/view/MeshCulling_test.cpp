/*
 * Checks how a mesh is cut by up to three axis-aligned planes, from the settings through to the
 * draw calls. Settings say per axis which half is shown; they are turned into clip planes, stored
 * as XML, or handed to a culler that keeps its own clipped copy of the triangles and sharp edges.
 * Refresh rebuilds that copy when it is new or the face count changed, Update also draws it, and
 * the cache holds one culler per mesh key with a mark-and-sweep cleanup. Most geometry cases
 * compare areas, since a cut may split a triangle into several pieces.
 */
#include "view/MeshCulling.h"

#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "render/OpenGL.h"
#include "tests/common/TestMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using testmeshes::MakeMesh;

// The arguments say what to hide while the settings store what is shown, hence the negation.
// HideX(true, false, 10) keeps the part with x up to 10.
TCullingSettings HideX(bool upper, bool lower, float value) {
  TCullingSettings settings;
  settings.Axes[0].UpperHalf = !upper;
  settings.Axes[0].LowerHalf = !lower;
  settings.Axes[0].Value = value;
  return settings;
}

// Half the length of the cross product of two edges, so the result does not depend on winding or
// on the plane the triangle lies in.
float Area(const TVector3f (&p)[3]) {
  const TVector3f u{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
  const TVector3f v{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
  const TVector3f n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  return 0.5f * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

// Sums the pieces the culler kept, which makes the result independent of how a cut polygon was
// split into triangles.
float CulledArea(const TMeshCuller& culler) {
  float area = 0;
  for (int32_t i = 0; i < culler.GetTriangleCount(); ++i) area += Area(culler.GetTriangle(i).Corners);
  return area;
}

float Coordinate(const TVector3f& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

}  // namespace

TEST(MeshCulling, ResetSettings) {
  TCullingSettings settings;
  // A different field is spoiled on each of two axes, plus the flag shared by them, so a reset
  // that handles only the first axis would be noticed.
  settings.Axes[1].UpperHalf = false;
  settings.Axes[2].Value = 5;
  settings.OnlySelected = true;
  ResetCullingSettings(settings);
  for (const TCullingAxis& axis : settings.Axes) {
    EXPECT_TRUE(axis.UpperHalf);
    EXPECT_TRUE(axis.LowerHalf);
    EXPECT_FALSE(axis.ShowSlices);
    EXPECT_EQ(axis.Value, 0.0f);
  }
  EXPECT_FALSE(settings.OnlySelected);
  EXPECT_FALSE(IsCullingActive(settings));
  EXPECT_FALSE(IsCullingActiveFor(settings, true));
}

TEST(MeshCulling, ActivityAndAxesInUse) {
  struct Case {
    const char* name;
    int axis;
    bool upper, lower, slices, onlySelected;
    // active is the answer for the settings as a whole; the other two are the answers for a
    // selected and an unselected object.
    bool active, forSelected, forUnselected;
  };
  // Slices alone make the settings active but clip no object. Restricting to the selection does
  // not activate anything by itself; it merely exempts unselected objects once a half is hidden.
  const Case cases[] = {
      {"nothing", 0, true, true, false, false, false, false, false},
      {"x upper hidden", 0, false, true, false, false, true, true, true},
      {"y lower hidden", 1, true, false, false, false, true, true, true},
      {"z slices only", 2, true, true, true, false, true, false, false},
      {"z both hidden, only selected", 2, false, false, false, true, true, true, false},
      {"only selected without clipping", 1, true, true, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    TCullingSettings settings;
    settings.Axes[c.axis] = {c.upper, c.lower, c.slices, 3};
    settings.OnlySelected = c.onlySelected;
    EXPECT_EQ(IsCullingActive(settings), c.active) << c.name;
    EXPECT_EQ(IsCullingActiveFor(settings, true), c.forSelected) << c.name;
    EXPECT_EQ(IsCullingActiveFor(settings, false), c.forUnselected) << c.name;
    const std::array<bool, 3> axes = GetCullingAxes(settings);
    // Just the axis set by the row may be reported, and only if the row is active, so "z slices
    // only" still counts z as in use.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(axes[i], i == c.axis && c.active) << c.name << i;
  }
}

TEST(MeshCulling, ClipPlanes) {
  struct Case {
    bool upper, lower;
    uint8_t mode;
  };
  // The mode is a sum of two bits: 1 when the upper half is hidden and 2 when the lower half is
  // hidden, so hiding both gives 3.
  const Case cases[] = {{true, true, 0}, {false, true, 1}, {true, false, 2}, {false, false, 3}};
  // The default colours of "slices_x", "slices_y", "slices_z".
  const TOGLcolor3f caps[3] = {{1, 0, 0}, {0, 128.0f / 255.0f, 0}, {0, 0, 1}};
  for (const Case& c : cases) {
    TCullingSettings settings;
    for (int i = 0; i < 3; ++i) {
      // Each axis gets its own value (10, 20, 30) and only y shows slices, so mixing up the axes
      // would show in the offset or the cap flag.
      settings.Axes[i] = {c.upper, c.lower, i == 1, 10.0f * static_cast<float>(i + 1)};
    }
    const TOGLclipPlanes planes = CullingToClipPlanes(settings);
    for (int i = 0; i < 3; ++i) {
      const TOGLclipPlane& plane = planes[static_cast<size_t>(i)];
      EXPECT_EQ(plane.Space, 1) << i;
      EXPECT_EQ(plane.HalfSpaceMode, c.mode) << i;
      // The equation is value - coordinate: with value 10 on x, a point at x = 4 gives +6 and one
      // at x = 12 gives -2.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(plane.Equation[static_cast<size_t>(k)], k == i ? -1.0 : 0.0);
      EXPECT_EQ(plane.Equation[3], 10.0 * (i + 1));
      EXPECT_EQ(plane.CapColor, caps[i]) << i;
      EXPECT_EQ(plane.CapFlag, i == 1 ? 1 : 0) << i;
    }
    // Three axes fill the first three planes; the remaining ones must stay switched off.
    for (size_t i = 3; i < planes.size(); ++i) {
      EXPECT_EQ(planes[i].Space, 0) << i;
      EXPECT_EQ(planes[i].HalfSpaceMode, 0) << i;
      EXPECT_EQ(planes[i].Equation[3], 0.0) << i;
      EXPECT_EQ(planes[i].CapFlag, 0) << i;
    }
  }
}

TEST(MeshCulling, XmlRoundTrip) {
  TCullingSettings settings;
  settings.Axes[0] = {false, true, true, 12.5f};
  settings.Axes[1] = {true, false, false, -3.25f};
  // Unlike 12.5 and -3.25, 0.1 has no exact binary form. The exact comparison below therefore
  // needs the text to carry enough digits to restore the same float.
  settings.Axes[2] = {false, false, true, 0.1f};
  settings.OnlySelected = true;
  TXMLNode node;
  SaveCullingSettings(settings, node);
  EXPECT_EQ(node.ReadValue("OnlySelected"), "1");
  EXPECT_EQ(node.FindChild("Y", true)->ReadValue("LowerHalf"), "0");

  TCullingSettings read;
  LoadCullingSettings(read, &node);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read.Axes[i].UpperHalf, settings.Axes[i].UpperHalf) << i;
    EXPECT_EQ(read.Axes[i].LowerHalf, settings.Axes[i].LowerHalf) << i;
    EXPECT_EQ(read.Axes[i].ShowSlices, settings.Axes[i].ShowSlices) << i;
    EXPECT_EQ(read.Axes[i].Value, settings.Axes[i].Value) << i;
  }
  EXPECT_TRUE(read.OnlySelected);

  // A null node is accepted and resets the settings, overwriting the values just read.
  LoadCullingSettings(read, nullptr);
  EXPECT_FALSE(IsCullingActive(read));
  EXPECT_FALSE(read.OnlySelected);
}

TEST(MeshCulling, XmlReading) {
  struct Case {
    const char* onlySelected;  // nullptr: no such child
    bool on;
  };
  // This flag is on only for the text "1". The axis flags follow another rule, shown below with
  // "7".
  const Case cases[] = {{"1", true}, {"2", false}, {"0", false}, {"-1", false}, {nullptr, false}};
  for (const Case& c : cases) {
    TXMLNode node;
    SaveCullingSettings(HideX(true, false, 4), node);
    TXMLNode reduced;
    // The children are copied one by one into a second node, leaving out the one under test, so
    // that its absence or a replacement text can be tried.
    for (int i = 0; i < node.GetChildCount(); ++i)
      if (node.GetChild(i)->Name != "OnlySelected") reduced.AddChild("")->Assign(*node.GetChild(i));
    if (c.onlySelected != nullptr) reduced.WriteText("OnlySelected", c.onlySelected);
    reduced.FindChild("Z", true)->WriteText("UpperHalf", "7");
    TCullingSettings read;
    LoadCullingSettings(read, &reduced);
    EXPECT_EQ(read.OnlySelected, c.on) << (c.onlySelected ? c.onlySelected : "none");
    EXPECT_FALSE(read.Axes[0].UpperHalf);
    EXPECT_TRUE(read.Axes[2].UpperHalf);  // any non-zero integer is true
    EXPECT_EQ(read.Axes[0].Value, 4.0f);
  }

  const char* const required[] = {"X", "Y", "Z"};
  for (const char* name : required) {
    TXMLNode node;
    SaveCullingSettings(HideX(true, false, 4), node);
    TXMLNode reduced;
    for (int i = 0; i < node.GetChildCount(); ++i)
      if (node.GetChild(i)->Name != name) reduced.AddChild("")->Assign(*node.GetChild(i));
    // Starts from values that differ from those in the node, so a partial load before the
    // exception would be visible afterwards.
    TCullingSettings settings = HideX(false, true, 9);
    try {
      LoadCullingSettings(settings, &reduced);
      // Reached only if loading did not raise, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << name;
    } catch (const EKorvane& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Value ") + name + " not found");
    }
    EXPECT_FALSE(settings.Axes[0].LowerHalf) << name;  // unchanged
    EXPECT_EQ(settings.Axes[0].Value, 9.0f) << name;
  }
}

TEST(MeshCulling, TrianglesAreClippedPerAxis) {
  struct Case {
    const char* name;
    std::vector<TVector3f> corners;
    TCullingSettings settings;
    TMMatrix matrix;
    int triangles;
    float area;
  };
  // The full triangle measures 20 * 10 / 2 = 100. Cutting at x = 10 through one kept corner leaves
  // 10 * 5 / 2 = 25. With two corners kept, a quadrilateral of 75 remains, which takes two
  // triangles. The placed row starts 5 to the left and lands on the same triangle after the
  // translation, which shows that the plane applies to placed coordinates.
  const Case cases[] = {
      {"reset passes", {{0, 0, 0}, {20, 0, 0}, {20, 10, 0}}, TCullingSettings{}, TMMatrix(), 1,
       100},
      {"one corner kept", {{0, 0, 0}, {20, 0, 0}, {20, 10, 0}}, HideX(true, false, 10),
       TMMatrix(), 1, 25},
      {"two corners kept", {{0, 10, 0}, {0, 0, 0}, {20, 0, 0}}, HideX(true, false, 10),
       TMMatrix(), 2, 75},
      {"placed before clipping", {{-5, 0, 0}, {15, 0, 0}, {15, 10, 0}}, HideX(true, false, 10),
       TMMatrix::CreateTranslationXYZ(5, 0, 0), 1, 25},
      {"lower half hidden", {{0, 10, 0}, {0, 0, 0}, {20, 0, 0}}, HideX(false, true, 10),
       TMMatrix(), 1, 25},
      {"both halves hidden", {{0, 0, 0}, {20, 0, 0}, {20, 10, 0}}, HideX(true, true, 10),
       TMMatrix(), 0, 0},
      {"all corners kept", {{0, 0, 0}, {5, 0, 0}, {5, 10, 0}}, HideX(true, false, 10),
       TMMatrix(), 1, 25},
  };
  for (const Case& c : cases) {
    auto mesh = MakeMesh(c.corners, {{0, 1, 2}});
    TMeshCuller culler;
    culler.Rebuild(c.settings, *mesh, c.matrix);
    ASSERT_EQ(culler.GetTriangleCount(), c.triangles) << c.name;
    EXPECT_NEAR(CulledArea(culler), c.area, 0.001f) << c.name;
    EXPECT_EQ(culler.GetSegmentCount(), 0) << c.name;  // border edges are not drawn
    for (int32_t i = 0; i < culler.GetTriangleCount(); ++i) {
      const TCulledTriangle& t = culler.GetTriangle(i);
      EXPECT_EQ(t.Normal.x, 0.0f) << c.name;
      EXPECT_EQ(t.Normal.z, 1.0f) << c.name;  // orientation and normal kept
      const TVector3f n{0, 0, 1};
      const TVector3f u{t.Corners[1].x - t.Corners[0].x, t.Corners[1].y - t.Corners[0].y, 0};
      const TVector3f v{t.Corners[2].x - t.Corners[0].x, t.Corners[2].y - t.Corners[0].y, 0};
      // The z part of the edge cross product must agree with the normal, so the pieces keep the
      // winding of the source face.
      EXPECT_GT((u.x * v.y - u.y * v.x) * n.z, 0) << c.name;
      for (const TVector3f& p : t.Corners) {
        if (!c.settings.Axes[0].UpperHalf) {
          EXPECT_LE(p.x, 10.0f) << c.name;
        }
        if (!c.settings.Axes[0].LowerHalf) {
          EXPECT_GE(p.x, 10.0f) << c.name;
        }
      }
    }
  }

  // The single piece of the first cut: the kept corner, then the two cut points at x = 10.
  auto mesh = MakeMesh({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}}, {{0, 1, 2}});
  TMeshCuller culler;
  culler.Rebuild(HideX(true, false, 10), *mesh, TMMatrix());
  const TCulledTriangle& t = culler.GetTriangle(0);
  const float expected[3][2] = {{0, 0}, {10, 0}, {10, 5}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.Corners[i].x, expected[i][0]) << i;
    EXPECT_EQ(t.Corners[i].y, expected[i][1]) << i;
  }
}

// Whatever is kept with the upper half hidden and with the lower half hidden makes up the
// whole surface again, and every kept corner lies on its shown side.
TEST(MeshCulling, HalvesAddUpToTheWholeSurface) {
  // A fixed seed keeps the run repeatable.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> coordinate(-50, 50);
  std::uniform_int_distribution<int> anyAxis(0, 2);
  std::vector<TVector3f> corners;
  std::vector<testmeshes::TTriangle> triangles;
  float wholeArea = 0;
  for (int i = 0; i < 100; ++i) {
    TVector3f p[3];
    for (TVector3f& corner : p) {
      corner = {coordinate(random), coordinate(random), coordinate(random)};
      corners.push_back(corner);
    }
    // Every triangle has three corners of its own, so triangle i uses the indices 3i to 3i + 2.
    triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    wholeArea += Area(p);
  }
  auto mesh = MakeMesh(corners, triangles);
  for (int run = 0; run < 20; ++run) {
    const int axis = anyAxis(random);
    const float value = coordinate(random);
    float area = 0;
    // One pass keeps the lower side and the other the upper side of the same plane; their areas
    // are added up.
    for (bool hideUpper : {true, false}) {
      TCullingSettings settings;
      settings.Axes[axis].UpperHalf = !hideUpper;
      settings.Axes[axis].LowerHalf = hideUpper;
      settings.Axes[axis].Value = value;
      TMeshCuller culler;
      culler.Rebuild(settings, *mesh, TMMatrix());
      area += CulledArea(culler);
      for (int32_t i = 0; i < culler.GetTriangleCount(); ++i)
        for (const TVector3f& p : culler.GetTriangle(i).Corners) {
          // Cut points are computed in single precision and may miss the plane slightly, hence the
          // margin of 0.001.
          if (hideUpper) {
            EXPECT_LE(Coordinate(p, axis), value + 0.001f);
          } else {
            EXPECT_GE(Coordinate(p, axis), value - 0.001f);
          }
        }
    }
    // The tolerance grows with the total area because rounding errors add up over the pieces of
    // 100 triangles.
    EXPECT_NEAR(area, wholeArea, 0.0001f * wholeArea) << run;
  }
}

TEST(MeshCulling, SharpEdgesAboveThirtySixDegrees) {
  struct Case {
    float degrees;
    TCullingSettings settings;
    int segments;
    float endX;  // x of the second end of the segment
  };
  // The angles 35 and 37 enclose the threshold from both sides. With the upper half hidden at 0.5
  // the edge is shortened to end there, and with both halves hidden it disappears.
  const Case cases[] = {
      {30, TCullingSettings{}, 0, 0},
      {35, TCullingSettings{}, 0, 0},
      {37, TCullingSettings{}, 1, 1},
      {90, TCullingSettings{}, 1, 1},
      {90, HideX(true, false, 0.5f), 1, 0.5f},
      {90, HideX(true, true, 0.5f), 0, 0},
  };
  for (const Case& c : cases) {
    // The face normals are (0, 0, 1) and (0, sin, cos), so this is the angle between the normals:
    // 0 would be a flat surface, not a closed fold.
    const float angle = c.degrees * std::numbers::pi_v<float> / 180;
    // Two faces folded along the edge from (0,0,0) to (1,0,0) by the angle.
    auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0},
                          {0.5f, -std::cos(angle), std::sin(angle)}},
                         {{0, 1, 2}, {1, 0, 3}});
    TMeshCuller culler;
    culler.Rebuild(c.settings, *mesh, TMMatrix());
    ASSERT_EQ(culler.GetSegmentCount(), c.segments) << c.degrees;
    if (c.segments == 1) {
      const TCulledSegment& s = culler.GetSegment(0);
      // The direction of a segment is left open; sorting the ends by x makes the check independent
      // of it.
      const float lowX = std::min(s.Ends[0].x, s.Ends[1].x);
      const float highX = std::max(s.Ends[0].x, s.Ends[1].x);
      EXPECT_EQ(lowX, 0.0f) << c.degrees;
      EXPECT_EQ(highX, c.endX) << c.degrees;
    }
  }
}

TEST(MeshCulling, RebuildsOnlyWhenNewOrTheFaceCountChanged) {
  auto mesh = MakeMesh({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}}, {{0, 1, 2}});
  TMeshCuller culler;
  // A culler that was never built rebuilds on its first Refresh, whatever the face count.
  EXPECT_TRUE(culler.Refresh(TCullingSettings{}, *mesh, TMMatrix()));
  EXPECT_EQ(culler.GetTriangleCount(), 1);

  // Other settings, a moved vertex and another placement: the copy stays as it was.
  mesh->GetNode(0)->X = -100;
  EXPECT_FALSE(culler.Refresh(HideX(true, true, 0), *mesh, TMMatrix::CreateTranslationXYZ(1, 0, 0)));
  EXPECT_EQ(culler.GetTriangleCount(), 1);
  EXPECT_EQ(culler.GetTriangle(0).Corners[0].x, 0.0f);
  EXPECT_TRUE(culler.GetSettings().Axes[0].UpperHalf);

  // Adds a second face with nodes of its own, raising the face count from 1 to 2, which is what
  // makes the next Refresh rebuild.
  testmeshes::TTestMeshBuilder builder(*mesh);
  for (int i = 0; i < 4; ++i) {
    TMeshNodeRecord* node = mesh->GetNode(i);
    builder.AddNode({node->X, node->Y, node->Z});
  }
  builder.AddFace({0, 2, 3});  // the builder numbers its own nodes
  EXPECT_TRUE(culler.Refresh(HideX(true, true, 0), *mesh, TMMatrix()));
  // Zero triangles although the mesh now has two faces: the rebuild took over the new settings,
  // which hide both halves.
  EXPECT_EQ(culler.GetTriangleCount(), 0);
  EXPECT_FALSE(culler.GetSettings().Axes[0].UpperHalf);
}

namespace {

// The fakes are plain function pointers and cannot capture anything, so they reach the current
// call list through this pointer. It is set only while a TRecordingGL lives, which also means that
// two recorders must not overlap.
std::vector<std::string>* drawCalls = nullptr;

void Record(const std::string& call) { drawCalls->push_back(call); }

// Puts recording fakes into the entry points the culler draws with, and back on destruction.
class TRecordingGL {
public:
  TRecordingGL() {
    drawCalls = &Calls;
    ogl::glEnable = [](GLenum cap) { Record("enable " + std::to_string(cap)); };
    ogl::glDisable = [](GLenum cap) { Record("disable " + std::to_string(cap)); };
    ogl::glBegin = [](GLenum mode) { Record("begin " + std::to_string(mode)); };
    ogl::glEnd = [] { Record("end"); };
    ogl::glNormal3fv = [](const GLfloat*) { Record("normal"); };
    // Only x is recorded, cut to an integer, so a vertex at 0.5 appears as 0.
    ogl::glVertex3fv = [](const GLfloat* v) {
      Record("vertex " + std::to_string(static_cast<int>(v[0])));
    };
    // The three colour parts are summed: 0 can stand for black here because the parts are not
    // negative.
    ogl::glColor4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
      Record("color " + std::to_string(r + g + b) + " " + std::to_string(a));
    };
  }
  ~TRecordingGL() {
    ogl::glEnable = saved.enable;
    ogl::glDisable = saved.disable;
    ogl::glBegin = saved.begin;
    ogl::glEnd = saved.end;
    ogl::glNormal3fv = saved.normal;
    ogl::glVertex3fv = saved.vertex;
    ogl::glColor4f = saved.color;
    drawCalls = nullptr;
  }

  std::vector<std::string> Calls;

private:
  // These initialisers run before the constructor body, so they hold the real entry points when
  // the fakes are put in. Assigning them later would save the fakes instead.
  struct {
    decltype(ogl::glEnable) enable = ogl::glEnable;
    decltype(ogl::glDisable) disable = ogl::glDisable;
    decltype(ogl::glBegin) begin = ogl::glBegin;
    decltype(ogl::glEnd) end = ogl::glEnd;
    decltype(ogl::glNormal3fv) normal = ogl::glNormal3fv;
    decltype(ogl::glVertex3fv) vertex = ogl::glVertex3fv;
    decltype(ogl::glColor4f) color = ogl::glColor4f;
  } saved;
};

}  // namespace

TEST(MeshCulling, DrawsLitTrianglesThenBlackEdges) {
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, 0, 1}}, {{0, 1, 2}, {1, 0, 3}});
  // The faces meet at 90 degrees along the edge from x = 0 to x = 1, giving one segment after the
  // six triangle vertices. Mode 4 is GL_TRIANGLES, mode 1 GL_LINES, and 2896 is GL_LIGHTING, which
  // goes off before the edges.
  const std::vector<std::string> expected = {
      "enable 2896", "begin 4",  "normal",   "vertex 0", "vertex 1", "vertex 0",
      "normal",      "vertex 1", "vertex 0", "vertex 0", "end",      "disable 2896",
      "color 0.000000 1.000000", "begin 1",  "vertex 0", "vertex 1", "end"};
  {
    TRecordingGL gl;
    TMeshCuller culler;
    culler.Update(TCullingSettings{}, *mesh, true, TMMatrix());
    EXPECT_EQ(gl.Calls, expected);
  }
  {
    TRecordingGL gl;
    TMeshCuller culler;
    culler.Update(TCullingSettings{}, *mesh, false, TMMatrix());
    // Without edges the calls stop after the twelfth entry, where lighting is disabled.
    EXPECT_EQ(gl.Calls, std::vector<std::string>(expected.begin(), expected.begin() + 12));
  }
}

TEST(MeshCulling, CacheKeepsOneCullerPerMeshKey) {
  const TUUID first = TUUID::CreateNew();
  const TUUID second = TUUID::CreateNew();
  TQGM_CullingCache cache;
  TQGM_CullingCacheEntry& a = cache.GetOrCreate(first);
  TQGM_CullingCacheEntry& b = cache.GetOrCreate(second);
  // The address of an entry must survive the adding of another one, since a and b are references
  // used further down.
  EXPECT_EQ(&cache.GetOrCreate(first), &a);
  EXPECT_EQ(cache.GetEntryCount(), 2);
  EXPECT_TRUE(a.MeshKey.IsEqual(first));
  EXPECT_TRUE(b.Used);

  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  EXPECT_TRUE(a.Culler->Refresh(TCullingSettings{}, *mesh, TMMatrix()));
  EXPECT_FALSE(a.Culler->Refresh(TCullingSettings{}, *mesh, TMMatrix()));

  // Cleanup takes three steps: clear the marks, ask for the entries still needed, which marks them
  // again, then remove the rest. Here only second is asked for, so the entry behind a is freed and
  // a must not be used after RemoveUnmarked.
  cache.ClearMarks();
  EXPECT_FALSE(a.Used);
  cache.GetOrCreate(second);
  cache.RemoveUnmarked();
  ASSERT_EQ(cache.GetEntryCount(), 1);
  EXPECT_EQ(&cache.GetEntry(0), &b);
  EXPECT_EQ(cache.Find(first), nullptr);
  EXPECT_EQ(cache.Find(second), &b);

  // A key seen again after its entry was freed gets a new culler that rebuilds.
  EXPECT_TRUE(cache.GetOrCreate(first).Culler->Refresh(TCullingSettings{}, *mesh, TMMatrix()));
  cache.Clear();
  EXPECT_EQ(cache.GetEntryCount(), 0);
}
