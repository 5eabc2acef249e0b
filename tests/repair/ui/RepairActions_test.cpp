/*
 * Builds repair scripts, which are ordered lists of repair actions, and checks how they are
 * stored, edited and run. One group of tests writes scripts to XML and reads them back, including
 * input that is malformed or partly unknown. Another group edits the lists and the handler that
 * selects among them. The rest run single actions or whole scripts on small meshes and look at the
 * mesh afterwards. Registered actions come from a shared registrator, while logging actions stand
 * in where just order, progress and errors matter. Settings and string resources are shared by all
 * tests, so a test that changes one has to put it back.
 */
#include "repair/ui/RepairActions.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/NumberText.h"
#include "foundation/StringResources.h"
#include "foundation/XmlNode.h"
#include "repair/ui/RepairActionTypes.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"
#include "tests/repair/ui/RepairTestFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace repairtest;

// A repair that counts the refreshes of its view.
class TCountingRepair : public TModuleOption_MeshRepair {
public:
  using TModuleOption_MeshRepair::TModuleOption_MeshRepair;
  // Replaces the base refresh without calling it, so whatever a test reads from the repair
  // afterwards must be right without a rebuilt view.
  void RefreshRepairView() override { ++Refreshes; }
  int Refreshes = 0;
};

// Settings are declared before the repair is constructed. The counter starts at 0, so a test can
// compare it directly with the refreshes caused by its own calls.
std::unique_ptr<TCountingRepair> MakeCountingRepair(std::unique_ptr<TQGM_BasicMesh> mesh) {
  DeclareSettings();
  std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
  meshes.push_back(std::move(mesh));
  auto parts = MakeParts(std::move(meshes));
  auto repair = std::make_unique<TCountingRepair>(parts.get(), nullptr);
  repair->Refreshes = 0;
  return repair;
}

// Records its runs in a shared log; raises when asked to.
class TLoggingAction : public TRepairAction {
public:
  // Keeps a reference to the log, not a copy, so several actions write into one list and the log
  // has to outlive them.
  TLoggingAction(std::vector<std::string>& log, std::string name, bool raises = false)
      : Log(log), Name(std::move(name)), Raises(raises) {}
  // The name is logged before the possible exception, so a step that fails still shows up as
  // having been started.
  void Execute(TProgressHandler* progress, TModuleOption_MeshRepair&, bool) override {
    Log.push_back(Name);
    // Notes where the interval current during this step ends, which reveals the share of the
    // progress the script gave it. A run without progress adds nothing.
    if (progress != nullptr) Ends.push_back(progress->CurrentInterval()->End);
    if (Raises) throw EKorvane("step failed");
  }
  // Lies outside the registered IDs 1 to 8, so these actions are constructed directly instead of
  // through the registrator.
  int32_t GetClassID() const override { return 1000; }
  const char* GetNameKey() const override { return "TEST"; }
  std::vector<std::string>& Log;
  std::string Name;
  bool Raises;
  // Grows by one entry per run with progress. An action that has run twice holds the older value
  // first, so readers take the last one.
  std::vector<float> Ends;
};

// The root node belongs to the returned document, so the document must stay alive while the node
// is read. In a call such as CreateFromXML(*Parse(...)->Root) the temporary lasts until the full
// expression ends, which is long enough.
std::unique_ptr<TXMLFile> Parse(const std::string& text) {
  TMemoryStream stream;
  stream.Write(text.data(), static_cast<int64_t>(text.size()));
  // Writing leaves the position at the end of the stream; without going back, the parser would
  // start behind the text.
  stream.Seek(0, TSeekOrigin::soBeginning);
  return std::make_unique<TXMLFile>(stream, stream.GetSize(), false, false);
}

// Inserts type and value as they are, without escaping, so callers must not pass markup
// characters. The spelling of the type is kept too, which lets a test pass "Float" as well as
// "float".
std::string Option(const std::string& type, int id, const std::string& value) {
  return "<option><type>" + type + "</type><id>" + std::to_string(id) + "</id><value>" + value +
         "</value></option>";
}

std::vector<int32_t> ClassIds(const TRepairActionList& script) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < script.GetActionCount(); ++i)
    ids.push_back(script.GetAction(i)->GetClassID());
  return ids;
}

// The cast is unchecked: use this just for scripts filled with TLoggingAction, as reading any
// other action this way is undefined.
std::vector<std::string> Names(const TRepairActionList& script) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < script.GetActionCount(); ++i)
    names.push_back(static_cast<TLoggingAction*>(script.GetAction(i))->Name);
  return names;
}

class RepairScripts : public ScratchFolderTest {
protected:
  // The two strings are the names under which the built-in scripts appear, so they must exist
  // before a test asks for those names.
  void SetUp() override {
    DeclareSettings();
    StringResources().AddString("MESHREPAIR_DEFAULTAUTOREPAIR1", "Default Repair");
    StringResources().AddString("MESHREPAIR_DEFAULTAUTOREPAIR2", "Simple Repair");
  }
  void TearDown() override {
    // Runs even when an assertion ends a test early, so a changed stitch tolerance does not leak
    // into the next test.
    ConfigHandler().SetString("meshrepair", "defaultstitchtolerance", "0.005", false);
  }

  // Index -1 appends, which gives the order A, B, C with indices 0 to 2.
  std::unique_ptr<TRepairActionList> ThreeActions() {
    auto script = std::make_unique<TRepairActionList>();
    for (const char* name : {"A", "B", "C"})
      script->InsertAction(std::make_unique<TLoggingAction>(Log, name), -1);
    return script;
  }

  // Starts empty in each test because the framework creates a new fixture object for every one. As
  // a fixture member it outlives the scripts that are local to a test body.
  std::vector<std::string> Log;
};

// Covers three shapes of action: two options of different kinds, one option, and none. Values are
// compared for equality, not nearness, so the text in the file must carry enough digits to give
// back the same single.
TEST_F(RepairScripts, AFileRoundTripsActionsOptionsAndValues) {
  TRepairActionList script;
  script.Name = "Mine";
  // A different path is set first, so the check after saving proves that SaveToFile replaced it.
  script.FileName = "elsewhere.repair";
  auto stitching = RepairActionRegistrator().CreateAction(1);
  static_cast<TRepairActionOption_Float*>(stitching->FindOption(1))->Value = 0.01f;
  static_cast<TRepairActionOption_Boolean*>(stitching->FindOption(2))->Value = true;
  script.InsertAction(std::move(stitching), -1);
  auto degenerate = RepairActionRegistrator().CreateAction(6);
  static_cast<TRepairActionOption_Float*>(degenerate->FindOption(3))->Value = 0.0123f;
  script.InsertAction(std::move(degenerate), -1);
  script.InsertAction(RepairActionRegistrator().CreateAction(4), -1);
  const std::string file = Folder + "script1.repair";
  // With false the written file becomes the script's own file; with true, further down, the script
  // keeps the file it had.
  script.SaveToFile(file, false);
  EXPECT_EQ(script.FileName, file);

  TRepairActionList loaded;
  loaded.LoadFromFile(file);
  EXPECT_EQ(loaded.Name, "Mine");
  EXPECT_EQ(loaded.FileName, file);
  EXPECT_EQ(ClassIds(loaded), (std::vector<int32_t>{1, 6, 4}));
  ASSERT_EQ(loaded.GetAction(0)->GetOptionCount(), 2);
  EXPECT_EQ(loaded.GetAction(0)->GetOption(0)->Id, 1);
  EXPECT_EQ(static_cast<TRepairActionOption_Float*>(loaded.GetAction(0)->GetOption(0))->Value,
            0.01f);
  EXPECT_TRUE(static_cast<TRepairActionOption_Boolean*>(loaded.GetAction(0)->GetOption(1))->Value);
  EXPECT_EQ(static_cast<TRepairActionOption_Float*>(loaded.GetAction(1)->FindOption(3))->Value,
            0.0123f);
  EXPECT_EQ(loaded.GetAction(2)->GetOptionCount(), 0);
  // Index and owner are not taken over from the first script; loading has to set them for the new
  // list.
  EXPECT_EQ(loaded.GetAction(1)->Index, 1);
  EXPECT_EQ(loaded.GetAction(1)->Owner, &loaded);

  // The single is written widened to double.
  const std::string text = ReadFile(file);
  // 0.01 has no exact binary form, so the widened single is about 0.00999999978 and a search for
  // "0.01" would be wrong. The expected text is therefore made with the same widening.
  EXPECT_NE(text.find("<value>" + FloatToStr(static_cast<double>(0.01f)) + "</value>"),
            std::string::npos)
      << text;

  // A copy leaves the script's file.
  loaded.SaveToFile(Folder + "copy.repair", true);
  EXPECT_EQ(loaded.FileName, file);
}

// Type 99 has no class and "other" is no action, so both are passed over and the IDs 1 and 5
// remain. Within the stitching action "Float" with a capital is not recognised and is dropped,
// while "boolean" is kept.
TEST_F(RepairScripts, ReadingSkipsWhatItDoesNotKnow) {
  auto document = Parse(
      "<repairlist>"
      "<repair><type>99</type></repair>"
      "<other/>"
      "<repair><type>1</type>" + Option("Float", 1, "0.5") + Option("boolean", 2, "2") +
      "</repair>"
      "<repair><type>5</type></repair>"
      "</repairlist>");
  TRepairActionList script;
  script.Name = "before";
  script.LoadFromXML(*document->Root);
  // The document holds no name, and reading it clears the old one instead of leaving it.
  EXPECT_EQ(script.Name, "");
  EXPECT_EQ(ClassIds(script), (std::vector<int32_t>{1, 5}));
  const TRepairAction& stitching = *script.GetAction(0);
  ASSERT_EQ(stitching.GetOptionCount(), 1);
  // The value "2" does not count as true.
  EXPECT_FALSE(static_cast<TRepairActionOption_Boolean*>(stitching.GetOption(0))->Value);
  // Reading appends.
  script.LoadFromXML(*document->Root);
  // The second read adds its two actions behind the first two, and the indices run on to 3.
  EXPECT_EQ(script.GetActionCount(), 4);
  EXPECT_EQ(script.GetAction(3)->Index, 3);
}

// An unknown option type is skipped, but a known type that does not fit the option's ID raises an
// error: option 1 of stitching needs a float and gets a string. An action without a type element
// is an error as well.
TEST_F(RepairScripts, AnOptionOfTheWrongKindStopsTheLoad) {
  auto document = Parse("<repairlist><repair><type>5</type></repair>"
                        "<repair><type>1</type>" + Option("string", 1, "x") + "</repair>"
                        "</repairlist>");
  TRepairActionList script;
  EXPECT_THROW(script.LoadFromXML(*document->Root), EConvertError);
  auto missingType = Parse("<repairlist><repair><option/></repair></repairlist>");
  EXPECT_THROW(script.LoadFromXML(*missingType->Root), EKorvane);
}

TEST_F(RepairScripts, AFailedLoadKeepsTheScriptAndItsFile) {
  const std::string own = Folder + "own.repair";
  TRepairActionList script;
  script.InsertAction(RepairActionRegistrator().CreateAction(2), -1);
  script.InsertAction(RepairActionRegistrator().CreateAction(3), -1);
  script.SaveToFile(own, false);
  // Set after saving, so this name exists just in memory. A failed load that fell back on reading
  // the own file again would lose it.
  script.Name = "Mine";

  struct Case {
    const char* name;
    const char* content;
  };
  // Each case fails at a different stage. "No actions" is well formed, yet a file without a single
  // action is refused, and its name "Empty" must not show up. "Wrong kind" begins with a valid
  // action, so a load that filled the script directly would leave traces of it.
  const Case cases[] = {
      {"malformed", "<repairlist><repair><type>2</type></repair><repair>"},
      {"no elements", "just text"},
      {"no actions", "<repairlist><name>Empty</name></repairlist>"},
      {"wrong kind", "<repairlist><repair><type>2</type></repair><repair><type>1</type>"
                     "<option><type>string</type><id>1</id><value>x</value></option>"
                     "</repair></repairlist>"},
  };
  for (const Case& c : cases) {
    const std::string bad = Folder + "bad.repair";
    WriteFile(bad, c.content);
    // The kind of error differs with the stage that fails, so the common base class is expected.
    EXPECT_THROW(script.LoadFromFile(bad), std::exception) << c.name;
    EXPECT_EQ(script.FileName, own) << c.name;
    EXPECT_EQ(script.Name, "Mine") << c.name;
    EXPECT_EQ(ClassIds(script), (std::vector<int32_t>{2, 3})) << c.name;
  }
  EXPECT_THROW(script.LoadFromFile(Folder + "missing.repair"), EKorvane);
  EXPECT_EQ(ClassIds(script), (std::vector<int32_t>{2, 3}));
}

TEST_F(RepairScripts, MoveInsertAndDelete) {
  struct Case {
    int32_t target, source;
    std::vector<std::string> order;
  };
  // The target is a position in the list as it was before the move, and the action goes in front
  // of whatever stood there. With {2, 0}, A lands in front of C and gives B, A, C; with {3, 0} it
  // goes to the end. Moving onto itself changes nothing, nor does a source of 3, which is past the
  // last action.
  const Case cases[] = {
      {2, 0, {"B", "A", "C"}}, {0, 2, {"C", "A", "B"}}, {3, 0, {"B", "C", "A"}},
      {1, 1, {"A", "B", "C"}}, {0, 3, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    auto script = ThreeActions();
    script->MoveAction(c.target, c.source);
    EXPECT_EQ(Names(*script), c.order) << c.target << ", " << c.source;
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(script->GetAction(i)->Index, i);
  }
  auto script = ThreeActions();
  // Index 10 is past the end and appends D as the fourth action. Index 4 then equals the count and
  // appends E, while F at 1 pushes B and all later actions back by one.
  script->InsertAction(std::make_unique<TLoggingAction>(Log, "D"), 10);
  script->InsertAction(std::make_unique<TLoggingAction>(Log, "E"), 4);
  script->InsertAction(std::make_unique<TLoggingAction>(Log, "F"), 1);
  EXPECT_EQ(Names(*script), (std::vector<std::string>{"A", "F", "B", "C", "D", "E"}));
  EXPECT_EQ(script->GetAction(5)->Index, 5);
  // The list holds six actions, so 6 and -1 name none and are ignored. Deleting 0 then removes A,
  // and the others are renumbered from 0.
  script->DeleteAction(6);
  script->DeleteAction(-1);
  script->DeleteAction(0);
  EXPECT_EQ(Names(*script), (std::vector<std::string>{"F", "B", "C", "D", "E"}));
  EXPECT_EQ(script->GetAction(0)->Index, 0);
}

TEST_F(RepairScripts, TheHandlerDeletesOnlyUserScripts) {
  TRepairActionHandler handler;
  handler.AddDefaultScripts();
  EXPECT_EQ(handler.GetCurrentScript(), handler.GetScript(0));
  // The current script is built in, so the call leaves both scripts in place.
  handler.DeleteCurrentScript();
  EXPECT_EQ(handler.GetScriptCount(), 2);
  TRepairActionList* user = handler.AddScript(true);
  user->FileName = "script1.repair";
  EXPECT_EQ(handler.GetCurrentScript(), user);
  // Three scripts exist, so 7 is out of range and the selection stays as it was.
  handler.SelectScript(7);
  EXPECT_EQ(handler.GetCurrentScript(), user);
  // The user script goes, and the selection falls back to the first script instead of pointing at
  // the deleted one.
  handler.DeleteCurrentScript();
  EXPECT_EQ(handler.GetScriptCount(), 2);
  EXPECT_EQ(handler.GetCurrentScript(), handler.GetScript(0));
  handler.SelectScript(1);
  EXPECT_EQ(handler.GetCurrentScript(), handler.GetScript(1));
  handler.SelectScript(0);
  EXPECT_EQ(handler.GetCurrentScript(), handler.GetScript(0));

  // The built-in scripts do not take over from a current script.
  TRepairActionHandler later;
  // The first script of an empty handler becomes current even though false is passed.
  TRepairActionList* first = later.AddScript(false);
  later.AddDefaultScripts();
  EXPECT_EQ(later.GetCurrentScript(), first);
}

TEST_F(RepairScripts, TheBuiltInScripts) {
  TRepairActionHandler handler;
  handler.AddDefaultScripts();
  ASSERT_EQ(handler.GetScriptCount(), 2);
  const TRepairActionList& standard = *handler.GetScript(0);
  // Some operations occur twice because later steps work on what earlier ones left. ID 1 stands at
  // positions 0 and 5, which are the two stitching steps examined below.
  EXPECT_EQ(ClassIds(standard), (std::vector<int32_t>{1, 3, 5, 2, 3, 1, 2, 4, 7}));
  EXPECT_EQ(ClassIds(*handler.GetScript(1)), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(standard.GetName(), "Default Repair");
  EXPECT_EQ(handler.GetScript(1)->GetName(), "Simple Repair");
  for (int32_t step : {0, 5}) {
    const auto& stitching = static_cast<const TRepairAction_Stitching&>(*standard.GetAction(step));
    // The script sets 0.01 itself; the configured default would have been 0.005.
    EXPECT_EQ(stitching.GetTolerance(), 0.01f);
    EXPECT_EQ(stitching.GetIgnoreOrientation(), step == 5);
  }
  // The tiny-shells step keeps the default border volume.
  EXPECT_EQ(static_cast<TRepairActionOption_Float*>(standard.GetAction(8)->FindOption(4))->Value,
            0.0001f);

  const std::string file = Folder + "standard.repair";
  handler.GetScript(0)->SaveToFile(file, true);
  TRepairActionList loaded;
  loaded.LoadFromFile(file);
  // The file contains the display text and not the resource key, so a reloaded built-in script
  // carries its name as ordinary data.
  EXPECT_EQ(loaded.Name, "Default Repair");
  EXPECT_EQ(loaded.GetName(), "Default Repair");
  EXPECT_EQ(ClassIds(loaded), ClassIds(standard));
}

TEST_F(RepairScripts, RegistrationOrderAndDuplicates) {
  const TRepairActionRegistrator& registrator = RepairActionRegistrator();
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < registrator.GetClassCount(); ++i)
    ids.push_back(registrator.GetClass(i)->GetClassID());
  // Classes are listed in the order of registration, which is not the order of their IDs. Code
  // that looks for an ID must use FindClass and not the position.
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 4, 3, 2, 5, 7, 8, 6}));
  // Position 8 is one past the eight classes. Both an unknown position and an unknown ID give null
  // instead of an exception, so callers have to check.
  EXPECT_EQ(registrator.GetClass(8), nullptr);
  EXPECT_EQ(registrator.CreateAction(99), nullptr);
  EXPECT_STREQ(registrator.FindClass(6)->GetNameKey(), "REPAIRACTION_REMOVEDEGENERATEDFACES");
  EXPECT_EQ(registrator.CreateAction(7)->GetIconName(), "option_general");

  // A separate registrator keeps the duplicate away from the shared one that the other tests use.
  TRepairActionRegistrator own;
  own.RegisterClass(TRepairAction_Stitching::Class());
  try {
    own.RegisterClass(TRepairAction_Stitching::Class());
    FAIL() << "registered twice";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "Repair action class ID 1 already registered!");
  }
  // The refused class was not added a second time.
  EXPECT_EQ(own.GetClassCount(), 1);
}

TEST_F(RepairScripts, AnEmptyScriptRefreshesOnceAndAFailingStepEndsTheScript) {
  auto repair = MakeCountingRepair(testmeshes::BuildTetrahedron());
  TRepairActionList empty;
  empty.Execute(nullptr, *repair);
  EXPECT_EQ(repair->Refreshes, 1);

  auto script = ThreeActions();
  // The failing step goes in at position 1, which makes the order A, X, B, C.
  script->InsertAction(std::make_unique<TLoggingAction>(Log, "X", true), 1);
  repair->Refreshes = 0;
  TProgressHandler progress;
  EXPECT_THROW(script->Execute(&progress, *repair), EKorvane);
  // The exception leaves the script at X: B and C are not started, and the refresh that normally
  // follows the last step does not happen.
  EXPECT_EQ(Log, (std::vector<std::string>{"A", "X"}));
  EXPECT_EQ(repair->Refreshes, 0);

  Log.clear();
  script->DeleteAction(1);
  // A new progress object keeps intervals from the broken run out of the shares measured here.
  TProgressHandler fresh;
  script->Execute(&fresh, *repair);
  EXPECT_EQ(Log, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(repair->Refreshes, 1);
  // Each step runs in its share of the progress, and the shares are closed again.
  std::vector<float> ends;
  for (int32_t i = 0; i < 3; ++i) {
    const auto& step = static_cast<TLoggingAction&>(*script->GetAction(i));
    ASSERT_FALSE(step.Ends.empty());
    // A has also run in the failed attempt, where the script had four steps, so its first entry
    // belongs to that run.
    ends.push_back(step.Ends.back());
  }
  // Three steps split the range 0 to 100 evenly, so they end at about 33.3, 66.7 and 100.
  EXPECT_FLOAT_EQ(ends[0], 100.0f / 3);
  EXPECT_FLOAT_EQ(ends[1], 200.0f / 3);
  EXPECT_FLOAT_EQ(ends[2], 100.0f);
  EXPECT_FLOAT_EQ(fresh.CurrentInterval()->End, 100.0f);
  EXPECT_FLOAT_EQ(fresh.CurrentInterval()->Start, 0.0f);
  // Reading out of range raises, unlike DeleteAction, which ignores it. The logging action has no
  // options, and stitching has two, so index 2 is the first invalid one.
  EXPECT_THROW(script->GetAction(3), EKorvane);
  EXPECT_THROW(script->GetAction(0)->GetOption(0), EKorvane);
  EXPECT_THROW(RepairActionRegistrator().CreateAction(1)->GetOption(2), EKorvane);
}

TEST_F(RepairScripts, ActionDefaultsAreTakenWhenTheActionIsMade) {
  ConfigHandler().SetString("meshrepair", "defaultstitchtolerance", "0.02", false);
  auto made = RepairActionRegistrator().CreateAction(1);
  auto read = RepairActionRegistrator().FindClass(1)->CreateFromXML(
      *Parse("<repair><type>1</type></repair>")->Root);
  // The setting goes back before the tolerances are read. An action that looked it up late would
  // report 0.005 instead of 0.02.
  ConfigHandler().SetString("meshrepair", "defaultstitchtolerance", "0.005", false);
  EXPECT_EQ(static_cast<TRepairAction_Stitching&>(*made).GetTolerance(), 0.02f);
  // Read without options: no option objects, the defaults of when it was read.
  EXPECT_EQ(read->GetOptionCount(), 0);
  // With no option object to ask, the getter has to fall back on the default stored in the action
  // when it was read.
  EXPECT_EQ(static_cast<TRepairAction_Stitching&>(*read).GetTolerance(), 0.02f);
  EXPECT_FALSE(static_cast<TRepairAction_Stitching&>(*read).GetIgnoreOrientation());
  EXPECT_EQ(static_cast<TRepairAction_Stitching&>(*RepairActionRegistrator().CreateAction(1))
                .GetTolerance(),
            0.005f);
}

// Options are found by their ID, so their order in the file must not matter. 0.25 is exact in
// binary, which makes the comparison for equality sound.
TEST_F(RepairScripts, StitchingOptionsInEitherOrder) {
  for (const std::string& options :
       {Option("float", 1, "0.25") + Option("boolean", 2, "1"),
        Option("boolean", 2, "1") + Option("float", 1, "0.25")}) {
    auto action = RepairActionRegistrator().FindClass(1)->CreateFromXML(
        *Parse("<repair><type>1</type>" + options + "</repair>")->Root);
    const auto& stitching = static_cast<TRepairAction_Stitching&>(*action);
    EXPECT_EQ(stitching.GetTolerance(), 0.25f) << options;
    EXPECT_TRUE(stitching.GetIgnoreOrientation()) << options;
    // A caption may be given as text or as a resource key; the check fails when both are empty.
    EXPECT_FALSE(stitching.FindOption(2)->GetCaption().empty() &&
                 stitching.FindOption(2)->CaptionKey.empty());
  }
}

// Two faces across a 0.001 gap; the second is flipped against the first.
std::unique_ptr<TQGM_BasicMesh> FlippedNeighbours() {
  // The long sides run from (1, 0) to (0, 1) and from (1.001, 0) to (0, 1.001). Correctly oriented
  // neighbours run along a common edge in opposite directions; these run the same way.
  return testmeshes::BuildMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1.001f, 0}, {1.001f, 0, 0},
                                {1, 1, 0}},
                               {{0, 1, 2}, {3, 5, 4}});
}

// Counts edges with exactly two faces. The two separate triangles have none, and once joined along
// one side they have one.
int32_t SharedEdges(TModuleOption_MeshRepair& repair) {
  int32_t shared = 0;
  for (int32_t i = 0; i < repair.GetWorkingMesh().GetEdgeCount(); ++i) {
    const TMeshEdgeRecord* edge = repair.GetWorkingMesh().GetEdge(i);
    if (QGM_IsLiveEdge(edge) && QGM_GetEdgeFaceCount(edge) == 2) ++shared;
  }
  return shared;
}

TEST_F(RepairScripts, IgnoringOrientationStitchesFlippedNeighbours) {
  for (bool ignore : {false, true}) {
    auto repair = MakeCountingRepair(FlippedNeighbours());
    auto action = RepairActionRegistrator().CreateAction(1);
    // Both passes use the default tolerance of 0.005, which spans the 0.001 gap, so the
    // orientation flag alone decides whether the edges are joined.
    static_cast<TRepairActionOption_Boolean*>(action->FindOption(2))->Value = ignore;
    action->Execute(nullptr, *repair, true);
    EXPECT_EQ(SharedEdges(*repair), ignore ? 1 : 0) << ignore;
    EXPECT_EQ(repair->Refreshes, 1);
  }
}

// A unit cube whose right side is cut off from the others by a gap of 0.003 along its bottom
// edge, with one top face flipped and one left face missing.
std::unique_ptr<TQGM_BasicMesh> DamagedCube() {
  std::vector<TVector3f> nodes;
  // Bits 0, 1 and 2 of the index give x, y and z, so node 5 is (1, 0, 1).
  for (int i = 0; i < 8; ++i)
    nodes.push_back({static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                     static_cast<float>((i >> 2) & 1)});
  // Nodes 8 and 9 are lowered twins of nodes 1 and 3. The right side uses them for its bottom edge
  // but shares nodes 5 and 7 with the top.
  nodes.push_back({1, 0, -0.003f});
  nodes.push_back({1, 1, -0.003f});
  // Eleven of a cube's twelve faces: {4, 6, 7} is the top face that points down, and {0, 6, 2} is
  // the one left out.
  return testmeshes::BuildMesh(nodes, {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 6, 7},
                                       {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                       {0, 4, 6}, {8, 9, 7}, {8, 7, 5}});
}

TEST_F(RepairScripts, TheDefaultRepairMendsADamagedCube) {
  auto repair = MakeCountingRepair(DamagedCube());
  ASSERT_FALSE(repair->GetWorkingMesh().IsClosedAndOriented());
  TRepairActionHandler handler;
  handler.AddDefaultScripts();
  TProgressHandler progress;
  handler.GetScript(0)->Execute(&progress, *repair);
  EXPECT_EQ(repair->Refreshes, 1);
  const TQGM_Mesh_Advanced& mesh = repair->GetWorkingMesh();
  EXPECT_TRUE(mesh.IsClosed());
  EXPECT_FALSE(mesh.HasFlippedFaces());
  EXPECT_EQ(repair->GetHoleCount(), 0);
  EXPECT_EQ(repair->GetShellCount(), 1);
  float volume = 0, area = 0;
  mesh.GetVolumeAndArea(volume, area, nullptr);
  // Stitching may leave the bottom edge anywhere within the gap. If it ended at -0.003, the added
  // wedge would have a volume of 0.003 / 2 = 0.0015, so 0.005 leaves room for that.
  EXPECT_NEAR(volume, 1.0f, 0.005f);
}

}  // namespace

namespace {

// Reversing, omitting or inverting faces over the same four nodes gives the different kinds of
// damage.
std::unique_ptr<TQGM_BasicMesh> TetrahedronWith(std::vector<testmeshes::TTriangle> faces) {
  return testmeshes::MakeMesh(testmeshes::TetrahedronNodes(), faces);
}

TEST_F(RepairScripts, EachActionCallsItsOperation) {
  using testmeshes::TetrahedronFaces;
  struct Case {
    int32_t classId;
    // Plain function pointers are enough as the lambdas capture nothing; what a check needs comes
    // in through its parameters.
    std::unique_ptr<TQGM_BasicMesh> (*mesh)();
    bool (*done)(TModuleOption_MeshRepair& repair, const TQGM_Mesh_Advanced* before);
  };
  const Case cases[] = {
      {2, [] { return TetrahedronWith({{0, 2, 1}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}); },
       [](TModuleOption_MeshRepair& r, const TQGM_Mesh_Advanced*) {
         // Face {0, 2, 3} runs from 0 to 2 just as {0, 2, 1} does, so one of them is flipped. The
         // count of 4 shows that it was turned and not removed.
         return r.GetFlippedFaceCount() == 0 && r.GetLiveFaceCount() == 4;
       }},
      {3, [] { return TetrahedronWith({{0, 2, 1}, {0, 1, 3}, {0, 3, 2}}); },
       [](TModuleOption_MeshRepair& r, const TQGM_Mesh_Advanced*) {
         // The face {1, 2, 3} is missing, and filling the hole brings the count from 3 back to 4.
         return r.GetLiveFaceCount() == 4 && r.GetHoleCount() == 0;
       }},
      {4,
       [] {
         // A flat square of four triangles around node 0, whose outer border is a loop of four
         // edges.
         return testmeshes::BuildMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                                      {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}});
       },
       [](TModuleOption_MeshRepair& r, const TQGM_Mesh_Advanced*) {
         // Closing a loop of four edges takes two triangles, so 4 + 2 = 6.
         return r.GetHoleCount() == 0 && r.GetLiveFaceCount() == 6;
       }},
      {5,
       [] {
         // Two identical triangles in the same place, each with nodes of its own.
         return testmeshes::BuildMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0},
                                       {0, 1, 0}},
                                      {{0, 1, 2}, {3, 4, 5}});
       },
       [](TModuleOption_MeshRepair& r, const TQGM_Mesh_Advanced*) {
         return r.GetLiveFaceCount() == 1;
       }},
      {6, [] { return TetrahedronWith(TetrahedronFaces()); },
       [](TModuleOption_MeshRepair& r, const TQGM_Mesh_Advanced* before) {
         // This action puts a new mesh in place of the working mesh, so references taken earlier
         // no longer denote it. The old address is just compared and not followed.
         return &r.GetWorkingMesh() != before && r.GetLiveFaceCount() == 4;
       }},
      {7, [] { return TetrahedronWith(TetrahedronFaces()); },
       [](TModuleOption_MeshRepair& r, const TQGM_Mesh_Advanced*) {
         return r.GetLiveFaceCount() == 0;
       }},
      {8, [] { return TetrahedronWith(testmeshes::Inverted(TetrahedronFaces())); },
       [](TModuleOption_MeshRepair& r, const TQGM_Mesh_Advanced*) {
         float volume = 0, area = 0;
         r.GetWorkingMesh().GetVolumeAndArea(volume, area, nullptr);
         // The inverted tetrahedron has a signed volume of about -0.167. The limit of 0.16 demands
         // the full positive volume, not merely a value above zero.
         return volume > 0.16f;
       }},
  };
  // Tiny shells are those below 0.2 here, so that the unit tetrahedron (1/6) goes.
  ConfigHandler().SetString("meshrepair", "defaultghostshellminvolume", "0.2", false);
  for (const Case& c : cases) {
    auto repair = MakeCountingRepair(c.mesh());
    const TQGM_Mesh_Advanced* before = &repair->GetWorkingMesh();
    // Must come after the setting above, because an action takes its defaults when it is made.
    auto action = RepairActionRegistrator().CreateAction(c.classId);
    action->Execute(nullptr, *repair, false);
    EXPECT_TRUE(c.done(*repair, before)) << c.classId;
    EXPECT_EQ(repair->Refreshes, 0) << c.classId;
    // The second run finds the mesh already treated, yet it still has to refresh when asked.
    action->Execute(nullptr, *repair, true);
    EXPECT_EQ(repair->Refreshes, 1) << c.classId;
  }
  // TearDown puts back the stitch tolerance but not this setting, so it is restored here.
  ConfigHandler().SetString("meshrepair", "defaultghostshellminvolume", "0.0001", false);
}

// The file stores no captions; reading has to attach them according to the option's ID.
TEST_F(RepairScripts, ReadOptionsGetTheirCaptions) {
  auto stitching = RepairActionRegistrator().FindClass(1)->CreateFromXML(
      *Parse("<repair><type>1</type>" + Option("float", 1, "0.1") + Option("boolean", 2, "0") +
             "</repair>")->Root);
  EXPECT_EQ(stitching->FindOption(1)->CaptionKey, "REPAIRACTION_STITCHING_TOLERANCE");
  EXPECT_EQ(stitching->FindOption(2)->CaptionKey, "REPAIRACTION_STITCHING_IGNOREORIENTATION");
  auto shells = RepairActionRegistrator().FindClass(7)->CreateFromXML(
      *Parse("<repair><type>7</type>" + Option("float", 4, "0.5") + "</repair>")->Root);
  EXPECT_EQ(shells->FindOption(4)->CaptionKey, "REPAIRACTION_REMOVEGHOSTSHELLS_MINVOLUME");
  // The value that was read takes precedence over the configured default.
  EXPECT_EQ(static_cast<TRepairAction_RemoveGhostShells&>(*shells).GetValue(), 0.5f);
  // An integer where the tolerance must be a float.
  EXPECT_THROW(RepairActionRegistrator().FindClass(6)->CreateFromXML(
                   *Parse("<repair><type>6</type>" + Option("integer", 3, "1") + "</repair>")->Root),
               EConvertError);
}

}  // namespace

namespace {

TEST_F(RepairScripts, NamesKeepTheirLettersAndAnyRootReads) {
  // The name contains letters outside ASCII, given as UTF-8 bytes, which must come through the
  // file unchanged.
  StringResources().AddString("MESHREPAIR_DEFAULTAUTOREPAIR2", "Einfache Reparatur \xc3\xa4\xc3\xb6\xc3\xbc");
  TRepairActionHandler handler;
  handler.AddDefaultScripts();
  const std::string file = Folder + "simple.repair";
  handler.GetScript(1)->SaveToFile(file, true);
  TRepairActionList loaded;
  loaded.LoadFromFile(file);
  EXPECT_EQ(loaded.GetName(), "Einfache Reparatur \xc3\xa4\xc3\xb6\xc3\xbc");

  // The root element has a different name here, and the reader accepts it.
  WriteFile(Folder + "other.repair",
            "<scripts><name>Other</name><repair><type>8</type></repair></scripts>");
  loaded.LoadFromFile(Folder + "other.repair");
  EXPECT_EQ(loaded.GetName(), "Other");
  // Loading a file replaces the earlier actions, whereas LoadFromXML called directly appends to
  // them.
  EXPECT_EQ(ClassIds(loaded), (std::vector<int32_t>{8}));
  // Resource strings outlast the test, so the usual name is put back.
  StringResources().AddString("MESHREPAIR_DEFAULTAUTOREPAIR2", "Simple Repair");
}

}  // namespace
