// The program sets: which resources make each stage and which stages make each program.
#include "render/OGLshaderPrograms.h"

TOGLshaderEnhanced::TOGLshaderEnhanced() {
  enum { SceneVertex, QuadVertex, Wireframe, Opaque, Transparent, OpaqueEdges,
         TransparentEdges, Composite, Resolve, Rectangle, Disc, PlainVertex, PlainOpaque };
  // The fragment stages of the scene: the shared head, the stage's own text, then the lighting
  // and edge functions; the edge-drawing variants add their inputs after the head. The
  // selection disc is the rectangle's stage with DISC defined.
  Build({{GL_VERTEX_SHADER, {"scene_vertex", "clip_planes"}},
         {GL_VERTEX_SHADER, {"quad_vertex"}},
         {GL_GEOMETRY_SHADER, {"wireframe_geometry"}},
         {GL_FRAGMENT_SHADER, {"scene_fragment_head", "opaque_fragment", "lighting", "edge"}},
         {GL_FRAGMENT_SHADER,
          {"scene_fragment_head", "transparent_fragment", "lighting", "edge"}},
         {GL_FRAGMENT_SHADER,
          {"scene_fragment_head", "wireframe_inputs", "opaque_fragment", "lighting", "edge"}},
         {GL_FRAGMENT_SHADER,
          {"scene_fragment_head", "wireframe_inputs", "transparent_fragment", "lighting", "edge"}},
         {GL_FRAGMENT_SHADER, {"composite_fragment"}},
         {GL_FRAGMENT_SHADER, {"resolve_fragment"}},
         {GL_FRAGMENT_SHADER, {"version", "selection_fragment"}},
         {GL_FRAGMENT_SHADER, {"version", "disc_define", "selection_fragment"}},
         {GL_VERTEX_SHADER, {"plain_vertex"}},
         {GL_FRAGMENT_SHADER, {"plain_fragment", "lighting"}}},
        {{SceneVertex, Opaque},
         {SceneVertex, Transparent},
         {SceneVertex, Wireframe, OpaqueEdges},
         {SceneVertex, Wireframe, TransparentEdges},
         {QuadVertex, Composite},
         {QuadVertex, Resolve},
         {QuadVertex, Rectangle},
         {QuadVertex, Disc},
         {PlainVertex, PlainOpaque}});
}

TOGLshaderBackgroundGradient::TOGLshaderBackgroundGradient() {
  Build({{GL_VERTEX_SHADER, {"background_vertex"}}, {GL_FRAGMENT_SHADER, {"background_fragment"}}},
        {{0, 1}});
}

TOGLshaderPicking::TOGLshaderPicking() {
  Build({{GL_VERTEX_SHADER, {"picking_vertex", "clip_planes"}},
         {GL_FRAGMENT_SHADER, {"picking_fragment"}}},
        {{0, 1}});
}

TOGLshaderPretty::TOGLshaderPretty() {
  Build({{GL_VERTEX_SHADER, {"shadow_depth_vertex"}},
         {GL_FRAGMENT_SHADER, {"shadow_depth_fragment"}},
         {GL_VERTEX_SHADER, {"shadow_lit_vertex"}},
         {GL_FRAGMENT_SHADER, {"shadow_lit_fragment", "shadow_lighting"}}},
        {{0, 1}, {2, 3}});
  Programs.push_back(0);
}
