// The display models of a part: copies of its entry's models, level of detail, the shared box
// and marker models, and the name and dimension labels.
#include "scene/QGM_MeshTreeMesh.h"

#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "render/OGLOutboxModel.h"
#include "render/OGLlabelModel.h"
#include "render/OGLlineModel.h"
#include "render/OGLmemoryUnit.h"
#include "render/OGLmeshModel.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_SharedOGLModels.h"
#include "tests/mesh/AdvancedMeshTestUtil.h"
#include "tests/render/ModelTestGL.h"
#include "tests/scene/SceneTestParts.h"
#include "view/MeshCulling.h"
#include "view/OGLMarkerModel.h"

#include <gtest/gtest.h>

using namespace scenetest;

namespace {

// Adds the vertices of all drawables and divides by three, so the result is a face count where
// each triangle brings its own three vertices. For an edge model it is merely a measure of size,
// good enough to compare two of them.
int32_t FaceCountOf(const TOGLmodel& model) {
  int32_t vertices = 0;
  for (int32_t i = 0; i < model.GetDrawableCount(); ++i)
    vertices += model.GetDrawable(i)->GetVertexCount();
  return vertices / 3;
}

// Both models share the first drawable's position buffer.
bool SharesBuffers(const TOGLmodel& a, const TOGLmodel& b) {
  // The counts are tested first because GetDrawable(0) needs a drawable; a model without one
  // shares nothing. The units are compared by pointer, so equal contents in separate buffers do
  // not count as shared.
  return a.GetDrawableCount() > 0 && b.GetDrawableCount() > 0 &&
         a.GetDrawable(0)->GetUnit(TOGLdrawable::BufferPositions) ==
             b.GetDrawable(0)->GetUnit(TOGLdrawable::BufferPositions);
}

// Tree is declared after GL and is therefore destroyed before it. TearDown runs before either
// goes, so the shared models are freed while GL still exists.
class PartDisplayModels : public ::testing::Test {
protected:
  void SetUp() override {
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    SetLengthUnit(1);
  }
  void TearDown() override {
    SetLengthUnit(1);
    FreeSharedOGLModels();
  }
  TModelTestGL GL;
  TQGM_MeshTree Tree{nullptr};
};

}  // namespace

// Two parts on one finely cut cube of 1,200 faces: each copies the entry's full model until the entry is
// reduced, then the reduced one; a rebuilt model has lost its clip planes.
TEST_F(PartDisplayModels, RebuildsCopyTheReducedModelsOfTheEntryWhenThereAreAny) {
  // Ten cuts a side give 6 x 10 x 10 squares of two triangles, the 1,200 faces expected below.
  TQGM_MeshManagerEntry& entry =
      MeshManager().AddMesh(advtest::MakeBox(10), nullptr, true);
  TQGM_MeshTreeMesh* first = Tree.GetRootGroup()->AddMesh(&entry, "A", nullptr, nullptr, true, 255);
  TQGM_MeshTreeMesh* second =
      Tree.GetRootGroup()->AddMesh(&entry, "B", nullptr, nullptr, true, 255);
  // The entry's model is made once and never rebuilt for a part; the part decides its own
  // lighting, colours and texturing.
  TOGLmeshModel& full = entry.GetOGLMeshModel(OGLRenderSchemeFixedFunction, false);
  // The three switches are set to the opposite of what the part must show, so a plain copy of them
  // would fail the checks further down.
  full.SetLightingEnabled(false);
  full.SetUseVertexColors(true);
  full.SetUseTexture(true);
  const uint32_t fullBuffer =
      full.GetDrawable(0)->GetUnit(TOGLdrawable::BufferPositions)->GetBufferName();
  first->RebuildMeshModel(OGLRenderSchemeFixedFunction);
  first->RebuildEdgeModel(OGLRenderSchemeFixedFunction);
  ASSERT_NE(first->MeshModel, nullptr);
  // The same buffer name as before the rebuild means that the part draws from the entry's buffer
  // and uploaded no positions of its own.
  EXPECT_EQ(first->MeshModel->GetDrawable(0)->GetUnit(TOGLdrawable::BufferPositions)
                ->GetBufferName(),
            fullBuffer);
  ASSERT_NE(first->EdgeModel, nullptr);
  EXPECT_EQ(FaceCountOf(*first->MeshModel), 1200);
  EXPECT_TRUE(SharesBuffers(*first->MeshModel, entry.GetOGLMeshModel(OGLRenderSchemeFixedFunction,
                                                                     false)));
  EXPECT_TRUE(SharesBuffers(*first->EdgeModel, entry.GetOGLEdgeModel(OGLRenderSchemeFixedFunction)));
  const TOGLdrawable& faces = *first->MeshModel->GetDrawable(0);
  EXPECT_TRUE(faces.GetLightingEnabled()) << "the cube has normals";
  EXPECT_FALSE(faces.GetUseVertexColors());
  EXPECT_FALSE(faces.GetUseTexture());
  EXPECT_EQ(first->EdgeModel->GetDrawable(0)->GetColor(), (TOGLcolor4f{0, 0, 0, 1}));

  TCullingSettings clipping;
  // Switching off one half along the first axis gives the model a clip plane. Without the
  // assertion on it, the later checks for zero planes would prove nothing.
  clipping.Axes[0].UpperHalf = false;
  first->ApplyCulling(clipping);
  ASSERT_GT(first->MeshModel->GetClipPlaneCount(), 0);

  // A factor of 0.5 allows at most half of the 1,200 faces, hence the limit of 600. The call
  // replaces both display models, so whoever wants them clipped has to apply the culling again.
  first->SetLevelOfDetail({}, OGLRenderSchemeFixedFunction, 0.5f);
  const int32_t reduced = FaceCountOf(*first->MeshModel);
  EXPECT_LE(reduced, 600);
  EXPECT_TRUE(SharesBuffers(*first->MeshModel, *entry.GetReducedDisplayModel()));
  EXPECT_TRUE(SharesBuffers(*first->EdgeModel, *entry.GetReducedEdgeModel()));
  EXPECT_EQ(first->MeshModel->GetClipPlaneCount(), 0);
  EXPECT_EQ(first->EdgeModel->GetClipPlaneCount(), 0);

  // The second part never asked for a reduction, yet its first rebuild already gets the reduced
  // model.
  second->RebuildMeshModel(OGLRenderSchemeFixedFunction);
  EXPECT_EQ(FaceCountOf(*second->MeshModel), reduced) << "the reduction lives in the entry";

  // A factor of 1 leads back to the full models, for the edges as well as the faces.
  second->SetLevelOfDetailLimited({}, OGLRenderSchemeFixedFunction, 1.0f);
  EXPECT_EQ(FaceCountOf(*second->MeshModel), 1200);
  EXPECT_EQ(FaceCountOf(*second->EdgeModel), FaceCountOf(entry.GetOGLEdgeModel(1)));
}

TEST_F(PartDisplayModels, BoxAndMarkerAreGreenCopiesOfTheSharedModels) {
  // The part exists before the shared models do: until CreateModels has run, both getters give
  // null and leave nothing behind that would block a later call.
  TQGM_MeshTreeMesh* part = AddBoxPart(*Tree.GetRootGroup(), {0, 0, 0}, {4, 6, 8});
  EXPECT_EQ(part->GetOutboxModel(), nullptr) << "no shared models yet";
  EXPECT_EQ(part->GetMarkerModel(), nullptr);

  GetSharedOGLModels().CreateModels(OGLRenderSchemeShader);
  const TOGLOutboxModel& sharedBox = *GetSharedOGLModels().GetOutboxModel();
  TOGLOutboxModel* box = part->GetOutboxModel();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetRenderScheme(), OGLRenderSchemeShader);
  EXPECT_EQ(AsBox(box->GetBox()), (TBox{0, 0, 0, 4, 6, 8}));
  EXPECT_EQ(box->GetDrawable(0)->GetColor(), (TOGLcolor4f{0, 1, 0, 1}));
  // The part widens the line of its own copy from 1.5 to 3 and keeps the pick width, so the
  // clickable area stays that of the shared box.
  EXPECT_EQ(box->GetLineStyle().Width, 3.0f);
  EXPECT_EQ(box->GetLineStyle().PickWidth, sharedBox.GetLineStyle().PickWidth);
  EXPECT_EQ(sharedBox.GetLineStyle().Width, 1.5f) << "the shared model keeps its style";

  TOGLMarkerModel* marker = part->GetMarkerModel();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetDrawable(0)->GetColor(), (TOGLcolor4f{0, 1, 0, 0.7f}));
  // The marker sits at the middle of the box: half of 4, 6 and 8.
  EXPECT_EQ(marker->Position.x, 2.0f);
  EXPECT_EQ(marker->Position.y, 3.0f);
  EXPECT_EQ(marker->Position.z, 4.0f);

  // Later calls hand back the part's models unchanged, even after the part moved.
  part->Translate(10, 0, 0);
  // The models are made on the first call and kept, so the box still starts at x = 0 although the
  // part now starts at 10.
  EXPECT_EQ(part->GetOutboxModel(), box);
  EXPECT_EQ(part->GetMarkerModel(), marker);
  EXPECT_EQ(AsBox(box->GetBox()), (TBox{0, 0, 0, 4, 6, 8}));
}

TEST_F(PartDisplayModels, LabelsShowTheNameAndTheExtentsInTheLengthUnit) {
  TQGM_MeshTreeMesh* part =
      AddBoxPart(*Tree.GetRootGroup(), {0, 0, 0}, {12.3456f, 2, 3}, "Bracket");
  const TOGLlabelModel* name = part->CreateNameLabel(OGLRenderSchemeFixedFunction);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(part->NameLabel.get(), name);
  const TOGLlabelInfo& nameInfo = name->GetLabelInfo();
  EXPECT_EQ(nameInfo.Text, "Bracket");
  // The anchor is the centre of the box. Half of 12.3456f is a float widened to double, which is
  // why the expected x carries the float's rounding error.
  EXPECT_EQ(nameInfo.AnchorPoint, (std::array<double, 3>{6.1728000640869141, 1, 1.5}));
  EXPECT_EQ(nameInfo.TextColor, (TOGLlabelInfo::TRGBA{0, 0, 0, 255}));
  EXPECT_EQ(nameInfo.BackgroundColor, (TOGLlabelInfo::TRGBA{255, 255, 255, 255}));
  EXPECT_EQ(nameInfo.FrameColor, (TOGLlabelInfo::TRGBA{0, 0, 0, 255}));
  EXPECT_GT(nameInfo.FrameWidth, 0);
  EXPECT_EQ(nameInfo.Margins, (std::array<int32_t, 4>{4, 4, 4, 4}));
  EXPECT_FALSE(name->GetDrawable(0)->GetLightingEnabled());
  EXPECT_EQ(name->GetDrawable(0)->GetColor()[3], 1.0f);

  struct Case {
    int32_t axis;
    int unit;
    std::string number;
  };
  // Unit 1 shows two decimals; unit 2 divides by 25.4 and shows four: 12.3456 / 25.4 = 0.4860 and
  // 2 / 25.4 = 0.0787. Axis 0 comes twice, so its second label has to take the place of the first.
  for (const Case& c : {Case{0, 1, "12.35"}, Case{0, 2, "0.4860"}, Case{2, 1, "3.00"},
                        Case{1, 2, "0.0787"}}) {
    SetLengthUnit(c.unit);
    const TOGLlabelModel* label = part->CreateDimensionLabel(c.axis, OGLRenderSchemeShader);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(part->GetDimensionLabel(c.axis), label);
    EXPECT_EQ(label->GetLabelInfo().Text, c.number + GetLengthUnitName()) << c.axis << c.unit;
    EXPECT_EQ(label->GetLabelInfo().Margins, (std::array<int32_t, 4>{2, 2, 2, 2}));
    EXPECT_EQ(label->GetDrawable(0)->GetColor()[3], 0.7f);
    EXPECT_FALSE(label->GetDrawable(0)->GetLightingEnabled());
  }
  // Axes run from 0 to 2; outside that range both the getter and the creator answer null.
  EXPECT_EQ(part->GetDimensionLabel(3), nullptr);
  EXPECT_EQ(part->CreateDimensionLabel(-1, OGLRenderSchemeShader), nullptr);

  // A new box renews the texts of the labels there are.
  SetLengthUnit(1);
  // Setting the matrix is followed by UpdateOutbox, which measures the box anew: 2 x 12.3456 =
  // 24.6912. The label of axis 0 was last made in unit 2, so its text changes from 0.4860 to 24.69
  // while the alpha of 0.7 stays.
  part->Matrix = TMMatrix::CreateScalingXYZ(2, 1, 1);
  part->UpdateOutbox(true);
  EXPECT_EQ(part->GetDimensionLabel(0)->GetLabelInfo().Text, "24.69" + GetLengthUnitName());
  EXPECT_EQ(part->GetDimensionLabel(0)->GetDrawable(0)->GetColor()[3], 0.7f);
}
