#include "primitives/ui/QGPrimitives_TreeHandler.h"

#include "foundation/QMS_ModuleEvents.h"
#include "foundation/UnitsAndShell.h"
#include "primitives/QGPrimitive_DisplayItems.h"
#include "primitives/QGPrimitive_Handler.h"
#include "shell/ModuleIconList.h"
#include "tests/common/ProcessSettings.h"
#include "tests/primitives/PrimitiveTestSupport.h"
#include "tests/shell/WidgetApplication.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

class PrimitiveTreeRows : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    LoadEnglish();
    SetLengthUnit(1);
    Box = Registry.Find("box");
    ASSERT_NE(Box, nullptr);
    Box->LoadDefaults();
  }
  void TearDown() override {
    SetLengthUnit(1);
    ModuleEventHandler().Clear();
  }
  TQGPrimitive_EntityDisplayItem* Item(const std::string& name) {
    return Box->GetDisplayItem(name, true);
  }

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
  EXPECT_EQ(QGPrimitiveValueText(*size), "0.49213 in");
  {
    // Text forms are the same whatever the user's locale.
    TScopedLocale german("de_DE.UTF-8");
    EXPECT_EQ(QGPrimitiveValueText(*size), "0.49213 in");
  }
  SetLengthUnit(1);
  size->Settings.Decimals = 3;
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
  int32_t index = -1;
  TSettingSelectNotify notify;
  type->InitDropDownEdit(entries, index, notify);
  EXPECT_EQ(entries, (std::vector<std::string>{"Solid", "Hollow", "Hole in X-Direction",
                                               "hole in Y-Direction", "hole in Z-Direction"}));
  EXPECT_EQ(index, 0);
  Box->Changed = false;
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
  EXPECT_NEAR(shown, 100 / 25.4f, 1e-5);
  size->FloatValueFieldEditResult(2);
  EXPECT_NEAR(Box->GetFloatValue("sizex", true), 50.8f, 1e-4);
}

TEST_F(PrimitiveTreeRows, TheColourRowPaintsASwatchInsetInTheValueCell) {
  Box->SetIntegerValue("color", 0x0000FF, true);
  auto row = CreateQGPrimitiveTreeObject(Item("color"));
  QImage cell(100, 20, QImage::Format_RGB32);
  cell.fill(Qt::white);
  {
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
  EXPECT_GE(rows.Get(0)->GetIconIndex(), 0);
  EXPECT_EQ(rows.Get(1)->GetIconIndex(), -1);
  EXPECT_EQ(rows.Get(2)->GetIconIndex(), -1);
}

TEST(PrimitiveFonts, TheKernelRecordAndQtsFontCarryFaceStyleAndSize) {
  TQGPrimitive_FontDescription description;
  description.FaceName = "Arial";
  description.Style = QGPrimitive_FontBold | QGPrimitive_FontStrikeOut;
  const QFont font = QGPrimitiveFontToQFont(description, 10);
  EXPECT_EQ(font.family(), "Arial");
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.strikeOut());
  EXPECT_FALSE(font.underline());
  EXPECT_FALSE(font.italic());
  EXPECT_EQ(font.pointSize(), 10);
  TQGPrimitive_FontDescription back;
  int32_t size = 0;
  QFont underlined = font;
  underlined.setUnderline(true);
  underlined.setBold(false);
  QFontToQGPrimitiveFont(underlined, back, size);
  EXPECT_EQ(back.FaceName, "Arial");
  EXPECT_EQ(back.Style, QGPrimitive_FontUnderline | QGPrimitive_FontStrikeOut);
  EXPECT_EQ(size, 10);
}
