/*
 * Checks the table that turns text keys into the words the program shows. Table text is parsed
 * line by line into keys and texts, a chosen language is laid over English, and a lookup returns
 * the stored text or, on a miss, the key behind four percent signs. Most tests fill a handler of
 * their own, so they share no state. One test reads the embedded tables directly and checks their
 * form without going through the parser.
 */
#include "foundation/StringResources.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/ProgramResources.h"
#include "tests/RaisedMessage.h"

namespace {

TEST(StringResources, LookupTrimsTheKeyAndIsCaseSensitive) {
  TStringResourceHandler table;
  EXPECT_EQ(table.GetString("GENERAL_MM"), "%%%%GENERAL_MM");
  table.AddString("GENERAL_MM", "mm");
  struct Case {
    const char* key;
    const char* text;
  };
  // Blanks and control characters around the key are ignored for the search, but a miss echoes the
  // key as it was passed: " UNKNOWN_KEY" keeps its leading space behind the percent signs.
  const Case cases[] = {
      {"GENERAL_MM", "mm"},
      {" GENERAL_MM ", "mm"},
      {"\t\r\nGENERAL_MM\x01", "mm"},
      {"general_mm", "%%%%general_mm"},
      {" UNKNOWN_KEY", "%%%% UNKNOWN_KEY"},
      {"", "%%%%"},
  };
  for (const auto& c : cases) EXPECT_EQ(table.GetString(c.key), c.text) << '"' << c.key << '"';

  // Adding an existing key replaces its text.
  table.AddString("GENERAL_MM", "millimetre");
  EXPECT_EQ(table.GetString("GENERAL_MM"), "millimetre");
  table.Clear();
  EXPECT_EQ(table.GetString("GENERAL_MM"), "%%%%GENERAL_MM");
}

TEST(StringResources, TableLines) {
  TStringResourceHandler table;
  // The literal is split after the byte order mark because the F of FIRST is a hex digit and would
  // be read as part of the \xBF escape. The lines mix CR LF, a lone LF and a lone CR, and each of
  // these has to end a line.
  table.AddTable(
      "\xEF\xBB\xBF" "FIRST=first\r\n"
      "## Comment\r\n"
      "\r\n"
      "  general_mm  =  mm \r\n"
      "TWO_EQUALS=a=b\n"
      "=STARTS_WITH_EQUALS\r"
      "NO_EQUALS_SIGN\r\n"
      "   = blank key\r\n"
      "EMPTY_TEXT =\r\n"
      "PLACEHOLDERS=%s: %.1f|*.stl\\n&Open\r\n"
      "TWICE=first\r\n"
      "TWICE=second");
  struct Case {
    const char* key;
    const char* text;
  };
  // Parsing trims key and text and turns the key into upper case, so "  general_mm  =  mm " is
  // found as GENERAL_MM but not as general_mm. The first equals sign splits the line, which leaves
  // "a=b" as the text of TWO_EQUALS. Lines without a key or an equals sign add no entry, and a
  // later duplicate wins. The backslash and n in PLACEHOLDERS stay two characters.
  const Case cases[] = {
      {"GENERAL_MM", "mm"},
      {"general_mm", "%%%%general_mm"},
      {"TWO_EQUALS", "a=b"},
      {"EMPTY_TEXT", ""},
      {"PLACEHOLDERS", "%s: %.1f|*.stl\\n&Open"},
      {"TWICE", "second"},
      {"NO_EQUALS_SIGN", "%%%%NO_EQUALS_SIGN"},
      {"=STARTS_WITH_EQUALS", "%%%%=STARTS_WITH_EQUALS"},
      {"", "%%%%"},
      {"FIRST", "first"},  // the byte order mark is not part of the key
      {"## Comment", "%%%%## Comment"},
  };
  for (const auto& c : cases) EXPECT_EQ(table.GetString(c.key), c.text) << '"' << c.key << '"';
}

TEST(StringResources, LanguagesFallBackToEnglishAndReplaceEachOther) {
  TStringResourceHandler table;
  table.Language = "english";
  table.LoadLanguage();
  EXPECT_EQ(table.GetString(" GENERAL_MM "), "mm");
  EXPECT_EQ(table.GetString("general_mm"), "%%%%general_mm");
  EXPECT_EQ(table.GetString("GENERAL_YES"), "Yes");
  EXPECT_EQ(table.GetString("WARNING_MISSING_TEXTURE"), "Could not load a texture!");

  table.Language = "german";
  table.LoadLanguage();
  EXPECT_EQ(table.GetString("GENERAL_YES"), "Ja");
  EXPECT_EQ(table.GetString("WARNING_MISSING_TEXTURE"), "Eine Textur konnte nicht geladen werden!");
  EXPECT_EQ(table.GetString("GENERAL_MM"), "mm");  // not in the German table

  // The Spanish table translates "yes" but not the texture warning: nothing German is left.
  table.Language = "Spanish";
  // The capital S must not matter for finding the table. Each load starts again from English,
  // otherwise the German warning would still be there.
  table.LoadLanguage();
  EXPECT_EQ(table.GetString("GENERAL_YES"), "Sí");
  EXPECT_EQ(table.GetString("WARNING_MISSING_TEXTURE"), "Could not load a texture!");
  EXPECT_EQ(table.GetString("GENERAL_INCHCUBE"), "in³");
}

// Texts that other parts of the program show or rely on word for word.
TEST(StringResources, EnglishTableHoldsTheQuotedTexts) {
  TStringResourceHandler table;
  table.Language = "english";
  table.LoadLanguage();
  struct Case {
    const char* key;
    const char* text;
  };
  const Case cases[] = {
      {"GENERAL_MMCUBE", "mm³"},
      {"GENERAL_INCHSQUARE", "in²"},
      {"LANGUAGE_GERMAN", "Deutsch (German)"},
      {"LANGUAGE_CHINESE_T", "中國語 繁體字 (Chinese traditional)"},
      {"COLOR_BACKGROUND", "Background"},
      {"COLOR_MESH_COMPARE_ARROWCOLOR", "Mesh Compare - Arrow Color"},
      {"KORVANE_VRMLERROR_VERSION1", "VRML Version 1.0 is not supported!"},
      {"MESSAGE_THREAD_BREAK", "Do you really want to cancel the calculation?"},
      {"FILEFILTER_ALL", "All Files|*.*"},
      {"MENU_UNDOSTATE_MESHTRANSFORM_TRANSLATE", "Move %d Parts"},
      {"SETTING_PREFIXSUFFIX_DEFAULTPREFIX_DUPLICATE", ""},
      {"SETTING_PREFIXSUFFIX_DEFAULTSUFFIX_MESHREPAIR", "\" (repaired)\""},
      {"SETTING_PREFIXSUFFIX_DEFAULTMIDDLE_DUPLICATE", "_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(table.GetString(c.key), c.text) << c.key;
}

TEST(StringResources, MissingLanguageTableKeepsEnglish) {
  TStringResourceHandler table;
  table.Language = "german";
  table.LoadLanguage();
  table.Language = "klingon";
  try {
    table.LoadLanguage();
    // FAIL leaves the test at once, so the checks after the catch block run only if the exception
    // was raised.
    FAIL() << "no klingon table";
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource korvane_common_klingon not found");
  }
  // "Yes" instead of "Ja" shows that the German texts were already replaced by English when the
  // missing table raised.
  EXPECT_EQ(table.GetString("GENERAL_YES"), "Yes");
  EXPECT_EQ(table.GetString("GENERAL_MM"), "mm");
}

TEST(StringResources, InformationPageOfTheLanguageWithCrLfAfterEveryLine) {
  TStringResourceHandler table;
  table.Language = "german";
  const std::string page = table.LoadTextResource("korvaneinfo_basic");
  EXPECT_TRUE(page.starts_with("korvane bereitet")) << page.substr(0, 40);
  ASSERT_TRUE(page.ends_with("\r\n"));
  // The two loops check both directions: no LF without a CR before it, and no CR without an LF
  // after it.
  for (size_t i = page.find('\n'); i != std::string::npos; i = page.find('\n', i + 1))
    EXPECT_EQ(page[i - 1], '\r') << "at " << i;
  for (size_t i = page.find('\r'); i != std::string::npos; i = page.find('\r', i + 1))
    EXPECT_EQ(page[i + 1], '\n') << "at " << i;

  table.Language = "klingon";
  EXPECT_EQ(RaisedMessageOf<EResNotFound>([&] { table.LoadTextResource("korvaneinfo_basic"); }),
            "Resource korvaneinfo_basic_klingon not found");
}

// Every table: each key once, in upper case, and no translation of a key that English lacks.
TEST(StringResources, TablesHoldEachKeyOnceAndOnlyEnglishKeys) {
  // Collects the keys of one raw table and reports duplicates and malformed keys on the way. It
  // splits at CR LF only and trims nothing, so a padded key or a leading byte order mark fails the
  // character check.
  const auto keysOf = [](std::string_view table, const char* language) {
    std::set<std::string> keys;
    size_t start = 0;
    while (start < table.size()) {
      size_t end = table.find("\r\n", start);
      if (end == std::string_view::npos) end = table.size();
      const std::string_view line = table.substr(start, end - start);
      // After a last line without a line end this lies past the end of the table, which the loop
      // condition accepts as finished.
      start = end + 2;
      const size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string key(line.substr(0, equals));
      // insert reports false in its second member if the key was already in the set.
      EXPECT_TRUE(keys.insert(key).second) << language << ": " << key << " twice";
      EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos)
          << language << ": " << key;
    }
    return keys;
  };
  const std::set<std::string> english =
      keysOf(ProgramResourceList().GetContent("korvane_common_english", "TXT"), "english");
  for (const char* language : {"german", "russian", "czech", "chinese_s", "chinese_t",
                               "japanese", "french", "spanish", "italian"}) {
    const std::string name = std::string("korvane_common_") + language;
    // A key that English lacks would have no fallback text in the other languages, so it counts as
    // an error here.
    for (const std::string& key : keysOf(ProgramResourceList().GetContent(name, "TXT"), language))
      EXPECT_TRUE(english.contains(key)) << language << ": " << key;
  }
}

TEST(StringResources, OneProcessWideTableReachableThroughItsInterface) {
  EXPECT_EQ(&StringResources(), &StringResources());
  TStringResourceHandler table;
  table.AddString("GENERAL_MM", "mm");
  IStringResource* lookup = nullptr;
  // The call returns 0 on success and fills in the interface pointer, which is used here while the
  // table is still alive.
  ASSERT_EQ(table.QueryInterface(lookup), 0);
  EXPECT_EQ(lookup->GetString(" GENERAL_MM"), "mm");
}

}  // namespace
