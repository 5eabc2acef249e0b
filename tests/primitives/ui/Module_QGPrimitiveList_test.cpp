/*
 * Drives the primitive gallery through the module system: activating it yields the module, a
 * content frame with category tabs and a list, and a side frame with name, description and
 * buttons. A selection in the list goes to the module and shows in the side frame. A double click
 * or the configuration button queues the activation of the creator, so tests call Idle() before
 * looking for it, while Cancel acts at once. The longest test takes sixteen primitives from the
 * gallery through the creator into the scene and back from a saved project.
 */
#include "primitives/ui/Module_QGPrimitiveList.h"

#include "primitives/QGPrimitive_Box.h"
#include "primitives/QGPrimitive_Handler.h"
#include "primitives/ui/ContentFrame_QGPrimitiveList.h"
#include "primitives/ui/Frame_Module_QGPrimitiveList.h"
#include "shell/ModuleIconList.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "tests/common/ScratchFolder.h"
#include "tests/primitives/ui/PrimitiveModuleFixture.h"
#include "workspace/Module_korvane.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <cstdlib>
#include <string>

namespace {

// A box filed under a category the gallery has no picture of.
class TPluginBox : public TQGPrimitive_Box {
public:
  // The base constructor sets the box's own name and category. Both are replaced here, before
  // Register gets the object, so the registry and the tabs see the new ones.
  explicit TPluginBox(TQGPrimitive_Handler* owner) : TQGPrimitive_Box(owner) {
    Name = "pluginbox";
    TabKey = "SOME_PLUGIN_TAB";
  }
};

}  // namespace

class PrimitiveGallery : public PrimitiveModules {
protected:
  // The base SetUp comes first, since the module system used here is its work. The gallery is then
  // opened by the activation event and its frames are looked up. Activated is cleared last, so
  // that a test finds in it just the activations it caused itself.
  void SetUp() override {
    PrimitiveModules::SetUp();
    ModuleEventHandler().CallStringValue("activatemodule", "qg_primitivelist");
    Gallery = Find<TModule_QGPrimitiveList>();
    ASSERT_NE(Gallery, nullptr);
    Content = Gallery->ContentFrame;
    ASSERT_NE(Content, nullptr);
    Side = dynamic_cast<TModulePrimitiveListFrame*>(SideFrames->FindFrame("qg_primitivelist"));
    ASSERT_NE(Side, nullptr);
    Activated.clear();
  }
  // Looked up in SetUp and not owned here.
  TModule_QGPrimitiveList* Gallery = nullptr;
  TQGPrimitives_ContentFrame* Content = nullptr;
  TModulePrimitiveListFrame* Side = nullptr;
};

TEST_F(PrimitiveGallery, TheSolidsOfTheFirstTabGiveOnePressedTabWithTheirIcons) {
  EXPECT_TRUE(Gallery->SkipsRendering());
  EXPECT_EQ(SideFrames->GetCurrent(), Side);
  // The content frame is the main window's for the gallery module.
  ASSERT_EQ(ContentFrames->GetFrameCount(), 1);
  EXPECT_EQ(ContentFrames->GetFrame(0), Content);
  ASSERT_EQ(Content->GetTabKeys(),
            (std::vector<std::string>{"QGPRIMITIVE_TAB_BASIC", "QGPRIMITIVE_TAB_MATH"}));
  ASSERT_EQ(Content->GetTabButtons().size(), 2u);
  TQGPrimitiveTabButton* tab = Content->GetTabButtons().at("QGPRIMITIVE_TAB_BASIC");
  EXPECT_TRUE(tab->isChecked());
  // Tabs are stacked in steps of 116, a height of 108 and a gap of 8: the second starts at 120 and
  // a third would start at 236.
  EXPECT_EQ(tab->geometry(), QRect(4, 4, 232, 108));
  EXPECT_FALSE(tab->Image.isNull());
  // The list is filled for the pressed tab before its rows are read.
  Content->ShowTab();
  QListWidget* list = Content->GetListView();
  // The box, the nine round solids, the helix and the rhombicuboctahedron, in the registry's
  // order, each with its icon.
  ASSERT_EQ(list->count(), 12);
  EXPECT_EQ(list->item(0)->text(), "Box");
  EXPECT_EQ(list->item(10)->text(), "Helix");
  EXPECT_EQ(list->item(11)->text(), "Rhombicuboctahedron");
  for (int i = 0; i < list->count(); ++i)
    EXPECT_FALSE(list->item(i)->icon().isNull()) << list->item(i)->text().toStdString();
  EXPECT_EQ(Content->IconIndexOf("box"), 0);

  // The second tab holds the four mathematical bodies.
  TQGPrimitiveTabButton* math = Content->GetTabButtons().at("QGPRIMITIVE_TAB_MATH");
  EXPECT_FALSE(math->isChecked());
  EXPECT_EQ(math->geometry(), QRect(4, 120, 232, 108));
  // A click releases the other tab and refills the same list widget, so the list pointer stays
  // good.
  QTest::mouseClick(math, Qt::LeftButton);
  EXPECT_TRUE(math->isChecked());
  EXPECT_FALSE(tab->isChecked());
  ASSERT_EQ(list->count(), 4);
  const char* const bodies[] = {"Möbius Strip", "Klein Bottle", "Menger Sponge",
                                "Sierpinski Pyramid"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list->item(i)->text().toStdString(), bodies[i]);
    EXPECT_FALSE(list->item(i)->icon().isNull()) << bodies[i];
  }
}

// Every caption of both tabs stands whole under its icon: the list's own painting would cut a
// caption wider than its cell to an ellipsis. The icons keep their size.
TEST_F(PrimitiveGallery, EveryCaptionFitsItsCellWhole) {
  QListWidget* list = Content->GetListView();
  // visualItemRect needs a list that has been laid out: hence the designed size, show(), and
  // processEvents() after each change of tab.
  Content->resize(783, 615);
  Content->show();
  int shown = 0;
  for (const std::string& key : Content->GetTabKeys()) {
    QTest::mouseClick(Content->GetTabButtons().at(key), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(list->iconSize(), QSize(100, 100));
    const QFontMetricsF metrics(list->font());
    // The delegate keeps a focus margin on either side of the text.
    const int margin =
        2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    // The count of captions runs on across both tabs, 12 + 4 = 16, so an empty list cannot pass
    // with nothing measured.
    for (int i = 0; i < list->count(); ++i, ++shown) {
      const QString caption = list->item(i)->text();
      const QRect cell = list->visualItemRect(list->item(i));
      // Text and margins have to fit the cell. The second check puts the same question to Qt:
      // elidedText returns its input unchanged if it fits the given width.
      EXPECT_LE(metrics.horizontalAdvance(caption) + margin, cell.width())
          << caption.toStdString();
      EXPECT_EQ(
          metrics.elidedText(caption, list->textElideMode(), cell.width() - margin).toStdString(),
          caption.toStdString());
    }
    // Kept for a look, scrolled to the last item (KORVANE_TEST_IMAGES names a folder).
    if (const char* folder = std::getenv("KORVANE_TEST_IMAGES")) {
      list->scrollToItem(list->item(list->count() - 1));
      QApplication::processEvents();
      list->grab().save(QString::fromStdString(std::string(folder) + "/primitive_list_" + key +
                                               ".png"));
    }
  }
  EXPECT_EQ(shown, 16);
}

// The design and technical categories have pictures although no primitive is filed under them and
// no tab appears for them. A key that is unknown or empty falls to the plugin picture.
TEST_F(PrimitiveGallery, TabPicturesByCategoryAndAnUnknownCategoryGetsThePluginPicture) {
  struct Case {
    const char* Key;
    const char* Icon;
  };
  for (const Case& c : {Case{"QGPRIMITIVE_TAB_BASIC", "tab_primitive"},
                        Case{"QGPRIMITIVE_TAB_DESIGN", "tab_design"},
                        Case{"QGPRIMITIVE_TAB_MATH", "tab_math"},
                        Case{"QGPRIMITIVE_TAB_TECHNICAL", "tab_technical"},
                        Case{"SOME_PLUGIN_TAB", "tab_plugin"}, Case{"", "tab_plugin"}})
    EXPECT_EQ(TQGPrimitives_ContentFrame::TabIconName(c.Key), c.Icon) << c.Key;

  // The gallery's own frame was built before this registration, so a second frame is made that
  // finds the new category in the registry. The registry takes ownership of the box.
  Gallery->GetRegistry()->Register(std::make_unique<TPluginBox>(Gallery->GetRegistry()));
  TQGPrimitives_ContentFrame frame(nullptr, Gallery);
  ASSERT_EQ(frame.GetTabKeys(), (std::vector<std::string>{"QGPRIMITIVE_TAB_BASIC",
                                                          "QGPRIMITIVE_TAB_MATH",
                                                          "SOME_PLUGIN_TAB"}));
  TQGPrimitiveTabButton* plugin = frame.GetTabButtons().at("SOME_PLUGIN_TAB");
  EXPECT_EQ(plugin->geometry(), QRect(4, 236, 232, 108));
  EXPECT_FALSE(plugin->isChecked());
  // Compared pixel by pixel with the resource, as a non-null image alone would not tell which
  // picture was chosen.
  EXPECT_EQ(plugin->Image, TPNGWrapper::CreateFromResource("tab_plugin")->GetImage());
  // Its tab lists only its primitive.
  QTest::mouseClick(plugin, Qt::LeftButton);
  ASSERT_EQ(frame.GetListView()->count(), 1);
  // The plugin box changes name and category but not the caption, so it still reads "Box".
  EXPECT_EQ(frame.GetListView()->item(0)->text(), "Box");
  EXPECT_TRUE(plugin->isChecked());
  EXPECT_FALSE(frame.GetTabButtons().at("QGPRIMITIVE_TAB_BASIC")->isChecked());
}

TEST_F(PrimitiveGallery, SelectingShowsNameAndDescriptionAndNoSelectionClearsThem) {
  Content->resize(783, 615);
  Content->show();
  Content->ShowTab();
  QListWidget* list = Content->GetListView();
  // Row 0 is the box. Its selection reaches the module and the side frame without a further call.
  list->setCurrentRow(0);
  EXPECT_EQ(Gallery->GetSelectedName(), "box");
  EXPECT_EQ(Side->GetNameEdit()->text(), "Box");
  EXPECT_EQ(Side->GetDescription()->toPlainText(), "A Box");
  EXPECT_TRUE(Side->GetConfigButton()->isEnabled());
  EXPECT_EQ(Side->GetConfigButton()->text(), "Part Configuration");

  // A double click on the empty area selects nothing and opens nothing.
  Activated.clear();
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(500, 580));
  // Opening the creator is queued, so the queue has to run before an empty Activated proves
  // anything.
  Idle();
  EXPECT_EQ(Gallery->GetSelectedName(), "");
  EXPECT_EQ(Side->GetNameEdit()->text(), "");
  EXPECT_EQ(Side->GetDescription()->toPlainText(), "");
  EXPECT_FALSE(Side->GetConfigButton()->isEnabled());
  EXPECT_TRUE(Activated.empty());
  EXPECT_EQ(Find<TModule_QGPrimitives>(), nullptr);
}

TEST_F(PrimitiveGallery, ADoubleClickOpensTheCreatorWithThePrimitiveBeforeThatModuleExists) {
  // With no creator yet, the double click has to get the module made and still deliver the chosen
  // name to it; a creator left from elsewhere would hide a lost name.
  ASSERT_EQ(Find<TModule_QGPrimitives>(), nullptr);
  Content->resize(783, 615);
  Content->show();
  Content->ShowTab();
  QListWidget* list = Content->GetListView();
  const QRect box = list->visualItemRect(list->item(0));
  ASSERT_FALSE(box.isEmpty());
  Activated.clear();
  // visualItemRect is given in viewport coordinates, so the click goes to the viewport and not to
  // the list itself.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, box.center());
  Idle();
  TModule_QGPrimitives* creator = Find<TModule_QGPrimitives>();
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(Activated, (std::vector<std::string>{"qg_primitives"}));
  EXPECT_EQ(Handler->GetActiveModule(), creator);
  ASSERT_NE(creator->GetCurrentEntity(), nullptr);
  EXPECT_EQ(creator->GetCurrentEntity()->Name, "box");
  // The two registries hold objects of their own.
  EXPECT_NE(creator->GetCurrentEntity(), Gallery->GetSelectedEntity());
}

TEST_F(PrimitiveGallery, TheConfigurationButtonOpensTheCreatorAndCancelReturnsAtOnce) {
  // After a selection made by code the side frame is brought up to date by hand: its button is
  // disabled while nothing is selected, and a disabled button ignores clicks.
  Gallery->SetSelectedName("box");
  Side->UpdateCurrentItem();
  QTest::mouseClick(Side->GetConfigButton(), Qt::LeftButton);
  EXPECT_TRUE(Activated.empty());  // queued
  Idle();
  EXPECT_EQ(Activated, (std::vector<std::string>{"qg_primitives"}));
  ASSERT_NE(Find<TModule_QGPrimitives>(), nullptr);
  EXPECT_EQ(Find<TModule_QGPrimitives>()->GetCurrentEntity()->Name, "box");

  // The gallery is made active again and the log cleared, so that it holds just what Cancel does.
  // No Idle() stands between click and check because Cancel is not queued.
  ModuleEventHandler().CallStringValue("activatemodule", "qg_primitivelist");
  Activated.clear();
  QTest::mouseClick(Side->GetCancelButton(), Qt::LeftButton);
  EXPECT_EQ(Activated, (std::vector<std::string>{"default"}));  // at once
  EXPECT_EQ(Handler->GetActiveModule(), Workspace);
}

// Each of the sixteen primitives chosen in the gallery, opened in the creator with its defaults
// and added as a part; the project saved, a new project started and the file opened again: every
// part comes back with its triangles.
TEST_F(PrimitiveGallery, EveryPrimitiveMadeFromTheGalleryComesBackFromTheProject) {
  struct Case {
    const char* Primitive;
    int32_t Triangles;
  };
  // In the order of the registry, which Get(i) is checked against. The counts are those at the
  // defaults: the box has six sides of 2 x 2 cells with two triangles each, 6 * 4 * 2 = 48.
  const Case cases[] = {{"box", 48},           {"pyramid", 10},       {"frustumpyramid", 88},
                        {"cylinder", 88},      {"cone", 56},          {"frustumcone", 88},
                        {"sphere", 4760},      {"ellipsoid", 4514},   {"torus", 2200},
                        {"ellipticaltorus", 2150}, {"helix", 500},    {"Rhombenkuboktaeder", 44},
                        {"moebiusstrip", 160}, {"kleinbottle", 7000}, {"mengersponge", 144},
                        {"sierpinskipyramid", 4}};
  ASSERT_EQ(Gallery->GetRegistry()->Count(), 16);
  TQGM_MeshTree& tree = *MeshTreeHandler().GetActiveTree();
  for (int32_t i = 0; i < 16; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Primitive);
    EXPECT_EQ(Gallery->GetRegistry()->Get(i)->Name, c.Primitive);
    // Each pass returns to the gallery, as the one before left the creator active. The creator is
    // looked up inside the loop because it does not exist before the first pass.
    ModuleEventHandler().CallStringValue("activatemodule", "qg_primitivelist");
    Gallery->SetSelectedName(c.Primitive);
    Side->UpdateCurrentItem();
    QTest::mouseClick(Side->GetConfigButton(), Qt::LeftButton);
    Idle();
    TModule_QGPrimitives* creator = Find<TModule_QGPrimitives>();
    ASSERT_NE(creator, nullptr);
    ASSERT_NE(creator->GetCurrentEntity(), nullptr);
    ASSERT_EQ(creator->GetCurrentEntity()->Name, c.Primitive);
    ASSERT_NE(creator->GetPreviewMesh(), nullptr);
    EXPECT_EQ(creator->GetPreviewMesh()->GetFaceCount(), c.Triangles);
    // The part must have the triangles just counted in the preview, under the caption of the
    // primitive.
    TQGM_MeshTreeMesh* part = creator->CreatePart(false);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->GetMesh()->GetFaceCount(), c.Triangles);
    EXPECT_EQ(part->Name, creator->GetCurrentEntity()->GetCaption());
  }
  ASSERT_EQ(tree.GetMeshCount(), 16);
  EXPECT_TRUE(Messages.empty());

  auto* main = dynamic_cast<TKorvaneModule_korvane*>(
      Handler->FindModule(ModuleFactoryClass_korvane().GetModuleClass()));
  ASSERT_NE(main, nullptr);
  TScratchFolder scratch;
  const std::string project = scratch.File("sixteen.morlproject");
  main->SaveProjectToFile(project);
  // Emptying the scene shows that the parts counted later come from the file. The tree is fetched
  // anew afterwards, so that nothing depends on the earlier reference outliving the reset.
  main->ResetProject();
  EXPECT_EQ(MeshTreeHandler().GetActiveTree()->GetMeshCount(), 0);
  main->OpenFile(project);
  Idle();
  TQGM_MeshTree& reopened = *MeshTreeHandler().GetActiveTree();
  ASSERT_EQ(reopened.GetMeshCount(), 16);
  for (int32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(cases[i].Primitive);
    // The parts keep their order through the file, so index i still belongs to case i.
    EXPECT_EQ(reopened.GetMesh(i)->Name,
              Gallery->GetRegistry()->Find(cases[i].Primitive)->GetCaption());
    EXPECT_EQ(reopened.GetMesh(i)->GetMesh()->GetFaceCount(), cases[i].Triangles);
  }
  // Nothing but the note that the project was saved.
  EXPECT_EQ(Messages, (std::vector<std::string>{"Project saved."}));
}

// Without a fixture the test makes the application and registers the factories itself. Parents are
// compared by address: both modules must refer to the one main factory object.
TEST(PrimitiveFactories, NamesParentsAndTheMainModuleTheyNeed) {
  EnsureWidgetApplication();
  RegisterModuleFactory_korvane();
  RegisterModuleFactory_QGPrimitives();
  RegisterModuleFactory_QGPrimitiveList();
  EXPECT_EQ(ModuleFactoryClass_QGPrimitives().GetName(), "qg_primitives");
  EXPECT_EQ(ModuleFactoryClass_QGPrimitiveList().GetName(), "qg_primitivelist");
  EXPECT_EQ(&ModuleFactoryClass_QGPrimitives().GetParentFactoryClass(),
            &ModuleFactoryClass_korvane());
  EXPECT_EQ(&ModuleFactoryClass_QGPrimitiveList().GetParentFactoryClass(),
            &ModuleFactoryClass_korvane());
  // Without the main module nothing is made.
  TKorvaneModuleHandler handler(nullptr, nullptr, nullptr, nullptr);
  // FAIL() returns from the test and does not throw, so the catch cannot swallow it. A refused
  // creation must also leave no half-made module in the handler.
  try {
    CreateModuleThroughFactory(ModuleFactoryClass_QGPrimitiveList(), &handler, nullptr);
    FAIL() << "no exception";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "parent does not exist");
  }
  EXPECT_EQ(handler.GetModuleCount(), 0);
}

TEST_F(PrimitiveGallery, TheSideFrameShowsItsTextsInEnglishAndKeepsItsDesignedLayout) {
  Side->resize(281, 325);
  // FrameShown follows the resize so that the controls are placed for this size. At a width of 281
  // the right edges meet at 277: 104 + 173, 8 + 269 and 137 + 140.
  Side->FrameShown();
  EXPECT_EQ(Side->findChild<QLabel*>()->text(), "Part Name:");
  EXPECT_EQ(Side->GetConfigButton()->text(), "Part Configuration");
  EXPECT_EQ(Side->GetConfigButton()->toolTip(), "Change Configuration of the Part");
  EXPECT_EQ(Side->GetCancelButton()->text(), "Cancel");
  EXPECT_EQ(Side->GetCancelButton()->toolTip(), "");
  EXPECT_EQ(Side->GetDescription()->toolTip(), "Description of the Part");
  EXPECT_EQ(Side->GetNameEdit()->geometry(), QRect(104, 8, 173, 21));
  EXPECT_EQ(Side->GetDescription()->geometry(), QRect(8, 32, 269, 250));
  EXPECT_EQ(Side->GetConfigButton()->geometry(), QRect(8, 292, 122, 25));
  EXPECT_EQ(Side->GetCancelButton()->geometry(), QRect(137, 292, 140, 25));
  EXPECT_TRUE(Side->GetNameEdit()->isReadOnly());
  EXPECT_TRUE(Side->GetDescription()->isReadOnly());
  EXPECT_EQ(Content->GetTabButtons().begin()->second->font().bold(), true);
  // The content frame, designed at 783 x 615: the list right of the tabs, growing with it.
  TQGPrimitives_ContentFrame frame(nullptr, Gallery);
  EXPECT_EQ(frame.GetListView()->geometry(), QRect(248, 4, 532, 604));
  // Qt holds back resize events while a widget is hidden, so the frame is shown before it grows by
  // 100 each way. The list takes up all of that, 532 + 100 = 632 and 604 + 100 = 704, while its
  // corner stays at (248, 4).
  frame.show();
  frame.resize(883, 715);
  QApplication::processEvents();
  EXPECT_EQ(frame.GetListView()->geometry(), QRect(248, 4, 632, 704));
}
