// An inspection plan of 500 test points (ten measurements of 50 markings), 50 characteristic
// values and 20 results, each result holding a value for every point and value: the rebuild of
// the plan's model-tree rows, the renumbering and the projection of a result onto the markings
// of one measurement, each of which follows every value typed in the inspection frame.
#include "measure/MeshMarkingHandler.h"
#include "measure/MeshMarkingKinds.h"
#include "measure/ui/KorvaneModule_Pruefung.h"
#include "measure/ui/KorvaneTreeHandler_Option_Pruefung.h"
#include "measure/ui/ModuleOption_Messung.h"
#include "measure/ui/ModuleOption_Pruefung.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "shell/KorvaneTree.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "workspace/Module_Default.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

namespace {

// Times three operations on one large inspection plan that is built once and shared by the
// benchmarks. The fixture fills a mesh container with a box, adds measurements with distance
// markings, syncs them into the plan, then adds values and results and makes the plan current in a
// stub host. The tree benchmark refreshes a row made for the plan, the renumbering one calls the
// plan directly, and the projection one goes through a module that is given the host. Option
// classes have to be registered before the fixture asks for options of them.
constexpr int Measurements = 10;
constexpr int MarkingsEach = 50;
constexpr int Values = 50;
constexpr int Results = 20;

// The current part of the parts workspace with the plan current; no tree of its own.
class THost : public TKorvaneModule_Virtual, public IDefaultModulePartInterface {
public:
  THost() : TKorvaneModule_Virtual(nullptr), Options(nullptr) {}
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "default"; }
  // Looked up by id at each call, so a change of Current takes effect without a stored pointer to
  // renew.
  TModuleOption* GetCurrentPartOption() override { return Options.FindOptionByID(Current); }
  TQGM_MeshTree* GetActiveMeshTree() override { return nullptr; }
  void NotifyPartOptionChanged() override {}
  void RemoveCurrentPartOption() override {}
  void SetCurrentPartOption(int32_t id) override { Current = id; }
  void RefreshMeshTreeEntry() override {}
  TModuleOptionMeshContainerEntry* AddCurrentPartToContainer(TModuleOptionMeshContainer&) override {
    return nullptr;
  }
  TModuleOptionHandler* GetCurrentPartOptions() override { return &Options; }
  TKorvaneTreeEntry* GetCurrentPartTreeEntry() override { return nullptr; }
  void FocusCurrentPartTreeEntry() override {}
  TKorvaneTreeEntry* FindCurrentPartTreeChild(uintptr_t) override { return nullptr; }
  TModuleOptionHandler Options;
  int32_t Current = 0;
};

struct TPlanFixture {
  TPlanFixture() {
    TQGM_MeshManagerEntry& mesh = MeshManager().AddMesh(meshmanagertest::Box({0, 0, 0}, {10, 10, 10}), nullptr, true);
    const TUUID part = TUUID::CreateNew();
    Parts.AddMesh(part, mesh, TMMatrix());
    for (int m = 0; m < Measurements; ++m) {
      // The cast to a reference throws std::bad_cast if the option is of another class, so a wrong
      // setup stops here.
      auto& messung = dynamic_cast<TModuleOption_Messung&>(
          *Host.Options.GetOrAddOption(TModuleOption_Messung::Class(), &Parts));
      // Both anchors lie on the box's top face at z = 10, one at x = 0 and the other at x = 1 +
      // 0.01k, so the points are 1.00 to 1.49 apart.
      for (int k = 0; k < MarkingsEach; ++k)
        messung.GetMarkings().AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
            std::make_unique<TMeshMarking_MeshObjectAnchor>(part, TVector3f{0, 0, 1},
                                                            TVector3f{0, 0, 10}),
            std::make_unique<TMeshMarking_MeshObjectAnchor>(
                part, TVector3f{0, 0, 1}, TVector3f{1 + 0.01f * static_cast<float>(k), 0, 10})));
      messung.GetMarkings().RecalculateAll();
      Messungen.push_back(&messung);
    }
    Plan = dynamic_cast<TModuleOption_Pruefung*>(
        Host.Options.GetOrAddOption(TModuleOption_Pruefung::Class(), &Parts));
    // Points come from the synced markings, so this has to precede the loops over
    // GetPruefpunktCount below.
    for (TModuleOption_Messung* messung : Messungen)
      Plan->SyncWithMessung(messung->UUID, messung->GetMarkings());
    for (int32_t i = 0; i < Plan->GetPruefpunktCount(); ++i) Plan->GetPruefpunkt(i).selected = true;
    for (int v = 0; v < Values; ++v) Plan->AddKennwert();
    // Results come last because they are filled by the ids of existing points and values: with 500
    // points and 50 values, 20 results take 11,000 entries.
    for (int r = 0; r < Results; ++r) {
      TPruefErgebnis& result = Plan->AddErgebnis();
      for (int32_t i = 0; i < Plan->GetPruefpunktCount(); ++i)
        result.SetPruefpunktValue(Plan->GetPruefpunkt(i).id, 1.5f);
      for (int32_t i = 0; i < Plan->GetKennwertCount(); ++i)
        result.SetKennwertValue(Plan->GetKennwert(i).id, 0.5f);
    }
    Plan->Renumber();
    Host.Current = Plan->GetId();
  }

  TModuleOptionMeshContainer Parts;
  THost Host;
  std::vector<TModuleOption_Messung*> Messungen;
  TModuleOption_Pruefung* Plan = nullptr;
};

// Built on the first call and never deleted, so the registrations run once and no fixture
// destructor runs at exit. The benchmarks work on the same plan, and a change made by one is seen
// by the next.
TPlanFixture& Fixture() {
  static TPlanFixture* fixture = [] {
    RegisterMessungOptionClass();
    RegisterPruefungOptionClass();
    return new TPlanFixture();
  }();
  return *fixture;
}

// QApplication keeps a reference to argc and uses argv for its whole life, hence the static
// storage of all three.
QApplication& Application() {
  static int argc = 1;
  static char name[] = "InspectionPlan_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

// The first rebuild makes every row; the next ones find them and update their texts.
void BM_TreeRebuild(benchmark::State& state) {
  Application();
  TPlanFixture& fixture = Fixture();
  TKorvaneTreeHandler rows;
  auto* row = new TKorvaneTreeOptionEntry_Pruefung(&rows, fixture.Plan);
  rows.AddEntry(row, nullptr);
  row->Refresh();
  for (auto _ : state) row->Refresh();
  state.counters["rows"] = rows.GetEntryCount();
}
BENCHMARK(BM_TreeRebuild)->Unit(benchmark::kMillisecond);

// The fixture has already renumbered the plan once, so each pass works on a plan that has its
// numbers.
void BM_Renumber(benchmark::State& state) {
  TPlanFixture& fixture = Fixture();
  for (auto _ : state) fixture.Plan->Renumber();
}
BENCHMARK(BM_Renumber)->Unit(benchmark::kMillisecond);

void BM_UpdateMesswerte(benchmark::State& state) {
  Application();
  TPlanFixture& fixture = Fixture();
  TKorvaneModule_Pruefung module(&fixture.Host);
  // The last measurement and the last result, index 19, are chosen before the loop, so that only
  // the projection is timed.
  const TUUIDObject messung(fixture.Messungen.back()->UUID);
  module.SetCurrentMessung(const_cast<TUUIDObject*>(&messung));
  module.SelectCurrentErgebnis(fixture.Plan->GetErgebnis(Results - 1).id);
  for (auto _ : state) module.UpdateMesswerte();
}
BENCHMARK(BM_UpdateMesswerte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
