/*
 * Covers icon lists looked up by name, tinting and streaming of PNG wrappers, a cache of tinted
 * icons, and the translation of dialog texts. The picture containers match names without regard to
 * case. Failures are checked by their message and, for streams and the cache, by the state they
 * leave behind. String resources and dialog texts are reached through global functions, so the
 * last test resets the dialog texts before its first translation.
 */
#include "shell/ModuleIconList.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <string>

#include "WidgetApplication.h"
#include "foundation/KorvaneException.h"
#include "foundation/ProgramResources.h"
#include "foundation/StringResources.h"
#include "tests/RaisedMessage.h"

namespace {

TEST(ModuleIconList, NamesAreCaseBlindAndAddedOnce) {
  EnsureWidgetApplication();
  TModuleIconList icons;
  icons.AddResourceIcon("Save");
  icons.AddResourceIcon("save");
  icons.AddResourceIcon("OpenFile");
  EXPECT_EQ(icons.GetImageList()->Count(), 2);
  // Save and save share slot 0, so OpenFile gets 1 and the later Zoom_All gets 2: an index follows
  // the order of first adding.
  EXPECT_EQ(icons.IndexOf("SAVE"), 0);
  EXPECT_EQ(icons.IndexOf("openfile"), 1);
  EXPECT_EQ(icons.IndexOf("missing"), -1);
  EXPECT_EQ(icons.GetImageList()->Get(0).width(), 24);

  TPNGWrapper png;
  png.LoadFromResource("zoom_all");
  // For a taken name the existing index comes back and the list does not grow, so the return value
  // alone does not tell whether a picture was added.
  EXPECT_EQ(icons.AddIcon("save", png), 0);
  EXPECT_EQ(icons.GetImageList()->Count(), 2);
  EXPECT_EQ(icons.AddIcon("Zoom_All", png), 2);
  EXPECT_EQ(icons.IndexOf("zoom_all"), 2);
  EXPECT_EQ(RaisedMessageOf<EResNotFound>([&] { icons.AddResourceIcon("no_such_icon"); }),
            "Resource no_such_icon not found");
}

TEST(PNGWrapper, TintTurnsGreyIntoShadesOfTheColourAndKeepsAlpha) {
  EnsureWidgetApplication();
  QImage image(3, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(255, 255, 255, 255));
  image.setPixel(1, 0, qRgba(128, 128, 128, 100));
  image.setPixel(2, 0, qRgba(0, 0, 0, 7));
  TPNGWrapper png;
  png.Assign(image);
  // White is the neutral tint: a grey value is scaled by 255/255, so 128 stays 128.
  png.ReplaceColor(0xFFFFFF);
  EXPECT_EQ(png.GetImage().pixel(1, 0), qRgba(128, 128, 128, 100));
  // The lowest byte is red here, unlike in Qt's own pixel values. Grey 128 becomes red 128 and
  // green 0, while alpha 100 is kept.
  png.ReplaceColor(0x0000FF);  // pure red
  const QImage& tinted = png.GetImage();
  EXPECT_EQ(tinted.pixel(0, 0), qRgba(255, 0, 0, 255));
  EXPECT_EQ(qRed(tinted.pixel(1, 0)), 128);
  EXPECT_EQ(qGreen(tinted.pixel(1, 0)), 0);
  EXPECT_EQ(qAlpha(tinted.pixel(1, 0)), 100);
  EXPECT_EQ(tinted.pixel(2, 0), qRgba(0, 0, 0, 7));
}

TEST(PNGWrapperList, StreamsRoundTripAndBadDataLeavesTheListAsItWas) {
  EnsureWidgetApplication();
  TPNGWrapperList list;
  TPNGWrapper* save = list.AddFromResource("Save");
  EXPECT_EQ(list.Find("SAVE"), save);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  save->SaveToStream(out);
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  TPNGWrapper* copy = list.AddFromStream("copy", in);
  // The decoded image may have another pixel format, so the original is converted to it before the
  // two are compared.
  EXPECT_EQ(copy->GetImage(), save->GetImage().convertToFormat(copy->GetImage().format()));

  QByteArray junk("not a picture");
  QBuffer bad(&junk);
  bad.open(QIODevice::ReadOnly);
  // The failed load uses a name already in the list, and the old wrapper must survive at the same
  // address.
  EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { list.AddFromStream("copy", bad); }),
            "Invalid PNG image");
  EXPECT_EQ(list.Find("copy"), copy);
  EXPECT_EQ(list.Find("other"), nullptr);
}

TEST(BauteilTreeImageList, IconsAreCachedPerNameAndColour) {
  EnsureWidgetApplication();
  TBauteilTreeImageList cache;
  TPNGWrapper* white = cache.GetIcon("Save", 0xFFFFFF);
  TPNGWrapper* green = cache.GetIcon("save", 0x00FF00);
  // The key joins the lower-cased name and the colour as six hex digits, so Save and save share an
  // entry only in the same colour.
  EXPECT_NE(white, green);
  EXPECT_EQ(cache.GetIcon("SAVE", 0xFFFFFF), white);
  EXPECT_EQ(cache.GetCount(), 2);
  EXPECT_EQ(TBauteilTreeImageList::CacheKey("Save", 0xFFFFFF), "save_FFFFFF");
  EXPECT_EQ(TBauteilTreeImageList::CacheKey("save", 0x00FF00), "save_00FF00");
  // A missing picture raises once and stays cached empty.
  EXPECT_EQ(RaisedMessageOf<EResNotFound>([&] { cache.GetIcon("missing", 0xFFFFFF); }),
            "Resource missing not found");
  // The second request brings no exception, so a caller must be ready for an empty wrapper.
  EXPECT_TRUE(cache.GetIcon("missing", 0xFFFFFF)->IsEmpty());
}

TEST(DialogTexts, FollowTheLanguageOnlyAfterAReset) {
  EnsureWidgetApplication();
  StringResources().AddString("MSGDIALOG_INFORMATION", "Information");
  StringResources().AddString("MSGDIALOG_OK", "OK");
  ResetDialogTextsTranslated();
  TranslateDialogResourceStrings();
  EXPECT_EQ(DialogTexts().Information, "Information");
  StringResources().AddString("MSGDIALOG_INFORMATION", "Hinweis");
  StringResources().AddString("MSGDIALOG_OK", "Gut");
  // The texts are already translated, so this call changes nothing until
  // ResetDialogTextsTranslated has run.
  TranslateDialogResourceStrings();
  EXPECT_EQ(DialogTexts().Information, "Information");
  // Qt's own button text, looked up in the QPlatformTheme context, waits for the same reset.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK").toStdString(), "OK");
  ResetDialogTextsTranslated();
  TranslateDialogResourceStrings();
  EXPECT_EQ(DialogTexts().Information, "Hinweis");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK").toStdString(), "Gut");
}

}  // namespace
