// The rows of a primitive's property tree, the shared computed rows and the base editors.
#include "primitives/QGPrimitive_Box.h"
#include "primitives/QGPrimitive_DisplayItems.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_Shared.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Each test starts with a new handler and a bare entity bound to it. Tests register settings on
// the entity, let each setting make its row through CreateDisplayItem, and then compare what the
// row shows with what the setting holds. The handler is declared before the entity because members
// are constructed in that order and the entity takes the handler's address. SetUp loads the
// English texts since captions and unit texts are compared as literals.
class PrimitiveDisplayItems : public ::testing::Test {
protected:
  void SetUp() override { LoadEnglish(); }
  TQGPrimitive_Handler Registry;
  TQGPrimitive_Entity Entity{&Registry, "test", "QGPRIMITIVE_TAB_BASIC", "QGPRIMITIVE_BOX_CAPTION",
                             "QGPRIMITIVE_BOX_DESCRIPTION", 0};
};

TEST_F(PrimitiveDisplayItems, FloatRowsShowTheirDecimals) {
  // After the name come the value 2.5, the limits 0 and 10 and the number of decimals. The 3 must
  // surface in three places on the row: the value text, the printf format and the display
  // settings.
  auto* setting = Entity.AddSetting<TQGPrimitive_EntitySetting_Float>("f", 2.5f, 0, 10, 3);
  // The cast is unchecked. It holds because a float setting makes a float row, which the kind 4
  // below confirms.
  auto* row = static_cast<TQGPrimitive_EntityDisplayItem_Float*>(
      setting->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_SIZEX"));
  EXPECT_EQ(row->GetValueText(), "2.500");
  EXPECT_EQ(row->Format, "%.3f");
  EXPECT_EQ(row->GetDisplaySettings().Decimals, 3);
  EXPECT_EQ(row->GetKind(), 4);
  // The row passes the write to its setting and keeps no value of its own: 12 is cut to the upper
  // limit 10 there, and the row's text then reads "10.000".
  row->SetValue(12.0f);
  EXPECT_EQ(setting->Value, 10.0f) << "through the setting's clamp";
  EXPECT_EQ(row->GetValueText(), "10.000");
  EXPECT_EQ(row->GetCaption(), "Length");
  // The row is registered under the setting's name "f", and the lookup hands back the very same
  // object, not a copy.
  EXPECT_EQ(Entity.GetFloatDisplayItem("f", true), row);
}

TEST_F(PrimitiveDisplayItems, UnitKindsAndKeys) {
  auto* text = Entity.AddSetting<TQGPrimitive_EntitySetting_Text>("t", "x", true)
                   ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_NAME");
  auto* integer = Entity.AddSetting<TQGPrimitive_EntitySetting_Integer>("i", 5, 0, 10)
                      ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_EDGES");
  auto* real = Entity.AddSetting<TQGPrimitive_EntitySetting_Float>("f", 5, 0, 10, 2)
                   ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_RADIUS");
  EXPECT_EQ(text->GetValueText(), "x");
  EXPECT_EQ(integer->GetValueText(), "5");
  EXPECT_EQ(integer->GetDisplaySettings().UnitKind, QGPrimitive_UnitNone);

  // A text row ends at unit kind 5 whatever it is asked for: 1 here, and 4 in the record copied
  // further down. The float and integer rows take the kind they are given.
  text->SetUnitKind(1);
  EXPECT_EQ(text->Settings.UnitKind, 5);
  real->SetUnitKind(1);
  EXPECT_EQ(real->Settings.UnitKind, 1);
  integer->SetUnitKind(4);
  EXPECT_EQ(integer->Settings.UnitKind, 4);
  // SetUnitKey is judged against the kind in force, so the kind has to be set first. Under kinds 4
  // and 3 the new key is stored.
  integer->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
  EXPECT_EQ(integer->Settings.UnitKey, "QGPRIMITIVE_DISPLAYITEM_COUNT");
  EXPECT_EQ(integer->GetUnitText(), "#");
  integer->SetUnitKind(3);
  integer->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_DEGREE");
  EXPECT_EQ(integer->Settings.UnitKey, "QGPRIMITIVE_DISPLAYITEM_DEGREE");
  integer->SetUnitKind(7);
  integer->SetUnitKey("OTHER");
  EXPECT_EQ(integer->Settings.UnitKey, "QGPRIMITIVE_DISPLAYITEM_DEGREE") << "kind 7 leaves it";
  // Each round first stores a key under kind 4, so the empty string at the end proves the key was
  // dropped and not merely never set. The check follows both calls and therefore does not tell
  // which of them emptied it.
  for (uint8_t kind : {0, 1, 2, 5}) {
    integer->SetUnitKind(4);
    integer->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
    integer->SetUnitKind(kind);
    integer->SetUnitKey("QGPRIMITIVE_DISPLAYITEM_COUNT");
    EXPECT_EQ(integer->Settings.UnitKey, "") << int(kind);
  }

  // The record is copied whole, with the unit rules applied.
  TQGPrimitive_EntityDisplayItem_Settings settings;
  // The flags and the decimals here are the opposite of, or differ from, a fresh row's defaults
  // (visible, disabled, expanded, marking changes, 5 decimals), so a field left out of the copy
  // would be noticed.
  settings.Visible = false;
  settings.Enabled = true;
  settings.Expanded = false;
  settings.MarksChanged = false;
  settings.FontStyle = QGPrimitive_FontItalic;
  settings.UnitKind = 4;
  settings.UnitKey = "QGPRIMITIVE_DISPLAYITEM_COUNT";
  settings.Decimals = 7;
  text->SetDisplaySettings(settings);
  const auto copied = text->GetDisplaySettings();
  EXPECT_FALSE(copied.Visible);
  EXPECT_TRUE(copied.Enabled);
  EXPECT_FALSE(copied.Expanded);
  EXPECT_FALSE(copied.MarksChanged);
  EXPECT_EQ(copied.FontStyle, QGPrimitive_FontItalic);
  // The record asked for kind 4 with a key. The text row turns the kind into 5, and kind 5 keeps
  // no key, so both unit fields differ from the record while the rest arrives unchanged.
  EXPECT_EQ(copied.UnitKind, 5);
  EXPECT_EQ(copied.UnitKey, "");
  EXPECT_EQ(copied.Decimals, 7);
}

TEST_F(PrimitiveDisplayItems, RowsHangUnderTheirParentOrTheCaption) {
  // No setting is called "shape", so the group row has nothing to show and its value text stays
  // empty. It serves as a parent for other rows.
  auto* group = Entity.AddDisplayItem<TQGPrimitive_EntityDisplayItem_Group>(
      "shape", "entity", "QGPRIMITIVE_DISPLAYITEM_BASE");
  EXPECT_EQ(group->GetParentName(), "entity");
  EXPECT_EQ(group->GetValueText(), "");
  EXPECT_EQ(group->Settings.FontStyle, QGPrimitive_FontBold);
  // A group row starts out unlike a row made by a setting: enabled, not marking changes and with 0
  // decimals, against disabled, marking and 5 decimals for the integer row below.
  EXPECT_TRUE(group->Settings.Enabled);
  EXPECT_FALSE(group->Settings.MarksChanged);
  EXPECT_EQ(group->Settings.Decimals, 0);
  EXPECT_EQ(group->GetKind(), 1);
  EXPECT_EQ(Entity.GetDisplayItem("entity", true)->GetKind(), 1);
  // The parent "nowhere" does not exist, so the row is hung under the caption row instead of being
  // refused. The parent name then reads "Box", the entity's English caption, whereas the group
  // above, whose parent was found, reports "entity".
  auto* orphan = Entity.AddSetting<TQGPrimitive_EntitySetting_Integer>("i", 1, 0, 9)
                     ->CreateDisplayItem("nowhere", "QGPRIMITIVE_DISPLAYITEM_EDGES");
  EXPECT_EQ(orphan->GetParentName(), "Box");
  // A fresh row has the record's defaults.
  EXPECT_TRUE(orphan->Settings.Visible);
  EXPECT_FALSE(orphan->Settings.Enabled);
  EXPECT_TRUE(orphan->Settings.Expanded);
  EXPECT_TRUE(orphan->Settings.MarksChanged);
  EXPECT_EQ(orphan->Settings.Decimals, 5);
}

TEST_F(PrimitiveDisplayItems, FileAndFontRows) {
  auto* file = static_cast<TQGPrimitive_EntityDisplayItem_File*>(
      Entity.AddSetting<TQGPrimitive_EntitySetting_File>("file", "", false)
          ->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_NAME"));
  // An empty path is shown as a prompt, so the value text cannot be used to tell whether a file
  // has been chosen.
  EXPECT_EQ(file->GetValueText(), "<please select a file>");
  file->SetValue("/tmp/part.stl");
  EXPECT_EQ(file->GetValueText(), "/tmp/part.stl");
  file->SetFilter("STL|*.stl|OBJ|*.obj");
  file->SetFilterIndex(1);
  EXPECT_EQ(file->GetFilter(), "STL|*.stl|OBJ|*.obj");
  EXPECT_EQ(file->GetFilterIndex(), 1);
  file->SetDialogOptions(0x10);
  EXPECT_EQ(file->GetDialogOptions(), 0x10u);

  TQGPrimitive_FontDescription description;
  description.FaceName = "Arial";
  auto* fontSetting = Entity.AddSetting<TQGPrimitive_EntitySetting_Font>("font", description);
  auto* font = static_cast<TQGPrimitive_EntityDisplayItem_Font*>(
      fontSetting->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_NAME"));
  EXPECT_EQ(font->GetValueText(), "Arial|1|0|0|0|0||12") << "size 0 is written as 12";
  TQGPrimitive_Font ten;
  ten.Description.FaceName = "Mono";
  ten.SetSize(10);
  // The font is a local object handed over by address, and the setting takes on its description.
  // The size appears twice in the text: as -13 in the fourth field and as 10 in the last.
  font->SetFont(&ten);
  EXPECT_EQ(font->GetValueText(), "Mono|1|0|-13|0|0||10");
  // A null font is ignored: the setting still holds the face name from the call before.
  font->SetFont(nullptr);
  EXPECT_EQ(fontSetting->Value.Description.FaceName, "Mono");
  font->SetText("Preview");
  EXPECT_EQ(font->GetText(), "Preview");
}

TEST_F(PrimitiveDisplayItems, EachSettingKindMakesTheRowOfItsKind) {
  TQGPrimitive_FontDescription font;
  // Settings are paired with the kind number expected of both the setting and its row. The numbers
  // run from 2 to 8, since 1 belongs to group and caption rows.
  const std::pair<TQGPrimitive_EntitySetting*, int> cases[] = {
      {Entity.AddSetting<TQGPrimitive_EntitySetting_Integer>("i", 1, 0, 9), 2},
      {Entity.AddSetting<TQGPrimitive_EntitySetting_Text>("t", "x", true), 3},
      {Entity.AddSetting<TQGPrimitive_EntitySetting_Float>("f", 1, 0, 9, 1), 4},
      {Entity.AddSetting<TQGPrimitive_EntitySetting_StringList>(
           "l", 0, std::vector<std::string>{"A"}), 5},
      {Entity.AddSetting<TQGPrimitive_EntitySetting_Font>("o", font), 6},
      {Entity.AddSetting<TQGPrimitive_EntitySetting_Path>("p", "", false), 7},
      {Entity.AddSetting<TQGPrimitive_EntitySetting_File>("e", "", false), 8},
  };
  for (const auto& [setting, kind] : cases) {
    SCOPED_TRACE(setting->Name);
    EXPECT_EQ(setting->GetKind(), kind);
    // Creating the row also registers it with the entity under the setting's name, which the
    // lookup at the end of the loop body relies on.
    auto* row = setting->CreateDisplayItem("entity", "X");
    EXPECT_EQ(row->GetKind(), kind);
    EXPECT_EQ(row->Name, setting->Name);
    EXPECT_EQ(Entity.GetDisplayItem(setting->Name, true), row);
  }
  // The typed lookups find the rows made in the loop above, so these checks have to come after it.
  auto* path = Entity.GetPathDisplayItem("p", true);
  path->SetValue("/tmp");
  EXPECT_EQ(path->GetValueText(), "/tmp");
  EXPECT_EQ(Entity.GetTextDisplayItem("t", true)->GetValueText(), "x");
}

TEST_F(PrimitiveDisplayItems, DirectStringListRowsAreTheSettings) {
  TQGPrimitive_Box box(&Registry);
  auto* row = box.GetStringListDisplayItem("boxtype", true);
  EXPECT_EQ(row->GetItemCount(), 5);
  // The row takes its items from the setting and ignores SetItems: the count stays 5 and item 1 is
  // still "Hollow". A row without a setting, as in RowsWithoutASettingAreNeutral, does accept new
  // items.
  row->SetItems({"A", "B"});
  EXPECT_EQ(row->GetItemCount(), 5);
  EXPECT_EQ(row->GetItemText(1), "Hollow");
  // Valid indices run from 0 to 4. An index outside them, such as 17, yields the text of the first
  // item.
  EXPECT_EQ(row->GetItemText(17), "Solid");
  row->SetItemIndex(4);
  EXPECT_EQ(box.GetStringListIndex("boxtype", true), 4);
  // The value text of a list row is the index as a number, not the text of the chosen item.
  EXPECT_EQ(row->GetValueText(), "4");
  EXPECT_TRUE(box.GetDisplayItem("wallthickness", true)->Settings.Visible);
  row->SetItemIndex(0);
  EXPECT_FALSE(box.GetDisplayItem("wallthickness", true)->Settings.Visible)
      << "the box's coupling runs through the row";
}

// Rows of their own, not made by a setting, with and without a setting of their name.
class TTestStringListRow : public TQGPrimitive_EntityDisplayItem_StringList {
public:
  using TQGPrimitive_EntityDisplayItem_StringList::TQGPrimitive_EntityDisplayItem_StringList;
  int32_t GetItemIndex() const override { return Index; }
  void SetItemIndex(int32_t index) override { Index = index; }
  int32_t Index = 0;
};

TEST_F(PrimitiveDisplayItems, RowsWithoutASettingAreNeutral) {
  auto* own = Entity.AddDisplayItem<TTestStringListRow>("list", "entity", "X");
  EXPECT_EQ(own->GetItemCount(), 0);
  // With no items there is no first one to fall back to, so the text is empty.
  EXPECT_EQ(own->GetItemText(0), "");
  // The items are given as text keys and read back translated: the second key comes out as
  // "Hollow".
  own->SetItems({"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW"});
  EXPECT_EQ(own->GetItemCount(), 2);
  EXPECT_EQ(own->GetItemText(1), "Hollow");
  EXPECT_EQ(own->GetItemText(2), "Solid");
  EXPECT_EQ(own->GetItemText(-1), "Solid");
  // A valid index comes back unchanged and one past the end becomes 0. This is the same fallback
  // that makes items 2 and -1 read "Solid" above.
  EXPECT_EQ(own->ValidateIndex(1), 1);
  EXPECT_EQ(own->ValidateIndex(2), 0);

  // "color" is an integer setting: a float row of that name binds nothing.
  TQGPrimitive_EntityDisplayItem_Float_Direct unbound(&Entity, "color", "entity", "X", 2);
  EXPECT_EQ(unbound.Setting, nullptr);
  // An unbound row reads as 0, printed with its own 2 decimals. The write of 3 goes nowhere, and
  // the integer setting that shares the name keeps its 0.
  EXPECT_EQ(unbound.GetValueText(), "0.00");
  unbound.SetValue(3.0f);
  EXPECT_EQ(Entity.GetIntegerValue("color", true), 0);
  TQGPrimitive_EntityDisplayItem_StringList_Direct list(&Entity, "color", "entity", "X");
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(list.GetItemIndex(), 0);
  EXPECT_EQ(list.GetItemText(0), "");
  TQGPrimitive_EntityDisplayItem_File_Direct file(&Entity, "color", "entity", "X");
  EXPECT_EQ(file.GetFilter(), "");
  EXPECT_EQ(file.GetFilterIndex(), 0);
  EXPECT_EQ(file.GetDialogOptions(), 0u);
  TQGPrimitive_EntityDisplayItem_Font_Direct font(&Entity, "color", "entity", "X");
  // Callers must expect a null font here, since an unbound row has no font to offer.
  EXPECT_EQ(font.GetFont(), nullptr);
  EXPECT_EQ(font.GetValueText(), "");

  // The binding is made once: a setting registered later is not picked up.
  TQGPrimitive_EntityDisplayItem_Integer_Direct early(&Entity, "later", "entity", "X");
  Entity.AddSetting<TQGPrimitive_EntitySetting_Integer>("later", 4, 0, 9);
  // The setting holds 4 by now, but the row looked for it while being constructed, found none and
  // goes on reading 0.
  EXPECT_EQ(early.GetValue(), 0);
}

TEST_F(PrimitiveDisplayItems, SharedRows) {
  TQGPrimitive_Box box(&Registry);
  auto* triangles = box.GetIntegerDisplayItem("triangles", true);
  // No mesh has been built yet, so the count is 0. It becomes 48 further down, once BuildMesh has
  // run on the same box.
  EXPECT_EQ(triangles->GetValue(), 0);
  EXPECT_FALSE(triangles->Settings.Enabled);
  EXPECT_EQ(triangles->Settings.UnitKind, 4);
  EXPECT_EQ(triangles->GetUnitText(), "#");
  triangles->SetValue(99);
  EXPECT_EQ(triangles->GetValue(), 0);
  // The concrete type is needed to reach SetEditable. Even an explicit request leaves the row
  // read-only, because the count is a result of the mesh and not an input.
  auto* editable = static_cast<TQGPrimitive_EDII_Triangles*>(triangles);
  editable->SetEditable(true);
  EXPECT_FALSE(editable->IsEditable());
  TQGM_BasicMesh mesh;
  box.BuildMesh(mesh);
  EXPECT_EQ(triangles->GetValueText(), "48");

  struct Case {
    bool volume;
    float current, target, factor;
  };
  // The factor scales lengths, so it is the cube root of the ratio for a volume and the square
  // root for an area: 8000 / 1000 = 8 gives 2, 400 / 100 = 4 also gives 2, and 27 / 1 gives 3.
  const Case cases[] = {
      {true, 1000, 8000, 2.0f}, {false, 100, 400, 2.0f}, {true, 8000, 1000, 0.5f},
      {false, 400, 100, 0.5f},  {true, 1, 27, 3.0f},
  };
  auto* volume = static_cast<TQGPrimitive_EDIF_Volume*>(box.GetFloatDisplayItem("volume", true));
  auto* surface =
      static_cast<TQGPrimitive_EDIF_Surface*>(box.GetFloatDisplayItem("surface", true));
  for (const Case& c : cases) {
    const float factor = c.volume ? volume->ScaleFactor(c.current, c.target)
                                  : surface->ScaleFactor(c.current, c.target);
    EXPECT_FLOAT_EQ(factor, c.factor) << c.current << " -> " << c.target;
  }
  // ScaleFactor only calculates and leaves the box as it was. With sides of 100 the volume is 100
  // * 100 * 100 = 1000000 and the surface 6 * 100 * 100 = 60000.
  EXPECT_EQ(volume->GetValueText(), "1000000.000");
  EXPECT_EQ(surface->GetValueText(), "60000.000");
  EXPECT_EQ(volume->Settings.UnitKind, QGPrimitive_UnitVolume);
  EXPECT_EQ(surface->Settings.UnitKind, QGPrimitive_UnitArea);
}

TEST_F(PrimitiveDisplayItems, TriangleLengthReportsItsComputedLimitAtOnce) {
  TQGPrimitive_Box box(&Registry);
  auto* length = box.GetFloatSetting("trianglelength", true);
  // Asked for 10000, the upper limit is the longest side from the start.
  EXPECT_EQ(length->Max, 100.0f);
  EXPECT_EQ(length->Min, 0.001f);
}

TEST_F(PrimitiveDisplayItems, BaseEditorsHandleNothing) {
  TQGPrimitive_3DEditor editor("mover");
  // The base editor returns the menu name it was offered, whatever the two numbers are.
  EXPECT_EQ(editor.GetPopupMenuName(1, "qgprimitive_pm", 2), "qgprimitive_pm");
  EXPECT_EQ(editor.SaveValue(), "");
  const TQGPrimitive_MouseEvent event;
  EXPECT_FALSE(editor.MouseDown(event));
  EXPECT_FALSE(editor.MouseMove(event));
  EXPECT_FALSE(editor.MouseUp(event));
  EXPECT_FALSE(editor.MouseWheel(event));
  // Filled with ones so that the zeros afterwards prove GetBounds wrote all four components of
  // both arrays.
  float minimum[4] = {1, 1, 1, 1};
  float maximum[4] = {1, 1, 1, 1};
  editor.GetBounds(minimum, maximum);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(minimum[i], 0.0f);
    EXPECT_EQ(maximum[i], 0.0f);
  }
}

}  // namespace
