/*
 * Tests for the mesh export dialog, its per-format option pages and the list that keeps output
 * names apart. A form is built from named parts and a writer ID; the ID picks a page, and that
 * page creates the exporters whose files land in a scratch folder. The pages share their state
 * through the "meshexport" section of the process-wide configuration, so a test writes a key
 * before it builds the page that reads it. Results are checked in the controls, in the stored
 * keys, in the writers' fields and in the files read back from disk.
 */
#include "foundation/Config.h"
#include "foundation/FileStreams.h"
#include "foundation/KorvaneException.h"
#include "foundation/QMS_ModuleEvents.h"
#include "foundation/StringResources.h"
#include "meshformats/QGM_MeshExporter.h"
#include "meshformats/QGM_MeshWriter_3DS.h"
#include "meshformats/QGM_MeshWriter_AMF.h"
#include "meshformats/QGM_MeshWriter_OpenJob.h"
#include "meshformats/QGM_MeshWriter_X3D.h"
#include "meshformats/QGM_MeshWriter_VRML.h"
#include "meshformats/STLImportReader.h"
#include "meshformats/UnzipHandler.h"
#include "mesh/QGM_Mesh_Basic.h"
#include "mesh/QGM_STL.h"
#include "tests/common/ProcessSettings.h"
#include "tests/common/ScratchFolder.h"
#include "tests/common/TestMeshes.h"
#include "tests/shell/WidgetApplication.h"
#include "workspace/FileNameList.h"
#include "workspace/Frame_NewMeshExport.h"
#include "workspace/form_NewMeshExport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using namespace testmeshes;

// The configuration outlives a single test while the fixture object does not, so whatever a test
// expects of the keys it relies on has to be set up here or in the test itself.
class NewMeshExport : public ::testing::Test {
protected:
  // The application object comes first because Qt cannot create a widget without one. The language
  // is loaded before the frames are built, since the tests compare captions with English texts.
  void SetUp() override {
    EnsureWidgetApplication();
    StringResources().Language = "english";
    StringResources().LoadLanguage();
    // Every frame declares its keys; start each case from the defaults.
    CreateMeshExportFrames(nullptr);
    // These two keys are written by tests without being restored, so they are put back here:
    // binary STL and binary X3D. This has to follow the creation of the frames, which declares the
    // keys.
    for (const char* key : {"stl_savemode"}) ConfigHandler().SetString("meshexport", key, "0", false);
    ConfigHandler().SetString("meshexport", "x3d_savebinary", "1", false);
  }
  // Binary mode keeps line ends as they are on disk. A file that cannot be opened yields an empty
  // string, so comparing with a non-empty text also proves that the file exists.
  static std::string ReadAll(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Google Test builds a new fixture for each test, so the files of one test are not seen by
  // another.
  TScratchFolder Scratch;
};

// The third name of the first case shows the search for a free number: "Part.STL" equals
// "part.stl" apart from case, "_2" is already given out, so it becomes "Part_3.STL" and keeps its
// own spelling. The fourth, "part_2.stl", collides with a generated name and gets a counter of its
// own.
TEST(FileNameList, RepeatedNamesGetCountersBeforeTheExtensionIgnoringCase) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  // Further rules in these rows: a name of nothing but blanks takes the default name, slashes and
  // backslashes turn into underscores, characters up to the space are trimmed at both ends, and
  // the counter goes before the last dot only, as in "x.tar_2.gz".
  const Case cases[] = {
      {{"part.stl", "part.stl", "Part.STL", "part_2.stl"},
       {"part.stl", "part_2.stl", "Part_3.STL", "part_2_2.stl"}},
      {{"", "   ", "\t\n"}, {"no name", "no name_2", "no name_3"}},
      {{"a/b\\c", " a_b_c "}, {"a_b_c", "a_b_c_2"}},
      {{"x.tar.gz", "x.tar.gz"}, {"x.tar.gz", "x.tar_2.gz"}},
      // "A" and "Z" are the ends of the upper-case range; "!" (33) is no blank.
      {{"A.stl", "a.stl", "Z", "z"}, {"A.stl", "a_2.stl", "Z", "z_2"}},
      {{"!x!", " \x1F!x!\x20"}, {"!x!", "!x!_2"}},
  };
  for (const Case& c : cases) {
    // The list remembers the names it has given out, so each case needs a new one.
    TFileNameList list("no name");
    std::vector<std::string> got;
    for (const std::string& name : c.names) got.push_back(list.GetUniqueName(name));
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(NewMeshExport, StlPageReadsStoresAndTakesPresets) {
  {
    // "7" matches none of the three entries. The page then shows ASCII STL, and saving replaces
    // the stored value with that entry's index, "1".
    ConfigHandler().SetString("meshexport", "stl_savemode", "7", false);
    TSTLMeshExportFrame frame(nullptr);
    EXPECT_EQ(frame.ComboBox_STLFormat->currentText().toStdString(), "ASCII STL");
    EXPECT_EQ(frame.ComboBox_STLFormat->count(), 3);
    frame.SaveSettings();
    EXPECT_EQ(ConfigHandler().GetString("meshexport", "stl_savemode"), "1");
  }
  struct Case {
    const char* stored;
    const char* shown;
  };
  // The stored text is the index of the entry in the combo box.
  for (const Case& c : {Case{"0", "Binary STL"}, Case{"1", "ASCII STL"}, Case{"2", "Color STL"}}) {
    ConfigHandler().SetString("meshexport", "stl_savemode", c.stored, false);
    TSTLMeshExportFrame frame(nullptr);
    EXPECT_EQ(frame.ComboBox_STLFormat->currentText().toStdString(), c.shown) << c.stored;
  }
  // The last set bit wins, and the preset is remembered.
  struct Preset {
    uint32_t bits;
    const char* stored;
  };
  // Bits 1, 2 and 4 stand for entries 0, 1 and 2. With several bits the highest one decides: 3 is
  // 1 + 2 and stores "1", while 5 is 1 + 4 and stores "2".
  for (const Preset& p : {Preset{1, "0"}, Preset{2, "1"}, Preset{4, "2"}, Preset{3, "1"},
                          Preset{5, "2"}, Preset{6, "2"}}) {
    // "9" is no result of any preset, so finding an expected value afterwards proves that
    // ApplyPreset itself stored it, without a call of SaveSettings.
    ConfigHandler().SetString("meshexport", "stl_savemode", "9", false);
    TSTLMeshExportFrame frame(nullptr);
    frame.ApplyPreset(p.bits);
    EXPECT_EQ(ConfigHandler().GetString("meshexport", "stl_savemode"), p.stored) << p.bits;
  }
}

TEST_F(NewMeshExport, RequestedWriterSelectsPageAndPreset) {
  const auto tetra = BuildTetrahedron();
  // The parts hold plain pointers to the mesh, so the mesh is declared before the forms and
  // outlives them. A lambda is used because each form gets a vector of its own.
  auto parts = [&] { return std::vector<TNewMeshExportPart>{{"part", tetra.get(), TMMatrix()}}; };
  {
    ConfigHandler().SetString("meshexport", "stl_savemode", "0", false);
    // No page reports 11 as its writer ID. It leads to the STL page with the ASCII preset, which
    // also overwrites the stored "0".
    TNewMeshExportForm form(parts(), 11);
    EXPECT_EQ(form.Pages->currentWidget()->objectName().toStdString(), "stlframe");
    EXPECT_EQ(form.ComboBox_Format->currentText().toStdString(), "STL File (STL)");
    EXPECT_EQ(ConfigHandler().GetString("meshexport", "stl_savemode"), "1");
    auto* stl = dynamic_cast<TSTLMeshExportFrame*>(form.GetCurrentFrame());
    ASSERT_NE(stl, nullptr);
    EXPECT_EQ(stl->ComboBox_STLFormat->currentText().toStdString(), "ASCII STL");
  }
  {
    ConfigHandler().SetString("meshexport", "x3d_savebinary", "0", false);
    // ID 10 is the binary variant of the X3D page, whose own ID is listed as 4. Unlike the STL
    // preset, this one changes the control but leaves the stored "0" alone, as the check of the
    // key below shows.
    TNewMeshExportForm form(parts(), 10);
    EXPECT_EQ(form.Pages->currentWidget()->objectName().toStdString(), "x3dframe");
    auto* x3d = dynamic_cast<TX3DMeshExportFrame*>(form.GetCurrentFrame());
    ASSERT_NE(x3d, nullptr);
    EXPECT_TRUE(x3d->IsBinary());
    EXPECT_EQ(x3d->GetExtension(), "x3db");
    EXPECT_EQ(ConfigHandler().GetString("meshexport", "x3d_savebinary"), "0");
    EXPECT_EQ(form.ListBox_Files->item(0)->text().toStdString(), "part.x3db");
    // Changing the preset on the page renames the listed files at once, so the form follows its
    // page without being rebuilt.
    x3d->ApplyPreset(MESHEXPORT_PRESET_TEXT);
    EXPECT_EQ(form.ListBox_Files->item(0)->text().toStdString(), "part.x3d");
  }
  struct Case {
    int32_t id;
    const char* page;
  };
  // Several IDs can share a page, such as 1 and 15 for STL. An ID that belongs to no page, here
  // 99, falls back to the STL page.
  for (const Case& c : {Case{1, "stlframe"}, Case{15, "stlframe"}, Case{4, "x3dframe"},
                        Case{5, "amfframe"}, Case{7, "vrmlframe"}, Case{13, "mfframe"},
                        Case{18, "openjobframe"}, Case{99, "stlframe"}}) {
    TNewMeshExportForm form(parts(), c.id);
    EXPECT_EQ(form.Pages->currentWidget()->objectName().toStdString(), c.page) << c.id;
  }
  // The pages in the order of the format list.
  TNewMeshExportForm form(parts(), 1);
  // The order matters because a position in the format list selects the page; the IDs themselves
  // are not sorted.
  std::vector<int32_t> ids;
  for (const auto& frame : form.GetFrames()) ids.push_back(frame->GetWriterID());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 5, 8, 2, 3, 4, 6, 7, 9, 18, 13}));
}

// Neither the folder nor the extension may get into the prefix: a full path ending in "gear.wrl"
// gives "gear_".
TEST_F(NewMeshExport, VrmlTexturePrefixIsTheBareFileName) {
  TVRMLMeshExportFrame frame(nullptr);
  auto job = frame.CreateExporter(Scratch.File("gear.wrl"), true);
  auto* writer = dynamic_cast<TQGM_MeshWriter_VRML*>(job->Writer.get());
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->TextureNamePrefix, "gear_");
}

// Both parts carry the same name, so the second file must get a counter instead of overwriting the
// first. The face counts, compared after reading the files back, tie each file to its part in the
// order given.
TEST_F(NewMeshExport, PartsOfOneNameExportToDistinctFilesThatReadBack) {
  const auto tetra = BuildTetrahedron();
  const auto strip = BuildStrip(3);
  TNewMeshExportForm form({{"part", tetra.get(), TMMatrix()}, {"part", strip.get(), TMMatrix()}},
                          1);
  form.SetFolder(Scratch.GetPath());
  EXPECT_FALSE(form.ShowsDegenerationWarning());
  // The form is never shown, so isVisible() would be false in any case. isHidden() tells whether
  // the label itself was hidden.
  EXPECT_TRUE(form.Label_Warning->isHidden());
  form.Export(nullptr);
  const std::vector<std::pair<std::string, int32_t>> expected = {{"part.stl", 4},
                                                                 {"part_2.stl", strip->GetFaceCount()}};
  for (const auto& [name, faces] : expected) {
    TUniCodeFileStream stream(Scratch.File(name), fmOpenRead);
    // The import reader is used rather than a comparison of bytes, so the test does not depend on
    // the details of the STL layout.
    const TSTLImportContent content = ReadSTLForImport(stream, name, nullptr);
    ASSERT_NE(content.Mesh, nullptr) << name;
    EXPECT_EQ(content.Mesh->GetFaceCount(), faces) << name;
  }
  // The folder is remembered in the configuration once the export is done.
  EXPECT_EQ(ConfigHandler().GetString("meshexport", "exportfolder"), Scratch.GetPath());
}

TEST_F(NewMeshExport, SliverCollapsingAtTheToleranceRaisesTheWarning) {
  const auto tetra = BuildTetrahedron();
  // The triangle is 10 long but just 0.0001 high, so its third corner lies almost on the opposite
  // edge. It counts as degenerate at the default tolerance, while the tetrahedron adds nothing to
  // the count.
  const auto sliver = BuildTriangle({0, 0, 0}, {10, 0, 0}, {5, 0.0001f, 0});
  TNewMeshExportForm form({{"a", tetra.get(), TMMatrix()}, {"b", sliver.get(), TMMatrix()}}, 1);
  EXPECT_EQ(form.GetDegenerateFaceCount(), 1);
  EXPECT_TRUE(form.ShowsDegenerationWarning());
  EXPECT_FALSE(form.Label_Warning->isHidden());
  // The sentence has no singular form, so a count of one reads "1 faces". The edge count is shown
  // even when it is zero.
  EXPECT_EQ(form.Label_Warning->text().toStdString(),
            "Warning: 1 faces would collapse and 0 edges would be shared by more than two faces "
            "when the files are read again.");
  // A coarser tolerance is the user's setting.
  TScopedSetting coarse("meshexport", "degenerationtolerance", "0.00001");
  // The height of 0.0001 is ten times the tolerance of 0.00001, so the same triangle now survives.
  // The setting has to be in place before this form is built, and it is undone when the test ends.
  TNewMeshExportForm fine({{"b", sliver.get(), TMMatrix()}}, 1);
  EXPECT_FALSE(fine.ShowsDegenerationWarning());
}

// The first part is exported normally and the second fails because it has no mesh. Its file name,
// "part_2.stl", is the one that already exists in the folder.
TEST_F(NewMeshExport, AFailedWriteKeepsTheFileThatWasThere) {
  const auto tetra = BuildTetrahedron();
  { std::ofstream(Scratch.File("part_2.stl")) << "the good old file"; }
  // The stream above lives in a block of its own, so the old text is flushed and closed before the
  // export starts.
  TNewMeshExportForm form({{"part", tetra.get(), TMMatrix()}, {"part", nullptr, TMMatrix()}}, 1);
  form.SetFolder(Scratch.GetPath());
  try {
    form.Export(nullptr);
    ADD_FAILURE() << "the export did not fail";
  } catch (const EKorvane& e) {
    EXPECT_STREQ(e.what(), "mesh not available");
  }
  // The old content must survive in full, which rules out truncating the target before the new
  // data is complete.
  EXPECT_EQ(ReadAll(Scratch.File("part_2.stl")), "the good old file");
  auto names = Scratch.Names();
  // The order of a directory listing is not fixed, so the names are sorted. The exact list shows
  // two things: the finished "part.stl" stays after the failure, and no temporary file is left
  // behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"part.stl", "part_2.stl"}));
}

// Follows five texts from the edit fields through the confirmed entry into the written packages.
TEST_F(NewMeshExport, OpenJobWritesThePagesTexts) {
  const auto tetra = BuildTetrahedron();
  const auto strip = BuildStrip(2);
  TNewMeshExportForm form({{"a", tetra.get(), TMMatrix()}, {"b", strip.get(), TMMatrix()}}, 18);
  auto* page = dynamic_cast<TOpenJobMeshExportFrame*>(form.GetCurrentFrame());
  ASSERT_NE(page, nullptr);
  // The order is that of the page's edit fields: the first is checked as the machine ID, the third
  // as the material name and the last as the parameter set version.
  const char* texts[5] = {"M290-1", "Steel_Fine", "MS1", "0.040", "2.1"};
  for (int i = 0; i < 5; ++i) page->Edits[i]->setText(texts[i]);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(page->Labels[i]->text().isEmpty());
  form.SetFolder(Scratch.GetPath());
  // The workspace answers the writer's question with the confirmed entry.
  ModuleEventHandler().RegisterEvent(
      std::make_unique<TModuleObjectEvent>("default_getopenjobparamset", []() -> TObject* {
        // The event returns a non-const object pointer while the entry is handed out as const,
        // hence the cast. The entry is fetched when the event fires, not when it is registered.
        return const_cast<TOpenJobParamEntry*>(GetConfirmedOpenJobParamEntry());
      }),
      "test");
  form.Export(nullptr);
  // The handler is shared by the whole process, so the event is removed before later tests can run
  // into it.
  ModuleEventHandler().UnregisterEvent("default_getopenjobparamset");
  const TOpenJobParamEntry* entry = GetConfirmedOpenJobParamEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->MachineID, "M290-1");
  EXPECT_EQ(entry->ParamSetVersion, "2.1");
  EXPECT_EQ(ConfigHandler().GetString("meshexport", "openjob_materialname"), "MS1");
  for (const char* name : {"a.openjz", "b.openjz"}) {
    TUniCodeFileStream package(Scratch.File(name), fmOpenRead);
    TKorvaneUnzipHandler handler(package);
    ASSERT_GE(handler.GetCount(), 2) << name;
    // The job description is the last entry of the package, after at least one other. Each text
    // must appear in it, and in the packages of both parts.
    const std::string job = handler.GetEntry(handler.GetCount() - 1).Data.ToString();
    for (const char* text : texts) EXPECT_NE(job.find(text), std::string::npos) << name << " " << text;
  }
}

}  // namespace

namespace {

// Every caption of every page is a translated text; KORVANE_SCREENSHOTS names a folder that
// receives a picture of the dialog.
TEST_F(NewMeshExport, ShowsEveryPageInEnglish) {
  const auto tetra = BuildTetrahedron();
  // Two parts with one name make the file list show a counted name too. The start page does not
  // matter, as the loop visits them all.
  TNewMeshExportForm form({{"gear", tetra.get(), TMMatrix()}, {"gear", tetra.get(), TMMatrix()}}, 4);
  form.show();
  for (int page = 0; page < form.ComboBox_Format->count(); ++page) {
    form.ComboBox_Format->setCurrentIndex(page);
    // findChildren also returns the widgets of pages that are not in front, so each pass looks at
    // the whole dialog.
    for (const QWidget* widget : form.findChildren<QWidget*>()) {
      QString text;
      if (auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
      if (auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
      // A key without a translation is assumed to show up as itself, in capitals with underscores.
      // "SOME_KEY" would fail, while "STL" passes for want of an underscore and "a_b" because of
      // its small letters.
      EXPECT_FALSE(text.contains("_") && text == text.toUpper()) << text.toStdString();
    }
    // Without the variable no picture is written. With it, the pages are saved as export_0.png,
    // export_1.png and so on, by their place in the format list.
    const char* folder = std::getenv("KORVANE_SCREENSHOTS");
    if (folder != nullptr)
      form.grab().save(QString(folder) + "/export_" + QString::number(page) + ".png");
  }
}

}  // namespace

namespace {

using testmeshes::BuildTetrahedron;

TEST_F(NewMeshExport, TheFormatTableRowByRow) {
  struct Row {
    const char* page;
    int32_t id;
    const char* description;
    const char* extension;
    int32_t height;
  };
  // The rows follow the order in which the frames are created. "x3db" holds only because SetUp
  // stores "1" for binary X3D; with "0" the extension would be "x3d".
  const Row rows[] = {
      {"stlframe", 1, "STL File (STL)", "stl", 28},
      {"amfframe", 5, "Additive Manufacturing File (AMF)", "amf", 28},
      {"qcmframe", 8, "korvane Compressed Mesh (QCM)", "qcm", 4},
      {"gtsframe", 2, "Gnu Tesselated Surface File (GTS)", "gts", 4},
      {"objframe", 3, "Wavefront Object File (OBJ)", "obj", 4},
      {"x3dframe", 4, "eXtensible 3D File (X3D)", "x3db", 60},
      {"n3dsframe", 6, "3D Studio File (3DS)", "3ds", 28},
      {"vrmlframe", 7, "Virtual Reality Modeling Language (VRML)", "wrl", 60},
      {"plyframe", 9, "Stanford Triangle Format (PLY)", "ply", 4},
      {"openjobframe", 18, "EOS OpenJob", "openjz", 130},
      {"mfframe", 13, "3D Manufacturing Format (3MF)", "3mf", 28},
  };
  const auto frames = CreateMeshExportFrames(nullptr);
  // An assertion that ends the test, since the loop below uses one index for both lists and would
  // run past the shorter one.
  ASSERT_EQ(frames.size(), std::size(rows));
  for (size_t i = 0; i < frames.size(); ++i) {
    // Adds the page name to each failure message, which would otherwise not tell which row was
    // meant.
    SCOPED_TRACE(rows[i].page);
    EXPECT_EQ(frames[i]->GetPageName(), rows[i].page);
    EXPECT_EQ(frames[i]->GetWriterID(), rows[i].id);
    EXPECT_EQ(frames[i]->GetDescription(), rows[i].description);
    EXPECT_EQ(frames[i]->GetExtension(), rows[i].extension);
    EXPECT_EQ(frames[i]->GetHeight(), rows[i].height);
    EXPECT_TRUE(frames[i]->IsValid());
  }
}

// Each option frame shows its keys, stores what the controls say and hands it to the writer.
TEST_F(NewMeshExport, OptionFramesReadStoreAndPassTheirSettings) {
  TConfigHandler& config = ConfigHandler();
  // The export settings go back to what they were for the tests after this one in the process
  // (the AMF export's test expects the compression's default).
  std::vector<std::unique_ptr<TScopedSetting>> kept;
  // Each guard is given the present value, so creating it changes nothing. Its purpose is to write
  // that value back when the vector is destroyed at the end of the test.
  for (const char* key : {"amf_savecompressed", "3ds_exporttextures", "x3d_savebinary",
                          "x3d_exporttextures", "x3d_exportnodenormals", "x3d_exportnodecolors",
                          "x3d_exportfacecolors", "vrml_exporttextures", "vrml_exportnodenormals",
                          "vrml_exportnodecolors", "vrml_exportfacecolors"})
    kept.push_back(std::make_unique<TScopedSetting>("meshexport", key,
                                                    config.GetString("meshexport", key)));
  // One pass has all options off and one has all on, so a control stuck at either value fails in
  // one of them.
  for (const char* value : {"0", "1"}) {
    SCOPED_TRACE(value);
    const bool on = value[0] == '1';
    for (const char* key : {"amf_savecompressed", "3ds_exporttextures", "x3d_savebinary",
                            "x3d_exporttextures", "x3d_exportnodenormals", "x3d_exportnodecolors",
                            "x3d_exportfacecolors", "vrml_exporttextures", "vrml_exportnodenormals",
                            "vrml_exportnodecolors", "vrml_exportfacecolors"})
      config.SetString("meshexport", key, value, false);
    TAMFMeshExportFrame amf(nullptr);
    EXPECT_EQ(amf.ComboBox_Compression->currentText().toStdString(),
              on ? "Use File Compression" : "Do not use File Compression");
    EXPECT_EQ(amf.ComboBox_Compression->count(), 2);
    TN3DSMeshExportFrame n3ds(nullptr);
    EXPECT_EQ(n3ds.ComboBox_ExportTextures->currentText().toStdString(), on ? "Yes" : "No");
    EXPECT_EQ(n3ds.ComboBox_ExportTextures->count(), 2);
    EXPECT_EQ(n3ds.Label_ExportTextures->text().toStdString(), "Export Textures:");
    TX3DMeshExportFrame x3d(nullptr);
    EXPECT_EQ(x3d.IsBinary(), on);
    TVRMLMeshExportFrame vrml(nullptr);
    for (QCheckBox* box : {x3d.CheckBox_ExportTextures, x3d.CheckBox_ExportNodeNormals,
                           x3d.CheckBox_ExportNodeColors, x3d.CheckBox_ExportFaceColors,
                           vrml.CheckBox_ExportTextures, vrml.CheckBox_ExportNodeNormals,
                           vrml.CheckBox_ExportNodeColors, vrml.CheckBox_ExportFaceColors}) {
      EXPECT_EQ(box->isChecked(), on) << box->text().toStdString();
      EXPECT_FALSE(box->text().isEmpty());
    }
    // The writers get the options, one check box each.
    TScratchFolder folder;
    {
      auto job = amf.CreateExporter(folder.File("a.amf"), true);
      // The cast is to a reference, so a writer of the wrong type throws and fails the test
      // instead of giving a null pointer to go on with.
      EXPECT_EQ(dynamic_cast<TQGM_MeshWriter_AMF&>(*job->Writer).Compress, on);
    }
    {
      auto job = n3ds.CreateExporter(folder.File("a.3ds"), true);
      EXPECT_EQ(dynamic_cast<TQGM_MeshWriter_3DS&>(*job->Writer).GetExportTextures(), on);
    }
    // One box per page is turned against the others while the stored keys stay as they were. This
    // proves that the writers take the controls and not the configuration, and that this option is
    // not mixed up with its neighbours.
    x3d.CheckBox_ExportNodeNormals->setChecked(!on);
    vrml.CheckBox_ExportFaceColors->setChecked(!on);
    {
      auto job = x3d.CreateExporter(folder.File("a.x3d"), true);
      auto& writer = dynamic_cast<TQGM_MeshWriter_X3D&>(*job->Writer);
      // The file is named "a.x3d" in both passes, yet the writer is 10 or 4, so the format comes
      // from the page and not from the extension.
      EXPECT_EQ(writer.GetClass().WriterID, on ? 10 : 4);
      EXPECT_EQ(writer.ExportTextures, on);
      EXPECT_EQ(writer.ExportNodeNormals, !on);
      EXPECT_EQ(writer.ExportNodeColours, on);
      EXPECT_EQ(writer.ExportFaceColours, on);
    }
    {
      auto job = vrml.CreateExporter(folder.File("a.wrl"), true);
      auto& writer = dynamic_cast<TQGM_MeshWriter_VRML&>(*job->Writer);
      EXPECT_EQ(writer.ExportTextures, on);
      EXPECT_EQ(writer.ExportNodeNormals, on);
      EXPECT_EQ(writer.ExportNodeColors, on);
      EXPECT_EQ(writer.ExportFaceColors, !on);
    }
    // Storing writes what the controls say.
    amf.ComboBox_Compression->setCurrentIndex(on ? 0 : 1);
    // The index chosen is the opposite of the stored value: with "1" stored, entry 0 is selected
    // and saving must write "0".
    n3ds.ComboBox_ExportTextures->setCurrentIndex(on ? 0 : 1);
    x3d.ComboBox_X3DFormat->setCurrentIndex(on ? 0 : 1);
    // The four frames have different types, so the list names the base class pointer explicitly.
    for (TMeshExportFrame* frame : std::initializer_list<TMeshExportFrame*>{&amf, &n3ds, &x3d, &vrml})
      frame->SaveSettings();
    const char* flipped = on ? "0" : "1";
    // The two check box keys at the end are flipped because their boxes were turned before the
    // writers were created.
    for (const char* key : {"amf_savecompressed", "3ds_exporttextures", "x3d_savebinary",
                            "x3d_exportnodenormals", "vrml_exportfacecolors"})
      EXPECT_EQ(config.GetString("meshexport", key), flipped) << key;
    // Options whose controls were not touched must be written back unchanged.
    for (const char* key : {"x3d_exporttextures", "x3d_exportnodecolors", "x3d_exportfacecolors",
                            "vrml_exporttextures", "vrml_exportnodenormals", "vrml_exportnodecolors"})
      EXPECT_EQ(config.GetString("meshexport", key), value) << key;
  }
}

}  // namespace
