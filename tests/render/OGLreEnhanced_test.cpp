// The shader engines against the recording GL table: program builds and their failures, the
// support rule, the entry points they call, and the fall-back when engine 2 cannot be built.
#include "render/OGLreEnhanced.h"

#include "ShaderTestGL.h"
#include "foundation/FastLists.h"
#include "render/OGLconfig.h"
#include "render/OGLreEnhancedPretty.h"
#include "render/OGLreEnhancedStandard.h"
#include "render/OGLreFallbackStandard.h"
#include "render/OGLrenderEngines.h"
#include "render/OGLscreen.h"
#include "render/OGLshaderPrograms.h"
#include "render/OGLlineModel.h"
#include "render/OGLtriangleModel.h"
#include "render/OGLviewModels.h"
#include "render/OpenGL.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A screen of fixed size without a window. The engines take their frame size from it, and there is
// no context to make current, so that step does nothing.
class TTestScreen : public TOGLscreen {
public:
  TTestScreen() : TOGLscreen(0, 0, 320, 200) {}
  void MakeCurrent() override {}
};

class OGLreEnhancedFake : public ::testing::Test {
protected:
  // The members, and with them the GL table, are built before SetUp runs, so the extension entry
  // points are looked up while the table is in place.
  void SetUp() override { LoadGLExtensionEntryPoints(); }
  // A test may switch the engine setting off.
  void TearDown() override { GetOGLConfig().useenhancedengine = true; }
  TShaderTestGL GL;
  TTestScreen Screen;
};

std::unique_ptr<TOGLstate> StateOf(uint32_t width, uint32_t height) {
  auto state = std::make_unique<TOGLstate>();
  state->SetViewport(0, 0, width, height);
  // The eye is 100 away from the origin and the depth runs from 0 to 200, so the plane z = 0,
  // where the test triangles lie, is halfway into the view.
  state->SetLookAt({0, 0, 100}, {0, 0, 0}, {0, 1, 0});
  state->SetOrthoLeft(-width / 2.0);
  state->SetOrthoRight(width / 2.0);
  state->SetOrthoBottom(-height / 2.0);
  state->SetOrthoTop(height / 2.0);
  state->SetOrthoNear(0);
  state->SetOrthoFar(200);
  return state;
}

}  // namespace

TEST_F(OGLreEnhancedFake, BuildFailuresCarryTheDriversLogAndLeaveNoObject) {
  std::string longLog(2000, 'x');
  struct Case {
    int32_t CompileAt, LinkAt;
    std::string Log;
    std::string Message;
  };
  // CompileAt and LinkAt count from 1, and 0 means that step does not fail. The failures come
  // early and late in the build, so there are differing numbers of finished objects to clear away.
  // The message keeps at most 1023 characters of the driver's log, and an empty log leaves the
  // heading alone.
  const Case cases[] = {
      {3, 0, "0:7(1): error: bad", "Shader compilation failed:\n\r0:7(1): error: bad"},
      {11, 0, longLog, "Shader compilation failed:\n\r" + longLog.substr(0, 1023)},
      {0, 5, "error: unresolved", "Program linking failed:\n\rerror: unresolved"},
      {0, 1, "", "Program linking failed:\n\r"},
  };
  for (const Case& c : cases) {
    GL.FailCompileAt = c.CompileAt;
    GL.FailLinkAt = c.LinkAt;
    GL.Log = c.Log;
    // The counters go back to 0 so that the failing step is counted from the start of this case's
    // build.
    GL.ShadersCreated = GL.ProgramsCreated = 0;
    GL.Calls.clear();
    // The constructor raises, so there is no finished object whose destructor could clean up
    // later. Stages and programs made up to then must be gone by the time the message arrives.
    EXPECT_EQ(RaisedMessage([] { TOGLshaderEnhanced programs; }), c.Message);
    EXPECT_TRUE(GL.Shaders.empty()) << c.CompileAt << " " << c.LinkAt;
    EXPECT_TRUE(GL.Programs.empty()) << c.CompileAt << " " << c.LinkAt;
    EXPECT_EQ(static_cast<int32_t>(GL.CallsOf({"glDeleteProgram"}).size()), GL.ProgramsCreated)
        << "only programs that were made are deleted";
  }
}

TEST_F(OGLreEnhancedFake, ProgramSetsKeepTheirProgramsAndDeleteThemAtTheEnd) {
  {
    TOGLshaderEnhanced programs;
    EXPECT_EQ(programs.GetProgramCount(), 9);
    EXPECT_EQ(GL.Programs.size(), 9u);
    EXPECT_TRUE(GL.Shaders.empty()) << "stages go once linked";
    for (int32_t i = 0; i < 9; ++i) EXPECT_TRUE(GL.Programs.count(programs.GetProgram(i)));
    TOGLshaderPretty pretty;
    EXPECT_EQ(pretty.GetProgramCount(), 3);
    // The count is one of slots, not of programs made: the third slot of this set holds 0.
    EXPECT_EQ(pretty.GetProgram(2), 0u);
  }
  EXPECT_TRUE(GL.Programs.empty());
  TOGLshaderBackgroundGradient background;
  // Deleting by hand sets the slot to 0, so the destructor that follows finds nothing left to
  // delete.
  background.DeletePrograms();
  EXPECT_EQ(background.GetProgram(0), 0u);
  EXPECT_TRUE(GL.Programs.empty());
  // Without glDeleteProgram nothing is deleted, and nothing fails.
  auto programs = std::make_unique<TOGLshaderPicking>();
  // The entry point is taken away after the program was made. The destructor has to check it
  // before calling; the program then stays, which is the one still counted below.
  ogl::glDeleteProgram = nullptr;
  EXPECT_EQ(RaisedMessage([&] { programs.reset(); }), "");
  EXPECT_EQ(GL.Programs.size(), 1u);
}

// Each stage is given its resources in order, the edge-drawing variants with their inputs
// right after the shared head.
TEST_F(OGLreEnhancedFake, StagesAreMadeOfTheirSourcesInOrder) {
  // The stages are deleted once their programs are linked, but the table keeps the source texts,
  // which are read in the order the stages were made.
  TOGLshaderEnhanced programs;
  std::vector<std::string> texts;
  for (const auto& [name, text] : GL.Sources) texts.push_back(text);
  // The pieces are joined with nothing in between, exactly as a stage's source is expected to be.
  auto source = [](std::initializer_list<const char*> names) {
    std::string text;
    for (const char* name : names) text += std::string(OGLShaderSource(name));
    return text;
  };
  ASSERT_EQ(texts.size(), 13u);
  EXPECT_EQ(texts[0], source({"scene_vertex", "clip_planes"}));
  EXPECT_EQ(texts[2], source({"wireframe_geometry"}));
  EXPECT_EQ(texts[3], source({"scene_fragment_head", "opaque_fragment", "lighting", "edge"}));
  EXPECT_EQ(texts[6], source({"scene_fragment_head", "wireframe_inputs", "transparent_fragment",
                              "lighting", "edge"}));
  EXPECT_EQ(texts[10], source({"version", "disc_define", "selection_fragment"}));
  EXPECT_EQ(texts[11], source({"plain_vertex"}));
  EXPECT_EQ(texts[12], source({"plain_fragment", "lighting"}));
  // GLSL wants the #version line before any other statement, so the shared head has to open the
  // text.
  EXPECT_TRUE(texts[3].starts_with("#version 330\n#extension GL_ARB_shader_subroutine"));
}

TEST(OGLreEnhancedSupport, VersionExtensionAndVendorDecide) {
  struct Case {
    const char* Version;
    const char* Extensions;
    const char* Vendor;
    bool Supported;
  };
  const char* sub = "GL_ARB_shader_subroutine";
  // The version must start with a number of at least 3.3 and be followed by something more: a bare
  // "4.6" is refused, as is a text that starts with words, like the one for OpenGL ES. A quoted
  // number does not count either, while quotes further along do no harm.
  const Case cases[] = {
      {"4.6", sub, "NVIDIA", false},
      {"3.3.0 X 1", sub, "NVIDIA", true},
      {"3.2.9", sub, "NVIDIA", false},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", sub, "Mesa/X.org", true},
      {"OpenGL ES 3.2 Mesa 22.3.6", sub, "Mesa/X.org", false},
      {"x.y.z", sub, "NVIDIA", false},
      {"4.5.0 'a b' c", sub, "NVIDIA", true},
      {"'4.5' 0 NVIDIA", sub, "NVIDIA", false},
      {"4.5.0 NVIDIA", "GL_EXT_a gl_arb_shader_subroutine", "NVIDIA", true},
      {"4.5.0 NVIDIA", "GL_ARB_shader_subroutines GL_EXT_b", "NVIDIA", false},
      {"4.5.0 NVIDIA", "", "NVIDIA", false},
      {"4.5.0 NVIDIA", "'GL_a GL_b' GL_ARB_shader_subroutine", "NVIDIA", true},
      {"4.5.0 Build 31", sub, "Intel", false},
      {"4.5.0 Build 31", sub, "INTEL Corporation", false},
      {"4.5.0 Build 31", sub, "Intelligent", true},
      {"4.6 (Compatibility Profile) Mesa 23.0", sub, "Intel", true},
      {"4.6 (Compatibility Profile) Mesa23", sub, "Intel", false},
  };
  // The extension must appear as a whole word, in upper or lower case; a longer name that merely
  // starts with it does not count. A vendor with the word Intel is refused unless the version has
  // Mesa as a word of its own, so "Mesa 23.0" passes and "Mesa23" does not. "Intelligent" is a
  // different word from Intel and passes.
  for (const Case& c : cases)
    EXPECT_EQ(TOGLreEnhancedClass::IsContextSupported(c.Version, c.Extensions, c.Vendor),
              c.Supported)
        << c.Version << " / " << c.Extensions << " / " << c.Vendor;
}

TEST_F(OGLreEnhancedFake, EngineClassesAnswerFromTheContext) {
  EXPECT_TRUE(TOGLreEnhancedStandard::Class().IsSupported());
  EXPECT_EQ(TOGLreEnhancedStandard::Class().GetRenderScheme(), OGLRenderSchemeShader);
  // The version is high enough but the extension list is empty, which tells the two classes apart:
  // only the standard one needs the extension.
  SetFakeGLStrings("4.5 (Compatibility Profile) Mesa 22.3.6", "");
  EXPECT_FALSE(TOGLreEnhancedStandard::Class().IsSupported());
  EXPECT_TRUE(TOGLreEnhancedPretty::Class().IsSupported()) << "the shadow engine asks the version";
  SetFakeGLStrings("3.1.0 Build 4", "GL_ARB_shader_subroutine", "Intel");
  EXPECT_FALSE(TOGLreEnhancedPretty::Class().IsSupported());
  // The modes belong to the class and not to the context: they are answered even though the
  // strings now set do not support the engine.
  EXPECT_TRUE(TOGLreEnhancedStandard::Class().SupportsRenderMode(3));
  EXPECT_FALSE(TOGLreEnhancedStandard::Class().SupportsRenderMode(4));
  EXPECT_TRUE(TOGLreEnhancedPretty::Class().SupportsRenderMode(1));
  EXPECT_FALSE(TOGLreEnhancedPretty::Class().SupportsRenderMode(2));
}

namespace {

// Every entry point one engine calls in a run through its operations.
std::set<std::string> EntryPointsCalled(TShaderTestGL& gl, TOGLscreen& screen, bool pretty) {
  TOGLtriangleContainer c;
  TOGLtriangle t;
  t.Corners[1] = {10, 0, 0};
  t.Corners[2] = {0, 10, 0};
  c.AddTriangle(t);
  TOGLtriangleModel model(OGLRenderSchemeShader, OGLLoadNormals | OGLLoadSecondaryColors, c);
  // Clipping, a cap and a draw mode with edges lead the engine through more of its passes, and so
  // to more entry points, than a plain model would.
  TOGLclipPlanes planes{};
  planes[0].HalfSpaceMode = 1;
  planes[0].CapFlag = 1;
  model.SetClipPlanes(planes);
  model.SetRenderMode(2);
  // Calls made while building the model are dropped. What is recorded from here on starts with the
  // engine's constructor.
  gl.Calls.clear();
  {
    // The inner scope destroys the engine before the names are collected, so the entry points used
    // for deleting are included.
    std::unique_ptr<TOGLrenderEngine> engine;
    if (pretty)
      engine = std::make_unique<TOGLreEnhancedPretty>(&screen);
    else
      engine = std::make_unique<TOGLreEnhancedStandard>(&screen);
    auto state = StateOf(100, 80);
    state->SetLightCount(1);
    engine->SetState(*state);
    engine->SetSceneModel(&model);
    engine->SetOverlayModel(&model);
    engine->SetBackgroundGradientEnabled(true);
    engine->SetBackgroundColors({1, 2, 3, 4});
    // Rendered without and then with antialiasing, because the two ways use different passes.
    engine->Render();
    engine->SetAntialiasingEnabled(true);
    engine->Render();
    engine->SetPickModel(&model);
    int32_t id = 0;
    TFastIntegerList ids;
    for (uint8_t mode : {2, 3}) {
      engine->Pick(id, 5, 5, mode);
      engine->PickInRectangle(ids, 1, 1, 9, 9, mode);
    }
    engine->CaptureScene();
    // The two classes take different modes: 2 is not one of the pretty engine's.
    engine->SetRenderMode(pretty ? 1 : 2);
    engine->Render();
    std::vector<uint32_t> pixels;
    if (!pretty) engine->ReadPixels(pixels);
    int32_t w = 10, h = 10;
    engine->GetMaxViewportSize(w, h);
  }
  std::set<std::string> names;
  // A call is recorded with its arguments, as in "glDrawArrays(1, 0, 48)". Cutting at the bracket
  // leaves the name, and the set keeps it once.
  for (const std::string& call : gl.Calls) names.insert(call.substr(0, call.find('(')));
  return names;
}

}  // namespace

// The engines say which entry points they need before anyone builds them: every one they
// call must be on that list.
TEST_F(OGLreEnhancedFake, EveryEntryPointCalledIsRequired) {
  const TOGLrenderEngineClass* classes[] = {&TOGLreEnhancedStandard::Class(),
                                            &TOGLreEnhancedPretty::Class()};
  // Both runs are made while the table is complete, before the loop starts clearing entries.
  std::set<std::string> called[] = {EntryPointsCalled(GL, Screen, false),
                                    EntryPointsCalled(GL, Screen, true)};
  for (int e = 0; e < 2; ++e) {
    // Guards against a run that recorded next to nothing, for which the loop below would pass
    // without testing much.
    EXPECT_GT(called[e].size(), 50u);
    for (const std::string& name : called[e]) {
      // A new table per name puts back the entry cleared in the previous round, so exactly one is
      // missing at a time. The check before clearing confirms it.
      TShaderTestGL gl;
      ASSERT_TRUE(classes[e]->EntryPointsLoaded());
      ASSERT_TRUE(ClearGLEntryPoint(name)) << name;
      EXPECT_FALSE(classes[e]->EntryPointsLoaded()) << "engine " << e + 2 << ": " << name;
    }
  }
}

TEST_F(OGLreEnhancedFake, AnEngineThatCannotBeBuiltLeavesTheSlotEmptyAndNoGLObject) {
  // The registry is shared by the whole program, so classes left from elsewhere are removed first,
  // and the test clears its own at the end.
  TOGLrenderEngineRegistry::ClearEngineClasses();
  TOGLrenderEngineRegistry::Initialize(&Screen);
  TOGLrenderEngineRegistry::RegisterEngineClass(TOGLreFallbackStandard::Class());
  TOGLrenderEngineRegistry::RegisterEngineClass(TOGLreEnhancedStandard::Class());
  struct Case {
    int32_t CompileAt;
    uint32_t FramebufferStatus;
    const char* Message;
  };
  // The build is stopped at an early stage, at a late one, and at the frame targets: a status of 0
  // is not complete, so the engine gives up after its shaders have been made.
  for (Case c : {Case{2, GL_FRAMEBUFFER_COMPLETE, "Shader compilation failed:\n\rsyntax"},
                 Case{14, GL_FRAMEBUFFER_COMPLETE, "Shader compilation failed:\n\rsyntax"},
                 Case{0, 0, "Initialization failed."}}) {
    GL.FailCompileAt = c.CompileAt;
    // The stage that fails is counted from here, not from the previous round.
    GL.ShadersCreated = 0;
    GL.FramebufferStatus = c.FramebufferStatus;
    GL.Log = "syntax";
    // As the 3D view starts: the preferred class, then the fall-back when it cannot be built.
    const TOGLrenderEngineClass* preferred = TOGLrenderEngineRegistry::GetPreferredEngineClass();
    // The class is still preferred although building it failed the round before: preference
    // follows the context and the setting, not earlier attempts.
    ASSERT_EQ(preferred, &TOGLreEnhancedStandard::Class());
    EXPECT_EQ(RaisedMessage([&] { TOGLrenderEngineRegistry::AcquireEngine(*preferred); }),
              c.Message);
    EXPECT_FALSE(TOGLrenderEngineRegistry::IsEngineAcquired(*preferred));
    // Nothing of the half-built engine may remain, neither programs nor targets, before the
    // fall-back takes over the same screen.
    EXPECT_EQ(GL.LiveObjectCount(), 0) << c.Message;
    const TOGLrenderEngineClass* fallback = TOGLrenderEngineRegistry::GetFallbackEngineClass();
    ASSERT_EQ(fallback, &TOGLreFallbackStandard::Class());
    TOGLrenderEngineRegistry::AcquireEngine(*fallback);
    EXPECT_EQ(TOGLrenderEngineRegistry::GetEngine(*fallback)->GetClass().GetRenderScheme(),
              OGLRenderSchemeFixedFunction);
    // The fall-back is released so that the next round again starts without GL objects.
    TOGLrenderEngineRegistry::ReleaseEngine(*fallback);
  }
  TOGLrenderEngineRegistry::Finalize();
  TOGLrenderEngineRegistry::ClearEngineClasses();
}

TEST_F(OGLreEnhancedFake, TheTransparentPassNeverWritesTheEdgeOffsets) {
  TOGLreEnhancedStandard engine(&Screen);
  EXPECT_EQ(engine.GetFrameWidth(), 320) << "frame targets at the screen's size";
  engine.SetAntialiasingEnabled(true);
  // The second opaque draw buffer receives the edge offsets and is in use only with antialiasing.
  // The transparent pass has GL_NONE in its third place and never names attachment 3, so the
  // offsets of the opaque surfaces behind stay as they were written.
  EXPECT_EQ(engine.GetOpaqueDrawBuffers()[1], static_cast<GLenum>(GL_COLOR_ATTACHMENT3));
  EXPECT_EQ(engine.GetTransparentDrawBuffers(),
            (std::array<GLenum, 3>{GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_NONE}));
  engine.SetAntialiasingEnabled(false);
  EXPECT_EQ(engine.GetOpaqueDrawBuffers()[1], static_cast<GLenum>(GL_NONE));
}

TEST_F(OGLreEnhancedFake, PickingWithoutATargetRaisesInsteadOfReadingTheWindow) {
  GL.FramebufferStatus = 0;
  // Adds only the constructors, so that the common part of the engines can be built alone, without
  // the scene programs.
  struct TPickOnly : TOGLreEnhanced {
    using TOGLreEnhanced::TOGLreEnhanced;
  };
  TPickOnly engine(&Screen);
  // Unlike the standard engine, this one is built in spite of the incomplete framebuffer and keeps
  // 0 as its name. In GL, 0 is the window's own framebuffer, so picking has to refuse it and not
  // read from there.
  EXPECT_EQ(engine.GetPixelPickFramebuffer(), 0u);
  EXPECT_EQ(GL.LiveObjectCount(), 1) << "the picking program alone";
  engine.SetState(*StateOf(100, 80));
  TOGLtriangleContainer c;
  TOGLtriangleModel model(OGLRenderSchemeShader, OGLLoadSecondaryColors, c);
  engine.SetPickModel(&model);
  // Starts at a value that is no default, to show that the id is set to -1 before the error is
  // raised.
  int32_t id = 3;
  TFastIntegerList ids;
  EXPECT_EQ(RaisedMessage([&] { engine.Pick(id, 5, 5, 2); }), "Erroneous framebuffer.");
  EXPECT_EQ(id, -1);
  EXPECT_EQ(RaisedMessage([&] { engine.PickInRectangle(ids, 1, 1, 9, 9, 2); }),
            "Erroneous framebuffer.");
  // A rectangle with the same x on both sides is answered with false before the framebuffer is
  // looked at, so this call does not raise.
  EXPECT_FALSE(engine.PickInRectangle(ids, 1, 1, 1, 9, 2)) << "a rectangle without area";
}

TEST_F(OGLreEnhancedFake, PickModesAcceptTheirModelKinds) {
  TOGLreEnhancedStandard engine(&Screen);
  engine.SetState(*StateOf(100, 80));
  TOGLtriangleContainer triangles;
  TOGLtriangleModel triangleModel(OGLRenderSchemeShader, OGLLoadSecondaryColors, triangles);
  struct TAxes : TOGLcoordsystemModel {
    using TOGLcoordsystemModel::TOGLcoordsystemModel;
    TOGLlineStyle GetLineStyle() const override { return {}; }
    void SetLineStyle(const TOGLlineStyle&) override {}
  } axes(OGLRenderSchemeShader);
  TOGLShearingModel shearing(OGLRenderSchemeShader);
  TOGLRulerModel ruler(OGLRenderSchemeShader);
  TOGLlineContainer lines;
  TOGLlineModel lineModel(OGLRenderSchemeShader, OGLLoadSecondaryColors, lines);
  struct Case {
    TOGLmodelBase* Model;
    uint8_t Mode;
    const char* Message;
  };
  // An empty message means the pick went through. Mode 2 takes triangles, axes and the shearing
  // model, mode 1 takes lines and axes, and mode 3 takes even the ruler, which mode 2 refuses. The
  // modes 0 and 4 lie just outside the range and are refused whatever the model is.
  const Case cases[] = {
      {&triangleModel, 2, ""},
      {&axes, 2, ""},
      {&shearing, 2, ""},
      {&ruler, 2, "Illegal model type."},
      {&lineModel, 2, "Illegal model type."},
      {&lineModel, 1, ""},
      {&axes, 1, ""},
      {&triangleModel, 1, "Illegal model type."},
      {&ruler, 3, ""},
      {&lineModel, 4, "Illegal pick mode."},
      {&lineModel, 0, "Illegal pick mode."},
  };
  for (const Case& c : cases) {
    engine.SetPickModel(c.Model);
    int32_t id = 0;
    EXPECT_EQ(RaisedMessage([&] { engine.Pick(id, 5, 5, c.Mode); }), c.Message) << int(c.Mode);
  }
  // An empty array is accepted when it is set; the error comes with the pick.
  std::vector<TOGLmodelBase*> none;
  engine.SetPickModelArray(none);
  int32_t id = 0;
  for (uint8_t mode : {1, 2, 3})
    EXPECT_EQ(RaisedMessage([&] { engine.Pick(id, 5, 5, mode); }), "No models to pick.");
}

// The programs a frame draws with: the edge-drawing ones for triangles with antialiasing on
// or edges asked for, the plain ones otherwise and for lines; the opaque stage of a surface in
// one colour is the one-colour program's.
TEST_F(OGLreEnhancedFake, AntialiasingSendsEveryTriangleDrawableThroughTheEdgePrograms) {
  TOGLreEnhancedStandard engine(&Screen);
  // Programs are named in the order they are made: picking, the nine scene programs, the
  // background.
  std::vector<uint32_t> names(GL.Programs.begin(), GL.Programs.end());
  // One picking program, nine for the scene and one for the background make 11. Index 0 is the
  // picking program, so scene program k is names[1 + k].
  ASSERT_EQ(names.size(), 11u);
  // Gives the text under which the table records the switch to scene program k, ready to be looked
  // up among the calls.
  auto scene = [&](int k) { return "glUseProgram(" + std::to_string(names[1 + k]) + ")"; };
  TOGLtriangleContainer c;
  TOGLtriangle t;
  t.Corners[1] = {10, 0, 0};
  t.Corners[2] = {0, 10, 0};
  c.AddTriangle(t);
  TOGLtriangleModel triangles(OGLRenderSchemeShader, OGLLoadNormals, c);
  TOGLlineContainer l;
  l.AddLine({1, {0, 0, 0}, {10, 10, 0}});
  TOGLlineModel lines(OGLRenderSchemeShader, 0, l);
  // Translucent, so that both stages draw them.
  triangles.SetAlpha(0.5f);
  lines.SetAlpha(0.5f);
  engine.SetState(*StateOf(100, 80));
  struct Case {
    TOGLmodelBase* Model;
    bool Antialiasing;
    uint8_t DrawMode;
    bool Edges;
  };
  // Edges are expected for triangles with antialiasing on, or in draw mode 2. Mode 3 goes through
  // the plain programs, and lines do so even with antialiasing.
  for (Case k : {Case{&triangles, false, 1, false}, Case{&triangles, true, 1, true},
                 Case{&triangles, false, 2, true}, Case{&triangles, false, 3, false},
                 Case{&lines, true, 1, false}}) {
    triangles.SetRenderMode(k.DrawMode);
    engine.SetAntialiasingEnabled(k.Antialiasing);
    engine.SetSceneModel(k.Model);
    // Cleared after the engine and the model are set, so only the programs of this one frame are
    // looked at.
    GL.Calls.clear();
    engine.Render();
    // Program 0 draws opaque surfaces whose colour varies. The models here have one colour, so
    // program 8 takes its place in the plain case, beside 1 for the transparent stage. With edges,
    // 2 and 3 are used in their stead.
    EXPECT_FALSE(GL.Called(scene(0))) << k.Antialiasing << " " << int(k.DrawMode);
    EXPECT_EQ(GL.Called(scene(8)), !k.Edges) << k.Antialiasing << " " << int(k.DrawMode);
    EXPECT_EQ(GL.Called(scene(1)), !k.Edges) << k.Antialiasing << " " << int(k.DrawMode);
    EXPECT_EQ(GL.Called(scene(2)), k.Edges) << k.Antialiasing << " " << int(k.DrawMode);
    EXPECT_EQ(GL.Called(scene(3)), k.Edges) << k.Antialiasing << " " << int(k.DrawMode);
    EXPECT_EQ(GL.Called(scene(5)), k.Antialiasing) << "the resolve pass";
  }
}

// The transparent stage keeps only translucent fragments and the cut-away part of a clipped
// model: a drawable of one opaque colour, unclipped, is not sent through it at all.
TEST_F(OGLreEnhancedFake, TheTransparentStageSkipsWhatIsOpaqueThroughout) {
  TOGLreEnhancedStandard engine(&Screen);
  std::vector<uint32_t> names(GL.Programs.begin(), GL.Programs.end());
  ASSERT_EQ(names.size(), 11u);
  auto scene = [&](int k) { return "glUseProgram(" + std::to_string(names[1 + k]) + ")"; };
  engine.SetState(*StateOf(100, 80));
  TOGLtriangleContainer c;
  TOGLtriangle t;
  t.Corners[1] = {10, 0, 0};
  t.Corners[2] = {0, 10, 0};
  c.AddTriangle(t);
  TOGLclipPlanes clip{};
  clip[0].HalfSpaceMode = 1;
  // The plane x - 5 = 0 cuts through the triangle, whose corners reach from x = 0 to x = 10.
  clip[0].Equation = {1, 0, 0, -5};
  struct Case {
    const char* Name;
    float Alpha;
    bool VertexColors;
    bool Clipped;
    bool Transparent;
  };
  // There is no tolerance: an alpha of 0.99 already needs the transparent stage. With vertex
  // colours the model's own alpha of 1 says nothing about the single vertices, so the stage cannot
  // be left out. A clipped model needs it for the part cut away.
  for (Case k : {Case{"opaque", 1.0f, false, false, false},
                 Case{"just below opaque", 0.99f, false, false, true},
                 Case{"translucent", 0.5f, false, false, true},
                 Case{"vertex colours", 1.0f, true, false, true},
                 Case{"clipped", 1.0f, false, true, true}}) {
    // Colours are loaded in every case but drawn only when switched on below. Having the buffer
    // alone must not send an opaque model through the transparent stage.
    TOGLtriangleModel model(OGLRenderSchemeShader, OGLLoadNormals | OGLLoadColors, c);
    model.SetAlpha(k.Alpha);
    model.SetUseVertexColors(k.VertexColors);
    if (k.Clipped) model.SetClipPlanes(clip);
    engine.SetSceneModel(&model);
    GL.Calls.clear();
    engine.Render();
    // The opaque stage: the one-colour program unless vertex colours or a plane are drawn.
    const bool oneColour = !k.VertexColors && !k.Clipped;
    EXPECT_EQ(GL.Called(scene(0)), !oneColour) << k.Name;
    EXPECT_EQ(GL.Called(scene(8)), oneColour) << k.Name;
    EXPECT_EQ(GL.Called(scene(1)), k.Transparent) << k.Name;
  }
}

TEST_F(OGLreEnhancedFake, TheRegistryPrefersEngineTwoWhereTheSettingAsksAndNeverEngineThree) {
  TOGLrenderEngineRegistry::ClearEngineClasses();
  TOGLrenderEngineRegistry::Initialize(&Screen);
  RegisterOGLrenderEngineClasses();
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), &TOGLreEnhancedStandard::Class());
  // The setting is read at each call, so switching it takes effect without registering the classes
  // again.
  GetOGLConfig().useenhancedengine = false;
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), &TOGLreFallbackStandard::Class());
  GetOGLConfig().useenhancedengine = true;
  // An Intel driver of another platform: engine 1.
  SetFakeGLStrings("4.6.0 Build 31.0.101", "GL_ARB_shader_subroutine", "Intel");
  EXPECT_EQ(TOGLrenderEngineRegistry::GetPreferredEngineClass(), &TOGLreFallbackStandard::Class());
  // The pretty engine is never preferred but can still be acquired by naming its class, whatever
  // the preference is at the time.
  TOGLrenderEngineRegistry::AcquireEngine(TOGLreEnhancedPretty::Class());
  EXPECT_TRUE(TOGLrenderEngineRegistry::IsEngineAcquired(TOGLreEnhancedPretty::Class()));
  // The engine is not released by hand: Finalize has to free what is still acquired, which the
  // count of live objects below confirms.
  TOGLrenderEngineRegistry::Finalize();
  TOGLrenderEngineRegistry::ClearEngineClasses();
  EXPECT_EQ(GL.LiveObjectCount(), 0);
}
