// The inspection plan's data: the definition's rules, the verdicts, the synchronisation with a
// measurement, the numbering and the XML form with its legacy ids.
#include "measure/ui/ModuleOption_Pruefung.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/MessungSettings.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/measure/ui/MeasureUiTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(PruefpunktDefinition, ScaleOffsetAndTolerancesMoveReferenceAndLimits) {
  // ApplyDefinition takes the absolute base value, scales it if the point allows scaling, adds the
  // offset times its signed factor and lays the limits around the result. For "offset subtracted"
  // that is 10 at 100 % plus -2 * 0.5, which gives 9, with limits 9.1 and 8.9.
  struct Case {
    const char* Name;
    bool Scale;
    int8_t OffsetFactor;
    uint8_t Kind;
    float ScalePercent, Offset, Distance, Angle, Relative;
    // The value kind picks the tolerance: kind 1 takes Distance, kind 2 takes Angle, and kind 0
    // ends with 0, so both limits fall onto the reference. Relative is a percentage of the new
    // reference, not of the base: 200 % of 10 is 20, and 10 % of that gives the tolerance 2.
    float Reference, Upper, Lower, Tolerance;
  };
  // Base 10, reference 10, tolerance 0.1, limits 10.1 and 9.9 before each case.
  const std::vector<Case> cases = {
      {"scale 110 %", true, 0, 1, 110, 0, 0.1f, 0, 0, 11, 11.1f, 10.9f, 0.1f},
      {"scale off", false, 0, 1, 110, 0, 0.1f, 0, 0, 10, 10.1f, 9.9f, 0.1f},
      {"offset added", true, 2, 1, 100, 0.5f, 0.1f, 0, 0, 11, 11.1f, 10.9f, 0.1f},
      {"offset subtracted", true, -2, 1, 100, 0.5f, 0.1f, 0, 0, 9, 9.1f, 8.9f, 0.1f},
      {"angle tolerance for angles", false, 0, 2, 100, 0, 0.1f, 0.5f, 0, 10, 10.5f, 9.5f, 0.5f},
      {"no tolerance without a unit", false, 0, 0, 100, 0, 0.1f, 0.5f, 0, 10, 10, 10, 0},
      {"relative on the new reference", true, 0, 1, 200, 0, 0, 0, 10, 20, 22, 18, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPruefpunkt point(1, 1, nullptr);
    point.basiswert = -10;  // the absolute value counts
    point.sollwert = 10;
    // The limits start exactly one tolerance away from the reference. A limit further out would
    // count as widened, and its surplus would be carried into the expected values.
    point.toleranz = 0.1f;
    point.oberegrenze = 10.1f;
    point.unteregrenze = 9.9f;
    point.scale = c.Scale;
    point.offsetfactor = c.OffsetFactor;
    point.valuekind = c.Kind;
    point.ApplyDefinition(c.Offset, c.ScalePercent, c.Distance, c.Angle, c.Relative);
    EXPECT_NEAR(c.Reference, point.sollwert, 1e-5f);
    EXPECT_NEAR(c.Upper, point.oberegrenze, 1e-5f);
    EXPECT_NEAR(c.Lower, point.unteregrenze, 1e-5f);
    EXPECT_NEAR(c.Tolerance, point.toleranz, 1e-6f);
  }
}

// The part of a limit that reaches beyond the old band survives a new tolerance. The upper limit
// has a surplus of 10.5 - (10 + 0.1) = 0.4, so with the tolerance 0.2 it becomes 10 + 0.2 + 0.4 =
// 10.6. The lower limit has no surplus and simply moves to 10 - 0.2 = 9.8.
TEST(PruefpunktDefinition, AWidenedLimitStaysWidened) {
  TPruefpunkt point(1, 1, nullptr);
  point.basiswert = point.sollwert = 10;
  point.toleranz = 0.1f;
  point.oberegrenze = 10.5f;  // widened by 0.4 beyond the band
  point.unteregrenze = 9.9f;
  point.valuekind = 1;
  point.ApplyDefinition(0, 100, 0.2f, 0, 0);
  EXPECT_NEAR(10.6f, point.oberegrenze, 1e-5f);
  EXPECT_NEAR(9.8f, point.unteregrenze, 1e-5f);
}

TEST(PruefpunktVerdict, BoundsAreInclusiveAndANegativeLowerLimitActsAsZero) {
  TPruefpunkt point(1, 1, nullptr);
  point.oberegrenze = 10.1f;
  point.unteregrenze = 9.9f;
  EXPECT_TRUE(point.IsValueOk(10.1f));
  EXPECT_TRUE(point.IsValueOk(9.9f));
  EXPECT_FALSE(point.IsValueOk(10.11f));
  EXPECT_FALSE(point.IsValueOk(9.89f));
  // The stored limit stays negative; the verdict goes by the effective one, which is 0. So -0.01
  // fails although it lies above -0.5.
  point.unteregrenze = -0.5f;
  EXPECT_EQ(0, point.GetEffectiveLowerLimit());
  EXPECT_TRUE(point.IsValueOk(0));
  EXPECT_FALSE(point.IsValueOk(-0.01f));
  // The clamp also holds for a limit just under zero: -0.0005 is above the stored -0.001 and still
  // fails.
  point.unteregrenze = -0.001f;
  EXPECT_FALSE(point.IsValueOk(-0.0005f));

  TKennwert yesNo(1, "burr-free");
  yesNo.art = TKennwert::ArtYesNo;
  // With the reference and both limits at 0, the inclusive range holds nothing but 0, so a yes/no
  // value passes with 0 and fails with 1.
  yesNo.sollwert = yesNo.oberegrenze = yesNo.unteregrenze = 0;
  EXPECT_TRUE(yesNo.IsValueOk(0));
  EXPECT_FALSE(yesNo.IsValueOk(1));
  TKennwert number(2, "weight");
  number.oberegrenze = 5;
  number.unteregrenze = -1;
  EXPECT_TRUE(number.IsValueOk(-1));  // no clamping for characteristic values
  EXPECT_FALSE(number.IsValueOk(-1.01f));
}

// Gives each test a part with one box mesh and an empty option handler, to which the helpers add
// measurements and plans. Plans that are loaded back belong to the test, not to the handler, but
// they get the same handler and so can be synchronised with the same measurements.
class PruefungPlan : public ::testing::Test {
protected:
  void SetUp() override {
    measureuitest::EnglishTexts();
    // The defaults are registered before the reset, so that the reset covers them and no test
    // starts with settings left by an earlier one.
    ConfigHandler().RegisterAllDefaults();
    RegisterMessungDefaults(ConfigHandler());
    ConfigHandler().ResetToDefaults();
    RegisterMessungOptionClass();
    RegisterPruefungOptionClass();
    Parts = std::make_unique<TModuleOptionMeshContainer>();
    TQGM_MeshManagerEntry& mesh =
        MeshManager().AddMesh(meshmanagertest::Box({0, 0, 0}, {10, 10, 10}), nullptr, true);
    PartUUID = TUUID::CreateNew();
    Parts->AddMesh(PartUUID, mesh, TMMatrix());
    Options = std::make_unique<TModuleOptionHandler>(nullptr);
  }
  // The options were created with the raw pointer to Parts, so they have to go before the
  // container does.
  void TearDown() override { Options.reset(); }

  // A second call yields a further measurement; the numbering and legacy id tests rely on getting
  // two distinct ones. The reference cast throws if the handler returns an option of another
  // class.
  TModuleOption_Messung& AddMessung() {
    auto* option = Options->GetOrAddOption(TModuleOption_Messung::Class(), Parts.get());
    return dynamic_cast<TModuleOption_Messung&>(*option);
  }
  TModuleOption_Pruefung& AddPlan() {
    auto* option = Options->GetOrAddOption(TModuleOption_Pruefung::Class(), Parts.get());
    auto& plan = dynamic_cast<TModuleOption_Pruefung&>(*option);
    plan.description = "Plan";
    return plan;
  }
  // Both anchors sit on the same part, the second one shifted along x, so the measured distance
  // equals length. The markings are recalculated before the specification is reset, so that it can
  // start from the calculated length; the synchronisation test reads 10 back as base and reference
  // value.
  TMeshMarking& AddDistance(TModuleOption_Messung& messung, float length) {
    TMeshMarking& marking = messung.GetMarkings().AddMarking(
        std::make_unique<TMeshMarking_Distance_PointPoint>(
            std::make_unique<TMeshMarking_MeshObjectAnchor>(PartUUID, TVector3f{0, 0, 1},
                                                            TVector3f{0, 0, 0}),
            std::make_unique<TMeshMarking_MeshObjectAnchor>(PartUUID, TVector3f{0, 0, 1},
                                                            TVector3f{length, 0, 0})));
    messung.GetMarkings().RecalculateAll();
    marking.ResetSpecification();
    return marking;
  }
  // Saves the plan and builds a second one from the node. The original stays usable, so a test can
  // go on with both.
  std::unique_ptr<TModuleOption_Pruefung> Reload(TModuleOption_Pruefung& plan) {
    TXMLNode node;
    node.Name = "7";
    plan.SaveToXML(node, nullptr);
    return Load(node);
  }
  std::unique_ptr<TModuleOption_Pruefung> Load(const TXMLNode& node) {
    std::unique_ptr<TModuleOption> option =
        TModuleOption_Pruefung::Class().CreateFromXML(node, nullptr, nullptr, Options.get());
    return std::unique_ptr<TModuleOption_Pruefung>(
        dynamic_cast<TModuleOption_Pruefung*>(option.release()));
  }

  std::unique_ptr<TModuleOptionMeshContainer> Parts;
  TUUID PartUUID;
  std::unique_ptr<TModuleOptionHandler> Options;
};

// A synchronisation matches points to markings: known markings keep their point, new ones get a
// point with the next id, and points whose marking is gone are dropped. Renumbering is part of it.
TEST_F(PruefungPlan, SyncMakesOnePointPerMarkingAndDropsThoseOfDeletedMarkings) {
  TModuleOption_Messung& messung = AddMessung();
  TModuleOption_Pruefung& plan = AddPlan();
  // The plan's distance tolerance has to be set before the synchronisation, because new points
  // take it over: 10 +/- 0.2 gives the limits 10.2 and 9.8.
  plan.distance = 0.2f;
  AddDistance(messung, 10);
  AddDistance(messung, 20);
  plan.SyncWithMessung(messung.UUID, messung.GetMarkings());
  ASSERT_EQ(2, plan.GetPruefpunktCount());
  const TPruefpunkt& first = plan.GetPruefpunkt(0);
  EXPECT_EQ(1, first.id);
  EXPECT_EQ(messung.GetId(), first.messungoptionid);
  EXPECT_FLOAT_EQ(10, first.basiswert);
  EXPECT_FLOAT_EQ(10, first.sollwert);
  EXPECT_NEAR(10.2f, first.oberegrenze, 1e-5f);
  EXPECT_NEAR(9.8f, first.unteregrenze, 1e-5f);
  EXPECT_EQ(1, first.valuekind);
  EXPECT_FALSE(first.selected);
  EXPECT_TRUE(first.scale);  // length markings scale with the part
  EXPECT_EQ(0, first.number);  // unselected points are not numbered

  // Index 0 is the marking of length 10, so the point with id 1 goes and the one with id 2 moves
  // to the front without changing its id.
  messung.GetMarkings().DeleteMarking(0);
  plan.SyncWithMessung(messung.UUID, messung.GetMarkings());
  ASSERT_EQ(1, plan.GetPruefpunktCount());
  EXPECT_EQ(2, plan.GetPruefpunkt(0).id);
  AddDistance(messung, 30);
  plan.SyncWithMessung(messung.UUID, messung.GetMarkings());
  EXPECT_EQ(3, plan.GetPruefpunkt(1).id);  // ids are not reused

  // The last point goes with its marking too, and the numbers follow at once.
  for (const auto& point : plan.pruefpunkte) point->selected = true;
  plan.Renumber();
  EXPECT_EQ(2, plan.GetPruefpunkt(1).number);
  // The markings are 20 and 30 here. After the deletion, the new marking and the second deletion
  // only 40 is left, so both old points go in one synchronisation. The new point gets id 4
  // although no point with a lower id remains.
  messung.GetMarkings().DeleteMarking(messung.GetMarkings().GetCount() - 1);
  AddDistance(messung, 40);
  messung.GetMarkings().DeleteMarking(0);
  plan.SyncWithMessung(messung.UUID, messung.GetMarkings());
  ASSERT_EQ(1, plan.GetPruefpunktCount());
  EXPECT_EQ(4, plan.GetPruefpunkt(0).id);
  EXPECT_EQ(0, plan.GetPruefpunkt(0).number);  // new, unselected
  // Setting the flag does not number the point by itself; the next synchronisation does.
  plan.GetPruefpunkt(0).selected = true;
  AddDistance(messung, 50);
  plan.SyncWithMessung(messung.UUID, messung.GetMarkings());
  EXPECT_EQ(1, plan.GetPruefpunkt(0).number);
}

TEST_F(PruefungPlan, RenumberOrdersByMeasurementThenMarkingThenValues) {
  TModuleOption_Messung& earlier = AddMessung();
  TModuleOption_Messung& later = AddMessung();
  TModuleOption_Pruefung& plan = AddPlan();
  AddDistance(later, 1);
  AddDistance(later, 2);
  AddDistance(earlier, 3);
  // The later measurement is synchronised first on purpose. The plan then holds its two points at
  // index 0 and 1 and the earlier measurement's point at index 2, so list order and number order
  // differ.
  plan.SyncWithMessung(later.UUID, later.GetMarkings());
  plan.SyncWithMessung(earlier.UUID, earlier.GetMarkings());
  for (const auto& point : plan.pruefpunkte) point->selected = true;
  // A new value is selected from the start, which is why it gets a number below without further
  // setup. Its reference is used again after the second AddKennwert, so adding a value must not
  // move the existing ones.
  TKennwert& value = plan.AddKennwert();
  TKennwert& unselected = plan.AddKennwert();
  unselected.selected = false;
  plan.Renumber();
  // The earlier measurement's point first, then the later one's by marking id.
  EXPECT_EQ(1, plan.GetPruefpunkt(2).number);
  EXPECT_EQ(2, plan.GetPruefpunkt(0).number);
  EXPECT_EQ(3, plan.GetPruefpunkt(1).number);
  // Points and characteristic values share one sequence: three points take 1 to 3, and the first
  // selected value follows with 4.
  EXPECT_EQ(4, value.number);
  EXPECT_EQ(0, unselected.number);
  EXPECT_EQ(&plan.GetPruefpunkt(0), plan.FindPruefpunktByNumber(2));
  EXPECT_EQ(&value, plan.FindKennwertByNumber(4));
  // Zero stands for "not numbered" and therefore is no number to search for.
  EXPECT_EQ(nullptr, plan.FindPruefpunktByNumber(0));
  EXPECT_EQ(StringResources().GetString("TESTING_NEWVALUE"), value.description);
}

TEST_F(PruefungPlan, UnselectedPointsAreNotSavedAndComeBackUnselected) {
  TModuleOption_Messung& messung = AddMessung();
  TModuleOption_Pruefung& plan = AddPlan();
  AddDistance(messung, 10);
  AddDistance(messung, 20);
  plan.SyncWithMessung(messung.UUID, messung.GetMarkings());
  plan.GetPruefpunkt(1).selected = true;
  plan.GetPruefpunkt(1).hinweis = "calliper";
  const auto loaded = Reload(plan);
  ASSERT_EQ(1, loaded->GetPruefpunktCount());
  const TPruefpunkt& kept = loaded->GetPruefpunkt(0);
  // The point keeps its id 2 although the point before it was left out; recorded results refer to
  // points by this id.
  EXPECT_EQ(2, kept.id);
  EXPECT_TRUE(kept.selected);
  EXPECT_TRUE(kept.scale);
  EXPECT_EQ("calliper", kept.hinweis);
  EXPECT_EQ(1, kept.valuekind);
  EXPECT_EQ(messung.GetId(), kept.messungoptionid);
  EXPECT_TRUE(messung.UUID.IsEqual(kept.messunguuid));
  // The first marking has no point in the loaded plan, so it gets a new one at the end of the
  // list. Its id is 3, following the highest one kept, and not its former id 1.
  loaded->SyncWithMessung(messung.UUID, messung.GetMarkings());
  ASSERT_EQ(2, loaded->GetPruefpunktCount());
  EXPECT_FALSE(loaded->GetPruefpunkt(1).selected);
  EXPECT_EQ(3, loaded->GetPruefpunkt(1).id);
}

TEST_F(PruefungPlan, LegacyMeasurementIdBindsAfterLoading) {
  TModuleOption_Messung& other = AddMessung();
  // A second measurement with another legacy id shows that the binding goes by the id and not by
  // the first measurement found.
  other.LegacyId = 4;
  TModuleOption_Messung& messung = AddMessung();
  messung.LegacyId = 5;
  TModuleOption_Pruefung& plan = AddPlan();
  TXMLNode node;
  node.Name = "7";
  plan.SaveToXML(node, nullptr);
  // The point is written by hand with only the old numeric measurement id and no UUID, the form
  // the loader has to bind later.
  TXMLNode& point = *node.FindChild("pruefpunkte", true)->AddChild("pruefpunkt");
  point.WriteInteger("id", 1);
  point.WriteInteger("messungid", 5);
  point.WriteInteger("markingid", 1);
  for (const char* key : {"basiswert", "sollwert", "toleranz", "oberegrenze", "unteregrenze"})
    point.WriteFloat(key, 1);
  point.WriteInteger("selected", 1);
  TXMLNode& unknown = *node.FindChild("pruefpunkte", true)->AddChild("pruefpunkt");
  // Copies the whole point, so the two differ only in their own id and in the measurement id.
  unknown.Assign(point);
  unknown.WriteInteger("id", 2);
  unknown.WriteInteger("messungid", 9);  // no measurement has it
  const auto loaded = Load(node);
  ASSERT_EQ(2, loaded->GetPruefpunktCount());
  EXPECT_EQ(5, loaded->GetPruefpunkt(0).messungid);
  // Loading alone leaves the legacy id in place. The refresh looks it up among the measurements,
  // stores the UUID and option id of the match and sets the legacy id to 0. An id without a match,
  // here 9, is kept.
  loaded->RefreshOption();
  EXPECT_EQ(9, loaded->GetPruefpunkt(1).messungid);
  EXPECT_EQ(0, loaded->GetPruefpunkt(0).messungid);
  EXPECT_TRUE(messung.UUID.IsEqual(loaded->GetPruefpunkt(0).messunguuid));
  EXPECT_EQ(messung.GetId(), loaded->GetPruefpunkt(0).messungoptionid);
}

TEST_F(PruefungPlan, ResultsAndOptionsRoundTripUnderDecimalNames) {
  TModuleOption_Pruefung& plan = AddPlan();
  plan.scale = 110;
  plan.offset = 0.5f;
  plan.relative = 1;
  plan.angle = 0.25f;
  plan.distance = 0.1f;
  TKennwert& choice = plan.AddKennwert();
  choice.art = TKennwert::ArtChoice;
  choice.AddOption("red");
  choice.AddOption("green");
  // Options are removed by id, not by index. Red has id 1 and goes, green keeps 2, and blue gets 3
  // because the freed id is not given out again.
  choice.RemoveOption(1);
  choice.AddOption("blue");
  TPruefErgebnis& result = plan.AddErgebnis();
  result.editor = "A. Meier";
  result.comment = "first run";
  result.locked = true;
  // A result stores its values by point id and does not ask for the point: this plan has no test
  // points at all.
  result.SetPruefpunktValue(5, 10.05f);
  result.SetPruefpunktValue(12, 3.5f);
  // For a choice the recorded value is the id of the option, so 3 means blue.
  result.SetKennwertValue(choice.id, 3);

  TXMLNode node;
  node.Name = "7";
  plan.SaveToXML(node, nullptr);
  const TXMLNode& values = *node.FindChild("ergebnisse", true)->GetChild(0)->FindChild("values", true);
  ASSERT_EQ(2, values.GetChildCount());
  EXPECT_EQ("5", values.GetChild(0)->Name);
  EXPECT_EQ("12", values.GetChild(1)->Name);
  const TXMLNode& options = *node.FindChild("kennwerte", true)->GetChild(0)->FindChild("options", true);
  EXPECT_EQ("2", options.GetChild(0)->Name);
  EXPECT_EQ("blue", options.GetChild(1)->Value);

  const auto loaded = Load(node);
  EXPECT_FLOAT_EQ(110, loaded->scale);
  EXPECT_FLOAT_EQ(0.5f, loaded->offset);
  EXPECT_FLOAT_EQ(0.25f, loaded->angle);
  EXPECT_EQ("Plan", loaded->description);
  ASSERT_EQ(1, loaded->GetErgebnisCount());
  const TPruefErgebnis& back = loaded->GetErgebnis(0);
  EXPECT_TRUE(back.locked);
  EXPECT_EQ("A. Meier", back.editor);
  float value = 0;
  ASSERT_TRUE(back.TryGetPruefpunktValue(12, value));
  EXPECT_FLOAT_EQ(3.5f, value);
  // An id without a recorded value is reported by the return value, so callers can tell it from a
  // recorded 0.
  EXPECT_FALSE(back.TryGetPruefpunktValue(6, value));
  ASSERT_EQ(1, loaded->GetKennwertCount());
  TKennwert& choiceBack = loaded->GetKennwert(0);
  ASSERT_EQ(2, choiceBack.GetOptionCount());
  EXPECT_EQ("blue", choiceBack.FindOption(3)->text);
  // The id counter continues behind the loaded options 2 and 3.
  EXPECT_EQ(4, choiceBack.AddOption("black").id);
  EXPECT_TRUE(loaded->HasKennwertResultWithValue(choiceBack.id, 3));
  EXPECT_FALSE(loaded->HasKennwertResultWithValue(choiceBack.id, 2));
  // GetOption goes by index and FindOption by id. With black added there are three options at
  // index 0 to 2, so index 3 yields null, while id 3 was found above.
  EXPECT_EQ(nullptr, choiceBack.GetOption(2 + 1));

  // Names that are no decimal integers cannot be read.
  TXMLNode bad(node);
  bad.FindChild("ergebnisse", true)->GetChild(0)->FindChild("values", true)->AddChild("x1")->Value = "1";
  try {
    Load(bad);
    // FAIL returns from the test and does not throw, so the handler below sees only what loading
    // raised.
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ("\"x1\" is an invalid integer", e.what());
  }
}

TEST_F(PruefungPlan, RecordedValuesKeepTheirIdsTakenAfterAReload) {
  TModuleOption_Pruefung& plan = AddPlan();
  plan.AddKennwert();
  TKennwert& last = plan.AddKennwert();
  // The value with id 2 is removed next, but its result of 7 stays in the plan.
  plan.AddErgebnis().SetKennwertValue(last.id, 7);
  plan.RemoveKennwert(last.id);
  EXPECT_EQ(3, plan.AddKennwert().id);  // not the removed id while the plan lives
  // Nothing refers to id 3 any more, so after a reload it may be given out again. Id 2 may not,
  // since the result still names it.
  plan.RemoveKennwert(3);
  const auto loaded = Reload(plan);
  // The result still holds a value for id 2: a new value must not take it.
  EXPECT_EQ(3, loaded->AddKennwert().id);

  // Likewise a test point dropped as unselected whose value was recorded.
  TModuleOption_Messung& messung = AddMessung();
  AddDistance(messung, 10);
  AddDistance(messung, 20);
  plan.SyncWithMessung(messung.UUID, messung.GetMarkings());
  plan.GetPruefpunkt(0).selected = true;
  // The second point is not selected and so is not saved, while its recorded 20.1 is. The loaded
  // plan has point 1 and a value for a point 2 that it does not hold.
  plan.GetErgebnis(0).SetPruefpunktValue(plan.GetPruefpunkt(1).id, 20.1f);
  const auto again = Reload(plan);
  messung.GetMarkings().DeleteMarking(1);
  AddDistance(messung, 30);
  again->SyncWithMessung(messung.UUID, messung.GetMarkings());
  ASSERT_EQ(2, again->GetPruefpunktCount());
  // Had the new point taken id 2, the old 20.1 would show up as its result.
  EXPECT_FALSE(again->HasPruefpunktResult(again->GetPruefpunkt(1).id));
}

TEST_F(PruefungPlan, RequiredKeysAndRemovalOfAMeasurementsPoints) {
  TModuleOption_Messung& messung = AddMessung();
  TModuleOption_Pruefung& plan = AddPlan();
  AddDistance(messung, 10);
  plan.SyncWithMessung(messung.UUID, messung.GetMarkings());
  EXPECT_FALSE(plan.HasResultsForMessung(messung.UUID));
  plan.AddErgebnis().SetPruefpunktValue(plan.GetPruefpunkt(0).id, 10);
  EXPECT_TRUE(plan.HasResultsForMessung(messung.UUID));
  // Removing the points of a measurement also removes the values recorded for them; otherwise id 1
  // would still report a result.
  plan.RemovePruefpunkteOfMessung(messung.UUID);
  EXPECT_EQ(0, plan.GetPruefpunktCount());
  EXPECT_FALSE(plan.HasPruefpunktResult(1));
  EXPECT_EQ(nullptr, plan.FindPruefpunktByMarking(TUUID(), 1));

  TXMLNode node;
  node.Name = "7";
  plan.SaveToXML(node, nullptr);
  // Renaming the child is the same to the loader as a missing key. A plan without its description
  // is refused with an exception, not loaded with an empty text.
  node.FindChild("description", true)->Name = "renamed";
  try {
    Load(node);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ("Value description not found", e.what());
  }
}

}  // namespace
