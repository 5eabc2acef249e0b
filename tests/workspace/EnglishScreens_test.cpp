// Every form and frame of the parts workspace and the shell, shown in English as a user meets
// it: each text comes from the table (no raw key, no "%%%%" of a missing translation), no label
// is empty, every field has its caption and every length, volume or area its unit.
#include "foundation/ConfigDefaults.h"
#include "foundation/UnitsAndShell.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_Mesh.h"
#include "shell/ExtensionHandler.h"
#include "shell/form_Extensions.h"
#include "shell/form_Settings.h"
#include "foundation/ScopeGuard.h"
#include "shell/SecretStore.h"
#include "tests/shell/ScreenTexts.h"
#include "tests/shell/SettingsFixture.h"
#include "tests/workspace/DefaultModuleFixture.h"
#include "workspace/Frame_Module_Extras.h"
#include "shell/form_CopyParts.h"
#include "workspace/form_Info.h"
#include "workspace/form_ModelInfo.h"
#include "shell/form_Model_Transform.h"
#include "shell/form_Progress.h"
#include "workspace/form_SingleMeshExportCheck.h"
#include "workspace/form_Systeminfo.h"
#include "workspace/form_Warnings.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <memory>

namespace {

using TMakeScreen = std::function<std::unique_ptr<QWidget>()>;

// Pairs the name printed on failure with a factory, so that a screen is built when its turn comes
// and destroyed before the next one is made.
struct TScreen {
  const char* Name;
  TMakeScreen Make;
};

// The screen laid out at its natural size, as it opens.
std::vector<std::string> FaultsWhenShown(QWidget& screen) {
  // The checks go by the positions of the widgets, so the size is settled, the screen shown and
  // the pending layout events handled before the texts are read.
  screen.adjustSize();
  screen.show();
  QApplication::processEvents();
  std::vector<std::string> faults = ScreenTextFaults(&screen);
  screen.hide();
  return faults;
}

// Puts each line on a new, indented row below the failure message; an empty list gives an empty
// string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// The unit right of a field: the next widget on its row when that is a label and not the
// caption of the next field; empty when there is none.
QString UnitOf(const QWidget* root, const QLineEdit* field) {
  // Field and candidates may sit in different parents, such as a group box, so both are mapped
  // into the coordinates of the root, which has to be an ancestor of the field.
  const QRect rect(field->mapTo(root, QPoint(0, 0)), field->size());
  const QWidget* nearest = nullptr;
  // Larger than any left edge on a real screen, so the first candidate found is taken.
  int nearestLeft = 1 << 30;
  for (const QWidget* widget : root->findChildren<const QWidget*>()) {
    if (!widget->isVisibleTo(root) || !screentexts::IsRowWidget(widget)) continue;
    const QRect area(widget->mapTo(root, QPoint(0, 0)), widget->size());
    const int middle = rect.center().y();
    // A candidate is on the row when its height spans the middle of the field: for a field from y
    // 100 to 120 the middle is 110, so a label from 102 to 118 counts and one starting at 111 does
    // not. The test on the left edge also drops the field itself, which never starts right of its
    // own end.
    if (area.top() > middle || area.bottom() < middle || area.left() <= rect.right()) continue;
    if (area.left() < nearestLeft) {
      nearestLeft = area.left();
      nearest = widget;
    }
  }
  // When the nearest widget is another field, or there is none, the cast gives null and the answer
  // is empty; a label beyond that other field is not taken as the unit.
  const auto* label = qobject_cast<const QLabel*>(nearest);
  return label != nullptr && !label->text().endsWith(':') ? label->text() : QString();
}

// One box shared by the dialogs below; the second triple less the first gives 10, 20 and 30, so no
// axis is flat.
const TOutboxRecord PartBox{{1, 2, 3}, {11, 22, 33}};

class EnglishScreens : public DefaultModuleParts {};

// Builds, shows and checks the screens of the table one after another. Faults are expected rather
// than asserted, so one bad screen does not hide those of the screens after it.
TEST_F(EnglishScreens, EveryFormAndFrameShowsTranslatedCaptionedFields) {
  // The proxy page reads its password from a secret store: a fake, not the session bus.
  std::unique_ptr<ISecretStore> desktop = SetSecretStore(std::make_unique<TFakeSecretStore>());
  // Set up right after the swap, so the previous store returns however the test ends. The lambda
  // holds desktop by reference, which works because desktop is declared first and therefore
  // outlives the guard.
  const TScopeGuard restore([&desktop] { SetSecretStore(std::move(desktop)); });
  TExtensionHandler extensions;
  // The form for file extensions gets one group with one entry, tied together by the id
  // "modelfiles". The factory below keeps a reference to this handler, so it must live until the
  // loop is done.
  extensions.AddGroup("modelfiles", "FILEFILTER_MODELFILES");
  extensions.AddExtension("stl", "FILETYPE_STL", "*.stl", "default", "modelfiles", 1);
  // The export check takes its mesh as a unique_ptr, so it is handed one built from a copy, and
  // the tree keeps its own.
  const auto mesh = [this] {
    return std::make_unique<TQGM_Mesh_Advanced>(
        TQGM_BasicMesh::CreateCopy(*Tree().GetMesh(0)->GetMesh()));
  };
  // Dialogs listed a second time as "several" get a part count of 2 or 3 instead of 1, so that the
  // texts for more than one part are checked too.
  const TScreen screens[] = {
      {"side frame", [this] { return std::make_unique<TDefaultModuleFrame>(nullptr, Module); }},
      {"translate", [] { return std::make_unique<TModelTranslateForm>(true, nullptr, "box", 1, PartBox); }},
      {"translate several",
       [] { return std::make_unique<TModelTranslateForm>(true, nullptr, "box", 3, PartBox); }},
      {"rotate", [] { return std::make_unique<TModelRotateForm>(true, nullptr, "box", 1, PartBox, false); }},
      {"scale", [] { return std::make_unique<TModelScaleForm>(true, nullptr, "box", 1, PartBox, true, false); }},
      {"mirror", [] { return std::make_unique<TModelMirrorForm>(true, nullptr, "box", 1, PartBox, true); }},
      {"mirror several", [] { return std::make_unique<TModelMirrorForm>(true, nullptr, "box", 2, PartBox, true); }},
      {"copy parts", [] { return std::make_unique<TCopyPartsForm>(false, 205, 190, 200, PartBox); }},
      {"export check", [&mesh] { return std::make_unique<TSingleMeshExportCheckForm>("STL", mesh()); }},
      {"information", [] { return std::make_unique<TInfoForm>(nullptr); }},
      {"system information", [] { return std::make_unique<TSystemInfoForm>(nullptr); }},
      {"warnings", [] { return std::make_unique<TWarningLogForm>(nullptr); }},
      {"platform overview", [this] { return std::make_unique<TModelInfoForm>(nullptr, Tree()); }},
      {"progress",
       [] {
         auto form = std::make_unique<TProgressForm>(nullptr);
         // The text is set before the form is checked, because an empty label counts as a fault.
         form->SetProgress(10, "Loading STL");
         return form;
       }},
      {"settings", [] { return std::make_unique<TSettingsForm>(nullptr); }},
      {"reset settings", [] { return std::make_unique<TForm_Reset>(nullptr); }},
      {"file extensions",
       [&extensions] { return std::make_unique<TExtensionSettingForm>(nullptr, extensions, false); }},
  };
  for (const TScreen& screen : screens) {
    std::unique_ptr<QWidget> widget = screen.Make();
    const std::vector<std::string> faults = FaultsWhenShown(*widget);
    EXPECT_TRUE(faults.empty()) << screen.Name << Joined(faults);
  }
}

// Guards the test above: a checker that found nothing would let every screen pass. The form mixes
// good and bad rows, and the whole list of faults is compared, so a false report on "Length:" or
// on the field "1.00" fails as well.
TEST_F(EnglishScreens, TheCheckerCatchesRawKeysMissingTextsEmptyLabelsAndBareFields) {
  QWidget form;
  auto* grid = new QGridLayout(&form);
  grid->addWidget(new QLabel("FORM_MODELSCALE_CAPTION"), 0, 0);
  grid->addWidget(new QLabel("%%%%FORM_MODELSCALE_PERCENTAGE"), 1, 0);
  grid->addWidget(new QLabel("Length:"), 2, 0);
  grid->addWidget(new QLineEdit("1.00"), 2, 1);
  // Its left neighbour is the field "1.00" and not a caption, so this one is reported while "1.00"
  // is not.
  grid->addWidget(new QLineEdit("2.00"), 2, 2);
  grid->addWidget(new QLabel, 3, 0);
  // Column 0 of this row stays empty, so nothing stands to the left that could caption the field.
  grid->addWidget(new QLineEdit("3.00"), 4, 1);
  const std::vector<std::string> faults = FaultsWhenShown(form);
  EXPECT_EQ(faults, (std::vector<std::string>{
                        "raw key: QLabel \"FORM_MODELSCALE_CAPTION\"",
                        "missing translation: QLabel \"%%%%FORM_MODELSCALE_PERCENTAGE\"",
                        "field without a caption: QLineEdit \"2.00\"",
                        "empty label: QLabel \"\"",
                        "field without a caption: QLineEdit \"3.00\""}))
      << Joined(faults);
  // A field that starts its row in a titled group is captioned by the group.
  QGroupBox group("Parameters");
  // The field has no label at all; the title "Parameters" alone keeps it from being reported.
  auto* inner = new QGridLayout(&group);
  inner->addWidget(new QLineEdit("4.00"), 0, 0);
  EXPECT_TRUE(FaultsWhenShown(group).empty());
}

TEST_F(EnglishScreens, TheSideFrameNamesEachValueOfTheSelectionWithItsUnit) {
  TDefaultModuleFrame frame(nullptr, Module);
  frame.adjustSize();
  frame.show();
  QApplication::processEvents();
  EXPECT_EQ(frame.GroupBox_Cuts->title().toStdString(), "Cuts");
  EXPECT_EQ(frame.GroupBox_Information->title().toStdString(), "Information");
  struct Row {
    const QLineEdit* Field;
    const char* Caption;
    const char* Unit;
  };
  // The order has to match Label_Information, since the loop uses one index for both. The triangle
  // count is a plain number, so UnitOf must find no unit beside it.
  const Row rows[] = {{frame.Edit_Size[0], "Length:", "mm"}, {frame.Edit_Size[1], "Width:", "mm"},
                      {frame.Edit_Size[2], "Height:", "mm"}, {frame.Edit_Volume, "Volume:", "cm³"},
                      {frame.Edit_Area, "Area:", "cm²"},     {frame.Edit_TriangleCount, "Triangles:", ""}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(frame.Label_Information[i]->text().toStdString(), rows[i].Caption);
    // Being inside the group box is checked on its own, as UnitOf goes by position in the frame
    // and would not notice a field placed elsewhere.
    EXPECT_TRUE(frame.GroupBox_Information->isAncestorOf(rows[i].Field)) << rows[i].Caption;
    EXPECT_EQ(UnitOf(&frame, rows[i].Field).toStdString(), rows[i].Unit) << rows[i].Caption;
  }
  // Inches name their own units.
  SetLengthUnit(2);
  // The frame is already built, so it is told to refresh its texts after the change of unit.
  frame.UpdateTexts();
  EXPECT_EQ(UnitOf(&frame, frame.Edit_Size[0]).toStdString(), "in");
  EXPECT_EQ(UnitOf(&frame, frame.Edit_Volume).toStdString(), "in³");
  // The length unit is shared by the whole program, so it is set back for the tests that follow.
  SetLengthUnit(1);
}

// Opens the scale, rotate and mirror dialogs in turn and looks up the unit beside their fields by
// position, which is why each one is shown and its events handled first.
TEST_F(EnglishScreens, TransformDialogsHeadEachFieldWithItsAxisAndLengthsWithTheUnit) {
  TModelScaleForm scale(true, nullptr, "box", 1, PartBox, true, false);
  scale.adjustSize();
  scale.show();
  QApplication::processEvents();
  // Factors are plain numbers, percentages carry the percent sign, target sizes the unit.
  const char* const units[3] = {"", "%", "mm"};
  // The message prints row and axis as two digits: "12" is the percentage row, third axis.
  for (int row = 0; row < 3; ++row)
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_EQ(UnitOf(&scale, scale.Edit[row][axis]).toStdString(), units[row]) << row << axis;
  for (QLineEdit* field : scale.Edit_CurrentSize)
    EXPECT_EQ(UnitOf(&scale, field).toStdString(), "mm");
  QStringList captions;
  // Labels are gathered at any depth of the form, so captions inside nested groups count too.
  for (const QLabel* label : scale.findChildren<const QLabel*>()) captions << label->text();
  EXPECT_TRUE(captions.contains("Percentage:")) << captions.join("|").toStdString();
  EXPECT_EQ(captions.count("X:"), 6);

  TModelRotateForm rotate(true, nullptr, "box", 1, PartBox, false);
  rotate.adjustSize();
  rotate.show();
  QApplication::processEvents();
  EXPECT_EQ(rotate.Label_AxisVector->text().toStdString(), "Axis Vector:");
  EXPECT_FALSE(rotate.Label_AxisVector->isEnabled());
  // The caption follows the table of the language.
  StringResources().AddString("FORM_MODELROTATE_AXISVECTOR", "Achsvektor:");
  // A fresh dialog is built here, as the one above was made before the table changed.
  EXPECT_EQ(TModelRotateForm(true, nullptr, "box", 1, PartBox, false).Label_AxisVector->text().toStdString(),
            "Achsvektor:");
  // Loads the table again, so that the replaced caption does not reach the dialog and the tests
  // after it.
  StringResources().LoadLanguage();
  EXPECT_EQ(UnitOf(&rotate, rotate.Edit_RotationCenter[2]).toStdString(), "mm");
  EXPECT_EQ(UnitOf(&rotate, rotate.Edit_Degree).toStdString(), "°");

  TModelMirrorForm mirror(true, nullptr, "box", 1, PartBox, true);
  mirror.adjustSize();
  mirror.show();
  QApplication::processEvents();
  EXPECT_EQ(UnitOf(&mirror, mirror.Edit_PlaneAxis).toStdString(), "mm");
  EXPECT_EQ(mirror.CheckBox_DeleteOriginalParts->text().toStdString(), "Remove Original Part");
}

}  // namespace
