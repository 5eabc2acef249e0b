// The slice workbench as a user meets it: a slice file named on the command line is shown layer
// by layer, Alt and the wheel step through the layers, and a saved and reopened project shows
// the same slice tree.
#include "program/form_Viewer.h"

#include "foundation/Config.h"
#include "foundation/QMS_ModuleEvents.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleFactory.h"
#include "slicebench/Module_Laminor.h"
#include "slicebench/QGS_SliceTreeHandler.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_USF.h"
#include "render/OpenGL.h"
#include "render/OpenGLConstants.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramMenus.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/ModuleFactory_korvane.h"
#include "workspace/Module_korvane.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The factories of the parts workspace and the slice workbench for one test.
class TScopedFactories {
public:
  TScopedFactories()
      : DefaultAdded(ModuleFactoryRegistrator().FindFactory("default") == nullptr),
        LaminorAdded(ModuleFactoryRegistrator().FindFactory("laminor") == nullptr) {
    RegisterModuleFactory_Default();
    RegisterModuleFactory_Laminor();
  }
  ~TScopedFactories() {
    if (LaminorAdded) ModuleFactoryRegistrator().UnregisterFactory("laminor");
    if (DefaultAdded) ModuleFactoryRegistrator().UnregisterFactory("default");
  }
  TScopedFactories(const TScopedFactories&) = delete;
  TScopedFactories& operator=(const TScopedFactories&) = delete;

private:
  bool DefaultAdded, LaminorAdded;
};

// Two layers: at z 1 a square of side 40, at z 2 one of side 20, both from (3, 3).
void WritePart(const std::string& name) {
  TQGS_SliceExporter_USF exporter(name, 2, 0.001f);
  for (const float side : {40.0f, 20.0f}) {
    TQGS_Slice slice;
    TQGS_SliceContour* contour = slice.AddContour();
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {side, 0.0f}, {side, side}, {0.0f, side},
                               {0.0f, 0.0f}})
      slice.AddPoint(contour, nullptr, 3 + x, 3 + y);
    exporter.SetLayerZ(side == 40 ? 1 : 2);
    exporter.WriteSlice(slice);
    exporter.NextLayer();
  }
  exporter.Finish(nullptr);
}

// The darkest pixel of the view's last frame on a short vertical run through a view pixel
// (device pixels): the slices are drawn one pixel wide in black, the grid in light grey, the
// dashed outbox in mid grey. Read back from the GL back buffer, which keeps the frame after the
// swap on this software renderer: the screen may show another test's window on the same display.
int Darkest(TKorvaneForm& form, const TIntPoint2D& pixel) {
  auto* gl = dynamic_cast<TKorvaneGLControl*>(form.GetGLWindow());
  if (gl == nullptr || !gl->MakeCurrent()) return 0;
  const auto height = static_cast<GLint>(std::lround(gl->height() * gl->devicePixelRatio()));
  uint8_t rgba[21][5][4] = {};
  ogl::glReadBuffer(GL_BACK);
  ogl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
  ogl::glReadPixels(pixel.x - 2, height - 1 - pixel.y - 10, 5, 21, GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba);
  ogl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
  int darkest = 255;
  for (const auto& row : rgba)
    for (const auto& p : row) darkest = std::min(darkest, qGray(p[0], p[1], p[2]));
  return darkest;
}

// Slices are drawn in black; nothing else the view draws is as dark: the grid is light grey, the
// outbox mid grey (128), the selected slice's corner marks red (76) and its handles green.
constexpr int BlackLine = 50;

std::string Describe(const TQGS_SliceTreeGroup& group) {
  std::string text = "(" + group.Name;
  for (int32_t i = 0; i < group.GetGroupCount(); ++i) text += " " + Describe(*group.GetGroup(i));
  for (int32_t i = 0; i < group.GetSliceCount(); ++i) {
    const TQGS_SliceTreeSlice& s = *group.GetSlice(i);
    text += " " + s.Name + "/" + std::to_string(s.Color) + "/" + s.GetPosition().ToText();
  }
  return text + ")";
}

TEST(SliceWorkbench, APartFileIsShownSteppedSavedAndReopened) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedFactories factories;
  const std::string part = session.GetScratch().File("part.usf");
  WritePart(part);
  TKorvaneForm form(ParseCommandLine({part}));
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
  auto* workbench = dynamic_cast<TKorvaneModule_Laminor*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Laminor().GetModuleClass()));
  ASSERT_NE(workbench, nullptr);
  ASSERT_TRUE(WaitFor([&] { return form.GetModuleHandler()->GetActiveModule() == workbench; },
                      30000));
  TQGS_SliceTreeHandlerEntry* entry = workbench->GetCurrentEntry();
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(WaitFor([&] { return entry->GetTree().GetSliceCount() == 1; }, 30000));
  EXPECT_FLOAT_EQ(entry->CurrentZ, 1);
  EXPECT_EQ(workbench->GetCurrentLayerIndex(), 0);
  QWidget* view = form.GetRenderView();
  ASSERT_NE(view, nullptr);

  // The right side of the big square at the first layer, and the small square's.
  const TIntPoint2D bigSide = workbench->SliceToScreen(43, 13.3f);
  const TIntPoint2D smallSide = workbench->SliceToScreen(23, 13.3f);
  EXPECT_TRUE(WaitFor([&] { return Darkest(form, bigSide) < BlackLine; }, 30000))
      << Darkest(form, bigSide);
  EXPECT_GE(Darkest(form, smallSide), BlackLine);

  // Alt and one notch of the wheel over the view: the next layer.
  QWindow* window = form.GetGLWindow();
  ASSERT_NE(window, nullptr);
  const QPoint global = view->mapToGlobal(view->rect().center());
  const QPointF local = window->mapFromGlobal(global);
  QWheelEvent wheel(local, QPointF(global), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::AltModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &wheel);
  EXPECT_EQ(workbench->GetCurrentLayerIndex(), 1);
  EXPECT_FLOAT_EQ(entry->CurrentZ, 2);
  EXPECT_TRUE(WaitFor([&] { return Darkest(form, smallSide) < BlackLine; }, 30000));
  // The big square's sides lie on the file's dashed outbox, which stays.
  EXPECT_GE(Darkest(form, bigSide), BlackLine);

  // A group, a moved copy and a colour; saved, a new project, the project opened again.
  TQGS_SliceTreeGroup& root = entry->GetTree().GetRootGroup();
  TQGS_SliceTreeGroup* group = root.AddGroup("copies");
  TQGS_SliceTreeSlice* copy = group->AddSliceCopy(*root.GetSlice(0), " 2");
  copy->GetPosition().MoveXY(50, 0);
  copy->Color = 0x0000FF;
  const std::string saved = Describe(root);
  auto* main = dynamic_cast<TKorvaneModule_korvane*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_korvane().GetModuleClass()));
  ASSERT_NE(main, nullptr);
  const std::string project = session.GetScratch().File("slices.morlproject");
  main->SaveProjectToFile(project);
  main->ResetProject();
  EXPECT_EQ(SliceTreeHandler().GetDefaultSliceTree()->GetSliceCount(), 0);
  main->OpenFile(project);
  Settle(500);
  const TQGS_SliceTree* reopened = SliceTreeHandler().GetDefaultSliceTree();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(Describe(reopened->GetRootGroup()), saved);
  EXPECT_EQ(workbench->GetCurrentTreeID(), SliceTreeHandler().GetDefaultEntry()->GetTreeID());

  ModuleEventHandler().CallSimple("quitkorvane");
}

TEST(SliceWorkbench, ProjectOpenLoadsEverySliceFileChosen) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TScopedFactories factories;
  TKorvaneForm form(ParseCommandLine({}));
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
  // Five files chosen at once.
  std::vector<std::string> files;
  for (const char* name : {"a.usf", "b.usf", "c.usf", "d.usf", "e.usf"}) {
    files.push_back(session.GetScratch().File(name));
    WritePart(files.back());
  }
  ChooseMenuWithFiles(form, "project\\open", files);
  auto* workbench = dynamic_cast<TKorvaneModule_Laminor*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Laminor().GetModuleClass()));
  ASSERT_NE(workbench, nullptr);
  ASSERT_TRUE(WaitFor([&] { return ModuleEventHandler().GetQueueCount() == 0; }, 30000));
  TQGS_SliceTreeHandlerEntry* entry = workbench->GetCurrentEntry();
  ASSERT_NE(entry, nullptr);
  const TQGS_SliceTreeGroup& root = entry->GetTree().GetRootGroup();
  std::vector<std::string> names;
  for (int32_t i = 0; i < root.GetSliceCount(); ++i) names.push_back(root.GetSlice(i)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.usf", "b.usf", "c.usf", "d.usf", "e.usf"}));
  ModuleEventHandler().CallSimple("quitkorvane");
}

}  // namespace
