// The program as the user starts it: the main window on a real display with its GL view.
#include "program/form_Viewer.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "network/VersionQuery.h"
#include "render/OpenGLWrapper.h"
#include "shell/ModuleFactory.h"
#include "tests/common/LoopbackServer.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <fstream>

namespace {

// An ASCII STL box of 10 mm, as a user would name it on the command line.
void WriteBox(const std::string& fileName) {
  std::ofstream file(fileName);
  file << "solid box\n";
  const float v[8][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                         {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& f : faces) {
    file << " facet normal 0 0 0\n  outer loop\n";
    for (int i : f) file << "   vertex " << v[i][0] << ' ' << v[i][1] << ' ' << v[i][2] << '\n';
    file << "  endloop\n endfacet\n";
  }
  file << "endsolid box\n";
}

TEST(ProgramStart, TheWindowPaintsItsViewAndQuits) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  // The window alone, without the parts workspace, whose module would cover the background: the
  // tests that register it take it out again.
  ASSERT_EQ(ModuleFactoryRegistrator().FindFactory("default"), nullptr);
  TProgramSession session;
  TScratchFolder& scratch = session.GetScratch();
  const std::string box = scratch.File("box.stl");
  WriteBox(box);
  {
    TKorvaneForm form(ParseCommandLine({box}));
    EXPECT_EQ(ModuleEventHandler().GetQueueCount(), 1);
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return form.GetIdlePassCount() > 0; }, 30000));
    EXPECT_EQ(ModuleEventHandler().GetQueueCount(), 0);

    // The view shows the background colour (0x00BBGGRR) in its middle.
    QWidget* view = form.GetRenderView();
    ASSERT_NE(view, nullptr);
    const int32_t background = ConfigHandler().GetColorManager().GetColor("background");
    QColor pixel;
    EXPECT_TRUE(WaitFor([&] { return ShowsColor(pixel = CentrePixel(view), background); }, 30000))
        << pixel.name().toStdString();

    // The modules reach the window's GL state through the bus.
    ASSERT_NE(form.GetGLWrapper(), nullptr);
    EXPECT_EQ(dynamic_cast<TOpenGLWrapper*>(ModuleEventHandler().CallObject("getglengine")),
              form.GetGLWrapper());

    ModuleEventHandler().CallSimple("quitkorvane");
    EXPECT_FALSE(form.isVisible());
  }
  // The settings were saved on the way out.
  EXPECT_TRUE(std::filesystem::exists(scratch.GetPath() + "/korvane/registry.txt"));
}

TEST(ProgramStart, TheWindowPaintsWhileTheVersionServiceIsSilent) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  // A version service that takes the connection and never answers: it would hold the query
  // for half a minute.
  std::atomic<bool> connected{false};
  std::atomic<bool> closed{false};
  TLoopbackServer silent([&](int socket) {
    connected = true;
    WaitForClose(socket);
    closed = true;
  });
  const TVersionService old = GetVersionService();
  SetVersionService({"https://127.0.0.1:" + std::to_string(silent.GetPort()), "", 30000, 30000});
  const TScopedVariable check("KORVANE_NO_UPDATE_CHECK", nullptr);
  {
    TKorvaneForm form(ParseCommandLine({}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return connected.load(); }, 10000));
    Settle(500);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(closed) << "the query ended before the window had painted";
    // A look at the window by hand: KORVANE_SCREENSHOTS names a folder for it.
    if (const char* folder = std::getenv("KORVANE_SCREENSHOTS")) {
      const QRect frame = form.frameGeometry();
      form.screen()
          ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
          .save(QString(folder) + "/main_window_silent_version_service.png");
    }
  }
  // The window's end ends the query too, long before its deadline.
  const auto start = std::chrono::steady_clock::now();
  while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(closed);
  SetVersionService(old);
}

}  // namespace
