// The road to a parametric part on a real display: Edit > New Primitive opens the gallery, a
// double click on Box opens the creator with its live preview, an edit rebuilds it, Create Part
// adds the box to the workspace; the project is saved and opened again.
#include "program/form_Viewer.h"

#include "foundation/QMS_ModuleEvents.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/ui/ContentFrame_QGPrimitiveList.h"
#include "primitives/ui/Frame_Module_QGPrimitiveList.h"
#include "primitives/ui/Frame_Module_QGPrimitives.h"
#include "primitives/ui/ModuleFactory_QGPrimitives.h"
#include "primitives/ui/Module_QGPrimitiveList.h"
#include "primitives/ui/Module_QGPrimitives.h"
#include "render/OGLmeshModel.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramMenus.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The parts workspace and the primitive modules for this test only.
class TFactoriesForOneTest {
public:
  TFactoriesForOneTest() {
    // The names have to be looked up before the three registrations, since afterwards all of them
    // would be found. If "default" was already there, Registered holds just the two primitive
    // names.
    for (const char* name : {"default", "qg_primitives", "qg_primitivelist"})
      if (ModuleFactoryRegistrator().FindFactory(name) == nullptr) Registered.push_back(name);
    RegisterModuleFactory_Default();
    RegisterModuleFactory_QGPrimitives();
    RegisterModuleFactory_QGPrimitiveList();
  }
  ~TFactoriesForOneTest() {
    // Only what this object added is taken out, so a factory that an earlier test left in place
    // survives.
    for (const std::string& name : Registered) ModuleFactoryRegistrator().UnregisterFactory(name);
  }
  // A copy would carry the same names and unregister them a second time.
  TFactoriesForOneTest(const TFactoriesForOneTest&) = delete;
  TFactoriesForOneTest& operator=(const TFactoriesForOneTest&) = delete;

private:
  std::vector<std::string> Registered;
};

// The window as the screen shows it, for a look at the new screens (KORVANE_SCREENSHOTS names
// a folder to keep them in).
void KeepScreenshot(QWidget& window, const char* name) {
  // Without the variable no picture is taken and the test runs the same.
  const char* folder = std::getenv("KORVANE_SCREENSHOTS");
  if (folder == nullptr) return;
  // Window id 0 grabs from the screen itself, so the picture holds what is really displayed there.
  // QPixmap::save creates no folder, so the named one must exist; the result of saving does not
  // affect the test.
  window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height())
      .save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// Finds the form's module by its class. The result is null while no such module is found, so the
// waits below can poll it until the module appears.
template <class TModule>
TModule* ModuleOf(TKorvaneForm& form) {
  return dynamic_cast<TModule*>(form.GetModuleHandler()->FindModule(ModuleClassOf<TModule>()));
}

// Minimum x, y, z and then maximum x, y, z in one vector, so that a single EXPECT_EQ compares a
// whole box and prints all six values on a mismatch.
std::vector<float> Corners(const TOutboxRecord& box) {
  return {box.Minimum.x, box.Minimum.y, box.Minimum.z, box.Maximum.x, box.Maximum.y, box.Maximum.z};
}

}  // namespace

TEST(PrimitiveRoad, GalleryBoxPreviewEditCreatePartSaveAndOpen) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TFactoriesForOneTest factories;
  std::vector<std::string> dialogs;
  // Messages are answered with OK at once and their texts kept. The list spans both windows: it
  // must be empty before saving, hold one text after it, and stay empty while the project is
  // opened.
  SetMessageDialogHandler([&](const std::string& text, uint8_t, uint16_t) {
    dialogs.push_back(text);
    return mrOk;
  });
  const std::string project = session.GetScratch().File("primitive.morlproject");
  {
    // This window is destroyed at the end of its block, before the second one is built, so the two
    // never exist together.
    TKorvaneForm form(ParseCommandLine({}));
    form.resize(1200, 800);
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));

    // Edit > New Primitive: the gallery shows the box in its only tab.
    ChooseEnabledMenu(form, "edit\\newprimitive");
    ASSERT_TRUE(WaitFor(
        [&] {
          auto* gallery = ModuleOf<TModule_QGPrimitiveList>(form);
          // The null check matters: without it a missing gallery would equal a missing active
          // module and end the wait too early.
          return gallery != nullptr && form.GetModuleHandler()->GetActiveModule() == gallery;
        },
        30000));
    auto* content = form.findChild<TQGPrimitives_ContentFrame*>();
    ASSERT_NE(content, nullptr);
    // The double click below is aimed at an item's rectangle in the list, so the list has to be on
    // the screen first.
    ASSERT_TRUE(WaitFor([&] { return content->isVisible(); }, 30000));
    QListWidget* list = content->GetListView();
    ASSERT_EQ(list->count(), 12);  // the box, the nine round solids, the helix and the rhombicuboctahedron
    ASSERT_TRUE(ProgramRests(form));
    KeepScreenshot(form, "primitive_gallery");

    // A double click on Box opens the creator with the box's preview.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(WaitFor(
        [&] {
          auto* creator = ModuleOf<TModule_QGPrimitives>(form);
          // The preview model is part of the condition because the checks that follow read the
          // preview straight away, without a wait of their own.
          return creator != nullptr && form.GetModuleHandler()->GetActiveModule() == creator &&
                 creator->GetPreviewModel() != nullptr;
        },
        30000));
    TModule_QGPrimitives* creator = ModuleOf<TModule_QGPrimitives>(form);
    ASSERT_EQ(creator->GetCurrentEntity()->Name, "box");
    // This count belongs to the preview alone; the part made from it further down has 32 faces, so
    // the two numbers are checked separately.
    EXPECT_EQ(creator->GetPreviewMesh()->GetFaceCount(), 48);

    // The length is edited in the tree: the preview follows.
    auto* frame = form.findChild<TModulePrimitiveFrame*>();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(WaitFor([&] { return frame->isVisible(); }, 30000));
    TQGPrimitive_TreeObjectHandler* rows = creator->GetTreeHandler();
    TQGPrimitive_TreeObject_Base* sizex = nullptr;
    // The row is found by its item's name, so the order of the rows may change without breaking
    // the test.
    for (int32_t i = 0; i < rows->Count(); ++i)
      if (rows->Get(i)->GetItem()->Name == "sizex") sizex = rows->Get(i);
    ASSERT_NE(sizex, nullptr);
    // The edit's result is handed over directly instead of being typed. The cast is unchecked, so
    // the sizex row must stay a TQGPrimitive_TreeObject_Std. No event is served before the next
    // check, so the view box must already be rebuilt when this call returns.
    static_cast<TQGPrimitive_TreeObject_Std*>(sizex)->FloatValueFieldEditResult(50);
    EXPECT_NEAR(creator->GetViewBox().Maximum.x, 50, 1e-4);
    ASSERT_TRUE(ProgramRests(form));
    KeepScreenshot(form, "primitive_creator");

    // Create Part: the box is a part of the workspace, at the origin, named and coloured.
    QTest::mouseClick(frame->GetCreateButton(), Qt::LeftButton);
    // Both conditions are needed: the part has to be in the tree and the workspace has to be the
    // active module again before the test goes on.
    ASSERT_TRUE(WaitFor(
        [&] {
          return MeshTreeHandler().GetActiveTree()->GetMeshCount() == 1 &&
                 form.GetModuleHandler()->GetActiveModule() ==
                     ModuleOf<TKorvaneModule_Default>(form);
        },
        30000));
    TQGM_MeshTreeMesh* part = MeshTreeHandler().GetActiveTree()->GetMesh(0);
    EXPECT_EQ(part->Name, "Box");
    // All three channels are equal, so this grey reads the same in either byte order.
    EXPECT_EQ(part->GetColor(), 0x808080u);
    EXPECT_EQ(part->GetMesh()->GetFaceCount(), 32);
    // Outbox is read as a plain field, so it is brought up to date first.
    part->UpdateOutbox(false);
    EXPECT_EQ(Corners(part->Outbox), (std::vector<float>{0, 0, 0, 50, 100, 100}));
    float volume = 0, area = 0;
    part->GetMesh()->GetVolumeAndArea(volume, area, nullptr);
    // 50 x 100 x 100 gives 500000. Floats of that size lie about 0.03 apart, so a tolerance of 1
    // leaves room for the rounding of the summed volume.
    EXPECT_NEAR(volume, 500000, 1);
    ASSERT_TRUE(ProgramRests(form));
    KeepScreenshot(form, "primitive_created");

    EXPECT_TRUE(dialogs.empty());
    // The path answers the file dialog. The file is looked for right after this call with no wait,
    // so saving must be finished when it returns.
    ChooseEnabledMenu(form, "project\\saveas", project);
    ASSERT_TRUE(std::filesystem::exists(project));
    EXPECT_EQ(dialogs, (std::vector<std::string>{"Project saved."}));
    // From here on the list collects only what closing this window and opening the project report.
    dialogs.clear();
  }
  {
    TKorvaneForm form(ParseCommandLine({project}));
    form.show();
    ASSERT_TRUE(WaitFor([&] { return MeshTreeHandler().GetActiveTree()->GetMeshCount() == 1; }, 30000));
    TQGM_MeshTreeMesh* part = MeshTreeHandler().GetActiveTree()->GetMesh(0);
    EXPECT_EQ(part->Name, "Box");
    EXPECT_EQ(part->GetMesh()->GetFaceCount(), 32);
    part->UpdateOutbox(false);
    // The edited length of 50 must come back from the file, along with the part's place at the
    // origin.
    EXPECT_EQ(Corners(part->Outbox), (std::vector<float>{0, 0, 0, 50, 100, 100}));
  }
  // Each leftover text becomes its own failure, so the report shows what was said and not just
  // that something was.
  for (const std::string& text : dialogs) ADD_FAILURE() << "dialog: " << text;
  // The handler above refers to the local list of texts, so it is replaced before that list goes
  // away.
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
}

TEST(PrimitiveRoad, TheToolBarOpensTheGalleryItsButtonTheCreatorAndTheWindowClosesFromThere) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TFactoriesForOneTest factories;
  // Declared after the session and the factories, the form is destroyed before them, so the module
  // factories are still registered while the window closes.
  TKorvaneForm form(ParseCommandLine({}));
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
  auto* gallery = qobject_cast<QAbstractButton*>(
      form.GetModuleHandler()->GetToolbarHandler()->FindButton("main_primitive"));
  ASSERT_NE(gallery, nullptr);
  QTest::mouseClick(gallery, Qt::LeftButton);
  ASSERT_TRUE(WaitFor(
      [&] {
        return form.GetModuleHandler()->GetActiveModule() ==
               ModuleOf<TModule_QGPrimitiveList>(form);
      },
      30000));
  auto* content = form.findChild<TQGPrimitives_ContentFrame*>();
  ASSERT_NE(content, nullptr);
  ASSERT_TRUE(WaitFor([&] { return content->GetListView()->count() == 12; }, 30000));
  content->GetListView()->setCurrentRow(0);
  auto* side = form.findChild<TModulePrimitiveListFrame*>();
  ASSERT_NE(side, nullptr);
  // A click on a disabled button does nothing, and the wait below would then run its full 30
  // seconds before failing.
  ASSERT_TRUE(side->GetConfigButton()->isEnabled());
  QTest::mouseClick(side->GetConfigButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitFor(
      [&] {
        TModule_QGPrimitives* creator = ModuleOf<TModule_QGPrimitives>(form);
        return creator != nullptr && form.GetModuleHandler()->GetActiveModule() == creator &&
               creator->GetPreviewModel() != nullptr;
      },
      30000));
  TModule_QGPrimitives* creator = ModuleOf<TModule_QGPrimitives>(form);
  // The popup's entries hide the triangle mesh and stop the automatic update.
  creator->ToggleShowTriangles();
  creator->ToggleAutoUpdate();
  EXPECT_EQ(creator->GetPreviewModel()->GetRenderMode(), 1);
  // The toggle flips the setting, so false here also shows that automatic update was on when the
  // creator opened.
  EXPECT_FALSE(creator->GetAutoUpdate());
  // The loop runs on for half a second with the creator in front. Nothing is checked afterwards:
  // the rest of the test is the form's destructor running in that state.
  Settle(500);
  // The window goes while the creator is the active module.
}
