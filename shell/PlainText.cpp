// Text that comes from outside the program shown where Qt would read markup in it.
#include "shell/PlainText.h"

#include <QChar>
#include <QString>
#include <QTextDocument>

#include <vector>

namespace {

// The explicit direction controls, each three bytes in UTF-8: E2 80 xx and E2 81 xx.
enum class TDirectionControl { None, Embedding, PopEmbedding, Isolate, PopIsolate };

TDirectionControl DirectionControlAt(const std::string& text, size_t i) {
  if (i + 2 >= text.size() || text[i] != '\xE2') return TDirectionControl::None;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  const auto third = static_cast<unsigned char>(text[i + 2]);
  if (second == 0x80) {
    if (third == 0xAC) return TDirectionControl::PopEmbedding;  // U+202C PDF
    if (third >= 0xAA && third <= 0xAE) return TDirectionControl::Embedding;  // LRE RLE LRO RLO
  } else if (second == 0x81) {
    if (third == 0xA9) return TDirectionControl::PopIsolate;  // U+2069 PDI
    if (third >= 0xA6 && third <= 0xA8) return TDirectionControl::Isolate;  // LRI RLI FSI
  }
  return TDirectionControl::None;
}

// Whether anything in the text is written right to left or sets a direction: with none, all of
// a line of left-to-right words reads in the order written.
bool HoldsRightToLeft(const std::string& text) {
  for (const char32_t c : QString::fromStdString(text).toUcs4()) {
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirAN:
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirPDF:
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
      case QChar::DirPDI: return true;
      default: break;
    }
  }
  return false;
}

const std::string PopEmbeddingMark = "\xE2\x80\xAC";
const std::string IsolateMark = "\xE2\x81\xA8";
const std::string PopIsolateMark = "\xE2\x81\xA9";

}  // namespace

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

std::string IsolatedText(const std::string& text, const std::string& around) {
  const std::string line = OneLineText(text);
  if (!HoldsRightToLeft(line) && !HoldsRightToLeft(around)) return line;
  std::string isolated = IsolateMark;
  isolated.reserve(line.size() + 2 * IsolateMark.size());
  // What is open, innermost last: true for an isolate, false for an embedding or override.
  std::vector<bool> open;
  size_t openIsolates = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    switch (DirectionControlAt(line, i)) {
      case TDirectionControl::None:
        isolated += line[i];
        continue;
      case TDirectionControl::Embedding:
        open.push_back(false);
        isolated.append(line, i, 3);
        break;
      case TDirectionControl::Isolate:
        open.push_back(true);
        ++openIsolates;
        isolated.append(line, i, 3);
        break;
      case TDirectionControl::PopEmbedding:
        // Inside an isolate a PDF ends nothing opened before it.
        if (!open.empty() && !open.back()) {
          open.pop_back();
          isolated += PopEmbeddingMark;
        }
        break;
      case TDirectionControl::PopIsolate:
        if (openIsolates == 0) break;
        // A PDI also ends the embeddings opened in its isolate: they are closed by name first,
        // for a reader that does not know isolates.
        for (; !open.back(); open.pop_back()) isolated += PopEmbeddingMark;
        open.pop_back();
        --openIsolates;
        isolated += PopIsolateMark;
        break;
    }
    i += 2;
  }
  for (; !open.empty(); open.pop_back()) isolated += open.back() ? PopIsolateMark : PopEmbeddingMark;
  return isolated + PopIsolateMark;
}
