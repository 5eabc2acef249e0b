/*
 * Checks the rows that show and edit a primitive's settings: the text or swatch they paint, the
 * editor they offer and what an edit sets off. The fixture takes the "box" primitive from a
 * registry with its defaults loaded, and CreateQGPrimitiveTreeObject turns its display items into
 * rows. A result handed to a row goes on to the entity's setting, so the tests read the entity
 * back, along with its Changed flag and the number of "qg_primitives_update_mesh" events. The
 * length unit and the module event handler are shared by the whole process, so the fixture resets
 * both after a test.
 */
#include "primitives/ui/QGPrimitives_TreeHandler.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/UnitsAndShell.h"
#include "primitives/QGPrimitive_DisplayItems.h"
#include "primitives/QGPrimitive_Handler.h"
#include "shell/ModuleIconList.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/primitives/PrimitiveTestSupport.h"
#include "tests/shell/WidgetApplication.h"

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QPainter>

namespace {

// gtest builds a new fixture object for each test, and SetUp loads the defaults again, so a size
// or type set in one test does not reach the next.
class PrimitiveTreeRows : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    LoadEnglish();
    SetLengthUnit(1);
    Box = Registry.Find("box");
    // A fatal failure in SetUp keeps the test body from running, so the tests use Box without
    // checking it.
    ASSERT_NE(Box, nullptr);
    Box->LoadDefaults();
  }
  void TearDown() override {
    SetLengthUnit(1);
    // The tests register events whose lambdas hold references to their local counters. Those are
    // gone when the test body ends, so the events must go too.
    ModuleEventHandler().Clear();
  }
  TQGPrimitive_EntityDisplayItem* Item(const std::string& name) {
    return Box->GetDisplayItem(name, true);
  }

  // Members are built in the order of declaration and destroyed in reverse: the store is in place
  // before the registry is built and outlasts it.
  TScopedPrimitiveStore Store;
  TQGPrimitive_Handler_korvane Registry;
  TQGPrimitive_Entity* Box = nullptr;
};

}  // namespace

TEST_F(PrimitiveTreeRows, FloatRowsShowTheValueInTheLengthUnitWithItsDecimalsAndWord) {
  TQGPrimitive_EntityDisplayItem* size = Item("sizex");
  Box->SetFloatValue("sizex", 12.5f, true);
  size->Settings.Decimals = 5;
  EXPECT_EQ(QGPrimitiveValueText(*size), "12.50000 mm");
  SetLengthUnit(2);
  // 12.5 / 25.4 = 0.492126, shown with five decimals. Only the text changes with the unit, not the
  // stored 12.5.
  EXPECT_EQ(QGPrimitiveValueText(*size), "0.49213 in");
  {
    // Text forms are the same whatever the user's locale.
    TScopedLocale german("de_DE.UTF-8");
    EXPECT_EQ(QGPrimitiveValueText(*size), "0.49213 in");
  }
  SetLengthUnit(1);
  size->Settings.Decimals = 3;
  // The texts below are those of a cube with sides of 100 mm: 10 × 10 × 10 = 1000 cm³, and 6 × 10
  // × 10 = 600 cm².
  Box->SetFloatValue("sizex", 100, true);
  struct Case {
    const char* Item;
    std::string Text;
  };
  // The volume and surface rows are in cubic and square centimetres; the triangle count has
  // its unit key's word; the type shows its entry, not its index.
  for (const Case& c : {Case{"sizex", "100.000 mm"}, Case{"volume", "1000.000 cm³"},
                        Case{"surface", "600.000 cm²"}, Case{"boxtype", "Solid"}}) {
    TQGPrimitive_EntityDisplayItem* item = Box->GetDisplayItem(c.Item, false);
    ASSERT_NE(item, nullptr) << c.Item;
    EXPECT_EQ(QGPrimitiveValueText(*item), c.Text) << c.Item;
  }
  Box->SetStringListIndex("boxtype", 1, true);
  EXPECT_EQ(QGPrimitiveValueText(*Item("boxtype")), "Hollow");
  // A row of another class with a unit kind of lengths shows nothing.
  Item("name")->Settings.UnitKind = QGPrimitive_UnitLength;
  EXPECT_EQ(QGPrimitiveValueText(*Item("name")), "");
}

TEST_F(PrimitiveTreeRows, EachItemGetsTheRowAndTheEditorOfItsKind) {
  struct Case {
    const char* Item;
    const char* RowClass;
    TSettingEditorKind Kind;
  };
  for (const Case& c : {Case{"sizex", "std", TSettingEditorKind::FloatValue},
                        Case{"name", "std", TSettingEditorKind::TextField},
                        Case{"boxtype", "std", TSettingEditorKind::DropDown},
                        Case{"color", "color", TSettingEditorKind::None},
                        Case{"entity", "std", TSettingEditorKind::None}}) {
    TQGPrimitive_EntityDisplayItem* item = Box->GetDisplayItem(c.Item, false);
    ASSERT_NE(item, nullptr) << c.Item;
    auto row = CreateQGPrimitiveTreeObject(item);
    // RowClass only tells the colour row from the rest: a row of any other class passes as "std".
    const bool isColor = dynamic_cast<TQGPrimitive_TreeObject_Color*>(row.get()) != nullptr;
    EXPECT_EQ(isColor, std::string(c.RowClass) == "color") << c.Item;
    EXPECT_EQ(row->GetEditorKind(), c.Kind) << c.Item;
    EXPECT_EQ(row->GetCaption(), item->GetCaption());
  }
}

TEST_F(PrimitiveTreeRows, AnEditMarksThePrimitiveChangedAndAsksForTheMeshAtOnce) {
  int meshCalls = 0;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("qg_primitives_update_mesh", [&] { ++meshCalls; }),
      "test");
  auto type = CreateQGPrimitiveTreeObject(Item("boxtype"));
  std::vector<std::string> entries;
  // Starts at a value that is no entry, so the 0 expected below must have been written by
  // InitDropDownEdit.
  int32_t index = -1;
  TSettingSelectNotify notify;
  type->InitDropDownEdit(entries, index, notify);
  EXPECT_EQ(entries, (std::vector<std::string>{"Solid", "Hollow", "Hole in X-Direction",
                                               "hole in Y-Direction", "hole in Z-Direction"}));
  EXPECT_EQ(index, 0);
  Box->Changed = false;
  // Choosing the entry that is already set is no edit: neither the flag nor the mesh count moves.
  type->DropDownEditResult(0);
  EXPECT_FALSE(Box->Changed);
  EXPECT_EQ(meshCalls, 0);
  type->DropDownEditResult(1);
  EXPECT_TRUE(Box->Changed);
  EXPECT_EQ(meshCalls, 1);
  EXPECT_EQ(Box->GetStringListIndex("boxtype", true), 1);
  EXPECT_EQ(ModuleEventHandler().GetQueueCount(), 0);  // the other two are not registered here

  // An item that does not mark changes still asks for the mesh.
  Box->Changed = false;
  Item("name")->Settings.MarksChanged = false;
  auto name = CreateQGPrimitiveTreeObject(Item("name"));
  // The text goes in as UTF-16 and is read back as a byte string, so the ü shows that the
  // conversion keeps letters outside ASCII.
  name->TextFieldEditResult(u"Würfel");
  EXPECT_EQ(Box->GetTextValue("name", true), "Würfel");
  EXPECT_FALSE(Box->Changed);
  EXPECT_EQ(meshCalls, 2);

  // Floats are edited in the length unit and stored in millimetres.
  SetLengthUnit(2);
  auto size = CreateQGPrimitiveTreeObject(Item("sizex"));
  float shown = 0;
  TSettingFloatNotify floatNotify;
  size->IniFloatValueFieldEdit(floatNotify, shown);
  // sizex still has its default of 100 mm, so the editor is given 100 / 25.4 = 3.937 in; the 2 in
  // entered next are stored as 2 × 25.4 = 50.8 mm.
  EXPECT_NEAR(shown, 100 / 25.4f, 1e-5);
  size->FloatValueFieldEditResult(2);
  EXPECT_NEAR(Box->GetFloatValue("sizex", true), 50.8f, 1e-4);
}

TEST_F(PrimitiveTreeRows, TheColourRowPaintsASwatchInsetInTheValueCell) {
  Box->SetIntegerValue("color", 0x0000FF, true);
  auto row = CreateQGPrimitiveTreeObject(Item("color"));
  QImage cell(100, 20, QImage::Format_RGB32);
  // A white cell lets the checks at x = 3 and x = 90 show that the row leaves the space on both
  // sides of the swatch as it was.
  cell.fill(Qt::white);
  {
    // The block ends the painter before the pixels of the image are read.
    QPainter painter(&cell);
    row->PaintValue(painter, QRect(0, 0, 100, 20));
  }
  EXPECT_EQ(cell.pixelColor(40, 10), QColor(255, 0, 0));  // 0x00BBGGRR: red
  EXPECT_EQ(cell.pixelColor(5, 2), QColor(Qt::black));     // the outline
  EXPECT_EQ(cell.pixelColor(3, 10), QColor(Qt::white));    // left of the inset
  EXPECT_EQ(cell.pixelColor(90, 10), QColor(Qt::white));   // right of it
}

TEST_F(PrimitiveTreeRows, RowsTakeTheIndexOfTheirIconOrNone) {
  TQGPrimitive_TreeObjectHandler rows;
  rows.Add(CreateQGPrimitiveTreeObject(Item("sizex")));
  Item("name")->IconName = "no_such_picture";
  rows.Add(CreateQGPrimitiveTreeObject(Item("name")));
  Item("color")->IconName.clear();
  rows.Add(CreateQGPrimitiveTreeObject(Item("color")));
  TModuleIconList icons;
  rows.AssignIcons(icons);
  EXPECT_EQ(rows.Get(0)->GetIconIndex(), icons.IndexOf("option_length"));
  // The comparison above would also hold if the list lacked the picture and both sides were -1;
  // this rules that out.
  EXPECT_GE(rows.Get(0)->GetIconIndex(), 0);
  EXPECT_EQ(rows.Get(1)->GetIconIndex(), -1);
  EXPECT_EQ(rows.Get(2)->GetIconIndex(), -1);
}

TEST(PrimitiveFonts, TheKernelRecordAndQtsFontCarryFaceStyleAndSize) {
  TQGPrimitive_FontDescription description;
  description.FaceName = "Arial";
  description.Style = QGPrimitive_FontBold | QGPrimitive_FontStrikeOut;
  const QFont font = QGPrimitiveFontToQFont(description, 10);
  // QFont::family gives the family that was asked for, not the one the system matched, so Arial
  // need not be installed.
  EXPECT_EQ(font.family(), "Arial");
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.strikeOut());
  EXPECT_FALSE(font.underline());
  EXPECT_FALSE(font.italic());
  EXPECT_EQ(font.pointSize(), 10);
  TQGPrimitive_FontDescription back;
  int32_t size = 0;
  // For the way back one style is kept, one added and one dropped: strike-out stays, underline
  // comes and bold goes.
  QFont underlined = font;
  underlined.setUnderline(true);
  underlined.setBold(false);
  QFontToQGPrimitiveFont(underlined, back, size);
  EXPECT_EQ(back.FaceName, "Arial");
  EXPECT_EQ(back.Style, QGPrimitive_FontUnderline | QGPrimitive_FontStrikeOut);
  EXPECT_EQ(size, 10);
}

namespace {

// A primitive with an integer, a folder and a file setting, which the box has not.
class TGadget : public TQGPrimitive_Entity {
public:
  explicit TGadget(TQGPrimitive_Handler* owner)
      : TQGPrimitive_Entity(owner, "gadget", "QGPRIMITIVE_TAB_BASIC", "QGPRIMITIVE_BOX_CAPTION",
                            "QGPRIMITIVE_BOX_DESCRIPTION", 0) {
    // The default is 5 and the range 0 to 100; the test enters 150 and expects the upper limit.
    AddSetting<TQGPrimitive_EntitySetting_Integer>("count", 5, 0, 100)
        ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_COUNT");
    AddSetting<TQGPrimitive_EntitySetting_Path>("folder", "/tmp", false)
        ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_NAME");
    auto* file = AddSetting<TQGPrimitive_EntitySetting_File>("source", "", false);
    // Names and patterns alternate between the bars, and semicolons part the patterns of one
    // filter: "Parts|*.stl;*.obj" is expected in the dialog as "Parts (*.stl *.obj)".
    file->SetFilter("Parts|*.stl;*.obj|Projects|*.morlproject|all files|*.*");
    // Counted from 1: index 2 is the Projects filter, the one the test expects to find selected.
    file->SetFilterIndex(2);
    file->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_NAME");
  }
};

// Answers the next file dialog: chooses the file, or cancels when it is empty; the filters the
// dialog offered and the one it had selected are kept.
class TFileDialogAnswer {
public:
  explicit TFileDialogAnswer(std::string file) : File(std::move(file)) {
    // A modal dialog blocks its caller in an event loop of its own, so the answer has to come from
    // a timer running in that loop. The timer is a member, so the connection ends with the object
    // the lambda points to.
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // No file dialog is up yet: the timer keeps running and looks again 20 ms later.
      if (dialog == nullptr) return;
      // One object answers one dialog; stopped here, the timer cannot fire again while this dialog
      // closes.
      Timer.stop();
      // Read before the dialog is closed, as the caller may destroy it right after.
      Filters = dialog->nameFilters();
      Selected = dialog->selectedNameFilter();
      if (File.empty()) {
        dialog->reject();
        return;
      }
      // Typed as a user types it: the dialog's list of the folder fills in later.
      dialog->selectFile(QString::fromStdString(File));
      if (auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit"))
        typed->setText(QString::fromStdString(File));
      // QFileDialog makes accept() protected, so it is called by its name as a slot; the dialog's
      // own override still runs.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    Timer.start(20);
  }
  QStringList Filters;
  QString Selected;

private:
  std::string File;
  QTimer Timer;
};

}  // namespace

TEST_F(PrimitiveTreeRows, IntegerFolderAndFileRowsEditTheirSettings) {
  int meshCalls = 0;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("qg_primitives_update_mesh", [&] { ++meshCalls; }),
      "test");
  // The registry takes the gadget over and the test keeps a plain pointer, which holds only as
  // long as Registry does.
  TQGPrimitive_Entity* gadget = Registry.Register(std::make_unique<TGadget>(&Registry));
  auto count = CreateQGPrimitiveTreeObject(gadget->GetDisplayItem("count", true));
  EXPECT_EQ(count->GetEditorKind(), TSettingEditorKind::IntValue);
  int32_t value = -1;
  TSettingIntNotify notify;
  count->IniIntValueFieldEdit(notify, value);
  EXPECT_EQ(value, 5);
  // Entering the number already set asks for no mesh, unlike a folder typed again further down.
  count->IntValueFieldEditResult(5);
  EXPECT_EQ(meshCalls, 0);
  count->IntValueFieldEditResult(150);  // the setting clamps it
  EXPECT_EQ(gadget->GetIntegerValue("count", true), 100);
  EXPECT_EQ(meshCalls, 1);
  EXPECT_TRUE(gadget->Changed);

  auto folder = CreateQGPrimitiveTreeObject(gadget->GetDisplayItem("folder", true));
  EXPECT_EQ(folder->GetEditorKind(), TSettingEditorKind::PathEdit);
  std::string text;
  folder->IniPathEditFieldEdit(text);
  EXPECT_EQ(text, "/tmp");
  // Typed: taken; the same text still counts as an edit.
  folder->PathEditFieldEditResult("/tmp", false);
  EXPECT_EQ(meshCalls, 2);
  folder->PathEditFieldEditResult("/var", false);
  // The folder is not a text setting: GetTextValue gives an empty string for it, so its value is
  // read through GetPathSetting.
  EXPECT_EQ(gadget->GetTextValue("folder", false), "");
  EXPECT_EQ(gadget->GetPathSetting("folder", true)->Value, "/var");
  {
    // Browsing and cancelling keeps the folder.
    TFileDialogAnswer cancel("");
    folder->PathEditFieldEditResult("/var", true);
    EXPECT_EQ(gadget->GetPathSetting("folder", true)->Value, "/var");
  }
  // From 2, the typed "/var" adds one call and the cancelled browse another: browsing counts as an
  // edit even when the folder stays.
  EXPECT_EQ(meshCalls, 4);

  TScratchFolder scratch;
  const std::string part = scratch.File("part.stl");
  { std::ofstream(part) << "solid part\nendsolid part\n"; }
  auto source = CreateQGPrimitiveTreeObject(gadget->GetDisplayItem("source", true));
  EXPECT_EQ(source->GetEditorKind(), TSettingEditorKind::PathEdit);
  source->IniPathEditFieldEdit(text);
  EXPECT_EQ(text, "");
  // Made before the edit, because PathEditFieldEditResult returns only after its dialog has been
  // closed.
  TFileDialogAnswer choose(part);
  source->PathEditFieldEditResult(scratch.GetPath(), true);
  EXPECT_EQ(gadget->GetFileSetting("source", true)->Value, part);
  EXPECT_EQ(choose.Filters, (QStringList{"Parts (*.stl *.obj)", "Projects (*.morlproject)",
                                         "all files (*.*)"}));
  EXPECT_EQ(choose.Selected, "Projects (*.morlproject)");
  EXPECT_EQ(meshCalls, 5);
}
