// The measurement document: its XML round trip (markings, locked view, cuts), the older stored
// view, the legacy id, required values, the defaults a new one takes; and its tree rows.
#include "measure/ui/ModuleOption_Messung.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/XmlNode.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/KorvaneTreeHandler_Option_Messung.h"
#include "measure/ui/MessungHandler.h"
#include "measure/ui/MessungSettings.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"
#include "view/MeshCulling.h"
#include "view/ViewState.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QPainter>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Supplies one box with an edge length of 10, placed in a mesh container under PartUUID. The
// measurements are built on that container and their anchors refer to the box by its UUID. The
// settings are reset first, because a new measurement reads its defaults from them when it is
// constructed.
class MessungOption : public ::testing::Test {
protected:
  void SetUp() override {
    measureuitest::EnsureApplication();
    measureuitest::EnglishTexts();
    ConfigHandler().RegisterAllDefaults();
    RegisterMessungDefaults(ConfigHandler());
    ConfigHandler().ResetToDefaults();
    Parts = std::make_unique<TModuleOptionMeshContainer>();
    TQGM_MeshManagerEntry& mesh =
        MeshManager().AddMesh(meshmanagertest::Box({0, 0, 0}, {10, 10, 10}), nullptr, true);
    PartUUID = TUUID::CreateNew();
    Parts->AddMesh(PartUUID, mesh, TMMatrix());
  }
  void TearDown() override {
    ConfigHandler().ResetToDefaults();
    // Handlers registered by the derived fixture capture its this pointer, so they have to go
    // before the fixture is destroyed.
    ModuleEventHandler().Clear();
  }

  // The measurement gets a plain pointer to the container, which the fixture owns, so it must not
  // be used after the fixture is gone.
  std::unique_ptr<TModuleOption_Messung> NewMeasurement() {
    return std::make_unique<TModuleOption_Messung>(Parts.get(), nullptr);
  }
  // Both anchors lie on the same part, so the value is simply the length from a to b: (0, 0, 0) to
  // (3, 4, 0) gives 5.
  void AddDistance(TModuleOption_Messung& option, TVector3f a, TVector3f b) {
    option.GetMarkings().AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
        std::make_unique<TMeshMarking_MeshObjectAnchor>(PartUUID, TVector3f{0, 0, 1}, a),
        std::make_unique<TMeshMarking_MeshObjectAnchor>(PartUUID, TVector3f{0, 0, 1}, b)));
  }
  static std::unique_ptr<TXMLNode> Save(TModuleOption_Messung& option) {
    auto node = std::make_unique<TXMLNode>();
    node->Name = "6";
    option.SaveToXML(*node, nullptr);
    return node;
  }
  // Ownership is released before the cast, and an option of another class would come back as null.
  // Exceptions from the factory pass through to the caller, which the tests for missing values
  // rely on.
  static std::unique_ptr<TModuleOption_Messung> Load(const TXMLNode& node) {
    std::unique_ptr<TModuleOption> option =
        TModuleOption_Messung::Class().CreateFromXML(node, nullptr, nullptr, nullptr);
    return std::unique_ptr<TModuleOption_Messung>(
        dynamic_cast<TModuleOption_Messung*>(option.release()));
  }
  // A copy without the named children.
  static std::unique_ptr<TXMLNode> Without(const TXMLNode& node,
                                           std::initializer_list<std::string> names) {
    // Only direct children are compared with the names, so a nested node of the same name stays.
    // The source is left untouched, which lets one saved node serve several cases.
    auto copy = std::make_unique<TXMLNode>();
    copy->Name = node.Name;
    for (int i = 0; i < node.GetChildCount(); ++i) {
      const TXMLNode* child = node.GetChild(i);
      if (std::set<std::string>(names).count(child->Name) == 0)
        copy->AddChild(child->Name)->Assign(*child);
    }
    return copy;
  }

  std::unique_ptr<TModuleOptionMeshContainer> Parts;
  TUUID PartUUID;
};

TEST_F(MessungOption, MarkingsLockedViewAndCutsRoundTrip) {
  auto option = NewMeasurement();
  option->Name = "Flange";
  option->Locked = true;
  option->LastChange = 46000.25;
  // The lengths are chosen to be exact and different: the square root of 9 + 16 is 5, and the
  // second pair is 10 apart. Swapped or merged markings would therefore show up in the values.
  AddDistance(*option, {0, 0, 0}, {3, 4, 0});
  AddDistance(*option, {0, 0, 10}, {0, 0, 0});
  // This flag, not Locked, decides whether the view is written. The two are stored independently,
  // Locked under its own name.
  option->HasViewState = true;
  TViewState& view = option->GetViewState();
  view.Eye[0] = 1;
  view.Eye[1] = 2;
  view.Eye[2] = 300;
  view.Up[1] = 1;
  view.Zoom = 42;
  view.NeverStored = false;
  TCullingSettings cuts;
  // Starting from reset settings leaves axis 1 as the only one with a cut.
  ResetCullingSettings(cuts);
  cuts.Axes[1].ShowSlices = true;
  cuts.Axes[1].Value = 5;
  option->GetHandler().SetCutPlanes(cuts, option->GetMeshContainer());

  const auto node = Save(*option);
  EXPECT_EQ(nullptr, node->FindChild("id", false));
  const auto loaded = Load(*node);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ("Flange", loaded->Name);
  EXPECT_TRUE(loaded->Locked);
  EXPECT_DOUBLE_EQ(46000.25, loaded->LastChange);
  EXPECT_TRUE(option->UUID.IsEqual(loaded->UUID));
  ASSERT_EQ(2, loaded->GetMarkings().GetCount());
  // The anchors name their mesh only by UUID, so the matrices are brought up to date before the
  // values are read.
  loaded->GetMarkings().UpdateMeshMatrices(loaded->GetMeshContainer());
  TMarkingValueUnit unit;
  EXPECT_NEAR(5, loaded->GetMarkings().GetMarking(0).GetValue(unit), 1e-5);
  EXPECT_NEAR(10, loaded->GetMarkings().GetMarking(1).GetValue(unit), 1e-5);
  EXPECT_TRUE(loaded->HasViewState);
  EXPECT_DOUBLE_EQ(300, loaded->GetViewState().Eye[2]);
  EXPECT_DOUBLE_EQ(42, loaded->GetViewState().Zoom);
  EXPECT_TRUE(loaded->GetHandler().CutSettings.Axes[1].ShowSlices);
  EXPECT_FLOAT_EQ(5, loaded->GetHandler().CutSettings.Axes[1].Value);
  // The test never calls SetCutPlanes on the loaded measurement, so loading itself has to produce
  // the cut lines from the stored settings.
  EXPECT_NE(nullptr, loaded->GetHandler().GetCutLines());
  // A loaded measurement's engine starts with point to point and corners.
  EXPECT_EQ(mmPointPoint, loaded->GetHandler().MeasureMode);
  // A new measurement would take pmFree from these same settings, so this shows that loading does
  // not use the default point mode.
  EXPECT_EQ(pmCorner, loaded->GetHandler().PointMode);
  EXPECT_EQ(-1, loaded->LegacyId);

  // Unlocked, the view is no longer saved.
  loaded->HasViewState = false;
  EXPECT_EQ(nullptr, Save(*loaded)->FindChild("viewportstatus", false));
  const auto reloaded = Load(*Save(*loaded));
  EXPECT_FALSE(reloaded->HasViewState);
}

TEST_F(MessungOption, OlderStoredViewLoadsAndIsSavedAsViewportStatus) {
  auto option = NewMeasurement();
  option->Name = "old";
  // With viewportstatus removed, the three values written next are the only description of the
  // view.
  auto node = Without(*Save(*option), {"viewportstatus"});
  const TMMatrix matrix = TMMatrix::CreateRotationXYZ(1, 0, 0, 0.5f);
  node->WriteText("viewmatrix", matrix.ToText());
  node->WriteFloat("zoom", 80);
  node->WriteVector("centerpoint", 1, 2, 3);
  const auto loaded = Load(*node);
  EXPECT_TRUE(loaded->HasViewState);
  EXPECT_FLOAT_EQ(80, loaded->GetViewState().SimpleZoom);
  EXPECT_FLOAT_EQ(3, loaded->GetViewState().SimpleCenter.GetZ());
  // The old centre (1, 2, 3) has to arrive in both forms, the Simple fields and the Center array.
  EXPECT_DOUBLE_EQ(2, loaded->GetViewState().Center[1]);
  EXPECT_FLOAT_EQ(matrix.GetField(1, 2), loaded->GetViewState().SimpleMatrix.GetField(1, 2));
  const auto saved = Save(*loaded);
  EXPECT_NE(nullptr, saved->FindChild("viewportstatus", false));
  for (const char* name : {"viewmatrix", "zoom", "centerpoint"})
    EXPECT_EQ(nullptr, saved->FindChild(name, false)) << name;
  const auto again = Load(*saved);
  EXPECT_TRUE(again->HasViewState);
  // The first load was checked through SimpleZoom, this one through Zoom: saving has carried the
  // old 80 over into the newer form.
  EXPECT_DOUBLE_EQ(80, again->GetViewState().Zoom);
  EXPECT_DOUBLE_EQ(2, again->GetViewState().Center[1]);

  // A view matrix without its zoom cannot be read.
  auto noZoom = Without(*node, {"zoom"});
  try {
    Load(*noZoom);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ("Value zoom not found", e.what());
  }
}

TEST_F(MessungOption, LegacyIdIsReadAndNeverWritten) {
  auto option = NewMeasurement();
  option->Name = "n";
  auto node = Save(*option);
  // The id is added by hand because saving does not write one.
  node->WriteInteger("id", 5);
  const auto loaded = Load(*node);
  EXPECT_EQ(5, loaded->LegacyId);
  EXPECT_EQ(nullptr, Save(*loaded)->FindChild("id", false));
}

TEST_F(MessungOption, RequiredValues) {
  auto option = NewMeasurement();
  option->Name = "n";
  const auto node = Save(*option);
  try {
    Load(*Without(*node, {"lastchange"}));
    // FAIL returns from the test at once, so a load that wrongly succeeds does not run on into the
    // later cases.
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ("Value lastchange not found", e.what());
  }
  auto described = Without(*node, {"name"});
  // The description stands in for a missing name.
  described->WriteText("description", "from description");
  EXPECT_EQ("from description", Load(*described)->Name);
  try {
    Load(*Without(*node, {"name"}));
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    // With both absent the error names the description, since that is the last value tried.
    EXPECT_STREQ("Value description not found", e.what());
  }
  // Without "locked" and "culling": unlocked, no cuts.
  const auto plain = Load(*Without(*node, {"locked", "culling", "marking"}));
  EXPECT_FALSE(plain->Locked);
  EXPECT_EQ(nullptr, plain->GetHandler().GetCutLines());
  EXPECT_EQ(0, plain->GetMarkings().GetCount());
  auto badLock = Without(*node, {"locked"});
  // Text that is not a recognised boolean counts as unlocked and does not throw, unlike a missing
  // required value.
  badLock->WriteText("locked", "yes");
  EXPECT_FALSE(Load(*badLock)->Locked);
}

TEST_F(MessungOption, NewMeasurementTakesTheDefaultsFromTheSettings) {
  auto fresh = NewMeasurement();
  EXPECT_EQ(mmPointPoint, fresh->GetHandler().MeasureMode);
  EXPECT_EQ(pmFree, fresh->GetHandler().PointMode);
  EXPECT_EQ(2, fresh->Digits);
  EXPECT_FALSE(fresh->HasViewState);
  EXPECT_EQ(-1, fresh->LegacyId);
  // The unit is days, so the tolerance of 0.001 allows about 86 seconds between construction and
  // this check.
  EXPECT_NEAR(TModuleOption_Messung::Now(), fresh->LastChange, 1e-3);
  struct Case {
    int32_t Stored;
    uint8_t Mode;
  };
  // A stored mode is checked when it is taken over: 9, 10, 12 and 15 are kept, while 11, 13 and 16
  // fall back to 0. Mode 9 is valid here although the combo box of the settings page has no row
  // for it.
  for (const Case& c : {Case{10, 10}, Case{12, 12}, Case{15, 15}, Case{9, 9}, Case{11, 0},
                        Case{13, 0}, Case{16, 0}}) {
    ConfigHandler().SetInt("measuring", "defaultmeasuremode", c.Stored, true);
    ConfigHandler().SetInt("measuring", "defaultpointmode", 3, true);
    ConfigHandler().SetInt("measuring", "digits", 4, true);
    // The defaults are read at construction, so the settings must be written before this line; the
    // measurement from the top of the test is not used for these cases.
    auto option = NewMeasurement();
    EXPECT_EQ(c.Mode, option->GetHandler().MeasureMode) << c.Stored;
    EXPECT_EQ(pmCut, option->GetHandler().PointMode);
    EXPECT_EQ(4, option->Digits);
  }
  // Days since 1899-12-30: the first of January 2000 was day 36526.
  EXPECT_GT(TModuleOption_Messung::Now(), 36526.0);
}

// ---------------------------------------------------------------------------------------------

class TPartRow : public TKorvaneTreeEntry {
public:
  // The log is held by reference and belongs to the fixture, so entries from this row and from the
  // event handlers end up in one sequence.
  TPartRow(TKorvaneTreeHandler* handler, std::vector<std::string>& log)
      : TKorvaneTreeEntry(handler), Log(log) {}
  bool CanHaveChildren() const override { return true; }
  // Only records the call. This makes it visible that focusing a measurement row first makes its
  // parent part current.
  void MakeCurrent() override { Log.push_back("part current"); }
  std::vector<std::string>& Log;
};

class MessungRows : public MessungOption {
protected:
  void SetUp() override {
    MessungOption::SetUp();
    Tree = std::make_unique<TKorvaneTreeHandler>();
    // The fixture keeps only a plain pointer to this row and never deletes it; the tree receives
    // it in the next line.
    Part = new TPartRow(Tree.get(), Log);
    Tree->AddEntry(Part, nullptr);
    Option = NewMeasurement();
    TModuleEventHandler& events = ModuleEventHandler();
    // The value is appended to the event name, so a single string comparison covers both.
    events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                             "activatemodule",
                             [this](const std::string& name) { Log.push_back("activatemodule " + name); }),
                         "test");
    // The lambdas keep the name as a pointer, which stays valid because it refers to a string
    // literal.
    for (const char* name : {"messung_setcurrentoption", "messung_selectmarking",
                             "messung_deletemarking", "messung_editmarking"})
      events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                               name,
                               [this, name](int32_t value) {
                                 Log.push_back(std::string(name) + " " + std::to_string(value));
                               }),
                           "test");
    for (const char* name : {"messung_deletemessung", "messung_lockview", "messung_unlockview"})
      events.RegisterEvent(
          std::make_unique<TModuleSimpleEvent>(name, [this, name] { Log.push_back(name); }),
          "test");
  }
  void TearDown() override {
    // The tree goes first because its rows refer to the option. The base class then clears the
    // handlers, which capture this fixture.
    Tree.reset();
    Option.reset();
    MessungOption::TearDown();
  }
  TKorvaneTreeOptionEntry_Messung* AddRow() {
    // Registration has to come first, since CreateOptionRow finds the row class by the number 6.
    RegisterOptionRow_Messung();
    auto* row = dynamic_cast<TKorvaneTreeOptionEntry_Messung*>(
        CreateOptionRow(6, Tree.get(), Option.get()));
    Tree->AddEntry(row, Part);
    // Clicks and hints are tested against x positions in a row 300 wide; without a width the icon
    // zones would have no defined place.
    row->ClientWidth = 300;
    return row;
  }
  std::vector<TKorvaneTreePropertyEntry_Messung*> MarkingRows(TKorvaneTreeEntry* row) {
    std::vector<TKorvaneTreePropertyEntry_Messung*> rows;
    for (int32_t i = 0; i < row->GetChildCount(); ++i)
      rows.push_back(dynamic_cast<TKorvaneTreePropertyEntry_Messung*>(row->GetChild(i)));
    return rows;
  }

  std::vector<std::string> Log;
  std::unique_ptr<TKorvaneTreeHandler> Tree;
  TPartRow* Part = nullptr;
  std::unique_ptr<TModuleOption_Messung> Option;
};

TEST_F(MessungRows, OneRowPerMarkingKeptInStepWithTheList) {
  auto* row = AddRow();
  EXPECT_EQ(106, row->GetSortOrder());
  AddDistance(*Option, {0, 0, 0}, {3, 4, 0});
  AddDistance(*Option, {0, 0, 0}, {0, 0, 10});
  // Rows follow the list only on Refresh; adding or deleting a marking does not change the tree by
  // itself.
  row->Refresh();
  auto rows = MarkingRows(row);
  ASSERT_EQ(2u, rows.size());
  // The key is the marking's id, not its position. After index 0 is deleted, the remaining row
  // must therefore carry the id of the marking that moved up.
  EXPECT_EQ(Option->GetMarkings().GetMarking(0).Id, rows[0]->Key);
  EXPECT_EQ(Option->GetMarkings().GetMarking(0).GetValueText(), rows[0]->ValueText);
  EXPECT_EQ(Option->GetMarkings().GetMarking(0).GetTypeCaption(), rows[0]->Caption);
  Option->GetMarkings().DeleteMarking(0);
  row->Refresh();
  rows = MarkingRows(row);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(Option->GetMarkings().GetMarking(0).Id, rows[0]->Key);
}

TEST_F(MessungRows, IconsFireTheirEvents) {
  auto* row = AddRow();
  AddDistance(*Option, {0, 0, 0}, {3, 4, 0});
  row->Refresh();
  auto* marking = MarkingRows(row).at(0);
  marking->ClientWidth = 300;
  // The id is saved now because the expected event texts further down are built from it.
  const int32_t id = marking->Key;
  const std::string option = std::to_string(Option->GetId());

  const auto hint = [](TKorvaneTreeEntry* entry, int x) {
    // The starting text tells a hint that was cleared from one that was never touched: over an
    // empty part of the row GetHint must write an empty string.
    std::string text = "unset";
    entry->GetHint(QPoint(x, 5), 0, text);
    return text;
  };
  EXPECT_EQ("Delete Measurement", hint(row, 290));
  EXPECT_EQ("Lock View", hint(row, 270));
  EXPECT_EQ("", hint(row, 200));
  EXPECT_EQ("Delete Point", hint(marking, 283));
  EXPECT_EQ("", hint(marking, 281));

  Log.clear();
  EXPECT_TRUE(row->MouseDown(mbLeft, {}, QPoint(270, 5)));
  // The lock event carries no id, so it can only apply to the current measurement. That is why the
  // module is activated and the option made current before it fires.
  EXPECT_EQ((std::vector<std::string>{"activatemodule messung", "messung_setcurrentoption " + option,
                                      "messung_lockview"}),
            Log);
  // The logging handler does not lock anything, so the test sets the state itself. The same icon
  // must now fire the opposite event.
  Option->HasViewState = true;
  Log.clear();
  row->MouseDown(mbLeft, {}, QPoint(270, 5));
  EXPECT_EQ("messung_unlockview", Log.back());
  EXPECT_EQ("Unlock View", hint(row, 270));
  Log.clear();
  EXPECT_FALSE(row->MouseDown(mbRight, {}, QPoint(270, 5)));
  row->MouseDown(mbLeft, {}, QPoint(282, 5));  // the delete icon: nothing on mouse-down
  row->MouseDown(mbLeft, {}, QPoint(264, 5));  // the lock zone's left end is open
  EXPECT_TRUE(Log.empty());

  // Deleting needs a double click inside the icon: 283 hits it, while 281 lies just outside and
  // fires nothing, which leaves one entry from two calls.
  row->DblClick(QPoint(283, 5));
  row->DblClick(QPoint(281, 5));
  EXPECT_EQ((std::vector<std::string>{"messung_deletemessung"}), Log);

  Log.clear();
  marking->DblClick(QPoint(283, 5));
  // Outside the delete icon a double click on a marking row opens it for editing, whereas the
  // measurement row ignores it.
  marking->DblClick(QPoint(281, 5));
  EXPECT_EQ((std::vector<std::string>{"messung_deletemarking " + std::to_string(id),
                                      "messung_editmarking " + std::to_string(id)}),
            Log);

  Log.clear();
  row->Focused();
  // The order runs from the outside in: part, module, measurement, marking. The measurement row
  // stands for no single marking and passes 0.
  EXPECT_EQ((std::vector<std::string>{"part current", "activatemodule messung",
                                      "messung_setcurrentoption " + option,
                                      "messung_selectmarking 0"}),
            Log);
  Log.clear();
  marking->Focused();
  EXPECT_EQ("messung_selectmarking " + std::to_string(id), Log.back());

  QMenu popup;
  // MouseUp fills the menu it is given, so the entries can be examined and triggered without
  // showing it.
  marking->MouseUp(&popup);
  ASSERT_EQ(2, popup.actions().size());
  EXPECT_EQ("Edit Point", popup.actions()[0]->text().toStdString());
  Log.clear();
  // Triggering the second entry fires the same event as a double click on the delete icon, with
  // the same id.
  popup.actions()[1]->trigger();
  EXPECT_EQ((std::vector<std::string>{"messung_deletemarking " + std::to_string(id)}), Log);
  QMenu rowPopup;
  row->MouseUp(&rowPopup);
  ASSERT_EQ(2, rowPopup.actions().size());
  EXPECT_EQ("Rename Measurement", rowPopup.actions()[1]->text().toStdString());
}

TEST_F(MessungRows, RowsPaintTheirCaptions) {
  auto* row = AddRow();
  AddDistance(*Option, {0, 0, 0}, {3, 4, 0});
  row->Refresh();
  // One image takes both rows, each 20 pixels high, so a single pass over the pixels can check
  // them together.
  QImage image(300, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter canvas(&image);
  TKorvaneTreePainter top(Tree.get(), canvas, QRect(0, 0, 300, 20), false, 12, QPalette());
  row->Paint(top);
  TKorvaneTreePainter bottom(Tree.get(), canvas, QRect(0, 20, 300, 20), false, 12, QPalette());
  MarkingRows(row).at(0)->Paint(bottom);
  // The painter must be finished before the image is saved and its pixels are read.
  canvas.end();
  measureuitest::KeepImage(image, "messung_rows.png");
  EXPECT_GT(row->ClientWidth, 280);
  // Some text was drawn on each row.
  int dark[2] = {0, 0};
  for (int y = 0; y < 40; ++y)
    for (int x = 20; x < 240; ++x)
      if (qGray(image.pixel(x, y)) < 128) ++dark[y / 20];
  EXPECT_GT(dark[0], 10);
  EXPECT_GT(dark[1], 10);
}

}  // namespace
