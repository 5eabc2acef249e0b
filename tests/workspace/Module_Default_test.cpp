#include "workspace/Module_Default.h"
#include "tests/workspace/DefaultModuleFixture.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/ConfigDefaults.h"
#include "foundation/CrashLogger.h"
#include "foundation/KeyboardShortcuts.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/QMS_UndoManager.h"
#include "foundation/ScopeGuard.h"
#include "foundation/StringResources.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "meshformats/AsciiSTLImportQuestion.h"
#include "meshformats/FileImportList.h"
#include "render/OGLconfig.h"
#include "render/OGLrenderEngine.h"
#include "scene/ModuleOptions.h"
#include "scene/MorlProject.h"
#include "scene/MorlProjectDataHandler_HTML.h"
#include "scene/QGM_MeshManager.h"
#include "scene/QGM_MeshTree.h"
#include "scene/QGM_MeshTreeGroup.h"
#include "scene/QGM_MeshTreeHandler.h"
#include "scene/QGM_MeshTreeMesh.h"
#include "scene/QGM_SharedOGLModels.h"
#include "shell/ExtensionHandler.h"
#include "shell/KorvaneModuleHandler.h"
#include "shell/ModuleMenuTree.h"
#include "shell/ModuleFactory.h"
#include "shell/ModuleIconList.h"
#include "shell/ModuleToolbarHandler.h"
#include "shell/QMS_ModuleSnapIn.h"
#include "view/ViewPort.h"
#include "tests/RaisedMessage.h"
#include "tests/common/BinaryStlBox.h"
#include "tests/common/Bytes.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/render/ModelTestGL.h"
#include "tests/render/QuietEngine.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/Engine_Default.h"
#include "workspace/KorvaneTreeHandler_Option.h"
#include "workspace/KorvaneTreeHandler_QGM_Mesh.h"
#include "workspace/ModuleFactory_default.h"
#include "workspace/ModuleFactory_korvane.h"
#include "workspace/Module_korvane.h"
#include "workspace/form_NewMeshExport.h"
#include "workspace/form_SingleMeshExportCheck.h"
#include "workspace/Frame_Module_Extras.h"
#include "shell/form_CopyParts.h"
#include "shell/form_Progress.h"
#include "scene/MorlProject.h"
#include "scene/MorlProjectDataHandler.h"

#include <filesystem>
#include "view/MeshCulling.h"
#include "mesh/QGM_Mesh_Advanced.h"
#include "foundation/XmlNode.h"
#include "foundation/UUIDGenerator.h"
#include "view/ViewState.h"
#include "scene/ScreenMapping.h"
#include "render/OGLstate.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QStackedWidget>
#include <QLabel>
#include <QApplication>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QLineEdit>
#include <QTreeView>

#include "scene/QMS_UndoManagerStates.h"
#include "shell/MessageDialogs.h"

#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include <fstream>
#include <sstream>

namespace {

// An ASCII STL of the named solids, one triangle each.
void WriteAsciiSolids(const std::string& fileName, const std::vector<std::string>& solids) {
  std::ofstream file(fileName);
  float z = 0;
  for (const std::string& solid : solids) {
    file << "solid " << solid << "\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 " << z
         << "\n   vertex 10 0 " << z << "\n   vertex 0 10 " << z
         << "\n  endloop\n endfacet\nendsolid " << solid << "\n";
    z += 5;
  }
}


TEST_F(DefaultModule, ImportDispatchesOnTheLowerCasedExtension) {
  std::vector<std::string> dialogs;
  SetMessageDialogHandler([&dialogs](const std::string& text, uint8_t type, uint16_t buttons) {
    EXPECT_EQ(type, mtError);
    EXPECT_EQ(buttons, mbOK);
    dialogs.push_back(text);
    return mrOk;
  });
  TScopeGuard quiet([] { SetMessageDialogHandler({}); });
  WriteBinaryStlBox(Scratch.File("upper.STL"), 10);
  for (const char* name : {"a.zpr", "b.zip", "c.binvox", "d.qoxproj"})
    std::ofstream(Scratch.File(name)) << "x";
  TFileImportList files;
  for (const char* name : {"upper.STL", "a.zpr", "b.zip", "c.binvox", "d.qoxproj"})
    files.Add(Scratch.File(name));
  Module->ImportFiles(&files, false);
  EXPECT_EQ(Tree().GetMeshCount(), 1);
  const bool done[] = {true, false, false, false, true};
  for (int32_t i = 0; i < files.GetCount(); ++i)
    EXPECT_EQ(files.GetEntry(i)->Done, done[i]) << files.GetEntry(i)->FileName;
  EXPECT_EQ(PartRows(), 1);
  // What no reader takes is named: the file taken for nothing at once, the rest by the main
  // module, which they reach last.
  const std::string notRead = "Could not open the file ";
  EXPECT_EQ(dialogs,
            (std::vector<std::string>{
                notRead + Scratch.File("d.qoxproj") +
                    ": korvane does not read files of the type QOXPROJ",
                notRead + Scratch.File("a.zpr") + ": korvane does not read files of the type ZPR\n" +
                    notRead + Scratch.File("b.zip") +
                    ": korvane does not read files of the type ZIP\n" + notRead +
                    Scratch.File("c.binvox") +
                    ": korvane does not read files of the type BINVOX"}));
}

TEST_F(DefaultModule, TheFilesOfAnImportListThatNoReaderTakesAreNamed) {
  std::vector<std::string> dialogs;
  SetMessageDialogHandler([&dialogs](const std::string& text, uint8_t, uint16_t) {
    dialogs.push_back(text);
    return mrOk;
  });
  TScopeGuard quiet([] { SetMessageDialogHandler({}); });
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  std::ofstream(Scratch.File("notes.xyz")) << "x";
  std::ofstream(Scratch.File("parts.morllist"))
      << "<list><part><filename>" << Scratch.File("notes.xyz") << "</filename></part>"
      << "<part><filename>" << Scratch.File("box.stl") << "</filename></part></list>";
  Import({"parts.morllist"});
  EXPECT_EQ(Tree().GetMeshCount(), 1);
  EXPECT_EQ(dialogs, std::vector<std::string>{"Could not open the file " +
                                              Scratch.File("notes.xyz") +
                                              ": korvane does not read files of the type XYZ"});
}

// What the bars of the progress windows show each time they are painted, with the window's
// title.
class TPaintedProgress : public QObject {
public:
  TPaintedProgress() { QApplication::instance()->installEventFilter(this); }
  ~TPaintedProgress() override { QApplication::instance()->removeEventFilter(this); }
  std::vector<std::pair<std::string, int>> Values;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      if (auto* bar = qobject_cast<QProgressBar*>(watched))
        if (auto* form = qobject_cast<TProgressForm*>(bar->window()))
          Values.emplace_back(form->windowTitle().toStdString(), bar->value());
    return false;
  }
};

TEST_F(DefaultModule, TheProgressBarIsPaintedFillingWhileAFileIsReadAndItsPartPlaced) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  // Shown, the workspace builds the display models of its parts.
  Module->Activate();
  TPaintedProgress painted;
  Import({"box.stl"});
  ASSERT_EQ(Tree().GetMeshCount(), 1);
  std::vector<int> reading;
  std::vector<int> placing;
  for (const auto& [title, value] : painted.Values)
    (title == "Placing the parts" ? placing : reading).push_back(value);
  // The reading fills the bar step by step up to full (the window is then let go); the placing
  // of the part starts it again from empty and fills it.
  const auto full = std::find(reading.begin(), reading.end(), 100);
  ASSERT_NE(full, reading.end()) << testing::PrintToString(reading);
  EXPECT_TRUE(std::is_sorted(reading.begin(), full)) << testing::PrintToString(reading);
  EXPECT_GE(std::count_if(reading.begin(), full, [](int v) { return v > 0 && v < 100; }), 3)
      << testing::PrintToString(reading);
  ASSERT_FALSE(placing.empty());
  EXPECT_EQ(placing.front(), 0);
  EXPECT_EQ(placing.back(), 100);
  // One part: half-way once its faces are built, before its edges are.
  EXPECT_NE(std::find(placing.begin(), placing.end(), 50), placing.end())
      << testing::PrintToString(placing);
  EXPECT_TRUE(std::is_sorted(placing.begin(), placing.end())) << testing::PrintToString(placing);

  // A list of which nothing was read places nothing and shows no window.
  painted.Values.clear();
  std::ofstream(Scratch.File("b.zip")) << "x";
  SetMessageDialogHandler([](const std::string&, uint8_t, uint16_t) { return mrOk; });
  TScopeGuard quiet([] { SetMessageDialogHandler({}); });
  Import({"b.zip"});
  EXPECT_TRUE(painted.Values.empty());
}

TEST_F(DefaultModule, AnX3DFileImportsAsOnePart) {
  std::ofstream(Scratch.File("tri.x3d"))
      << "<X3D><Scene><Shape><IndexedFaceSet coordIndex='0 1 2 -1'>"
         "<Coordinate point='0 0 0 0.01 0 0 0 0.01 0'/></IndexedFaceSet></Shape></Scene></X3D>";
  TFileImportList files;
  files.Add(Scratch.File("tri.x3d"));
  Module->ImportFiles(&files, false);
  ASSERT_EQ(Tree().GetMeshCount(), 1);
  EXPECT_TRUE(files.GetEntry(0)->Done);
  EXPECT_EQ(Tree().GetMesh(0)->GetMeshEntry()->GetMesh().GetFaceCount(), 1);
}

TEST_F(DefaultModule, AFailingLoaderStopsTheListKeepsEarlierPartsAndReachesTheCaller) {
  WriteBinaryStlBox(Scratch.File("first.stl"), 10);
  std::ofstream(Scratch.File("broken.x3d"))
      << "<X3D><Scene><Shape><IndexedFaceSet coordIndex='0 1 5 -1'>"
         "<Coordinate point='0 0 0 1 0 0 0 1 0'/></IndexedFaceSet></Shape></Scene></X3D>";
  WriteBinaryStlBox(Scratch.File("later.stl"), 10);
  TFileImportList files;
  for (const char* name : {"first.stl", "broken.x3d", "later.stl"}) files.Add(Scratch.File(name));
  EXPECT_EQ(RaisedMessage([&] { Module->ImportFiles(&files, false); }),
            "Could not open the file " + Scratch.File("broken.x3d") +
                ": the file is damaged or is not in the X3D format (invalid point index!)");
  // EndImport ran: the first part is on the platform, not in the staging tree.
  EXPECT_EQ(Tree().GetMeshCount(), 1);
  EXPECT_FALSE(DefaultEngine()->IsImporting());
  EXPECT_FALSE(files.GetEntry(2)->Done);
}

// Files that yield no face are refused with the reader's words instead of becoming empty parts.
TEST_F(DefaultModule, AFileWithoutFacesIsRefusedWithTheReadersError) {
  std::ofstream(Scratch.File("empty.obj"));
  std::ofstream(Scratch.File("points.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  std::ofstream(Scratch.File("points.ply"))
      << "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n0 0 0\n";
  std::ofstream(Scratch.File("tri.ply"))
      << "ply\nformat ascii 1.0\nelement vertex 3\nproperty double nx\nproperty float x\n"
         "property float y\nproperty float z\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n1 0 0 0\n1 1 0 0\n1 0 1 0\n"
         "3 0 1 2\n";
  const std::pair<const char*, const char*> cases[] = {
      {"empty.obj", ": the file is empty (wavefront file contains no faces)"},
      {"points.obj",
       ": the file is damaged or is not in the OBJ format (wavefront file contains no faces)"},
      {"points.ply", ": the file is damaged or is not in the PLY format (PLY file contains no faces)"},
  };
  for (const auto& [name, error] : cases) {
    TFileImportList files;
    files.Add(Scratch.File(name));
    EXPECT_EQ(RaisedMessage([&] { Module->ImportFiles(&files, false); }),
              "Could not open the file " + Scratch.File(name) + error)
        << name;
  }
  EXPECT_EQ(Tree().GetMeshCount(), 0);
  TFileImportList files;
  files.Add(Scratch.File("tri.ply"));
  Module->ImportFiles(&files, false);
  ASSERT_EQ(Tree().GetMeshCount(), 1);
  EXPECT_EQ(Tree().GetMesh(0)->GetMeshEntry()->GetMesh().GetFaceCount(), 1);
}

TEST_F(DefaultModule, PartsOfOneImportTakeTheSevenDefaultColoursInTurnUnlessTheEntryGivesOne) {
  WriteBinaryStlBox(Scratch.File("p.stl"), 10);
  TFileImportList files;
  for (int i = 0; i < 8; ++i) files.Add(Scratch.File("p.stl"));
  files.GetEntry(2)->Color = 0;
  files.GetEntry(3)->Color = -1;
  Module->ImportFiles(&files, false);
  ASSERT_EQ(Tree().GetMeshCount(), 8);
  const TColorManager& colours = ConfigHandler().GetColorManager();
  const auto colour = [&](int n) {
    return static_cast<uint32_t>(colours.GetColor("part_defaultcolor" + std::to_string(n)));
  };
  const uint32_t expected[] = {colour(1), colour(2), 0, colour(4),
                               colour(5), colour(6), colour(7), colour(1)};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(Tree().GetMesh(i)->GetColor(), expected[i]) << i;
}

TEST_F(DefaultModule, AsciiSolidsBecomePartsAsTheSettingsAndTheQuestionDecide) {
  WriteAsciiSolids(Scratch.File("one.stl"), {"lid"});
  WriteAsciiSolids(Scratch.File("three.stl"), {"a", "b", "c"});
  {
    const TScopedSetting split("default", "splitasciistls", "1");
    Import({"one.stl"});
    const TScopedSetting noSplit("default", "splitasciistls", "0");
    Import({"one.stl"});
    EXPECT_EQ(PartNames(), (std::vector<std::string>{"one - lid", "one"}));
  }
  struct Case {
    int32_t Answer;
    bool Tick;
    int32_t Parts;
  };
  for (const Case c : {Case{mrCancel, false, 0}, Case{mrNo, false, 1}, Case{mrYes, true, 3}}) {
    Module->NewProject();
    const TScopedSetting ask("default", "splitasciistldialog", "1");
    const TScopedSetting split("default", "splitasciistls", "1");
    int32_t asked = 0;
    SetAsciiSTLImportQuestionHandler([&](TAsciiSTLImportForm& form) {
      ++asked;
      form.DoNotShowAgain = c.Tick;
      if (c.Answer == mrYes) form.Button_YesClick();
      if (c.Answer == mrNo) form.Button_NoClick();
      if (c.Answer == mrCancel) form.Button_CancelClick();
    });
    Import({"three.stl"});
    EXPECT_EQ(Tree().GetMeshCount(), c.Parts) << c.Answer;
    if (c.Tick) {
      // Later files are split without asking.
      Import({"three.stl"});
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(Tree().GetMeshCount(), 6);
      EXPECT_FALSE(ConfigHandler().GetBool("default", "splitasciistldialog"));
    }
  }
}

TEST_F(DefaultModule, AnUnrecoverableStlRaisesWithTheFileNameARecoverableOneWarns) {
  std::vector<std::pair<std::string, uint8_t>> dialogs;
  SetMessageDialogHandler([&dialogs](const std::string& text, uint8_t type, uint16_t buttons) {
    EXPECT_EQ(buttons, mbOK);
    dialogs.emplace_back(text, type);
    return mrOk;
  });
  TScopeGuard quiet([] { SetMessageDialogHandler({}); });
  std::ofstream(Scratch.File("junk.stl"), std::ios::binary) << std::string(10, '\x01');
  EXPECT_EQ(RaisedMessage([&] { Import({"junk.stl"}); }),
            "Could not open the file " + Scratch.File("junk.stl") +
                ": the file is damaged or is not in the STL format (Invalid STL file: " +
                Scratch.File("junk.stl") + ")");
  EXPECT_EQ(Tree().GetMeshCount(), 0);
  // A binary file whose facet count promises more than it holds is cut back to what it holds.
  WriteBinaryStlBox(Scratch.File("cut.stl"), 10);
  {
    std::fstream file(Scratch.File("cut.stl"), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(0);
    file.write("\x01\x02\x03", 3);
    file.seekp(80);
    const uint32_t wrong = 13;
    file.write(reinterpret_cast<const char*>(&wrong), 4);
  }
  GetCrashLogger()->ClearWarnings();
  Import({"cut.stl"});
  EXPECT_EQ(Tree().GetMeshCount(), 1);
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  EXPECT_EQ(GetCrashLogger()->GetWarning(0).Text, "STL file is incorrect");
  // The part is on the platform, but the user is told that it is only what could be read.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].first, Scratch.File("cut.stl") +
                                  ": STL file is incorrect. Only the readable part of the file "
                                  "was loaded: check the part before you print it.");
  EXPECT_EQ(dialogs[0].second, mtWarning);
}

// An STL file that yields no face is refused by name; in an ASCII file split by solids, a solid
// whose facets all collapse makes no part.
TEST_F(DefaultModule, AnStlWithoutFacesIsRefusedInsteadOfBecomingAnEmptyPart) {
  const auto refusal = [this](const std::string& name) {
    return "Could not open the file " + Scratch.File(name) +
           ": the file is damaged or is not in the STL format (Invalid STL file: " +
           Scratch.File(name) + ")";
  };
  std::ofstream(Scratch.File("none.stl"), std::ios::binary) << BinarySTL("empty", 0, {});
  EXPECT_EQ(RaisedMessage([&] { Import({"none.stl"}); }), refusal("none.stl"));
  const std::string flat =
      "solid flat\n facet normal 0 0 1\n  outer loop\n   vertex 1 1 1\n   vertex 1 1 1\n"
      "   vertex 2 1 1\n  endloop\n endfacet\nendsolid flat\n";
  std::ofstream(Scratch.File("flat.stl")) << flat;
  const TScopedSetting ask("default", "splitasciistldialog", "0");
  for (const char* split : {"0", "1"}) {
    const TScopedSetting splitting("default", "splitasciistls", split);
    EXPECT_EQ(RaisedMessage([&] { Import({"flat.stl"}); }), refusal("flat.stl")) << split;
  }
  EXPECT_EQ(Tree().GetMeshCount(), 0);
  WriteAsciiSolids(Scratch.File("mixed.stl"), {"lid"});
  std::ofstream(Scratch.File("mixed.stl"), std::ios::app) << flat;
  const TScopedSetting splitting("default", "splitasciistls", "1");
  Import({"mixed.stl"});
  EXPECT_EQ(PartNames(), (std::vector<std::string>{"mixed - lid"}));
}

// Geometry a reader passed over beside what it read is named with the file, as for a partly
// recovered STL: the part is on the platform, but it is not all the file holds.
TEST_F(DefaultModule, AnImportThatLeftGeometryOutWarnsNamingItAndTheFile) {
  std::vector<std::pair<std::string, uint8_t>> dialogs;
  SetMessageDialogHandler([&dialogs](const std::string& text, uint8_t type, uint16_t buttons) {
    EXPECT_EQ(buttons, mbOK);
    dialogs.emplace_back(text, type);
    return mrOk;
  });
  TScopeGuard quiet([] { SetMessageDialogHandler({}); });
  std::ofstream(Scratch.File("boxed.x3d"))
      << "<X3D><Scene><Shape><Box/></Shape><Shape><IndexedFaceSet coordIndex='0 1 2 -1'>"
         "<Coordinate point='0 0 0 1 0 0 0 1 0'/></IndexedFaceSet></Shape><Shape><Cylinder/>"
         "</Shape></Scene></X3D>";
  std::ofstream(Scratch.File("boxed.wrl"))
      << "#VRML V2.0 utf8\nShape { geometry Box { } }\nShape { geometry IndexedFaceSet { coord "
         "Coordinate { point [ 0 0 0, 10 0 0, 0 10 0 ] } coordIndex [ 0 1 2 -1 ] } }\n";
  std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 4\nf 1 2 3\nf 2\n";
  for (int i = 0; i < 10; ++i) obj += "f 3 4\n";
  std::ofstream(Scratch.File("lines.obj")) << obj;
  std::ofstream(Scratch.File("whole.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  // Nodes whose content is not read: an Inline's file is never opened, an external prototype's
  // body never fetched.
  std::ofstream(Scratch.File("inlined.x3d"))
      << "<X3D><Scene><Inline url='\"whole.x3d\"'/><ProtoInstance name='Ext'/><Shape>"
         "<IndexedFaceSet coordIndex='0 1 2 -1'><Coordinate point='0 0 0 1 0 0 0 1 0'/>"
         "</IndexedFaceSet></Shape></Scene></X3D>";
  std::ofstream(Scratch.File("inlined.wrl"))
      << "#VRML V2.0 utf8\nEXTERNPROTO Ext [ ] \"ext.wrl\"\nInline { url \"boxed.wrl\" }\nExt { }\n"
         "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 10 0 0, 0 10 0 ] } "
         "coordIndex [ 0 1 2 -1 ] } }\n";
  std::ofstream(Scratch.File("curves.obj"))
      << "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nf 1 2 3\nsurf 0 1 0 1 1 2 3\nl 2 3\n";
  GetCrashLogger()->ClearWarnings();
  Import({"boxed.x3d", "boxed.wrl", "lines.obj", "whole.obj", "inlined.x3d", "inlined.wrl",
          "curves.obj"});
  EXPECT_EQ(Tree().GetMeshCount(), 7);
  const std::string check = ". Only the rest of the file was loaded: check the part before you print it.";
  const std::string unopened =
      " hold is not read and was left out; a file that an Inline names is never opened, import "
      "it on its own";
  const std::string expected[] = {
      Scratch.File("boxed.x3d") + ": geometry of the kinds Box, Cylinder is not read and was left out" + check,
      Scratch.File("boxed.wrl") + ": geometry of the kinds Box is not read and was left out" + check,
      Scratch.File("lines.obj") +
          ": 12 faces with fewer than three corners were left out (lines 5, 7, 8, 9, 10, 11, 12, "
          "13, 14, 15, ...)" + check,
      Scratch.File("inlined.x3d") + ": what the nodes Inline, ProtoInstance Ext" + unopened + check,
      Scratch.File("inlined.wrl") + ": what the nodes Inline, EXTERNPROTO Ext" + unopened + check,
      Scratch.File("curves.obj") +
          ": geometry of the kinds lines (l), surfaces (surf) is not read and was left out" + check,
  };
  ASSERT_EQ(dialogs.size(), std::size(expected));
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), static_cast<int32_t>(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(dialogs[i].first, expected[i]);
    EXPECT_EQ(dialogs[i].second, mtWarning);
    EXPECT_EQ(GetCrashLogger()->GetWarning(static_cast<int32_t>(i)).Text, expected[i]);
  }
}

TEST_F(DefaultModule, AFailureInsideAnImportListNamesTheListedFile) {
  std::ofstream(Scratch.File("broken.x3d"))
      << "<X3D><Scene><Shape><IndexedFaceSet coordIndex='0 1 5 -1'>"
         "<Coordinate point='0 0 0 1 0 0 0 1 0'/></IndexedFaceSet></Shape></Scene></X3D>";
  std::ofstream(Scratch.File("parts.morllist"))
      << "<list><part><filename>" << Scratch.File("broken.x3d") << "</filename></part></list>";
  const std::string message = RaisedMessage([&] { Import({"parts.morllist"}); });
  EXPECT_EQ(message, "Could not open the file " + Scratch.File("broken.x3d") +
                         ": the file is damaged or is not in the X3D format (invalid point index!)");
}

TEST_F(DefaultModule, ImportedPartsMakeTheProjectChangedUndoneOrNot) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  EXPECT_FALSE(Module->IsModified());
  Import({"box.stl"});
  EXPECT_TRUE(Module->IsModified());
  // Only a new project or a save makes the project unchanged again.
  Module->NewProject();
  EXPECT_FALSE(Module->IsModified());
}

// An undo that takes the current part away hands over to the last selected part that is left.
TEST_F(DefaultModule, UndoThatRemovesTheCurrentPartHandsOverToTheLastSelectedPart) {
  struct Case {
    int32_t Parts;
    std::vector<int32_t> Selected;
    int32_t Current;
  };
  const Case cases[] = {
      {2, {0, 1}, 0},
      {3, {0, 1, 2}, 1},
      {3, {0, 2}, 0},
  };
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Parts);
    Module->NewProject();
    for (int32_t i = 0; i < c.Parts; ++i) Import({"box.stl"});
    ASSERT_EQ(Tree().GetMeshCount(), c.Parts);
    Tree().SetAllSelected(false);
    for (const int32_t i : c.Selected) Tree().GetMesh(i)->SetSelected(true);
    Module->SetCurrentPart(Tree().GetMesh(c.Parts - 1)->GetID());
    const int32_t expected = Tree().GetMesh(c.Current)->GetID();
    // The undo of the last import takes the last part, the current one, away.
    ASSERT_TRUE(Module->UndoStep());
    ASSERT_EQ(Tree().GetMeshCount(), c.Parts - 1);
    EXPECT_EQ(Module->GetCurrentPartId(), expected);
  }
}

TEST_F(DefaultModule, UndoRemovesAnImportedPartAndRedoBringsItBack) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  Import({"box.stl"});
  ASSERT_EQ(Tree().GetMeshCount(), 1);
  EXPECT_TRUE(Module->UndoStep());
  EXPECT_EQ(Tree().GetMeshCount(), 0);
  EXPECT_EQ(PartRows(), 0);
  EXPECT_FALSE(Module->UndoStep());
  EXPECT_TRUE(Module->RedoStep());
  EXPECT_EQ(Tree().GetMeshCount(), 1);
  EXPECT_EQ(PartRows(), 1);
  EXPECT_FALSE(Module->RedoStep());
}

TEST_F(DefaultModule, CurrentPartFallsBackToTheOnlyPartButNotToOneOfTwoSelected) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  Import({"box.stl"});
  Module->SetCurrentPart(0);
  Tree().SetAllSelected(false);
  ASSERT_NE(Module->GetCurrentPart(), nullptr);
  EXPECT_EQ(Module->GetCurrentPartId(), Tree().GetMesh(0)->GetID());
  Import({"box.stl"});
  Module->SetCurrentPart(0);
  Tree().SetAllSelected(true);
  EXPECT_EQ(Module->GetCurrentPart(), nullptr);
  // An id no part has leaves no current part and no group.
  Module->SetCurrentPart(-5);
  EXPECT_EQ(Module->GetCurrentPartId(), 0);
  EXPECT_EQ(Module->GetCurrentGroupId(), 0);
}

TEST_F(DefaultModule, ThePartNamedCurrentAfterAnImportIsTheCopyOnThePlatform) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  Import({"box.stl", "box.stl"});
  EXPECT_EQ(Module->GetCurrentPartId(), Tree().GetMesh(1)->GetID());
  EXPECT_TRUE(Tree().GetMesh(0)->Selected);
  EXPECT_TRUE(Tree().GetMesh(1)->Selected);
}

TEST_F(DefaultModule, LevelOfDetailTakesTheMenuItemsTagElseThreeQuarters) {
  TWorkAroundMenuItem item(nullptr);
  struct Case {
    int32_t Tag;
    float Fraction;
  };
  for (const Case c : {Case{1000, 0.001f}, Case{5000, 0.005f}, Case{1, 0.01f}, Case{50, 0.5f},
                       Case{100, 1.0f}, Case{3, 0.75f}}) {
    item.Tag = c.Tag;
    EXPECT_FLOAT_EQ(TKorvaneModule_Default::LevelOfDetailFraction(&item), c.Fraction) << c.Tag;
  }
  TObject notAMenuItem;
  EXPECT_FLOAT_EQ(TKorvaneModule_Default::LevelOfDetailFraction(&notAMenuItem), 0.75f);
  EXPECT_FLOAT_EQ(TKorvaneModule_Default::LevelOfDetailFraction(nullptr), 0.75f);
}

TEST_F(DefaultModule, TheFourthPartGetsItsSceneIdsFromItsPlaceInTheTree) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  Import({"box.stl", "box.stl", "box.stl", "box.stl"});
  TOGLmodelRBTree* models = Module->CollectSceneModels();
  for (const uint32_t id : {0x20000018u, 0x20000019u, 0x2000001Bu})
    EXPECT_NE(models->Get(id), nullptr) << std::hex << id;
  EXPECT_EQ(models->Get(0x2000001Au), nullptr);  // the marker is an overlay model
  EXPECT_EQ(models->Get(0x20000020u), nullptr);
  EXPECT_NE(Module->CollectOverlayModels()->Get(0x2000001Au), nullptr);
}

TEST_F(DefaultModule, OnlyTheFirstActivationResetsTheCameraWithAThreeSecondFlight) {
  const TScopedSetting animated("setting", "animatedperspective", "1");
  EXPECT_TRUE(Module->IsFirstActivation());
  Module->Activate();
  ASSERT_EQ(Module->GetAnimationCount(), 1);
  EXPECT_NEAR(Module->GetAnimation(0)->Duration * 86400000.0, 3000, 1e-3);
  Module->Deactivate();
  Module->Activate();
  for (int32_t i = 0; i < Module->GetAnimationCount(); ++i)
    EXPECT_LT(Module->GetAnimation(i)->Duration * 86400000.0, 2999);
  Module->Deactivate();
}

TEST_F(DefaultModule, QoxListCopiesWhatEachSectionAddedInOneUndoStepAndCapsTheCount) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  // Sections whose files import nothing (the INI reader keeps "," and "\" in names).
  std::ofstream(Scratch.File("none,of\\these.zpr")) << "x";
  std::ofstream(Scratch.File("list.qoxlist"))
      << "[one]\r\nDateiname=" << Scratch.File("box.stl") << "\r\nAnzahl=3\r\n"
      << "[missing]\r\nDateiname=" << Scratch.File("none,of\\these.zpr") << "\r\nAnzahl=4\r\n"
      << "[huge]\r\nDateiname=" << Scratch.File("none,of\\these.zpr") << "\r\nAnzahl=5000000000\r\n";
  GetCrashLogger()->ClearWarnings();
  std::vector<std::string> dialogs;
  SetMessageDialogHandler([&dialogs](const std::string& text, uint8_t, uint16_t) {
    dialogs.push_back(text);
    return mrOk;
  });
  TScopeGuard quiet([] { SetMessageDialogHandler({}); });
  Module->LoadQoxList(Scratch.File("list.qoxlist"));
  // The file that imports nothing is named each time a section names it.
  const std::string notRead = "Could not open the file " + Scratch.File("none,of\\these.zpr") +
                              ": korvane does not read files of the type ZPR";
  EXPECT_EQ(dialogs, (std::vector<std::string>{notRead, notRead}));
  EXPECT_EQ(Tree().GetMeshCount(), 3);
  // One add state of the import, one duplicate state of both copies.
  EXPECT_EQ(Module->GetUndoManager()->GetCount(), 2);
  ASSERT_EQ(GetCrashLogger()->GetWarningCount(), 1);
  EXPECT_NE(GetCrashLogger()->GetWarning(0).Text.find("is cut to 1000000"), std::string::npos);
  EXPECT_TRUE(Module->UndoStep());
  EXPECT_EQ(Tree().GetMeshCount(), 1);
}

TEST_F(DefaultModule, AnImportListThatNamesItselfIsRefusedAListNamingAnotherIsFollowed) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  const auto list = [&](const std::string& name, const std::string& part) {
    std::ofstream(Scratch.File(name)) << "<list><part><filename>" << Scratch.File(part)
                                      << "</filename></part></list>";
  };
  list("outer.morllist", "inner.morllist");
  list("inner.morllist", "box.stl");
  Import({"outer.morllist"});
  EXPECT_EQ(Tree().GetMeshCount(), 1);
  list("self.morllist", "self.morllist");
  EXPECT_EQ(RaisedMessage([&] { Import({"self.morllist"}); }),
            "Could not open the file " + Scratch.File("self.morllist") +
                ": the file is damaged or is not in the MORLLIST format (The import list names "
                "itself: " +
                Scratch.File("self.morllist") + ")");
}

TEST_F(DefaultModule, TheModelTreeListsGroupsFirstThenPartsByNumber) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  Import({"box.stl", "box.stl"});
  TQGM_MeshTreeGroup* group = Tree().GetRootGroup()->AddSubgroup("zz");
  TQGM_MeshTreeGroup* inner = group->AddSubgroup("inner");
  Tree().RebuildTreeEntry();
  auto* section = dynamic_cast<TKorvaneTreeEntry_Section_QGM_Meshes*>(Tree().GetTreeEntry());
  ASSERT_NE(section, nullptr);
  TKorvaneTreeModel& model = *Module->ModelTreeHandler->GetTree();
  const QModelIndex root = model.IndexOf(section->GetNode());
  ASSERT_EQ(model.rowCount(root), 3);
  const auto rowEntry = [&](int row) { return model.NodeOf(model.index(row, 0, root))->GetEntry(); };
  EXPECT_NE(dynamic_cast<TKorvaneTreeEntry_QGM_MeshGroup*>(rowEntry(0)), nullptr);
  EXPECT_EQ(dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(rowEntry(1))->GetPart(), Tree().GetMesh(0));
  EXPECT_EQ(dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(rowEntry(2))->GetPart(), Tree().GetMesh(1));

  // A group cannot be dropped onto its own subgroup; a part can.
  auto* innerRow = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_MeshGroup>(
      static_cast<uintptr_t>(inner->GetID()));
  ASSERT_NE(innerRow, nullptr);
  TDragDropHandler drag;
  drag.BeginDrag();
  drag.AddItem(new TDragDropItem_QGM_MeshGroup(group->GetID(), Tree().GetID()));
  EXPECT_FALSE(innerRow->AcceptsDrop(&drag));
  drag.BeginDrag();
  drag.AddItem(new TDragDropItem_QGM_Mesh(Tree().GetMesh(0)->GetID(), Tree().GetID()));
  EXPECT_TRUE(innerRow->AcceptsDrop(&drag));
}

// The status bar tells what each button does in the mode: the left button zooms into a
// rectangle (zoom mode) or selects, moves and turns parts (select mode); the right button turns
// the view, the middle button moves it.
TEST_F(DefaultModule, StatusTextsDescribeTheButtonsOfTheMode) {
  struct Case {
    uint8_t Mode;
    const char* Title;
    const char* Description;
  };
  const Case cases[] = {
      {0, "Zoom to Area",
       "Left mouse button: drag a rectangle to zoom into it; right mouse button: rotate the view "
       "or open the menu; middle mouse button: move the view; mouse wheel: zoom"},
      {1, "Select, Move and Rotate",
       "Left mouse button: click or drag a rectangle to select parts, drag the handle to move them "
       "or a box corner to turn them; right mouse button: rotate the view or open the menu; "
       "middle mouse button: move the view; mouse wheel: zoom"},
      {7, "Center View on Point", "Click on a point of a part to center the view on it"},
  };
  for (const Case& c : cases) {
    Module->SetInteractionMode(c.Mode);
    std::string title, description;
    Module->GetStatusTexts(title, description);
    EXPECT_EQ(title, c.Title) << int(c.Mode);
    EXPECT_EQ(description, c.Description) << int(c.Mode);
  }
}

TEST_F(DefaultModule, NewGroupsTakeTheFirstFreeNumberAmongTheParentsOwnSubgroups) {
  TQGM_MeshTreeGroup* root = Tree().GetRootGroup();
  root->AddSubgroup("Group 1");
  root->AddSubgroup("Group 3");
  root->AddSubgroup("Other")->AddSubgroup("Group 2");
  Module->CreateNewGroup();
  ASSERT_EQ(root->GetSubgroupCount(), 4);
  EXPECT_EQ(root->GetSubgroup(3)->Name, "Group 2");
  Module->RemoveEmptyGroups();
  EXPECT_EQ(root->GetSubgroupCount(), 0);
}

TEST_F(DefaultModule, UnitConversionScalesTheSelectionInOneUndoStep) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  Import({"box.stl"});
  const int32_t states = Module->GetUndoManager()->GetCount();
  ModuleEventHandler().CallNotify("default_mmtoinches", nullptr);
  Tree().UpdateOutboxes(false);
  EXPECT_NEAR(Tree().GetMesh(0)->Outbox.Maximum.x - Tree().GetMesh(0)->Outbox.Minimum.x,
              10 * 0.03937008, 1e-5);
  EXPECT_EQ(Module->GetUndoManager()->GetCount(), states + 1);
  ModuleEventHandler().CallNotify("default_inchestomm", nullptr);
  Tree().UpdateOutboxes(false);
  EXPECT_NEAR(Tree().GetMesh(0)->Outbox.Maximum.x - Tree().GetMesh(0)->Outbox.Minimum.x, 10, 1e-4);
}

TEST_F(DefaultModuleParts, UndoAndRedoOfAUnitConversionShowTheRestoredSizesAreaVolumeAndCount) {
  TDefaultModuleFrame frame(nullptr, Module);
  Module->SetSideFrame(&frame);
  const auto shown = [&frame] {
    return std::vector<std::string>{frame.Edit_Size[0]->text().toStdString(),
                                    frame.Edit_Area->text().toStdString(),
                                    frame.Edit_Volume->text().toStdString(),
                                    frame.Label_SelectedParts->text().toStdString()};
  };
  frame.RefreshInformation();
  const std::vector<std::string> before = shown();
  EXPECT_EQ(before, (std::vector<std::string>{"10.00", "6.00", "1.00", "1 of 2 parts selected"}));
  ModuleEventHandler().CallNotify("default_inchestomm", nullptr);
  frame.RefreshInformation();
  const std::vector<std::string> converted = shown();
  EXPECT_EQ(converted[0], "254.00");
  ASSERT_TRUE(Module->UndoStep());
  EXPECT_EQ(shown(), before);
  // The selection changes behind the panel's back; the redo shows it with the new sizes.
  Tree().SetAllSelected(true);
  Tree().GetMesh(0)->SetSelected(false);
  ASSERT_TRUE(Module->RedoStep());
  EXPECT_EQ(shown(), converted);
  Tree().SetAllSelected(true);
  ASSERT_TRUE(Module->UndoStep());
  EXPECT_EQ(shown()[3], "2 of 2 parts selected");
  Module->SetSideFrame(nullptr);
}

TEST_F(DefaultModule, RowIconsHideAPartWithoutSelectingAndDoubleClicksActByZone) {
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  Import({"box.stl", "box.stl"});
  TQGM_MeshTreeGroup* group = Tree().GetRootGroup()->AddSubgroup("g");
  Tree().GetMesh(1)->MoveToGroup(group);
  Tree().GetMesh(1)->Visible = false;
  Tree().SetAllSelected(false);
  Tree().RebuildTreeEntry();
  std::vector<std::string> fired;
  for (const char* name : {"default_changecolor", "default_deletebauteil"})
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleNotifyEvent>(name, [&fired, name](TObject*) { fired.push_back(name); }),
        "test");
  auto* part = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(
      static_cast<uintptr_t>(Tree().GetMesh(0)->GetID()));
  ASSERT_NE(part, nullptr);
  part->ContentLeft = 40;
  part->ClientWidth = 300;
  struct Case {
    int X;
    bool Handled;
    bool Visible;
  };
  for (const Case c : {Case{50, false, true}, Case{61, true, false}, Case{77, true, true},
                       Case{78, false, true}})
    EXPECT_EQ(part->MouseDown(mbLeft, 0, QPoint(c.X, 5)), c.Handled) << c.X;
  EXPECT_TRUE(Tree().GetMesh(0)->Visible);
  EXPECT_FALSE(Tree().GetMesh(0)->Selected);
  EXPECT_FALSE(part->MouseDown(mbRight, 0, QPoint(61, 5)));
  for (const int x : {50, 100, 282, 283}) part->DblClick(QPoint(x, 5));
  EXPECT_EQ(fired, (std::vector<std::string>{"default_changecolor", "default_deletebauteil"}));
  // A group of mixed visibility shows all its parts on the first click.
  TQGM_MeshTreeMesh* hidden = Tree().FindMeshByID(Tree().GetMesh(1)->GetID());
  auto* groupRow = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_MeshGroup>(
      static_cast<uintptr_t>(group->GetID()));
  ASSERT_NE(groupRow, nullptr);
  group->AddMesh(Tree().GetMesh(0)->GetMeshEntry(), "visible", nullptr, nullptr, true, 0);
  EXPECT_EQ(group->GetVisibilityState(), 3);
  EXPECT_TRUE(groupRow->MouseDown(mbLeft, 0, QPoint(25, 5)));
  EXPECT_TRUE(hidden->Visible);
  EXPECT_TRUE(groupRow->MouseDown(mbLeft, 0, QPoint(25, 5)));
  EXPECT_EQ(group->GetVisibilityState(), 2);
}

template <int32_t TypeId>
class TRowTestOption : public TModuleOption {
public:
  using TModuleOption::TModuleOption;
  static const TModuleOptionClass& Class();
  const TModuleOptionClass& GetClass() const override { return Class(); }
  std::string GetDescription() override { return "option"; }
};

template <int32_t TypeId>
class TRowTestOptionClass : public TModuleOptionClass {
public:
  int32_t GetOptionType() const override { return TypeId; }
  bool QueryOptionFlag() const override { return true; }
  std::unique_ptr<TModuleOption> Create(const TModuleOptionMeshContainer* meshes,
                                        TModuleOptionHandler* owner) const override {
    return std::make_unique<TRowTestOption<TypeId>>(meshes, owner);
  }
  bool IsInstance(const TModuleOption& option) const override {
    return dynamic_cast<const TRowTestOption<TypeId>*>(&option) != nullptr;
  }
};

template <int32_t TypeId>
const TModuleOptionClass& TRowTestOption<TypeId>::Class() {
  static const TRowTestOptionClass<TypeId> optionClass;
  return optionClass;
}

TEST_F(DefaultModule, OptionRowsSortByTypeAndGoWithTheirOption) {
  for (const int32_t type : {6, 11})
    RegisterOptionRowClass(type, [](TKorvaneTreeHandler* handler, TModuleOption* option) {
      return new TKorvaneTreeOptionEntry(handler, option);
    });
  WriteBinaryStlBox(Scratch.File("box.stl"), 10);
  Import({"box.stl"});
  TQGM_MeshTreeMesh* part = Tree().GetMesh(0);
  part->GetModuleOptions().GetOrAddOption(TRowTestOption<11>::Class(), nullptr);
  TModuleOption* measurement =
      part->GetModuleOptions().GetOrAddOption(TRowTestOption<6>::Class(), nullptr);
  part->GetModuleOptions().GetOrAddOption(TRowTestOption<8>::Class(), nullptr);  // no row class
  Tree().RebuildTreeEntry();
  auto* row = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(
      static_cast<uintptr_t>(part->GetID()));
  ASSERT_NE(row, nullptr);
  TKorvaneTreeModel& model = *Module->ModelTreeHandler->GetTree();
  const QModelIndex index = model.IndexOf(row->GetNode());
  ASSERT_EQ(model.rowCount(index), 2);
  const auto typeAt = [&](int r) {
    return dynamic_cast<TKorvaneTreeOptionEntry*>(model.NodeOf(model.index(r, 0, index))->GetEntry())
        ->GetOption()->GetClass().GetOptionType();
  };
  EXPECT_EQ(typeAt(0), 6);
  EXPECT_EQ(typeAt(1), 11);
  // The child modules find the current part's option row by the option's id.
  Module->SetCurrentPart(part->GetID());
  TKorvaneTreeEntry* measurementRow =
      Module->FindCurrentPartTreeChild(static_cast<uintptr_t>(measurement->GetId()));
  ASSERT_NE(measurementRow, nullptr);
  EXPECT_EQ(dynamic_cast<TKorvaneTreeOptionEntry*>(measurementRow)->GetOption(), measurement);
  // Freeing the option takes its row along, without a rebuild.
  part->GetModuleOptions().RemoveOption(measurement);
  EXPECT_EQ(model.rowCount(index), 1);
  EXPECT_EQ(typeAt(0), 11);
  // Property rows answer only their own key, so equal captions can stand side by side.
  TKorvaneTreePropertyEntry first(Module->ModelTreeHandler, 1, "10 mm", "Distance");
  TKorvaneTreePropertyEntry second(Module->ModelTreeHandler, 2, "12 mm", "Distance");
  EXPECT_TRUE(first.Matches(1));
  EXPECT_FALSE(first.Matches(2));
  EXPECT_TRUE(second.Matches(2));
}

TEST(DefaultModuleRows, CaptionsAndNameOrder) {
  EXPECT_EQ(PartRowCaption(0.5f, "gear"), "(50%) gear ");
  EXPECT_EQ(PartRowCaption(1.0f, "bracket"), "(100%) bracket ");
  EXPECT_EQ(PartRowCaption(0.125f, "x"), "(12%) x ");  // 12.5 rounds half to even
  struct Case {
    const char* A;
    const char* B;
    int32_t Order;
  };
  for (const Case c : {Case{"Gear", "gear", 0}, Case{"abc", "ABD", -1}, Case{"ab", "abc", -1},
                       Case{"b", "A", 1}, Case{"Z", "a", 1}, Case{"\xC3\xA4", "z", 1}})
    EXPECT_EQ(CompareRowNames(c.A, c.B), c.Order) << c.A << " " << c.B;
}

TEST(DefaultModuleFactory, FileTypesAndTheParentCheck) {
  EnsureWidgetApplication();
  RegisterModuleFactory_korvane();
  RegisterModuleFactory_Default();
  int32_t modelFiles = 0, allKnown = 0;
  for (const char* extension : {"stl", "x3d", "x3db", "3ds", "gts", "zip", "ply", "amf", "wrl",
                                "qoxproj", "qoxlist", "qcm", "obj", "morllist", "3mf"}) {
    const TExtension* type = ExtensionHandler().FindExtension(extension);
    ASSERT_NE(type, nullptr) << extension;
    EXPECT_EQ(type->ModuleName, "default");
    modelFiles += type->IsInGroup("modelfiles") ? 1 : 0;
    allKnown += type->IsInGroup("allknown") ? 1 : 0;
  }
  EXPECT_EQ(modelFiles, 13);
  EXPECT_EQ(allKnown, 15);
  TKorvaneModuleHandler handler(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(RaisedMessage([&] {
              CreateModuleThroughFactory(ModuleFactoryClass_Default(), &handler, nullptr);
            }),
            "parent does not exist");
  ModuleEventHandler().Clear();
}

// What a part looks like to the user: name, faces, where it stands and how it is turned.
struct TPartShot {
  std::string Name;
  int32_t Faces;
  std::vector<float> Matrix;
  bool operator==(const TPartShot&) const = default;
};

std::vector<TPartShot> SceneShot(TQGM_MeshTree& tree) {
  std::vector<TPartShot> shot;
  for (int32_t i = 0; i < tree.GetMeshCount(); ++i) {
    TQGM_MeshTreeMesh* part = tree.GetMesh(i);
    TPartShot p{part->Name, part->GetMesh()->GetFaceCount(), {}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        p.Matrix.push_back(std::round(part->Matrix.GetField(r, c) * 1000.0f) / 1000.0f);
    shot.push_back(p);
  }
  return shot;
}


TEST_F(DefaultModuleParts, EveryTransformingCommandIsOneUndoStepOtherCommandsNone) {
  struct Case {
    const char* Name;
    std::function<void(TKorvaneModule_Default&)> Run;
    bool Undoable;
  };
  TOutboxRecord box{};
  const Case cases[] = {
      {"move", [&](auto& m) { m.MoveParts(TMVector(5, 0, 0), true, box); }, true},
      {"rotate",
       [&](auto& m) {
         m.RotatePartsAboutAxis(2, TMVector(0, 0, 1), TMVector(0, 0, 0), 90, true, box);
       },
       true},
      {"scale", [&](auto& m) { m.ScalePartsAbout(TMVector(0, 0, 0), true, 2, 2, 2, box); }, true},
      {"mirror", [&](auto& m) { m.MirrorParts(0, true, 20, true, box); }, true},
      {"duplicate",
       [&](auto& m) {
         new TQMS_UndoManagerState_MeshDuplicate(*m.GetUndoManager());
         m.DuplicatePart(m.GetActiveMeshTree()->GetMesh(1), 2, TMVector(2, 2, 2),
                         m.GetActiveMeshTree()->GetMesh(1)->Outbox, 1, 1, 1, true, true);
         m.GetUndoManager()->GetPendingState()->Push();
       },
       true},
      {"invert", [&](auto& m) { m.InvertSelectedParts(); }, true},
      {"delete", [&](auto& m) { m.DeleteSelectedParts(); }, true},
      {"rename",
       [&](auto& m) {
         m.PartDialogs.InputText = [](const std::string&, const std::string&, std::string& v) {
           v = "renamed";
           return true;
         };
         m.RenameCurrentPart();
       },
       false},
      {"recolour",
       [&](auto& m) {
         m.PartDialogs.ChooseColour = [](uint32_t& c) {
           c = 0x123456;
           return true;
         };
         m.ChangePartColour();
       },
       false},
      {"level of detail", [&](auto& m) { m.ApplyLevelOfDetail(nullptr); }, false},
      {"triangle mesh", [&](auto& m) { m.ToggleTriangleMesh(); }, false},
      {"new and dissolved group",
       [&](auto& m) {
         m.CreateNewGroup();
         m.SetCurrentGroup(m.GetActiveMeshTree()->GetRootGroup()->GetSubgroup(0)->GetID());
         m.DissolveCurrentGroup();
       },
       false},
      {"deleted group",
       [&](auto& m) {
         m.CreateNewGroup();
         m.SetCurrentGroup(m.GetActiveMeshTree()->GetRootGroup()->GetSubgroup(0)->GetID());
         m.DeleteCurrentGroup();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    const auto before = SceneShot(Tree());
    const int32_t states = Module->GetUndoManager()->GetCount();
    c.Run(*Module);
    const auto after = SceneShot(Tree());
    EXPECT_EQ(Module->GetUndoManager()->GetCount(), states + (c.Undoable ? 1 : 0));
    if (!c.Undoable) continue;
    EXPECT_NE(after, before);
    ASSERT_TRUE(Module->UndoStep());
    EXPECT_EQ(SceneShot(Tree()), before);
    // Copies are undone only: they can be made again from the source.
    if (std::string(c.Name) == "duplicate") {
      EXPECT_FALSE(Module->RedoStep());
      continue;
    }
    ASSERT_TRUE(Module->RedoStep());
    EXPECT_EQ(SceneShot(Tree()), after);
  }
}

TEST_F(DefaultModuleParts, TheAutomaticGridFillsTheSmallestSquareInZYXOrder) {
  struct Case {
    int32_t Copies;
    std::vector<std::pair<int, int>> Cells;
  };
  for (const Case& c : {Case{3, {{1, 0}, {0, 1}, {1, 1}}}, Case{4, {{1, 0}, {2, 0}, {0, 1}, {1, 1}}}}) {
    SCOPED_TRACE(c.Copies);
    TearDown();
    SetUp();
    TQGM_MeshTreeMesh* source = Tree().GetMesh(1);
    const TOutboxRecord start = Box(1);
    new TQMS_UndoManagerState_MeshDuplicate(*Module->GetUndoManager());
    // Gaps and box given here are replaced by the grid's own (3, 3, 0) and the part's box.
    TOutboxRecord wrong{};
    Module->DuplicatePart(source, c.Copies, TMVector(50, 50, 50), wrong, 1, 1, 1, true, false);
    ASSERT_EQ(Tree().GetMeshCount(), 2 + c.Copies);
    for (size_t k = 0; k < c.Cells.size(); ++k) {
      const TOutboxRecord b = Box(2 + static_cast<int32_t>(k));
      EXPECT_NEAR(b.Minimum.x - start.Minimum.x, 13.0f * c.Cells[k].first, 1e-4) << k;
      EXPECT_NEAR(b.Minimum.y - start.Minimum.y, 13.0f * c.Cells[k].second, 1e-4) << k;
      EXPECT_NEAR(b.Minimum.z - start.Minimum.z, 0, 1e-4) << k;
    }
  }
}

TEST_F(DefaultModuleParts, ACountBelowOneRaisesAndMakesNothing) {
  EXPECT_EQ(RaisedMessage([&] {
              Module->DuplicatePart(Tree().GetMesh(0), 0, TMVector(), Box(0), 1, 1, 1, true, true);
            }),
            "invalid count");
  EXPECT_EQ(Tree().GetMeshCount(), 2);
}

TEST_F(DefaultModuleParts, RotationTurnsByMinusTheAngleAboutTheGivenCentre) {
  TOutboxRecord box{};
  // The box spans 0..10. The tree turns by the angle it is given (a positive angle takes x to
  // -y); the command hands it minus 90 degrees, so x goes to +y.
  Module->RotatePartsAboutAxis(2, TMVector(0, 0, 1), TMVector(0, 0, 0), 90, true, box);
  const TOutboxRecord b = Box(1);
  EXPECT_NEAR(b.Minimum.x, -10, 1e-4);
  EXPECT_NEAR(b.Maximum.x, 0, 1e-4);
  EXPECT_NEAR(b.Minimum.y, 0, 1e-4);
  EXPECT_NEAR(b.Maximum.y, 10, 1e-4);
  EXPECT_NEAR(box.Minimum.x, -10, 1e-4);
  // About another centre: the turn keeps the centre in place.
  Module->RotatePartsAboutAxis(2, TMVector(0, 0, 1), TMVector(-5, 5, 0), 180, true, box);
  EXPECT_NEAR(Box(1).Minimum.x, -10, 1e-4);
  EXPECT_NEAR(Box(1).Minimum.y, 0, 1e-4);
  // The unselected part stays.
  EXPECT_NEAR(Box(0).Minimum.y, 0, 1e-4);
}

TEST_F(DefaultModuleParts, WithNothingSelectedEveryPartIsConcerned) {
  Tree().SetAllSelected(false);
  TOutboxRecord box{};
  Module->RotatePartsAboutAxis(2, TMVector(0, 0, 1), TMVector(0, 0, 0), 180, false, box);
  EXPECT_NEAR(Box(0).Maximum.x, 0, 1e-4);
  EXPECT_NEAR(Box(1).Maximum.x, 0, 1e-4);
}

TEST_F(DefaultModuleParts, MirrorBakesTheImageAtThePlaneAndInvertNoKeepsTheOriginals) {
  TOutboxRecord box{};
  Module->MirrorParts(0, true, 20, true, box);
  ASSERT_EQ(Tree().GetMeshCount(), 2);
  const TOutboxRecord b = Box(1);
  EXPECT_NEAR(b.Minimum.x, 30, 1e-4);
  EXPECT_NEAR(b.Maximum.x, 40, 1e-4);
  // The image is baked into the mesh: the part stands at the identity.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Tree().GetMesh(1)->Matrix.GetField(r, c), r == c ? 1 : 0);
  TOutboxRecord none{};
  Module->MirrorParts(3, true, 20, true, none);
  EXPECT_EQ(Tree().GetMeshCount(), 2);

  Answer = mrNo;
  Module->InvertSelectedParts();
  ASSERT_EQ(Tree().GetMeshCount(), 3);
  EXPECT_FALSE(Tree().GetMesh(1)->Selected);
  EXPECT_TRUE(Tree().GetMesh(2)->Selected);
  EXPECT_EQ(Questions.back(), "Replace with inverted part?");
  Answer = mrCancel;
  Module->InvertSelectedParts();
  EXPECT_EQ(Tree().GetMeshCount(), 3);
}

TEST_F(DefaultModuleParts, DeleteAsksByCountOrNameAndOnlyYesRemoves) {
  Answer = mrNo;
  Module->DeleteSelectedParts();
  EXPECT_EQ(Tree().GetMeshCount(), 2);
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "Do you really want to remove " + Tree().GetMesh(1)->Name + "?");
  Tree().SetAllSelected(true);
  Answer = mrYes;
  Module->DeleteSelectedParts();
  EXPECT_EQ(Questions.back(), "Do you really want to remove 2 selected parts?");
  EXPECT_EQ(Tree().GetMeshCount(), 0);
}

TEST_F(DefaultModuleParts, PutOnPlatformMovesExactlyOneSelectedPartToZeroHeight) {
  TOutboxRecord box{};
  Module->MoveParts(TMVector(0, 0, 7), false, box);
  Module->PutPartOnPlatform();
  EXPECT_NEAR(Box(1).Minimum.z, 0, 1e-4);
  EXPECT_NEAR(Box(0).Minimum.z, 7, 1e-4);
  Tree().SetAllSelected(true);
  Module->PutPartOnPlatform();
  EXPECT_NEAR(Box(0).Minimum.z, 7, 1e-4);
}

TEST_F(DefaultModuleParts, RenamingToTheSameNameOrCancellingChangesNothing) {
  const std::string old = Tree().GetMesh(1)->Name;
  std::string title, prompt;
  Module->PartDialogs.InputText = [&](const std::string& t, const std::string& p, std::string&) {
    title = t;
    prompt = p;
    return true;
  };
  Tree().ClearChanged();
  Module->RenameCurrentPart();
  EXPECT_EQ(title, "Rename Part " + old);
  EXPECT_EQ(prompt, "New Name:");
  EXPECT_FALSE(Tree().IsChanged());
  Module->PartDialogs.InputText = [](const std::string&, const std::string&, std::string& v) {
    v = "other";
    return false;
  };
  Module->RenameCurrentPart();
  EXPECT_EQ(Tree().GetMesh(1)->Name, old);
}

// Counts the paints of a widget.
class TPaintCounter : public QObject {
public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
  int Paints = 0;
};

TEST_F(DefaultModuleParts, ARenamedPartShowsItsNewNameAtOnce) {
  QTreeView view;
  Module->ModelTreeHandler->AttachView(&view);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  TPaintCounter counter;
  view.viewport()->installEventFilter(&counter);
  QApplication::processEvents();
  counter.Paints = 0;
  // Showing the tree focused its first row, the section.
  Module->SetCurrentPart(Tree().GetMesh(1)->GetID());
  QApplication::processEvents();
  counter.Paints = 0;
  Module->PartDialogs.InputText = [](const std::string&, const std::string&, std::string& v) {
    v = "bracket";
    return true;
  };
  Module->RenameCurrentPart();
  ASSERT_EQ(Tree().GetMesh(1)->Name, "bracket");
  // The view lays its rows out again after a zero timer, then paints; without an update the
  // rename asks for, no paint comes however long the loop runs. The deadline is for a busy
  // machine, where the paint can come late.
  QDeadlineTimer deadline(10000);
  while (counter.Paints == 0 && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  EXPECT_GT(counter.Paints, 0);
}

TEST_F(DefaultModuleParts, RecolouringTakesTheSelectionOrElseTheCurrentPart) {
  Module->PartDialogs.ChooseColour = [](uint32_t& c) {
    c = 0x00FF00;
    return true;
  };
  const uint32_t first = Tree().GetMesh(0)->GetColor();
  Module->ChangePartColour();
  EXPECT_EQ(Tree().GetMesh(1)->GetColor(), 0x00FF00u);
  EXPECT_EQ(Tree().GetMesh(0)->GetColor(), first);
  Tree().SetAllSelected(false);
  Module->SetCurrentPart(Tree().GetMesh(0)->GetID());
  Module->ChangePartColour();
  EXPECT_EQ(Tree().GetMesh(0)->GetColor(), 0x00FF00u);
}

TEST_F(DefaultModuleParts, TheDeleteKeyAsksToRemoveTheSelection) {
  RegisterShortcutDefaults(ConfigHandler());
  uint16_t key = 46;  // the Delete key's code
  Answer = mrYes;
  Module->KeyDown(key, {});
  EXPECT_EQ(Tree().GetMeshCount(), 1);
}

// The model tree still shows both parts selected from the import, and the part of its current
// row goes: the row taking its place must not hand its stale selection to its part, which the
// deletion would then take as well.
TEST_F(DefaultModuleParts, DeletingThePartOfTheCurrentRowRemovesOnlyTheSelectedParts) {
  const int32_t kept = Tree().GetMesh(0)->GetID();
  Module->FocusCurrentPart(Tree().GetMesh(1)->GetID());
  TKorvaneTreeEntry* current = Module->ModelTreeHandler->GetFocusedEntry();
  ASSERT_NE(current, nullptr);
  ASSERT_TRUE(current->IsSelected());
  Answer = mrYes;
  Module->DeleteSelectedParts();
  ASSERT_EQ(Tree().GetMeshCount(), 1);
  EXPECT_EQ(Tree().GetMesh(0)->GetID(), kept);
  EXPECT_FALSE(Tree().GetMesh(0)->Selected);
  EXPECT_EQ(PartRows(), 1);
}

TEST_F(DefaultModuleParts, ExportOffersASafeNameAndReadsBackWithTheSameFaces) {
  EXPECT_EQ(TKorvaneModule_Default::ExportFileName("a/b\\c"), "a_b_c");
  Tree().GetMesh(1)->Name = "a/b\\c";
  std::string offered, title, extension;
  Module->PartDialogs.SaveFileName = [&](const std::string& t, const std::string& e,
                                         std::string& name) {
    title = t;
    extension = e;
    offered = name;
    name = Scratch.File("out.stl");
    return true;
  };
  ModuleEventHandler().CallNotify("default_exportstl", nullptr);
  EXPECT_EQ(offered, "a_b_c");
  EXPECT_EQ(title, "Export a/b\\c");
  EXPECT_EQ(extension, "stl");
  const int32_t faces = Tree().GetMesh(1)->GetMesh()->GetFaceCount();
  Import({"out.stl"});
  ASSERT_EQ(Tree().GetMeshCount(), 3);
  EXPECT_EQ(Tree().GetMesh(2)->GetMesh()->GetFaceCount(), faces);
  EXPECT_EQ(faces, 12);
}

TEST_F(DefaultModuleParts, SeveralSelectedPartsExportThroughTheDialogAFilePerPart) {
  Tree().SetAllSelected(true);
  ASSERT_GE(Tree().CountSelectedMeshes(), 2);
  for (int32_t i = 0; i < Tree().GetMeshCount(); ++i) Tree().GetMesh(i)->Name = "part";
  std::vector<std::string> names;
  Module->PartDialogs.Run = [&](QDialog& dialog) {
    auto* form = dynamic_cast<TNewMeshExportForm*>(&dialog);
    EXPECT_NE(form, nullptr);
    if (form == nullptr) return 2;
    EXPECT_EQ(form->Pages->currentWidget()->objectName().toStdString(), "stlframe");
    names = form->GetOutputNames();
    form->SetFolder(Scratch.GetPath());
    form->Export(nullptr);
    return 1;
  };
  ModuleEventHandler().CallNotify("default_exportstl", nullptr);
  ASSERT_EQ(names.size(), static_cast<size_t>(Tree().GetMeshCount()));
  EXPECT_EQ(names[0], "part.stl");
  EXPECT_EQ(names[1], "part_2.stl");
  Import({"part_2.stl"});
  EXPECT_EQ(Tree().GetMesh(Tree().GetMeshCount() - 1)->GetMesh()->GetFaceCount(),
            Tree().GetMesh(1)->GetMesh()->GetFaceCount());
}

TEST_F(DefaultModuleParts, AmfExportIsZippedUnlessTheExportSettingSaysOtherwise) {
  struct Case {
    const char* Setting;
    const char* Start;
  };
  // Unset, the setting's default holds: compressed.
  for (const Case& c : {Case{nullptr, "PK"}, Case{"0", "<?xml"}, Case{"1", "PK"}}) {
    SCOPED_TRACE(c.Setting != nullptr ? c.Setting : "default");
    std::optional<TScopedSetting> setting;
    if (c.Setting != nullptr) setting.emplace("meshexport", "amf_savecompressed", c.Setting);
    const std::string target = Scratch.File(std::string("part") + (c.Setting ? c.Setting : "") + ".amf");
    Module->PartDialogs.SaveFileName = [&](const std::string&, const std::string&, std::string& name) {
      name = target;
      return true;
    };
    ModuleEventHandler().CallNotify("default_exportamf", nullptr);
    std::ifstream file(target, std::ios::binary);
    std::string start(std::strlen(c.Start), '\0');
    file.read(start.data(), static_cast<std::streamsize>(start.size()));
    EXPECT_EQ(start, c.Start);
    Import({std::filesystem::path(target).filename().string()});
    EXPECT_EQ(Tree().GetMesh(Tree().GetMeshCount() - 1)->GetMesh()->GetFaceCount(), 12);
  }
}

TEST_F(DefaultModuleParts, ExportWithoutACurrentPartOrWriterRaises) {
  Import({"box.stl"});
  Tree().SetAllSelected(false);
  Module->SetCurrentPart(0);
  EXPECT_EQ(RaisedMessage([] { ModuleEventHandler().CallNotify("default_exportstl", nullptr); }),
            "There are no Selected Files!");
  Module->SetCurrentPart(Tree().GetMesh(0)->GetID());
  EXPECT_EQ(RaisedMessage([&] { Module->ExportParts(99); }), "unknown export type!");
  // The events that have no writer do nothing.
  ModuleEventHandler().CallNotify("default_exportzpr", nullptr);
}

TEST_F(DefaultModuleParts, OnlyWritersOfSeveralMeshesCheckTheMeshAndACancelWritesNothing) {
  // Three faces on one edge: the edge is used more than twice.
  {
    std::ofstream file(Scratch.File("fan.stl"));
    file << "solid fan\n";
    for (const char* apex : {"0 10 0", "0 -10 0", "0 0 10"})
      file << " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n   vertex "
           << apex << "\n  endloop\n endfacet\n";
    file << "endsolid fan\n";
  }
  Import({"fan.stl"});
  Tree().SetAllSelected(false);
  Module->SetCurrentPart(Tree().GetMesh(2)->GetID());
  struct Case {
    const char* Event;
    const char* File;
    bool Checked;
  };
  for (const Case& c : {Case{"default_exportstl", "fan_out.stl", true},
                        Case{"default_exportgts", "fan_out.gts", false},
                        Case{"default_exportqcm", "fan_out.qcm", false}}) {
    SCOPED_TRACE(c.Event);
    {
      std::ofstream old(Scratch.File(c.File));
      old << "old";
    }
    int32_t checks = 0;
    Module->PartDialogs.SaveFileName = [&](const std::string&, const std::string&,
                                           std::string& name) {
      name = Scratch.File(c.File);
      return true;
    };
    Module->PartDialogs.Run = [&](QDialog& dialog) {
      auto* check = dynamic_cast<TSingleMeshExportCheckForm*>(&dialog);
      if (check != nullptr) {
        ++checks;
        EXPECT_EQ(check->GetNonManifoldEdgeCount(), 1);
        EXPECT_TRUE(check->ShowsWarning());
      }
      return 2;
    };
    ModuleEventHandler().CallNotify(c.Event, nullptr);
    EXPECT_EQ(checks, c.Checked ? 1 : 0);
    std::ifstream written(Scratch.File(c.File));
    std::stringstream text;
    text << written.rdbuf();
    // Cancelled: the old file stays whole; unchecked: the file was replaced.
    EXPECT_EQ(text.str() == "old", c.Checked);
  }
}

TEST_F(DefaultModuleParts, TheExportCheckHandsBackTheMeshUnchangedOrRepaired) {
  auto mesh = std::make_unique<TQGM_Mesh_Advanced>(
      TQGM_BasicMesh::CreateCopy(*Tree().GetMesh(0)->GetMesh()));
  TSingleMeshExportCheckForm check("STL", std::move(mesh));
  EXPECT_FALSE(check.ShowsWarning());
  EXPECT_EQ(check.Label_ExportIssueFeedback->text().toStdString(), "The mesh has no errors.");
  check.SetDegenerateFaceCount(1);
  EXPECT_EQ(check.Edit_DegeneratedFaces->text().toStdString(), "1");
  EXPECT_EQ(check.Label_ExportIssueFeedback->text().toStdString(),
            "The mesh has errors that may cause problems in other programs.");
  EXPECT_EQ(check.Edit_Tolerance->text().toStdString(), "0.0020");
  check.Edit_Tolerance->setText("0,01");
  check.RepairClick();
  EXPECT_FLOAT_EQ(ConfigHandler().GetFloatDefault("meshrepair", "defaultdegeneratedfacestolerance", 0), 0.01f);
  EXPECT_EQ(check.GetDegenerateFaceCount(), 0);
  std::unique_ptr<TQGM_Mesh_Advanced> repaired = check.TakeRepairedMesh();
  ASSERT_NE(repaired, nullptr);
  EXPECT_EQ(repaired->GetFaceCount(), 12);
  EXPECT_EQ(check.TakeRepairedMesh(), nullptr);
}

// A coordinate the tolerance grid cannot hold (not a number, or too far out) makes the integer
// mesh of the repair raise: the failure comes back to the caller and the mesh from before stays,
// every face and node of it, the bad coordinate included.
TEST_F(DefaultModuleParts, AFailingExportRepairRaisesAndKeepsTheMeshFromBefore) {
  struct Case {
    const char* name;
    float x;
  };
  for (const Case& c : {Case{"not a number", std::numeric_limits<float>::quiet_NaN()},
                        Case{"beyond the grid", 1e30f}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TQGM_BasicMesh> basic = TQGM_BasicMesh::CreateCopy(*Tree().GetMesh(0)->GetMesh());
    const int32_t faces = basic->GetFaceCount(), nodes = basic->GetNodeCount();
    basic->GetNode(0)->X = c.x;
    TSingleMeshExportCheckForm check("STL", std::make_unique<TQGM_Mesh_Advanced>(std::move(basic)));
    check.SetDegenerateFaceCount(1);
    EXPECT_EQ(RaisedMessageOf<EKorvane>([&] { check.RepairClick(); }),
              "coordinate outside the integer grid");
    EXPECT_EQ(check.GetDegenerateFaceCount(), 1);
    std::unique_ptr<TQGM_Mesh_Advanced> kept = check.TakeRepairedMesh();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetFaceCount(), faces);
    EXPECT_EQ(kept->GetNodeCount(), nodes);
    int32_t bad = 0;
    for (int32_t i = 0; i < kept->GetNodeCount(); ++i) {
      const float x = kept->GetNode(i)->X;
      bad += std::isnan(c.x) ? std::isnan(x) : x == c.x;
    }
    EXPECT_EQ(bad, 1);
  }
}

TEST(ExportCheckIcon, SitsCentredWithHalvesRoundedTowardZero) {
  struct Case {
    QSize Area, Icon;
    QPoint Origin;
  };
  for (const Case& c : {Case{{41, 40}, {16, 16}, {12, 12}}, Case{{16, 16}, {16, 16}, {0, 0}},
                        Case{{11, 10}, {16, 16}, {-2, -3}}})
    EXPECT_EQ(TSingleMeshExportCheckForm::IconOrigin(c.Area, c.Icon), c.Origin)
        << c.Area.width() << "x" << c.Area.height();
}

TEST_F(DefaultModuleParts, TheExportCheckShowsTheWarningIconWhileEitherCountIsAboveZero) {
  TSingleMeshExportCheckForm check(
      "STL", std::make_unique<TQGM_Mesh_Advanced>(
                 TQGM_BasicMesh::CreateCopy(*Tree().GetMesh(0)->GetMesh())));
  struct Case {
    int32_t Faces, Edges;
    bool Warning;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, 2, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.Faces) + " " + std::to_string(c.Edges));
    check.SetDegenerateFaceCount(c.Faces);
    check.SetNonManifoldEdgeCount(c.Edges);
    // A point of the lower left of the 16-pixel icon drawn centred: inside the yes icon's green
    // disc and inside the warning triangle.
    const QImage shot = check.PaintBox_ExportIssues->grab().toImage();
    const QPoint at = TSingleMeshExportCheckForm::IconOrigin(shot.size(), {16, 16}) + QPoint(4, 13);
    const QColor colour = shot.pixelColor(at);
    if (c.Warning) {
      EXPECT_GT(colour.red(), 200);
      EXPECT_LT(colour.blue(), 100);
    } else {
      EXPECT_GT(colour.green(), colour.red() + 60);
    }
  }
}

TEST_F(DefaultModuleParts, ProjectDataKeepsThePlatformsAndTheViewAndReadsTheOlderLayout) {
  // The meshes of a project are read before its platforms; here the platforms hold no parts.
  Tree().SetAllSelected(true);
  Tree().GetRootGroup()->DeleteSelected();
  const TUUID second = TUUID::CreateNew();
  MeshTreeHandler().AddTree(&second)->DefaultName = "second";
  Tree().GetViewState().Zoom = 3;
  Tree().GetViewState().Eye[0] = 7;
  TXMLNode root;
  Module->SaveToProject(nullptr, &root);
  ASSERT_NE(root.FindChild("meshtrees", false), nullptr);
  ASSERT_NE(root.FindChild("engines", false), nullptr);
  const double zoom = Tree().GetViewState().Zoom;
  const double eye = Tree().GetViewState().Eye[0];
  Module->LoadFromProject(nullptr, &root);
  EXPECT_EQ(MeshTreeHandler().GetTreeCount(), 2);
  // The camera is stored as text, to the precision of a single.
  EXPECT_NEAR(Tree().GetViewState().Zoom, zoom, 1e-5 * std::abs(zoom));
  EXPECT_NEAR(Tree().GetViewState().Eye[0], eye, 1e-5 * std::abs(eye));
  EXPECT_NE(zoom, 0);
  bool found = false;
  for (int32_t i = 0; i < MeshTreeHandler().GetTreeCount(); ++i)
    found = found || MeshTreeHandler().GetTree(i)->DefaultName == "second";
  EXPECT_TRUE(found);

  TXMLNode older;
  older.AddChild("parts");
  Module->LoadFromProject(nullptr, &older);
  EXPECT_EQ(MeshTreeHandler().GetTreeCount(), 1);
}

// A project whose parts were all removed and saved opens as it was saved, after one, two and
// three such saves: its meshes stay in the file, and no warning says otherwise.
TEST_F(DefaultModuleParts, AProjectEmptiedOnPurposeOpensWithoutAWarningAfterEverySave) {
  auto* main = dynamic_cast<TKorvaneModule_korvane*>(Handler->GetModule(0));
  ASSERT_NE(main, nullptr);
  const std::string name = Scratch.File("emptied.morlproject");
  ASSERT_TRUE(main->SaveProjectToFile(name));
  Tree().SetAllSelected(true);
  Tree().GetRootGroup()->DeleteSelected();
  ASSERT_EQ(Tree().GetMeshCount(), 0);
  for (int saves = 1; saves <= 3; ++saves) {
    SCOPED_TRACE(saves);
    ASSERT_TRUE(main->SaveProjectToFile(name));
    Questions.clear();
    main->OpenFile(name);
    ASSERT_EQ(main->GetProjectFileName(), name);
    EXPECT_EQ(Tree().GetMeshCount(), 0);
    // The boxes of the first save are read again; no state shows them.
    EXPECT_EQ(main->GetProject()->CountMeshesTheLatestStateLeavesOut(), 0);
    for (const std::string& question : Questions)
      EXPECT_EQ(question.find("The last saved state"), std::string::npos) << question;
  }
}

TEST_F(DefaultModuleParts, AWebProjectSetsTheWebDisplayModeByItsLock) {
  // The platforms hold no parts: the web project holds no meshes.
  Tree().SetAllSelected(true);
  Tree().GetRootGroup()->DeleteSelected();
  TXMLNode root;
  Module->SaveToProject(nullptr, &root);
  std::unique_ptr<TMorlProject_Version1> project =
      TMorlProject_Version1::Create(std::make_unique<TMorlProjectDataHandler_HTMLv1>(TWebProjectSettings{}));
  Module->SetWebProjectDisplayMode(2);
  Module->LoadFromProject(project.get(), &root);
  EXPECT_EQ(Module->GetWebProjectDisplayMode(), 1);
  project->GetContainer().Locked = true;
  Module->LoadFromProject(project.get(), &root);
  EXPECT_EQ(Module->GetWebProjectDisplayMode(), 2);
  Module->LoadFromProject(nullptr, &root);
  EXPECT_EQ(Module->GetWebProjectDisplayMode(), 0);
}

TEST_F(DefaultModuleParts, MenuEntriesFollowTheSelection) {
  TModuleMainMenuTree* menu = Handler->GetMainMenuTree();
  ASSERT_NE(menu, nullptr);
  const auto enabled = [&](const char* path) {
    TModuleMenuTreeEntry* entry = menu->FindEntry(path);
    EXPECT_NE(entry, nullptr) << path;
    TModuleMenuTreeEntryData* data = entry != nullptr ? entry->FindData(Module->GetModuleId()) : nullptr;
    return data != nullptr && data->Enabled;
  };
  Tree().SetAllSelected(false);
  Tree().GetRootGroup()->GetMesh(0)->SetSelected(true);
  Tree().GetRootGroup()->DeleteSelected();
  ASSERT_EQ(Tree().GetMeshCount(), 1);
  Module->UpdateMainMenuStates();
  struct Case {
    const char* Path;
    bool OnlyPart;
    bool Selected;
  };
  for (const Case& c : {Case{"part\\move", true, true}, Case{"part\\rotate", true, true},
                        Case{"part\\scale", true, true}, Case{"part\\duplicate", false, true},
                        Case{"part\\mirror", false, true}, Case{"part\\remove", false, true}}) {
    Tree().SetAllSelected(false);
    Module->UpdateMainMenuStates();
    EXPECT_EQ(enabled(c.Path), c.OnlyPart) << c.Path;
    Tree().SetAllSelected(true);
    Module->UpdateMainMenuStates();
    EXPECT_EQ(enabled(c.Path), c.Selected) << c.Path;
  }
}

// A tool that opens below the parts workspace: it adds one entry to each surface the workspace
// hands to its child tools and records the calls.
struct TChildToolCalls {
  int32_t MainMenu = 0;
  int32_t Popup = 0;
  int32_t Toolbar = 0;
  int32_t TreePopup = 0;
  std::string TreePopupName;
};

TChildToolCalls& ChildToolCalls() {
  static TChildToolCalls calls;
  return calls;
}

class TChildToolFactoryClass : public TModuleFactoryClass {
public:
  std::string GetName() const override { return "childtool"; }
  const TModuleFactoryClass& GetParentFactoryClass() const override {
    return ModuleFactoryClass_Default();
  }
  void AddMainMenuEntries(TKorvaneModule_Virtual* module) const override {
    ++ChildToolCalls().MainMenu;
    static_cast<TKorvaneModule_Default*>(module)->AddMainMenuEntry(
        "extras\\childtool", "MENU_DEFAULT_EXTRAS", nullptr, "", ksNone, 1000000);
  }
  void AddPopupMenuEntries(TKorvaneModule_Virtual* module,
                           std::vector<std::string>* paths) const override {
    ++ChildToolCalls().Popup;
    module->AddPopupMenuEntry("bauteil", "extras\\childtool", "MENU_DEFAULT_EXTRAS", nullptr, "",
                              ksNone, 1000000);
    if (paths != nullptr) paths->push_back("extras\\childtool");
  }
  void AddToolbarEntries(TKorvaneModule_Virtual* module) const override {
    ++ChildToolCalls().Toolbar;
    module->ToolbarHandler->GetBar("bauteil", module->GetModuleId())
        ->AddButton("childtool", "tool_emptyicon", {}, "");
  }
  void AddTreeContextPopupEntries(const std::string& popupName, QMenu* menu, TKorvaneEngine*,
                                  TModuleIconList*) const override {
    ++ChildToolCalls().TreePopup;
    ChildToolCalls().TreePopupName = popupName;
    menu->addAction("childtool");
  }
};

const TChildToolFactoryClass& ChildToolFactory() {
  static const TChildToolFactoryClass factory;
  return factory;
}

// Stands in for the alignment tool.
class TFakeAlignmentSnapIn : public TQMS_ModuleSnapIn {
public:
  using TQMS_ModuleSnapIn::TQMS_ModuleSnapIn;
  std::string GetName() override { return "alignment"; }
  void Activate() override { Active = true; }
  void Deactivate() override { Active = false; }
  bool Active = false;
};

// A workbench of that name registered for one test: only its presence counts.
class TScopedFactory {
public:
  explicit TScopedFactory(std::string name) : Class(std::move(name)) {
    ModuleFactoryRegistrator().RegisterFactory(Class);
  }
  ~TScopedFactory() { ModuleFactoryRegistrator().UnregisterFactory(Class.GetName()); }
  TScopedFactory(const TScopedFactory&) = delete;
  TScopedFactory& operator=(const TScopedFactory&) = delete;

private:
  class TNamedClass : public TModuleFactoryClass {
  public:
    explicit TNamedClass(std::string name) : Name(std::move(name)) {}
    std::string GetName() const override { return Name; }

  private:
    std::string Name;
  };
  TNamedClass Class;
};

// The workspace with a tool-bar host and a child tool registered before it is built.
class DefaultModuleMenus : public DefaultModuleParts {
protected:
  void SetUp() override {
    if (ModuleFactoryRegistrator().FindFactory("childtool") == nullptr)
      ModuleFactoryRegistrator().RegisterFactory(ChildToolFactory());
    ChildToolCalls() = {};
    DefaultModuleParts::SetUp();
    // A second handler, now with tool bars: the module is built into it again.
    Handler.reset();
    ModuleEventHandler().Clear();
    FreeMeshTreeHandler();
    Host = std::make_unique<QWidget>();
    ChildToolCalls() = {};
    Handler = std::make_unique<TKorvaneModuleHandler>(Host.get(), nullptr, nullptr, nullptr);
    CreateModuleThroughFactory(ModuleFactoryClass_korvane(), Handler.get(), nullptr);
    Module = static_cast<TKorvaneModule_Default*>(
        CreateModuleThroughFactory(ModuleFactoryClass_Default(), Handler.get(), nullptr));
    Module->NewProject();
    Import({"box.stl", "box.stl"});
    Tree().SetAllSelected(false);
    Tree().GetMesh(1)->SetSelected(true);
    Module->SetCurrentPart(Tree().GetMesh(1)->GetID());
  }
  void TearDown() override {
    DefaultToolHooks() = {};
    DefaultModuleParts::TearDown();
    Host.reset();
  }
  TModuleMenuTreeEntryData* MainData(const std::string& path) {
    TModuleMenuTreeEntry* entry = Handler->GetMainMenuTree()->FindEntry(path);
    return entry != nullptr ? entry->FindData(Module->GetModuleId()) : nullptr;
  }
  // The names of the entries below a path that are no separators, in menu order.
  static std::vector<std::string> Children(TModuleMenuTreeEntry* parent) {
    std::vector<std::string> names;
    for (int32_t i = 0; parent != nullptr && i < parent->GetChildCount(); ++i) {
      TModuleMenuTreeEntry* child = parent->GetChild(i);
      bool separator = child->GetName() == "-";
      for (int32_t d = 0; d < child->GetDataCount(); ++d)
        separator = separator || child->GetData(d)->CaptionKey == "-";
      if (!separator) names.push_back(child->GetName());
    }
    return names;
  }
  TModuleToolbarHandlerBar* Bar(const std::string& name, int32_t owner) {
    return Handler->GetToolbarHandler()->GetBar(name, owner);
  }
  static std::vector<std::string> EntryNames(TModuleToolbarHandlerBar* bar) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < bar->GetEntryCount(); ++i)
      names.push_back(dynamic_cast<TModuleToolbarHandlerSpacer*>(bar->GetEntry(i)) != nullptr
                          ? "|"
                          : bar->GetEntry(i)->Name);
    return names;
  }

  std::unique_ptr<QWidget> Host;
};

TEST_F(DefaultModuleMenus, MenusSitInTheirPlacesAndBindTheirEntriesToTheWorkspace) {
  TModuleMainMenuTree* menu = Handler->GetMainMenuTree();
  EXPECT_EQ(Children(menu->GetRoot()),
            (std::vector<std::string>{"project", "edit", "part", "extras", "view", "settings",
                                      "help"}));
  EXPECT_EQ(menu->IndexOfEntry("project\\addpart"), menu->IndexOfEntry("project\\open") + 1);
  // The cloud import stands right above the main module's "quer" mark, before the print entries.
  EXPECT_EQ(menu->IndexOfEntry("project\\zephra") + 1, menu->IndexOfEntry("project\\quer"));
  EXPECT_LT(menu->IndexOfEntry("project\\quer"), menu->IndexOfEntry("project\\print"));
  EXPECT_EQ(Children(menu->FindEntry("view\\zoom")),
            (std::vector<std::string>{"all", "platform", "models", "marked", "view"}));
  EXPECT_EQ(Children(menu->FindEntry("part\\export")).back(), "zephra");
  struct Case {
    const char* Path;
    uint8_t Mode;
    uint8_t Shortcut;
    const char* Icon;
  };
  for (const Case& c : {Case{"edit\\info", 1, ksPlatformInfoDialog, "info_platform"},
                        Case{"edit\\markall", 1, ksSelectAll, "select_all"},
                        Case{"edit\\markinvert", 1, ksInvertSelection, "select_invert"},
                        Case{"part\\alignment", 1, ksAlignTool, "tool_align"},
                        Case{"part\\add", 0, ksNone, "tool_addpart"},
                        Case{"extras\\sliceselected", 1, ksNone, "tool_slicepart"},
                        Case{"extras\\booleanoperation", 1, ksNone, "modul_boolean"},
                        Case{"view\\zoom\\all", 2, ksNone, "zoom_all"},
                        Case{"view\\zoom\\view", 2, ksNone, "mode_zoom"},
                        Case{"view\\centerviewonpoint", 1, ksNone, "tool_centerscreen"},
                        Case{"view\\orientation\\front", 0, ksNone, "orientation_front"},
                        Case{"view\\showselected", 1, ksShowSelectedParts, "tool_showselected"},
                        Case{"view\\hideselected", 1, ksHideSelectedParts, "tool_hideselected"},
                        Case{"view\\hideunselected", 1, ksNone, "tool_hideunselected"}}) {
    TModuleMenuTreeEntryData* data = MainData(c.Path);
    ASSERT_NE(data, nullptr) << c.Path;
    EXPECT_EQ(data->OwnerOnlyMode, c.Mode) << c.Path;
    EXPECT_EQ(data->Shortcut, c.Shortcut) << c.Path;
    EXPECT_EQ(data->IconName, c.Icon) << c.Path;
  }
  EXPECT_EQ(MainData("edit\\quer2")->CaptionKey, "-");
  EXPECT_EQ(MainData("edit\\quer3")->CaptionKey, "-");
}

// Separators are lines, never a "-" caption, and no menu opens with one.
TEST_F(DefaultModuleMenus, SeparatorsAreLinesAndNoMenuOpensWithOne) {
  RegisterShortcutDefaults(ConfigHandler());
  Handler->ActivateModuleOfClass(ModuleFactoryClass_Default().GetModuleClass());
  Handler->RebuildMenusAndToolbars();
  QMenuBar* bar = Handler->GetMainMenuTree()->GetMenu();
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> menus;
  for (QAction* area : bar->actions()) {
    if (area->menu() == nullptr || !area->isVisible()) continue;
    const std::string name = area->text().toStdString();
    menus.push_back(name);
    std::vector<QAction*> shown;
    for (QAction* action : area->menu()->actions())
      if (action->isVisible()) shown.push_back(action);
    ASSERT_FALSE(shown.empty()) << name;
    EXPECT_FALSE(shown.front()->isSeparator()) << name;
    for (QAction* action : shown) {
      EXPECT_NE(action->text().toStdString(), "-") << name;
      if (action->isSeparator()) EXPECT_TRUE(action->text().isEmpty()) << name;
    }
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"Project", "Edit", "Part", "Extras", "View",
                                             "Settings", "Help"}));
  // The Edit menu opens with the screenshots.
  EXPECT_EQ(Children(Handler->GetMainMenuTree()->FindEntry("edit")).front(), "screenshot");
}

TEST_F(DefaultModuleMenus, EditAndViewEntriesChangeSelectionAndVisibility) {
  struct Case {
    const char* Path;
    std::vector<bool> Selected;
    std::vector<bool> Visible;
  };
  // The second part starts selected, both parts visible.
  for (const Case& c : {Case{"edit\\markall", {true, true}, {true, true}},
                        Case{"edit\\marknone", {false, false}, {true, true}},
                        Case{"edit\\markinvert", {true, false}, {true, true}},
                        Case{"view\\hideunselected", {false, true}, {false, true}},
                        Case{"view\\hideselected", {false, true}, {true, false}},
                        Case{"view\\shownone", {false, true}, {false, false}}}) {
    SCOPED_TRACE(c.Path);
    for (int32_t i = 0; i < 2; ++i) {
      Tree().GetMesh(i)->SetSelected(i == 1);
      Tree().GetMesh(i)->Visible = true;
    }
    TModuleMenuTreeEntryData* data = MainData(c.Path);
    ASSERT_NE(data, nullptr);
    data->OnClick(nullptr);
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(Tree().GetMesh(i)->Selected, c.Selected[i]) << i;
      EXPECT_EQ(Tree().GetMesh(i)->Visible, c.Visible[i]) << i;
    }
  }
}

// The transform buttons serve a current part: a selection entry that leaves one part selected
// without a current part makes it current and the buttons follow at once.
TEST_F(DefaultModuleMenus, TheTransformButtonsFollowTheSelectionEntries) {
  Import({"box.stl"});
  ASSERT_EQ(Tree().GetMeshCount(), 3);
  const auto transforms = [this] {
    std::vector<bool> enabled;
    TModuleToolbarHandlerBar* bar = Bar("tools", Module->GetModuleId());
    for (const char* name : {"tool_movemanual", "tool_rotatemanual", "tool_scalemanual"})
      for (int32_t i = 0; i < bar->GetEntryCount(); ++i)
        if (bar->GetEntry(i)->Name == name) enabled.push_back(bar->GetEntry(i)->Enabled);
    return enabled;
  };
  struct Case {
    const char* Path;
    std::vector<bool> Selected;
    bool Enabled;
  };
  // Before each entry the first two parts are selected and none is current.
  for (const Case& c : {Case{"edit\\markinvert", {false, false, true}, true},
                        Case{"edit\\markall", {true, true, true}, false},
                        Case{"edit\\marknone", {false, false, false}, false}}) {
    SCOPED_TRACE(c.Path);
    for (int32_t i = 0; i < 3; ++i) Tree().GetMesh(i)->SetSelected(i < 2);
    Module->SetCurrentPart(0);
    ASSERT_EQ(transforms(), std::vector<bool>(3, false));
    TModuleMenuTreeEntryData* data = MainData(c.Path);
    ASSERT_NE(data, nullptr);
    data->OnClick(nullptr);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Tree().GetMesh(i)->Selected, c.Selected[i]) << i;
    EXPECT_EQ(transforms(), std::vector<bool>(3, c.Enabled));
  }
}

// The Undo and Redo buttons are enabled only while they have a step to take: a duplicate, which
// has no redo, leaves Redo grey once it is undone, as a history with nothing undone does; a
// move undone can be redone. Ctrl+Y where Redo is grey changes nothing.
TEST_F(DefaultModuleMenus, RedoIsGreyWhereThereIsNothingToRedoAsAfterAnUndoneDuplicate) {
  RegisterShortcutDefaults(ConfigHandler());
  TModuleToolbarHandlerBar* bar = Bar("undo", Module->GetModuleId());
  const auto enabled = [bar](const char* name) {
    for (int32_t i = 0; i < bar->GetEntryCount(); ++i)
      if (bar->GetEntry(i)->Name == name) return bar->GetEntry(i)->Enabled;
    ADD_FAILURE() << name;
    return false;
  };
  Module->PartDialogs.Run = [](QDialog& dialog) {
    auto& form = dynamic_cast<TCopyPartsForm&>(dialog);
    form.Edit_Count->setText("2");
    form.DuplicateClick();
    return form.GetModalResult();
  };
  TOutboxRecord box{};
  struct Step {
    const char* Name;
    std::function<void()> Run;
    bool Undo, Redo;  // the buttons enabled afterwards
    int32_t Parts;
  };
  Module->NewProject();
  const Step steps[] = {
      {"fresh project", [] {}, false, false, 0},
      {"import",
       [&] {
         Import({"box.stl"});
         Tree().SetAllSelected(true);
         Module->SetCurrentPart(Tree().GetMesh(0)->GetID());
       },
       true, false, 1},
      {"duplicate", [] { ModuleEventHandler().CallNotify("default_clonemodel", nullptr); }, true,
       false, 2},
      {"duplicate undone", [&] { Module->UndoStep(); }, true, false, 1},
      {"Ctrl+Y",
       [&] {
         uint16_t key = 'Y';
         Module->KeyDown(key, ssCtrl);
       },
       true, false, 1},
      {"move", [&] { Module->MoveParts(TMVector(5, 0, 0), true, box); }, true, false, 1},
      {"move undone", [&] { Module->UndoStep(); }, true, true, 1},
      {"move redone", [&] { Module->RedoStep(); }, true, false, 1},
      {"all undone",
       [&] {
         Module->UndoStep();
         Module->UndoStep();
       },
       false, true, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Run();
    EXPECT_EQ(Tree().GetMeshCount(), step.Parts);
    EXPECT_EQ(enabled("tool_undo"), step.Undo);
    EXPECT_EQ(enabled("tool_redo"), step.Redo);
  }
}

// The part tools serve the current part: an undo keeps it where the undo left it in place and
// otherwise hands over to the last selected part, so that with every part selected the tools
// stay usable.
TEST_F(DefaultModuleMenus, AfterAnUndoThePartToolsStillServeTheSelectedParts) {
  Import({"box.stl"});
  ASSERT_EQ(Tree().GetMeshCount(), 3);
  const auto partTools = [this] {
    std::vector<bool> enabled;
    TModuleToolbarHandlerBar* tools = Bar("tools", Module->GetModuleId());
    for (const char* name : {"tool_movemanual", "tool_rotatemanual", "tool_scalemanual"})
      for (int32_t i = 0; i < tools->GetEntryCount(); ++i)
        if (tools->GetEntry(i)->Name == name) enabled.push_back(tools->GetEntry(i)->Enabled);
    TModuleToolbarHandlerBar* part = Bar("bauteil", Module->GetModuleId());
    for (int32_t i = 0; i < part->GetEntryCount(); ++i)
      enabled.push_back(part->GetEntry(i)->Enabled);
    return enabled;
  };
  struct Case {
    const char* Name;
    std::function<void()> Run;
    int32_t CurrentAfter;  // index of the part that is current after the undo
  };
  TOutboxRecord box{};
  const Case cases[] = {
      {"move of the selection", [&] { Module->MoveParts(TMVector(5, 0, 0), true, box); }, 1},
      {"duplicate made current",
       [&] {
         new TQMS_UndoManagerState_MeshDuplicate(*Module->GetUndoManager());
         Module->DuplicatePart(Tree().GetMesh(1), 1, TMVector(2, 2, 2), Tree().GetMesh(1)->Outbox,
                               1, 1, 1, true, true);
         Module->GetUndoManager()->GetPendingState()->Push();
         Module->SetCurrentPart(Tree().GetMesh(Tree().GetMeshCount() - 1)->GetID());
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Tree().SetAllSelected(true);
    Module->SetCurrentPart(Tree().GetMesh(1)->GetID());
    c.Run();
    ASSERT_NE(Module->GetCurrentPart(), nullptr);
    ASSERT_EQ(partTools(), std::vector<bool>(partTools().size(), true));
    ASSERT_TRUE(Module->UndoStep());
    ASSERT_EQ(Tree().GetMeshCount(), 3);
    EXPECT_EQ(Tree().CountSelectedMeshes(), 3);
    ASSERT_NE(Module->GetCurrentPart(), nullptr);
    EXPECT_EQ(Module->GetCurrentPart(), Tree().GetMesh(c.CurrentAfter));
    EXPECT_EQ(partTools(), std::vector<bool>(partTools().size(), true));
  }
}

TEST_F(DefaultModuleMenus, CommandsOfAbsentToolsDoNothingUntilTheToolIsThere) {
  const auto scene = SceneShot(Tree());
  const int32_t states = Module->GetUndoManager()->GetCount();
  // The slice export asks its dialog, which the user cancels here.
  Module->PartDialogs.Run = [](QDialog&) { return 2; };
  for (const char* path : {"edit\\info", "project\\zephra", "part\\alignment",
                           "part\\export\\zephra", "part\\export\\slice",
                           "extras\\sliceselected"}) {
    SCOPED_TRACE(path);
    MainData(path)->OnClick(nullptr);
    EXPECT_EQ(SceneShot(Tree()), scene);
    EXPECT_EQ(Module->GetInteractionMode(), 1);
  }
  EXPECT_EQ(Module->GetUndoManager()->GetCount(), states);
  TQGM_MeshTree* shown = nullptr;
  int32_t cloud = 0;
  // The tools' own dialogs are asked for; returning none ends the command there.
  DefaultToolHooks().CreateModelInfoForm = [&](TQGM_MeshTree& tree) {
    shown = &tree;
    return std::unique_ptr<QDialog>();
  };
  DefaultToolHooks().CreateCloudExplorer = [&] {
    ++cloud;
    return std::unique_ptr<ICloudExplorer>();
  };
  MainData("edit\\info")->OnClick(nullptr);
  EXPECT_EQ(shown, &Tree());
  MainData("project\\zephra")->OnClick(nullptr);
  EXPECT_EQ(cloud, 1);
  MainData("view\\centerviewonpoint")->OnClick(nullptr);
  EXPECT_EQ(Module->GetInteractionMode(), 7);
  // With the alignment tool among the snap-ins, the entry hands the mouse to it.
  auto* alignment = new TFakeAlignmentSnapIn(Module->GetModuleInterface());
  Module->GetSnapInHandler()->AddSnapIn(alignment);
  MainData("part\\alignment")->OnClick(nullptr);
  EXPECT_EQ(Module->GetInteractionMode(), 3);
  EXPECT_EQ(Module->GetSnapInHandler()->ActiveSnapIn, alignment);
  EXPECT_TRUE(alignment->Active);
}

TEST_F(DefaultModuleMenus, EntriesOfToolsNotInTheProgramAreDisabledUntilTheToolRegisters) {
  Tree().SetAllSelected(true);
  Module->UpdateMainMenuStates();
  const char* const paths[] = {"part\\alignment",      "edit\\info",
                               "project\\zephra",      "part\\export\\zephra",
                               "extras\\sliceselected", "extras\\booleanoperation"};
  for (const char* path : paths) EXPECT_FALSE(MainData(path)->Enabled) << path;
  // A click that comes another way does not ask for the workbench: it is not there to be opened.
  std::vector<std::string> activated;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleStringValueEvent>(
          "activatemodule", [&](const std::string& name) { activated.push_back(name); }),
      "global");
  ModuleEventHandler().CallNotify("default_booleanoperation", nullptr);
  ModuleEventHandler().ProcessQueue();
  EXPECT_TRUE(activated.empty());

  // The tools arrive; the next idle pass enables their entries.
  TScopedFactory boolean("boolean"), slices("laminor");
  DefaultToolHooks().CreateModelInfoForm = [](TQGM_MeshTree&) { return nullptr; };
  DefaultToolHooks().CreateCloudExplorer = [] { return nullptr; };
  Module->GetSnapInHandler()->AddSnapIn(new TFakeAlignmentSnapIn(Module->GetModuleInterface()));
  bool done = true;
  Module->Idle(done);
  for (const char* path : paths) EXPECT_TRUE(MainData(path)->Enabled) << path;
  ModuleEventHandler().CallNotify("default_booleanoperation", nullptr);
  ModuleEventHandler().ProcessQueue();
  EXPECT_EQ(activated, std::vector<std::string>{"boolean"});
  ModuleEventHandler().UnregisterEvent("activatemodule");
}

// Export, Put on Platform and Alignment act on the platform's parts: without a part they are
// disabled (the alignment's tool button too); parts that come enable them again, whichever are
// selected, and they go with the last part and with a new project.
TEST_F(DefaultModuleMenus, PartEntriesNeedAPartOnThePlatform) {
  auto* main = dynamic_cast<TKorvaneModule_korvane*>(Module->GetParentModule());
  ASSERT_NE(main, nullptr);
  Module->GetSnapInHandler()->AddSnapIn(new TFakeAlignmentSnapIn(Module->GetModuleInterface()));
  TModuleToolbarHandlerBar* tools = Bar("tools", Module->GetModuleId());
  ASSERT_NE(tools, nullptr);
  TModuleToolbarHandlerEntry* align = nullptr;
  for (int32_t i = 0; i < tools->GetEntryCount(); ++i)
    if (tools->GetEntry(i)->Name == "tool_align") align = tools->GetEntry(i);
  ASSERT_NE(align, nullptr);
  const char* const paths[] = {"part\\export", "part\\putpartonplatform", "part\\alignment"};
  const auto expect = [&](bool enabled, const char* when) {
    SCOPED_TRACE(when);
    for (const char* path : paths) EXPECT_EQ(MainData(path)->Enabled, enabled) << path;
    EXPECT_EQ(align->Enabled, enabled);
  };
  Tree().SetAllSelected(false);
  Module->UpdateMainMenuStates();
  Module->UpdatePartToolbarStates();
  expect(true, "two parts, none selected");
  Module->SetCurrentPart(0);
  ASSERT_EQ(Module->GetCurrentPart(), nullptr);
  Module->UpdateMainMenuStates();
  Module->UpdatePartToolbarStates();
  expect(true, "two parts, none selected and none current");
  main->ResetProject();
  ASSERT_EQ(Tree().GetMeshCount(), 0);
  expect(false, "after New");
  Import({"box.stl"});
  expect(true, "an imported part");
  Tree().SetAllSelected(true);
  Answer = mrYes;
  Module->DeleteSelectedParts();
  ASSERT_EQ(Tree().GetMeshCount(), 0);
  expect(false, "the last part deleted");
  ASSERT_TRUE(Module->UndoStep());
  expect(true, "the delete undone");
}

// A project opened with one of its four parts selected enables what acts on a selection at
// once, while the workspace stays the active one; a new project takes it away again. No click
// on a row comes in between.
TEST_F(DefaultModuleMenus, EntriesFollowTheSelectionAnOpenedProjectBrings) {
  auto* main = dynamic_cast<TKorvaneModule_korvane*>(Module->GetParentModule());
  ASSERT_NE(main, nullptr);
  Import({"box.stl", "box.stl"});
  ASSERT_EQ(Tree().GetMeshCount(), 4);
  Tree().SetAllSelected(false);
  Tree().GetMesh(2)->SetSelected(true);
  const std::string fileName = Scratch.File("four.morlproject");
  ASSERT_TRUE(main->SaveProjectToFile(fileName));
  main->ResetProject();
  Module->UpdateMainMenuStates();
  const char* const paths[] = {"part\\move", "part\\rotate", "part\\scale", "part\\duplicate",
                               "part\\remove"};
  for (const char* path : paths) ASSERT_FALSE(MainData(path)->Enabled) << path;

  main->OpenFile(fileName);
  ASSERT_EQ(Tree().GetMeshCount(), 4);
  ASSERT_EQ(Tree().CountSelectedMeshes(), 1);
  for (const char* path : paths) EXPECT_TRUE(MainData(path)->Enabled) << path;

  main->ResetProject();
  for (const char* path : paths) EXPECT_FALSE(MainData(path)->Enabled) << path;
}

TEST_F(DefaultModuleMenus, SliceAndBooleanEntriesNeedASelection) {
  TScopedFactory boolean("boolean"), slices("laminor");
  // With two parts the transform entries need a selection too.
  Tree().SetAllSelected(false);
  Module->UpdateMainMenuStates();
  EXPECT_FALSE(MainData("part\\move")->Enabled);
  for (const char* path : {"extras\\sliceselected", "extras\\booleanoperation"}) {
    Tree().SetAllSelected(false);
    Module->UpdateMainMenuStates();
    EXPECT_FALSE(MainData(path)->Enabled) << path;
    Tree().GetMesh(0)->SetSelected(true);
    Module->UpdateMainMenuStates();
    EXPECT_TRUE(MainData(path)->Enabled) << path;
  }
}

TEST_F(DefaultModuleMenus, PopupsListTheirEntriesInOrderAndChildToolsAddTheirs) {
  TModulePopupMenuTreeList* popups = Handler->GetPopupMenuTreeList();
  // The main module's entry of the primitive gallery stands before the platform overview.
  EXPECT_EQ(Children(popups->GetTree("global")->GetRoot()),
            (std::vector<std::string>{"addpart", "newprimitive", "platforminfo", "markall",
                                      "marknone", "markinvert", "viewall", "viewnone",
                                      "viewinvert", "hideunselected"}));
  TModulePopupMenuTree* part = popups->GetTree("bauteil");
  EXPECT_EQ(Children(part->GetRoot()),
            (std::vector<std::string>{"remove", "export", "duplicate", "rename", "changecolor",
                                      "centerviewhere", "reduction", "showtrianglemesh", "move",
                                      "rotate", "scale", "showselected", "hideselected",
                                      "hideunselected", "extended", "extras"}));
  EXPECT_EQ(Children(part->FindEntry("extras")),
            (std::vector<std::string>{"sliceselected", "booleanoperation", "childtool"}));
  EXPECT_EQ(Children(part->FindEntry("reduction")).size(), 10u);
  TModuleMenuTreeEntry* tenth = part->FindEntry("reduction\\0.1%");
  ASSERT_NE(tenth, nullptr);
  EXPECT_EQ(tenth->FindData(Module->GetModuleId())->Tag, 1000);
  // The child tool was asked once per surface, with the module's list of its popup paths.
  EXPECT_EQ(ChildToolCalls().MainMenu, 1);
  EXPECT_EQ(ChildToolCalls().Popup, 1);
  EXPECT_EQ(ChildToolCalls().Toolbar, 1);
  EXPECT_EQ(Module->ChildPopupEntries, std::vector<std::string>{"extras\\childtool"});
  EXPECT_NE(Handler->GetMainMenuTree()->FindEntry("extras\\childtool"), nullptr);
  // The model-tree popup gets the child's entries below the sending item.
  QMenu below;
  TWorkAroundMenuItem item(nullptr);
  item.setMenu(&below);
  ModuleEventHandler().CallNotify("default_addmodulemenu", &item);
  EXPECT_EQ(ChildToolCalls().TreePopup, 1);
  EXPECT_EQ(ChildToolCalls().TreePopupName, "default_tree_contextpopup");
  ASSERT_EQ(below.actions().size(), 1);
  EXPECT_EQ(below.actions().front()->text().toStdString(), "childtool");
}

TEST_F(DefaultModuleMenus, TheCentreViewEntryCentresOnThePointOfThePopupClick) {
  ASSERT_NE(Module->GetOGLState(), nullptr);
  Module->PopupPickPoint = {12, -4, 7};
  TModuleMenuTreeEntry* entry =
      Handler->GetPopupMenuTreeList()->GetTree("bauteil")->FindEntry("centerviewhere");
  ASSERT_NE(entry, nullptr);
  entry->FindData(Module->GetModuleId())->OnClick(nullptr);
  TVector3d eye{}, centre{}, up{};
  Module->GetOGLState()->GetLookAt(eye, centre, up);
  EXPECT_NEAR(centre.x, 12, 1e-4);
  EXPECT_NEAR(centre.y, -4, 1e-4);
  EXPECT_NEAR(centre.z, 7, 1e-4);
}

TEST_F(DefaultModuleMenus, ToolBarsHoldTheirButtonsAndFollowModeAndOrientation) {
  const int32_t main = Module->GetParentModule()->GetModuleId();
  const std::vector<std::string> mainButtons = EntryNames(Bar("main", main));
  EXPECT_EQ(std::vector<std::string>(mainButtons.end() - 2, mainButtons.end()),
            (std::vector<std::string>{"tool_zephra", "info_platform"}));
  EXPECT_EQ(EntryNames(Bar("tools", Module->GetModuleId())),
            (std::vector<std::string>{"zoom_models", "zoom_marked", "zoom_platform", "zoom_all",
                                      "mode_zoom", "|", "mode_select", "tool_align", "|",
                                      "tool_movemanual", "tool_rotatemanual", "tool_scalemanual",
                                      "tool_boolean", "tool_trianglereduction"}));
  EXPECT_EQ(Bar("bauteil", Module->GetModuleId())->Position, 5);
  EXPECT_EQ(EntryNames(Bar("bauteil", Module->GetModuleId())),
            std::vector<std::string>{"childtool"});
  auto* reduction = dynamic_cast<TModuleToolbarHandlerDropDownButton*>(
      Bar("tools", Module->GetModuleId())->GetEntry(13));
  ASSERT_NE(reduction, nullptr);
  EXPECT_EQ(reduction->DropdownMenu, Module->GetLevelOfDetailPopup());

  RegisterShortcutDefaults(ConfigHandler());
  Handler->ActivateModule(Module);
  TModuleToolbarHandler* bars = Handler->GetToolbarHandler();
  const auto down = [&](const char* name) {
    auto* button = dynamic_cast<QToolButton*>(bars->FindButton(name));
    EXPECT_NE(button, nullptr) << name;
    return button != nullptr && button->isChecked();
  };
  // The mode toggles set the interaction mode and show it.
  struct ModeCase {
    const char* Button;
    uint8_t Mode;
  };
  for (const ModeCase& c : {ModeCase{"mode_zoom", 0}, ModeCase{"mode_select", 1}}) {
    SCOPED_TRACE(c.Button);
    auto* button = dynamic_cast<TPNGToolButtonWrapper*>(bars->FindButton(c.Button));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(Module->GetInteractionMode(), c.Mode);
    EXPECT_EQ(down("mode_zoom"), c.Mode == 0);
    EXPECT_EQ(down("mode_select"), c.Mode == 1);
  }
  // A click on an orientation button turns the view and checks that button.
  Module->ToolbarButtonClick("orientation", "orientation_front");
  EXPECT_EQ(Module->GetOrientationCode(), 5);
  EXPECT_TRUE(down("orientation_front"));
  EXPECT_FALSE(down("orientation_iso"));
  // The menu entry turns the view the same way.
  TModuleMenuTreeEntry* back = Handler->GetMainMenuTree()->FindEntry("view\\orientation\\back");
  Module->MenuClick(back);
  EXPECT_EQ(Module->GetOrientationCode(), 6);
  Module->UpdateToolbarStates();
  EXPECT_TRUE(down("orientation_back"));
  // A zoom button leaves zoom mode alone and frames its box (the mode toggles stay as they
  // were).
  Module->SetInteractionMode(1);
  auto* zoomAll = dynamic_cast<TPNGToolButtonWrapper*>(bars->FindButton("zoom_all"));
  ASSERT_NE(zoomAll, nullptr);
  zoomAll->click();
  EXPECT_EQ(Module->GetInteractionMode(), 1);
}

TEST_F(DefaultModuleMenus, EveryIconTheWorkspaceNamesIsInTheListAtToolBarSize) {
  TModuleIconList* icons = Handler->GetIconList();
  const std::vector<std::string>& names = TKorvaneModule_Default::IconNames();
  EXPECT_EQ(names.front(), "orientation_iso");
  EXPECT_EQ(names.back(), "zephra_icon");
  for (const std::string& name : names) {
    const int32_t index = icons->IndexOf(name);
    ASSERT_GE(index, 0) << name;
    const QPixmap pixmap = icons->GetImageList()->Get(index);
    EXPECT_EQ(pixmap.width(), 24) << name;
    EXPECT_EQ(pixmap.height(), 24) << name;
  }
}

TEST(DefaultModuleInput, ClicksDragsPopupsTurnsAndOrientationSteps) {
  struct Drag {
    int32_t X, Y;
    bool Rectangle;
    bool Popup;
  };
  for (const Drag& d : {Drag{5, 100, false, false}, Drag{100, 5, false, false},
                        Drag{6, 6, true, false}, Drag{4, 4, false, true}, Drag{5, 0, false, false},
                        Drag{-4, 3, false, true}, Drag{-6, -6, true, false}})
    EXPECT_EQ(TKorvaneModule_Default::IsRectangleDrag(100, 100, 100 + d.X, 100 + d.Y),
              d.Rectangle)
        << d.X << "," << d.Y;
  for (const Drag& d : {Drag{5, 100, false, false}, Drag{4, 4, false, true},
                        Drag{0, 5, false, false}, Drag{-4, 3, false, true}})
    EXPECT_EQ(TKorvaneModule_Default::OpensPopup(100, 100, 100 + d.X, 100 + d.Y), d.Popup)
        << d.X << "," << d.Y;
  const double degree = M_PI / 180;
  struct Turn {
    double Change;
    bool Alt;
    double Expected;
  };
  for (const Turn& t : {Turn{20 * degree, true, 15 * degree}, Turn{23 * degree, true, 30 * degree},
                        Turn{2.5 * (15 * M_PI / 180), true, 30 * degree},  // halves to even
                        Turn{7 * degree, true, 0}, Turn{0.01, false, 0}, Turn{0.0101, false, 0.0101},
                        Turn{-0.02, false, -0.02}})
    EXPECT_NEAR(TKorvaneModule_Default::MouseRotationStep(t.Change, t.Alt, 15), t.Expected, 1e-12)
        << t.Change;
  EXPECT_EQ(TKorvaneModule_Default::StepOrientation(6, true), "orientation_iso");
  EXPECT_EQ(TKorvaneModule_Default::StepOrientation(1, false), "orientation_iso");
  EXPECT_EQ(TKorvaneModule_Default::StepOrientation(7, true), "orientation_top");
  EXPECT_EQ(TKorvaneModule_Default::StepOrientation(7, false), "orientation_back");
}

TEST_F(DefaultModuleParts, APlainClickOnASelectedPartDeselectsItAndAllOthers) {
  Tree().SetAllSelected(true);
  Module->ClickPart(Tree().GetMesh(1), 0);
  EXPECT_FALSE(Tree().GetMesh(0)->Selected);
  EXPECT_FALSE(Tree().GetMesh(1)->Selected);
  EXPECT_EQ(Module->GetCurrentPartId(), 0);
  Module->ClickPart(Tree().GetMesh(1), 0);
  EXPECT_TRUE(Tree().GetMesh(1)->Selected);
  Module->ClickPart(Tree().GetMesh(0), 1);  // Shift adds
  EXPECT_TRUE(Tree().GetMesh(0)->Selected);
  EXPECT_TRUE(Tree().GetMesh(1)->Selected);
  Module->ClickPart(Tree().GetMesh(0), 4);  // Ctrl toggles
  EXPECT_FALSE(Tree().GetMesh(0)->Selected);
  EXPECT_TRUE(Tree().GetMesh(1)->Selected);
}

// The control the module asks for as the one with the keyboard focus, while the object lives.
struct TFocusedControl {
  TFocusedControl() {
    ModuleEventHandler().RegisterEvent(
        std::make_unique<TModuleControlEvent>("getactivecontrol", [this] { return Control; }),
        "test");
  }
  ~TFocusedControl() { ModuleEventHandler().UnregisterEvent("getactivecontrol"); }
  QWidget* Control = nullptr;
};

TEST_F(DefaultModuleParts, PartKeysActOnlyOnASelectionInSelectModeWhileNobodyTypes) {
  RegisterShortcutDefaults(ConfigHandler());
  TFocusedControl focus;
  QLineEdit edit;
  QSpinBox spin;
  struct Case {
    const char* Name;
    QWidget* Focus;
    uint8_t Mode;
    bool Select;
    bool Moves;
  };
  for (const Case& c : {Case{"edit field", &edit, 1, true, false},
                        Case{"up-down", &spin, 1, true, false},
                        Case{"zoom mode", nullptr, 0, true, false},
                        Case{"nothing selected", nullptr, 1, false, false},
                        Case{"view", nullptr, 1, true, true}}) {
    SCOPED_TRACE(c.Name);
    focus.Control = c.Focus;
    Module->SetInteractionMode(c.Mode);
    Tree().GetMesh(1)->SetSelected(c.Select);
    const float before = Box(1).Minimum.x;
    const int32_t states = Module->GetUndoManager()->GetCount();
    uint16_t key = 39;  // Shift + Right: +2 along X
    Module->KeyDown(key, 1);
    EXPECT_NEAR(Box(1).Minimum.x - before, c.Moves ? 2 : 0, 1e-4);
    EXPECT_EQ(Module->GetUndoManager()->GetCount(), states + (c.Moves ? 1 : 0));
  }
}

TEST_F(DefaultModuleParts, SelectionAndVisibilityCommands) {
  struct Case {
    const char* Event;
    bool Selected0, Selected1, Visible0, Visible1;
  };
  // Start: part 1 selected, both visible.
  for (const Case& c : {Case{"default_markallmodels", true, true, true, true},
                        Case{"default_marknomodels", false, false, true, true},
                        Case{"default_invertmarkedmodels", true, false, true, true},
                        Case{"default_hideselected", false, true, true, false},
                        Case{"default_hideunselected", false, true, false, true},
                        Case{"default_shownomodels", false, true, false, false},
                        Case{"default_invertvisiblemodels", false, true, true, false},
                        Case{"default_showselected", false, true, false, true},
                        Case{"default_showallmodels", false, true, true, true}}) {
    SCOPED_TRACE(c.Event);
    TearDown();
    SetUp();
    // Part 0 hidden for the events that show or invert.
    const std::string event = c.Event;
    if (event == "default_invertvisiblemodels" || event == "default_showselected" ||
        event == "default_showallmodels") {
      Tree().GetMesh(0)->Visible = false;
      Tree().GetMesh(1)->Visible = event != "default_showselected";
    }
    ModuleEventHandler().CallNotify(c.Event, nullptr);
    EXPECT_EQ(Tree().GetMesh(0)->Selected, c.Selected0);
    EXPECT_EQ(Tree().GetMesh(1)->Selected, c.Selected1);
    EXPECT_EQ(Tree().GetMesh(0)->Visible, c.Visible0);
    EXPECT_EQ(Tree().GetMesh(1)->Visible, c.Visible1);
  }
}

// A section field applies what it reads as typed; left on text that is no number it says so
// and shows the section in effect again.
TEST_F(DefaultModuleParts, ASectionFieldLeftOnTextThatIsNoNumberIsRefused) {
  TDefaultModuleFrame frame(nullptr, Module);
  frame.Edit_Schnitte[1]->setText("7,5");
  EXPECT_FLOAT_EQ(Tree().GetCullingSettings().Axes[1].Value, 7.5f);
  for (const char* text : {"-", "", ",", "1-2"}) {
    SCOPED_TRACE(text);
    Questions.clear();
    frame.Edit_Schnitte[1]->setText(text);
    EXPECT_FLOAT_EQ(Tree().GetCullingSettings().Axes[1].Value, 7.5f);
    emit frame.Edit_Schnitte[1]->editingFinished();
    QApplication::processEvents();
    EXPECT_EQ(Questions, std::vector<std::string>{"Invalid input."});
    EXPECT_EQ(frame.Edit_Schnitte[1]->text().toStdString(), "7.50");
  }
  Questions.clear();
  frame.Edit_Schnitte[1]->setText("-2");
  emit frame.Edit_Schnitte[1]->editingFinished();
  QApplication::processEvents();
  EXPECT_TRUE(Questions.empty());
  EXPECT_FLOAT_EQ(Tree().GetCullingSettings().Axes[1].Value, -2);
}

TEST_F(DefaultModuleParts, SideFrameSetsTheClippingFromTheEditsAndCountsTheSelection) {
  TOutboxRecord box{};
  Module->MoveParts(TMVector(10, 0, 0), true, box);  // the parts now span 0..20 in X
  TDefaultModuleFrame frame(nullptr, Module);
  frame.Edit_Schnitte[0]->setText("12.5");
  const TCullingSettings& settings = Tree().GetCullingSettings();
  EXPECT_FLOAT_EQ(settings.Axes[0].Value, 12.5f);
  EXPECT_TRUE(settings.Axes[0].ShowSlices);
  EXPECT_EQ(frame.ScrollBar_Schnitte[0]->value(), 625);
  EXPECT_EQ(frame.ComboBox_NurMarkierteBauteile->currentIndex(), 1);
  // Scrolling writes the edit, which applies the value.
  frame.ScrollBar_Schnitte[0]->setValue(250);
  EXPECT_EQ(frame.Edit_Schnitte[0]->text().toStdString(), "5.00");
  EXPECT_FLOAT_EQ(Tree().GetCullingSettings().Axes[0].Value, 5.0f);
  // A click in the middle of the Z picture toggles the slices of Z.
  frame.PictureClicked(2, 10);
  EXPECT_TRUE(Tree().GetCullingSettings().Axes[2].ShowSlices);
  frame.PictureClicked(2, 3);
  EXPECT_FALSE(Tree().GetCullingSettings().Axes[2].LowerHalf);
  EXPECT_FALSE(frame.Button_Cut->isEnabled());  // no volume-cut tool in this program yet
  // Typing: letters are dropped, the sign and the comma pass.
  int position = 0;
  QString text = "1a";
  EXPECT_EQ(frame.Edit_Schnitte[0]->validator()->validate(text, position), QValidator::Invalid);
  text = "-1,5";
  EXPECT_EQ(frame.Edit_Schnitte[0]->validator()->validate(text, position), QValidator::Acceptable);
  // Reset clears the clipping.
  frame.Button_Reset->click();
  EXPECT_FALSE(IsCullingActive(Tree().GetCullingSettings()));

  frame.RefreshInformation();
  EXPECT_EQ(frame.Label_SelectedParts->text().toStdString(), "1 of 2 parts selected");
  EXPECT_EQ(frame.Edit_Size[0]->text().toStdString(), "10.00");
  EXPECT_EQ(frame.Edit_TriangleCount->text().toStdString(), "12");
  Tree().GetMesh(0)->Visible = false;
  frame.RefreshInformation();
  EXPECT_EQ(frame.Label_SelectedParts->text().toStdString(),
            "1 of 2 parts selected (1 part hidden)");
  Tree().SetAllSelected(true);
  Tree().GetRootGroup()->DeleteSelected();
  Import({"box.stl"});
  Tree().SetAllSelected(true);
  frame.RefreshInformation();
  EXPECT_EQ(frame.Label_SelectedParts->text().toStdString(), "1 of 1 part selected");
}

TEST(DefaultModuleSideFrame, EachAxisStateHasItsPicture) {
  struct Case {
    bool Lower, Upper, Slices;
    const char* Picture;
  };
  for (const Case& c : {Case{true, true, true, "schnitte_lt_s"}, Case{true, true, false, "schnitte_lr"},
                        Case{true, false, true, "schnitte_l_s"}, Case{true, false, false, "schnitte_l"},
                        Case{false, true, true, "schnitte_r_s"}, Case{false, true, false, "schnitte_r"},
                        Case{false, false, true, "schnitte_s"}, Case{false, false, false, ""}}) {
    TCullingAxis axis{};
    axis.LowerHalf = c.Lower;
    axis.UpperHalf = c.Upper;
    axis.ShowSlices = c.Slices;
    EXPECT_EQ(TDefaultModuleFrame::AxisPictureName(axis), c.Picture)
        << c.Lower << c.Upper << c.Slices;
  }
}

TEST_F(DefaultModuleParts, SideFramePicturesShowTheAxisStateAndItsPopupSetsResetsAndZooms) {
  TOutboxRecord box{};
  Module->MoveParts(TMVector(10, 0, 0), true, box);
  TDefaultModuleFrame frame(nullptr, Module);
  frame.resize(300, 400);
  // What the picture shows where the clicks act: lower half left, slices in the middle.
  const auto shown = [&](int32_t axis, int x) {
    const QImage image = frame.PaintBox_Schnitte[axis]->grab().toImage();
    const QColor background = frame.palette().color(QPalette::Button);
    return image.pixelColor(x, 12) != background;
  };
  frame.PictureClicked(2, 10);  // Z: slices on
  frame.PictureClicked(2, 3);   // Z: lower half off
  EXPECT_FALSE(shown(2, 3));
  EXPECT_TRUE(shown(2, 10));
  EXPECT_TRUE(shown(2, 18));
  EXPECT_TRUE(shown(0, 3));
  EXPECT_FALSE(shown(0, 10));

  struct Action {
    int32_t Axis;
    int32_t Item;
  };
  const auto run = [&](Action a) {
    frame.BuildAxisPopup(a.Axis);
    const QList<QAction*> items = frame.PopupMenu_Cut[a.Axis]->actions();
    ASSERT_EQ(items.size(), 3);
    items[a.Item]->trigger();
  };
  frame.BuildAxisPopup(1);
  std::vector<std::string> captions;
  for (QAction* item : frame.PopupMenu_Cut[1]->actions()) captions.push_back(item->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Set Cut in Y", StringResources().GetString("FRAME_DEFAULT_RESETCUTS"),
                                                "Zoom to Cut in Y"}));
  // Set cut: the next pick places the cut of that axis (modes 4, 5, 6).
  for (int32_t axis = 0; axis < 3; ++axis) {
    run({axis, 0});
    EXPECT_EQ(Module->GetInteractionMode(), 4 + axis);
  }
  // Reset axis: both halves, no slices, position 0; the other axes keep theirs.
  frame.Edit_Schnitte[0]->setText("12.5");
  frame.PictureClicked(2, 18);  // Z: upper half off as well
  frame.Edit_Schnitte[2]->setText("4");
  run({2, 1});
  const TCullingAxis& z = Tree().GetCullingSettings().Axes[2];
  EXPECT_TRUE(z.LowerHalf && z.UpperHalf);
  EXPECT_FALSE(z.ShowSlices);
  EXPECT_FLOAT_EQ(z.Value, 0);
  EXPECT_EQ(frame.ScrollBar_Schnitte[2]->value(), 0);
  EXPECT_FLOAT_EQ(Tree().GetCullingSettings().Axes[0].Value, 12.5f);
  // The scroll bar still moves the cut afterwards.
  frame.ScrollBar_Schnitte[2]->setValue(500);
  EXPECT_FLOAT_EQ(Tree().GetCullingSettings().Axes[2].Value, 5.0f);
  // Zoom to cut: looks along the axis at its slices, keeping the position.
  ASSERT_EQ(frame.ComboBox_NurMarkierteBauteile->currentIndex(), 1);
  struct ZoomCase {
    int32_t Axis;
    uint8_t Orientation;
  };
  for (const ZoomCase& c : {ZoomCase{0, 4}, ZoomCase{1, 6}, ZoomCase{2, 1}}) {
    run({c.Axis, 2});
    EXPECT_EQ(Module->GetOrientationCode(), c.Orientation) << c.Axis;
    const TCullingAxis& a = Tree().GetCullingSettings().Axes[c.Axis];
    EXPECT_FALSE(a.LowerHalf || a.UpperHalf) << c.Axis;
    EXPECT_TRUE(a.ShowSlices) << c.Axis;
  }
  EXPECT_FLOAT_EQ(Tree().GetCullingSettings().Axes[0].Value, 12.5f);
  // The view centres on the visible parts (0..20 in X), or on the selected one (10..20).
  EXPECT_FLOAT_EQ(Module->GetViewPort()->Center.x, 10);
  frame.ComboBox_NurMarkierteBauteile->setCurrentIndex(2);
  run({0, 2});
  EXPECT_FLOAT_EQ(Module->GetViewPort()->Center.x, 15);
  // With the clipping off the zoom does nothing.
  frame.Button_Reset->click();
  const TCullingSettings before = Tree().GetCullingSettings();
  run({1, 2});
  EXPECT_EQ(Tree().GetCullingSettings().Axes[1].ShowSlices, before.Axes[1].ShowSlices);
  EXPECT_EQ(Module->GetOrientationCode(), 4);
}

// Stands in for the volume-cut tool and records how the side panel starts it.
class TFakeVolumeCutSnapIn : public TQMS_ModuleSnapIn, public IVolumeCutAxisStart {
public:
  using TQMS_ModuleSnapIn::TQMS_ModuleSnapIn;
  std::string GetName() override { return "volumecut"; }
  void Activate() override {}
  void Deactivate() override {}
  void ClearResetRequest() override { ResetCleared = true; }
  void StartAxisCut(int32_t axis, bool selectedOnly, const TOutboxRecord& box,
                    float position) override {
    Axis = axis;
    SelectedOnly = selectedOnly;
    Box = box;
    Position = position;
  }
  bool ResetCleared = false;
  int32_t Axis = -1;
  bool SelectedOnly = false;
  TOutboxRecord Box{};
  float Position = 0;
};

TEST_F(DefaultModuleParts, TheCutButtonHandsTheClippingToTheVolumeCutToolAndClearsIt) {
  TOutboxRecord moved{};
  Module->MoveParts(TMVector(10, 0, 0), true, moved);  // part 0 spans 0..10, part 1 10..20
  struct Case {
    std::vector<int32_t> Hidden;  // axes whose lower half is hidden
    int32_t Chosen;               // the dialog's answer when several axes hide a half
    bool OnlySelected;
    int32_t Axis;                 // -1: no cut
    float MaxX;
  };
  for (const Case& c : {Case{{0}, 9, false, 0, 20}, Case{{2}, 9, true, 2, 20},
                        Case{{0, 2}, 2, false, 2, 20}, Case{{0, 1}, -1, false, -1, 0}}) {
    SCOPED_TRACE(c.Axis);
    TDefaultModuleFrame frame(nullptr, Module);
    auto* tool = new TFakeVolumeCutSnapIn(Module->GetModuleInterface());
    Module->GetSnapInHandler()->AddSnapIn(tool);
    std::vector<std::array<bool, 3>> offered;
    frame.ChooseCuttingAxis = [&](const std::array<bool, 3>& allowed) {
      offered.push_back(allowed);
      return c.Chosen;
    };
    frame.ComboBox_NurMarkierteBauteile->setCurrentIndex(c.OnlySelected ? 2 : 1);
    for (int32_t axis : c.Hidden) {
      frame.Edit_Schnitte[axis]->setText("6");
      frame.PictureClicked(axis, 3);
    }
    ASSERT_TRUE(frame.Button_Cut->isEnabled());
    const int32_t queued = ModuleEventHandler().GetQueueCount();
    frame.Button_Cut->click();
    EXPECT_EQ(offered.size(), c.Hidden.size() > 1 ? 1u : 0u);
    if (!offered.empty()) {
      for (int32_t axis = 0; axis < 3; ++axis)
        EXPECT_EQ(offered.front()[static_cast<size_t>(axis)],
                  std::find(c.Hidden.begin(), c.Hidden.end(), axis) != c.Hidden.end());
    }
    EXPECT_EQ(tool->Axis, c.Axis);
    if (c.Axis < 0) {
      EXPECT_TRUE(IsCullingActive(Tree().GetCullingSettings()));
      EXPECT_EQ(ModuleEventHandler().GetQueueCount(), queued);
    } else {
      EXPECT_FLOAT_EQ(tool->Position, 6);
      EXPECT_EQ(tool->SelectedOnly, c.OnlySelected);
      // Only the selected part (10..20) or both parts (0..20).
      EXPECT_FLOAT_EQ(tool->Box.Minimum.x, c.OnlySelected ? 10 : 0);
      EXPECT_FLOAT_EQ(tool->Box.Maximum.x, c.MaxX);
      EXPECT_TRUE(tool->ResetCleared);
      for (const TCullingAxis& a : Tree().GetCullingSettings().Axes) {
        EXPECT_TRUE(a.UpperHalf && a.LowerHalf);
        EXPECT_FALSE(a.ShowSlices);
      }
      EXPECT_FLOAT_EQ(Tree().GetCullingSettings().Axes[c.Axis].Value, 0);
      EXPECT_EQ(frame.Edit_Schnitte[c.Axis]->text().toStdString(), "0.00");
      EXPECT_EQ(ModuleEventHandler().GetQueueCount(), queued + 1);
    }
    frame.Button_Reset->click();
    ModuleEventHandler().ProcessQueue();
  }
}

TEST_F(DefaultModuleParts, CloningThroughTheDialogCopiesEachSelectedPartInOneUndoStep) {
  struct Case {
    const char* Count;
    int32_t Parts;
    int32_t States;
  };
  for (const Case& c : {Case{"1", 2, 0}, Case{"3", 4, 1}}) {
    SCOPED_TRACE(c.Count);
    TearDown();
    SetUp();
    Module->PartDialogs.Run = [&](QDialog& dialog) {
      auto& form = dynamic_cast<TCopyPartsForm&>(dialog);
      form.Edit_Count->setText(c.Count);
      form.DuplicateClick();
      return form.GetModalResult();
    };
    const int32_t states = Module->GetUndoManager()->GetCount();
    ModuleEventHandler().CallNotify("default_clonemodel", nullptr);
    EXPECT_EQ(Tree().GetMeshCount(), c.Parts);
    EXPECT_EQ(Module->GetUndoManager()->GetCount(), states + c.States);
  }
  // The copies stand beside the source, on the grid the dialog showed.
  EXPECT_NEAR(Box(3).Minimum.x - Box(1).Minimum.x, 2 * Box(1).Maximum.x - 2 * Box(1).Minimum.x +
                                                       2 * ConfigHandler().GetFloat("duplicatepart", "duplicategapx"),
              1e-3);
}

// Parts deleted and brought back by an undo return to their rows: no row shifts under the
// pointer, whichever parts went.
TEST_F(DefaultModuleParts, UndoneDeletionsPutThePartsBackInTheirRows) {
  Import({"box.stl", "box.stl"});
  ASSERT_EQ(Tree().GetMeshCount(), 4);
  for (int32_t i = 0; i < 4; ++i) Tree().GetMesh(i)->Name = "P" + std::to_string(i);
  Tree().RebuildTreeEntry();
  TKorvaneTreeModel& model = *Module->ModelTreeHandler->GetTree();
  const auto rows = [&] {
    auto* first = Module->ModelTreeHandler->FindEntry<TKorvaneTreeEntry_QGM_Mesh>(
        static_cast<uintptr_t>(Tree().GetMesh(0)->GetID()));
    const QModelIndex section = model.IndexOf(first->GetNode()).parent();
    std::vector<std::string> names;
    for (int r = 0; r < model.rowCount(section); ++r)
      if (auto* row = dynamic_cast<TKorvaneTreeEntry_QGM_Mesh*>(
              model.NodeOf(model.index(r, 0, section))->GetEntry()))
        names.push_back(row->GetPart()->Name);
    return names;
  };
  const std::vector<std::string> before = {"P0", "P1", "P2", "P3"};
  ASSERT_EQ(rows(), before);
  struct Case {
    const char* Name;
    std::vector<int32_t> Deleted;
  };
  for (const Case& c : {Case{"the second", {1}}, Case{"the first and the third", {0, 2}},
                        Case{"the first", {0}}}) {
    SCOPED_TRACE(c.Name);
    Tree().SetAllSelected(false);
    for (int32_t i : c.Deleted) Tree().GetMesh(i)->SetSelected(true);
    // One part alone goes as the current part.
    Module->SetCurrentPart(Tree().GetMesh(c.Deleted.front())->GetID());
    Module->DeleteSelectedParts();
    ASSERT_EQ(Tree().GetMeshCount(), 4 - static_cast<int32_t>(c.Deleted.size()));
    ASSERT_TRUE(Module->UndoStep());
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(PartNames(), before);
  }
}

// The cells of arranged copies: the grid in z, y, x order without the source's cell, every cell
// passed over where the moved box would overlap another part, and rows (layers for a grid of
// several) added beyond the grid for what is missing.
TEST(ArrangedCopyCells, CellsWhereTheBoxWouldOverlapAnotherPartArePassedOver) {
  const auto box = [](float x0, float y0, float z0, float x1, float y1, float z1) {
    TOutboxRecord b{};
    b.Minimum = {x0, y0, z0};
    b.Maximum = {x1, y1, z1};
    return b;
  };
  // A 10 mm cube at the origin and steps of 12 mm: cell (i, j, k) spans 12 i .. 12 i + 10.
  const TOutboxRecord cube = box(0, 0, 0, 10, 10, 10);
  using Cells = std::vector<std::array<int32_t, 3>>;
  struct Case {
    const char* Name;
    int32_t Nx, Ny, Nz, Copies;
    std::vector<TOutboxRecord> Obstacles;
    TMVector Step;
    Cells Expected;
  };
  const TMVector step(12, 12, 12);
  const Case cases[] = {
      {"nothing in the way", 3, 2, 1, 4, {}, step, {{1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
      {"a part in the first cell", 3, 1, 1, 2, {box(13, 2, 2, 20, 8, 8)}, step,
       {{2, 0, 0}, {0, 1, 0}}},
      {"a part that only touches the first cell", 3, 1, 1, 2, {box(22, 0, 0, 23, 10, 10)}, step,
       {{1, 0, 0}, {2, 0, 0}}},
      {"a bar along the whole row", 3, 1, 1, 2, {box(11, 3, 0, 100, 6, 4)}, step,
       {{0, 1, 0}, {1, 1, 0}}},
      {"a bar across two rows", 2, 2, 1, 3, {box(11, -5, 0, 20, 30, 4)}, step,
       {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}}},
      {"a part on the source itself", 2, 1, 1, 1, {box(5, 5, 5, 6, 6, 6)}, step, {{1, 0, 0}}},
      {"a layer above taken", 1, 1, 2, 1, {box(0, 0, 15, 10, 10, 18)}, step, {{0, 0, 2}}},
      {"a part above the grid's height", 2, 1, 1, 1, {box(12, 0, 10.5f, 22, 10, 20)}, step,
       {{1, 0, 0}}},
      // Rows without a step in Y never get past the part: the grid's own cells.
      {"no way past", 2, 1, 1, 1, {box(13, 2, 2, 20, 8, 8)}, TMVector(12, 0, 12), {{1, 0, 0}}},
      // A part over the first cell's x and z, but beyond the row or before it in y.
      {"a part beyond the row", 3, 1, 1, 2, {box(12, 30, 0, 22, 40, 10)}, step,
       {{1, 0, 0}, {2, 0, 0}}},
      {"a part before the row", 3, 1, 1, 2, {box(12, -20, 0, 22, -12, 10)}, step,
       {{1, 0, 0}, {2, 0, 0}}},
      {"a part across the row and the next, touching the one after", 2, 1, 1, 1,
       {box(-5, -5, 0, 40, 24, 4)}, step, {{0, 2, 0}}},
      // The first cell of the row comes free a row later than the second.
      {"two parts across the row, the second ending a row sooner", 2, 1, 1, 1,
       {box(-5, -5, 0, 11, 36, 4), box(11.5f, -5, 0, 40, 24, 4)}, step, {{1, 2, 0}}},
      // A stray vertex draws a part's box over a million rows: the copies go to the first row
      // past it (row 2^20 - 1 still lies inside it), or its free cells. How far the parts reach
      // on the other axes does not count.
      {"a part over a million rows", 3, 1, 1, 2,
       {box(-5, -5, 0, 40, 12 * 1048576.0f, 24 * 1048576.0f)}, step,
       {{0, 1048576, 0}, {1, 1048576, 0}}},
      {"a part over a million rows and one past it", 3, 1, 1, 3,
       {box(-5, -5, 0, 40, 12 * 1048576.0f, 4),
        box(-5, 12 * 1048576.0f - 1, 0, 22, 12 * 1048576.0f + 30, 4)},
       step, {{2, 1048576, 0}, {2, 1048577, 0}, {2, 1048578, 0}}},
      {"a part over a million layers", 1, 1, 2, 1,
       {box(-5, -5, 11, 20, 24 * 1048576.0f, 12 * 1048576.0f)}, step, {{0, 0, 1048576}}},
      // Beyond 2^31 rows of 12 mm: the rows beside it are still free, and a part across the row
      // that far leaves the grid's own cells.
      {"a part beyond the rows a count holds, beside the row", 2, 1, 1, 2,
       {box(11, -5, 0, 22, 3e10f, 4)}, step, {{0, 1, 0}, {0, 2, 0}}},
      {"a part beyond the rows a count holds, across the row", 3, 1, 1, 2,
       {box(-5, -5, 0, 40, 3e10f, 4)}, step, {{1, 0, 0}, {2, 0, 0}}},
  };
  // Each case again with the box and the parts moved together, by whole millimetres that single
  // precision holds exactly here, the box's low y below and above its low z: the cells stay.
  const auto moved = [](TOutboxRecord b, const TMVector& by) {
    b.Minimum = {b.Minimum.x + by.GetX(), b.Minimum.y + by.GetY(), b.Minimum.z + by.GetZ()};
    b.Maximum = {b.Maximum.x + by.GetX(), b.Maximum.y + by.GetY(), b.Maximum.z + by.GetZ()};
    return b;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ArrangedCopyCells(cube, c.Step, c.Nx, c.Ny, c.Nz, c.Copies, c.Obstacles),
              c.Expected);
    for (const TMVector& by : {TMVector(36, 100, -60), TMVector(36, -60, 100)}) {
      std::vector<TOutboxRecord> obstacles;
      for (const TOutboxRecord& obstacle : c.Obstacles) obstacles.push_back(moved(obstacle, by));
      EXPECT_EQ(ArrangedCopyCells(moved(cube, by), c.Step, c.Nx, c.Ny, c.Nz, c.Copies, obstacles),
                c.Expected)
          << "moved by " << by.GetX() << ", " << by.GetY() << ", " << by.GetZ();
    }
  }
}

// Duplicate with "Arrange Parts" beside another part, which stands where the first copy would
// go: the copies go to free places and no part overlaps another.
TEST_F(DefaultModuleParts, ArrangedCopiesOverlapNoOtherPart) {
  TQGM_MeshTreeMesh* other = Tree().GetMesh(0);
  const TOutboxRecord source = Box(1);
  const TOutboxRecord start = Box(0);
  other->Translate(source.Maximum.x + 1 - start.Minimum.x, source.Minimum.y - start.Minimum.y,
                   source.Minimum.z - start.Minimum.z);
  other->UpdateOutbox(false);
  Module->PartDialogs.Run = [&](QDialog& dialog) {
    auto& form = dynamic_cast<TCopyPartsForm&>(dialog);
    form.Edit_Count->setText("3");
    form.CheckBox_Arrangement->setChecked(true);
    form.DuplicateClick();
    return form.GetModalResult();
  };
  ModuleEventHandler().CallNotify("default_clonemodel", nullptr);
  ASSERT_EQ(Tree().GetMeshCount(), 4);
  const auto overlap = [](const TOutboxRecord& a, const TOutboxRecord& b) {
    constexpr float touch = 1e-3f;
    return a.Minimum.x < b.Maximum.x - touch && b.Minimum.x < a.Maximum.x - touch &&
           a.Minimum.y < b.Maximum.y - touch && b.Minimum.y < a.Maximum.y - touch &&
           a.Minimum.z < b.Maximum.z - touch && b.Minimum.z < a.Maximum.z - touch;
  };
  for (int32_t i = 0; i < Tree().GetMeshCount(); ++i)
    for (int32_t j = i + 1; j < Tree().GetMeshCount(); ++j)
      EXPECT_FALSE(overlap(Box(i), Box(j))) << Tree().GetMesh(i)->Name << " and "
                                            << Tree().GetMesh(j)->Name;
  // The copies still stand on the grid of the source: whole steps away from it.
  const float stepX = source.Maximum.x - source.Minimum.x +
                      ConfigHandler().GetFloat("duplicatepart", "duplicategapx");
  for (int32_t i = 2; i < 4; ++i) {
    const float cells = (Box(i).Minimum.x - source.Minimum.x) / stepX;
    EXPECT_NEAR(cells, std::round(cells), 1e-3) << i;
  }
}

// Several selected parts duplicated with "Arrange Parts" are copied as one block: every copy
// stands the same step from its source, one block width and the gap along x, whether the parts
// overlap each other or stand apart (the copies of one are no obstacle to those of the other).
TEST_F(DefaultModuleParts, ArrangedCopiesOfSeveralSelectedPartsMoveAsOneBlock) {
  struct Case {
    const char* Name;
    TMVector Shift;  // of the first part, from where the second stands
    float Width;     // of the two parts together along x
  };
  for (const Case& c : {Case{"overlapping", TMVector(5, 0, 0), 15},
                        Case{"apart", TMVector(0, 12, 0), 10}}) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    const TOutboxRecord second = Box(1);
    const TOutboxRecord first = Box(0);
    Tree().GetMesh(0)->Translate(second.Minimum.x + c.Shift.GetX() - first.Minimum.x,
                                 second.Minimum.y + c.Shift.GetY() - first.Minimum.y,
                                 second.Minimum.z - first.Minimum.z);
    Tree().GetMesh(0)->UpdateOutbox(false);
    Tree().SetAllSelected(true);
    Module->PartDialogs.Run = [&](QDialog& dialog) {
      auto& form = dynamic_cast<TCopyPartsForm&>(dialog);
      form.Edit_Count->setText("2");
      form.CheckBox_Arrangement->setChecked(true);
      form.DuplicateClick();
      return form.GetModalResult();
    };
    ModuleEventHandler().CallNotify("default_clonemodel", nullptr);
    ASSERT_EQ(Tree().GetMeshCount(), 4);
    const float step = c.Width + ConfigHandler().GetFloat("duplicatepart", "duplicategapx");
    for (int32_t source = 0; source < 2; ++source) {
      SCOPED_TRACE(source);
      const TOutboxRecord from = Box(source);
      const TOutboxRecord to = Box(source + 2);
      EXPECT_NEAR(to.Minimum.x - from.Minimum.x, step, 1e-3);
      EXPECT_NEAR(to.Minimum.y - from.Minimum.y, 0, 1e-3);
      EXPECT_NEAR(to.Minimum.z - from.Minimum.z, 0, 1e-3);
    }
  }
}

TEST_F(DefaultModuleParts, APlatformExportsAsAProjectUnderTheProjectExtensionInAnyCase) {
  struct Case {
    const char* Typed;
    const char* Written;
  };
  for (const Case& c : {Case{"plat.MORLPROJECT", "plat.MORLPROJECT"},
                        Case{"plain", "plain.morlproject"}}) {
    SCOPED_TRACE(c.Typed);
    Module->PartDialogs.SaveFileName = [&](const std::string&, const std::string& extension,
                                           std::string& name) {
      EXPECT_EQ(extension, "morlproject");
      name = Scratch.File(c.Typed);
      return true;
    };
    ModuleEventHandler().CallNotify("default_exportplatform", nullptr);
    ASSERT_TRUE(std::filesystem::exists(Scratch.File(c.Written)));
    auto project =
        TMorlProject_Version2::Create(TMorlProjectDataHandler_File::CreateOpen(Scratch.File(c.Written)));
    TMorlProjectFile_XMLData* xml = project->FindLatestXMLData();
    ASSERT_NE(xml, nullptr);
    int32_t meshes = 0;
    for (int32_t i = 0; i < project->GetFileCount(); ++i)
      meshes += dynamic_cast<IProjectMeshFile*>(project->GetFile(i)) != nullptr ? 1 : 0;
    EXPECT_EQ(meshes, Tree().GetMeshCount());
  }
}

TEST_F(DefaultModuleParts, ViewTogglesInvertTheirSettingFromTheMenu) {
  RegisterModuleDefaults(ConfigHandler());
  TModuleMainMenuTree* menu = Handler->GetMainMenuTree();
  const auto click = [&](const char* path) {
    TModuleMenuTreeEntry* entry = menu->FindEntry(path);
    ASSERT_NE(entry, nullptr) << path;
    TModuleMenuTreeEntryData* data = entry->FindData(Module->GetModuleId());
    ASSERT_NE(data, nullptr) << path;
    ASSERT_TRUE(data->OnClick) << path;
    data->OnClick(nullptr);
  };
  const bool grid = ConfigHandler().GetBoolDefault("default", "showgrid", false);
  click("view\\showgrid");
  EXPECT_EQ(ConfigHandler().GetBoolDefault("default", "showgrid", false), !grid);
  for (int32_t i = 0; i < Tree().GetMeshCount(); ++i)
    EXPECT_EQ(Tree().GetMesh(i)->GetShowTriangleMesh(), !grid);
  click("view\\showgrid");
  EXPECT_EQ(ConfigHandler().GetBoolDefault("default", "showgrid", false), grid);
  const bool edges = ConfigHandler().GetBoolDefault("general_menuentry", "meshrenderedges", true);
  click("view\\showsharpedges");
  EXPECT_EQ(ConfigHandler().GetBoolDefault("general_menuentry", "meshrenderedges", true), !edges);
  click("view\\showsharpedges");
  const bool volume = Tree().ShowPlatform;
  click("view\\showplatform");
  EXPECT_EQ(Tree().ShowPlatform, !volume);
}

}  // namespace

// The 3D view looks straight down on the parts, 800 × 600 pixels, without camera animations.
class DefaultModuleMouse : public DefaultModuleParts {
protected:
  void SetUp() override {
    DefaultModuleParts::SetUp();
    Animated = std::make_unique<TScopedSetting>("setting", "animatedperspective", "0");
    TOutboxRecord box{};
    Module->MoveParts(TMVector(30, 0, 0), true, box);  // part 0 at 0..10, part 1 at 30..40
    Tree().SetAllSelected(false);
    Module->SetCurrentPart(0);
    State().SetViewport(0, 0, 800, 600);
    Tree().GetOutbox(false, false, box);
    Module->FitViewToBox(box, 1);
  }
  void TearDown() override {
    Animated.reset();
    DefaultModuleParts::TearDown();
  }
  TOGLstate& State() { return *Module->GetOGLState(); }
  // The pixel that shows the scene point.
  std::pair<int32_t, int32_t> Pixel(double x, double y, double z) {
    int32_t px = 0, py = 0;
    TSceneScreenMapping(State()).SceneToPixel({x, y, z}, px, py);
    return {px, py};
  }
  TVector3d Scene(int32_t x, int32_t y) { return TSceneScreenMapping(State()).PixelToScene(x, y); }
  void Click(int32_t x, int32_t y, TShiftState shift = 0, TMouseButton button = mbLeft) {
    Module->MouseDown(nullptr, button, shift, x, y);
    Module->MouseUp(nullptr, button, shift, x, y);
  }
  TVector3d Centre() {
    TVector3d eye{}, centre{}, up{};
    State().GetLookAt(eye, centre, up);
    return centre;
  }

  std::unique_ptr<TScopedSetting> Animated;
};

// A tool that answers the module's questions as told and notes what it was asked.
class TRecordingTool : public TSnapIn_Default {
public:
  using TSnapIn_Default::TSnapIn_Default;
  std::string GetName() override { return "recordingtool"; }
  void Activate() override {}
  void Deactivate() override {}
  bool MouseDown(TOGLstate*, TMouseButton, int32_t, int32_t, TShiftState) override {
    return Note("down", Handles);
  }
  bool MouseMove(TOGLstate*, TShiftState, int32_t, int32_t) override {
    return Note("move", false);
  }
  bool MouseUp(TOGLstate*, TMouseButton, int32_t, int32_t, TShiftState) override {
    return Note("up", Handles);
  }
  bool MouseHover(TOGLstate*, TShiftState, int32_t, int32_t) override {
    return Note("hover", Hovers);
  }
  bool DblClick() override { return Handles; }
  bool AcceptsMode(int32_t) override { return AcceptsDragging; }
  bool Note(const char* call, bool answer) {
    Calls.push_back(call);
    return answer;
  }

  bool Handles = false;
  bool Hovers = false;
  bool AcceptsDragging = false;
  std::vector<std::string> Calls;
};

TEST(DefaultModuleInput, HoverCursorsFollowTheModifiersThenTheHandleBeforeTheCorner) {
  struct Case {
    TShiftState Shift;
    bool Handle, Corner;
    int16_t Cursor;
  };
  for (const Case& c : {Case{0, false, false, 0}, Case{0, true, false, 6}, Case{0, false, true, 7},
                        Case{0, true, true, 6}, Case{ssShift, true, false, 0},
                        Case{ssShift, false, true, 0}, Case{ssCtrl, true, false, 0},
                        Case{ssCtrl, false, true, 7}, Case{ssCtrl, true, true, 6},
                        Case{ssAlt, false, true, 7}})
    EXPECT_EQ(TKorvaneModule_Default::HoverCursor(c.Shift, c.Handle, c.Corner), c.Cursor)
        << c.Shift << " " << c.Handle << " " << c.Corner;
}

TEST(DefaultModuleInput, ZoomEntriesAndButtonsNameTheirBoxKind) {
  struct Case {
    const char* Name;
    int32_t Kind;
  };
  for (const Case& c :
       {Case{"view\\zoom\\all", 3}, Case{"zoom_all", 3}, Case{"view\\zoom\\platform", 2},
        Case{"zoom_platform", 2}, Case{"view\\zoom\\models", 0}, Case{"zoom_models", 0},
        Case{"zoom_model", 0}, Case{"view\\zoom\\marked", 1}, Case{"zoom_marked", 1},
        Case{"view\\zoom\\view", -1}, Case{"mode_zoom", -1}, Case{"zoom_selected", -1}})
    EXPECT_EQ(TKorvaneModule_Default::ZoomKind(c.Name), c.Kind) << c.Name;
}

TEST_F(DefaultModuleMouse, ZoomingFramesTheBoxOfItsKindAndAnEmptyBoxFramesEverything) {
  TOutboxRecord box{};
  Tree().GetMesh(1)->SetSelected(true);
  Module->MoveParts(TMVector(500, 0, 0), true, box);  // part 1 beyond the 450 mm platform
  struct Case {
    const char* Name;
    bool Menu;
    bool Selected;
    TVector3d Centre;
  };
  const TVector3d parts{270, 5, 5}, selected{535, 5, 5}, platform{225, 210, 200},
      everything{270, 210, 200};
  for (const Case& c : {Case{"zoom_models", false, true, parts},
                        Case{"view\\zoom\\models", true, true, parts},
                        Case{"zoom_model", false, true, parts},
                        Case{"zoom_marked", false, true, selected},
                        Case{"view\\zoom\\marked", true, true, selected},
                        Case{"zoom_marked", false, false, parts},  // nothing selected: all
                        Case{"zoom_platform", false, true, platform},
                        Case{"view\\zoom\\platform", true, true, platform},
                        Case{"zoom_all", false, true, everything},
                        Case{"view\\zoom\\all", true, true, everything}}) {
    SCOPED_TRACE(c.Name);
    Tree().SetAllSelected(false);
    Tree().GetMesh(1)->SetSelected(c.Selected);
    if (c.Menu)
      Module->ZoomByMenu(c.Name);
    else
      Module->ZoomByToolbar(c.Name);
    EXPECT_NEAR(Centre().x, c.Centre.x, 1e-3);
    EXPECT_NEAR(Centre().y, c.Centre.y, 1e-3);
    EXPECT_NEAR(Centre().z, c.Centre.z, 1e-3);
    EXPECT_EQ(Module->GetInteractionMode(), 1);
  }
  // An empty platform has an empty box: the view frames everything, the platform.
  Module->NewProject();
  Module->ZoomByToolbar("zoom_models");
  EXPECT_NEAR(Centre().x, 225, 1e-3);
  EXPECT_NEAR(Centre().y, 210, 1e-3);
  EXPECT_NEAR(Centre().z, 200, 1e-3);
  const TVector3d before = Centre();
  Module->ZoomByMenu("view\\zoom\\view");
  EXPECT_EQ(Module->GetInteractionMode(), 0);
  EXPECT_NEAR(Centre().x, before.x, 1e-9);
}

TEST_F(DefaultModuleMouse, ModeButtonsAndTheirKeysSwitchBetweenZoomAndSelect) {
  struct Case {
    const char* Button;
    uint8_t From, To;
  };
  for (const Case& c : {Case{"mode_zoom", 1, 0}, Case{"mode_select", 0, 1},
                        Case{"zoom_all", 0, 0}, Case{"tool_align", 1, 1}}) {
    Module->SetInteractionMode(c.From);
    Module->SetModeFromToolbar(c.Button);
    EXPECT_EQ(Module->GetInteractionMode(), c.To) << c.Button;
  }
  RegisterShortcutDefaults(ConfigHandler());
  TModuleToolbarHandler toolbar(nullptr, nullptr);
  for (const bool withToolbar : {false, true}) {
    Module->ToolbarHandler = withToolbar ? &toolbar : nullptr;
    Module->SetInteractionMode(1);
    uint16_t key = 113;  // F2
    Module->KeyDown(key, 0);
    EXPECT_EQ(Module->GetInteractionMode(), withToolbar ? 0 : 1);
    key = 114;  // F3
    Module->KeyDown(key, 0);
    EXPECT_EQ(Module->GetInteractionMode(), 1);
  }
  Module->ToolbarHandler = nullptr;
}

TEST_F(DefaultModuleMouse, InCentreViewModeAClickOnAPartCentresThereAndOneOnNothingWaits) {
  struct Case {
    const char* Name;
    TVector3d Point;
    bool Hit;
  };
  for (const Case& c : {Case{"on part 0", {3, 7, 10}, true}, Case{"beside the parts", {20, 7, 10}, false}}) {
    SCOPED_TRACE(c.Name);
    Module->SetInteractionMode(7);
    TVector3d eye{}, centre{}, up{};
    State().GetLookAt(eye, centre, up);
    const auto [x, y] = Pixel(c.Point.x, c.Point.y, c.Point.z);
    const TVector3d under = Scene(x, y);
    Click(x, y);
    TVector3d newEye{}, newCentre{}, newUp{};
    State().GetLookAt(newEye, newCentre, newUp);
    const TVector3d expected = c.Hit ? TVector3d{under.x, under.y, 10} : centre;
    EXPECT_NEAR(newCentre.x, expected.x, 1e-3);
    EXPECT_NEAR(newCentre.y, expected.y, 1e-3);
    EXPECT_NEAR(newCentre.z, expected.z, 1e-3);
    // The eye moved with the centre: the view direction stays.
    const auto direction = [](const TVector3d& from, const TVector3d& to) {
      const double length = std::sqrt((to.x - from.x) * (to.x - from.x) +
                                      (to.y - from.y) * (to.y - from.y) +
                                      (to.z - from.z) * (to.z - from.z));
      return TVector3d{(to.x - from.x) / length, (to.y - from.y) / length, (to.z - from.z) / length};
    };
    EXPECT_NEAR(direction(newCentre, newEye).x, direction(centre, eye).x, 1e-6);
    EXPECT_NEAR(direction(newCentre, newEye).y, direction(centre, eye).y, 1e-6);
    EXPECT_NEAR(direction(newCentre, newEye).z, direction(centre, eye).z, 1e-6);
    EXPECT_EQ(Module->GetInteractionMode(), c.Hit ? 1 : 7);
    EXPECT_FALSE(Tree().GetMesh(0)->Selected);  // centring selects nothing
  }
}

TEST_F(DefaultModuleMouse, AClippingPickCutsTheModesAxisAtThePointAndReturnsToThePreviousMode) {
  struct Case {
    uint8_t Previous, Mode;
    int Axis;
    float Value;
  };
  const auto [x, y] = Pixel(3, 7, 10);
  const TVector3d under = Scene(x, y);
  for (const Case& c : {Case{1, 4, 0, static_cast<float>(under.x)},
                        Case{0, 5, 1, static_cast<float>(under.y)}, Case{1, 6, 2, 10}}) {
    SCOPED_TRACE(c.Mode);
    TCullingSettings reset{};
    ResetCullingSettings(reset);
    Tree().SetCullingOptions(reset);
    Module->SetInteractionMode(c.Previous);
    Module->SetInteractionMode(c.Mode);
    Module->MouseDown(nullptr, mbLeft, 0, x, y);
    EXPECT_TRUE(Module->IsClippingDrag());
    Module->MouseUp(nullptr, mbLeft, 0, x, y);
    EXPECT_FALSE(Module->IsClippingDrag());
    const TCullingSettings& settings = Tree().GetCullingSettings();
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(settings.Axes[axis].ShowSlices, axis == c.Axis) << axis;
      EXPECT_NEAR(settings.Axes[axis].Value, axis == c.Axis ? c.Value : 0, 1e-3) << axis;
    }
    EXPECT_EQ(Module->GetInteractionMode(), c.Previous);
    EXPECT_FALSE(Tree().GetMesh(0)->Selected);  // the pick selects nothing
  }
}

TEST_F(DefaultModuleMouse, OffThePartsTheClippingDragFollowsThePointer) {
  Module->SetInteractionMode(4);
  const auto [x, y] = Pixel(3, 7, 10);
  const auto [farX, farY] = Pixel(20, 7, 10);  // between the two parts
  Module->MouseDown(nullptr, mbLeft, 0, x, y);
  Module->MouseMove(nullptr, 0, farX, farY);
  EXPECT_NEAR(Tree().GetCullingSettings().Axes[0].Value, Scene(farX, farY).x, 1e-3);
  const auto [backX, backY] = Pixel(5, 7, 10);  // on part 0 again: the picked point
  Module->MouseMove(nullptr, 0, backX, backY);
  EXPECT_NEAR(Tree().GetCullingSettings().Axes[0].Value, Scene(backX, backY).x, 1e-3);
  Module->MouseUp(nullptr, mbLeft, 0, backX, backY);
  EXPECT_EQ(Module->GetInteractionMode(), 1);
}

TEST_F(DefaultModuleMouse, AnIgnoredClickAndItsReleaseDoNothing) {
  const auto [x, y] = Pixel(3, 7, 10);
  Module->SetIgnoreNextClick(true);
  Click(x, y);
  EXPECT_FALSE(Tree().GetMesh(0)->Selected);
  Click(x, y);
  EXPECT_TRUE(Tree().GetMesh(0)->Selected);
}

TEST_F(DefaultModuleMouse, TheActiveToolSeesTheMouseFirstExceptInZoomMode) {
  auto* tool = new TRecordingTool(Module);
  Module->GetSnapInHandler()->AddSnapIn(tool);
  Module->GetSnapInHandler()->ActivateSnapIn("recordingtool");
  const auto [x, y] = Pixel(3, 7, 10);
  struct Case {
    const char* Name;
    uint8_t Mode;
    bool Handles;
    std::vector<std::string> Calls;
    bool Selects;
  };
  for (const Case& c : {Case{"the tool takes the click", 1, true, {"down", "up"}, false},
                        Case{"the tool lets it pass", 1, false, {"down", "up"}, true},
                        Case{"zoom mode", 0, true, {}, false}}) {
    SCOPED_TRACE(c.Name);
    Tree().SetAllSelected(false);
    Module->SetInteractionMode(c.Mode);
    tool->Handles = c.Handles;
    tool->Calls.clear();
    Click(x, y);
    EXPECT_EQ(tool->Calls, c.Calls);
    EXPECT_EQ(Tree().GetMesh(0)->Selected, c.Selects);
  }
  // Double clicks belong to the tool alone.
  for (const bool handles : {false, true}) {
    tool->Handles = handles;
    EXPECT_EQ(Module->DblClick(nullptr), handles);
  }
  Module->GetSnapInHandler()->DeactivateSnapIn();
  EXPECT_FALSE(Module->DblClick(nullptr));
}

TEST_F(DefaultModuleMouse, TheSelectionHandleMovesPartsOnlyWhenTheToolAcceptsDragging) {
  auto* tool = new TRecordingTool(Module);
  Module->GetSnapInHandler()->AddSnapIn(tool);
  struct Case {
    const char* Name;
    bool Tool, Accepts;
    bool Moves;
  };
  for (const Case& c : {Case{"no tool", false, false, true}, Case{"a tool that accepts", true, true, true},
                        Case{"a tool that refuses", true, false, false}}) {
    SCOPED_TRACE(c.Name);
    if (c.Tool)
      Module->GetSnapInHandler()->ActivateSnapIn("recordingtool");
    else
      Module->GetSnapInHandler()->DeactivateSnapIn();
    tool->AcceptsDragging = c.Accepts;
    Tree().SetAllSelected(false);
    Tree().GetMesh(0)->SetSelected(true);
    const TOutboxRecord start = Box(0);
    const float before = start.Minimum.x;
    // The centre of part 0: its handle.
    const auto [x, y] = Pixel(before + 5, (start.Minimum.y + start.Maximum.y) / 2, 10);
    const int32_t states = Module->GetUndoManager()->GetCount();
    // In two steps and diagonally: a move is no selection rectangle.
    Module->MouseDown(nullptr, mbLeft, 0, x, y);
    Module->MouseMove(nullptr, 0, x + 20, y + 20);
    Module->MouseMove(nullptr, 0, x + 40, y + 40);
    Module->MouseUp(nullptr, mbLeft, 0, x + 40, y + 40);
    EXPECT_NEAR(Box(0).Minimum.x - before, c.Moves ? Scene(x + 40, y).x - Scene(x, y).x : 0, 1e-3);
    EXPECT_EQ(Module->GetUndoManager()->GetCount(), states + (c.Moves ? 1 : 0));
    if (c.Moves) {
      EXPECT_TRUE(Tree().GetMesh(0)->Selected);
      auto* step = dynamic_cast<TQMS_UndoManagerState_MeshTransform*>(
          Module->GetUndoManager()->GetState(states));
      ASSERT_NE(step, nullptr);
      EXPECT_EQ(step->GetKind(), 1);  // a move
    }
  }
}

TEST_F(DefaultModuleMouse, HoverCursorsInSelectModeUnlessTheToolTakesTheHover) {
  std::vector<int16_t> cursors;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleCursorEvent>("setcursor", [&cursors](int16_t c) { cursors.push_back(c); }),
      "test");
  auto* tool = new TRecordingTool(Module);
  Module->GetSnapInHandler()->AddSnapIn(tool);
  Tree().GetMesh(0)->SetSelected(true);
  const auto [x, y] = Pixel(5, 5, 10);  // the selection handle of part 0
  struct Case {
    const char* Name;
    bool Tool, Hovers;
    uint8_t Mode;
    std::vector<int16_t> Cursors;
  };
  for (const Case& c : {Case{"no tool", false, false, 1, {6}},
                        Case{"the tool passes", true, false, 1, {6}},
                        Case{"the tool hovers", true, true, 1, {}},
                        Case{"zoom mode", false, false, 0, {}}}) {
    SCOPED_TRACE(c.Name);
    if (c.Tool)
      Module->GetSnapInHandler()->ActivateSnapIn("recordingtool");
    else
      Module->GetSnapInHandler()->DeactivateSnapIn();
    tool->Hovers = c.Hovers;
    Module->SetInteractionMode(c.Mode);
    cursors.clear();
    Module->MouseMove(nullptr, 0, x, y);
    EXPECT_EQ(cursors, c.Cursors);
  }
  ModuleEventHandler().UnregisterEvent("setcursor");
}

TEST_F(DefaultModuleMouse, TheSpecialHighlightDrawsTheSelectionOverEverythingWhileItsKeyIsHeld) {
  RegisterShortcutDefaults(ConfigHandler());
  Tree().GetMesh(1)->SetSelected(true);
  Module->CollectSceneModels();
  const auto overlay = [this](uint32_t id) { return Module->CollectOverlayModels()->Get(id) != nullptr; };
  EXPECT_FALSE(overlay(0x20000008u));
  uint16_t key = 'H';
  EXPECT_TRUE(Module->KeyDown(key, 0));
  EXPECT_TRUE(Module->IsSpecialHighlight());
  EXPECT_TRUE(overlay(0x20000008u));   // triangles of the selected part 1
  EXPECT_TRUE(overlay(0x2000000Bu));   // and its edges
  EXPECT_FALSE(overlay(0x20000000u));  // not part 0
  key = 'J';
  EXPECT_FALSE(Module->KeyUp(key, 0));
  EXPECT_TRUE(Module->IsSpecialHighlight());
  key = 'H';
  EXPECT_TRUE(Module->KeyUp(key, ssCtrl));  // whatever the modifiers
  EXPECT_FALSE(Module->IsSpecialHighlight());
  EXPECT_FALSE(overlay(0x20000008u));
}

TEST_F(DefaultModuleParts, TheDeleteKeyWorksInTheViewAndTheModelTreeButNotInAnEditField) {
  RegisterShortcutDefaults(ConfigHandler());
  TFocusedControl focus;
  QLineEdit edit;
  QTreeView modelTree;
  modelTree.setModel(Module->ModelTreeHandler->GetTree());
  QTreeView otherTree;
  struct Case {
    const char* Name;
    QWidget* Focus;
    bool Asks;
  };
  for (const Case& c : {Case{"edit field", &edit, false}, Case{"another tree", &otherTree, true},
                        Case{"model tree", &modelTree, true}, Case{"view", nullptr, true}}) {
    SCOPED_TRACE(c.Name);
    focus.Control = c.Focus;
    Questions.clear();
    Answer = mrNo;
    uint16_t key = 46;  // Delete
    Module->KeyDown(key, 0);
    EXPECT_EQ(Questions.size(), c.Asks ? 1u : 0u);
  }
}

TEST_F(DefaultModuleMouse, ALeftDragSelectsInSelectModeAndZoomsInZoomMode) {
  const auto [x1, y1] = Pixel(-2, -2, 10);
  const auto [x2, y2] = Pixel(12, 12, 10);  // around part 0 only
  struct Case {
    uint8_t Mode;
    bool Selects, Zooms;  // Selects: the rectangle's parts become the selection
  };
  // Both parts selected before: the rectangle replaces the selection.
  for (const Case& c : {Case{1, true, false}, Case{0, false, true}}) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    Tree().SetAllSelected(true);
    Module->SetInteractionMode(c.Mode);
    const double zoom = State().Zoom;
    Module->MouseDown(nullptr, mbLeft, 0, x1, y1);
    Module->MouseMove(nullptr, 0, x2, y2);
    Module->MouseUp(nullptr, mbLeft, 0, x2, y2);
    EXPECT_TRUE(Tree().GetMesh(0)->Selected);
    EXPECT_EQ(Tree().GetMesh(1)->Selected, !c.Selects);
    EXPECT_EQ(State().Zoom != zoom, c.Zooms);
  }
  // A rectangle over nothing leaves no part selected and none current.
  Module->SetInteractionMode(1);
  Module->SetCurrentPart(Tree().GetMesh(1)->GetID());
  const auto [emptyX, emptyY] = Pixel(15, -5, 10);
  Module->MouseDown(nullptr, mbLeft, 0, emptyX, emptyY);
  Module->MouseUp(nullptr, mbLeft, 0, emptyX + 40, emptyY + 40);
  EXPECT_EQ(Tree().CountSelectedMeshes(), 0);
  EXPECT_EQ(Module->GetCurrentPartId(), 0);
}

TEST_F(DefaultModuleMouse, AClickOnNothingDeselectsEverythingUnlessCtrlOrShiftIsHeld) {
  const auto [x, y] = Pixel(20, 5, 10);  // between the parts
  for (const TShiftState shift : {ssShift, ssCtrl, TShiftState{0}}) {
    Tree().SetAllSelected(true);
    Click(x, y, shift);
    EXPECT_EQ(Tree().CountSelectedMeshes(), shift == 0 ? 0 : 2) << shift;
  }
}

TEST_F(DefaultModuleMouse, ARightClickSelectsThePartUnderItForThePopup) {
  const auto [onX, onY] = Pixel(32, 8, 10);     // on part 1, away from its centre
  const auto [handleX, handleY] = Pixel(5, 5, 10);  // the centre of part 0
  struct Case {
    const char* Name;
    int32_t X, Y;
    TShiftState Shift;
    int32_t Moved;
    bool Selected0, Selected1;
    int32_t Current;  // index of the current part, -1 for none
    bool Renders;     // the selection changed
  };
  int32_t renders = 0;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleSimpleEvent>("forcerender", [&renders] { ++renders; }), "test");
  for (const Case& c :
       {Case{"on a part", onX, onY, 0, 0, false, true, 1, true},
        Case{"with Ctrl", onX, onY, ssCtrl, 0, true, true, 1, true},
        Case{"with Shift", onX, onY, ssShift, 0, true, true, 1, true},
        Case{"on the only selected part", Pixel(2, 8, 10).first, onY, 0, 0, true, false, 0, false},
        Case{"moved 5 pixels", onX, onY, 0, 5, true, false, -1, false},
        Case{"on a selection handle", handleX, handleY, 0, 0, true, false, 0, false},
        Case{"on nothing", Pixel(20, 5, 10).first, onY, 0, 0, true, false, -1, false}}) {
    SCOPED_TRACE(c.Name);
    Tree().SetAllSelected(false);
    Tree().GetMesh(0)->SetSelected(true);
    renders = 0;
    Module->SetCurrentPart(0);
    Module->MouseDown(nullptr, mbRight, c.Shift, c.X, c.Y);
    Module->MouseUp(nullptr, mbRight, c.Shift, c.X + c.Moved, c.Y);
    EXPECT_EQ(Tree().GetMesh(0)->Selected, c.Selected0);
    EXPECT_EQ(Tree().GetMesh(1)->Selected, c.Selected1);
    EXPECT_EQ(Module->GetCurrentPartId(), c.Current < 0 ? 0 : Tree().GetMesh(c.Current)->GetID());
    EXPECT_EQ(renders > 0, c.Renders);
  }
  ModuleEventHandler().UnregisterEvent("forcerender");
  // The popup remembers the point it was opened on.
  Module->MouseDown(nullptr, mbRight, 0, onX, onY);
  Module->MouseUp(nullptr, mbRight, 0, onX, onY);
  EXPECT_NEAR(Module->GetPopupPickPoint().x, Scene(onX, onY).x, 1e-3);
  EXPECT_NEAR(Module->GetPopupPickPoint().z, 10, 1e-3);
}

// The turn of a part's matrix in degrees, whatever its axis.
double TurnDegrees(const TQGM_MeshTreeMesh& part) {
  const double trace =
      part.Matrix.GetField(0, 0) + part.Matrix.GetField(1, 1) + part.Matrix.GetField(2, 2);
  return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0)) * 180 / M_PI;
}

TEST_F(DefaultModuleMouse, ABoxCornerTurnsBySteppedAnglesWithAltAndAboutTheUprightWithCtrl) {
  const TScopedSetting step("setting_general", "rotationdiscretization", "15");
  struct Case {
    const char* Name;
    uint8_t View;
    TShiftState Shift;
    double Degrees;
    bool Upright;  // turned about the z axis: the height stays 0..10
  };
  for (const Case& c : {Case{"free", 1, 0, 20, true}, Case{"in steps", 1, ssAlt, 15, true},
                        Case{"about the view axis", 7, 0, 20, false},
                        Case{"with Ctrl", 7, ssCtrl, 20, true}}) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Tree().GetMesh(0)->SetSelected(true);
    if (c.View != 1) {
      TOutboxRecord box{};
      Tree().GetOutbox(false, false, box);
      Module->FitViewToBox(box, c.View);
    }
    const auto [cx, cy] = Pixel(5, 5, 5);
    const auto [x, y] = Pixel(10, 0, 10);  // a corner of part 0's box
    const double angle = std::atan2(y - cy, x - cx) + 20 * M_PI / 180;
    const double radius = std::hypot(x - cx, y - cy);
    const int32_t toX = cx + static_cast<int32_t>(std::lround(radius * std::cos(angle)));
    const int32_t toY = cy + static_cast<int32_t>(std::lround(radius * std::sin(angle)));
    const int32_t states = Module->GetUndoManager()->GetCount();
    Module->MouseDown(nullptr, mbLeft, c.Shift, x, y);
    Module->MouseMove(nullptr, c.Shift, toX, toY);
    Module->MouseUp(nullptr, mbLeft, c.Shift, toX, toY);
    EXPECT_NEAR(TurnDegrees(*Tree().GetMesh(0)), c.Degrees, c.Shift == ssAlt ? 1e-3 : 0.5);
    ASSERT_EQ(Module->GetUndoManager()->GetCount(), states + 1);
    auto* turn = dynamic_cast<TQMS_UndoManagerState_MeshTransform*>(
        Module->GetUndoManager()->GetState(states));
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->GetKind(), 2);  // a rotation
    EXPECT_FALSE(Tree().GetMesh(1)->Selected);
    const TOutboxRecord box = Tree().GetMesh(0)->Outbox;  // as the release left it
    EXPECT_EQ(std::abs(box.Maximum.z - box.Minimum.z - 10) < 1e-3, c.Upright)
        << box.Minimum.z << ".." << box.Maximum.z;
  }
}

TEST_F(DefaultModuleMouse, DraggingTheSelectionSetsNoHoverCursor) {
  std::vector<int16_t> cursors;
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleCursorEvent>("setcursor", [&cursors](int16_t c) { cursors.push_back(c); }),
      "test");
  Tree().GetMesh(0)->SetSelected(true);
  const auto [x, y] = Pixel(5, 5, 10);
  Module->MouseDown(nullptr, mbLeft, 0, x, y);
  Module->MouseMove(nullptr, 0, x + 3, y);
  EXPECT_TRUE(cursors.empty());
  Module->MouseUp(nullptr, mbLeft, 0, x + 3, y);
  ModuleEventHandler().UnregisterEvent("setcursor");
}
