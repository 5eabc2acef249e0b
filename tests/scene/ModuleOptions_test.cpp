/*
 * Exercises the handler that owns module options, its XML saving and loading, and the display
 * models an option builds for its meshes. Small option classes with fixed type ids go into the
 * process-wide registrator before the tests, so a handler can create options from a class or from
 * the type id used as an element name. Each test has its own crash logger, whose warnings tell
 * which elements a load kept unread. Meshes live in the process-wide mesh manager and are held by
 * reference, so the tests also follow use counts and check that an entry is gone after the last
 * release.
 */
#include "scene/ModuleOptions.h"

#include "foundation/CrashLogger.h"
#include "foundation/KorvaneException.h"
#include "foundation/XmlNode.h"
#include "render/OGLlineModel.h"
#include "render/OGLmeshModel.h"
#include "render/OGLrenderEngine.h"
#include "render/OpenGL.h"
#include "scene/ModuleOptionMeshContainer.h"
#include "scene/QGM_MeshManager.h"
#include "tests/common/TestMeshes.h"
#include "view/ViewState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An option class of the given type id; Several lets a handler hold more than one.
template <int32_t TypeId, bool Several>
class TTestOption : public TModuleOption {
public:
  using TModuleOption::TModuleOption;
  // Defined further down, after TTestOptionClass: the two templates refer to each other, so one of
  // them has to be declared ahead of its body.
  static const TModuleOptionClass& Class();
  const TModuleOptionClass& GetClass() const override { return Class(); }
  std::string GetDescription() override { return "option " + std::to_string(TypeId); }
  bool HasDescription() override { return TypeId != 9; }
  // Counts the calls instead of taking the parts, so a test can tell how often the handler offered
  // meshes to an option that already exists.
  void AddMesh(const TModuleOptionMeshContainer*) override { ++OfferedMeshes; }
  void RefreshOption() override { ++Refreshed; }
  int OfferedMeshes = 0;
  int Refreshed = 0;
};

// Tells the handler about one option type: its id, whether several may coexist, how to create one
// and how to recognise one. It holds no data, so a single shared object per type is enough.
template <int32_t TypeId, bool Several>
class TTestOptionClass : public TModuleOptionClass {
public:
  int32_t GetOptionType() const override { return TypeId; }
  bool QueryOptionFlag() const override { return Several; }
  std::unique_ptr<TModuleOption> Create(const TModuleOptionMeshContainer* meshes,
                                        TModuleOptionHandler* owner) const override {
    return std::make_unique<TTestOption<TypeId, Several>>(meshes, owner);
  }
  // Matches the exact template instance. TTestOption<9, true> and TTestOption<9, false> share an
  // id but are unrelated types to dynamic_cast.
  bool IsInstance(const TModuleOption& option) const override {
    return dynamic_cast<const TTestOption<TypeId, Several>*>(&option) != nullptr;
  }
};

template <int32_t TypeId, bool Several>
const TModuleOptionClass& TTestOption<TypeId, Several>::Class() {
  // A function-local static gives the same address on each call, which the pointer comparison with
  // FindClass relies on, and it is built on first use, whatever the order of other static objects.
  static const TTestOptionClass<TypeId, Several> optionClass;
  return optionClass;
}

using TMeasurement = TTestOption<6, true>;
using TInspection = TTestOption<7, true>;
using TPartAnalysis = TTestOption<9, false>;
using TMeshRepair = TTestOption<11, false>;

template <class TOption>
const TModuleOptionClass& ClassOf() {
  return TOption::Class();
}

// The process-wide registrator knows the test classes once.
void RegisterTestClasses() {
  // SetUp calls this before each test, but the initialiser of a static runs just once. Registering
  // the same type ids a second time would raise, as the registrator refuses a taken id.
  static const bool registered = [] {
    ModuleOptionRegistrator().RegisterClass(ClassOf<TMeasurement>());
    ModuleOptionRegistrator().RegisterClass(ClassOf<TInspection>());
    ModuleOptionRegistrator().RegisterClass(ClassOf<TPartAnalysis>());
    ModuleOptionRegistrator().RegisterClass(ClassOf<TMeshRepair>());
    return true;
  }();
  (void)registered;
}

// Keeps the order of the children, so comparing the result checks the sequence in the XML as well
// as the names.
std::vector<std::string> ChildNames(const TXMLNode& node) {
  std::vector<std::string> names;
  for (int i = 0; i < node.GetChildCount(); ++i) names.push_back(node.GetChild(i)->Name);
  return names;
}

// A tetrahedron in the process's mesh manager; it is removed once every reference is released.
TQGM_MeshManagerEntry& AddTetrahedron() {
  // The manager owns the entry and this function takes no reference of its own. Use counts in the
  // tests therefore come from the containers that add the mesh.
  return MeshManager().AddMesh(
      testmeshes::MakeMesh(testmeshes::TetrahedronNodes(), testmeshes::TetrahedronFaces()),
      nullptr, false);
}

class ModuleOptions : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterTestClasses();
    // A new logger per test starts with no warnings, so the exact counts checked below do not
    // depend on which tests ran before.
    SetCrashLogger(std::make_unique<TCrashLogger>());
  }
  void TearDown() override { SetCrashLogger(nullptr); }
};

// QueryOptionFlag makes the difference: it is false for type 11 and true for type 6, so two
// requests for each give one repair and two measurements, three options in all.
TEST_F(ModuleOptions, OneRepairPerHandlerButSeveralMeasurements) {
  TModuleOptionHandler handler(nullptr);
  TModuleOption* repair = handler.GetOrAddOption(ClassOf<TMeshRepair>(), nullptr);
  EXPECT_EQ(handler.GetOrAddOption(ClassOf<TMeshRepair>(), nullptr), repair);
  EXPECT_EQ(static_cast<TMeshRepair*>(repair)->OfferedMeshes, 1);
  TModuleOption* first = handler.GetOrAddOption(ClassOf<TMeasurement>(), nullptr);
  TModuleOption* second = handler.GetOrAddOption(ClassOf<TMeasurement>(), nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(handler.GetOptionCount(), 3);
  EXPECT_EQ(repair->GetOwner(), &handler);

  // With two options of type 6 present, a lookup by type or class gives the one added first; the
  // second is reached by its id or UUID.
  EXPECT_EQ(handler.FindOptionOfType(6), first);
  EXPECT_EQ(handler.FindOptionOfClass(ClassOf<TMeasurement>()), first);
  EXPECT_EQ(handler.FindOptionByID(second->GetId()), second);
  EXPECT_EQ(handler.FindOptionByUUID(second->UUID), second);
  EXPECT_EQ(handler.FindOptionByUUID(TUUID()), nullptr);

  std::vector<std::string> lines;
  handler.AddDescriptions(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"option 11", "option 6", "option 6"}));

  // The return value is the index the option had: the repair is at 0 and this one at 1. Once it is
  // gone the same call gives -1, and the options behind it move down, so the second measurement is
  // now at 1.
  EXPECT_EQ(handler.RemoveOption(first), 1);
  EXPECT_EQ(handler.RemoveOption(first), -1);
  EXPECT_EQ(handler.GetOption(1), second);
}

TEST_F(ModuleOptions, SavingWritesOneChildPerOptionThenTheUUID) {
  TModuleOptionHandler handler(nullptr);
  handler.GetOrAddOption(ClassOf<TMeasurement>(), nullptr);
  handler.GetOrAddOption(ClassOf<TMeasurement>(), nullptr);
  TModuleOption* repair = handler.GetOrAddOption(ClassOf<TMeshRepair>(), nullptr);
  TXMLNode node;
  handler.SaveToXML(node, nullptr);
  EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"6", "6", "11", "uuid"}));
  EXPECT_EQ(node.ReadString("uuid", ""), handler.UUID.ToString());
  // Index 2 is the repair, after the two measurements, since options are written in the order they
  // were added.
  const TXMLNode* saved = node.GetChild(2);
  EXPECT_EQ(saved->ReadString("uuid", ""), repair->UUID.ToString());
  // The container element is written even though this option was created without meshes.
  EXPECT_NE(saved->FindChild("meshcontainer", false), nullptr);

  handler.GetViewState().Zoom = 2.5;
  // The first save had no viewportstatus element. Once this flag is false, the view is written
  // too, as the last child.
  handler.GetViewState().NeverStored = false;
  TXMLNode withView;
  handler.SaveToXML(withView, nullptr);
  EXPECT_EQ(ChildNames(withView).back(), "viewportstatus");
}

// An element with an option of an unregistered type: the known option is re-created, the
// unknown one comes back unchanged on the next save, and a warning says so.
TEST_F(ModuleOptions, LoadingKeepsUnreadOptionsForTheNextSave) {
  TXMLNode node;
  TXMLNode* analysis = node.AddChild("9");
  analysis->WriteString("uuid", "00112233445566778899AABBCCDDEEFF", true);
  // The handler's UUID stands between the two options here, so loading has to go by element name
  // and not by position. The save below reorders 9, uuid, 42 to 9, 42, uuid.
  node.WriteString("uuid", "FFEEDDCCBBAA99887766554433221100", true);
  TXMLNode* future = node.AddChild("42");
  future->WriteString("payload", "kept as it was", true);
  future->SetAttribute("version", "3");
  TViewState camera;
  camera.Zoom = 7.0;
  camera.Eye[2] = 100.0;
  camera.SaveToXML(*node.AddChild("viewportstatus"));

  TModuleOptionHandler handler(nullptr);
  handler.LoadFromXML(node, nullptr, nullptr);
  ASSERT_EQ(handler.GetOptionCount(), 1);
  EXPECT_EQ(handler.GetOption(0)->GetClass().GetOptionType(), 9);
  EXPECT_EQ(handler.GetOption(0)->UUID.ToString(), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(handler.UUID.ToString(), "FFEEDDCCBBAA99887766554433221100");
  EXPECT_EQ(handler.GetViewState().Zoom, 7.0);
  EXPECT_EQ(handler.GetUnparsedCount(), 1);
  // Exactly one warning also shows that uuid and viewportstatus were not mistaken for options of
  // an unknown type.
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Text,
            "module option \"42\" kept unread: no option class is registered for it");

  TXMLNode saved;
  handler.SaveToXML(saved, nullptr);
  EXPECT_EQ(ChildNames(saved), (std::vector<std::string>{"9", "42", "uuid", "viewportstatus"}));
  // The elements are compared as complete text, because matching names alone would not reveal a
  // lost attribute or payload.
  std::vector<std::string> original;
  std::vector<std::string> written;
  future->WriteXML(original, 0, true, false);
  saved.GetChild(1)->WriteXML(written, 0, true, false);
  EXPECT_EQ(written, original);
  EXPECT_EQ(saved.FindChild("viewportstatus", false)->ReadFloat("zoom"), 7.0);
}

// Type 11 is registered, unlike the unknown type above. It fails because its mesh UUID is not in
// the mesh manager. The loader then keeps the element and goes on, so the option of type 6 behind
// it is still created.
TEST_F(ModuleOptions, AnOptionThatFailsToLoadIsKeptToo) {
  TXMLNode node;
  TXMLNode* repair = node.AddChild("11");
  TXMLNode* mesh = repair->AddChild("meshcontainer")->AddChild("mesh");
  mesh->WriteString("treeuuid", "00112233445566778899AABBCCDDEEFF", true);
  mesh->WriteString("meshuuid", "0123456789ABCDEF0123456789ABCDEF", true);
  node.AddChild("6");

  TModuleOptionHandler handler(nullptr);
  handler.LoadFromXML(node, nullptr, nullptr);
  ASSERT_EQ(handler.GetOptionCount(), 1);
  EXPECT_EQ(handler.GetOption(0)->GetClass().GetOptionType(), 6);
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Text,
            "module option \"11\" kept unread: mesh entry not found");

  TXMLNode saved;
  handler.SaveToXML(saved, nullptr);
  // Kept elements are written after the live options, so 11, which came first in the input, now
  // follows 6.
  EXPECT_EQ(ChildNames(saved), (std::vector<std::string>{"6", "11", "uuid"}));
  EXPECT_EQ(saved.GetChild(1)->FindChild("meshcontainer", false)->GetChild(0)->ReadString(
                "meshuuid", ""),
            "0123456789ABCDEF0123456789ABCDEF");

  // The load replaces what the handler held. The element kept by the first load is dropped and the
  // one in the saved XML fails again, which leaves 1 and not 2.
  handler.LoadFromXML(saved, nullptr, nullptr);
  EXPECT_EQ(handler.GetUnparsedCount(), 1) << "a second load does not pile up kept elements";
}

// The option holds its own reference: the mesh stays while the option lives, and a saved
// option finds it again.
TEST_F(ModuleOptions, TheFallbackSuppliesThePartsOfAnOptionWithoutItsOwn) {
  TQGM_MeshManagerEntry& mesh = AddTetrahedron();
  // Copied while the entry exists: the reference to the mesh is no longer valid once both handlers
  // are cleared, and the UUID is needed after that.
  const TUUID meshUUID = mesh.GetUUID();
  const TMMatrix placement = TMMatrix::CreateTranslationXYZ(1, 2, 3);
  TModuleOptionHandler handler(nullptr);
  {
    // Lives only in this block, so its own reference is gone by the time the use count is checked.
    // The remaining 1 belongs to the option.
    TModuleOptionMeshContainer fallback;
    fallback.AddMesh(TUUID::CreateNew(), mesh, placement);
    TXMLNode node;
    node.AddChild("9");
    handler.LoadFromXML(node, nullptr, &fallback);
  }
  ASSERT_EQ(handler.GetOptionCount(), 1);
  TModuleOption* option = handler.GetOption(0);
  EXPECT_EQ(option->GetMeshCount(), 1);
  // Exact equality is reasonable here, as 1, 2 and 3 have exact float values and the placement is
  // passed on without arithmetic.
  EXPECT_EQ(TMMatrix::Distance(option->GetMesh(), placement), 0.0f);
  EXPECT_EQ(mesh.GetUseCount(), 1);

  TXMLNode saved;
  handler.SaveToXML(saved, nullptr);
  TModuleOptionHandler reloaded(nullptr);
  // No fallback this time, so the part can only come from the container saved with the option.
  reloaded.LoadFromXML(saved, nullptr, nullptr);
  ASSERT_EQ(reloaded.GetOptionCount(), 1);
  EXPECT_EQ(TMMatrix::Distance(reloaded.GetOption(0)->GetMesh(), placement), 0.0f);
  // One reference for each of the two handlers. Clearing both brings the count to zero, and the
  // manager then drops the entry.
  EXPECT_EQ(mesh.GetUseCount(), 2);
  handler.Clear();
  reloaded.Clear();
  EXPECT_EQ(MeshManager().FindEntry(meshUUID), nullptr);
}

// An engine of the fixed-function scheme that draws nothing.
class TFixedFunctionEngine : public TOGLrenderEngine {
public:
  TFixedFunctionEngine() : TOGLrenderEngine(nullptr) {}
  const TOGLrenderEngineClass& GetClass() const override {
    // The engine's class object carries the render scheme, and the models built for this engine
    // are checked to have the same one.
    static const struct TClass : TOGLrenderEngineClass {
      TOGLrenderScheme GetRenderScheme() const override { return OGLRenderSchemeFixedFunction; }
    } engineClass;
    return engineClass;
  }
};

// GL models get client-memory buffers: a GL 1.1 driver without buffer objects, and no other
// entry point is called while they are built.
struct TClientMemoryGL {
  TClientMemoryGL() {
    // The GL entry points are plain function pointers, so these lambdas must not capture anything.
    ogl::glGetString = [](GLenum) { return reinterpret_cast<const GLubyte*>("1.1"); };
    ogl::glGetIntegerv = [](GLenum, GLint* value) { *value = 0; };
  }
  ~TClientMemoryGL() {
    ogl::glGetString = nullptr;
    ogl::glGetIntegerv = nullptr;
  }
};

TEST_F(ModuleOptions, DisplayModelsArePlacedCopiesNumberedMeshThenEdges) {
  // Declared first and so destroyed last: the entry points stay set while the option, the engine
  // and the models are torn down.
  TClientMemoryGL gl;
  std::vector<TUUID> meshUUIDs;
  {
    TModuleOptionMeshContainer parts;
    for (float x : {10.0f, 20.0f, 30.0f}) {
      TQGM_MeshManagerEntry& mesh = AddTetrahedron();
      meshUUIDs.push_back(mesh.GetUUID());
      parts.AddMesh(TUUID::CreateNew(), mesh, TMMatrix::CreateTranslationXYZ(x, 0, 0));
    }
    TMeasurement option(&parts, nullptr);
    EXPECT_EQ(option.GetRenderEngine(), nullptr);
    // A null engine is accepted and leaves both model lists empty.
    option.ApplyDisplayOptions(nullptr);
    EXPECT_TRUE(option.GetMeshModels().empty()) << "no engine, nothing to build for";

    TFixedFunctionEngine engine;
    option.ApplyDisplayOptions(&engine);
    EXPECT_EQ(option.GetRenderEngine(), &engine);
    ASSERT_EQ(option.GetMeshModels().size(), 3u);
    ASSERT_EQ(option.GetEdgeModels().size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
      const TOGLmeshModel& meshModel = *option.GetMeshModels()[static_cast<size_t>(i)];
      const TOGLlineModel& edgeModel = *option.GetEdgeModels()[static_cast<size_t>(i)];
      // Mesh and edge ids alternate: part 0 has 0 and 1, part 1 has 2 and 3, part 2 has 4 and 5.
      EXPECT_EQ(meshModel.GetModelId(), 2 * i);
      EXPECT_EQ(edgeModel.GetModelId(), 2 * i + 1);
      EXPECT_EQ(meshModel.GetRenderScheme(), OGLRenderSchemeFixedFunction);
      ASSERT_GT(meshModel.GetDrawableCount(), 0);
      for (int32_t d = 0; d < meshModel.GetDrawableCount(); ++d)
        EXPECT_TRUE(meshModel.GetDrawable(d)->GetLightingEnabled());
      // Column-major: the translation is in elements 12 to 14.
      EXPECT_EQ(meshModel.ModelMatrix[12], 10.0 * (i + 1));
      EXPECT_EQ(edgeModel.ModelMatrix[12], 10.0 * (i + 1));
      // Copies: the mesh manager's own models stay where they were.
      TQGM_MeshManagerEntry& entry = *option.GetMeshContainer().GetEntry(i)->MeshEntry;
      TOGLmeshModel& shared = entry.GetOGLMeshModel(OGLRenderSchemeFixedFunction, false);
      // A placement written into the shared model would move the mesh for its other users as well,
      // so that model must still have the identity matrix.
      EXPECT_NE(&shared, &meshModel);
      EXPECT_EQ(shared.ModelMatrix, OGLIdentityMatrix());
      EXPECT_EQ(shared.GetDrawableCount(), meshModel.GetDrawableCount());
    }

    // A second call appends, giving 3 + 3 = 6 models, and starts numbering again at 0. Model ids
    // are therefore unique within one call, not within the list.
    option.ApplyDisplayOptions(&engine);
    EXPECT_EQ(option.GetMeshModels().size(), 6u) << "the lists are not cleared first";
    EXPECT_EQ(option.GetMeshModels()[3]->GetModelId(), 0);
  }
  for (const TUUID& uuid : meshUUIDs) EXPECT_EQ(MeshManager().FindEntry(uuid), nullptr);
}

TEST_F(ModuleOptions, GetMeshNeedsExactlyOneEntry) {
  TModuleOptionHandler handler(nullptr);
  TModuleOption* option = handler.GetOrAddOption(ClassOf<TPartAnalysis>(), nullptr);
  EXPECT_EQ(option->GetMeshCount(), 0);
  TQGM_MeshManagerEntry& mesh = AddTetrahedron();
  // No entry and two entries both raise, with the same message. The option starts empty, so the
  // order 0, 2 needs no clean-up between the rounds; adding one mesh twice counts as two entries.
  for (int entries : {0, 2}) {
    if (entries == 2) {
      for (int i = 0; i < 2; ++i)
        option->GetMeshContainer().AddMesh(TUUID::CreateNew(), mesh, TMMatrix());
    }
    try {
      option->GetMesh();
      ADD_FAILURE() << entries;
    } catch (const EKorvane& e) {
      EXPECT_STREQ(e.what(), "Multiple Meshes in Container!");
    }
  }
}

TEST_F(ModuleOptions, TheRegistratorRefusesATakenTypeId) {
  try {
    // A different class from the registered one, but with the same id 9. The id alone decides, and
    // the class registered first stays in place.
    ModuleOptionRegistrator().RegisterClass(TTestOptionClass<9, true>());
    FAIL();
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "analyzer class already registered!");
  }
  EXPECT_EQ(ModuleOptionRegistrator().FindClass(9), &ClassOf<TPartAnalysis>());
  EXPECT_EQ(ModuleOptionRegistrator().FindClass(42), nullptr);
}

TEST_F(ModuleOptions, TheDestroyNotificationComesLastAndMayFail) {
  TModuleOptionHandler handler(nullptr);
  TModuleOption* option = handler.GetOrAddOption(ClassOf<TInspection>(), nullptr);
  std::vector<int32_t> notified;
  option->OnDestroy = [&notified](TModuleOption* o) {
    notified.push_back(o->GetId());
    throw EKorvane("display already gone");
  };
  // Read before Clear, which destroys the option.
  const int32_t id = option->GetId();
  // This second option has no callback. It gives the refresh another target, and Clear has to get
  // past the raising callback to finish with both.
  handler.GetOrAddOption(ClassOf<TInspection>(), nullptr);
  handler.RefreshOptionsOfType7();
  EXPECT_EQ(static_cast<TInspection*>(handler.GetOption(1))->Refreshed, 1);
  // The exception from OnDestroy does not leave Clear. Clearing here, and not in the handler's
  // destructor, matters because the vector the callback writes to is declared after the handler
  // and would be destroyed before it.
  EXPECT_NO_THROW(handler.Clear());
  EXPECT_EQ(notified, std::vector<int32_t>{id});
}

}  // namespace
