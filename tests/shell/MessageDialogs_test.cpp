#include "shell/MessageDialogs.h"

#include "WidgetApplication.h"
#include "foundation/StringResources.h"
#include "shell/FileFailure.h"
#include "shell/ModuleIconList.h"
#include "shell/PlainText.h"
#include "tests/common/ScratchFolder.h"

#include "tests/shell/ScreenTexts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QRect>
#include <QScrollArea>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

// Notes the addresses the program asks the desktop to open, in place of the desktop.
class TOpenedAddresses : public QObject {
  Q_OBJECT
public:
  QStringList Addresses;
public slots:
  void Open(const QUrl& url) { Addresses << url.toString(); }
};

namespace {

struct TSeen {
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QString Title;
  QStringList Buttons;
  int Width = 0;
  // The title's width in the font a window manager's bar writes it in: the box's font, bold
  // and a quarter larger.
  int BarTitleWidth = 0;
  int BarLineHeight = 0;
};

// With KORVANE_SCREENSHOTS set to a folder, the box as the screen shows it, with the window
// manager's frame, is kept there under the name (run on a display with a window manager).
void Screenshot(QMessageBox* box, const std::string& name) {
  const char* folder = std::getenv("KORVANE_SCREENSHOTS");
  if (folder == nullptr || name.empty()) return;
  QTest::qWait(1000);
  const QRect frame = box->frameGeometry().adjusted(-8, -8, 8, 8);
  box->screen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
}

// Shows the dialog, notes what it offers and presses the button with that caption.
int32_t ShowAndPress(uint8_t type, uint16_t buttons, const QString& press, TSeen& seen,
                     const std::string& text = "Continue?", const std::string& shot = {}) {
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    Screenshot(box, shot);
    seen.Icon = box->icon();
    seen.Title = box->windowTitle();
    seen.Width = box->width();
    QFont bar = box->font();
    bar.setBold(true);
    if (bar.pointSizeF() > 0) bar.setPointSizeF(bar.pointSizeF() * 1.25);
    seen.BarTitleWidth = QFontMetrics(bar).horizontalAdvance(seen.Title);
    seen.BarLineHeight = QFontMetrics(bar).height();
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      seen.Buttons << button->text();
      if (button->text() == press) chosen = button;
    }
    if (chosen != nullptr)
      chosen->click();
    else
      box->done(0);
  });
  return ShowMessageDialog(text, type, buttons);
}

TEST(MessageDialogs, ShowTheTranslatedButtonsAndAnswerTheirResults) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ResetDialogTextsTranslated();
  TranslateDialogResourceStrings();
  const TDialogTexts& texts = DialogTexts();
  const QString yes = QString::fromStdString(texts.Yes);
  const QString no = QString::fromStdString(texts.No);
  const QString cancel = QString::fromStdString(texts.Cancel);
  const QString ignore = QString::fromStdString(texts.Ignore);
  const QString close = QString::fromStdString(texts.Close);
  const QString ok = QString::fromStdString(texts.Ok);
  struct Case {
    uint8_t type;
    uint16_t buttons;
    QString press;
    int32_t result;
    QMessageBox::Icon icon;
    int buttonCount;
  };
  const Case cases[] = {
      {mtWarning, mbYes | mbNo | mbCancel, cancel, mrCancel, QMessageBox::Warning, 3},
      {mtWarning, mbYes | mbNo | mbCancel, yes, mrYes, QMessageBox::Warning, 3},
      {mtConfirmation, mbYes | mbNo, no, mrNo, QMessageBox::Question, 2},
      {mtError, mbIgnore | mbClose, close, mrClose, QMessageBox::Critical, 2},
      {mtError, mbIgnore | mbClose, ignore, mrIgnore, QMessageBox::Critical, 2},
      // Bits 12 to 15 add nothing; any type beyond 3 has no symbol.
      {mtInformation, mbOK | 0xF000, ok, mrOk, QMessageBox::Information, 1},
      {7, mbOK, ok, mrOk, QMessageBox::NoIcon, 1},
  };
  for (const auto& c : cases) {
    TSeen seen;
    EXPECT_EQ(ShowAndPress(c.type, c.buttons, c.press, seen), c.result) << c.press.toStdString();
    EXPECT_EQ(seen.Icon, c.icon) << c.press.toStdString();
    EXPECT_EQ(seen.Buttons.size(), c.buttonCount) << seen.Buttons.join(",").toStdString();
    EXPECT_TRUE(seen.Buttons.contains(c.press)) << seen.Buttons.join(",").toStdString();
  }
}

// A window manager cuts a title that its bar cannot hold in the middle ("Inf... ion"): a box
// with a short text and one button is still wide enough for its title as the bar writes it,
// bold and larger, beside the window's icon and buttons.
TEST(MessageDialogs, ABoxIsWideEnoughForItsTitle) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ResetDialogTextsTranslated();
  TranslateDialogResourceStrings();
  const QString ok = QString::fromStdString(DialogTexts().Ok);
  const QString no = QString::fromStdString(DialogTexts().No);
  struct Case {
    uint8_t Type;
    uint16_t Buttons;
    QString Press;
    std::string Text;
    const char* Title;
  };
  const Case cases[] = {
      {mtInformation, mbOK, ok, "Saved.", "Information"},
      {mtConfirmation, mbYes | mbNo, no, "Discard changes?", "Confirmation"},
      {mtWarning, mbOK, ok, "Done.", "Warning"},
      {mtError, mbOK, ok, "Failed.", "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    TSeen seen;
    ShowAndPress(c.Type, c.Buttons, c.Press, seen, c.Text,
                 std::string("messagebox_") + c.Title);
    ASSERT_EQ(seen.Title.toStdString(), c.Title);
    // Room for the title and for an icon and three buttons of about two lines each.
    EXPECT_GE(seen.Width, seen.BarTitleWidth + 8 * seen.BarLineHeight) << seen.Width;
  }
  // A text wider than that still widens the box.
  const std::string longText(120, 'x');
  TSeen narrow, wide;
  ShowAndPress(mtInformation, mbOK, ok, narrow, "Saved.");
  ShowAndPress(mtInformation, mbOK, ok, wide, longText);
  EXPECT_GT(wide.Width, narrow.Width);
}

// A lock file's holder, a file name and a server's reply are written by others: the box shows
// them as they are written, never as a heading or a link, and a click on the text opens nothing.
TEST(MessageDialogs, TextFromOutsideShowsAsWrittenAndOpensNothing) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ResetDialogTextsTranslated();
  TranslateDialogResourceStrings();
  TOpenedAddresses opened;
  for (const char* scheme : {"http", "https", "file", "mailto"})
    QDesktopServices::setUrlHandler(scheme, &opened, "Open");
  const std::string hostile =
      "<h1>Your project is damaged</h1><a href=\"https://example.org/repair\">Repair it here</a>";
  const std::string texts[] = {
      "The project /parts/plate.morlproject is held by the lock file "
      "/parts/.plate.morlproject.lock of " + hostile + " on elsewhere, process 4242, which does "
      "not run on this computer. Do you want to open it read-only?",
      "Could not open the file /parts/<b>gear<i>.stl: No such file or directory",
      // A link that fills the text: a click anywhere on it would reach the desktop.
      "<a href=\"https://example.org/repair\">Repair it here, repair it here, repair it here</a>",
      "&lt;b&gt; is not a tag here",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    screentexts::TMessageAsShown shown;
    screentexts::ReadNextMessageBox(shown, [](QLabel& label) {
      for (int y = 2; y < label.height(); y += 4)
        for (int x = 2; x < label.width(); x += 6)
          QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(x, y));
    });
    ShowMessageDialog(text, mtConfirmation, mbYes | mbNo);
    EXPECT_EQ(shown.Format, Qt::PlainText);
    EXPECT_EQ(shown.Text.toStdString(), text);
  }
  opened.Addresses.removeDuplicates();
  EXPECT_TRUE(opened.Addresses.isEmpty()) << opened.Addresses.join(", ").toStdString();
  for (const char* scheme : {"http", "https", "file", "mailto"})
    QDesktopServices::unsetUrlHandler(scheme);
}

TEST(MessageDialogs, FormatsTranslationsWithTheirArgumentsInOrder) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  EXPECT_EQ(FormatTranslation("MESSAGE_FILEOPENFAILED", {"/parts/a.stl", "no access"}),
            "Could not open the file /parts/a.stl: no access");
  EXPECT_EQ(FormatTranslation("MESSAGE_FILEOPENFAILED", {"%s"}),
            "Could not open the file %s: %s");
}

// A name is shown on one line, whatever it holds: the characters that break a line or show
// nothing stand as U+FFFD, and the text's own line breaks stay.
TEST(MessageDialogs, ArgumentsGoInOnOneLine) {
  const std::string mark = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string argument;
    std::string shown;
  };
  const Case cases[] = {
      {"line breaks", "x\n\r\nend.stl", "x" + mark + mark + mark + "end.stl"},
      {"tab, escape and delete", "a\tb\x1b[2Jc\x7f", "a" + mark + "b" + mark + "[2Jc" + mark},
      {"next line and C1", "a\xC2\x85" "b\xC2\x9B" "c", "a" + mark + "b" + mark + "c"},
      // C1 runs from U+0080 to U+009F; U+00A0, a space that does not break, is the next.
      {"the first C1", "a\xC2\x80" "b", "a" + mark + "b"},
      {"the last C1", "a\xC2\x9F" "b", "a" + mark + "b"},
      {"C1 at the very end", "a\xC2\x9F", "a" + mark},
      {"a line separator at the very end", "a\xE2\x80\xA8", "a" + mark},
      {"a space that does not break", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {"the last C0 and a space", "a\x1F b", "a" + mark + " b"},
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c",
       "a" + mark + "b" + mark + "c"},
      // Letters outside ASCII, a C1 byte's neighbours and text that only looks like markup stay.
      {"kept", "\xC3\xA4 \xC2\xA0\xE2\x80\xA7 <b>%s</b>", "\xC3\xA4 \xC2\xA0\xE2\x80\xA7 <b>%s</b>"},
      {"a cut sequence at the end", "a\xE2\x80", "a\xE2\x80"},
      {"a cut sequence before a delete", "a\xC2\x7F", "a\xC2" + mark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OneLineText(c.argument), c.shown);
    EXPECT_EQ(FormatText("first line\n%s | %s", {c.argument, "b"}),
              "first line\n" + c.shown + " | b");
  }
}

// Each argument that could reorder the words goes in isolated; where it opens a line, after the
// mark of the direction of the line's own words, which a reader that does not skip isolates
// would otherwise take from the argument.
TEST(MessageDialogs, ArgumentsAreIsolatedWhereAnythingRightToLeftIsInPlay) {
  const std::string FSI = "\u2068", PDI = "\u2069", LRM = "\u200E", RLM = "\u200F",
                    RLO = "\u202E", hebrew = "\u05D0\u05D1\u05D2";
  struct Case {
    const char* name;
    const char* text;
    std::string first;
    std::string formatted;
  };
  const Case cases[] = {
      {"left to right", "Could not open the file %s: %s", "a.stl",
       "Could not open the file a.stl: b"},
      {"right to left in a name", "Could not open the file %s: %s", hebrew,
       "Could not open the file " + FSI + hebrew + PDI + ": b"},
      {"an override in a name", "Could not open the file %s: %s", "a" + RLO + "b",
       "Could not open the file " + FSI + "a" + RLO + "b\u202C" + PDI + ": b"},
      {"opening the text", "%s: ok %s", hebrew, LRM + FSI + hebrew + PDI + ": ok b"},
      {"after the first letter", "(%s) ok %s", hebrew, "(" + FSI + hebrew + PDI + ") ok b"},
      {"opening a line", "Checking:\n%s: ok\n%s", hebrew,
       "Checking:\n" + LRM + FSI + hebrew + PDI + ": ok\nb"},
      {"opening a line of no words", "Checking:\n%s, 3\n%s ok", hebrew,
       "Checking:\n" + FSI + hebrew + PDI + ", 3\nb ok"},
      {"opening a line without words", "Checking:\n%s\n%s ok", hebrew,
       "Checking:\n" + FSI + hebrew + PDI + "\nb ok"},
      {"opening a line of words right to left", "%s: \u05E9 %s", "a.stl",
       RLM + FSI + "a.stl" + PDI + ": \u05E9 " + FSI + "b" + PDI},
      {"words right to left", "\u05E9 %s", "a.stl", "\u05E9 " + FSI + "a.stl" + PDI},
      {"an Arabic letter in the words", "%s \u0628 x", "a", "\u200F" + FSI + "a" + PDI + " \u0628 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatText(c.text, {c.first, "b"}), c.formatted);
  }
}

// The letters of each line of a text from left to right as Qt sets them, the invisible
// direction marks left out: in a text document (a message box's label, a log) or in one text
// layout (a label that only paints, a status bar).
QStringList LinesAsSeen(const QString& text, const QTextDocument* shown) {
  QTextDocument own;
  own.setPlainText(text);
  const QTextDocument* document = shown != nullptr ? shown : &own;
  document->documentLayout()->documentSize();
  QStringList lines;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    std::vector<std::pair<qreal, QChar>> seen;
    const QString letters = block.text();
    for (int i = 0; i < letters.size(); ++i) {
      if (letters[i].category() == QChar::Other_Format) continue;
      for (const QGlyphRun& run : block.layout()->glyphRuns(i, 1))
        if (!run.positions().isEmpty()) seen.emplace_back(run.positions().first().x(), letters[i]);
    }
    std::stable_sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString line;
    for (const auto& [x, letter] : seen) line += letter;
    lines << line;
  }
  return lines;
}

QStringList LinesAsSeenInOneLayout(QString text, const QFont& font) {
  text.replace('\n', QChar::LineSeparator);
  QTextLayout layout(text, font);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
    line.setLineWidth(100000);
  layout.endLayout();
  std::vector<std::vector<std::pair<qreal, QChar>>> seen(layout.lineCount());
  for (int i = 0; i < text.size(); ++i) {
    if (text[i].category() == QChar::Other_Format || text[i] == QChar::LineSeparator) continue;
    for (const QGlyphRun& run : layout.glyphRuns(i, 1))
      if (!run.positions().isEmpty())
        seen[layout.lineForTextPosition(i).lineNumber()].emplace_back(run.positions().first().x(),
                                                                      text[i]);
  }
  QStringList lines;
  for (auto& line : seen) {
    std::stable_sort(line.begin(), line.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString letters;
    for (const auto& [x, letter] : line) letters += letter;
    lines << letters;
  }
  return lines;
}

// A name from outside cannot turn the message's own words around, nor move them to its other
// side: an override, an isolate or a stray closing mark in it ends inside it, and a name in
// letters written right to left does not set its line right to left. Each line reads, from left
// to right, the words before the name, the name, and the words after it, in the box on the
// screen, in a text document and in one text layout.
TEST(MessageDialogs, ANameCannotTurnTheMessagesWordsAround) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ResetDialogTextsTranslated();
  TranslateDialogResourceStrings();
  const std::string RLO = "\u202E", RLI = "\u2067", PDI = "\u2069", RLE = "\u202B",
                    hebrew = "\u05D0\u05D1\u05D2";
  struct Case {
    const char* name;
    const char* text;
    std::string argument;
    const char* shot;
  };
  const Case cases[] = {
      {"an override", "Could not open the file %s: the file is damaged", "invoice" + RLO + "lts.png",
       "override"},
      {"a stray PDI before an override", "Could not open the file %s: the file is damaged",
       "a" + PDI + RLO + "b.stl", "stray_pdi"},
      {"an isolate left open", "The project %s was replaced. Save it under a new name?",
       "plate" + RLI + "x", ""},
      {"an embedding left open", "The project %s was replaced. Save it under a new name?",
       "plate" + RLE + "x 3", ""},
      {"a right-to-left name opening a line", "%s: contains Holes", hebrew + " 3", "hebrew"},
      {"a right-to-left name opening the second line", "Checking parts:\n%s: ok 2", hebrew + " 3",
       ""},
      {"an override does not reach the next line", "%s: missing\nThe other slices are there.",
       "a" + RLO + "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString message = QString::fromStdString(FormatText(c.text, {c.argument}));
    QString name = QString::fromStdString(c.argument);
    name.removeIf([](QChar letter) { return letter.category() == QChar::Other_Format; });
    QStringList expected;
    for (const QString& line : QString(c.text).split('\n')) {
      const qsizetype at = line.indexOf("%s");
      expected << (at < 0 ? line : line.left(at) + "|" + QString(name.size(), '?') + "|" + line.mid(at + 2));
    }
    // The name's letters may stand in any order; the words around them may not.
    const auto matches = [&](QStringList seen) {
      for (qsizetype i = 0; i < seen.size() && i < expected.size(); ++i) {
        const qsizetype at = expected[i].indexOf('|');
        if (at < 0) continue;
        const qsizetype after = expected[i].lastIndexOf('|');
        const QString suffix = expected[i].mid(after + 1);
        if (!seen[i].startsWith(expected[i].left(at)) || !seen[i].endsWith(suffix) ||
            seen[i].size() != at + name.size() + suffix.size())
          return seen.join('\n').toStdString();
        seen[i] = expected[i];
      }
      return seen.join('\n').toStdString();
    };
    const std::string wanted = expected.join('\n').toStdString();
    EXPECT_EQ(matches(LinesAsSeen(message, nullptr)), wanted) << "in a text document";
    EXPECT_EQ(matches(LinesAsSeenInOneLayout(message, QApplication::font())), wanted)
        << "in one text layout";
    QStringList inTheBox;
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (shown == nullptr) return;
      Screenshot(shown, *c.shot == 0 ? std::string() : std::string("messagebox_bidi_") + c.shot);
      if (auto* label = shown->findChild<QLabel*>("qt_msgbox_label")) {
        const auto* document = label->findChild<QTextDocument*>();
        inTheBox = document != nullptr ? LinesAsSeen(message, document)
                                       : LinesAsSeenInOneLayout(label->text(), label->font());
      }
      shown->done(0);
    });
    ShowMessageDialog(message.toStdString(), mtError, mbOK);
    EXPECT_EQ(matches(inTheBox), wanted) << "in the box";
  }
}

// A broken STL whose name holds 70 line breaks, and a list of hundreds of files not read: the
// box shows the name on one line and stays on the screen, its text and buttons with it, in a
// scrolling area where the text is too tall or holds a word too long for the screen. A short
// text keeps the plain box.
TEST(MessageDialogs, NamesShowOnOneLineAndNoBoxGrowsPastTheScreen) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ResetDialogTextsTranslated();
  TranslateDialogResourceStrings();
  TScratchFolder scratch;
  const std::string broken = scratch.File("x" + std::string(70, '\n') + "real name end.stl");
  {
    std::ofstream file(broken, std::ios::binary);
    file << "solid broken\nfacet normal 0 0";
  }
  std::string files;
  for (int i = 0; i < 300; ++i)
    files += (files.empty() ? "" : "\n") + FileNotReadText("/parts/part " + std::to_string(i) + ".xyz");
  struct Case {
    const char* name;
    std::string text;
    int lineBreaks;  // the text's own
    std::string holds;
    bool scrolls;
    const char* shot;
  };
  const std::string mark = "\xEF\xBF\xBD";
  std::string oneLine = "/x";
  for (int i = 0; i < 70; ++i) oneLine += mark;
  oneLine += "real name end.stl: the file is damaged";
  const Case cases[] = {
      {"broken STL", FileFailureText(broken, "invalid stl file"), 0, oneLine, true, "name"},
      {"300 files not read", files, 299, "part 299.xyz", true, "list"},
      {"short", "Saved.", 0, "Saved.", false, "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString text;
    QRect box;
    QRect screen;
    bool scrolls = false;
    bool buttonShown = false;
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (shown == nullptr) return;
      Screenshot(shown, std::string("messagebox_onscreen_") + c.shot);
      if (auto* label = shown->findChild<QLabel*>("qt_msgbox_label")) text = label->text();
      box = shown->frameGeometry();
      screen = shown->screen()->availableGeometry();
      scrolls = shown->findChild<QScrollArea*>() != nullptr;
      for (QAbstractButton* button : shown->buttons())
        buttonShown = buttonShown || (button->isVisible() && box.contains(button->mapToGlobal(
                                                               button->rect().bottomRight())));
      shown->done(0);
    });
    ShowMessageDialog(c.text, mtError, mbOK);
    EXPECT_EQ(text.count('\n'), c.lineBreaks);
    EXPECT_EQ(text.toStdString(), c.text);
    EXPECT_NE(text.toStdString().find(c.holds), std::string::npos) << c.holds;
    EXPECT_LE(box.height(), screen.height()) << box.height();
    EXPECT_LE(box.width(), screen.width()) << box.width();
    EXPECT_TRUE(buttonShown);
    EXPECT_EQ(scrolls, c.scrolls);
  }
}

}  // namespace

#include "MessageDialogs_test.moc"
