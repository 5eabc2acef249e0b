// The display of the general analysis and its six list entries.
#include "measure/ui/PartAnalysis_GUIHandler_Default.h"

#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "render/OGLmeshModel.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace {

// Lays out the side-list entries of the general analysis as positioned texts and polylines, and
// builds the shaded part models for the 3D view. Each entry's Compose reads its values by name
// from the analysis and returns a drawing without painting anything. Draw and GetMinimumWidth both
// send that drawing through PlaceResultTexts, which turns anchors into rectangles and shortens
// labels that would run into a neighbour, so the measured width agrees with what is painted. The
// handler's constructor adds the entries and fills one model slot per part, leaving the last slot
// for the platform model.
std::string Tr(const char* key) { return StringResources().GetString(key); }

// Fixed notation that ignores the locale; exact ties round to even, as the program shows them.
std::string Fixed(double value, int decimals) {
  // Holds a single float with four decimals easily (39 digits, the point and 4 more make 44), but
  // a double of 1e60 would need 66 characters; to_chars then reports an error and the text becomes
  // dashes.
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(buffer, end) : std::string("---");
}

// Counts arrive as floats like the other properties. In the default rounding mode an exact half
// goes to the even neighbour, so 2.5 gives "2".
std::string Rounded(float value) { return std::to_string(std::llrint(value)); }

// Rounds half to even, as the shown column positions do.
int32_t RoundToInt(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// The factor is read on each call, so a changed length unit takes effect at the next Compose. With
// a factor of 10, a value of 25 is shown as 2.5.
double Length(float value) { return static_cast<double>(value) / LengthUnitFactor.load(); }

// The default QColor is invalid, which tells Draw to use the list's own text colour.
TResultText Label(const char* key, int32_t x, int32_t y) {
  return {Tr(key), x, y, TResultTextAnchor::Left, QColor(), false};
}

TResultText Value(std::string text, int32_t x, int32_t y, TResultTextAnchor anchor) {
  return {std::move(text), x, y, anchor, QColor(), false};
}

// A closed rectangle from (5, top + 2) to (width - 5, top + height), drawn clockwise.
std::vector<QPoint> Frame(int32_t top, int32_t width, int32_t height) {
  // The first point is repeated because a polyline does not close itself. Top 0, width 200 and
  // height 25 give corners (5, 2) and (195, 25).
  return {{5, top + 2}, {width - 5, top + 2}, {width - 5, top + height}, {5, top + height},
          {5, top + 2}};
}

// Two label/value pairs per row; the frame with the divider in the middle.
class TTwoColumns {
public:
  TTwoColumns(int32_t top, int32_t width) : Top(top), Width(width) {}

  // The y is relative to the entry's top. At width 200 the first value ends at 90, the divider
  // stands at 100, the second label starts at 112 and its value ends at 185.
  void Row(int32_t y, const char* firstKey, std::string firstValue, const char* secondKey,
           std::string secondValue) {
    First(y, firstKey, std::move(firstValue));
    Drawing.Texts.push_back(Label(secondKey, Width / 2 + 12, Top + y));
    Drawing.Texts.push_back(
        Value(std::move(secondValue), Width - 15, Top + y, TResultTextAnchor::Right));
  }
  void First(int32_t y, const char* key, std::string value) {
    Drawing.Texts.push_back(Label(key, 12, Top + y));
    Drawing.Texts.push_back(
        Value(std::move(value), Width / 2 - 10, Top + y, TResultTextAnchor::Right));
  }
  // Moves the collected drawing out, so this must be the last call on the object. The divider also
  // serves PlaceResultTexts as a limit for the labels of the left half.
  TResultDrawing Finish(int32_t height) {
    Drawing.Lines.push_back(Frame(Top, Width, height));
    Drawing.Lines.push_back({{Width / 2, Top + 2}, {Width / 2, Top + height}});
    return std::move(Drawing);
  }

private:
  int32_t Top;
  int32_t Width;
  TResultDrawing Drawing;
};

// Both points share one x, which is the form VerticalsAcross recognises.
std::vector<QPoint> Vertical(int32_t x, int32_t top, int32_t bottom) {
  return {{x, top}, {x, bottom}};
}

// The x of every vertical line segment that crosses the rows of the rectangle.
std::vector<int32_t> VerticalsAcross(const std::vector<std::vector<QPoint>>& lines,
                                     const QRect& row) {
  std::vector<int32_t> xs;
  for (const std::vector<QPoint>& line : lines)
    for (size_t k = 0; k + 1 < line.size(); ++k) {
      const QPoint a = line[k];
      const QPoint b = line[k + 1];
      // Horizontal and slanted segments do not count; of a closed frame only the left and right
      // sides remain.
      if (a.x() != b.x()) continue;
      // Touching the first or last pixel row of the rectangle is enough: a line from 2 to 25
      // crosses a text lying between 6 and 20, and so does one that ends at 6.
      if (std::max(a.y(), b.y()) < row.top() || std::min(a.y(), b.y()) > row.bottom()) continue;
      xs.push_back(a.x());
    }
  return xs;
}

// The labels of the two tables start at x 12. Their value columns begin at 100, or right of the
// widest label and the gap where a label is wider: no label of a table is ever cut short, and
// where they are short nothing moves.
constexpr int32_t TableLabelLeft = 12;
constexpr int32_t ShortLabelColumn = 100;

// Measures the translated labels, so the column depends on language and font. A widest label of
// 120 pixels puts the column at 132 plus the gap, while one of 40 leaves it at 100 unless the gap
// exceeds 48.
template <size_t Count>
int32_t TableLabelColumn(const QFont& font, const std::array<const char*, Count>& keys) {
  const QFontMetrics metrics(font);
  int32_t widest = 0;
  for (const char* key : keys)
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(Tr(key))));
  return std::max(ShortLabelColumn, TableLabelLeft + widest + ResultTextGap);
}

// The order is that of the property rows in Compose, which picks the label by row index;
// LabelColumn measures the same keys.
constexpr std::array<const char*, 3> OutboxLabels = {"PARTANALYSIS_MINIMUM",
                                                     "PARTANALYSIS_MAXIMUM", "PARTANALYSIS_SIZE"};
// Must stay in step with the rows array in the Stats entry's Compose, which is read with the same
// index.
constexpr std::array<const char*, 4> StatsLabels = {
    "PARTANALYSIS_EDGESPERPOINT", "PARTANALYSIS_TRIANGLESPEREDGE", "PARTANALYSIS_TRIANGLEQUALITY",
    "PARTANALYSIS_EDGELENGTH"};

}  // namespace

// ---------------------------------------------------------------------------------------------

std::vector<TPlacedResultText> PlaceResultTexts(const TResultDrawing& drawing, const QFont& font) {
  // Works in two passes, because a label can only be checked once the rectangles of all texts are
  // known. The result keeps the order and length of drawing.Texts; GetMinimumWidth relies on that
  // to compare the two by index.
  std::vector<TPlacedResultText> placed;
  placed.reserve(drawing.Texts.size());
  for (const TResultText& text : drawing.Texts) {
    QFont textFont = font;
    if (text.SmallFont) textFont.setPointSize(6);
    const QFontMetrics metrics(textFont);
    const QString shown = QString::fromStdString(text.Text);
    const int textWidth = metrics.horizontalAdvance(shown);
    int x = text.X;
    // X is the right end here: X 90 with a text 30 wide starts at 60. For a centred text it is the
    // middle, and the same text would start at 75.
    if (text.Anchor == TResultTextAnchor::Right) x -= textWidth;
    if (text.Anchor == TResultTextAnchor::Centre) x -= textWidth / 2;
    placed.push_back({shown, textFont, QRect(x, text.Y, textWidth, metrics.height()), text.Colour});
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    // Only left-anchored texts are shortened; the others keep their full text and place.
    if (drawing.Texts[i].Anchor != TResultTextAnchor::Left) continue;
    TPlacedResultText& label = placed[i];
    const QRect row = label.Rect;
    int limit = INT_MAX;
    for (size_t j = 0; j < placed.size(); ++j) {
      const QRect other = placed[j].Rect;
      // Texts that start at or left of the label's own start cannot limit it.
      if (j == i || other.left() <= row.left()) continue;
      // Texts lying wholly above or below the label are in another row and do not limit it.
      if (other.bottom() < row.top() || other.top() > row.bottom()) continue;
      limit = std::min(limit, other.left());
    }
    for (const int32_t x : VerticalsAcross(drawing.Lines, row))
      if (x > row.left()) limit = std::min(limit, x);
    // INT_MAX means nothing stands to the right. QRect::right() is the last pixel inside, so a
    // label at 12 with width 50 ends at 61, and with an obstacle at 80 it stays whole while the
    // gap is 18 or less.
    if (limit == INT_MAX || row.right() + ResultTextGap < limit) continue;
    const QFontMetrics metrics(label.Font);
    // Clamped at 0 for an obstacle closer than the gap, where the difference would be negative.
    const int room = std::max(0, limit - ResultTextGap - row.left());
    label.Shown = metrics.elidedText(label.Shown, Qt::ElideRight, room);
    // The left edge does not move, and other labels look only at left, top and bottom, so the
    // order in which labels are shortened does not matter.
    label.Rect.setWidth(metrics.horizontalAdvance(label.Shown));
  }
  return placed;
}

void TPartAnalysis_GUIHandlerResult_DefaultBase::Draw(QPainter& canvas, const QRect& rect,
                                                      int32_t width) const {
  canvas.fillRect(rect, canvas.brush());
  // Colour and font are taken before the loop, which changes both on the canvas from text to text.
  const QColor fontColour = canvas.pen().color();
  const QFont font = canvas.font();
  // Compose gets the top only, so x positions count from the painter's origin and not from the
  // rectangle's left edge.
  const TResultDrawing drawing = Compose(rect.top(), width, font);
  for (const TPlacedResultText& text : PlaceResultTexts(drawing, font)) {
    canvas.setFont(text.Font);
    canvas.setPen(text.Colour.isValid() ? text.Colour : fontColour);
    // drawText at a point expects the baseline, so the ascent is added to the top. The metrics
    // must be read after setFont to belong to this text's font.
    canvas.drawText(QPoint(text.Rect.left(), text.Rect.top() + canvas.fontMetrics().ascent()),
                    text.Shown);
  }
  canvas.setFont(font);
  // Lines are black whatever the text colour, in selected rows too.
  canvas.setPen(QColor(Qt::black));
  for (const std::vector<QPoint>& line : drawing.Lines)
    canvas.drawPolyline(line.data(), static_cast<int>(line.size()));
}

int32_t TPartAnalysis_GUIHandlerResult_DefaultBase::GetMinimumWidth(const QFont& font) const {
  // Counts the texts that do not fit at a width: labels that were shortened, and values or headers
  // with a vertical line inside them or within the gap beside them.
  const auto crowded = [&](int32_t width) {
    const TResultDrawing drawing = Compose(0, width, font);
    const std::vector<TPlacedResultText> placed = PlaceResultTexts(drawing, font);
    int32_t count = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
      if (drawing.Texts[i].Anchor == TResultTextAnchor::Left) {
        // A shortened label differs from its full text. Labels need no line check of their own, as
        // placement already kept them clear of the lines to their right.
        count += placed[i].Shown != QString::fromStdString(drawing.Texts[i].Text) ? 1 : 0;
        continue;
      }
      const QRect rect = placed[i].Rect;
      for (const int32_t x : VerticalsAcross(drawing.Lines, rect))
        if (x >= rect.left() - ResultTextGap && x <= rect.right() + ResultTextGap) {
          // One count per text, however many lines come too near.
          ++count;
          break;
        }
    }
    return count;
  };
  // Crowding falls as the width grows: the least width with the fewest crowded texts, by
  // bisection.
  const int32_t fewest = crowded(MaximumWidth);
  // The search keeps high at a width that reaches the fewest count, and low at 0 or at a width
  // that does not. Since the target is the count at MaximumWidth and not zero, it still ends when
  // some text is crowded at every width.
  int32_t low = 0;
  int32_t high = MaximumWidth;
  while (high - low > 1) {
    // Each probe composes and places the whole drawing again, but the range halves every time: a
    // range of 1000 needs about ten probes.
    const int32_t middle = (low + high) / 2;
    (crowded(middle) <= fewest ? high : low) = middle;
  }
  return high;
}

// The entries ask again at each Compose and keep no copy, so they show what the analysis holds at
// that moment.
float TPartAnalysis_GUIHandlerResult_DefaultBase::Property(const char* name) const {
  return GetOwner().GetAnalysis().GetProperty(name);
}

std::array<int32_t, 4> TPartAnalysis_GUIHandlerResult_Default_Outbox::Columns(
    int32_t width, int32_t labelColumn) {
  // With labelColumn 100 and width 305, x3 is 300 and the inner borders are 166.67 and 233.33,
  // rounded to 167 and 233.
  const int32_t x0 = labelColumn;
  const int32_t x3 = width - 5;
  return {x0, RoundToInt(0.333333 * x3 + 0.6666666 * x0),
          RoundToInt(0.666666 * x3 + 0.3333333 * x0), x3};
}

int32_t TPartAnalysis_GUIHandlerResult_Default_Outbox::LabelColumn(const QFont& font) {
  return TableLabelColumn(font, OutboxLabels);
}

TResultDrawing TPartAnalysis_GUIHandlerResult_Default_Outbox::Compose(int32_t top, int32_t width,
                                                                      const QFont& font) const {
  const std::array<int32_t, 4> x = Columns(width, LabelColumn(font));
  // Integer division drops the half: borders 100, 167, 233 and 300 give centres 133, 200 and 266.
  const int32_t centres[3] = {(x[0] + x[1]) / 2, (x[1] + x[2]) / 2, (x[2] + x[3]) / 2};
  TResultDrawing drawing;
  const char* headers[3] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i)
    drawing.Texts.push_back(Value(headers[i], centres[i], top + 5, TResultTextAnchor::Centre));
  // Rows are minimum, maximum and size, matching OutboxLabels; columns are the three axes.
  const char* names[3][3] = {
      {"minx", "miny", "minz"}, {"maxx", "maxy", "maxz"}, {"sizex", "sizey", "sizez"}};
  for (size_t r = 0; r < 3; ++r) {
    const auto y = top + 25 + 20 * static_cast<int32_t>(r);
    drawing.Texts.push_back(Label(OutboxLabels[r], TableLabelLeft, y));
    for (int i = 0; i < 3; ++i)
      drawing.Texts.push_back(
          Value(Fixed(Length(Property(names[r][i])), 2), centres[i], y, TResultTextAnchor::Centre));
  }
  // One stroke draws the outline and the line under the header. It starts at the label column and
  // ends with the header line from x 5, so the corner above the labels stays open.
  drawing.Lines.push_back({{x[0], top + 2},
                           {x[3], top + 2},
                           {x[3], top + 88},
                           {5, top + 88},
                           {5, top + 20},
                           {x[3], top + 20}});
  // Stops before x[3], whose line the outline has already drawn. The one at x[0] also bounds the
  // row labels during placement.
  for (int i = 0; i < 3; ++i) drawing.Lines.push_back(Vertical(x[i], top + 2, top + 88));
  return drawing;
}

std::string TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea::VolumeText(float volume) {
  // Exactly zero is shown as dashes instead of a number with a unit.
  if (volume == 0) return "---";
  // The first unit applies from one whole unit upwards: if its factor were 1000, then 1500 would
  // show as 1.5000 in it and 999 would go to the second unit. A negative volume also goes to the
  // second, as it is below a positive factor.
  if (volume >= VolumeUnitFactorCm.load())
    return Fixed(static_cast<double>(volume) / VolumeUnitFactorCm.load(), 4) + " " +
           GetVolumeUnitNameCm();
  return Fixed(static_cast<double>(volume) / VolumeUnitFactor.load(), 4) + " " +
         GetVolumeUnitName();
}

// Chooses the unit as VolumeText does, but has no case for zero, which prints as 0.0000 in the
// second unit.
std::string TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea::AreaText(float area) {
  if (area >= AreaUnitFactorCm.load())
    return Fixed(static_cast<double>(area) / AreaUnitFactorCm.load(), 4) + " " +
           GetAreaUnitNameCm();
  return Fixed(static_cast<double>(area) / AreaUnitFactor.load(), 4) + " " + GetAreaUnitName();
}

TResultDrawing TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea::Compose(
    int32_t top, int32_t width, const QFont&) const {
  TTwoColumns columns(top, width);
  columns.Row(6, "PARTANALYSIS_VOLUME", VolumeText(Property("volume")), "PARTANALYSIS_AREA",
              AreaText(Property("area")));
  return columns.Finish(25);
}

TResultDrawing TPartAnalysis_GUIHandlerResult_Default_EntityCounts::Compose(
    int32_t top, int32_t width, const QFont&) const {
  // Rows sit 20 pixels apart from y 6, and the frame grows with them: 25 for one row, 45 for two,
  // 65 for three.
  TTwoColumns columns(top, width);
  columns.Row(6, "PARTANALYSIS_POINTS", Rounded(Property("nodecount")), "PARTANALYSIS_EDGES",
              Rounded(Property("edgecount")));
  columns.Row(26, "PARTANALYSIS_FACES", Rounded(Property("facecount")), "PARTANALYSIS_SHELLS",
              Rounded(Property("shellcount")));
  return columns.Finish(45);
}

TResultDrawing TPartAnalysis_GUIHandlerResult_Default_ErrorCount::Compose(
    int32_t top, int32_t width, const QFont&) const {
  TTwoColumns columns(top, width);
  columns.Row(6, "PARTANALYSIS_HOLES", Rounded(Property("holecount")), "PARTANALYSIS_BADEDGES",
              Rounded(Property("invalidedges")));
  // The length is converted by Length and followed by the unit's name; the other values here are
  // plain counts.
  columns.Row(26, "PARTANALYSIS_BOUNDARYEDGES", Rounded(Property("boundaryedges")),
              "PARTANALYSIS_BOUNDARYLENGTH",
              Fixed(Length(Property("boundarylength")), 2) + " " + GetLengthUnitName());
  // Only the left half is filled; the divider still runs through this row.
  columns.First(46, "PARTANALYSIS_FLIPPEDTRIANGLECOUNT",
                Rounded(Property("flippedtrianglecount")));
  return columns.Finish(65);
}

TResultDrawing TPartAnalysis_GUIHandlerResult_Default_Checks::Compose(int32_t top, int32_t width,
                                                                      const QFont&) const {
  TResultDrawing drawing;
  struct TCheck {
    const char* Key;
    const char* Name;
    int32_t Y;
  };
  const TCheck checks[] = {{"PARTANALYSIS_SURFACEISCLOSED", "isclosed", 6},
                           {"PARTANALYSIS_SURFACEISORIENTABLE", "isorientable", 26}};
  for (const TCheck& check : checks) {
    drawing.Texts.push_back(Label(check.Key, 12, top + check.Y));
    // Flags come as floats too, so they are rounded before the test: 1.0 is yes, 0.3 is no.
    const bool yes = std::llrint(Property(check.Name)) != 0;
    // Built directly because it carries its own colour, green for yes and red for no, which Draw
    // prefers to the list's text colour even in a selected row.
    drawing.Texts.push_back({Tr(yes ? "PARTANALYSIS_YES" : "PARTANALYSIS_NO"), width - 15,
                             top + check.Y, TResultTextAnchor::Right,
                             yes ? QColor(0, 128, 0) : QColor(255, 0, 0), false});
  }
  // No divider here, so a label may reach across the middle up to its answer.
  drawing.Lines.push_back(Frame(top, width, 45));
  return drawing;
}

std::array<int32_t, 5> TPartAnalysis_GUIHandlerResult_Default_Stats::Columns(
    int32_t width, int32_t labelColumn) {
  // The quarters lie between the label column and the right edge: 100 and width 305 give 100, 150,
  // 200, 250 and 300.
  const int32_t x0 = labelColumn;
  const int32_t x4 = width - 5;
  return {x0, RoundToInt(0.25 * x4 + 0.75 * x0), RoundToInt(0.5 * x4 + 0.5 * x0),
          RoundToInt(0.75 * x4 + 0.25 * x0), x4};
}

int32_t TPartAnalysis_GUIHandlerResult_Default_Stats::LabelColumn(const QFont& font) {
  return TableLabelColumn(font, StatsLabels);
}

TResultDrawing TPartAnalysis_GUIHandlerResult_Default_Stats::Compose(int32_t top, int32_t width,
                                                                     const QFont& font) const {
  const std::array<int32_t, 5> x = Columns(width, LabelColumn(font));
  int32_t centres[4];
  for (int i = 0; i < 4; ++i) centres[i] = (x[i] + x[i + 1]) / 2;
  TResultDrawing drawing;
  const char* headers[4] = {"PARTANALYSIS_MIN", "PARTANALYSIS_MAX", "PARTANALYSIS_AVG",
                            "PARTANALYSIS_STDDEV"};
  for (int i = 0; i < 4; ++i)
    drawing.Texts.push_back(Value(Tr(headers[i]), centres[i], top + 5, TResultTextAnchor::Centre));
  struct TRow {
    const char* Name;
    bool IsLength;
  };
  // Same order as StatsLabels. IsLength marks the one row whose values are converted to the shown
  // length unit; the other rows are plain ratios or counts and stay as they are.
  const TRow rows[] = {{"edgesperpoint", false},
                       {"trianglesperedge", false},
                       {"trianglequality", false},
                       {"edgelength", true}};
  const char* suffixes[4] = {"_min", "_max", "_mean", "_stddev"};
  for (int r = 0; r < 4; ++r)
    drawing.Texts.push_back(
        Label(StatsLabels[static_cast<size_t>(r)], TableLabelLeft, top + 25 + 20 * r));
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 4; ++i) {
      // Row name and suffix make the property name, such as edgelength_mean, so the spelling of
      // both must match what the analysis answers to.
      const std::string name = std::string(rows[r].Name) + suffixes[i];
      const float value = Property(name.c_str());
      TResultText text = Value(Fixed(rows[r].IsLength ? Length(value) : value, 2), centres[i],
                               top + 27 + 20 * r, TResultTextAnchor::Centre);
      // PlaceResultTexts sets and measures these in 6 points; they start two pixels lower than the
      // row labels.
      text.SmallFont = true;
      drawing.Texts.push_back(std::move(text));
    }
  // Same open-cornered outline as in the box table, 20 pixels taller for the fourth row.
  drawing.Lines.push_back({{x[0], top + 2},
                           {x[4], top + 2},
                           {x[4], top + 108},
                           {5, top + 108},
                           {5, top + 20},
                           {x[4], top + 20}});
  for (int i = 0; i < 4; ++i) drawing.Lines.push_back(Vertical(x[i], top + 2, top + 108));
  return drawing;
}

// ---------------------------------------------------------------------------------------------

namespace {

class THandlerClass_Default : public TPartAnalysis_GUIHandlerClass {
public:
  TMeshAnalysisClass GetAnalysisClass() const override { return TMeshAnalysis_Default::Class(); }
  std::unique_ptr<TPartAnalysis_GUIHandler> Create(TMeshAnalysis& analysis, TOGLstate* state,
                                                   uint8_t renderScheme) const override {
    return std::make_unique<TPartAnalysis_GUIHandler_Default>(analysis, state, renderScheme);
  }
};

}  // namespace

TPartAnalysis_GUIHandler_Default::TPartAnalysis_GUIHandler_Default(TMeshAnalysis& analysis,
                                                                   TOGLstate* state,
                                                                   uint8_t renderScheme)
    : TPartAnalysis_GUIHandler(analysis, state, renderScheme) {
  // The order of these calls is the index order of GetResult.
  AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_Outbox>(*this));
  AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea>(*this));
  AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_EntityCounts>(*this));
  AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_ErrorCount>(*this));
  AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_Checks>(*this));
  AddResult(std::make_unique<TPartAnalysis_GUIHandlerResult_Default_Stats>(*this));
  const TModuleOptionMeshContainer& container = analysis.GetOwner().GetContainer();
  // Two parts give three slots. The extra one at the end stays null until AddPlatformModel fills
  // it.
  Models.resize(static_cast<size_t>(container.GetCount()) + 1);
  for (int32_t i = 0; i < container.GetCount(); ++i) {
    const TModuleOptionMeshContainerEntry& entry = *container.GetEntry(i);
    std::unique_ptr<TOGLmeshModel> model;
    // A display model the mesh entry already has is copied rather than used itself, because the
    // id, matrix and render mode set below belong to this view alone.
    if (const TOGLmeshModel* shared = entry.MeshEntry->GetSharedDisplayModel())
      model = std::make_unique<TOGLmeshModel>(*shared);
    else
      model = std::make_unique<TOGLmeshModel>(renderScheme, OGLLoadNormals,
                                               entry.MeshEntry->GetMesh());
    // Container index, slot and model id are the same number.
    model->SetModelId(i);
    model->SetLightingEnabled(true);
    // Places the mesh where its container entry puts it; the matrix goes straight into the model's
    // array.
    entry.Matrix.GetDoubleArray(model->ModelMatrix);
    model->SetRenderMode(OGLModelShaded);
    Models[static_cast<size_t>(i)] = std::move(model);
  }
}

TPartAnalysis_GUIHandler_Default::~TPartAnalysis_GUIHandler_Default() = default;

// A function-local static keeps one object at a fixed address, which the registry needs because it
// stores only the pointer.
const TPartAnalysis_GUIHandlerClass& TPartAnalysis_GUIHandler_Default::Class() {
  static const THandlerClass_Default handlerClass;
  return handlerClass;
}

void RegisterPartAnalysisGUIHandler_Default() {
  // The check makes a repeated call do nothing, where RegisterClass would raise for a type id
  // already taken.
  if (PartAnalysisGUIHandlers().FindByTypeID(TMeshAnalysis_Default::TypeID) == nullptr)
    PartAnalysisGUIHandlers().RegisterClass(TPartAnalysis_GUIHandler_Default::Class());
}
