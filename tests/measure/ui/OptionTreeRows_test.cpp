/*
 * Checks the model tree's rows for part analysis and mesh repair options: how they are created,
 * sorted, painted, focused, clicked and used as drop targets. The rows act by firing named module
 * events; the base fixture registers a recorder for each of these, and the tests compare the log,
 * including its order. Analysis and repair options are owned by the fixture or the test while
 * their rows hang in the tree, and an option takes its row along when it is destroyed. This fixes
 * the order of the teardown: options first, then the tree, then the part.
 */
#include "measure/ui/KorvaneTreeHandler_Option_MeshRepair.h"
#include "measure/ui/KorvaneTreeHandler_Option_PartAnalysis.h"
#include "measure/ui/ModuleOption_PartAnalysis.h"
#include "measure/ui/PartAnalysis_GUIHandler_Default.h"

#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "render/OGLstate.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "shell/DragDropHandler.h"
#include "shell/ModuleMenuTree.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"
#include "tests/render/ModelTestGL.h"
#include "tests/repair/ui/RepairTestFixture.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QPainter>

#include <functional>
#include <string>
#include <vector>

namespace {

// Stands in for the part row: it only notes that it was made current.
class TPartRow : public TKorvaneTreeEntry {
public:
  // The log is held by reference, so it has to outlive the row.
  TPartRow(TKorvaneTreeHandler* handler, std::vector<std::string>& log)
      : TKorvaneTreeEntry(handler), Log(log) {}
  // The option rows are added below this entry, so it has to allow children.
  bool CanHaveChildren() const override { return true; }
  void MakeCurrent() override { Log.push_back("part current"); }
  std::vector<std::string>& Log;
};

// A part with one mesh in a model tree; the events the rows fire are written into the log.
class OptionTreeRows : public ::testing::Test {
protected:
  void SetUp() override {
    measureuitest::EnsureApplication();
    measureuitest::EnglishTexts();
    Parts = std::make_unique<TModuleOptionMeshContainer>();
    TQGM_MeshManagerEntry& mesh = MeshManager().AddMesh(meshmanagertest::UnitBox(), nullptr, true);
    Parts->AddMesh(TUUID::CreateNew(), mesh, TMMatrix());
    Tree = std::make_unique<TKorvaneTreeHandler>();
    // The row is handed to the tree. The fixture keeps a plain pointer as the parent for the
    // option rows and never deletes it.
    Part = new TPartRow(Tree.get(), Log);
    Tree->AddEntry(Part, nullptr);
    RecordEvents();
  }
  // The options go first, while the tree still exists for them to take their rows out of. The
  // event handlers are cleared because they capture this fixture and would otherwise be left with
  // a dangling pointer for the next test.
  void TearDown() override {
    Analysis.reset();
    Tree.reset();
    Parts.reset();
    ModuleEventHandler().Clear();
  }

  // Registers a recorder for each event the rows may fire. The events differ in what they carry: a
  // string, an integer, nothing, or a sender. The first two are logged as name and value, such as
  // "partanalysis_setcurrentoption 3", the others by name alone.
  void RecordEvents() {
    TModuleEventHandler& events = ModuleEventHandler();
    // The handlers outlive this method, so they copy this lambda instead of referring to it. The
    // captured event names are string literals and stay valid as well.
    const auto log = [this](std::string text) { Log.push_back(std::move(text)); };
    events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                             "activatemodule",
                             [log](const std::string& name) { log("activatemodule " + name); }),
                         "test");
    for (const char* name : {"partanalysis_setcurrentoption", "partanalysis_setcurrentanalysisresult",
                             "partanalysis_deleteanalysresult", "meshrepair_setcurrentoption"})
      events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                               name,
                               [log, name](int32_t value) {
                                 log(std::string(name) + " " + std::to_string(value));
                               }),
                           "test");
    for (const char* name : {"partanalysis_deleteanalyse", "meshrepair_deleterepair"})
      events.RegisterEvent(
          std::make_unique<TModuleSimpleEvent>(name, [log, name] { log(name); }), "test");
    for (const char* name : {"meshrepair_applyrepair", "meshrepair_importdraggedfiles"})
      events.RegisterEvent(std::make_unique<TModuleNotifyEvent>(
                               name,
                               [this, log, name](TObject* sender) {
                                 log(name);
                                 // The sender is kept apart from the log, as it is an object and
                                 // not text. Senders therefore has entries only for the notify
                                 // events.
                                 Senders.push_back(sender);
                               }),
                           "test");
  }

  // The fixture owns the analysis and the tree holds the row. A second call in one test would
  // replace the first analysis.
  TKorvaneTreeOptionEntry_PartAnalysis* AddAnalysisRow() {
    Analysis = std::make_unique<TModuleOption_PartAnalysis>(Parts.get(), nullptr);
    auto* row = new TKorvaneTreeOptionEntry_PartAnalysis(Tree.get(), Analysis.get());
    Tree->AddEntry(row, Part);
    return row;
  }
  // The result rows under the document's row in the tree's order.
  std::vector<TKorvaneTreeOptionEntry_PartAnalysisResult*> ResultRows(TKorvaneTreeEntry* row) {
    std::vector<TKorvaneTreeOptionEntry_PartAnalysisResult*> rows;
    TKorvaneTreeModel* model = Tree->GetTree();
    // Goes through the model and not through the entries, so the rows come in the order the tree
    // shows them.
    const QModelIndex parent = model->IndexOf(row->GetNode());
    for (int i = 0; i < model->rowCount(parent); ++i)
      rows.push_back(dynamic_cast<TKorvaneTreeOptionEntry_PartAnalysisResult*>(
          model->NodeOf(model->index(i, 0, parent))->GetEntry()));
    return rows;
  }
  std::string Hint(TKorvaneTreeEntry* row, int x) {
    // The start text tells a row that sets an empty hint from one that leaves the text alone.
    std::string hint = "unset";
    row->GetHint(QPoint(x, 5), 0, hint);
    return hint;
  }

  std::vector<std::string> Log;
  std::vector<TObject*> Senders;
  std::unique_ptr<TModuleOptionMeshContainer> Parts;
  std::unique_ptr<TKorvaneTreeHandler> Tree;
  TPartRow* Part = nullptr;
  std::unique_ptr<TModuleOption_PartAnalysis> Analysis;
};

TEST_F(OptionTreeRows, RowsAreMadeByOptionTypeAndSortAfterTheOptionsBeforeThem) {
  // CreateOptionRow picks the row class by the type of the option, so both classes have to be
  // registered before it is called.
  RegisterOptionRow_PartAnalysis();
  RegisterOptionRow_MeshRepair();
  Analysis = std::make_unique<TModuleOption_PartAnalysis>(Parts.get(), nullptr);
  std::unique_ptr<TModuleOption_MeshRepair> repair =
      repairtest::MakeRepair(meshmanagertest::UnitBox());
  TKorvaneTreeOptionEntry* analysisRow = CreateOptionRow(9, Tree.get(), Analysis.get());
  TKorvaneTreeOptionEntry* repairRow = CreateOptionRow(11, Tree.get(), repair.get());
  Tree->AddEntry(analysisRow, Part);
  Tree->AddEntry(repairRow, Part);
  EXPECT_NE(dynamic_cast<TKorvaneTreeOptionEntry_PartAnalysis*>(analysisRow), nullptr);
  EXPECT_NE(dynamic_cast<TKorvaneTreeOptionEntry_MeshRepair*>(repairRow), nullptr);
  // An option's index is shifted by 100: index 9 sorts as 109 and index 11 as 111.
  EXPECT_EQ(analysisRow->GetSortOrder(), 109);
  EXPECT_EQ(repairRow->GetSortOrder(), 111);
  // The analysis row reports children although no analysis exists yet; the result rows are made
  // only on expanding or refreshing.
  EXPECT_TRUE(analysisRow->HasChildNodes());
  EXPECT_FALSE(repairRow->HasChildNodes());
  // The option takes its row with it.
  repair.reset();
  EXPECT_EQ(Part->GetChildCount(), 1);
}

TEST_F(OptionTreeRows, TheAnalysisRowRemovesOnlyOnItsIcon) {
  TKorvaneTreeOptionEntry_PartAnalysis* row = AddAnalysisRow();
  row->ClientWidth = 300;
  // The remove zone is the last 18 pixels of ClientWidth, with the border itself outside: 300 - 18
  // = 282 does nothing, 283 removes. Double click and hint have to agree on this border.
  row->DblClick(QPoint(282, 5));
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Hint(row, 282), "");
  row->DblClick(QPoint(283, 5));
  EXPECT_EQ(Log, (std::vector<std::string>{"partanalysis_deleteanalyse"}));
  EXPECT_EQ(Hint(row, 283), "Remove Part Analysis");

  QMenu popup;
  // The popup offers the same event under the same text as the icon, so both ways lead to one
  // handler.
  row->MouseUp(&popup);
  ASSERT_EQ(popup.actions().size(), 1);
  auto* item = dynamic_cast<TMenuEventResourceItem*>(popup.actions()[0]);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->EventName, "partanalysis_deleteanalyse");
  EXPECT_EQ(item->text().toStdString(), "Remove Part Analysis");
}

TEST_F(OptionTreeRows, AnalysesShowAsRowsInTypeOrderWithTheirKindsIconAndCaption) {
  TKorvaneTreeOptionEntry_PartAnalysis* row = AddAnalysisRow();
  TMeshAnalyzer& analyzer = Analysis->GetAnalyzer();
  // The skin analysis is added first and so has the lower place by age. The rows below still start
  // with the general one, since the sort order comes from the analysis type.
  const int32_t skin = analyzer.AddAnalysis(TMeshAnalysis_UpDownSkin::Class()).GetId();
  const int32_t general = analyzer.AddAnalysis(TMeshAnalysis_Default::Class()).GetId();
  bool allowed = true;
  // Expanding the row is enough to create its result rows; no refresh is needed before it.
  row->Expanding(allowed);
  const auto rows = ResultRows(row);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->GetAnalysisId(), general);
  EXPECT_EQ(rows[1]->GetAnalysisId(), skin);
  EXPECT_EQ(rows[0]->GetSortOrder(), 1);
  EXPECT_EQ(rows[1]->GetSortOrder(), 2);
  EXPECT_EQ(rows[0]->GetIconName(), "bttree_analysis_general");
  EXPECT_EQ(rows[1]->GetIconName(), "bttree_analysis_updownskin");
  EXPECT_EQ(rows[0]->GetCaption(), "Standard Analysis");
  EXPECT_EQ(rows[1]->GetCaption(), "Up-/Downskins");
  EXPECT_EQ(rows[0]->GetOptionEntry(), row);
  EXPECT_FALSE(rows[0]->CanHaveChildren());

  rows[1]->ClientWidth = 300;
  rows[1]->DblClick(QPoint(282, 5));
  EXPECT_TRUE(Log.empty());
  rows[1]->DblClick(QPoint(283, 5));
  // The event carries the analysis id, because one document can hold several results. The
  // document's own removal event needs no value.
  EXPECT_EQ(Log, (std::vector<std::string>{"partanalysis_deleteanalysresult " +
                                           std::to_string(skin)}));
}

TEST_F(OptionTreeRows, ARefreshKeepsTheRowsOfRemainingAnalysesWithTheirSelection) {
  TKorvaneTreeOptionEntry_PartAnalysis* row = AddAnalysisRow();
  TMeshAnalyzer& analyzer = Analysis->GetAnalyzer();
  const int32_t general = analyzer.AddAnalysis(TMeshAnalysis_Default::Class()).GetId();
  const int32_t skin = analyzer.AddAnalysis(TMeshAnalysis_UpDownSkin::Class()).GetId();
  row->Refresh();
  // The second refresh must find the rows of the first one and not add them again.
  row->Refresh();
  ASSERT_EQ(ResultRows(row).size(), 2u);
  TKorvaneTreeOptionEntry_PartAnalysisResult* kept = ResultRows(row)[1];
  TKorvaneTreeNode* node = kept->GetNode();
  SelectAnalysisResultEntry(row, skin);
  ASSERT_TRUE(kept->IsSelected());

  analyzer.DeleteAnalysis(general);
  // Until the next refresh the row of the removed analysis stays, as a plain result row.
  TKorvaneTreeOptionEntry_PartAnalysisResult* stale = ResultRows(row)[0];
  // A result row keeps only the id and looks its analysis up when asked. After the deletion the
  // lookup yields null, and icon and caption have to cope with that until the refresh.
  EXPECT_EQ(stale->FindAnalysis(), nullptr);
  EXPECT_EQ(stale->GetIconName(), "bttree_analysisresult");
  EXPECT_EQ(stale->GetCaption(), "");

  row->Refresh();
  const auto rows = ResultRows(row);
  ASSERT_EQ(rows.size(), 1u);
  // The same row object and the same node have to remain, although the row moves from index 1 to
  // 0. Rebuilding the rows would lose the selection and the tree's current index.
  EXPECT_EQ(rows[0], kept);
  EXPECT_EQ(kept->GetNode(), node);
  EXPECT_TRUE(kept->IsSelected());
  EXPECT_EQ(Tree->GetTree()->GetSelectionModel()->currentIndex(), Tree->GetTree()->IndexOf(node));
}

TEST_F(OptionTreeRows, FocusingTheAnalysisRowMakesTheSmallestDisplayCurrent) {
  TKorvaneTreeOptionEntry_PartAnalysis* row = AddAnalysisRow();
  // Selecting the node through the tree focuses the row. The part is made current first, then the
  // module is activated, and only then is the option set.
  row->SelectNode();
  const std::string option = std::to_string(Analysis->GetId());
  // Without analyses the document becomes current, no result.
  EXPECT_EQ(Log, (std::vector<std::string>{"part current", "activatemodule partanalysis",
                                           "partanalysis_setcurrentoption " + option}));

  TModelTestGL gl;
  TOGLstate state;
  TMeshAnalyzer& analyzer = Analysis->GetAnalyzer();
  TMeshAnalysis& first = analyzer.AddAnalysis(TMeshAnalysis_Default::Class());
  TMeshAnalysis& second = analyzer.AddAnalysis(TMeshAnalysis_Default::Class());
  // The display of the second analysis is stored first, so the expected result cannot come from
  // the order of insertion: the smallest analysis id wins.
  Analysis->Displays[second.GetId()] =
      std::make_unique<TPartAnalysis_GUIHandler_Default>(second, &state, 1);
  Analysis->Displays[first.GetId()] =
      std::make_unique<TPartAnalysis_GUIHandler_Default>(first, &state, 1);
  Log.clear();
  row->Focused();
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "part current", "activatemodule partanalysis",
                     "partanalysis_setcurrentoption " + option,
                     "partanalysis_setcurrentanalysisresult " + std::to_string(first.GetId())}));
  // The displays hold a pointer to the local state, while the analysis lives on until TearDown.
  // They have to go here, before state and GL context leave the scope.
  Analysis->Displays.clear();
}

TEST_F(OptionTreeRows, OnlyFocusingAResultRowThroughTheTreeMakesItCurrent) {
  TKorvaneTreeOptionEntry_PartAnalysis* row = AddAnalysisRow();
  TMeshAnalyzer& analyzer = Analysis->GetAnalyzer();
  const int32_t general = analyzer.AddAnalysis(TMeshAnalysis_Default::Class()).GetId();
  const int32_t skin = analyzer.AddAnalysis(TMeshAnalysis_UpDownSkin::Class()).GetId();
  row->Refresh();
  TKorvaneTreeOptionEntry_PartAnalysisResult* result = ResultRows(row)[1];

  // Selecting holds the tree's locks: no focus event reaches the row.
  SelectAnalysisResultEntry(row, skin);
  EXPECT_TRUE(result->IsSelected());
  EXPECT_TRUE(Log.empty());
  // An unknown id changes nothing; the earlier selection stays.
  SelectAnalysisResultEntry(row, 999);
  EXPECT_TRUE(result->IsSelected());

  // Moves the selection back to the document's row, so that focusing the result is a real change.
  // Whatever this logs is dropped.
  row->Select();
  Log.clear();
  // Focusing a result runs the document's focus steps first and names the result last, so the
  // result is set on the option that has just become current.
  FocusAnalysisResultEntry(row, skin);
  EXPECT_TRUE(result->IsSelected());
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "part current", "activatemodule partanalysis",
                     "partanalysis_setcurrentoption " + std::to_string(Analysis->GetId()),
                     "partanalysis_setcurrentanalysisresult " + std::to_string(skin)}));
  Log.clear();
  FocusAnalysisResultEntry(row, 999);
  // An unknown id must not even activate the module.
  EXPECT_TRUE(Log.empty());
  FocusAnalysisResultEntry(row, general);
  EXPECT_TRUE(ResultRows(row)[0]->IsSelected());
  // Only the last entry is compared, as this step is about which result becomes current in the
  // end.
  EXPECT_EQ(Log.back(), "partanalysis_setcurrentanalysisresult " + std::to_string(general));
}

TEST_F(OptionTreeRows, ARowOfAnotherDocumentClassRaisesOnConversion) {
  std::unique_ptr<TModuleOption_MeshRepair> repair =
      repairtest::MakeRepair(meshmanagertest::UnitBox());
  Analysis = std::make_unique<TModuleOption_PartAnalysis>(Parts.get(), nullptr);
  // The constructors accept any option; the class is checked only when the typed option is asked
  // for. Each row here gets the other kind's option. The rows are declared after the options and
  // so are destroyed before them.
  TKorvaneTreeOptionEntry_PartAnalysis analysisRow(Tree.get(), repair.get());
  TKorvaneTreeOptionEntry_MeshRepair repairRow(Tree.get(), Analysis.get());
  // Returns the message of the exception, or a fixed text if none came, so both cases can be
  // compared as strings. Exceptions of other types pass through and fail the test.
  const auto error = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const EKorvane& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(error([&] { analysisRow.GetPartAnalysisOption(); }), "Invalid class typecast");
  EXPECT_EQ(error([&] { repairRow.GetMeshRepairOption(); }), "Invalid class typecast");
}

// Adds a repair option with its row below the same part, next to whatever analysis row a test
// adds.
class MeshRepairRow : public OptionTreeRows {
protected:
  void SetUp() override {
    // The base has to run first, since it creates the tree and the part row used below.
    OptionTreeRows::SetUp();
    Repair = repairtest::MakeRepair(meshmanagertest::UnitBox());
    Row = new TKorvaneTreeOptionEntry_MeshRepair(Tree.get(), Repair.get());
    Tree->AddEntry(Row, Part);
  }
  void TearDown() override {
    // The repair goes before the base resets the tree, for the same reason as the analysis. Row
    // must not be used after this.
    Repair.reset();
    OptionTreeRows::TearDown();
  }
  std::unique_ptr<TModuleOption_MeshRepair> Repair;
  TKorvaneTreeOptionEntry_MeshRepair* Row = nullptr;
};

TEST_F(MeshRepairRow, RemovesAndAppliesOnItsTwoIcons) {
  Row->ClientWidth = 300;
  struct Case {
    int X;
    std::vector<std::string> Events;
    const char* Hint;
  };
  // With a width of 300 the zones start behind 300 - 18 = 282 and 300 - 36 = 264. So 283 removes,
  // 265 to 282 applies, and 264 and everything left of it does nothing. The cases sit on both
  // sides of each border.
  const Case cases[] = {
      {283, {"meshrepair_deleterepair"}, "Remove Part Repair"},
      {282, {"meshrepair_applyrepair"}, "Apply Part Repair"},
      {265, {"meshrepair_applyrepair"}, "Apply Part Repair"},
      {264, {}, ""},
      {20, {}, ""},
  };
  for (const Case& c : cases) {
    Log.clear();
    Senders.clear();
    Row->DblClick(QPoint(c.X, 5));
    EXPECT_EQ(Log, c.Events) << c.X;
    EXPECT_EQ(Hint(Row, c.X), c.Hint) << c.X;
    // On a double click the row gives no sender. Only the apply cases reach this check, because
    // the removal event carries none.
    if (!Senders.empty()) EXPECT_EQ(Senders[0], nullptr);
  }

  QMenu popup;
  Row->MouseUp(&popup);
  // The order in the menu is fixed: removal first, then apply.
  ASSERT_EQ(popup.actions().size(), 2);
  auto* remove = dynamic_cast<TMenuEventResourceItem*>(popup.actions()[0]);
  auto* apply = dynamic_cast<TMenuEventResourceItem*>(popup.actions()[1]);
  ASSERT_NE(remove, nullptr);
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(remove->EventName, "meshrepair_deleterepair");
  EXPECT_EQ(remove->text().toStdString(), "Remove Part Repair");
  EXPECT_EQ(apply->EventName, "meshrepair_applyrepair");
  EXPECT_EQ(apply->text().toStdString(), "Apply Part Repair");
  // The item fires its event with itself as sender.
  Log.clear();
  Senders.clear();
  apply->DoClick();
  EXPECT_EQ(Log, (std::vector<std::string>{"meshrepair_applyrepair"}));
  // Here the sender is the menu item, while the icon passes null, so a handler of this event
  // cannot count on a sender.
  EXPECT_EQ(Senders, (std::vector<TObject*>{apply}));
}

TEST_F(MeshRepairRow, FocusActivatesTheRepairWithItsDocument) {
  Row->SelectNode();
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "part current", "activatemodule meshrepair",
                     "meshrepair_setcurrentoption " + std::to_string(Repair->GetId())}));
  // The typed accessor returns the very option the row was made with, not a copy.
  EXPECT_EQ(Row->GetMeshRepairOption(), Repair.get());
}

TEST_F(MeshRepairRow, TakesDropsThatHoldAPart) {
  TDragDropHandler groupsOnly;
  // A group alone is no reason to accept a drop; at least one mesh item is needed. An empty
  // handler and a null pointer are refused in the same way.
  groupsOnly.AddItem(new TDragDropItem_QGM_MeshGroup(4, 1));
  EXPECT_FALSE(Row->AcceptsDrop(&groupsOnly));
  TDragDropHandler empty;
  EXPECT_FALSE(Row->AcceptsDrop(&empty));
  EXPECT_FALSE(Row->AcceptsDrop(nullptr));
  TDragDropHandler selection;
  selection.AddItem(new TDragDropItem_QGM_MeshGroup(4, 1));
  selection.AddItem(new TDragDropItem_QGM_Mesh(7, 1));
  // One mesh is enough, even if other kinds of items are dragged along.
  EXPECT_TRUE(Row->AcceptsDrop(&selection));

  // The drop makes this repair current before the import is fired, so the parts go into the repair
  // they were dropped on. The drag handler is passed as sender, which gives the receiver access to
  // the dragged items.
  Row->Drop(&selection);
  EXPECT_EQ(Log, (std::vector<std::string>{
                     "part current", "activatemodule meshrepair",
                     "meshrepair_setcurrentoption " + std::to_string(Repair->GetId()),
                     "meshrepair_importdraggedfiles"}));
  EXPECT_EQ(Senders, (std::vector<TObject*>{&selection}));
}

// The rows painted as the tree paints them, into one image kept for a look: icons at the left
// and at the right edge, the caption between them.
TEST_F(MeshRepairRow, RowsPaintTheirIconsAndCaptions) {
  TKorvaneTreeOptionEntry_PartAnalysis* row = AddAnalysisRow();
  TMeshAnalyzer& analyzer = Analysis->GetAnalyzer();
  const int32_t general = analyzer.AddAnalysis(TMeshAnalysis_Default::Class()).GetId();
  analyzer.AddAnalysis(TMeshAnalysis_UpDownSkin::Class());
  row->Refresh();
  const auto results = ResultRows(row);
  // Deleted after the refresh, so the first result row is painted in its stale state, with the
  // plain result icon and an empty caption.
  analyzer.DeleteAnalysis(general);
  std::vector<TKorvaneTreeEntry*> rows{row, results[0], results[1], Row};
  QImage image(300, 20 * static_cast<int>(rows.size()), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter canvas(&image);
  for (size_t i = 0; i < rows.size(); ++i) {
    // The rows are stacked at a height of 20 pixels: the row at index i starts at y = 20 * i, so
    // the repair row, the last of four, starts at 60.
    TKorvaneTreePainter painter(Tree.get(), canvas, QRect(0, 20 * static_cast<int>(i), 300, 20),
                                false, 12, QPalette());
    rows[i]->Paint(painter);
  }
  canvas.end();
  measureuitest::KeepImage(image, "option_rows.png");
  // The width the zones are measured from is the right edge of the row's content.
  EXPECT_EQ(row->ClientWidth, 298);
  EXPECT_EQ(Row->ClientWidth, 298);
  // Something is drawn at the left icon and at both right icons of the repair row.
  const auto inked = [&image](int x0, int y0) {
    for (int y = y0; y < y0 + 16; ++y)
      for (int x = x0; x < x0 + 16; ++x)
        if (QColor(image.pixel(x, y)) != QColor(Qt::white)) return true;
    return false;
  };
  // 61 is the repair row's start at 60 plus the icon's top margin of 1; the analysis row's icons
  // accordingly start at 1.
  EXPECT_TRUE(inked(0, 61));
  EXPECT_TRUE(inked(299 - 18, 61));
  EXPECT_TRUE(inked(299 - 36, 61));
  EXPECT_TRUE(inked(299 - 18, 1));
  EXPECT_FALSE(inked(299 - 36, 1));  // the analysis row has no apply icon
}

// Each row paints exactly its layout: the type icon at the left, the remove icon 18 pixels and
// (repair only) the apply icon 36 pixels from the right edge, the plain caption between 18
// pixels from the left and 18 from the right.
TEST_F(MeshRepairRow, RowsPaintTheLayoutOfTheirKind) {
  TKorvaneTreeOptionEntry_PartAnalysis* row = AddAnalysisRow();
  Analysis->GetAnalyzer().AddAnalysis(TMeshAnalysis_Default::Class());
  row->Refresh();
  TKorvaneTreeEntry* result = ResultRows(row)[0];
  // Paints into a fresh white image with the same size, rectangle and palette for each call. The
  // expected and the actual picture then differ only if the drawing differs.
  const auto image = [this](const std::function<void(TKorvaneTreePainter&)>& draw) {
    QImage picture(300, 20, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter canvas(&picture);
    TKorvaneTreePainter painter(Tree.get(), canvas, QRect(0, 0, 300, 20), false, 12, QPalette());
    draw(painter);
    canvas.end();
    return picture;
  };
  struct Case {
    TKorvaneTreeEntry* Row;
    const char* Icon;
    bool Apply;
    std::string Caption;
  };
  // The result row shows the icon and caption of its analysis kind, not those of the document.
  const Case cases[] = {
      {row, "bttree_analysis", false, "Part Analysis"},
      {result, "bttree_analysis_general", false, "Standard Analysis"},
      {Row, "bttree_meshrepair", true, "Part Repair"},
  };
  for (const Case& c : cases) {
    // Draws the expected layout with the painter's own calls, so fonts and icon scaling are the
    // same on both sides.
    const QImage expected = image([&c](TKorvaneTreePainter& painter) {
      painter.DrawIcon(c.Icon, 0, 1, false, 0xFFFFFF);
      painter.DrawIcon("bttree_close", 18, 1, true, 0xFFFFFF);
      if (c.Apply) painter.DrawIcon("bttree_apply", 36, 1, true, 0xFFFFFF);
      painter.DrawText(c.Caption, 18, false, 18);
    });
    // The whole images are compared, so a missing icon, a shifted caption or anything drawn in
    // addition makes the case fail.
    EXPECT_EQ(image([&c](TKorvaneTreePainter& painter) { c.Row->Paint(painter); }), expected)
        << c.Icon;
  }
}

}  // namespace
