// The mesh loader on a real display: Project > Mesh Loader lists a folder with a box STL,
// selecting the file draws its preview, "Open File" hands it to the parts workspace.
#include "program/form_Viewer.h"

#include "foundation/Config.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "mesh/QGM_Mesh.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleMenuTree.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/Frame_Module_MeshLoader.h"
#include "workspace/MeshLoader_ShellListView.h"
#include "workspace/ModuleFactory_MeshLoader.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"
#include "workspace/Module_MeshLoader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Registers the two module factories the test needs and, when it goes out of scope, removes only
// the ones it added, so a factory that was registered before the test stays in place.
class TLoaderFactories {
public:
  TLoaderFactories() {
    // The lookup has to come before the registration: afterwards both names would be found and
    // Registered would stay empty.
    for (const char* name : {"default", "meshloader"})
      if (ModuleFactoryRegistrator().FindFactory(name) == nullptr) Registered.push_back(name);
    RegisterModuleFactory_Default();
    RegisterModuleFactory_MeshLoader();
  }
  ~TLoaderFactories() {
    for (const std::string& name : Registered) ModuleFactoryRegistrator().UnregisterFactory(name);
  }
  // A copy would carry the same names and unregister them a second time.
  TLoaderFactories(const TLoaderFactories&) = delete;
  TLoaderFactories& operator=(const TLoaderFactories&) = delete;

private:
  std::vector<std::string> Registered;
};

void KeepScreenshot(QWidget& window, const char* name) {
  const char* folder = std::getenv("KORVANE_SCREENSHOTS");
  if (folder == nullptr) return;
  // Window id 0 grabs from the screen itself, at the window's place on it, so the picture holds
  // what is displayed there, including anything lying over the window.
  window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height())
      .save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

template <class TModule>
TModule* ModuleOf(TKorvaneForm& form) {
  // The cast of a null pointer is null too, so a caller can poll this until the module exists.
  return dynamic_cast<TModule*>(form.GetModuleHandler()->FindModule(ModuleClassOf<TModule>()));
}

}  // namespace

TEST(MeshLoaderRoad, ListsAFolderPreviewsTheBoxAndOpensItInTheWorkspace) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  // Destruction runs in reverse order: the form goes first, then the factories are unregistered,
  // and the session with its scratch folder ends last.
  TProgramSession session;
  TLoaderFactories factories;
  const std::string folder = session.GetScratch().File("parts");
  std::filesystem::create_directory(folder);
  WriteBinaryStlBox(folder + "/box.stl", 40);
  TKorvaneForm form(ParseCommandLine({}));
  form.resize(1200, 800);
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));

  TMenuTreeEntryItem* item = form.GetModuleHandler()->GetMainMenuTree()->GetMenuItem("project\\meshloader");
  ASSERT_NE(item, nullptr);
  item->trigger();
  // The module is looked up afresh on each poll, and it must be both present and active before the
  // frame is searched for.
  ASSERT_TRUE(WaitFor(
      [&] {
        auto* loader = ModuleOf<TKorvaneModule_MeshLoader>(form);
        return loader != nullptr && form.GetModuleHandler()->GetActiveModule() == loader;
      },
      30000));
  auto* frame = form.findChild<TMeshLoaderFrame*>();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }, 30000));
  frame->ShellComboBox->SetPath(folder);
  ASSERT_TRUE(WaitFor([&] { return frame->ShellListView->topLevelItemCount() == 1; }, 5000));
  EXPECT_EQ(frame->ShellListView->topLevelItem(0)->text(0).toStdString(), "box.stl");
  EXPECT_FALSE(frame->Button_OpenFile->isEnabled());

  QWidget* view = form.GetRenderView();
  ASSERT_NE(view, nullptr);
  Settle(500);
  // The reference pixel must be read after the view has settled and before the file is selected,
  // since the later check looks for a change from it.
  const QColor before = CentrePixel(view);
  // The expectations that follow do not wait, so the selection handler itself must load the
  // preview and enable the button. The box was written with size 40, hence the maximum x of 40.
  frame->ShellListView->setCurrentItem(frame->ShellListView->topLevelItem(0));
  auto* loader = ModuleOf<TKorvaneModule_MeshLoader>(form);
  ASSERT_NE(loader->GetFastRenderer(), nullptr);
  EXPECT_EQ(loader->GetPreviewBox().Maximum.x, 40.f);
  EXPECT_TRUE(frame->Button_OpenFile->isEnabled());
  // The camera flies to the box: then the view's middle shows the preview, not the background.
  QColor shown;
  EXPECT_TRUE(WaitFor([&] { return (shown = CentrePixel(view)) != before && shown != QColor(Qt::black); },
                      30000))
      << before.name().toStdString() << " " << shown.name().toStdString();
  ASSERT_TRUE(ProgramRests(form));
  KeepScreenshot(form, "meshloader_preview");

  QTest::mouseClick(frame->Button_OpenFile, Qt::LeftButton);
  // The null test on the active tree stands before the mesh count because the condition is also
  // polled before a tree may exist.
  ASSERT_TRUE(WaitFor(
      [&] {
        return form.GetModuleHandler()->GetActiveModule() == ModuleOf<TKorvaneModule_Default>(form) &&
               MeshTreeHandler().GetActiveTree() != nullptr &&
               MeshTreeHandler().GetActiveTree()->GetMeshCount() == 1;
      },
      30000));
  // Six sides of two triangles each make 12 faces.
  EXPECT_EQ(MeshTreeHandler().GetActiveTree()->GetMesh(0)->GetMesh()->GetFaceCount(), 12);
  ASSERT_TRUE(ProgramRests(form));
  KeepScreenshot(form, "meshloader_opened");
}
