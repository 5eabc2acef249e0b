/*
 * Checks the models that a repair view hands to its scene: part, sharp edges, border edges, bad
 * faces, highlight lines, and the colours, styles and clip planes they carry. The fixture opens a
 * small hand-made mesh, a test changes a switch or value on Repair, and then getters, scene slots
 * and the number of tree events are compared. Getter and slot are checked apart because a model
 * can exist while its slot is empty. Models are fetched again after a refresh instead of being
 * reused. Opening a mesh fires an event too, so tests that count events set the counter back to 0
 * after Open.
 */
#include "repair/ui/ModuleOption_MeshRepair.h"

#include "mesh/QGM_Mesh.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLtriangleModel.h"
#include "tests/common/TestMeshes.h"
#include "tests/repair/ui/RepairViewFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace repairview_test;
using testmeshes::BuildMesh;
using testmeshes::BuildTetrahedron;

// Kept in long double because crease angles are compared with it for exact equality; a narrower
// constant could differ in the last bits.
constexpr long double Pi = std::numbers::pi_v<long double>;

TEST(RepairViewColors, DarkeningHalvesTheLightnessOfTheColour) {
  struct Case {
    std::array<uint8_t, 3> colour, darkened;
  };
  // White shows the arithmetic: its CIE lightness of 100 is halved to 50, which is a luminance of
  // ((50 + 16) / 116)^3 = 0.184, and 0.184 * 255 gives 47. The bytes thus count as linear values,
  // with no gamma step.
  const Case cases[] = {
      {{255, 255, 255}, {47, 47, 47}},
      {{255, 0, 0}, {98, 0, 0}},  // green and blue come out negative: 0
      {{0, 0, 0}, {0, 0, 0}},
      {{0, 255, 0}, {0, 56, 0}},
      {{0, 0, 255}, {0, 0, 160}},
      {{255, 126, 0}, {60, 23, 0}},  // the duplicate-face colour
      {{255, 0, 255}, {92, 0, 101}},
      {{128, 128, 128}, {26, 26, 26}},
      {{10, 10, 10}, {3, 3, 3}},
      {{0, 0, 20}, {0, 0, 17}},  // dark enough for the linear part of the curve
      {{200, 50, 250}, {59, 2, 86}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DarkenColor(c.colour[0], c.colour[1], c.colour[2]), c.darkened)
        << int(c.colour[0]) << " " << int(c.colour[1]) << " " << int(c.colour[2]);
  // Over the colour cube the result is never lighter than the colour (its luminance).
  const auto luminance = [](const std::array<uint8_t, 3>& c) {
    // The luminance weights for linear red, green and blue; they add up to 1, so the result stays
    // on the 0 to 255 scale.
    return 0.2126729 * c[0] + 0.7151522 * c[1] + 0.072175 * c[2];
  };
  // Steps of 15 reach 255 exactly (17 * 15), so the faces and corners of the cube are covered as
  // well.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        const std::array<uint8_t, 3> colour{uint8_t(r), uint8_t(g), uint8_t(b)};
        // Rounding moves a channel by at most 0.5, and with weights adding up to 1 the luminance
        // also moves by at most 0.5.
        EXPECT_LE(luminance(DarkenColor(colour[0], colour[1], colour[2])), luminance(colour) + 0.5)
            << r << " " << g << " " << b;
      }
}

using RepairViewModels = RepairViewTest;

TEST_F(RepairViewModels, TheRefreshBuildsEveryModelInItsSlot) {
  // Has to exist before Open, or the event fired by opening would be missed.
  TModelTreeEvents events;
  Open(BuildTetrahedron());
  EXPECT_EQ(events.Fired, 1);
  events.Fired = 0;
  TOGLmappedMeshModel* part = Repair->GetPartModel();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(0), part);
  EXPECT_EQ(part->GetModelId(), 0);
  EXPECT_TRUE(part->HasNormals());
  EXPECT_TRUE(part->HasColors());
  EXPECT_TRUE(part->HasBackColors());
  EXPECT_TRUE(part->UsesVertexColors());
  EXPECT_TRUE(part->IsTwoSided());
  EXPECT_FALSE(part->UsesTexture());
  EXPECT_EQ(part->GetRenderMode(), OGLModelShadedWithEdges);
  EXPECT_TRUE(part->GetDepthRangeEnabled());
  double nearValue = 0, farValue = 0;
  part->GetDepthRange(nearValue, farValue);
  // The part starts slightly behind the front of the depth range, which leaves room for lines to
  // be drawn in front of its surface.
  EXPECT_EQ(nearValue, 0.001);
  EXPECT_EQ(farValue, 1.0);
  // The engine draws transparently: the clipped section shows at 0.1.
  EXPECT_FLOAT_EQ(part->GetClippedSectionAlpha(), 0.1f);
  EXPECT_EQ(FaceColors(*part, 2), PartColors());

  // Every edge of the tetrahedron turns by more than 45 degrees.
  TOGLlineModel* sharp = Repair->GetSharpEdgeModel();
  ASSERT_NE(sharp, nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(1), sharp);
  EXPECT_EQ(sharp->GetModelId(), 1);
  EXPECT_EQ(LineCount(sharp), 6);
  EXPECT_FALSE(sharp->HasColors());
  EXPECT_EQ(sharp->GetDrawable(0)->GetColor(),
            (TOGLcolor4f{0, 0, 0, 1}));  // "meshrepair_edges" is black
  // The line model's own style.
  EXPECT_EQ(sharp->GetLineStyle().Width, 2.0f);
  EXPECT_EQ(sharp->GetLineStyle().PickWidth, 4.0f);

  // Watertight: no border edges, nothing shown for them; no short edges either.
  EXPECT_EQ(Repair->GetBorderEdgeModel(), nullptr);
  EXPECT_EQ(Repair->GetBorderEdgeCount(), 0);
  EXPECT_EQ(Repair->GetSceneSlot(2), nullptr);
  EXPECT_EQ(Repair->GetBadFaceModel(), nullptr);
  for (int slot = 3; slot < 9; ++slot) EXPECT_EQ(Repair->GetSceneSlot(slot), nullptr) << slot;
  Repair->SetShowBoundaries(false);
  Repair->SetShowBoundaries(true);
  EXPECT_EQ(Repair->GetSceneSlot(2), nullptr);
  // The two SetShowBoundaries calls fired one event apiece, although there is no border model to
  // show or hide.
  EXPECT_EQ(events.Fired, 2);

  EXPECT_TRUE(part->GetDrawable(0)->GetLightingEnabled());

  // A part model that showed its clipped section opaque keeps doing so; a section alpha in
  // (0, 1] is kept as translucent.
  for (const auto& [before, after] : {std::pair{0.0f, 0.0f}, {1.0f, 0.1f}, {1.5f, 0.0f},
                                      {0.5f, 0.1f}}) {
    // The refresh derives the new alpha from the one it finds on the part model, so the value must
    // be set first. For example 0.5 lies in (0, 1] and comes back as 0.1, while 1.5 lies outside
    // and comes back as 0.
    Repair->GetPartModel()->SetClippedSectionAlpha(before);
    Repair->RefreshRepairView();
    EXPECT_EQ(Repair->GetPartModel()->GetClippedSectionAlpha(), after) << before;
  }
  // Two events from the boundary switches plus one for every refresh in the loop: 2 + 4 = 6.
  EXPECT_EQ(events.Fired, 6);

  Repair->ClearModels();
  for (int slot = 0; slot < 9; ++slot) EXPECT_EQ(Repair->GetSceneSlot(slot), nullptr) << slot;
  EXPECT_EQ(Repair->GetPartModel(), nullptr);
  EXPECT_EQ(Repair->GetSharpEdgeModel(), nullptr);
}

TEST_F(RepairViewModels, BorderEdgesCarryTheirEdgeIndexAndColour) {
  // Two triangles sharing an edge: four border edges around one inner edge.
  Open(BuildMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, {{0, 1, 2}, {1, 3, 2}}));
  EXPECT_EQ(Repair->GetBorderEdgeCount(), 4);
  // Clearing first makes sure that the model examined below was built by the refresh and is not
  // left over from Open.
  Repair->ClearModels();
  EXPECT_EQ(Repair->GetBorderEdgeModel(), nullptr);
  Repair->RefreshRepairView();
  TOGLmappedLineModel* border = Repair->GetBorderEdgeModel();
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(2), border);
  EXPECT_EQ(border->GetModelId(), 2);
  std::vector<int32_t> ids = LineIds(*border);
  std::vector<int32_t> expected;
  // The ids must be mesh edge indices, so that a picked line leads back to its edge. An edge with
  // a single face is a border: the mesh has 5 edges, and the one between nodes 1 and 2 has two
  // faces, which leaves 4.
  for (int32_t i = 0; i < Mesh().GetEdgeCount(); ++i)
    if (QGM_GetEdgeFaceCount(Mesh().GetEdge(i)) == 1) expected.push_back(i);
  EXPECT_EQ(ids, expected);
  // The named colour has no alpha, so the opaque top byte is added before comparing.
  for (uint32_t colour : LineColors(*border))
    EXPECT_EQ(colour, NamedColor("meshrepair_badedges") | 0xFF000000u);
  const TOGLlineStyle style = border->GetLineStyle();
  EXPECT_EQ(style.Width, 1.75f);
  EXPECT_EQ(style.PickWidth, 10.0f);
  EXPECT_FALSE(style.WidthInSceneUnits);
  double nearValue = 0, farValue = 0;
  border->GetDepthRange(nearValue, farValue);
  // This range is as long as the part's (0.999) but begins 0.0005 nearer, so a border line at the
  // same depth as the surface lands 0.0005 in front of it and is not hidden by the faces it runs
  // along.
  EXPECT_EQ(nearValue, 0.0005);
  EXPECT_EQ(farValue, 0.9995);

  // Hidden boundaries keep the model for picking and counting.
  Repair->SetShowBoundaries(false);
  EXPECT_EQ(Repair->GetSceneSlot(2), nullptr);
  // The same pointer as before: hiding empties the slot without destroying or rebuilding the
  // model.
  EXPECT_EQ(Repair->GetBorderEdgeModel(), border);
  Repair->RefreshRepairView();
  // The switch outlives the refresh: the model is built and counted again, but its slot stays
  // empty.
  EXPECT_EQ(Repair->GetSceneSlot(2), nullptr);
  EXPECT_NE(Repair->GetBorderEdgeModel(), nullptr);
  EXPECT_EQ(Repair->GetBorderEdgeCount(), 4);
}

TEST_F(RepairViewModels, AnEdgeAtExactlyTheCreaseAngleIsNotSharp) {
  // A hinge of two triangles at 60 degrees.
  Open(BuildMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, -5, 8.660254f}}, {{0, 1, 2}, {1, 0, 3}}));
  // The normals are (0, 0, 1) and (0, 0.866, 0.5); their product of 0.5 gives 60 degrees. The
  // measured value is used as the limit below because Pi / 3 could miss it by a rounding step.
  const float angle = QGM_GetFaceAngle(Mesh().GetFace(0), Mesh().GetFace(1));
  ASSERT_NEAR(angle, Pi / 3, 1e-5);
  // At the default limit of 45 degrees the shared edge is sharp. The four outer edges have one
  // face and no angle, so they are not counted.
  EXPECT_EQ(LineCount(Repair->GetSharpEdgeModel()), 1);
  Repair->CreaseAngle = angle;
  Repair->RefreshRepairView();
  EXPECT_EQ(Repair->GetSharpEdgeModel(), nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(1), nullptr);
  // One float step below the measured angle is enough to bring the edge back, which pins the test
  // down to "greater than", not "greater or equal".
  Repair->CreaseAngle = std::nextafter(angle, 0.0f);
  Repair->RefreshRepairView();
  EXPECT_EQ(LineCount(Repair->GetSharpEdgeModel()), 1);
}

TEST_F(RepairViewModels, ShortEdgesOutlineTheirFacesAndLeaveTheEdgeTagsSet) {
  // Faces 0 and 1 share the edge a-b, 0.00005 long; faces 2 and 3 lie beside them.
  const TVector3f a{0, 0, 0}, b{0.00005f, 0, 0}, c{0, 1, 0}, d{0, -1, 0}, e{1, 1, 0}, f{1, -1, 0};
  Open(BuildMesh({a, b, c, d, e, f}, {{0, 1, 2}, {1, 0, 3}, {1, 4, 2}, {1, 3, 5}}));
  // A precondition of the geometry: the edge a-b must be shorter than this limit, and at 0.00005
  // it is half of it.
  ASSERT_EQ(ConfigHandler().GetFloat("setting_repair", "maxbadfaceedgelength"), 0.0001f);
  TOGLlineModel* bad = Repair->GetBadFaceModel();
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(3), bad);
  EXPECT_EQ(bad->GetModelId(), 3);
  EXPECT_EQ(bad->GetLineStyle().Width, 1.75f);
  // The two faces with all their edges, their neighbours only along what they share with them.
  EXPECT_TRUE(SameLines(LinePoints(*bad), Normalised({{a, b}, {b, c}, {c, a}, {a, d}, {d, b}})));
  int tagged = 0;
  for (int32_t i = 0; i < Mesh().GetEdgeCount(); ++i) tagged += Mesh().GetEdge(i)->Tag == 1;
  // The tags mark the same five edges that were drawn, out of nine in the mesh; a-b belongs to
  // both short faces but counts once.
  EXPECT_EQ(tagged, 5);

  Repair->SetShowBadFaces(false);
  // Unlike the border edges, hidden bad faces give up their model, so switching them on has to
  // build it again.
  EXPECT_EQ(Repair->GetBadFaceModel(), nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(3), nullptr);
  Repair->SetShowBadFaces(true);
  EXPECT_EQ(LineCount(Repair->GetSceneSlot(3)), 5);
}

TEST_F(RepairViewModels, TheCreaseAngleChangesAtMostEveryHalfSecond) {
  TModelTreeEvents events;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  Open(BuildMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, -5, 8.660254f}}, {{0, 1, 2}, {1, 0, 3}}));
  events.Fired = 0;
  // Captures now by reference, so time stands still until the test assigns a new value.
  Repair->SetClock([&] { return now; });
  ASSERT_NE(Repair->GetSharpEdgeModel(), nullptr);
  // An angle must lie strictly between 0 and Pi and differ from the current one. Pi / 4 is in
  // range but is already set, so it is refused like the others.
  for (long double refused : {Pi, 0.0L, -0.5L, 4.0L, Pi / 4}) {
    Repair->PendingCreaseAngle = refused;
    EXPECT_FALSE(Repair->ApplyPendingCreaseAngle()) << double(refused);
  }
  EXPECT_EQ(Repair->CreaseAngle, Pi / 4);
  // Never changed before: the first change is taken at once.
  Repair->PendingCreaseAngle = Pi / 2;
  // The clock has not moved since the refusals above, so a refused angle does not start the
  // waiting time.
  EXPECT_TRUE(Repair->ApplyPendingCreaseAngle());
  EXPECT_EQ(Repair->CreaseAngle, Pi / 2);
  // The hinge turns by 60 degrees, which is below the new limit of 90, so no sharp edge remains.
  EXPECT_EQ(Repair->GetSharpEdgeModel(), nullptr);
  EXPECT_EQ(events.Fired, 1);

  using std::chrono::milliseconds;
  const auto first = now;
  now = first + milliseconds(300);
  Repair->PendingCreaseAngle = Pi / 6;
  EXPECT_FALSE(Repair->ApplyPendingCreaseAngle());
  now = first + milliseconds(500);
  // Exactly 500 ms is still too early; more than half a second has to pass.
  EXPECT_FALSE(Repair->ApplyPendingCreaseAngle());
  EXPECT_EQ(Repair->CreaseAngle, Pi / 2);
  now = first + milliseconds(501);
  // Pi / 6 was set before the two refusals and is taken now without being set again: a refusal
  // keeps the pending angle and does not restart the wait.
  EXPECT_TRUE(Repair->ApplyPendingCreaseAngle());
  EXPECT_EQ(Repair->CreaseAngle, Pi / 6);
  EXPECT_EQ(Repair->GetSceneSlot(1), Repair->GetSharpEdgeModel());
  EXPECT_EQ(LineCount(Repair->GetSharpEdgeModel()), 1);
  EXPECT_EQ(events.Fired, 2);

  // With sharp edges off a change removes the model.
  Repair->SetRenderSharpEdges(false);
  EXPECT_EQ(events.Fired, 3);
  Repair->SetRenderSharpEdges(false);
  // Setting the switch to the value it already has fires no event.
  EXPECT_EQ(events.Fired, 3);
  Repair->SetRenderSharpEdges(true);
  EXPECT_NE(Repair->GetSceneSlot(1), nullptr);
  now += std::chrono::seconds(1);
  // Written to the field directly, past the setter, so the model is still there and it must be the
  // angle change that removes it.
  Repair->RenderSharpEdges = false;
  Repair->PendingCreaseAngle = Pi / 5;
  EXPECT_TRUE(Repair->ApplyPendingCreaseAngle());
  EXPECT_EQ(Repair->GetSharpEdgeModel(), nullptr);
  EXPECT_EQ(Repair->GetSceneSlot(1), nullptr);
}

TEST_F(RepairViewModels, DuplicateFacesShowTheSameColoursWholeAndFaceByFace) {
  Open(testmeshes::BuildStrip(4));
  // A duplicate colour with all three bytes (the next repair's settings bring the default back).
  ConfigHandler().GetColorManager().SetColor("meshrepair_duplicatetriangles", 0xFA32C8);
  // This reference serves until the refresh near the end, because showing and hiding duplicates
  // recolours the existing model. After the refresh the part is fetched anew.
  TOGLmappedMeshModel& part = *Repair->GetPartModel();
  const uint32_t duplicate = NamedColor("meshrepair_duplicatetriangles");
  // Red is in the lowest byte: 0xFA32C8 splits into 200, 50 and 250, which darkens to 59, 2 and 86
  // as in the colour table of the first test.
  const std::array<uint8_t, 3> dark =
      DarkenColor(uint8_t(duplicate), uint8_t(duplicate >> 8), uint8_t(duplicate >> 16));
  // The front colour carries an opaque alpha byte, the back colour none.
  const TFaceColors duplicateColors{duplicate | 0xFF000000u,
                                    dark[0] | (dark[1] << 8) | (dark[2] << 16)};
  TFastIntegerList faces;
  faces.Add(0);
  faces.Add(1);
  faces.Add(2);
  Repair->SetDuplicateFaces(faces);
  EXPECT_EQ(FaceColors(part, 0), PartColors());  // not shown yet
  Repair->GetSelection().SetBit(1, true);
  Repair->SetShowDuplicateFaces(true);
  // A check on the test itself: the third byte of the back colour must not be 0, or losing it
  // would go unnoticed in the comparisons below.
  ASSERT_NE(duplicateColors.Back >> 16, 0u);
  // Face 1 is both duplicate and selected, and the selection wins. Face 3 is neither and keeps the
  // part colours.
  const TFaceColors whole[] = {duplicateColors, SelectedColors(), duplicateColors, PartColors()};
  for (int32_t face = 0; face < 4; ++face) {
    EXPECT_EQ(FaceColors(part, face), whole[face]) << face;
    // A single face recoloured gets what the whole recolouring gave it.
    TFaceColors single;
    Repair->GetFaceColors(face, single.Front, single.Back);
    EXPECT_EQ(single, whole[face]) << face;
  }
  Repair->SetShowDuplicateFaces(false);
  EXPECT_EQ(FaceColors(part, 0), PartColors());
  TFaceColors single;
  Repair->GetFaceColors(0, single.Front, single.Back);
  EXPECT_EQ(single, PartColors());
  // A face beyond the selection's bits is not selected.
  const auto beyond = static_cast<int32_t>(Repair->GetSelection().Capacity());
  Repair->GetFaceColors(beyond, single.Front, single.Back);
  EXPECT_EQ(single, PartColors());
  // The duplicates are still known while they are hidden; the switch affects the colours alone.
  EXPECT_TRUE(Repair->IsDuplicateFace(2));
  EXPECT_FALSE(Repair->IsDuplicateFace(3));
  EXPECT_FALSE(Repair->IsDuplicateFace(-1));

  // A refresh forgets the duplicates.
  Repair->SetShowDuplicateFaces(true);
  Repair->RefreshRepairView();
  EXPECT_FALSE(Repair->ShowDuplicateFaces);
  EXPECT_FALSE(Repair->IsDuplicateFace(0));
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 0), PartColors());
  // The selection, unlike the duplicates, survives the refresh.
  EXPECT_EQ(FaceColors(*Repair->GetPartModel(), 1), SelectedColors());
}

TEST_F(RepairViewModels, HighlightLinesShowOnlyWhenSwitchedOn) {
  TModelTreeEvents events;
  Open(BuildTetrahedron());
  events.Fired = 0;
  TOGLlineContainer lines;
  lines.AddLine({7, {0, 0, 0}, {1, 1, 1}, {}, {}, 0xFF0000FFu, 0xFF0000FFu});
  lines.AddLine({8, {1, 0, 0}, {1, 1, 1}, {}, {}, 0xFF00FF00u, 0xFF00FF00u});
  Repair->SetHighlightLines(lines);
  EXPECT_EQ(events.Fired, 1);
  TOGLlineModel* highlight = Repair->GetHighlightLineModel();
  ASSERT_NE(highlight, nullptr);
  EXPECT_EQ(highlight->GetModelId(), 4);
  // The lines are built at once, but the slot stays empty until they are switched on.
  EXPECT_EQ(Repair->GetSceneSlot(4), nullptr);
  EXPECT_EQ(LineColors(*highlight), (std::vector<uint32_t>{0xFF0000FFu, 0xFF00FF00u}));
  EXPECT_TRUE(highlight->GetDrawable(0)->GetUseVertexColors());
  EXPECT_EQ(highlight->GetLineStyle().Width, 1.75f);
  Repair->SetShowHighlightLines(true);
  EXPECT_EQ(Repair->GetSceneSlot(4), highlight);
  EXPECT_EQ(events.Fired, 2);
  // New lines replace the shown ones and switch them off until asked again.
  Repair->SetHighlightLines(lines);
  EXPECT_EQ(Repair->GetSceneSlot(4), nullptr);
  EXPECT_EQ(LineCount(Repair->GetHighlightLineModel()), 2);
  EXPECT_FALSE(Repair->ShowHighlightLines);
  TOGLlineContainer none;
  // An empty container removes the model instead of leaving one without lines.
  Repair->SetHighlightLines(none);
  EXPECT_EQ(Repair->GetHighlightLineModel(), nullptr);
  // Without an engine no lines are shown.
  auto unbound = repairtest::MakeRepair(BuildTetrahedron());
  unbound->SetHighlightLines(lines);
  EXPECT_EQ(unbound->GetHighlightLineModel(), nullptr);
}

TEST_F(RepairViewModels, ClipPlanesGoToEveryModelButThePreview) {
  // Open: border edges; a 0.00005 edge: bad faces; a hinge: sharp edges.
  Open(BuildMesh({{0, 0, 0}, {0.00005f, 0, 0}, {0, 1, 0}, {0, -1, 1}}, {{0, 1, 2}, {1, 0, 3}}));
  TOGLlineContainer lines;
  lines.AddLine({0, {0, 0, 0}, {1, 1, 1}, {}, {}, 0, 0});
  Repair->SetHighlightLines(lines);
  Repair->SetShowHighlightLines(true);
  TEdgeBridge bridge{Mesh().GetNode(0), Mesh().GetNode(1), Mesh().GetNode(2)};
  // The preview has to exist here, or its exemption from the clip planes could not be observed.
  Repair->ShowBridgePreview(bridge);
  ASSERT_NE(Repair->GetPreviewModel(), nullptr);
  TOGLmodel* models[] = {Repair->GetPartModel(), Repair->GetSharpEdgeModel(),
                         Repair->GetBorderEdgeModel(), Repair->GetBadFaceModel(),
                         Repair->GetHighlightLineModel()};
  for (TOGLmodel* model : models) ASSERT_NE(model, nullptr);

  TOGLclipPlanes planes = Repair->GetClipPlanes();
  // The last number matches the lowest coordinate of the mesh on that axis. The nodes run from -1
  // to 1 in y, so the y plane -y - 1 = 0 lies at y = -1, while x and z begin at 0.
  EXPECT_EQ(planes[1].Equation, (std::array<double, 4>{-1, 0, 0, 0}));
  EXPECT_EQ(planes[2].Equation, (std::array<double, 4>{0, -1, 0, -1}));
  EXPECT_EQ(planes[3].Equation, (std::array<double, 4>{0, 0, -1, 0}));
  for (const auto& [plane, name] : {std::pair{1, "slices_x"}, {2, "slices_y"}, {3, "slices_z"}}) {
    // The blue part c >> 16 has no mask, which works because the named colour has no alpha byte
    // above it.
    const uint32_t c = NamedColor(name);
    EXPECT_EQ(planes[static_cast<size_t>(plane)].CapColor,
              (TOGLcolor3f{float(c & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c >> 16) / 255}))
        << name;
  }
  // This is a local copy, so the models see nothing of the change before SetClipPlanes.
  planes[2].HalfSpaceMode = 1;
  planes[2].CapFlag = 1;
  Repair->SetClipPlanes(planes);
  for (TOGLmodel* model : models) {
    EXPECT_EQ(model->GetClipPlaneCount(), 1) << model->GetModelId();
    EXPECT_EQ(model->GetCapCount(), 1) << model->GetModelId();
    EXPECT_EQ(model->GetClipPlane(2).Equation, (std::array<float, 4>{0, -1, 0, -1}));
  }
  EXPECT_EQ(Repair->GetPreviewModel()->GetClipPlaneCount(), 0);
  // A model built later takes the planes too.
  Repair->SetRenderSharpEdges(false);
  Repair->SetRenderSharpEdges(true);
  EXPECT_EQ(Repair->GetSharpEdgeModel()->GetClipPlaneCount(), 1);

  Repair->ResetClipPlanes();
  for (TOGLmodel* model : std::initializer_list<TOGLmodel*>{Repair->GetPartModel(), Repair->GetBorderEdgeModel()})
    EXPECT_EQ(model->GetClipPlaneCount(), 0);
  // The reset reaches the planes held by the repair too, not just those already given to the
  // models.
  EXPECT_EQ(Repair->GetClipPlanes()[2].HalfSpaceMode, 0);
}

TEST_F(RepairViewModels, TheTriangleMeshSwitchOnlyChangesTheRenderMode) {
  TModelTreeEvents events;
  Open(BuildTetrahedron());
  events.Fired = 0;
  Repair->SetShowTriangleMesh(false);
  EXPECT_EQ(Repair->GetPartModel()->GetRenderMode(), OGLModelShaded);
  Repair->SetShowTriangleMesh(true);
  EXPECT_EQ(Repair->GetPartModel()->GetRenderMode(), OGLModelShadedWithEdges);
  // The switch alters the existing part model and leaves the slots alone, so the tree is not
  // notified.
  EXPECT_EQ(events.Fired, 0);
  EXPECT_EQ(Repair->GetPartModel()->GetEdgeColor(),
            (TOGLcolor3f{0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f}));
}

}  // namespace
