/*
 * Checks how part names are put together from operation templates in which text slots alternate
 * with parameters such as the part name, a number or a count. The fixture loads the English tables
 * and frees the shared handler before each test, so a handler obtained afterwards starts from
 * default texts with no parameter values left over. Most tests go through that shared handler,
 * while others build their own entity or handler to check the template rules alone. Both the
 * string tables and the shared handler are global state, which is why teardown has to restore
 * them.
 */
#include "scene/PrefixSuffix.h"

#include "foundation/KorvaneException.h"
#include "foundation/StringResources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Loads the English tables for the test and puts the translation table back as it was found.
class PrefixSuffix : public ::testing::Test {
protected:
  void SetUp() override {
    savedLanguage = StringResources().Language;
    // A missing key comes back as text starting with "%%%%", so this probe tells whether tables
    // were loaded. It must run before LoadLanguage below, or it would no longer show the earlier
    // state.
    wasLoaded = !StringResources().GetString("GENERAL_MM").starts_with("%%%%");
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    FreePrefixSuffixHandler();
  }
  void TearDown() override {
    FreePrefixSuffixHandler();
    // The language goes back first because the reload that follows depends on it. If nothing was
    // loaded before the test, the table is emptied instead.
    StringResources().Language = savedLanguage;
    if (wasLoaded) {
      StringResources().LoadLanguage();
    } else {
      StringResources().Clear();
    }
  }

private:
  std::string savedLanguage;
  bool wasLoaded = false;
};

}  // namespace

TEST_F(PrefixSuffix, EnglishNames) {
  struct Case {
    const char* operation;
    int kind;  // -1 name only, else PrefixSuffixParamNumber or PrefixSuffixParamCount
    int value;
    const char* expected;
  };
  // Expected names follow from the templates: "duplicate" with 3 gives the part name, "_c" and the
  // number, so "Bracket_c3". "mergeparts" leaves the part name out, and an unknown operation
  // returns the name unchanged and ignores the number.
  const Case cases[] = {
      {"mirrorpart", -1, 0, "Bracket (mirrored)"},
      {"invertpart", -1, 0, "Bracket (inverted)"},
      {"meshrepair", -1, 0, "Bracket (repaired)"},
      {"duplicate", PrefixSuffixParamNumber, 3, "Bracket_c3"},
      {"shellstoparts", PrefixSuffixParamNumber, 2, "Bracket (Shell 2)"},
      {"volumecut_shells", PrefixSuffixParamNumber, 1, "Bracket (Cut 1)"},
      {"volumecut_group", -1, 0, "Cuts of Bracket"},
      {"boolean_unify", PrefixSuffixParamCount, 2, "Unification of 2 parts (Bracket)"},
      {"boolean_intersect", PrefixSuffixParamCount, 4, "Intersection of 4 parts (Bracket)"},
      {"mergeparts", PrefixSuffixParamCount, 5, "Merge of 5 parts"},
      {"no such operation", PrefixSuffixParamNumber, 3, "Bracket"},
      {"MirrorPart", -1, 0, "Bracket"},  // names are case-sensitive
  };
  TPrefixSuffixHandler& handler = GetPrefixSuffixHandler();
  for (const Case& c : cases) {
    std::string name;
    if (c.kind == PrefixSuffixParamNumber) {
      name = handler.MakeNameWithNumber(c.operation, "Bracket", c.value);
    } else if (c.kind == PrefixSuffixParamCount) {
      name = handler.MakeNameWithCount(c.operation, "Bracket", c.value);
    } else {
      name = handler.MakeName(c.operation, "Bracket");
    }
    EXPECT_EQ(name, c.expected) << c.operation;
  }
}

TEST_F(PrefixSuffix, TemplatesInOrderWithTranslatedTexts) {
  // The position in this list is checked as well as the name, so adding or moving a template means
  // changing it here too.
  const std::vector<std::string> order = {
      "meshrepair",         "labeling",
      "extractpart",        "mirrorpart",
      "invertpart",         "hollowpart",
      "zcompensation",      "inneroffset",
      "outeroffset",        "hollowingshell",
      "duplicate",          "duplicate_import",
      "shellstoparts",      "shellstopartsgroup",
      "shellstopartsgroupmultiple", "mergeparts",
      "boolean_removeselfintersections", "boolean_unify",
      "boolean_subtract",   "boolean_intersect",
      "meshmanipulation",   "meshcolouring",
      "meshsupport",        "volumecut_shells",
      "volumecut_group"};
  TPrefixSuffixHandler& handler = GetPrefixSuffixHandler();
  // Stops the test on a mismatch, because the loop indexes the list with the handler's count and
  // could run past its end.
  ASSERT_EQ(handler.GetEntityCount(), static_cast<int32_t>(order.size()));
  for (int32_t i = 0; i < handler.GetEntityCount(); ++i) {
    const TPrefixSuffixEntity& entity = handler.GetEntity(i);
    EXPECT_EQ(entity.GetOperationName(), order[static_cast<size_t>(i)]);
    // Comparing addresses shows that lookup by name returns the stored entity itself and not a
    // copy.
    EXPECT_EQ(handler.FindEntity(order[static_cast<size_t>(i)]), &entity);
    EXPECT_FALSE(StringResources().GetString(entity.GetCaptionKey()).starts_with("%%%%"))
        << entity.GetCaptionKey();
    // Texts surround the parameters, so two parameters need three texts: before, between and
    // after.
    ASSERT_EQ(entity.GetTextCount(), entity.GetParamCount() + 1);
    for (int32_t slot = 0; slot < entity.GetTextCount(); ++slot) {
      const std::string& key = entity.GetTextKey(slot);
      EXPECT_TRUE(entity.IsTextDefault(slot));
      EXPECT_FALSE(StringResources().GetString(key).starts_with("%%%%")) << key;
      EXPECT_EQ(entity.GetText(slot).find('"'), std::string::npos) << key;
    }
    for (int32_t position = 0; position < entity.GetParamCount(); ++position)
      EXPECT_EQ(entity.GetParamSlot(position), position);
  }
  // With two parameters the text keys are prefix, middle and suffix. The count comes before the
  // part name, as in "Unification of 2 parts (Bracket)".
  const TPrefixSuffixEntity& unify = *handler.FindEntity("boolean_unify");
  EXPECT_EQ(unify.GetTextKey(0), "SETTING_PREFIXSUFFIX_DEFAULTPREFIX_BOOLEAN_UNIFY");
  EXPECT_EQ(unify.GetTextKey(1), "SETTING_PREFIXSUFFIX_DEFAULTMIDDLE_BOOLEAN_UNIFY");
  EXPECT_EQ(unify.GetTextKey(2), "SETTING_PREFIXSUFFIX_DEFAULTSUFFIX_BOOLEAN_UNIFY");
  EXPECT_EQ(unify.GetParam(0).GetParamKind(), PrefixSuffixParamCount);
  EXPECT_EQ(unify.GetParam(1).GetParamKind(), PrefixSuffixParamPartName);
  EXPECT_EQ(unify.GetParam(0).GetPreviewText(), "XX");
  EXPECT_EQ(unify.GetParam(1).GetPreviewText(), "Part Name");
}

TEST_F(PrefixSuffix, ParameterValuesPersistBetweenCalls) {
  TPrefixSuffixHandler& handler = GetPrefixSuffixHandler();
  // Has to be the first call here, since a number given earlier would stay in the entity and show
  // up in this name.
  EXPECT_EQ(handler.MakeName("duplicate", "Bracket"), "Bracket_c");  // no number given yet
  EXPECT_EQ(handler.MakeNameWithNumber("duplicate", "Bracket", 7), "Bracket_c7");
  EXPECT_EQ(handler.MakeName("duplicate", "Lid"), "Lid_c7");
  EXPECT_EQ(handler.MakeNameWithCount("boolean_subtract", "Lid", 3),
            "Boolean operation of 3 parts (Lid)");
  EXPECT_EQ(handler.MakeName("boolean_subtract", "Base"), "Boolean operation of 3 parts (Base)");
}

TEST_F(PrefixSuffix, UnquoteTemplateText) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // At most one quote is removed from each end, and each end is handled on its own. A lone quote
  // therefore gives an empty text, three quotes leave one, and inner quotes stay.
  const Case cases[] = {
      {"\" (mirrored)\"", " (mirrored)"},
      {"\" leading", " leading"},
      {"trailing \"", "trailing "},
      {"\"", ""},
      {"\"\"", ""},
      {"\"\"\"", "\""},
      {"in\"ner", "in\"ner"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnquoteTemplateText(c.text), c.expected) << c.text;
}

TEST_F(PrefixSuffix, TemplateOperations) {
  TPrefixSuffixEntity entity("test", "CAPTION");
  EXPECT_EQ(entity.GetTextCount(), 1);
  EXPECT_TRUE(entity.IsTextDefault(0));
  entity.AddParam(PrefixSuffixParamPartName);
  entity.AddParam(7);  // no such kind: nothing added
  entity.AddParam(PrefixSuffixParamNumber);
  ASSERT_EQ(entity.GetParamCount(), 2);
  // The rejected kind must not add a text slot either: one initial slot plus two accepted
  // parameters makes three.
  ASSERT_EQ(entity.GetTextCount(), 3);

  // Quotes protect the leading space and are stripped, slot 2 becomes empty, and slot 3 is past
  // the last slot, so it has no effect. The name is then " <" + "Gear" + "#" + "12".
  entity.SetText(0, "\" <\"", false);
  entity.SetText(1, "#", false);
  entity.SetText(2, "\"", false);
  entity.SetText(3, "ignored", false);
  entity.SetPartName("Gear");
  entity.SetNumber(12);
  EXPECT_EQ(entity.BuildName(), " <Gear#12");

  // A disabled parameter is left out; the text slots around it stay.
  entity.GetParam(0).Enabled = false;
  EXPECT_EQ(entity.BuildName(), " <#12");
  // Saves the disabled state, so the restore must undo the switch to true made in between.
  entity.GetParam(0).SaveEnabled();
  entity.GetParam(0).Enabled = true;
  entity.GetParam(0).RestoreEnabled();
  EXPECT_FALSE(entity.GetParam(0).Enabled);

  // A key missing from the tables shows the table's fallback text.
  entity.SetTextKey(2, "SETTING_PREFIXSUFFIX_NO_SUCH_KEY");
  EXPECT_EQ(entity.GetText(2), "%%%%SETTING_PREFIXSUFFIX_NO_SUCH_KEY");
  // Assigning a key turns the slot back into a default text, although SetText had marked it as
  // custom.
  EXPECT_TRUE(entity.IsTextDefault(2));
}

TEST_F(PrefixSuffix, DuplicateEntityRaises) {
  TPrefixSuffixHandler handler;
  handler.AddEntity("mirrorpart", "SETTING_PREFIXSUFFIX_MIRRORPART");
  try {
    handler.AddEntity("mirrorpart", "OTHER");
    ADD_FAILURE();
  } catch (const EKorvane& e) {
    EXPECT_EQ(std::string(e.what()), "duplicate prefix suffix entity: mirrorpart");
  }
  // The refused add must leave the first entity and its caption untouched.
  ASSERT_EQ(handler.GetEntityCount(), 1);
  EXPECT_EQ(handler.GetEntity(0).GetCaptionKey(), "SETTING_PREFIXSUFFIX_MIRRORPART");
}

TEST_F(PrefixSuffix, RefreshKeepsTextsSetByTheUser) {
  // Must come before GetPrefixSuffixHandler, which would create the handler and defeat this check.
  RefreshPrefixSuffixDefaults();  // no handler yet: nothing happens
  TPrefixSuffixHandler& handler = GetPrefixSuffixHandler();
  handler.FindEntity("mirrorpart")->SetText(1, "\" (custom)\"", false);

  // Another language changes the default texts.
  StringResources().AddString("SETTING_PREFIXSUFFIX_DEFAULTSUFFIX_MIRRORPART", "\" (gespiegelt)\"");
  StringResources().AddString("SETTING_PREFIXSUFFIX_DEFAULTSUFFIX_INVERTPART", "\" (invertiert)\"");
  // Entities keep their own copy of the default texts, so a changed table shows only after the
  // refresh. The refresh then replaces the default suffix of "invertpart" but leaves the
  // "mirrorpart" suffix, which was set with the default flag false.
  EXPECT_EQ(handler.MakeName("invertpart", "Bracket"), "Bracket (inverted)");
  RefreshPrefixSuffixDefaults();
  EXPECT_EQ(handler.MakeName("mirrorpart", "Bracket"), "Bracket (custom)");
  EXPECT_EQ(handler.MakeName("invertpart", "Bracket"), "Bracket (invertiert)");
}
