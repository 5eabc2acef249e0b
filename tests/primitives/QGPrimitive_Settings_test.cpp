// Settings, entity and registry of the parametric primitives.
#include "primitives/QGPrimitive_Box.h"
#include "primitives/QGPrimitive_Entity.h"
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/QGPrimitive_Settings.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/primitives/PrimitiveTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>

namespace {

// Exercises the settings on their own, then the entity that looks them up by name, and last the
// registry and the saved defaults. Values arrive as numbers or as text, are clamped, replaced by
// the default or refused, and go back out as text, which is also the form in which they are
// stored. A bare entity serves as owner for settings made directly, while the lookup and saving
// tests use the box. Failures are compared by their full message.
class PrimitiveSettings : public ::testing::Test {
protected:
  void SetUp() override { LoadEnglish(); }
  // Has to stay above the entity, which takes the registry's address when it is constructed.
  TQGPrimitive_Handler Registry;
  TQGPrimitive_Entity Entity{&Registry, "test", "QGPRIMITIVE_TAB_BASIC", "QGPRIMITIVE_BOX_CAPTION",
                             "QGPRIMITIVE_BOX_DESCRIPTION", 0x123456};
};

// Turns a missing exception into a text of its own, so a case that fails to throw shows up as a
// plain mismatch. Exceptions of other types pass through and fail the test through the framework.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EKorvane& error) {
    return error.what();
  }
  return "(no error)";
}

TEST_F(PrimitiveSettings, IntegerLimitsAndDefault) {
  // The arguments are default, minimum and maximum, so this default of 50 lies outside 0 to 10 on
  // purpose.
  TQGPrimitive_EntitySetting_Integer setting(&Entity, "n", 50, 0, 10);
  // Constructors store the default unclamped.
  EXPECT_EQ(setting.Value, 50);
  EXPECT_EQ(setting.GetValueText(), "50");
  // Asking for the value already held still clamps it: 50 becomes 10.
  setting.SetValue(50);
  EXPECT_EQ(setting.Value, 10);
  setting.SetValue(-4);
  EXPECT_EQ(setting.Value, 0);
  setting.SetValue(7);
  // Text that is no number falls back to the default, which is still the unclamped 50 and passes
  // through the limits on its way in.
  setting.SetValueFromText("abc");
  EXPECT_EQ(setting.Value, 10) << "the clamped default";
  setting.SetValueFromText("3");
  EXPECT_EQ(setting.Value, 3);
  // Unlike the constructor, setting a default later does clamp it, here from -9 to the minimum 0.
  setting.SetDefaultFromText("-9");
  EXPECT_EQ(setting.Default, 0);

  // Crossed limits: both tests look at the value asked for, the upper one wins.
  TQGPrimitive_EntitySetting_Integer crossed(&Entity, "c", 0, 10, 5);
  // With minimum 10 and maximum 5, 7 breaks both limits and gets the upper one. 3 is only below
  // the minimum and becomes 10, although that is above the maximum, because the result is not
  // tested again.
  EXPECT_EQ(crossed.Clamp(7), 5);
  EXPECT_EQ(crossed.Clamp(3), 10);
  EXPECT_EQ(crossed.Clamp(12), 5);
}

// A limit on the wrong side of the current value is refused, so a caller that wants a tighter
// range has to move the value first. A default lying on the limit, not just past it, is replaced
// by the current value.
TEST_F(PrimitiveSettings, MovingALimitMovesTheDefaultOnlyBeyondIt) {
  struct Case {
    const char* what;
    bool max;
    int32_t limit;
    int32_t value, defaultValue;
    int32_t wantLimit, wantDefault;
  };
  // In the two cases labelled nothing only the limit stays put. The default still changes: a
  // refused maximum of 5 takes it from 30 to the value 8, and a refused minimum of 9 takes it from
  // 0 to 8.
  const Case cases[] = {
      {"max below the value: nothing", true, 5, 8, 30, 30, 8},
      {"max 20, default 20: default becomes the value", true, 20, 8, 20, 20, 8},
      {"max 20, default below: kept", true, 20, 8, 19, 20, 19},
      {"max equal to the value is taken", true, 8, 8, 4, 8, 4},
      {"min above the value: nothing", false, 9, 8, 0, 0, 8},
      {"min 3, default 3: default becomes the value", false, 3, 8, 3, 3, 8},
      {"min 3, default above: kept", false, 3, 8, 4, 3, 4},
      {"min equal to the value is taken", false, 8, 8, 12, 8, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQGPrimitive_EntitySetting_Integer integer(&Entity, "i", c.defaultValue, 0, 30);
    // Written straight into the field, so the value can differ from the default without passing
    // through SetValue.
    integer.Value = c.value;
    TQGPrimitive_EntitySetting_Float real(&Entity, "f", float(c.defaultValue), 0, 30, 3);
    real.Value = float(c.value);
    // Integer and float settings go through the same table, so a change to the limit rules has to
    // be made in both.
    if (c.max) {
      integer.SetMax(c.limit);
      real.SetMax(float(c.limit));
      EXPECT_EQ(integer.Max, c.wantLimit);
      EXPECT_EQ(real.Max, float(c.wantLimit));
    } else {
      integer.SetMin(c.limit);
      real.SetMin(float(c.limit));
      EXPECT_EQ(integer.Min, c.wantLimit);
      EXPECT_EQ(real.Min, float(c.wantLimit));
    }
    EXPECT_EQ(integer.Default, c.wantDefault);
    EXPECT_EQ(real.Default, float(c.wantDefault));
  }
}

TEST_F(PrimitiveSettings, FloatTextIsLocaleFree) {
  TQGPrimitive_EntitySetting_Float setting(&Entity, "f", 100.0f, 0.001f, 10000.0f, 3);
  // The last constructor argument is the number of decimals and ends up in the format string.
  EXPECT_EQ(setting.Format, "%.3f");
  EXPECT_EQ(setting.GetValueText(), "100.000");
  // A comma is read as a decimal point as well, so 1,5 does not end at 1.
  setting.SetValueFromText("1,5");
  EXPECT_EQ(setting.Value, 1.5f);
  setting.SetValueFromText("2.25");
  EXPECT_EQ(setting.Value, 2.25f);
  setting.SetValueFromText("zwei");
  EXPECT_EQ(setting.Value, 100.0f) << "the default";
  // Zero is a valid number, so it is clamped to the minimum and not replaced by the default as
  // unreadable text is.
  setting.SetValueFromText("0");
  EXPECT_EQ(setting.Value, 0.001f);
  setting.SetValueFromText("99999");
  EXPECT_EQ(setting.Value, 10000.0f);
  setting.SetValue(100.0f);
  {
    // The locale is in force only to the end of this block, so the tests that follow run under the
    // previous one.
    const TScopedLocale german("de_DE.UTF-8");
    // A null locale name only asks for the current one. A machine without the German locale fails
    // here just when CI is set; elsewhere the checks below still run, under whatever locale is
    // active.
    if (std::setlocale(LC_NUMERIC, nullptr) != std::string("de_DE.UTF-8") && std::getenv("CI"))
      ADD_FAILURE() << "the locale de_DE.UTF-8 is missing (tools/deps.sh)";
    // Plain printf formatting would write 100,000 under this locale.
    EXPECT_EQ(setting.GetValueText(), "100.000");
    EXPECT_EQ(setting.GetDefaultText(), "100.000");
    // A parser that follows the locale would stop at the point and return 12.
    setting.SetValueFromText("12.5");
    EXPECT_EQ(setting.Value, 12.5f);
  }
}

TEST_F(PrimitiveSettings, TextKeepsItsDefaultWhenEmptyIsNotAllowed) {
  TQGPrimitive_EntitySetting_Text strict(&Entity, "t", "Box", false);
  strict.SetValue("");
  EXPECT_EQ(strict.Value, "Box");
  strict.SetValueFromText("Lid");
  EXPECT_EQ(strict.Value, "Lid");
  TQGPrimitive_EntitySetting_Text loose(&Entity, "t", "Box", true);
  // The last constructor argument decides: the same empty text that the strict setting turned down
  // is stored here.
  loose.SetValue("");
  EXPECT_EQ(loose.Value, "");
}

TEST_F(PrimitiveSettings, StringListSelectsByIndexOrKey) {
  TQGPrimitive_Box box(&Registry);
  auto* type = box.GetStringListSetting("boxtype", true);
  struct Case {
    const char* text;
    int32_t before;
    int32_t want;
  };
  // The text is tried as a key and as an index from 0 to 4. Whatever fits neither selects the
  // default, index 0. Those cases start at 2, which shows that the old selection is not kept. The
  // caption Hollow counts as unknown because only keys are compared.
  const Case cases[] = {
      {"QGPRIMITIVE_DISPLAYITEM_HOLLOW", 0, 1},
      {"QGPRIMITIVE_DISPLAYITEM_HOLE_Z_DIRECTION", 0, 4},
      {"3", 0, 3},
      {"7", 2, 0},
      {"-3", 2, 0},
      {"Hollow", 2, 0},
      {"4", 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    type->SetItemIndex(c.before);
    type->SetValueFromText(c.text);
    EXPECT_EQ(type->GetItemIndex(), c.want);
  }
  EXPECT_EQ(type->GetItemKey(1), "QGPRIMITIVE_DISPLAYITEM_HOLLOW");
  // An index past the end yields the key of the default entry, not an error.
  EXPECT_EQ(type->GetItemKey(9), "QGPRIMITIVE_DISPLAYITEM_SOLID");

  // The highest index of a key that appears twice.
  TQGPrimitive_EntitySetting_StringList twice(&Entity, "l", 0, {"A", "B", "A", "C"});
  EXPECT_EQ(twice.IndexOfItem("A"), 2);
  // Keys are compared with their case, and -1 reports that none matched.
  EXPECT_EQ(twice.IndexOfItem("a"), -1);
  int changes = 0;
  twice.OnChange = [&](TQGPrimitive_EntitySetting_StringList&) { ++changes; };
  twice.SetItemIndex(1);
  // An index out of range still counts as a change: it selects the default 0 and runs the handler,
  // hence two calls.
  twice.SetItemIndex(-1);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(twice.GetItemIndex(), 0);
  twice.SetDefaultFromText("C");
  EXPECT_EQ(twice.DefaultIndex, 3);
  // The default may be given as a key but is written as its index, so stored text depends on the
  // order of the list. Inserting an entry in the middle would shift what saved defaults select.
  EXPECT_EQ(twice.GetDefaultText(), "3");
  // "0" is an index, not a key.
  twice.SetItemIndex(2);
  // The list starts at 2 here so that arriving at 0 shows a real selection.
  twice.SetValueFromText("0");
  EXPECT_EQ(twice.GetItemIndex(), 0);
}

TEST_F(PrimitiveSettings, FileFilterNeedsAnOddNumberOfSeparators) {
  TQGPrimitive_EntitySetting_File named(&Entity, "f", "part.stl", false);
  EXPECT_EQ(named.Value, "part.stl");
  EXPECT_EQ(named.Default, "part.stl");
  EXPECT_EQ(named.GetDefaultText(), "part.stl");
  TQGPrimitive_EntitySetting_File file(&Entity, "f", "", false);
  EXPECT_EQ(file.GetFilter(), "all files|*.*");
  EXPECT_EQ(file.FilterCount, 1);
  EXPECT_EQ(file.GetDialogOptions(), 0u);
  // Labels and masks come in pairs, so n filters hold 2n - 1 separators. Two separators leave a
  // label without a mask, and the whole text is refused.
  file.SetFilter("a|*.a|b");
  EXPECT_EQ(file.GetFilter(), "all files|*.*") << "two separators change nothing";
  file.SetFilter("STL|*.stl|OBJ|*.obj");
  // Three separators make (3 + 1) / 2 = 2 filters.
  EXPECT_EQ(file.FilterCount, 2);
  file.SetFilterIndex(1);
  EXPECT_EQ(file.GetFilterIndex(), 1);
  file.SetFilterIndex(2);
  EXPECT_EQ(file.GetFilterIndex(), 1);
  file.SetFilterIndex(0);
  EXPECT_EQ(file.GetFilterIndex(), 1);
  file.SetDialogOptions(0x4);
  EXPECT_EQ(file.GetDialogOptions(), 0x4u);
}

TEST_F(PrimitiveSettings, PathAndFileMustExistWhenAsked) {
  TScratchFolder folder;
  const std::string existing = folder.GetPath() + "/part.stl";
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before a setting looks for it.
  std::ofstream(existing) << "solid";
  TQGPrimitive_EntitySetting_File file(&Entity, "f", existing, true);
  // A file that must exist carries these option bits from the start, and clearing the options
  // cannot remove them. Without that demand the options start at 0 and are taken as given.
  EXPECT_EQ(file.GetDialogOptions(), 0x300u);
  file.SetDialogOptions(0);
  EXPECT_EQ(file.GetDialogOptions(), 0x300u);
  // A path that fails the check leaves the setting as it was and raises nothing. Only the
  // constructors further down throw, since they have no earlier value to keep.
  file.SetValue(folder.GetPath() + "/missing.stl");
  EXPECT_EQ(file.Value, existing);
  file.SetValue(folder.GetPath());
  EXPECT_EQ(file.Value, existing) << "a folder is no file";

  TQGPrimitive_EntitySetting_Path path(&Entity, "p", folder.GetPath(), true);
  path.SetValue(existing);
  EXPECT_EQ(path.Value, folder.GetPath()) << "a file is no folder";
  // The default is held to the same check as the value.
  path.SetDefault(folder.GetPath() + "/nothing");
  EXPECT_EQ(path.Default, folder.GetPath());

  const std::string missing = folder.GetPath() + "/nothing";
  struct Case {
    // Construction is wrapped in a function so that it runs inside ErrorOf and its exception can
    // be caught there.
    std::function<void()> create;
    std::string message;
  };
  const Case cases[] = {
      {[&] { TQGPrimitive_EntitySetting_Text(&Entity, "t", "", false); },
       "primitive text setting (t) no empty Value allowed"},
      {[&] { TQGPrimitive_EntitySetting_Path(&Entity, "p", "", true); },
       "primitive path setting (p) no empty value allowed"},
      {[&] { TQGPrimitive_EntitySetting_Path(&Entity, "p", missing, true); },
       "primitive path setting (p): path dosen`t exsit (" + missing + ")"},
      {[&] { TQGPrimitive_EntitySetting_File(&Entity, "f", "", true); },
       "primitive file setting (f) no empty value allowed"},
      {[&] { TQGPrimitive_EntitySetting_File(&Entity, "f", folder.GetPath(), true); },
       "primitive file setting (f): file dosen`t exsit (" + folder.GetPath() + ")"},
  };
  // The messages are compared whole, spelling included, so rewording one in the settings means
  // changing it here too.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.create), c.message);
}

TEST_F(PrimitiveSettings, FontText) {
  int32_t size = 0;
  TQGPrimitive_FontDescription font;
  // The fields are face name, character set, orientation, height, pitch, quality, style letters
  // and size, separated by bars.
  TQGPrimitive_EntitySetting_Font::TextToFont("Arial|0|0|-13|0|0|BU|10", size, font);
  EXPECT_EQ(font.FaceName, "Arial");
  EXPECT_EQ(font.Height, -13);
  EXPECT_EQ(font.Style, QGPrimitive_FontBold | QGPrimitive_FontStrikeOut);
  EXPECT_EQ(size, 10);

  // The description still holds the result of the previous call. Fields absent from the text go
  // back to those of a new description, and the size to 12, so nothing is carried over.
  TQGPrimitive_EntitySetting_Font::TextToFont("Arial", size, font);
  const TQGPrimitive_FontDescription plain;
  EXPECT_EQ(font.FaceName, "Arial");
  EXPECT_EQ(font.Height, plain.Height);
  EXPECT_EQ(font.CharSet, plain.CharSet);
  EXPECT_EQ(font.Style, 0u);
  EXPECT_EQ(size, 12);

  // Each field is read on its own: x leaves the height at its start value and big leaves the size
  // at 12, while the fields around them are still taken. The letter Q adds no style.
  TQGPrimitive_EntitySetting_Font::TextToFont("Mono|2|900|x|1|3|ISQ|big", size, font);
  EXPECT_EQ(font.CharSet, 2);
  EXPECT_EQ(font.Orientation, 900);
  EXPECT_EQ(font.Height, plain.Height) << "a field that is no number keeps its start value";
  EXPECT_EQ(font.Pitch, 1);
  EXPECT_EQ(font.Quality, 3);
  EXPECT_EQ(font.Style, QGPrimitive_FontItalic | QGPrimitive_FontUnderline);
  EXPECT_EQ(size, 12);

  TQGPrimitive_EntitySetting_Font::TextToFont(std::string(40, 'F'), size, font);
  // Longer face names are cut to 31 characters.
  EXPECT_EQ(font.FaceName.size(), 31u);

  font = TQGPrimitive_FontDescription();
  font.FaceName = "Arial";
  font.Height = -13;
  font.Style = QGPrimitive_FontBold | QGPrimitive_FontItalic | QGPrimitive_FontUnderline |
               QGPrimitive_FontStrikeOut;
  EXPECT_EQ(TQGPrimitive_EntitySetting_Font::FontToText(10, font), "Arial|1|0|-13|0|0|BISU|10");
  // A size of 0 is written as 12, the same size that reading falls back to.
  EXPECT_EQ(TQGPrimitive_EntitySetting_Font::FontToText(0, font), "Arial|1|0|-13|0|0|BISU|12");

  TQGPrimitive_EntitySetting_Font setting(&Entity, "font", plain);
  setting.SetValueFromText("Arial|0|0|-13|0|0|BU|10");
  EXPECT_EQ(setting.GetValueText(), "Arial|0|0|-13|0|0|BU|10");
  EXPECT_EQ(setting.Value.GetSize(), 10);
  EXPECT_EQ(setting.GetDefaultText(), "Sans Serif|1|0|0|0|0||12");
  setting.SetDefaultFromText("Mono|0|0|0|0|0|I|14");
  // The height given as 0 comes back as -19, which is 14 x 96 / 72 = 18.67 rounded and negated. In
  // the same way size 10 belongs to the -13 used above.
  EXPECT_EQ(setting.GetDefaultText(), "Mono|0|0|-19|0|0|I|14");
  // Changing the default leaves the current value alone.
  EXPECT_EQ(setting.GetValueText(), "Arial|0|0|-13|0|0|BU|10");
}

TEST_F(PrimitiveSettings, FixedPointTextsOfAnyPrecision) {
  // A negative number of decimals is treated as none.
  EXPECT_EQ(QGPrimitive_FormatFloat(3.25f, -2), "3");
  EXPECT_EQ(QGPrimitive_FormatFloat(3.25f, 0), "3");
  EXPECT_EQ(QGPrimitive_FormatFloat(-0.5f, 1), "-0.5");
  // More than 40 decimals are written as 40.
  EXPECT_EQ(QGPrimitive_FormatFloat(0.5f, 60), "0.5" + std::string(39, '0'));
  // 0.5 is exact in binary, so the other 39 decimals are true zeros and the text can be compared
  // whole.
  EXPECT_EQ(QGPrimitive_FormatFloat(0.5f, 40), "0.5" + std::string(39, '0'));
}

TEST_F(PrimitiveSettings, LookupErrorsNameKindSettingAndPrimitive) {
  TQGPrimitive_Box box(&Registry);
  struct Case {
    std::function<void()> action;
    const char* message;
  };
  // A setting of another kind counts as missing: color exists as an integer, yet the float lookup
  // reports it as not found. The untyped lookups have no kind to name, which is why their messages
  // hold two spaces in a row.
  const Case cases[] = {
      {[&] { box.GetSetting("nothing", true); },
       "primitive  setting \"nothing\" in primitive \"box\" not found"},
      {[&] { box.GetFloatSetting("color", true); },
       "primitive float setting \"color\" in primitive \"box\" not found"},
      {[&] { box.GetFloatValue("missing", true); },
       "primitive float setting \"missing\" in primitive \"box\" not found"},
      {[&] { box.GetIntegerValue("sizex", true); },
       "primitive integer setting \"sizex\" in primitive \"box\" not found"},
      {[&] { box.GetTextSetting("color", true); },
       "primitive text setting \"color\" in primitive \"box\" not found"},
      {[&] { box.GetStringListIndex("name", true); },
       "primitive stringlist setting \"name\" in primitive \"box\" not found"},
      {[&] { box.GetFontSetting("name", true); },
       "primitive font setting \"name\" in primitive \"box\" not found"},
      {[&] { box.GetPathSetting("name", true); },
       "primitive path setting \"name\" in primitive \"box\" not found"},
      {[&] { box.GetFileSetting("name", true); },
       "primitive file setting \"name\" in primitive \"box\" not found"},
      {[&] { box.GetDisplayItem("none", true); },
       "primitive  display-item \"none\" in primitive \"box\" not found"},
      {[&] { box.GetFloatDisplayItem("boxtype", true); },
       "primitive float display-item \"boxtype\" in primitive \"box\" not found"},
      {[&] { box.GetStringListDisplayItem("sizex", true); },
       "primitive stringlist display-item \"sizex\" in primitive \"box\" not found"},
      {[&] { box.GetEditor("mover", true); }, "editor \"mover\" in primitive \"box\" not found"},
      {[&] { box.SetFloatValue("nothing", 1.0f, true); },
       "primitive float setting \"nothing\" in primitive \"box\" not found"},
      {[&] {
         // The template call sits in a lambda like the others; its name is taken because the
         // entity adds a name setting itself.
         box.AddSetting<TQGPrimitive_EntitySetting_Text>("name", "x", true);
       },
       "primitive setting already registered: box/name"},
      {[&] { box.AddDisplayItem<TQGPrimitive_EntityDisplayItem_Root>("X"); },
       "display item registered twice: entity"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.action), c.message);

  // Without the flag: neutral values, writes ignored.
  EXPECT_EQ(box.GetFloatValue("missing", false), 0.0f);
  EXPECT_EQ(box.GetIntegerValue("sizex", false), 0);
  EXPECT_EQ(box.GetTextValue("color", false), "");
  EXPECT_EQ(box.GetStringListIndex("sizex", false), 0);
  // Color is an integer setting, so this float write finds no target and is dropped. The read
  // below confirms that its value did not change.
  box.SetFloatValue("color", 5.0f, false);
  box.SetIntegerValue("sizex", 5, false);
  EXPECT_EQ(box.GetIntegerValue("color", true), 0x808080);
  // Counted after the refused registrations in the table above, so these totals also show that a
  // duplicate leaves nothing behind.
  EXPECT_EQ(box.SettingCount(), 8);
  EXPECT_EQ(box.DisplayItemCount(), 12);
}

TEST_F(PrimitiveSettings, EntityStartsWithNameAndColour) {
  EXPECT_EQ(Entity.TriangleCount, 0);
  EXPECT_FALSE(Entity.Changed);
  // Both settings come from the entity's own constructor, ahead of whatever a derived primitive
  // adds.
  ASSERT_EQ(Entity.SettingCount(), 2);
  EXPECT_EQ(Entity.SettingByIndex(0)->Name, "name");
  EXPECT_EQ(Entity.GetTextValue("name", true), "Box") << "the translated caption";
  EXPECT_EQ(Entity.SettingByIndex(1)->Name, "color");
  const auto* color = Entity.GetIntegerSetting("color", true);
  EXPECT_EQ(color->Value, 0x123456);
  EXPECT_EQ(color->Min, 0);
  EXPECT_EQ(color->Max, 0xFFFFFF);
  ASSERT_EQ(Entity.DisplayItemCount(), 3);
  const auto* root = Entity.DisplayItemByIndex(0);
  EXPECT_EQ(root->Name, "entity");
  // The root has no row above it and reports the primitive's caption as its parent.
  EXPECT_EQ(root->GetParentName(), "Box");
  EXPECT_EQ(root->IconName, "QGPRIMITIVE_BOX_CAPTION");
  const auto* name = Entity.GetDisplayItem("name", true);
  EXPECT_EQ(name->GetParentName(), "entity");
  EXPECT_EQ(name->IconName, "option_text");
  EXPECT_TRUE(name->Settings.Enabled);
  EXPECT_FALSE(name->Settings.MarksChanged);
  const auto* colorItem = Entity.GetDisplayItem("color", true);
  EXPECT_EQ(colorItem->IconName, "option_palette");
  EXPECT_TRUE(colorItem->Settings.Enabled);
  EXPECT_TRUE(colorItem->Settings.MarksChanged);
  EXPECT_EQ(colorItem->GetCaption(), "Color");
  // Filled beforehand so that the check below can tell a cleared message from one that was not
  // touched.
  std::string message = "x";
  EXPECT_TRUE(Entity.ValidateSettings(message));
  EXPECT_EQ(message, "");
  EXPECT_EQ(Entity.GetPopupMenuName(0, "qgprimitive_pm", 0), "qgprimitive_pm");
}

TEST_F(PrimitiveSettings, RegistryFindsByExactName) {
  TQGPrimitive_Handler_korvane registry;
  // Kept as a variable instead of a fixed number, so adding a primitive does not break this test.
  // Box does have to stay the first one registered.
  const int32_t count = registry.Count();
  ASSERT_GE(count, 1);
  TQGPrimitive_Entity* box = registry.Get(0);
  EXPECT_EQ(box->Name, "box");
  EXPECT_EQ(box->Owner, &registry);
  EXPECT_EQ(registry.Find("box"), box);
  EXPECT_EQ(registry.Find("Box"), nullptr);
  EXPECT_EQ(registry.Find(""), nullptr);
  EXPECT_EQ(box->TabKey, "QGPRIMITIVE_TAB_BASIC");
  EXPECT_EQ(box->GetCaption(), "Box");
  EXPECT_EQ(box->GetDescription(), "A Box");
  EXPECT_EQ(box->IconName, "qgprimitive_box");
  EXPECT_EQ(box->GetIntegerValue("color", true), 0x808080);

  // The rejected instance is freed (the sanitizer reports a leak otherwise).
  EXPECT_EQ(ErrorOf([&] { registry.Register(std::make_unique<TQGPrimitive_Box>(&registry)); }),
            "primitive already registered: box");
  // A refused duplicate changes neither the count nor the entity found under the name, so pointers
  // handed out earlier remain valid.
  EXPECT_EQ(registry.Count(), count);
  EXPECT_EQ(registry.Find("box"), box);

  TQGPrimitive_Handler_korvane other;
  // Each registry builds its own entities, so an edit in one does not reach the other.
  other.Find("box")->SetFloatValue("sizex", 40.0f, true);
  EXPECT_EQ(box->GetFloatValue("sizex", true), 100.0f);
}

TEST_F(PrimitiveSettings, LoadDefaultsOverwritesEveryEdit) {
  TScopedPrimitiveStore store;
  TQGPrimitive_Box box(&Registry);
  // The constructor leaves the type alone, so the wall row starts visible even for Solid.
  EXPECT_TRUE(box.GetDisplayItem("wallthickness", true)->Settings.Visible);
  // Each value set here differs from the one expected after loading, so a setting that
  // LoadDefaults skipped would show. Type 1 also makes the later return to Solid a real change.
  box.GetTextSetting("name", true)->SetValue("Lid");
  box.SetIntegerValue("color", 5, true);
  box.SetStringListIndex("boxtype", 1, true);
  box.SetFloatValue("wallthickness", 30.0f, true);
  box.SetFloatValue("sizex", 70.0f, true);
  box.SetFloatValue("trianglelength", 7.0f, true);
  box.LoadDefaults();
  EXPECT_EQ(box.GetTextValue("name", true), "Box");
  EXPECT_EQ(box.GetIntegerValue("color", true), 0x808080);
  EXPECT_EQ(box.GetFloatValue("sizex", true), 100.0f);
  EXPECT_EQ(box.GetFloatValue("sizey", true), 100.0f);
  EXPECT_EQ(box.GetFloatValue("sizez", true), 100.0f);
  EXPECT_EQ(box.GetStringListIndex("boxtype", true), 0);
  EXPECT_EQ(box.GetFloatValue("wallthickness", true), 10.0f);
  EXPECT_EQ(box.GetFloatValue("trianglelength", true), 50.0f);
  // Setting Solid ran its coupling: the wall row is hidden and the sizes keep small minima.
  EXPECT_FALSE(box.GetDisplayItem("wallthickness", true)->Settings.Visible);
  EXPECT_FLOAT_EQ(box.GetFloatSetting("sizex", true)->Min, 0.003f);
  // The store records the calls made to it, and this one shows that loading went to the group
  // named after the primitive.
  EXPECT_NE(std::find(store.Calls.begin(), store.Calls.end(), "open qgprimitives\\box"),
            store.Calls.end());
}

TEST_F(PrimitiveSettings, SavedDefaultsComeBackInAFreshRegistry) {
  TScopedPrimitiveStore store;
  {
    // The first registry lives only in this block, so its edited box is gone before the values are
    // read back.
    TQGPrimitive_Handler_korvane registry;
    TQGPrimitive_Entity* box = registry.Find("box");
    box->LoadDefaults();
    box->GetTextSetting("name", true)->SetValue("Lid");
    box->SetStringListIndex("boxtype", 2, true);
    box->SetFloatValue("sizex", 123.4567f, true);
    box->SetFloatValue("wallthickness", 12.25f, true);
    box->SaveDefaults();
  }
  // A missing group makes at() throw, which fails the test before any value is compared.
  const auto& saved = store.Storage.at("qgprimitives\\box");
  // Values are stored in their text form: the colour 0x808080 as decimal 8421504, the type as its
  // index and lengths with three decimals.
  const TRecordingConfigLoader::TValues expected = {
      {"name", "Lid"},         {"color", "8421504"},         {"sizex", "123.457"},
      {"sizey", "100.000"},    {"sizez", "100.000"},         {"boxtype", "2"},
      {"wallthickness", "12.250"}, {"trianglelength", "50.000"}};
  EXPECT_EQ(saved, expected);

  // What the process still holds in memory must not be what comes back.
  TScopedPrimitiveStore::ResetPrimitiveGroups();
  TQGPrimitive_Handler_korvane fresh;
  TQGPrimitive_Entity* box = fresh.Find("box");
  box->LoadDefaults();
  EXPECT_EQ(box->GetTextValue("name", true), "Lid");
  EXPECT_EQ(box->GetStringListIndex("boxtype", true), 2);
  // The stored text had already rounded 123.4567, so a saved length returns with the precision of
  // its text and not that of the float.
  EXPECT_EQ(box->GetFloatValue("sizex", true), 123.457f);
  EXPECT_EQ(box->GetFloatValue("wallthickness", true), 12.25f);
}

}  // namespace
