/*
 * Looks up entries of the program-wide resource list by name and kind, and checks them as entry
 * pointers, as views of the content and as read-only streams. Letter case is ignored in names but
 * counts in kinds. Find answers a miss with nullptr, while GetContent and OpenStream raise
 * EResNotFound with the name in the message. The last test fills a small list of its own to pin
 * down what a repeated registration does.
 */
#include "foundation/ProgramResources.h"
#include "tests/RaisedMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kLanguages[] = {"german",    "english",  "russian", "czech",   "chinese_s",
                                  "chinese_t", "japanese", "french",  "spanish", "italian"};

TEST(ProgramResources, NameIgnoresCaseKindMustMatch) {
  const TResourceList& list = ProgramResourceList();
  const TResourceEntry* move = list.Find("CURSOR_MOVE", "CUR");
  ASSERT_NE(move, nullptr);
  // The name is kept in lower case although it was asked for in capitals.
  EXPECT_EQ(move->Name, "cursor_move");
  EXPECT_EQ(list.Find("Cursor_Move", "CUR"), move);
  EXPECT_EQ(list.Find("CURSOR_MOVE", "cur"), nullptr);
  EXPECT_EQ(list.Find("CURSOR_MOVE", "PNG"), nullptr);
  // One letter short: the whole name has to match, not just its beginning.
  EXPECT_EQ(list.Find("CURSOR_MOV", "CUR"), nullptr);

  EXPECT_FALSE(list.GetContent("korvane_common_english", "TXT").empty());
  try {
    list.GetContent("korvane_common_english", "PNG");
    FAIL() << "no PNG of that name";
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource korvane_common_english not found");
  }
}

TEST(ProgramResources, EveryLanguageHasTableAndInformationPage) {
  for (const char* language : kLanguages) {
    for (const std::string base : {"korvane_common_", "korvaneinfo_basic_"}) {
      const TResourceEntry* entry = ProgramResourceList().Find(base + language, "TXT");
      ASSERT_NE(entry, nullptr) << base << language;
      EXPECT_FALSE(entry->Content.empty()) << base << language;
    }
  }
}

TEST(ProgramResources, ContentsHaveTheFormOfTheirKind) {
  const TResourceList& list = ProgramResourceList();
  int images = 0, cursors = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    const TResourceEntry& entry = list.GetEntry(i);
    const std::string_view content = entry.Content;
    if (entry.Kind == "PNG") {
      ++images;
      EXPECT_TRUE(content.starts_with("\x89PNG\r\n\x1A\n")) << entry.Name;
    } else if (entry.Kind == "CUR") {
      // The size checked below adds up as 6 + 16 + 40 + 8 bytes for the headers and palette, plus
      // two planes of 32 * 32 / 8 = 128 bytes each, 326 in all.
      ++cursors;
      // One 32 x 32 two-colour image: header, directory entry, bitmap header, two palette
      // colours, colour and mask planes; the hotspot lies inside the image.
      ASSERT_EQ(content.size(), 326u) << entry.Name;
      // The length 6 has to be given, because the literal starts with a zero byte and would
      // otherwise count as empty.
      EXPECT_EQ(content.substr(0, 6), std::string_view("\0\0\2\0\1\0", 6)) << entry.Name;
      // Reading bytes 10 and 12 relies on the size assertion above. The cast matters where char is
      // signed: a byte of 0x80 or more would be negative and pass as less than 32.
      EXPECT_LT(static_cast<unsigned char>(content[10]), 32) << entry.Name;
      EXPECT_LT(static_cast<unsigned char>(content[12]), 32) << entry.Name;
    } else if (entry.Name.starts_with("korvane_common_")) {
      // With no line break in the content, find_first_of gives npos and the whole content counts
      // as the first line.
      const std::string_view firstLine = content.substr(0, content.find_first_of("\r\n"));
      EXPECT_EQ(firstLine.find('='), std::string_view::npos) << entry.Name;
    }
  }
  EXPECT_GT(images, 0);
  EXPECT_EQ(cursors, 3);
  for (const char* name : {"cursor_lupe", "cursor_move", "cursor_rotate"})
    EXPECT_NE(list.Find(name, "CUR"), nullptr) << name;
  EXPECT_NE(list.Find("CHECKERBOARD", "PNG"), nullptr);
}

TEST(ProgramResources, ReadOnlyStreamOverTheContent) {
  const std::string_view content = ProgramResourceList().GetContent("checkerboard", "PNG");
  std::unique_ptr<TStream> stream = ProgramResourceList().OpenStream("CheckerBoard", "PNG");
  EXPECT_EQ(stream->GetSize(), static_cast<int64_t>(content.size()));
  // Ten bytes more than there are to read, so Read has to stop at the end and return the shorter
  // count.
  std::string bytes(content.size() + 10, '\0');
  EXPECT_EQ(stream->Read(bytes.data(), static_cast<int64_t>(bytes.size())),
            static_cast<int64_t>(content.size()));
  bytes.resize(content.size());
  EXPECT_EQ(bytes, content);
  EXPECT_EQ(stream->Seek(2, TSeekOrigin::soBeginning), 2);
  // Write reports the refusal by returning 0; WriteBuffer turns the same short write into an
  // exception.
  EXPECT_EQ(stream->Write("x", 1), 0);
  EXPECT_EQ(RaisedMessageOf<EWriteError>([&] { stream->WriteBuffer("x", 1); }),
            "Stream write error");
  EXPECT_EQ(ProgramResourceList().GetContent("checkerboard", "PNG"), content);
  EXPECT_EQ(RaisedMessageOf<EResNotFound>(
                [&] { ProgramResourceList().OpenStream("checkerboard", "png"); }),
            "Resource checkerboard not found");
}

TEST(ResourceList, FirstRegistrationOfANameAndKindStays) {
  TResourceList list;
  list.Add("Logo", "PNG", "first");
  // Same name in other letters and same kind: the call is ignored without an error, so the count
  // stays at two and the content remains "first".
  list.Add("LOGO", "PNG", "second");
  list.Add("logo", "TXT", "text");
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.GetContent("logo", "PNG"), "first");
  EXPECT_EQ(list.GetContent("LoGo", "TXT"), "text");
  EXPECT_EQ(RaisedMessageOf<EResNotFound>([&] { list.GetContent("logo", "CUR"); }),
            "Resource logo not found");
}

}  // namespace
