// Tool tips that show text from outside the program as it is written.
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

}  // namespace
