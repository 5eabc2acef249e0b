/*
 * Exercises the marking handler from outside: it numbers the markings added to it, saves and loads
 * them as XML, deletes, draws and picks them. Tests hand markings to AddMarking, which gives out
 * the ids, and call RecalculateAll before they read measured values. Round trips go through real
 * text, while spoiled input is made by saving one marking and editing its element before loading.
 * Markings refer to each other by id, so element order and id handling decide which references
 * survive a load. A false result from LoadFromXML means that something was dropped, not that
 * nothing was loaded.
 */
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"

#include "foundation/Stream.h"
#include "foundation/XmlNode.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/measure/MarkingTestHelpers.h"
#include "tests/render/FakeGL.h"

#include <gtest/gtest.h>

#include <functional>

using namespace markingtest;

namespace {

std::unique_ptr<TMeshMarking> PointPoint(TVector3f a, TVector3f b) {
  return std::make_unique<TMeshMarking_Distance_PointPoint>(At(a), At(b));
}

// The handler's XML written to text and parsed back, as a project file carries it.
std::unique_ptr<TXMLNode> ThroughText(const TMeshMarkingHandler& handler) {
  TXMLFile file(true);
  handler.SaveToXML(*file.Root);
  TMemoryStream stream;
  file.SaveToStream(stream, true);
  // Writing leaves the position at the end of the stream, so it must go back to the start before
  // the parser reads.
  stream.Seek(0, TSeekOrigin::soBeginning);
  TXMLFile parsed(stream, stream.GetSize(), false, true);
  // The root is moved out because the parsed file is a local object and would take the tree with
  // it on return.
  return std::move(parsed.Root);
}

// A "marking" element as the handler writes it, changed by the edit.
std::unique_ptr<TXMLNode> MarkingXML(TMeshMarking& marking,
                                     const std::function<void(TXMLNode&)>& edit = {}) {
  // The element sits below a root of its own, the shape LoadFromXML expects. The edit runs after
  // saving, so it can overwrite or rename keys that are already there.
  auto root = std::make_unique<TXMLNode>();
  TXMLNode& node = *root->AddChild("marking");
  marking.SaveToXML(node);
  if (edit) edit(node);
  return root;
}

// Copies the child elements of source to the end of target. The copies are created under the name
// "x" and the callers rename them to "marking" afterwards, because the loader passes over elements
// with another name.
void Append(TXMLNode& target, const TXMLNode& source) {
  for (int i = 0; i < source.GetChildCount(); ++i) target.AddChild("x")->Assign(*source.GetChild(i));
}

}  // namespace

TEST(MarkingHandler, IdsSurviveSavingAndTheCounterGoesOn) {
  TMeshMarkingHandler handler;
  for (int i = 0; i < 5; ++i) handler.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}));
  // DeleteMarking takes an index, not an id. Deleting the higher index first keeps the second one
  // valid; ids 1, 2 and 5 then stand at indices 0 to 2.
  handler.DeleteMarking(3);  // id 4
  handler.DeleteMarking(2);  // id 3
  ASSERT_EQ(3, handler.GetCount());
  EXPECT_EQ(5, handler.GetMarking(2).Id);

  TMeshMarkingHandler loaded;
  // This marking holds id 1 before the load. Loading has to replace it, not add to it, or the
  // count below would be 4.
  loaded.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}));
  ASSERT_TRUE(loaded.LoadFromXML(*ThroughText(handler)));
  ASSERT_EQ(3, loaded.GetCount());
  EXPECT_EQ(1, loaded.GetMarking(0).Id);
  EXPECT_EQ(2, loaded.GetMarking(1).Id);
  EXPECT_EQ(5, loaded.GetMarking(2).Id);
  // The next id lies above the highest loaded one, 5; the gaps at 3 and 4 are not filled.
  EXPECT_EQ(6, loaded.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0})).Id);

  // Clearing keeps the counter; ids are never given twice.
  loaded.Clear();
  EXPECT_EQ(0, loaded.GetCount());
  EXPECT_EQ(7, loaded.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0})).Id);
  EXPECT_EQ(nullptr, loaded.FindMarking(5));
  EXPECT_NE(nullptr, loaded.FindMarking(7));
}

TEST(MarkingHandler, DeletingACircleTakesItsDependantsAlong) {
  TMeshMarkingHandler handler;
  handler.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0}));
  TMeshMarking& circle = handler.AddMarking(std::make_unique<TMeshMarking_CircleRadius>(
      At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0})));
  // Ids run in the order of adding: 1 is the free distance, 2 the circle, 3 this distance on its
  // centre, 4 the annotation and 5 the last distance.
  TMeshMarking& onCentre = handler.AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
      circle.GetDerivedAnchor(pcCentre), At({0, 0, 5})));
  // Code 3 stands for the second anchor of the distance. The annotation thus depends on the circle
  // only through that distance, a chain of two steps.
  handler.AddMarking(std::make_unique<TMeshMarking_Annotation>(onCentre.GetDerivedAnchor(3)));
  handler.AddMarking(PointPoint({0, 0, 0}, {2, 0, 0}));
  handler.RecalculateAll();
  // The circle's centre is the origin, so the distance to (0, 0, 5) is 5. This needs the circle's
  // centre to be known when the distance is calculated.
  EXPECT_FLOAT_EQ(5, dynamic_cast<TMeshMarking_Distance_PointPoint&>(onCentre).Distance);

  // Index 1 is the circle. Ids 3 and 4 must go with it, one directly and one through the other.
  // The references circle and onCentre must not be used from here on.
  handler.DeleteMarking(1);
  ASSERT_EQ(2, handler.GetCount());
  EXPECT_EQ(1, handler.GetMarking(0).Id);
  EXPECT_EQ(5, handler.GetMarking(1).Id);
}

TEST(MarkingHandler, EveryKindSavesAndReloads) {
  TEnglishWords words;
  TMeshMarkingHandler handler;
  handler.AddMarking(PointPoint({0, 0, 0}, {10, 0, 0}));
  TMeshMarking& circle = handler.AddMarking(std::make_unique<TMeshMarking_CircleRadius>(
      At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0})));
  handler.AddMarking(std::make_unique<TMeshMarking_Distance_PointLine>(At({0, 0, 0}, {0, 0, 5}),
                                                                       At({3, 4, 7})));
  handler.AddMarking(
      std::make_unique<TMeshMarking_PointFace>(At({1, 2, 5}), At({0, 0, 1}, {0, 0, 1})));
  handler.AddMarking(std::make_unique<TMeshMarking_Distance_LineLine>(At({0, 0, 0}, {1, 0, 0}),
                                                                      At({0, 2, 1}, {0, 1, 0})));
  TMeshMarking& note = handler.AddMarking(std::make_unique<TMeshMarking_Annotation>(
      circle.GetDerivedAnchor(pcCentre)));
  // An empty line in the middle and characters that XML has to escape are what a text round trip
  // could lose.
  note.Annotations = {"first line", "", "third & <last>"};
  handler.AddMarking(std::make_unique<TMeshMarking_Sphere>(At({10, 0, 0}), At({0, 10, 0}),
                                                           At({-10, 0, 0}), At({0, 0, 10})));
  handler.AddMarking(
      std::make_unique<TMeshMarking_Angle>(At({0, 0, 0}), At({2, 0, 0}), At({0, 1, 0})));
  TMeshMarking& wall = handler.AddMarking(
      std::make_unique<TMeshMarking_WallThickness>(At({0, 0, 0}), At({0, 0, 3})));
  handler.AddMarking(std::make_unique<TMeshMarking_Angle_LineLine>(At({1, 0, 0}, {4, 0, 0}),
                                                                   At({0, 2, 0}, {0, 3, 0})));
  // Both anchors hang on the wall, one on its second anchor at (0, 0, 3) and one on its middle at
  // (0, 0, 1.5), so two sorts of reference to the same marking pass through the file.
  TMeshMarking& foreign = handler.AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
      wall.GetDerivedAnchor(3), std::make_unique<TMeshMarking_DistanceCenterAnchor>(&wall)));
  // ResetSpecification below copies the measured value into the specified value and both borders,
  // so the values must be calculated first.
  handler.RecalculateAll();
  for (int32_t i = 0; i < handler.GetCount(); ++i) {
    TMeshMarking& m = handler.GetMarking(i);
    m.ResetSpecification();
    // Moves the lower border away from the upper one, so that mixing up the two keys would show.
    m.LowerBorder = m.SpecifiedValue - 0.5f;
    m.LineColor = 0x123456 + i;
    // The bases 0x10, 0x20 and 0x30 lie further apart than the eleven indices reach, so a colour
    // loaded into the wrong field cannot match by chance.
    m.TextColor = 0x10 + i;
    m.BorderColor = 0x20 + i;
    m.BackgroundColor = 0x30 + i;
    // Indices 0 to 10 give each step from 0 to 10, the range that loading leaves unclamped.
    m.Transparency = i % 11;
    m.UseZBuffer = i % 2 == 0;
    m.TextVector = {0, 0, static_cast<float>(i)};
    m.ShowMeasure = i % 3 != 0;
    // Alternates between 1 and 2. A missing key loads as 1, so only the 2 proves that the key is
    // read.
    m.QuestionType = static_cast<uint8_t>(1 + i % 2);
    m.QuestionTitle = i % 2 ? "Question " + std::to_string(i) : "";
  }
  (void)foreign;
  // Without this pass the saved vectors could differ from the recalculated ones on the loaded
  // side. The last distance, for example, measures along z and was given (0, 0, 10), which
  // collapses to zero.
  handler.RecalculateAll();  // the distances project their new text vectors

  TMeshMarkingHandler loaded;
  ASSERT_TRUE(loaded.LoadFromXML(*ThroughText(handler)));
  ASSERT_EQ(handler.GetCount(), loaded.GetCount());
  // Anchors on the circle centre or the wall's middle take their point from another marking, so
  // the loaded side must be calculated before positions and values are compared.
  loaded.RecalculateAll();
  for (int32_t i = 0; i < handler.GetCount(); ++i) {
    const TMeshMarking& a = handler.GetMarking(i);
    const TMeshMarking& b = loaded.GetMarking(i);
    SCOPED_TRACE(GetMarkingTypeText(a.GetKind()));
    EXPECT_EQ(a.GetKind(), b.GetKind());
    EXPECT_EQ(a.Id, b.Id);
    EXPECT_EQ(a.LineColor, b.LineColor);
    EXPECT_EQ(a.TextColor, b.TextColor);
    EXPECT_EQ(a.BorderColor, b.BorderColor);
    EXPECT_EQ(a.BackgroundColor, b.BackgroundColor);
    EXPECT_EQ(a.Transparency, b.Transparency);
    EXPECT_EQ(a.UseZBuffer, b.UseZBuffer);
    ExpectNear(a.TextVector, b.TextVector);
    EXPECT_EQ(a.Annotations, b.Annotations);
    EXPECT_FLOAT_EQ(a.SpecifiedValue, b.SpecifiedValue);
    EXPECT_FLOAT_EQ(a.LowerBorder, b.LowerBorder);
    EXPECT_FLOAT_EQ(a.UpperBorder, b.UpperBorder);
    EXPECT_EQ(a.ShowMeasure, b.ShowMeasure);
    EXPECT_EQ(a.QuestionType, b.QuestionType);
    EXPECT_EQ(a.QuestionTitle, b.QuestionTitle);
    ASSERT_EQ(a.GetAnchorCount(), b.GetAnchorCount());
    for (int32_t k = 0; k < a.GetAnchorCount(); ++k) {
      ExpectNear(a.GetAnchor(k).GetPosition(), b.GetAnchor(k).GetPosition());
      // GetAnchor returns a base reference and typeid looks at the object behind it. A reference
      // that came back as a plain point at the same place would fail here.
      EXPECT_EQ(typeid(a.GetAnchor(k)), typeid(b.GetAnchor(k)));
    }
    TMarkingValueUnit unit;
    EXPECT_NEAR(a.GetValue(unit), b.GetValue(unit), 1e-4);
  }
  // The annotation's lines are one text, each line ended by CR LF (through a file too: see the
  // table above).
  const auto root = MarkingXML(note);
  // A fixed point replaces the circle centre, because a marking loaded alone could not resolve its
  // reference to the circle.
  TMeshMarking_Annotation plain(At({1, 2, 3}));
  plain.Annotations = note.Annotations;
  TMeshMarkingHandler direct;
  ASSERT_TRUE(direct.LoadFromXML(*MarkingXML(plain)));
  EXPECT_EQ(note.Annotations, direct.GetMarking(0).Annotations);
  EXPECT_EQ("first line\r\n\r\nthird & <last>\r\n",
            root->GetChild(0)->ReadValue("annotations"));
  EXPECT_EQ("annotation", root->GetChild(0)->ReadValue("type"));
  // The anchor is stored as a type and the id of the circle, not as a point. This is why ids must
  // come through saving unchanged.
  EXPECT_EQ("circlecenter", root->GetChild(0)->FindChild("anchor0", true)->ReadValue("type"));
  EXPECT_EQ(circle.Id,
            root->GetChild(0)->FindChild("anchor0", true)->ReadInteger("marking0"));
}

TEST(MarkingHandler, TransparencyIsClampedAndOptionalKeysKeepDefaults) {
  // Pairs of stored and loaded value: 25 is cut to 10, -3 is raised to 0, and 7 lies in the range
  // and stays.
  const std::pair<int32_t, int32_t> cases[] = {{25, 10}, {-3, 0}, {7, 7}};
  for (const auto& [stored, loadedValue] : cases) {
    TMeshMarking_Distance_PointPoint distance(At({0, 0, 0}), At({1, 0, 0}));
    const auto root = MarkingXML(distance, [stored](TXMLNode& node) {
      node.WriteInteger("transparency", stored);
      for (const char* optional : {"specifiedvalue", "lowerborder", "upperborder",
                                   "showmeasure", "questiontype", "questiontitle"})
        node.FindChild(optional, true)->Name = "gone";
    });
    TMeshMarkingHandler handler;
    ASSERT_TRUE(handler.LoadFromXML(*root));
    EXPECT_EQ(loadedValue, handler.GetMarking(0).Transparency);
    EXPECT_TRUE(handler.GetMarking(0).ShowMeasure);
    EXPECT_EQ(1, handler.GetMarking(0).QuestionType);
  }
}

TEST(MarkingHandler, DroppedMarkingsAreReported) {
  TMeshMarking_Distance_PointPoint referenced(At({0, 0, 0}), At({1, 0, 0}));
  // Ids are set by hand here because no handler has numbered these markings, and the dependant
  // writes this id as its reference.
  referenced.Id = 1;
  TMeshMarking_Annotation dependant(referenced.GetDerivedAnchor(2));
  dependant.Id = 2;

  // The dependant before its reference: dropped, the reference stays.
  auto root = MarkingXML(dependant);
  Append(*root, *MarkingXML(referenced));
  root->GetChild(1)->Name = "marking";
  TMeshMarkingHandler handler;
  EXPECT_FALSE(handler.LoadFromXML(*root));
  ASSERT_EQ(1, handler.GetCount());
  EXPECT_EQ(1, handler.GetMarking(0).Id);

  // A type text in the wrong case is no type; other elements are not markings at all.
  auto wrongCase = MarkingXML(referenced, [](TXMLNode& n) { n.WriteString("type", "PointPoint", true); });
  // The same handler is used again. The marking from the load before is gone although this load
  // reports a loss.
  EXPECT_FALSE(handler.LoadFromXML(*wrongCase));
  EXPECT_EQ(0, handler.GetCount());
  auto other = MarkingXML(referenced);
  other->GetChild(0)->Name = "Marking";
  // An element with another name counts as no loss, so the result is true although nothing is
  // loaded. The comparison respects case.
  EXPECT_TRUE(handler.LoadFromXML(*other));
  EXPECT_EQ(0, handler.GetCount());

  // A point-to-edge distance on a circle centre cannot be built.
  TMeshMarking_CircleRadius circle(At({10, 0, 0}), At({0, 10, 0}), At({-10, 0, 0}));
  circle.Id = 1;
  // A real point-to-edge distance would throw on a centre anchor, which has no direction. A
  // point-to-point distance therefore writes the element, and the edit changes its type.
  TMeshMarking_Distance_PointPoint carrier(circle.GetDerivedAnchor(pcCentre), At({0, 0, 0}));
  auto pointEdge = MarkingXML(circle);
  Append(*pointEdge, *MarkingXML(carrier, [](TXMLNode& n) {
    n.WriteString("type", "pointedge", true);
    // The carrier was not numbered, so it gets an id that differs from the circle's.
    n.WriteInteger("id", 2);
  }));
  pointEdge->GetChild(1)->Name = "marking";
  EXPECT_FALSE(handler.LoadFromXML(*pointEdge));
  EXPECT_EQ(1, handler.GetCount());
}

TEST(MarkingHandler, AMarkingWithBadKeysLeavesNoTemporaryId) {
  TMeshMarking_Distance_PointPoint broken(At({0, 0, 0}), At({1, 0, 0}));
  TMeshMarking_Distance_PointPoint target(At({5, 5, 5}), At({6, 5, 5}));
  target.Id = 1;
  TMeshMarking_Annotation onTarget(target.GetDerivedAnchor(2));
  onTarget.Id = 2;
  // The first marking's id is no number: read with a temporary id 1, which the next marking
  // stores as its own.
  auto root = MarkingXML(broken, [](TXMLNode& n) { n.WriteString("id", "x", true); });
  Append(*root, *MarkingXML(target));
  Append(*root, *MarkingXML(onTarget));
  root->GetChild(1)->Name = root->GetChild(2)->Name = "marking";

  TMeshMarkingHandler handler;
  EXPECT_FALSE(handler.LoadFromXML(*root));
  ASSERT_EQ(2, handler.GetCount());
  handler.RecalculateAll();
  // The annotation refers to id 1. It must land on the first anchor of target, (5, 5, 5); had the
  // dropped marking kept its temporary id, the lookup could give (0, 0, 0).
  ExpectNear({5, 5, 5}, handler.GetMarking(1).GetAnchor(0).GetPosition());
  EXPECT_GT(handler.AddMarking(PointPoint({0, 0, 0}, {1, 0, 0})).Id, 2);
}

TEST(MarkingHandler, MissingAnchorElementFailsTheMarking) {
  TMeshMarking_Distance_PointPoint distance(At({0, 0, 0}), At({1, 0, 0}));
  auto root = MarkingXML(distance, [](TXMLNode& n) { n.FindChild("anchor1", true)->Name = "x"; });
  // Here the element is present but names a type that is not an anchor type. The result must be
  // the same as for a missing element.
  auto unknownAnchor = MarkingXML(
      distance, [](TXMLNode& n) { n.FindChild("anchor1", true)->WriteString("type", "edge", true); });
  for (const auto* xml : {root.get(), unknownAnchor.get()}) {
    TMeshMarkingHandler handler;
    EXPECT_FALSE(handler.LoadFromXML(*xml));
    EXPECT_EQ(0, handler.GetCount());
  }
}

TEST(MarkingHandler, PartAnchorsFollowTheirPartsAndLegacyHashes) {
  TQGM_MeshManagerEntry& entry =
      MeshManager().AddMesh(meshmanagertest::Box({0, 0, 0}, {2, 3, 4}), nullptr, true);
  const TUUID part = TUUID::CreateNew();
  {
    TModuleOptionMeshContainer container;
    container.AddMesh(part, entry, TMMatrix::CreateTranslationXYZ(0, 0, 100));

    TMeshMarkingHandler handler;
    // The anchor takes its vector first and its point second, so the point is (1, 0, 0). The
    // part's shift carries it to (1, 0, 100), 100 away from the fixed point (1, 0, 0).
    TMeshMarking& onPart = handler.AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
        std::make_unique<TMeshMarking_MeshObjectAnchor>(part, TVector3f{0, 0, 1},
                                                        TVector3f{1, 0, 0}),
        At({1, 0, 0})));
    // Updates the placements and also recalculates; the distance is read straight afterwards
    // without RecalculateAll.
    handler.UpdateMeshMatrices(container);
    EXPECT_FLOAT_EQ(100, dynamic_cast<TMeshMarking_Distance_PointPoint&>(onPart).Distance);

    TModuleOptionMeshContainer empty;
    // The part is not in this container, so the anchor falls back to its unplaced point. That
    // equals the other anchor and the distance becomes 0.
    handler.UpdateMeshMatrices(empty);
    EXPECT_FLOAT_EQ(0, dynamic_cast<TMeshMarking_Distance_PointPoint&>(onPart).Distance);

    // An older project names the part by its geometry digest instead of its UUID.
    const auto root = MarkingXML(onPart, [&entry](TXMLNode& n) {
      TXMLNode& anchor = *n.FindChild("anchor0", true);
      // The uuid key has to be out of the way, so that the part can be found by its hash alone.
      anchor.FindChild("uuid", true)->Name = "unused";
      const TMeshDigest digest = entry.GetGeometryDigest();
      uint8_t bytes[16];
      // The digest has to fit the 16 bytes, as the copy takes its whole length.
      std::copy(digest.begin(), digest.end(), bytes);
      anchor.WriteString("hash", TUUID::CreateFromBytes(bytes).ToString(), true);
      TXMLNode& other = *n.FindChild("anchor1", true);
      other.FindChild("uuid", true)->Name = "unused";
      other.WriteString("hash", std::string(32, '0'), true);
    });
    TMeshMarkingHandler loaded;
    ASSERT_TRUE(loaded.LoadFromXML(*root));
    const auto& first = dynamic_cast<TMeshMarking_MeshObjectAnchor&>(
        loaded.GetMarking(0).GetAnchor(0));
    const auto& second = dynamic_cast<TMeshMarking_MeshObjectAnchor&>(
        loaded.GetMarking(0).GetAnchor(1));
    // A known digest resolves to the UUID of the mesh manager's entry, not to the part UUID used
    // above. An unknown one does not fail the marking; its anchor gets a UUID that is neither the
    // entry's nor the default one.
    EXPECT_TRUE(first.PartUUID.IsEqual(entry.GetUUID()));
    EXPECT_FALSE(second.PartUUID.IsEqual(entry.GetUUID()));
    EXPECT_FALSE(second.PartUUID.IsEqual(TUUID()));
  }
}

TEST(MarkingHandler, DrawsEachMarkingInItsPass) {
  TFakeGL gl;
  TMeshMarkingHandler handler;
  handler.AddMarking(PointPoint({0, 0, 0}, {10, 0, 0}));
  handler.AddMarking(
      std::make_unique<TMeshMarking_Angle>(At({0, 0, 0}), At({2, 0, 0}), At({0, 1, 0})));
  TMeshMarking& hidden = handler.AddMarking(PointPoint({0, 0, 0}, {20, 0, 0}));
  hidden.Visible = false;
  handler.RecalculateAll();

  // The distance has UseZBuffer set and the angle has not, so they fall into different passes. The
  // flag given to Draw chooses the pass.
  handler.Draw(true, 1);
  EXPECT_TRUE(gl.Called("glVertex3f(10, 0, 0)"));
  EXPECT_FALSE(gl.Called("glVertex3f(20, 0, 0)"));
  EXPECT_TRUE(gl.CallsOf({"glLineStipple"}).empty());
  const size_t firstPass = gl.Calls.size();
  // The arc of the angle only in the second pass.
  EXPECT_FALSE(gl.Called("glVertex3f(3, 0, 0)"));
  handler.Draw(false, 1);
  // Recorded calls pile up over both passes, so the second pass shows only as growth.
  EXPECT_GT(gl.Calls.size(), firstPass);
  EXPECT_TRUE(gl.Called("glVertex3f(3, 0, 0)"));
}

TEST(MarkingHandler, PicksFromTheLastMarking) {
  TViewPort viewport = TopView();
  TMeshMarkingHandler handler;
  handler.AddMarking(PointPoint({0, 0, 0}, {10, 0, 0}));
  handler.AddMarking(PointPoint({0, 0, 0}, {0, 10, 0}));
  handler.RecalculateAll();
  int32_t x, y, id = 0;
  viewport.WorldToScreen({0, 0, 0}, x, y);
  TVector3f point;
  // Both distances have their first anchor at the origin. The one added later wins, and its id 2
  // comes back through the last argument.
  EXPECT_EQ(pcAnchor0, handler.PickAnchor(viewport, x, y, point, id));
  EXPECT_EQ(2, id);
  EXPECT_EQ(0, handler.PickAnchor(viewport, x + 30, y + 30, point, id));
}
