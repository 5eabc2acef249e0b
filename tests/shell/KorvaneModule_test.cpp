/*
 * Exercises the module base class, its view port, the platform drawing and the screenshot path
 * without a real GL context. The module tests share a fixture that puts recording handlers on the
 * process-wide event bus, so a test reads from Fired what a module sent. Drawing goes to TFakeGL,
 * which logs GL calls as text, and Batches turns that log back into vertices. The screenshot
 * fixture adds fake framebuffer and pixel functions whose colours encode the row number, so a test
 * can tell which GL row landed where. Bus, entry points and length unit are shared state, hence
 * the care over set-up and tear-down order.
 */
#include "shell/KorvaneModule.h"

#include "WidgetApplication.h"
#include "foundation/Config.h"
#include "foundation/FileStreams.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "render/OpenGL.h"
#include "render/OpenGLWrapper.h"
#include "shell/LocalizedDialogs.h"
#include "foundation/QMS_ModuleEvents.h"
#include "view/ViewPort.h"
#include "tests/render/FakeGL.h"
#include "tests/common/ProcessSettings.h"
#include "tests/RaisedMessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace {

// Serves as the parent in the forwarding test: it logs UpdatePopupMenu and ImportFiles in Calls
// instead of passing them on, so a request made to a child shows up here.
class TPlainModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "plain"; }

  std::vector<std::string> Calls;
  void UpdatePopupMenu(const std::string& popupName) override {
    Calls.push_back("popup " + popupName);
  }
  // The file list goes unread, so a test may pass null; just the activate flag decides which text
  // is logged.
  void ImportFiles(TFileImportList*, bool activate) override {
    Calls.push_back(activate ? "import activate" : "import");
  }
};

// Leaves UpdatePopupMenu and ImportFiles to the base class and so probes the inherited behaviour:
// a request travels to the parent, or ends quietly when there is none.
class TChildModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "child"; }
};

// Records what the module base fires on the process-wide bus.
class KorvaneModule : public ::testing::Test {
protected:
  void SetUp() override {
    // The bus outlives a single test, so handlers left on it go first; otherwise they would answer
    // the same events.
    ModuleEventHandler().Clear();
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>("dorender", [this] { Fired.push_back("dorender"); }),
        "global");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleNotifyEvent>(
            "setactivecontrol",
            [this](TObject* sender) {
              // The sender is not kept, only whether it was null.
              Fired.push_back(sender == nullptr ? "setactivecontrol nil" : "setactivecontrol");
            }),
        "global");
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleIntStringValueEvent>(
            "setstatus",
            [this](int32_t code, const std::string& text) {
              Fired.push_back("setstatus " + std::to_string(code) + " " + text);
            }),
        "global");
  }
  // The handlers capture this fixture, so they must leave the bus before it is destroyed; a later
  // event would otherwise write to a dead Fired.
  void TearDown() override { ModuleEventHandler().Clear(); }

  std::vector<std::string> Fired;
};

TEST_F(KorvaneModule, StartsWithAnIsometricViewPortOf320By200) {
  TPlainModule module(nullptr);
  TViewPort* view = module.GetViewPort();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetLeft(), 0);
  EXPECT_EQ(view->GetTop(), 0);
  EXPECT_EQ(view->GetWidth(), 320);
  EXPECT_EQ(view->GetHeight(), 200);
  // Stored column by column: model x maps to (0.707, 0.5, -0.5) and model z to (0, 0.707, 0.707),
  // so z points up the screen. The 0.5 is 0.7071 squared, from two turns of 45 degrees.
  const TViewPort::TMatrix16 iso = {0.70710677f, 0.5f, -0.5f, 0.0f,
                                    -0.70710677f, 0.5f, -0.5f, 0.0f,
                                    0.0f, 0.70710677f, 0.70710677f, 0.0f,
                                    0.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(view->GetModelView(), iso);
  EXPECT_NE(module.GetUndoManager(), nullptr);
  EXPECT_EQ(module.GetGLWrapper(), nullptr);

  // Both modules are alive at the same time, so this compares the ids of coexisting modules.
  TPlainModule other(nullptr);
  EXPECT_NE(module.GetModuleId(), other.GetModuleId());
}

TEST_F(KorvaneModule, ParentAndChildListsStayInStep) {
  TPlainModule root(nullptr);
  {
    // Destruction runs in reverse order, grandChild before child, and both go before root, so a
    // module's parent still exists when the module leaves its list.
    TChildModule child(&root);
    TChildModule grandChild(&child);
    ASSERT_EQ(root.GetChildModuleCount(), 1);
    EXPECT_EQ(root.GetChildModule(0), &child);
    EXPECT_EQ(child.GetParentModule(), &root);
    EXPECT_EQ(root.GetDepth(), 0);
    EXPECT_EQ(grandChild.GetDepth(), 2);

    // A move has two halves: out of child's list and onto the end of root's, which gives index 1
    // behind child.
    grandChild.SetParentModule(&root);
    EXPECT_EQ(child.GetChildModuleCount(), 0);
    ASSERT_EQ(root.GetChildModuleCount(), 2);
    EXPECT_EQ(root.GetChildModule(1), &grandChild);
  }
  EXPECT_EQ(root.GetChildModuleCount(), 0) << "a freed module leaves its parent's list";
}

TEST_F(KorvaneModule, BaseOperationsPassPopupsAndImportsToTheParent) {
  TPlainModule root(nullptr);
  TChildModule child(&root);
  child.UpdatePopupMenu("bauteil");
  child.ImportFiles(nullptr, true);
  EXPECT_EQ(root.Calls, (std::vector<std::string>{"popup bauteil", "import activate"}));

  // Without a parent both calls must simply return; reaching the end of the test is the check.
  TChildModule orphan(nullptr);
  orphan.UpdatePopupMenu("bauteil");
  orphan.ImportFiles(nullptr, false);
}

TEST_F(KorvaneModule, BaseDefaults) {
  TChildModule module(nullptr);
  bool handled = false;
  // The result is false although handled is set, so a caller has to look at both.
  EXPECT_FALSE(module.MouseWheel(nullptr, 0, 120, QPoint(1, 1), handled));
  EXPECT_TRUE(handled);
  bool done = false;
  module.Idle(done);
  EXPECT_TRUE(done);
  float nearValue = 0;
  float farValue = 0;
  module.GetDepthRange(nearValue, farValue);
  EXPECT_EQ(nearValue, -10000.0f);
  EXPECT_EQ(farValue, 10000.0f);
  // The texts start non-empty to show that the base clears them rather than leaving them
  // untouched.
  std::string text1 = "x";
  std::string text2 = "y";
  module.GetStatusTexts(text1, text2);
  EXPECT_EQ(text1 + text2, "");
  EXPECT_FALSE(module.RendersOwnScene());
  EXPECT_FALSE(module.SkipsRendering());
  EXPECT_FALSE(module.IsModified());
  EXPECT_EQ(module.GetImportPriority(), 0);

  EXPECT_FALSE(module.MouseDown(nullptr, mbLeft, 0, 5, 5));
  module.SetStatus(50, "loading");
  // The null sender and the status arrive in call order. A dorender in this list would mean that
  // one of the default operations had asked for a paint.
  EXPECT_EQ(Fired, (std::vector<std::string>{"setactivecontrol nil", "setstatus 50 loading"}));
}

TEST_F(KorvaneModule, ZoomScalesTheViewPortAndRequestsAPaint) {
  TChildModule module(nullptr);
  module.Zoom(120);
  // A delta of 120 takes 12 % off the initial 200: 200 x 0.88 = 176. The zoom is the visible
  // width, so a positive delta moves closer.
  EXPECT_FLOAT_EQ(module.GetViewPort()->GetZoom(), 176.0f);
  // Zooming also brings the module's depth range into the view port.
  EXPECT_EQ(module.GetViewPort()->Near, -10000.0f);
  EXPECT_EQ(module.GetViewPort()->Far, 10000.0f);
  EXPECT_TRUE(module.GetViewChanged());
  EXPECT_EQ(Fired, std::vector<std::string>{"dorender"});

  // A hundred steps run far past either limit, so the exact comparisons show clamping: negative
  // deltas widen the view up to MaxZoom, positive ones narrow it down to MinZoom.
  for (int i = 0; i < 100; ++i) module.Zoom(-2000);
  EXPECT_EQ(module.GetViewPort()->GetZoom(), TViewPort::MaxZoom);
  for (int i = 0; i < 100; ++i) module.Zoom(900);
  EXPECT_EQ(module.GetViewPort()->GetZoom(), TViewPort::MinZoom);
}

TEST_F(KorvaneModule, ZoomShortcutsZoomInThenOut) {
  // The shortcut bindings come from the configuration, so the defaults must be registered before
  // the first key is handled.
  RegisterShortcutDefaults(ConfigHandler());
  struct Case {
    int32_t key;
    uint32_t flags;
    float zoom;
  };
  // Zoom in is Q, zoom out is A (the defaults), both without modifiers.
  const Case cases[] = {
      {'Q', 0, 200.0f * 0.8f},
      {'A', 0, 200.0f * 1.2f},
      {'Q', ShortcutFlagControl, 200.0f},
      {'X', 0, 200.0f},
  };
  for (const auto& c : cases) {
    // A new module starts at 200 again, so the factors do not multiply up from case to case.
    // Control with Q must leave the zoom alone: the modifiers have to match, not just the key.
    TChildModule fresh(nullptr);
    fresh.HandleZoomShortcuts(c.key, c.flags);
    EXPECT_FLOAT_EQ(fresh.GetViewPort()->GetZoom(), c.zoom) << static_cast<char>(c.key);
  }
}

TEST(ViewPort, ProjectionIsOrthographicOverTheZoomWidth) {
  // The zoom starts at 200, so 400 x 200 pixels show a width of 200 and a height of 200 x 200 /
  // 400 = 100.
  TViewPort view(0, 0, 400, 200);
  view.Near = -100.0f;
  view.Far = 300.0f;
  view.UpdateProjection();
  const auto& p = view.GetProjection();
  EXPECT_FLOAT_EQ(p[0], 2.0f / 200.0f);
  EXPECT_FLOAT_EQ(p[5], 2.0f / 100.0f) << "visible height = zoom x height / width";
  // Depth runs from -100 to 300, a span of 400; the offset in p[14] is (300 + -100) / -400.
  EXPECT_FLOAT_EQ(p[10], -2.0f / 400.0f);
  EXPECT_FLOAT_EQ(p[14], 200.0f / -400.0f);

  // From -50 to 300 is a span of 350, less than the cached 400, so the old depth scale stays.
  // Raising Far to 500 makes the span 550 and replaces it.
  view.Near = -50.0f;
  view.UpdateProjection();
  EXPECT_FLOAT_EQ(view.GetProjection()[10], -2.0f / 400.0f) << "a smaller range keeps the cache";
  view.Far = 500.0f;
  view.UpdateProjection();
  EXPECT_FLOAT_EQ(view.GetProjection()[10], -2.0f / 550.0f);

  // With no width the ratio height / width cannot be formed; the visible height then equals the
  // zoom of 200.
  TViewPort empty(0, 0, 0, 0);
  empty.UpdateProjection();
  EXPECT_FLOAT_EQ(empty.GetProjection()[5], 2.0f / 200.0f);
}

// The GL calls of one glBegin … glEnd batch: the mode and the vertices.
struct TBatch {
  std::string Begin;
  std::vector<std::array<float, 3>> Vertices;
};

// Walks the log in order: a glBegin opens a new batch, and the vertices after it go to the newest
// one.
std::vector<TBatch> Batches(const TFakeGL& gl) {
  std::vector<TBatch> batches;
  for (const std::string& call : gl.CallsOf({"glBegin", "glVertex3f"})) {
    if (call.starts_with("glBegin")) {
      batches.push_back({call, {}});
      continue;
    }
    // Coordinates are read back from logged text, so the exact comparisons in the tests rely on
    // values that survive that form, such as 25.4.
    std::array<float, 3> v{};
    std::sscanf(call.c_str(), "glVertex3f(%f, %f, %f)", &v[0], &v[1], &v[2]);
    // Needs a batch to be open already: back() on an empty vector is undefined.
    batches.back().Vertices.push_back(v);
  }
  return batches;
}

TEST_F(KorvaneModule, ThePlatformGridHasALineEveryStepUpToTheWidth) {
  struct Case {
    int unit;
    float width, depth;
    std::vector<float> xs, ys;
  };
  // 25 mm: floor(25 / 10) = 2, three lines; in inch mode a line every 25.4 mm.
  const Case cases[] = {
      {1, 25.0f, 12.0f, {0, 10, 20}, {0, 10}},
      {2, 60.0f, 25.4f, {0, 25.4f, 50.8f}, {0, 25.4f}},
      {1, 9.0f, 0.0f, {0}, {0}},
  };
  TScopedLengthUnit unit(1);
  // 60 / 25.4 is about 2.36, which gives lines at 0, 25.4 and 50.8. A depth of exactly 25.4 still
  // gets the line at its end, while 9 mm is less than one step and keeps just the line at 0.
  for (const auto& c : cases) {
    SetLengthUnit(c.unit);
    TFakeGL gl;
    TChildModule module(nullptr);
    module.DrawPlatform(0x808080, c.width, c.depth, 30.0f);
    const std::vector<TBatch> batches = Batches(gl);
    // The batches come in a fixed order: grid, box edges, floor.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].Begin, "glBegin(" + std::to_string(GL_LINES) + ")");
    std::vector<std::array<float, 3>> grid;
    // Lines parallel to y come first, then those parallel to x. They lie at 0.001, just above the
    // floor at 0, so grid and floor do not share the same depth.
    for (float x : c.xs) {
      grid.push_back({x, 0, 0.001f});
      grid.push_back({x, c.depth, 0.001f});
    }
    for (float y : c.ys) {
      grid.push_back({0, y, 0.001f});
      grid.push_back({c.width, y, 0.001f});
    }
    EXPECT_EQ(batches[0].Vertices, grid) << c.width;
  }
}

TEST_F(KorvaneModule, ThePlatformBoxAndFloorFollowTheGridInTheirColours) {
  TFakeGL gl;
  TChildModule module(nullptr);
  // The log gives colours as fractions of 255: 78 / 255 = 0.305882 for the grid and 128 / 255 =
  // 0.501961 for the floor.
  module.DrawPlatform(0x808080, 25.0f, 12.0f, 30.0f);
  // Grey of lightness 128 lowered by 50 is grey 78 for the grid; black edges; the floor as given.
  EXPECT_EQ(gl.CallsOf({"glLineWidth", "glColor4f"}),
            (std::vector<std::string>{"glLineWidth(2)",
                                      "glColor4f(0.305882, 0.305882, 0.305882, 1)",
                                      "glColor4f(0, 0, 0, 1)",
                                      "glColor4f(0.501961, 0.501961, 0.501961, 1)"}));
  const std::vector<TBatch> batches = Batches(gl);
  ASSERT_EQ(batches.size(), 3u);
  // Twelve edges: four along each axis, each as long as the box is in that direction.
  const std::vector<std::array<float, 3>>& edges = batches[1].Vertices;
  ASSERT_EQ(edges.size(), 24u);
  std::map<std::string, int> lengths;
  // Two consecutive vertices make one edge.
  for (size_t i = 0; i < edges.size(); i += 2) {
    // A straight edge gives one axis and its rounded length, such as x25. A slanted one would give
    // x25y12 and a collapsed one an empty key, and either would break the comparison below.
    std::string along;
    for (int axis = 0; axis < 3; ++axis)
      if (edges[i][axis] != edges[i + 1][axis])
        along += "xyz"[axis] + std::to_string(std::lround(std::fabs(edges[i][axis] -
                                                                     edges[i + 1][axis])));
    ++lengths[along];
  }
  EXPECT_EQ(lengths, (std::map<std::string, int>{{"x25", 4}, {"y12", 4}, {"z30", 4}}));
  EXPECT_EQ(batches[2].Begin, "glBegin(" + std::to_string(GL_QUADS) + ")");
  EXPECT_EQ(batches[2].Vertices,
            (std::vector<std::array<float, 3>>{{0, 0, 0}, {25, 0, 0}, {25, 12, 0}, {0, 12, 0}}));
}

// A module whose frame rows are numbered: row r of GL's frame reads as the bytes (r mod 256,
// r / 256, 7); it remembers the view port size it rendered at and may fail while rendering.
class TScreenshotModule : public TChildModule {
public:
  using TChildModule::TChildModule;
  void Render() override {
    // The size is noted before the throw, so a failing render leaves a record too.
    RenderedSizes.push_back(std::to_string(GetViewPort()->GetWidth()) + "x" +
                            std::to_string(GetViewPort()->GetHeight()));
    if (Fails) throw EKorvane("render failed");
  }
  std::vector<std::string> RenderedSizes;
  bool Fails = false;
};

class KorvaneModuleScreenshots : public KorvaneModule {
protected:
  void SetUp() override {
    KorvaneModule::SetUp();
    EnsureWidgetApplication();
    GLFake = std::make_unique<TFakeGL>();
    // Loading comes before the replacements below so that it cannot overwrite them, and they are
    // all in place when InitGL runs.
    LoadGLExtensionEntryPoints();
    SetFakeGLStrings("2.1", "GL_EXT_framebuffer_object GL_ARB_texture_rectangle");
    ogl::glCheckFramebufferStatusEXT = [](GLenum) -> GLenum {
      return GL_FRAMEBUFFER_COMPLETE_EXT;
    };
    // Any non-zero name will do; it sets the framebuffer apart from the window's target 0.
    ogl::glGenFramebuffersEXT = [](GLsizei, GLuint* names) { names[0] = 5; };
    // Fills one row only, whatever height is asked for, so the caller has to read row by row. For
    // y = 1199 the bytes are 175, 4 and 7.
    ogl::glReadPixels = [](GLint, GLint y, GLsizei width, GLsizei height, GLenum format,
                           GLenum type, void* pixels) {
      RecordGLCall("glReadPixels(" + std::to_string(y) + ", " + std::to_string(height) + ")");
      ASSERT_EQ(format, static_cast<GLenum>(GL_RGB));
      ASSERT_EQ(type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
      auto* bytes = static_cast<uint8_t*>(pixels);
      for (GLsizei x = 0; x < width; ++x) {
        bytes[3 * x] = static_cast<uint8_t>(y % 256);
        bytes[3 * x + 1] = static_cast<uint8_t>(y / 256);
        bytes[3 * x + 2] = 7;
      }
    };
    Wrapper.InitGL(0);
    Wrapper.SetViewport(0, 0, 300, 200, false);
    Module.GLWrapper = &Wrapper;
    // The module's view port keeps a size of its own beside the wrapper's, and a screenshot has to
    // restore both.
    Module.GetViewPort()->SetSize(300, 200);
    // Drops the calls made during initialisation, so that later counts see the screenshot's calls
    // alone.
    GLFake->Calls.clear();
  }
  void TearDown() override {
    KorvaneModule::TearDown();
    // The fake must be gone before the reload, as the expected exception depends on no function
    // being found.
    GLFake.reset();
    // With no entry point bound every group is unavailable again, as before the test.
    EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { LoadGLExtensionEntryPoints(); }),
              "OpenGL function not available: glCullFace");
  }
  // The screenshot leaves the window's sizes and target as they were.
  void ExpectWindowRestored() {
    // The uses of back() below presume that the screenshot logged at least one viewport change,
    // one framebuffer binding and one event.
    EXPECT_EQ(Wrapper.GetViewportWidth(), 300);
    EXPECT_EQ(Wrapper.GetViewportHeight(), 200);
    EXPECT_EQ(GLFake->CallsStartingWith("glViewport").back(), "glViewport(0, 0, 300, 200)");
    EXPECT_EQ(Module.GetViewPort()->GetWidth(), 300);
    EXPECT_EQ(Module.GetViewPort()->GetHeight(), 200);
    EXPECT_EQ(Wrapper.GetRenderTarget(), 0);
    EXPECT_EQ(GLFake->CallsStartingWith("glBindFramebufferEXT").back(),
              "glBindFramebufferEXT(36160, 0)");
    EXPECT_EQ(Fired.back(), "dorender");
  }
  // The mask drops alpha, leaving 0xRRGGBB.
  static uint32_t Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

  std::unique_ptr<TFakeGL> GLFake;
  // Declared before Module, which points to it, so it is destroyed after Module.
  TOpenGLWrapper Wrapper{nullptr};
  TScreenshotModule Module{nullptr};
};

TEST_F(KorvaneModuleScreenshots, TheBitmapHoldsTheFrameTopRowFirstAtTheAskedSize) {
  QImage bitmap;
  Module.RenderToBitmap(bitmap, 1600, 1200);
  ASSERT_EQ(bitmap.width(), 1600);
  ASSERT_EQ(bitmap.height(), 1200);
  EXPECT_EQ(Module.RenderedSizes, std::vector<std::string>{"1600x1200"});
  // GL's row 1199 is the top row: red 1199 mod 256 = 175, green 4.
  EXPECT_EQ(Pixel(bitmap, 0, 0), 0xAF0407u);
  EXPECT_EQ(Pixel(bitmap, 1599, 0), 0xAF0407u);
  // The bottom row is GL's row 0, whose red and green bytes are both zero.
  EXPECT_EQ(Pixel(bitmap, 0, 1199), 0x000007u);
  EXPECT_EQ(Pixel(bitmap, 5, 1000), 0xC70007u) << "row 1000 from the top is GL's row 199";
  // The pixels come from the framebuffer's colour attachment, one row at a time.
  EXPECT_TRUE(GLFake->Called("glReadBuffer(" + std::to_string(GL_COLOR_ATTACHMENT0_EXT) + ")"));
  EXPECT_EQ(GLFake->CallsStartingWith("glReadPixels").size(), 1200u);
  EXPECT_TRUE(GLFake->Called("glRenderbufferStorageEXT(36161, 33190, 1600, 1200)"));
  ExpectWindowRestored();
  EXPECT_EQ(GLFake->Calls.back(), "glGetError()") << "the error flag is cleared after success";
}

TEST_F(KorvaneModuleScreenshots, AFailingRenderRestoresTheWindowAndPassesTheException) {
  Module.Fails = true;
  QImage bitmap;
  try {
    Module.RenderToBitmap(bitmap, 1600, 1200);
    FAIL();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "render failed");
  }
  ExpectWindowRestored();
  EXPECT_TRUE(GLFake->CallsStartingWith("glReadPixels").empty());

  // This module has no wrapper, so the call must raise its own message instead of using the null
  // pointer.
  TChildModule noGL(nullptr);
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { noGL.RenderToBitmap(bitmap, 10, 10); }),
            "no OpenGL view to render");
}

TEST_F(KorvaneModuleScreenshots, APNGFileIsReplacedOnlyByACompleteScreenshot) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string name = folder.filePath("shot.png").toStdString();
  {
    // The block closes the old file before a screenshot tries to replace it.
    QFile old(QString::fromStdString(name));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  Module.Fails = true;
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { Module.SaveScreenshotToFile(name); }), "render failed");
  QFile kept(QString::fromStdString(name));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "old");
  kept.close();

  Module.Fails = false;
  // Forgets the events of the failed attempt, so the two expected below belong to the successful
  // save.
  Fired.clear();
  Module.SaveScreenshotToFile(name);
  const QImage written(QString::fromStdString(name), "PNG");
  // No size is passed: the file gets 1600 x 1200 whatever the window measures.
  ASSERT_EQ(written.size(), QSize(1600, 1200));
  EXPECT_EQ(Pixel(written, 0, 0), 0xAF0407u);
  EXPECT_EQ(Pixel(written, 0, 1199), 0x000007u);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"shot.png"})
      << "no temporary file is left";
  EXPECT_EQ(Fired, (std::vector<std::string>{"dorender", "dorender"}));
  ExpectWindowRestored();

  // The picture goes to a temporary file beside the target first, which cannot be made. The
  // system's text of the error is in the user's language.
  const std::string missing = folder.filePath("missing/shot.png").toStdString();
  // Only the start and end of the message are compared, because the temporary name may hold a part
  // before .temp that the test does not know.
  EXPECT_THAT(RaisedMessageOf<EFCreateError>([&] { Module.SaveScreenshotToFile(missing); }),
              ::testing::AllOf(::testing::StartsWith("Cannot create file \"" + missing + "."),
                               ::testing::EndsWith(std::string(".temp\". ") +
                                                   std::strerror(ENOENT))));
}

TEST_F(KorvaneModuleScreenshots, TheClipboardReceivesTheScreenshot) {
  Module.CopyScreenshotToClipboard();
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_EQ(copied.size(), QSize(1600, 1200));
  EXPECT_EQ(Pixel(copied, 0, 1199), 0x000007u);
  // The clipboard is shared by the whole application, so the picture is not left for other tests.
  QGuiApplication::clipboard()->clear();
}

TEST_F(KorvaneModuleScreenshots, TheSaveDialogAsksForAPNGNameAndACancelRendersNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  StringResources().AddString("FILEFILTER_PNG", "PNG-Image (*.png)");
  std::string filter;
  // The dialog is modal: answer it once it runs.
  auto answer = [&](bool accept) {
    // The timer fires inside the dialog's own event loop, after answer has returned. That is why
    // accept is captured by value, while folder and filter, which live in the test body, are
    // captured by reference.
    QTimer::singleShot(0, [&, accept] {
      auto* dialog = dynamic_cast<TLocalizedSaveDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      filter = dialog->GetFilter();
      if (!accept) return dialog->reject();
      dialog->setDirectory(folder.path());
      // The name is given without an extension, yet the file read back below is shot.png, so
      // saving has to supply it.
      dialog->selectFile("shot");
      dialog->accept();
    });
  };
  // The answer must be queued first, since the next call blocks until the dialog closes.
  answer(false);
  Module.SaveScreenshotAsPNG();
  EXPECT_TRUE(Module.RenderedSizes.empty());
  EXPECT_EQ(filter, "PNG-Image (*.png)|*.png");

  answer(true);
  Module.SaveScreenshotAsPNG();
  // One entry in total, as the cancelled attempt added none.
  EXPECT_EQ(Module.RenderedSizes, std::vector<std::string>{"1600x1200"});
  EXPECT_EQ(QImage(folder.filePath("shot.png")).size(), QSize(1600, 1200));
}

}  // namespace
