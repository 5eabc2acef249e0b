// The display of the general analysis: six list entries (box, volume and area, counts, errors,
// checks, statistics) and a shaded model of each analysed mesh. What an entry shows (texts,
// their anchors and the frame lines) is composed apart from painting, so that it can be checked
// without a canvas, in the font it is painted in: the two tables measure their labels in it.
#pragma once

#include "measure/ui/PartAnalysis_GUIHandler.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <string>
#include <vector>

// Where a text stands relative to its x: left edge, right edge or centre.
enum class TResultTextAnchor : char { Left, Right, Centre };

struct TResultText {
  std::string Text;
  int32_t X;
  int32_t Y;  // top of the text
  TResultTextAnchor Anchor;
  QColor Colour;  // invalid: the canvas' font colour
  bool SmallFont = false;  // point size 6
};

// The space kept between a label and whatever follows it in its row, and around a text between
// the lines of a table.
constexpr int32_t ResultTextGap = 4;

// Texts drawn first, then the lines (polylines) in black.
struct TResultDrawing {
  std::vector<TResultText> Texts;
  std::vector<std::vector<QPoint>> Lines;
};

// A text as painted: the words shown (a label that would run into the next text or line of its
// row ends in an ellipsis), the font and the rectangle of its advance and line height.
struct TPlacedResultText {
  QString Shown;
  QFont Font;
  QRect Rect;
  QColor Colour;  // invalid: the canvas' font colour
};

// Where the texts of a drawing stand in the given font. A left-anchored text is cut short, with
// an ellipsis, where it would come nearer than a small gap to the next text to its right in the
// same row or to a vertical line crossing the row; the others keep their words.
std::vector<TPlacedResultText> PlaceResultTexts(const TResultDrawing& drawing, const QFont& font);

// An entry of the general analysis: fills its rectangle with the canvas' brush and draws what
// Compose gives.
class TPartAnalysis_GUIHandlerResult_DefaultBase : public TPartAnalysis_GUIHandlerResult {
public:
  using TPartAnalysis_GUIHandlerResult::TPartAnalysis_GUIHandlerResult;
  void Draw(QPainter& canvas, const QRect& rect, int32_t width) const override;
  // The least width up to MaximumWidth at which no more texts are crowded than at
  // MaximumWidth: a label cut short, or a text that is not a label (a value or a column
  // header) nearer than the gap to a vertical line crossing its row.
  int32_t GetMinimumWidth(const QFont& font) const override;
  static constexpr int32_t MaximumWidth = 480;
  // The entry at the top y of its item in a list of the usable width, its texts in the font.
  virtual TResultDrawing Compose(int32_t top, int32_t width, const QFont& font) const = 0;

protected:
  float Property(const char* name) const;
};

class TPartAnalysis_GUIHandlerResult_Default_Outbox : public TPartAnalysis_GUIHandlerResult_DefaultBase {
public:
  using TPartAnalysis_GUIHandlerResult_DefaultBase::TPartAnalysis_GUIHandlerResult_DefaultBase;
  int32_t GetHeight() const override { return 93; }
  TResultDrawing Compose(int32_t top, int32_t width, const QFont& font) const override;
  // x0 … x3 of the three columns, x0 the label column's right line.
  static std::array<int32_t, 4> Columns(int32_t width, int32_t labelColumn);
  // Right of the widest label in the font and the gap, and never left of 100.
  static int32_t LabelColumn(const QFont& font);
};

class TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea
    : public TPartAnalysis_GUIHandlerResult_DefaultBase {
public:
  using TPartAnalysis_GUIHandlerResult_DefaultBase::TPartAnalysis_GUIHandlerResult_DefaultBase;
  int32_t GetHeight() const override { return 28; }
  TResultDrawing Compose(int32_t top, int32_t width, const QFont& font) const override;
  // In the unit's small or large volume and area words; a volume of 0 is "---".
  static std::string VolumeText(float volume);
  static std::string AreaText(float area);
};

class TPartAnalysis_GUIHandlerResult_Default_EntityCounts
    : public TPartAnalysis_GUIHandlerResult_DefaultBase {
public:
  using TPartAnalysis_GUIHandlerResult_DefaultBase::TPartAnalysis_GUIHandlerResult_DefaultBase;
  int32_t GetHeight() const override { return 48; }
  TResultDrawing Compose(int32_t top, int32_t width, const QFont& font) const override;
};

class TPartAnalysis_GUIHandlerResult_Default_ErrorCount
    : public TPartAnalysis_GUIHandlerResult_DefaultBase {
public:
  using TPartAnalysis_GUIHandlerResult_DefaultBase::TPartAnalysis_GUIHandlerResult_DefaultBase;
  int32_t GetHeight() const override { return 68; }
  TResultDrawing Compose(int32_t top, int32_t width, const QFont& font) const override;
};

class TPartAnalysis_GUIHandlerResult_Default_Checks
    : public TPartAnalysis_GUIHandlerResult_DefaultBase {
public:
  using TPartAnalysis_GUIHandlerResult_DefaultBase::TPartAnalysis_GUIHandlerResult_DefaultBase;
  int32_t GetHeight() const override { return 48; }
  TResultDrawing Compose(int32_t top, int32_t width, const QFont& font) const override;
};

class TPartAnalysis_GUIHandlerResult_Default_Stats
    : public TPartAnalysis_GUIHandlerResult_DefaultBase {
public:
  using TPartAnalysis_GUIHandlerResult_DefaultBase::TPartAnalysis_GUIHandlerResult_DefaultBase;
  int32_t GetHeight() const override { return 113; }
  TResultDrawing Compose(int32_t top, int32_t width, const QFont& font) const override;
  // x0 … x4 of the four columns, x0 the label column's right line.
  static std::array<int32_t, 5> Columns(int32_t width, int32_t labelColumn);
  // Right of the widest label in the font and the gap, and never left of 100.
  static int32_t LabelColumn(const QFont& font);
};

class TPartAnalysis_GUIHandler_Default : public TPartAnalysis_GUIHandler {
public:
  // The six entries in list order, then per mesh of the analysed container a shaded, lit model
  // under the mesh's placement: a copy of the mesh's display model when it has one, else one
  // made with node normals. The last model slot is left for the platform model.
  TPartAnalysis_GUIHandler_Default(TMeshAnalysis& analysis, TOGLstate* state,
                                   uint8_t renderScheme);
  ~TPartAnalysis_GUIHandler_Default() override;

  const TPartAnalysis_GUIHandlerClass& GetClass() const override { return Class(); }
  // Shows TMeshAnalysis_Default.
  static const TPartAnalysis_GUIHandlerClass& Class();
};

// Registers the class with the process's registry once.
void RegisterPartAnalysisGUIHandler_Default();
