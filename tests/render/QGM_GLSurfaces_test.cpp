/*
 * Tests the splitting of a mesh into patches of flat-shaded faces with their edges, and the GL
 * calls that draw them. The surface is built from a whole mesh in its constructor; each patch then
 * keeps its own positions, normals and edge indices, which the tests compare directly. Edges are
 * sorted into sharp ones, on the border or at a steep fold, and smooth ones. The drawing tests
 * read the call log of TModelTestGL, where GL constants appear as plain numbers.
 */
#include "render/QGM_GLSurfaces.h"

#include "ModelTestGL.h"
#include "tests/common/TestMeshes.h"

#include "render/OpenGL.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using testmeshes::TTriangle;

// A flat grid of columns x rows squares, two faces each.
std::unique_ptr<TQGM_BasicMesh> Grid(int columns, int rows) {
  auto mesh = std::make_unique<TQGM_BasicMesh>();
  testmeshes::TTestMeshBuilder builder(*mesh);
  for (int y = 0; y <= rows; ++y)
    for (int x = 0; x <= columns; ++x)
      builder.AddNode({static_cast<float>(x), static_cast<float>(y), 0});
  // Nodes were added row by row, with columns + 1 in each row.
  auto node = [&](int x, int y) { return y * (columns + 1) + x; };
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      // Both faces run counter-clockwise and share the diagonal from (x, y) to (x + 1, y + 1), so
      // all normals point along +z.
      builder.AddFace({node(x, y), node(x + 1, y), node(x + 1, y + 1)});
      builder.AddFace({node(x, y), node(x + 1, y + 1), node(x, y + 1)});
    }
  return mesh;
}

TEST(TGLColorSurface, PatchesOfAtMost32000FacesWithProgress) {
  auto mesh = Grid(175, 200);
  // 175 x 200 squares of two faces, which splits into 32000 + 32000 + 6000.
  ASSERT_EQ(mesh->GetFaceCount(), 70000);
  std::vector<int32_t> progress;
  TGLColorSurface surface(*mesh, [&](int32_t percent, const std::string&) {
    progress.push_back(percent);
  });
  ASSERT_EQ(surface.GetPatchCount(), 3);
  EXPECT_EQ(surface.GetPatch(0)->GetFaceCount(), 32000);
  EXPECT_EQ(surface.GetPatch(1)->GetFaceCount(), 32000);
  EXPECT_EQ(surface.GetPatch(2)->GetFaceCount(), 6000);
  EXPECT_EQ(surface.GetPatch(3), nullptr);
  // One report per patch, cut to whole percents: 32000 / 70000 gives 45 and 64000 / 70000 gives
  // 91. The last patch reports 100 and the end of the work reports it again.
  EXPECT_EQ(progress, (std::vector<int32_t>{45, 91, 100, 100}));

  // Each edge is listed once: the border as sharp, the inner edges as smooth.
  int32_t sharp = 0;
  int32_t smooth = 0;
  for (int32_t i = 0; i < surface.GetPatchCount(); ++i) {
    const TGLColorSurfacePatch& patch = *surface.GetPatch(i);
    sharp += patch.GetSharpEdgeCount();
    smooth += patch.GetSmoothEdgeCount();
    EXPECT_EQ(patch.GetSharpEdges().size(), 2u * patch.GetSharpEdgeCount());
    // Three corners of three coordinates per face; corners are not shared between faces, so each
    // can carry its face's normal.
    EXPECT_EQ(patch.GetPositions().size(), 9u * patch.GetFaceCount());
  }
  EXPECT_EQ(sharp, 2 * (175 + 200));
  // The sum would be too high if an edge between two patches were listed in both.
  EXPECT_EQ(sharp + smooth, mesh->GetEdgeCount());
  for (int32_t e = 0; e < mesh->GetEdgeCount(); ++e) EXPECT_EQ(mesh->GetEdge(e)->Tag, 3);
}

TEST(TGLColorSurface, ASingleTriangleHasThreeSharpEdges) {
  auto mesh = testmeshes::MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  TGLColorSurface surface(*mesh);
  ASSERT_EQ(surface.GetPatchCount(), 1);
  const TGLColorSurfacePatch& patch = *surface.GetPatch(0);
  EXPECT_EQ(patch.GetSharpEdgeCount(), 3);
  EXPECT_EQ(patch.GetSmoothEdgeCount(), 0);
  EXPECT_EQ(patch.GetSharpEdges(), (std::vector<uint32_t>{0, 1, 1, 2, 2, 0}));
  EXPECT_EQ(patch.GetPositions(), (std::vector<float>{0, 0, 0, 2, 0, 0, 0, 1, 0}));
  EXPECT_EQ(patch.GetNormals(), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

TEST(TGLColorSurface, FoldsSharperThanTheLimitAreSharpEdges) {
  struct Case {
    float height;  // of the second face's far corner over the first face's plane
    int32_t sharp;
  };
  // The fold edge runs along y; a rise of 1 over 1 is 45 degrees, of 2 over 1 about 63.
  for (const Case& c : {Case{1, 4}, Case{2, 5}}) {
    // The second face passes the shared edge as 1, 0, against the direction of the first, so both
    // are oriented alike and the angle between their normals is the fold angle.
    auto mesh = testmeshes::MakeMesh({{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, c.height}},
                                     {{0, 1, 2}, {1, 0, 3}});
    TGLColorSurface surface(*mesh);
    // The four border edges are sharp in both cases. The fold joins them at 63 degrees but not at
    // 45, so the limit lies somewhere between.
    EXPECT_EQ(surface.GetPatch(0)->GetSharpEdgeCount(), c.sharp) << c.height;
    EXPECT_EQ(surface.GetPatch(0)->GetSmoothEdgeCount(), 5 - c.sharp) << c.height;
  }
}

TEST(TGLColorSurface, DeletedFacesAreSkipped) {
  auto mesh = Grid(2, 1);
  // A face counts as deleted by this mark in its first edge; it stays in the mesh, so the surface
  // has to leave it out of the four.
  mesh->GetFace(0)->Edge1 = QGM_DeletedEdge;
  TGLColorSurface surface(*mesh);
  EXPECT_EQ(surface.GetPatch(0)->GetFaceCount(), 3);
}

TEST(TGLColorSurface, DrawingOnlyTheFacesOrTheFacesWithEdges) {
  TModelTestGL gl;
  auto mesh = testmeshes::MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  TGLColorSurface surface(*mesh);
  surface.Draw(false, false);
  // Mode 4 is GL_TRIANGLES, with the three corners of the single face.
  EXPECT_EQ(gl.CallsStartingWith("glDraw"), (std::vector<std::string>{"glDrawArrays(4, 0, 3)"}));
  EXPECT_TRUE(gl.CallsStartingWith("glPolygonOffset").empty());
  // 7424 is GL_FLAT.
  EXPECT_TRUE(gl.Called("glShadeModel(7424)"));

  // Empties the log, so that the next comparison sees only the second drawing.
  gl.Calls.clear();
  surface.Draw(true, true);
  // The faces are pushed back in depth before they are drawn, since the edges lie in the same
  // planes and would otherwise be partly hidden. Six indices make the three sharp edges, and the
  // line width returns to 1 afterwards.
  EXPECT_EQ(gl.CallsOf({"glPolygonOffset", "glDrawArrays", "glDrawElements", "glLineWidth",
                        "glColor4f"}),
            (std::vector<std::string>{"glPolygonOffset(1, 1)", "glDrawArrays(4, 0, 3)",
                                      "glPolygonOffset(1, 0)", "glColor4f(0, 0, 0, 1)",
                                      "glLineWidth(2)", "glDrawElements(1, 6, 5125, *)",
                                      "glLineWidth(1)"}));
  // 32823 is GL_POLYGON_OFFSET_FILL; turned off last, it does not shift what is drawn later.
  EXPECT_EQ(gl.Calls.back(), "glDisable(32823)");

  gl.Calls.clear();
  surface.GetPatch(0)->DrawEdges(false, true);
  EXPECT_EQ(gl.CallsOf({"glColor4f", "glDrawElements"}),
            (std::vector<std::string>{"glColor4f(0.2, 0.2, 0.2, 1)",
                                      "glDrawElements(1, 6, 5125, *)"}));
}

// Global because the entry point is a plain function pointer and RecordMaterial has no other place
// to write to.
std::vector<std::pair<GLenum, std::array<float, 4>>> Materials;

// Shininess points to one float, so the other three must not be read; the last slot then keeps the
// face instead.
void RecordMaterial(GLenum face, GLenum name, const GLfloat* values) {
  Materials.push_back({name, {values[0], name == GL_SHININESS ? 0 : values[1],
                              name == GL_SHININESS ? 0 : values[2],
                              name == GL_SHININESS ? static_cast<float>(face) : values[3]}});
}

TEST(TGLColorSurface, MaterialFromAColourHalvesTheSpecular) {
  TModelTestGL gl;
  ogl::glMaterialfv = &RecordMaterial;
  Materials.clear();
  TGLColorSurface::SetMaterialColor(0x80FF6633u, 1, 50);
  ASSERT_EQ(Materials.size(), 4u);
  EXPECT_EQ(Materials[0].first, static_cast<GLenum>(GL_SPECULAR));
  // Red is the low byte, 0x33 = 51, and 51 / 2 is cut to 25; green 102 gives 51 and blue 255 gives
  // 127.
  EXPECT_FLOAT_EQ(Materials[0].second[0], 25 / 255.0f);
  EXPECT_FLOAT_EQ(Materials[0].second[1], 51 / 255.0f);
  EXPECT_FLOAT_EQ(Materials[0].second[2], 127 / 255.0f);
  // Alpha comes from the argument 1, not from the 0x80 in the top byte of the colour.
  EXPECT_EQ(Materials[0].second[3], 1);
  EXPECT_EQ(Materials[1].first, static_cast<GLenum>(GL_SHININESS));
  EXPECT_EQ(Materials[1].second[0], 50);
  EXPECT_EQ(Materials[1].second[3], static_cast<float>(GL_BACK));
  EXPECT_EQ(Materials[2].first, static_cast<GLenum>(GL_AMBIENT));
  EXPECT_FLOAT_EQ(Materials[2].second[2], 1);
  EXPECT_EQ(Materials[3].first, static_cast<GLenum>(GL_DIFFUSE));
  // Diffuse takes the channel unhalved.
  EXPECT_FLOAT_EQ(Materials[3].second[0], 0x33 / 255.0f);
  EXPECT_EQ(Materials[3].second[3], 1);
}

}  // namespace
