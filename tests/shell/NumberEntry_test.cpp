#include "shell/NumberEntry.h"

#include "foundation/StringResources.h"
#include "tests/shell/WidgetApplication.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// The refusal of a number too large names the most the field takes, in the unit typed, cut
// down so that the number named is itself taken; a field without an upper bound above zero
// names none.
TEST(NumberEntry, TooLargeNamesTheMostTheFieldTakesInTheUnitTyped) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  const auto most = [](const std::string& bound) {
    return "The value of \"Size\" is too large: the most it takes is " + bound +
           "; nothing was applied.";
  };
  struct Case {
    const char* Name;
    TNumberRange Range;
    double UnitFactor;
    const char* Unit;
    std::string Message;
    const char* Named;  // the number named, which the range takes; none without a bound
  };
  const Case cases[] = {
      {"a centimetre in mm", TNumberRange::Closed(0.0001, 10), 1, "mm", most("10 mm"), "10"},
      // 0.393701 in would be 10.0000054 mm, past the bound: rounded down, not to nearest.
      {"a centimetre in inches", TNumberRange::Closed(0.0001, 10), 25.4, "in", most("0.3937 in"),
       "0.3937"},
      {"a bound of seven digits", TNumberRange::Closed(0, 1234567), 1, "mm",
       most("1.23456e+06 mm"), "1.23456e+06"},
      {"below one", TNumberRange::Closed(0, 0.0123456789), 1, "", most("0.0123456"), "0.0123456"},
      {"a single in mm", TNumberRange::AtLeast(0), 1, "mm", most("3.40282e+38 mm"),
       "3.40282e+38"},
      {"a single in inches", TNumberRange::Single(), 25.4, "in", most("1.33969e+37 in"),
       "1.33969e+37"},
      {"no bound", TNumberRange{}, 1, "mm",
       "The value of \"Size\" is too large; nothing was applied.", nullptr},
      {"a bound of zero", TNumberRange::Closed(-1, 0), 1, "mm",
       "The value of \"Size\" is too large; nothing was applied.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TooLargeMessage("Size", c.Range, c.UnitFactor, c.Unit), c.Message);
    if (c.Named == nullptr) continue;
    EXPECT_TRUE(ReadNumberText(c.Named, c.Range, c.UnitFactor).has_value());
  }
}

}  // namespace
