// Tool tips that show text from outside the program as it is written, and names set apart from
// the words of the messages they go into.
#include "shell/PlainText.h"

#include "tests/shell/ScreenTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(PlainText, AToolTipShowsItsTextAsWritten) {
  const char* texts[] = {
      "Asset 17: <h1>Your project is damaged</h1><a href=\"https://example.org/\">Repair</a>\n"
      "Artist: <b>someone</b>",
      "File 3: <b>gear.stl (12 kB)",
      "&lt;b&gt; is not a tag here",
      "a & b < c",
      "Asset 4: gear\nArtist: <i>someone",
      "<unnamed>",
      "C:\\parts\\gear.stl",
      "",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(screentexts::ToolTipAsShown(PlainToolTip(QString::fromUtf8(text))).toStdString(), text);
  }
  // A text that reads as written stays as it is.
  EXPECT_EQ(PlainToolTip("Asset 4: gear\nArtist: <i>someone"), "Asset 4: gear\nArtist: <i>someone");
}

// A name that could reorder the words around it goes into a message between U+2068 and U+2069,
// on one line, with what it opens of directions closed inside: nothing in it reaches past the
// closing U+2069. A name that cannot, among words that cannot, stays as it is.
TEST(PlainText, ANameIsIsolatedWithItsDirectionsClosedInside) {
  const std::string FSI = "\u2068", PDI = "\u2069", LRE = "\u202A", RLE = "\u202B",
                    PDF = "\u202C", LRO = "\u202D", RLO = "\u202E", LRI = "\u2066",
                    RLI = "\u2067", mark = "\uFFFD", hebrew = "\u05D0\u05D1\u05D2",
                    english = "Could not open the file %s: %s";
  struct Case {
    const char* name;
    std::string text;
    std::string around;
    std::string isolated;
  };
  const Case cases[] = {
      // Nothing right to left: the name as it is, on one line.
      {"plain", "gear 3.stl", english, "gear 3.stl"},
      {"empty", "", english, ""},
      {"letters, digits and marks left to right", "\u00E4\u00DF (2)\u200E\u0301.stl", english,
       "\u00E4\u00DF (2)\u200E\u0301.stl"},
      {"line breaks", "x\n\r\ny", english, "x" + mark + mark + mark + "y"},
      {"neighbours of the controls", "\u2029\u2065\u206A\u202F\u2028\u2064", english,
       mark + "\u2065\u206A\u202F" + mark + "\u2064"},
      {"a cut sequence at the end", "a\xE2\x80", english, "a\xE2\x80"},
      {"a cut sequence before the end", "a\xE2\x81", english, "a\xE2\x81"},
      // Right to left in the name, or in the words around it: isolated.
      {"Hebrew", hebrew + " 3.stl", english, FSI + hebrew + " 3.stl" + PDI},
      {"Arabic", "\u0628.stl", english, FSI + "\u0628.stl" + PDI},
      {"an Arabic digit", "part \u0661", english, FSI + "part \u0661" + PDI},
      {"a right-to-left mark", "a\u200Fb", english, FSI + "a\u200Fb" + PDI},
      {"words right to left around it", "gear.stl", hebrew + " %s", FSI + "gear.stl" + PDI},
      // Only the controls' own bytes open or close anything.
      {"neighbours of the controls, isolated", hebrew + "\u2029\u2065\u206A\u202F\u2044", english,
       FSI + hebrew + mark + "\u2065\u206A\u202F\u2044" + PDI},
      {"letters whose bytes end as the controls' do", hebrew + "\u3066\u3069\u302A\u302E", english,
       FSI + hebrew + "\u3066\u3069\u302A\u302E" + PDI},
      // Every direction control, closed inside where it is left open.
      {"an override left open", "invoice" + RLO + "lts.png", english,
       FSI + "invoice" + RLO + "lts.png" + PDF + PDI},
      {"each opener closed, innermost first", RLE + "a" + LRI + "b" + LRO + "c" + RLI + "d" + LRE,
       english, FSI + RLE + "a" + LRI + "b" + LRO + "c" + RLI + "d" + LRE + PDF + PDI + PDF + PDI + PDF + PDI},
      {"a first-strong isolate left open", "a\u2068b", english, FSI + "a\u2068b" + PDI + PDI},
      {"closed pairs kept", LRE + "a" + PDF + LRI + "b" + PDI + "c", english,
       FSI + LRE + "a" + PDF + LRI + "b" + PDI + "c" + PDI},
      // A PDI with no isolate open would close the name's own isolate early.
      {"a PDI with nothing open left out", "a" + PDI + RLO + "b", english,
       FSI + "a" + RLO + "b" + PDF + PDI},
      {"a PDF with nothing open left out", "a" + PDF + "b" + PDF, english, FSI + "ab" + PDI},
      // Inside an isolate, a PDF ends nothing opened before it.
      {"a PDF stops at an isolate", RLE + "a" + RLI + "b" + PDF + "c", english,
       FSI + RLE + "a" + RLI + "bc" + PDI + PDF + PDI},
      // A PDI ends the embeddings opened inside its isolate: they are closed by name first.
      {"a PDI closes its isolate's embeddings", RLI + "a" + RLE + "b" + LRO + "c" + PDI + "d",
       english, FSI + RLI + "a" + RLE + "b" + LRO + "c" + PDF + PDF + PDI + "d" + PDI},
      {"a PDI closes the innermost isolate", LRI + "a" + RLI + "b" + PDI + "c", english,
       FSI + LRI + "a" + RLI + "b" + PDI + "c" + PDI + PDI},
      {"an override across line breaks", "x\n" + RLO + "\r\ny", english,
       FSI + "x" + mark + RLO + mark + mark + "y" + PDF + PDI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsolatedText(c.text, c.around), c.isolated);
  }
  EXPECT_EQ(IsolatedText("gear.stl"), "gear.stl");
  EXPECT_EQ(IsolatedText(hebrew), FSI + hebrew + PDI);
}

}  // namespace
