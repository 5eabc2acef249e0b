/*
 * Opens the model information dialog over a tree of small boxes, whose sizes, volumes and areas
 * can be worked out by hand, and compares the texts it shows. A test sets the length unit, adds
 * its parts and marks the selection before it constructs the form, because the form fills its
 * table and totals while it is constructed. After that the tests read the table row by row and the
 * total fields in a fixed order. The tree belongs to one test, while the mesh manager, the string
 * resources and the settings are shared by the whole process.
 */
#include "workspace/form_ModelInfo.h"

#include "foundation/Config.h"
#include "foundation/StringResources.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "tests/common/MeshManagerTestMeshes.h"
#include "tests/common/ProcessSettings.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/PortableListView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using meshmanagertest::Box;

// The box between the corners without its last face: not solid.
std::unique_ptr<TQGM_BasicMesh> OpenBox(TVector3f low, TVector3f high) {
  // Nodes 0 to 3 go round the bottom and 4 to 7 lie above them in the same order.
  const std::vector<TVector3f> nodes = {
      {low.x, low.y, low.z},  {high.x, low.y, low.z},  {high.x, high.y, low.z},
      {low.x, high.y, low.z}, {low.x, low.y, high.z},  {high.x, low.y, high.z},
      {high.x, high.y, high.z}, {low.x, high.y, high.z}};
  // Two triangles for each side, wound to face outwards, except the side at high x: it has only 1,
  // 2, 6 and lacks 1, 6, 5. That leaves 11 of 12 triangles and three edges with a triangle on one
  // side only.
  return testmeshes::MakeMesh(nodes, {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                      {0, 1, 5}, {0, 5, 4}, {3, 7, 6}, {3, 6, 2},
                                      {0, 4, 7}, {0, 7, 3}, {1, 2, 6}});
}

class ModelInfoForm : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    // The build volume is 100 x 100 x 100 = 1,000,000 mm³, the base of the filling degrees
    // expected below.
    Tree.PlatformSizeX = Tree.PlatformSizeY = Tree.PlatformSizeZ = 100;
  }
  TQGM_MeshTreeMesh* Add(std::unique_ptr<TQGM_BasicMesh> mesh, const std::string& name) {
    // The mesh moves into the process-wide mesh manager and the tree is given its address there.
    return Tree.GetRootGroup()->AddMesh(&MeshManager().AddMesh(std::move(mesh), nullptr, true), name,
                                        nullptr, nullptr, true, 255);
  }
  static std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
  // The row must exist, since Qt returns null for an index out of range; the tests therefore check
  // the row count first.
  static std::vector<std::string> Row(const TModelInfoForm& form, int row) {
    std::vector<std::string> cells;
    const QTreeWidgetItem* item = form.ListView->topLevelItem(row);
    for (int column = 0; column < TModelInfoForm::ColumnCount; ++column)
      cells.push_back(item->text(column).toStdString());
    return cells;
  }
  static std::vector<std::string> Totals(const TModelInfoForm& form) {
    std::vector<std::string> texts;
    // The expected lists depend on this order: minimum, maximum, size, volume, area, the two
    // filling degrees, platform.
    for (const QLineEdit* edit :
         {form.Edit_MinX, form.Edit_MinY, form.Edit_MinZ, form.Edit_MaxX, form.Edit_MaxY, form.Edit_MaxZ,
          form.Edit_SizeX, form.Edit_SizeY, form.Edit_SizeZ, form.Edit_Volume, form.Edit_Area,
          form.Edit_FillingDegree, form.Edit_FillingDegreeMaxZ, form.Edit_PlatformSizeX,
          form.Edit_PlatformSizeY, form.Edit_PlatformSizeZ})
      texts.push_back(Text(edit));
    return texts;
  }

  TQGM_MeshTree Tree{nullptr};
};

}  // namespace

// Volume 10 x 20 x 30 = 6000 mm³ = 6 cm³ and area 2 x (200 + 300 + 600) = 2200 mm² = 22 cm². The
// 12 triangles have 36 sides, shared in pairs, hence 18 edges. The filling degree is 6000 of
// 1,000,000 = 0.6 %, and over the part's height 6000 of 100 x 100 x 30 = 2 %.
TEST_F(ModelInfoForm, ABoxAtTheOriginInMillimetres) {
  TScopedLengthUnit millimetres(1);
  TQGM_MeshTreeMesh* box = Add(Box({0, 0, 0}, {10, 20, 30}), "Box");
  TModelInfoForm form(nullptr, Tree);
  ASSERT_EQ(form.ListView->topLevelItemCount(), 1);
  EXPECT_EQ(Row(form, 0), (std::vector<std::string>{"Box", "Valid Mesh", "10.0000 mm", "20.0000 mm",
                                                    "30.0000 mm", "6.0000 cm³", "22.0000 cm²", "12",
                                                    "18", "8"}));
  // Besides its text, the status cell carries 1 for a valid mesh and 0 for an incorrect one, and
  // the part cell carries the address of the tree's mesh.
  EXPECT_EQ(form.ListView->topLevelItem(0)->data(TModelInfoForm::colStatus, Qt::UserRole).toInt(), 1);
  EXPECT_EQ(form.ListView->topLevelItem(0)->data(TModelInfoForm::colPart, Qt::UserRole).value<void*>(),
            box);
  EXPECT_EQ(Totals(form),
            (std::vector<std::string>{"0.0000 mm", "0.0000 mm", "0.0000 mm", "10.0000 mm", "20.0000 mm",
                                      "30.0000 mm", "10.0000 mm", "20.0000 mm", "30.0000 mm",
                                      "6.0000 cm³", "22.0000 cm²", "0.6000 %", "2.0000 %",
                                      "100.0000 mm", "100.0000 mm", "100.0000 mm"}));
}

TEST_F(ModelInfoForm, InchesShowFiveDecimalsWithAPointUnderAnyLocale) {
  TScopedLengthUnit inch(2);
  // This locale writes a decimal comma, so number formatting that followed it would show up in the
  // texts.
  TScopedLocale german("de_DE.UTF-8");
  // 1 x 2 x 0.5 inches: the volume is 1 in³ and the area 2 x (2 + 0.5 + 1) = 7 in².
  Add(Box({0, 0, 0}, {25.4f, 50.8f, 12.7f}), "Box");
  TModelInfoForm form(nullptr, Tree);
  const std::vector<std::string> row = Row(form, 0);
  EXPECT_EQ(row[TModelInfoForm::colLength], "1.00000 in");
  EXPECT_EQ(row[TModelInfoForm::colWidth], "2.00000 in");
  EXPECT_EQ(row[TModelInfoForm::colHeight], "0.50000 in");
  EXPECT_EQ(row[TModelInfoForm::colVolume], "1.00000 in³");
  EXPECT_EQ(row[TModelInfoForm::colArea], "7.00000 in²");
  // Anchored at both ends, so a sixth decimal, a comma or a missing unit fails.
  const QRegularExpression fiveDecimals("^-?[0-9]+\\.[0-9]{5} (in|in²|in³|%)$");
  for (const std::string& text : Totals(form))
    EXPECT_TRUE(fiveDecimals.match(QString::fromStdString(text)).hasMatch()) << text;
  // Percentages take no unit factor: 16387.064 mm³ of 100³ mm³.
  EXPECT_EQ(Text(form.Edit_FillingDegree), "1.63871 %");
}

// Every caption and every cell of the table beside the part's name shows whole in the table's
// font, in millimetres and in inches, for a part of four-digit sizes.
TEST_F(ModelInfoForm, EveryCellBesideTheNameShowsWhole) {
  // The tree is kept between the two passes, so the second one checks two rows.
  for (const int32_t unit : {1, 2}) {
    SCOPED_TRACE("length unit " + std::to_string(unit));
    TScopedLengthUnit lengths(unit);
    Add(Box({0, 0, 0}, {1000.5f, 2000.25f, 3000.125f}), "Box " + std::to_string(unit));
    TModelInfoForm form(nullptr, Tree);
    form.show();
    // Lets the pending layout run, since the column widths are final only after it.
    QApplication::processEvents();
    const QFontMetricsF metrics(form.ListView->font());
    // The view keeps a focus margin on either side of a cell's text.
    const int margin = 2 * (form.ListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin,
                                                                nullptr, form.ListView) +
                            1);
    for (int column = 1; column < TModelInfoForm::ColumnCount; ++column) {
      const int width = form.ListView->columnWidth(column);
      // The header's own hint covers the caption; the cells are measured one by one below.
      EXPECT_LE(form.ListView->header()->sectionSizeHint(column), width) << column;
      for (int row = 0; row < form.ListView->topLevelItemCount(); ++row) {
        const QString text = form.ListView->topLevelItem(row)->text(column);
        EXPECT_LE(metrics.horizontalAdvance(text) + margin, width) << text.toStdString();
        // Text that fits comes back from the eliding unchanged, so any difference means that the
        // view would cut it.
        EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, width - margin).toStdString(),
                  text.toStdString());
      }
    }
    // The name still takes what the others leave.
    int others = 0;
    for (int column = 1; column < TModelInfoForm::ColumnCount; ++column)
      others += form.ListView->columnWidth(column);
    // The name column takes the rest of the viewport but does not go below 150.
    EXPECT_EQ(form.ListView->columnWidth(0),
              std::max(150, form.ListView->viewport()->width() - others));
    // A picture is written only if the variable names a file, and only in the inch pass.
    if (const char* shot = std::getenv("KORVANE_SCREENSHOT_MODELINFO_WIDE"))
      if (unit == 2) form.grab().save(shot);
  }
}

TEST_F(ModelInfoForm, AnOpenPartHidesTheVolumesButTheFillingDegreesCountIt) {
  TScopedLengthUnit millimetres(1);
  Add(Box({0, 0, 0}, {10, 20, 30}), "Box");
  TQGM_MeshTreeMesh* open = Add(OpenBox({0, 0, 0}, {10, 10, 10}), "Open");
  TModelInfoForm form(nullptr, Tree);
  ASSERT_EQ(form.ListView->topLevelItemCount(), 2);
  const std::vector<std::string> row = Row(form, 1);
  EXPECT_EQ(row[TModelInfoForm::colStatus], "Incorrect Mesh");
  EXPECT_EQ(form.ListView->topLevelItem(1)->data(TModelInfoForm::colStatus, Qt::UserRole).toInt(), 0);
  EXPECT_EQ(row[TModelInfoForm::colVolume], "---");
  EXPECT_EQ(row[TModelInfoForm::colFaces], "11");
  EXPECT_EQ(Text(form.Edit_Volume), "---");
  // The open part's volume is taken from the tree instead of a fixed number, and added to the 6000
  // mm³ of the closed box.
  const double volume = 6000.0 + open->Volume;
  EXPECT_EQ(Text(form.Edit_FillingDegree), form.FormatPercentage(volume / 1e6 * 100));
  // 300,000 is the platform's 100 x 100 times the common height of 30.
  EXPECT_EQ(Text(form.Edit_FillingDegreeMaxZ), form.FormatPercentage(volume / 300000.0 * 100));
  // If this were zero, the two checks above could not show that the open part is counted.
  EXPECT_NE(open->Volume, 0.0f);
}

TEST_F(ModelInfoForm, FillingDegreesOfAnEmptyBuildVolumeAreZero) {
  TScopedLengthUnit millimetres(1);
  struct Case {
    float PlatformZ, Low, High;
    const char* Filling;
    const char* FillingMaxZ;
  };
  // The divisor counts from 0.001 up.
  const Case cases[] = {{0, 0, 30, "0.0000 %", "2.0000 %"},
                        {100, 5, 5, "0.0000 %", "0.0000 %"},
                        {0.1f, 0, 30, "600.0000 %", "2.0000 %"}};
  for (const Case& c : cases) {
    // A tree for each case, so that the volumes do not add up from one to the next.
    TQGM_MeshTree tree(nullptr);
    tree.PlatformSizeX = tree.PlatformSizeY = 100;
    tree.PlatformSizeZ = c.PlatformZ;
    tree.GetRootGroup()->AddMesh(&MeshManager().AddMesh(Box({0, 0, c.Low}, {10, 20, c.High}), nullptr, true),
                                 "Box", nullptr, nullptr, true, 255);
    TModelInfoForm form(nullptr, tree);
    EXPECT_EQ(Text(form.Edit_FillingDegree), c.Filling) << c.PlatformZ;
    EXPECT_EQ(Text(form.Edit_FillingDegreeMaxZ), c.FillingMaxZ) << c.PlatformZ;
  }
  // Just below 0.001 the platform counts as empty, at 0.001 it does not.
  for (const auto& [platformZ, expected] :
       {std::pair{0.0009f, "0.0000 %"}, std::pair{0.001f, "599999971.5015 %"}}) {
    TQGM_MeshTree tree(nullptr);
    // With a base of 1 x 1 the build volume equals the height, which puts the threshold exactly on
    // the tested number.
    tree.PlatformSizeX = tree.PlatformSizeY = 1;
    tree.PlatformSizeZ = platformZ;
    tree.GetRootGroup()->AddMesh(&MeshManager().AddMesh(Box({0, 0, 0}, {10, 20, 30}), nullptr, true),
                                 "Box", nullptr, nullptr, true, 255);
    TModelInfoForm form(nullptr, tree);
    // The second text is not a round 600,000,000 because 0.001 as a float is slightly larger than
    // 0.001, about 0.0010000000475, and 6000 divided by that falls short by 28.5 %-points.
    EXPECT_EQ(Text(form.Edit_FillingDegree), expected) << platformZ;
  }
}

TEST_F(ModelInfoForm, TheSelectionDecidesWhatIsShown) {
  TScopedLengthUnit millimetres(1);
  Add(Box({0, 0, 0}, {10, 20, 30}), "A");
  TQGM_MeshTreeMesh* b = Add(Box({50, 5, 2}, {60, 15, 12}), "B");
  {
    // Nothing is selected yet, so the box starts unticked and both parts count: 6 + 1 = 7 cm³. The
    // scope ends this form before the selection changes.
    TModelInfoForm form(nullptr, Tree);
    EXPECT_FALSE(form.CheckBox_OnlySelected->isChecked());
    EXPECT_EQ(form.ListView->topLevelItemCount(), 2);
    EXPECT_EQ(Text(form.Edit_Volume), "7.0000 cm³");
  }
  // Set before the form is constructed, which then starts with the box ticked.
  b->Selected = true;
  TModelInfoForm form(nullptr, Tree);
  EXPECT_TRUE(form.CheckBox_OnlySelected->isChecked());
  ASSERT_EQ(form.ListView->topLevelItemCount(), 1);
  EXPECT_EQ(Row(form, 0), (std::vector<std::string>{"B", "Valid Mesh", "10.0000 mm", "10.0000 mm",
                                                    "10.0000 mm", "1.0000 cm³", "6.0000 cm²", "12",
                                                    "18", "8"}));
  EXPECT_EQ(Text(form.Edit_Volume), "1.0000 cm³");
  EXPECT_EQ(Text(form.Edit_MinX), "50.0000 mm");
  EXPECT_EQ(Text(form.Edit_MinY), "5.0000 mm");
  EXPECT_EQ(Text(form.Edit_MaxZ), "12.0000 mm");
  EXPECT_EQ(Text(form.Edit_SizeZ), "10.0000 mm");
  // The divisor uses the part's height of 10, not its top at 12: 1000 of 100 x 100 x 10 is 1 %,
  // whereas 12 would give 0.8333 %.
  EXPECT_EQ(Text(form.Edit_FillingDegreeMaxZ), "1.0000 %");

  // Unticking shows every part again.
  form.CheckBox_OnlySelected->click();
  EXPECT_EQ(form.ListView->topLevelItemCount(), 2);
  EXPECT_EQ(Text(form.Edit_MaxX), "60.0000 mm");

  // Ticked with nothing selected: no rows, no totals, the box of all parts.
  b->Selected = false;
  form.CheckBox_OnlySelected->click();
  EXPECT_EQ(form.ListView->topLevelItemCount(), 0);
  EXPECT_EQ(Text(form.Edit_Volume), "0.0000 cm³");
  EXPECT_EQ(Text(form.Edit_Area), "0.0000 cm²");
  EXPECT_EQ(Text(form.Edit_FillingDegree), "0.0000 %");
  // The limits come from both parts: 0 and the height of 30 from A, 60 from B.
  EXPECT_EQ(Text(form.Edit_MinX), "0.0000 mm");
  EXPECT_EQ(Text(form.Edit_MaxX), "60.0000 mm");
  EXPECT_EQ(Text(form.Edit_MaxZ), "30.0000 mm");
}

TEST_F(ModelInfoForm, TheTableAndTheControls) {
  Add(Box({0, 0, 0}, {10, 20, 30}), "Box");
  TModelInfoForm form(nullptr, Tree);
  EXPECT_EQ(form.windowTitle().toStdString(), "Platform Overview");
  const std::vector<std::pair<std::string, int>> columns = {
      {"Part", 150},   {"Status", 120}, {"Length", 75}, {"Width", 75},     {"Height", 75},
      {"Volume", 90},  {"Area", 90},    {"Triangles", 70}, {"Edges", 70}, {"Points", 70}};
  ASSERT_EQ(form.ListView->columnCount(), 10);
  // Starts at 1 because the width of the name column depends on the room left over; it is checked
  // once the form is shown.
  for (int column = 1; column < 10; ++column) {
    EXPECT_EQ(form.ListView->headerItem()->text(column).toStdString(), columns[column].first);
    // The designed widths are the least; the three sizes of "10.0000 mm" need more and grow.
    const bool size = column >= TModelInfoForm::colLength && column <= TModelInfoForm::colHeight;
    if (size)
      EXPECT_GT(form.ListView->columnWidth(column), columns[column].second) << column;
    else
      EXPECT_EQ(form.ListView->columnWidth(column), columns[column].second) << column;
  }
  EXPECT_EQ(form.ListView->headerItem()->text(0).toStdString(), "Part");
  EXPECT_EQ(form.minimumSize(), QSize(740, 350));
  // Every edit is read-only; every label carries a translated text.
  for (const QLineEdit* edit : form.findChildren<QLineEdit*>())
    EXPECT_TRUE(edit->isReadOnly());
  for (const QLabel* label : form.findChildren<QLabel*>()) {
    const std::string text = label->text().toStdString();
    EXPECT_FALSE(text.empty());
    // A text that still contains one of these prefixes would be a resource name, not its
    // translation.
    EXPECT_EQ(text.find("FORM_"), std::string::npos) << text;
    EXPECT_EQ(text.find("GENERAL_"), std::string::npos) << text;
  }
  EXPECT_EQ(form.GroupBox_Total->title().toStdString(), "Total");
  EXPECT_EQ(form.GroupBox_Export->title().toStdString(), "Export");
  EXPECT_EQ(form.CheckBox_OnlySelected->text().toStdString(), "Selected Parts Only");
  EXPECT_EQ(form.Button_Close->text().toStdString(), "Close");

  // Shown first, because a child of a hidden window never counts as visible and the checks for
  // hidden controls below would prove nothing.
  form.show();
  QApplication::processEvents();
  int others = 0;
  for (int column = 1; column < 10; ++column) others += form.ListView->columnWidth(column);
  EXPECT_EQ(form.ListView->columnWidth(0), std::max(150, form.ListView->viewport()->width() - others));
  EXPECT_GT(form.ListView->columnWidth(0), 150);
  EXPECT_TRUE(form.GroupBox_Export->isVisible());
  // The export group itself is visible; just these four controls in it are hidden.
  for (QWidget* control : std::initializer_list<QWidget*>{form.Button_Export, form.Button_ToClipboard,
                                                          form.ComboBox_MoveTable,
                                                          form.CheckBox_ExportOnlyFileNames})
    EXPECT_FALSE(control->isVisible());
  EXPECT_EQ(ConfigHandler().GetString("modelinfo", "modelinfo_exportonlyfilenames"), "0");
  EXPECT_EQ(ConfigHandler().GetString("modelinfo", "modelinfo_baserow"), "1");
  EXPECT_EQ(ConfigHandler().GetString("modelinfo", "modelinfo_basecolumn"), "1");

  // Taken while the form is still open, before the closing checks.
  if (const char* shot = std::getenv("KORVANE_SCREENSHOT_MODELINFO")) form.grab().save(shot);

  // Escape closes the dialog and is not passed on.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Delivered at once, so the accepted flag can be read right after; an accepted key is not handed
  // on to a parent.
  QApplication::sendEvent(&form, &escape);
  EXPECT_TRUE(escape.isAccepted());
  EXPECT_FALSE(form.isVisible());

  // So does losing the activation, and the Close button.
  form.show();
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(&form, &deactivate);
  EXPECT_FALSE(form.isVisible());
  form.show();
  form.Button_Close->click();
  EXPECT_FALSE(form.isVisible());
}
