/*
 * Checks how the results of the general mesh analysis are laid out, painted and listed. Most tests
 * put parts into a container, set or compute the values of an analysis, build a handler on it and
 * take one of the handler's entries. Compose turns an entry into a drawing of texts and lines
 * without painting; PlaceResultTexts then fits these texts into rectangles for a font, shortening
 * labels that lack room. Later tests paint the entries and read the pixels back. The length unit
 * and the configuration are shared by the whole process, so tests that switch the unit restore it
 * on leaving.
 */
#include "measure/ui/PartAnalysis_GUIHandler_Default.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/OGLmodelRBTree.h"
#include "foundation/ScopeGuard.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "foundation/XmlNode.h"
#include "render/OGLdrawable.h"
#include "render/OGLmeshModel.h"
#include "render/OGLstate.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/common/TestMeshes.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"
#include "tests/render/ModelTestGL.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QPainter>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using measureuitest::EnglishTexts;

// One display of a general analysis of the given parts; the test sets the analysis' values.
class ResultDisplays : public ::testing::Test {
protected:
  void SetUp() override {
    EnglishTexts();
    // The tables measure their labels.
    measureuitest::EnsureApplication();
    Container = std::make_unique<TModuleOptionMeshContainer>();
  }
  void TearDown() override {
    // Taken down in reverse order of making: the handler was built on an analysis of the analyzer,
    // and the analyzer on the container. The handler was also given State's address, and State is
    // destroyed before the other members.
    Handler.reset();
    Analyzer.reset();
    Container.reset();
  }

  void AddPart(std::unique_ptr<TQGM_BasicMesh> mesh, const TMMatrix& matrix = TMMatrix()) {
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, true);
    // The fresh id gives every part an entry of its own in the container, in the order of the
    // calls; models and container entries are later looked up by that order.
    Container->AddMesh(TUUID::CreateNew(), entry, matrix);
  }
  TMeshAnalysis_Default& MakeAnalysis() {
    // The analyzer is built on the container as it stands, so the parts have to be added before. A
    // second call replaces the analyzer of the first.
    Analyzer = std::make_unique<TMeshAnalyzer>(*Container);
    return dynamic_cast<TMeshAnalysis_Default&>(
        Analyzer->AddAnalysis(TMeshAnalysis_Default::Class()));
  }
  TPartAnalysis_GUIHandler_Default& MakeHandler(TMeshAnalysis& analysis) {
    Handler = std::make_unique<TPartAnalysis_GUIHandler_Default>(analysis, &State, 1);
    return *Handler;
  }
  // The handler's entry of the class.
  template <class TEntry>
  const TEntry& Entry() {
    // Searching by class keeps the tests independent of the order of the entries. A missing one
    // throws, as a reference cannot stand for nothing, and so fails the test at once.
    for (int32_t i = 0; i < Handler->GetResultCount(); ++i)
      if (auto* entry = dynamic_cast<const TEntry*>(&Handler->GetResult(i))) return *entry;
    throw EKorvane("no entry of that class");
  }

  // Mesh models ask the driver for its limits.
  TModelTestGL GL;
  std::unique_ptr<TModuleOptionMeshContainer> Container;
  std::unique_ptr<TMeshAnalyzer> Analyzer;
  std::unique_ptr<TPartAnalysis_GUIHandler_Default> Handler;
  TOGLstate State;
};

// A font in which the labels of both tables leave their value columns at 100.
QFont ShortLabels() {
  QFont font = QApplication::font();
  // A size set in pixels does not depend on the screen's resolution. It also makes pointSize()
  // return -1, by which the statistics test recognises this font.
  font.setPixelSize(7);
  return font;
}

// The text drawn at (x, y), or nil.
const TResultText* TextAt(const TResultDrawing& drawing, int32_t x, int32_t y) {
  // Both coordinates must match exactly, so finding a text already proves its position; one pixel
  // off gives null.
  for (const TResultText& text : drawing.Texts)
    if (text.X == x && text.Y == y) return &text;
  return nullptr;
}

// Collects a row's texts in the order in which they were composed, so a comparison also checks
// that each value follows its label.
std::vector<std::string> TextsAtY(const TResultDrawing& drawing, int32_t y) {
  std::vector<std::string> texts;
  for (const TResultText& text : drawing.Texts)
    if (text.Y == y) texts.push_back(text.Text);
  return texts;
}

TEST_F(ResultDisplays, VolumeAndAreaChooseTheirWordsByTheLargeFactorsOfTheUnit) {
  struct Case {
    int Unit;
    float Volume;
    const char* VolumeText;
    float Area;
    const char* AreaText;
  };
  // In unit 1 a volume turns to cm³ from 1000 mm³ and an area to cm² from 100 mm², the limit
  // itself included. In unit 2, 20000 / 16387.064 gives 1.2205 in³, and 600 / 645.16 gives 0.9300
  // in². A volume of 0 shows dashes instead of a number.
  const Case cases[] = {
      {1, 999, "999.0000 mm³", 99.5f, "99.5000 mm²"},
      {1, 1000, "1.0000 cm³", 100, "1.0000 cm²"},
      {1, 0, "---", 250, "2.5000 cm²"},
      {2, 20000, "1.2205 in³", 645.16f, "1.0000 in²"},
      // Below the large factors the inch unit divides by the cubic and square inch.
      {2, 16000, "0.9764 in³", 600, "0.9300 in²"},
  };
  // The guard runs however the test is left, so a later test does not inherit inches.
  TScopeGuard restore([] { SetLengthUnit(1); });
  for (const Case& c : cases) {
    SetLengthUnit(c.Unit);
    EXPECT_EQ(TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea::VolumeText(c.Volume),
              c.VolumeText)
        << c.Volume;
    EXPECT_EQ(TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea::AreaText(c.Area), c.AreaText)
        << c.Area;
  }
}

TEST_F(ResultDisplays, AVolumeOfZeroShowsDashesAndStillTheArea) {
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  // The values are set by hand and Compute is not called, so the box's real volume plays no part.
  analysis.Volume = 0;
  analysis.Area = 12.5f;
  MakeHandler(analysis);
  const TResultDrawing drawing =
      Entry<TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea>().Compose(40, 300, ShortLabels());
  // The entry is composed at y 40 and its row of text starts 6 pixels below that.
  EXPECT_EQ(TextsAtY(drawing, 46),
            (std::vector<std::string>{"Volume:", "---", "Area:", "12.5000 mm²"}));
}

TEST_F(ResultDisplays, TwoColumnEntriesPlaceLabelsValuesAndFrameByTheHalfWidth) {
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  analysis.NodeCount = 8;
  analysis.EdgeCount = 18;
  analysis.FaceCount = 12;
  analysis.ShellCount = 1;
  MakeHandler(analysis);
  // An odd width: the half is truncated (301 div 2 = 150).
  const TResultDrawing drawing =
      Entry<TPartAnalysis_GUIHandlerResult_Default_EntityCounts>().Compose(10, 301, ShortLabels());
  struct Expected {
    int32_t X, Y;
    const char* Text;
    TResultTextAnchor Anchor;
  };
  // With the half width of 150, left values end at 150 - 10 = 140 and right labels begin at 150 +
  // 12 = 162. The right values end at 301 - 15 = 286. The rows lie 6 and 26 below the entry's top
  // at 10.
  const Expected expected[] = {
      {12, 16, "Points:", TResultTextAnchor::Left},  {140, 16, "8", TResultTextAnchor::Right},
      {162, 16, "Edges:", TResultTextAnchor::Left},  {286, 16, "18", TResultTextAnchor::Right},
      {12, 36, "Triangles:", TResultTextAnchor::Left}, {140, 36, "12", TResultTextAnchor::Right},
      {162, 36, "Shells:", TResultTextAnchor::Left}, {286, 36, "1", TResultTextAnchor::Right},
  };
  // The count is compared as well, since looking up the expected texts alone would not notice an
  // extra one.
  ASSERT_EQ(drawing.Texts.size(), std::size(expected));
  for (const Expected& e : expected) {
    const TResultText* text = TextAt(drawing, e.X, e.Y);
    ASSERT_NE(text, nullptr) << e.Text;
    EXPECT_EQ(text->Text, e.Text);
    EXPECT_EQ(text->Anchor, e.Anchor) << e.Text;
  }
  ASSERT_EQ(drawing.Lines.size(), 2u);
  // The frame is one closed line that repeats its first point: x from 5 to 301 - 5 = 296, y from
  // 10 + 2 to 10 + 45. The second line divides the columns at the truncated half.
  EXPECT_EQ(drawing.Lines[0],
            (std::vector<QPoint>{{5, 12}, {296, 12}, {296, 55}, {5, 55}, {5, 12}}));
  EXPECT_EQ(drawing.Lines[1], (std::vector<QPoint>{{150, 12}, {150, 55}}));
}

TEST_F(ResultDisplays, ErrorCountsShowTheBoundaryLengthInTheUnitAndFlippedTrianglesAlone) {
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  analysis.HoleCount = 2;
  analysis.InvalidEdges = 3;
  analysis.BoundaryEdges = 7;
  // 50.8 mm are exactly 2 inches, so both units give a round text.
  analysis.BoundaryLength = 50.8f;
  analysis.FlippedTriangleCount = 4;
  MakeHandler(analysis);
  const auto& entry = Entry<TPartAnalysis_GUIHandlerResult_Default_ErrorCount>();
  TScopeGuard restore([] { SetLengthUnit(1); });
  TResultDrawing drawing = entry.Compose(0, 300, ShortLabels());
  EXPECT_EQ(TextsAtY(drawing, 6),
            (std::vector<std::string>{"Holes:", "2", "Bad Edges:", "3"}));
  EXPECT_EQ(TextsAtY(drawing, 26), (std::vector<std::string>{"Boundary Edges:", "7",
                                                             "Boundary Length:", "50.80 mm"}));
  EXPECT_EQ(TextsAtY(drawing, 46), (std::vector<std::string>{"Flipped Triangles:", "4"}));
  EXPECT_EQ(drawing.Lines.front().back(), QPoint(5, 2));
  // The third row of text makes this frame 20 pixels higher than that of a two-row entry, whose
  // lower edge lies 45 below the top.
  EXPECT_EQ(drawing.Lines.front()[2], QPoint(295, 65));
  SetLengthUnit(2);
  // The unit is read while composing, so the same entry has to be composed again to show inches.
  drawing = entry.Compose(0, 300, ShortLabels());
  EXPECT_EQ(TextsAtY(drawing, 26)[3], "2.00 in");
}

TEST_F(ResultDisplays, OutboxColumnsAndCentresFollowTheFixedFractions) {
  EXPECT_EQ(TPartAnalysis_GUIHandlerResult_Default_Outbox::LabelColumn(ShortLabels()), 100);
  // The space from the label column to the right edge at 300 - 5 = 295 is split into three: 195 /
  // 3 = 65 pixels for each of X, Y and Z.
  EXPECT_EQ(TPartAnalysis_GUIHandlerResult_Default_Outbox::Columns(300, 100),
            (std::array<int32_t, 4>{100, 165, 230, 295}));
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  // Ties of the shown values round to even.
  analysis.Minimum = {0.125f, 0.375f, -2.5f};
  analysis.Maximum = {10, 20, 30};
  analysis.Size = {9.875f, 19.625f, 32.5f};
  MakeHandler(analysis);
  const TResultDrawing drawing =
      Entry<TPartAnalysis_GUIHandlerResult_Default_Outbox>().Compose(100, 300, ShortLabels());
  // Centres are truncated halves: (100 + 165) div 2 = 132, then 197 and 262.
  struct Expected {
    int32_t X, Y;
    const char* Text;
  };
  const Expected expected[] = {
      {132, 105, "X"},     {197, 105, "Y"},     {262, 105, "Z"},
      {132, 125, "0.12"},  {197, 125, "0.38"},  {262, 125, "-2.50"},
      {132, 145, "10.00"}, {197, 145, "20.00"}, {262, 145, "30.00"},
      {132, 165, "9.88"},  {197, 165, "19.62"}, {262, 165, "32.50"},
      {12, 125, "Minimum:"}, {12, 145, "Maximum:"}, {12, 165, "Size:"},
  };
  ASSERT_EQ(drawing.Texts.size(), std::size(expected));
  for (const Expected& e : expected) {
    const TResultText* text = TextAt(drawing, e.X, e.Y);
    ASSERT_NE(text, nullptr) << e.Text;
    EXPECT_EQ(text->Text, e.Text);
    EXPECT_EQ(text->Anchor, e.X == 12 ? TResultTextAnchor::Left : TResultTextAnchor::Centre);
  }
  // One stroke draws the outline and the line below the header. It starts at the label column,
  // runs round the right and lower edges and up to y 120, so the corner above the labels stays
  // open.
  EXPECT_EQ(drawing.Lines[0], (std::vector<QPoint>{{100, 102}, {295, 102}, {295, 188},
                                                   {5, 188}, {5, 120}, {295, 120}}));
  ASSERT_EQ(drawing.Lines.size(), 4u);
  // Uprights stand at the left of each value column; the one at 295 is already part of the
  // outline.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(drawing.Lines[1 + i],
              (std::vector<QPoint>{{std::array{100, 165, 230}[i], 102},
                                   {std::array{100, 165, 230}[i], 188}}));
}

TEST_F(ResultDisplays, StatsColumnsRoundHalvesToEven) {
  struct Case {
    int32_t Width;
    int32_t LabelColumn;
    std::array<int32_t, 5> Columns;
  };
  // The columns run from the label column to the width less 5 in quarters. At a width of 300 the
  // middle is (100 + 295) / 2 = 197.5 and rounds up to 198, while at 302 the 198.5 rounds down to
  // 198 too: ties go to the even neighbour.
  const Case cases[] = {
      // 0.5 * 297 + 50 = 198.5 rounds to 198.
      {302, 100, {100, 149, 198, 248, 297}},
      {300, 100, {100, 149, 198, 246, 295}},
      // Behind a wider label: (297 + 116) / 2 = 206.5 rounds to 206.
      {302, 116, {116, 161, 206, 252, 297}},
      // (297 + 3 * 115) / 4 = 160.5 rounds to 160, (3 * 297 + 115) / 4 = 251.5 to 252.
      {302, 115, {115, 160, 206, 252, 297}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TPartAnalysis_GUIHandlerResult_Default_Stats::Columns(c.Width, c.LabelColumn),
              c.Columns)
        << c.Width << " " << c.LabelColumn;
}

// The value columns of both tables begin right of their widest label and the gap, so that every
// label shows whole: one pixel further left cuts the widest short. Where the labels are short
// the columns stay at 100.
TEST_F(ResultDisplays, TheTablesLabelColumnsHoldTheirWidestLabels) {
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  // The rows need values of some kind, but the label columns asked for below depend on the font
  // alone.
  analysis.Compute({});
  TPartAnalysis_GUIHandler_Default& handler = MakeHandler(analysis);
  QFont large = QApplication::font();
  large.setPixelSize(24);
  using TOutbox = TPartAnalysis_GUIHandlerResult_Default_Outbox;
  using TStats = TPartAnalysis_GUIHandlerResult_Default_Stats;
  struct Case {
    const char* Name;
    const QFont Font;
    bool Short;
  };
  const Case cases[] = {{"short labels", ShortLabels(), true},
                        {"the application's font", QApplication::font(), false},
                        {"large labels", large, false}};
  for (const Case& c : cases) {
    for (int32_t e = 0; e < handler.GetResultCount(); ++e) {
      const auto* outbox = dynamic_cast<const TOutbox*>(&handler.GetResult(e));
      const auto* stats = dynamic_cast<const TStats*>(&handler.GetResult(e));
      // Only the two tables have a label column; the other four entries are passed over.
      if (outbox == nullptr && stats == nullptr) continue;
      SCOPED_TRACE(std::string(c.Name) + (outbox != nullptr ? ", box" : ", statistics"));
      const int32_t column =
          outbox != nullptr ? TOutbox::LabelColumn(c.Font) : TStats::LabelColumn(c.Font);
      const auto& entry = dynamic_cast<const TPartAnalysis_GUIHandlerResult_DefaultBase&>(
          handler.GetResult(e));
      // The width of 480 leaves the value columns room even where large labels push them to the
      // right.
      const TResultDrawing drawing = entry.Compose(0, 480, c.Font);
      // The outline starts at the label column, which ties the column the class reports to the one
      // the drawing uses.
      EXPECT_EQ(drawing.Lines[0].front(), QPoint(column, 2));
      const std::vector<TPlacedResultText> placed = PlaceResultTexts(drawing, c.Font);
      std::string widest;
      int widestAdvance = 0;
      for (size_t i = 0; i < placed.size(); ++i) {
        // In both tables the texts anchored left are the row labels; values and headers are
        // centred.
        if (drawing.Texts[i].Anchor != TResultTextAnchor::Left) continue;
        EXPECT_EQ(placed[i].Shown.toStdString(), drawing.Texts[i].Text);
        if (placed[i].Rect.width() > widestAdvance) {
          widestAdvance = placed[i].Rect.width();
          widest = drawing.Texts[i].Text;
        }
      }
      if (c.Short) {
        EXPECT_EQ(column, 100);
      }
      // At 100 the column is held by its lower bound and not by a label, so one pixel less need
      // not cut anything.
      if (column == 100) continue;
      // The widest label beside a line one pixel further left.
      TResultDrawing nearer;
      // A drawing of just this label and one upright through its row, so that nothing else can be
      // the cause of the shortening.
      nearer.Texts.push_back({widest, 12, 25, TResultTextAnchor::Left, QColor(), false});
      nearer.Lines.push_back({{column - 1, 2}, {column - 1, 108}});
      EXPECT_NE(PlaceResultTexts(nearer, c.Font)[0].Shown.toStdString(), widest);
    }
  }
  // The large labels need more than 100 in both tables.
  EXPECT_GT(TOutbox::LabelColumn(large), 100);
  EXPECT_GT(TStats::LabelColumn(large), 100);
}

TEST_F(ResultDisplays, StatsShowEveryStatisticInSmallTypeAndEdgeLengthsInTheUnit) {
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  // Only the four figures that the table shows are set; the other tests take them from Compute.
  const auto stat = [](double min, double max, double mean, double deviation) {
    TSimpleStat s;
    s.Min = min;
    s.Max = max;
    s.Mean = mean;
    s.StdDev = deviation;
    return s;
  };
  analysis.EdgesPerPoint = stat(3, 6, 4.5, 1.25);
  analysis.TrianglesPerEdge = stat(2, 2, 2, 0);
  analysis.TriangleQuality = stat(0.5, 1, 0.75, 0.125);
  // Multiples of 12.7 mm, which come out as 1.00, 2.00, 1.50 and 0.50 once the unit is inches.
  analysis.EdgeLength = stat(25.4, 50.8, 38.1, 12.7);
  MakeHandler(analysis);
  const auto& entry = Entry<TPartAnalysis_GUIHandlerResult_Default_Stats>();
  TResultDrawing drawing = entry.Compose(0, 300, ShortLabels());
  // Rows are 20 apart. The header stands at 5 and the labels at 25 to 85, while the values, in
  // smaller type, start two pixels lower at 27 to 87.
  EXPECT_EQ(TextsAtY(drawing, 5), (std::vector<std::string>{"Min:", "Max:", "Ø:", "Dev:"}));
  EXPECT_EQ(TextsAtY(drawing, 25), (std::vector<std::string>{"Edges/Point"}));
  EXPECT_EQ(TextsAtY(drawing, 85), (std::vector<std::string>{"Edge Length"}));
  EXPECT_EQ(TextsAtY(drawing, 27), (std::vector<std::string>{"3.00", "6.00", "4.50", "1.25"}));
  EXPECT_EQ(TextsAtY(drawing, 47), (std::vector<std::string>{"2.00", "2.00", "2.00", "0.00"}));
  EXPECT_EQ(TextsAtY(drawing, 67), (std::vector<std::string>{"0.50", "1.00", "0.75", "0.12"}));
  EXPECT_EQ(TextsAtY(drawing, 87),
            (std::vector<std::string>{"25.40", "50.80", "38.10", "12.70"}));
  // With the entry composed at 0, only the value rows 27, 47, 67 and 87 leave a remainder of 7;
  // the header and the labels leave 5.
  for (const TResultText& text : drawing.Texts) EXPECT_EQ(text.SmallFont, text.Y % 20 == 7);
  // Small type is of 6 points; the other texts keep the given font, here one of 7 pixels.
  const std::vector<TPlacedResultText> placed = PlaceResultTexts(drawing, ShortLabels());
  // Qt reports a point size of -1 for a font sized in pixels, so -1 shows that the given font was
  // passed on unchanged.
  for (size_t i = 0; i < placed.size(); ++i)
    EXPECT_EQ(placed[i].Font.pointSize(), drawing.Texts[i].SmallFont ? 6 : -1)
        << drawing.Texts[i].Text;
  // Centres of the columns 100, 149, 198, 246, 295.
  EXPECT_NE(TextAt(drawing, 124, 27), nullptr);
  EXPECT_NE(TextAt(drawing, 173, 27), nullptr);
  EXPECT_NE(TextAt(drawing, 222, 27), nullptr);
  EXPECT_NE(TextAt(drawing, 270, 27), nullptr);
  EXPECT_EQ(drawing.Lines[0], (std::vector<QPoint>{{100, 2}, {295, 2}, {295, 108}, {5, 108},
                                                   {5, 20}, {295, 20}}));
  EXPECT_EQ(drawing.Lines.size(), 5u);
  TScopeGuard restore([] { SetLengthUnit(1); });
  SetLengthUnit(2);
  drawing = entry.Compose(0, 300, ShortLabels());
  EXPECT_EQ(TextsAtY(drawing, 87), (std::vector<std::string>{"1.00", "2.00", "1.50", "0.50"}));
  // Edges per point is a plain count and must not be divided by the inch along with the lengths.
  EXPECT_EQ(TextsAtY(drawing, 27)[0], "3.00");
}

TEST_F(ResultDisplays, ALoadedGeneralAnalysisShowsZeroEdgeLengths) {
  AddPart(testmeshes::BuildTetrahedron());
  TMeshAnalysis_Default& computed = MakeAnalysis();
  computed.Compute({});
  // Makes sure that there was a length to lose; otherwise the zeros after loading would say
  // nothing.
  ASSERT_GT(computed.EdgeLength.Max, 0);
  TXMLNode node;
  Analyzer->SaveToXML(node);
  std::unique_ptr<TMeshAnalyzer> loaded =
      TMeshAnalyzer::CreateFromXML(node, MeshAnalysisRegistrator());
  ASSERT_EQ(loaded->GetCount(), 1);
  // Declared after the loaded analyzer and therefore destroyed before it, as the handler is built
  // on one of its analyses.
  TPartAnalysis_GUIHandler_Default handler(loaded->GetAnalysis(0), &State, 1);
  // The statistics are the last of the six entries. The cast to a reference throws if another
  // class stands there.
  const TResultDrawing drawing =
      dynamic_cast<const TPartAnalysis_GUIHandlerResult_Default_Stats&>(handler.GetResult(5))
          .Compose(0, 300, ShortLabels());
  EXPECT_EQ(TextsAtY(drawing, 87), (std::vector<std::string>{"0.00", "0.00", "0.00", "0.00"}));
}

TEST_F(ResultDisplays, ChecksShowYesInGreenAndNoInRed) {
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  analysis.SurfaceIsClosed = false;
  analysis.SurfaceIsOrientable = true;
  MakeHandler(analysis);
  const TResultDrawing drawing =
      Entry<TPartAnalysis_GUIHandlerResult_Default_Checks>().Compose(0, 300, ShortLabels());
  // The answers end 15 pixels before the right edge, at 300 - 15 = 285.
  const TResultText* closed = TextAt(drawing, 285, 6);
  const TResultText* orientable = TextAt(drawing, 285, 26);
  ASSERT_NE(closed, nullptr);
  ASSERT_NE(orientable, nullptr);
  EXPECT_EQ(closed->Text, "No");
  EXPECT_EQ(closed->Colour, QColor(255, 0, 0));
  EXPECT_EQ(closed->Anchor, TResultTextAnchor::Right);
  EXPECT_EQ(orientable->Text, "Yes");
  EXPECT_EQ(orientable->Colour, QColor(0, 128, 0));
  EXPECT_EQ(TextAt(drawing, 12, 6)->Text, "Surface is closed:");
  EXPECT_EQ(TextAt(drawing, 12, 26)->Text, "Surface is orientable:");
  EXPECT_EQ(drawing.Lines,
            (std::vector<std::vector<QPoint>>{{{5, 2}, {295, 2}, {295, 45}, {5, 45}, {5, 2}}}));
}

TEST_F(ResultDisplays, AComputedOpenPartShowsNoForClosed) {
  // A strip has open borders, so here the "No" comes from a real computation and not from a value
  // set by hand.
  AddPart(testmeshes::BuildStrip(3));
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  analysis.Compute({});
  MakeHandler(analysis);
  const TResultDrawing drawing =
      Entry<TPartAnalysis_GUIHandlerResult_Default_Checks>().Compose(0, 300, ShortLabels());
  EXPECT_EQ(TextAt(drawing, 285, 6)->Text, "No");
  EXPECT_EQ(TextAt(drawing, 285, 6)->Colour, QColor(255, 0, 0));
}

TEST_F(ResultDisplays, TheHandlerHoldsSixEntriesAndAModelPerMeshWithAFreeLastSlot) {
  TMMatrix moved = TMMatrix::CreateTranslation(TMVector(5, 6, 7));
  AddPart(meshmanagertest::UnitBox(), moved);
  AddPart(testmeshes::BuildTetrahedron());
  // The second mesh has a display model already: the handler shares its buffers.
  TQGM_MeshManagerEntry& second = *Container->GetEntry(1)->MeshEntry;
  // Asking for the display model creates it and leaves it with the mesh entry. This must happen
  // before the handler is made, which looks for an existing one.
  const TOGLmeshModel& cached = second.GetOGLMeshModel(1, false);
  TPartAnalysis_GUIHandler_Default& handler = MakeHandler(MakeAnalysis());

  std::vector<int32_t> heights;
  for (int32_t i = 0; i < handler.GetResultCount(); ++i) {
    heights.push_back(handler.GetResult(i).GetHeight());
    EXPECT_EQ(&handler.GetResult(i).GetOwner(), &handler);
    // A new entry has no place in a list yet, which the -1 stands for.
    EXPECT_EQ(handler.GetResult(i).Index, -1);
  }
  // These heights add up to 398 pixels, which matters to the test of the list delegate, where all
  // rows must be visible at once.
  EXPECT_EQ(heights, (std::vector<int32_t>{93, 28, 48, 68, 48, 113}));
  EXPECT_NE(dynamic_cast<const TPartAnalysis_GUIHandlerResult_Default_Outbox*>(
                &handler.GetResult(0)),
            nullptr);
  EXPECT_NE(dynamic_cast<const TPartAnalysis_GUIHandlerResult_Default_Stats*>(
                &handler.GetResult(5)),
            nullptr);

  // Two meshes give three slots: the models stand at the index of their mesh, and the last slot
  // stays null until the platform model is added.
  ASSERT_EQ(handler.GetModelCount(), 3);
  EXPECT_EQ(handler.GetModel(2), nullptr);
  TOGLmatrix placement;
  moved.GetDoubleArray(placement);
  for (int32_t i = 0; i < 2; ++i) {
    auto* model = dynamic_cast<TOGLmeshModel*>(handler.GetModel(i));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetModelId(), i);
    EXPECT_EQ(model->GetRenderMode(), OGLModelShaded);
    ASSERT_GT(model->GetDrawableCount(), 0);
    EXPECT_TRUE(model->GetDrawable(0)->GetLightingEnabled());
    EXPECT_TRUE(model->HasNormals());
    // The first part was moved and its model must carry that matrix; the second was added without
    // one and must stay at the identity.
    EXPECT_EQ(model->ModelMatrix, i == 0 ? placement : OGLIdentityMatrix());
  }
  auto* copy = dynamic_cast<TOGLmeshModel*>(handler.GetModel(1));
  ASSERT_GT(copy->GetDrawableCount(), 0);
  // Equal buffer units mean that the handler's model draws from the very positions of the cached
  // one instead of uploading them again.
  EXPECT_EQ(copy->GetDrawable(0)->GetUnit(TOGLdrawable::BufferPositions),
            cached.GetDrawable(0)->GetUnit(TOGLdrawable::BufferPositions));
  // The first mesh had none: the handler made its own and left the mesh entry without one.
  EXPECT_EQ(Container->GetEntry(0)->MeshEntry->GetSharedDisplayModel(), nullptr);
}

TEST_F(ResultDisplays, ThePlatformModelStaysInvisibleAndOutOfTheScene) {
  ConfigHandler().RegisterAllDefaults();
  // The platform's size comes from the configuration, so all three values are given defaults
  // before the model is made.
  ConfigHandler().RegisterDefault("setting", "defaultplatformsizex", "450");
  ConfigHandler().RegisterDefault("setting", "defaultplatformsizey", "450");
  ConfigHandler().RegisterDefault("setting", "defaultplatformsizez", "450");
  // With a height of 0 the diagonal of the part is that of the 30 x 40 base, 50, which makes the
  // expected radius a plain 25.
  AddPart(meshmanagertest::Box({0, 0, 0}, {30, 40, 0}));
  TPartAnalysis_GUIHandler_Default& handler = MakeHandler(MakeAnalysis());
  handler.AddPlatformModel(nullptr);
  ASSERT_NE(handler.GetModel(1), nullptr);
  // The platform takes the free slot behind the single part, and its model id is that slot's
  // index.
  EXPECT_EQ(handler.GetModel(1)->GetModelId(), 1);
  EXPECT_FALSE(handler.GetModel(1)->Visible);
  // Switched on by hand first, so that the next check shows SetupView turning it off rather than a
  // flag that was off all along.
  handler.GetModel(1)->Visible = true;
  handler.SetupView();
  EXPECT_FALSE(handler.GetModel(1)->Visible);
  // Half the diagonal of the 30 x 40 box.
  EXPECT_DOUBLE_EQ(State.SceneRadius, 25.0);

  TOGLmodelRBTree scene;
  handler.AddModelsToScene(scene);
  // Only the part's model may arrive in the scene, although the handler holds two models by now.
  EXPECT_EQ(scene.Count, 1);
  EXPECT_EQ(scene.Get(0), handler.GetModel(0));
}

TEST(PartAnalysisGUIHandlers, FindTheClassByTheTypeIdOfItsAnalysisAndRefuseASecond) {
  // Registering twice must be harmless here, whereas handing the registry a different class for
  // the same analysis, as below, must throw.
  RegisterPartAnalysisGUIHandler_Default();
  RegisterPartAnalysisGUIHandler_Default();
  TPartAnalysis_GUIHandlerRegistrator& registry = PartAnalysisGUIHandlers();
  EXPECT_EQ(registry.FindByTypeID(TMeshAnalysis_Default::TypeID),
            &TPartAnalysis_GUIHandler_Default::Class());
  EXPECT_NE(registry.FindByTypeID(TMeshAnalysis_UpDownSkin::TypeID),
            &TPartAnalysis_GUIHandler_Default::Class());
  EXPECT_EQ(TPartAnalysis_GUIHandler_Default::Class().CreateParameterDialog(), nullptr);

  // Claims the analysis that is already taken. Its Create can return null because a refused class
  // is never asked for a handler.
  class TSecond : public TPartAnalysis_GUIHandlerClass {
  public:
    TMeshAnalysisClass GetAnalysisClass() const override { return TMeshAnalysis_Default::Class(); }
    std::unique_ptr<TPartAnalysis_GUIHandler> Create(TMeshAnalysis&, TOGLstate*,
                                                     uint8_t) const override {
      return nullptr;
    }
  } second;
  const int32_t count = registry.GetCount();
  try {
    registry.RegisterClass(second);
    ADD_FAILURE() << "no exception";
  } catch (const EKorvane& error) {
    EXPECT_STREQ(error.what(), "analyzer gui class already registered!");
  }
  // The refusal has to leave the registry as it was: nothing added, and the first class still
  // found, here by the plain number 1 to pin the type id itself.
  EXPECT_EQ(registry.GetCount(), count);
  EXPECT_EQ(registry.FindByTypeID(1), &TPartAnalysis_GUIHandler_Default::Class());
}

// The box of the ink in a part of an image; empty (right < left) when there is none.
QRect InkBox(const QImage& image, const QRect& area) {
  // Starts inside out, so the first inked pixel sets all four sides. Without ink, right stays left
  // of left and the width is not positive. Ink is whatever is not pure white, blended edges of
  // letters included.
  int left = area.right() + 1, right = area.left() - 1, top = area.bottom() + 1, bottom = -1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (QColor(image.pixel(x, y)) != QColor(Qt::white)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Painting puts a text's top at its y, its anchor where the composition says, and its colour
// and size as asked.
TEST_F(ResultDisplays, PaintedTextsStandBelowTheirTopAndAroundTheirAnchors) {
  measureuitest::EnsureApplication();
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  analysis.Minimum = {-1234.5f, 0, 0};
  analysis.Volume = 999;
  analysis.SurfaceIsClosed = false;
  MakeHandler(analysis);
  // The font colour is blue; the frame lines are black whatever it is.
  const auto paint = [this](const TPartAnalysis_GUIHandlerResult& entry) {
    // A new image has undefined pixels; the white ground comes from the entry filling its row with
    // the canvas's brush, and InkBox depends on it.
    QImage image(300, entry.GetHeight(), QImage::Format_RGB32);
    QPainter canvas(&image);
    canvas.setBrush(Qt::white);
    canvas.setPen(Qt::blue);
    entry.Draw(canvas, QRect(0, 0, 300, entry.GetHeight()), 300);
    return image;
  };
  // The first value cell of the box: "-1234.50" centred at 132 with its top at 25, the only
  // text this wide between the frame lines.
  const QImage box = paint(Entry<TPartAnalysis_GUIHandlerResult_Default_Outbox>());
  // The search area is x 101 to 164 and y 21 to 44, just inside the uprights at 100 and 165 and
  // below the header line at 20, so no frame line counts as ink.
  const QRect value = InkBox(box, QRect(101, 21, 64, 24));
  ASSERT_GT(value.width(), 40) << "the wide value is not in its cell";
  // Letters do not fill their advance evenly on both sides, so the middle of the ink may be a few
  // pixels off the anchor.
  EXPECT_NEAR(value.center().x(), 132, 3);
  EXPECT_GE(value.top(), 25);
  // The volume ends at the half width - 10.
  const QImage volume = paint(Entry<TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea>());
  // The area ends at x 148, short of the dividing line at 150, and starts at 80 to hold the
  // value's end.
  const QRect volumeInk = InkBox(volume, QRect(80, 3, 69, 20));
  EXPECT_LE(volumeInk.right(), 140);
  // The text ends at 150 - 10 = 140, but the last letter may leave up to 4 pixels of its advance
  // blank.
  EXPECT_GE(volumeInk.right(), 136);
  // "No" in red: its ink is red where it is not blended with the ground.
  const QImage checks = paint(Entry<TPartAnalysis_GUIHandlerResult_Default_Checks>());
  int red = 0;
  // The first row of text, from its top to the right edge of the frame at 295, which is left out.
  for (int y = 3; y < 23; ++y)
    for (int x = 200; x < 295; ++x) {
      const QColor pixel(checks.pixel(x, y));
      red += pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80;
    }
  EXPECT_GT(red, 0);
  // One pixel on the left side of the frame of the checks and one on the lower edge of the box
  // table at y 88: black in spite of the blue pen.
  EXPECT_EQ(QColor(checks.pixel(5, 30)), QColor(Qt::black));
  EXPECT_EQ(QColor(box.pixel(200, 88)), QColor(Qt::black));
  // The statistics' values are smaller than the box's; their first cell lies right of the
  // labels in the painter's font.
  const QImage stats = paint(Entry<TPartAnalysis_GUIHandlerResult_Default_Stats>());
  // The painter on the image uses the application's font, so the columns are worked out for that
  // font and not for the short labels.
  const std::array<int32_t, 5> columns = TPartAnalysis_GUIHandlerResult_Default_Stats::Columns(
      300, TPartAnalysis_GUIHandlerResult_Default_Stats::LabelColumn(QApplication::font()));
  const QRect small =
      InkBox(stats, QRect(columns[0] + 1, 21, columns[1] - columns[0] - 1, 19));
  // The box's second value column, 166 to 228, searched in 19 rows of pixels as in the statistics.
  // Both cells hold plain digits, so the heights of their ink can be compared.
  const QRect normal = InkBox(box, QRect(166, 21, 63, 19));
  ASSERT_GT(small.height(), 0);
  EXPECT_LT(small.height(), normal.height());
}

// In the English texts and the frame's font, no text runs into another or across a frame line,
// at the width of the workbench's frame and wider; a label that has no room ends in an ellipsis,
// and with room enough every label of the two-column entries and the checks shows whole.
TEST_F(ResultDisplays, PlacedTextsNeverOverlapEachOtherOrTheFrameLines) {
  measureuitest::EnsureApplication();
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  analysis.Compute({});
  // Set after Compute, which would overwrite it.
  analysis.Volume = 1234.5f;
  TPartAnalysis_GUIHandler_Default& handler = MakeHandler(analysis);
  const QFont font = QApplication::font();
  // Where a vertical segment of a line runs through the rectangle.
  const auto crossed = [](const QRect& rect, const std::vector<QPoint>& line) {
    for (size_t k = 0; k + 1 < line.size(); ++k)
      if (line[k].x() == line[k + 1].x() && line[k].x() >= rect.left() &&
          line[k].x() <= rect.right() &&
          std::max(line[k].y(), line[k + 1].y()) >= rect.top() &&
          std::min(line[k].y(), line[k + 1].y()) <= rect.bottom())
        return true;
    return false;
  };
  // 283 is the width of the workbench's frame, 300 that of the other tests, and 600 leaves room
  // for every label.
  for (const int32_t width : {283, 300, 600}) {
    for (int32_t e = 0; e < handler.GetResultCount(); ++e) {
      const auto& entry = dynamic_cast<const TPartAnalysis_GUIHandlerResult_DefaultBase&>(
          handler.GetResult(e));
      const TResultDrawing drawing = entry.Compose(0, width, font);
      const std::vector<TPlacedResultText> placed = PlaceResultTexts(drawing, font);
      ASSERT_EQ(drawing.Texts.size(), placed.size());
      for (size_t i = 0; i < placed.size(); ++i) {
        const std::string shown = placed[i].Shown.toStdString();
        SCOPED_TRACE("width " + std::to_string(width) + ", entry " + std::to_string(e) + ", \"" +
                     shown + "\"");
        EXPECT_GE(placed[i].Rect.left(), 5);
        EXPECT_LE(placed[i].Rect.right(), width - 5);
        for (size_t j = i + 1; j < placed.size(); ++j)
          EXPECT_FALSE(placed[i].Rect.intersects(placed[j].Rect))
              << "runs into \"" << placed[j].Shown.toStdString() << "\"";
        for (const std::vector<QPoint>& line : drawing.Lines)
          EXPECT_FALSE(crossed(placed[i].Rect, line));
        const bool table =
            dynamic_cast<const TPartAnalysis_GUIHandlerResult_Default_Outbox*>(&entry) != nullptr ||
            dynamic_cast<const TPartAnalysis_GUIHandlerResult_Default_Stats*>(&entry) != nullptr;
        // The tables move their columns to suit their labels and so show them whole at each width;
        // the other entries may shorten a label below 600.
        if (width == 600 || table) {
          EXPECT_EQ(drawing.Texts[i].Text, shown);
        }
      }
    }
  }
  // At the frame's width the long label gives way to its value, which stays whole.
  const TResultDrawing errors =
      Entry<TPartAnalysis_GUIHandlerResult_Default_ErrorCount>().Compose(0, 283, font);
  const std::vector<TPlacedResultText> placed = PlaceResultTexts(errors, font);
  // Finds a text by what was composed and returns what was placed, relying on both lists having
  // the same order. The fallback makes a missing text readable in the failure message.
  const auto shownOf = [&](const std::string& text) {
    for (size_t i = 0; i < placed.size(); ++i)
      if (errors.Texts[i].Text == text) return placed[i].Shown.toStdString();
    return std::string("(none)");
  };
  EXPECT_EQ("Holes:", shownOf("Holes:"));
  // The unit box is closed, so its boundary length is 0.00 mm; a value must stay whole even where
  // its label is cut.
  EXPECT_EQ("0.00 mm", shownOf("0.00 mm"));
}

// A label gives way only to what stands in its own row: a text or a line beside it cuts it
// short, one above or below it leaves it whole; a line that reaches its last row of pixels counts.
TEST(ResultTextPlacement, ALabelGivesWayOnlyToWhatStandsInItsOwnRow) {
  measureuitest::EnsureApplication();
  const QFont font = QApplication::font();
  const std::string label = "Boundary Length:";
  const int labelWidth = QFontMetrics(font).horizontalAdvance(QString::fromStdString(label));
  const int height = QFontMetrics(font).height();
  // Halfway along the label, so an obstacle at this x must shorten it if it counts at all.
  const int middle = 12 + labelWidth / 2;
  struct TCase {
    const char* Name;
    std::vector<TResultText> Others;
    std::vector<std::vector<QPoint>> Lines;
    bool Whole;
  };
  const auto text = [](int32_t x, int32_t y) {
    return TResultText{"0", x, y, TResultTextAnchor::Left, QColor(), false};
  };
  // The label's row covers y 100 to 100 + height - 1. A neighbour that starts at 100 + height is
  // just below it and does no harm, while one that starts a pixel higher shares the last row of
  // pixels and cuts the label. On the upper side a line that ends at 99 stays clear. Level lines
  // do not count even when they run through the text.
  const std::vector<TCase> cases = {
      {"text beside", {text(middle, 100)}, {}, false},
      {"text in the row below", {text(middle, 100 + height)}, {}, true},
      {"text in the row above", {text(middle, 100 - height)}, {}, true},
      {"text left of it", {text(2, 100)}, {}, true},
      {"text from its last pixel row down", {text(middle, 100 + height - 1)}, {}, false},
      {"line across", {}, {{{middle, 90}, {middle, 120}}}, false},
      {"line from its last pixel row down",
       {},
       {{{middle, 100 + height - 1}, {middle, 200}}},
       false},
      {"line ending above", {}, {{{middle, 50}, {middle, 99}}}, true},
      {"line starting below", {}, {{{middle, 100 + height}, {middle, 200}}}, true},
      {"level line through it", {}, {{{0, 105}, {400, 105}}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TResultDrawing drawing;
    // The label goes in first, so it is also the first of the placed texts, whatever neighbours
    // follow.
    drawing.Texts.push_back({label, 12, 100, TResultTextAnchor::Left, QColor(), false});
    for (const TResultText& other : c.Others) drawing.Texts.push_back(other);
    drawing.Lines = c.Lines;
    const std::vector<TPlacedResultText> placed = PlaceResultTexts(drawing, font);
    EXPECT_EQ(c.Whole, placed[0].Shown.toStdString() == label) << placed[0].Shown.toStdString();
    // Being shorter is not enough: the cut label must end before the neighbour begins.
    if (!c.Whole) EXPECT_LT(placed[0].Rect.right(), middle);
  }
}

// The six entries drawn by the list's delegate into an image: rows as high as the entries say,
// every entry painted over its whole row. The image is kept for a look.
TEST_F(ResultDisplays, TheListDelegatePaintsEveryEntryInItsRow) {
  measureuitest::EnsureApplication();
  AddPart(testmeshes::BuildStrip(3));
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  analysis.Compute({});
  analysis.Volume = 1234.5f;
  TPartAnalysis_GUIHandler_Default& handler = MakeHandler(analysis);

  QListWidget list;
  // The height of 460 holds all six rows, 398 pixels together, so the list need not scroll and
  // each row can be read from the image.
  list.resize(302, 460);
  TPartAnalysisResultDelegate delegate;
  list.setItemDelegate(&delegate);
  for (int32_t i = 0; i < handler.GetResultCount(); ++i) {
    auto* item = new QListWidgetItem(&list);
    // The item carries only the address of the entry, so the handler has to outlive the list; here
    // it belongs to the fixture.
    item->setData(TPartAnalysisResultDelegate::ResultRole,
                  QVariant::fromValue(reinterpret_cast<quintptr>(&handler.GetResult(i))));
  }
  // Showing the list and handling the pending events lets it lay out its items; the rectangles
  // read next depend on that.
  list.show();
  QApplication::processEvents();
  int32_t top = 0;
  for (int32_t i = 0; i < handler.GetResultCount(); ++i) {
    const QRect rect = list.visualItemRect(list.item(i));
    EXPECT_EQ(rect.height(), handler.GetResult(i).GetHeight());
    // Rows must follow each other without a gap, the first at 0, so the sum of the heights so far
    // is the top of the next.
    EXPECT_EQ(rect.top(), top);
    top += rect.height();
  }
  QImage image(list.viewport()->size(), QImage::Format_RGB32);
  // A colour that no entry uses, so any pixel still magenta afterwards was left unpainted by the
  // delegate.
  image.fill(Qt::magenta);
  list.viewport()->render(&image);
  // The fill covered every row; the frame lines are black.
  int magenta = 0;
  for (int y = 0; y < top; ++y)
    for (int x = 0; x < image.width(); ++x) magenta += image.pixel(x, y) == QColor(Qt::magenta).rgb();
  EXPECT_EQ(magenta, 0);
  // On the left side of the first entry's frame, which runs from y 20 to 88.
  EXPECT_EQ(QColor(image.pixel(5, 50)), QColor(Qt::black));
  measureuitest::KeepImage(image, "partanalysis_results.png");
}

}  // namespace

namespace {

// Each entry names the least width at which its texts stand whole and apart (the side list asks
// for it): at that width no label is cut short and no value or column header comes nearer than
// the gap to a line across its row; one pixel less crowds one. The tables' labels never give
// way: where their value columns run short, the entry asks for more width, so that the numbers
// stay readable.
TEST_F(ResultDisplays, EachEntryNamesTheLeastWidthThatShowsItsLabelsWhole) {
  AddPart(meshmanagertest::UnitBox());
  TMeshAnalysis_Default& analysis = MakeAnalysis();
  analysis.Compute({});
  TPartAnalysis_GUIHandler_Default& handler = MakeHandler(analysis);
  const QFont font = QApplication::font();
  // Returns the texts that lack room at a width: those placed in shortened form, and values or
  // headers with an upright nearer than the gap. An empty result means that the width suffices.
  const auto cut = [&font](const TPartAnalysis_GUIHandlerResult_DefaultBase& entry, int32_t width) {
    const TResultDrawing drawing = entry.Compose(0, width, font);
    const std::vector<TPlacedResultText> placed = PlaceResultTexts(drawing, font);
    std::vector<std::string> crowded;
    for (size_t i = 0; i < placed.size(); ++i) {
      if (placed[i].Shown.toStdString() != drawing.Texts[i].Text) {
        crowded.push_back(drawing.Texts[i].Text);
        // A shortened text is counted once; its distance to the lines need not be looked at any
        // more.
        continue;
      }
      // For labels, standing whole is enough; only values and headers are also held to the gap.
      if (drawing.Texts[i].Anchor == TResultTextAnchor::Left) continue;
      // Widened by the gap on both sides, so an upright inside this rectangle is too near even if
      // it does not touch the text.
      const QRect room = placed[i].Rect.adjusted(-ResultTextGap, 0, ResultTextGap, 0);
      bool near = false;
      for (const std::vector<QPoint>& line : drawing.Lines)
        for (size_t k = 0; k + 1 < line.size(); ++k)
          near = near || (line[k].x() == line[k + 1].x() && line[k].x() >= room.left() &&
                          line[k].x() <= room.right() &&
                          std::max(line[k].y(), line[k + 1].y()) >= room.top() &&
                          std::min(line[k].y(), line[k + 1].y()) <= room.bottom());
      if (near) crowded.push_back(drawing.Texts[i].Text);
    }
    return crowded;
  };
  // A volume below a cubic centimetre has the longest value text; the long edges give the
  // widest numbers of the statistics.
  for (const float volume : {999.0f, 1234.5f}) {
    analysis.Volume = volume;
    // Both the volume text and the statistics change between the two rounds: 999.0000 mm³ with
    // short edges, then 1.2345 cm³ with an edge length of six digits before the point. Compose
    // reads the analysis anew, so the handler can stay.
    analysis.EdgeLength.Max = volume == 999.0f ? 1.0f : 123456.75f;
    for (int32_t e = 0; e < handler.GetResultCount(); ++e) {
      SCOPED_TRACE("volume " + std::to_string(volume) + ", entry " + std::to_string(e));
      const auto& entry = dynamic_cast<const TPartAnalysis_GUIHandlerResult_DefaultBase&>(
          handler.GetResult(e));
      const int32_t least = entry.GetMinimumWidth(font);
      // The least width must exceed 1 so that one pixel less is still a width to compose for.
      ASSERT_GT(least, 1);
      ASSERT_LE(least, TPartAnalysis_GUIHandlerResult_DefaultBase::MaximumWidth);
      // The two checks together pin the number: at this width nothing is crowded, and one pixel
      // below it something is, so the entry asks for neither too little nor too much.
      EXPECT_EQ(cut(entry, least), std::vector<std::string>{});
      EXPECT_NE(cut(entry, least - 1), std::vector<std::string>{});
    }
  }
  // The volume's own row: the label whole beside the longest value, but not one pixel lower.
  analysis.Volume = 999.0f;
  const auto& volumes = Entry<TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea>();
  const int32_t least = volumes.GetMinimumWidth(font);
  // Exactly one text is crowded here, which shows that a single label or value sets the limit of
  // this entry.
  EXPECT_EQ(cut(volumes, least - 1).size(), 1u);
}

}  // namespace
