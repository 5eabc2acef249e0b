// The display of the up/down-skin analysis: what its two list entries show and how its models
// colour each face by the class the analysis gave it under the part's placement.
#include "measure/ui/PartAnalysis_GUIHandler_UpDownSkin.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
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
#include <QPainter>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The packed colour a face of the kind is drawn in.
uint32_t PackedSkin(int32_t kind) {
  // Red goes into the lowest byte and alpha, fixed at 255, into the highest, so a part grey of
  // (128, 128, 128) packs to 0xFF808080. A packed colour is therefore never zero, whatever the
  // kind.
  const QColor colour = SkinColour(kind);
  return static_cast<uint32_t>(colour.red()) | (static_cast<uint32_t>(colour.green()) << 8) |
         (static_cast<uint32_t>(colour.blue()) << 16) | (0xFFu << 24);
}

// A test adds its parts first, then calls Computed and MakeHandler: the analyzer is built on the
// filled container and the handler on an analysis of that analyzer.
class UpDownSkinDisplay : public ::testing::Test {
protected:
  void SetUp() override {
    measureuitest::EnglishTexts();
    measureuitest::EnsureApplication();
    Container = std::make_unique<TModuleOptionMeshContainer>();
  }
  void TearDown() override {
    // The handler goes first because it was made from an analysis of the analyzer, and the
    // analyzer from the container. Resetting it here also ends it before State, whose address it
    // was given and which, declared last, is the first member to be destroyed.
    Handler.reset();
    Analyzer.reset();
    Container.reset();
  }

  void AddPart(std::unique_ptr<TQGM_BasicMesh> mesh, const TMMatrix& matrix = TMMatrix()) {
    TQGM_MeshManagerEntry& entry = MeshManager().AddMesh(std::move(mesh), nullptr, true);
    Container->AddMesh(TUUID::CreateNew(), entry, matrix);
    // Kept in the order of the AddPart calls, so that DrawnFaces finds a model's placement at the
    // model's own index.
    Placements.push_back(matrix);
  }
  TMeshAnalysis_UpDownSkin& Computed() {
    // Each call replaces the analyzer, so a test that wants to compute again does so through the
    // reference it got from the first call.
    Analyzer = std::make_unique<TMeshAnalyzer>(*Container);
    auto& analysis = dynamic_cast<TMeshAnalysis_UpDownSkin&>(
        Analyzer->AddAnalysis(TMeshAnalysis_UpDownSkin::Class()));
    analysis.Compute({});
    return analysis;
  }
  TPartAnalysis_GUIHandler_UpDownSkin& MakeHandler(TMeshAnalysis& analysis) {
    Handler = std::make_unique<TPartAnalysis_GUIHandler_UpDownSkin>(analysis, &State, 1);
    return *Handler;
  }
  const TPartAnalysis_GUIHandlerResult_UpDownSkin& Entry(int32_t index) const {
    return dynamic_cast<const TPartAnalysis_GUIHandlerResult_UpDownSkin&>(
        Handler->GetResult(index));
  }

  // Per drawn face of the model: its colour where its three corners agree (else 0) and the
  // kind its placed normal calls for with the limits of 30 degrees.
  struct TDrawnFace {
    uint32_t Colour;
    int32_t Expected;
  };
  std::vector<TDrawnFace> DrawnFaces(int32_t modelIndex) {
    // The cast gives null for an empty slot and for a model of another class alike; both come back
    // as an empty list, which the caller has to check for.
    auto* model = dynamic_cast<TOGLmeshModel*>(Handler->GetModel(modelIndex));
    std::vector<TDrawnFace> faces;
    if (model == nullptr) return faces;
    const TMMatrix& placement = Placements.at(static_cast<size_t>(modelIndex));
    for (int32_t d = 0; d < model->GetDrawableCount(); ++d) {
      const TOGLdrawable& drawable = *model->GetDrawable(d);
      // The faces are judged by the vertex data in the drawable's buffers: three floats of
      // position and one packed colour per corner, so corner k has its position at 3 * k.
      const std::vector<float> positions = GL.Values<float>(drawable, TOGLdrawable::BufferPositions);
      const std::vector<uint32_t> colours = GL.Values<uint32_t>(drawable, TOGLdrawable::BufferColors);
      // Every three corners in a row are one face. With the 2 added on the left, an empty buffer
      // ends the loop at once, where size() - 2 would wrap around to a huge number.
      for (size_t v = 0; v + 2 < colours.size(); v += 3) {
        // The corner k's coordinate along the axis.
        const auto at = [&](size_t k, size_t axis) {
          return static_cast<double>(positions[3 * k + axis]);
        };
        // The two edges that leave the first corner. Their cross product is the face normal,
        // pointing to the side from which the corners run anticlockwise.
        double u[3], w[3];
        for (size_t axis = 0; axis < 3; ++axis) {
          u[axis] = at(v + 1, axis) - at(v, axis);
          w[axis] = at(v + 2, axis) - at(v, axis);
        }
        // The positions are those of the unplaced part, since the placement sits in the model
        // matrix; the normal has to be turned by it before its elevation means anything.
        const TMVector normal = placement.TransformDirection(
            TMVector(static_cast<float>(u[1] * w[2] - u[2] * w[1]),
                     static_cast<float>(u[2] * w[0] - u[0] * w[2]),
                     static_cast<float>(u[0] * w[1] - u[1] * w[0])));
        const double length = std::hypot(normal.GetX(), normal.GetY(), normal.GetZ());
        // The z part of the unit normal is the sine of the elevation: 1 gives 90 degrees for a
        // level top, 0.707 gives 45 and 0.342 gives 20. The division by the length is needed
        // because the cross product grows with the face's area.
        const double elevation = std::asin(normal.GetZ() / length) * 180 / std::numbers::pi;
        const int32_t expected =
            elevation > 30 ? SkinKindUp : elevation < -30 ? SkinKindDown : 0;
        // Corners of different colours become 0, which no packed colour can equal because its
        // alpha byte is 255, so a blended face fails the comparison.
        const bool same = colours[v] == colours[v + 1] && colours[v] == colours[v + 2];
        faces.push_back({same ? colours[v] : 0u, expected});
      }
    }
    return faces;
  }

  TModelTestGL GL;
  std::unique_ptr<TModuleOptionMeshContainer> Container;
  std::vector<TMMatrix> Placements;
  std::unique_ptr<TMeshAnalyzer> Analyzer;
  std::unique_ptr<TPartAnalysis_GUIHandler_UpDownSkin> Handler;
  TOGLstate State;
};

// Each face takes the colour of its class under the placement: a box as it stands, turned on
// its side and tilted by 45 degrees, and a roof whose slopes lie on either side of the limit.
TEST_F(UpDownSkinDisplay, EachFaceIsDrawnInTheColourOfItsSkin) {
  const float quarter = std::numbers::pi_v<float> / 2;
  AddPart(meshmanagertest::Box({0, 0, 0}, {10, 10, 20}));
  // A quarter turn about x brings the two sides that faced along y to the top and bottom, while
  // the former ends stand upright and belong to neither class.
  AddPart(meshmanagertest::Box({0, 0, 0}, {10, 10, 20}), TMMatrix::CreateRotationXYZ(1, 0, 0, quarter));
  // At 45 degrees about y four faces are tilted, two to an elevation of 45 and two to -45; the two
  // that face along y stay at 0.
  AddPart(meshmanagertest::Box({0, 0, 0}, {10, 10, 20}),
          TMMatrix::CreateRotationXYZ(0, 1, 0, quarter / 2));
  // Normals at 45 degrees on the left slope, at 20 degrees on the steep right one.
  AddPart(testmeshes::MakeMesh({{0, 0, 0}, {10, 0, 10}, {10, 10, 10}, {0, 10, 0},
                                {13.64f, 0, 0}, {13.64f, 10, 0}},
                               {{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 2}}));
  TPartAnalysis_GUIHandler_UpDownSkin& handler = MakeHandler(Computed());
  // Four parts give five slots: one model per part at the part's index and a last one that is
  // still empty.
  ASSERT_EQ(handler.GetModelCount(), 5);
  EXPECT_EQ(handler.GetModel(4), nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::vector<TDrawnFace> faces = DrawnFaces(i);
    ASSERT_FALSE(faces.empty());
    // Counts the faces that should have a skin colour. Without it a part whose faces all belong to
    // neither class would pass in plain grey and prove nothing.
    int32_t skins = 0;
    for (const TDrawnFace& face : faces) {
      EXPECT_EQ(face.Colour, PackedSkin(face.Expected));
      skins += face.Expected != 0 ? 1 : 0;
    }
    EXPECT_GT(skins, 0);
    auto* model = dynamic_cast<TOGLmeshModel*>(handler.GetModel(i));
    EXPECT_TRUE(model->UsesVertexColors());
    ASSERT_GT(model->GetDrawableCount(), 0);
    EXPECT_TRUE(model->GetDrawable(0)->GetLightingEnabled());
    EXPECT_EQ(model->GetRenderMode(), OGLModelShaded);
    EXPECT_EQ(model->GetModelId(), i);
    TOGLmatrix placement;
    // The vertices stay in part coordinates, so the model matrix must carry the whole placement.
    Placements[static_cast<size_t>(i)].GetDoubleArray(placement);
    EXPECT_EQ(model->ModelMatrix, placement);
  }
}

TEST_F(UpDownSkinDisplay, SkinFacesAreTheLiveFacesOfOneClassOnly) {
  // The 10 x 10 x 20 box: faces 0 and 1 are its bottom, 2 and 3 its top.
  AddPart(meshmanagertest::Box({0, 0, 0}, {10, 10, 20}));
  const TMeshAnalysis_UpDownSkin& analysis = Computed();
  ASSERT_EQ(analysis.GetClassificationCount(), 1);
  const TMeshAnalysis_UpDownSkinClassification& classes = analysis.GetClassification(0);
  EXPECT_EQ(TPartAnalysis_GUIHandler_UpDownSkin::SkinFaces(classes, SkinKindUp),
            (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(TPartAnalysis_GUIHandler_UpDownSkin::SkinFaces(classes, SkinKindDown),
            (std::vector<int32_t>{0, 1}));
}

TEST_F(UpDownSkinDisplay, TheEntriesShowAngleComponentsAndAreaOfEachSkin) {
  // Two plateaus of 2 x 2 and 3 x 3 mm face up, the box's bottom of 10 x 10 down.
  AddPart(testmeshes::MakeMesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0},
                                {5, 0, 1}, {8, 0, 1}, {8, 3, 1}, {5, 3, 1}},
                               {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}}));
  AddPart(meshmanagertest::Box({0, 0, 0}, {10, 10, 20}),
          TMMatrix::CreateTranslationXYZ(0, 0, 30));
  TMeshAnalysis_UpDownSkin& analysis = Computed();
  // Only the down limit is changed, and the analysis is run again before the handler is made, so
  // the texts below show that each entry takes its own angle.
  analysis.DownSkinAngle = 45;
  analysis.Compute({});
  MakeHandler(analysis);
  ASSERT_EQ(Handler->GetResultCount(), 2);
  struct Case {
    int32_t Kind;
    std::vector<std::string> Texts;
  };
  // Up: the plateaus of 4 and 9 mm² and the box's top of 100 mm² are three separate pieces and 113
  // mm², shown as 1.1300 cm². Down: the box's bottom alone, 100 mm² or 1.0000 cm².
  const Case cases[] = {
      {SkinKindUp,
       {"■", "Upskin", "Limit Angle:", "30.0°", "Components:", "3", "Area:", "1.1300 cm²"}},
      {SkinKindDown,
       {"■", "Downskin", "Limit Angle:", "45.0°", "Components:", "1", "Area:", "1.0000 cm²"}},
  };
  for (int32_t i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Kind);
    EXPECT_EQ(Entry(i).Kind, c.Kind);
    EXPECT_EQ(Entry(i).GetHeight(), 48);
    const TResultDrawing drawing = Entry(i).Compose(10, 300, QApplication::font());
    std::vector<std::string> texts;
    for (const TResultText& text : drawing.Texts) texts.push_back(text.Text);
    EXPECT_EQ(texts, c.Texts);
    EXPECT_EQ(drawing.Texts[0].Colour, SkinColour(c.Kind));
    // An invalid colour means the title asks for none of its own; only the square before it is
    // tinted.
    EXPECT_FALSE(drawing.Texts[1].Colour.isValid());
    const std::vector<TPlacedResultText> placed = PlaceResultTexts(drawing, QApplication::font());
    for (size_t t = 0; t < placed.size(); ++t) {
      // The entry's row starts at y 10 and is 48 high, so the texts must keep to x 5 to 300 and y
      // 10 to 57.
      EXPECT_TRUE(QRect(5, 10, 296, 48).contains(placed[t].Rect)) << placed[t].Shown.toStdString();
      EXPECT_EQ(placed[t].Shown.toStdString(), drawing.Texts[t].Text);
      for (size_t u = t + 1; u < placed.size(); ++u)
        EXPECT_FALSE(placed[t].Rect.intersects(placed[u].Rect))
            << placed[t].Shown.toStdString() << " over " << placed[u].Shown.toStdString();
    }
  }
  // Two rows of 48 pixels set 50 apart end at y 97 and fit the height of 100.
  QImage image(302, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    for (int32_t i = 0; i < 2; ++i) Entry(i).Draw(painter, QRect(0, 50 * i, 302, 48), 300);
  }
  measureuitest::KeepImage(image, "partanalysis_updownskin_entries.png");
}

// A loaded analysis keeps its values but no classes: its parts are drawn in the part colour.
TEST_F(UpDownSkinDisplay, ALoadedAnalysisShowsItsStoredValuesOnAPlainPart) {
  AddPart(meshmanagertest::Box({0, 0, 0}, {10, 10, 20}));
  TXMLNode node;
  // Computed also sets Analyzer, which the next line needs to build the loaded analysis on.
  Computed().SaveToXML(node);
  const auto loaded = std::make_unique<TMeshAnalysis_UpDownSkin>(*Analyzer, node);
  MakeHandler(*loaded);
  for (const TDrawnFace& face : DrawnFaces(0)) EXPECT_EQ(face.Colour, PackedSkin(0));
  std::vector<std::string> texts;
  for (const TResultText& text : Entry(0).Compose(0, 300, QApplication::font()).Texts)
    texts.push_back(text.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"■", "Upskin", "Limit Angle:", "30.0°", "Components:",
                                             "1", "Area:", "1.0000 cm²"}));
  // The handler refers to the loaded analysis, a local that ends with this scope, while TearDown
  // runs only later; it has to go first.
  Handler.reset();
}

// Up-skin and down-skin have colours of their own; faces that are neither take the part colour
// of the analysis settings.
TEST_F(UpDownSkinDisplay, FacesOfNoSkinTakeThePartColourOfTheSettings) {
  TColorManager& colours = ConfigHandler().GetColorManager();
  const int32_t kept = colours.GetColor("partanalysis_part");
  colours.SetColor("partanalysis_part", 0x302010);
  // The stored number holds red in its lowest byte: 0x302010 is red 0x10, green 0x20 and blue
  // 0x30.
  EXPECT_EQ(SkinColour(0), QColor(0x10, 0x20, 0x30));
  // The configuration outlives this test, so the kept value is put back before the remaining
  // checks, which then also pin it as the grey of 128.
  colours.SetColor("partanalysis_part", kept);
  EXPECT_EQ(SkinColour(0), QColor(128, 128, 128));
  EXPECT_NE(SkinColour(SkinKindUp), SkinColour(SkinKindDown));
  for (int32_t kind : {SkinKindUp, SkinKindDown}) EXPECT_NE(SkinColour(kind), SkinColour(0));
}

TEST(UpDownSkinDisplayClass, IsRegisteredForTheUpDownSkinAnalysis) {
  // Called twice because a repeated registration has to be harmless, although the registry itself
  // throws when it is handed a second class for the same analysis.
  RegisterPartAnalysisGUIHandler_UpDownSkin();
  RegisterPartAnalysisGUIHandler_UpDownSkin();
  EXPECT_EQ(PartAnalysisGUIHandlers().FindByTypeID(TMeshAnalysis_UpDownSkin::TypeID),
            &TPartAnalysis_GUIHandler_UpDownSkin::Class());
  EXPECT_EQ(TPartAnalysis_GUIHandler_UpDownSkin::Class().GetAnalysisClass().TypeID,
            TMeshAnalysis_UpDownSkin::TypeID);
  EXPECT_EQ(TPartAnalysis_GUIHandler_UpDownSkin::Class().CreateParameterDialog(), nullptr);
}

}  // namespace
