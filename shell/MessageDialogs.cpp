// Modal messages through QMessageBox, with the program's texts for captions and buttons.
#include "shell/MessageDialogs.h"

#include "foundation/StringResources.h"
#include "shell/ModuleIconList.h"
#include "shell/PlainText.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QSpacerItem>

#include <algorithm>
#include <utility>

namespace {

TMessageDialogHandler& Handler() {
  static TMessageDialogHandler handler;
  return handler;
}

struct TButtonRow {
  uint16_t Bit;
  QMessageBox::StandardButton Button;
  int32_t Result;
};

const TButtonRow Buttons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::NoButton, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},
    {mbClose, QMessageBox::Close, mrClose},
};

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The window manager writes the title into its bar, often in a larger bold font, beside the
// window's icon and its buttons, and cuts it in the middle where the window is narrower
// ("Inf... ion"); a message box on its own is only as wide as its text and buttons. The box is
// kept wide enough for the title in such a font and for an icon and three buttons about two
// lines wide each, by a spacer below everything else.
void KeepTitleWhole(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont font = box.font();
  font.setBold(true);
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.25);
  const QFontMetrics title(font);
  const int width = title.horizontalAdvance(box.windowTitle()) + 8 * title.height();
  const QMargins margins = grid->contentsMargins();
  grid->addItem(new QSpacerItem(width - margins.left() - margins.right(), 0, QSizePolicy::Fixed,
                                QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// Qt makes a box as tall as its text, and a word longer than the widest text it allows (a long
// name without a blank) as wide as that word: the text's end and the buttons would leave the
// screen. Such a text goes into a scrolling area, as wide as Qt lets a box's text be and at most
// as tall as leaves the buttons, the frame and the title on the screen.
void KeepOnScreen(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* label = box.findChild<QLabel*>("qt_msgbox_label");
  if (grid == nullptr || label == nullptr || box.screen() == nullptr) return;
  const QRect screen = box.screen()->availableGeometry();
  // The widths QMessageBox gives its text: at least the soft limit, at most the hard one.
  const int hardLimit = screen.width() <= 1024 ? screen.width() : std::min(screen.width() - 480, 1000);
  const int softLimit = std::min(screen.width() / 2, 500);
  const int lineHeight = label->fontMetrics().height();
  const int room = std::max(screen.height() - 12 * lineHeight, lineHeight);
  const int width = std::max(softLimit, hardLimit - 10 * lineHeight);
  QLabel probe;
  probe.setFont(label->font());
  probe.setTextFormat(Qt::PlainText);
  probe.setWordWrap(true);
  probe.setText(label->text());
  if (probe.heightForWidth(softLimit) <= room && probe.minimumSizeHint().width() <= width) return;
  const int index = grid->indexOf(label);
  int row = 0, column = 0, rows = 1, columns = 1;
  grid->getItemPosition(index, &row, &column, &rows, &columns);
  grid->removeWidget(label);
  auto* area = new QScrollArea(&box);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  area->setFixedSize(width, std::min(room, probe.heightForWidth(width - bar) + bar + lineHeight));
  label->setWordWrap(true);
  area->setWidget(label);
  grid->addWidget(area, row, column, rows, columns);
}

// An isolated name that opens a line must not give the line its direction: a reader that takes the first
// letter of a line for its direction and does not skip isolates (Qt's text documents, a message
// box's label among them) would set "%s: ok" right to left for a Hebrew name. Such a name gets
// the mark of the direction of the line's own words (U+200E or U+200F) before it.
std::string LineStartMark(const std::string& text, size_t at) {
  if (at > 0 && text[at - 1] != '\n') return {};
  const size_t end = text.find('\n', at);
  QString words = QString::fromStdString(text.substr(at, end == std::string::npos ? end : end - at));
  words.remove(QStringLiteral("%s"));
  for (const char32_t c : words.toUcs4()) {
    switch (QChar::direction(c)) {
      case QChar::DirL: return "\xE2\x80\x8E";
      case QChar::DirR:
      case QChar::DirAL: return "\xE2\x80\x8F";
      default: break;
    }
  }
  return {};
}

}  // namespace

void SetMessageDialogHandler(TMessageDialogHandler handler) { Handler() = std::move(handler); }

int32_t ShowMessageDialog(const std::string& text, uint8_t dialogType, uint16_t buttons) {
  buttons &= 0x0FFF;
  if (Handler()) return Handler()(text, dialogType, buttons);

  TranslateDialogResourceStrings();
  const TDialogTexts& texts = DialogTexts();
  QMessageBox box(QApplication::activeWindow());
  switch (dialogType) {
    case mtWarning:
      box.setIcon(QMessageBox::Warning);
      box.setWindowTitle(Text(texts.Warning));
      break;
    case mtError:
      box.setIcon(QMessageBox::Critical);
      box.setWindowTitle(Text(texts.Error));
      break;
    case mtInformation:
      box.setIcon(QMessageBox::Information);
      box.setWindowTitle(Text(texts.Information));
      break;
    case mtConfirmation:
      box.setIcon(QMessageBox::Question);
      box.setWindowTitle(Text(texts.Confirmation));
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      box.setWindowTitle(QApplication::applicationDisplayName());
      break;
  }
  // The text names files, parts and lock holders as others wrote them, and a server's reply as
  // it came: none of it is markup, and none of it may become a heading or a link in this box.
  box.setTextFormat(Qt::PlainText);
  box.setText(Text(text));
  // "All" has no standard button of its own: it is added as an accepting custom button.
  const std::string* captions[] = {&texts.Yes,    &texts.No,  &texts.Ok,      &texts.Cancel,
                                   &texts.Abort,  &texts.Retry, &texts.Ignore, &texts.All,
                                   &texts.NoToAll, &texts.YesToAll, &texts.Help, &texts.Close};
  std::vector<std::pair<QAbstractButton*, int32_t>> results;
  for (size_t i = 0; i < std::size(Buttons); ++i) {
    const TButtonRow& row = Buttons[i];
    if ((buttons & row.Bit) == 0) continue;
    QAbstractButton* button = nullptr;
    if (row.Bit == mbAll)
      button = box.addButton(Text(*captions[i]), QMessageBox::AcceptRole);
    else
      button = box.addButton(row.Button);
    if (button != nullptr) {
      button->setText(Text(*captions[i]));
      results.emplace_back(button, row.Result);
    }
  }
  if (results.empty()) box.addButton(QMessageBox::Ok);
  KeepTitleWhole(box);
  KeepOnScreen(box);
  box.exec();
  for (const auto& [button, result] : results)
    if (box.clickedButton() == button) return result;
  return mrNone;
}

std::string FormatTranslation(const std::string& key, std::initializer_list<std::string> args) {
  return FormatText(StringResources().GetString(key), args);
}

std::string FormatText(std::string text, std::initializer_list<std::string> args) {
  const std::string words = text;
  size_t from = 0;
  for (const std::string& arg : args) {
    const size_t at = text.find("%s", from);
    if (at == std::string::npos) break;
    std::string line = IsolatedText(arg, words);
    if (line.rfind("\xE2\x81\xA8", 0) == 0) line = LineStartMark(text, at) + line;
    text.replace(at, 2, line);
    from = at + line.size();
  }
  return text;
}
