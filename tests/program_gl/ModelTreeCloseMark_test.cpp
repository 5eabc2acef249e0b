// The close marks of the model tree's rows in the program on a real display, with every
// workbench the program registers: a double click on a row's close mark closes that row, and
// the row that slides up under the pointer takes nothing from the double click.
#include "program/form_Viewer.h"

#include "foundation/QMS_ModuleEvents.h"
#include "measure/ui/KorvaneTreeHandler_Option_MeshRepair.h"
#include "repair/ui/ModuleOption_MeshRepair.h"
#include "repair/ui/Module_MeshRepair.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/KorvaneTree.h"
#include "shell/MessageDialogs.h"
#include "slicebench/Module_Laminor.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/MissingTool.h"
#include "tests/program_gl/ProgramFactories.h"
#include "tests/program_gl/ProgramLoop.h"
#include "tests/program_gl/ProgramRest.h"
#include "tests/program_gl/ProgramSession.h"
#include "tests/render_gl/GLTestContext.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/Module_Default.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>
#include <initializer_list>
#include <string>

namespace {

// The first row, in tree order, that the test picks; nil when there is none.
TKorvaneTreeEntry* FindRow(TKorvaneTreeHandler* tree,
                           const std::function<bool(TKorvaneTreeEntry*)>& wanted) {
  std::function<TKorvaneTreeEntry*(TKorvaneTreeEntry*)> find =
      [&](TKorvaneTreeEntry* entry) -> TKorvaneTreeEntry* {
    if (wanted(entry)) return entry;
    for (int32_t i = 0; i < entry->GetChildCount(); ++i)
      if (TKorvaneTreeEntry* row = find(entry->GetChild(i))) return row;
    return nullptr;
  };
  for (int32_t i = 0; i < tree->GetEntryCount(); ++i)
    if (TKorvaneTreeEntry* row = find(tree->GetEntry(i))) return row;
  return nullptr;
}

// A double click on the close mark of the "Part Repair" row, then on that of the last part,
// each pressed while the row's workbench is open: each closes its row, and the row that takes
// its place under the pointer (below the last part, the Slices section) is neither made
// current nor opens its workbench.
TEST(ModelTreeCloseMark, ADoubleClickOnACloseMarkLeavesTheRowThatSlidesUnderThePointer) {
  if (!DisplayReachable()) KORVANE_SKIP_MISSING("no X display (run under xvfb-run)");
  TProgramSession session;
  TProgramFactories factories;
  const std::string box = session.GetScratch().File("box.stl");
  WriteBinaryStlBox(box, 40, 100, 100, 0);
  TKorvaneForm form(ParseCommandLine({}));
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.GetPaintCount() > 0; }, 30000));
  form.FormDropFiles({box});
  TQGM_MeshTree* tree = MeshTreeHandler().GetActiveTree();
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(WaitFor([&] { return tree->GetMeshCount() == 1; }, 30000));
  auto* workspace = dynamic_cast<TKorvaneModule_Default*>(
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Default().GetModuleClass()));
  ASSERT_NE(workspace, nullptr);
  workspace->SetCurrentPart(tree->GetMesh(0)->GetID());
  ASSERT_TRUE(ProgramRests(form));
  ModuleEventHandler().CallNotify("meshrepair_createnew", nullptr);
  auto* repairModule = dynamic_cast<TKorvaneModule_MeshRepair*>(
      form.GetModuleHandler()->FindModule(ModuleClassOf<TKorvaneModule_MeshRepair>()));
  ASSERT_NE(repairModule, nullptr);
  ASSERT_TRUE(WaitFor([&] { return repairModule->GetCurrentOption() != nullptr; }, 10000));
  ASSERT_TRUE(ProgramRests(form));

  TKorvaneTreeHandler* rows = form.GetModuleHandler()->GetModelTreeHandler();
  QTreeView* view = form.GetModelTree();
  const TKorvaneModule_Virtual* slices =
      form.GetModuleHandler()->FindModule(ModuleFactoryClass_Laminor().GetModuleClass());
  // Each event where the pointer stands on the screen, as the display delivers it.
  const auto send = [&](QPoint at, std::initializer_list<QEvent::Type> types) {
    const QPoint screen = view->viewport()->mapToGlobal(at);
    for (const QEvent::Type type : types) {
      const QPoint local = view->viewport()->mapFromGlobal(screen);
      QMouseEvent event(type, QPointF(local), QPointF(screen), Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(view->viewport(), &event);
      Settle(type == QEvent::MouseButtonRelease ? 300 : 50);
    }
  };
  const auto isRepair = [](TKorvaneTreeEntry* entry) {
    return dynamic_cast<TKorvaneTreeOptionEntry_MeshRepair*>(entry) != nullptr;
  };
  const auto isPart = [](TKorvaneTreeEntry* entry) {
    return dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(entry) != nullptr;
  };
  struct Case {
    const char* Row;
    std::function<bool(TKorvaneTreeEntry*)> Wanted;
  };
  const Case cases[] = {{"Part Repair", isRepair}, {"last part", isPart}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Row);
    view->expandAll();
    ASSERT_TRUE(ProgramRests(form));
    TKorvaneTreeEntry* row = FindRow(rows, c.Wanted);
    ASSERT_NE(row, nullptr);
    const QModelIndex index = rows->GetTree()->IndexOf(row->GetNode());
    const QRect cell = view->visualRect(index);
    ASSERT_TRUE(cell.isValid());
    // The row below, which takes the row's place once it is closed.
    const QPersistentModelIndex below(view->indexBelow(index));
    ASSERT_TRUE(below.isValid());
    // The middle of the close mark, the rightmost 18 pixels of the row.
    const QPoint mark(view->viewport()->width() - 9, cell.center().y());
    // The part goes once the user confirms its removal.
    SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t buttons) {
      return (buttons & mbYes) != 0 ? mrYes : mrOk;
    });
    send(mark, {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                QEvent::MouseButtonRelease});
    SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
    ASSERT_TRUE(ProgramRests(form));
    EXPECT_EQ(FindRow(rows, c.Wanted), nullptr);
    // The rows' width may change with the workbench's frame: the row is looked for in the
    // middle of the tree, at the pointer's height.
    const QModelIndex now = view->indexAt(QPoint(view->viewport()->width() / 2, mark.y()));
    ASSERT_EQ(now, below);
    EXPECT_NE(view->currentIndex(), now);
    EXPECT_NE(form.GetModuleHandler()->GetActiveModule(), slices);
  }
  EXPECT_EQ(tree->GetMeshCount(), 0);
  ModuleEventHandler().CallSimple("quitkorvane");
}

}  // namespace
