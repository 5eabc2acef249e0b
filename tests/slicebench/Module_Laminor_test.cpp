/*
 * Tests a slice workbench module, its commands and its side frame by calling their methods
 * directly and comparing tree contents, view state, texts and fired events with worked numbers.
 * The LaminorModule fixture builds a main module and then the workbench under it for each test,
 * and LaminorFrame adds the side frame on top. Slices come mostly from layers held in memory,
 * while dialogs and message boxes are replaced by callbacks that answer at once. The workbench
 * reaches other parts through named events and a bound tree section, so tests listen by
 * registering events or binding a recording section. Factories, trees, events and the message
 * callback are process-wide, which is why set-up and tear-down reset them in a fixed order.
 */
#include "slicebench/Module_Laminor.h"

#include "foundation/Config.h"
#include "meshformats/TranslatedInputQuery.h"
#include "scene/PrefixSuffix.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/form_CopyParts.h"
#include "shell/form_Model_Transform.h"
#include "shell/KorvaneTree.h"
#include "slicebench/Frame_Laminor.h"
#include "slicebench/form_SliceDialogs.h"
#include "slices/QGS_SliceFile_Grouped.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/ModalResults.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "foundation/UnitsAndShell.h"
#include "render/OpenGL.h"
#include "meshformats/FileImportList.h"
#include "shell/ExtensionHandler.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/MessageDialogs.h"
#include "shell/RectangleSelection.h"
#include "slices/QGS_Slice.h"
#include "slices/QGS_SliceFile.h"
#include "slices/QGS_USF.h"
#include "tests/RaisedMessage.h"
#include "tests/scene/TreeXMLTestSupport.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "slicebench/QGS_SliceObject.h"
#include "tests/common/ScratchFolder.h"
#include "tests/render/FakeGL.h"
#include "tests/shell/WidgetApplication.h"
#include "tests/slices/LFRecords.h"
#include "tests/slices/SliceTestHelpers.h"
#include "view/ViewPort.h"

#include <QLineEdit>
#include <QListWidget>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QGroupBox>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using slicetest::Points;
using slicetest::TMemorySliceFile;

// The main module the workbench is created under.
class TMainModule : public TKorvaneModule_Virtual {
public:
  using TKorvaneModule_Virtual::TKorvaneModule_Virtual;
  void Activate() override {}
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "main"; }
};

// The workbench factory looks for this factory by its name and then for an instance of its module
// class. If either is absent, creation raises, as NeedsTheMainModule shows.
class TMainFactoryClass : public TModuleFactoryClass {
public:
  std::string GetName() const override { return "korvane"; }
  // This is the same class that the fixture passes to AddModule, so the instance added there
  // counts as the parent of the workbench.
  const TKorvaneModuleClass& GetModuleClass() const override {
    return ModuleClassOf<TMainModule>();
  }
};

// Lives at namespace scope so that it outlasts the repeated cycles of registering it and
// unregistering it by name.
const TMainFactoryClass MainFactory;

// A bound model-tree section that records what the workbench asks of it.
class TRecordingSection : public IQGS_KorvaneTreeSliceInterface {
public:
  // Callbacks with empty bodies leave no entry in Calls, so an exact comparison of Calls says
  // nothing about repaints or group focus. The recorded ones do no work either: "Remove" is logged
  // but no slice goes away.
  void Rebuild() override { Calls.push_back("Rebuild"); }
  void RepaintTree() override {}
  void AttachHandlerEntry(TQGS_SliceTreeHandlerEntry*) override {}
  void DetachHandlerEntry() override { Calls.push_back("Detach"); }
  int32_t GetTreeID() override { return 0; }
  void ReadSelectionFromTree() override { Calls.push_back("Read"); }
  void SelectSliceNode(int32_t) override { Calls.push_back("SelectSlice"); }
  void SelectGroupNode(int32_t) override {}
  void FocusSliceNode(int32_t) override { Calls.push_back("FocusSlice"); }
  void FocusGroupNode(int32_t) override {}
  void WriteSelectionToTree() override { Calls.push_back("Write"); }
  void RemoveSelectedEntries() override { Calls.push_back("Remove"); }
  // The fixed count of 2 turns up in the question that RemoveSelectedClick asks, however many
  // slices are really selected.
  int32_t CountSelectedNodes() override { return 2; }
  // Names in call order. Nothing here empties the list, so a test sees the calls since the section
  // was created, not since the last action.
  std::vector<std::string> Calls;
};

// Creates one workbench per test in a 1000 by 800 pixel view at position (0, 0). Expected zoom
// factors across the tests rest on that size: a margin of 10 pixels on each side leaves 980 by 780
// for the content.
class LaminorModule : public ::testing::Test {
protected:
  // The order matters. The application object comes before widgets, the language before texts are
  // compared, the old trees are dropped before the module picks its default tree, and the main
  // module is added before the workbench that needs it as parent.
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    RegisterShortcutDefaults(ConfigHandler());
    // Unit 1 shows millimetres; one test switches to 2 for inches. Setting it here keeps that
    // switch from leaking into the next test.
    SetLengthUnit(1);
    // Takes the place of the message box: the text is kept in Messages and the answer is mrOk, so
    // a question such as the one before removing rows counts as confirmed. The callback captures
    // the fixture and is therefore cleared in TearDown.
    SetMessageDialogHandler([this](const std::string& text, uint8_t, uint16_t) {
      Messages.push_back(text);
      return mrOk;
    });
    FreeSliceTreeHandler();
    if (ModuleFactoryRegistrator().FindFactory("korvane") == nullptr)
      ModuleFactoryRegistrator().RegisterFactory(MainFactory);
    // All four arguments are null, so the module runs without a host window. The toolbar test
    // passes a real host widget instead.
    Handler = std::make_unique<TKorvaneModuleHandler>(nullptr, nullptr, nullptr, nullptr);
    Handler->AddModule(ModuleClassOf<TMainModule>(), nullptr);
    // Module is a plain pointer used for access; the fixture deletes nothing through it. Treat it
    // as dead as soon as Handler is reset.
    Module = static_cast<TKorvaneModule_Laminor*>(
        CreateModuleThroughFactory(ModuleFactoryClass_Laminor(), Handler.get(), nullptr));
    Module->GetViewPort()->SetPosition(0, 0);
    Module->GetViewPort()->SetSize(1000, 800);
  }
  // Takes things down in the reverse sense of SetUp: the tree section is unbound, then the modules
  // go, then the events, the message callback and the main factory.
  void TearDown() override {
    // A section declared inside a test is destroyed before TearDown runs, so a test that binds one
    // also unbinds it at its end. This line leaves the entry unbound before the module is
    // destroyed.
    if (Entry() != nullptr) Entry()->SetTreeEntry(nullptr);
    Handler.reset();
    // Events registered by tests capture locals by reference. They have to be gone before the next
    // test fires an event of the same name.
    ModuleEventHandler().Clear();
    SetMessageDialogHandler({});
    ModuleFactoryRegistrator().UnregisterFactory("korvane");
  }

  // Gives null when SetUp did not get as far as creating the module, which lets TearDown run in
  // that case too.
  TQGS_SliceTreeHandlerEntry* Entry() const {
    return Module == nullptr ? nullptr : Module->GetCurrentEntry();
  }
  // Needs a current entry; tests that replace the tree check Entry() first.
  TQGS_SliceTree& Tree() const { return Entry()->GetTree(); }

  // A stack of layers at the heights holding a square of the side with its lower left corner at
  // (x, y), added to the workbench's tree.
  TQGS_SliceTreeSlice* AddSquare(std::vector<float> heights, float x, float y, float side) {
    return AddRectangle(std::move(heights), x, y, side, side);
  }
  // Builds the slice in memory without a file on disk. The path passed at the end has a folder in
  // it, and the resulting slice is named by the last part, "square.usf".
  TQGS_SliceTreeSlice* AddRectangle(std::vector<float> heights, float x, float y, float width,
                                    float depth) {
    // The outline runs counter-clockwise and repeats its first point at the end to close the
    // contour. Four sides therefore take five points.
    const Points outline = {{x, y}, {x + width, y}, {x + width, y + depth}, {x, y + depth}, {x, y}};
    // Reads the number of heights before the next statement moves the vector away. Each height
    // gets a copy of the same outline.
    std::vector<std::vector<Points>> layers(heights.size(), {outline});
    auto file = std::make_unique<TMemorySliceFile>(std::move(heights), std::move(layers));
    // The bounding box is filled in by hand, and only in x and y. Tests that look at z still
    // expect it to follow the layer heights, for example a maximum of 1 for the heights 0 and 1.
    file->Box.Minimum = {x, y, 0, 0};
    file->Box.Maximum = {x + width, y + depth, 0, 0};
    return Module->AddSliceFile("folder/square.usf", std::move(file), false, nullptr, 0, *Entry());
  }

  // The rotation angle of the drag position.
  float DragAngle() const {
    // Transforms the origin and the point (1, 0) and takes the direction between them. Subtracting
    // the origin removes the shift that a rotation about the box centre brings with it. The result
    // is in radians from -pi to pi.
    float x = 1, y = 0, ox = 0, oy = 0;
    Module->GetDragPosition().TransformXY(x, y);
    Module->GetDragPosition().TransformXY(ox, oy);
    return std::atan2(y - oy, x - ox);
  }

  // Holds the modules; resetting it ends the workbench that Module points to.
  std::unique_ptr<TKorvaneModuleHandler> Handler;
  TKorvaneModule_Laminor* Module = nullptr;
  // Message texts in the order they were shown, used to check both the count and the sequence.
  std::vector<std::string> Messages;
};

// ---- module and factory ----

TEST(LaminorFactory, NeedsTheMainModule) {
  // Does without the fixture because the fixture would supply the very parent whose absence is
  // tested. The class is looked up first and the instance second, so the two messages appear one
  // after the other as the conditions are met.
  EnsureWidgetApplication();
  // Earlier tests may have left the factory registered, so the starting state is made explicit.
  ModuleFactoryRegistrator().UnregisterFactory("korvane");
  TKorvaneModuleHandler handler(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(RaisedMessage([&] {
              CreateModuleThroughFactory(ModuleFactoryClass_Laminor(), &handler, nullptr);
            }),
            "main class does not exist");
  ModuleFactoryRegistrator().RegisterFactory(MainFactory);
  EXPECT_EQ(RaisedMessage([&] {
              CreateModuleThroughFactory(ModuleFactoryClass_Laminor(), &handler, nullptr);
            }),
            "parent does not exist");
  ModuleFactoryRegistrator().UnregisterFactory("korvane");
  // A creation that raised leaves no half-built module behind in the handler.
  EXPECT_EQ(handler.GetModuleCount(), 0);
}

// Runs without a module: registering the file types needs just the factory and the loaded texts,
// since the filter caption is translated.
TEST(LaminorFactory, RegistersSixteenFileTypes) {
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  ModuleFactoryClass_Laminor().RegisterFileTypes();
  // Kind and group membership are independent. The entry for abf has kind 2 just as png has, but
  // abf belongs to both groups and png to neither.
  struct Case {
    const char* Extension;
    uint8_t Kind;
    bool SliceFile;
  };
  const Case cases[] = {{"sli", 3, true},  {"cli", 3, true},    {"cls", 3, true},
                        {"slc", 3, true},  {"usf", 3, true},    {"clf", 3, true},
                        {"slm", 3, true},  {"mtt", 1, true},    {"abf", 2, true},
                        {"ssl", 3, true},  {"binvox", 1, true}, {"png", 2, false},
                        {"bmp", 2, false}, {"svg", 2, false},   {"dxf", 2, false},
                        {"ps", 2, false}};
  for (const Case& c : cases) {
    // The assertion stops at a missing extension, because the checks below dereference the
    // pointer.
    const TExtension* extension = ExtensionHandler().FindExtension(c.Extension);
    ASSERT_NE(extension, nullptr) << c.Extension;
    EXPECT_EQ(extension->Kind, c.Kind) << c.Extension;
    EXPECT_EQ(extension->IsInGroup("allknown"), c.SliceFile) << c.Extension;
    EXPECT_EQ(extension->IsInGroup("slicefiles"), c.SliceFile) << c.Extension;
  }
  std::string filter;
  // In the filter the caption shows the suffix in capitals, while the pattern after the bar is in
  // lower case.
  ExtensionHandler().GetExtensionFilter("usf", filter);
  EXPECT_EQ(filter, "Universal Slice File (*.USF)|*.usf");
}

TEST_F(LaminorModule, StartsOnTheDefaultTree) {
  ASSERT_NE(Entry(), nullptr);
  EXPECT_EQ(Module->GetCurrentTreeID(), SliceTreeHandler().GetDefaultEntry()->GetTreeID());
  // An index of -1 means that no layer has been chosen yet; it differs from 0, the lowest layer.
  EXPECT_EQ(Module->GetCurrentLayerIndex(), -1);
  EXPECT_EQ(Module->GetImportPriority(), 2);
  std::string name;
  Module->GetFrameName(name);
  EXPECT_EQ(name, "laminor");
  // Stepping on an empty tree clamps to n - 1 = -1 first, then to 0.
  Module->StepLayer(1, false);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 0);
  EXPECT_FLOAT_EQ(Entry()->CurrentZ, 0);
  // The same tree again fires nothing.
  int fired = 0;
  // Counts a refresh event that a real change of tree would fire, to show that choosing the
  // current tree again returns early.
  ModuleEventHandler().RegisterEvent(std::make_unique<TModuleSimpleEvent>(
                                         "laminor_updatescrollbar", [&fired] { ++fired; }),
                                     "test");
  Module->SetSliceTree(Module->GetCurrentTreeID());
  EXPECT_EQ(fired, 0);
}

// Layers of different slices are merged by height. The heights 0, 1, 2 and 1.5 give the sorted
// list 0, 1, 1.5, 2, so index 2 stands for height 1.5.
TEST_F(LaminorModule, LayersAndHeights) {
  AddSquare({0, 1, 2}, 0, 0, 10);
  AddSquare({1.5f}, 20, 0, 10);
  EXPECT_EQ(Tree().GetLayerCount(), 4);
  // A height beyond the layers shows layer 0, and the index is 0 (not -1): the next step
  // shows layer 1.
  Module->SetCurrentZ(7);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 0);
  EXPECT_FLOAT_EQ(Entry()->CurrentZ, 0);
  Module->StepLayer(1, false);
  EXPECT_FLOAT_EQ(Entry()->CurrentZ, 1);
  // On an empty tree the index stays -1 at height 0.
  TQGS_SliceTreeHandlerEntry* empty = SliceTreeHandler().AddEntry(nullptr);
  Module->SetSliceTree(empty->GetTreeID());
  Module->SetCurrentZ(3);
  // Contrast this with StepLayer, which turns the -1 of an empty tree into 0. Setting a height
  // does not.
  EXPECT_EQ(Module->GetCurrentLayerIndex(), -1);
  EXPECT_FLOAT_EQ(empty->CurrentZ, 0);
  Module->SetSliceTree(SliceTreeHandler().GetDefaultEntry()->GetTreeID());
  Module->SetCurrentZ(1.5f);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 2);
  // Alt and one notch: one layer up; at the top nothing changes.
  bool handled = false;
  Module->MouseWheel(nullptr, ssAlt, 120, {}, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 3);
  EXPECT_FLOAT_EQ(Entry()->CurrentZ, 2);
  // A step by the wheel just marks the layer as outdated. The contours are loaded later, by
  // whoever needs them first.
  EXPECT_TRUE(Module->GetLayerDirty());
  Module->MouseWheel(nullptr, ssAlt, 120, {}, handled);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 3);
  Module->MouseWheel(nullptr, ssAlt, -120, {}, handled);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 2);
  // With Shift ten times the steps: 1200 / 1000 rounds up to 2.
  Module->MouseWheel(nullptr, ssAlt | ssShift, -120, {}, handled);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 0);
  // The layer loads with the next statistics query.
  const TQGS_LayerStatistics statistics = Module->GetLayerStatistics(TSliceSelection::All);
  EXPECT_FLOAT_EQ(statistics.ContourLength, 40);
  EXPECT_FALSE(Module->GetLayerDirty());
  // A forced step loads at once.
  Module->StepLayer(1, true);
  EXPECT_FALSE(Module->GetLayerDirty());
  // The layer ID of a drawing is the index within that slice, not within the merged list. For this
  // slice height 1 is index 1 in both.
  EXPECT_EQ(Tree().GetRootGroup().GetSlice(0)->GetDrawing().GetLayerID(), 1);
  EXPECT_EQ(Tree().GetRootGroup().GetSlice(0)->Name, "square.usf");
}

TEST_F(LaminorModule, ZoomAndGrid) {
  TOutboxRecord box{};
  // A box of 100 by 50 allows 980 / 100 = 9.8 across and 780 / 50 = 15.6 up. The smaller factor
  // wins, so the whole box fits.
  box.Maximum = {100, 50, 0, 0};
  Module->ZoomToBox(box);
  EXPECT_FLOAT_EQ(Entry()->Scale, 9.8f);
  // MoveX is in slice units and is added before scaling, so a margin of 10 pixels is 10 / 9.8
  // units.
  EXPECT_FLOAT_EQ(Entry()->MoveX, 10 / 9.8f);
  // Screen x is (x + MoveX) * Scale, and screen y is the view height minus (y + MoveY) * Scale.
  // The corner lands at (10, 800 - 10): the box sits at the lower left margin and is not centred
  // in the height.
  const TIntPoint2D corner = Module->SliceToScreen(0, 0);
  EXPECT_EQ(corner.x, 10);
  EXPECT_EQ(corner.y, 790);
  const TIntPoint2D far = Module->SliceToScreen(100, 50);
  EXPECT_EQ(far.x, 990);
  // Degenerate boxes change nothing.
  TOutboxRecord flat{};
  // A depth of 0.0005 is treated as no extent. Without such a limit the division by the box size
  // would give a huge or infinite factor.
  flat.Maximum = {100, 0.0005f, 0, 0};
  Module->ZoomToBox(flat);
  EXPECT_FLOAT_EQ(Entry()->Scale, 9.8f);

  Entry()->Scale = 1;
  Entry()->MoveX = 0;
  Entry()->MoveY = 0;
  // SetZoom keeps the centre of the view in place. At scale 1 and no move the centre pixel (500,
  // 400) shows the point (500, 400); at scale 2 this needs 500 / 2 - 500 = -250 and 400 / 2 - 400
  // = -200.
  Module->SetZoom(2);
  EXPECT_FLOAT_EQ(Entry()->MoveX, -250);
  EXPECT_FLOAT_EQ(Entry()->MoveY, -200);
  // Factors beyond the limits are clamped, not refused: the range is 0.05 to 80000, and 0 ends at
  // the lower limit.
  Module->SetZoom(1e9f);
  EXPECT_FLOAT_EQ(Entry()->Scale, 80000);
  Module->SetZoom(0);
  EXPECT_FLOAT_EQ(Entry()->Scale, 0.05f);
  // One notch of the wheel zooms by 4 %, with Shift by 12 %.
  Entry()->Scale = 1;
  bool handled = false;
  Module->MouseWheel(nullptr, 0, 120, {}, handled);
  EXPECT_FLOAT_EQ(Entry()->Scale, 1.04f);
  Module->MouseWheel(nullptr, ssShift, 120, {}, handled);
  // Notches multiply the scale, so the second one works on the result of the first.
  EXPECT_FLOAT_EQ(Entry()->Scale, 1.04f * 1.12f);

  // The first argument is the scale and the second the millimetres per shown unit; the step comes
  // back in that unit. The lines end up 1 * 10 = 10, 3 * 5 = 15, 0.5 * 25.4 = 12.7 and, at full
  // zoom, 80000 * 0.001 = 80 pixels apart.
  EXPECT_FLOAT_EQ(TKorvaneModule_Laminor::GridStep(1, 1), 10);
  EXPECT_FLOAT_EQ(TKorvaneModule_Laminor::GridStep(3, 1), 5);
  EXPECT_FLOAT_EQ(TKorvaneModule_Laminor::GridStep(1, 25.4f), 0.5f);
  EXPECT_NEAR(TKorvaneModule_Laminor::GridStep(80000, 1), 0.001f, 1e-9);
  // Long millimetre values turn into metres, and the finer the grid step, the more decimals they
  // carry: 1000 reads "1.00m" at step 5 and "1.0m" at step 10. Inches keep their unit, as 600
  // shows.
  struct Label {
    float Value, Step;
    bool Inch;
    const char* Text;
  };
  const Label labels[] = {
      {600, 0.5f, false, "0.600m"}, {100, 10, false, "100mm"},     {-50, 5, false, "-50mm"},
      {1000, 10, false, "1.0m"},    {5000, 100, false, "5m"},      {0.1f, 0.01f, false, "0.1mm"},
      {1000, 5, false, "1.00m"},    {0.02f, 0.001f, false, "0.02mm"}, {600, 0.5f, true, "600in"},
  };
  for (const Label& l : labels)
    EXPECT_EQ(TKorvaneModule_Laminor::GridLabel(l.Value, l.Step, l.Inch, l.Inch ? "in" : "mm"),
              l.Text);
}

// With no slices the platform takes the place of the bounding box: 980 / 200 = 4.9 against 780 /
// 100 = 7.8 gives 4.9.
TEST_F(LaminorModule, ZoomToSlicesFallsBackToThePlatform) {
  Tree().PlatformX = 200;
  Tree().PlatformY = 100;
  Module->ZoomToSlices(false);
  EXPECT_FLOAT_EQ(Entry()->Scale, std::min(980.0f / 200, 780.0f / 100));
  AddSquare({0}, 10, 10, 10);
  // The two squares together span x 10 to 70 and y 10 to 50, so they are 60 by 40. The selected
  // one alone is 40 by 40, which makes the height the limit at 780 / 40 = 19.5.
  TQGS_SliceTreeSlice* other = AddSquare({0}, 30, 10, 40);
  other->Selected = true;
  Module->ZoomToSlices(true);
  EXPECT_FLOAT_EQ(Entry()->Scale, std::min(980.0f / 40, 780.0f / 40));
  Module->ZoomToSlices(false);
  EXPECT_FLOAT_EQ(Entry()->Scale, std::min(980.0f / 60, 780.0f / 40));
}

// Goes through the three drags that start on the selection box. The place of the press decides
// which one runs, the moves only change the drag position, and the release writes it into the
// selected slices. The slice position is reset between the parts so that the box is 0 to 10 again.
TEST_F(LaminorModule, DraggingRotatesMovesAndScales) {
  TQGS_SliceTreeSlice* slice = AddSquare({0}, 0, 0, 10);
  slice->Selected = true;
  Entry()->Scale = 10;
  Entry()->MoveX = 10;
  Entry()->MoveY = 10;
  // Turns slice coordinates into pixels, which are whole numbers. With scale 10 one pixel is 0.1
  // units.
  const auto pixel = [this](float x, float y) { return Module->SliceToScreen(x, y); };
  // A corner: rotation about the box centre (5, 5); the pointer turns by 50 degrees.
  TIntPoint2D down = pixel(10, 10);
  // The press on a corner reports false, although a rotation has begun; the press on a side handle
  // further down reports true. Use the drag kind, not the result, to see whether a drag is active.
  EXPECT_FALSE(Module->MouseDown(nullptr, mbLeft, 0, down.x, down.y));
  EXPECT_EQ(Module->GetDragKind(), TKorvaneModule_Laminor::dkRotate);
  // Seen from the centre (5, 5) the corner (10, 10) lies at 45 degrees and 5 * sqrt(2) = 7.07
  // units away. The target is on the same circle at 95 degrees.
  const double start = M_PI / 4, turned = start + 50 * M_PI / 180;
  const float r = 5 * std::sqrt(2.0f);
  const TIntPoint2D to = pixel(5 + r * static_cast<float>(std::cos(turned)),
                               5 + r * static_cast<float>(std::sin(turned)));
  Module->MouseMove(nullptr, 0, to.x, to.y);
  // The tolerance is wide because the target is rounded to a pixel. At a radius of about 71
  // pixels, one pixel is 0.014 radians.
  EXPECT_NEAR(DragAngle(), 50 * M_PI / 180, 0.02);
  // Each move works out the angle from the start of the drag again, so changing the modifier key
  // alone gives another snapped angle: 45 degrees with Shift, exactly 50 with Ctrl.
  Module->MouseMove(nullptr, ssShift, to.x, to.y);
  EXPECT_NEAR(DragAngle(), M_PI / 4, 1e-4);
  Module->MouseMove(nullptr, ssCtrl, to.x, to.y);
  EXPECT_NEAR(DragAngle(), 50 * M_PI / 180, 1e-4);
  // The release evaluates the modifier keys too. Ctrl is passed again so that the applied turn is
  // the snapped 50 degrees and the check below can use a tight tolerance.
  Module->MouseUp(nullptr, mbLeft, ssCtrl, to.x, to.y);
  EXPECT_EQ(Module->GetDragKind(), TKorvaneModule_Laminor::dkNone);
  EXPECT_NEAR(DragAngle(), 0, 1e-6);  // reset at release
  // The release applied the turn to the selected slice.
  float x = 10, y = 5;
  slice->GetPosition().TransformXY(x, y);
  // The point (10, 5) is 5 to the right of the centre, so after the turn its x is 5 + 5 * cos(50
  // degrees), about 8.21.
  EXPECT_NEAR(x, 5 + 5 * std::cos(50 * M_PI / 180), 1e-3);
  slice->GetPosition().Reset();

  // Side handle 4 (maximum x) dragged 5 to the right on the 10-wide box: 1.5, left side fixed.
  down = pixel(10, 5);
  EXPECT_TRUE(Module->MouseDown(nullptr, mbLeft, 0, down.x, down.y));
  EXPECT_EQ(Module->GetDragKind(), TKorvaneModule_Laminor::dkScale);
  EXPECT_EQ(Module->GetScaleHandle(), 4);
  const TIntPoint2D right = pixel(15, 5);
  Module->MouseMove(nullptr, 0, right.x, right.y);
  // Two probe points on the left and right side show the factor and the fixed point together: 0
  // stays at 0, and 10 goes to 15.
  float x0 = 0, y0 = 5, x1 = 10, y1 = 5;
  Module->GetDragPosition().TransformXY(x0, y0);
  Module->GetDragPosition().TransformXY(x1, y1);
  EXPECT_NEAR(x0, 0, 1e-4);
  EXPECT_NEAR(x1, 15, 1e-4);
  // With Ctrl both sides move: 2 about the centre.
  Module->MouseMove(nullptr, ssCtrl, right.x, right.y);
  // TransformXY overwrites its arguments, so the x values are set back before the next probe. The
  // factor of 2 is measured from the start of the drag and is not multiplied onto the earlier 1.5.
  x0 = 0, x1 = 10;
  Module->GetDragPosition().TransformXY(x0, y0);
  Module->GetDragPosition().TransformXY(x1, y1);
  EXPECT_NEAR(x0, -5, 1e-4);
  EXPECT_NEAR(x1, 15, 1e-4);
  Module->MouseUp(nullptr, mbLeft, 0, right.x, right.y);
  slice->GetPosition().Reset();

  // Inside the box: a move, applied at release.
  down = pixel(5, 5);
  Module->MouseDown(nullptr, mbLeft, 0, down.x, down.y);
  EXPECT_EQ(Module->GetDragKind(), TKorvaneModule_Laminor::dkMove);
  // From (5, 5) to (8, 1) is a shift of 3 and -4, which is where the slice's origin is expected
  // after the release.
  const TIntPoint2D moved = pixel(8, 1);
  Module->MouseMove(nullptr, 0, moved.x, moved.y);
  Module->MouseUp(nullptr, mbLeft, 0, moved.x, moved.y);
  x = 0, y = 0;
  slice->GetPosition().TransformXY(x, y);
  EXPECT_NEAR(x, 3, 1e-4);
  EXPECT_NEAR(y, -4, 1e-4);
  EXPECT_TRUE(Module->GetLayerDirty());
}

// Moves the pointer with no button held, so this is hovering and starts no drag. The selection box
// must exist for the handles to be found, hence the selected slice.
TEST_F(LaminorModule, CursorsOverTheSelectionBox) {
  AddSquare({0}, 0, 0, 10)->Selected = true;
  Entry()->Scale = 10;
  Entry()->MoveX = 10;
  Entry()->MoveY = 10;
  std::vector<int16_t> cursors;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleCursorEvent>("setcursor", [&](int16_t c) { cursors.push_back(c); }),
      "test");
  // The points are, in order, the inside, a corner, the left side, the top side, the bottom side
  // with Ctrl, and a place well outside. The same regions decide which drag a press would start.
  struct Case {
    float X, Y;
    TShiftState Shift;
    int16_t Cursor;
  };
  const Case cases[] = {{5, 5, 0, 6},    {0, 0, 0, 7},    {0, 5, 0, -9}, {5, 10, 0, -7},
                        {5, 0, ssCtrl, -3}, {30, 30, 0, 0}};
  for (const Case& c : cases) {
    const TIntPoint2D p = Module->SliceToScreen(c.X, c.Y);
    Module->MouseMove(nullptr, c.Shift, p.x, p.y);
    EXPECT_EQ(Module->GetCursorID(), c.Cursor) << c.X << "," << c.Y;
  }
  // The event carries the same numbers that GetCursorID returns, in the order of the moves.
  EXPECT_EQ(cursors, (std::vector<int16_t>{6, 7, -9, -7, -3, 0}));
}

// Presses outside the selection box open a rectangle, and the release decides whether it was a
// click or a rectangle. The result is written to the tree section, which is why one is bound.
TEST_F(LaminorModule, SelectingByClickAndRectangle) {
  TQGS_SliceTreeSlice* a = AddSquare({0}, 0, 0, 10);
  TQGS_SliceTreeSlice* b = AddSquare({0}, 20, 0, 10);
  Entry()->Scale = 10;
  Entry()->MoveX = 10;
  Entry()->MoveY = 10;
  Module->ShowCurrentLayer();
  TRecordingSection section;
  Entry()->SetTreeEntry(&section);
  // A click next to a's outline.
  TIntPoint2D p = Module->SliceToScreen(0.2f, 5);
  Module->MouseDown(nullptr, mbLeft, 0, p.x, p.y);
  EXPECT_EQ(Module->GetDragKind(), TKorvaneModule_Laminor::dkRectangle);
  // The pointer may slip a little between press and release: 2 pixels, here 0.2 units, still count
  // as a click. The threshold itself is checked in ClicksAndRectanglesAtTheThreshold.
  Module->MouseUp(nullptr, mbLeft, 0, p.x + 2, p.y + 2);
  EXPECT_TRUE(a->Selected);
  EXPECT_FALSE(b->Selected);
  EXPECT_EQ(section.Calls.back(), "Write");
  // Zoomed in, a rectangle of 150 by 150 pixels (15 units) around b selects by box, not as a
  // click, and makes b the current item.
  Entry()->Scale = 10;
  // The rectangle runs from (18, -2) to (32, 12) and encloses b, which covers 20 to 30 by 0 to 10.
  // Slice a is outside and loses its selection, so a rectangle without modifier keys replaces the
  // earlier choice.
  const TIntPoint2D from = Module->SliceToScreen(18, -2), to = Module->SliceToScreen(32, 12);
  Module->MouseDown(nullptr, mbLeft, 0, from.x, from.y);
  Module->MouseUp(nullptr, mbLeft, 0, to.x, to.y);
  EXPECT_FALSE(a->Selected);
  EXPECT_TRUE(b->Selected);
  EXPECT_EQ(Entry()->CurrentItemID, b->GetID());
  // At a scale of 100 pixels a unit, a rectangle of 4 by 4 units is 400 pixels wide: a
  // rectangle, which holds no slice here.
  Entry()->Scale = 100;
  // In slice units this is x 10 to 14 and y 0 to 4, the gap between the squares. Catching nothing
  // clears the selection.
  const TIntPoint2D c0 = Module->SliceToScreen(0, 0);
  Module->MouseDown(nullptr, mbLeft, 0, c0.x + 1000, c0.y);
  Module->MouseUp(nullptr, mbLeft, 0, c0.x + 1400, c0.y - 400);
  EXPECT_FALSE(a->Selected || b->Selected);
  // A right click on a slice selects it alone; Ctrl adds.
  Entry()->Scale = 10;
  b->Selected = true;
  // The point (0, 5) lies on the left edge of a. Because b was selected and a was not, the right
  // click moves the selection over to a.
  p = Module->SliceToScreen(0, 5);
  Module->MouseDown(nullptr, mbRight, 0, p.x, p.y);
  Module->MouseUp(nullptr, mbRight, 0, p.x, p.y);
  EXPECT_TRUE(a->Selected);
  EXPECT_FALSE(b->Selected);
  // The section is a local of this test and must be unbound before it goes out of scope.
  Entry()->SetTreeEntry(nullptr);
}

// Covers the drags that change the view and not the slices: the middle button, or the right one
// with Shift, pans, and the right one with Ctrl zooms.
TEST_F(LaminorModule, PanAndZoomDrags) {
  Entry()->Scale = 2;
  Entry()->MoveX = 0;
  Entry()->MoveY = 0;
  Module->MouseDown(nullptr, mbMiddle, 0, 100, 100);
  EXPECT_EQ(Module->GetDragKind(), TKorvaneModule_Laminor::dkPan);
  // Panning means that the slice point under the pointer stays under it. The same point must come
  // back from the new pixel, whatever the scale.
  const TVector3f before = Module->ScreenToSlice(100, 100);
  Module->MouseMove(nullptr, 0, 140, 80);
  const TVector3f after = Module->ScreenToSlice(140, 80);
  EXPECT_NEAR(after.x, before.x, 1e-4);
  EXPECT_NEAR(after.y, before.y, 1e-4);
  Module->MouseUp(nullptr, mbMiddle, 0, 140, 80);
  Module->MouseDown(nullptr, mbRight, ssShift, 10, 10);
  EXPECT_EQ(Module->GetDragKind(), TKorvaneModule_Laminor::dkPan);
  Module->MouseUp(nullptr, mbRight, 0, 300, 10);
  Module->MouseDown(nullptr, mbRight, ssCtrl, 10, 10);
  EXPECT_EQ(Module->GetDragKind(), TKorvaneModule_Laminor::dkZoom);
  Module->MouseMove(nullptr, ssCtrl, 10, 90);  // 80 of 800 pixels down: × (1 − 0.3)
  // Moving down weighs the share of the view height three times: 2 * (1 - 3 * 80 / 800) = 1.4.
  // Moving up weighs it twice, as DragDetails checks.
  EXPECT_FLOAT_EQ(Entry()->Scale, 1.4f);
  Module->MouseMove(nullptr, 0, 10, 10);  // Ctrl released: nothing
  EXPECT_FLOAT_EQ(Entry()->Scale, 1.4f);
  Module->MouseUp(nullptr, mbRight, 0, 10, 10);
}

// The zoom mode is meant for a single rectangle: the release zooms and returns to the select mode
// with its cursor. Starting with SelectModeClick makes the first mode certain.
TEST_F(LaminorModule, ZoomModeTurnsTheNextRectangleIntoAZoom) {
  Module->SelectModeClick();
  Module->ZoomModeClick();
  EXPECT_EQ(Module->GetMode(), TKorvaneModule_Laminor::mdZoom);
  EXPECT_EQ(Module->GetCursorID(), 5);
  Entry()->Scale = 1;
  Entry()->MoveX = 0;
  Entry()->MoveY = 0;
  // With scale 1 and no move, pixel (0, 800) is the slice origin because screen y counts
  // downwards. The rectangle is thus the 100 by 50 box of ZoomAndGrid and gives the same 9.8.
  Module->MouseDown(nullptr, mbLeft, 0, 0, 800);
  Module->MouseUp(nullptr, mbLeft, 0, 100, 750);  // (0, 0) to (100, 50)
  EXPECT_FLOAT_EQ(Entry()->Scale, 9.8f);
  EXPECT_EQ(Module->GetMode(), TKorvaneModule_Laminor::mdSelect);
  EXPECT_EQ(Module->GetCursorID(), 0);
}

TEST_F(LaminorModule, StatusTexts) {
  Entry()->Scale = 2;
  Entry()->MoveX = 0;
  Entry()->MoveY = 0;
  Entry()->CurrentZ = 1.25f;
  // Pixel (100, 700) at scale 2 is x 100 / 2 = 50 and y (800 - 700) / 2 = 50. The status text uses
  // the last pointer position, so the move has to come first.
  Module->MouseMove(nullptr, 0, 100, 700);
  std::string first, second;
  Module->GetStatusTexts(first, second);
  const std::string mm = GetLengthUnitName();
  EXPECT_EQ(first, "X:=50.000 " + mm + ", Y:=50.000 " + mm);
  EXPECT_EQ(second, "Z:=1.250 " + mm);
  // In zoom mode the second text shows the scale in place of the height.
  Module->ZoomModeClick();
  Module->GetStatusTexts(first, second);
  EXPECT_EQ(second, "Scale:=2.000");
}

TEST_F(LaminorModule, KeysAndFocus) {
  // Key 18 is swallowed by setting the variable to 0, while the return value stays false. Key 17
  // passes through unchanged, so callers have to look at the variable.
  uint16_t key = 18;
  EXPECT_FALSE(Module->KeyUp(key, 0));
  EXPECT_EQ(key, 0);
  key = 17;
  Module->KeyUp(key, 0);
  EXPECT_EQ(key, 17);
  // Widgets that handle typing or values themselves keep the Delete key: the text editors, the
  // scroll bar and the spin box. A tree, a button or no focus at all lets the workbench use it.
  QLineEdit edit;
  QTextEdit memo;
  QPlainTextEdit plain;
  QScrollBar bar;
  QSpinBox upDown;
  QTreeView tree;
  QPushButton button;
  EXPECT_FALSE(TKorvaneModule_Laminor::DeleteKeyAppliesTo(&edit));
  EXPECT_FALSE(TKorvaneModule_Laminor::DeleteKeyAppliesTo(&memo));
  EXPECT_FALSE(TKorvaneModule_Laminor::DeleteKeyAppliesTo(&plain));
  EXPECT_FALSE(TKorvaneModule_Laminor::DeleteKeyAppliesTo(&bar));
  EXPECT_FALSE(TKorvaneModule_Laminor::DeleteKeyAppliesTo(&upDown));
  EXPECT_TRUE(TKorvaneModule_Laminor::DeleteKeyAppliesTo(&tree));
  EXPECT_TRUE(TKorvaneModule_Laminor::DeleteKeyAppliesTo(&button));
  EXPECT_TRUE(TKorvaneModule_Laminor::DeleteKeyAppliesTo(nullptr));
  // Removing asks with the count of the section's selected rows.
  TRecordingSection section;
  Entry()->SetTreeEntry(&section);
  Module->RemoveSelectedClick();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "Do you really want to remove the 2 selected elements?");
  EXPECT_EQ(section.Calls, (std::vector<std::string>{"Remove", "Rebuild"}));
  Entry()->SetTreeEntry(nullptr);
}

// A click takes the new state from the menu item, inverts it and gives it to the selected slices.
// The states of the slices themselves are not looked at.
TEST_F(LaminorModule, DisplayTogglesInvertTheItemForTheSelectedSlicesOnly) {
  TQGS_SliceTreeSlice* a = AddSquare({0}, 0, 0, 10);
  TQGS_SliceTreeSlice* b = AddSquare({0}, 20, 0, 10);
  TQGS_SliceTreeSlice* c = AddSquare({0}, 40, 0, 10);
  TWorkAroundMenuItem item(nullptr);
  item.setCheckable(true);
  item.setChecked(true);
  // Nothing selected: nothing happens.
  Module->ShowOutboxClick(&item);
  EXPECT_TRUE(item.isChecked());
  // The two slices start out different, a with its box shown and b without. Both end up hidden,
  // because the item was ticked; toggling each slice for itself would have turned b on.
  a->Selected = b->Selected = true;
  b->ShowOutbox = false;
  Module->ShowOutboxClick(&item);
  EXPECT_FALSE(item.isChecked());
  EXPECT_FALSE(a->ShowOutbox);
  EXPECT_FALSE(b->ShowOutbox);
  EXPECT_TRUE(c->ShowOutbox);
  // Filling is computed when a layer loads: the layer is loaded again.
  Module->SetLayerDirty(false);
  Module->ShowFillingClick(&item);
  // The first click left the item unticked, so this second one ticks it again and switches filling
  // on.
  EXPECT_TRUE(a->ShowFilling);
  EXPECT_FALSE(c->ShowFilling);
  EXPECT_TRUE(Module->GetLayerDirty());
  // The flag is cleared before each click so that a set flag can be traced to that click.
  // Directions are drawn from what is already loaded and need no reload.
  Module->SetLayerDirty(false);
  Module->ShowDirectionsClick(&item);
  EXPECT_FALSE(Module->GetLayerDirty());
  // Without a menu item as sender nothing changes.
  Module->ShowVerticesClick(nullptr);
  EXPECT_FALSE(a->ShowVertices);
}

// Asks the other parts for the project name through one event and proposes one through another, so
// the two callbacks together play the main program.
TEST_F(LaminorModule, OpeningFilesSuggestsAProjectNameOnlyWhenThereIsNone) {
  TScratchFolder folder;
  const std::string usf = folder.File("gear wheel.v2.usf");
  {
    // Writes a real file with one layer at height 0.25. The inner block ends the exporter before
    // the file is opened for reading.
    TQGS_SliceExporter_USF exporter(usf, 1, 0.001f);
    TQGS_Slice slice;
    slicetest::AddContour(slice, {{0, 0}, {4, 0}, {4, 4}, {0, 0}});
    exporter.SetLayerZ(0.25f);
    exporter.WriteSlice(slice);
    exporter.Finish(nullptr);
  }
  // Empty as long as the project has no name; the callback below hands it out.
  std::string suggested;
  std::vector<std::string> set;
  int captions = 0;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleGetTextEvent>("korvane_getsuggestedprojectname",
                                            [&](std::string& text) { text = suggested; }),
      "test");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>("korvane_setsuggestedprojectname",
                                                [&](const std::string& text) { set.push_back(text); }),
      "test");
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("updatecaption", [&] { ++captions; }), "test");
  // The dialog callback fills in a file even when it reports a cancel. The result alone must
  // decide, and with false no slice is added and no caption is refreshed.
  bool confirm = false;
  Module->Dialogs.OpenFiles = [&](std::vector<std::string>& files) {
    files = {usf};
    return confirm;
  };
  Module->OpenSliceFileClick();
  EXPECT_EQ(Tree().GetSliceCount(), 0);
  EXPECT_EQ(captions, 0);
  confirm = true;
  Module->OpenSliceFileClick();
  // Only the last suffix is replaced, so "gear wheel.v2.usf" keeps its ".v2".
  EXPECT_EQ(set, (std::vector<std::string>{"gear wheel.v2.morlproject"}));
  EXPECT_EQ(Tree().GetSliceCount(), 1);
  EXPECT_EQ(captions, 1);
  suggested = "kept.morlproject";
  // With a name present nothing is proposed, but the file is still opened. Opening the same file
  // twice gives two slices.
  Module->OpenSliceFileClick();
  EXPECT_EQ(set.size(), 1u);
  EXPECT_EQ(Tree().GetSliceCount(), 2);
}

// Feeds four files through one import: two that cannot be read, one that does not exist and is of
// another type, and one good file at the end. The good one must still arrive.
TEST_F(LaminorModule, ImportBySuffix) {
  TScratchFolder folder;
  const std::string usf = folder.File("part.usf");
  {
    TQGS_SliceExporter_USF exporter(usf, 1, 0.001f);
    TQGS_Slice slice;
    slicetest::AddContour(slice, {{0, 0}, {4, 0}, {4, 4}, {0, 0}});
    exporter.SetLayerZ(0.25f);
    exporter.WriteSlice(slice);
    exporter.Finish(nullptr);
  }
  const std::string mtt = folder.File("broken.mtt");
  const std::string sli = folder.File("broken.sli");
  // An SLM header without identifier: the SLM reader names what is wrong.
  std::ofstream(mtt, std::ios::binary)
      << lfrecords::WithCRC(lfrecords::R(1, lfrecords::R(3, lfrecords::V(1) + lfrecords::V(0))));
  std::ofstream(sli) << "not an SLI file";
  TFileImportList files;
  // The order in this list differs from the order of the messages: notes.txt stands second here
  // but is reported last.
  files.Add(mtt);
  files.Add(folder.File("notes.txt"));
  files.Add(sli);
  files.Add(usf);
  Module->ImportFiles(&files, false);
  // Each failing file is named with its reason; the other files go on. A file of another type
  // is named after them.
  ASSERT_EQ(Messages.size(), 3u);
  EXPECT_EQ(Messages[2],
            "Could not open the file " + folder.File("notes.txt") + ": the file does not exist");
  EXPECT_NE(Messages[0].find("broken.mtt"), std::string::npos);
  EXPECT_NE(Messages[0].find("SLM Read error: Invalid file header"), std::string::npos)
      << Messages[0];
  EXPECT_NE(Messages[1].find("broken.sli"), std::string::npos);
  // Done marks the entries that were taken in, so the caller can tell from the list which ones
  // remain.
  EXPECT_FALSE(files.GetEntry(0)->Done);
  EXPECT_FALSE(files.GetEntry(1)->Done);
  EXPECT_FALSE(files.GetEntry(2)->Done);
  EXPECT_TRUE(files.GetEntry(3)->Done);
  ASSERT_EQ(Tree().GetSliceCount(), 1);
  EXPECT_EQ(Tree().GetRootGroup().GetSlice(0)->Name, "part.usf");
  // The import also moves the view to the height of the new layer, the 0.25 written above.
  EXPECT_FLOAT_EQ(Entry()->CurrentZ, 0.25f);
  // Zoomed onto the slices.
  EXPECT_FLOAT_EQ(Entry()->Scale, std::min(980.0f / 4, 780.0f / 4));
  // New files go into the group that holds the selection.
  TQGS_SliceTreeGroup* group = Tree().GetRootGroup().AddGroup("g");
  Tree().GetRootGroup().GetSlice(0)->MoveToGroup(*group);
  // The selected slice inside the subgroup determines the target. The second import therefore
  // raises the count of that group from 1 to 2.
  group->GetSlice(0)->Selected = true;
  TFileImportList again;
  again.Add(usf);
  Module->ImportFiles(&again, false);
  EXPECT_EQ(group->GetSliceCount(), 2);
}

// Draws without a graphics context: TFakeGL records each call as text, and the test searches the
// record. It has to exist before Render runs.
TEST_F(LaminorModule, RenderDrawsTheLayerOnTheBackground) {
  AddSquare({0, 1}, 0, 0, 10)->Selected = true;
  Module->SetCurrentZ(1);
  TFakeGL gl;
  Module->Render();
  // Cleared in the slice background colour (white by default), then white again.
  EXPECT_TRUE(gl.Called("glClearColor(1, 1, 1, 1)"));
  // Rendering is one of the places that load an outdated layer, so the flag is clear afterwards
  // and the drawing holds layer 1.
  EXPECT_FALSE(Module->GetLayerDirty());
  // The square's four segments, its outbox and the selection box's handles.
  EXPECT_TRUE(gl.Called("glDrawArrays(1, 0, 8)"));
  EXPECT_FALSE(gl.CallsStartingWith("glLineStipple").empty());
  EXPECT_TRUE(gl.Called("glLineWidth(3)"));
  // Equal numbers of pushes and pops mean that the matrix stack is left as it was found. A
  // difference would shift what is drawn next.
  EXPECT_EQ(gl.CallsStartingWith("glPushMatrix").size(), gl.CallsStartingWith("glPopMatrix").size());
  EXPECT_EQ(Tree().GetRootGroup().GetSlice(0)->GetDrawing().GetLayerID(), 1);
}

// Checks the grid by counting vertices and colours. At scale 1 with a move of (50, 20), the 1000
// by 800 view starts at x -50 and y -20.
TEST_F(LaminorModule, GridOfTheView) {
  Entry()->Scale = 1;
  Entry()->MoveX = 50;
  Entry()->MoveY = 20;
  TFakeGL gl;
  Module->DrawGrid();
  // The view spans x -50 .. 950 and y -20 .. 780: the platform (100 × 100 here), the axes over
  // the whole view, then lines every 10 mm, stronger every 50 and every 100 mm.
  const auto vertices = gl.CallsStartingWith("glVertex3f");
  // Guards the range below, which takes the first eight entries.
  ASSERT_GE(vertices.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(vertices.begin(), vertices.begin() + 8),
            (std::vector<std::string>{"glVertex3f(0, 0, 0)", "glVertex3f(100, 0, 0)",
                                      "glVertex3f(100, 100, 0)", "glVertex3f(0, 100, 0)",
                                      "glVertex3f(-50, 0, 0)", "glVertex3f(950, 0, 0)",
                                      "glVertex3f(0, -20, 0)", "glVertex3f(0, 780, 0)"}));
  // i from -5 to 95 and j from -2 to 78, without the axes: 100 + 80 lines.
  EXPECT_EQ(vertices.size(), 8u + 2 * (100 + 80));
  // 180 of the colour calls match the 100 + 80 grid lines, one colour for each line.
  EXPECT_EQ(gl.CallsOf({"glColor4f"}).size(), 2u + 180u + 1u);
  int strong = 0, middle = 0;
  // Adding the result of a comparison counts the matches. A line at a multiple of 100 mm has the
  // strong colour only and is not counted among those every 50 mm.
  for (const std::string& call : gl.CallsOf({"glColor4f"})) {
    strong += call == "glColor4f(0.5, 0.5, 0.5, 0.6)";
    middle += call == "glColor4f(0.5, 0.5, 0.5, 0.4)";
  }
  EXPECT_EQ(strong, 9 + 7);    // 10 .. 90 and 10 .. 70
  EXPECT_EQ(middle, 11 + 8);   // -5 .. 95 and 5 .. 75
  EXPECT_EQ(gl.CallsOf({"glColor4f"}).back(), "glColor4f(0.3, 0.3, 0.3, 0.3)");
  // The platform outline (450 × 420 by default setting, 100 × 100 here) at a height inside it.
  EXPECT_EQ(gl.CallsOf({"glBegin"}).front(), "glBegin(" + std::to_string(GL_LINE_LOOP) + ")");
  gl.Calls.clear();
  // A height of 101 is above the platform's space, so the closed outline is no longer the first
  // thing drawn.
  Entry()->CurrentZ = 101;
  Module->DrawGrid();
  EXPECT_NE(gl.CallsOf({"glBegin"}).front(), "glBegin(" + std::to_string(GL_LINE_LOOP) + ")");
  // The mapping of the drawing pass: y up, scaled, moved.
  gl.Calls.clear();
  // The move of (50, 20) stays in slice units when the scale changes, so the translation below is
  // still 50 and 20.
  Entry()->Scale = 2;
  Module->Render();
  EXPECT_TRUE(gl.Called("glTranslatef(0, 800, 0)"));
  EXPECT_TRUE(gl.Called("glScalef(1, -1, 1)"));
  EXPECT_TRUE(gl.Called("glScalef(2, 2, 1)"));
  EXPECT_TRUE(gl.Called("glTranslatef(50, 20, 0)"));
}

TEST_F(LaminorModule, EventsAndOffsets) {
  std::vector<std::string> fired;
  for (const char* name : {"dorender", "updatestatusbar", "forcerender"})
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleSimpleEvent>(name, [&fired, name] { fired.push_back(name); }),
        "test");
  TOutboxRecord box{};
  box.Maximum = {100, 50, 0, 0};
  Module->ZoomToBox(box);
  // Zooming asks for a repaint that may wait. Neither the status bar nor a forced repaint is
  // involved.
  EXPECT_EQ(fired, std::vector<std::string>{"dorender"});
  // Zoom all ignores the selection.
  AddSquare({0}, 0, 0, 10)->Selected = true;
  AddSquare({0}, 40, 0, 10);
  // Both squares span x 0 to 50 and y 0 to 10, so the width limits the scale to 980 / 50 = 19.6.
  // The marked one alone is 10 by 10 and gives 78.
  Module->ZoomAllClick();
  EXPECT_FLOAT_EQ(Entry()->Scale, std::min(980.0f / 50, 780.0f / 10));
  Module->ZoomMarkedClick();
  EXPECT_FLOAT_EQ(Entry()->Scale, std::min(980.0f / 10, 780.0f / 10));
  // Ctrl makes the wheel ten times finer.
  Entry()->Scale = 1;
  bool handled = false;
  Module->MouseWheel(nullptr, ssCtrl, 120, {}, handled);
  // One notch is 4 percent, and a tenth of it is 0.4 percent.
  EXPECT_FLOAT_EQ(Entry()->Scale, 1.004f);
  // Pixel positions arrive relative to the control: the view port's corner is taken off.
  Module->GetViewPort()->SetPosition(30, 40);
  Entry()->Scale = 1;
  Entry()->MoveX = 0;
  Entry()->MoveY = 0;
  // With the view port at (30, 40) the press is at (100, 200) inside the view. Moving by 10 pixels
  // right and down changes MoveX by 10 and MoveY by -10, as slice y points up.
  Module->MouseDown(nullptr, mbMiddle, 0, 130, 240);
  EXPECT_TRUE(Module->MouseMove(nullptr, 0, 140, 250));
  EXPECT_FLOAT_EQ(Entry()->MoveX, 10);
  EXPECT_FLOAT_EQ(Entry()->MoveY, -10);
  Module->MouseUp(nullptr, mbMiddle, 0, 140, 250);
  std::string first, second;
  Module->GetStatusTexts(first, second);
  const std::string mm = GetLengthUnitName();
  // The last position, (110, 210) in the view: x 110 - 10, y (800 - 210) + 10.
  EXPECT_EQ(first, "X:=100.000 " + mm + ", Y:=600.000 " + mm);
}

// The named events an action fires, in order, of those the workbench's parts listen to.
class EventLog {
public:
  // Listens from its construction on, so creating it after SetUp keeps the events of the module's
  // own start out of the log. The handlers point to this object.
  EventLog() {
    for (const char* name :
         {"dorender", "forcerender", "updatestatusbar", "laminor_updatescrollbar",
          "laminor_adjustcurrentlayerscrollbar", "laminor_updatecurrentslice",
          "laminor_disablesliceanimtimer", "laminor_setfocustoscrollbar", "showcurrentframe"})
      ModuleEventHandler().RegisterEvent(
          std::make_unique<TModuleSimpleEvent>(name, [this, name] { Names.push_back(name); }),
          "test");
  }
  // Hands out the names and empties the log in one go. Each comparison therefore covers just what
  // happened since the previous call.
  std::vector<std::string> Take() { return std::exchange(Names, {}); }

private:
  std::vector<std::string> Names;
};

// Pins down the events and their order for each action. Changing the sequence of calls inside a
// command shows up here even when the end result is the same.
TEST_F(LaminorModule, WhatEachActionTellsTheOtherParts) {
  EventLog log;
  TQGS_SliceTreeSlice* slice = AddSquare({0, 1, 2}, 0, 0, 10);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "laminor_updatescrollbar", "laminor_adjustcurrentlayerscrollbar",
                            "laminor_updatecurrentslice", "laminor_setfocustoscrollbar",
                            "laminor_disablesliceanimtimer", "dorender"}));
  Module->StepLayer(1, false);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"dorender", "laminor_adjustcurrentlayerscrollbar",
                                                  "updatestatusbar"}));
  // A forced step fires "forcerender" where an ordinary one fires "dorender", and the layer is
  // loaded by the time it returns.
  Module->StepLayer(1, true);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"forcerender",
                                                  "laminor_adjustcurrentlayerscrollbar",
                                                  "updatestatusbar"}));
  EXPECT_EQ(slice->GetDrawing().GetLayerID(), 2);
  Module->StepLayer(1, true);  // at the top: nothing
  EXPECT_TRUE(log.Take().empty());
  // Fires nearly the same names as adding a slice, but in another order and without moving the
  // focus to the scroll bar.
  Module->RebuildLayerMap();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "laminor_disablesliceanimtimer", "laminor_updatescrollbar",
                            "laminor_adjustcurrentlayerscrollbar", "laminor_updatecurrentslice",
                            "dorender"}));
  Module->SetCurrentSlice(slice->GetID());
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"laminor_updatecurrentslice", "dorender"}));
  // Choosing the current slice again is recognised and fires nothing, which keeps selection
  // updates from echoing between the parts.
  Module->SetCurrentSlice(slice->GetID());
  EXPECT_TRUE(log.Take().empty());
  // Without a bound section nothing is rebuilt or focused, and nothing breaks.
  Entry()->ReleaseTreeEntry();
  Module->RebuildSectionAndLayers();
  // Passes without effect, as does the import below, which gets a null list.
  Module->FocusSliceEntry(slice->GetID());
  Module->ImportFiles(nullptr, true);
  EXPECT_TRUE(log.Take().empty());
  TRecordingSection section;
  Entry()->SetTreeEntry(&section);
  Module->RebuildSectionAndLayers();
  Module->FocusSliceEntry(slice->GetID());
  // Focusing a slice goes through SelectSlice and then reads the selection back. The section's own
  // FocusSlice is not called.
  EXPECT_EQ(section.Calls, (std::vector<std::string>{"Rebuild", "SelectSlice", "Read"}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "laminor_updatescrollbar", "laminor_updatecurrentslice",
                            "laminor_updatescrollbar", "laminor_disablesliceanimtimer"}));
  Entry()->SetTreeEntry(nullptr);
  // Activation starts the pointer at the view's centre and shows the frame.
  Entry()->Scale = 1;
  Entry()->MoveX = 0;
  Entry()->MoveY = 0;
  Module->Activate();
  std::string first, second;
  // At scale 1 and no move the centre pixel (500, 400) of the 1000 by 800 view is also the slice
  // point (500, 400).
  Module->GetStatusTexts(first, second);
  const std::string mm = GetLengthUnitName();
  EXPECT_EQ(first, "X:=500.000 " + mm + ", Y:=400.000 " + mm);
  const std::vector<std::string> activated = log.Take();
  // Only the first two names are fixed here; what activation fires after them is left open.
  EXPECT_EQ(std::vector<std::string>(activated.begin(), activated.begin() + 2),
            (std::vector<std::string>{"showcurrentframe", "laminor_disablesliceanimtimer"}));
}

TEST_F(LaminorModule, TheDeleteKeyRemovesTheSelectedRows) {
  RegisterShortcutDefaults(ConfigHandler());
  TRecordingSection section;
  Entry()->SetTreeEntry(&section);
  // The key comes from the registered shortcuts and is not written into the test, so another
  // default key would not break it.
  const TKeyboardShortCutEntry shortcut =
      TKeyboardShortCutHandler::GetInstance().GetEntry(ksDeleteSlice);
  ASSERT_NE(shortcut.Key, 0);
  // Translates the stored modifier mode into the shift state a key press would carry. A mode not
  // listed means no modifier.
  const TShiftState shift = shortcut.Mode == ShortcutModeShift          ? ssShift
                            : shortcut.Mode == ShortcutModeControl      ? ssCtrl
                            : shortcut.Mode == ShortcutModeAlt          ? ssAlt
                            : shortcut.Mode == ShortcutModeControlShift ? ssCtrl | ssShift
                                                                        : 0;
  auto key = static_cast<uint16_t>(shortcut.Key);
  Module->KeyDown(key, shift);
  // Setting the key to 0 tells the caller that it was used. The message callback has confirmed the
  // question in between.
  EXPECT_EQ(key, 0);
  EXPECT_EQ(section.Calls, (std::vector<std::string>{"Remove", "Rebuild"}));
  // While an edit box has the keyboard, the key is the box's.
  QLineEdit edit;
  // The workbench asks for the focused widget through this event. Without a handler, as in the
  // first half, there is no edit box to give way to.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleControlEvent>("getactivecontrol", [&edit] { return &edit; }), "test");
  // The first press set the variable to 0, so the key is put back before it is sent again.
  key = static_cast<uint16_t>(shortcut.Key);
  Module->KeyDown(key, shift);
  EXPECT_EQ(key, shortcut.Key);
  EXPECT_EQ(section.Calls.size(), 2u);
  Entry()->SetTreeEntry(nullptr);
}

// Adds the cases that DraggingRotatesMovesAndScales leaves out: angles that have to be rounded, a
// handle in y, the return values of moves, the rubber band and the upward zoom.
TEST_F(LaminorModule, DragDetails) {
  TQGS_SliceTreeSlice* slice = AddSquare({0}, 0, 0, 10);
  slice->Selected = true;
  Entry()->Scale = 10;
  Entry()->MoveX = 10;
  Entry()->MoveY = 10;
  const auto pixel = [this](float x, float y) { return Module->SliceToScreen(x, y); };
  // A turn of 47 degrees snaps to 50 with Ctrl and to 45 with Shift.
  TIntPoint2D down = pixel(10, 10);
  Module->MouseDown(nullptr, mbLeft, 0, down.x, down.y);
  const double turned = M_PI / 4 + 47 * M_PI / 180;
  const float r = 5 * std::sqrt(2.0f);
  const TIntPoint2D to = pixel(5 + r * static_cast<float>(std::cos(turned)),
                               5 + r * static_cast<float>(std::sin(turned)));
  EXPECT_TRUE(Module->MouseMove(nullptr, ssCtrl, to.x, to.y));
  EXPECT_NEAR(DragAngle(), 50 * M_PI / 180, 1e-4);
  Module->MouseMove(nullptr, ssShift, to.x, to.y);
  EXPECT_NEAR(DragAngle(), 45 * M_PI / 180, 1e-4);
  Module->MouseUp(nullptr, mbLeft, ssShift, to.x, to.y);
  slice->GetPosition().Reset();
  // Side handle 2 (minimum y) dragged 5 down: 1.5 with the top fixed; z is never scaled.
  down = pixel(5, 0);
  Module->MouseDown(nullptr, mbLeft, 0, down.x, down.y);
  EXPECT_EQ(Module->GetScaleHandle(), 2);
  // The bottom side goes from 0 to -5, so the height grows from 10 to 15 while the top stays at
  // 10.
  const TIntPoint2D lower = pixel(5, -5);
  EXPECT_TRUE(Module->MouseMove(nullptr, 0, lower.x, lower.y));
  float x = 5, top = 10, bottom = 0;
  Module->GetDragPosition().TransformXY(x, top);
  // The first call may have changed x, so it is set again before the lower point is transformed.
  x = 5;
  Module->GetDragPosition().TransformXY(x, bottom);
  EXPECT_NEAR(top, 10, 1e-4);
  EXPECT_NEAR(bottom, -5, 1e-4);
  EXPECT_FLOAT_EQ(Module->GetDragPosition().TransformZ(3), 3);
  Module->MouseUp(nullptr, mbLeft, 0, lower.x, lower.y);
  slice->GetPosition().Reset();
  // A move drag is handled at every step.
  down = pixel(5, 5);
  Module->MouseDown(nullptr, mbLeft, 0, down.x, down.y);
  EXPECT_TRUE(Module->MouseMove(nullptr, 0, down.x + 3, down.y));
  // The release is at the pixel of the press, which makes the total shift zero and leaves the
  // slice at its place.
  Module->MouseUp(nullptr, mbLeft, 0, down.x, down.y);
  // The rubber band follows the pointer in control pixels.
  TRectangleSelection band;
  // Pixel (900, 20) is far from the selection box, so the press starts a rectangle. The band
  // passed in becomes visible with the press and is hidden again by the release.
  Module->MouseDown(&band, mbLeft, 0, 900, 20);
  EXPECT_TRUE(band.Visible);
  Module->MouseMove(&band, 0, 950, 60);
  EXPECT_EQ(band.Left, 900);
  EXPECT_EQ(band.Top, 20);
  EXPECT_EQ(band.Right, 950);
  EXPECT_EQ(band.Bottom, 60);
  Module->MouseUp(&band, mbLeft, 0, 950, 60);
  EXPECT_FALSE(band.Visible);
  // Zoom drag upwards: × (1 − 2 dy / h) with dy = −80 of 800.
  Entry()->Scale = 1;
  Module->MouseDown(nullptr, mbRight, ssCtrl, 10, 400);
  Module->MouseMove(nullptr, ssCtrl, 10, 320);
  EXPECT_FLOAT_EQ(Entry()->Scale, 1.2f);
  Module->MouseUp(nullptr, mbRight, 0, 10, 320);
}

// Works at scale 1, where one pixel is one slice unit, to find the limit between click and
// rectangle: 4 by 4 is a click and 5 by 5 is not.
TEST_F(LaminorModule, ClicksAndRectanglesAtTheThreshold) {
  TQGS_SliceTreeSlice* a = AddSquare({0}, 0, 0, 10);
  TQGS_SliceTreeSlice* b = AddSquare({0}, 20, 0, 10);
  Entry()->Scale = 1;
  Entry()->MoveX = 10;
  Entry()->MoveY = 10;
  Module->ShowCurrentLayer();
  // At scale 1 a rectangle of 5 × 5 pixels is 5 units a side: a rectangle, not a click, and
  // it holds no slice.
  const TIntPoint2D p = Module->SliceToScreen(1, 5);
  Module->MouseDown(nullptr, mbLeft, 0, p.x, p.y);
  Module->MouseUp(nullptr, mbLeft, 0, p.x + 5, p.y - 5);
  EXPECT_FALSE(a->Selected);
  Module->MouseDown(nullptr, mbLeft, 0, p.x, p.y);
  Module->MouseUp(nullptr, mbLeft, 0, p.x + 4, p.y - 4);
  EXPECT_TRUE(a->Selected);
  // A rectangle around both, pressed beyond the selection box's reach of 5 pixels: no single
  // slice, no current item.
  Entry()->CurrentItemID = 77;
  // Slice a is selected by now, and a press near its box would start a scale or rotation. At scale
  // 1 the start at (-8, -8) is 8 pixels away from it.
  const TIntPoint2D from = Module->SliceToScreen(-8, -8), to = Module->SliceToScreen(36, 16);
  Module->MouseDown(nullptr, mbLeft, 0, from.x, from.y);
  Module->MouseUp(nullptr, mbLeft, 0, to.x, to.y);
  EXPECT_TRUE(a->Selected && b->Selected);
  // The value 77 set before must be cleared: with two slices caught there is no single current
  // one, and a stale ID would remain.
  EXPECT_EQ(Entry()->CurrentItemID, 0);
  // A right click repaints at once before its popup.
  EventLog log;
  const TIntPoint2D onB = Module->SliceToScreen(20, 5);
  Module->MouseDown(nullptr, mbRight, 0, onB.x, onB.y);
  Module->MouseUp(nullptr, mbRight, 0, onB.x, onB.y);
  const std::vector<std::string> fired = log.Take();
  EXPECT_NE(std::find(fired.begin(), fired.end(), "forcerender"), fired.end());
  EXPECT_TRUE(b->Selected);
}

TEST_F(LaminorModule, NewProjectStartsAnEmptyTree) {
  AddSquare({0}, 0, 0, 10);
  const int32_t before = Module->GetCurrentTreeID();
  Module->NewProject();
  EXPECT_NE(Module->GetCurrentTreeID(), before);
  ASSERT_NE(Entry(), nullptr);
  EXPECT_EQ(Tree().GetSliceCount(), 0);
  // The old tree is dropped and not just left behind, since a single entry remains in the handler.
  EXPECT_EQ(SliceTreeHandler().GetCount(), 1);
}

// ---- commands -------------------------------------------------------------------------------

TEST_F(LaminorModule, RegistersItsTwentyEightEventsInTheTablesOrder) {
  // Filters by group because other parts and the tests register events with the same handler. The
  // names are compared in the order of registration.
  std::vector<std::string> names;
  TModuleEventHandler& events = ModuleEventHandler();
  for (int32_t i = 0; i < events.GetEventCount(); ++i)
    if (events.GetEvent(i)->GetGroup() == "laminor") names.push_back(events.GetEvent(i)->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "laminor_menu_openslicefile", "laminor_menu_duplicate",
                       "laminor_menu_removeemptygroups", "laminor_menu_closeselected",
                       "laminor_setslicetree", "laminor_setcurrentslice",
                       "laminor_setfocustosliceentry", "laminor_updatecurrentslice",
                       "laminor_rebuildlayermap", "laminor_updatescrollbar",
                       "laminor_setfocustoscrollbar", "laminor_adjustcurrentlayerscrollbar",
                       "laminor_updatetoolbuttonstatus", "laminor_updatemenucheckboxes",
                       "laminor_convertslicetomesh", "laminor_disablesliceanimtimer",
                       "laminor_menu_changecolor", "laminor_menu_showselected",
                       "laminor_menu_hideselected", "laminor_menu_hideunselected",
                       "laminor_resetzoom", "laminor_menu_mergeslices", "laminor_menu_doboolean",
                       "laminor_menu_cleargrouping", "laminor_menu_dointersection",
                       "laminor_menu_createskeleton", "laminor_menu_mirror",
                       "laminor_slicetoslicegroup"}));
}

// The lower left corner of the slice's box in the slice plane.
std::pair<float, float> Corner(const TQGS_SliceTreeSlice& slice) {
  // Rounds to thousandths so that positions that went through a transformation can be compared
  // exactly as pairs.
  const TOutboxRecord box = slice.GetOutbox();
  return {std::round(box.Minimum.x * 1000) / 1000, std::round(box.Minimum.y * 1000) / 1000};
}

TEST_F(LaminorModule, DuplicatesFillTheGridZOutermostSkippingTheSourceCell) {
  // A count of 4 meets grids of 2 and of 4 cells. The first has room for a single copy beside the
  // source, so the grid limits the number.
  struct Case {
    int32_t RowsX, RowsY;
    std::vector<std::pair<float, float>> Copies;
  };
  // Spacing: the 10 wide box plus the gap of 2.
  for (const Case& c : {Case{2, 1, {{12, 0}}}, Case{2, 2, {{12, 0}, {0, 12}, {12, 12}}}}) {
    // The loop reuses one tree, so slices of the previous case are cleared before the next source
    // is added.
    Tree().GetRootGroup().RemoveFocusedSlices();
    while (Tree().GetSliceCount() > 0) Tree().DeleteSlice(Tree().GetRootGroup().GetSlice(0));
    TQGS_SliceTreeSlice* source = AddSquare({0, 1}, 0, 0, 10);
    source->Selected = true;
    // Called in place of showing the dialog: it fills in the fields and returns 1 for accepted.
    // The cast to a reference throws if the command opens another dialog.
    Module->Dialogs.Run = [&](QDialog& dialog) {
      auto& form = dynamic_cast<TCopyPartsForm&>(dialog);
      form.Count = 4;
      form.Rows = {c.RowsX, c.RowsY, 1};
      form.Gaps = {2, 2, 2};
      form.Arrange = true;
      return 1;
    };
    Module->DuplicateClick();
    ASSERT_EQ(Tree().GetSliceCount(), 1 + static_cast<int32_t>(c.Copies.size())) << c.RowsY;
    for (size_t i = 0; i < c.Copies.size(); ++i) {
      // The source stays at index 0 and the copies follow in the order they were made, so copy i
      // is at i + 1.
      TQGS_SliceTreeSlice* copy = Tree().GetRootGroup().GetSlice(static_cast<int32_t>(i) + 1);
      EXPECT_EQ(Corner(*copy), c.Copies[i]) << i;
      EXPECT_TRUE(copy->Selected);
      EXPECT_EQ(copy->Color, source->Color);
    }
    EXPECT_TRUE(source->Selected);
  }
}

// Uses different sizes and gaps in x and y, so that swapping the two axes would give wrong
// positions; a square with equal gaps could not show that.
TEST_F(LaminorModule, DuplicatesOfAnOblongSliceStepByItsWidthAndDepthInEachRow) {
  // A slice 10 wide and 4 deep, gaps 2 in x and 3 in y: copies step 12 along a row and 7 from
  // row to row. A count of 1 makes no copy, 2 makes one.
  struct Case {
    int32_t Count, RowsX, RowsY;
    std::vector<std::pair<float, float>> Copies;
  };
  // The count includes the source. A count of 5 in a grid of 3 by 2 gives four copies: two finish
  // the first row and two begin the second, which stays incomplete.
  const Case cases[] = {
      {1, 2, 2, {}},
      {2, 2, 2, {{12, 0}}},
      {2, 1, 2, {{0, 7}}},
      {4, 2, 2, {{12, 0}, {0, 7}, {12, 7}}},
      {6, 2, 3, {{12, 0}, {0, 7}, {12, 7}, {0, 14}, {12, 14}}},
      {5, 3, 2, {{12, 0}, {24, 0}, {0, 7}, {12, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Count << " in " << c.RowsX << " x " << c.RowsY);
    while (Tree().GetSliceCount() > 0) Tree().DeleteSlice(Tree().GetRootGroup().GetSlice(0));
    TQGS_SliceTreeSlice* source = AddRectangle({0, 1}, 0, 0, 10, 4);
    source->Selected = true;
    Module->Dialogs.Run = [&](QDialog& dialog) {
      auto& form = dynamic_cast<TCopyPartsForm&>(dialog);
      form.Count = c.Count;
      form.Rows = {c.RowsX, c.RowsY, 1};
      form.Gaps = {2, 3, 2};
      form.Arrange = true;
      return 1;
    };
    Module->DuplicateClick();
    ASSERT_EQ(Tree().GetSliceCount(), 1 + static_cast<int32_t>(c.Copies.size()));
    for (size_t i = 0; i < c.Copies.size(); ++i)
      EXPECT_EQ(Corner(*Tree().GetRootGroup().GetSlice(static_cast<int32_t>(i) + 1)),
                c.Copies[i])
          << i;
    EXPECT_EQ(Corner(*source), std::make_pair(0.0f, 0.0f));
  }
}

TEST_F(LaminorModule, CancellingTheSecondRenameKeepsTheFirst) {
  // No slice is marked as selected here, yet the command asks for one slice after another, so
  // without a selection it works through the tree.
  for (int i = 0; i < 3; ++i) AddSquare({0}, 0, 0, 10);
  int asked = 0;
  SetInputQueryHandler([&](const std::string& caption, const std::string& prompt, std::string& value) {
    EXPECT_EQ(caption, "Rename Slice");
    EXPECT_EQ(prompt, "New Name");
    value = "renamed";
    // Returns false on the second question, which means cancel. The text has been filled in even
    // then and must be ignored, and the third slice is not asked for.
    return ++asked != 2;
  });
  Module->RenameClick();
  // The callback refers to locals of this test and is therefore taken out before they go.
  SetInputQueryHandler({});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Tree().GetRootGroup().GetSlice(0)->Name, "renamed");
  EXPECT_EQ(Tree().GetRootGroup().GetSlice(1)->Name, "square.usf");
  EXPECT_EQ(Tree().GetRootGroup().GetSlice(2)->Name, "square.usf");
}

// Merging replaces the selected slices by one slice in their own group, not in the root. Clearing
// the grouping later turns that slice into a subgroup at the same place.
TEST_F(LaminorModule, MergingSlicesOfASubgroupPutsTheGroupedSliceThere) {
  TQGS_SliceTreeGroup* group = Tree().GetRootGroup().AddGroup("g");
  TQGS_SliceTreeSlice* a = AddSquare({0, 1}, 0, 0, 10);
  TQGS_SliceTreeSlice* b = AddSquare({0, 1}, 20, 0, 10);
  a->MoveToGroup(*group);
  b->MoveToGroup(*group);
  AddSquare({0}, 40, 0, 10);  // not selected: stays
  a->Selected = b->Selected = true;
  Module->MergeClick();
  ASSERT_EQ(group->GetSliceCount(), 1);
  EXPECT_EQ(group->GetSlice(0)->Name, "Group of 2 Slices");
  EXPECT_TRUE(group->GetSlice(0)->GetManagerEntry().GetSliceFile().IsGrouped());
  // The merged slice and the square that was not selected remain; the two originals are no longer
  // separate entries.
  EXPECT_EQ(Tree().GetSliceCount(), 2);
  // Clearing the grouping of the moved and recoloured merge gives the members back under its
  // placement and in its colour.
  TQGS_SliceTreeSlice* merged = group->GetSlice(0);
  merged->MoveXY(5, 0);
  merged->MoveZ(2);
  merged->Color = 0x123456;
  // Clears the selection across the tree first, so that the command works on the merged slice
  // alone.
  Tree().GetRootGroup().SetFocusedAll(false);
  merged->Selected = true;
  Module->ClearGroupingClick();
  EXPECT_EQ(group->GetSliceCount(), 0);
  ASSERT_EQ(group->GetGroupCount(), 1);
  TQGS_SliceTreeGroup* restored = group->GetGroup(0);
  EXPECT_EQ(restored->Name, "Group of 2 Slices");
  ASSERT_EQ(restored->GetSliceCount(), 2);
  // The members started at x 0 and 20, and the merge was moved by 5, so they come back at 5 and
  // 25. The shift of 2 in z applies to them as well.
  EXPECT_EQ(Corner(*restored->GetSlice(0)), (std::pair<float, float>{5, 0}));
  EXPECT_EQ(Corner(*restored->GetSlice(1)), (std::pair<float, float>{25, 0}));
  EXPECT_FLOAT_EQ(restored->GetSlice(0)->GetOutbox().Minimum.z, 2);
  EXPECT_EQ(restored->GetSlice(1)->Color, 0x123456);
}

// Runs the same command twice with the same three slices. The name is built from the same list and
// count both times, and only the prefix depends on whether something is subtracted.
TEST_F(LaminorModule, ABooleanWithASubtractedEntryIsNamedAsASubtraction) {
  for (const bool subtract : {true, false}) {
    while (Tree().GetSliceCount() > 0) Tree().DeleteSlice(Tree().GetRootGroup().GetSlice(0));
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
      TQGS_SliceTreeSlice* slice = AddSquare({0}, 20.0f * i, 0, 10);
      slice->Name = "s" + std::to_string(i);
      slice->Selected = true;
    }
    Module->Dialogs.Run = [&](QDialog& dialog) {
      auto& form = dynamic_cast<TSliceManagerBooleanTransformationForm&>(dialog);
      // The slices start out in the list to be added. Moving the middle one over is enough to make
      // the result a subtraction.
      EXPECT_EQ(form.ListBox_Add->count(), 3);
      if (subtract) {
        form.ListBox_Add->item(1)->setSelected(true);
        form.Button_AddtoSubtractClick();
        EXPECT_EQ(form.ListBox_Subtract->count(), 1);
      }
      return 1;
    };
    Module->BooleanClick();
    // The three sources are replaced by the one result.
    ASSERT_EQ(Tree().GetSliceCount(), 1);
    EXPECT_EQ(Tree().GetRootGroup().GetSlice(0)->Name,
              GetPrefixSuffixHandler().MakeNameWithCount(
                  subtract ? "boolean_subtract" : "boolean_unify", "s0, s1, s2", 3));
  }
}

TEST_F(LaminorModule, MirroringAcrossYDeselectsTheSourceAndCopiesItWithoutFilling) {
  TQGS_SliceTreeSlice* source = AddSquare({0, 1}, 0, 5, 10);
  source->Selected = true;
  source->ShowFilling = true;
  source->ShowOutbox = false;
  source->ShowDirections = true;
  source->Color = 0x00FF00;
  // Axis 1 mirrors in y, and the plane at 0 gives y to -y. Keeping the originals is what leaves
  // two slices in the tree.
  Module->Dialogs.Run = [](QDialog& dialog) {
    auto& form = dynamic_cast<TModelMirrorForm&>(dialog);
    form.Axis = 1;
    form.RemoveOriginals = false;
    form.Plane = 0;
    return 1;
  };
  Module->MirrorClick();
  ASSERT_EQ(Tree().GetSliceCount(), 2);
  TQGS_SliceTreeSlice* copy = Tree().GetRootGroup().GetSlice(1);
  EXPECT_FALSE(source->Selected);
  EXPECT_TRUE(copy->Selected);
  EXPECT_EQ(copy->Name, "square.usf (mirrored)");
  EXPECT_EQ(copy->Color, 0x00FF00);
  EXPECT_FALSE(copy->ShowOutbox);
  EXPECT_TRUE(copy->ShowDirections);
  // The other display settings are taken over from the source, but filling is off in the copy even
  // though the source has it on.
  EXPECT_FALSE(copy->ShowFilling);
  // Across y = 0: y 5 .. 15 goes to -15 .. -5.
  EXPECT_NEAR(copy->GetOutbox().Minimum.y, -15, 1e-3);
  EXPECT_NEAR(copy->GetOutbox().Maximum.y, -5, 1e-3);
}

// Calls the two methods that the move and transform dialogs would use, with no slice selected.
// Both write the resulting box back through the box argument.
TEST_F(LaminorModule, RotatingAndScalingWorkInTheSlicePlane) {
  TQGS_SliceTreeSlice* slice = AddSquare({0, 1}, 10, 0, 10);
  TOutboxRecord box{};
  // 90 degrees counter-clockwise about (0, 0): x 10 .. 20, y 0 .. 10 goes to x -10 .. 0, y 10 .. 20.
  Module->ApplyRotation(0, {1, 0, 0}, box, false, 90, {0, 0, 0});
  EXPECT_NEAR(slice->GetOutbox().Minimum.x, -10, 1e-3);
  EXPECT_NEAR(slice->GetOutbox().Minimum.y, 10, 1e-3);
  EXPECT_NEAR(box.Maximum.x, 0, 1e-3);
  EXPECT_TRUE(Module->GetLayerDirty());
  // Turns back by the same angle, so that scaling starts from x 10 to 20 and y 0 to 10 again.
  Module->ApplyRotation(0, {1, 0, 0}, box, false, -90, {0, 0, 0});
  // x factor 2 for x and y, the y factor unused, z kept.
  Module->ApplyScale({0, 0, 0}, false, 2, 3, 1, box);
  // Both axes use the factor 2: x becomes 20 to 40 and y 0 to 20. With the y factor of 3 the
  // maximum would have been 30.
  EXPECT_NEAR(box.Minimum.x, 20, 1e-3);
  EXPECT_NEAR(box.Maximum.x, 40, 1e-3);
  EXPECT_NEAR(box.Maximum.y, 20, 1e-3);
  EXPECT_NEAR(box.Maximum.z, 1, 1e-3);
}

TEST_F(LaminorModule, WithoutASelectionTheSliceEntriesAreDisabled) {
  TQGS_SliceTreeSlice* slice = AddSquare({0}, 0, 0, 10);
  // Looks up the state that this module keeps for the menu entry. A missing path is reported and
  // counts as disabled, so the lookup does not dereference null.
  const auto enabled = [&](const char* path) {
    TModuleMenuTreeEntry* entry = Module->MainMenuTree->FindEntry(path);
    EXPECT_NE(entry, nullptr) << path;
    return entry != nullptr && entry->FindData(Module->GetModuleId())->Enabled;
  };
  const char* const paths[] = {"slice\\remove", "slice\\duplicate", "slice\\rename",
                               "slice\\changecolor", "slice\\move", "slice\\rotate",
                               "slice\\scale", "slice\\mirror"};
  Module->UpdateMainMenuStates();
  for (const char* path : paths) EXPECT_FALSE(enabled(path)) << path;
  EXPECT_TRUE(enabled("slice\\open_slicefile"));
  slice->Selected = true;
  // The states follow the selection only when they are refreshed, so the update is called again
  // after selecting.
  Module->UpdateMainMenuStates();
  for (const char* path : paths) EXPECT_TRUE(enabled(path)) << path;
  // Needs more than a selection: the selected slice is an ordinary one and has no grouping to
  // clear.
  EXPECT_FALSE(enabled("slice\\cleargrouping"));
}

// Sends a request through the event that other parts use, answers the slicing dialog and looks at
// the resulting slice. The second mesh lies at z 20, outside the chosen 2 to 5.
TEST_F(LaminorModule, SlicingAPartCoversTheChosenRangeAndOneLayerMore) {
  ConfigHandler().RegisterAllDefaults();
  const TMMatrix placed = TMMatrix::CreateTranslationXYZ(0, 0, 0);
  TQGM_MeshTreeMesh* part = MeshTreeHandler().GetTree(0)->GetRootGroup()->AddMesh(
      &treexmltest::AddTetrahedron(10), "part", &placed, nullptr, true, 0x0000FF);
  TQGM_MeshTreeMesh* above = MeshTreeHandler().GetTree(0)->GetRootGroup()->AddMesh(
      &treexmltest::AddTetrahedron(2, 0), "above", nullptr, nullptr, true, 0);
  above->Matrix = TMMatrix::CreateTranslationXYZ(0, 0, 20);
  TSliceObject request;
  request.AddMeshID(part->GetID());
  request.AddMeshID(above->GetID());
  // Names the group that receives the result, here the root of the current tree.
  request.TargetGroupID = Tree().GetRootGroup().GetID();
  // Fills in the text fields as a user would and presses the start button. The result of the form
  // is passed on as 1 for accepted and 2 for the rest, so input the form refuses would count as a
  // cancel.
  Module->Dialogs.Run = [](QDialog& dialog) {
    auto& form = dynamic_cast<TQGSSliceForm&>(dialog);
    form.Edit_Layersize->setText("0.1");
    form.Edit_Start->setText("2");
    form.Edit_Stop->setText("5");
    form.Button_StartClick();
    return form.result() == QDialog::Accepted ? 1 : 2;
  };
  ModuleEventHandler().CallNotify("laminor_slicetoslicegroup", &request);
  // The part in range gives one slice with the name and colour of its mesh. The one above the
  // range adds none.
  ASSERT_EQ(Tree().GetSliceCount(), 1);
  TQGS_SliceTreeSlice* slice = Tree().GetRootGroup().GetSlice(0);
  EXPECT_EQ(slice->Name, "part");
  EXPECT_EQ(slice->Color, 0x0000FF);
  const TQGS_LayerMap& layers = slice->GetLayerMap();
  // The slicer gets 2 .. 5.1: layers 2, 2.1, ..., 5.0 (without the extra thickness 5.0 would be
  // missing).
  ASSERT_EQ(layers.GetCount(), 31);
  // From 2 to 5 in steps of 0.1 there are 30 steps and so 31 layers, with the last at index 30.
  EXPECT_NEAR(layers.GetLayerZ(0), 2, 1e-3);
  EXPECT_NEAR(layers.GetLayerZ(30), 5, 1e-3);
  EXPECT_TRUE(Module->GetLayerDirty());
  // Removes the slice first, then the mesh trees, then the meshes those trees refer to, so nothing
  // is left for the next test.
  Tree().DeleteSlice(slice);
  FreeMeshTreeHandler();
  FreeMeshManager();
}

// Sets up its own handler because toolbar buttons need a host widget, which the fixture does not
// give.
TEST(LaminorToolbar, TransformButtonsNeedASelection) {
  EnsureWidgetApplication();
  StringResources().Language = "english";
  StringResources().LoadLanguage();
  RegisterShortcutDefaults(ConfigHandler());
  FreeSliceTreeHandler();
  if (ModuleFactoryRegistrator().FindFactory("korvane") == nullptr)
    ModuleFactoryRegistrator().RegisterFactory(MainFactory);
  // Declared outside the inner block so that it outlives the handler that places bars on it.
  QWidget host;
  {
    TKorvaneModuleHandler handler(&host, nullptr, nullptr, nullptr);
    handler.AddModule(ModuleClassOf<TMainModule>(), nullptr);
    auto* module = static_cast<TKorvaneModule_Laminor*>(
        CreateModuleThroughFactory(ModuleFactoryClass_Laminor(), &handler, nullptr));
    TQGS_SliceTreeHandlerEntry* entry = module->GetCurrentEntry();
    auto file = std::make_unique<TMemorySliceFile>(std::vector<float>{0});
    TQGS_SliceTreeSlice* slice =
        module->AddSliceFile("s", std::move(file), false, nullptr, 0, *entry);
    // The bars are shown and arranged before the buttons are looked up by name.
    handler.GetToolbarHandler()->ShowBarsOfModule(module->GetModuleId(), true);
    handler.GetToolbarHandler()->ArrangeBars();
    module->UpdateToolbarStates();
    const char* const buttons[] = {"tool_slice_movemanual", "tool_slice_rotatemanual",
                                   "tool_slice_scalemanual"};
    for (const char* name : buttons) {
      QWidget* button = handler.GetToolbarHandler()->FindButton(name);
      ASSERT_NE(button, nullptr) << name;
      EXPECT_FALSE(button->isEnabled()) << name;
    }
    slice->Selected = true;
    // Refreshes the transform buttons after the change of selection; setting the flag on the slice
    // does not do it by itself.
    module->UpdateTransformButtons();
    for (const char* name : buttons)
      EXPECT_TRUE(handler.GetToolbarHandler()->FindButton(name)->isEnabled()) << name;
    entry->SetTreeEntry(nullptr);
  }
  // Does by hand what the fixture's TearDown would do, so that no event or factory is left behind.
  ModuleEventHandler().Clear();
  ModuleFactoryRegistrator().UnregisterFactory("korvane");
}

// ---- side frame -----------------------------------------------------------------------------

class LaminorFrame : public LaminorModule {
protected:
  // The module has to exist before the frame that points to it, and the module is then told about
  // the frame.
  void SetUp() override {
    LaminorModule::SetUp();
    Frame = std::make_unique<TKorvane_LaminorFrame>(nullptr, Module);
    Module->SetFrame(Frame.get());
  }
  // The reverse order: the frame goes while its module is still alive.
  void TearDown() override {
    Frame.reset();
    LaminorModule::TearDown();
  }
  std::unique_ptr<TKorvane_LaminorFrame> Frame;
};

// Checks the controls at the limit of one layer, where there is nothing to scroll through, and
// then with three.
TEST_F(LaminorFrame, OneLayerDisablesScrollingAndPlayingThreeLayersRunFromTheTop) {
  AddSquare({0}, 0, 0, 10);
  Frame->UpdateScrollBar();
  EXPECT_FALSE(Frame->ScrollBar->isEnabled());
  EXPECT_FALSE(Frame->Button_Start->isEnabled());
  EXPECT_FALSE(Frame->TrackBar_Anim->isEnabled());
  EXPECT_FALSE(Frame->Label_AnimInterval->isEnabled());
  // A single slice of one layer shows its part layer.
  Module->StepLayer(0, true);
  Frame->UpdatePartLayer();
  // Part layers are shown counting from 1, so the one layer of this slice reads "1".
  EXPECT_EQ(Frame->Edit_CurrentPartLayerMax->text(), "1");
  EXPECT_EQ(Frame->Edit_GlobalLayerCount->text(), "1");
  AddSquare({1, 2}, 0, 0, 10);
  Frame->UpdateScrollBar();
  EXPECT_TRUE(Frame->ScrollBar->isEnabled());
  EXPECT_TRUE(Frame->Button_Start->isEnabled());
  EXPECT_TRUE(Frame->TrackBar_Anim->isEnabled());
  // Three layers give the positions 0 to 2. The bar runs from top to bottom, so the layer index is
  // the maximum minus the position.
  EXPECT_EQ(Frame->ScrollBar->maximum(), 2);
  // Position 0 is the top layer, index 2.
  Frame->ScrollBar->setValue(0);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 2);
  Frame->ScrollBar->setValue(2);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 0);
  Module->StepLayer(1, true);
  // A step in the module moves the bar as well: index 1 of 0 to 2 is position 2 - 1 = 1, and the
  // edit shows the layer as "2".
  EXPECT_EQ(Frame->ScrollBar->value(), 1);
  EXPECT_EQ(Frame->Edit_CurrentLayer->text(), "2");
  EXPECT_EQ(Frame->Edit_CurrentZ->text(), "1.000");
}

TEST_F(LaminorFrame, ALayerNumberTypedIntoTheCurrentLayerGoesThere) {
  AddSquare({0, 1, 2, 3}, 0, 0, 10);
  Frame->UpdateScrollBar();
  // A step of 0 changes no layer but forces the current one to load, so the fields have values to
  // show.
  Module->StepLayer(0, true);
  Frame->UpdatePartLayer();
  EXPECT_FALSE(Frame->Edit_CurrentLayer->isReadOnly());
  // Typed numbers count from 1 and spaces around them are accepted. The values 5, 0 and "x" keep
  // the layer reached before, index 3, and the field returns to "4".
  struct Case {
    const char* Typed;
    int32_t Index;
    const char* Shown;
  };
  for (const Case c : {Case{"3", 2, "3"}, Case{" 1 ", 0, "1"}, Case{"4", 3, "4"},
                       Case{"5", 3, "4"}, Case{"0", 3, "4"}, Case{"x", 3, "4"}}) {
    Frame->Edit_CurrentLayer->setText(c.Typed);
    // Setting the text from code does not finish the editing, so the signal is sent by hand.
    emit Frame->Edit_CurrentLayer->editingFinished();
    EXPECT_EQ(Module->GetCurrentLayerIndex(), c.Index) << c.Typed;
    EXPECT_EQ(Frame->Edit_CurrentLayer->text().toStdString(), c.Shown) << c.Typed;
    EXPECT_EQ(Frame->ScrollBar->value(), Frame->ScrollBar->maximum() - c.Index) << c.Typed;
  }
}

TEST_F(LaminorFrame, TheTrackBarSetsTheSpeed) {
  // The first half of the track covers 1 to 10 layers a second and the second half 10 to 100, so
  // two positions past the middle already add 1. The timer interval is 1000 divided by the speed,
  // rounded: 1000 / 11 gives 91.
  struct Case {
    int Position;
    float Speed;
    int Interval;
    const char* Label;
  };
  for (const Case c : {Case{0, 1, 1000, "1.00/s"}, Case{180, 10, 100, "10.00/s"},
                       Case{182, 11, 91, "11.00/s"}, Case{360, 100, 10, "100.00/s"}}) {
    EXPECT_FLOAT_EQ(TKorvane_LaminorFrame::AnimationSpeed(c.Position), c.Speed) << c.Position;
    Frame->TrackBar_Anim->setValue(c.Position);
    Frame->SetAnimationSpeed();
    EXPECT_EQ(Frame->Timer_SliceAnim->interval(), c.Interval) << c.Position;
    EXPECT_EQ(Frame->Label_AnimInterval->text().toStdString(), c.Label);
  }
}

TEST_F(LaminorFrame, TheAnimationRunsUpAndDownAndStopsTwoWays) {
  AddSquare({0, 1, 2, 3, 4}, 0, 0, 10);
  Frame->UpdateScrollBar();
  // Steps far below the first layer to start at index 0, as the step is clamped.
  Module->StepLayer(-10, true);
  ASSERT_EQ(Module->GetCurrentLayerIndex(), 0);
  Frame->Button_StartClick();
  EXPECT_TRUE(Frame->IsRunning());
  EXPECT_EQ(Frame->Button_Start->text(), "Stop");
  std::vector<int32_t> visited;
  // Calls the timer's handler directly, so the test does not wait for real time. Nine ticks show
  // both turns: at the top after 4 and at the bottom after 0, with neither end layer shown twice
  // in a row.
  for (int i = 0; i < 9; ++i) {
    Frame->Timer_SliceAnimTimer();
    visited.push_back(Module->GetCurrentLayerIndex());
  }
  EXPECT_EQ(visited, (std::vector<int32_t>{1, 2, 3, 4, 3, 2, 1, 0, 1}));
  // Toolpath: the layer grows by a hundredth and changes only past 1.
  Frame->CheckBox_AnimateToolpath->setChecked(true);
  // Half of the layer plus a hundredth is 0.51, still below 1, so the layer stays.
  Module->SetAnimationFraction(0.5f);
  Frame->Timer_SliceAnimTimer();
  EXPECT_FLOAT_EQ(Module->GetAnimationFraction(), 0.51f);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 1);
  // 0.995 plus 0.01 passes 1, so the next layer begins with a fraction of 0. The animation was
  // going up at index 1, hence 2.
  Module->SetAnimationFraction(0.995f);
  Frame->Timer_SliceAnimTimer();
  EXPECT_FLOAT_EQ(Module->GetAnimationFraction(), 0);
  EXPECT_EQ(Module->GetCurrentLayerIndex(), 2);
  // The event keeps the fraction, the button shows whole layers again.
  Module->SetAnimationFraction(0.3f);
  ModuleEventHandler().CallSimple("laminor_disablesliceanimtimer");
  EXPECT_FALSE(Frame->IsRunning());
  EXPECT_EQ(Frame->Button_Start->text(), "Play");
  EXPECT_FLOAT_EQ(Module->GetAnimationFraction(), 0.3f);
  // Starts and stops again with the button. The fraction returns to 1, which means that the whole
  // layer is drawn.
  Frame->Button_StartClick();
  Frame->Button_StartClick();
  EXPECT_FALSE(Frame->IsRunning());
  EXPECT_FLOAT_EQ(Module->GetAnimationFraction(), 1);
}

// The scope is the selection if there is one and otherwise the whole tree. Both the counted name
// and the sizes follow it.
TEST_F(LaminorFrame, TheNameLineCountsTheScopeAndShortensLongNames) {
  Frame->UpdateCurrentSlice();
  EXPECT_EQ(Frame->GetNameText(), "No Slices");
  Frame->UpdatePartLayer();
  for (QLineEdit* edit : {Frame->Edit_CurrentLayer, Frame->Edit_CurrentZ, Frame->Edit_GlobalMaxZ,
                          Frame->Edit_CurrentPartLayer, Frame->Edit_CurrentPartLayerMax})
    EXPECT_EQ(edit->text(), "---");
  // The number of layers is a real value even with no slices, so it reads "0" while the other
  // fields have dashes.
  EXPECT_EQ(Frame->Edit_GlobalLayerCount->text(), "0");
  TQGS_SliceTreeSlice* a = AddSquare({0}, 0, 0, 10);
  Frame->UpdateCurrentSlice();
  // For a single slice the counting text is empty; the count appears from two slices on.
  EXPECT_EQ(Frame->GetNameText(), "");
  EXPECT_EQ(Frame->Edit_SizeX->text(), "10.00");
  AddSquare({0}, 20, 0, 10);
  AddSquare({0}, 40, 0, 10);
  Frame->UpdateCurrentSlice();
  EXPECT_EQ(Frame->GetNameText(), "3 Slices");
  EXPECT_EQ(Frame->Edit_SizeX->text(), "50.00");
  a->Selected = true;
  Tree().GetRootGroup().GetSlice(1)->Selected = true;
  Frame->UpdateCurrentSlice();
  EXPECT_EQ(Frame->GetNameText(), "2 Selected Slices");
  // The two selected squares run from x 0 to 30, against 0 to 50 for all three.
  EXPECT_EQ(Frame->Edit_SizeX->text(), "30.00");
  // Shortened one character at a time until the text with the dots fits.
  const QFontMetrics metrics(Frame->PaintBox_SliceName->font());
  const QString name = QStringLiteral("A rather long name of a slice file.usf");
  // One pixel less than the full name needs, so shortening is just forced.
  const int width = metrics.horizontalAdvance(name) - 1;
  const QString shown = TLaminorNameBox::Shortened(name, metrics, width);
  ASSERT_TRUE(shown.endsWith("..."));
  const QString kept = shown.chopped(3);
  EXPECT_TRUE(name.startsWith(kept));
  EXPECT_LT(metrics.horizontalAdvance(shown), width);
  // One more character would no longer fit, which shows that the result is the longest possible
  // and not merely short enough.
  EXPECT_GE(metrics.horizontalAdvance(name.left(kept.size() + 1) + "..."), width);
  EXPECT_EQ(TLaminorNameBox::Shortened(name, metrics, metrics.horizontalAdvance(name) + 1), name);
}

// The sizes are chosen to come out even in inches: 25.4 mm is 1, 5.08 mm is 0.2 and 2.54 mm is
// 0.1. Inches get four decimals, while millimetres get two for sizes and three for heights.
TEST_F(LaminorFrame, InchesShowFourDecimalsAndTheCalculationsBoxReloadsTheLayer) {
  TQGS_SliceTreeSlice* slice = AddSquare({0, 2.54f, 5.08f}, 0, 0, 25.4f);
  slice->Selected = true;
  Frame->UpdateScrollBar();
  Module->StepLayer(1, true);
  SetLengthUnit(2);
  // Changing the unit does not touch the fields. Labels and values are written again by these
  // three calls.
  Frame->Translate();
  Frame->UpdateCurrentSlice();
  Frame->UpdatePartLayer();
  EXPECT_EQ(Frame->Edit_SizeX->text(), "1.0000");
  EXPECT_EQ(Frame->Edit_MaxZ->text(), "0.2000");
  EXPECT_EQ(Frame->Edit_CurrentZ->text(), "0.1000");
  EXPECT_EQ(Frame->Edit_GlobalMaxZ->text(), "0.2000");
  // The single selected slice's own layer, counted from 1.
  EXPECT_EQ(Frame->Edit_CurrentPartLayer->text(), "2");
  EXPECT_EQ(Frame->Edit_CurrentPartLayerMax->text(), "3");
  SetLengthUnit(1);
  Frame->Translate();
  Frame->UpdateCurrentSlice();
  Frame->UpdatePartLayer();
  EXPECT_EQ(Frame->Edit_SizeX->text(), "25.40");
  EXPECT_EQ(Frame->Edit_CurrentZ->text(), "2.540");
  EXPECT_EQ(Frame->Label_CurrentZ->text(), "Current Z Height:");
  EXPECT_EQ(Frame->GroupBox_Global->title(), "Global Information");
  // Unticking the calculations switches them off in the module and reloads the layer.
  Module->SetLayerDirty(false);
  // A click on the box runs its handler as a user's click would. Since the calculations are part
  // of loading, the layer is marked for another load.
  Frame->CheckBox_DoCalculations->click();
  EXPECT_FALSE(Module->DoCalculations);
  EXPECT_TRUE(Module->GetLayerDirty());
  Frame->CheckBox_DoCalculations->click();
  EXPECT_TRUE(Module->DoCalculations);
}

// Writes the frame, the slicer dialog and the boolean dialog as pictures when asked to, so that
// they can be looked at.
TEST_F(LaminorFrame, PicturesOfTheFrameAndDialogs) {
  // Without the variable the test ends here and passes. It holds no checks of its own; the
  // pictures are for looking at.
  const char* folder = std::getenv("KORVANE_SCREENSHOTS");
  if (folder == nullptr) return;
  for (int i = 0; i < 3; ++i) AddSquare({0, 1, 2}, 20.0f * i, 0, 10)->Name = "A rather long slice name number " + std::to_string(i) + ".usf";
  Tree().GetRootGroup().GetSlice(0)->Selected = true;
  Tree().GetRootGroup().GetSlice(1)->Selected = true;
  Frame->UpdateScrollBar();
  Module->StepLayer(1, true);
  Frame->UpdateCurrentSlice();
  Frame->resize(260, 560);
  Frame->show();
  // Lets the pending layout and paint events run, so that the grabbed picture shows the finished
  // widget.
  QApplication::processEvents();
  Frame->grab().save(QString(folder) + "/laminor_frame.png");
  TQGS_SliceFileList list;
  for (int i = 0; i < 3; ++i)
    list.AddEntry(Tree().GetRootGroup().GetSlice(i)->GetManagerEntry(), "slice " + std::to_string(i), nullptr);
  TSliceManagerBooleanTransformationForm boolean(nullptr, list);
  boolean.show();
  QApplication::processEvents();
  boolean.grab().save(QString(folder) + "/laminor_boolean.png");
  TQGSSliceForm slicer(nullptr, nullptr);
  slicer.show();
  QApplication::processEvents();
  slicer.grab().save(QString(folder) + "/laminor_slicer.png");
  // The model tree's section with a group of two slices, one of them hidden.
  TQGS_SliceTreeGroup* group = Tree().GetRootGroup().AddGroup("Brackets");
  Tree().GetRootGroup().GetSlice(1)->MoveToGroup(*group);
  // The same index is used twice on purpose: once the second slice has left, the third one moves
  // up to index 1. Both land in the group and the first stays in the root.
  Tree().GetRootGroup().GetSlice(1)->MoveToGroup(*group);
  group->GetSlice(1)->Visible = false;
  // Changes made directly in the slice tree are brought into the model tree by this rebuild,
  // before a view is attached.
  Entry()->RebuildTreeEntry();
  QTreeView view;
  Module->ModelTreeHandler->AttachView(&view);
  view.expandAll();
  view.resize(320, 160);
  view.show();
  QApplication::processEvents();
  view.grab().save(QString(folder) + "/laminor_tree.png");
}

}  // namespace
