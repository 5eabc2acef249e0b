/*
 * Parses one INI literal through FromText to check section listing, text lookup and integer
 * lookup, then opens a nonexistent path to check that it yields no sections.
 */
#include "foundation/IniFile.h"

#include <gtest/gtest.h>

namespace {

TEST(IniFile, SectionsKeysAndValuesAsWindowsWritesThem) {
  const TIniFile ini = TIniFile::FromText(
      "; a part list\r\n[First]\r\nDateiname=C:\\parts\\a,b.stl\r\nAnzahl = 3 \r\n\r\n"
      "[second]\nanzahl=0x10\n[FIRST]\nextra=yes\nno equals sign\n[third]\nAnzahl=-2\n"
      "[bad]\nAnzahl=3x\n[empty]\nAnzahl=\n[plus]\nAnzahl=+7");
  // The later [FIRST] adds no entry: section names match without case, the first spelling stays,
  // and its key extra joins First.
  EXPECT_EQ(ini.ReadSections(),
            (std::vector<std::string>{"First", "second", "third", "bad", "empty", "plus"}));
  // Backslashes and commas are part of the value: no escapes, no lists.
  EXPECT_EQ(ini.ReadString("first", "DATEINAME", ""), "C:\\parts\\a,b.stl");
  EXPECT_EQ(ini.ReadString("First", "extra", ""), "yes");
  EXPECT_EQ(ini.ReadString("First", "missing", "none"), "none");
  EXPECT_EQ(ini.ReadString("nowhere", "Anzahl", "none"), "none");
  struct Case {
    const char* Section;
    int64_t Value;
  };
  // Anzahl falls back to the default 1 for 3x, for an empty value and for an unknown section,
  // while 0x10 reads as 16.
  for (const Case c : {Case{"First", 3}, Case{"second", 16}, Case{"third", -2}, Case{"bad", 1},
                       Case{"empty", 1}, Case{"plus", 7}, Case{"nowhere", 1}})
    EXPECT_EQ(ini.ReadInteger(c.Section, "Anzahl", 1), c.Value) << c.Section;
}

TEST(IniFile, AMissingFileReadsAsEmpty) {
  const TIniFile ini("/nonexistent/folder/list.qoxlist");
  EXPECT_TRUE(ini.ReadSections().empty());
}

}  // namespace
