// Text that comes from outside the program shown where Qt would read markup in it.
#include "shell/PlainText.h"

#include <QTextDocument>

QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return Qt::convertFromPlainText(text);
}
