// Text that comes from outside the program shown where Qt would read markup in it.
#include "shell/PlainText.h"

#include <QTextDocument>

QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return Qt::convertFromPlainText(text);
}

std::string OneLineText(const std::string& text) {
  static const std::string replacement = "\xEF\xBF\xBD";
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (c < 0x20 || c == 0x7F) {
      line += replacement;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      line += replacement;  // C1, the next line U+0085 among them
      ++i;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      line += replacement;  // U+2028 and U+2029
      i += 2;
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}
